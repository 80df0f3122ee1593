/*
 * Checks how stacked voltage and current spectra become resistivity points, first function by
 * function, then through a whole station. The first tests feed hand-made SpectItem series to the
 * composing, dividing and statistics functions and compare with values worked out by hand. The
 * station tests store synthetic blocks in the u and i arrays of a SynthStation, run its SipDriver
 * and read the points of channel 0. Voltage and current are matched by block index, so blocks are
 * lost, delayed and reordered to see which counts change. The points belong to the station and its
 * next update writes them again, so earlier results must be copied.
 */
#include "processing/sip_spect2res.h"

#include "spect_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using proc_test::SipArrays;
using proc_test::SipDriver;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Init comes first so that the fields not assigned here, the coherences among them, start from its
// values. The item is marked valid even when re or im is not a number, which lets a test place
// such a value inside an otherwise normal series.
SpectItem item_of(double re, double im, float weight = 1.0f, u8 judge = 0)
{
    SpectItem it;
    it.Init();
    it.cpx = complex_t{re, im};
    it.m_valid = true;
    it.judge = judge;
    it.weight = weight;
    return it;
}

SpectItem polar_item(double amp, double ph, float weight = 1.0f)
{
    return item_of(amp * std::cos(ph), amp * std::sin(ph), weight);
}

// An empty weight list means weight 1 for every item. Otherwise weight, like ph, needs at least as
// many entries as amp, because amp alone sets the length and the others are indexed without a
// check.
std::vector<SpectItem> polar_series(const std::vector<double> &amp, const std::vector<double> &ph,
                                    const std::vector<float> &weight = {})
{
    std::vector<SpectItem> v;
    for (size_t k = 0; k < amp.size(); ++k)
        v.push_back(polar_item(amp[k], ph[k], weight.empty() ? 1.0f : weight[k]));
    return v;
}

// A reset statistic is recognised by a value of 1 together with a count of 0, not by zeros
// throughout. The comparison is exact because these values are assigned and not computed.
bool is_reset(const StatValue &s)
{
    return s.value == 1.0f && s.err == 0.0f && s.err2 == 0.0f && s.count == 0;
}

// ---------------------------------------------------------------- the synthetic station
// The station of sip_station_check.py, which computes its points independently: 3 harmonics
// (0.25, 0.5, 0.75 Hz), K = 12.5, 100 ohm-m with phase shifts of -10, -16 and -22 mrad, a current of
// 5 A / (h + 1) that drifts a little, a voltage with a few per cent of scatter. The values are built
// in the script's steps so that both see the same doubles.

constexpr int kHarms = 3;
// With kRho this fixes the impedance of the synthetic earth: 100 / 12.5 = 8 ohm at each harmonic.
// The resistivity computed from K |U| / |I| therefore has to come back near 100.
constexpr float kK = 12.5f;
constexpr double kRho = 100.0;
constexpr double kShift[kHarms] = {-0.010, -0.016, -0.022};
const std::vector<float> kFreq = {0.25f, 0.5f, 0.75f};

// Depends on h and k alone, so a block can be stored late, in another order or from another thread
// and still hold the same doubles. The phase moves by 0.02 rad per block, which gives the current
// phase statistic a real spread. For h = 1 and k = 0 the amplitude is 2.5 * (1 + 0.01 * sin 1),
// about 2.52 A.
complex_t synth_current(int h, int k)
{
    const double amp = 5.0 / (h + 1) * (1.0 + 0.01 * std::sin(0.9 * k + h));
    const double ph = 0.3 * h + 0.02 * k;
    return complex_t{amp * std::cos(ph), amp * std::sin(ph)};
}

complex_t synth_voltage(int h, int k)
{
    const double z = kRho / kK;
    const complex_t zc{z * std::cos(kShift[h]), z * std::sin(kShift[h])};
    const complex_t eps{0.03 * std::sin(1.7 * k + 2.3 * h + 0.4), 0.03 * std::cos(1.1 * k + 0.7 * h)};
    const complex_t i = synth_current(h, k);
    const complex_t zi{zc.re * i.re - zc.im * i.im, zc.re * i.im + zc.im * i.re};
    const complex_t f{1.0 + eps.re, eps.im};
    return complex_t{zi.re * f.re - zi.im * f.im, zi.re * f.im + zi.im * f.re};
}

// Voltage channel 0 of a 6-channel station; the current station's channel 3.
struct SynthStation : SipArrays {
    SynthStation() : SipArrays({0}, kHarms) {}
    // Delegates to the default constructor and then stores the listed blocks, all voltage before
    // all current. The two lists may differ, which is how a test leaves a block without its
    // partner.
    SynthStation(const std::vector<int> &u_blocks, const std::vector<int> &i_blocks) : SynthStation()
    {
        for (int k : u_blocks)
            put_u(k);
        for (int k : i_blocks)
            put_i(k);
    }
    void put_u(int k)
    {
        // The first argument of the callback is the channel. It is ignored because the station has
        // a single voltage channel.
        store_u(k, [k](int, int h) { return synth_voltage(h, k); });
    }
    void put_i(int k)
    {
        store_i(k, [k](int h) { return synth_current(h, k); });
    }
    // Points of channel 0 after one more update.
    const std::vector<ResItem> &update(int harm_per_point = 1)
    {
        // With one harmonic per point there is a point for each of the three frequencies. When
        // harmonics are composed the three of them make one point, so only the base frequency 0.25
        // Hz is passed.
        const std::vector<float> freq = harm_per_point == 1 ? kFreq : std::vector<float>{kFreq[0]};
        driver.Update(*this, SPECT_WEIGHT_COH_SP, kK, freq, harm_per_point, &points);
        return points[0];
    }

    // The same driver serves all updates of a station, so the tests with repeated updates also
    // cover what it carries from one to the next, such as start().
    SipDriver driver;
    // Filled by the driver on each update; update() hands out a reference to its first element.
    // That reference shows the newest points after a further update, not the ones it was taken
    // for.
    std::vector<std::vector<ResItem>> points;
};

// Block indices 0 to n - 1 in rising order without those in missing: blocks_but(6, {2}) gives 0,
// 1, 3, 4, 5. The gap stays a gap, as the later blocks are not renumbered.
std::vector<int> blocks_but(int n, const std::vector<int> &missing)
{
    std::vector<int> v;
    for (int k = 0; k < n; ++k) {
        bool skip = false;
        for (int m : missing)
            skip = skip || m == k;
        if (!skip)
            v.push_back(k);
    }
    return v;
}

// The statistics one point draws from the stack blocks: amplitudes and phases of voltage, resistivity
// and current, and the two-frequency pair.
const int kVoltageStats[] = {RES_E_AMP, RES_E_PH, RES_APP, RES_APP_PH, RES_CP, RES_FS};
// Kept apart from the voltage statistics because the counts can differ: a current block counts
// without its voltage block, but a voltage block without its current block does not.
const int kCurrentStats[] = {RES_I_AMP, RES_I_PH};

} // namespace

// ---------------------------------------------------------------- composition

TEST(SipCompose, HarmonicsPositionByPosition)
{
    // Only the first series of each row carries this weight, while the others have 1 or 0. An
    // output weight of 0.25 therefore shows which series it was taken from.
    const float w = 0.25f;
    struct Row {
        const char *what;
        std::vector<std::vector<SpectItem>> series;
        std::vector<complex_t> expect; // NaN parts: an element that is not a number
    };
    // The phase -3.1 is the same direction as -3.1 + 2 pi = 3.1831853, and its mean with 3.0 is
    // 3.0915927. Averaging the raw numbers would give -0.05, nearly the opposite direction.
    const double c3 = std::cos(3.0915927), s3 = std::sin(3.0915927);
    // Composition averages amplitude and phase separately, not the complex values. 1 and i have
    // amplitude 1 and phases 0 and pi / 2, which makes amplitude 1 at pi / 4, so both parts are
    // sqrt(0.5); a complex mean would give 0.5 and 0.5. A position with weight 0 is dropped and
    // shortens the result, whereas a NaN or a value as large as 1e300 stays in its place as NaN,
    // so the positions after it do not shift.
    const Row rows[] = {
        {"1 + 0i with 0 + 1i", {{item_of(1, 0, w)}, {item_of(0, 1)}}, {{std::sqrt(0.5), std::sqrt(0.5)}}},
        {"phases 3.0 and -3.1 average across pi", {{polar_item(2, 3.0, w)}, {polar_item(2, -3.1)}}, {{2 * c3, 2 * s3}}},
        {"one series keeps its values", {{item_of(3, 4, w), item_of(-1, 0, w)}}, {{3, 4}, {-1, 0}}},
        {"the shortest series sets the length", {{item_of(1, 0, w), item_of(2, 0, w)}, {item_of(3, 0)}}, {{2, 0}}},
        {"a weight of 0 leaves the position out",
         {{item_of(1, 0, w), item_of(2, 0, w), item_of(3, 0, w)}, {item_of(1, 0), item_of(2, 0, 0.0f), item_of(3, 0)}},
         {{1, 0}, {3, 0}}},
        {"a value that is no number keeps its place",
         {{item_of(1, 0, w), item_of(kNaN, kNaN, w), item_of(1e300, 0, w)}, {item_of(1, 0), item_of(1, 0), item_of(1, 0)}},
         {{1, 0}, {kNaN, kNaN}, {kNaN, kNaN}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The output is reused: nothing of an earlier composition stays.
        std::vector<SpectItem> out(5, item_of(9, 9));
        SipComposeHarmItems(r.series.data(), static_cast<int>(r.series.size()), &out);
        ASSERT_EQ(out.size(), r.expect.size());
        for (size_t k = 0; k < out.size(); ++k) {
            // NaN compares unequal to everything, so EXPECT_NEAR cannot confirm it. Both parts
            // have to be NaN, not just one of them.
            if (std::isnan(r.expect[k].re)) {
                EXPECT_TRUE(std::isnan(out[k].cpx.re) && std::isnan(out[k].cpx.im)) << k;
            } else {
                EXPECT_NEAR(out[k].cpx.re, r.expect[k].re, 2e-6 * (1 + std::fabs(r.expect[k].re))) << k;
                EXPECT_NEAR(out[k].cpx.im, r.expect[k].im, 2e-6 * (1 + std::fabs(r.expect[k].im))) << k;
            }
            EXPECT_TRUE(out[k].m_valid);
            EXPECT_EQ(out[k].weight, w) << "the first series' weight";
        }
    }
    std::vector<SpectItem> out;
    // An empty list has no first series to take weights from, so the function stops the process
    // instead of returning. The death test runs the call in a child process and matches the text
    // of the failed condition.
    EXPECT_DEATH(SipComposeHarmItems(nullptr, 0, &out), "arr_num > 0");
}

TEST(SipCompose, VoltageAndCurrentPairByStackBlock)
{
    // Voltage blocks 0 and 2 against current blocks 0, 1 and 2: U0/I0 and U2/I2, never U2/I1.
    SipArrays s({0}, 2);
    // Harmonic 0 of the voltage is 10, 20, 30 for blocks 0, 1, 2 and that of the current is 1, 2,
    // 3. A correct pairing always gives 10, while U2 with I1 would give 30 / 2 = 15, so a slip by
    // one block cannot go unnoticed.
    const auto u_of = [](int k) { return [k](int, int h) { return complex_t{10.0 * (k + 1), 1.0 * h}; }; };
    const auto i_of = [](int k) { return [k](int h) { return complex_t{1.0 + k, 0.5 * h}; }; };
    s.store_u(0, u_of(0));
    s.store_u(2, u_of(2));
    for (int k = 0; k < 3; ++k)
        s.store_i(k, i_of(k));
    std::vector<SpectItem> z;
    SipComposeSpectRatio(&s.u, &s.i, 0, SipArrays::kCurrentCh, 0, 1, &z);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_NEAR(z[0].cpx.re, 10.0, 1e-5);
    EXPECT_NEAR(z[1].cpx.re, 30.0 / 3.0, 1e-5);

    // The per-position division of two given series stays positional.
    std::vector<SpectItem> u;
    std::vector<SpectItem> i;
    // DoGetValidItemsOf returns the valid items closed up, without their block numbers. The
    // voltage list holds blocks 0 and 2 and the current list 0, 1 and 2, so the second position
    // divides U2 by I1 and gives 15. Callers that need pairs by block have to use
    // SipComposeSpectRatio.
    s.u.DoGetValidItemsOf(0, 0, 0, &u);
    s.i.DoGetValidItemsOf(SipArrays::kCurrentCh, 0, 0, &i);
    SipSpectDivide(u, i, &z);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_DOUBLE_EQ(z[1].cpx.re, 30.0 / 2.0);

    // Composing two harmonics takes only blocks where both arrived, and the ratio keeps the voltage
    // item's weight and coherences, judge 0.
    SpectItem marked = s.u.DoGetItemOf(0, 0, 0, 2);
    // Marks block 2 of harmonic 0, the first of the two composed harmonics, with values unlike
    // those of the other items. It is the second block of the result, since block 1 has no
    // voltage, so the marks are looked for at index 1.
    marked.weight = 0.5f;
    marked.coh_sp = 0.75f;
    marked.judge = 3;
    s.u.DoSetItemOf(0, 0, 0, 2, marked);
    SipComposeSpectRatio(&s.u, &s.i, 0, SipArrays::kCurrentCh, 0, 2, &z);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[1].weight, 0.5f);
    EXPECT_EQ(z[1].coh_sp, 0.75f);
    EXPECT_EQ(z[1].judge, 0);
    SipComposeSpect(&s.u, 0, 0, 2, &u);
    ASSERT_EQ(u.size(), 2u);
    // Composing the voltage alone keeps the judge of 3, whereas the ratio above has set it to 0.
    EXPECT_EQ(u[1].judge, 3);

    // The current station's own voltage channels: one array on both sides, locked once.
    SipArrays own({0, SipArrays::kCurrentCh}, 1);
    own.store_u(0, [](int c, int) { return complex_t{c == 0 ? 6.0 : 2.0, 0.0}; });
    SipComposeSpectRatio(&own.u, &own.u, 0, SipArrays::kCurrentCh, 0, 1, &z);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_NEAR(z[0].cpx.re, 3.0, 1e-6);

    // These conditions stop the process: the array has 2 harmonics, so starting at 1 with 2 of
    // them runs past the end. The expected texts are regular expressions, hence the escaped plus
    // signs and brackets.
    EXPECT_DEATH(SipComposeSpect(&s.u, 0, 1, 2, &u), "harm_idx_begin\\+harm_num_composed <= spect->DoGetBuffHarmNum\\(\\)");
    EXPECT_DEATH(SipComposeSpect(&s.u, 0, -1, 1, &u), "harm_idx_begin>=0");
    EXPECT_DEATH(SipComposeSpectRatio(&s.u, &s.i, 0, 3, 0, 0, &z), "harm_num_composed>0");
    EXPECT_DEATH(SipComposeSpectRatio(&s.u, &own.u, 0, 3, 0, 1, &z),
                 "spect_u->DoGetBuffHarmNum\\(\\)==spect_i->DoGetBuffHarmNum\\(\\)");
}

// ---------------------------------------------------------------- statistics of a point

TEST(SipResItem, VoltageCurrentAndResistivityStatistics)
{
    // |U/I| = 2 throughout: K 10 gives 20 with no spread. The voltage is weighted, the current not.
    const std::vector<float> w = {1.0f, 3.0f};
    const std::vector<SpectItem> u = polar_series({2.0, 4.0}, {0.1, 0.3}, w);
    const std::vector<SpectItem> i = polar_series({1.0, 2.0}, {0.0, 0.2}, w);
    std::vector<SpectItem> z;
    SipSpectDivide(u, i, &z);
    ResItem item;
    item.Init();
    // An arbitrary value that the calculation has to leave alone.
    item.bad = 7;
    SipCalResItem(10.0f, u, i, z, &item);
    struct Row {
        int type;
        float value;
        float err;
    };
    const Row rows[] = {
        {RES_E_AMP, 3.5f, 1.0f},    {RES_E_PH, 0.25f, 0.1f},   {RES_APP, 20.0f, 0.0f},
        {RES_APP_PH, 0.1f, 0.0f},   {RES_I_AMP, 1.5f, 0.5f},   {RES_I_PH, 0.1f, 0.1f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_NEAR(item.stat[r.type].value, r.value, 2e-6f);
        EXPECT_NEAR(item.stat[r.type].err, r.err, 2e-6f);
        EXPECT_EQ(item.stat[r.type].count, 2);
    }
    EXPECT_EQ(item.bad, 7) << "the caller sets bad";
    // SipCalResItem does not fill these four. CP and FS need a second frequency and come from
    // SipCalResRelation.
    for (int t : {RES_H_AMP, RES_H_PH, RES_CP, RES_FS})
        EXPECT_TRUE(is_reset(item.stat[t])) << t;

    // Empty series leave the reset statistic; a phase series across pi is unwrapped first.
    SipCalResItem(10.0f, {}, polar_series({1, 1}, {3.0, -3.1}), {}, &item);
    EXPECT_TRUE(is_reset(item.stat[RES_E_AMP]));
    EXPECT_TRUE(is_reset(item.stat[RES_APP_PH]));
    EXPECT_NEAR(item.stat[RES_I_PH].value, 3.0915927f, 2e-6f);
}

// A geometric factor of 0 would show an apparent resistivity of 0 as a value, an infinite one none at
// all: without a factor the point carries no apparent resistivity, and everything else it measured.
TEST(SipResItem, NoGeometricFactorLeavesTheResistivityOut)
{
    const std::vector<SpectItem> u = polar_series({2.0, 4.0}, {0.1, 0.3}, {1.0f, 3.0f});
    const std::vector<SpectItem> i = polar_series({1.0, 2.0}, {0.0, 0.2}, {1.0f, 3.0f});
    std::vector<SpectItem> z;
    SipSpectDivide(u, i, &z);
    // A negative factor counts as missing too, as do infinity and NaN.
    for (float k : {0.0f, -10.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(k);
        ResItem item;
        item.Init();
        SipCalResItem(k, u, i, z, &item);
        EXPECT_TRUE(is_reset(item.stat[RES_APP]));
        for (int t : {RES_E_AMP, RES_E_PH, RES_APP_PH, RES_I_AMP, RES_I_PH})
            EXPECT_EQ(item.stat[t].count, 2) << t;
    }
}

// For each pair of items CP is (high phase - R * low phase) / (R - 1) and FS is 1 - |high| /
// |low|, with R the ratio of the two frequencies. Both are then averaged with the weights of the
// low series. An R that is not above 1 describes no pair of frequencies and leaves both statistics
// reset.
TEST(SipResRelation, PhaseRelationAndFrequencyEffect)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char *what;
        float ratio;
        std::vector<SpectItem> zh;
        std::vector<SpectItem> zl;
        int cp_count; // 0: CP stays reset
        float cp;
        int fs_count; // 0: FS stays reset
        float fs;
    };
    // In the row across pi the low phase 3.1 is first taken as 3.1 - 2 pi = -3.1832, next to the
    // high phase -3.1. CP is then (-3.1 + 9.5496) / 2 = 3.2248, which is folded back by a full
    // turn to -3.0584. In the row with weights 1 and 3 the pairs give CP 0 and -0.2 and FS 0 and
    // 0.5, hence -0.6 / 4 = -0.15 and 1.5 / 4 = 0.375.
    const Row rows[] = {
        {"R 3: CP (0.25 - 0.30) / 2, FS 0.1", 3.0f, polar_series({0.9, 0.9}, {0.25, 0.25}),
         polar_series({1.0, 1.0}, {0.10, 0.10}), 2, -0.025f, 2, 0.1f},
        {"phases on both sides of pi", 3.0f, polar_series({0.9}, {-3.1}), polar_series({1.0}, {3.1}), 1,
         static_cast<float>((-3.1 - 3 * (3.1 - 2 * kPi)) / 2 - 2 * kPi), 1, 0.1f},
        {"the low series' weights", 2.0f, polar_series({1.0, 1.0}, {0.0, 0.0}),
         polar_series({1.0, 2.0}, {0.0, 0.1}, {1.0f, 3.0f}), 2, -0.15f, 2, 0.375f},
        {"the shorter series sets the length", 2.0f, polar_series({1.0}, {0.0}), polar_series({1.0, 2.0}, {0.0, 0.1}),
         1, 0.0f, 1, 0.0f},
        {"a single point relates to itself", 1.0f, polar_series({1.0}, {0.1}), polar_series({1.0}, {0.1}), 0, 0, 0, 0},
        {"R below 1", 0.5f, polar_series({1.0}, {0.1}), polar_series({1.0}, {0.2}), 0, 0, 0, 0},
        {"R not a number", nan, polar_series({1.0}, {0.1}), polar_series({1.0}, {0.2}), 0, 0, 0, 0},
        // So close to 1 that (high - R low) / (R - 1) leaves every turn: no CP, and no stop.
        {"R a hair above 1", 1.0000001f, polar_series({1.0}, {0.5}), polar_series({1.0}, {-0.5}), 0, 0, 1, 0.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ResItem item;
        item.Init();
        // Filled with values that no row expects, so a statistic found reset was cleared by the
        // call itself and not by Init.
        item.stat[RES_CP] = StatValue{5, 5, 5, 5};
        item.stat[RES_FS] = StatValue{5, 5, 5, 5};
        SipCalResRelation(r.ratio, r.zh, r.zl, &item);
        // CP and FS are checked by separate counts because they can part: with R just above 1 the
        // division by R - 1 yields a phase of millions of radians and CP is dropped, while FS does
        // not depend on R and is kept.
        if (r.cp_count == 0) {
            EXPECT_TRUE(is_reset(item.stat[RES_CP]));
        } else {
            EXPECT_EQ(item.stat[RES_CP].count, r.cp_count);
            EXPECT_NEAR(item.stat[RES_CP].value, r.cp, 4e-6f);
        }
        if (r.fs_count == 0) {
            EXPECT_TRUE(is_reset(item.stat[RES_FS]));
        } else {
            EXPECT_EQ(item.stat[RES_FS].count, r.fs_count);
            EXPECT_NEAR(item.stat[RES_FS].value, r.fs, 2e-6f);
        }
    }
}

// ---------------------------------------------------------------- a station, end to end

TEST(SipStation, IndependentlyComputedPoints)
{
    // Current block 7 is lost: its voltage block is in no statistic, the current's has none.
    SynthStation s(blocks_but(12, {}), blocks_but(12, {7}));
    const std::vector<ResItem> single = s.update();
    SynthStation composed(blocks_but(12, {}), blocks_but(12, {7}));
    const std::vector<ResItem> &all = composed.update(kHarms);

    // Pasted from sip_station_check.py.
    struct Row {
        const char *what;
        int type;
        StatValue expect;
    };
    // The second column is the index into stat, and each expected entry holds value, err, err2 and
    // count. The count is 11 of 12 throughout because block 7 has no current. The composed rows
    // are averages over the three harmonics: the current phase 0.40727 is the mean of 0.10727,
    // 0.40727 and 0.70727. They have no rows 8 and 9, as a single point has no partner to relate
    // to.
    const Row rows[] = {
        {"point 0", 0, {40.1343193f, 0.884621084f, 0.105687089f, 11}},
        {"point 0", 1, {0.0985999256f, 0.0732624978f, 0.0328237489f, 11}},
        {"point 0", 2, {100.182083f, 2.11935711f, 0.16045703f, 11}},
        {"point 0", 3, {-0.00891012326f, 0.0226328466f, 0.00293787406f, 11}},
        {"point 0", 6, {5.00777197f, 0.0343019851f, 0.00536302337f, 11}},
        {"point 0", 7, {0.107272729f, 0.0714894682f, 0.0309001524f, 11}},
        {"point 0", 8, {0.00464349939f, 0.0301806834f, 0.002770853f, 11}},
        {"point 0", 9, {0.00202408317f, 0.0372041687f, 0.00228590681f, 11}},
        {"point 1", 0, {19.9750004f, 0.369410217f, 0.0450379178f, 11}},
        {"point 1", 1, {0.394333303f, 0.0786164701f, 0.0341865495f, 11}},
        {"point 1", 2, {99.9086914f, 2.00657701f, 0.189130902f, 11}},
        {"point 1", 3, {-0.0131767467f, 0.0218839813f, 0.0037157014f, 11}},
        {"point 1", 6, {2.49938774f, 0.0180943795f, 0.00173737586f, 11}},
        {"point 1", 7, {0.407272726f, 0.0714894608f, 0.0309001543f, 11}},
        {"point 1", 8, {0.00241787359f, 0.0441293195f, 0.00520708365f, 11}},
        {"point 1", 9, {-0.00176851626f, 0.0376349576f, 0.00477320282f, 11}},
        {"point 2", 0, {13.3111925f, 0.303697765f, 0.0409391299f, 11}},
        {"point 2", 1, {0.688953876f, 0.0818688795f, 0.0341006815f, 11}},
        {"point 2", 2, {100.017693f, 2.14239001f, 0.298972428f, 11}},
        {"point 2", 3, {-0.0185561832f, 0.0196260437f, 0.00325509068f, 11}},
        {"point 2", 6, {1.6636349f, 0.0112019973f, 0.000691890309f, 11}},
        {"point 2", 7, {0.707272708f, 0.0714894608f, 0.0309001543f, 11}},
        {"point 2", 8, {0.00408709189f, 0.0329781994f, 0.00326679857f, 11}},
        {"point 2", 9, {0.00109685923f, 0.0331840739f, 0.0040622633f, 11}},
        {"composed 0-2", 0, {24.473505f, 0.233076528f, 0.0309209824f, 11}},
        {"composed 0-2", 1, {0.393962353f, 0.0772246569f, 0.033697404f, 11}},
        {"composed 0-2", 2, {100.036156f, 0.222678214f, 0.0221352819f, 11}},
        {"composed 0-2", 3, {-0.013547685f, 0.0184103809f, 0.00319391978f, 11}},
        {"composed 0-2", 6, {3.05693173f, 0.0160853434f, 0.00216479972f, 11}},
        {"composed 0-2", 7, {0.407272726f, 0.0714894608f, 0.0309001543f, 11}},
    };
    for (const Row &r : rows) {
        const std::string what = r.what;
        SCOPED_TRACE(what + " statistic " + std::to_string(r.type));
        // The character at position 6 of "point 0" is the point number. The composed rows have to
        // be told apart first, because their text holds a different character there.
        const StatValue &got = what == "composed 0-2" ? all[0].stat[r.type] : single[static_cast<size_t>(what[6] - '0')].stat[r.type];
        // The relative part covers the rounding of float results, and the small absolute part
        // keeps the limit usable for values close to 0.
        const auto tol = [](float v) { return 2e-5f * std::fabs(v) + 1e-7f; };
        EXPECT_NEAR(got.value, r.expect.value, tol(r.expect.value));
        EXPECT_NEAR(got.err, r.expect.err, tol(r.expect.err));
        EXPECT_NEAR(got.err2, r.expect.err2, tol(r.expect.err2));
        EXPECT_EQ(got.count, r.expect.count);
    }
    // Beside the analytic station: rho = K |U| / |I|, the phase shifts, the current, and the
    // two-frequency quantities of a frequency-independent earth (CP (f2 - R f1) / (R - 1), FS 0),
    // within the scatter of the voltage.
    for (int p = 0; p < kHarms; ++p) {
        SCOPED_TRACE("point " + std::to_string(p));
        const ResItem &it = single[static_cast<size_t>(p)];
        // Each point is related to the next higher frequency, and the last one, which has none, to
        // point 0. In that case the point itself is the higher of the two, so the roles in the
        // ratio are swapped. The ratios come out as 2, 1.5 and 3.
        const int q = p + 1 < kHarms ? p + 1 : 0;
        const double r = p + 1 < kHarms ? 1.0 * kFreq[q] / kFreq[p] : 1.0 * kFreq[p] / kFreq[0];
        // For point 0 this is (-0.016 + 2 * 0.010) / 1 = 0.004. The shifts fall by the same 6 mrad
        // per harmonic, so the other two pairs give 0.004 as well: (-0.022 + 0.024) / 0.5 and
        // (-0.022 + 0.030) / 2.
        const double cp = p + 1 < kHarms ? (kShift[q] - r * kShift[p]) / (r - 1) : (kShift[p] - r * kShift[0]) / (r - 1);
        EXPECT_NEAR(it.stat[RES_APP].value, kRho, 0.005 * kRho);
        EXPECT_NEAR(it.stat[RES_APP_PH].value, kShift[p], 0.004);
        EXPECT_NEAR(it.stat[RES_I_AMP].value, 5.0 / (p + 1), 0.01 * 5.0 / (p + 1));
        EXPECT_NEAR(it.stat[RES_CP].value, cp, 0.003);
        EXPECT_NEAR(it.stat[RES_FS].value, 0.0, 0.003);
    }
    // The composed result has a single point, related to nothing.
    EXPECT_TRUE(is_reset(all[0].stat[RES_CP]));
    EXPECT_TRUE(is_reset(all[0].stat[RES_FS]));
}

TEST(SipStation, ACurrentBlockArrivingLateJoinsTheStatistics)
{
    SynthStation s(blocks_but(6, {}), blocks_but(6, {2}));
    // A copy, since the second update below writes into the same points. The voltage counts are 5
    // although 6 voltage blocks are stored, because block 2 still waits for its current.
    const std::vector<ResItem> before = s.update();
    for (int t : kVoltageStats)
        EXPECT_EQ(before[0].stat[t].count, 5) << t;
    for (int t : kCurrentStats)
        EXPECT_EQ(before[0].stat[t].count, 5) << t;

    s.put_i(2);
    const std::vector<ResItem> after = s.update();
    for (int t : kVoltageStats)
        EXPECT_EQ(after[0].stat[t].count, 6) << t;
    // The same as a station whose blocks all arrived in order.
    SynthStation whole(blocks_but(6, {}), blocks_but(6, {}));
    const std::vector<ResItem> &expect = whole.update();
    for (int p = 0; p < kHarms; ++p) {
        for (int t = 0; t < TYPE_CNT; ++t) {
            // Compared exactly and not within a tolerance: a block that came late may not change
            // even the rounding of the result.
            EXPECT_EQ(after[static_cast<size_t>(p)].stat[t].value, expect[static_cast<size_t>(p)].stat[t].value);
            EXPECT_EQ(after[static_cast<size_t>(p)].stat[t].err2, expect[static_cast<size_t>(p)].stat[t].err2);
        }
    }
}

TEST(SipStation, LostAndLateBlocksStallNothing)
{
    struct Row {
        const char *what;
        std::vector<int> u_blocks;
        std::vector<int> i_blocks;
        int voltage_count; // in each voltage statistic
        int current_count;
    };
    // With a block lost from the current both counts drop to 9. With a block lost from the voltage
    // only the voltage statistics do, since the current is rated from its own blocks.
    const Row rows[] = {
        {"a current block never arrives", blocks_but(10, {}), blocks_but(10, {3}), 9, 9},
        {"a shorter reference", blocks_but(10, {}), blocks_but(6, {}), 6, 6},
        {"a voltage block lost", blocks_but(10, {4}), blocks_but(10, {}), 9, 10},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SynthStation s(r.u_blocks, r.i_blocks);
        // The first round rates the blocks given by the row; the second has one more complete
        // pair, so every count must rise by exactly one.
        for (int round = 0; round < 2; ++round) {
            const std::vector<ResItem> points = s.update();
            for (const ResItem &it : points) {
                for (int t : kVoltageStats)
                    EXPECT_EQ(it.stat[t].count, r.voltage_count + round) << t;
                for (int t : kCurrentStats)
                    EXPECT_EQ(it.stat[t].count, r.current_count + round) << t;
                EXPECT_NEAR(it.stat[RES_APP].value, kRho, 0.01 * kRho);
            }
            // Blocks behind the gap keep coming and are counted.
            const int k = static_cast<int>(r.u_blocks.size() + 2) + round;
            s.put_u(k);
            s.put_i(k);
        }
    }
}

TEST(SipStation, NonFiniteValuesStayOutOfTheStatistics)
{
    struct Row {
        const char *what;
        int block;
        int harm;
        bool current; // the value goes into the current, else into the voltage
        complex_t value;
        int point0_voltage; // count of stats 0 and 1 of point 0
        int point0_ratio;   // of stats 2, 3 and of 8, 9 of the pairs with point 0
        int point0_current;
    };
    // A zero current is a proper measurement, so it stays in the current's count of 8, and the
    // voltage of that block counts as well; only the ratio, a division by zero, is left out. A
    // voltage of 1e300 does not fit a float and drops out of both the voltage and the ratio, while
    // its current still counts.
    const Row rows[] = {
        {"a zero current", 4, 0, true, {0.0, 0.0}, 8, 7, 8},
        {"a voltage beyond the float range", 4, 0, false, {1e300, 0.0}, 7, 7, 8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SynthStation s;
        for (int k = 0; k < 8; ++k) {
            const complex_t bad = r.value;
            const int hb = r.harm;
            const bool in_block = k == r.block;
            s.store_u(k, [&](int, int h) { return in_block && !r.current && h == hb ? bad : synth_voltage(h, k); });
            s.store_i(k, [&](int h) { return in_block && r.current && h == hb ? bad : synth_current(h, k); });
        }
        const std::vector<ResItem> points = s.update();
        const ResItem &p0 = points[0];
        EXPECT_EQ(p0.stat[RES_E_AMP].count, r.point0_voltage);
        EXPECT_EQ(p0.stat[RES_E_PH].count, r.point0_voltage);
        EXPECT_EQ(p0.stat[RES_I_AMP].count, r.point0_current);
        for (int t : {RES_APP, RES_APP_PH})
            EXPECT_EQ(p0.stat[t].count, r.point0_ratio) << t;
        EXPECT_NEAR(p0.stat[RES_APP].value, kRho, 0.01 * kRho);
        // Point 0 with point 1, and the last point with point 0.
        for (const ResItem *it : {&points[0], &points[2]}) {
            EXPECT_EQ(it->stat[RES_CP].count, r.point0_ratio);
            EXPECT_EQ(it->stat[RES_FS].count, r.point0_ratio);
        }
        // Point 1 does not involve the harmonic.
        EXPECT_EQ(points[1].stat[RES_APP].count, 8);
    }
}

TEST(SipStation, BlocksStoredIntoBothArraysDuringTheUpdates)
{
    constexpr int kBlocks = 60;
    SynthStation s;
    // Counts the storing threads that have finished. It is atomic because both threads raise it
    // while the main thread reads it in the loop.
    std::atomic<int> done{0};
    // Two "Cmd_Recv" threads' worth of replies: the voltage in order, the current from the end.
    std::thread voltage([&] {
        for (int k = 0; k < kBlocks; ++k)
            s.put_u(k);
        ++done;
    });
    // Running against the voltage makes partners arrive far apart: block 0 has its voltage first
    // and its current last. Early updates therefore see many blocks with just one side present.
    std::thread current([&] {
        for (int k = kBlocks - 1; k >= 0; --k)
            s.put_i(k);
        ++done;
    });
    int updates = 0;
    // The second condition forces at least one update even when both threads finish before the
    // loop is reached. Updates run on this thread alone, so the driver and the points are not
    // shared; the threads touch the arrays only.
    while (done < 2 || updates == 0) {
        s.update();
        ++updates;
    }
    voltage.join();
    current.join();
    // Blocks that arrived during an update are rated by the next one.
    const std::vector<ResItem> final_points = s.update();
    // The same blocks stored without any concurrency serve as the reference. Counts and values
    // have to agree exactly, however the updates fell between the stores.
    SynthStation calm(blocks_but(kBlocks, {}), blocks_but(kBlocks, {}));
    const std::vector<ResItem> &expect = calm.update();
    for (int p = 0; p < kHarms; ++p) {
        for (int t = 0; t < TYPE_CNT; ++t) {
            EXPECT_EQ(final_points[static_cast<size_t>(p)].stat[t].count, expect[static_cast<size_t>(p)].stat[t].count);
            EXPECT_EQ(final_points[static_cast<size_t>(p)].stat[t].value, expect[static_cast<size_t>(p)].stat[t].value);
        }
    }
    // One past the last block index, 59.
    EXPECT_EQ(s.driver.start(), kBlocks);
}
