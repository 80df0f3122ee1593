// Expected values below were worked out by hand or with a separate python3 script, never with the
// routines under test.
#include "foundation/algo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// The tolerance is absolute, so parts whose true value is 0 can be checked too: cos(pi/2) comes
// out near 6e-17 and passes.
void expect_complex(const complex_t &z, double re, double im, double tol = 1e-12)
{
    EXPECT_NEAR(z.re, re, tol);
    EXPECT_NEAR(z.im, im, tol);
}

TEST(Complex, Arithmetic)
{
    const complex_t a{1, 2};
    const complex_t b{3, -4};
    complex_t r;
    complex_add(&a, &b, &r);
    expect_complex(r, 4, -2);
    complex_sub(&a, &b, &r);
    expect_complex(r, -2, 6);
    complex_mul(&a, &b, &r);
    expect_complex(r, 11, 2);
    complex_mul_conj(&a, &b, &r); // (1+2i)(3+4i)
    expect_complex(r, -5, 10);
    complex_div(&a, &b, &r); // (-5+10i)/25
    expect_complex(r, -0.2, 0.4);
    complex_scale(&b, 2.0, &r);
    expect_complex(r, 6, -8);
    complex_div_real(&b, 2.0, &r);
    expect_complex(r, 1.5, -2);
    EXPECT_DOUBLE_EQ(complex_abs(&b), 5.0);
    EXPECT_DOUBLE_EQ(complex_abs2(&b), 25.0);

    complex_t acc{1, 1};
    complex_acc(&b, &acc);
    expect_complex(acc, 4, -3);
    complex_acc_sub(&a, &acc);
    expect_complex(acc, 3, -5);
}

// Results may be written over an input: both parts must be computed before either is stored.
TEST(Complex, OutputMayAliasInput)
{
    complex_t a{1, 2};
    const complex_t b{3, -4};
    // If the real part were stored first, the imaginary part would pick it up: 11 * -4 + 2 * 3 =
    // -38 instead of 1 * -4 + 2 * 3 = 2.
    complex_mul(&a, &b, &a);
    expect_complex(a, 11, 2);

    complex_t c{1, 2};
    complex_mul_conj(&c, &b, &c);
    expect_complex(c, -5, 10);

    complex_t d{1, 2};
    complex_div(&d, &b, &d);
    expect_complex(d, -0.2, 0.4);
}

TEST(Complex, ArgQuadrantsAndAxes)
{
    struct Row {
        double re, im, arg;
    };
    // On the negative real axis the argument is +pi, while a point just below it gives about -pi +
    // 0.0001, a jump of nearly a full turn. Zero has no direction and gives 0.
    const Row rows[] = {
        {-1, 0, kPi},
        {-1, -0.0001, -3.1414926535901264},
        {0, 0, 0},
        {0, 2, kPi / 2},
        {0, -2, -kPi / 2},
        {1, 1, kPi / 4},
        {-1, 1, 2.356194490192345},
        {-1, -1, -2.356194490192345},
        {2, 0, 0},
    };
    for (const Row &r : rows) {
        const complex_t z{r.re, r.im};
        EXPECT_NEAR(complex_arg(&z), r.arg, 1e-12) << r.re << "," << r.im;
    }
}

TEST(Complex, PolarMeansAndPrint)
{
    complex_t z;
    complex_polar(&z, 2.0, kPi / 2);
    expect_complex(z, 0, 2);

    const complex_t v[] = {{1, 2}, {3, -4}};
    complex_t m;
    complex_mean(v, 2, &m);
    expect_complex(m, 2, -1);

    // Arguments 0 and pi average to pi/2: no unwrapping.
    const complex_t w[] = {{1, 0}, {-1, 0}};
    double mean_abs = 0;
    double mean_arg = 0;
    // Magnitudes and arguments are averaged separately, so the magnitude is 1 although the complex
    // mean of 1 and -1 is 0.
    complex_mean_polar(w, 2, &mean_abs, &mean_arg);
    EXPECT_DOUBLE_EQ(mean_abs, 1.0);
    EXPECT_NEAR(mean_arg, kPi / 2, 1e-12);

    struct Row {
        complex_t z;
        const char *text;
    };
    // The sign is printed before the i and the imaginary part without it. An imaginary part of 0
    // is left out together with the closing space.
    const Row rows[] = {
        {{1.5, -2}, " 1.500000 - i * 2.000000 "},
        {{-1, 0.25}, " -1.000000 + i * 0.250000 "},
        {{1, 0}, " 1.000000"},
    };
    for (const Row &r : rows) {
        testing::internal::CaptureStdout();
        complex_print(&r.z);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.text);
    }
}

TEST(Stats, PlainForms)
{
    const float x[] = {2, 4, 4, 4, 5, 5, 7, 9};
    const int n = 8;
    EXPECT_FLOAT_EQ(algo_sum(x, n), 40.0f);
    EXPECT_FLOAT_EQ(algo_mean(x, n), 5.0f);
    // The squared deviations from 5 add up to 32, and the root of 32 / 8 is 2; dividing by n - 1
    // would give 2.14. About 3 the squares add up to 64, and the root of 64 / 8 is 2.828.
    EXPECT_FLOAT_EQ(algo_std_dev(x, n), 2.0f); // population form
    EXPECT_FLOAT_EQ(algo_rms_about(x, n, 3.0f), 2.8284271f);

    const double xd[] = {2, 4, 4, 4, 5, 5, 7, 9};
    EXPECT_DOUBLE_EQ(algo_sum_d(xd, n), 40.0);
    EXPECT_DOUBLE_EQ(algo_mean_d(xd, n), 5.0);
    EXPECT_FLOAT_EQ(algo_std_dev_d(xd, n), 2.0f);
    EXPECT_FLOAT_EQ(algo_rms_about_d(xd, n, 3.0), 2.8284271f);

    AlgoStats s;
    algo_stats(x, n, &s);
    EXPECT_FLOAT_EQ(s.min, 2.0f);
    EXPECT_FLOAT_EQ(s.max, 9.0f);
    EXPECT_FLOAT_EQ(s.mean, 5.0f);
    EXPECT_FLOAT_EQ(s.std_dev, 2.0f);
    EXPECT_EQ(s.count, 8);

    EXPECT_FLOAT_EQ(algo_sum(x, 0), 0.0f);
    EXPECT_FLOAT_EQ(algo_sum(x, -3), 0.0f);
    // The mean of no values is NaN, unlike the sum above and the extremes below, which give 0.
    // Callers of the mean must check the count themselves.
    EXPECT_TRUE(std::isnan(algo_mean(x, 0)));
}

TEST(Stats, WeightedForms)
{
    const float x[] = {1, 2, 3};
    const float w[] = {1, 1, 2};
    // (1 + 2 + 2 * 3) / 4 = 2.25. In the deviation the weights enter squared: (1.5625 + 0.0625 + 4
    // * 0.5625) / (1 + 1 + 4) = 0.6458, whose root is 0.8036. Plain weights would give 0.829.
    EXPECT_FLOAT_EQ(algo_weighted_mean(x, w, 3), 2.25f);
    EXPECT_FLOAT_EQ(algo_weighted_std_dev(x, w, 3, 2.25f), 0.80363756f);
}

TEST(Stats, ExtremesAndEmptyInput)
{
    const float x[] = {-7, 3, 5};
    const double xd[] = {-7, 3, 5};
    EXPECT_FLOAT_EQ(algo_max(x, 3), 5.0f);
    EXPECT_DOUBLE_EQ(algo_max_d(xd, 3), 5.0);
    EXPECT_FLOAT_EQ(algo_min(x, 3), -7.0f);
    EXPECT_FLOAT_EQ(algo_max_abs(x, 3), 7.0f);

    // No values: 0 rather than a read before the array.
    EXPECT_FLOAT_EQ(algo_max(nullptr, 0), 0.0f);
    EXPECT_DOUBLE_EQ(algo_max_d(nullptr, 0), 0.0);
    EXPECT_FLOAT_EQ(algo_min(nullptr, 0), 0.0f);
    EXPECT_FLOAT_EQ(algo_max_abs(nullptr, 0), 0.0f);
}

TEST(Stats, Median)
{
    struct Row {
        std::vector<float> x;
        float median;
    };
    // The result is element n / 2 of the descending order. An even count takes no mean of the two
    // middle values, so 1 2 3 4 gives 2 and not 2.5; an empty array gives 0.
    const Row rows[] = {
        {{1, 5, 3}, 3},
        {{1, 2, 3, 4}, 2}, // descending 4 3 2 1, element 2
        {{7}, 7},
        {{}, 0},
        {{-1, -9, 4, 4, 0}, 0},
    };
    for (const Row &r : rows) {
        std::vector<float> copy = r.x;
        EXPECT_FLOAT_EQ(algo_median(copy.data(), static_cast<int>(copy.size())), r.median);
        EXPECT_EQ(copy, r.x) << "median must not reorder its input";
    }
}

TEST(Stats, CorrelationCoefficient)
{
    const float x[] = {1, 2, 3, 4};
    const float up[] = {2, 4, 6, 8};
    const float down[] = {8, 6, 4, 2};
    const float mixed[] = {1, 3, 2, 4};
    EXPECT_FLOAT_EQ(algo_corr_coef(x, up, 4), 1.0f);
    EXPECT_FLOAT_EQ(algo_corr_coef(x, down, 4), -1.0f);
    // The deviations are -1.5 -0.5 0.5 1.5 and -1.5 0.5 -0.5 1.5. Their products add up to 4 and
    // each sum of squares is 5, hence 4 / 5.
    EXPECT_FLOAT_EQ(algo_corr_coef(x, mixed, 4), 0.8f);
}

TEST(Sort, BubbleSortCarriesIndex)
{
    struct Row {
        bool descending;
        std::vector<float> sorted;
        std::vector<int> index;
    };
    // index[i] is the place in the input 3 1 2 3 from which sorted value i came. Equal values keep
    // their input order in both directions: the 3 from place 0 stays ahead of the 3 from place 3.
    const Row rows[] = {
        {false, {1, 2, 3, 3}, {1, 2, 0, 3}},
        {true, {3, 3, 2, 1}, {0, 3, 2, 1}},
    };
    for (const Row &r : rows) {
        std::vector<float> x = {3, 1, 2, 3};
        std::vector<int> index(4, -1);
        algo_bubble_sort(x.data(), 4, r.descending, index.data());
        EXPECT_EQ(x, r.sorted);
        EXPECT_EQ(index, r.index);

        std::vector<float> y = {3, 1, 2, 3};
        algo_sort(y.data(), 4, r.descending);
        EXPECT_EQ(y, r.sorted);
    }
}

TEST(Tolerance, SearchesAndComparisons)
{
    const float x[] = {1, 2, 3};
    EXPECT_EQ(algo_find_near(x, 3, 2.05f, 0.1f), 1);
    EXPECT_EQ(algo_find_near(x, 3, 2.05f, 0.01f), -1);
    EXPECT_EQ(algo_find_near(x, 3, 2.5f, 0.5f), -1); // bounds are strict

    // The first match wins, not the nearest: 105 at index 1 is returned although 101 is closer to
    // 100. The tolerance is a fraction, so 0.001 allows a distance of only 0.1.
    const float y[] = {50, 105, 101};
    EXPECT_EQ(algo_find_rel(100, y, 3, 0.05f), 1); // |100-105| <= 5: bound included
    EXPECT_EQ(algo_find_rel(100, y, 3, 0.001f), -1);
    EXPECT_EQ(algo_find_rel(100, y, 0, 1.0f), -1);
    EXPECT_EQ(algo_find_rel(100, y, -1, 1.0f), -1);

    EXPECT_TRUE(algo_in_range(1.4f, 1.0f, 0.5f));
    EXPECT_FALSE(algo_in_range(1.5f, 1.0f, 0.5f));
    EXPECT_FALSE(algo_in_range(0.5f, 1.0f, 0.5f));
    EXPECT_TRUE(algo_in_rel_tol(100, 105, 0.05f));
    EXPECT_FALSE(algo_in_rel_tol(100, 105.5f, 0.05f));
}

TEST(Conversions, Table)
{
    // The difference is divided by the first argument, |4 - 3| / 4. The largest float on either
    // side gives that same float back and no ratio.
    EXPECT_FLOAT_EQ(algo_rel_diff(4, 3), 0.25f);
    EXPECT_EQ(algo_rel_diff(3.4028235e38f, 1), 3.4028235e38f);
    EXPECT_EQ(algo_rel_diff(1, 3.4028235e38f), 3.4028235e38f);

    struct Row {
        double x;
        int n;
    };
    // Halves go away from zero, so -0.5 gives -1. Values beyond the int range stop at its ends and
    // NaN gives 0; a plain cast of these would be undefined behaviour.
    const Row rounding[] = {
        {2.5, 3}, {-2.5, -3}, {2.4, 2}, {-2.4, -2}, {0.0, 0}, {0.49, 0}, {-0.5, -1},
        {1e12, 2147483647}, {-1e12, -2147483647 - 1}, {NAN, 0},
    };
    for (const Row &r : rounding)
        EXPECT_EQ(algo_nearest_int(r.x), r.n) << r.x;

    EXPECT_EQ(algo_div_ceil(7, 2), 4u);
    EXPECT_EQ(algo_div_ceil(8, 2), 4u);
    EXPECT_EQ(algo_div_ceil(0, 5), 0u);
    EXPECT_EQ(algo_div_ceil(7, 0), 0u);

    EXPECT_FLOAT_EQ(algo_deg2rad(180), 3.14159265f);
    EXPECT_FLOAT_EQ(algo_rad2deg(3.14159265f / 2), 90.0f);
}

TEST(Phase, UnwrapDiffAndMeans)
{
    // The first argument is the reference, and the second moves by whole turns until it lies
    // within pi of it: -3 + 2 pi = 3.283. It may take several turns: 20 - 3 * 2 pi = 1.150.
    EXPECT_NEAR(algo_phase_unwrap(3.0f, -3.0f), 3.2831853, 1e-6);
    EXPECT_NEAR(algo_phase_unwrap(-3.0f, 3.0f), -3.2831853, 1e-6);
    EXPECT_NEAR(algo_phase_unwrap(0.0f, 20.0f), 20.0 - 6 * kPi, 1e-5);
    EXPECT_FLOAT_EQ(algo_phase_unwrap(1.0f, 1.5f), 1.5f); // already within half a turn
    // First minus second, brought within half a turn: -3 - 3 + 2 pi = 0.283. For the mean of two,
    // -3 becomes 3.283 next to 2.9, and half their sum is 3.0916.
    EXPECT_NEAR(algo_phase_diff(-3.0f, 3.0f), 0.2831853, 1e-6);
    EXPECT_NEAR(algo_phase_mean2(2.9f, -3.0f), 3.0915927, 1e-6);

    // 3.1 and -3.1 lie 0.083 apart across the cut: their mean is near +-pi, not 0.
    const float across[] = {3.1f, -3.1f};
    // The mean may come out on either side of the cut, as nearly +pi or -pi, so only its size is
    // compared.
    EXPECT_NEAR(std::fabs(algo_phase_mean(across, 2)), kPi, 1e-5);
    EXPECT_NEAR(algo_phase_std_dev(across, 2), 0.0415927, 1e-5);
    EXPECT_FLOAT_EQ(algo_phase_mean(across, 0), 0.0f);

    // Next to -3.1 the value 3.1 counts as -3.1832, so the mean is (-3.1832 + 3 * -3.1) / 4 =
    // -3.1208. The deviation again squares the weights, 1 and 9, and divides by their sum 10.
    const float w[] = {1, 3};
    EXPECT_NEAR(algo_phase_weighted_mean(across, w, 2), -3.1207963, 1e-5);
    // Deviations from m = -3.1207963 after unwrapping: 3.1 -> -3.1831853 (-0.062389), -3.1 (0.020796).
    EXPECT_NEAR(algo_phase_weighted_std_dev(across, w, 2, -3.1207963f),
                std::sqrt((0.0623890 * 0.0623890 + 9 * 0.0207963 * 0.0207963) / 10), 1e-5);
}

TEST(Phase, HalfTurnWrapAndHighToLow)
{
    // The shift is pi and not a full turn, so 2 becomes -1.1416 and angles half a turn apart are
    // treated as equal.
    EXPECT_NEAR(algo_wrap_half_pi(2.0f), 2.0 - kPi, 1e-6);
    EXPECT_NEAR(algo_wrap_half_pi(-2.0f), -2.0 + kPi, 1e-6);
    EXPECT_FLOAT_EQ(algo_wrap_half_pi(1.0f), 1.0f);

    // Both results agree with (second - ratio * first) / (ratio - 1), the second phase being
    // unwrapped about the first beforehand: (0.2 - 1) / 1 = -0.8, and with -3 moved to 3.2832,
    // (3.2832 - 9) / 2 = -2.8584.
    EXPECT_NEAR(algo_phase_h2l(0.5f, 0.2f, 2.0f), -0.8, 1e-6);
    EXPECT_NEAR(algo_phase_h2l(3.0f, -3.0f, 3.0f), -2.8584073, 1e-5);
}

// The arguments are x and y of A, B, M and N in turn. K is 2 pi over the size of 1/AM - 1/BM -
// 1/AN + 1/BN: the Wenner row gives 1/2 - 1/4 - 1/4 + 1/2 = 0.5 and so 4 pi, the dipoles 1/3 - 1/2
// - 1/4 + 1/3 = -1/12 and so 24 pi.
TEST(Geometry, ArrayFactors)
{
    // Wenner, a = 2: K = 2 pi a.
    EXPECT_NEAR(algo_geo_k(0, 0, 6, 0, 2, 0, 4, 0), 12.566370614359172, 1e-5);
    // Schlumberger AB/2 = 10, MN/2 = 1.
    EXPECT_NEAR(algo_geo_k(-10, 0, 10, 0, -1, 0, 1, 0), 155.50883635269483, 1e-4);
    // Dipole-dipole: the sum is negative, the factor still positive.
    EXPECT_NEAR(algo_geo_k(0, 0, 1, 0, 3, 0, 4, 0), 75.398223686155, 1e-4);
    // Pole-dipole with the far electrode at (1e6, 1e6).
    EXPECT_NEAR(algo_geo_k_pole(0, 0, 1, 0, 2, 0), 12.566370614350285, 1e-5);
}

// A geometry that gives a factor of 0 (an electrode on a current electrode) or an infinite one (M and
// N with no voltage between them) has no factor: K is no number, and the check says why.
TEST(Geometry, DegenerateElectrodesGiveNoFactor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The voltage vanishes in two ways: a pair mirrored across AB has AM = AN and BM = BN, while
    // points on the middle line have AM = BM and AN = BN. Either way the four reciprocals cancel.
    const struct {
        const char *what;
        float p[8]; // A, B, M, N
        int fault;
    } rows[] = {
        {"Schlumberger", {-10, 0, 10, 0, -1, 0, 1, 0}, ALGO_GEO_OK},
        {"M at A", {-10, 0, 10, 0, -10, 0, 1, 0}, ALGO_GEO_M_AT_SOURCE},
        {"M at B", {-10, 0, 10, 0, 10, 0, 1, 0}, ALGO_GEO_M_AT_SOURCE},
        {"N at B", {-10, 0, 10, 0, 1, 0, 10, 0}, ALGO_GEO_N_AT_SOURCE},
        {"M at N", {-10, 0, 10, 0, 3, 2, 3, 2}, ALGO_GEO_M_AT_N},
        {"M and N mirrored across AB", {-10, 0, 10, 0, 2, 5, 2, -5}, ALGO_GEO_NO_VOLTAGE},
        {"M and N on the middle line", {-10, 0, 10, 0, 0, 1, 0, 7}, ALGO_GEO_NO_VOLTAGE},
        {"a coordinate no number", {-10, 0, 10, 0, nan, 0, 1, 0}, ALGO_GEO_NOT_FINITE},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const float *p = r.p;
        // The check and the factor must agree in each row: a fault comes with a NaN factor, and
        // only the sound layout gives a usable one.
        EXPECT_EQ(algo_geo_check(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]), r.fault);
        const float k = algo_geo_k(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        EXPECT_EQ(algo_geo_k_usable(k), r.fault == ALGO_GEO_OK) << k;
        if (r.fault != ALGO_GEO_OK) {
            EXPECT_TRUE(std::isnan(k)) << k;
        }
    }
    // The pole array: M at A, and a sound one.
    EXPECT_EQ(algo_geo_check_pole(0, 0, 0, 0, 2, 0), ALGO_GEO_M_AT_SOURCE);
    EXPECT_TRUE(std::isnan(algo_geo_k_pole(0, 0, 0, 0, 2, 0)));
    EXPECT_EQ(algo_geo_check_pole(0, 0, 1, 0, 2, 0), ALGO_GEO_OK);
    for (float k : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), nan})
        EXPECT_FALSE(algo_geo_k_usable(k)) << k;
}

TEST(Transform, DftBinOfPureTones)
{
    const int n = 64;
    const int k = 5;
    std::vector<double> sine(n), tone(n);
    for (int i = 0; i < n; ++i) {
        const double theta = 2 * kPi * k * i / n;
        sine[static_cast<size_t>(i)] = std::sin(theta);
        tone[static_cast<size_t>(i)] = 3 * std::cos(theta + 0.7);
    }
    complex_t z;
    // The bin is scaled by 2 / n, so its magnitude is the amplitude of the tone. Its angle is the
    // phase of a cosine: a sine lags by a quarter turn and gives -i, and the second tone gives 3
    // at angle 0.7.
    algo_dft_bin(&z, sine.data(), n, k);
    expect_complex(z, 0, -1);
    EXPECT_NEAR(complex_abs(&z), 1.0, 1e-12);

    algo_dft_bin(&z, tone.data(), n, k);
    expect_complex(z, 3 * std::cos(0.7), 3 * std::sin(0.7));

    algo_dft_bin(&z, sine.data(), n, k + 1); // a neighbouring bin sees nothing
    expect_complex(z, 0, 0);
}

TEST(Transform, FftMatchesDirectDft)
{
    // The caller's work buffers are reused from length to length, stale values left in them.
    std::vector<fft_cfg::cpx_t> work_in(96, fft_cfg::cpx_t(7, 7));
    std::vector<fft_cfg::cpx_t> work_out(96, fft_cfg::cpx_t(7, 7));
    for (int n : {1, 7, 60, 64, 96}) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] = std::sin(0.37 * i * i + 1.3) + 0.25 * std::cos(1.9 * i);

        const fft_cfg cfg(static_cast<size_t>(n), false);
        // The 99s expose bins that were not written: all n must be filled, although for real input
        // the upper half only mirrors the lower.
        std::vector<complex_t> out(static_cast<size_t>(n), complex_t{99, 99});
        fft_real_forward(&cfg, n, x.data(), out.data());
        std::vector<complex_t> out_buf(static_cast<size_t>(n), complex_t{99, 99});
        fft_real_forward(&cfg, n, x.data(), out_buf.data(), work_in.data(), work_out.data());

        for (int k = 0; k < n; ++k) {
            double re = 0;
            double im = 0;
            for (int i = 0; i < n; ++i) {
                // The reference is the plain sum with a negative exponent and no scaling, unlike
                // algo_dft_bin with its factor of 2 / n.
                const double theta = -2 * kPi * k * i / n;
                re += x[static_cast<size_t>(i)] * std::cos(theta);
                im += x[static_cast<size_t>(i)] * std::sin(theta);
            }
            EXPECT_NEAR(out[static_cast<size_t>(k)].re, re, 1e-12) << "n=" << n << " k=" << k;
            EXPECT_NEAR(out[static_cast<size_t>(k)].im, im, 1e-12) << "n=" << n << " k=" << k;
            EXPECT_NEAR(out_buf[static_cast<size_t>(k)].re, re, 1e-12) << "buffers, n=" << n << " k=" << k;
            EXPECT_NEAR(out_buf[static_cast<size_t>(k)].im, im, 1e-12) << "buffers, n=" << n << " k=" << k;
        }
    }
}

TEST(Transform, FftWithoutConfigurationLeavesOutputAlone)
{
    const double x[] = {1, 2};
    complex_t out[2] = {{5, 5}, {6, 6}};
    fft_real_forward(nullptr, 2, x, out);
    expect_complex(out[0], 5, 5);
    expect_complex(out[1], 6, 6);
}

// Preconditions stop the program with the failed expression.
TEST(AlgoDeathTest, PreconditionsStopTheProgram)
{
    // In this style the child process runs the test binary afresh up to the death statement
    // instead of going on from a bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const float x[] = {1, 2};
    const float zero[] = {0, 0};
    struct Row {
        std::function<void()> call;
        const char *expression;
    };
    // The texts are regular expressions, hence the escaped parentheses. In the second row the
    // weights would also sum to 0, so its message shows that the count is checked first. The phase
    // limits are met with 2e4, one argument at a time.
    const Row rows[] = {
        {[&] { algo_weighted_mean(x, zero, 2); }, "sum_w != 0"},
        {[&] { algo_weighted_mean(x, zero, 0); }, "num > 0"},
        {[&] { algo_weighted_std_dev(x, nullptr, 2, 0); }, "weights != NULL"},
        {[&] { algo_phase_weighted_mean(x, zero, 2); }, "sum_w != 0"},
        {[&] { algo_phase_std_dev(x, 0); }, "num > 0"},
        {[&] { algo_phase_unwrap(0.0f, 2e4f); }, "fabs\\(ph\\) < 1E4"},
        {[&] { algo_phase_unwrap(2e4f, 0.0f); }, "fabs\\(refer\\) < 1E4"},
        {[&] { algo_phase_h2l(0.1f, 0.2f, 1.0f); }, "ratio_H2L > 1"},
    };
    for (const Row &r : rows)
        EXPECT_DEATH(r.call(), r.expression);
}

} // namespace
