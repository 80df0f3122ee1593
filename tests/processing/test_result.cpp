/*
 * Exercises measurement results: mean and spread of sample series, scaling for display, the item
 * grid addressed by channel, frequency and harmonic, its binary block, and the merging of results
 * by position. result_block assembles blocks byte by byte, a result reads them from a FILE, and
 * block_of writes the result back for comparison, so reader and writer are both held to a layout
 * built apart from them. item_with gives the statistics of an item different numbers, so that a
 * mixed-up index or field shows. The expected figures rest on ten statistics per item, with
 * RES_APP at index 2 and RES_FS at index 9.
 */
#include "processing/result.h"

#include "foundation/algo.h"

#include "block_bytes.h"
#include "proc_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::written;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The fields grow at different rates with the statistic's index: base 5 gives stat[2] the value 7,
// err 6, err2 5.5 and count 7. Tests further down quote such derived numbers directly, so changing
// a rate here changes their expectations. The base is also narrowed into the one-byte bad field
// and has to be a small non-negative number.
ResItem item_with(float base)
{
    ResItem it;
    it.Init();
    it.bad = static_cast<u8>(base);
    for (int t = 0; t < TYPE_CNT; ++t)
        it.stat[t] = StatValue{base + t, base + 0.5f * t, base + 0.25f * t, static_cast<int>(base) + t};
    return it;
}

// A tolerance of 0 demands equal floats, which the block tests use because stored numbers must
// come back unchanged. The count is compared exactly whatever the tolerance. The checks are
// non-fatal, so one wrong field does not hide the others.
void expect_stat(const StatValue &s, const StatValue &e, float tol)
{
    EXPECT_NEAR(s.value, e.value, tol);
    EXPECT_NEAR(s.err, e.err, tol);
    EXPECT_NEAR(s.err2, e.err2, tol);
    EXPECT_EQ(s.count, e.count);
}

// Turns a result into bytes so that two states can be compared as strings. This sees what Write
// stores and nothing more: a channel's name is not part of a block, so a difference in it would
// not show here.
std::string block_of(CResult &r)
{
    return written([&](FILE *f) { EXPECT_TRUE(r.Write(f)); });
}

// A block of the given version, 2 channels x 1 frequency x harms harmonics, with A (-100, 1) and
// B (100, 2); item i has bad i + 1 and statistic t (value i + t, err 0.5 t, count 10 i + t, err2 i).
Bytes result_block(int version, uint32_t records = 2, uint32_t type_num = TYPE_CNT, int harms = 3)
{
    Bytes b;
    // The head is nine 4-byte fields, 36 bytes. The channel count stays 2 whatever records says,
    // which is how a block with contradicting counts is made.
    b.s32(version).s32(2).s32(1).s32(harms).f32(-100.0f).f32(1.0f).f32(100.0f).f32(2.0f).u32(records);
    for (uint32_t c = 0; c < records; ++c) {
        b.s32(7).s32(static_cast<int32_t>(c) + 1).s32(10 + static_cast<int32_t>(c));
        // From version 5 on a channel record has this extra field, read back as reserved, and
        // takes 32 bytes instead of 28.
        if (version > 4)
            b.s32(101);
        b.f32(20.0f).f32(40.0f * static_cast<float>(c)).f32(-5.0f).s32(1);
    }
    for (int h = 0; h < harms; ++h)
        b.f32(0.25f * static_cast<float>(h + 1));
    // type_num reaches the block only through this field. The loop below still writes TYPE_CNT
    // statistics per item, so passing 9 makes a head that disagrees with its body.
    b.u32(static_cast<uint32_t>(2 * harms)).u32(type_num);
    for (int i = 0; i < 2 * harms; ++i) {
        if (version > 3)
            b.u8(static_cast<uint8_t>(i + 1));
        // On disk the count comes before err2, while StatValue holds err2 before the count. A
        // statistic takes 16 bytes, or 12 in versions 1 and 2, which stop after the count. With
        // the bad byte from version 4 on, an item is 120, 160 or 161 bytes long.
        for (int t = 0; t < TYPE_CNT; ++t) {
            b.f32(static_cast<float>(i + t)).f32(0.5f * static_cast<float>(t)).u32(static_cast<uint32_t>(10 * i + t));
            if (version > 2)
                b.f32(static_cast<float>(i));
        }
    }
    return b;
}

} // namespace

// ---------------------------------------------------------------- statistics

TEST(ResStat, CalStatOfSmallAndSeededSeries)
{
    const float inv_sqrt2 = static_cast<float>(1.0 / std::sqrt(2.0));
    // The seeded rows come from an independent script of the same definitions (random.seed(26)):
    // amplitudes and weights from uniform draws, phases near +-pi.
    const std::vector<float> amp = {1.6209f, 0.8041f, 0.8077f, 1.4011f, 0.5851f, 1.6645f, 1.6466f};
    const std::vector<float> wts = {0.1376f, 0.7151f, 0.5525f, 0.6719f, 0.9584f, 0.9881f, 0.4682f};
    const std::vector<float> ph = {3.0887f, 3.06f, 2.9346f, 3.0434f, -2.9874f, 2.9073f, -3.1027f};
    const std::vector<float> w13 = {1.0f, 3.0f};
    struct Row {
        const char *what;
        std::vector<float> values;
        bool phase;
        const std::vector<float> *weights;
        StatValue expect;
    };
    // An empty series gives value 1 and count 0, the same as a reset item. err is the deviation
    // over n about the unweighted mean: 2 and 4 give 1, and weights 1 and 3 move the value to (2 +
    // 12) / 4 = 3.5 but leave err alone. In the phase row -3.1 is first unwrapped to 3.1832, next
    // to 3.0, so the mean is 3.0916 where plain averaging would give -0.05.
    const Row rows[] = {
        {"none", {}, false, nullptr, {1.0f, 0.0f, 0.0f, 0}},
        {"one", {5.0f}, false, nullptr, {5.0f, 0.0f, 0.0f, 1}},
        {"two", {2.0f, 4.0f}, false, nullptr, {3.0f, 1.0f, inv_sqrt2, 2}},
        {"two weighted", {2.0f, 4.0f}, false, &w13, {3.5f, 1.0f, inv_sqrt2, 2}},
        {"phases across pi", {3.0f, -3.1f}, true, nullptr, {3.0915927f, 0.0915927f, 0.0647664f, 2}},
        {"seeded", amp, false, nullptr, {1.218571f, 0.4341056f, 0.06976742f, 7}},
        {"seeded weighted", amp, false, &wts, {1.149226f, 0.4341056f, 0.137696f, 7}},
        {"seeded phases", ph, true, nullptr, {3.072896f, 0.1248365f, 0.0362073f, 7}},
        {"seeded weighted phases", ph, true, &wts, {3.072248f, 0.1248365f, 0.04831126f, 7}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        expect_stat(ResCalStat(r.values, r.phase, r.weights), r.expect, 2e-6f);
    }
    EXPECT_FLOAT_EQ(ResMean({2.0f, 4.0f}, false, &w13), 3.5f);
    // ResCalStat answers an empty series with defaults, but ResMean requires at least one value
    // and stops the process without it.
    EXPECT_DEATH(ResMean({}, false), "size > 0");
}

// The running form against the whole series at every length: amplitudes of 1 % scatter about 100,
// phases about pi (the first just below, later ones across), weights of many decades, an element
// that is not a number and one of weight 0 that both leave out, and phases spread over pi that stop
// the running form fitting.
TEST(ResStat, RunningFormEqualsTheWholeSeries)
{
    // One generator feeds all rows, values and weights in turn, so adding or reordering rows
    // changes the data of the rows after them.
    std::mt19937 gen(71);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::uniform_real_distribution<float> decades(-9.0f, 0.0f);
    struct Row {
        const char *what;
        bool phase;
        bool weighted;
        std::function<float(int)> value;
    };
    const Row rows[] = {
        {"amplitudes", false, false, [&](int) { return 100.0f + noise(gen); }},
        {"weighted amplitudes", false, true, [&](int) { return 100.0f + noise(gen); }},
        {"phases about pi", true, true,
         [&](int) { return static_cast<float>(std::remainder(kPi - 0.01 + 0.05 * noise(gen), 2 * kPi)); }},
        {"equal values", false, true, [&](int) { return 42.5f; }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ResRunStat run(r.phase, r.weighted);
        std::vector<float> v, w;
        for (int n = 0; n < 300; ++n) {
            float x = r.value(n);
            float wt = r.weighted ? std::pow(10.0f, decades(gen)) : 1.0f;
            // The running form receives both odd elements, while v and w leave them out. After n =
            // 7 both counts are therefore still 7, and a weighted row ends at 298 of its 300
            // elements, the unweighted one at 299.
            if (n == 7)
                x = NAN;
            if (n == 11 && r.weighted)
                wt = 0.0f;
            run.Add(x, wt);
            if (std::isfinite(x) && wt > 0.0f) {
                // Phases are unwrapped against the first accepted one, a single reference for the
                // whole row, so that ResCalStat gets a series without jumps of a full turn.
                v.push_back(r.phase && !v.empty() ? algo_phase_unwrap(v[0], x) : x);
                w.push_back(wt);
            }
            const StatValue whole = ResCalStat(v, r.phase, r.weighted ? &w : nullptr);
            const StatValue got = run.Get();
            ASSERT_EQ(got.count, whole.count) << n;
            ASSERT_NEAR(got.value, whole.value, 1e-6 * std::fabs(whole.value) + 1e-9) << n;
            // The allowance includes a share of the value itself, because a spread of 1 on a level
            // of 100 is a small difference of large numbers and loses accuracy with the level. In
            // the row of equal values the expected err is 0, so a bound relative to err alone
            // would leave no room for rounding.
            ASSERT_NEAR(got.err, whole.err, 1e-6 * std::fabs(whole.value) + 1e-6 * whole.err) << n;
            ASSERT_NEAR(got.err2, whole.err2, 1e-6 * std::fabs(whole.value) + 1e-6 * whole.err2) << n;
        }
        EXPECT_TRUE(run.Fits());
    }
    // Both later phases lie within pi of the first one, 0, yet 1.5 and -1.7 are more than half a
    // turn apart, so their distance depends on the way round. Add reports this by returning false.
    ResRunStat spread(true, false);
    EXPECT_TRUE(spread.Add(0.0f, 1.0f));
    EXPECT_TRUE(spread.Add(1.5f, 1.0f));
    EXPECT_FALSE(spread.Add(-1.7f, 1.0f)) << "3.2 rad apart";
}

TEST(ResStat, ValueToShowScalesEachQuantity)
{
    // A value and a spread of it as every form shows them; a spread is scaled alike, never wrapped.
    struct Row {
        float value;
        int type;
        float shown, err_shown;
    };
    // E and H amplitudes are shown times 1000, phases in degrees and RES_FS in percent. RES_CP is
    // first brought to within pi / 2 of zero by taking off or adding pi, then multiplied by 1000,
    // so 2 becomes -1141.6, while as a spread the same 2 stays 2000. The types 12 and -1 name no
    // statistic, and their numbers pass unchanged.
    const Row rows[] = {
        {0.5f, RES_E_AMP, 500.0f, 500.0f},
        {1.0f, RES_E_PH, 57.29578f, 57.29578f},
        {2.0f, RES_APP, 2.0f, 2.0f},
        {-1.0f, RES_APP_PH, -57.29578f, -57.29578f},
        {0.002f, RES_H_AMP, 2.0f, 2.0f},
        {0.5f, RES_H_PH, 28.64789f, 28.64789f},
        {0.25f, RES_I_AMP, 0.25f, 0.25f}, // amperes, as the table column and the plot axis say
        {2.0f, RES_I_PH, 114.59156f, 114.59156f},
        {2.0f, RES_CP, static_cast<float>((2.0 - kPi) * 1000.0), 2000.0f}, // about -1141.6
        {-2.0f, RES_CP, static_cast<float>((kPi - 2.0) * 1000.0), -2000.0f},
        {0.001f, RES_CP, 1.0f, 1.0f},
        {0.05f, RES_FS, 5.0f, 5.0f},
        {7.0f, 12, 7.0f, 7.0f},
        {7.0f, -1, 7.0f, 7.0f},
    };
    for (const Row &r : rows) {
        EXPECT_NEAR(ResValueToShow(r.value, r.type), r.shown, 1e-3f) << r.value << " as " << r.type;
        EXPECT_NEAR(ResErrToShow(r.value, r.type), r.err_shown, 1e-3f) << r.value << " as " << r.type;
    }
    // The resistivity's relative error in percent; nothing to divide: 0.
    const struct {
        StatValue app;
        float shown;
    } errs[] = {{{200.0f, 9.0f, 3.0f, 2}, 1.5f}, {{0.0f, 9.0f, 3.0f, 2}, 0.0f}, {{200.0f, 9.0f, 0.0f, 2}, 0.0f}};
    // The percentage is made from err2, not err: 3 / 200 is 1.5 percent, where the 9 would give
    // 4.5.
    for (const auto &e : errs)
        EXPECT_FLOAT_EQ(ResAppErrToShow(e.app), e.shown) << e.app.value << " " << e.app.err2;
}

// ---------------------------------------------------------------- container

TEST(Result, ShapeChannelsAndFrequencies)
{
    CResult r;
    EXPECT_EQ(r.GetChNum(), 0);
    EXPECT_EQ(r.GetPosAx(), 0.0f);
    r.Init(3, 2, 2);
    ResChInfo c;
    c.name = "S07";
    c.idx_dev = 4;
    c.idx_dev_ch = 2;
    c.site_no = 12;
    r.SetChInfo(1, c);
    c.idx_dev_ch = 3;
    c.site_no = 13;
    r.SetChInfo(2, c);
    EXPECT_EQ(r.GetChInfo(1).name, "S07");
    // The two lookups report a miss differently: FindCh returns -1, FindChBySite returns 0, which
    // is also the index of the first channel.
    EXPECT_EQ(r.FindCh(4, 3), 2);
    EXPECT_EQ(r.FindCh(4, 5), -1);
    EXPECT_EQ(r.FindChBySite(12), 1);
    EXPECT_EQ(r.FindChBySite(99), 0);
    EXPECT_DEATH(r.GetChInfo(3), "idx_ch < m_VtChInfo.size\\(\\)");

    r.SetFreq(1, 1, 8.0f);
    r.SetFreq(2, 0, 9.0f); // outside: nothing
    EXPECT_EQ(r.GetFreq(1, 1), 8.0f);
    EXPECT_EQ(r.GetFreq(0, 3), 8.0f); // the flat index 3, as the layout makes it
    // With two harmonics the slot is freq * 2 + harm, and the slot is what gets bounded, not each
    // coordinate: (2, 0) is slot 4 of a table of 4 and (0, -1) is slot -1. Reading there throws,
    // whereas setting there does nothing.
    EXPECT_THROW(r.GetFreq(2, 0), std::out_of_range);
    EXPECT_THROW(r.GetFreq(0, -1), std::out_of_range);
    // Channels vary slowest and harmonics fastest: 2 * 2 * 2 + 1 * 2 + 1 = 11, the last of 12
    // items. A block stores its items in this same order.
    EXPECT_EQ(r.GetIndexOf(2, 1, 1), 11);

    r.SetResItem(2, 1, 1, item_with(3.0f));
    r.Init(2, 2, 2); // surplus channel dropped, frequencies kept, items reset
    EXPECT_EQ(r.GetChNum(), 2);
    EXPECT_EQ(r.GetChInfo(1).site_no, 12);
    EXPECT_EQ(r.GetFreq(1, 1), 8.0f);
    EXPECT_EQ(r.GetResItem(1, 1, 1).stat[RES_APP].count, 0);
}

TEST(Result, ItemsOutsideTheShapeComeBackReset)
{
    CResultSip r;
    r.Init(2, 1, 2);
    r.SetResItem(1, 0, 0, item_with(5.0f));
    r.SetResItem(2, 0, 0, item_with(9.0f)); // outside: nothing
    EXPECT_EQ(r.GetFirstResItem(1).stat[RES_APP].value, 7.0f);
    EXPECT_EQ(r.GetFirstResItem(1).bad, 5);

    struct Row {
        int ch, freq, harm;
    };
    // For items each coordinate has to be bounded by itself. In this 2 x 1 x 2 shape (0, 1, 0) and
    // (0, 0, 2) both flatten to index 2, where the item of channel 1 with bad 5 is stored, so a
    // check of the flat index alone would hand out that item.
    const Row rows[] = {{2, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {0, 0, -1}, {1000000, 1000000, 3}};
    for (const Row &o : rows) {
        const ResItem it = r.GetResItem(o.ch, o.freq, o.harm);
        EXPECT_EQ(it.bad, 0);
        for (const StatValue &s : it.stat)
            expect_stat(s, StatValue{1.0f, 0.0f, 0.0f, 0}, 0.0f);
    }

    CResultSip empty;
    EXPECT_DEATH(empty.GetFirstResItem(0), "m_ch_num > 0");
}

namespace {

// Notes each announcement and whether m_mutex was held when it arrived. The hook runs inside
// SetResItem with the lock taken, so an override must not wait for another thread that needs the
// same lock.
struct Watched : CResult {
    void OnResItemChanged(int ch, int freq, int harm) override
    {
        calls.push_back({ch, freq, harm});
        bool taken = false;
        // A second thread probes the lock because the calling thread may own it, and trying again
        // from there is undefined for a plain mutex and succeeds for a recursive one. try_lock
        // does not block, so the join returns, and after the join taken can be read without a
        // race.
        std::thread other([&] {
            taken = m_mutex.try_lock();
            if (taken)
                m_mutex.unlock();
        });
        other.join();
        held.push_back(!taken);
    }
    std::vector<std::vector<int>> calls;
    std::vector<bool> held;
};

} // namespace

TEST(Result, ItemChangesAreAnnouncedUnderTheLock)
{
    Watched r;
    r.Init(2, 2, 1);
    r.SetResItem(1, 1, 0, item_with(1.0f));
    r.SetResItem(0, 2, 0, item_with(1.0f)); // outside: no call
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], (std::vector<int>{1, 1, 0}));
    EXPECT_TRUE(r.held[0]);
}

TEST(Result, CsamtValidityNeedsTwoResistivitySamples)
{
    CCsamtRes r;
    r.Init(2, 2, 2);
    ResChInfo c;
    c.idx_dev = 3;
    c.idx_dev_ch = 1;
    r.SetChInfo(1, c);
    struct Row {
        int count_app, count_ph;
        bool valid;
    };
    // Both the resistivity and its phase need a count of 2 or more. The last row leaves item (1,
    // 1, 0) with a count of -1, and the checks after the loop build on that.
    const Row rows[] = {{0, 0, false}, {1, 2, false}, {2, 1, false}, {2, 2, true}, {5, 3, true}, {-1, 2, true}};
    for (const Row &row : rows) {
        ResItem it;
        it.Init();
        it.stat[RES_APP].count = row.count_app;
        it.stat[RES_APP_PH].count = row.count_ph;
        r.SetResItem(1, 1, 0, it);
        // Device 3 with device channel 1 resolves through the channel records to index 1, the
        // channel written just above.
        EXPECT_EQ(r.IsResValid(3, 1, 1, 0), row.valid) << row.count_app << "," << row.count_ph;
        EXPECT_EQ(CCsamtRes::IsItemValid(it), row.valid);
    }

    ResItem ok;
    ok.Init();
    ok.stat[RES_APP].count = 2;
    ok.stat[RES_APP_PH].count = 2;
    EXPECT_FALSE(r.IsAllValid());
    r.SetResItem(1, 0, 0, ok);
    r.SetResItem(1, 0, 1, ok);
    r.SetResItem(1, 1, 1, ok);
    // Item (1, 1, 0) is still invalid, yet both frequencies of channel 1 count, so a frequency
    // does not need every harmonic to be valid. IsAllValid follows suit: it turns true below with
    // that item unchanged.
    EXPECT_EQ(r.GetValidFreqNum(1), 2);
    EXPECT_EQ(r.GetValidFreqNum(0), 0);
    EXPECT_TRUE(r.IsFreqValid(1, 0));
    for (int f = 0; f < 2; ++f) {
        for (int h = 0; h < 2; ++h)
            r.SetResItem(0, f, h, ok);
    }
    EXPECT_TRUE(r.IsAllValid());
    // A device and channel that no record names is a broken precondition here and stops the
    // process; it is not answered with false.
    EXPECT_DEATH(r.IsResValid(9, 9, 0, 0), "idx_res>=0 && idx_res<ItemCount\\(\\)");
}

TEST(Result, FurtherOperations)
{
    CResultSip r;
    r.Init(2, 1, 2);
    r.SetFreq(0, 1, 3.0f);
    r.SetResItem(0, 0, 1, item_with(2.0f));
    r.SetResItem(1, 0, 1, item_with(4.0f));

    std::vector<float> values;
    // Values follow the order of the request, not of the channels: 4 + 9 = 13, then 2 + 9 = 11.
    // Channel 5 is outside the shape and yields the reset value 1 instead of being skipped, so the
    // output keeps one entry per request.
    ResCollectValues({{&r, 1}, {&r, 0}, {&r, 5}}, RES_FS, 0, 1, &values);
    EXPECT_EQ(values, (std::vector<float>{13.0f, 11.0f, 1.0f}));

    // value, err and err2 are scaled alike, which keeps the relative error: 6, 5 and 4.5 become
    // 60, 50 and 45. The count is a number of samples and stays 6.
    r.ScaleApp(1, 10.0f);
    const StatValue app = r.GetResItem(1, 0, 1).stat[RES_APP];
    EXPECT_EQ(app.value, 60.0f);
    EXPECT_EQ(app.err, 50.0f);
    EXPECT_EQ(app.err2, 45.0f);
    EXPECT_EQ(app.count, 6);
    EXPECT_EQ(r.GetResItem(0, 0, 1).stat[RES_APP].value, 4.0f);

    // The count goes to 0 while the value stays at 2 + 1 = 3, so the count, not the value, tells
    // whether an item has samples.
    r.ClearChCount(0);
    EXPECT_EQ(r.GetResItem(0, 0, 1).stat[RES_E_PH].count, 0);
    EXPECT_EQ(r.GetResItem(0, 0, 1).stat[RES_E_PH].value, 3.0f);
    EXPECT_EQ(r.GetResItem(1, 0, 1).stat[RES_E_PH].count, 5);

    r.ResetItems();
    EXPECT_EQ(r.GetResItem(1, 0, 1).stat[RES_APP].value, 1.0f);
    r.SetResItem(1, 0, 1, item_with(4.0f));
    r.SetHarmNum(3);
    EXPECT_EQ(r.GetHarmNum(), 3);
    EXPECT_EQ(r.GetResItem(1, 0, 2).stat[RES_APP].value, 1.0f);
    EXPECT_EQ(r.GetFreq(0, 1), 3.0f);
    // Two channels, one frequency and three harmonics make 6 items: 36 + 64 + 12 + 8 + 966 = 1086
    // bytes.
    EXPECT_EQ(block_of(r).size(), 36u + 2u * 32u + 3u * 4u + 8u + 6u * 161u);
}

// ---------------------------------------------------------------- block format

TEST(Result, BlockRoundTripOfTwoChannelsAndThreeHarmonics)
{
    const Bytes v5 = result_block(5);
    EXPECT_EQ(v5.size(), 36u + 2u * 32u + 3u * 4u + 8u + 6u * 161u);
    CResult r;
    MemFile in(v5.str());
    ASSERT_TRUE(r.Read(in.f));
    EXPECT_EQ(block_of(r), v5.str());

    // A reader and a writer that swapped two fields alike would still pass the round trip, so the
    // getters pin each field to its place. The name is empty because a block does not carry one.
    EXPECT_EQ(r.GetChNum(), 2);
    EXPECT_EQ(r.GetFreqNum(), 1);
    EXPECT_EQ(r.GetHarmNum(), 3);
    EXPECT_EQ(r.GetPosAx(), -100.0f);
    EXPECT_EQ(r.GetPosAy(), 1.0f);
    EXPECT_EQ(r.GetPosBx(), 100.0f);
    EXPECT_EQ(r.GetPosBy(), 2.0f);
    const ResChInfo c = r.GetChInfo(1);
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.idx_dev, 7);
    EXPECT_EQ(c.idx_dev_ch, 2);
    EXPECT_EQ(c.site_no, 11);
    EXPECT_EQ(c.reserved, 101);
    EXPECT_EQ(c.mn, 20.0f);
    EXPECT_EQ(c.m_pos, 40.0f);
    EXPECT_EQ(c.vd2ab, -5.0f);
    EXPECT_EQ(c.ch_type, 1);
    EXPECT_EQ(r.GetFreq(0, 2), 0.75f);
    const ResItem it = r.GetResItem(1, 0, 2); // item 5
    EXPECT_EQ(it.bad, 6);
    expect_stat(it.stat[RES_FS], StatValue{14.0f, 4.5f, 5.0f, 59}, 0.0f);

    // The composed result of a survey of fewer than four harmonics holds no points.
    CResult none;
    none.Init(2, 1, 0);
    const std::string empty_block = block_of(none);
    CResult back;
    MemFile in2(empty_block);
    ASSERT_TRUE(back.Read(in2.f));
    EXPECT_EQ(back.GetChNum(), 2);
    EXPECT_EQ(back.GetHarmNum(), 0);
}

// A block of more items than one file buffer holds keeps the layout at the seams and reads back.
TEST(Result, BlockLargerThanTheFileBuffersKeepsItsLayout)
{
    CResult r;
    r.Init(60, 1, 120); // 7200 items of 161 bytes
    // An item follows from its flat index alone, so the expected bytes of any one item can be
    // rebuilt without the rest. err is negative and err2 positive, which shows up an exchange of
    // the two.
    auto item_of = [](int i) {
        ResItem it;
        it.Init();
        it.bad = static_cast<u8>(i % 5);
        for (int t = 0; t < TYPE_CNT; ++t)
            it.stat[t] = {static_cast<float>(i) + 0.5f * t, -static_cast<float>(t), 0.25f * t, i + t};
        return it;
    };
    for (int c = 0; c < 60; ++c)
        for (int h = 0; h < 120; ++h)
            r.SetResItem(c, 0, h, item_of(r.GetIndexOf(c, 0, h)));
    const std::string bytes = block_of(r);
    const size_t items_at = 36 + 60 * 32 + 120 * 4 + 8;
    ASSERT_EQ(bytes.size(), items_at + 7200u * 161u);
    for (int i : {0, 6500, 7199}) {
        const ResItem it = item_of(i);
        Bytes want;
        want.u8(it.bad);
        for (const StatValue &st : it.stat)
            want.f32(st.value).f32(st.err).u32(static_cast<uint32_t>(st.count)).f32(st.err2);
        EXPECT_EQ(bytes.substr(items_at + 161 * static_cast<size_t>(i), 161), want.str()) << i;
    }
    CResult back;
    MemFile in(bytes);
    ASSERT_TRUE(back.Read(in.f));
    EXPECT_EQ(back.GetResItem(59, 0, 119).stat[RES_FS].count, 7199 + RES_FS);
    // Compared as a truth value so that a mismatch does not print more than a megabyte of binary.
    EXPECT_TRUE(block_of(back) == bytes);
}

TEST(Result, OlderBlocksRestoreWhatTheyCarry)
{
    struct Row {
        int version;
        size_t size;
        int reserved;
        int bad;
        float err2; // of item 3, statistic 4
    };
    // The sizes follow from what a version lacks: the fourth record field up to version 4, the bad
    // byte up to 3, err2 up to 2. Statistic 4 of item 3 was written as value 3 + 4, err 2, err2 3
    // and count 34. Absent err2 is filled from err, and an absent bad or reserved becomes 0.
    const Row rows[] = {
        {4, 36 + 2 * 28 + 12 + 8 + 6 * 161, 0, 4, 3.0f},
        {3, 36 + 2 * 28 + 12 + 8 + 6 * 160, 0, 0, 3.0f},
        {2, 36 + 2 * 28 + 12 + 8 + 6 * 120, 0, 0, 2.0f}, // err2 = err
        {1, 36 + 2 * 28 + 12 + 8 + 6 * 120, 0, 0, 2.0f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.version);
        const Bytes b = result_block(row.version);
        ASSERT_EQ(b.size(), row.size);
        // A result that held a larger block of other values: what the block does not carry must not
        // keep them.
        CResult r;
        r.Init(3, 2, 4);
        // The three index expressions reach each of the 24 items once: i = 17 is channel 2,
        // frequency 1, harmonic 1.
        for (int i = 0; i < 3 * 2 * 4; ++i)
            r.SetResItem(i % 3, i / 12, i / 3 % 4, item_with(9.0f));
        MemFile in(b.str());
        ASSERT_TRUE(r.Read(in.f));
        EXPECT_EQ(r.GetChInfo(0).reserved, row.reserved);
        EXPECT_EQ(r.GetChInfo(0).ch_type, 1);
        EXPECT_EQ(r.GetChInfo(1).m_pos, 40.0f);
        const ResItem it = r.GetResItem(1, 0, 0); // item 3
        EXPECT_EQ(it.bad, row.bad);
        expect_stat(it.stat[4], StatValue{7.0f, 2.0f, row.err2, 34}, 0.0f);
        EXPECT_EQ(r.GetFreq(0, 0), 0.25f);
    }
}

// A survey-sized block of every layout: read whole, across the older layouts' read runs and into
// the large blocks a survey's result takes, and written back as the newest layout.
TEST(Result, SurveySizedBlocksOfEveryLayoutReadWhole)
{
    constexpr int kHarms = 14000; // 28000 items: 4.5 MB held
    static_assert(2 * kHarms * 161 > RES_LARGE_BYTES, "the items take a large block");
    const std::string v5 = result_block(5, 2, TYPE_CNT, kHarms).str();
    for (int version : {5, 4, 3, 1}) {
        SCOPED_TRACE(version);
        CResult r;
        r.Init(1, 1, 1);
        MemFile in(result_block(version, 2, TYPE_CNT, kHarms).str());
        ASSERT_TRUE(r.Read(in.f));
        ASSERT_EQ(r.GetHarmNum(), kHarms);
        for (int i : {0, 818, 819, 820, 15000, 2 * kHarms - 1}) {
            SCOPED_TRACE(i);
            // Undoes the flat index: 15000 is harmonic 1000 of channel 1, and the last item,
            // 27999, is its harmonic 13999.
            const ResItem it = r.GetResItem(i / kHarms, 0, i % kHarms);
            // The byte wraps at 256, in result_block as well as here: item 27999 carries 28000 mod
            // 256 = 96.
            EXPECT_EQ(it.bad, version > 3 ? static_cast<u8>(i + 1) : 0);
            const float err2 = version > 2 ? static_cast<float>(i) : 0.5f * RES_FS;
            expect_stat(it.stat[RES_FS], StatValue{static_cast<float>(i + RES_FS), 0.5f * RES_FS, err2, 10 * i + RES_FS},
                        0.0f);
        }
        // The items are written back as the newest layout holds them (a version 4 block lacks only
        // the records' line number).
        if (version > 3) {
            // The items are compared from the end of the block, because the channel records may
            // differ: after a version 4 block reserved is 0, where v5 holds 101.
            const size_t items = 2u * kHarms * 161u;
            const std::string back = block_of(r);
            ASSERT_EQ(back.size(), v5.size());
            EXPECT_TRUE(back.compare(back.size() - items, items, v5, v5.size() - items, items) == 0);
        }
    }
}

TEST(Result, LaterVersionsReadTheFieldsThisOneKnows)
{
    const std::string v5 = result_block(5).str();
    for (int32_t version : {6, 1000}) {
        SCOPED_TRACE(version);
        std::string later = v5;
        // Only the version number is raised and the body stays that of version 5. Writing puts out
        // version 5 again, so the result is compared with v5, not with later.
        std::memcpy(&later[0], &version, sizeof version); // little-endian host
        CResult r;
        MemFile in(later);
        ASSERT_TRUE(r.Read(in.f));
        EXPECT_EQ(block_of(r), v5);
    }
}

TEST(Result, BadBlocksAreRefusedWithALogLineAndChangeNothing)
{
    proc_test::start_log();
    auto cut = [](const Bytes &b, size_t drop) { return b.str().substr(0, b.size() - drop); };
    // Overwrites four bytes of a finished block, low byte first. The offsets used below are 0 for
    // the version, 4, 8 and 12 for the channel, frequency and harmonic counts, and 36 + 64 + 12 =
    // 112 for res_num. Shifting an unsigned copy keeps negative numbers well defined.
    auto with_s32 = [](std::string s, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        return s;
    };
    const std::string v5 = result_block(5).str();
    struct Row {
        const char *what;
        std::string bytes;
        const char *line;
    };
    // The byte check counts from the record count on: 1086 bytes less the 32 before it is a need
    // of 1054. The two large shapes aim at the size arithmetic: 65536 * 65536 is 2^32, which is 0
    // in 32 bits, and the product of three 0x7FFFFFFF does not fit 64 bits either.
    const Row rows[] = {
        {"version 0", with_s32(v5, 0, 0), "result block refused: version 0"},
        {"record count other than ch_num", result_block(5, 3).str(), "result block refused: 3 channel records for 2 channels"},
        {"type_num 9", result_block(5, 2, 9).str(), "result block refused: res_num 6 for 6 items, type_num 9"},
        {"res_num other than the items", with_s32(v5, 36 + 64 + 12, 5), "result block refused: res_num 5 for 6 items"},
        {"items beyond the bytes left", cut(result_block(5), 1), "need 1054 bytes, 1053 left"},
        {"negative count", with_s32(v5, 12, -3), "result block refused: shape 2 ch x 1 freq x -3 harm"},
        {"counts past the maximum", with_s32(with_s32(v5, 4, 1 << 16), 8, 1 << 16),
         "result block refused: shape 65536 ch x 65536 freq x 3 harm"},
        {"counts whose product overflows", with_s32(with_s32(with_s32(v5, 4, 0x7FFFFFFF), 8, 0x7FFFFFFF), 12, 0x7FFFFFFF),
         "result block refused: shape 2147483647 ch x 2147483647 freq x 2147483647 harm"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CResult r;
        r.Init(1, 1, 1);
        r.SetResItem(0, 0, 0, item_with(2.0f));
        // The target already holds an item of known values, so equal bytes after the read show
        // that a refused block leaves the earlier contents whole.
        const std::string before = block_of(r);
        test_util::LogCapture::get().clear();
        MemFile in(row.bytes);
        EXPECT_FALSE(r.Read(in.f));
        EXPECT_EQ(block_of(r), before);
        EXPECT_EQ(proc_test::logged(row.line), 1u) << test_util::LogCapture::get().text();
    }
}

namespace {

// A result as a file gives it: channel records of one station and its current electrode positions.
struct LineResult : CResult {
    LineResult(const std::string &station, std::vector<float> m_pos, int harm_num, float ax, float bx)
    {
        Init(int(m_pos.size()), 1, harm_num);
        for (size_t ch = 0; ch < m_pos.size(); ++ch) {
            ResChInfo info;
            info.name = station;
            info.idx_dev_ch = int(ch);
            info.m_pos = m_pos[ch];
            SetChInfo(int(ch), info);
        }
        // Set directly on the inherited members. The y coordinates keep their defaults, so these
        // results differ in A and B by x alone.
        m_ax = ax;
        m_bx = bx;
    }
};

// position -> the merged channels' names there
std::vector<std::pair<float, std::vector<std::string>>> shape_of(const std::vector<ResMergePos> &merged)
{
    std::vector<std::pair<float, std::vector<std::string>>> out;
    for (const ResMergePos &pos : merged) {
        out.push_back({pos.m_pos, {}});
        for (const ResMergeCh &ch : pos.chs)
            out.back().second.push_back(ch.name);
    }
    return out;
}

}  // namespace

TEST(Result, MergeGroupsChannelsByTheirMPosition)
{
    LineResult a("st1", {0.0f, 10.0f}, 3, -50.0f, 500.0f);
    LineResult b("st2", {10.0f, 20.0f, 0.0f}, 3, -50.0f, 600.0f);
    std::vector<ResMergePos> merged;
    ASSERT_TRUE(ResMerge({&a, &b}, false, &merged));
    using Shape = std::vector<std::pair<float, std::vector<std::string>>>;
    // Positions come out ascending, and within one position channels follow the order of the
    // results passed in. A name joins the station with a number counted from 1, so st2_3 is the
    // third channel of b, while ch in an entry counts from 0. The B positions 500 and 600 differ,
    // which is accepted because check_b is false.
    EXPECT_EQ(shape_of(merged), (Shape{{0.0f, {"st1_1", "st2_3"}}, {10.0f, {"st1_2", "st2_1"}}, {20.0f, {"st2_2"}}}));
    EXPECT_EQ(merged[1].chs[1].res, &b);
    EXPECT_EQ(merged[1].chs[1].ch, 0);

    // Results that do not belong together come from files: refused, not a stop of the program.
    struct Row {
        const char *what;
        int harm_num;
        float ax, bx;
        bool check_b;
        bool merged;
    } rows[] = {
        {"other harmonic count", 2, -50.0f, 500.0f, false, false},
        {"other A position", 3, -40.0f, 500.0f, false, false},
        {"other B position, not compared", 3, -50.0f, 700.0f, false, true},
        {"other B position, compared", 3, -50.0f, 700.0f, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LineResult c("st3", {30.0f}, row.harm_num, row.ax, row.bx);
        EXPECT_EQ(ResMerge({&a, &c}, row.check_b, &merged), row.merged);
        // Before the first and the last row merged still holds three positions from a successful
        // call, so size 0 shows that a refusal empties the output. The accepted row gives the
        // positions 0, 10 and 30.
        EXPECT_EQ(merged.size(), row.merged ? 3u : 0u);
    }
}
