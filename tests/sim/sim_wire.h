// The instrument side's own reading and writing of command frames and TLV parameters.
// Written from the byte layout alone and sharing nothing with src/link, so that a fault in the
// centre's encoder or parser shows up as a disagreement instead of being mirrored here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t kStartByte = 0xAA;
constexpr size_t kHeadSize = 10;          // header bytes after the start byte, checksum included
constexpr size_t kMaxBody = 0xFFFF;       // the length field is 16 bits
constexpr uint8_t kPktTypeCentre = 2;     // packet type of every frame the centre originates
constexpr uint8_t kRespFlag = 0x80;       // response bit of the code byte
constexpr uint8_t kCodeMask = 0x7F;
constexpr uint8_t kTlvBytesFlag = 0x80;   // byte-string bit of the tag byte
constexpr uint8_t kTlvTagMask = 0x7F;

// Tags shared by every command.
constexpr uint8_t kTagResult = 125;       // u16 result code of a reply
constexpr uint8_t kTagTarget = 122;       // name of the station a relayed request is for

// Command codes the simulator answers by default.
constexpr uint8_t kCodeShell = 1;         // remote console: tag 0 command line, reply tag 0 output
constexpr uint8_t kCodeGetInfo = 53;

// Low 8 bits of the bitwise NOT of the arithmetic byte sum.
uint8_t byte_checksum(const uint8_t *data, size_t n);

// One parameter. Scalars carry their encoded bytes (big-endian integers, little-endian floats).
struct Tlv {
    uint8_t tag = 0;
    bool bytes = false;                   // byte-string flag
    std::vector<uint8_t> value;

    static Tlv u8(uint8_t tag, uint8_t v);
    static Tlv s8(uint8_t tag, int8_t v);
    static Tlv u16(uint8_t tag, uint16_t v);
    static Tlv s16(uint8_t tag, int16_t v);
    static Tlv u32(uint8_t tag, uint32_t v);
    static Tlv s32(uint8_t tag, int32_t v);
    static Tlv f32(uint8_t tag, float v);
    static Tlv f64(uint8_t tag, double v);
    static Tlv str(uint8_t tag, const std::string &s);              // characters and a NUL
    static Tlv raw(uint8_t tag, std::vector<uint8_t> data);          // byte string as given

    // Decoders from the first bytes of the value; a value too short for the type gives the default.
    uint8_t as_u8(uint8_t def = 0) const;
    uint16_t as_u16(uint16_t def = 0) const;
    uint32_t as_u32(uint32_t def = 0) const;
    int32_t as_s32(int32_t def = 0) const;
    float as_f32(float def = 0) const;
    double as_f64(double def = 0) const;
    // A received string ends at its first NUL or at its length, whichever comes first.
    std::string as_str() const;
};

// Serialised size of one item: tag byte, length part, value.
size_t tlv_size(const Tlv &t);
// Writes the items back to back in list order.
std::vector<uint8_t> tlv_encode(const std::vector<Tlv> &items);
// Appends the items found in n bytes. False when an item's length part or value passes the end
// of the buffer, or its length needs more than four bytes; the items before it are kept.
bool tlv_decode(const uint8_t *data, size_t n, std::vector<Tlv> *out);

struct Frame {
    uint8_t pkt_type = kPktTypeCentre;    // 3 bits
    uint8_t result = 0;                   // header result byte
    uint16_t index = 0;
    bool response = false;
    uint8_t code = 0;                     // 7 bits
    uint16_t reserved = 0;
    std::vector<Tlv> params;
    bool params_ok = true;                // on receipt: the body decoded to its end

    const Tlv *find(uint8_t tag) const;   // first item with the tag, nullptr when absent
    uint16_t result_tag() const;          // tag 125 as u16, 0 when absent
};

// The whole frame: start byte, header, and the body with its checksum when there are parameters.
// An empty vector when the body would not fit the 16-bit length field.
std::vector<uint8_t> frame_encode(const Frame &f);
// Same, with a body given as raw bytes (lets tests send bodies that are not valid TLV).
std::vector<uint8_t> frame_encode_body(const Frame &head, const std::vector<uint8_t> &body);

// A frame taken off a stream, with the exact bytes it came in.
struct RxFrame {
    Frame frame;
    std::vector<uint8_t> raw;
};

// Stream reader that keeps its state between chunks, so a frame may be cut anywhere.
// Resynchronises the way the centre does: bytes before 0xAA are skipped; after a bad header the
// hunt resumes behind it; a bad body drops only its own frame.
class FrameParser {
public:
    void feed(const uint8_t *data, size_t n, std::vector<RxFrame> *out);

    size_t bad_start() const { return m_bad_start; }
    size_t bad_head() const { return m_bad_head; }
    size_t bad_body() const { return m_bad_body; }

private:
    enum class St { Hunt, Head, Body };
    void complete(std::vector<RxFrame> *out);

    St m_st = St::Hunt;
    uint8_t m_head[kHeadSize] = {};
    size_t m_head_n = 0;
    std::vector<uint8_t> m_body;          // body and its checksum byte
    size_t m_body_n = 0;
    size_t m_bad_start = 0;
    size_t m_bad_head = 0;
    size_t m_bad_body = 0;
};

} // namespace sim
