// The single-station SIP (DAX) method's dialog. The main window keeps one for the whole run, made on
// the first entry into the method, binds it to the DAX measurement (one station) before every run
// and runs it modally. From it the operator sets the point's parameters, starts the SIP,
// ground-resistance or self-potential acquisition, fetches results, stops the station and watches
// the pages; the presses themselves are the core's SIP sequences (core/meas/sip_run.h).
#ifndef VEXA_METHODS_SIP_DLG_DAX_MAIN_H
#define VEXA_METHODS_SIP_DLG_DAX_MAIN_H

#include <QDialog>
#include <QString>

#include "methods/sip/sip_dlg_press.h"
#include "ui/ui_press.h"

class CGeoMeasSip;
class CStatusBarDev;
class CWdtCommRes;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class WdtDaxParam;
class WdtMonitorTs;
class WdtSipRes;

// The tick of the dialog's refresh and poll pass.
constexpr int DLG_DAX_MAIN_TICK_MS = 1000;
// The size it opens at: room for every column of the results table to show its values whole, within
// a 1280 x 800 field laptop's screen less a title bar and a panel.
constexpr int DLG_DAX_MAIN_WIDTH = 1280;
constexpr int DLG_DAX_MAIN_HEIGHT = 720;

class DlgDaxMain : public QDialog {
    Q_OBJECT
public:
    explicit DlgDaxMain(QWidget *parent = nullptr);
    ~DlgDaxMain() override;

    // Binds the dialog and its pages to the measurement (not owned; the main window's). The status
    // bar and the monitor follow the measurement's own station: the main window has put the manager
    // back on every station by then.
    void SetGeoMeas(CGeoMeasSip *meas);
    CGeoMeasSip *GetGeoMeas() const { return m_geo_meas; }

    // The file name of the last acquisition started here; the main window sets it to the
    // measurement's on the first entry.
    QString m_last_file_name;

    // The start buttons while the station is idle, the stop while it is busy.
    void UpdateCtrlState();

    // Escape and reject skip the close event: the close actions run from here too.
    void done(int r) override;

public slots:
    void onTimer1S();
    void onBtnStartAcqSip();
    void onBtnStartAcqGroudR();
    void onBtnStartAcqSP();
    void onBtnStopAcq();
    void onBtnStartGetResult();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    SipDlgButtons Buttons() const;
    void CloseActions();
    void StartOther(bool ground_res);

    CGeoMeasSip *m_geo_meas = nullptr;
    QPushButton *m_btn_start_acq_sip = nullptr;
    QPushButton *m_btn_start_acq_groud_r = nullptr;
    QPushButton *m_btn_start_acq_sp = nullptr;
    QPushButton *m_btn_start_get_result = nullptr;
    QPushButton *m_btn_stop_acq = nullptr;
    // Names the stations whose last reply stands refused (SipDlgRepliesRefused).
    QLabel *m_lb_refused = nullptr;
    QTabWidget *m_tab_widget = nullptr;
    WdtDaxParam *m_page_param = nullptr;
    WdtSipRes *m_page_res = nullptr;
    WdtMonitorTs *m_page_monitor = nullptr;
    CWdtCommRes *m_page_comm_res = nullptr;
    CStatusBarDev *m_status_bar = nullptr;
    QTimer *m_timer = nullptr;
    CUiPressLock m_press;
};

#endif
