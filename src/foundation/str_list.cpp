/*
 * Packs strings into one byte buffer, each ended by a NUL, and splits such a buffer back into
 * strings; the size is computed first, so packing writes into a buffer of final length.
 */
#include "foundation/str_list.h"

#include <algorithm>

size_t StrListBufSize(const std::vector<std::string> &list)
{
    size_t n = 0;
    for (const std::string &s : list)
        n += s.size() + 1;
    return n;
}

size_t StrListToBuf(const std::vector<std::string> &list, std::vector<uint8_t> &buf)
{
    buf.resize(StrListBufSize(list));
    size_t at = 0;
    for (const std::string &s : list) {
        std::copy(s.begin(), s.end(), buf.begin() + static_cast<std::ptrdiff_t>(at));
        at += s.size();
        buf[at++] = 0;
    }
    return at;
}

size_t BufToStrList(const std::vector<uint8_t> &buf, std::vector<std::string> &list)
{
    auto from = buf.begin();
    while (from != buf.end()) {
        const auto nul = std::find(from, buf.end(), uint8_t{0});
        list.emplace_back(from, nul);
        // Without a closing NUL the walk stops at the end, as one step further would leave the
        // buffer.
        from = nul == buf.end() ? nul : nul + 1;
    }
    return list.size();
}
