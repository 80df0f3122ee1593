// Text conversion between code pages, numbered as Windows numbers them (the numbers are what the
// instruments' file names and the makers' tools speak), and between UTF-8 (what the user interface
// hands down) and the system code page (what the C runtime's file calls take). The system code page
// here is UTF-8, so utf8_to_ansi and ansi_to_utf8 hand the text back unchanged; callers still pass
// paths through them so that the code stays correct where the two differ.
#ifndef VEXA_FOUNDATION_CODEPAGE_H
#define VEXA_FOUNDATION_CODEPAGE_H

#include <string>

#include "foundation/ex_types.h"

enum : u32 {
    CODE_PAGE_ANSI = 0,     // the system code page: UTF-8 here
    CODE_PAGE_GBK = 936,
    CODE_PAGE_BIG5 = 950,
    CODE_PAGE_1252 = 1252,
    CODE_PAGE_UTF8 = 65001,
};

// The converter's name of a Windows code page number, null for a number this system cannot convert.
const char *code_page_name(u32 code_page);

// Converts the NUL-terminated text from one code page to the other; the result holds the converted
// bytes without a NUL. Bytes that are not a character of the source page read as U+FFFD; characters
// that the target cannot hold become '?' (UTF-8 holds them all): never an error. A code page with no
// conversion here gives an empty result after a level-3 log line, and *result (when not null)
// ERR_PARAM_ERROR; otherwise *result is 0. A null text gives an empty result. Any thread.
std::string code_page_convert(u32 from, u32 to, const char *text, int *result = nullptr);

// A null text gives an empty result.
std::string utf8_to_ansi(const char *text);
std::string ansi_to_utf8(const char *text);

#endif
