/*
 * Draws what the window object reads: each refresh pulls new samples into m_window, appends them
 * to the matching curves, drops the points before the window's curve start and moves the axes.
 * Curves and window share the channel number as their key, so AddChannel registers a channel with
 * both. The bottom and left axes are the ones driven; the top and right ones follow by signal.
 */
#include "views/plot_monitor.h"

#include <algorithm>
#include <cmath>

PlotMonitor::PlotMonitor(QWidget *parent) : QCustomPlot(parent)
{
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // The full axes box: the top and right axes mirror the bottom and left ones, unlabelled.
    xAxis2->setVisible(true);
    xAxis2->setTickLabels(false);
    yAxis2->setVisible(true);
    yAxis2->setTickLabels(false);
    connect(xAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), xAxis2,
            QOverload<const QCPRange &>::of(&QCPAxis::setRange));
    connect(yAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), yAxis2,
            QOverload<const QCPRange &>::of(&QCPAxis::setRange));
}

PlotMonitor::PlotMonitor(int ch, QWidget *parent) : PlotMonitor(parent)
{
    AddChannel(ch, Qt::blue);
}

void PlotMonitor::AddChannel(int ch, const QColor &color)
{
    // removeGraph deletes the old curve, so the map entry dangles until the new pointer overwrites
    // it below.
    auto it = m_curves.find(ch);
    if (it != m_curves.end())
        removeGraph(it->second);
    QCPGraph *curve = addGraph();
    curve->setName(QStringLiteral("CH:%1").arg(ch));
    curve->setPen(QPen(color));
    curve->setAntialiasedFill(false);
    m_curves[ch] = curve;
    m_window.AddChannel(ch);
}

QCPGraph *PlotMonitor::GetCurve(int ch) const
{
    auto it = m_curves.find(ch);
    return it == m_curves.end() ? nullptr : it->second;
}

void PlotMonitor::Reset()
{
    for (auto &c : m_curves)
        c.second->data()->clear();
    replot();
    m_window.Reset();
}

void PlotMonitor::Refresh(int maxNew)
{
    if (!m_window.Refresh(maxNew))
        return;
    QVector<QCPGraphData> points;
    // A channel without new samples keeps its points here, but still takes part in the trimming
    // and statistics below.
    for (auto &c : m_curves) {
        const std::vector<MonitorPoint> &fresh = m_window.GetNew(c.first);
        if (fresh.empty())
            continue;
        points.resize(int(fresh.size()));
        for (size_t i = 0; i < fresh.size(); ++i)
            points[int(i)] = QCPGraphData(double(fresh[i].key), fresh[i].mv);
        // Sorted within the read; the container appends when they follow its last key.
        c.second->data()->add(points, true);
        c.second->rescaleValueAxis(false);
    }
    const double curve_start = double(m_window.GetCurveStart());
    double lower = 0.0;
    double upper = 0.0;
    // The first curve sets both limits outright. Starting from 0 would stretch a signal of 500 to
    // 510 mV down to 0.
    bool first = true;
    for (auto &c : m_curves) {
        c.second->data()->removeBefore(curve_start);
        const MonitorStats s = m_window.GetStats(c.first);
        lower = first ? s.min_mv : std::min(lower, s.min_mv);
        upper = first ? s.max_mv : std::max(upper, s.max_mv);
        first = false;
        emit signalUpdated(c.first, s.min_mv, s.max_mv, s.std_mv);
    }
    // Curves kept for dragging back may span far more than what is on show: then the values on show
    // fill the axis.
    if (!first && std::fabs(yAxis->range().size()) / 2.0 > upper - lower)
        yAxis->setRange(lower, upper);
    // Overrides a horizontal drag or zoom made since the last refresh that brought samples.
    xAxis->setRange(double(m_window.GetWindowStart()), double(m_window.GetWindowEnd()));
    replot();
}

void PlotMonitor::SetValueTicksVisible(bool on)
{
    for (QCPAxis *axis : {yAxis, yAxis2}) {
        axis->setTicks(on);
        axis->setTickLabels(on);
    }
    replot();
}
