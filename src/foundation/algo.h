// Numeric helpers shared by the processing and method code: complex arithmetic,
// statistics over float arrays (population and weighted forms), phase arithmetic
// that keeps angles within one turn, the geometric factor of a four-electrode array,
// a single DFT bin and the forward FFT of real samples.
//
// Arrays are floats unless a routine takes doubles; sums run in double and are
// converted to the routine's result type. Angles are radians; a wrapped angle lies
// in (-pi, pi]. The preconditions marked "asserts" are the callers' duty: a breach
// stops the program through the assertion handler.
#ifndef VEXA_FOUNDATION_ALGO_H
#define VEXA_FOUNDATION_ALGO_H

#include <cstddef>
#include <cstdint>

#include <kissfft.hh>

struct complex_t {
    double re;
    double im;
};

struct AlgoStats {
    float min;
    float max;
    float mean;
    float std_dev;
    int count;
};

// Marks an invalid value in result arrays (the largest float).
constexpr float ALGO_INVALID_VALUE = 3.4028235e38f;

// ---- complex values: results go to out, which may alias an input ----
void complex_add(const complex_t *a, const complex_t *b, complex_t *out);
void complex_sub(const complex_t *a, const complex_t *b, complex_t *out);
void complex_acc(const complex_t *src, complex_t *dst);     // dst += src
void complex_acc_sub(const complex_t *src, complex_t *dst); // dst -= src
void complex_mul(const complex_t *a, const complex_t *b, complex_t *out);
void complex_mul_conj(const complex_t *a, const complex_t *b, complex_t *out); // a * conj(b)
void complex_div(const complex_t *a, const complex_t *b, complex_t *out);
void complex_scale(const complex_t *src, double x, complex_t *dst);
void complex_div_real(const complex_t *src, double x, complex_t *dst);
double complex_abs(const complex_t *z);
double complex_abs2(const complex_t *z);
double complex_arg(const complex_t *z);
void complex_polar(complex_t *z, double modulus, double angle);
void complex_mean(const complex_t *values, int n, complex_t *out);
// Arguments are averaged as they are, without unwrapping.
void complex_mean_polar(const complex_t *values, int n, double *mean_abs, double *mean_arg);
void complex_print(const complex_t *z);

// ---- statistics (a mean over no values is not a number) ----
float algo_sum(const float *x, int n);
double algo_sum_d(const double *x, int n);
float algo_mean(const float *x, int n);
double algo_mean_d(const double *x, int n);
// Asserts n > 0, non-null arrays and a non-zero weight sum.
float algo_weighted_mean(const float *x, const float *w, int n);
float algo_rms_about(const float *x, int n, float v);
float algo_rms_about_d(const double *x, int n, double v);
float algo_std_dev(const float *x, int n); // population form (divides by n)
float algo_std_dev_d(const double *x, int n);
// sqrt(sum((w_i (x_i - m))^2) / sum(w_i^2)); asserts as algo_weighted_mean.
float algo_weighted_std_dev(const float *x, const float *w, int n, float m);
// No values give 0.
float algo_max(const float *x, int n);
double algo_max_d(const double *x, int n);
float algo_min(const float *x, int n);
float algo_max_abs(const float *x, int n);
void algo_stats(const float *x, int n, AlgoStats *stats);
// Element n/2 of a descending copy; 0 for no values.
float algo_median(const float *x, int n);
float algo_corr_coef(const float *x, const float *y, int n);

// ---- searching, sorting, tolerances, conversions ----
// index (may be null) receives the permutation applied to x.
void algo_bubble_sort(float *x, int n, bool descending, int *index);
void algo_sort(float *x, int n, bool descending);
int algo_find_near(const float *x, int n, float value, float tol);
int algo_find_rel(float value, const float *x, int n, float rel);
bool algo_in_range(float a, float b, float tol);
bool algo_in_rel_tol(float a, float b, float rel);
// (a - b) / a; an invalid-value mark in either input passes through.
float algo_rel_diff(float a, float b);
// Halves away from zero; results beyond int are clamped, NaN gives 0.
int algo_nearest_int(double x);
// Divisor 0 gives 0.
uint32_t algo_div_ceil(uint32_t a, uint32_t b);
float algo_deg2rad(float x);
float algo_rad2deg(float x);

// ---- phases ----
// ph moved by whole turns into (refer - pi, refer + pi]; asserts |refer|, |ph| < 1e4.
float algo_phase_unwrap(float refer, float ph);
float algo_phase_diff(float a, float b);
float algo_phase_mean2(float a, float b);
float algo_phase_mean(const float *x, int n);
float algo_phase_weighted_mean(const float *x, const float *w, int n);
float algo_phase_std_dev(const float *x, int n);
float algo_phase_weighted_std_dev(const float *x, const float *w, int n, float m);
float algo_wrap_half_pi(float x);
// Phase combination of a high (a) and a low (b) frequency of ratio r; asserts r > 1.
float algo_phase_h2l(float a, float b, float r);

// ---- geometry ----
// Why electrode positions give no geometric factor: a factor of 0 or an infinite one would turn
// every measured voltage into an apparent resistivity of 0 or none.
enum AlgoGeoFault {
    ALGO_GEO_OK = 0,
    ALGO_GEO_NOT_FINITE,   // a coordinate that is no finite number
    ALGO_GEO_M_AT_SOURCE,  // M on A or on B
    ALGO_GEO_N_AT_SOURCE,  // N on A or on B
    ALGO_GEO_M_AT_N,       // M and N at one place
    ALGO_GEO_NO_VOLTAGE,   // M and N on one equipotential of A and B (placed symmetrically)
};
// ALGO_GEO_OK, or the first fault in the order above, of current electrodes A and B and potential
// electrodes M and N.
int algo_geo_check(float ax, float ay, float bx, float by, float mx, float my, float nx, float ny);
// algo_geo_check with B far away, as algo_geo_k_pole places it.
int algo_geo_check_pole(float ax, float ay, float mx, float my, float nx, float ny);
// K = 2 pi / |1/AM - 1/AN - 1/BM + 1/BN|; not a number where algo_geo_check finds a fault, so that
// nothing computed from it passes for a value.
float algo_geo_k(float ax, float ay, float bx, float by, float mx, float my, float nx, float ny);
// Pole array: B is placed far away.
float algo_geo_k_pole(float ax, float ay, float mx, float my, float nx, float ny);
// Whether k is a geometric factor (finite and above 0).
bool algo_geo_k_usable(float k);

// ---- transforms ----
// Bin k of the DFT of n real samples, scaled by 2/n.
void algo_dft_bin(complex_t *out, const double *x, int n, int k);

// A forward transform configuration, made once per length: fft_cfg(n, false).
using fft_cfg = kissfft<double>;
// Forward FFT of n real samples into n complex values; cfg must have been made for n.
void fft_real_forward(const fft_cfg *cfg, int n, const double *x, complex_t *out);
// The same on the caller's work buffers of n values each, for callers that transform block after
// block: two fresh arrays per call cost several times the transform itself at a few thousand points.
void fft_real_forward(const fft_cfg *cfg, int n, const double *x, complex_t *out, fft_cfg::cpx_t *work_in,
                      fft_cfg::cpx_t *work_out);

#endif
