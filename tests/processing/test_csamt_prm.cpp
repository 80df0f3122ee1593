/*
 * Pins down the survey parameter blocks: their defaults, their byte layout on disk, the sample
 * counts and times of the frequency table, the edits and start checks on it, the coil presets and
 * the FTB export and import. Expected bytes are built field by field with Bytes and compared with
 * what the writers put out; the readers then have to rebuild the same block. Blocks are often
 * compared whole with memcmp, so they have to start from known bytes. Tests that need the defaults
 * inject a fixed wall clock for the initialising call and remove it right after.
 */
#include "processing/csamt_prm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "block_bytes.h"
#include "platform/plat_clock.h"
#include "proc_log.h"

namespace {

// The instrument clock of the defaults reads the injected wall clock.
constexpr int64_t kWallS = 1700000000;
// The injected clock counts in microseconds, so the seconds are multiplied by 1000000; the product
// needs the 64-bit type.
int64_t fixed_wall()
{
    return kWallS * 1000000;
}

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::written;

// Gives defaults in which each byte is known. CsamtPubInitPrmMeas leaves the table's entries
// alone, so without the memset they would hold whatever was on the stack and the memcmp checks
// could fail. Passing nullptr afterwards keeps the fixed clock out of later tests.
CsamtPrmMeas fixed_default_meas()
{
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));
    plat_set_wall_clock(fixed_wall);
    CsamtPubInitPrmMeas(&m);
    plat_set_wall_clock(nullptr);
    return m;
}

} // namespace

TEST(CsamtPrm, MeasDefaultsEmptyTheTableButKeepItsEntries)
{
    CsamtPrmMeas m;
    // A fill other than zero shows a field that the initialiser forgets, which a zeroed block
    // would hide.
    memset(&m, 0x5A, sizeof(m));
    m.freq_table.freq_num = 2;
    m.freq_table.items[0] = {2400, 16.0f, 8, 3.5f};
    m.freq_table.items[1] = {150, 0.5f, 4, 16.0f};
    plat_set_wall_clock(fixed_wall);
    CsamtPubInitPrmMeas(&m);
    plat_set_wall_clock(nullptr);

    EXPECT_STREQ(m.project_name, "aaa");
    EXPECT_EQ(m.line_no, 101);
    EXPECT_FLOAT_EQ(m.line_dist, 6000.0f);
    EXPECT_FLOAT_EQ(m.a_pos, -1000.0f);
    EXPECT_FLOAT_EQ(m.b_pos, 1000.0f);
    EXPECT_FLOAT_EQ(m.mn, 20.0f);
    EXPECT_FLOAT_EQ(m.first_pole, 0.0f);
    // The default start lies 8 hours (28800 s) before the wall clock: 1699971200.
    EXPECT_EQ(m.start_time, kWallS - 28800);
    EXPECT_STREQ(m.file_name, "test");
    EXPECT_EQ(m.harm_num, 2);
    EXPECT_EQ(m.waveform, 0);
    EXPECT_EQ(m.freq_table.freq_num, 0);
    // Only freq_num is reset. Code that reads the table must stop at freq_num, since old entries
    // can remain behind it.
    EXPECT_EQ(m.freq_table.items[0].samplerate, 2400);
    EXPECT_FLOAT_EQ(m.freq_table.items[0].gap, 3.5f);
    EXPECT_EQ(m.freq_table.items[1].cycle_num, 4);
}

TEST(CsamtPrm, ChInitZeroesEveryChannel)
{
    CsamtPrmCh c;
    memset(&c, 0x5A, sizeof(c));
    CsamtPubInitPrmCh(&c);

    // A value-initialised block is the reference, so a channel field added later is covered
    // without a change here.
    const CsamtPrmCh zero{};
    EXPECT_EQ(memcmp(&c, &zero, sizeof(c)), 0);
}

TEST(CsamtPrmFile, MeasWritesItsFixtureAndReadsBack)
{
    CsamtPrmMeas m = fixed_default_meas();
    Bytes head;
    head.s32(1).text("aaa").s32(101).f32(6000.0f).f32(-1000.0f).f32(1000.0f).f32(20.0f).f32(0.0f);
    head.s32(int32_t(kWallS - 28800)).text("test").s32(2).s32(0);
    Bytes empty = head;
    empty.s32(0);
    // Eleven 4-byte numbers make 44 bytes. A text takes 4 bytes in front, its characters and one
    // byte behind, so "aaa" takes 8 and "test" 9: 44 + 17 = 61.
    ASSERT_EQ(empty.size(), 61u);
    // The writer's return value is the number of bytes written, checked inside the callback; the
    // bytes themselves are checked outside it.
    EXPECT_EQ(written([&](FILE *f) { EXPECT_EQ(CsamtPubWritePrmMeas(f, &m), 61u); }), empty.str());

    const CsamtFreqItem items[] = {{24000, 1000.0f, 64, 16.0f}, {2400, 16.0f, 8, 27.5f}, {150, 0.25f, 4, 16.0f}};
    Bytes three = head;
    three.s32(3);
    // The table is written up to freq_num, with four 4-byte values for each entry: 3 * 16 = 48
    // bytes more.
    m.freq_table.freq_num = 3;
    for (int i = 0; i < 3; ++i) {
        m.freq_table.items[i] = items[i];
        three.s32(items[i].samplerate).f32(items[i].frequency).s32(items[i].cycle_num).f32(items[i].gap);
    }
    ASSERT_EQ(three.size(), 61u + 48u);
    const std::string out = written([&](FILE *f) { EXPECT_EQ(CsamtPubWritePrmMeas(f, &m), 109u); });
    EXPECT_EQ(out, three.str());

    MemFile in(out);
    CsamtPrmMeas r = fixed_default_meas();
    // Without this change the target would already hold the right head, and a reader that skipped
    // line_no would pass.
    r.line_no = 0;
    ASSERT_TRUE(CsamtPubReadPrmMeas(in.f, &r));
    EXPECT_EQ(memcmp(&r, &m, sizeof(r)), 0);
}

// A 255-character project name and 9-character coil names fill their fields and read back.
TEST(CsamtPrmFile, FullTextsReadBack)
{
    CsamtPrmMeas m = fixed_default_meas();
    // The byte behind the 255 characters is still zero from fixed_default_meas and ends the
    // string.
    memset(m.project_name, 'p', 255);
    memset(m.file_name, 'f', 255);
    MemFile in(written([&](FILE *f) { CsamtPubWritePrmMeas(f, &m); }));
    CsamtPrmMeas r = fixed_default_meas();
    ASSERT_TRUE(CsamtPubReadPrmMeas(in.f, &r));
    EXPECT_EQ(std::string(r.project_name), std::string(255, 'p'));
    EXPECT_EQ(std::string(r.file_name), std::string(255, 'f'));

    CsamtPrmCh c;
    CsamtPubInitPrmCh(&c);
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        // Types, site numbers and names differ between channels, so values read into the wrong
        // slot show up. Channel 0 has an empty calibration name beside a full coil name, which
        // covers both text lengths in one record.
        c.ch_type[i] = i < 3 ? CSAMT_CH_E : CSAMT_CH_H;
        c.site_no[i] = static_cast<int16_t>(i + 1);
        memset(c.coil_name[i], 'A' + i, CSAMT_COIL_NAME_MAX_LEN);
        strcpy(c.cal_coil_name[i], i ? "K7" : "");
    }
    MemFile ch_in(written([&](FILE *f) { CsamtPubWritePrmCh(f, &c); }));
    CsamtPrmCh rc;
    CsamtPubInitPrmCh(&rc);
    ASSERT_TRUE(CsamtPubReadPrmCh(ch_in.f, &rc));
    // Channel 5 is filled with 'A' + 5, so nine times 'F'.
    EXPECT_STREQ(rc.coil_name[5], "FFFFFFFFF");
    EXPECT_EQ(memcmp(&rc, &c, sizeof(rc)), 0);
}

TEST(CsamtPrmFile, ZeroChWritesItsFixtureAndReadsBack)
{
    CsamtPrmCh c;
    CsamtPubInitPrmCh(&c);
    Bytes want;
    want.s32(1).s32(6);
    for (int i = 0; i < MAX_CH_NUM; ++i)
        want.s32(0).s16(0).text("").text("");
    // The two leading numbers take 8 bytes. Each of the 6 channels takes 4 + 2 and two empty texts
    // of 5 bytes, 16 in all: 8 + 6 * 16 = 104.
    ASSERT_EQ(want.size(), 104u);
    const std::string out = written([&](FILE *f) { EXPECT_EQ(CsamtPubWritePrmCh(f, &c), 104u); });
    EXPECT_EQ(out, want.str());

    // Fewer channels fill the first slots and leave the others as they were.
    Bytes two;
    // The second number is the channel count. "H1" is the second text of the first channel and the
    // first text of the second, so a reader that swaps coil_name and cal_coil_name fails.
    two.s32(1).s32(2).s32(1).s16(4).text("").text("H1").s32(2).s16(0).text("H1").text("");
    CsamtPrmCh r;
    memset(&r, 0, sizeof(r));
    // A marker in a slot the file does not name; the reader must not clear it.
    r.ch_type[2] = 9;
    MemFile in(two.str());
    ASSERT_TRUE(CsamtPubReadPrmCh(in.f, &r));
    EXPECT_EQ(r.site_no[0], 4);
    EXPECT_STREQ(r.cal_coil_name[0], "H1");
    EXPECT_STREQ(r.coil_name[1], "H1");
    EXPECT_EQ(r.ch_type[2], 9);
}

// The entry of the worked examples: 2400 Hz, 16 Hz, 8 periods.
TEST(CsamtPrmTiming, SamplesSecondsAndGaps)
{
    CsamtFreqTable t{};
    t.freq_num = 2;
    t.items[0] = {2400, 16.0f, 8, 3.0f};
    t.items[1] = {24000, 1.0f, 10, 16.0f};
    // Samples are rate * cycles / frequency: 2400 * 8 / 16 = 1200, and 24000 * 10 / 1 = 240000.
    EXPECT_EQ(CsamtPubGetSamplesOf(&t, 0), 1200);
    EXPECT_EQ(CsamtPubGetSamplesOf(&t, 1), 240000);
    // 1200 samples at 2400 Hz last 0.5 s, and the gap of 3 s comes on top. The second entry takes
    // 10 + 16 = 26 s.
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeOf(&t, 0), 3.5);
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeNoGap(&t.items[0]), 0.5);
    EXPECT_DOUBLE_EQ(CsamtPubGetTotalTime(&t), 3.5 + 26.0);
    // Each entry rounded to whole seconds: 3.5 gives 4.
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeOfFirst(&t, 1), 4.0);
    // A count above freq_num stops at the table's end: 4 + 26 = 30.
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeOfFirst(&t, 5), 30.0);

    // The expected gaps follow 16 + max(0, t - s). Here t is k * samples / 10000 in whole numbers
    // and s the recording's seconds, taken as 0 above 2400 Hz. First row: t = 100 * 1200 / 10000 =
    // 12 and s = 0.5, so the gap is 16 + 11.5 = 27.5. Fourth row: t = 100 * 240000 / 10000 = 2400,
    // so it is 2416.
    const struct {
        CsamtFreqItem item;
        int k;
        float gap;
    } rows[] = {
        {{2400, 16.0f, 8, 0.0f}, 100, 27.5f},        // t = 12 beyond s = 0.5
        {{2400, 16.0f, 8, 0.0f}, 0, 16.0f},          // t = 0: the minimum
        {{2400, 16.0f, 8, 0.0f}, 4, 16.0f},          // t = 0 by the integer division (0.48)
        {{24000, 1.0f, 10, 0.0f}, 100, 2416.0f},     // above 2400 Hz the recording does not count
        {{150, 0.25f, 4, 0.0f}, 10000, 2400.0f}, // 2400 samples: t = 2400 beyond s = 16
    };
    for (const auto &row : rows) {
        CsamtFreqItem it = row.item;
        CsamtPubCalGapTime(row.k, &it);
        EXPECT_FLOAT_EQ(it.gap, row.gap) << it.samplerate << " k " << row.k;
    }
    // A frequency of 0 (a damaged file) leaves no sample count.
    const CsamtFreqItem zero = {2400, 0.0f, 8, 0.0f};
    EXPECT_EQ(CsamtPubGetSamples(&zero), 0);
}

// An entry whose frequency is not finite and above 0 (typed, or from a damaged file) records
// nothing: no samples, no time, no gap, and the table's total stays finite and within the seconds
// a duration text can take.
TEST(CsamtPrmTiming, AnEntryWithoutAUsableFrequencyTakesNoTime)
{
    for (const float f : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        CsamtFreqTable t{};
        t.freq_num = 2;
        t.items[0] = {150, 1.0f, 256, 16.0f};
        // The gap of 99 must be replaced by 0; if it stayed, the entry would still take time
        // although it records nothing.
        t.items[1] = {2400, f, 8, 99.0f};
        CsamtPubCalGapAll(2, &t);
        EXPECT_EQ(CsamtPubGetSamplesOf(&t, 1), 0) << f;
        EXPECT_EQ(CsamtPubGetTimeNoGap(&t.items[1]), 0.0) << f;
        EXPECT_EQ(t.items[1].gap, 0.0f) << f;
        EXPECT_EQ(CsamtPubGetTimeOf(&t, 1), 0.0) << f;
        EXPECT_TRUE(std::isfinite(CsamtPubGetTotalTime(&t))) << f;
        // The good entry alone counts: 256 periods at 1 Hz and the 16 s gap.
        EXPECT_EQ(CsamtPubGetTotalSecs(&t), 272u) << f;
    }
    // Gaps a file may carry: the whole seconds stay within 0..UINT32_MAX.
    CsamtFreqTable t{};
    t.freq_num = 1;
    // Converting a floating value outside the target's range to an integer is undefined in C++, so
    // the total has to be limited before the cast. NaN fails ordinary range comparisons and needs
    // its own way to 0.
    t.items[0] = {150, 1.0f, 256, 1e30f};
    EXPECT_EQ(CsamtPubGetTotalSecs(&t), UINT32_MAX);
    t.items[0].gap = -1e30f;
    EXPECT_EQ(CsamtPubGetTotalSecs(&t), 0u);
    t.items[0].gap = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(CsamtPubGetTotalSecs(&t), 0u);
    // 256 + 16.9 = 272.9, and the fraction is dropped, not rounded.
    t.items[0].gap = 16.9f;
    EXPECT_EQ(CsamtPubGetTotalSecs(&t), 272u) << "truncated";
}

// Append, insert, delete and clear at the table's bounds; rows outside them and a full table do
// nothing.
TEST(CsamtPrmTiming, TableEditsAtTheirBounds)
{
    // The sample rate serves as a label here, so the order of the rates shows where each row went.
    auto item = [](int32_t rate) { return CsamtFreqItem{rate, 1.0f, 256, 16.0f}; };
    auto rates = [](const CsamtFreqTable &t) {
        std::vector<int32_t> v;
        for (int i = 0; i < t.freq_num; ++i)
            v.push_back(t.items[i].samplerate);
        return v;
    };
    CsamtFreqTable t{};
    // The refused calls come first, on an empty table, where 0 is the only row an insert can take
    // and no row can be deleted.
    EXPECT_FALSE(CsamtPubFreqDelete(&t, 0)) << "delete on an empty table";
    EXPECT_FALSE(CsamtPubFreqInsert(&t, 1, item(9)));
    EXPECT_FALSE(CsamtPubFreqInsert(&t, -1, item(9)));
    EXPECT_EQ(t.freq_num, 0);
    EXPECT_TRUE(CsamtPubFreqInsert(&t, 0, item(1)));      // row == freq_num appends
    EXPECT_TRUE(CsamtPubFreqAppend(&t, item(3)));
    // Inserting moves the later rows up: 1, 3 becomes 1, 2, 3, then 0, 1, 2, 3, and row 4 appends
    // the last.
    EXPECT_TRUE(CsamtPubFreqInsert(&t, 1, item(2)));
    EXPECT_TRUE(CsamtPubFreqInsert(&t, 0, item(0)));
    EXPECT_TRUE(CsamtPubFreqInsert(&t, 4, item(4)));
    EXPECT_EQ(rates(t), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // With five rows, 5 would still append, so 6 is the first row an insert refuses; a delete
    // already refuses 5.
    EXPECT_FALSE(CsamtPubFreqInsert(&t, 6, item(9)));
    EXPECT_FALSE(CsamtPubFreqDelete(&t, 5));
    EXPECT_FALSE(CsamtPubFreqDelete(&t, -1));
    EXPECT_TRUE(CsamtPubFreqDelete(&t, 4));
    EXPECT_TRUE(CsamtPubFreqDelete(&t, 0));
    // Deletes close the hole at once, so the row numbers shift between calls: after 4 and 0 are
    // gone the table is 1, 2, 3, and row 1 is the entry labelled 2.
    EXPECT_TRUE(CsamtPubFreqDelete(&t, 1));
    EXPECT_EQ(rates(t), (std::vector<int32_t>{1, 3}));
    CsamtPubFreqClear(&t);
    EXPECT_EQ(t.freq_num, 0);

    for (int i = 0; i < CSAMT_MAX_FREQ_NUM; ++i)
        ASSERT_TRUE(CsamtPubFreqAppend(&t, item(i)));
    EXPECT_FALSE(CsamtPubFreqAppend(&t, item(999)));
    EXPECT_FALSE(CsamtPubFreqInsert(&t, 0, item(999)));
    EXPECT_EQ(t.freq_num, CSAMT_MAX_FREQ_NUM);
    // The first and last rows show that the refused calls neither shifted the table nor overwrote
    // its end.
    EXPECT_EQ(t.items[0].samplerate, 0);
    EXPECT_EQ(t.items[CSAMT_MAX_FREQ_NUM - 1].samplerate, CSAMT_MAX_FREQ_NUM - 1);

    // A new entry must be usable as it is: 256 periods at 1 Hz, with the gap at its 16 s minimum.
    const CsamtFreqItem fresh = CsamtPubNewFreqItem(2);
    EXPECT_EQ(fresh.samplerate, 150);
    EXPECT_FLOAT_EQ(fresh.frequency, 1.0f);
    EXPECT_EQ(fresh.cycle_num, 256);
    EXPECT_FLOAT_EQ(fresh.gap, 16.0f);
}

TEST(CsamtPrmTiming, HarmonicsOfAnyWaveform)
{
    CsamtPrmMeas m = fixed_default_meas();
    m.freq_table.freq_num = 1;
    m.freq_table.items[0] = {2400, 1000.0f, 8, 16.0f};
    EXPECT_FLOAT_EQ(CsamtPubGetHarmFreq(&m, 0, 0), 1000.0f);
    EXPECT_TRUE(CsamtPubIsHarmValid(&m, 0, 0));
    EXPECT_FLOAT_EQ(CsamtPubGetHarmFreq(&m, 0, 2), 5000.0f); // square wave: order 5
    // 5000 Hz lies above 1200 Hz, half the sample rate of 2400, so the harmonic cannot be
    // measured.
    EXPECT_FALSE(CsamtPubIsHarmValid(&m, 0, 2));
    m.freq_table.items[0].frequency = 1200.0f; // exactly half the rate still counts
    EXPECT_TRUE(CsamtPubIsHarmValid(&m, 0, 0));

    // What a file may name: an unknown waveform, a negative or an overflowing harmonic.
    const struct {
        int32_t waveform;
        int idx_harm;
    } bad[] = {{7, 0}, {-1, 0}, {SIP_WAVE_SQUARE, -1}, {SIP_WAVE_PSEUDO_RANDOM, 40}};
    for (const auto &row : bad) {
        m.waveform = row.waveform;
        // A harmonic that does not exist gives 0, and the validity check must refuse it
        // explicitly, because 0 is also below half the rate.
        EXPECT_EQ(CsamtPubGetHarmFreq(&m, 0, row.idx_harm), 0.0f) << row.waveform << " " << row.idx_harm;
        EXPECT_FALSE(CsamtPubIsHarmValid(&m, 0, row.idx_harm)) << row.waveform << " " << row.idx_harm;
    }
}

TEST(CsamtPrmTiming, StartChecks)
{
    CsamtFreqTable t;
    memset(&t, 0, sizeof(t));
    int bad = -1;
    EXPECT_EQ(CsamtPubCheckStart(&t, &bad), CSAMT_START_EMPTY);
    // A negative count, as a damaged file may hold, is treated as an empty table and must not
    // reach a loop or an index.
    t.freq_num = -2;
    EXPECT_EQ(CsamtPubCheckStart(&t, &bad), CSAMT_START_EMPTY);

    // At 24000 Hz at most 10 s of signal; other rates any length.
    const struct {
        CsamtFreqItem item;
        CsamtStartCheck want;
    } rows[] = {
        {{24000, 1000.0f, 10000, 0.0f}, CSAMT_START_OK},
        {{24000, 1000.0f, 10001, 0.0f}, CSAMT_START_TOO_LONG},
        // An entry of no frequency or no cycles records nothing, whatever its rate.
        {{24000, 0.0f, 1, 0.0f}, CSAMT_START_BAD_FREQ},
        {{150, -1.0f, 1, 0.0f}, CSAMT_START_BAD_FREQ},
        {{150, NAN, 1, 0.0f}, CSAMT_START_BAD_FREQ},
        {{150, INFINITY, 1, 0.0f}, CSAMT_START_BAD_FREQ},
        {{150, 1.0f, 0, 0.0f}, CSAMT_START_BAD_CYCLES},
        {{24000, 1.0f, -3, 0.0f}, CSAMT_START_BAD_CYCLES},
        // More samples than an entry counts, or a rate that records none: the table shows 0.
        {{2400, 1e-6f, 8, 0.0f}, CSAMT_START_BAD_SAMPLES},
        {{2400, 1e-30f, 1, 0.0f}, CSAMT_START_BAD_SAMPLES},
        {{0, 1.0f, 8, 0.0f}, CSAMT_START_BAD_SAMPLES},
        {{-2400, 1.0f, 8, 0.0f}, CSAMT_START_BAD_SAMPLES},
        {{2400, 1e-5f, 8, 0.0f}, CSAMT_START_OK},
        {{2400, 1.0f, 100000, 0.0f}, CSAMT_START_OK},
        {{24000, 1.5f, 15, 0.0f}, CSAMT_START_OK},
        {{24000, 1.5f, 16, 0.0f}, CSAMT_START_TOO_LONG},
    };
    for (const auto &row : rows) {
        t.freq_num = 2;
        // A good entry stands in front, so the reported index must be 1; an index that is always 0
        // would be noticed.
        t.items[0] = {2400, 8.0f, 8, 0.0f};
        t.items[1] = row.item;
        bad = -1;
        EXPECT_EQ(CsamtPubCheckStart(&t, &bad), row.want) << row.item.frequency << " " << row.item.cycle_num;
        // On success bad keeps the -1 set before the call, so callers may read it only after a
        // refusal.
        EXPECT_EQ(bad, row.want == CSAMT_START_OK ? -1 : 1);
    }
    // The first offending entry is named.
    t.freq_num = 3;
    // Entry 1 is still the last row from above, 16 cycles at 1.5 Hz, so all three entries are too
    // long and the lowest index wins.
    t.items[0] = {24000, 1000.0f, 10001, 0.0f};
    t.items[2] = {24000, 1.0f, 11, 0.0f};
    EXPECT_EQ(CsamtPubCheckStart(&t, &bad), CSAMT_START_TOO_LONG);
    EXPECT_EQ(bad, 0);
}

TEST(CsamtPrmTiming, LeftSecondsNeverBelowZero)
{
    CsamtFreqTable t;
    memset(&t, 0, sizeof(t));
    t.freq_num = 2;
    t.items[0] = {2400, 8.0f, 8, 16.0f};   // 1 s + 16 s
    t.items[1] = {150, 1.0f, 256, 16.0f};  // 256 s + 16 s
    ASSERT_EQ(CsamtPubGetTotalSecs(&t), 289u);
    // Stations that are not busy have nothing left, whatever the two times say.
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, false, 1000, 900), 0);
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, 1000, 1000), 289);
    // The result is total + start - now: 289 + 1000 - 1100 = 189. It reaches 0 at 1289, when the
    // table has run out, and stays there.
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, 1100, 1000), 189);
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, 1289, 1000), 0);
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, 5000, 1000), 0);
    // 64-bit: a start time from far back or far ahead neither wraps nor goes negative.
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, UINT32_MAX, INT32_MIN), 0);
    // 289 + 2147483647 - 1 is more than a signed 32-bit number can hold.
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, 1, INT32_MAX), 288 + int64_t(INT32_MAX));
    // Busy stations without a GPS fix yet (time 0): the whole table is left, not 1.7e9 s of waiting
    // for a start scheduled in GPS time.
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, 0, 1797000000), 289);
    // A 0 Hz entry records nothing (its gap stays), never an endless time.
    t.items[1].frequency = 0.0f;
    // The first entry keeps its 1 + 16 s; the second adds no signal time, just its gap of 16.
    EXPECT_EQ(CsamtPubGetLeftSecs(&t, true, 1000, 1000), 17 + 16);
}

TEST(CsamtPrmTiming, BitHelpers)
{
    const struct {
        // Zero gives 1, and a power of two gives itself. Above 0x80000000 the next power would be
        // 2^32, which 32 bits cannot hold, so the result is 0 and a caller must check for it.
        uint32_t v, pow2;
    } rows[] = {{0, 1}, {1, 1}, {3, 4}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(PubNextPow2(row.v), row.pow2) << row.v;
    EXPECT_EQ(PubCountTrailingZeros(1), 0);
    // 48 is 3 * 16, so four zero bits lie below its lowest set bit.
    EXPECT_EQ(PubCountTrailingZeros(48), 4);
    EXPECT_EQ(PubCountTrailingZeros(0x80000000u), 31);
}

TEST(CsamtPrmCoil, PresetsFindTheirRowsWithinTheTolerance)
{
    for (int id = 0; id < PUB_COIL_PRESET_NUM; ++id) {
        PubCoilPreset p;
        PubCoilPresetGet(&p, id);
        ASSERT_EQ(p.id, id);
        const double *v = p.values;
        // Each row must find its own id, which also means that no other row may match the same
        // five values first.
        EXPECT_EQ(PubCoilPresetFind(v[0], v[1], v[2], v[3], v[4]), id);
        EXPECT_EQ(PubCoilPresetFind(v[0], v[1], v[2], v[3] + 9e-7, v[4]), id);
        // One key at a time is moved by 2e-6, so each of the five has to take part in the match.
        // With the 9e-7 above still accepted, the tolerance lies between the two.
        for (int k = 0; k < PUB_COIL_PRESET_KEYS; ++k) {
            double w[PUB_COIL_PRESET_KEYS] = {v[0], v[1], v[2], v[3], v[4]};
            w[k] += 2e-6;
            EXPECT_EQ(PubCoilPresetFind(w[0], w[1], w[2], w[3], w[4]), PUB_COIL_PRESET_NONE) << id << " " << k;
        }
    }
    // An id without a row gives the last row.
    PubCoilPreset last, p;
    PubCoilPresetGet(&last, PUB_COIL_PRESET_NUM - 1);
    PubCoilPresetGet(&p, 42);
    EXPECT_EQ(memcmp(&p, &last, sizeof(p)), 0);
}

// --- the FTB file ---------------------------------------------------------------------------------

namespace {

// A block whose values differ from the defaults, so an import that leaves a field alone is
// noticed. The memset gives the unused entries and the bytes behind the texts a known value for
// the memcmp checks.
CsamtPrmMeas two_entry_block()
{
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));
    strcpy(m.project_name, "survey");
    m.line_no = 7;
    m.line_dist = 5000.0f;
    m.a_pos = -1200.0f;
    m.b_pos = 1300.0f;
    m.mn = 40.0f;
    m.first_pole = 10.0f;
    m.start_time = 1700000000;
    strcpy(m.file_name, "run1");
    m.harm_num = 3;
    m.waveform = 2;
    m.freq_table.freq_num = 2;
    m.freq_table.items[0] = {2400, 16.0f, 8, 20.0f};
    m.freq_table.items[1] = {24000, 1024.0f, 64, 16.5f};
    return m;
}

// The file of two_entry_block, from the layout.
std::string two_entry_bytes()
{
    // The head takes 64 bytes and each entry 16, so 96 in all; the offsets and cuts in the tests
    // below build on this layout.
    Bytes b;
    b.s32(1).text("survey").s32(7).f32(5000.0f).f32(-1200.0f).f32(1300.0f).f32(40.0f).f32(10.0f);
    b.s32(1700000000).text("run1").s32(3).s32(2).s32(2);
    b.s32(2400).f32(16.0f).s32(8).f32(20.0f);
    b.s32(24000).f32(1024.0f).s32(64).f32(16.5f);
    return b.str();
}

// An empty project name and table: 53 bytes and the file name.
std::string empty_table_bytes()
{
    Bytes b;
    b.s32(1).text("").s32(101).f32(6000.0f).f32(-1000.0f).f32(1000.0f).f32(20.0f).f32(0.0f);
    b.s32(1700000000).text("test").s32(2).s32(0).s32(0);
    return b.str();
}

} // namespace

// The golden files are also the parameter-file fuzz target's seeds.
TEST(CsamtFtb, GoldenFilesExportAndImport)
{
    test_util::TempDir dir("vexa_ftb");
    const CsamtPrmMeas two = two_entry_block();
    const std::string path = dir.path("two.FTB");
    ASSERT_TRUE(CsamtFtbExport(path.c_str(), &two));
    EXPECT_EQ(test_util::TempDir::read(path), two_entry_bytes());
    test_util::CheckFuzzSeed(std::string(FTB_FUZZ_SEEDS) + "/ftb_two_entries", two_entry_bytes());

    // The copy still holds both entries behind freq_num 0, and none of them may reach the file.
    // start_time is kept, as empty_table_bytes expects the same value.
    CsamtPrmMeas empty = two;
    empty.project_name[0] = '\0';
    strcpy(empty.file_name, "test");
    empty.line_no = 101;
    empty.line_dist = 6000.0f;
    empty.a_pos = -1000.0f;
    empty.b_pos = 1000.0f;
    empty.mn = 20.0f;
    empty.first_pole = 0.0f;
    empty.harm_num = 2;
    empty.waveform = 0;
    empty.freq_table.freq_num = 0;
    const std::string empty_path = dir.path("empty.FTB");
    ASSERT_TRUE(CsamtFtbExport(empty_path.c_str(), &empty));
    const std::string out = test_util::TempDir::read(empty_path);
    EXPECT_EQ(out.size(), 53u + 5u) << "53 bytes and the file name's 5";
    EXPECT_EQ(out, empty_table_bytes());
    test_util::CheckFuzzSeed(std::string(FTB_FUZZ_SEEDS) + "/ftb_empty", empty_table_bytes());

    // Exporting over an existing file replaces it; no temporary stays behind.
    ASSERT_TRUE(CsamtFtbExport(empty_path.c_str(), &two));
    EXPECT_EQ(test_util::TempDir::read(empty_path), two_entry_bytes());
    int entries = 0;
    if (DIR *d = opendir(dir.dir().c_str())) {
        // "." and ".." are not counted, so the two exported files are what remains.
        while (const dirent *e = readdir(d))
            entries += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
        closedir(d);
    }
    EXPECT_EQ(entries, 2);

    // The import replaces the whole block, not only the table.
    CsamtPrmMeas m = fixed_default_meas();
    // A wrong count in the target shows that the import sets freq_num itself and does not add to
    // the table that was there.
    m.freq_table.freq_num = 5;
    ASSERT_TRUE(CsamtFtbImport(path.c_str(), &m));
    EXPECT_STREQ(m.project_name, "survey");
    EXPECT_STREQ(m.file_name, "run1");
    EXPECT_EQ(m.line_no, 7);
    EXPECT_FLOAT_EQ(m.first_pole, 10.0f);
    EXPECT_EQ(m.start_time, 1700000000);
    EXPECT_EQ(m.harm_num, 3);
    EXPECT_EQ(m.waveform, 2);
    ASSERT_EQ(m.freq_table.freq_num, 2);
    EXPECT_EQ(memcmp(&m.freq_table.items[0], &two.freq_table.items[0], 2 * sizeof(CsamtFreqItem)), 0);
}

TEST(CsamtFtb, FullTableImports)
{
    test_util::TempDir dir("vexa_ftb");
    CsamtPrmMeas full = two_entry_block();
    full.freq_table.freq_num = CSAMT_MAX_FREQ_NUM;
    // Rate, frequency and cycles differ from entry to entry, so a lost or shifted entry shows.
    // Multiples of 0.25 are exact in float and come back bit for bit.
    for (int i = 0; i < CSAMT_MAX_FREQ_NUM; ++i)
        full.freq_table.items[i] = {150 + i, 0.25f * float(i + 1), 4 + i, 16.0f};
    memset(full.project_name, 'p', CSAMT_PRM_TEXT_SIZE - 1);
    memset(full.file_name, 'f', CSAMT_PRM_TEXT_SIZE - 1);
    const std::string path = dir.path("full.FTB");
    ASSERT_TRUE(CsamtFtbExport(path.c_str(), &full));
    // The largest block there is: a full table and both texts at full length. CSAMT_FTB_MAX_BYTES
    // must equal this size exactly; a smaller limit would refuse a file the export can write.
    EXPECT_EQ(test_util::TempDir::read(path).size(), size_t(CSAMT_FTB_MAX_BYTES));
    CsamtPrmMeas m = fixed_default_meas();
    ASSERT_TRUE(CsamtFtbImport(path.c_str(), &m));
    EXPECT_EQ(memcmp(&m, &full, sizeof(m)), 0);
}

// Whatever the import refuses leaves the block as it was, byte for byte.
TEST(CsamtFtb, RefusedFilesLeaveTheBlockUntouched)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_ftb");
    const std::string good = two_entry_bytes();
    // Overwrites four bytes in place. The length stays the same, so the one bad value is the
    // reason for the refusal and not a size that no longer fits.
    auto with_s32 = [&good](size_t at, int32_t v) {
        std::string b = good;
        const std::string w = Bytes().s32(v).str();
        b.replace(at, 4, w);
        return b;
    };
    // Offsets in the golden file: harm_num after the file name, waveform and freq_num behind it.
    const size_t harm_at = 4 + 4 + 7 + 7 * 4 + 4 + 5;
    std::string entries129 = good;
    // The 127 further entries are really there, so the count itself is refused and not a table
    // that ends too early.
    entries129.replace(harm_at + 8, 4, Bytes().s32(129).str());
    for (int i = 2; i < 129; ++i)
        entries129 += Bytes().s32(2400).f32(1.0f).s32(8).f32(16.0f).str();
    // Each row names the text its refusal must log, which proves that the intended check fired.
    // Cutting the last byte leaves the final gap one byte short; cutting to 10 bytes ends two
    // characters into "survey".
    const struct {
        const char *what;
        std::string path;
        const char *log;
    } rows[] = {
        {"harm_num -1", dir.write("harm.FTB", with_s32(harm_at, -1)), "harm_num out of range"},
        {"harm_num over the maximum", dir.write("harm2.FTB", with_s32(harm_at, CSAMT_MAX_HARM + 1)),
         "harm_num out of range"},
        {"waveform 4", dir.write("wave.FTB", with_s32(harm_at + 4, 4)), "waveform out of range"},
        {"truncated entry", dir.write("short.FTB", good.substr(0, good.size() - 1)), "gap"},
        {"truncated head", dir.write("head.FTB", good.substr(0, 10)), "project_name"},
        {"129 entries", dir.write("129.FTB", entries129), "freq_num"},
        {"empty", dir.write("empty.FTB", ""), "empty"},
        {"longer than any table", dir.write("long.FTB", good + std::string(CSAMT_FTB_MAX_BYTES, '\0')),
         "larger than a frequency table"},
        {"a folder", dir.dir(), "not a regular file"},
        {"a device", "/dev/full", "not a regular file"},
        {"missing", dir.path("none.FTB"), "cannot be read"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        CsamtPrmMeas m = fixed_default_meas();
        const CsamtPrmMeas before = m;
        // The log is emptied for each row, as a message from an earlier row could otherwise
        // satisfy the check below.
        test_util::LogCapture::get().clear();
        EXPECT_FALSE(CsamtFtbImport(row.path.c_str(), &m));
        EXPECT_EQ(memcmp(&m, &before, sizeof(m)), 0);
        EXPECT_GE(proc_test::logged(row.log), 1u) << test_util::LogCapture::get().text();
    }
}

// Generated damage: the golden file cut at every byte, or followed by 1 to 16 bytes (a whole entry
// freq_num does not count among them). The writer leaves nothing after the table, so every such
// file is refused and the block keeps every byte.
TEST(CsamtFtb, AFileCutAtAnyByteOrLengthenedIsRefused)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_ftb");
    const std::string good = two_entry_bytes();
    const std::string entry = Bytes().s32(2400).f32(1.0f).s32(8).f32(16.0f).str();
    std::vector<std::string> damaged;
    // Starts at 1 because the empty file has its own row above; 96 bytes give 95 cut files.
    for (size_t n = 1; n < good.size(); ++n)
        damaged.push_back(good.substr(0, n));
    // At n = 16 the surplus is a complete, valid entry, so the import must compare the end of the
    // file with freq_num and not just parse what it finds.
    for (size_t n = 1; n <= entry.size(); ++n)
        damaged.push_back(good + entry.substr(0, n));
    damaged.push_back(good + "\r\n");
    const std::string path = dir.path("cut.FTB");
    for (const std::string &bytes : damaged) {
        dir.write("cut.FTB", bytes);
        CsamtPrmMeas m = fixed_default_meas();
        const CsamtPrmMeas before = m;
        EXPECT_FALSE(CsamtFtbImport(path.c_str(), &m)) << bytes.size() << " bytes";
        EXPECT_EQ(memcmp(&m, &before, sizeof(m)), 0) << bytes.size() << " bytes";
    }
    // The same path with undamaged bytes is accepted, so the refusals above came from the damage.
    dir.write("cut.FTB", good);
    CsamtPrmMeas m = fixed_default_meas();
    EXPECT_TRUE(CsamtFtbImport(path.c_str(), &m));
}

TEST(CsamtFtb, FailedExportsReturnFalse)
{
    test_util::TempDir dir("vexa_ftb");
    const CsamtPrmMeas m = two_entry_block();
    // A write to /dev/full fails with "no space left". Since exporting replaces its target, the
    // check below makes sure the device node was not swapped for a regular file.
    EXPECT_FALSE(CsamtFtbExport("/dev/full", &m));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device stays what it was";
    EXPECT_FALSE(CsamtFtbExport(dir.path("no/such/folder.FTB").c_str(), &m));
    // The target is an existing folder, which a file cannot replace.
    EXPECT_FALSE(CsamtFtbExport(dir.dir().c_str(), &m));

    // A short write: the stream half on a full disk.
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // The 96 bytes fit into the stream's buffer, so the error appears only when it is flushed.
    // CsamtFtbWrite has to flush and check before it returns; the fclose afterwards would be too
    // late to report it.
    EXPECT_FALSE(CsamtFtbWrite(full, &m));
    fclose(full);
}
