// The arithmetic behind the plot widget, kept free of Qt so that every build checks it: the fixed
// range record of an axis, the signed-logarithmic transform with its tick list, the widening of a
// fitted range, and the preparation of one curve from the values of a result (what is drawn, its
// error limbs, and where an unusable value ended it). Plain functions without state.
#pragma once

#include <string>
#include <vector>

// The range an axis keeps when the operator fixes it; used at the next rescale.
struct PlotAxisRange {
    bool fixed = false;
    double lower = 1.0;
    double upper = 10.0;
};

// Scale of the value axis.
enum PlotYType {
    PLOT_Y_LINEAR = 0,
    PLOT_Y_LOG = 1,
    PLOT_Y_SIGNED_LOG = 2, // linear axis over PlotSignedLog(value)
};

// Threshold below which the signed-log axis is linear, as every view asks for it.
constexpr double PLOT_SLOG_K = 0.0001;
// Width on the transformed axis of the linear band |v| <= k; the transform always uses this one.
constexpr double PLOT_SLOG_BAND = 0.1;
// Decades labelled on each side of a signed-log axis.
constexpr int PLOT_SLOG_DECADES = 20;
// Ticks of a signed-log axis: the decades on both sides, -k, 0 and k.
constexpr int PLOT_SLOG_TICKS = 2 * PLOT_SLOG_DECADES + 3;
// Values must lie strictly inside the float range to be drawn (results are floats on the wire).
constexpr double PLOT_VALUE_LIMIT = 3.4028235e38;
// Margin every view leaves around its data when it rescales.
constexpr double PLOT_RESCALE_FACTOR = 1.05;

// T(v): v / (10 k) for |v| <= k, else sign(v) (log10(|v| / k) + 0.1). k > 0.
double PlotSignedLog(double v, double k);
// The inverse of PlotSignedLog.
double PlotSignedLogInv(double t, double k);

struct PlotTick {
    double pos;        // on the transformed axis
    std::string label; // the untransformed value
};
// The PLOT_SLOG_TICKS ticks of a signed-log axis of threshold k, from the most negative decade up
// (with k a power of ten the ticks at -k and k appear twice); empty when k is not a finite positive.
std::vector<PlotTick> PlotSignedLogTicks(double k);

// A number as the plots show it: six significant digits, the shorter of fixed and exponent form,
// always with a '.', whatever the locale.
std::string PlotNumberText(double v);

// Whether a value may be drawn: finite and inside the float range.
bool PlotValueAccepted(double v);

// The range of an axis after the data was fitted: the fixed bounds when the setting is fixed; on a
// logarithmic axis widened by factor geometrically (a range that is not positive stays as it is);
// else scaled by factor about its centre.
void PlotRescaleRange(const PlotAxisRange &setting, bool log_scale, double factor, double *lower, double *upper);

// One curve as it is drawn.
struct PlotCurve {
    std::vector<double> x;
    std::vector<double> y; // transformed on a signed-log axis
    // The error limbs below and above each point, both as long as y, or both empty (no error bars).
    std::vector<double> err_minus;
    std::vector<double> err_plus;
    // 1-based index, in the given vectors, of the first value refused; 0 when every value was drawn.
    int refused = 0;
};

// Builds the curve of min(|x|, |y|) points. On a logarithmic x axis the points before the first
// positive x are left out. The curve ends before the first refused x or y. Error limbs come from err
// only when it has one value per point; one refused error value leaves the curve without error bars.
PlotCurve PlotPrepareCurve(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &err,
                           bool x_log, int y_type, double k);

// Orders a curve's points by x, y and err moved along (err only when it is as long as x): each run
// between NaN x values on its own, stably, the NaN x left where they are, so that no point moves past
// an x it cannot be compared with. y must be as long as x, or it is left as it is, like err.
void PlotSortByX(std::vector<double> *x, std::vector<double> *y, std::vector<double> *err);
