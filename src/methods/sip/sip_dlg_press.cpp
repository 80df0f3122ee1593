/*
 * Carries a button press of a SIP dialog from locked buttons to the report shown to the operator,
 * and ends the dialog's activity on closing. SipDlgPress() produces the report that
 * SipDlgStarted() and SipDlgTell() then interpret. Refused station replies are put into one text,
 * which serves the warning box, the label and the test whether a press may go on. Nothing is kept
 * here between calls; the dialogs pass in the lock, buttons and measurement.
 */
#include "methods/sip/sip_dlg_press.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/acq/attribution.h"
#include "core/acq/page_check.h"
#include "core/station/dev.h"
#include "core/global_jobs.h"
#include "core/meas/geo_meas.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/wait_watch.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"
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
    // Locals are destroyed in reverse order, after run() has returned: the wait step ends first,
    // then the cursor guard, and the buttons are released last. Keep this order of declaration.
    CUiPress held(press, {b.start_sip, b.start_ground_res, b.start_sp, b.stop, b.get_result});
    CUiCursorGuard cursor;
    // apply may be empty, while run is called unchecked and must be set.
    if (apply)
        apply();
    CWaitStep wait(step);
    return run();
}

bool SipDlgStarted(const AcqRunReport &report)
{
    return !AttribPressKeepsRunBefore(report.acked.size(), report.Cut().size());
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
    // The timer stops first, so no tick can start in the middle of the steps below.
    timer->stop();
    monitor->onStopMonitor();
    // Without a bound measurement there is no run to close, but the global job still has to be
    // cleared.
    if (meas)
        SipRunClose(*meas);
    else
        ClearGeoAcqJob();
}

QString SipDlgRepliesRefused(const CGeoMeasSip *meas, bool spm_import, bool active_only)
{
    if (!meas)
        return QString();
    QStringList lines;
    for (int i = 0; i < meas->GetGeoAcqCnt(); ++i) {
        const CGeoAcqPtr acq = meas->GetGeoAcq(i);
        std::string key, value;
        // The tests run left to right: a null entry is skipped before it is dereferenced, and key
        // and value are read only after GetReplyRefused() has returned true.
        if (!acq || (active_only && !CGeoMeas::IsActive(*acq)) || !acq->GetReplyRefused(&key, &value))
            continue;
        const CDevPtr dev = acq->GetDev();
        lines << QObject::tr("仪器%1回复的参数未被接受：%2")
                     .arg(QString::fromStdString(dev ? dev->m_name : std::string()),
                          PageValueRefused(QString::fromStdString(key), QString::fromStdString(value)));
    }
    // Callers take an empty text to mean that no reply is refused, so the advice is added only
    // after this check. It comes once, after the stations: two refused stations give three lines.
    if (lines.isEmpty())
        return QString();
    lines << (spm_import ? QObject::tr("本页没有该仪器的参数，请重新读取仪器参数或导入参数文件后再采集或导出；"
                                       "取消勾选该仪器可先用其他仪器采集。")
                         : QObject::tr("本页没有该仪器的参数，请输入本页全部参数（重新选择信号类型、基频和通道）"
                                       "或重新读取仪器参数后再采集。"));
    return lines.join(QLatin1Char('\n'));
}

bool SipDlgRefuseMadeUp(QWidget *parent, const QString &title, const CGeoMeasSip *meas, bool spm_import,
                        bool active_only)
{
    const QString said = SipDlgRepliesRefused(meas, spm_import, active_only);
    if (said.isEmpty())
        return false;
    UiMessage(parent, said, QMessageBox::Warning, title);
    return true;
}

QLabel *SipDlgMakeRefusedLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lbReplyRefused"));
    label->setWordWrap(true);
    SetWarnStyle(label, true);
    label->hide();
    return label;
}

void SipDlgShowRefused(QLabel *label, const CGeoMeasSip *meas, bool spm_import)
{
    // active_only keeps its default of false, so the label also names stations that a start would
    // not reach.
    const QString said = SipDlgRepliesRefused(meas, spm_import);
    label->setText(said);
    label->setVisible(!said.isEmpty());
}
