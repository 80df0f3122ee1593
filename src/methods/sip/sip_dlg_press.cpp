#include "methods/sip/sip_dlg_press.h"

#include <QPushButton>
#include <QTimer>

#include "core/acq/attribution.h"
#include "core/global_jobs.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/wait_watch.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "views/wdt_monitor_ts.h"

void SipDlgUpdateButtons(const SipDlgButtons &b, const CUiPressLock &press, bool busy)
{
    if (press.IsBusy())
        return;
    b.start_sip->setEnabled(!busy);
    b.start_ground_res->setEnabled(!busy);
    b.start_sp->setEnabled(!busy);
    b.stop->setEnabled(busy);
    b.get_result->setEnabled(true);
}

AcqRunReport SipDlgPress(CUiPressLock &press, const SipDlgButtons &b, const QString &step,
                         const std::function<void()> &apply, const std::function<AcqRunReport()> &run)
{
    CUiPress held(press, {b.start_sip, b.start_ground_res, b.start_sp, b.stop, b.get_result});
    CUiCursorGuard cursor;
    if (apply)
        apply();
    CWaitStep wait(step);
    return run();
}

bool SipDlgStarted(const AcqRunReport &report)
{
    return !AttribPressKeepsRunBefore(report.acked.size());
}

void SipDlgTell(QWidget *parent, const QString &title, const QString &step, const AcqRunReport &report,
                CStatusBarDev *status)
{
    if (status)
        status->SetFailText(CAcqRun::StatusText(step, report));
    if (!report.Ok())
        UiMessage(parent, CAcqRun::FailText(step, report), QMessageBox::Warning, title);
}

void SipDlgClose(QTimer *timer, WdtMonitorTs *monitor, CGeoMeasSip *meas)
{
    timer->stop();
    monitor->onStopMonitor();
    if (meas)
        SipRunClose(*meas);
    else
        ClearGeoAcqJob();
}
