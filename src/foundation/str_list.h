// A list of texts as bytes, as the cloud relay commands carry it: each text's bytes followed by one
// NUL, back to back in list order, nothing before or after. An empty list is zero bytes; an empty
// text is a single NUL. No state: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The byte count StrListToBuf writes for list.
size_t StrListBufSize(const std::vector<std::string> &list);
// Resizes buf to exactly the packed list and fills it; returns that byte count.
size_t StrListToBuf(const std::vector<std::string> &list, std::vector<uint8_t> &buf);
// Appends one text per NUL-terminated piece of buf, in order; a last piece without its NUL runs to
// the end of the bytes. Returns the list's size afterwards, earlier elements included.
size_t BufToStrList(const std::vector<uint8_t> &buf, std::vector<std::string> &list);
