// The CSAMT method's dialog, made by the main window for one entry with the CSAMT measurement the
// stations were loaded into, run modally and destroyed: the station table with the start and stop
// buttons, and the parameter, results and time-series pages. Spectrum polling is switched on when it
// opens and left on; a running acquisition runs on after it closes, only the monitor's stream stops.
//
// GUI thread. A press of start or stop is one action (ui/ui_press.h, core/acq/acq_run.h): both
// buttons are off until the sends and the polls after them have ended, a long wait shows the progress
// window, a failed station is told once, and the dialog's timer leaves the stations alone meanwhile.
#ifndef VEXA_METHODS_CSAMT_DLG_CSAMT_MAIN_H
#define VEXA_METHODS_CSAMT_DLG_CSAMT_MAIN_H

#include <QDialog>
#include <QTimer>

#include "ui/ui_press.h"

class CDevMgr;
class CGeoMeas;
class CGeoMeasCsamt;
class WdtCsamtParam;
class WdtCsamtRes;
class WdtMonitorTs;

namespace Ui {
class DlgCsamtMain;
}

class DlgCsamtMain : public QDialog {
    Q_OBJECT
public:
    // meas is not owned (the main window's).
    explicit DlgCsamtMain(CGeoMeas *meas, QWidget *parent = nullptr);
    ~DlgCsamtMain() override;

    CGeoMeas *GetGeoMeas() const { return m_geo_meas; }

public slots:
    void onTimer1S();
    void done(int result) override;

private slots:
    void on_btnStartAcq_clicked();
    void on_btnStopAcq_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void UpdateButtons();
    CGeoMeasCsamt *MeasCsamt() const;
    // The start checks on the edited table and the page's geometry; false after telling the operator
    // why. A start time gone by asks first: start soon after the stations' GPS time (shown on the
    // page), or nothing.
    bool CheckStart();
    void Warn(const QString &text);

    Ui::DlgCsamtMain *ui;
    CDevMgr *m_dev_mgr = nullptr;
    CGeoMeas *const m_geo_meas;
    WdtCsamtParam *m_page_param = nullptr;
    WdtCsamtRes *m_page_res = nullptr;
    WdtMonitorTs *m_monitor = nullptr;
    QTimer m_timer;
    CUiPressLock m_press;
};

#endif
