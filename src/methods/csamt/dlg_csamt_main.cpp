#include "methods/csamt/dlg_csamt_main.h"

#include "ui_dlg_csamt_main.h"

#include <vector>

#include <QCloseEvent>
#include <QMessageBox>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq.h"
#include "core/meas/geo_meas.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/press.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "methods/csamt/wdt_csamt_param.h"
#include "methods/csamt/wdt_csamt_res.h"
#include "processing/csamt_prm.h"
#include "ui/model_dev_mgr.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"
#include "ui/ui_wait_window.h"
#include "views/wdt_monitor_ts.h"

namespace {

enum : int { kTimerMs = 1000 };

// The station table's columns: tick, number, network, task state, GPS lock.
const QVector<int> kShowCols = {0, 1, 18, 4, 12};

std::vector<CDevPtr> DevsOf(const std::vector<CGeoAcqPtr> &acqs)
{
    std::vector<CDevPtr> devs;
    for (const CGeoAcqPtr &acq : acqs)
        devs.push_back(acq->GetDev());
    return devs;
}

QStringList NamesOf(const std::vector<CDevPtr> &devs)
{
    QStringList names;
    for (const CDevPtr &dev : devs)
        names << QString::fromStdString(dev->m_name);
    return names;
}

} // namespace

DlgCsamtMain::DlgCsamtMain(CGeoMeas *meas, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgCsamtMain), m_geo_meas(meas), m_timer(this)
{
    UiWaitWindowInstall();
    ui->setupUi(this);
    setWindowTitle(tr("CSAMT测量"));
    Qt::WindowFlags flags = windowFlags();
    flags &= ~Qt::WindowContextHelpButtonHint;
    flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setWindowState(Qt::WindowMaximized);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 3);

    m_dev_mgr = CDevMgr::Instance();
    if (m_geo_meas != nullptr)
        m_geo_meas->SetSpectPollAll(true);

    ui->tbDevList->InitModel();
    ui->tbDevList->GetModel()->SetShowCols(kShowCols);

    m_page_param = new WdtCsamtParam(meas, this);
    m_page_res = new WdtCsamtRes(meas, this);
    m_page_res->SetPressLock(&m_press);
    m_monitor = new WdtMonitorTs(this);
    ui->tabRight->addTab(m_page_param, tr("参数设置"));
    ui->tabRight->addTab(m_page_res, tr("采集结果"));
    ui->tabRight->addTab(m_monitor, tr("时序监控"));

    std::vector<CDevPtr> devs;
    m_dev_mgr->GetDevs(devs);
    m_monitor->SetDevs(QVector<CDevPtr>(devs.begin(), devs.end()));

    m_timer.start(kTimerMs);
    ui->grpStationList->setTitle(tr("采集站，共%1台").arg(m_dev_mgr->GetDevCnt()));
    connect(&m_timer, &QTimer::timeout, this, &DlgCsamtMain::onTimer1S);
    UpdateButtons();
    UiNoAutoDefault(this);
}

DlgCsamtMain::~DlgCsamtMain()
{
    m_timer.stop();
    delete ui;
}

CGeoMeasCsamt *DlgCsamtMain::MeasCsamt() const
{
    return qobject_cast<CGeoMeasCsamt *>(m_geo_meas);
}

void DlgCsamtMain::UpdateButtons()
{
    const bool busy = m_geo_meas != nullptr && m_geo_meas->HasBusyDev();
    ui->btnStartAcq->setEnabled(!busy && !m_press.IsBusy());
    ui->btnStopAcq->setEnabled(busy && !m_press.IsBusy());
}

void DlgCsamtMain::Warn(const QString &text)
{
    UiMessage(this, text, QMessageBox::Warning, tr("提示"));
}

bool DlgCsamtMain::CheckStart()
{
    CGeoMeasCsamt *csamt = MeasCsamt();
    if (csamt == nullptr)
        return false;
    // A station whose reply was refused would be sent the centre's values as its own.
    QString refused = m_page_param->CheckReplies();
    if (!refused.isEmpty()) {
        Warn(refused);
        return false;
    }
    // The table first, by its row, then the typed fields: the export refuses both the same way.
    refused = m_page_param->CheckFreqTable(false);
    if (refused.isEmpty())
        refused = m_page_param->CheckParam();
    if (!refused.isEmpty()) {
        Warn(refused);
        return false;
    }
    // A start time gone by: the stations would refuse it, or start out of step with the table.
    const time_t gps = time_t(m_geo_meas->GetMaxGpsTime());
    const time_t start = m_page_param->StartTimeTyped();
    if (StartTimePassed(start, gps)) {
        if (UiMessage(this, tr("启动时间%1已过（GPS时间%2），是否立即启动？").arg(TimeToText(start), TimeToText(gps)),
                      QMessageBox::Question, tr("提示"), QMessageBox::Yes | QMessageBox::Cancel,
                      QMessageBox::Cancel) != QMessageBox::Yes)
            return false;
        // A GPS time near or past the end of the instruments' seconds leaves no start to send.
        const QString late = m_page_param->SetStartTime(StartSoon(gps, int(m_geo_meas->GetActiveGeoAcqs().size())));
        if (!late.isEmpty()) {
            Warn(late);
            return false;
        }
    }
    return true;
}

void DlgCsamtMain::on_btnStartAcq_clicked()
{
    // A click queued while the last press waited: its button meant something else.
    if (m_press.IsBusy() || !CheckStart())
        return;
    const QString step = tr("启动采集");
    AcqRunReport report;
    {
        CUiPress press(m_press, {ui->btnStartAcq, ui->btnStopAcq});
        CUiCursorGuard cursor;
        ClearGeoAcqJob();
        m_page_param->UpdateParam(true);
        const std::vector<CDevPtr> devs = DevsOf(m_geo_meas->GetActiveGeoAcqs());
        {
            // The progress window goes with the wait, before any box.
            CWaitStep wait(step, NamesOf(devs));
            // What each station holds of a run (its blocks of another method's survey among them) is
            // fetched first: the start may empty it. A station that does not give it up is not sent.
            report = m_geo_meas->StartAll(AcqRunOpts::Start(GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM));
        }
        cursor.Restore();
    }
    UpdateButtons();
    if (!report.Ok())
        Warn(CAcqRun::FailText(step, report));
}

void DlgCsamtMain::on_btnStopAcq_clicked()
{
    if (m_press.IsBusy() || m_geo_meas == nullptr)
        return;
    const QString step = tr("停止采集");
    AcqRunReport report;
    {
        CUiPress press(m_press, {ui->btnStartAcq, ui->btnStopAcq});
        CUiCursorGuard cursor;
        ClearGeoAcqJob();
        const std::vector<CDevPtr> devs = DevsOf(m_geo_meas->GetActiveGeoAcqs());
        {
            CWaitStep wait(step, NamesOf(devs));
            // The stop and the fetch of the last blocks after it are one press.
            const CPress stop;
            report = m_geo_meas->WithOffline(
                AcqStop(devs, AcqRunOpts::Stop(GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM)));
            // Cancelled, the press sends nothing more: the last blocks wait for the next poll.
            if (!report.Cancelled() && !stop.Cancelled())
                m_geo_meas->FetchAfterStop(&report);
        }
        cursor.Restore();
    }
    UpdateButtons();
    if (!report.Ok())
        Warn(CAcqRun::FailText(step, report));
}

void DlgCsamtMain::onTimer1S()
{
    UpdateButtons();
    // While a press waits, the stations it concerns are left to it.
    if (m_press.IsBusy())
        return;
    ui->tbDevList->onRefresh();
    m_page_param->UpdateGpsTime();
    // A reply taken meanwhile ends a refusal.
    m_page_param->ShowRefused();
    if (m_geo_meas != nullptr)
        m_geo_meas->PollResults(false);
}

void DlgCsamtMain::closeEvent(QCloseEvent *event)
{
    m_monitor->onStopMonitor();
    QDialog::closeEvent(event);
}

void DlgCsamtMain::done(int result)
{
    // Escape and reject skip the close event; the stream must not run on behind the hidden dialog.
    m_monitor->onStopMonitor();
    QDialog::done(result);
}
