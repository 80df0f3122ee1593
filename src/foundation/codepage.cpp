/*
 * Looks both code page numbers up in a fixed table and passes the names found there, with the
 * text, to the platform's converter. An unlisted number or a failed conversion is logged and
 * reported through the optional result. The two UTF-8 helpers bypass the table and simply copy.
 */
#include "foundation/codepage.h"

#include <cstring>

#include "foundation/clog.h"
#include "foundation/err.h"
#include "platform/plat_charset.h"

namespace {

struct CodePageRow {
    u32 code_page;
    const char *name;
};

// Windows code page numbers and the converter's names for the same character sets.
const CodePageRow kCodePages[] = {
    {CODE_PAGE_ANSI, "UTF-8"},
    {437, "CP437"},
    {850, "CP850"},
    {866, "CP866"},
    {874, "CP874"},
    {932, "CP932"},
    {CODE_PAGE_GBK, "GBK"},
    {949, "CP949"},
    {CODE_PAGE_BIG5, "BIG5"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {CODE_PAGE_1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {20127, "ASCII"},
    {20866, "KOI8-R"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28595, "ISO-8859-5"},
    {28605, "ISO-8859-15"},
    {51932, "EUC-JP"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {CODE_PAGE_UTF8, "UTF-8"},
};

} // namespace

const char *code_page_name(u32 code_page)
{
    // Numbers 0 and 65001 share the name UTF-8, so a conversion between them asks for UTF-8 on
    // both sides.
    for (const CodePageRow &row : kCodePages) {
        if (row.code_page == code_page)
            return row.name;
    }
    return nullptr;
}

std::string code_page_convert(u32 from, u32 to, const char *text, int *result)
{
    if (result)
        *result = 0;
    std::string out;
    const char *from_name = code_page_name(from);
    const char *to_name = code_page_name(to);
    if (!from_name || !to_name) {
        // When both numbers are unknown, the source page is the one logged.
        CLOG_ERR("code page %u has no conversion here", unsigned(from_name ? to : from));
        if (result)
            *result = ERR_PARAM_ERROR;
        return out;
    }
    // Tested after the pages, so an unknown page is reported even when the text is null.
    if (!text)
        return out;
    if (plat_charset_convert(from_name, to_name, text, std::strlen(text), &out) != 0) {
        CLOG_ERR("code page conversion %s to %s is not installed", from_name, to_name);
        if (result)
            *result = ERR_PARAM_ERROR;
    }
    return out;
}

std::string utf8_to_ansi(const char *text)
{
    return text ? std::string(text) : std::string();
}

std::string ansi_to_utf8(const char *text)
{
    return text ? std::string(text) : std::string();
}
