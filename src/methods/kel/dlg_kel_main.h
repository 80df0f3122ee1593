// The KEL method's dialog in one mode, AMT or MT. The main window keeps one per mode for the whole
// run, made on the first entry, hands it the stations that entered before every run and runs it
// modally. It works on one current station at a time: the operator picks the station and a task,
// and the start button starts the task or, while the station is busy, stops it. A 50 ms timer keeps
// the controls in step with the station's state, which the main window's polls keep fresh.
//
// GUI thread only. A press of the start button runs as one action (ui/ui_press.h, core/acq/acq_run.h):
// the button is off until the send and its polls (at most 80 x 50 ms) have ended, a wait longer than
// a moment shows the progress window, and a failure is told once in a box and the status bar.
#ifndef VEXA_METHODS_KEL_DLG_KEL_MAIN_H
#define VEXA_METHODS_KEL_DLG_KEL_MAIN_H

#include <QDialog>
#include <QList>
#include <QTimer>
#include <QVector>

#include "core/station/dev.h"
#include "ui/ui_press.h"

struct AcqRunReport;
class CStatusBarDev;
class CWdtCalBox;
class CWdtCalCoil;
class CWdtDevTest;
class CUiCursorGuard;
class DlgDownloadFile;
class DlgKelSetParam;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class WdtChooseDev;
class WdtMonitorTs;

class DlgKelMain : public QDialog {
    Q_OBJECT
public:
    explicit DlgKelMain(bool isAmt, QWidget *parent = nullptr);
    ~DlgKelMain() override;

    bool IsAmt() const { return m_is_amt; }
    // The stations that entered the mode; the chooser's current one (the first) becomes the
    // current station, whose parameters and KEL info are read. Starts a new already-read list.
    void SetDevList(const QList<CDevPtr> &devs);
    QList<CDevPtr> GetDevList() const { return m_devs.toList(); }
    CDevPtr GetCurrDev() const { return m_curr; }

    // The task combo's item of task, 0 when it has none.
    int IndexOfTaskType(uint32_t task) const;
    // The combo follows the station's task type, and the controls its state.
    void SyncTaskTypeAndCtrls();

private slots:
    void onDevSelChanged(CDevPtr dev);
    void on_btnStartAcq_clicked();
    void onTimerUpdate();
    void on_cmbTaskType_currentIndexChanged(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public slots:
    void done(int result) override;

private:
    void UpdateCurrDev(bool newList);
    void UpdatePages(bool newList);
    void SyncTaskType(bool toStation);
    void UpdateCtrlState();
    // The controls and every page's, from the station's state.
    void RefreshCtrls();
    // Starts the task of the combo (a recording whose stop the page marks red is refused first, then
    // the overwrite question), then polls until the station runs; a failure is told once.
    void StartTask(CUiCursorGuard &cursor);
    // Stops the station's task, then polls until it is idle; a failure is told once.
    void StopTask(CUiCursorGuard &cursor);
    // The status bar's failure line, and a box naming each station that failed.
    void ReportRun(const QString &step, const AcqRunReport &report, CUiCursorGuard &cursor);
    QString StepOfTask(uint32_t task) const;
    void UpdateParam(bool toObject);
    QWidget *PageOfTaskType(uint32_t task, QString *title) const;

    const bool m_is_amt;
    // The form.
    WdtChooseDev *m_wdt_dev_choose;
    QPushButton *m_btn_dev_flush;
    QLabel *m_label;
    QComboBox *m_cmb_task_type;
    QPushButton *m_btn_start_acq;
    QFrame *m_line;
    QScrollArea *m_page_scroll = nullptr;  // tab 0: holds the task's page
    QTabWidget *m_tab_widget;
    // The pages, owned through the tab widget or the dialog.
    DlgKelSetParam *m_page_param;
    CWdtCalBox *m_page_cal_box;
    CWdtCalCoil *m_page_cal_coil;
    CWdtDevTest *m_page_test;
    WdtMonitorTs *m_monitor;
    DlgDownloadFile *m_download;
    CStatusBarDev *m_status_bar;

    // Borrowed by the chooser for as long as the dialog lives.
    QVector<CDevPtr> m_devs;
    CDevPtr m_curr;
    QList<uint32_t> m_task_types;
    QTimer m_timer;
    // A box calibration was started: read the calibrated flag again once the station is idle.
    bool m_pending_info = false;
    QList<CDevPtr> m_read;
    // Held from a press of the start button until its action and polls have ended.
    CUiPressLock m_press;
};

#endif
