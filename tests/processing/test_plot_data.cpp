/*
 * Checks the plotting helpers that turn measured series into drawable curves, tick marks, number
 * texts and axis ranges, against results worked out by hand. The signed logarithm ties several
 * tests together: it is linear up to a threshold and logarithmic beyond it, and curve preparation,
 * the inverse and the ticks are all held to that one mapping. Rescaling and sorting edit their
 * arguments through pointers, so their tests hand over local copies and leave the table rows
 * intact.
 */
#include "processing/plot_data.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The tolerance is absolute (1e-12) for wanted values up to magnitude 1 and relative above, so a
// curve holding FLT_MAX can be compared by the same rule as one holding 0.1.
void expect_near_all(const Vec &got, const Vec &want, const char *what)
{
    // A size mismatch must stop here, or the loop could index past the end of want. ASSERT returns
    // from this helper only, so the calling test goes on to its next comparison.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12 * std::max(1.0, std::fabs(want[i]))) << what << "[" << i << "]";
}

TEST(PlotData, CurvePreparation)
{
    // With the threshold at 1e-4, 0.001 lies one decade above it: 0.1 for the linear band plus
    // log10(10) gives 1.1.
    const double t1 = PlotSignedLog(0.001, PLOT_SLOG_K); // 1.1
    struct Row {
        const char *name;
        Vec x, y, err;
        bool x_log;
        int y_type;
        Vec want_x, want_y, want_minus, want_plus;
        int refused;
    };
    // The last column, refused, is the one-based position of the first refused point in the input,
    // 0 when none is. It counts points dropped in front: with x = -1, 0, 2, 3 on a log axis and a
    // NaN in y[3], one point remains but refused is 4. On a log y axis, 10 with error 10 reaches
    // up to 20, a factor of 2, so the lower limb ends at 10 / 2 = 5 and is 5 long. On signed log,
    // 0.001 with error 0.0009 reaches down to 0.0001, which maps to 0.1, so that limb is 1.1 -
    // 0.1.
    const Row rows[] = {
        {"unequal lengths pair up to the shorter", {1, 2, 3}, {4, 5}, {}, false, PLOT_Y_LINEAR, {1, 2}, {4, 5}, {}, {}, 0},
        {"errors of another length draw no bars", {1, 2}, {3, 4}, {1}, false, PLOT_Y_LINEAR, {1, 2}, {3, 4}, {}, {}, 0},
        {"empty vectors", {}, {}, {}, false, PLOT_Y_LINEAR, {}, {}, {}, {}, 0},
        {"empty vectors on log axes", {}, {}, {}, true, PLOT_Y_LOG, {}, {}, {}, {}, 0},
        {"log x drops the points before the first positive x; a NaN y ends the curve",
         {-1, 0, 2, 3}, {1, 2, 3, kNaN}, {1, 1, 1, 1}, true, PLOT_Y_LINEAR, {2}, {3}, {1}, {1}, 4},
        {"log x without a positive x keeps every point", {-1, 0}, {1, 2}, {}, true, PLOT_Y_LINEAR, {-1, 0}, {1, 2}, {}, {}, 0},
        {"a linear x keeps points at and below 0", {-1, 0, 2}, {1, 2, 3}, {}, false, PLOT_Y_LINEAR, {-1, 0, 2}, {1, 2, 3}, {}, {}, 0},
        {"NaN at x[2] of five points", {1, 2, kNaN, 4, 5}, {1, 2, 3, 4, 5}, {}, false, PLOT_Y_LINEAR, {1, 2}, {1, 2}, {}, {}, 3},
        {"+inf refused", {1, 2, 3}, {1, kInf, 3}, {}, false, PLOT_Y_LINEAR, {1}, {1}, {}, {}, 2},
        {"-inf refused first", {-kInf, 2}, {1, 2}, {}, false, PLOT_Y_LINEAR, {}, {}, {}, {}, 1},
        {"1e39 beyond the float range", {1, 1e39}, {1, 2}, {}, false, PLOT_Y_LINEAR, {1}, {1}, {}, {}, 2},
        {"-1e39 beyond the float range", {1, 2}, {-1e39, 2}, {}, false, PLOT_Y_LINEAR, {}, {}, {}, {}, 1},
        {"the largest float is drawn", {1}, {FLT_MAX}, {}, false, PLOT_Y_LINEAR, {1}, {FLT_MAX}, {}, {}, 0},
        {"a NaN error keeps the points, drops the bars", {1, 2, 3}, {1, 2, 3}, {0.1, kNaN, 0.3}, false, PLOT_Y_LINEAR,
         {1, 2, 3}, {1, 2, 3}, {}, {}, 2},
        {"an error refused after a value refusal is never looked at", {1, 2, 3}, {1, kNaN, 3}, {1, 1, kNaN}, false,
         PLOT_Y_LINEAR, {1}, {1}, {1}, {1}, 2},
        {"a linear axis takes the error's magnitude", {1}, {10}, {-2}, false, PLOT_Y_LINEAR, {1}, {10}, {2}, {2}, 0},
        {"a log y bar is symmetric in log scale", {1}, {10}, {10}, false, PLOT_Y_LOG, {1}, {10}, {5}, {10}, 0},
        {"a log y point at 0 without error", {1}, {0}, {0}, false, PLOT_Y_LOG, {1}, {0}, {0}, {0}, 0},
        {"signed log transforms values and both limbs", {1, 2}, {0.001, -0.001}, {0.0009, 0.0009}, false,
         PLOT_Y_SIGNED_LOG, {1, 2}, {t1, -t1},
         {t1 - 0.1, -t1 - PlotSignedLog(-0.0019, PLOT_SLOG_K)},
         {PlotSignedLog(0.0019, PLOT_SLOG_K) - t1, t1 - 0.1}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const PlotCurve c = PlotPrepareCurve(r.x, r.y, r.err, r.x_log, r.y_type, PLOT_SLOG_K);
        expect_near_all(c.x, r.want_x, "x");
        expect_near_all(c.y, r.want_y, "y");
        expect_near_all(c.err_minus, r.want_minus, "minus");
        expect_near_all(c.err_plus, r.want_plus, "plus");
        EXPECT_EQ(c.refused, r.refused);
    }
}

// Within the threshold of 1e-4 the result is proportional, reaching 0.1 at the edge, so 5e-5 gives
// 0.05. Beyond it the result is 0.1 + log10(|v| / k) with the sign of v, so -1e-2 gives -(0.1 + 2)
// = -2.1.
TEST(PlotData, SignedLogAndItsInverse)
{
    const double k = PLOT_SLOG_K;
    struct Row {
        double v, t;
    } rows[] = {
        {0, 0}, {1e-4, 0.1}, {-1e-4, -0.1}, {5e-5, 0.05}, {1e-3, 1.1}, {-1e-3, -1.1}, {1e-2, 2.1}, {-1e-2, -2.1},
    };
    for (const Row &r : rows) {
        EXPECT_NEAR(PlotSignedLog(r.v, k), r.t, 1e-12) << r.v;
        EXPECT_NEAR(PlotSignedLogInv(r.t, k), r.v, 1e-16) << r.t;
    }
    // Continuous where the linear band meets the logarithm.
    EXPECT_NEAR(PlotSignedLog(std::nextafter(k, 1.0), k), 0.1, 1e-12);

    // The factor 7.3 steps through 60 decades without landing on round powers of ten, visiting
    // both the linear band and the logarithm. That makes 70 magnitudes with two signs each, and
    // the tolerance is relative because the values span so wide a range.
    int checked = 0;
    for (double mag = 1e-30; mag < 1e30; mag *= 7.3) {
        for (double v : {mag, -mag}) {
            const double back = PlotSignedLogInv(PlotSignedLog(v, k), k);
            EXPECT_NEAR(back, v, 1e-12 * std::fabs(v)) << v;
            ++checked;
        }
    }
    // Guards against a loop that ends early and would pass without having checked anything.
    EXPECT_GT(checked, 60);
    // Another threshold moves the band.
    EXPECT_NEAR(PlotSignedLog(0.5, 0.5), 0.1, 1e-12);
    EXPECT_NEAR(PlotSignedLogInv(PlotSignedLog(-123.0, 0.5), 0.5), -123.0, 1e-10);
}

TEST(PlotData, SignedLogTicks)
{
    const std::vector<PlotTick> ticks = PlotSignedLogTicks(PLOT_SLOG_K);
    ASSERT_EQ(ticks.size(), size_t(PLOT_SLOG_TICKS));
    // 21 ticks a side plus the zero: the threshold itself, then the 20 decades from 1e-4 to 1e15.
    // Since this threshold is itself a power of ten, it appears twice on each side, at 19 and 20
    // and at 22 and 23.
    ASSERT_EQ(ticks.size(), 43u);
    const std::vector<std::pair<size_t, std::string>> labels = {
        {0, "-1e+15"}, {1, "-1e+14"}, {9, "-1e+06"}, {10, "-100000"}, {18, "-0.001"}, {19, "-0.0001"},
        {20, "-0.0001"}, {21, "0"}, {22, "0.0001"}, {23, "0.0001"}, {24, "0.001"}, {42, "1e+15"},
    };
    for (const auto &l : labels)
        EXPECT_EQ(ticks[l.first].label, l.second) << l.first;
    // 1e15 is 19 decades above 1e-4, so its tick sits at 0.1 + 19 = 19.1, mirrored below zero.
    EXPECT_NEAR(ticks[0].pos, -19.1, 1e-9);
    EXPECT_NEAR(ticks[20].pos, -0.1, 1e-12);
    EXPECT_EQ(ticks[21].pos, 0.0);
    EXPECT_NEAR(ticks[42].pos, 19.1, 1e-9);
    for (size_t i = 1; i < ticks.size(); ++i) {
        // Less-or-equal rather than strictly less, because the threshold and the first decade
        // share one position here.
        EXPECT_LE(ticks[i - 1].pos, ticks[i].pos) << i;
        // Each label is the value under its tick.
        EXPECT_NEAR(PlotSignedLog(std::stod(ticks[i].label), PLOT_SLOG_K), ticks[i].pos, 1e-9) << i;
    }

    // A threshold that is no power of ten starts at the next decade up.
    const std::vector<PlotTick> odd = PlotSignedLogTicks(3e-4);
    // The count does not depend on the threshold: 3e-4 followed by the 20 decades 1e-3 to 1e16
    // again makes 21 a side, now without a duplicate.
    ASSERT_EQ(odd.size(), 43u);
    EXPECT_EQ(odd[0].label, "-1e+16");
    EXPECT_EQ(odd[19].label, "-0.001");
    EXPECT_EQ(odd[20].label, "-0.0003");
    EXPECT_EQ(odd[22].label, "0.0003");
    EXPECT_EQ(odd[23].label, "0.001");

    // No scale can be built on a threshold that is zero, negative or not finite; the answer is an
    // empty list.
    for (double bad : {0.0, -1e-4, kNaN, kInf})
        EXPECT_TRUE(PlotSignedLogTicks(bad).empty()) << bad;
}

// Six significant digits, not six decimals: 123456 still fits as it is, while 1234567 needs a
// seventh digit and turns to an exponent with its mantissa rounded to 1.23457.
TEST(PlotData, NumberTextHasSixDigitsAndAPoint)
{
    struct Row {
        double v;
        const char *text;
    } rows[] = {
        {0, "0"}, {0.5, "0.5"}, {1234567, "1.23457e+06"}, {123456, "123456"}, {1e-5, "1e-05"}, {-2.5e-3, "-0.0025"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(PlotNumberText(r.v), r.text);
}

TEST(PlotData, RescaleRange)
{
    // The range 1 to 100 spans two decades; 5 percent of that, half at either end, is 0.05 decade,
    // so the limits move by a factor of 10^0.05.
    const double a = std::pow(10.0, 0.05); // log10(100) * 0.05 * 0.5
    // The linear rows follow the same split: 0 to 10 grows by 10 x 0.05 x 0.5 = 0.25 at either
    // end, -10 to 10 by 0.5. A fixed setting replaces both limits and ignores the data range.
    struct Row {
        const char *name;
        PlotAxisRange setting;
        bool log;
        double lower, upper;
        double want_lower, want_upper;
    } rows[] = {
        {"fixed", {true, -3, 7}, false, 1, 100, -3, 7},
        {"fixed wins over log", {true, 2, 5}, true, 1, 100, 2, 5},
        {"log widens geometrically", {false, 0, 0}, true, 1, 100, 1 / a, 100 * a},
        {"linear scales about the centre", {false, 0, 0}, false, 0, 10, -0.25, 10.25},
        {"linear across 0", {false, 0, 0}, false, -10, 10, -10.5, 10.5},
        {"log range that is not positive stays", {false, 0, 0}, true, -1, 100, -1, 100},
    };
    for (const Row &r : rows) {
        double lo = r.lower, up = r.upper;
        PlotRescaleRange(r.setting, r.log, PLOT_RESCALE_FACTOR, &lo, &up);
        EXPECT_NEAR(lo, r.want_lower, 1e-12) << r.name;
        EXPECT_NEAR(up, r.want_upper, 1e-12) << r.name;
    }
}

TEST(PlotData, SortByXRunsBetweenNaNs)
{
    using V = Vec;
    // A NaN in x acts as a wall: 5, 4, NaN, 2, 1 becomes 4, 5, NaN, 1, 2, with no point crossing
    // it. Because y holds the original positions, want_y shows both that y travels with x and that
    // equal x values keep their order.
    struct Row {
        const char *what;
        V x, want_x;
        V want_y; // y starts as 0, 1, 2, ...: the original position of each point
        bool err_along;
    } rows[] = {
        {"descending", {3, 2, 1}, {1, 2, 3}, {2, 1, 0}, true},
        {"equal x keep their order", {2, 1, 2, 1}, {1, 1, 2, 2}, {1, 3, 0, 2}, true},
        {"NaN stays, each side alone", {5, 4, kNaN, 2, 1}, {4, 5, kNaN, 1, 2}, {1, 0, 2, 4, 3}, true},
        {"NaN first and last", {kNaN, 3, 1, kNaN}, {kNaN, 1, 3, kNaN}, {0, 2, 1, 3}, true},
        {"infinities sort", {1, -kInf, kInf, 0}, {-kInf, 0, 1, kInf}, {1, 3, 0, 2}, true},
        {"short err stays", {2, 1}, {1, 2}, {1, 0}, false},
        {"empty", {}, {}, {}, true},
    };
    for (const Row &r : rows) {
        V x = r.x, y(r.x.size()), err;
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = double(i);
        // An err of the same length must be permuted exactly like y; a single 7 is of another
        // length in the rows that use it and must come back untouched.
        err = r.err_along ? y : V{7};
        PlotSortByX(&x, &y, &err);
        ASSERT_EQ(x.size(), r.want_x.size()) << r.what;
        for (size_t i = 0; i < x.size(); ++i) {
            // NaN never compares equal, even to itself, so these places need a test of their own.
            if (std::isnan(r.want_x[i]))
                EXPECT_TRUE(std::isnan(x[i])) << r.what << " " << i;
            else
                EXPECT_EQ(x[i], r.want_x[i]) << r.what << " " << i;
        }
        EXPECT_EQ(y, r.want_y) << r.what;
        EXPECT_EQ(err, r.err_along ? r.want_y : V{7}) << r.what;
    }
}

} // namespace
