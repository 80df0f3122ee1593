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
    // The focus back on the window after a dialog closed.
    void TakeFocusBack();

    Ui::CWdtMain *ui;
    CDevMgr *m_dev_mgr = nullptr;
    QTimer *m_timer = nullptr;
    bool m_poll_info = true;
    bool m_aviation_mode = false;
    // Kept for the rest of the run; the console has the window as parent, the other two none, so
    // the window ends them: they must not outlive the application object.
    DlgCliCmd *m_dlg_cli = nullptr;
    std::unique_ptr<DlgChooseDevInfoUpdated> m_dlg_choose_info;
    std::unique_ptr<DlgSelfCheck> m_dlg_self_check;
};

#endif
