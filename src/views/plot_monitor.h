// One plot of the live raw monitor: the curves of an acquisition object's channels as their samples
// arrive, over a key window of exactly one show length that follows the newest sample, with the
// statistics of what is on show. What it reads and how the window moves is the core's
// (core/acq/monitor_window.h); this class draws it. GUI thread only.
#ifndef VEXA_VIEWS_PLOT_MONITOR_H
#define VEXA_VIEWS_PLOT_MONITOR_H

#include <map>

#include <QColor>

#include <qcustomplot.h>

#include "core/acq/monitor_window.h"

class PlotMonitor : public QCustomPlot {
    Q_OBJECT
public:
    explicit PlotMonitor(QWidget *parent = nullptr);
    // Also adds the curve of channel ch in blue.
    PlotMonitor(int ch, QWidget *parent);

    // The object whose spool is read; may be none.
    void SetGeoAcq(const CGeoAcqPtr &acq) { m_window.SetGeoAcq(acq); }
    const CGeoAcqPtr &GetGeoAcq() const { return m_window.GetGeoAcq(); }
    // Samples on show; 0 or below is taken as MONITOR_SHOW_LEN_DEFAULT.
    void SetShowLen(int len) { m_window.SetShowLen(len); }
    int GetShowLen() const { return m_window.GetShowLen(); }

    // The curve "CH:<ch>" in that colour; a second curve of a channel replaces the first.
    void AddChannel(int ch, const QColor &color);
    // Null for a channel without a curve.
    QCPGraph *GetCurve(int ch) const;
    // Clears every curve, replots and forgets the kept values.
    void Reset();
    // Takes up to maxNew new samples of every curve's channel; with any, moves the window, emits
    // signalUpdated for every curve and replots.
    void Refresh(int maxNew);
    // Tick labels and ticks of the left and right axes together.
    void SetValueTicksVisible(bool on);

    const CMonitorWindow &GetWindow() const { return m_window; }

signals:
    void signalUpdated(int idx_ch, double dMinMv, double dMaxMv, double dStdMv);

private:
    CMonitorWindow m_window;
    std::map<int, QCPGraph *> m_curves;
};

#endif
