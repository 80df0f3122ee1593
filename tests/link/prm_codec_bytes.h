// Helpers of the parameter codec tests: frame bodies written out by hand from the wire rules of a
// TLV item (tag byte with bit 7 for byte strings, a short or long length, the value), and a command
// record that owns its parameter list. The expected bodies never come from the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "link/cmd.h"
#include "link/tlv.h"

using Bytes = std::vector<uint8_t>;

inline Bytes tlv_item(uint8_t tag, bool is_bytes, const Bytes &value)
{
    Bytes out{static_cast<uint8_t>((is_bytes ? 0x80 : 0) | tag)};
    const size_t n = value.size();
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 256) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}
inline Bytes scalar(uint8_t tag, const Bytes &value) { return tlv_item(tag, false, value); }
inline Bytes bytes(uint8_t tag, const Bytes &value) { return tlv_item(tag, true, value); }
inline Bytes text(uint8_t tag, const std::string &s)
{
    Bytes v(s.begin(), s.end());
    v.push_back(0);
    return tlv_item(tag, true, v);
}
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A command record for the codecs; only its parameter list matters here.
struct TestCmd {
    cmd_t c{};
    TestCmd() = default;
    explicit TestCmd(const Bytes &body)
    {
        c.tlvp = tlvp_new();
        tlvp_parse(c.tlvp, body.data(), static_cast<uint32_t>(body.size()));
    }
    ~TestCmd()
    {
        if (c.tlvp)
            tlvp_free(c.tlvp);
    }
    TestCmd(const TestCmd &) = delete;
    TestCmd &operator=(const TestCmd &) = delete;

    Bytes body() const
    {
        Bytes out(tlvp_size(c.tlvp));
        if (!out.empty())
            tlv_to_data(c.tlvp, out.data());
        return out;
    }
    uint32_t count() const { return c.tlvp ? tlvp_count(c.tlvp) : 0; }
};
