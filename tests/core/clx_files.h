// Calibration files for the item tests, made through the header builder.
#pragma once

#include "core/items/item_clx.h"

#include <array>
#include <complex>
#include <string>
#include <vector>

namespace clx_test {

struct Rec {
    int16_t mode;
    float freq;
    std::vector<std::complex<float>> ch; // one value per channel; error 0.01
};

// The header's DateTime bytes: 2024/03/05 06:07:08.
inline void FixedTime(ClxFileHeader *h)
{
    const uint8_t utc[8] = {8, 7, 6, 5, 3, 24, 1, 20};
    std::copy(utc, utc + 8, h->UTC);
}

inline std::string Bytes(const ClxFileHeader &h, const std::vector<Rec> &recs)
{
    uint8_t head[CLX_HEADER_SIZE];
    ClxHeaderToBytes(h, head);
    std::string b(reinterpret_cast<const char *>(head), CLX_HEADER_SIZE);
    auto put = [&](const void *p, size_t n) { b.append(static_cast<const char *>(p), n); };
    for (const Rec &r : recs) {
        const int16_t carried = 1;
        put(&r.mode, 2);
        put(&r.freq, 4);
        put(&carried, 2);
        for (const auto &z : r.ch) {
            const float v[6] = {z.real(), z.imag(), 0.01f, 0.0f, z.real(), z.imag()};
            put(v, sizeof v);
        }
    }
    return b;
}

// A one-channel file of the header builder's kind with FixedTime.
inline std::string File(bool coil, const std::vector<Rec> &recs, int nchn = 1)
{
    ClxFileHeader h = ClxMakeHeader(coil, false);
    FixedTime(&h);
    h.NCHN = static_cast<int16_t>(nchn);
    return Bytes(h, recs);
}

} // namespace clx_test
