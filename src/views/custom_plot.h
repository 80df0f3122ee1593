// The plot widget of the result views and the position maps: fixed axis ranges honoured by the
// rescale, a logarithmic x axis, a linear, logarithmic or signed-logarithmic y axis, curves from plain
// value vectors with optional error bars, a coordinate read-out on the selected curve, zoom and rescale
// by right-button drag, and a context menu with the range dialog and the two log switches.
// GUI thread only. Forms promote their plots to CCustomPlot with the header "views/custom_plot.h".
#ifndef VEXA_VIEWS_CUSTOM_PLOT_H
#define VEXA_VIEWS_CUSTOM_PLOT_H

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPen>
#include <QPointer>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

#include <vector>

#include "processing/plot_data.h"

class QAction;
class QMenu;

// HSL hue (taken mod 360) at full saturation, lightness 120: the colours of curves and of the rows
// that choose them, from red (0) to blue (240) in row order.
QColor MakeHueColor(int hue);

class CCustomPlot : public QCustomPlot {
    Q_OBJECT
public:
    // Axis numbers of SetAxisRangeFixed and SetAxisRange.
    enum { AXIS_X = 0, AXIS_Y = 1 };

    explicit CCustomPlot(QWidget *parent = nullptr);
    ~CCustomPlot() override;

    // The first call puts a title row above the axes.
    void SetTitle(const QString &text);
    // Both take effect at the next RescaleAxes; the axis itself is not touched now.
    void SetAxisRangeFixed(int axis, bool fixed);
    void SetAxisRange(int axis, double lower, double upper);
    void SetAxisXLog(bool log);
    bool IsAxisXLog() const { return m_x_log; }
    // type is a PlotYType; the current y range is carried over into the new scale. k is the
    // signed-log threshold (a value that is not finite and non-zero keeps the stored one); band is
    // only stored: the transform's band is always PLOT_SLOG_BAND.
    void SetAxisYType(int type, double k = PLOT_SLOG_K, double band = PLOT_SLOG_BAND);
    int GetAxisYType() const { return m_y_type; }
    // Fits both axes to every graph, then applies the fixed ranges or widens by factor.
    void RescaleAxes(double factor = PLOT_RESCALE_FACTOR);
    const PlotAxisRange &GetAxisSetting(int axis) const { return axis == AXIS_X ? m_x_range : m_y_range; }
    // Whether the user selected a graph, and the selected graph's name up to its first carriage return.
    bool IsGraphSelected() const { return m_graph_selected; }
    QString GetSelectedName() const { return m_selected_name; }

    // Adds a curve on the default axes (owned by the plot) and returns it. Error bars are drawn when
    // err holds one value per point and every one of them can be drawn. A value that cannot be drawn
    // (NaN, infinite, beyond the float range) ends the curve before it and is reported in the log,
    // once until the curve's values change.
    QCPGraph *AddGraphWithErr(const std::vector<double> &x, const std::vector<double> &y,
                              const std::vector<double> &err, const QString &name, const QPen &pen,
                              QCPGraph::LineStyle line, const QCPScatterStyle &scatter);
    QCPGraph *AddGraph(const std::vector<double> &x, const std::vector<double> &y, const QString &name,
                       const QPen &pen, QCPGraph::LineStyle line, const QCPScatterStyle &scatter);
    // Puts a curve's points into a graph of this plot in place of those it had, as AddGraphWithErr
    // draws them: its error bars made, refilled or dropped as err asks, in pen. Without with_bars, err is
    // still checked as the values are, and the graph gets none.
    void SetGraphData(QCPGraph *graph, const std::vector<double> &x, const std::vector<double> &y,
                      const std::vector<double> &err, const QString &name, const QPen &pen, bool with_bars = true);
    // The error bars drawn for graph, null when it has none.
    QCPErrorBars *GetErrorBars(const QCPGraph *graph) const;

    // Offered to the views; no view of the centre uses them yet.
    double SLogTrans(double v) const { return PlotSignedLog(v, m_slog_k); }
    double SLogTransInv(double t) const { return PlotSignedLogInv(t, m_slog_k); }
    // The transform only on a signed-log y axis.
    double YTrans(double v) const;
    double YTransInv(double t) const;
    double GetXLower() const;
    double GetXUpper() const;
    void SetTracerEnabled(bool on);
    // Shows (with a replot) or hides the item; a hide replots only when the item was shown.
    void ShowItem(QCPAbstractItem *item, bool show);
    QCPGraph *AddEmptyGraph(const QString &name, const QPen &pen, QCPGraph::LineStyle line,
                            const QCPScatterStyle &scatter);
    // Whether a lies before b along the axis, as the axis is drawn (a reversed range counts).
    static bool IsBefore(const QCPAxis *axis, double a, double b);
    // The colour of curve index (0 to 5, 60 degrees apart) in shade steps of 6 degrees.
    static QColor GetIndexColor(int index, int shade, int alpha);
    static QPen GetIndexPen(int index, int shade, int alpha);
    // A marker of the given shape and size in a colour (pen of width 1) as a pixmap, antialiased
    // once when first asked for: a plot of tens of thousands of markers then copies each one
    // instead of rasterising its outline again.
    static QCPScatterStyle MarkerStyle(QCPScatterStyle::ScatterShape shape, double size, const QColor &color);

    QMenu *m_menu = nullptr;

public slots:
    void BeforeReplot();
    void SelectionChangedByUser();
    void onMenuSetRange();
    void onMenuSetAxisXLog();
    void onMenuSetAxisYLog();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnRightPress(const QPoint &pos);
    void OnMove(const QPoint &pos);
    void OnRightRelease(const QPoint &pos, const QPoint &global);
    void ShowDragItems(bool zoom, bool rescale, const QPointF &corner);
    void ApplyYTicker();
    // Logs the refusal of curve name unless the same values were reported last time.
    void ReportRefused(const QString &name, int index, const QByteArray &values);

    PlotAxisRange m_x_range;
    PlotAxisRange m_y_range;
    QCPItemRect *m_zoom_rect = nullptr;
    QCPItemEllipse *m_rescale_mark = nullptr;
    QCPItemText *m_coord_text = nullptr;
    QCPItemTracer *m_tracer = nullptr;
    // The graph the tracer follows; the tracer itself keeps a plain pointer a removal leaves dangling.
    QPointer<QCPGraph> m_tracer_graph;
    bool m_x_log = false;
    int m_y_type = PLOT_Y_LINEAR;
    double m_slog_k = PLOT_SLOG_K;
    double m_slog_band = PLOT_SLOG_BAND;
    bool m_graph_selected = false;
    QString m_selected_name;
    bool m_tracer_enabled = true;
    QCPTextElement *m_title = nullptr;
    QAction *m_act_x_log = nullptr;
    QAction *m_act_y_log = nullptr;
    // Per curve name, the values whose refusal was logged last.
    QHash<QString, QByteArray> m_reported;
    // Each graph's error bars: hundreds of curves are redrawn a second, and a search among every
    // plottable for each would cost the square of the curves.
    QHash<const QCPGraph *, QPointer<QCPErrorBars>> m_err_bars;
};

#endif
