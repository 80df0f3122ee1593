// What the CSAMT plots take from a result: the count rules, the shown harmonics of a table in table
// order, the points of a position over frequency (ascending, only pairs the table and the result both
// have) and of a frequency point along the line, with frequencies and positions that cannot be
// ordered left out.
#include "processing/csamt_show.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Vec = std::vector<double>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Square wave (orders 1, 3, 5): entry 0 gives 100, 300, 500 Hz; entry 1 gives 250 Hz only (750 Hz
// lies above half its 600 Hz rate); entry 2 gives 30, 90, 150 Hz.
CsamtPrmMeas Prm()
{
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));
    m.harm_num = 3;
    m.waveform = 0;
    m.mn = 20.0f;
    m.freq_table.freq_num = 3;
    m.freq_table.items[0] = {2400, 100.0f, 8, 16.0f};
    m.freq_table.items[1] = {600, 250.0f, 8, 16.0f};
    m.freq_table.items[2] = {2400, 30.0f, 8, 16.0f};
    return m;
}

// Items whose E amplitude (V) and phase (rad) tell them apart: amplitude (ch + 1) x 0.001 x
// (1 + 10 freq + harm), phase 0.1 x harm; every statistic counted count times.
ResItem Item(int ch, int freq, int harm, int count)
{
    ResItem it;
    it.Init();
    for (StatValue &s : it.stat)
        s = {1.0f, 0.5f, 0.25f, count};
    it.stat[RES_E_AMP] = {0.001f * float(ch + 1) * float(1 + 10 * freq + harm), 0.0001f, 0.0f, count};
    it.stat[RES_E_PH] = {0.1f * float(harm), 0.01f, 0.0f, count};
    return it;
}

// Three channels at M positions 40, 0 and 20 m, the table's shape, every item counted `count` times.
void Fill(CResult *res, int count)
{
    res->Init(3, 3, 3);
    const float m_pos[] = {40.0f, 0.0f, 20.0f};
    for (int c = 0; c < 3; ++c) {
        ResChInfo info;
        info.name = "S01";
        info.idx_dev_ch = c;
        info.site_no = c;
        info.m_pos = m_pos[c];
        res->SetChInfo(c, info);
        for (int f = 0; f < 3; ++f) {
            for (int h = 0; h < 3; ++h)
                res->SetResItem(c, f, h, Item(c, f, h, count));
        }
    }
}

void SetCount(CResult *res, int ch, int freq, int harm, int count)
{
    res->SetResItem(ch, freq, harm, Item(ch, freq, harm, count));
}

TEST(CsamtShow, CountRules)
{
    const int counts[] = {0, 1, 2, 7, -1};
    const struct {
        int rule;
        bool takes[5];
    } rows[] = {
        {0, {false, false, false, false, false}},
        {CSAMT_COUNT_NONE, {true, false, false, false, false}},
        {CSAMT_COUNT_ONCE, {false, true, true, true, true}},
        {CSAMT_COUNT_FINAL, {false, false, true, true, true}},
        {CSAMT_COUNT_MEASURED, {false, true, true, true, true}},
        {CSAMT_COUNT_NONE | CSAMT_COUNT_FINAL, {true, false, true, true, true}},
        {7, {true, true, true, true, true}},
    };
    for (const auto &r : rows) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(CsamtCountAccepted(r.rule, counts[i]), r.takes[i]) << "rule " << r.rule << " count " << counts[i];
    }
}

TEST(CsamtShow, FrequencyBoxTexts)
{
    const struct {
        CsamtHarmEntry entry;
        const char *text;
    } rows[] = {
        {{1024.0f, 0, 0}, "1024Hz(1-1)"},
        {{3072.0f, 0, 1}, "3072Hz(1-2)"},
        {{0.1f, 9, 2}, "0.1Hz(10-3)"},
        {{1234567.0f, 0, 0}, "1.23457e+06Hz(1-1)"},
        {{0.0f, 1, 0}, "0Hz(2-1)"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CsamtFreqBoxText(row.entry), row.text);

    // A square-wave 1 Hz entry with 3 harmonics, sampled fast enough for all of them.
    CsamtPrmMeas m = Prm();
    m.freq_table.freq_num = 1;
    m.freq_table.items[0] = {150, 1.0f, 256, 16.0f};
    std::vector<CsamtHarmEntry> got;
    CsamtListValidHarms(m, &got);
    std::vector<std::string> texts;
    for (const CsamtHarmEntry &e : got)
        texts.push_back(CsamtFreqBoxText(e));
    EXPECT_EQ(texts, (std::vector<std::string>{"1Hz(1-1)", "3Hz(1-2)", "5Hz(1-3)"}));
}

TEST(CsamtShow, ValidHarmonicsInTableOrder)
{
    std::vector<CsamtHarmEntry> got;
    CsamtListValidHarms(Prm(), &got);
    const struct {
        float freq;
        int f, h;
    } want[] = {{100, 0, 0}, {300, 0, 1}, {500, 0, 2}, {250, 1, 0}, {30, 2, 0}, {90, 2, 1}, {150, 2, 2}};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].freq, want[k].freq) << k;
        EXPECT_EQ(got[k].idx_freq, want[k].f) << k;
        EXPECT_EQ(got[k].idx_harm, want[k].h) << k;
    }

    // Counts a block from a file may carry: bounded to the table and to the listed harmonics.
    CsamtPrmMeas m = Prm();
    m.freq_table.freq_num = -3;
    CsamtListValidHarms(m, &got);
    EXPECT_TRUE(got.empty());
    m = Prm();
    m.harm_num = 0;
    CsamtListValidHarms(m, &got);
    EXPECT_TRUE(got.empty());
    m = Prm();
    m.freq_table.freq_num = 100000;
    m.harm_num = 1 << 30;
    m.freq_table.items[0].samplerate = 1 << 30;
    for (int i = 3; i < CSAMT_MAX_FREQ_NUM; ++i)
        m.freq_table.items[i] = {0, 1.0f, 8, 16.0f}; // no harmonic at or below half of rate 0
    CsamtListValidHarms(m, &got);
    // Entry 0 every listed harmonic, entry 1 its first, entry 2 the odd orders up to 1200 / 30.
    EXPECT_EQ(got.size(), size_t(CSAMT_SHOW_MAX_HARMS) + 1 + 20);
}

TEST(CsamtShow, FrequencyPointsByCountAscending)
{
    CCsamtRes res;
    Fill(&res, 2);
    SetCount(&res, 1, 0, 1, 1); // 300 Hz measured once
    SetCount(&res, 1, 2, 0, 0); // 30 Hz not yet
    SetCount(&res, 1, 1, 1, 2); // 750 Hz lies above half the rate: never drawn
    const CsamtPrmMeas prm = Prm();
    Vec x, y, err;
    const struct {
        int rule;
        Vec x;
    } rows[] = {
        {CSAMT_COUNT_ONCE, {90, 100, 150, 250, 300, 500}},
        {CSAMT_COUNT_FINAL, {90, 100, 150, 250, 500}},
        {CSAMT_COUNT_MEASURED, {90, 100, 150, 250, 300, 500}},
        {CSAMT_COUNT_NONE, {30}},
    };
    for (const auto &r : rows) {
        CsamtCollectFreqPoints(&res, prm, 1, r.rule, RES_E_AMP, &x, &y, &err);
        EXPECT_EQ(x, r.x) << r.rule;
        ASSERT_EQ(y.size(), x.size());
        ASSERT_EQ(err.size(), x.size());
    }
    // Values and errors move with their frequencies and come in display units (mV, degrees).
    CsamtCollectFreqPoints(&res, prm, 1, CSAMT_COUNT_MEASURED, RES_E_AMP, &x, &y, &err);
    const Vec amp_mv = {2 * 22, 2 * 1, 2 * 23, 2 * 11, 2 * 2, 2 * 3};
    for (size_t k = 0; k < x.size(); ++k) {
        EXPECT_NEAR(y[k], amp_mv[k], 1e-4) << k;
        EXPECT_NEAR(err[k], 0.1, 1e-6) << k;
    }
    CsamtCollectFreqPoints(&res, prm, 1, CSAMT_COUNT_MEASURED, RES_E_PH, &x, &y, &err);
    EXPECT_NEAR(y[0], 0.1 * 57.29578, 1e-3) << "90 Hz is harmonic 1";
    EXPECT_NEAR(y[1], 0.0, 1e-6);
}

TEST(CsamtShow, FrequencyPointsOnlyWhereTableAndResultAgree)
{
    CCsamtRes res;
    Fill(&res, 2);
    Vec x, y, err;
    // A channel the result lost, and a type out of range, give nothing.
    for (int ch : {-1, 3, 100}) {
        CsamtCollectFreqPoints(&res, Prm(), ch, CSAMT_COUNT_MEASURED, RES_APP, &x, &y, &err);
        EXPECT_TRUE(x.empty()) << ch;
    }
    CsamtCollectFreqPoints(&res, Prm(), 0, CSAMT_COUNT_MEASURED, TYPE_CNT, &x, &y, &err);
    EXPECT_TRUE(x.empty() && y.empty() && err.empty());

    // The applied block grew after the result was laid out: only the pairs the result has.
    CsamtPrmMeas more = Prm();
    more.freq_table.freq_num = 5;
    more.harm_num = 6;
    more.freq_table.items[3] = {2400, 10.0f, 8, 16.0f};
    more.freq_table.items[4] = {2400, 20.0f, 8, 16.0f};
    CsamtCollectFreqPoints(&res, more, 0, CSAMT_COUNT_MEASURED, RES_APP, &x, &y, &err);
    EXPECT_EQ(x, (Vec{30, 90, 100, 150, 250, 300, 500}));
    // It shrank: the result's further pairs are not asked of the table.
    CsamtPrmMeas fewer = Prm();
    fewer.freq_table.freq_num = 1;
    fewer.harm_num = 2;
    CsamtCollectFreqPoints(&res, fewer, 0, CSAMT_COUNT_MEASURED, RES_APP, &x, &y, &err);
    EXPECT_EQ(x, (Vec{100, 300}));
}

TEST(CsamtShow, FrequenciesThatCannotBeOrderedDropOut)
{
    CCsamtRes res;
    Fill(&res, 2);
    const struct {
        float freq;
        Vec x;
    } rows[] = {
        // 0 Hz stays a point (the logarithmic axis passes it over); the others keep their order.
        {0.0f, {0, 0, 0, 30, 90, 100, 150, 300, 500}},
        {kNaN, {30, 90, 100, 150, 300, 500}},
        {-kInf, {30, 90, 100, 150, 300, 500}},
        {kInf, {30, 90, 100, 150, 300, 500}},
    };
    for (const auto &r : rows) {
        CsamtPrmMeas prm = Prm();
        prm.freq_table.items[1].frequency = r.freq;
        Vec x, y, err;
        CsamtCollectFreqPoints(&res, prm, 2, CSAMT_COUNT_MEASURED, RES_APP, &x, &y, &err);
        EXPECT_EQ(x, r.x) << r.freq;
        EXPECT_EQ(y.size(), x.size());
    }
}

TEST(CsamtShow, SpacePointsInResultOrder)
{
    CCsamtRes res;
    Fill(&res, 2);
    SetCount(&res, 1, 0, 2, 1);
    Vec x, y, err;
    CsamtCollectSpacePoints(&res, 0, 2, CSAMT_COUNT_FINAL, RES_E_AMP, &x, &y, &err);
    EXPECT_EQ(x, (Vec{40, 20}));
    CsamtCollectSpacePoints(&res, 0, 2, CSAMT_COUNT_MEASURED, RES_E_AMP, &x, &y, &err);
    EXPECT_EQ(x, (Vec{40, 0, 20})) << "left in result order";
    ASSERT_EQ(y.size(), 3u);
    EXPECT_NEAR(y[0], 1 * 3, 1e-4);
    EXPECT_NEAR(y[1], 2 * 3, 1e-4);
    EXPECT_NEAR(y[2], 3 * 3, 1e-4);
    EXPECT_NEAR(err[2], 0.1, 1e-6);

    // A position that is not finite drops out; a pair outside the result reads unmeasured.
    ResChInfo info = res.GetChInfo(0);
    info.m_pos = kNaN;
    res.SetChInfo(0, info);
    CsamtCollectSpacePoints(&res, 0, 2, CSAMT_COUNT_MEASURED, RES_E_AMP, &x, &y, &err);
    EXPECT_EQ(x, (Vec{0, 20}));
    for (const auto &pair : {std::pair<int, int>{3, 0}, {0, 3}, {-1, 0}}) {
        CsamtCollectSpacePoints(&res, pair.first, pair.second, CSAMT_COUNT_MEASURED, RES_E_AMP, &x, &y, &err);
        EXPECT_TRUE(x.empty()) << pair.first << "-" << pair.second;
        CsamtCollectSpacePoints(&res, pair.first, pair.second, CSAMT_COUNT_NONE, RES_E_AMP, &x, &y, &err);
        EXPECT_EQ(x.size(), 2u) << "unmeasured everywhere";
    }
    // A result without channels.
    res.Init(0, 3, 3);
    CsamtCollectSpacePoints(&res, 0, 0, 7, RES_APP, &x, &y, &err);
    EXPECT_TRUE(x.empty());
}

} // namespace
