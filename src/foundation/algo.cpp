/*
 * Numeric helpers over values and arrays that the caller owns: complex arithmetic, statistics,
 * sorting, tolerance searches, phase averaging, electrode geometry factors and Fourier transforms.
 * No state survives a call; results come back by return value or through output pointers. Float
 * series are summed in double and narrowed at the end. The phase means and deviations first bring
 * each angle within half a turn of a reference with algo_phase_unwrap, then treat it as a plain
 * number. The geometry functions all end in geo_k_of, which yields both a factor and a fault code.
 */
#include "foundation/algo.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "foundation/ex_assert.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kTwoPi = 2.0 * kPi;
const float kPiF = 3.14159265f;
// The distant electrode of a pole array sits this far off in x and in y.
const float kPoleFar = 1e6f;

// Sums in double whatever the element type, so that long float series keep their precision.
template <class T> double sum_of(const T *x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    return sum;
}

template <class T> float rms_about(const T *x, int n, double v)
{
    // Divides by n, not n - 1, and v need not be the mean: {1, 3} about 2 gives sqrt(2 / 2) = 1.
    // An empty series gives 0 / 0, a NaN.
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(x[i]) - v;
        sum += d * d;
    }
    return static_cast<float>(std::sqrt(sum / n));
}

// The first element that no later one beats; 0 for an empty series.
template <class T, class Beats> T extreme(const T *x, int n, Beats beats)
{
    if (n <= 0)
        return T(0);
    T m = x[0];
    for (int i = 1; i < n; ++i) {
        // Comparisons with NaN are false, so a NaN later in the series is skipped, while one in
        // x[0] stays as the result.
        if (beats(x[i], m))
            m = x[i];
    }
    return m;
}

// The mean of value(data[i]) weighted by weights[i].
template <class Value> double weighted_mean_of(const float *data, const float *weights, int num, Value value)
{
    EX_ASSERT(num > 0);
    EX_ASSERT(data != NULL);
    EX_ASSERT(weights != NULL);
    double sum = 0.0;
    double sum_w = 0.0;
    for (int i = 0; i < num; ++i) {
        sum += static_cast<double>(weights[i]) * value(data[i]);
        sum_w += weights[i];
    }
    // Weights need not add up to 1, but their total must not be zero. Data {2, 4} with weights {1,
    // 3} gives 14 / 4 = 3.5.
    EX_ASSERT(sum_w != 0);
    return sum / sum_w;
}

// The weighted root-mean-square deviation of value(data[i]) from m.
template <class Value> float weighted_rms_of(const float *data, const float *weights, int num, float m, Value value)
{
    EX_ASSERT(num > 0);
    EX_ASSERT(data != NULL);
    EX_ASSERT(weights != NULL);
    double sum = 0.0;
    double sum_w = 0.0;
    for (int i = 0; i < num; ++i) {
        // The weight is applied before squaring, so the divisor must sum squared weights too.
        // Deviations 1 and 2 with weights 1 and 2 give sqrt((1 + 16) / (1 + 4)), about 1.84.
        const double d = (static_cast<double>(value(data[i])) - m) * weights[i];
        sum += d * d;
        sum_w += static_cast<double>(weights[i]) * weights[i];
    }
    EX_ASSERT(sum_w != 0);
    return static_cast<float>(std::sqrt(sum / sum_w));
}

// Takes double so that one comparator serves float and double series; widening a float is exact.
bool greater(double a, double b)
{
    return a > b;
}

bool less(double a, double b)
{
    return a < b;
}

} // namespace

// ---------------------------------------------------------------- complex values

void complex_add(const complex_t *a, const complex_t *b, complex_t *out)
{
    out->re = a->re + b->re;
    out->im = a->im + b->im;
}

void complex_sub(const complex_t *a, const complex_t *b, complex_t *out)
{
    out->re = a->re - b->re;
    out->im = a->im - b->im;
}

void complex_acc(const complex_t *src, complex_t *dst)
{
    dst->re += src->re;
    dst->im += src->im;
}

void complex_acc_sub(const complex_t *src, complex_t *dst)
{
    dst->re -= src->re;
    dst->im -= src->im;
}

void complex_mul(const complex_t *a, const complex_t *b, complex_t *out)
{
    // Both parts are computed before either is stored, so out may be a or b. (1 + 2i)(3 + 4i)
    // gives 3 - 8 = -5 and 4 + 6 = 10.
    const double re = a->re * b->re - a->im * b->im;
    const double im = a->re * b->im + a->im * b->re;
    out->re = re;
    out->im = im;
}

void complex_mul_conj(const complex_t *a, const complex_t *b, complex_t *out)
{
    // The angle of the result is that of a minus that of b; with a equal to b the imaginary part
    // vanishes and the squared modulus remains.
    const double re = a->re * b->re + a->im * b->im;
    const double im = a->im * b->re - a->re * b->im;
    out->re = re;
    out->im = im;
}

void complex_div(const complex_t *a, const complex_t *b, complex_t *out)
{
    // Multiplies by the conjugate of b and divides by its squared modulus, so b must not be zero.
    // (-5 + 10i) / (3 + 4i) gives 25 / 25 = 1 and 50 / 25 = 2.
    const double den = b->re * b->re + b->im * b->im;
    const double re = (a->re * b->re + a->im * b->im) / den;
    const double im = (a->im * b->re - a->re * b->im) / den;
    out->re = re;
    out->im = im;
}

void complex_scale(const complex_t *src, double x, complex_t *dst)
{
    dst->re = src->re * x;
    dst->im = src->im * x;
}

void complex_div_real(const complex_t *src, double x, complex_t *dst)
{
    dst->re = src->re / x;
    dst->im = src->im / x;
}

double complex_abs(const complex_t *z)
{
    return std::sqrt(z->re * z->re + z->im * z->im);
}

double complex_abs2(const complex_t *z)
{
    return z->re * z->re + z->im * z->im;
}

double complex_arg(const complex_t *z)
{
    // On the imaginary axis the quotient below would divide by zero; a zero value gets angle 0.
    if (z->re == 0.0) {
        if (z->im > 0.0)
            return kPi / 2.0;
        if (z->im < 0.0)
            return -kPi / 2.0;
        return 0.0;
    }
    // atan only covers the right half plane, so a negative real part needs half a turn more,
    // signed to keep the result within -pi to pi. For -1 + i: -pi/4 + pi = 3pi/4.
    double angle = std::atan(z->im / z->re);
    if (z->re < 0.0)
        angle += (z->im >= 0.0) ? kPi : -kPi;
    return angle;
}

void complex_polar(complex_t *z, double modulus, double angle)
{
    z->re = modulus * std::cos(angle);
    z->im = modulus * std::sin(angle);
}

void complex_mean(const complex_t *values, int n, complex_t *out)
{
    // Local sums let out point into values.
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < n; ++i) {
        re += values[i].re;
        im += values[i].im;
    }
    out->re = re / n;
    out->im = im / n;
}

void complex_mean_polar(const complex_t *values, int n, double *mean_abs, double *mean_arg)
{
    // Modulus and angle are averaged separately, unlike in complex_mean: 1 and i give modulus 1
    // and angle pi/4, whereas the modulus of their complex mean is about 0.707.
    double sum_abs = 0.0;
    double sum_arg = 0.0;
    for (int i = 0; i < n; ++i) {
        sum_abs += complex_abs(&values[i]);
        sum_arg += complex_arg(&values[i]);
    }
    *mean_abs = sum_abs / n;
    *mean_arg = sum_arg / n;
}

void complex_print(const complex_t *z)
{
    std::printf(" %f", z->re);
    if (z->im > 0.0)
        std::printf(" + i * %f ", z->im);
    else if (z->im < 0.0)
        std::printf(" - i * %f ", -z->im);
}

// ---------------------------------------------------------------- statistics

float algo_sum(const float *x, int n)
{
    return static_cast<float>(sum_of(x, n));
}

double algo_sum_d(const double *x, int n)
{
    return sum_of(x, n);
}

float algo_mean(const float *x, int n)
{
    return static_cast<float>(sum_of(x, n) / n);
}

double algo_mean_d(const double *x, int n)
{
    return algo_sum_d(x, n) / n;
}

float algo_weighted_mean(const float *data, const float *weights, int num)
{
    return static_cast<float>(weighted_mean_of(data, weights, num, [](float x) { return x; }));
}

float algo_rms_about(const float *x, int n, float v)
{
    return rms_about(x, n, v);
}

float algo_rms_about_d(const double *x, int n, double v)
{
    return rms_about(x, n, v);
}

float algo_std_dev(const float *x, int n)
{
    // The mean is narrowed to float before the deviations are taken from it.
    return algo_rms_about(x, n, algo_mean(x, n));
}

float algo_std_dev_d(const double *x, int n)
{
    return algo_rms_about_d(x, n, algo_mean_d(x, n));
}

float algo_weighted_std_dev(const float *data, const float *weights, int num, float m)
{
    return weighted_rms_of(data, weights, num, m, [](float x) { return x; });
}

float algo_max(const float *x, int n)
{
    return extreme(x, n, greater);
}

double algo_max_d(const double *x, int n)
{
    return extreme(x, n, greater);
}

float algo_min(const float *x, int n)
{
    return extreme(x, n, less);
}

float algo_max_abs(const float *x, int n)
{
    // Starting from 0 makes an empty series return 0.
    float m = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        if (a > m)
            m = a;
    }
    return m;
}

void algo_stats(const float *x, int n, AlgoStats *stats)
{
    // With n = 0 the minimum and maximum are 0, but the mean and deviation are NaN.
    stats->min = algo_min(x, n);
    stats->max = algo_max(x, n);
    stats->mean = algo_mean(x, n);
    stats->std_dev = algo_rms_about(x, n, stats->mean);
    stats->count = n;
}

float algo_median(const float *x, int n)
{
    if (n <= 0)
        return 0.0f;
    // Sorts a copy, so the caller's order is kept.
    std::vector<float> copy(x, x + n);
    algo_sort(copy.data(), n, true);
    // With an even count the descending order makes this the lower of the two middle values: {1,
    // 2, 3, 4} gives 2, not 2.5.
    return copy[static_cast<size_t>(n / 2)];
}

float algo_corr_coef(const float *x, const float *y, int n)
{
    const float mx = algo_mean(x, n);
    const float my = algo_mean(y, n);
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = static_cast<double>(x[i]) - mx;
        const double dy = static_cast<double>(y[i]) - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // x = {1, 2, 3} with y = {2, 4, 6} gives 4 / sqrt(2 * 8) = 1. A constant series has no
    // deviation, which makes this 0 / 0, a NaN.
    return static_cast<float>(sxy / std::sqrt(sxx * syy));
}

// ---------------------------------------------------------------- sorting and tolerances

void algo_bubble_sort(float *x, int n, bool descending, int *index)
{
    // index, when given, needs n elements and ends up holding the original position of each sorted
    // value: {3, 1, 2} ascending gives index {1, 2, 0}.
    if (index) {
        for (int i = 0; i < n; ++i)
            index[i] = i;
    }
    for (int pass = 0; pass < n - 1; ++pass) {
        bool swapped = false;
        // Each pass moves its last value into place at the end, so the next pass can stop one
        // element earlier.
        for (int i = 0; i < n - 1 - pass; ++i) {
            // The strict comparison never swaps equal values, so they and their indices keep their
            // order.
            const bool out_of_order = descending ? (x[i] < x[i + 1]) : (x[i] > x[i + 1]);
            if (!out_of_order)
                continue;
            const float t = x[i];
            x[i] = x[i + 1];
            x[i + 1] = t;
            if (index) {
                const int ti = index[i];
                index[i] = index[i + 1];
                index[i + 1] = ti;
            }
            swapped = true;
        }
        // A pass without a swap proves the order, so sorted input costs a single pass.
        if (!swapped)
            break;
    }
}

void algo_sort(float *x, int n, bool descending)
{
    algo_bubble_sort(x, n, descending, nullptr);
}

int algo_find_near(const float *x, int n, float value, float tol)
{
    for (int i = 0; i < n; ++i) {
        // Both bounds are exclusive, so a tol of 0 matches nothing. The first match wins, not the
        // closest: looking for 1.0 with tol 0.5 in {1.4, 1.0} returns 0.
        if (value - tol < x[i] && x[i] < value + tol)
            return i;
    }
    return -1;
}

int algo_find_rel(float value, const float *x, int n, float rel)
{
    for (int i = 0; i < n; ++i) {
        // The tolerance scales with value and includes its limits: 100 with rel 0.05 accepts 95 to
        // 105, and value 0 matches only 0.
        if (std::fabs(value - x[i]) <= std::fabs(value * rel))
            return i;
    }
    return -1;
}

bool algo_in_range(float a, float b, float tol)
{
    return b - tol < a && a < b + tol;
}

bool algo_in_rel_tol(float a, float b, float rel)
{
    // The tolerance is a share of a, so the order of arguments matters: with rel 0.1, (100, 111)
    // fails as 11 > 10, but (111, 100) passes as 11 <= 11.1.
    return std::fabs(a - b) <= std::fabs(a * rel);
}

float algo_rel_diff(float a, float b)
{
    // An invalid input passes through as invalid instead of entering the arithmetic. The
    // difference is relative to a: (100, 90) gives 0.1.
    if (a == ALGO_INVALID_VALUE || b == ALGO_INVALID_VALUE)
        return ALGO_INVALID_VALUE;
    return (a - b) / a;
}

int algo_nearest_int(double x)
{
    // Converting a value outside int is undefined; clamp rather than let data decide.
    if (std::isnan(x))
        return 0;
    // The cast below truncates toward zero, so shifting by half away from zero rounds halves
    // outwards: 2.5 gives 3 and -2.5 gives -3.
    const double r = (x > 0.0) ? x + 0.5 : x - 0.5;
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

uint32_t algo_div_ceil(uint32_t a, uint32_t b)
{
    if (b == 0)
        return 0;
    // Adding b - 1 first rounds the quotient up: 7 by 3 gives 9 / 3 = 3.
    return (a + b - 1) / b;
}

float algo_deg2rad(float x)
{
    return static_cast<float>(x * kPi / 180.0);
}

float algo_rad2deg(float x)
{
    return static_cast<float>(x * 180.0 / kPi);
}

// ---------------------------------------------------------------- phases

float algo_phase_unwrap(float refer, float ph)
{
    // Beyond this a value is no angle any more, and stepping by whole turns would not end.
    EX_ASSERT(fabs(refer) < 1E4);
    // A NaN fails this comparison as well, so it does not meet the condition.
    EX_ASSERT(fabs(ph) < 1E4);
    // Whole turns are removed or added until ph is within half a turn of refer. With refer 3, ph
    // -3 becomes about 3.283. A difference of exactly -pi moves to the positive side, so opposite
    // angles have one form.
    while (ph - refer > kPi)
        ph = static_cast<float>(ph - kTwoPi);
    while (ph - refer <= -kPi)
        ph = static_cast<float>(ph + kTwoPi);
    return ph;
}

float algo_phase_diff(float a, float b)
{
    // Gives the short way round: a = -3 and b = 3 differ by about 0.283, not -6.
    return algo_phase_unwrap(b, a) - b;
}

float algo_phase_mean2(float a, float b)
{
    // b is moved next to a before averaging, and the result is brought back around 0: 3 and -2.9
    // become 3 and 3.383, whose mean 3.192 returns as about -3.092.
    return algo_phase_unwrap(0.0f, (a + algo_phase_unwrap(a, b)) / 2.0f);
}

float algo_phase_mean(const float *x, int n)
{
    if (n <= 0)
        return 0.0f;
    // x[0] is the reference for the whole series, so values spread over more than half a turn can
    // give a mean that depends on which comes first.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += algo_phase_unwrap(x[0], x[i]);
    return algo_phase_unwrap(0.0f, static_cast<float>(sum / n));
}

float algo_phase_weighted_mean(const float *data, const float *weights, int num)
{
    // data[0] is read only when the lambda runs, after weighted_mean_of has checked num and data.
    const double mean = weighted_mean_of(data, weights, num, [data](float x) { return algo_phase_unwrap(data[0], x); });
    return algo_phase_unwrap(0.0f, static_cast<float>(mean));
}

float algo_phase_std_dev(const float *data, int num)
{
    EX_ASSERT(num > 0);
    EX_ASSERT(data != NULL);
    const float m = algo_phase_mean(data, num);
    double sum = 0.0;
    for (int i = 0; i < num; ++i) {
        // Unwrapping about the mean keeps samples on either side of the pi boundary close together
        // instead of a turn apart.
        const double d = static_cast<double>(algo_phase_unwrap(m, data[i])) - m;
        sum += d * d;
    }
    return static_cast<float>(std::sqrt(sum / num));
}

float algo_phase_weighted_std_dev(const float *data, const float *weights, int num, float m)
{
    // m is the caller's mean; the angles are unwrapped about it, so it must be an angle in
    // radians.
    return weighted_rms_of(data, weights, num, m, [m](float x) { return algo_phase_unwrap(m, x); });
}

float algo_wrap_half_pi(float x)
{
    // Steps by half a turn once at most, so x must lie within 1.5 pi of zero to land within pi/2:
    // 2 becomes about -1.142.
    if (x > kPiF / 2.0f)
        return x - kPiF;
    if (x < -kPiF / 2.0f)
        return x + kPiF;
    return x;
}

float algo_phase_h2l(float a, float b, float r)
{
    const float ratio_H2L = r;
    // Keeps the divisor r - 1 below positive.
    EX_ASSERT(ratio_H2L > 1);
    // Must come before the scaling: a spare whole turn in a, once multiplied by a fractional
    // ratio, could no longer be wrapped away. For a = 0.2, b = 0.1, r = 5 the result is (0.1 - 1)
    // / 4 = -0.225.
    const float a_unwrapped = algo_phase_unwrap(b, a);
    return algo_phase_unwrap(0.0f, (b - ratio_H2L * a_unwrapped) / (ratio_H2L - 1.0f));
}

// ---------------------------------------------------------------- geometry

static double distance(float x0, float y0, float x1, float y1)
{
    // Widened before subtracting, so close points with large coordinates keep their separation.
    const double dx = static_cast<double>(x1) - x0;
    const double dy = static_cast<double>(y1) - y0;
    return std::sqrt(dx * dx + dy * dy);
}

// The factor as the formula gives it, with its fault: 0 or infinite where the geometry has none.
static int geo_k_of(float ax, float ay, float bx, float by, float mx, float my, float nx, float ny, float *k)
{
    *k = std::numeric_limits<float>::quiet_NaN();
    const float all[] = {ax, ay, bx, by, mx, my, nx, ny};
    // Comes first because a NaN distance would slip through the comparisons with zero below.
    for (float v : all) {
        if (!std::isfinite(v))
            return ALGO_GEO_NOT_FINITE;
    }
    const double am = distance(ax, ay, mx, my);
    const double an = distance(ax, ay, nx, ny);
    const double bm = distance(bx, by, mx, my);
    const double bn = distance(bx, by, nx, ny);
    // Zero distances must be caught before the reciprocals are taken. M is tested before N, so it
    // is the one reported when both sit on a source.
    if (am == 0.0 || bm == 0.0)
        return ALGO_GEO_M_AT_SOURCE;
    if (an == 0.0 || bn == 0.0)
        return ALGO_GEO_N_AT_SOURCE;
    if (distance(mx, my, nx, ny) == 0.0)
        return ALGO_GEO_M_AT_N;
    *k = static_cast<float>(kTwoPi / std::fabs(1.0 / am - 1.0 / an - 1.0 / bm + 1.0 / bn));
    // For A, M, N, B at x = 0, 1, 2, 3 the sum is 1 - 0.5 - 0.5 + 1 = 1 and the factor 2 pi. When
    // M and N are each equally far from A and B, the terms cancel, the factor is infinite and the
    // fault is ALGO_GEO_NO_VOLTAGE.
    return algo_geo_k_usable(*k) ? ALGO_GEO_OK : ALGO_GEO_NO_VOLTAGE;
}

int algo_geo_check(float ax, float ay, float bx, float by, float mx, float my, float nx, float ny)
{
    float k;
    return geo_k_of(ax, ay, bx, by, mx, my, nx, ny, &k);
}

int algo_geo_check_pole(float ax, float ay, float mx, float my, float nx, float ny)
{
    // The far electrode's two terms are about 7e-7 each with opposite signs, so they nearly cancel
    // as long as A, M and N lie close together compared with kPoleFar.
    return algo_geo_check(ax, ay, ax + kPoleFar, ay + kPoleFar, mx, my, nx, ny);
}

float algo_geo_k(float ax, float ay, float bx, float by, float mx, float my, float nx, float ny)
{
    float k;
    // Every fault turns into NaN, which algo_geo_k_usable rejects; algo_geo_check tells which
    // fault it was.
    if (geo_k_of(ax, ay, bx, by, mx, my, nx, ny, &k) != ALGO_GEO_OK)
        return std::numeric_limits<float>::quiet_NaN();
    return k;
}

float algo_geo_k_pole(float ax, float ay, float mx, float my, float nx, float ny)
{
    return algo_geo_k(ax, ay, ax + kPoleFar, ay + kPoleFar, mx, my, nx, ny);
}

bool algo_geo_k_usable(float k)
{
    return std::isfinite(k) && k > 0.0f;
}

// ---------------------------------------------------------------- transforms

void algo_dft_bin(complex_t *out, const double *x, int n, int k)
{
    const double step = kTwoPi * k / n;
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < n; ++i) {
        const double theta = step * i;
        re += x[i] * std::cos(theta);
        im += x[i] * std::sin(theta);
    }
    // Scaled by 2 / n so that a cosine with k cycles over the series yields its amplitude: {1, 0,
    // -1, 0} with k = 1 gives 2 / 4 * 2 = 1. Bin 0 therefore holds twice the mean.
    out->re = 2.0 / n * re;
    out->im = -2.0 / n * im;
}

void fft_real_forward(const fft_cfg *cfg, int n, const double *x, complex_t *out)
{
    if (cfg == nullptr || n <= 0)
        return;
    const size_t len = static_cast<size_t>(n);
    fft_cfg::cpx_t *in = new (std::nothrow) fft_cfg::cpx_t[len];
    fft_cfg::cpx_t *res = new (std::nothrow) fft_cfg::cpx_t[len];
    // Either allocation may have failed alone; delete[] accepts null, so both are released the
    // same way. out is left untouched.
    if (in == nullptr || res == nullptr) {
        std::printf("malloc failed!");
        delete[] in;
        delete[] res;
        return;
    }
    fft_real_forward(cfg, n, x, out, in, res);
    delete[] in;
    delete[] res;
}

void fft_real_forward(const fft_cfg *cfg, int n, const double *x, complex_t *out, fft_cfg::cpx_t *work_in,
                      fft_cfg::cpx_t *work_out)
{
    // Returns without a report and leaves out as it was. Each work array needs n elements and
    // stays the caller's, which spares repeated calls the allocations of the other overload.
    if (cfg == nullptr || n <= 0 || work_in == nullptr || work_out == nullptr)
        return;
    const size_t len = static_cast<size_t>(n);
    for (size_t i = 0; i < len; ++i)
        work_in[i] = fft_cfg::cpx_t(x[i], 0.0);
    // No length is passed here, so n must match the size cfg was set up for.
    cfg->transform(work_in, work_out);
    // Copies all n bins without scaling them, unlike algo_dft_bin, so out needs room for n values.
    for (size_t i = 0; i < len; ++i) {
        out[i].re = work_out[i].real();
        out[i].im = work_out[i].imag();
    }
}
