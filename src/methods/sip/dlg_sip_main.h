// The array SIP method's dialog. The main window keeps one for the whole run, made on the first
// entry into the method, binds it to the array SIP measurement before every run and runs it
// modally. From it the operator sets the parameters, starts the SIP, ground-resistance or
// self-potential acquisition, fetches results, stops the stations and watches the pages; the
// presses themselves are the core's SIP sequences (core/meas/sip_run.h).
#ifndef VEXA_METHODS_SIP_DLG_SIP_MAIN_H
#define VEXA_METHODS_SIP_DLG_SIP_MAIN_H

#include <QDialog>
#include <QString>

#include <vector>

#include "methods/sip/sip_dlg_press.h"
#include "ui/ui_press.h"

class CGeoMeasSip;
class CItem;
class CWdtCommRes;
class CWdtGpsPos;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class TableDevMgr;
class WdtMonitorTs;
class WdtSipParam;
class WdtSipRes;

// The tick of the dialog's refresh and poll pass.
constexpr int DLG_SIP_MAIN_TICK_MS = 1000;

class DlgSipMain : public QDialog {
    Q_OBJECT
public:
    explicit DlgSipMain(QWidget *parent = nullptr);
    ~DlgSipMain() override;

    // Binds the dialog and its pages to the measurement (not owned; the main window's).
    void SetGeoMeas(CGeoMeasSip *meas);
    CGeoMeasSip *GetGeoMeas() const { return m_geo_meas; }

    // The file name of the last acquisition started here; the main window sets it to the
    // measurement's on the first entry.
    QString m_last_file_name;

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
    void Refresh();
    void UpdateTitle();
    void UpdateButtons();
    SipDlgButtons Buttons() const;
    void CloseActions();
    void StartOther(bool ground_res);
    // The pages sit in scroll areas: these find the tab of a page.
    void ShowPage(QWidget *page);
    bool IsPageShown(QWidget *page) const;
    // The station positions from the stations, redrawn.
    void UpdatePositions(bool rescale);

    CGeoMeasSip *m_geo_meas = nullptr;
    QGroupBox *m_grp_station_list = nullptr;
    TableDevMgr *m_tb_dev_list = nullptr;
    QPushButton *m_btn_start_acq_sip = nullptr;
    QPushButton *m_btn_start_acq_groud_r = nullptr;
    QPushButton *m_btn_start_acq_sp = nullptr;
    QPushButton *m_btn_start_get_result = nullptr;
    QPushButton *m_btn_stop_acq = nullptr;
    // Names the stations whose last reply stands refused (SipDlgRepliesRefused).
    QLabel *m_lb_refused = nullptr;
    QTabWidget *m_tab_widget = nullptr;
    WdtSipParam *m_page_param = nullptr;
    WdtSipRes *m_page_res = nullptr;
    WdtMonitorTs *m_page_monitor = nullptr;
    CWdtCommRes *m_page_comm_res = nullptr;
    CWdtGpsPos *m_page_gps_pos = nullptr;
    QTimer *m_timer = nullptr;
    CUiPressLock m_press;
    // The position items, one per station; the dialog lives as long as the program.
    std::vector<CItem *> m_gps_items;
};

#endif
