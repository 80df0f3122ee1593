/*
 * Checks a coil response model, the fit that recovers its A, LC and RC from complex values over
 * frequency, and the rule that accepts or rejects a fit. The round trips make exact data with
 * ClxModelValue, expect ClxFitModel to give the parameters back with an error near zero, and in
 * one test let ClxFitHolds judge that error against the size of the data. Data no model can
 * follow, and empty input, cover the refusals.
 */
#include "processing/coil_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Fit {
    double A, LC, RC, err;
};

// Fits exact model data, so any error left over comes from the fit itself. The frequencies are
// powers of two, which the cast to float keeps exactly.
Fit FitOf(double A, double LC, double RC)
{
    std::vector<double> f = {1, 2, 4, 8, 16};
    std::vector<std::complex<double>> v;
    for (double x : f)
        v.push_back(ClxModelValue(A, LC, RC, static_cast<float>(x)));
    Fit r;
    r.err = ClxFitModel(f, v, &r.A, &r.LC, &r.RC);
    return r;
}

TEST(CoilModel, FitFindsTheParametersBack)
{
    const struct {
        double A, LC, RC;
    } rows[] = {
        {10.0, 0.5, 2.0},
        {10.0, 0.0, 2.0}, // best at the low bound of LC: it must stay reachable
        {4.0, 0.0, 0.0},  // two parameters at their low bound
    };
    for (const auto &r : rows) {
        const Fit fit = FitOf(r.A, r.LC, r.RC);
        EXPECT_NEAR(fit.A, r.A, 1e-3) << r.A << " " << r.LC << " " << r.RC;
        EXPECT_NEAR(fit.LC, r.LC, 1e-3) << r.A << " " << r.LC << " " << r.RC;
        EXPECT_NEAR(fit.RC, r.RC, 1e-3) << r.A << " " << r.LC << " " << r.RC;
        EXPECT_LT(fit.err, 1e-3);
        EXPECT_GE(fit.LC, 0.0);
        EXPECT_GE(fit.RC, 0.0);
    }
}

TEST(CoilModel, PointsThatAreNoNumbersAreLeftOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *what;
        size_t at; // inserted before the model's point at
        double f;
        std::complex<double> v;
    } rows[] = {
        {"value first", 0, 3.0, {nan, 0.0}},
        {"value later", 3, 3.0, {0.0, nan}},
        {"infinite value", 5, 3.0, {inf, 1.0}},
        {"frequency", 2, nan, {1.0, 1.0}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<double> f = {1, 2, 4, 8, 16};
        std::vector<std::complex<double>> v;
        for (double x : f)
            v.push_back(ClxModelValue(10.0, 0.5, 2.0, static_cast<float>(x)));
        // Both vectors grow at the same index, so each frequency keeps its own value; at 5 the
        // point goes behind the last one.
        f.insert(f.begin() + static_cast<long>(r.at), r.f);
        v.insert(v.begin() + static_cast<long>(r.at), r.v);
        Fit fit;
        fit.err = ClxFitModel(f, v, &fit.A, &fit.LC, &fit.RC);
        EXPECT_NEAR(fit.A, 10.0, 1e-3);
        EXPECT_NEAR(fit.LC, 0.5, 1e-3);
        EXPECT_NEAR(fit.RC, 2.0, 1e-3);
        EXPECT_LT(fit.err, 1e-3);
        // The bad point is still in f and v here, so the acceptance rule has to skip it as well:
        // one NaN in its level would make the comparison false.
        EXPECT_TRUE(ClxFitHolds(f, v, fit.err));
    }
}

TEST(CoilModel, AFitHoldsWithinATenthOfTheRecords)
{
    // Amplitudes of 1.2 to 4.9 at 1 to 32 Hz that no model of this form comes near.
    const std::vector<double> f = {1, 2, 4, 8, 16, 32};
    const double amp[] = {4.9, 1.2, 4.4, 4.6, 2.4, 3.3};
    const double ph[] = {-2.5, -2.3, 0.7, -2.2, -1.6, 1.0};
    std::vector<std::complex<double>> v;
    for (size_t k = 0; k < f.size(); ++k)
        v.push_back(std::polar(amp[k], ph[k]));
    double A, LC, RC;
    const double rms = ClxFitModel(f, v, &A, &LC, &RC);
    EXPECT_NEAR(rms, 3.5, 0.05);
    double level = 0.0;
    EXPECT_FALSE(ClxFitHolds(f, v, rms, &level));
    // The level is the root mean square of the amplitudes: their squares add up to 82.62, and
    // sqrt(82.62 / 6) is 3.71. An error of 3.5 is about 0.94 of that.
    EXPECT_NEAR(level, 3.7, 0.05);

    // The bound itself holds, just above it does not; no point, zeros or an error that is no number
    // never hold.
    EXPECT_TRUE(ClxFitHolds(f, v, CLX_FIT_MAX_REL_ERROR * level));
    EXPECT_FALSE(ClxFitHolds(f, v, CLX_FIT_MAX_REL_ERROR * level * 1.001));
    EXPECT_FALSE(ClxFitHolds({}, {}, 0.0));
    // Here error and bound are both 0, so a plain "not above the bound" would accept it.
    EXPECT_FALSE(ClxFitHolds({1, 2}, {0.0, 0.0}, 0.0));
    EXPECT_FALSE(ClxFitHolds(f, v, std::numeric_limits<double>::quiet_NaN()));
}

TEST(CoilModel, NoPointsIsTheZeroModel)
{
    // Starting at 1 shows that the fit writes all three results even without data.
    double A = 1, LC = 1, RC = 1;
    EXPECT_EQ(ClxFitModel({}, {}, &A, &LC, &RC), 0.0);
    EXPECT_EQ(A, 0.0);
    EXPECT_EQ(LC, 0.0);
    EXPECT_EQ(RC, 0.0);
}

TEST(CoilModel, ValuesAgainstTheirFormulas)
{
    const std::complex<double> i(0, 1);
    const std::complex<double> n = ClxNominalValue(32.0, 500.0);
    const std::complex<double> want = 0.64 * i / ((1.0 + i) * (1.0 + 0.0008 * i)) * 1000.0 / 500.0;
    EXPECT_NEAR(std::abs(n - want), 0.0, 1e-12);
    // |i / (1 + i)| is 0.7071, and 0.64 times that is 0.4525; the 0.0008 term changes the
    // amplitude by less than 1e-6.
    EXPECT_NEAR(std::abs(n), 0.4525 * 2.0, 1e-3);

    // A f / (RC f - i (1 - LC f^2)) at f 2: 10 * 2 / (4 - i (1 - 2)) = 20 / (4 + i).
    EXPECT_NEAR(std::abs(ClxModelValue(10.0, 0.5, 2.0, 2.0f) - 20.0 / (4.0 + i)), 0.0, 1e-12);
    const double level = std::abs(ClxModelValue(10.0, 0.5, 2.0, 1.0f));
    const double at = ClxModelLevelFreq(10.0, 0.5, 2.0, level);
    // The amplitude rises up to f = sqrt(2), where LC f^2 is 1, so the frequency found must lie at
    // 1 or just above it to reach the level.
    EXPECT_NEAR(at, 1.0, 0.0021);
    EXPECT_GE(std::abs(ClxModelValue(10.0, 0.5, 2.0, static_cast<float>(at))), level);
    // The amplitude peaks at A / RC = 5, so 1e9 is never reached and 0 reports that.
    EXPECT_EQ(ClxModelLevelFreq(10.0, 0.5, 2.0, 1e9), 0.0);
}

} // namespace
