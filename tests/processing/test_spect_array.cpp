/*
 * Drives CSpectArray and its SpectItem through shaping, storing replies, growing, merging,
 * writing, reading back, printing and refusing input. DoInit fixes channels, frequencies,
 * harmonics, calibrations and the channel mask; a block is then one frequency of one calibration,
 * and bit b of a block mask stands for block b. The helpers store recognisable values, so a test
 * can tell from one number which slot and block an item came from. Whole arrays are compared
 * through the bytes DoWrite produces, which makes any changed field visible. The last test runs a
 * storing thread against a reading one on the same array.
 */
#include "processing/spect_array.h"
#include "processing/pub_define.h"

#include "block_bytes.h"
#include "proc_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::written;

namespace {

complex_t cpx(double re, double im)
{
    return complex_t{re, im};
}

// A distinct value for every (block slot k, block b) of a reply.
complex_t value_of(int k, int b)
{
    // Block 3, slot 5 gives 305 and -305. The opposite signs show up swapped parts, and the values
    // stay distinct as long as a block has at most 100 slots.
    return cpx(100.0 * b + k, -(100.0 * b + k));
}

// The written bytes hold the header and every item, masked-out channels too, so two equal strings
// mean equal shape, values, flags and weights.
std::string block_of(CSpectArray &a)
{
    return written([&](FILE *f) { EXPECT_TRUE(a.DoWrite(f)); });
}

// The block's valid_mask field (after version, ch_num, freq_num and harm_num).
int32_t stored_mask(CSpectArray &a)
{
    // Four 4-byte fields come first, so the mask starts at byte 16, lowest byte first. The cast to
    // uint8_t keeps a byte such as 0xFF from being sign-extended over the others.
    const std::string b = block_of(a);
    int32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<int32_t>(static_cast<uint8_t>(b[16 + i])) << (8 * i);
    return v;
}

// Stores one reply of the given blocks, each filled with value_of(k, block).
int store(CSpectArray &a, const std::vector<u8> &mask, const std::vector<int> &blocks)
{
    // n counts the valid channels' values only. The blocks must be listed in ascending order and
    // match the bits of mask, since the reply itself carries values without block numbers. The
    // result is the number of blocks stored, or -1 when the reply is refused.
    const int n = a.DoGetItemNumEachBlock();
    std::vector<complex_t> v;
    std::vector<u8> judge;
    for (int b : blocks) {
        for (int k = 0; k < n; ++k) {
            v.push_back(value_of(k, b));
            // The judge repeats the block number, so it tells blocks apart only below 256.
            judge.push_back(static_cast<u8>(b));
        }
    }
    return a.DoSetSpectOfMask(v.data(), judge.data(), static_cast<u32>(v.size()), mask.data(),
                              static_cast<int>(mask.size()));
}

// Makes one block full, all values 1+1i with judge 0. DoSetBlockSpect is called with the lock
// held, so the block size is asked for before DoLock.
void fill_block(CSpectArray &a, int idx_freq, int idx_cal)
{
    const int n = a.DoGetItemNumEachBlock();
    std::vector<complex_t> v(static_cast<size_t>(n), cpx(1, 1));
    std::vector<u8> judge(static_cast<size_t>(n), 0);
    a.DoLock();
    a.DoSetBlockSpect(v.data(), judge.data(), static_cast<u32>(n), idx_freq, idx_cal);
    a.DoUnlock();
}

} // namespace

// A reset item is 1+0i with weight 1 and not valid, so an item nobody stored is neutral as a
// factor yet can still be told from a measured one.
TEST(SpectItem, ResetHelpersAndJudgeOfASeries)
{
    SpectItem it;
    it.Init();
    EXPECT_EQ(it.cpx.re, 1.0);
    EXPECT_EQ(it.cpx.im, 0.0);
    EXPECT_FALSE(it.m_valid);
    EXPECT_EQ(it.judge, 0);
    EXPECT_EQ(it.weight, 1.0f);
    EXPECT_EQ(it.coh_ts, 0.0f);
    EXPECT_EQ(it.coh_sp, 0.0f);

    it.cpx = cpx(-3, 4);
    // 3-4-5 triangle: the amplitude of -3+4i is 5, and its phase lies in the second quadrant,
    // which a plain arctangent of im/re would miss.
    EXPECT_FLOAT_EQ(it.GetAmp(), 5.0f);
    EXPECT_FLOAT_EQ(it.GetPh(), 2.2142975f);
    it.Scale(2.0f);
    EXPECT_EQ(it.cpx.re, -6.0);
    EXPECT_EQ(it.cpx.im, 8.0);
    // Turning by the item's own phase takes that phase away, so -6+8i lands on the positive real
    // axis at its amplitude 10, up to rounding.
    it.TurnPhase(it.GetPh());
    EXPECT_NEAR(it.cpx.re, 10.0, 1e-5);
    EXPECT_NEAR(it.cpx.im, 0.0, 1e-5);

    struct Row {
        std::vector<int> judges;
        int judge;
    };
    // The series takes its largest judge wherever it stands: 0, 0, 2, 1 gives 2. An empty series
    // gives 0.
    const Row rows[] = {{{0, 0, 2, 1}, 2}, {{0, 0}, 0}, {{}, 0}, {{3}, 3}};
    for (const Row &r : rows) {
        std::vector<SpectItem> items;
        for (int j : r.judges) {
            SpectItem s;
            s.Init();
            s.judge = static_cast<u8>(j);
            items.push_back(s);
        }
        EXPECT_EQ(SpectItemsGetJudge(items), r.judge);
    }
}

TEST(SpectArray, ShapeMasksAndCounts)
{
    struct Row {
        int mask;
        int stored;
        int valid;
    };
    // Bits above the channel count are cut off, 0x7F becoming 0x3F for 6 channels, but -1 is
    // stored as it is and still counts as all 6. Mask 0 is accepted and leaves no valid channel.
    const Row rows[] = {{0x25, 0x25, 3}, {0x7F, 0x3F, 6}, {-1, -1, 6}, {0, 0, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mask);
        CSpectArray a;
        ASSERT_TRUE(a.DoInit(6, 1, 3, 2, r.mask, 2));
        EXPECT_EQ(stored_mask(a), r.stored);
        EXPECT_EQ(a.DoGetChValidNum(), r.valid);
        EXPECT_EQ(a.DoGetItemNumEachBlock(), r.valid * 3);
        EXPECT_EQ(a.DoGetBuffCalNum(), 2);
        // Storage covers masked-out channels as well: 6 channels x 1 frequency x 3 harmonics x 2
        // calibrations = 36, whatever the mask. Only the size of a reply block follows the valid
        // channels.
        EXPECT_EQ(a.DoGetItemNum(), 36);
        EXPECT_EQ(a.DoGetGeoType(), 2);
        EXPECT_TRUE(a.DoIsSameSize(6, 1, 3));
        EXPECT_FALSE(a.DoIsSameSize(6, 2, 3));
    }

    struct Len {
        int freq, cal, len;
    };
    // One bit per block, rounded up to whole bytes: 3 frequencies x 3 calibrations are 9 blocks
    // and need 2 bytes, 3 x 9 = 27 need 4, and no frequency needs none.
    const Len lens[] = {{1, 2, 1}, {3, 3, 2}, {8, 1, 1}, {3, 3 * 3, 4}, {0, 2, 0}};
    for (const Len &l : lens) {
        CSpectArray a;
        ASSERT_TRUE(a.DoInit(2, l.freq, 2, l.cal, -1, 3));
        EXPECT_EQ(a.DoGetBlockMaskLen(), l.len) << l.freq << "x" << l.cal;
    }
    // An array that was never shaped answers 0 to these questions.
    CSpectArray fresh;
    EXPECT_EQ(fresh.DoGetBlockMaskLen(), 0);
    EXPECT_EQ(fresh.DoGetBuffCalNum(), 0);

    CSpectArray three;
    ASSERT_TRUE(three.DoInit(1, 3, 1, 3, -1, 3));
    // Starting from -1 makes an output that was not written fail the checks. Block 4 of 3
    // frequencies is 4 % 3 = 1 and 4 / 3 = 1; block 8 is frequency 2 of calibration 2.
    int f = -1, c = -1;
    three.DoGetFreqCalOfBlock(4, &f, &c);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(c, 1);
    three.DoGetFreqCalOfBlockLocked(8, &f, &c);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(c, 2);
    // With one channel and one harmonic the item index equals the block number: calibration 1 x 3
    // + frequency 1 = 4.
    EXPECT_EQ(three.DoGetIndexOf(0, 1, 0, 1), 4);
}

TEST(SpectArray, InitResetsEveryItemAndIndexesOutsideStop)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(2, 1, 1, 1, -1, 2));
    // Stored before the second DoInit, at item index 1. Shaping again must drop it even though the
    // new shape is larger and could have kept it.
    a.DoSetSpectOf(1, 0, 0, 0, cpx(2, 2), 4);
    ASSERT_TRUE(a.DoInit(2, 1, 1, 2, -1, 2));
    EXPECT_EQ(a.DoGetItemNumOfValid(true), 0);
    const SpectItem it = a.DoGetItem(1);
    EXPECT_EQ(it.cpx.re, 1.0);
    EXPECT_EQ(it.judge, 0);

    // Block 2 would be item 4 of 4, the first index past the end. A negative channel gives a
    // negative index, which becomes huge in the unsigned comparison with size() and stops on the
    // same assertion.
    EXPECT_DEATH(a.DoGetItemOf(0, 0, 0, 2), "idx_spect < m_vt_spect.size\\(\\)");
    EXPECT_DEATH(a.DoGetItemOf(-3, 0, 0, 0), "idx_spect < m_vt_spect.size\\(\\)");
}

TEST(SpectArray, ReplyBlocksFollowTheMaskInBitOrder)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(6, 1, 2, 4, 0x25, 2)); // channels 0, 2 and 5: 6 values a block
    // Put into channel 2, harmonic 1 of block 3 ahead of the reply that fills this very place, to
    // show which fields a reply replaces and which it leaves.
    SpectItem kept;
    kept.Init();
    kept.weight = 0.25f;
    kept.coh_sp = 0.75f;
    a.DoSetItemOf(2, 0, 1, 3, kept);

    // Bits 1 and 3 of 0x0A name the blocks, so the 12 values split into 6 for block 1 and 6 for
    // block 3.
    EXPECT_EQ(store(a, {0x0A}, {1, 3}), 2);

    const int valid_ch[] = {0, 2, 5};
    for (int b : {1, 3}) {
        for (int k = 0; k < 6; ++k) {
            // Harmonics run fastest inside a block and the valid channels follow in ascending
            // order: value 3 is valid_ch[1] = channel 2, harmonic 1.
            const SpectItem it = a.DoGetItemOf(valid_ch[k / 2], 0, k % 2, b);
            SCOPED_TRACE(testing::Message() << "block " << b << " value " << k);
            EXPECT_TRUE(it.m_valid);
            EXPECT_EQ(it.cpx.re, value_of(k, b).re);
            EXPECT_EQ(it.cpx.im, value_of(k, b).im);
            EXPECT_EQ(it.judge, b);
        }
    }
    const SpectItem w = a.DoGetItemOf(2, 0, 1, 3);
    EXPECT_EQ(w.weight, 0.25f); // weights and coherences stay
    EXPECT_EQ(w.coh_sp, 0.75f);
    EXPECT_FALSE(a.DoIsValidOf(1, 0, 0, 1)); // a masked-out channel takes nothing
    EXPECT_FALSE(a.DoIsValidOf(0, 0, 0, 0));
    EXPECT_EQ(a.DoGetItemNumOfValid(true), 12);

    // The series skips blocks that hold nothing, so its position is not the block number: entries
    // 0 and 1 are blocks 1 and 3. Channel 5, harmonic 1 is slot 2 * 2 + 1 = 5.
    std::vector<SpectItem> series;
    a.DoGetValidItemsOf(5, 0, 1, &series);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].cpx.re, value_of(5, 1).re);
    EXPECT_EQ(series[1].cpx.re, value_of(5, 3).re);

    // Reading a block back uses the same slot order as storing it, so the reply's values return
    // unchanged.
    complex_t back[6];
    u8 judge[6];
    a.DoGetBlockSpectLocked(back, judge, 6, 0, 3);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(back[k].re, value_of(k, 3).re);
        EXPECT_EQ(judge[k], 3);
    }
    // A reply that names no block is accepted and stores 0 blocks; it is not the refusal -1.
    EXPECT_EQ(store(a, {0x00}, {}), 0);
}

TEST(SpectArray, CalNumUsedCountsUpToTheLastValidBlock)
{
    CSpectArray a;
    // The count is 0 both without a shape and with a shape in which nothing is stored yet.
    EXPECT_EQ(a.DoGetCalNumUsed(), 0);
    ASSERT_TRUE(a.DoInit(3, 2, 2, 5, -1, 3));
    EXPECT_EQ(a.DoGetCalNumUsed(), 0);
    // Stack block k stored -> used count, whatever is missing before it.
    const std::pair<int, int> steps[] = {{0, 1}, {3, 4}, {1, 4}, {4, 5}};
    for (const auto &s : steps) {
        // One item of one channel, frequency and harmonic is enough to make a calibration count as
        // used. Storing calibration 1 after 3 leaves the count at 4.
        a.DoSetSpectOf(2, 1, 1, s.first, cpx(1, 0), 0);
        EXPECT_EQ(a.DoGetCalNumUsed(), s.second) << s.first;
    }
}

// Block b is frequency b % freq_num of calibration b / freq_num, and only the valid channels' items
// decide whether it is full.
TEST(SpectArray, MaskOfABlockFollowsItsFrequencyCalibrationAndValidChannels)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(3, 3, 2, 4, 0x5, 2)); // channels 0 and 2 valid; 12 blocks
    fill_block(a, 1, 0);                       // block 1
    fill_block(a, 0, 2);                       // block 6
    fill_block(a, 2, 3);                       // block 11
    for (int c : {0, 2})                       // block 4 item by item, its invalid channel left out
        for (int h : {0, 1})
            a.DoSetSpectOf(c, 1, h, 1, cpx(2, 0), 0);
    a.DoSetSpectOf(0, 2, 0, 1, cpx(3, 0), 0); // block 5: one item of four
    a.DoSetSpectOf(1, 0, 1, 1, cpx(4, 0), 0); // block 3: the invalid channel only

    // Full are blocks 1, 4, 6 and 11: 0x02 + 0x10 + 0x40 = 0x52, and bit 3 of the second byte. The
    // missing mask is the complement only up to block 11, so its second byte is 0x07 and the four
    // spare bits stay clear.
    u8 full[2] = {0, 0};
    u8 missing[2] = {0, 0};
    EXPECT_EQ(a.DoGetMaskOf(true, full, 2, -1), 4);
    EXPECT_EQ(a.DoGetMaskOf(false, missing, 2, -1), 8);
    EXPECT_EQ(full[0], 0x52);
    EXPECT_EQ(full[1], 0x08);
    EXPECT_EQ(missing[0], 0xAD);
    EXPECT_EQ(missing[1], 0x07);
    for (int b = 0; b < 12; ++b)
        EXPECT_EQ(a.DoIsBlockFullLocked(b % 3, b / 3), (full[b / 8] >> (b % 8) & 1) != 0) << b;
}

// What a spectra request asks for: the missing blocks the station names, the first max of them.
// The one-scan form must give what the two-step form gives, whatever the station names.
TEST(SpectArray, MaskAmongTheStationsBlocksMatchesTheMaskThenTheLimit)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(1, 3, 1, 6, -1, 2)); // 18 blocks, 3 mask bytes
    // These are the full blocks; the other 12 are missing. They touch all three mask bytes, and
    // block 17 is the last one the array has.
    for (int b : {0, 1, 4, 9, 10, 17})
        fill_block(a, b % 3, b / 3);

    struct Row {
        std::vector<u8> among;  // empty: none given (null)
        int max;
    };
    // For {0x00, 0xF0, 0x03} the station names blocks 12 to 17. Of these only 17 is full, so the
    // missing ones give 0x00, 0xF0, 0x01, and a limit of 1 leaves block 12 alone. {0x13} names
    // blocks 0, 1 and 4, all full, so nothing is missing among them.
    const Row rows[] = {
        {{0xFF, 0xFF, 0xFF}, -1}, {{0xFF, 0xFF, 0xFF}, 2}, {{0xFF, 0xFF, 0xFF}, 0},
        {{0x00, 0xF0, 0x03}, -1}, {{0x00, 0xF0, 0x03}, 1}, {{0x13}, -1}, // bytes past among: clear
        {{0x00, 0x00, 0x00}, 3},  {{}, -1},                              // none named
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},                                  // longer than the array
    };
    for (const Row &r : rows) {
        for (bool full : {false, true}) {
            // Starting from 0xEE makes a byte that should have been cleared but was not stand out.
            u8 want[3] = {0xEE, 0xEE, 0xEE};
            // The reference result: the mask of all blocks without a limit, then cut down in place
            // to the named ones and to the first max of those.
            a.DoGetMaskOf(full, want, 3, -1);
            const int want_n = PubMaskAndLimit(r.among.data(), int(r.among.size()), want, 3, r.max);
            u8 got[3] = {0xEE, 0xEE, 0xEE};
            // Passes a null pointer for an empty list, which must give the same as a list that
            // names no block.
            const u8 *among = r.among.empty() ? nullptr : r.among.data();
            EXPECT_EQ(a.DoGetMaskOfAmong(full, among, int(r.among.size()), got, 3, r.max), want_n)
                << r.among.size() << " " << r.max << " " << full;
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(got[i], want[i]) << i << " " << r.max << " " << full;
        }
    }
}

TEST(SpectArray, MasksOfFullAndMissingBlocks)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(2, 1, 2, 4, -1, 2));
    fill_block(a, 0, 1); // block 1 full; blocks 0, 2 and 3 not
    // One item of the four in block 2: a block begun but not complete still counts as missing.
    a.DoSetSpectOf(0, 0, 0, 2, cpx(1, 0), 0);

    struct Row {
        bool full;
        int len;
        int max;
        int marks;
        u8 mask;
    };
    // Blocks 0, 2 and 3 are missing, 0x0D. A limit of 2 keeps the lowest two, 0x05; -1 means no
    // limit; 0 marks nothing but still clears the byte.
    const Row rows[] = {
        {false, 1, 2, 2, 0x05},  {false, 1, -1, 3, 0x0D}, {false, 1, 0, 0, 0x00},
        {true, 1, -1, 1, 0x02},  {false, 0, -1, 0, 0xEE}, // a mask of no bytes is not touched
    };
    for (const Row &r : rows) {
        u8 mask[2] = {0xEE, 0xEE};
        EXPECT_EQ(a.DoGetMaskOf(r.full, mask, r.len, r.max), r.marks) << r.full << " " << r.max;
        EXPECT_EQ(mask[0], r.mask) << r.full << " " << r.max;
        // The array would fit its 4 blocks into one byte, and the byte behind the given length
        // must stay as the caller left it.
        EXPECT_EQ(mask[1], 0xEE);
    }

    // The mask length limits the blocks looked at.
    CSpectArray many;
    // 12 blocks need 2 bytes. With a length of 1 only blocks 0 to 7 are looked at; with 2 the
    // remaining four fill the low half of the second byte.
    ASSERT_TRUE(many.DoInit(1, 1, 1, 12, -1, 2));
    u8 two[2] = {0, 0};
    EXPECT_EQ(many.DoGetMaskOf(false, two, 1, -1), 8);
    EXPECT_EQ(two[1], 0);
    EXPECT_EQ(many.DoGetMaskOf(false, two, 2, -1), 12);
    EXPECT_EQ(two[1], 0x0F);

    // Without a shape there is nothing to mark, yet the caller's byte is cleared so that no stale
    // bits are read as blocks.
    CSpectArray empty;
    u8 e[1] = {0xFF};
    EXPECT_EQ(empty.DoGetMaskOf(false, e, 1, -1), 0);
    EXPECT_EQ(e[0], 0);

    // The question is whether every named block is full. A mask naming nothing is therefore full,
    // even for the unshaped array, while a named block that the array does not have, such as block
    // 8 of 4, makes the answer false.
    const u8 none[2] = {0, 0};
    const u8 full1[1] = {0x02};
    const u8 open2[1] = {0x06};
    const u8 beyond[2] = {0x00, 0x01};
    EXPECT_TRUE(a.DoIsMaskFull(none, 2));
    EXPECT_TRUE(a.DoIsMaskFull(full1, 1));
    EXPECT_FALSE(a.DoIsMaskFull(open2, 1));
    EXPECT_FALSE(a.DoIsMaskFull(beyond, 2));
    EXPECT_TRUE(empty.DoIsMaskFull(none, 2));
    EXPECT_FALSE(empty.DoIsMaskFull(full1, 1));
    EXPECT_TRUE(a.DoIsBlockFullLocked(0, 1));
    EXPECT_FALSE(a.DoIsBlockFullLocked(0, 2));
}

TEST(SpectArray, CalNumOfMaskAndReserve)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(2, 3, 1, 1, -1, 3));
    struct Row {
        std::vector<u8> mask;
        int cal_num;
    };
    // The highest named block decides: with 3 frequencies, byte 1 bit 1 is block 9, which is
    // frequency 0 of calibration 3 and needs 9 / 3 + 1 = 4 calibrations. Block 7 needs 7 / 3 + 1 =
    // 3, and zero bytes behind it add nothing.
    const Row rows[] = {{{0x00, 0x00}, 0}, {{0x01}, 1}, {{0x00, 0x02}, 4}, {{0x80, 0x00, 0x00}, 3}};
    for (const Row &r : rows)
        EXPECT_EQ(a.DoGetCalNumOfMask(r.mask.data(), static_cast<int>(r.mask.size())), r.cal_num);

    // An unshaped array answers 0 to a station's mask instead of stopping.
    CSpectArray fresh;
    const u8 station[] = {0xFF, 0x03};
    EXPECT_EQ(fresh.DoGetCalNumOfMask(station, 2), 0);
    EXPECT_TRUE(fresh.DoReserveCalNum(0));

    // The last item of the only calibration, right where new storage is attached, so growth that
    // moved or reset old items would show here.
    a.DoSetSpectOf(1, 2, 0, 0, cpx(7, 0), 1);
    EXPECT_TRUE(a.DoReserveCalNum(4));
    EXPECT_EQ(a.DoGetBuffCalNum(), 4);
    EXPECT_TRUE(a.DoReserveCalNum(2)); // never shrinks
    EXPECT_EQ(a.DoGetBuffCalNum(), 4);
    // DoReserveCalNum takes the total wanted and DoAddCalBlocks the number to add: 4 + 2 = 6.
    EXPECT_TRUE(a.DoAddCalBlocks(2));
    EXPECT_EQ(a.DoGetBuffCalNum(), 6);
    EXPECT_EQ(a.DoGetItemOf(1, 2, 0, 0).cpx.re, 7.0); // kept
    // Items gained by growth start in the reset state, not valid and with weight 1, like those
    // DoInit makes.
    const SpectItem grown = a.DoGetItemOf(1, 2, 0, 5);
    EXPECT_FALSE(grown.m_valid);
    EXPECT_EQ(grown.weight, 1.0f);
    EXPECT_EQ(grown.cpx.re, 1.0);
}

TEST(SpectArray, CopyTakesItemsAndCounts)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(6, 2, 3, 2, 0x21, 3));
    a.DoSetSpectOf(5, 1, 2, 1, cpx(3, -3), 2);
    CSpectArray b;
    b = a;
    // Assigning the array to itself must leave it whole; the byte comparison below runs after both
    // assignments.
    CSpectArray &same = b;
    b = same;
    EXPECT_EQ(block_of(b), block_of(a));
    EXPECT_EQ(b.DoGetChValidNum(), 2);
}

// Two copies of one run's blocks (one kept by a measurement, one the station's array now holds)
// become one: what either holds is kept, what this one holds wins, and another shape is refused.
TEST(SpectArray, FillFromTakesOnlyWhatThisLacksOfTheSameShape)
{
    CSpectArray kept;
    ASSERT_TRUE(kept.DoInit(6, 2, 1, 3, 0x21, 2));
    kept.DoSetSpectOf(0, 0, 0, 0, cpx(1, 0), 0);
    kept.DoSetSpectOf(5, 1, 0, 2, cpx(2, 0), 1);
    // kept has 3 calibrations and live only 1, so live has to grow before it can take the items of
    // calibrations 1 and 2.
    kept.DoSetSpectOf(0, 1, 0, 1, cpx(9, 9), 0);
    CSpectArray live;
    ASSERT_TRUE(live.DoInit(6, 2, 1, 1, 0x21, 2));
    live.DoSetSpectOf(0, 1, 0, 0, cpx(4, 0), 0);
    // The return value counts the items taken over. Together with the one live already had, that
    // makes 4 valid items.
    EXPECT_EQ(live.DoFillFrom(kept), 3);
    EXPECT_EQ(live.DoGetBuffCalNum(), 3);
    EXPECT_EQ(live.DoGetItemOf(0, 0, 0, 0).cpx.re, 1.0);
    EXPECT_EQ(live.DoGetItemOf(5, 1, 0, 2).judge, 1);
    // kept holds nothing valid at this place, only a reset item of value 1, which must not
    // overwrite the stored 4.
    EXPECT_EQ(live.DoGetItemOf(0, 1, 0, 0).cpx.re, 4.0) << "an item this held was replaced";
    EXPECT_EQ(live.DoGetItemOf(0, 1, 0, 1).cpx.re, 9.0);
    EXPECT_EQ(live.DoGetItemNumOfValid(true), 4);
    EXPECT_EQ(live.DoFillFrom(kept), 0) << "a second fill found something new";
    // Filling from itself finds nothing lacking and has to return, although source and target are
    // one object.
    EXPECT_EQ(live.DoFillFrom(live), 0);

    // Each row departs from live in the point it names. The 5-channel row also needs another mask,
    // as bit 5 of 0x21 does not exist there; 0x11 keeps the number of valid channels at 2.
    const struct {
        const char *what;
        int ch, freq, harm, mask, geo;
    } others[] = {
        {"channels", 5, 2, 1, 0x11, 2}, {"frequencies", 6, 1, 1, 0x21, 2}, {"harmonics", 6, 2, 3, 0x21, 2},
        {"channel mask", 6, 2, 1, 0x23, 2}, {"method", 6, 2, 1, 0x21, 3},
    };
    for (const auto &o : others) {
        SCOPED_TRACE(o.what);
        CSpectArray other;
        // With 4 calibrations the other array is larger than live, so growing before comparing the
        // shapes would change live's bytes although the fill is refused.
        ASSERT_TRUE(other.DoInit(o.ch, o.freq, o.harm, 4, o.mask, o.geo));
        other.DoSetSpectOf(0, 0, 0, 3, cpx(7, 7), 0);
        const std::string before = block_of(live);
        EXPECT_EQ(live.DoFillFrom(other), -1);
        EXPECT_EQ(block_of(live), before);
    }
}

TEST(SpectArray, FurtherItemOperations)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(2, 1, 1, 2, -1, 2));
    // A stored value of exactly zero is valid as far as the array is concerned; DoMarkZeroBad
    // raises its judge to 1 and leaves the non-zero items alone.
    a.DoSetSpectOf(0, 0, 0, 0, cpx(0, 0), 0);
    a.DoSetSpectOf(1, 0, 0, 0, cpx(2, 0), 0);
    a.DoSetSpectOf(0, 0, 0, 1, cpx(1, 1), 0);
    a.DoMarkZeroBad();
    EXPECT_EQ(a.DoGetItemOf(0, 0, 0, 0).judge, 1);
    EXPECT_EQ(a.DoGetItemOf(1, 0, 0, 0).judge, 0);
    a.DoScale(0.5f);
    EXPECT_EQ(a.DoGetItemOf(1, 0, 0, 0).cpx.re, 1.0);
    // Passing false counts the items that are not valid: three of four were stored, so one is
    // left.
    EXPECT_EQ(a.DoGetItemNumOfValid(false), 1);
    // Clears validity for channel 0 in every calibration, as the checks of items in calibrations 0
    // and 1 show, while channel 1 keeps its own.
    a.DoClearChValid(0);
    EXPECT_FALSE(a.DoIsValid(0));
    EXPECT_FALSE(a.DoIsValidOf(0, 0, 0, 1));
    EXPECT_TRUE(a.DoIsValid(1));
    a.DoResetItems();
    EXPECT_EQ(a.DoGetItemNumOfValid(true), 0);
    EXPECT_DEATH(a.DoIsValid(4), "idx_item < m_vt_spect.size\\(\\)");
}

// ---------------------------------------------------------------- block format

TEST(SpectArray, BlockRoundTripKeepsEveryField)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(6, 1, 3, 2, 0x2D, 2));
    for (int k = 0; k < 2; ++k) {
        for (int c = 0; c < 6; ++c) {
            // Odd channels take harmonics 0 and 2 only, so the block also contains items still in
            // their reset state.
            for (int h = 0; h < 3; h += 1 + c % 2) {
                SpectItem it;
                it.Init();
                // The 1e-9 part survives only if the value is written in double precision; near 1
                // a float would round it away.
                it.cpx = cpx(c + 0.125 * h, -k - 1e-9 * c);
                it.m_valid = (c + h + k) % 3 != 0;
                it.judge = static_cast<u8>(c * h);
                it.weight = 0.5f + static_cast<float>(k);
                it.coh_ts = 0.01f * static_cast<float>(c);
                it.coh_sp = 0.02f * static_cast<float>(h);
                a.DoSetItemOf(c, 0, h, k, it);
            }
        }
    }
    const std::string bytes = block_of(a);
    // 7 header fields of 4 bytes are 28. An item is 2 flag bytes, 2 doubles and 3 floats, 2 + 16 +
    // 12 = 30, and masked-out channels are written too.
    EXPECT_EQ(bytes.size(), 28u + 36u * 30u);

    // b has no shape of its own, so everything it reports after DoRead, the valid channel count
    // included, was taken from the bytes.
    CSpectArray b;
    MemFile in(bytes);
    ASSERT_TRUE(b.DoRead(in.f));
    EXPECT_EQ(block_of(b), bytes);
    EXPECT_EQ(b.DoGetItemNumEachBlock(), 4 * 3);
    const SpectItem it = b.DoGetItemOf(5, 0, 2, 1);
    EXPECT_EQ(it.cpx.re, 5.25);
    EXPECT_EQ(it.cpx.im, -1 - 5e-9);
    EXPECT_EQ(it.judge, 10);
    EXPECT_EQ(it.weight, 1.5f);
    EXPECT_EQ(it.coh_ts, 0.01f * 5.0f);
    EXPECT_EQ(it.coh_sp, 0.02f * 2.0f);
}

// A survey-sized block spans several of the buffers the items move through: every item, the ones at
// the buffer seams included, keeps its place in the layout and reads back.
TEST(SpectArray, BlockLargerThanTheFileBuffersKeepsItsLayout)
{
    CSpectArray a;
    ASSERT_TRUE(a.DoInit(6, 1, 16, 400, -1, 2)); // 38400 items of 30 bytes
    const int n = a.DoGetItemNum();
    // Every field follows from the item index, so an item written or read one place off differs
    // from what its index predicts.
    auto item_of = [](int i) {
        SpectItem it;
        it.Init();
        it.cpx = cpx(i + 0.5, -i);
        it.m_valid = i % 3 != 0;
        it.judge = static_cast<u8>(i % 7);
        it.weight = static_cast<float>(i) * 0.25f;
        it.coh_ts = static_cast<float>(i % 100) * 0.01f;
        it.coh_sp = -static_cast<float>(i);
        return it;
    };
    for (int k = 0; k < 400; ++k)
        for (int h = 0; h < 16; ++h)
            for (int c = 0; c < 6; ++c)
                a.DoSetItemOf(c, 0, h, k, item_of(a.DoGetIndexOf(c, 0, h, k)));
    const std::string bytes = block_of(a);
    ASSERT_EQ(bytes.size(), 28u + 30u * static_cast<size_t>(n));
    // 34952 x 30 = 1048560 bytes leave 16 of a MiB of 1048576, too few for another item, so 34951
    // and 34952 lie on either side of the seam.
    for (int i : {0, 34952, 34953, n - 1}) { // 34952 items fill the first MiB buffer
        const SpectItem it = item_of(i);
        // The expected bytes are put together field by field without DoWrite, which pins down the
        // order in the file and not merely that reading undoes writing.
        const std::string want = Bytes()
                                     .u8(it.m_valid)
                                     .u8(it.judge)
                                     .f64(it.cpx.re)
                                     .f64(it.cpx.im)
                                     .f32(it.weight)
                                     .f32(it.coh_ts)
                                     .f32(it.coh_sp)
                                     .str();
        EXPECT_EQ(bytes.substr(28 + 30 * static_cast<size_t>(i), 30), want) << i;
    }
    CSpectArray b;
    MemFile in(bytes);
    ASSERT_TRUE(b.DoRead(in.f));
    for (int i : {34952, n - 1}) {
        const SpectItem got = b.DoGetItem(i);
        EXPECT_EQ(got.cpx.im, -i);
        EXPECT_EQ(got.coh_sp, -static_cast<float>(i));
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, more than a megabyte
    // each, on failure.
    EXPECT_TRUE(block_of(b) == bytes);
}

TEST(SpectArray, OlderBlocksRestoreWhatTheyCarry)
{
    // Version 1: validity and value; version 2 adds the judge. 2 channels, 1 frequency, 1 harmonic,
    // 2 stack blocks.
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        Bytes b;
        // Header order: version, channels, frequencies, harmonics, channel mask, method, number of
        // items. The calibration count is not stored; it follows from 4 items / 2 per stack block
        // = 2.
        b.s32(version).s32(2).s32(1).s32(1).s32(-1).u32(3).u32(4);
        const double re[] = {1.5, -2.0, 0.0, 4.0};
        for (int i = 0; i < 4; ++i) {
            // Items 1 and 3, both of channel 1, are not valid but still carry a value, and that
            // value has to be restored as well.
            b.u8(i != 1 && i != 3 ? 1 : 0);
            if (version == 2)
                b.u8(static_cast<uint8_t>(i + 4));
            b.f64(re[i]).f64(-re[i]);
        }
        ASSERT_EQ(b.size(), 28u + 4u * (version == 1 ? 17u : 18u));
        CSpectArray a;
        MemFile in(b.str());
        ASSERT_TRUE(a.DoRead(in.f));
        EXPECT_EQ(a.DoGetGeoType(), 3);
        EXPECT_EQ(a.DoGetBuffCalNum(), 2);
        for (int i = 0; i < 4; ++i) {
            const SpectItem it = a.DoGetItem(i);
            EXPECT_EQ(it.m_valid, i != 1 && i != 3);
            EXPECT_EQ(it.cpx.re, re[i]);
            EXPECT_EQ(it.cpx.im, -re[i]);
            // Fields the older version lacks take their reset values: judge 0, weight 1 and both
            // coherences 0.
            EXPECT_EQ(it.judge, version == 2 ? i + 4 : 0);
            EXPECT_EQ(it.weight, 1.0f);
            EXPECT_EQ(it.coh_ts, 0.0f);
            EXPECT_EQ(it.coh_sp, 0.0f);
        }
        EXPECT_EQ(a.DoGetCalNumUsed(), 2);
        EXPECT_EQ(block_of(a).size(), 28u + 4u * 30u); // written again as version 3
    }
}

TEST(SpectArray, APartialLastStackBlockIsFilledUpWithResetItems)
{
    // 2 channels, 1 frequency, 1 harmonic: 3 items are one stack block and half of the next.
    Bytes b;
    // Declares 3 items where a stack block has 2, so the reader has to round up to 2 blocks and
    // supply item 3 itself.
    b.s32(3).s32(2).s32(1).s32(1).s32(-1).u32(2).u32(3);
    for (int i = 0; i < 3; ++i)
        b.u8(1).u8(0).f64(i + 1.0).f64(-1.0).f32(0.5f).f32(0.25f).f32(0.125f);
    CSpectArray a;
    MemFile in(b.str());
    ASSERT_TRUE(a.DoRead(in.f));
    ASSERT_EQ(a.DoGetItemNum(), 4);
    EXPECT_EQ(a.DoGetBuffCalNum(), 2);
    for (int i = 0; i < 3; ++i) {
        const SpectItem it = a.DoGetItem(i);
        EXPECT_TRUE(it.m_valid);
        EXPECT_EQ(it.cpx.re, i + 1.0);
        EXPECT_EQ(it.weight, 0.5f);
    }
    SpectItem reset;
    reset.Init();
    const SpectItem pad = a.DoGetItem(3);
    EXPECT_FALSE(pad.m_valid);
    EXPECT_EQ(pad.cpx.re, reset.cpx.re);
    EXPECT_EQ(pad.cpx.im, reset.cpx.im);
    EXPECT_EQ(pad.weight, reset.weight);
    // Every reader walks whole blocks: the second is held and not full.
    EXPECT_EQ(a.DoGetCalNumUsed(), 2);
    u8 mask[1] = {0};
    // Block 0 is full. Block 1 has its first item from the file and the supplied one, which is not
    // valid, so it is reported as missing and can be asked for again.
    EXPECT_EQ(a.DoGetMaskOf(false, mask, 1, -1), 1);
    EXPECT_EQ(mask[0], 0x02);
    EXPECT_EQ(block_of(a).size(), 28u + 4u * 30u);
}

// ---------------------------------------------------------------- text dump

namespace {

// 2 channels, 1 frequency, 2 harmonics, 2 stack blocks.
void fill_for_print(CSpectArray &a)
{
    ASSERT_TRUE(a.DoInit(2, 1, 2, 2, -1, 2));
    SpectItem it;
    it.Init();
    it.m_valid = true;
    it.cpx = cpx(3, 4);
    it.coh_ts = 0.5f;
    it.coh_sp = 0.25f;
    a.DoSetItemOf(0, 0, 0, 0, it);
    a.DoSetSpectOf(0, 0, 1, 0, cpx(-1, 0), 0);
    a.DoSetSpectOf(1, 0, 1, 0, cpx(0, -2), 0);
    // The same item is used again and so stays valid; only the value, the judge and the coherences
    // change for calibration 1.
    it.cpx = cpx(1e-5, 0);
    it.judge = 2;
    it.coh_ts = 1.0f;
    it.coh_sp = 0.125f;
    a.DoSetItemOf(0, 0, 0, 1, it);
}

// Phases are in milliradians: 3+4i has amplitude 5 and phase 0.9273 rad, printed as 927.30, and -1
// gives 3141.59. Items that are not valid print as stars. The judge column turns bad for
// calibration 1, where harmonic 0 has judge 2 and harmonic 1 holds nothing, and the coherence
// columns show what harmonic 0 carries.
const char kPrinted[] =
    "ch_num: 2\n"
    "freq_num: 1\n"
    "harm_num: 2\n"
    "max_cal_num:2\n"
    "valid_mask: -1\n"
    "geo_type: 2\n"
    "item_num:8\n"
    "ch_idx=0,  east\n"
    "   idx_cal     judge  coh_ts  coh_sp    Amp-F00H00 Ph-F00H00    Amp-F00H01 Ph-F00H01\n"
    "         0      good   0.500   0.250     5.000E+00    927.30     1.000E+00   3141.59\n"
    "         1       bad   1.000   0.125     1.000E-05      0.00             *         *\n"
    "ch_idx=1,  west\n"
    "   idx_cal     judge  coh_ts  coh_sp    Amp-F00H00 Ph-F00H00    Amp-F00H01 Ph-F00H01\n"
    "         0      good   0.000   0.000             *         *     2.000E+00  -1570.80\n"
    "         1      good   0.000   0.000             *         *             *         *\n";

// A numeric locale with a decimal comma, made for this run; empty when the machine cannot make one.
std::string make_comma_locale(const test_util::TempDir &dir)
{
    const std::string src = dir.write("comma.src", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                                   "grouping 3;3\nEND LC_NUMERIC\n");
    // With -c localedef writes its output in spite of warnings, so the exit status is not relied
    // on. Only a shell that could not be started ends here; otherwise setlocale decides whether
    // the locale is usable.
    const std::string cmd = "localedef -c -i " + src + " -f ANSI_X3.4-1968 " + dir.path("comma") + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == -1)
        return std::string();
    // glibc looks for compiled locales in LOCPATH, so it must be set before setlocale can find the
    // name inside the temporary directory.
    setenv("LOCPATH", dir.dir().c_str(), 1);
    return std::setlocale(LC_NUMERIC, "comma") ? "comma" : std::string();
}

} // namespace

TEST(SpectArray, PrintWritesTheDumpForEveryChannel)
{
    CSpectArray a;
    fill_for_print(a);
    const std::vector<std::string> names = {"east", "west"};
    EXPECT_EQ(written([&](FILE *f) { a.DoPrint(f, &names); }), kPrinted);

    // Without labels the line keeps its two separating spaces and ends there.
    const std::string unnamed = written([&](FILE *f) { a.DoPrint(f); });
    EXPECT_NE(unnamed.find("ch_idx=1,  \n"), std::string::npos);

    // Labels from another record may fall short of the lines or run past them: the dump stays whole.
    std::string one_label = kPrinted;
    // 15 is the length of the searched text, so only the label goes. A channel without a label
    // prints like an unnamed one, and a third label for two channels is ignored.
    one_label.replace(one_label.find("ch_idx=1,  west"), 15, "ch_idx=1,  ");
    const std::vector<std::string> one = {"east"};
    EXPECT_EQ(written([&](FILE *f) { a.DoPrint(f, &one); }), one_label);
    const std::vector<std::string> three = {"east", "west", "north"};
    EXPECT_EQ(written([&](FILE *f) { a.DoPrint(f, &three); }), kPrinted);
}

TEST(SpectArray, PrintOfAShapeWithoutItemsPrintsItsCountsOnly)
{
    // A block may declare 2^25 channels and harmonics in 28 bytes: their titles alone would be a
    // gigabyte of text.
    Bytes b;
    // 2^10 x 2^5 x 2^10 is 2^25 items per stack block, but the item count is 0, so the shape is
    // accepted with 0 calibrations and there are no rows to print.
    b.s32(3).s32(1 << 10).s32(1 << 5).s32(1 << 10).s32(-1).u32(2).u32(0);
    CSpectArray a;
    MemFile in(b.str());
    ASSERT_TRUE(a.DoRead(in.f));
    EXPECT_EQ(written([&](FILE *f) { a.DoPrint(f); }), "ch_num: 1024\n"
                                                        "freq_num: 32\n"
                                                        "harm_num: 1024\n"
                                                        "max_cal_num:0\n"
                                                        "valid_mask: -1\n"
                                                        "geo_type: 2\n"
                                                        "item_num:0\n");
}

TEST(SpectArray, PrintUsesTheDecimalPointUnderACommaLocale)
{
    test_util::TempDir dir("vexa_locale");
    if (make_comma_locale(dir).empty())
        GTEST_SKIP() << "no localedef to make a decimal-comma locale";
    // Checks that printf really follows the new locale; otherwise the comparison of the dump would
    // pass without showing anything.
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is in force
    CSpectArray a;
    fill_for_print(a);
    const std::vector<std::string> names = {"east", "west"};
    const std::string text = written([&](FILE *f) { a.DoPrint(f, &names); });
    // The setting holds for the whole process, so it goes back to C before the comparison and
    // before other tests format numbers.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text, kPrinted);
}

// ---------------------------------------------------------------- refused input

TEST(SpectArray, BadInputIsRefusedWithALogLineAndChangesNothing)
{
    proc_test::start_log();
    struct Row {
        const char *what;
        const char *line;
        std::function<bool(CSpectArray &)> refused;
    };
    // Answers true when DoRead refuses the bytes, so that every row's function reports a refusal
    // in the same way.
    auto read_bytes = [](CSpectArray &a, const Bytes &b) {
        MemFile in(b.str());
        return !a.DoRead(in.f);
    };
    // Each row calls one operation on the array that shaped() prepares, and the log line tells
    // which check answered. Growth asks for 65535 more on top of 2, hence 65537. The shape row
    // stays below that number with its 40000 calibrations, but its 2 frequencies make 80000 blocks
    // of them.
    const Row rows[] = {
        {"reply mask beyond the reserved blocks", "spect reply refused: block 2 beyond the 2 blocks reserved",
         [](CSpectArray &a) { return store(a, {0x07}, {0, 1, 2}) == -1; }},
        {"reply with too few values", "spect reply refused: 11 values for 2 blocks of 6",
         [](CSpectArray &a) {
             // Two blocks of 6 need 12 values, so this reply is one short and not even its
             // complete first block may be stored.
             std::vector<complex_t> v(11, cpx(1, 1));
             std::vector<u8> j(11, 0);
             const u8 mask[] = {0x03};
             return a.DoSetSpectOfMask(v.data(), j.data(), 11, mask, 1) == -1;
         }},
        {"reserve past the maximum", "spect reserve refused: 65537 stack blocks",
         [](CSpectArray &a) { return !a.DoReserveCalNum(SPECT_MAX_BLOCKS + 1); }},
        {"growth past the maximum", "spect growth refused: 65537 stack blocks",
         [](CSpectArray &a) { return !a.DoAddCalBlocks(SPECT_MAX_BLOCKS - 1); }},
        {"shape past the maximum", "spect shape refused: 6 ch x 2 freq x 2 harm x 40000 cal",
         [](CSpectArray &a) { return !a.DoInit(6, 2, 2, 40000, -1, 2); }},
        {"negative shape", "spect shape refused: 6 ch x -1 freq",
         [](CSpectArray &a) { return !a.DoInit(6, -1, -1, 2, -1, 2); }},
        {"item_num beyond the bytes left", "spect block refused: 3 items, 89 bytes left",
         [&](CSpectArray &a) {
             // 3 items need 90 bytes and 89 follow, so the count is refused by a single byte.
             Bytes b;
             b.s32(3).s32(1).s32(1).s32(1).s32(-1).u32(2).u32(3);
             for (int i = 0; i < 89; ++i)
                 b.u8(0);
             return read_bytes(a, b);
         }},
        {"a partial stack block far larger than the items read",
         "spect block refused: 1 items leave 1048575 of a stack block of 1048576 to fill",
         [&](CSpectArray &a) {
             // The one declared item is present in full, so the bytes match the count. What is
             // refused is filling up the other 1024 x 1024 - 1 items on the strength of 30 bytes.
             Bytes b;
             b.s32(3).s32(1).s32(1024).s32(1024).s32(-1).u32(2).u32(1);
             for (int i = 0; i < 30; ++i)
                 b.u8(1);
             return read_bytes(a, b);
         }},
        {"zero shape", "spect block refused: shape 6 ch x 0 freq x 2 harm",
         [&](CSpectArray &a) {
             Bytes b;
             b.s32(3).s32(6).s32(0).s32(2).s32(-1).u32(2).u32(0);
             return read_bytes(a, b);
         }},
        {"two negative counts", "spect block refused: shape -6 ch x -1 freq x 2 harm",
         [&](CSpectArray &a) {
             // The two minus signs cancel, -6 x -1 x 2 = 12, so the product looks like a normal
             // shape and each count has to be judged by itself.
             Bytes b;
             b.s32(3).s32(-6).s32(-1).s32(2).s32(-1).u32(2).u32(0);
             return read_bytes(a, b);
         }},
        {"a shape past the maximum items", "spect block refused: shape 65536 ch x 65536 freq x 1 harm",
         [&](CSpectArray &a) {
             // 65536 x 65536 is 2^32, which is 0 in 32-bit arithmetic; the product must be formed
             // in a wider type or checked step by step.
             Bytes b;
             b.s32(3).s32(65536).s32(65536).s32(1).s32(-1).u32(2).u32(0);
             return read_bytes(a, b);
         }},
        {"counts whose product overflows", "spect block refused: shape 2147483647 ch x 2147483647 freq x 2147483647 harm",
         [&](CSpectArray &a) {
             // The product is close to 2^93 and does not fit 64 bits either, so widening alone
             // would not catch it.
             Bytes b;
             b.s32(3).s32(0x7FFFFFFF).s32(0x7FFFFFFF).s32(0x7FFFFFFF).s32(-1).u32(2).u32(0);
             return read_bytes(a, b);
         }},
        {"33 channels for a channel mask", "spect block refused: 33 channels for a channel mask of 32",
         [&](CSpectArray &a) {
             // All 33 x 30 bytes of items follow, which leaves the channel count as the only
             // reason to refuse.
             Bytes b;
             b.s32(3).s32(33).s32(1).s32(1).s32(1).u32(2).u32(33);
             for (int i = 0; i < 33 * 30; ++i)
                 b.u8(1);
             return read_bytes(a, b);
         }},
        {"unknown version", "spect block refused: version 4",
         [&](CSpectArray &a) {
             Bytes b;
             b.s32(4).s32(1).s32(1).s32(1).s32(-1).u32(2).u32(0);
             return read_bytes(a, b);
         }},
        {"version 0 of a file cut short", "spect block refused: version 0",
         [&](CSpectArray &a) {
             // Two bytes are too few for the 4-byte version field, and the refusal then names
             // version 0.
             Bytes b;
             b.u8(0).u8(0);
             return read_bytes(a, b);
         }},
    };
    // Returns a bool instead of asserting, so that the child process of EXPECT_EXIT can use it in
    // a condition. The stored item gives the comparison of bytes something to lose.
    auto shaped = [](CSpectArray &a) {
        if (!a.DoInit(6, 1, 2, 2, 0x07, 2)) // 3 channels: 6 values a block, 2 blocks
            return false;
        a.DoSetSpectOf(1, 0, 1, 1, cpx(5, 5), 1);
        return true;
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // First apart, then the mask operations an accepted input meets next: input let through
        // where a check is missing stops on an assertion, which must fail this row, not end the
        // program with every row after it.
        EXPECT_EXIT(
            {
                CSpectArray a;
                const bool refused = shaped(a) && r.refused(a);
                std::vector<u8> mask(static_cast<size_t>(a.DoGetBlockMaskLen()) + 1, 0);
                a.DoGetMaskOf(false, mask.data(), a.DoGetBlockMaskLen(), -1);
                a.DoGetChValidNum();
                std::_Exit(refused ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        // The operation is repeated in this process, because changes to memory and log made in the
        // child are not visible here.
        CSpectArray a;
        ASSERT_TRUE(shaped(a));
        const std::string before = block_of(a);
        // Cleared after the setup, so the single line counted below can only come from the refused
        // call.
        test_util::LogCapture::get().clear();
        EXPECT_TRUE(r.refused(a));
        EXPECT_EQ(block_of(a), before);
        EXPECT_EQ(proc_test::logged(r.line), 1u) << test_util::LogCapture::get().text();
    }
}

// ---------------------------------------------------------------- threads

TEST(SpectArray, RepliesStoredWhileAnotherThreadWeightsAndReads)
{
    CSpectArray a;
    // 4 valid channels x 3 harmonics make 12 values a block. Only 2 calibrations are held at
    // first, so the array grows again and again while the other thread reads it.
    ASSERT_TRUE(a.DoInit(6, 1, 3, 2, 0x0F, 2));
    constexpr int kBlocks = 200;
    std::atomic<bool> done{false};

    // "Cmd_Recv": reserve for the station's report, then store the block it names.
    std::atomic<int> stored{0};
    std::thread reply([&] {
        for (int b = 0; b < kBlocks; ++b) {
            // A mask just long enough for block b with only its bit set: b = 10 gives 2 bytes, the
            // second 0x04. With one frequency that asks for 11 calibrations.
            std::vector<u8> mask(static_cast<size_t>(b / 8 + 1), 0);
            mask[static_cast<size_t>(b / 8)] = static_cast<u8>(1u << (b % 8));
            if (!a.DoReserveCalNum(a.DoGetCalNumOfMask(mask.data(), static_cast<int>(mask.size()))))
                break;
            // Each accepted reply adds 1 and a refused one adds -1, so the total reaches kBlocks
            // only if every block was stored.
            stored += store(a, mask, {b});
        }
        // Set after an early break as well, since the loop below waits for it.
        done = true;
    });

    // The GUI thread: weight every stored block in one locked pass, read series, ask what is missing.
    int passes = 0;
    std::vector<SpectItem> series;
    // The second condition guarantees at least one pass, even if the replies are all stored before
    // this loop starts.
    while (!done || passes == 0) {
        // Each item is read, changed and written back whole, so the lock has to span both steps: a
        // reply stored in between would be overwritten by the old copy. The NoLock methods are
        // used because this thread already holds the lock.
        a.DoLock();
        const int used = a.DoGetCalNumUsedNoLock();
        for (int k = 0; k < used; ++k) {
            for (int c = 0; c < 4; ++c) {
                for (int h = 0; h < 3; ++h) {
                    SpectItem it = a.DoGetItemOfNoLock(c, 0, h, k);
                    it.weight = it.m_valid ? 0.5f : 1.0f;
                    a.DoSetItemOfNoLock(c, 0, h, k, it);
                }
            }
        }
        a.DoUnlock();
        a.DoGetValidItemsOf(3, 0, 2, &series);
        const int len = a.DoGetBlockMaskLen();
        // The array may grow after its mask length was read; DoGetMaskOf then looks only at the
        // blocks that len bytes cover. At least one byte is allocated so that data() points to
        // something.
        std::vector<u8> missing(static_cast<size_t>(len > 0 ? len : 1), 0);
        a.DoGetMaskOf(false, missing.data(), len, 4);
        ++passes;
    }
    // After the join nothing else touches the array, so the final counts are settled.
    reply.join();
    EXPECT_EQ(stored, kBlocks);
    EXPECT_EQ(a.DoGetCalNumUsed(), kBlocks);
    a.DoGetValidItemsOf(3, 0, 2, &series);
    ASSERT_EQ(series.size(), static_cast<size_t>(kBlocks));
    // Channel 3, harmonic 2 is slot 3 * 3 + 2 = 11, and the last block is 199, which gives 19911.
    EXPECT_EQ(series.back().cpx.re, value_of(11, kBlocks - 1).re);
    EXPECT_GT(passes, 0);
}
