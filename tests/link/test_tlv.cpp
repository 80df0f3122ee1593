// TLV parameters: the wire encoding of every typed setter, decoding back through the getters, the
// length forms, duplicates, and malformed bodies from a peer. Cross-checked against the simulated
// instrument's own codec so that an encoder fault is not mirrored by our own parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "sim/sim_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr release the record through cmd_free, so a failed ASSERT that leaves the test
// early does not leak it.
struct CmdDel {
    void operator()(cmd_t *c) const { cmd_free(c); }
};
using CmdPtr = std::unique_ptr<cmd_t, CmdDel>;

// The record starts without a parameter list: the setters work on it as it is, while parse_exact
// attaches a list of its own before parsing.
CmdPtr new_cmd() { return CmdPtr(cmd_new(nullptr, 53, 1, 0)); }

Bytes body_of(cmd_t *c)
{
    // The size is asked for first and the vector made exactly that large, so tlvp_size and
    // tlv_to_data must agree: a longer output would run past the vector's end.
    Bytes b(tlvp_size(c->tlvp));
    tlv_to_data(c->tlvp, b.data());
    return b;
}

// A received body parsed from an exact-size heap copy, so that ASan sees any read past its end.
CmdPtr parse_exact(const Bytes &body, int *rc = nullptr)
{
    CmdPtr c = new_cmd();
    c->tlvp = tlvp_new();
    // An empty body still gets one byte of storage, so the parser receives a real pointer together
    // with the length 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[body.size() ? body.size() : 1]);
    if (!body.empty())
        memcpy(exact.get(), body.data(), body.size());
    int r = tlvp_parse(c->tlvp, exact.get(), uint32_t(body.size()));
    if (rc)
        *rc = r;
    // The heap copy is freed on return, so the list must hold copies of its values. The record is
    // returned after a failed parse too, which lets a test look at the items kept before the
    // fault.
    return c;
}

// One row drives four checks: the bytes built, the same bytes from the simulator's encoder, the
// getter on the built record and the getter on a record parsed from those bytes.
struct EncodeRow {
    const char *name;
    std::function<int(cmd_t *)> set;
    Bytes wire;                                  // the item exactly as sent
    std::function<bool(const cmd_t *)> reads_back;
    std::function<sim::Tlv()> sim_item;          // what the instrument side encodes for it
};

TEST(Tlv, EverySetterEncodesAndReadsBack)
{
    // Byte strings carry 0x80 on top of the tag, so tag 20 goes out as 0x94; scalars send the bare
    // tag. Integers go high byte first, floating point low byte first: 1.0f is 0x3F800000 and is
    // sent as 00 00 80 3F. A string's length counts its NUL, so "ab" has length 3.
    const std::vector<EncodeRow> rows = {
        {"u8", [](cmd_t *c) { return cmd_set_u8(c, 3, 1); }, {0x03, 0x01, 0x01},
         [](const cmd_t *c) { return cmd_get_u8(c, 3, 9) == 1; }, [] { return sim::Tlv::u8(3, 1); }},
        {"s8", [](cmd_t *c) { return cmd_set_s8(c, 4, -2); }, {0x04, 0x01, 0xFE},
         [](const cmd_t *c) { return cmd_get_s8(c, 4, 0) == -2; }, [] { return sim::Tlv::s8(4, -2); }},
        {"bool", [](cmd_t *c) { return cmd_set_bool(c, 5, true); }, {0x05, 0x01, 0x01},
         [](const cmd_t *c) { return cmd_get_bool(c, 5, false); }, [] { return sim::Tlv::u8(5, 1); }},
        {"u16", [](cmd_t *c) { return cmd_set_u16(c, 6, 0x1234); }, {0x06, 0x02, 0x12, 0x34},
         [](const cmd_t *c) { return cmd_get_u16(c, 6, 0) == 0x1234; }, [] { return sim::Tlv::u16(6, 0x1234); }},
        {"s16", [](cmd_t *c) { return cmd_set_s16(c, 7, -2); }, {0x07, 0x02, 0xFF, 0xFE},
         [](const cmd_t *c) { return cmd_get_s16(c, 7, 0) == -2; }, [] { return sim::Tlv::s16(7, -2); }},
        {"u32", [](cmd_t *c) { return cmd_set_u32(c, 8, 0x01020304); }, {0x08, 0x04, 0x01, 0x02, 0x03, 0x04},
         [](const cmd_t *c) { return cmd_get_u32(c, 8, 0) == 0x01020304u; },
         [] { return sim::Tlv::u32(8, 0x01020304); }},
        {"s32", [](cmd_t *c) { return cmd_set_s32(c, 9, -100000); }, {0x09, 0x04, 0xFF, 0xFE, 0x79, 0x60},
         [](const cmd_t *c) { return cmd_get_s32(c, 9, 0) == -100000; }, [] { return sim::Tlv::s32(9, -100000); }},
        {"int", [](cmd_t *c) { return cmd_set_int(c, 10, -1); }, {0x0A, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
         [](const cmd_t *c) { return cmd_get_int(c, 10, 0) == -1; }, [] { return sim::Tlv::s32(10, -1); }},
        {"float", [](cmd_t *c) { return cmd_set_float(c, 11, 1.0f); }, {0x0B, 0x04, 0x00, 0x00, 0x80, 0x3F},
         [](const cmd_t *c) { return cmd_get_float(c, 11, 0) == 1.0f; }, [] { return sim::Tlv::f32(11, 1.0f); }},
        {"double", [](cmd_t *c) { return cmd_set_double(c, 12, -2.5); },
         {0x0C, 0x08, 0, 0, 0, 0, 0, 0, 0x04, 0xC0},
         [](const cmd_t *c) { return cmd_get_double(c, 12, 0) == -2.5; }, [] { return sim::Tlv::f64(12, -2.5); }},
        {"result", [](cmd_t *c) { return cmd_set_result(c, 2304); }, {0x7D, 0x02, 0x09, 0x00},
         [](const cmd_t *c) { return cmd_get_result(c) == 2304; }, [] { return sim::Tlv::u16(125, 2304); }},
        {"str", [](cmd_t *c) { return cmd_set_str(c, 0, "ab"); }, {0x80, 0x03, 'a', 'b', 0},
         [](const cmd_t *c) { return std::string(cmd_get_str(c, 0, "")) == "ab"; },
         [] { return sim::Tlv::str(0, "ab"); }},
        {"str_ref", [](cmd_t *c) { return cmd_set_str_ref(c, 122, "st01"); },
         {0xFA, 0x05, 's', 't', '0', '1', 0},
         [](const cmd_t *c) { return std::string(cmd_get_str(c, 122, "")) == "st01"; },
         [] { return sim::Tlv::str(122, "st01"); }},
        {"bytes", [](cmd_t *c) { const uint8_t b[] = {9, 0, 7}; return cmd_set_bytes(c, 20, b, 3); },
         {0x94, 0x03, 9, 0, 7},
         [](const cmd_t *c) {
             // The middle byte is zero, so a value handled as a C string would come back too
             // short. Both the count and each byte are compared.
             uint8_t out[3] = {};
             return cmd_get_bytes(c, 20, out, 3) == 3 && out[0] == 9 && out[1] == 0 && out[2] == 7;
         },
         [] { return sim::Tlv::raw(20, {9, 0, 7}); }},
        {"empty bytes", [](cmd_t *c) { return cmd_set_bytes(c, 21, nullptr, 0); }, {0x95, 0x00},
         [](const cmd_t *c) { return cmd_param_contain(c, 21) && cmd_get_bytes_ref(c, 21, nullptr) == 0; },
         [] { return sim::Tlv::raw(21, {}); }},
    };
    for (const EncodeRow &row : rows) {
        SCOPED_TRACE(row.name);
        CmdPtr c = new_cmd();
        ASSERT_EQ(row.set(c.get()), 0);
        Bytes wire = body_of(c.get());
        EXPECT_EQ(wire, row.wire);
        // The simulator encodes on its own, so a mistake shared by our encoder and our parser
        // still shows up here.
        EXPECT_EQ(wire, sim::tlv_encode({row.sim_item()}));
        EXPECT_TRUE(row.reads_back(c.get())) << "getter on the built record";
        CmdPtr rx = parse_exact(wire);
        EXPECT_TRUE(row.reads_back(rx.get())) << "getter on the received record";
    }
}

TEST(Tlv, LengthFormsFollowTheFewestBytes)
{
    struct Row {
        uint32_t len;
        Bytes len_part;
    };
    // Up to 127 the length is a single byte. Above that comes 0x80 plus the number of length
    // bytes, then the length itself, low byte first: 300 is 0x012C, sent as 82 2C 01. The rows sit
    // on both sides of each change of form.
    const std::vector<Row> rows = {
        {0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x80}}, {255, {0x81, 0xFF}}, {256, {0x82, 0x00, 0x01}},
        {300, {0x82, 0x2C, 0x01}}, {65535, {0x82, 0xFF, 0xFF}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.len);
        Bytes value(row.len);
        // Neighbouring bytes differ (1, 8, 15 and so on), so a value shifted by one byte does not
        // compare equal.
        for (uint32_t i = 0; i < row.len; ++i)
            value[i] = uint8_t(i * 7 + 1);
        CmdPtr c = new_cmd();
        ASSERT_EQ(cmd_set_bytes(c.get(), 42, value.data(), row.len), 0);
        Bytes wire = body_of(c.get());
        // One tag byte, the length part and the value: for 300 bytes that is 1 + 3 + 300 = 304.
        ASSERT_EQ(wire.size(), 1 + row.len_part.size() + row.len);
        EXPECT_EQ(wire[0], 0x80 | 42);
        EXPECT_EQ(Bytes(wire.begin() + 1, wire.begin() + 1 + row.len_part.size()), row.len_part);
        EXPECT_EQ(Bytes(wire.begin() + 1 + row.len_part.size(), wire.end()), value);

        std::vector<sim::Tlv> peer;
        ASSERT_TRUE(sim::tlv_decode(wire.data(), wire.size(), &peer));
        ASSERT_EQ(peer.size(), 1u);
        EXPECT_EQ(peer[0].value, value);

        CmdPtr rx = parse_exact(wire);
        const uint8_t *p = nullptr;
        ASSERT_EQ(cmd_get_bytes_ref(rx.get(), 42, &p), row.len);
        // With length 0 the pointer need not refer to anything, so memcmp is not called.
        EXPECT_TRUE(row.len == 0 || memcmp(p, value.data(), row.len) == 0);
    }
    // Beyond 16 bits (a list may be built larger than a frame holds).
    EXPECT_EQ(tlv_len_size(65536), 4u);
    // 16777215 is 0xFFFFFF and fits three length bytes, four with the leading byte. One more needs
    // a fourth length byte, five in all.
    EXPECT_EQ(tlv_len_size(16777215), 4u);
    EXPECT_EQ(tlv_len_size(16777216), 5u);
}

TEST(Tlv, PeerEncodedListParsesInOrderWithRepeatedTagsKept)
{
    // Tag 125 occurs twice with another item in between. A setter would refuse the second one, but
    // a list from a peer is kept as it came.
    Bytes wire = sim::tlv_encode({sim::Tlv::u16(125, 7), sim::Tlv::str(0, "hello"), sim::Tlv::u16(125, 9),
                                  sim::Tlv::f32(3, 0.5f), sim::Tlv::raw(4, Bytes(200, 0x5A))});
    int rc = -1;
    CmdPtr rx = parse_exact(wire, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(tlvp_count(rx->tlvp), 5u);
    EXPECT_EQ(cmd_get_result(rx.get()), 7) << "the first of a repeated tag wins";
    EXPECT_STREQ(cmd_get_str(rx.get(), 0, nullptr), "hello");
    EXPECT_EQ(cmd_get_float(rx.get(), 3, 0), 0.5f);
    uint8_t big[200];
    // 200 bytes is past the single-byte length form, so this also takes the parser through 0x81
    // 0xC8.
    EXPECT_EQ(cmd_get_bytes(rx.get(), 4, big, sizeof big), 200u);
    EXPECT_EQ(big[199], 0x5A);
    // Both items with tag 125 must come out again in their places; dropping or merging the
    // repeated one would change the bytes.
    EXPECT_EQ(body_of(rx.get()), wire) << "a parsed list serialises to the same bytes";
}

TEST(Tlv, DuplicateTagIsRefusedAndTheFirstValueKept)
{
    CmdPtr c = new_cmd();
    ASSERT_EQ(cmd_set_u16(c.get(), 40, 1), 0);
    EXPECT_EQ(cmd_set_u16(c.get(), 40, 2), -1);
    // As a string, tag 40 would be sent as 0xA8 and not 0x28. It is refused all the same: the
    // number of the tag decides, not the kind of value.
    EXPECT_EQ(cmd_set_str(c.get(), 40, "x"), -1);
    // A refused take-over buffer is released (the leak checker sees it otherwise).
    EXPECT_EQ(cmd_set_bytes_takeover(c.get(), 40, malloc(16), 16), -1);
    EXPECT_EQ(tlvp_count(c->tlvp), 1u);
    // The refusals must not have altered the stored value either, so the first 1 is still there.
    EXPECT_EQ(cmd_get_u16(c.get(), 40, 0), 1);
}

TEST(Tlv, OwnershipOfByteStrings)
{
    CmdPtr c = new_cmd();
    char *taken = static_cast<char *>(malloc(6));
    memcpy(taken, "taken", 6);
    ASSERT_EQ(cmd_set_str_takeover(c.get(), 1, taken), 0);  // freed with the record
    char copied[] = "copied";
    ASSERT_EQ(cmd_set_str(c.get(), 2, copied), 0);
    // Changed after the setter returned: the record must hold its own copy and still read "copied"
    // below.
    copied[0] = 'X';
    static const char referenced[] = "ref";
    ASSERT_EQ(cmd_set_str_ref(c.get(), 3, referenced), 0);  // never freed by the record
    // The addresses are compared, not the texts: a buffer taken over is the very one the getter
    // returns, and so is a referenced one. Only the plain setter makes a copy.
    EXPECT_EQ(cmd_get_str(c.get(), 1, nullptr), taken);
    EXPECT_STREQ(cmd_get_str(c.get(), 2, nullptr), "copied");
    EXPECT_EQ(cmd_get_str(c.get(), 3, nullptr), referenced);
}

TEST(Tlv, GettersOnAbsentOrMismatchedItemsGiveTheDefault)
{
    CmdPtr empty = new_cmd();  // no list at all
    EXPECT_EQ(cmd_get_u32(empty.get(), 1, 77), 77u);
    // This getter takes no default, so a record without a result reads as 0, just like one that
    // carries the result 0.
    EXPECT_EQ(cmd_get_result(empty.get()), 0);
    EXPECT_STREQ(cmd_get_str(empty.get(), 1, "def"), "def");
    EXPECT_FALSE(cmd_param_contain(empty.get(), 1));

    CmdPtr c = new_cmd();
    cmd_set_u32(c.get(), 1, 5);
    EXPECT_STREQ(cmd_get_str(c.get(), 1, "def"), "def") << "a scalar is not a string";
    // Tag 1 is a scalar and tag 2 is absent. In both cases the copying getter leaves the buffer
    // alone, so a caller can put its default there beforehand.
    char buf[4] = "old";
    cmd_get_str_copy(c.get(), 1, buf, sizeof buf);
    cmd_get_str_copy(c.get(), 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "old");
    EXPECT_EQ(cmd_get_double(c.get(), 2, 1.5), 1.5);
}

TEST(Tlv, StrCopyCutsToTheBufferAndKeepsAnUnterminatedPeerText)
{
    CmdPtr c = new_cmd();
    cmd_set_str(c.get(), 0, "0123456789");
    char buf[6];
    // Filled with a visible character, so a missing terminator would not be hidden by a zero that
    // happened to be there.
    memset(buf, 'Z', sizeof buf);
    cmd_get_str_copy(c.get(), 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "01234");

    // A peer's text without its NUL: length 3, "abc". It reads as "abc" both ways, and the
    // copy keeps the last character when the buffer has room for a NUL behind it.
    CmdPtr rx = parse_exact({0x80, 0x03, 'a', 'b', 'c'});
    EXPECT_STREQ(cmd_get_str(rx.get(), 0, nullptr), "abc");
    char out[8];
    memset(out, 'Z', sizeof out);
    cmd_get_str_copy(rx.get(), 0, out, sizeof out);
    EXPECT_STREQ(out, "abc");
    // Three characters and three bytes of room: the terminator takes the last place, so "c" is
    // dropped.
    char tight[3];
    cmd_get_str_copy(rx.get(), 0, tight, sizeof tight);
    EXPECT_STREQ(tight, "ab");
}

TEST(Tlv, MalformedBodiesKeepWhatCameBeforeAndNeverReadPastTheEnd)
{
    struct Row {
        const char *name;
        Bytes body;
        uint32_t items_kept;
        int rc;
    };
    // In the first row 01 01 07 is a whole item, while 02 05 AA announces five bytes and brings
    // one. So one item is kept and the parse reports the error. The length 0xFFFFFFFF would wrap
    // if an offset were added to it in 32 bits, so that row tests how the bound is checked.
    const std::vector<Row> rows = {
        {"value past the end", {0x01, 0x01, 0x07, 0x02, 0x05, 0xAA}, 1, ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"tag without length", {0x01, 0x01, 0x07, 0x02}, 1, ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"length part past the end", {0x81, 0x82, 0x2C}, 0, ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"k = 5", {0x81, 0x85, 1, 0, 0, 0, 0, 'x'}, 0, ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"k = 4 with a huge length", {0x81, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}, 0, ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"9-byte scalar is kept without a value", {0x01, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x02, 0x01, 0x05}, 2, 0},
        {"empty body", {}, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int rc = -1;
        CmdPtr rx = parse_exact(row.body, &rc);
        EXPECT_EQ(rc, row.rc);
        EXPECT_EQ(tlvp_count(rx->tlvp), row.items_kept);
        // In the rows that fail after a whole item, that item is tag 1 with the value 7. The row
        // with the oversized scalar keeps items too but succeeds, so it is left out here and
        // examined after the loop.
        if (row.items_kept > 0 && row.rc != 0) {
            EXPECT_EQ(cmd_get_u8(rx.get(), 1, 0), 7);
        }
    }
    // Index 5 is the row with the 9-byte scalar; a row inserted before it shifts the index.
    CmdPtr rx = parse_exact(rows[5].body);
    // The item is present, so the getter answers 0 and not the default of 99.
    EXPECT_EQ(cmd_get_u64(rx.get(), 1, 99), 0u) << "an oversized scalar holds no value";
    EXPECT_EQ(cmd_get_bytes_ref(rx.get(), 1, nullptr), 0u);
    EXPECT_EQ(cmd_get_u8(rx.get(), 2, 0), 5) << "parsing goes on behind it";
    Bytes again = body_of(rx.get());
    // 2 + 9 bytes for the oversized item and 3 for the one behind it: 14, as received. The length
    // is kept although the value is not.
    EXPECT_EQ(again.size(), rows[5].body.size()) << "it serialises at its length, value zeroed";
    EXPECT_EQ(again[2], 0);
}

// A received frame's list refers into its body: it must read as the copying parse does, with each
// text bounded where the peer left it unterminated, in the middle of the body too, and never write
// outside the body and its one byte behind.
TEST(Tlv, InPlaceParseReadsAsTheCopyingOneAndBoundsEveryText)
{
    // In the second body "hi" is directly followed by 0x81, the tag of the next item. A NUL put
    // there before that tag was read would lose the item, so this body tests the order of reading
    // and terminating.
    const std::vector<Bytes> bodies = {
        sim::tlv_encode({sim::Tlv::u16(125, 7), sim::Tlv::str(0, "hello"), sim::Tlv::f32(3, 0.5f),
                         sim::Tlv::raw(4, Bytes(5000, 0x5A)), sim::Tlv::u8(5, 9)}),
        {0x80, 0x02, 'h', 'i', 0x81, 0x03, 'a', 'b', 'c', 0x02, 0x01, 0x05},  // unterminated texts
        {0x80, 0x00, 0x81, 0x00, 0x82, 0x01, 'z'},                             // empty values back to back
        {0x80, 0x02, 'h', 'i', 0x81, 0x05, 'x'},                               // malformed behind a text
        {},
    };
    for (size_t b = 0; b < bodies.size(); ++b) {
        SCOPED_TRACE(b);
        const Bytes &body = bodies[b];
        const uint32_t n = uint32_t(body.size());
        int rc_copy = -1;
        CmdPtr copied = parse_exact(body, &rc_copy);
        // Exactly the body and the byte behind it (a frame's checksum), so ASan sees any stray access.
        std::unique_ptr<uint8_t[]> frame(new uint8_t[n + 1]);
        if (n != 0)
            memcpy(frame.get(), body.data(), n);
        // Not zero on purpose: when the last text ends with the body, its terminator has to be put
        // here by the parser and cannot be there by chance.
        frame[n] = 0x77;
        CmdPtr rx = new_cmd();
        rx->tlvp = tlvp_new();
        // Must give the same code as the copying parse, for the malformed body too, where the
        // items ahead of the fault are then compared as well.
        EXPECT_EQ(tlvp_parse_in_place(rx->tlvp, frame.get(), n), rc_copy);
        ASSERT_EQ(tlvp_count(rx->tlvp), tlvp_count(copied->tlvp));
        // Walks both lists in step. Only x is tested for the end, which is enough because the
        // counts were asserted equal just before.
        for (CListNode *x = rx->tlvp->head, *y = copied->tlvp->head; x != nullptr; x = x->next, y = y->next) {
            const auto *got = static_cast<const tlv_item_t *>(x->item->payload);
            const auto *want = static_cast<const tlv_item_t *>(y->item->payload);
            EXPECT_EQ(got->tag_flag, want->tag_flag);
            ASSERT_EQ(got->len, want->len);
            // A scalar may announce more bytes than an item stores, so no more than TLV_SCALAR_MAX
            // are compared. Byte strings are compared in full below.
            EXPECT_EQ(memcmp(tlv_value(got), tlv_value(want), std::min<uint32_t>(got->len, TLV_SCALAR_MAX)), 0);
            if (tlv_is_bytes(got)) {
                EXPECT_EQ(memcmp(got->bytes, want->bytes, got->len), 0);
                EXPECT_EQ(got->bytes[got->len], 0) << "bounded as a C string";
                // The end may equal the end of the body, since a text can finish there and have
                // its NUL in the extra byte.
                EXPECT_TRUE(got->bytes >= frame.get() && got->bytes + got->len <= frame.get() + n)
                    << "refers into the body";
            }
        }
        // Terminating the texts may change bytes of the body, so the output has to be built from
        // the items' tags, lengths and values. The received bytes themselves are no longer a
        // reference.
        EXPECT_EQ(body_of(rx.get()), body_of(copied.get())) << "serialises as the copy does";
        rx.reset();  // before the body it refers into
    }
}

}  // namespace
