// The main window: the live device table in a group box that counts the stations, the line of usable
// networks, and the buttons of the survey methods and instrument tools. It owns the global jobs
// (made in the constructor, deleted first in the destructor) and runs the 1 s tick that adds newly
// connected stations, polls every online station with "get info" and keeps the count and the
// network line current. A finished "get info" asks the table for a refresh through a queued signal.
//
// GUI thread only, except OnCmdFinished (see there).
#ifndef VEXA_APP_WDT_MAIN_H
#define VEXA_APP_WDT_MAIN_H

#include <QWidget>

#include <memory>
#include <vector>

#include "core/cmd.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"

namespace Ui {
class CWdtMain;
}

class CDevMgr;
class QTimer;
class TableDevMgr;
class DlgCliCmd;
class DlgChooseDevInfoUpdated;
class DlgSelfCheck;
class DlgSipMain;
class DlgDaxMain;
class DlgKelMain;
class DlgAviationSurvey;
struct EnterModeChoice;

enum : int {
    WDT_MAIN_TICK_MS = 1000,
};

class CWdtMain : public QWidget, public CItfCmdInfo {
    Q_OBJECT
public:
    explicit CWdtMain(QWidget *parent = nullptr);
    ~CWdtMain() override;

    // The periodic "get info" of one tick (core/poll_info.h); returns the number queued.
    int PollDevInfo();
    // "采集站，共N台" with the count of the manager's list in use.
    void UpdateStCount();
    // "以太网", with ", ZigBee" while a radio module is open.
    void UpdateNetShow();
    // On whichever thread finishes the command: a finished "get info" emits the queued signal,
    // nothing else. Touches no widget.
    void OnCmdFinished(CCmd *cmd, bool ok) override;
    // The checked stations a self-check may start on; a box names those busy with another task.
    std::vector<CDevPtr> GetSelfCheckDevs();

    // --- entering a survey method (GUI thread; each blocks while the stations switch) ---
    // Switches the checked stations into the method and loads those that entered into meas (when
    // given); boxes for no station, busy stations and, when some stay out, the question whether to
    // go on. The stations that entered, in checked order; empty when none did or the operator
    // declined. Their names go to "Devs". No periodic "get info" meanwhile.
    std::vector<CDevPtr> EnterMode(int method, CGeoMeas *meas);
    // The same for exactly one checked station and the single-station SIP method; the periodic
    // "get info" goes on.
    std::vector<CDevPtr> EnterModeOne(CGeoMeas *meas);
    // The stations' objects of the method into the measurement, then their parameters read.
    void LoadDevsToMeas(CGeoMeas *meas, const std::vector<CDevPtr> &devs, int method);
    // "switch board" to each station on the "get info" job (tag 2 = 3 in the aviation survey).
    std::vector<CCmdPtr> SendSwitchBoard(const std::vector<CDevPtr> &devs, int method);
    // "get device ini" to each station whose board of the method lacks its description.
    std::vector<CCmdPtr> SendGetDeviceIni(const std::vector<CDevPtr> &devs, int method);

    CGeoMeasSip *GetMeasSip() { return &m_meas_sip; }
    CGeoMeasSip *GetMeasDax() { return &m_meas_dax; }
    CGeoMeasCsamt *GetMeasCsamt() { return &m_meas_csamt; }

    TableDevMgr *GetTable() const;
    bool IsPollingInfo() const { return m_poll_info; }

signals:
    void signalStationTableRefresh();

private slots:
    void onTimer1S();
    void on_btnMgrStation_clicked();
    void on_btnShowSet_clicked();
    void on_btnConfigStation_clicked();
    void on_btnDownload_clicked();
    void on_btnAcqTEM_clicked();
    void on_btnAcqCSAMT_clicked();
    void on_btnAcqKEL_clicked();
    void on_btnAcqSIP_clicked();
    void on_btnDevInfo_clicked();
    void on_btnCliCmd_clicked();
    void on_btnAcqAMT_clicked();
    void on_btnUpdateInfo_clicked();
    void on_btnStopTask_clicked();
    void onBtnConvertFiles();
    void on_btnAcqSelfCheck_clicked();
    void on_btnAcqDAX_clicked();
    void on_btnAviAMT_clicked();
    void on_btnUpdateServer_clicked();

private:
    // The form is taller than a field laptop's screen (1366x768, 1280x800): the window opens within
    // the screen's free area, and as wide as the table's columns need where the screen allows.
    void FitToScreen();
    // The focus back on the window after a dialog closed.
    void TakeFocusBack();
    // The box of stations busy with another method's task.
    void ShowBusyDevs(const std::vector<CDevPtr> &busy, const QString &title);
    // When no station entered: the box naming each station that stayed out for another reason than
    // a task of another method, and why.
    void ShowNoneEntered(const EnterModeChoice &choice);
    // "Devs" := the stations' names joined by ",".
    void SaveDevNames(const std::vector<CDevPtr> &devs);
    // The array SIP and DAX entries after their switch: the dialog made on the first entry with the
    // measurement's parameters, the results recomputed when the stations differ from the last entry.
    template <class Dlg>
    void PrepareSipDlg(Dlg *&dlg, CGeoMeasSip *meas, std::vector<CDevPtr> *prev, const std::vector<CDevPtr> &devs);

    Ui::CWdtMain *ui;
    CDevMgr *m_dev_mgr = nullptr;
    QTimer *m_timer = nullptr;
    // Destroyed in the reverse order: DAX, array SIP, CSAMT.
    CGeoMeasCsamt m_meas_csamt;
    CGeoMeasSip m_meas_sip;
    CGeoMeasSip m_meas_dax;
    bool m_poll_info = true;
    bool m_aviation_mode = false;
    // The method dialogs, made on the first entry with the window as parent; for array SIP and DAX
    // also the stations of the last entry.
    DlgSipMain *m_dlg_sip = nullptr;
    std::vector<CDevPtr> m_sip_prev_devs;
    DlgDaxMain *m_dlg_dax = nullptr;
    std::vector<CDevPtr> m_dax_prev_devs;
    DlgKelMain *m_dlg_mt = nullptr;
    DlgKelMain *m_dlg_amt = nullptr;
    DlgAviationSurvey *m_dlg_aviation = nullptr;
    // Kept for the rest of the run; the console has the window as parent, the other two none, so
    // the window ends them: they must not outlive the application object.
    DlgCliCmd *m_dlg_cli = nullptr;
    std::unique_ptr<DlgChooseDevInfoUpdated> m_dlg_choose_info;
    std::unique_ptr<DlgSelfCheck> m_dlg_self_check;
};

#endif
