// One channel panel of the live raw monitor: its plot and, beside it, the channel's title and the
// standard deviation, minimum and maximum of the samples on show in millivolts. GUI thread only.
#ifndef VEXA_VIEWS_WDT_MONITOR_CH_H
#define VEXA_VIEWS_WDT_MONITOR_CH_H

#include <QWidget>

class PlotMonitor;
class QLabel;

class WdtMonitorCh : public QWidget {
    Q_OBJECT
public:
    explicit WdtMonitorCh(QWidget *parent = nullptr);

    void SetTitle(const QString &title);
    PlotMonitor *GetPlot() const { return m_plot; }

public slots:
    void onChUpdated(int idxCh, double dMinMv, double dMaxMv, double dStdMv);

private:
    PlotMonitor *m_plot;
    QLabel *m_title;
    QLabel *m_std;
    QLabel *m_min;
    QLabel *m_max;
};

#endif
