// Character set conversion through the C library's converter (iconv), with replacement instead of
// failure: what file names and texts in a foreign code page need.
#pragma once
#include <cstddef>
#include <string>

// Converts n bytes from the character set from_charset to to_charset (the converter's names:
// "UTF-8", "GBK", "CP1252", ...), through UTF-32. Bytes that are not a character of the source read as
// U+FFFD; a character the target cannot hold becomes '?'.
// 0 and *out set, or the errno value (EINVAL) with *out empty when either set is unknown here.
// Any thread (each call uses its own converters).
int plat_charset_convert(const char *from_charset, const char *to_charset, const char *bytes, size_t n,
                         std::string *out);
