#include "methods/kel/dlg_kel_main.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/acq/acq_start_button.h"
#include "core/acq/geo_acq.h"
#include "core/acq/geo_acq_kel.h"
#include "core/job.h"
#include "core/meas/geo_meas.h"
#include "core/station/dev_info.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "methods/kel/wdt_cal_box.h"
#include "methods/kel/wdt_cal_coil.h"
#include "methods/kel/dlg_kel_set_param.h"
#include "tools/dlg_download_file.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_cursor.h"
#include "ui/ui_dialog_page.h"
#include "ui/ui_modal.h"
#include "ui/ui_press.h"
#include "ui/ui_util.h"
#include "ui/ui_wait_window.h"
#include "ui/wdt_choose_dev.h"
#include "views/wdt_dev_test.h"
#include "views/wdt_monitor_ts.h"

namespace {

constexpr int kTimerMs = 50;

// The status block's method word of each mode.
constexpr int32_t kMethodAmt = 0;
constexpr int32_t kMethodMt = 1;

}  // namespace

DlgKelMain::DlgKelMain(bool isAmt, QWidget *parent) : QDialog(parent), m_is_amt(isAmt)
{
    // Its waits show themselves, also where no main window installed the window.
    UiWaitWindowInstall();
    setObjectName(QStringLiteral("DlgKelMain"));
    // Fits a 1280 x 800 screen with a title bar: the task page scrolls where it is taller.
    resize(1000, 760);
    setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_wdt_dev_choose = new WdtChooseDev(this);
    m_wdt_dev_choose->setObjectName(QStringLiteral("wdtDevChoose"));
    m_btn_dev_flush = new QPushButton(tr("更新信息"), this);
    m_btn_dev_flush->setObjectName(QStringLiteral("btnDevFlush"));
    m_label = new QLabel(tr("   采集任务"), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_cmb_task_type = new QComboBox(this);
    m_cmb_task_type->setObjectName(QStringLiteral("cmbTaskType"));
    m_btn_start_acq = new QPushButton(tr("启动采集"), this);
    m_btn_start_acq->setObjectName(QStringLiteral("btnStartAcq"));
    row->addWidget(m_wdt_dev_choose);
    row->addWidget(m_btn_dev_flush);
    row->addWidget(m_label);
    row->addWidget(m_cmb_task_type);
    row->addWidget(m_btn_start_acq);
    row->addStretch(1);
    layout->addLayout(row);
    m_line = new QFrame(this);
    m_line->setObjectName(QStringLiteral("line"));
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(m_line);
    m_tab_widget = new QTabWidget(this);
    m_tab_widget->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(m_tab_widget, 1);

    m_page_param = new CUiDialogPage<DlgKelSetParam>(isAmt, this);
    m_page_param->SetPressLock(&m_press);
    m_page_cal_box = new CWdtCalBox(this);
    m_page_cal_coil = new CWdtCalCoil(isAmt, this);
    m_page_test = new CWdtDevTest(this);
    m_page_cal_box->hide();
    m_page_cal_coil->hide();
    m_page_test->hide();
    m_monitor = new WdtMonitorTs(this);
    m_download = new CUiDialogPage<DlgDownloadFile>(isAmt ? 0 : 1, this);
    // The task pages sit in a scroll area: the time-series page with its automatic gains is taller
    // than a small screen leaves for it in Chinese.
    m_page_scroll = new QScrollArea(this);
    m_page_scroll->setObjectName(QStringLiteral("scrollTaskPage"));
    m_page_scroll->setWidgetResizable(true);
    m_page_scroll->setFrameShape(QFrame::NoFrame);
    m_page_scroll->setWidget(m_page_param);
    m_tab_widget->addTab(m_page_scroll, tr("时序采集参数"));
    m_tab_widget->addTab(m_monitor, tr("时序监控"));
    m_tab_widget->addTab(m_download, tr("数据下载"));
    m_status_bar = new CStatusBarDev(this);
    layout->addWidget(m_status_bar);

    setWindowTitle(isAmt ? tr("AMT测量") : tr("MT测量"));
    const struct {
        QString text;
        uint32_t task;
    } tasks[] = {
        {isAmt ? tr("AMT采集") : tr("MT采集"), GEO_ACQ_TASK_ACQ},
        {tr("仪器标定"), GEO_ACQ_TASK_CAL_BOX},
        {tr("磁棒标定"), GEO_ACQ_TASK_CAL_COIL},
        {tr("采集测试"), GEO_ACQ_TASK_TEST},
    };
    for (const auto &t : tasks) {
        m_cmb_task_type->addItem(t.text);
        m_task_types.append(t.task);
    }

    connect(&m_timer, &QTimer::timeout, this, &DlgKelMain::onTimerUpdate);
    connect(m_wdt_dev_choose, &WdtChooseDev::devSelChanged, this, &DlgKelMain::onDevSelChanged);
    connect(m_btn_start_acq, &QPushButton::clicked, this, &DlgKelMain::on_btnStartAcq_clicked);
    connect(m_cmb_task_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DlgKelMain::on_cmbTaskType_currentIndexChanged);
    UpdateCtrlState();
    UiNoAutoDefault(this);
}

DlgKelMain::~DlgKelMain()
{
    m_timer.stop();
    // The chooser borrows m_devs; let go of it before the member goes.
    m_wdt_dev_choose->SetDevList(nullptr);
}

void DlgKelMain::SetDevList(const QList<CDevPtr> &devs)
{
    m_read.clear();
    m_devs = devs.toVector();
    m_wdt_dev_choose->SetDevList(&m_devs);
    m_curr = m_wdt_dev_choose->GetCurrDev();
    m_status_bar->SetDev(m_curr);
    UpdateCurrDev(true);
}

int DlgKelMain::IndexOfTaskType(uint32_t task) const
{
    const int idx = m_task_types.indexOf(task);
    return idx < 0 ? 0 : idx;
}

void DlgKelMain::SyncTaskTypeAndCtrls()
{
    SyncTaskType(false);
    UpdateCtrlState();
}

void DlgKelMain::onDevSelChanged(CDevPtr dev)
{
    m_curr = dev;
    m_status_bar->SetDev(m_curr);
    UpdateCurrDev(false);
}

void DlgKelMain::UpdateCurrDev(bool newList)
{
    CUiCursorGuard cursor;
    bool read = false;
    if (m_curr && m_curr->IsOnline() && !m_read.contains(m_curr)) {
        if (const std::shared_ptr<CGeoAcqKel> kel = m_curr->GetGeoAcqKel(m_is_amt)) {
            CWaitStep wait(tr("读取参数"), {QString::fromStdString(m_curr->m_name)});
            // A station that did not answer the first read is not asked a second time.
            if (CmdOutcomeAnswered(kel->SendCmdGetParam(true)))
                kel->SendCmdGetKelInfo(true);
            read = true;
        }
        m_read.append(m_curr);
    }
    UpdatePages(newList);
    // A reply refused for its values leaves the page holding nothing of the station: told once, as
    // the read ends.
    const QString refused = read ? m_page_param->RefusedText() : QString();
    if (!refused.isEmpty()) {
        cursor.Restore();
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
    }
}

void DlgKelMain::UpdatePages(bool newList)
{
    std::vector<CDevPtr> in_use;
    CDevMgr::Instance()->GetDevs(in_use);
    const QVector<CDevPtr> devs(in_use.begin(), in_use.end());
    SyncTaskType(false);
    UpdateCtrlState();
    // Without a station the pages let go of the last one: nothing may still be sent to it from here.
    const std::shared_ptr<CGeoAcqKel> kel =
        m_curr ? std::dynamic_pointer_cast<CGeoAcqKel>(m_curr->GetGeoAcqCurrent()) : nullptr;
    m_page_param->SetDev(m_curr);
    m_monitor->SetDevs(devs, m_curr);
    m_page_cal_box->SetGeoAcq(kel);
    m_page_cal_coil->SetGeoAcq(kel);
    m_page_test->SetGeoAcq(kel);
    if (newList)
        m_download->SetDevs(m_curr, devs);
    else
        m_download->SelectDev(m_curr);
}

void DlgKelMain::SyncTaskType(bool toStation)
{
    if (!m_curr)
        return;
    if (toStation) {
        const int idx = m_cmb_task_type->currentIndex();
        if (idx >= 0 && idx < m_task_types.size())
            m_curr->SetTaskType(m_task_types[idx]);
        return;
    }
    m_cmb_task_type->setCurrentIndex(IndexOfTaskType(m_curr->GetTaskType()));
}

QWidget *DlgKelMain::PageOfTaskType(uint32_t task, QString *title) const
{
    switch (task) {
    case GEO_ACQ_TASK_TEST:
        *title = tr("测试采集参数");
        return m_page_test;
    case GEO_ACQ_TASK_CAL_BOX:
        *title = tr("仪器标定参数");
        return m_page_cal_box;
    case GEO_ACQ_TASK_CAL_COIL:
        *title = tr("磁棒标定参数");
        return m_page_cal_coil;
    case GEO_ACQ_TASK_SELF_CHECK:
        return nullptr;
    default:
        *title = tr("时序采集参数");
        return m_page_param;
    }
}

void DlgKelMain::on_cmbTaskType_currentIndexChanged(int index)
{
    if (index < 0 || index >= m_task_types.size())
        return;
    QString title;
    QWidget *page = PageOfTaskType(m_task_types[index], &title);
    if (!page)
        return;
    if (m_page_scroll->widget() != page) {
        // The page left behind stays the dialog's as the others wait, hidden by name: a new parent
        // only hides a page for the moment, and the dialog's next show() would show it again at
        // the dialog's top-left corner, over the task row and the tabs.
        if (QWidget *old = m_page_scroll->takeWidget()) {
            old->setParent(this);
            old->hide();
        }
        m_page_scroll->setWidget(page);
        page->show();
    }
    m_tab_widget->setTabText(0, title);
    m_tab_widget->setCurrentIndex(0);
}

void DlgKelMain::UpdateCtrlState()
{
    const AcqStartButton state = AcqStartButtonOf(m_curr.get(), m_is_amt ? kMethodAmt : kMethodMt,
                                                  m_btn_start_acq->isEnabled());
    m_btn_start_acq->setEnabled(state.enabled);
    m_btn_dev_flush->setEnabled(state.enabled);
    m_cmb_task_type->setEnabled(state.enabled && m_curr->IsTaskIdle());
    if (state.label != AcqStartLabel::Keep)
        m_btn_start_acq->setText(state.label == AcqStartLabel::Start ? tr("启动采集") : tr("停止采集"));
    SetWarnStyle(m_btn_start_acq, state.warn);
    if (state.mode_switched) {
        UiMessage(this, tr("%1测量模式已切换，请关闭页面后重新进入！").arg(QString::fromStdString(m_curr->m_name)),
                  QMessageBox::Warning, tr("模式切换提示"));
    }
}

void DlgKelMain::onTimerUpdate()
{
    // A press's wait runs the program's timers: nothing here may act on the station meanwhile.
    if (m_press.IsBusy())
        return;
    RefreshCtrls();
    if (m_curr && m_pending_info && m_curr->IsTaskIdle()) {
        if (const std::shared_ptr<CGeoAcqKel> kel = m_curr->GetGeoAcqKel(m_is_amt))
            kel->SendCmdGetKelInfo(false);
        m_pending_info = false;
    }
}

void DlgKelMain::RefreshCtrls()
{
    UpdateCtrlState();
    m_page_param->UpdateEnables();
    m_monitor->UpdateCtrlState();
    m_page_cal_box->UpdateCtrlState();
    m_page_cal_coil->UpdateCtrlState();
    m_page_test->UpdateCtrlState();
}

void DlgKelMain::on_btnStartAcq_clicked()
{
    // A click queued while the last press waited: its button meant something else.
    if (!m_curr || m_press.IsBusy())
        return;
    if (!m_curr->IsOnline())
        return;
    {
        CUiPress press(m_press, {m_btn_start_acq, m_btn_dev_flush, m_cmb_task_type});
        CUiCursorGuard cursor;
        m_monitor->onStopMonitor();
        if (!m_curr->IsTaskIdle())
            StopTask(cursor);
        else
            StartTask(cursor);
    }
    RefreshCtrls();
}

void DlgKelMain::StopTask(CUiCursorGuard &cursor)
{
    const QString step = tr("停止任务");
    const bool amt = m_is_amt;
    AcqRunReport report;
    {
        // The progress window goes with the wait, before any box.
        CWaitStep wait(step, {QString::fromStdString(m_curr->m_name)});
        report = AcqRun(
            {m_curr},
            [amt](const CDevPtr &dev, CCmdPtr *queued) -> uint16_t {
                const std::shared_ptr<CGeoAcqKel> kel = dev->GetGeoAcqKel(amt);
                return kel ? kel->Stop(false, queued) : uint16_t(ERR_STATE_NOT_OK);
            },
            ACQ_WANT_IDLE, AcqRunOpts::Stop());
    }
    ReportRun(step, report, cursor);
}

QString DlgKelMain::StepOfTask(uint32_t task) const
{
    switch (task) {
    case GEO_ACQ_TASK_CAL_BOX:
        return tr("启动仪器标定");
    case GEO_ACQ_TASK_CAL_COIL:
        return tr("启动磁棒标定");
    case GEO_ACQ_TASK_TEST:
        return tr("启动采集测试");
    default:
        return tr("启动时序采集");
    }
}

void DlgKelMain::StartTask(CUiCursorGuard &cursor)
{
    const int idx = m_cmb_task_type->currentIndex();
    const uint32_t task = idx >= 0 && idx < m_task_types.size() ? m_task_types[idx] : m_curr->GetTaskType();
    const std::shared_ptr<CGeoAcqKel> kel = m_curr->GetGeoAcqKel(m_is_amt);
    const QString name = QString::fromStdString(m_curr->m_name);
    // A station whose objects are not built for this method has nothing to send through: told as
    // not sent, as every start that does not reach its station is.
    if (!kel) {
        CLOG_WARN("task %u not sent to %s: no %s object", unsigned(task), m_curr->m_name.c_str(), m_is_amt ? "AMT" : "MT");
        AcqRunReport report;
        report.code = uint16_t(ERR_STATE_NOT_OK);
        report.fails.push_back({m_curr, report.code, AcqFail::NotSent});
        ReportRun(StepOfTask(task), report, cursor);
        return;
    }
    // A typed number or time of the task's page that is no number or time is refused by name before
    // anything goes into the block: it would go out as a value nobody typed.
    if (task == GEO_ACQ_TASK_ACQ) {
        const QString refused = m_page_param->CheckFields();
        if (!refused.isEmpty()) {
            cursor.Restore();
            m_page_param->WarnFieldRefused(refused);
            return;
        }
    } else {
        const QString refused = task == GEO_ACQ_TASK_CAL_BOX    ? m_page_cal_box->CheckFields()
                                : task == GEO_ACQ_TASK_CAL_COIL ? m_page_cal_coil->CheckFields()
                                : task == GEO_ACQ_TASK_TEST     ? m_page_test->CheckFields()
                                                                : QString();
        if (!refused.isEmpty()) {
            cursor.Restore();
            UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
            return;
        }
    }
    // Only the time-series start carries the page's start and stop; one the page marks red would go
    // out with it and the station would record nothing. Refused before the page goes into the block.
    if (task == GEO_ACQ_TASK_ACQ && m_page_param->StopTooEarly()) {
        cursor.Restore();
        m_page_param->WarnStopTooEarly();
        return;
    }
    // Asked before the page goes into the block, against the name the station last recorded under.
    if (task == GEO_ACQ_TASK_ACQ && m_page_param->IsSameFileName()) {
        cursor.Restore();
        if (UiMessage(this,
                      tr("文件名“%1”与仪器%2上一次采集的文件名相同，请确认是否覆盖？")
                          .arg(m_page_param->FileNameText(), name),
                      QMessageBox::Warning, tr("提示"), QMessageBox::No | QMessageBox::Yes,
                      QMessageBox::No) != QMessageBox::Yes)
            return;
        cursor.Push();
    }
    if (task == GEO_ACQ_TASK_CAL_COIL && !kel->IsCalibrated()) {
        cursor.Restore();
        UiMessage(this, tr("仪器未标定，请先标定仪器！"), QMessageBox::Warning, tr("提示"));
        return;
    }
    const QString step = StepOfTask(task);
    AcqRunReport report;
    {
        // The progress window goes with the wait, before any box.
        CWaitStep wait(step, {name});
        // The task type goes into the station with the page, inside the run: a start that does not
        // begin gives the type back. What the station holds of a run (another method's blocks among
        // it) is fetched first: the task may empty it.
        report = AcqStartAfterFetch(*kel, [this, &kel, task](const CDevPtr &, CCmdPtr *queued) -> uint16_t {
            UpdateParam(true);
            return kel->StartTask(task, false, queued);
        });
    }
    const bool begun = std::none_of(report.fails.begin(), report.fails.end(),
                                    [](const AcqDevFail &f) { return f.how != AcqFail::NotTurned; });
    if (begun && task == GEO_ACQ_TASK_ACQ)
        m_page_param->StartAutoGainWatch();
    if (begun && task == GEO_ACQ_TASK_CAL_BOX)
        m_pending_info = true;
    ReportRun(step, report, cursor);
}

void DlgKelMain::ReportRun(const QString &step, const AcqRunReport &report, CUiCursorGuard &cursor)
{
    m_status_bar->SetFailText(CAcqRun::StatusText(step, report));
    if (report.Ok())
        return;
    cursor.Restore();
    UiMessage(this, CAcqRun::FailText(step, report), QMessageBox::Warning, tr("提示"));
}

void DlgKelMain::UpdateParam(bool toObject)
{
    SyncTaskType(toObject);
    m_page_param->ExchangeParam(toObject);
    m_page_cal_coil->UpdateParam(toObject);
    m_page_cal_box->UpdateParam(toObject);
    m_page_test->UpdateParam(toObject);
}

void DlgKelMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->type() == QEvent::Show) {
        onTimerUpdate();
        m_timer.start(kTimerMs);
    }
}

void DlgKelMain::closeEvent(QCloseEvent *event)
{
    m_timer.stop();
    m_monitor->onStopMonitor();
    QDialog::closeEvent(event);
}

void DlgKelMain::done(int result)
{
    // Escape and the window's own ending skip the close event; the stream must not run on behind
    // a hidden dialog either.
    m_timer.stop();
    m_monitor->onStopMonitor();
    QDialog::done(result);
}
