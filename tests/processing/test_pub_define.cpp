/*
 * Checks the shared low-level helpers: 24-bit sample conversion, channel names and positions,
 * harmonic orders, bit masks and the initial state of a statistic. Encoding and decoding of
 * samples are tested against fixed byte strings, and three- and four-byte encodings are also read
 * back through the decoder. Preconditions that end the program are checked with death tests, which
 * run the call in a child process.
 */
#include "processing/pub_define.h"

#include "processing/result.h"
#include "processing/sip_prm.h"

#include <gtest/gtest.h>

#include <string>

TEST(PubDefine, Int24FromBytesSignExtendsBit23ForEveryWidth)
{
    struct Row {
        std::string bytes;
        int value;
    };
    // Bytes are stored lowest first, so 34 12 reads as 0x1234. The explicit lengths are needed
    // because a string built from a plain literal would stop at the first zero byte.
    const Row rows[] = {
        {std::string("\x7F", 1), 0x7F},
        {std::string("\xFF", 1), 0xFF}, // bit 23 is not among one byte's bits
        {std::string("\x34\x12", 2), 0x1234},
        {std::string("\xFF\xFF\x7F", 3), 8388607},
        {std::string("\x00\x00\x80", 3), -8388608},
        {std::string("\xFF\xFF\xFF", 3), -1},
        {std::string("\x00\x00\x80\x7F", 4), -8388608}, // the spool's top byte is dropped
        {std::string("\x01\x00\x00\xFF", 4), 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(PubInt24FromBytes(r.bytes.data(), static_cast<int>(r.bytes.size())), r.value);
    }
    // One count is 2.98e-7 volt, so 1000 counts make 2.98e-4 volt.
    EXPECT_FLOAT_EQ(PubAdc24ToVolt("\x00\x00\x80", 3), -8388608 * 2.98e-7f);
    EXPECT_FLOAT_EQ(PubAdcToVolt(1000), 2.98e-4f);
}

TEST(PubDefine, VoltToAdc24RoundsHalfAwayAndKeeps24Bits)
{
    struct Row {
        float volts;
        int len;
        std::string bytes;
    };
    // The value is divided by 2.98e-7 and rounded, then written lowest byte first. A negative
    // result is in two's complement over 24 bits: 0x1000000 - 0x333439 = 0xCCCBC7, hence C7 CB CC.
    const Row rows[] = {
        {1.0f, 3, std::string("\x39\x34\x33", 3)},       // 3355704.7 -> 3355705 = 0x333439
        {-1.0f, 3, std::string("\xC7\xCB\xCC", 3)},      // -3355705 in 24 bits
        {-1.0f, 4, std::string("\xC7\xCB\xCC\x00", 4)},  // no sign beyond bit 23
        {1.5e-7f, 2, std::string("\x01\x00", 2)},        // 0.503 rounds up
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.volts);
        // The non-zero filler reveals a byte left unwritten, such as a fourth one that must become
        // 0.
        char out[4] = {0x55, 0x55, 0x55, 0x55};
        EXPECT_EQ(PubVoltToAdc24(out, r.len, r.volts), r.len);
        EXPECT_EQ(std::string(out, static_cast<size_t>(r.len)), r.bytes);
        // Two bytes do not hold bit 23, so the sign could not survive; reading back is checked
        // from three bytes up, to within one count.
        if (r.len >= 3) {
            EXPECT_NEAR(PubAdc24ToVolt(out, r.len), r.volts, 2.98e-7f);
        }
    }
}

TEST(PubDefine, ChannelKindsAndPositions)
{
    // Indexed by channel type, so the order must follow the type values. An unknown name gives 0,
    // and matching is exact: a trailing space or a mere prefix does not count.
    const char *names[] = {"无效", "电道", "磁道", "电流"};
    for (int t = SIP_CH_NONE; t <= SIP_CH_CURRENT; ++t) {
        EXPECT_STREQ(PubChTypeName(t), names[t]);
        EXPECT_EQ(PubChTypeOfName(names[t]), t);
    }
    EXPECT_EQ(PubChTypeOfName("电道 "), 0); // whole strings only
    EXPECT_EQ(PubChTypeOfName("电"), 0);
    EXPECT_EQ(PubChTypeOfName(""), 0);

    // Start plus spacing times site: 100 + 20 x 3 = 160.
    EXPECT_FLOAT_EQ(PubGetPolePos(100.0f, 20.0f, 3), 160.0f);
    EXPECT_FLOAT_EQ(PubGetPolePos(0.0f, 1.0f, -1), 65535.0f); // the site number is unsigned 16-bit
}

TEST(PubDefine, HarmonicOrdersOfTheFourWaveforms)
{
    struct Row {
        int waveform;
        int orders[3];
    };
    // The orders run as 2i + 1, 2^i, i + 1 and 9^i for index i.
    const Row rows[] = {
        {SIP_WAVE_SQUARE, {1, 3, 5}},
        {SIP_WAVE_PSEUDO_RANDOM, {1, 2, 4}},
        {SIP_WAVE_SPREAD_SPECTRUM, {1, 2, 3}},
        {SIP_WAVE_DOUBLE_FREQ, {1, 9, 81}},
    };
    for (const Row &r : rows) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(PubGetHarmOrder(r.waveform, i), r.orders[i]) << r.waveform << " " << i;
    }
    // 9^9 still fits a 32-bit int; 9^10 = 3486784401 would not.
    EXPECT_EQ(PubGetHarmOrder(SIP_WAVE_DOUBLE_FREQ, 9), 387420489);
    EXPECT_DEATH(PubGetHarmOrder(4, 0), "waveform");
}

TEST(PubDefine, MaskAndLimit)
{
    struct Row {
        std::string a, b;
        int max;
        std::string b_after;
        int kept;
    };
    // b is first ANDed with a, and bytes of b beyond the end of a become 0. Then only the first
    // max set bits stay, counted from bit 0 of byte 0 upwards; -1 sets no limit. In the first row
    // F0 FF becomes F0 00, and a limit of 3 keeps bits 4, 5 and 6, which is 0x70.
    const Row rows[] = {
        {"\xFF", std::string("\xF0\xFF", 2), 3, std::string("\x70\x00", 2), 3}, // b longer than a
        {std::string("\x0F\xFF\x01", 3), std::string("\xFF\x81", 2), -1, std::string("\x0F\x81", 2), 6},
        {std::string("\xFF\xFF", 2), std::string("\x80\x01", 2), 1, std::string("\x80\x00", 2), 1},
        {std::string("\xFF\xFF", 2), std::string("\x80\x01", 2), 0, std::string("\x00\x00", 2), 0},
        {std::string("\x00", 1), std::string("\xFF", 1), -1, std::string("\x00", 1), 0},
    };
    for (const Row &r : rows) {
        // The mask is edited in place, so a copy protects the row.
        std::string b = r.b;
        const int kept = PubMaskAndLimit(reinterpret_cast<const u8 *>(r.a.data()), static_cast<int>(r.a.size()),
                                         reinterpret_cast<u8 *>(&b[0]), static_cast<int>(b.size()), r.max);
        EXPECT_EQ(kept, r.kept) << r.max;
        EXPECT_EQ(b, r.b_after) << r.max;
    }
}

TEST(PubDefine, BitsCountsAndArrays)
{
    const u8 bytes[] = {0xF0, 0x01, 0x00};
    EXPECT_EQ(PubCountBits(bytes, 3, 1), 5);
    EXPECT_EQ(PubCountBits(bytes, 3, 0), 19);
    EXPECT_EQ(PubCountBits(bytes, 0, 0), 0);

    const int arr[] = {1, 0, -3, 0, 0, 7};
    // Non-zero entries at 0, 2 and 5 set bits 1 + 4 + 32 = 0x25; a negative entry counts as set.
    EXPECT_EQ(PubArrToMask(arr, 6), 0x25);
    int big[32] = {};
    // The mask is an int and the check demands fewer entries than its bits, so 31 is the largest
    // count accepted.
    EXPECT_DEATH(PubArrToMask(big, 32), "arr_num < 8\\*sizeof\\(mask\\)");

    int v = 0;
    PubBitSet(&v, 31, true);
    PubBitSet(&v, 2, true);
    // Bit 31 is the sign bit, yet the getter must return plain 1, not a negative number.
    EXPECT_EQ(PubBitGet(v, 31), 1);
    EXPECT_EQ(PubBitGet(v, 2), 1);
    EXPECT_EQ(PubBitGet(v, 3), 0);
    PubBitSet(&v, 31, false);
    EXPECT_EQ(v, 4);
    u8 b = 0;
    PubBitSet8(&b, 7, true);
    PubBitSet8(&b, 0, true);
    PubBitSet8(&b, 0, false);
    EXPECT_EQ(b, 0x80);
    EXPECT_EQ(PubBitGet8(b, 7), 1);
}

TEST(PubDefine, InitStatValueSetsBothErrorsAndNoCount)
{
    // Starting from 9 everywhere proves that all four fields are overwritten.
    StatValue s{9.0f, 9.0f, 9.0f, 9};
    PubInitStatValue(&s, 2.5f, 0.5f);
    EXPECT_FLOAT_EQ(s.value, 2.5f);
    EXPECT_FLOAT_EQ(s.err, 0.5f);
    EXPECT_FLOAT_EQ(s.err2, 0.5f);
    EXPECT_EQ(s.count, 0);
}
