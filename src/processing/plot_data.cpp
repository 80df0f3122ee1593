/*
 * Turns result values into what a plot draws: axis positions, tick labels, widened ranges and
 * curves with error limbs. PlotSignedLog is the common base, since both the ticks and the curve
 * points pass through it, and they line up only when given the same k. PlotPrepareCurve filters
 * and transforms in one pass over the points in the order given, so any sorting with PlotSortByX
 * has to come before it.
 */
#include "processing/plot_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace {

// Significant digits of every number a plot shows.
constexpr int PLOT_DIGITS = 6;
// log10 of an exact power of ten may land a hair above the integer; this keeps ceil on it.
constexpr double PLOT_LOG10_SLACK = 1e-12;

// Zero and NaN count as positive; the callers only ask beyond the linear band.
double sign_of(double v)
{
    return v < 0 ? -1.0 : 1.0;
}

} // namespace

double PlotSignedLog(double v, double k)
{
    // The branches meet at |v| = k, where both give 0.1, so PLOT_SLOG_BAND and the factor 10 below
    // must change together. With k = 0.0001, 0.01 maps to log10(100) + 0.1 = 2.1 and 0.00005 to
    // 0.05.
    if (std::fabs(v) > k)
        return sign_of(v) * (std::log10(std::fabs(v) / k) + PLOT_SLOG_BAND);
    return v / (10.0 * k);
}

double PlotSignedLogInv(double t, double k)
{
    // The test is on the band width because k itself maps to 0.1; 2.1 with k = 0.0001 returns
    // 0.01.
    if (std::fabs(t) > PLOT_SLOG_BAND)
        return sign_of(t) * std::pow(10.0, std::fabs(t) - PLOT_SLOG_BAND) * k;
    return t * 10.0 * k;
}

std::string PlotNumberText(double v)
{
    char buf[32];
    // to_chars appends no NUL, so the string is cut at r.ptr. Six digits with sign and exponent
    // stay well below 32 characters.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, PLOT_DIGITS);
    return std::string(buf, r.ptr);
}

std::vector<PlotTick> PlotSignedLogTicks(double k)
{
    std::vector<PlotTick> ticks;
    // Written as a negation so that a NaN k is refused too.
    if (!(k > 0) || !std::isfinite(k))
        return ticks;
    // The first decade is the smallest power of ten not below k.
    const int first = static_cast<int>(std::ceil(std::log10(k) - PLOT_LOG10_SLACK));
    auto add = [&](double v) { ticks.push_back({PlotSignedLog(v, k), PlotNumberText(v)}); };
    ticks.reserve(PLOT_SLOG_TICKS);
    // Counts down so that the largest magnitude comes first on the negative side, which keeps
    // positions ascending.
    for (int i = PLOT_SLOG_DECADES - 1; i >= 0; --i)
        add(-std::pow(10.0, first + i));
    add(-k);
    add(0.0);
    add(k);
    for (int i = 0; i < PLOT_SLOG_DECADES; ++i)
        add(std::pow(10.0, first + i));
    return ticks;
}

bool PlotValueAccepted(double v)
{
    // NaN fails both comparisons, so it is refused along with the infinities and the limit itself.
    return v > -PLOT_VALUE_LIMIT && v < PLOT_VALUE_LIMIT;
}

void PlotRescaleRange(const PlotAxisRange &setting, bool log_scale, double factor, double *lower, double *upper)
{
    if (setting.fixed) {
        *lower = setting.lower;
        *upper = setting.upper;
    } else if (log_scale) {
        if (!(*lower > 0) || !(*upper > 0))
            return;
        // Half of the extra decades goes to each end: 1 to 100 with factor 1.05 gives a = 10^0.05,
        // about 1.122, hence 0.891 to 112.2.
        const double a = std::pow(10.0, std::log10(*upper / *lower) * (factor - 1.0) * 0.5);
        *lower /= a;
        *upper *= a;
    } else {
        const double centre = (*lower + *upper) * 0.5;
        *lower = centre + (*lower - centre) * factor;
        *upper = centre + (*upper - centre) * factor;
    }
}

PlotCurve PlotPrepareCurve(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &err,
                           bool x_log, int y_type, double k)
{
    PlotCurve c;
    const size_t n = std::min(x.size(), y.size());
    size_t s = 0;
    if (x_log) {
        while (s < n && !(x[s] > 0))
            ++s;
        // With no positive x at all nothing is skipped, and the curve starts at the first point
        // again.
        if (s == n)
            s = 0;
    }
    const bool slog = y_type == PLOT_Y_SIGNED_LOG;
    auto plotted = [&](double v) { return slog ? PlotSignedLog(v, k) : v; };
    bool limbs = !err.empty() && err.size() == n;
    for (size_t i = s; i < n; ++i) {
        if (!PlotValueAccepted(x[i]) || !PlotValueAccepted(y[i])) {
            // An error value refused earlier keeps its index, as it came first. Indexes count the
            // skipped leading points too.
            if (c.refused == 0)
                c.refused = static_cast<int>(i + 1);
            break;
        }
        const double p = plotted(y[i]);
        c.x.push_back(x[i]);
        c.y.push_back(p);
        if (!limbs)
            continue;
        if (!PlotValueAccepted(err[i])) {
            // Only the error bars are given up; the loop goes on adding points, and the limbs
            // gathered so far are cleared at the end.
            limbs = false;
            c.refused = static_cast<int>(i + 1);
            continue;
        }
        const double e = std::fabs(err[i]);
        c.err_plus.push_back(plotted(y[i] + e) - p);
        if (y_type == PLOT_Y_LOG) {
            // Symmetric in log scale: p / (p - minus) == (p + e) / p.
            const double den = p + e;
            // For p = 10 and e = 10 the limb is 5, so the bar runs from 5 to 20, a factor of 2
            // either way. With positive p the lower end stays above zero, as a log axis needs.
            c.err_minus.push_back(den != 0 ? p * e / den : 0.0);
        } else if (slog) {
            // Both ends go through the transform, because equal errors give unequal lengths there.
            c.err_minus.push_back(p - plotted(y[i] - e));
        } else {
            c.err_minus.push_back(e);
        }
    }
    if (!limbs) {
        c.err_minus.clear();
        c.err_plus.clear();
    }
    return c;
}

void PlotSortByX(std::vector<double> *x, std::vector<double> *y, std::vector<double> *err)
{
    const size_t n = x->size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    // NaN compares false with everything, which would break the ordering stable_sort requires;
    // hence the runs between NaNs.
    const auto before = [x](size_t a, size_t b) { return (*x)[a] < (*x)[b]; };
    size_t begin = 0;
    while (begin < n) {
        size_t end = begin;
        while (end < n && !std::isnan((*x)[end]))
            ++end;
        std::stable_sort(order.begin() + static_cast<long>(begin), order.begin() + static_cast<long>(end), before);
        // Steps over the NaN, whose index stays in place: x of 3, 1, NaN, 2, 0 becomes 1, 3, NaN,
        // 0, 2.
        begin = end + 1;
    }
    // x may be rearranged only now that the sorting, which compares through it, is finished.
    for (std::vector<double> *v : {x, y, err}) {
        if (v == nullptr || v->size() != n)
            continue;
        std::vector<double> sorted(n);
        for (size_t i = 0; i < n; ++i)
            sorted[i] = (*v)[order[i]];
        v->swap(sorted);
    }
}
