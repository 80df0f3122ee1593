// Text conversion between UTF-8 (what the user interface hands down) and the system code page
// (what the C runtime's file calls take). The system code page here is UTF-8, so both directions
// hand the text back unchanged; callers still pass paths through them so that the code stays
// correct where the two differ.
#ifndef VEXA_FOUNDATION_CODEPAGE_H
#define VEXA_FOUNDATION_CODEPAGE_H

#include <string>

// A null text gives an empty result.
std::string utf8_to_ansi(const char *text);
std::string ansi_to_utf8(const char *text);

#endif
