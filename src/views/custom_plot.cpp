/*
 * Draws curves with optional error bars on a plot whose y axis may be linear, logarithmic or
 * signed logarithmic, and adds a right-button drag, a menu and a tracer to QCustomPlot.
 * SetGraphData prepares the values for the scales in force at that moment; a later change of scale
 * does not prepare them again. RescaleAxes fits the axes to the curves and then applies the stored
 * range settings. Mouse events come in through eventFilter, and BeforeReplot chooses the traced
 * curve anew at each replot. SetGraphData, the scale setters and RescaleAxes leave the replot to
 * their caller.
 */
#include "views/custom_plot.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "foundation/clog.h"
#include "ui/ui_modal.h"
#include "views/dlg_plot_range.h"

namespace {

constexpr int HUE_SATURATION = 255;
constexpr int HUE_LIGHTNESS = 120;
constexpr int HUE_CIRCLE = 360;
// Curve colours by index: six hues 60 degrees apart, shaded in steps of 6 degrees.
constexpr int INDEX_COLORS = 6;
constexpr int INDEX_HUE_STEP = 60;
constexpr int SHADE_HUE_STEP = 6;
// A right-button move shorter than this share of the axis length is a click.
constexpr double DRAG_THRESHOLD = 0.005;
constexpr int LEGEND_POINT_SIZE = 8;
constexpr double TITLE_SCALE = 1.5;
constexpr double TRACER_SIZE = 23;
constexpr int COORD_TEXT_PADDING = 2;
const QColor SELECTED_COLOR(255, 0, 0);
constexpr int SELECTED_WIDTH = 2;
constexpr ushort CARRIAGE_RETURN = 13;

QColor HueColor(int hue, int alpha)
{
    // The % operator keeps the sign of the dividend, so 360 is added and the sum reduced again:
    // -30 becomes 330 and 390 becomes 30.
    return QColor::fromHsl(((hue % HUE_CIRCLE) + HUE_CIRCLE) % HUE_CIRCLE, HUE_SATURATION, HUE_LIGHTNESS, alpha);
}

// One right-button drag at a time in the whole program, whichever plot it started on.
struct DragState {
    // The press in pixels serves the click threshold, the press in axis coordinates the corner of
    // the zoomed range.
    QPoint press_px;
    QPointF press;
    bool active = false;
};

DragState &Drag()
{
    static DragState d;
    return d;
}

QPointF CoordsAt(const QCustomPlot *plot, const QPoint &pos)
{
    return QPointF(plot->xAxis->pixelToCoord(pos.x()), plot->yAxis->pixelToCoord(pos.y()));
}

double AxisPixels(const QCPAxis *axis)
{
    // Pixel rows grow downwards and an axis can be reversed, so the difference can be negative.
    return std::fabs(axis->coordToPixel(axis->range().upper) - axis->coordToPixel(axis->range().lower));
}

bool Inside(const QCPRange &r, double v)
{
    // Strict on both ends: a press exactly on a bound of the range starts no drag.
    return v > r.lower && v < r.upper;
}

bool BeyondThreshold(const QCustomPlot *plot, const QPoint &pos)
{
    const DragState &d = Drag();
    // One direction is enough. On axes 500 pixels long the limit is 2.5, so a move by 3 pixels is
    // a drag and one by 2 still a click.
    return std::abs(pos.x() - d.press_px.x()) >= DRAG_THRESHOLD * AxisPixels(plot->xAxis) ||
           std::abs(pos.y() - d.press_px.y()) >= DRAG_THRESHOLD * AxisPixels(plot->yAxis);
}

QString NumberText(double v)
{
    return QString::fromStdString(PlotNumberText(v));
}

// The values of a curve, bit for bit (NaN included), to tell a redraw from new values.
QByteArray CurveValues(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &err,
                       bool x_log)
{
    QByteArray b;
    for (const std::vector<double> *v : {&x, &y, &err}) {
        // The lengths keep apart curves whose joined values agree: x {1, 2} with y {} and x {1}
        // with y {2} would otherwise give the same bytes.
        const qint64 n = static_cast<qint64>(v->size());
        b.append(reinterpret_cast<const char *>(&n), sizeof n);
        b.append(reinterpret_cast<const char *>(v->data()), static_cast<int>(v->size() * sizeof(double)));
    }
    b.append(x_log ? '\1' : '\0');
    return b;
}

QSharedPointer<QCPAxisTicker> TickerOf(bool log)
{
    if (!log)
        return QSharedPointer<QCPAxisTicker>(new QCPAxisTicker);
    auto t = QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog);
    t->setLogBase(10);
    return t;
}

// The top and right axes mirror the bottom and left ones; their ranges follow through the
// connection of setupFullAxesBox, their scale and ticks are set here.
void SetScale(QCPAxis *axis, QCPAxis *mirror, QCPAxis::ScaleType type, const QSharedPointer<QCPAxisTicker> &ticker)
{
    for (QCPAxis *a : {axis, mirror}) {
        a->setScaleType(type);
        a->setTicker(ticker);
    }
}

} // namespace

QColor MakeHueColor(int hue)
{
    return HueColor(hue, 255);
}

CCustomPlot::CCustomPlot(QWidget *parent) : QCustomPlot(parent)
{
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectLegend);
    axisRect()->setupFullAxesBox(true);
    yAxis->setLabel(tr("y轴"));
    QFont legend_font = font();
    legend_font.setPointSize(LEGEND_POINT_SIZE);
    legend->setFont(legend_font);
    legend->setSelectedFont(legend_font);
    legend->setSelectableParts(QCPLegend::spItems);
    legend->setVisible(false);

    m_zoom_rect = new QCPItemRect(this);
    m_rescale_mark = new QCPItemEllipse(this);
    m_coord_text = new QCPItemText(this);
    m_coord_text->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_coord_text->setTextAlignment(Qt::AlignLeft);
    m_coord_text->setPadding(QMargins(COORD_TEXT_PADDING, 0, 0, 0));
    m_tracer = new QCPItemTracer(this);
    m_tracer->setStyle(QCPItemTracer::tsPlus);
    m_tracer->setSize(TRACER_SIZE);
    // The tracer sits on a data point and not between two, so the coordinates shown are those of a
    // real point.
    m_tracer->setInterpolating(false);
    for (QCPAbstractItem *item : {static_cast<QCPAbstractItem *>(m_zoom_rect), static_cast<QCPAbstractItem *>(m_rescale_mark),
                                  static_cast<QCPAbstractItem *>(m_coord_text), static_cast<QCPAbstractItem *>(m_tracer)})
        item->setVisible(false);
    // The filter sees the plot's own events before its mouse handlers do.
    installEventFilter(this);

    m_menu = new QMenu(this);
    m_menu->addAction(tr("范围设置"), this, &CCustomPlot::onMenuSetRange);
    m_menu->addSeparator();
    m_act_x_log = m_menu->addAction(tr("X轴对数"));
    m_act_x_log->setCheckable(true);
    connect(m_act_x_log, &QAction::triggered, this, &CCustomPlot::onMenuSetAxisXLog);
    m_act_y_log = m_menu->addAction(tr("Y轴对数"));
    m_act_y_log->setCheckable(true);
    connect(m_act_y_log, &QAction::triggered, this, &CCustomPlot::onMenuSetAxisYLog);

    connect(this, &QCustomPlot::beforeReplot, this, &CCustomPlot::BeforeReplot);
    connect(this, &QCustomPlot::selectionChangedByUser, this, &CCustomPlot::SelectionChangedByUser);
}

CCustomPlot::~CCustomPlot()
{
    // While this object is whole: each graph's removal takes its error bars along.
    clearGraphs();
}

void CCustomPlot::SetTitle(const QString &text)
{
    // The title row is made on the first call, above the axes; later calls only change its text. A
    // font given in pixels has a point size of -1 and keeps its size; one of 10 points becomes 15.
    if (m_title == nullptr) {
        QFont title_font = font();
        title_font.setBold(true);
        if (title_font.pointSizeF() > 0)
            title_font.setPointSizeF(title_font.pointSizeF() * TITLE_SCALE);
        m_title = new QCPTextElement(this, text, title_font);
        plotLayout()->insertRow(0);
        plotLayout()->addElement(0, 0, m_title);
    }
    m_title->setText(text);
}

// Here and in SetAxisRange a value other than AXIS_X means the y axis, and the view does not
// change before the next RescaleAxes.
void CCustomPlot::SetAxisRangeFixed(int axis, bool fixed)
{
    (axis == AXIS_X ? m_x_range : m_y_range).fixed = fixed;
}

void CCustomPlot::SetAxisRange(int axis, double lower, double upper)
{
    PlotAxisRange &r = axis == AXIS_X ? m_x_range : m_y_range;
    r.lower = lower;
    r.upper = upper;
}

void CCustomPlot::SetAxisXLog(bool log)
{
    m_x_log = log;
    SetScale(xAxis, xAxis2, log ? QCPAxis::stLogarithmic : QCPAxis::stLinear, TickerOf(log));
}

void CCustomPlot::SetAxisYType(int type, double k, double band)
{
    if (type < PLOT_Y_LINEAR || type > PLOT_Y_SIGNED_LOG)
        return;
    // A k of zero, NaN or infinity leaves the former m_slog_k; the sign is dropped, so -2 counts
    // as 2.
    if (std::isfinite(k) && k != 0)
        m_slog_k = std::fabs(k);
    m_slog_band = std::fabs(band);
    // Taken before ApplyYTicker, because QCustomPlot alters a range that touches or crosses zero
    // when an axis turns logarithmic.
    const QCPRange r = yAxis->range();
    const int old = m_y_type;
    m_y_type = type;
    ApplyYTicker();
    if (type == old)
        return;
    // Entering and leaving the signed-log type converts the bounds, since that axis runs over
    // transformed values; linear and logarithmic axes both hold real values, so between them r is
    // put back.
    if (type == PLOT_Y_SIGNED_LOG)
        yAxis->setRange(SLogTrans(r.lower), SLogTrans(r.upper));
    else if (old == PLOT_Y_SIGNED_LOG)
        yAxis->setRange(SLogTransInv(r.lower), SLogTransInv(r.upper));
    else
        yAxis->setRange(r);
}

void CCustomPlot::ApplyYTicker()
{
    if (m_y_type != PLOT_Y_SIGNED_LOG) {
        const bool log = m_y_type == PLOT_Y_LOG;
        SetScale(yAxis, yAxis2, log ? QCPAxis::stLogarithmic : QCPAxis::stLinear, TickerOf(log));
        return;
    }
    // Signed-log ticks are fixed texts at transformed positions; the scale of the axis itself is
    // linear because the curve values arrive already transformed.
    auto ticker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
    ticker->setSubTickCount(0);
    for (const PlotTick &t : PlotSignedLogTicks(m_slog_k))
        ticker->addTick(t.pos, QString::fromStdString(t.label));
    SetScale(yAxis, yAxis2, QCPAxis::stLinear, ticker);
}

void CCustomPlot::RescaleAxes(double factor)
{
    if (graphCount() == 0)
        return;
    // Fits the axes to all plottables, hidden ones and error bars included; the result is only the
    // starting range for PlotRescaleRange.
    rescaleAxes(false);
    struct Axis {
        QCPAxis *axis;
        const PlotAxisRange &setting;
        bool log;
    } const axes[] = {
        {xAxis, m_x_range, m_x_log},
        // The signed-log axis is linear over the transformed values: widened about its centre.
        {yAxis, m_y_range, m_y_type == PLOT_Y_LOG},
    };
    for (const Axis &a : axes) {
        double lower = a.axis->range().lower;
        double upper = a.axis->range().upper;
        PlotRescaleRange(a.setting, a.log, factor, &lower, &upper);
        a.axis->setRange(lower, upper);
    }
}

QCPGraph *CCustomPlot::AddGraphWithErr(const std::vector<double> &x, const std::vector<double> &y,
                                       const std::vector<double> &err, const QString &name, const QPen &pen,
                                       QCPGraph::LineStyle line, const QCPScatterStyle &scatter)
{
    QCPGraph *graph = AddEmptyGraph(name, pen, line, scatter);
    SetGraphData(graph, x, y, err, name, pen);
    return graph;
}

void CCustomPlot::SetGraphData(QCPGraph *graph, const std::vector<double> &x, const std::vector<double> &y,
                               const std::vector<double> &err, const QString &name, const QPen &pen, bool with_bars)
{
    const PlotCurve c = PlotPrepareCurve(x, y, err, m_x_log, m_y_type, m_slog_k);
    // A curve without refused values clears its entry, so the same bad values coming back later
    // are reported again.
    if (c.refused != 0)
        ReportRefused(name, c.refused, CurveValues(x, y, err, m_x_log));
    else
        m_reported.remove(name);

    // The graph keeps its points ordered by x and error bars pair with points by position: both are
    // put in that order here, equal x in the given order.
    std::vector<size_t> order(c.x.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Keys 3, 1, 1 give the order 1, 2, 0: the two equal keys stay as given, and the loop below
    // takes value and error bars through the same index.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c.x[a] < c.x[b]; });
    const bool bars = with_bars && !c.err_minus.empty();
    QVector<double> keys, values, minus, plus;
    keys.reserve(int(order.size()));
    values.reserve(int(order.size()));
    for (size_t i : order) {
        keys.append(c.x[i]);
        values.append(c.y[i]);
        if (bars) {
            minus.append(c.err_minus[i]);
            plus.append(c.err_plus[i]);
        }
    }
    // The true tells the graph that the keys are sorted already, so it does not sort them a second
    // time.
    graph->setData(keys, values, true);
    QCPErrorBars *eb = GetErrorBars(graph);
    if (!bars) {
        if (eb != nullptr) {
            m_err_bars.remove(graph);
            removePlottable(eb);
        }
        return;
    }
    if (eb == nullptr) {
        eb = new QCPErrorBars(graph->keyAxis(), graph->valueAxis());
        // The bars are a plottable of their own and would get a separate legend entry; being
        // unselectable, they leave selection to the curve.
        eb->removeFromLegend();
        eb->setSelectable(QCP::stNone);
        eb->setErrorType(QCPErrorBars::etValueError);
        eb->setDataPlottable(graph);
        m_err_bars.insert(graph, eb);
        // A graph can outlive several sets of bars, and each connection watches its own: p is null
        // once that set is gone. When destroyed arrives, graph is no longer a whole QCPGraph and
        // serves only as the map key.
        connect(graph, &QObject::destroyed, this, [this, graph, p = QPointer<QCPErrorBars>(eb)] {
            m_err_bars.remove(graph);
            if (p)
                removePlottable(p);
        });
    }
    eb->setPen(pen);
    eb->setData(minus, plus);
}

QCPGraph *CCustomPlot::AddGraph(const std::vector<double> &x, const std::vector<double> &y, const QString &name,
                                const QPen &pen, QCPGraph::LineStyle line, const QCPScatterStyle &scatter)
{
    return AddGraphWithErr(x, y, std::vector<double>(), name, pen, line, scatter);
}

QCPErrorBars *CCustomPlot::GetErrorBars(const QCPGraph *graph) const
{
    return m_err_bars.value(graph).data();
}

void CCustomPlot::ReportRefused(const QString &name, int index, const QByteArray &values)
{
    // One warning for each curve name and set of values: redrawing the same values stays silent,
    // changed ones are logged again.
    const auto it = m_reported.constFind(name);
    if (it != m_reported.constEnd() && *it == values)
        return;
    m_reported.insert(name, values);
    CLOG_WARN("“%s”中第%d个值为NAN！", name.toUtf8().constData(), index);
}

double CCustomPlot::YTrans(double v) const
{
    return m_y_type == PLOT_Y_SIGNED_LOG ? SLogTrans(v) : v;
}

double CCustomPlot::YTransInv(double t) const
{
    return m_y_type == PLOT_Y_SIGNED_LOG ? SLogTransInv(t) : t;
}

double CCustomPlot::GetXLower() const
{
    return xAxis->range().lower;
}

double CCustomPlot::GetXUpper() const
{
    return xAxis->range().upper;
}

void CCustomPlot::SetTracerEnabled(bool on)
{
    m_tracer_enabled = on;
}

void CCustomPlot::ShowItem(QCPAbstractItem *item, bool show)
{
    if (show) {
        // Replots even if the item is already visible, since its corners may have moved; hiding a
        // hidden item costs no replot.
        item->setVisible(true);
        replot();
    } else if (item->visible()) {
        item->setVisible(false);
        replot();
    }
}

QCPGraph *CCustomPlot::AddEmptyGraph(const QString &name, const QPen &pen, QCPGraph::LineStyle line,
                                     const QCPScatterStyle &scatter)
{
    QCPGraph *graph = addGraph();
    graph->setName(name);
    graph->setLineStyle(line);
    graph->setScatterStyle(scatter);
    graph->setPen(pen);
    QPen selected = graph->selectionDecorator()->pen();
    selected.setColor(SELECTED_COLOR);
    selected.setWidth(SELECTED_WIDTH);
    graph->selectionDecorator()->setPen(selected);
    m_graph_selected = false;
    return graph;
}

bool CCustomPlot::IsBefore(const QCPAxis *axis, double a, double b)
{
    // Before means nearer the left or lower end as drawn: on a reversed axis 5 comes before 3.
    return axis->rangeReversed() ? a > b : a < b;
}

QCPScatterStyle CCustomPlot::MarkerStyle(QCPScatterStyle::ScatterShape shape, double size, const QColor &color)
{
    // Only a shape the style draws itself can be kept; the keys are few (shapes times row colours).
    if (shape == QCPScatterStyle::ssNone || shape == QCPScatterStyle::ssPixmap || shape == QCPScatterStyle::ssCustom)
        return QCPScatterStyle(shape, size);
    static QHash<QString, QCPScatterStyle> cache;
    const QString key = QStringLiteral("%1/%2/%3").arg(shape).arg(size).arg(color.rgba(), 0, 16);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // The plot copies a pixmap to the pixel below and right of the point's (its half side
    // rounded), while it draws a shape about the point's own pixel: the shape goes one pixel up and
    // left of the middle, which an even side of at least size + 2 leaves room for, the outline's
    // half pen width included.
    const int side = 2 * static_cast<int>(std::ceil(size / 2 + 1));
    const int mid = side / 2 - 1;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is copied into the style; a pixmap must not
        // be copied while it is being painted on.
        QCPPainter painter(&pixmap);
        painter.setAntialiasing(true);
        painter.setPen(QPen(color, 1, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        QCPScatterStyle(shape, size).drawShape(&painter, mid, mid);
    }
    const QCPScatterStyle style(pixmap);
    cache.insert(key, style);
    return style;
}

QColor CCustomPlot::GetIndexColor(int index, int shade, int alpha)
{
    // Index 2 with shade 1 gives 6 + 120 = 126. An index outside 0 to 5 adds nothing and takes the
    // hues of index 0.
    int hue = SHADE_HUE_STEP * shade;
    if (index >= 0 && index < INDEX_COLORS)
        hue += INDEX_HUE_STEP * index;
    return HueColor(hue, alpha);
}

QPen CCustomPlot::GetIndexPen(int index, int shade, int alpha)
{
    return QPen(GetIndexColor(index, shade, alpha));
}

void CCustomPlot::BeforeReplot()
{
    // The first selected graph is followed; without one, or with the tracer off, marker and text
    // are hidden. m_tracer_graph notes the same graph, so that OnMove can tell when it has been
    // removed.
    m_tracer->setGraph(nullptr);
    m_tracer_graph = nullptr;
    if (m_tracer_enabled) {
        const QList<QCPGraph *> selected = selectedGraphs();
        if (!selected.isEmpty()) {
            m_tracer->setGraph(selected.first());
            m_tracer_graph = selected.first();
        }
    }
    const bool on = m_tracer->graph() != nullptr;
    m_tracer->setVisible(on);
    m_coord_text->setVisible(on);
    if (on) {
        // Setting the layer again puts the items at its end, so they are drawn over curves added
        // since.
        m_tracer->setLayer(currentLayer());
        m_coord_text->setLayer(currentLayer());
    }
}

void CCustomPlot::SelectionChangedByUser()
{
    // With several curves selected the last in graph order gives m_selected_name; with none the
    // old name stays and only the flag is cleared.
    m_graph_selected = false;
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph *g = graph(i);
        if (!g->selected())
            continue;
        m_graph_selected = true;
        const QString name = g->name();
        const int cr = name.indexOf(QChar(CARRIAGE_RETURN));
        m_selected_name = cr < 0 ? name : name.left(cr);
    }
}

void CCustomPlot::onMenuSetRange()
{
    CDlgPlotRange dlg(nullptr);
    dlg.InitLayout();
    dlg.SetCurrRange(xAxis->range().lower, xAxis->range().upper, yAxis->range().lower, yAxis->range().upper);
    // The dialog gets pointers to the plot's own settings, the ones RescaleAxes reads; the visible
    // ranges are changed only after it is accepted.
    dlg.SetAxisSetting(AXIS_X, &m_x_range);
    dlg.SetAxisSetting(AXIS_Y, &m_y_range);
    if (UiExecModal(&dlg) != QDialog::Accepted)
        return;
    double x_lower, x_upper, y_lower, y_upper;
    dlg.GetCurrRange(&x_lower, &x_upper, &y_lower, &y_upper);
    // Both bounds at once: one at a time, a range moved past the old one would be reordered halfway.
    xAxis->setRange(x_lower, x_upper);
    yAxis->setRange(y_lower, y_upper);
    replot();
}

void CCustomPlot::onMenuSetAxisXLog()
{
    // A checkable action is toggled before triggered is sent, so isChecked is the new state.
    SetAxisXLog(m_act_x_log->isChecked());
    RescaleAxes(PLOT_RESCALE_FACTOR);
    replot();
}

void CCustomPlot::onMenuSetAxisYLog()
{
    // The menu entry knows only linear and logarithmic: choosing it on a signed-log axis, where it
    // is unticked, turns the axis logarithmic.
    SetAxisYType(m_act_y_log->isChecked() ? PLOT_Y_LOG : PLOT_Y_LINEAR, PLOT_SLOG_K, PLOT_SLOG_BAND);
    RescaleAxes(PLOT_RESCALE_FACTOR);
    replot();
}

bool CCustomPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::RightButton)
                OnRightPress(me->pos());
            break;
        }
        case QEvent::MouseMove:
            // QCustomPlot turns mouse tracking on, so moves arrive without a button held and the
            // tracer follows the bare pointer.
            OnMove(static_cast<QMouseEvent *>(event)->pos());
            break;
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::RightButton)
                OnRightRelease(me->pos(), me->globalPos());
            break;
        }
        default:
            break;
        }
    }
    // The library still sees every event: left drag, wheel zoom and selection are its own.
    return false;
}

void CCustomPlot::OnRightPress(const QPoint &pos)
{
    DragState &d = Drag();
    d.press_px = pos;
    d.press = CoordsAt(this, pos);
    // A press on labels, title or margins leaves active false, and the moves and the release that
    // follow then neither zoom nor open the menu.
    d.active = Inside(xAxis->range(), d.press.x()) && Inside(yAxis->range(), d.press.y());
}

void CCustomPlot::ShowDragItems(bool zoom, bool rescale, const QPointF &corner)
{
    const DragState &d = Drag();
    m_zoom_rect->topLeft->setCoords(d.press);
    m_zoom_rect->bottomRight->setCoords(corner);
    m_rescale_mark->topLeft->setCoords(d.press);
    m_rescale_mark->bottomRight->setCoords(corner);
    ShowItem(m_zoom_rect, zoom);
    ShowItem(m_rescale_mark, rescale);
}

void CCustomPlot::OnMove(const QPoint &pos)
{
    const DragState &d = Drag();
    if (d.active && BeyondThreshold(this, pos)) {
        const QPointF cur = CoordsAt(this, pos);
        const bool forward = IsBefore(xAxis, d.press.x(), cur.x());
        const bool up = IsBefore(yAxis, d.press.y(), cur.y());
        // To the right and down draws the zoom rectangle, to the left and up the ellipse of a
        // rescale; the two other directions show nothing and change no range on release.
        ShowDragItems(forward && !up, !forward && up, cur);
    }
    if (m_tracer_graph.isNull() && m_tracer->graph() != nullptr) {
        // The followed graph was removed since the last replot.
        m_tracer->setGraph(nullptr);
        m_tracer->setVisible(false);
        m_coord_text->setVisible(false);
    }
    if (!m_tracer_enabled || m_tracer_graph.isNull())
        return;
    m_tracer->setGraphKey(xAxis->pixelToCoord(pos.x()));
    // setGraphKey only stores the key; this call moves position to the matching data point, so its
    // coordinates can be read before the replot.
    m_tracer->updatePosition();
    const double key = m_tracer->position->key();
    const double value = m_tracer->position->value();
    m_coord_text->position->setCoords(key, value);
    // The position is on the axis's own scale, so a signed-log y is turned back into the real
    // value for the text.
    m_coord_text->setText(QStringLiteral("%1  %2").arg(NumberText(key), NumberText(YTransInv(value))));
    replot();
}

void CCustomPlot::OnRightRelease(const QPoint &pos, const QPoint &global)
{
    DragState &d = Drag();
    if (d.active) {
        // Measured from press to release: a drag that returns near its start counts as a click and
        // opens the menu.
        if (BeyondThreshold(this, pos)) {
            const QPointF cur = CoordsAt(this, pos);
            const bool forward = IsBefore(xAxis, d.press.x(), cur.x());
            const bool up = IsBefore(yAxis, d.press.y(), cur.y());
            if (forward && !up) {
                // The press is the upper left corner: from (10, 80) to (40, 20) the view becomes x
                // 10 to 40 and y 20 to 80.
                xAxis->setRange(d.press.x(), cur.x());
                yAxis->setRange(cur.y(), d.press.y());
                replot();
            } else if (!forward && up) {
                RescaleAxes(PLOT_RESCALE_FACTOR);
                replot();
            }
        } else {
            // The scales can also be changed by calls, so the ticks are set from the state in
            // force; setChecked does not raise triggered, so no scale changes here.
            m_act_x_log->setChecked(m_x_log);
            m_act_y_log->setChecked(m_y_type == PLOT_Y_LOG);
            // popup returns at once, so the marks are hidden and the drag ended below while the
            // menu is open.
            m_menu->popup(global);
        }
    }
    ShowItem(m_zoom_rect, false);
    ShowItem(m_rescale_mark, false);
    d.active = false;
}
