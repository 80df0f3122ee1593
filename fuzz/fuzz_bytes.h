// The fuzz input as a read-only C stream, for the file readers.
#pragma once

#include <cstdint>
#include <cstdio>

// Null when no stream can be made; the caller closes it.
inline FILE *fuzz_open_bytes(const uint8_t *data, size_t size)
{
    // fmemopen takes no empty buffer; a spare byte stands in and is consumed at once.
    static const uint8_t empty = 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(size ? data : &empty), size ? size : 1, "rb");
    if (f && !size)
        fgetc(f);
    return f;
}
