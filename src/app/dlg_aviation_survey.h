// The aviation electromagnetic survey's dialog. The main window keeps one for the whole run, made on
// the first entry into the survey, hands it the stations that entered before every run and runs it
// modally. It works on one current station at a time through the station's AMT acquisition object:
// the parameter page, the live monitor and the station's files as tabs, one button that starts the
// test acquisition or, while the station is busy, stops it, and the station's status below. A 50 ms
// timer keeps the controls in step with the station's state, which the main window's polls keep
// fresh; acquisitions started here go on after the dialog closes.
//
// GUI thread only. A press of the start button runs as one action (ui/ui_press.h, core/acq/acq_run.h):
// the button is off until the send and its polls (at most 80 x 50 ms) have ended, a wait longer than
// a moment shows the progress window, and a failure is told once in a box and the status bar.
#ifndef VEXA_APP_DLG_AVIATION_SURVEY_H
#define VEXA_APP_DLG_AVIATION_SURVEY_H

#include <QDialog>
#include <QTimer>
#include <QVector>

#include <vector>

#include "core/acq/acq_run.h"
#include "core/station/dev.h"
#include "ui/ui_press.h"

class CStatusBarDev;
class CWdtDevSetParam;
class DlgDownloadFile;
class WdtMonitorTs;
namespace Ui {
class DlgAviationSurvey;
}

class DlgAviationSurvey : public QDialog {
    Q_OBJECT
public:
    explicit DlgAviationSurvey(QWidget *parent = nullptr);
    ~DlgAviationSurvey() override;

    // The stations that entered the survey; the chooser's current one becomes the current station,
    // whose parameters are read. Every station is read again once in the new list.
    void SetDevs(const std::vector<CDevPtr> &devs);
    std::vector<CDevPtr> GetDevs() const { return std::vector<CDevPtr>(m_devs.begin(), m_devs.end()); }
    CDevPtr GetCurrDev() const { return m_curr; }
    // save: the parameter page into its bound object; else the object's record into the page.
    void UpdateParam(bool save);

public slots:
    void done(int result) override;

private slots:
    void onDevSelChanged(CDevPtr dev);
    void on_btnStartAcq_clicked();
    void onTimerUpdate();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Writes the page into the AMT object and starts its test acquisition (55), then polls until
    // the station runs; nothing is sent without a board (an empty report).
    AcqRunReport StartAcq();
    // Stops the AMT object (its queued commands dropped, then 51), then polls until idle.
    AcqRunReport StopAcq();
    // Reads the current station's parameters and KEL information once per list while it is
    // online, then binds the pages.
    void LoadDev();
    void BindPages();
    void RefreshCtrls();
    void UpdateStartButton();
    // The monitor and the download page's station lists: the manager's list in use.
    QVector<CDevPtr> DevsInUse() const;

    Ui::DlgAviationSurvey *ui;
    CWdtDevSetParam *m_page_param;
    WdtMonitorTs *m_monitor;
    CStatusBarDev *m_status_bar;
    DlgDownloadFile *m_download;
    // Borrowed by the chooser for as long as the dialog lives.
    QVector<CDevPtr> m_devs;
    CDevPtr m_curr;
    QTimer m_timer;
    // The stations whose parameters were read since the last SetDevs.
    QVector<CDevPtr> m_read;
    // Held from a press of the start button until its action and polls have ended.
    CUiPressLock m_press;
};

#endif
