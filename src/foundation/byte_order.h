// Fixed-width integers read from and written to wire, block and file layouts byte by byte, in the
// byte order each layout names, and floating-point values carried as their IEEE bits. Layouts are
// never read by casting a packed struct: the host's alignment and byte order stay out of them.
#pragma once

#include <cstdint>
#include <cstring>

namespace byte_order {

inline uint16_t get_be16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline void put_be16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline uint16_t get_le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline void put_le16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// On a little-endian host the bytes are the value's own and go as one copy: the byte-by-byte form is
// not always folded into one access (a block writer's stores through a byte pointer may alias the
// fields it reads next, and each field then cost four stores and a reload).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kHostLittleEndian = true;
#else
constexpr bool kHostLittleEndian = false;
#endif

inline uint32_t get_le32(const uint8_t *p)
{
    if (kHostLittleEndian) {
        uint32_t v;
        memcpy(&v, p, sizeof(v));
        return v;
    }
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void put_le32(uint8_t *p, uint32_t v)
{
    if (kHostLittleEndian) {
        memcpy(p, &v, sizeof(v));
        return;
    }
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint64_t get_le64(const uint8_t *p)
{
    return static_cast<uint64_t>(get_le32(p)) | static_cast<uint64_t>(get_le32(p + 4)) << 32;
}

inline void put_le64(uint8_t *p, uint64_t v)
{
    put_le32(p, static_cast<uint32_t>(v));
    put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint32_t float_bits(float f)
{
    static_assert(sizeof(float) == sizeof(uint32_t), "IEEE single");
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

inline float bits_float(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

inline uint64_t double_bits(double d)
{
    static_assert(sizeof(double) == sizeof(uint64_t), "IEEE double");
    uint64_t u;
    memcpy(&u, &d, sizeof(u));
    return u;
}

inline double bits_double(uint64_t u)
{
    static_assert(sizeof(double) == sizeof(uint64_t), "IEEE double");
    double d;
    memcpy(&d, &u, sizeof(d));
    return d;
}

}  // namespace byte_order
