// Helpers of the data-file tests: fixed-width text fields as the exports print them, and the export
// of a format object as text.
#pragma once

#include <cstdio>
#include <string>

#include "block_bytes.h"
#include "processing/format.h"

namespace proc_test {

// text left-justified in a field of width bytes (as "%-<width>s" prints it).
inline std::string pad(const std::string &text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// What Export writes, with its result.
inline std::string exported(CFormat &fmt, bool *ok = nullptr)
{
    bool r = false;
    std::string out = written([&](FILE *f) { r = fmt.Export(f); });
    if (ok)
        *ok = r;
    return out;
}

// The sample part's column titles of the CMT and SMT exports.
inline std::string sample_titles()
{
    std::string s = pad("data_id", 10);
    for (int c = 1; c <= 6; ++c)
        s += pad("ch" + std::to_string(c) + "(mV)", 18);
    return s + "\n";
}

} // namespace proc_test
