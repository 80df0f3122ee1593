// The status bar of the dialogs that work on one station at a time: the station's network, method,
// task state, error code and GPS, refreshed every 500 ms, the facts that need attention in the
// warning colour. Holding the station's pointer keeps it valid after the manager has dropped it.
// GUI thread only.
#ifndef VEXA_UI_STATUS_BAR_DEV_H
#define VEXA_UI_STATUS_BAR_DEV_H

#include <QStatusBar>

#include "core/station/dev.h"

class QLabel;
class QTimer;

constexpr int STATUS_BAR_DEV_REFRESH_MS = 500;

class CStatusBarDev : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBarDev(QWidget *parent = nullptr);
    ~CStatusBarDev() override;

    // A null station is allowed; the bar is refreshed at once. Another station clears the failure.
    void SetDev(CDevPtr dev);
    CDevPtr GetDev() const { return m_dev; }
    // The failure of the operator's last action (CAcqRun::StatusText), in the warning colour after
    // the station's labels until the next action sets another or an empty text.
    void SetFailText(const QString &text);
    QLabel *FailLabel() const { return m_lb_fail; }

    // For tests: the five labels, left to right.
    QLabel *NetLabel() const { return m_lb_net; }
    QLabel *GeoLabel() const { return m_lb_geo; }
    QLabel *TaskLabel() const { return m_lb_task; }
    QLabel *ErrLabel() const { return m_lb_err; }
    QLabel *GpsLabel() const { return m_lb_gps; }

private slots:
    void onTimer();

private:
    void UpdateShow();
    CDevPtr m_dev;
    QLabel *m_lb_net;
    QLabel *m_lb_geo;
    QLabel *m_lb_task;
    QLabel *m_lb_err;
    QLabel *m_lb_gps;
    QLabel *m_lb_fail;
    QTimer *m_timer;
};

#endif
