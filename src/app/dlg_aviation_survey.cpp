#include "app/dlg_aviation_survey.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>

#include <memory>

#include "core/acq/acq_run.h"
#include "core/acq/acq_start_button.h"
#include "core/acq/geo_acq_kel.h"
#include "core/job.h"
#include "core/meas/geo_meas.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "methods/kel/wdt_dev_set_param.h"
#include "tools/dlg_download_file.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_cursor.h"
#include "ui/ui_dialog_page.h"
#include "ui/ui_modal.h"
#include "ui/ui_press.h"
#include "ui/ui_util.h"
#include "ui/ui_wait_window.h"
#include "ui/wdt_choose_dev.h"
#include "ui_dlg_aviation_survey.h"
#include "views/wdt_monitor_ts.h"

namespace {

constexpr int kTimerMs = 50;
// The survey records through the station's AMT object.
constexpr bool kAmt = true;
// The download page's method mode.
constexpr int kDownloadMode = 0;

}  // namespace

DlgAviationSurvey::DlgAviationSurvey(QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgAviationSurvey), m_page_param(new CWdtDevSetParam(this)),
      m_monitor(new WdtMonitorTs(this)), m_status_bar(new CStatusBarDev(this)),
      m_download(new CUiDialogPage<DlgDownloadFile>(kDownloadMode, this))
{
    // Its waits show themselves, also where no main window installed the window.
    UiWaitWindowInstall();
    ui->setupUi(this);
    setWindowTitle(tr("航空电磁测量"));
    setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);
    // The parameter page scrolls where a small screen leaves it too little height.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollParam"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_page_param);
    ui->tabWidget->addTab(scroll, tr("采集参数"));
    ui->tabWidget->addTab(m_monitor, tr("时序监控"));
    ui->tabWidget->addTab(m_download, tr("数据下载"));
    layout()->addWidget(m_status_bar);

    connect(&m_timer, &QTimer::timeout, this, &DlgAviationSurvey::onTimerUpdate);
    connect(ui->wdtDevChoose, &WdtChooseDev::devSelChanged, this, &DlgAviationSurvey::onDevSelChanged);
    // No station yet: nothing to start.
    UpdateStartButton();
}

DlgAviationSurvey::~DlgAviationSurvey()
{
    m_timer.stop();
    // The chooser borrows m_devs; let go of it before the member goes.
    ui->wdtDevChoose->SetDevList(nullptr);
    delete ui;
}

void DlgAviationSurvey::SetDevs(const std::vector<CDevPtr> &devs)
{
    m_read.clear();
    m_devs = QVector<CDevPtr>(devs.begin(), devs.end());
    ui->wdtDevChoose->SetDevList(&m_devs);
    m_curr = ui->wdtDevChoose->GetCurrDev();
    m_status_bar->SetDev(m_curr);
    LoadDev();
    // With no station left the button still follows.
    if (!m_curr)
        UpdateStartButton();
}

void DlgAviationSurvey::onDevSelChanged(CDevPtr dev)
{
    m_curr = dev;
    m_status_bar->SetDev(m_curr);
    LoadDev();
}

void DlgAviationSurvey::LoadDev()
{
    CUiCursorGuard cursor;
    if (m_curr && m_curr->IsOnline() && !m_read.contains(m_curr)) {
        if (const std::shared_ptr<CGeoAcqKel> kel = m_curr->GetGeoAcqKel(kAmt)) {
            CWaitStep wait(tr("读取参数"), {QString::fromStdString(m_curr->m_name)});
            if (CmdOutcomeAnswered(kel->SendCmdGetParam(true)))
                kel->SendCmdGetKelInfo(true);
        }
        m_read.append(m_curr);
    }
    BindPages();
}

QVector<CDevPtr> DlgAviationSurvey::DevsInUse() const
{
    std::vector<CDevPtr> in_use;
    CDevMgr::Instance()->GetDevs(in_use);
    return QVector<CDevPtr>(in_use.begin(), in_use.end());
}

void DlgAviationSurvey::BindPages()
{
    const QVector<CDevPtr> devs = DevsInUse();
    UpdateStartButton();
    // Without a station the pages let go of the last one.
    const std::shared_ptr<CGeoAcqKel> kel =
        m_curr ? std::dynamic_pointer_cast<CGeoAcqKel>(m_curr->GetGeoAcqCurrent()) : nullptr;
    m_monitor->SetDevs(devs, m_curr);
    m_page_param->SetGeoAcq(kel);
    m_download->SetDevs(m_curr, devs);
}

void DlgAviationSurvey::onTimerUpdate()
{
    // A press's wait runs the program's timers: nothing here may act on the station meanwhile.
    if (m_press.IsBusy())
        return;
    RefreshCtrls();
}

void DlgAviationSurvey::RefreshCtrls()
{
    UpdateStartButton();
    m_monitor->UpdateCtrlState();
    m_page_param->UpdateCtrlState();
}

void DlgAviationSurvey::UpdateStartButton()
{
    QPushButton *btn = ui->btnStartAcq;
    const AcqStartButton state = AcqStartButtonOf(m_curr.get(), GEO_AMT, btn->isEnabled());
    btn->setEnabled(state.enabled);
    if (state.label != AcqStartLabel::Keep)
        btn->setText(state.label == AcqStartLabel::Start ? tr("启动采集") : tr("停止采集"));
    SetWarnStyle(btn, state.warn);
    if (state.mode_switched) {
        UiMessage(this, tr("%1测量模式已切换，请关闭页面后重新进入！").arg(QString::fromStdString(m_curr->m_name)),
                  QMessageBox::Warning, tr("模式切换提示"));
    }
}

void DlgAviationSurvey::on_btnStartAcq_clicked()
{
    // A click queued while the last press waited: its button meant something else.
    if (!m_curr || m_press.IsBusy())
        return;
    if (!m_curr->IsOnline())
        return;
    const bool stop = !m_curr->IsTaskIdle();
    // A start time that is no time would go out as a start nobody typed: refused by name before the
    // page goes into the record or the monitor stops.
    if (!stop) {
        const QString refused = m_page_param->CheckFields();
        if (!refused.isEmpty()) {
            UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
            return;
        }
    }
    {
        CUiPress press(m_press, {ui->btnStartAcq});
        CUiCursorGuard cursor;
        m_monitor->onStopMonitor();
        const QString step = stop ? tr("停止任务") : tr("启动采集测试");
        AcqRunReport report;
        {
            // The progress window goes with the wait, before any box.
            CWaitStep wait(step, {QString::fromStdString(m_curr->m_name)});
            report = stop ? StopAcq() : StartAcq();
        }
        m_status_bar->SetFailText(CAcqRun::StatusText(step, report));
        if (!report.Ok()) {
            cursor.Restore();
            UiMessage(this, CAcqRun::FailText(step, report), QMessageBox::Warning, tr("提示"));
        }
    }
    RefreshCtrls();
}

AcqRunReport DlgAviationSurvey::StartAcq()
{
    const std::shared_ptr<CGeoAcqKel> kel = m_curr ? m_curr->GetGeoAcqKel(kAmt) : nullptr;
    // Without a board the object has no test record and sends nothing: nothing to fetch for either,
    // and the start did not reach the station, which the operator is told as for any start.
    if (!kel || !kel->GetBoard()) {
        UpdateParam(true);
        CLOG_WARN("test start not sent to %s: no AMT object with a board", m_curr->m_name.c_str());
        AcqRunReport report;
        report.code = uint16_t(ERR_STATE_NOT_OK);
        report.fails.push_back({m_curr, report.code, AcqFail::NotSent});
        return report;
    }
    // What the station holds of a run (a survey's blocks among it) is fetched first: the test may
    // empty it.
    return AcqStartAfterFetch(*kel, [this, kel](const CDevPtr &, CCmdPtr *queued) -> uint16_t {
        UpdateParam(true);
        return kel->StartTest(false, queued);
    });
}

AcqRunReport DlgAviationSurvey::StopAcq()
{
    return AcqRun(
        {m_curr},
        [](const CDevPtr &dev, CCmdPtr *queued) -> uint16_t {
            const std::shared_ptr<CGeoAcqKel> kel = dev->GetGeoAcqKel(kAmt);
            return kel ? kel->Stop(false, queued) : uint16_t(ERR_STATE_NOT_OK);
        },
        ACQ_WANT_IDLE, AcqRunOpts::Stop());
}

void DlgAviationSurvey::UpdateParam(bool save)
{
    m_page_param->UpdateParam(save);
}

void DlgAviationSurvey::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->type() == QEvent::Show) {
        onTimerUpdate();
        m_timer.start(kTimerMs);
    }
}

void DlgAviationSurvey::closeEvent(QCloseEvent *event)
{
    m_timer.stop();
    m_monitor->onStopMonitor();
    QDialog::closeEvent(event);
}

void DlgAviationSurvey::done(int result)
{
    // Escape and the window's own ending skip the close event; the stream must not run on behind
    // a hidden dialog either.
    m_timer.stop();
    m_monitor->onStopMonitor();
    QDialog::done(result);
}
