/*
 * Turns command frames and their tagged parameters into bytes and back. On the way out the items
 * are sized first, since the header goes in front and carries the body's length; then the items
 * and a body checksum follow it. On the way in, FrameParser::feed gathers a header and a body
 * across chunks, checks each against its checksum and passes them to complete, which decodes the
 * fields and sets the parser hunting again. Parser state lasts between calls, so one parser serves
 * one stream, fed in order. Integers are big-endian, but floats and long item lengths are
 * little-endian.
 */
#include "sim/sim_wire.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr size_t kTlvShortLenMax = 127;   // a length up to this fits in the length byte itself
// Set in the length byte, it makes the low seven bits a count of the length bytes that follow.
constexpr uint8_t kTlvLongLenFlag = 0x80;
// Only the decoder applies this limit.
constexpr size_t kTlvMaxLenBytes = 4;
constexpr unsigned kPktTypeShift = 5;
constexpr uint8_t kPktTypeMask = 0x07;

// Most significant byte first; whatever does not fit in n bytes is dropped. 0x1234 in two bytes
// gives 12 34.
std::vector<uint8_t> be(uint64_t v, size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

std::vector<uint8_t> le(uint64_t v, size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

// Does not check the size: callers must make sure that v holds at least n bytes.
uint64_t read_be(const std::vector<uint8_t> &v, size_t n)
{
    uint64_t r = 0;
    for (size_t i = 0; i < n; ++i)
        r = (r << 8) | v[i];
    return r;
}

uint64_t read_le(const std::vector<uint8_t> &v, size_t n)
{
    uint64_t r = 0;
    for (size_t i = 0; i < n; ++i)
        r |= static_cast<uint64_t>(v[i]) << (8 * i);
    return r;
}

// The mask keeps a tag above 127 from spilling into the byte-string bit, which the wire puts in
// the same byte.
Tlv scalar(uint8_t tag, std::vector<uint8_t> value)
{
    Tlv t;
    t.tag = tag & kTlvTagMask;
    t.value = std::move(value);
    return t;
}

// Counts the lead byte too: a length of 127 takes 1 byte, 200 takes 2 and 300 takes 3.
size_t len_part_size(size_t len)
{
    if (len <= kTlvShortLenMax)
        return 1;
    size_t k = 1;
    while ((len >> (8 * k)) != 0)
        ++k;
    return 1 + k;
}

} // namespace

// Bytes 01 02 sum to 3 and give 0xFC; an empty range gives 0xFF.
uint8_t byte_checksum(const uint8_t *data, size_t n)
{
    // Only the sum's low byte counts. The station sums every 20 KiB chunk it serves, on the
    // process's own cores in a benchmark: bytes are added eight at a time, two into each 16-bit
    // lane, and the lanes are folded before any can overflow (128 words add 65280 at most).
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    constexpr size_t kWordsPerFold = 128;
    uint64_t total = 0;
    size_t i = 0;
    while (n - i >= 8) {
        uint64_t lanes = 0;
        for (size_t w = 0; w < kWordsPerFold && n - i >= 8; ++w, i += 8) {
            uint64_t word;
            // Copied because data may sit at any alignment. The host's byte order does not matter,
            // as a sum is the same in any order.
            std::memcpy(&word, data + i, sizeof word);
            // The first mask keeps every other byte and the shifted one the bytes between, so a
            // word adds at most 510 to a lane.
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        for (int lane = 0; lane < 4; ++lane)
            total += (lanes >> (16 * lane)) & 0xFFFF;
    }
    for (; i < n; ++i)
        total += data[i];
    return static_cast<uint8_t>(~total);
}

Tlv Tlv::u8(uint8_t tag, uint8_t v) { return scalar(tag, {v}); }
Tlv Tlv::s8(uint8_t tag, int8_t v) { return scalar(tag, {static_cast<uint8_t>(v)}); }
Tlv Tlv::u16(uint8_t tag, uint16_t v) { return scalar(tag, be(v, 2)); }
Tlv Tlv::s16(uint8_t tag, int16_t v) { return scalar(tag, be(static_cast<uint16_t>(v), 2)); }
Tlv Tlv::u32(uint8_t tag, uint32_t v) { return scalar(tag, be(v, 4)); }
Tlv Tlv::s32(uint8_t tag, int32_t v) { return scalar(tag, be(static_cast<uint32_t>(v), 4)); }

// The bit pattern is taken as an integer and written low byte first, whatever the host's order:
// 1.0 becomes 00 00 80 3F.
Tlv Tlv::f32(uint8_t tag, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return scalar(tag, le(bits, 4));
}

Tlv Tlv::f64(uint8_t tag, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return scalar(tag, le(bits, 8));
}

// The NUL counts in the item's length, so "AB" is sent with length 3, and going through raw sets
// the byte-string flag.
Tlv Tlv::str(uint8_t tag, const std::string &s)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return raw(tag, std::move(v));
}

Tlv Tlv::raw(uint8_t tag, std::vector<uint8_t> data)
{
    Tlv t = scalar(tag, std::move(data));
    t.bytes = true;
    return t;
}

uint8_t Tlv::as_u8(uint8_t def) const { return value.empty() ? def : value[0]; }
uint16_t Tlv::as_u16(uint16_t def) const
{
    return value.size() < 2 ? def : static_cast<uint16_t>(read_be(value, 2));
}
uint32_t Tlv::as_u32(uint32_t def) const
{
    return value.size() < 4 ? def : static_cast<uint32_t>(read_be(value, 4));
}
int32_t Tlv::as_s32(int32_t def) const
{
    return value.size() < 4 ? def : static_cast<int32_t>(static_cast<uint32_t>(read_be(value, 4)));
}

float Tlv::as_f32(float def) const
{
    if (value.size() < 4)
        return def;
    uint32_t bits = static_cast<uint32_t>(read_le(value, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double Tlv::as_f64(double def) const
{
    if (value.size() < 8)
        return def;
    uint64_t bits = read_le(value, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string Tlv::as_str() const
{
    auto nul = std::find(value.begin(), value.end(), uint8_t{0});
    return std::string(value.begin(), nul);
}

// Must agree byte for byte with what tlv_append writes: frame_encode puts this sum in the header
// before the body exists.
size_t tlv_size(const Tlv &t)
{
    return 1 + len_part_size(t.value.size()) + t.value.size();
}

namespace {

// Appends the items' wire form to out.
void tlv_append(const std::vector<Tlv> &items, std::vector<uint8_t> &out)
{
    for (const Tlv &t : items) {
        out.push_back(static_cast<uint8_t>((t.bytes ? kTlvBytesFlag : 0) | (t.tag & kTlvTagMask)));
        const size_t len = t.value.size();
        const size_t lp = len_part_size(len);
        if (lp == 1) {
            out.push_back(static_cast<uint8_t>(len));
        } else {
            // The lead byte is not part of the count. A value of 300 bytes is announced as 82 2C
            // 01.
            const size_t k = lp - 1;
            out.push_back(static_cast<uint8_t>(kTlvLongLenFlag | k));
            std::vector<uint8_t> lb = le(len, k);
            out.insert(out.end(), lb.begin(), lb.end());
        }
        out.insert(out.end(), t.value.begin(), t.value.end());
    }
}

size_t tlv_list_size(const std::vector<Tlv> &items)
{
    size_t n = 0;
    for (const Tlv &t : items)
        n += tlv_size(t);
    return n;
}

// Writes the start byte and the header for a body of body_len bytes at the front of out.
void put_head(const Frame &f, size_t body_len, uint8_t *out)
{
    // Offsets from here match the parser's m_head, and the start byte stays out of the checksum.
    uint8_t *head = out + 1;
    out[0] = kStartByte;
    head[0] = static_cast<uint8_t>((f.pkt_type & kPktTypeMask) << kPktTypeShift);
    head[1] = f.result;
    head[2] = static_cast<uint8_t>(f.index >> 8);
    head[3] = static_cast<uint8_t>(f.index);
    head[4] = static_cast<uint8_t>((f.response ? kRespFlag : 0) | (f.code & kCodeMask));
    head[5] = static_cast<uint8_t>(f.reserved >> 8);
    head[6] = static_cast<uint8_t>(f.reserved);
    // The length leaves out the body's own checksum byte. Callers refuse bodies above kMaxBody
    // first, or the high bits would be lost here.
    head[7] = static_cast<uint8_t>(body_len >> 8);
    head[8] = static_cast<uint8_t>(body_len);
    // Has to come last, as it covers the nine bytes before it.
    head[9] = byte_checksum(head, kHeadSize - 1);
}

} // namespace

std::vector<uint8_t> tlv_encode(const std::vector<Tlv> &items)
{
    std::vector<uint8_t> out;
    out.reserve(tlv_list_size(items));
    tlv_append(items, out);
    return out;
}

bool tlv_decode(const uint8_t *data, size_t n, std::vector<Tlv> *out)
{
    size_t pos = 0;
    while (pos < n) {
        if (n - pos < 2)
            return false;
        Tlv t;
        t.tag = data[pos] & kTlvTagMask;
        t.bytes = (data[pos] & kTlvBytesFlag) != 0;
        size_t len = data[pos + 1];
        pos += 2;
        if (len & kTlvLongLenFlag) {
            const size_t k = len & ~size_t{kTlvLongLenFlag};
            // A lead byte of 0x80, which announces no length bytes at all, is refused too.
            if (k == 0 || k > kTlvMaxLenBytes || n - pos < k)
                return false;
            len = 0;
            for (size_t i = 0; i < k; ++i)
                len |= static_cast<size_t>(data[pos + i]) << (8 * i);
            pos += k;
        }
        // Compared with what remains rather than by adding to pos, so a huge announced length
        // cannot wrap the sum.
        if (n - pos < len)
            return false;
        t.value.assign(data + pos, data + pos + len);
        pos += len;
        out->push_back(std::move(t));
    }
    return true;
}

// The pointer leads into params and is good only until that list changes.
const Tlv *Frame::find(uint8_t tag) const
{
    for (const Tlv &t : params)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// A tag that is absent or shorter than two bytes reads as 0, the same as a real result of 0.
uint16_t Frame::result_tag() const
{
    const Tlv *t = find(kTagResult);
    return t ? t->as_u16(0) : 0;
}

// The items in f.params are ignored; only the header fields of f are used.
std::vector<uint8_t> frame_encode_body(const Frame &f, const std::vector<uint8_t> &body)
{
    if (body.size() > kMaxBody)
        return {};
    std::vector<uint8_t> out(1 + kHeadSize);
    out.reserve(1 + kHeadSize + body.size() + 1);
    put_head(f, body.size(), out.data());
    // An empty body gets no checksum byte, because the parser ends a frame of length 0 at its
    // header.
    if (!body.empty()) {
        out.insert(out.end(), body.begin(), body.end());
        out.push_back(byte_checksum(body.data(), body.size()));
    }
    return out;
}

std::vector<uint8_t> frame_encode(const Frame &f)
{
    // The body is written straight behind the header: a 20 KiB reply is copied once.
    const size_t body_len = tlv_list_size(f.params);
    if (body_len > kMaxBody)
        return {};
    std::vector<uint8_t> out(1 + kHeadSize);
    out.reserve(1 + kHeadSize + body_len + 1);
    put_head(f, body_len, out.data());
    if (body_len != 0) {
        tlv_append(f.params, out);
        out.push_back(byte_checksum(out.data() + 1 + kHeadSize, body_len));
    }
    return out;
}

// Each pass of the loop consumes at least one byte, and a break leaves only the switch, so one
// chunk can finish a frame and go on into the next.
void FrameParser::feed(const uint8_t *data, size_t n, std::vector<RxFrame> *out)
{
    size_t pos = 0;
    while (pos < n) {
        switch (m_st) {
        case St::Hunt:
            if (data[pos++] != kStartByte) {
                ++m_bad_start;
                break;
            }
            m_head_n = 0;
            m_st = St::Head;
            break;
        case St::Head: {
            const size_t take = std::min(kHeadSize - m_head_n, n - pos);
            std::memcpy(m_head + m_head_n, data + pos, take);
            m_head_n += take;
            pos += take;
            if (m_head_n < kHeadSize)
                break;
            if (byte_checksum(m_head, kHeadSize - 1) != m_head[kHeadSize - 1]) {
                ++m_bad_head;
                m_st = St::Hunt;
                break;
            }
            const size_t len = (size_t{m_head[7]} << 8) | m_head[8];
            // Waiting for a checksum here would swallow the next frame's start byte. The body is
            // cleared so that complete sees none, whatever a dropped frame left behind.
            if (len == 0) {
                m_body.clear();
                complete(out);
                break;
            }
            // One byte more than the length, for the checksum that follows the body.
            m_body.assign(len + 1, 0);
            m_body_n = 0;
            m_st = St::Body;
            break;
        }
        case St::Body: {
            const size_t take = std::min(m_body.size() - m_body_n, n - pos);
            std::memcpy(m_body.data() + m_body_n, data + pos, take);
            m_body_n += take;
            pos += take;
            if (m_body_n < m_body.size())
                break;
            if (byte_checksum(m_body.data(), m_body.size() - 1) != m_body.back()) {
                ++m_bad_body;
                m_st = St::Hunt;
                break;
            }
            complete(out);
            break;
        }
        }
    }
}

// Expects a header that passed its checksum, and m_body either empty or holding a checked body
// with its checksum byte.
void FrameParser::complete(std::vector<RxFrame> *out)
{
    RxFrame rx;
    Frame &f = rx.frame;
    f.pkt_type = static_cast<uint8_t>((m_head[0] >> kPktTypeShift) & kPktTypeMask);
    f.result = m_head[1];
    f.index = static_cast<uint16_t>((m_head[2] << 8) | m_head[3]);
    f.response = (m_head[4] & kRespFlag) != 0;
    f.code = m_head[4] & kCodeMask;
    f.reserved = static_cast<uint16_t>((m_head[5] << 8) | m_head[6]);
    // The checksum byte is left out of the decoding. A body that is not valid TLV still yields a
    // frame, with params_ok false and the items read before the fault.
    if (!m_body.empty())
        f.params_ok = tlv_decode(m_body.data(), m_body.size() - 1, &f.params);

    // The bytes are put together again from the parser's buffers: a 5-byte body gives 1 + 10 + 6 =
    // 17.
    rx.raw.reserve(1 + kHeadSize + m_body.size());
    rx.raw.push_back(kStartByte);
    rx.raw.insert(rx.raw.end(), m_head, m_head + kHeadSize);
    rx.raw.insert(rx.raw.end(), m_body.begin(), m_body.end());
    out->push_back(std::move(rx));
    m_body.clear();
    m_st = St::Hunt;
}

} // namespace sim
