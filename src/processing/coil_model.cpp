/*
 * Fits a three-parameter frequency response to measured points and judges whether the result
 * stands for them. ClxFitModel scores candidates through FitError, which evaluates ClxModelValue
 * at each point, and narrows its grid around the best one pass by pass. The error it returns goes
 * to ClxFitHolds, which needs the same points so that both drop the same non-finite ones.
 */
#include "processing/coil_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::complex<double> ClxModelValue(double A, double LC, double RC, float f)
{
    const double ff = f;
    const double lc = static_cast<float>(LC);
    // The value is A f / (v - i w) with top and bottom multiplied by the conjugate v + i w, which
    // leaves a real divisor. That divisor is 0 when v and w both are, as with RC = 0, LC = 1, f =
    // 1, and the result is then not finite.
    const double w = 1.0 - lc * ff * ff;
    const double v = RC * ff;
    return A * ff * std::complex<double>(v, w) / (w * w + v * v);
}

std::complex<double> ClxNominalValue(double f, double hnom)
{
    const std::complex<double> i(0.0, 1.0);
    return 0.64 * (i * f / 32.0) / ((1.0 + i * f / 32.0) * (1.0 + i * f / 40000.0)) * 1000.0 / hnom;
}

namespace {

enum { FIT_PASSES = 100, FIT_DIVISIONS = 10 };
const double kFitMinStep = 1e-5;

double FitError(const std::vector<double> &f, const std::vector<std::complex<double>> &v, const double p[3])
{
    double e = 0.0;
    for (size_t k = 0; k < f.size(); ++k)
        e += std::norm(ClxModelValue(p[0], p[1], p[2], static_cast<float>(f[k])) - v[k]);
    return e;
}

bool IsFinitePoint(double f, const std::complex<double> &v)
{
    return std::isfinite(f) && std::isfinite(v.real()) && std::isfinite(v.imag());
}

} // namespace

double ClxFitModel(const std::vector<double> &f_in, const std::vector<std::complex<double>> &v_in, double *A,
                   double *LC, double *RC)
{
    // One point that is no number makes every error no number, and no later point is then smaller
    // than the first: such points are left out.
    std::vector<double> f;
    std::vector<std::complex<double>> v;
    for (size_t k = 0; k < f_in.size(); ++k) {
        if (IsFinitePoint(f_in[k], v_in[k])) {
            f.push_back(f_in[k]);
            v.push_back(v_in[k]);
        }
    }
    double lo[3] = {0.0, 0.0, 0.0};
    double hi[3] = {30.0, 3.0, 30.0};
    double best[3] = {0.0, 0.0, 0.0};
    double best_e = 0.0;
    bool have = false;
    for (int pass = 0; pass < FIT_PASSES; ++pass) {
        double d[3];
        for (int j = 0; j < 3; ++j)
            d[j] = (hi[j] - lo[j]) / FIT_DIVISIONS;
        double p[3];
        // A step below the floor stops its loop after one value, so the search never stalls on a
        // range that has collapsed to rounding.
        for (p[0] = lo[0]; p[0] < hi[0]; p[0] += d[0]) {
            for (p[1] = lo[1]; p[1] < hi[1]; p[1] += d[1]) {
                for (p[2] = lo[2]; p[2] < hi[2]; p[2] += d[2]) {
                    // A grid point where the model divides by zero is no candidate.
                    const double e = FitError(f, v, p);
                    // The flag lets the first finite candidate in whatever its error; after that a
                    // tie keeps the earlier one. The best point outlives its pass, so a finer grid
                    // replaces it only by beating it.
                    if (std::isfinite(e) && (!have || e < best_e)) {
                        have = true;
                        best_e = e;
                        std::copy(p, p + 3, best);
                    }
                    if (d[2] < kFitMinStep)
                        break;
                }
                if (d[1] < kFitMinStep)
                    break;
            }
            if (d[0] < kFitMinStep)
                break;
        }
        // The next range reaches two steps to each side of the best value, 0.4 of the old width
        // unless 0 cuts it off. With A's first step of 3, a best of 9 gives 3 to 15, and a best of
        // 27 gives 21 to 33: the search can leave its starting range upwards.
        for (int j = 0; j < 3; ++j) {
            hi[j] = best[j] + 2.0 * d[j];
            lo[j] = std::max(0.0, best[j] - 2.0 * d[j]);
        }
    }
    *A = best[0];
    *LC = best[1];
    *RC = best[2];
    if (!have)
        return std::numeric_limits<double>::infinity();
    return f.empty() ? 0.0 : std::sqrt(best_e / static_cast<double>(f.size()));
}

bool ClxFitHolds(const std::vector<double> &f, const std::vector<std::complex<double>> &v, double rms, double *level)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t k = 0; k < f.size(); ++k) {
        if (IsFinitePoint(f[k], v[k])) {
            sum += std::norm(v[k]);
            ++n;
        }
    }
    const double amp = n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
    if (level)
        *level = amp;
    return amp > 0.0 && std::isfinite(rms) && rms <= CLX_FIT_MAX_REL_ERROR * amp;
}

// The highest frequency tried is 999 x 0.002 = 1.998 Hz. The model is 0 at 0 Hz, so a level of 0
// or below returns 0 as well.
double ClxModelLevelFreq(double A, double LC, double RC, double level)
{
    for (int i = 0; i < 1000; ++i) {
        const double f = 0.002 * i;
        if (std::abs(ClxModelValue(A, LC, RC, static_cast<float>(f))) >= level)
            return f;
    }
    return 0.0;
}
