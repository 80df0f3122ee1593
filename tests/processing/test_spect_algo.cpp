#include "processing/spect_algo.h"

#include "block_bytes.h"
#include "spect_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

using proc_test::SipArrays;
using proc_test::written;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kU = 0; // the voltage channel the tests look at

complex_t cpx(std::complex<double> z)
{
    return complex_t{z.real(), z.imag()};
}

// The current of harmonic h in block k, and a voltage that follows it up to a per-block scatter:
// every block is rated with a coherence a little below 1, different from block to block.
std::complex<double> current(int h, int k)
{
    return std::polar(1.0 + 0.5 * h, 0.2 * h + 0.1 * k);
}

std::complex<double> voltage(int c, int h, int k)
{
    const std::complex<double> scatter(0.05 * std::sin(1.3 * k + 2.1 * h + c), 0.05 * std::cos(0.7 * k + h));
    return std::complex<double>(2.0 + c, -0.3) * current(h, k) * (1.0 + scatter);
}

void put_u(SipArrays &s, int k)
{
    s.store_u(k, [k](int c, int h) { return cpx(voltage(c, h, k)); });
}

void put_i(SipArrays &s, int k)
{
    s.store_i(k, [k](int h) { return cpx(current(h, k)); });
}

// A station of voltage channels 0 and 1 (of 6), 3 harmonics, with the given blocks stored.
struct Station : SipArrays {
    Station(const std::vector<int> &u_blocks, const std::vector<int> &i_blocks) : SipArrays({0, 1}, 3)
    {
        for (int k : u_blocks)
            put_u(*this, k);
        for (int k : i_blocks)
            put_i(*this, k);
    }
    SpectItem item(int k, int h = 0, int c = kU) { return u.DoGetItemOf(c, 0, h, k); }
    std::string bytes()
    {
        return written([&](FILE *f) { EXPECT_TRUE(u.DoWrite(f)); });
    }
};

std::vector<int> range(int begin, int end)
{
    std::vector<int> v;
    for (int k = begin; k < end; ++k)
        v.push_back(k);
    return v;
}

// Every harmonic of each delivered channel of block k carries one coherence, rated (close to 1 for
// these voltages) and weighted by the spectral type, or the not-rated mark with weight 0.
void expect_block(Station &s, int k, bool rated)
{
    for (int c : s.u_channels) {
        const float coh = s.item(k, 0, c).coh_sp;
        if (rated) {
            EXPECT_GT(coh, 0.99f) << "block " << k << " ch " << c;
            EXPECT_LT(coh, 1.0f) << "block " << k << " ch " << c;
        } else {
            EXPECT_EQ(coh, SPECT_COH_NOT_RATED) << "block " << k << " ch " << c;
        }
        for (int h = 0; h < 3; ++h) {
            const SpectItem it = s.item(k, h, c);
            EXPECT_EQ(it.coh_sp, coh) << "block " << k << " ch " << c << " harm " << h;
            EXPECT_EQ(it.weight, rated ? SpectWeightOfCoh(coh) : 0.0f) << "block " << k << " ch " << c << " harm " << h;
        }
    }
}

void expect_not_rated(Station &s, int k)
{
    expect_block(s, k, false);
}

void expect_rated(Station &s, int k)
{
    expect_block(s, k, true);
}

// The driver's update: rate from the start, weight from the start to the last used block.
int update(Station &s, int start, int type = SPECT_WEIGHT_COH_SP)
{
    const int next = SpectAlgoCohWithRef(&s.u, &s.i, SipArrays::kCurrentCh, start);
    SpectAlgoWeight(&s.u, start, s.u.DoGetCalNumUsed() - 1, type);
    return next;
}

} // namespace

TEST(SpectWeight, CurveAtItsKneesAndBetween)
{
    struct Row {
        float coh;
        double weight;
    };
    const Row rows[] = {
        {0.0f, 2e-10},  {0.01f, 2e-10},          {0.3f, 6e-9}, {0.5f, 1e-8},
        {0.7f, 3.1622776601683794e-7}, {0.9f, 1e-5}, {0.95f, 3.1622776601683794e-3}, {1.0f, 1.0},
        {kNaN, 1e-8},   {SPECT_COH_NOT_RATED, 2e-10},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.coh);
        EXPECT_NEAR(SpectWeightOfCoh(r.coh), r.weight, 1e-5 * r.weight);
    }
}

TEST(SpectCoherence, ProportionalUnrelatedEmptyAndZeroSeries)
{
    struct Row {
        const char *what;
        std::vector<complex_t> cal;
        std::vector<complex_t> ref;
        float coh; // NaN: not a number
    };
    const Row rows[] = {
        {"proportional", {{1, 0}, {0, 2}, {-3, 0}}, {{2, 0}, {0, 4}, {-6, 0}}, 1.0f},
        {"one complex factor (1 + i)", {{1, 1}, {0, 2}}, {{0, 2}, {-2, 2}}, 1.0f},
        {"unrelated", {{1, 0}, {0, 0}}, {{0, 0}, {0, 1}}, 0.0f},
        {"orthogonal", {{1, 0}, {-1, 0}, {0, 0}}, {{1, 0}, {1, 0}, {1, 0}}, 0.0f},
        {"empty", {}, {}, 0.0f},
        {"zero series", {{0, 0}, {0, 0}}, {{1, 0}, {2, 0}}, kNaN},
        // Parts beyond the float range are infinite once rounded: no number, the lowest weight but one.
        {"beyond float", {{1e300, 0}, {1, 0}}, {{1, 0}, {1, 0}}, kNaN},
        {"half the power in phase", {{1, 0}, {1, 0}}, {{1, 0}, {0, 1}}, 0.5f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const float c = SpectAlgoCoherence(&r.cal, &r.ref);
        if (std::isnan(r.coh)) {
            EXPECT_TRUE(std::isnan(c)) << c;
            EXPECT_FLOAT_EQ(SpectWeightOfCoh(c), 1e-8f);
        } else {
            EXPECT_FLOAT_EQ(c, r.coh);
        }
    }
    const std::vector<complex_t> two(2, complex_t{1, 0});
    const std::vector<complex_t> three(3, complex_t{1, 0});
    EXPECT_DEATH(SpectAlgoCoherence(&two, &three), "vt_cal->size\\(\\) == vt_ref->size\\(\\)");
    EXPECT_DEATH(SpectAlgoCoherence(nullptr, &two), "vt_cal!=NULL && vt_ref!=NULL");
}

TEST(SpectPasses, StackingTypesWeightEveryRatedItem)
{
    struct Row {
        int type;
        const char *what;
    };
    const Row rows[] = {{SPECT_WEIGHT_PLAIN, "plain"}, {SPECT_WEIGHT_COH_SP, "spectral"}, {SPECT_WEIGHT_COH_TS, "time series"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Station s(range(0, 5), range(0, 5));
        EXPECT_EQ(SpectAlgoCohWithRef(&s.u, &s.i, SipArrays::kCurrentCh, 0), 5);
        // The time-series coherence comes from the converter; here a distinct one per block.
        for (int k = 0; k < 5; ++k) {
            for (int h = 0; h < 3; ++h) {
                SpectItem it = s.item(k, h);
                it.coh_ts = 0.2f * static_cast<float>(k) + 0.05f;
                s.u.DoSetItemOf(kU, 0, h, k, it);
            }
        }
        EXPECT_EQ(SpectAlgoWeight(&s.u, 0, 4, r.type), 5);
        for (int k = 0; k < 5; ++k) {
            for (int h = 0; h < 3; ++h) {
                const SpectItem it = s.item(k, h);
                EXPECT_GT(it.coh_sp, 0.99f);
                EXPECT_LT(it.coh_sp, 1.0f);
                const float expect = r.type == SPECT_WEIGHT_PLAIN    ? 1.0f
                                     : r.type == SPECT_WEIGHT_COH_SP ? SpectWeightOfCoh(it.coh_sp)
                                                                     : SpectWeightOfCoh(it.coh_ts);
                EXPECT_FLOAT_EQ(it.weight, expect) << "block " << k << " harm " << h;
            }
        }
    }
    // The coherences differ from block to block, so the spectral weights do too.
    Station s(range(0, 2), range(0, 2));
    update(s, 0);
    EXPECT_NE(s.item(0).weight, s.item(1).weight);
}

TEST(SpectPasses, StartAtTheEndOrASecondPassChangesNothing)
{
    Station s(range(0, 5), range(0, 5));
    EXPECT_EQ(update(s, 0), 5);
    const std::string rated = s.bytes();
    EXPECT_EQ(SpectAlgoCohWithRef(&s.u, &s.i, SipArrays::kCurrentCh, 5), 5);
    EXPECT_EQ(SpectAlgoWeight(&s.u, 5, 4, SPECT_WEIGHT_COH_SP), 5);
    EXPECT_EQ(s.bytes(), rated);
    // Rating and weighting the same blocks again gives the same values, gaps included.
    EXPECT_EQ(update(s, 0), 5);
    EXPECT_EQ(s.bytes(), rated);

    Station gap(range(0, 6), {0, 1, 3, 4, 5});
    EXPECT_EQ(update(gap, 0), 2);
    const std::string with_gap = gap.bytes();
    EXPECT_EQ(update(gap, 2), 2);
    EXPECT_EQ(update(gap, 0), 2);
    EXPECT_EQ(gap.bytes(), with_gap);
}

TEST(SpectPasses, ACurrentBlockArrivingLateIsRatedWhenItArrives)
{
    Station s(range(0, 6), {0, 1, 3, 4, 5});
    EXPECT_EQ(update(s, 0), 2);
    expect_not_rated(s, 2);
    for (int k : {0, 1, 3, 4, 5})
        expect_rated(s, k);

    put_i(s, 2);
    EXPECT_EQ(update(s, 2), 6);
    expect_rated(s, 2);
}

TEST(SpectPasses, ABlockThatNeverArrivesHoldsUpNothingBehindIt)
{
    // The current block 3 is lost; the voltage block 7 too.
    Station s(range(0, 7), {0, 1, 2, 4, 5, 6, 7, 8, 9});
    put_u(s, 8);
    put_u(s, 9);
    int start = update(s, 0);
    EXPECT_EQ(start, 3);
    for (int round = 0; round < 2; ++round) {
        for (int k : {3, 7})
            expect_not_rated(s, k);
        for (int k : {0, 1, 2, 4, 5, 6, 8, 9})
            expect_rated(s, k);
        // New blocks keep arriving behind the gap and are rated by the next update.
        put_u(s, 10 + round);
        put_i(s, 10 + round);
        start = update(s, start);
        EXPECT_EQ(start, 3);
        expect_rated(s, 10 + round);
    }
    // The lost voltage block arrives after all: its marked weight stays 0 until it is rated.
    put_u(s, 7);
    EXPECT_EQ(s.item(7).weight, 0.0f);
    update(s, start);
    expect_rated(s, 7);
    expect_not_rated(s, 3);
}

TEST(SpectPasses, ARatedCoherenceOfZeroIsNotANotRatedBlock)
{
    // Block 1: the voltage harmonics are orthogonal to the current's; block 2 lacks its current.
    Station s({0}, {0});
    s.store_u(1, [](int, int h) { return complex_t{h == 0 ? 1.0 : h == 1 ? -1.0 : 0.0, 0.0}; });
    s.store_i(1, [](int) { return complex_t{1.0, 0.0}; });
    put_u(s, 2);
    put_u(s, 3);
    put_i(s, 3);
    struct Row {
        int type;
        float zero_coh_weight;
    };
    for (const Row &r : {Row{SPECT_WEIGHT_COH_SP, 2e-10f}, Row{SPECT_WEIGHT_PLAIN, 1.0f}}) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(update(s, 0, r.type), 2);
        EXPECT_EQ(s.item(1).coh_sp, 0.0f);
        EXPECT_EQ(s.item(1).weight, r.zero_coh_weight);
        expect_not_rated(s, 2);
    }
}

TEST(SpectPasses, AShorterReferenceLimitsTheRating)
{
    Station s(range(0, 7), range(0, 4));
    EXPECT_EQ(update(s, 0), 4);
    for (int k = 0; k < 4; ++k)
        expect_rated(s, k);
    for (int k = 4; k < 7; ++k)
        expect_not_rated(s, k);
    // Channels the station does not deliver are never rated, and hold up no start.
    EXPECT_EQ(s.item(0, 0, 2).coh_sp, SPECT_COH_NOT_RATED);
    EXPECT_EQ(s.item(0, 0, 5).weight, 0.0f);
}

TEST(SpectPasses, CallerInvariantsStop)
{
    Station s(range(0, 3), range(0, 3));
    CSpectArray few_harmonics;
    proc_test::shape(few_harmonics, 4, {3}, 2);
    EXPECT_DEATH(SpectAlgoCohWithRef(&s.u, &s.u, 3, 0), "spect_cal != spect_ref");
    EXPECT_DEATH(SpectAlgoCohWithRef(&s.u, &few_harmonics, 3, 0), "spect_ref holds spect_cal's frequencies");
    EXPECT_DEATH(SpectAlgoCohWithRef(&s.u, &s.i, 4, 0), "idx_ch_ref < spect_ref->DoGetBuffChNum\\(\\)");
    EXPECT_DEATH(SpectAlgoWeight(&s.u, 0, 3, SPECT_WEIGHT_PLAIN), "cal_num>idx_cal_end");
    EXPECT_DEATH(SpectAlgoWeight(&s.u, 0, 2, 3), "Assertion failed: 0, file");
}
