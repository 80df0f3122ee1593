#include "processing/csamt_prm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "block_bytes.h"
#include "platform/plat_clock.h"
#include "proc_log.h"

namespace {

// The instrument clock of the defaults reads the injected wall clock.
constexpr int64_t kWallS = 1700000000;
int64_t fixed_wall()
{
    return kWallS * 1000000;
}

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::written;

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
    EXPECT_EQ(m.start_time, kWallS - 28800);
    EXPECT_STREQ(m.file_name, "test");
    EXPECT_EQ(m.harm_num, 2);
    EXPECT_EQ(m.waveform, 0);
    EXPECT_EQ(m.freq_table.freq_num, 0);
    EXPECT_EQ(m.freq_table.items[0].samplerate, 2400);
    EXPECT_FLOAT_EQ(m.freq_table.items[0].gap, 3.5f);
    EXPECT_EQ(m.freq_table.items[1].cycle_num, 4);
}

TEST(CsamtPrm, ChInitZeroesEveryChannel)
{
    CsamtPrmCh c;
    memset(&c, 0x5A, sizeof(c));
    CsamtPubInitPrmCh(&c);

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
    ASSERT_EQ(empty.size(), 61u);
    EXPECT_EQ(written([&](FILE *f) { EXPECT_EQ(CsamtPubWritePrmMeas(f, &m), 61u); }), empty.str());

    const CsamtFreqItem items[] = {{24000, 1000.0f, 64, 16.0f}, {2400, 16.0f, 8, 27.5f}, {150, 0.25f, 4, 16.0f}};
    Bytes three = head;
    three.s32(3);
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
    r.line_no = 0;
    ASSERT_TRUE(CsamtPubReadPrmMeas(in.f, &r));
    EXPECT_EQ(memcmp(&r, &m, sizeof(r)), 0);
}

// A 255-character project name and 9-character coil names fill their fields and read back.
TEST(CsamtPrmFile, FullTextsReadBack)
{
    CsamtPrmMeas m = fixed_default_meas();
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
        c.ch_type[i] = i < 3 ? CSAMT_CH_E : CSAMT_CH_H;
        c.site_no[i] = static_cast<int16_t>(i + 1);
        memset(c.coil_name[i], 'A' + i, CSAMT_COIL_NAME_MAX_LEN);
        strcpy(c.cal_coil_name[i], i ? "K7" : "");
    }
    MemFile ch_in(written([&](FILE *f) { CsamtPubWritePrmCh(f, &c); }));
    CsamtPrmCh rc;
    CsamtPubInitPrmCh(&rc);
    ASSERT_TRUE(CsamtPubReadPrmCh(ch_in.f, &rc));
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
    ASSERT_EQ(want.size(), 104u);
    const std::string out = written([&](FILE *f) { EXPECT_EQ(CsamtPubWritePrmCh(f, &c), 104u); });
    EXPECT_EQ(out, want.str());

    // Fewer channels fill the first slots and leave the others as they were.
    Bytes two;
    two.s32(1).s32(2).s32(1).s16(4).text("").text("H1").s32(2).s16(0).text("H1").text("");
    CsamtPrmCh r;
    memset(&r, 0, sizeof(r));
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
    EXPECT_EQ(CsamtPubGetSamplesOf(&t, 0), 1200);
    EXPECT_EQ(CsamtPubGetSamplesOf(&t, 1), 240000);
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeOf(&t, 0), 3.5);
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeNoGap(&t.items[0]), 0.5);
    EXPECT_DOUBLE_EQ(CsamtPubGetTotalTime(&t), 3.5 + 26.0);
    // Each entry rounded to whole seconds: 3.5 gives 4.
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeOfFirst(&t, 1), 4.0);
    EXPECT_DOUBLE_EQ(CsamtPubGetTimeOfFirst(&t, 5), 30.0);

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

TEST(CsamtPrmTiming, HarmonicsOfAnyWaveform)
{
    CsamtPrmMeas m = fixed_default_meas();
    m.freq_table.freq_num = 1;
    m.freq_table.items[0] = {2400, 1000.0f, 8, 16.0f};
    EXPECT_FLOAT_EQ(CsamtPubGetHarmFreq(&m, 0, 0), 1000.0f);
    EXPECT_TRUE(CsamtPubIsHarmValid(&m, 0, 0));
    EXPECT_FLOAT_EQ(CsamtPubGetHarmFreq(&m, 0, 2), 5000.0f); // square wave: order 5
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
        EXPECT_EQ(CsamtPubGetHarmFreq(&m, 0, row.idx_harm), 0.0f) << row.waveform << " " << row.idx_harm;
        EXPECT_FALSE(CsamtPubIsHarmValid(&m, 0, row.idx_harm)) << row.waveform << " " << row.idx_harm;
    }
}

TEST(CsamtPrmTiming, BitHelpers)
{
    const struct {
        uint32_t v, pow2;
    } rows[] = {{0, 1}, {1, 1}, {3, 4}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(PubNextPow2(row.v), row.pow2) << row.v;
    EXPECT_EQ(PubCountTrailingZeros(1), 0);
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
        EXPECT_EQ(PubCoilPresetFind(v[0], v[1], v[2], v[3], v[4]), id);
        EXPECT_EQ(PubCoilPresetFind(v[0], v[1], v[2], v[3] + 9e-7, v[4]), id);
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
