/*
 * Runs the main window: it keeps the station table current, enters the survey methods and opens
 * the tool dialogs. A method button goes through a mode switch, gets back the stations that
 * entered and hands them on to its dialog, or stops when the list is empty. The method entries
 * share m_aviation_mode, which each sets before its switch because the switch passes it on. The
 * tick polls only while m_poll_info is up. Array SIP and CSAMT also narrow the manager's list to
 * the entered stations while their dialog runs, so UseAllDevs has to follow UseSelDevs there.
 */
#include "app/wdt_main.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "app/dlg_aviation_survey.h"
#include "app/dlg_dev_mgr.h"
#include "app/dlg_show_item.h"
#include "app/dlg_tem_main.h"
#include "core/app_version.h"
#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/config/cfg_xml.h"
#include "core/enter_mode.h"
#include "core/global_jobs.h"
#include "core/poll_info.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "link/zig_host.h"
#include "methods/csamt/dlg_csamt_main.h"
#include "methods/kel/dlg_kel_main.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "tools/dlg_choose_dev_info_updated.h"
#include "tools/dlg_cli_cmd.h"
#include "tools/dlg_config_dev.h"
#include "tools/dlg_convert_files.h"
#include "tools/dlg_dev_info.h"
#include "tools/dlg_dev_server_update.h"
#include "tools/dlg_download_file.h"
#include "tools/dlg_self_check.h"
#include "ui/model_dev_mgr.h"
#include "ui/table_dev_mgr.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"
#include "ui/ui_wait_window.h"
#include "ui_wdt_main.h"

CWdtMain::CWdtMain(QWidget *parent) : QWidget(parent), ui(new Ui::CWdtMain)
{
    ui->setupUi(this);
    ui->btnUpdateInfo->hide();
    // Array SIP and DAX use the same measurement class; this setting makes the DAX one the
    // single-station kind.
    m_meas_dax.SetSingleStation(true);
    // Every waiting send a window of the centre makes shows itself after a moment and can be cancelled.
    UiWaitWindowInstall();

    // The registry registers the command layer's routines of code 0, which must follow every
    // code-specific one; then the jobs that send through it.
    CCmdsSent::Instance();
    CreateGlobalJobs();
    m_dev_mgr = CDevMgr::Instance();

    TableDevMgr *table = ui->tbViewStation;
    table->InitModel();
    ModelDevMgr *model = table->GetModel();
    model->LoadShowCols(GetCfgCenter()->GetString(QString::fromLatin1(CFG_KEY_DEV_MGR_COLS), QString()));
    // A setting that is absent or yields no column would leave the table without any, so the
    // default set steps in.
    if (model->GetShowCols()->isEmpty())
        model->SetShowCols(DefaultDevMgrCols());
    table->onRefresh();

    m_timer = new QTimer(this);
    m_timer->start(WDT_MAIN_TICK_MS);
    UpdateStCount();
    m_poll_info = true;
    m_aviation_mode = false;

    connect(m_timer, &QTimer::timeout, this, &CWdtMain::onTimer1S);
    // Queued in every case: the signal comes from the reply threads, and also from this thread
    // while a ClearCmds of the "get info" job cancels, with the job's lock held. One refresh per
    // interval however many replies come in (a large network answers hundreds a second).
    connect(this, &CWdtMain::signalStationTableRefresh, table, &TableDevMgr::onRefreshRequest,
            Qt::QueuedConnection);
    connect(ui->btnConvertFiles, &QPushButton::clicked, this, &CWdtMain::onBtnConvertFiles);

    const AppVersion ver;
    setWindowTitle(tr("VEXACenter-V%1.%2.%3").arg(ver.m_major).arg(ver.m_minor).arg(ver.m_patch));
    ui->btnAviAMT->hide();
    ui->btnAcqSelfCheck->hide();
    // Comes after the column choice, since the width it asks for is taken from the header's
    // length.
    FitToScreen();
}

void CWdtMain::FitToScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // Polishing and activating the layout first lets the table's width and the size hints below
    // reflect the real style and layout.
    ensurePolished();
    layout()->activate();
    const TableDevMgr *table = ui->tbViewStation;
    // The width that shows all columns without scrolling sideways: the columns, the row header,
    // the frame on both sides and room for the vertical scroll bar.
    const int columns = table->horizontalHeader()->length() + table->verticalHeader()->sizeHint().width() +
                        2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    // Only the shortfall widens the window: columns needing 1300 in a table 1000 wide add 300, and
    // a table already wide enough adds 0.
    const int wider = std::max(0, columns - table->width());
    // The window manager's frame is not known before the window is shown: leave a title bar's and
    // two borders' room for it.
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QRect free = screen->availableGeometry();
    const QSize room(free.width() - 2 * border, free.height() - title - 2 * border);
    // The order decides which limit wins: the size is cut to the screen's room first and then
    // raised to the minimum hint, so a minimum larger than the room still holds.
    const QSize want = QSize(width() + wider, height()).boundedTo(room).expandedTo(minimumSizeHint());
    resize(want);
    const QPoint centred = free.center() - QPoint(want.width() / 2, (want.height() + title) / 2);
    // When the window is larger than the free area, centring gives a point left of or above it;
    // the max keeps the top left corner, and with it the title bar, on the screen.
    move(std::max(free.left(), centred.x()), std::max(free.top(), centred.y()));
}

CWdtMain::~CWdtMain()
{
    // The jobs' threads end while the window still exists: a command they finish meanwhile still
    // finds its sink.
    DeleteGlobalJobs();
    delete m_timer;
    m_timer = nullptr;
    m_dlg_self_check.reset();
    m_dlg_choose_info.reset();
    delete ui;
}

TableDevMgr *CWdtMain::GetTable() const
{
    return ui->tbViewStation;
}

void CWdtMain::onTimer1S()
{
    // New stations are added before the poll, so one found in this tick is already known to the
    // manager when the poll runs.
    const QStringList names = m_dev_mgr->GetNewOnlineNames();
    if (!names.isEmpty()) {
        m_dev_mgr->AddDevs(names);
        ui->tbViewStation->onRefresh();
        UpdateStCount();
    }
    // The timer runs on while polling is paused; the flag skips this step alone, and new stations
    // and the network line are still handled.
    if (m_poll_info)
        PollDevInfo();
    UpdateNetShow();
}

int CWdtMain::PollDevInfo()
{
    // The leading :: picks the free function of the same name instead of this method. The window
    // goes along as the sink, so that finished commands come back to OnCmdFinished.
    return ::PollDevInfo(m_dev_mgr, CCmdsSent::Instance(), g_job_get_info, this);
}

void CWdtMain::UpdateStCount()
{
    ui->grpDevMgr->setTitle(tr("采集站，共%1台").arg(m_dev_mgr->GetDevCnt()));
}

void CWdtMain::UpdateNetShow()
{
    // Ethernet is always counted, so the line is never empty.
    QString text = tr("以太网");
    if (zig_host_exists()) {
        text += tr(", ");
        text += tr("ZigBee");
    }
    if (text.isEmpty()) {
        ui->edtNetValid->setText(tr("无"));
        SetWarnStyle(ui->edtNetValid, true);
    } else {
        ui->edtNetValid->setText(text);
        SetWarnStyle(ui->edtNetValid, false);
    }
}

void CWdtMain::OnCmdFinished(CCmd *cmd, bool ok)
{
    (void)ok;
    // The result is not looked at: a "get info" that failed asks for a refresh just as one that
    // succeeded.
    if (cmd->GetCode() == CMD_CODE_GET_INFO)
        emit signalStationTableRefresh();
}

void CWdtMain::TakeFocusBack()
{
    setFocus(Qt::OtherFocusReason);
}

void CWdtMain::on_btnMgrStation_clicked()
{
    DlgDevMgr dlg;
    // The flag goes down before the queue is cleared, so that no tick refills the job while the
    // dialog rescans and changes the station list.
    m_poll_info = false;
    g_job_get_info->ClearCmds();
    UiExecModal(&dlg);
    m_poll_info = true;
    // Done whatever the dialog's result, as the station list may have changed.
    ui->tbViewStation->onRefresh();
    UpdateStCount();
}

void CWdtMain::on_btnShowSet_clicked()
{
    DlgShowItem dlg(ui->tbViewStation, nullptr);
    UiExecModal(&dlg);
}

void CWdtMain::on_btnConfigStation_clicked()
{
    DlgConfigDev dlg(nullptr);
    UiExecModal(&dlg);
}

void CWdtMain::on_btnDownload_clicked()
{
    DlgDownloadFile dlg(-1, nullptr);
    UiExecModal(&dlg);
}

void CWdtMain::on_btnUpdateServer_clicked()
{
    DlgDevServerUpdate dlg(nullptr);
    UiExecModal(&dlg);
    TakeFocusBack();
}

void CWdtMain::on_btnDevInfo_clicked()
{
    DlgDevInfo dlg(nullptr);
    UiExecModal(&dlg);
    TakeFocusBack();
}

void CWdtMain::on_btnCliCmd_clicked()
{
    if (!m_dlg_cli)
        m_dlg_cli = new DlgCliCmd(this);
    UiExecModal(m_dlg_cli);
    TakeFocusBack();
}

void CWdtMain::onBtnConvertFiles()
{
    DlgConvertFiles dlg(this);
    UiExecModal(&dlg);
}

// ---- entering a survey method ----

void CWdtMain::ShowBusyDevs(const std::vector<CDevPtr> &busy, const QString &title)
{
    UiMessage(this, tr("无法切换仪器%1，请先停止任务！").arg(DevNamesText(busy)), QMessageBox::Warning, title);
}

void CWdtMain::ShowNoneEntered(const EnterModeChoice &choice)
{
    // The busy stations have had their own box.
    QStringList lines;
    for (const auto &out : choice.out) {
        QString why;
        // There is no default: a new EnterOut value needs its own case here, or its station is
        // listed with an empty reason.
        switch (out.second) {
        case EnterOut::Offline:
            why = tr("离线");
            break;
        case EnterOut::NoConfig:
            why = tr("尚未收到配置");
            break;
        case EnterOut::NoObject:
            why = tr("不支持该测量方法");
            break;
        }
        lines << tr("仪器%1：%2").arg(QString::fromStdString(out.first->m_name), why);
    }
    // These stations failed in the switch itself. NotTurned has its own wording here; the other
    // failures are worded by ReasonText.
    for (const AcqDevFail &f : choice.fail_why) {
        const QString why = f.how == AcqFail::NotTurned ? tr("任务未结束") : CAcqRun::ReasonText(f);
        lines << tr("仪器%1：%2").arg(QString::fromStdString(f.dev->m_name), why);
    }
    // No lines means that busy stations were the whole reason, and a second box would have nothing
    // to list.
    if (lines.isEmpty())
        return;
    UiMessage(this, tr("没有仪器能进入测量模式：") + QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
              QMessageBox::Warning, tr("模式切换提示"));
}

void CWdtMain::SaveDevNames(const std::vector<CDevPtr> &devs)
{
    QStringList names;
    for (const CDevPtr &dev : devs)
        names << QString::fromStdString(dev->m_name);
    GetCfgCenter()->SaveString(QString::fromLatin1(CFG_KEY_DEVS), names.join(tr(",")));
}

std::vector<CCmdPtr> CWdtMain::SendSwitchBoard(const std::vector<CDevPtr> &devs, int method)
{
    return ::SendSwitchBoard(devs, method, m_aviation_mode, g_job_get_info);
}

std::vector<CCmdPtr> CWdtMain::SendGetDeviceIni(const std::vector<CDevPtr> &devs, int method)
{
    return ::SendGetDeviceIni(devs, method, g_job_get_info);
}

void CWdtMain::LoadDevsToMeas(CGeoMeas *meas, const std::vector<CDevPtr> &devs, int method)
{
    ::LoadDevsToMeas(meas, devs, method);
}

namespace {

QStringList DevNames(const std::vector<CDevPtr> &devs)
{
    QStringList names;
    for (const CDevPtr &dev : devs)
        names.append(QString::fromStdString(dev->m_name));
    return names;
}

}  // namespace

std::vector<CDevPtr> CWdtMain::EnterMode(int method, CGeoMeas *meas)
{
    // No periodic "get info" during the switch; back on every way out.
    struct PollPause {
        bool &flag;
        explicit PollPause(bool &f) : flag(f) { flag = false; }
        // Sets the flag to true whatever it was before, so EnterMode must not be called where
        // polling is meant to stay off. It runs as EnterMode returns, so polling is on again
        // before the method's dialog opens.
        ~PollPause() { flag = true; }
    } pause(m_poll_info);

    std::vector<CDevPtr> checked;
    if (m_dev_mgr->GetCheckedDevs(checked) == 0) {
        UiMessage(this, tr("无选中的设备！"), QMessageBox::Warning, tr("模式切换提示"));
        return {};
    }
    EnterModeChoice choice;
    {
        // The inner scope ends the wait cursor and the wait step before one of the boxes below
        // asks for the operator's attention.
        CUiCursorGuard wait;
        CWaitStep step(tr("进入测量模式"), DevNames(checked));
        choice = SwitchDevsToMode(checked, method, m_aviation_mode, meas, g_job_get_info, true);
    }
    // Busy stations are only reported here; the others go on, unlike in EnterModeOne.
    if (!choice.busy.empty())
        ShowBusyDevs(choice.busy, tr("模式切换提示"));
    if (choice.enter.empty()) {
        ShowNoneEntered(choice);
        return {};
    }
    // Counts the stations left out for whatever reason, busy ones included: 5 checked and 3
    // entered give 2. Declining returns before SaveDevNames, so the stored names stay as they
    // were.
    const int left_out = int(checked.size() - choice.enter.size());
    if (left_out > 0 &&
        UiMessage(this, tr("有%1台仪器无法进入测量模式，是否继续进入？").arg(left_out), QMessageBox::Warning,
                  tr("模式进入提示"), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No)
        return {};
    SaveDevNames(choice.enter);
    return choice.enter;
}

std::vector<CDevPtr> CWdtMain::EnterModeOne(CGeoMeas *meas)
{
    std::vector<CDevPtr> checked;
    if (m_dev_mgr->GetCheckedDevs(checked) != 1) {
        UiMessage(this, tr("请选择一台设备！"), QMessageBox::Warning, tr("模式切换提示"));
        return {};
    }
    EnterModeChoice choice;
    {
        CUiCursorGuard wait;
        CWaitStep step(tr("进入测量模式"), DevNames(checked));
        // DAX has no method code of its own here: the station is switched to GEO_SIP, and the
        // single-station kind lies in the measurement passed in.
        choice = SwitchDevsToMode(checked, GEO_SIP, m_aviation_mode, meas, g_job_get_info, false);
    }
    // With one station chosen, a busy one leaves nobody to enter, so its box ends the attempt.
    if (!choice.busy.empty()) {
        ShowBusyDevs(choice.busy, tr("模式切换提示"));
        return {};
    }
    if (choice.enter.empty()) {
        ShowNoneEntered(choice);
        return {};
    }
    SaveDevNames(choice.enter);
    return choice.enter;
}

template <class Dlg>
void CWdtMain::PrepareSipDlg(Dlg *&dlg, CGeoMeasSip *meas, std::vector<CDevPtr> *prev,
                             const std::vector<CDevPtr> &devs)
{
    // Parameters and file name are read on the first entry only; later entries go on with what the
    // measurement and the kept dialog hold.
    if (!dlg) {
        dlg = new Dlg(this);
        meas->LoadParamFromGeoAcq();
        const SipPrmMeas *prm = meas->GetParamMeasSip();
        // strnlen stops at the array's size, so a name that fills file_name without a terminating
        // zero is not read past its end.
        dlg->m_last_file_name =
            CWdtMain::tr("%1").arg(QString::fromUtf8(prm->file_name, int(strnlen(prm->file_name, sizeof prm->file_name))));
        *prev = devs;
    }
    // On the first entry prev has just been set to devs, so nothing is recomputed. The lists are
    // compared in order: {A, B} followed by {B, A} counts as a change.
    if (devs != *prev) {
        meas->RecalAllResults();
        *prev = devs;
    }
    dlg->SetGeoMeas(meas);
}

void CWdtMain::on_btnAcqSIP_clicked()
{
    m_aviation_mode = false;
    const std::vector<CDevPtr> devs = EnterMode(GEO_SIP, &m_meas_sip);
    if (devs.empty())
        return;
    m_dev_mgr->UseSelDevs(devs);
    PrepareSipDlg(m_dlg_sip, &m_meas_sip, &m_sip_prev_devs, devs);
    UiExecModal(m_dlg_sip);
    // Has to come before the refresh, so that the table is filled from the full list again and not
    // from the entered stations.
    m_dev_mgr->UseAllDevs();
    ui->tbViewStation->onRefresh();
    TakeFocusBack();
}

void CWdtMain::on_btnAcqDAX_clicked()
{
    m_aviation_mode = false;
    const std::vector<CDevPtr> devs = EnterModeOne(&m_meas_dax);
    if (devs.empty())
        return;
    m_dev_mgr->UseSelDevs(devs);
    m_dev_mgr->UseAllDevs();
    ui->tbViewStation->onRefresh();
    PrepareSipDlg(m_dlg_dax, &m_meas_dax, &m_dax_prev_devs, devs);
    UiExecModal(m_dlg_dax);
    TakeFocusBack();
}

void CWdtMain::on_btnAcqKEL_clicked()
{
    m_aviation_mode = false;
    // No measurement object takes part in this method: nullptr loads none, and the dialog gets its
    // stations through SetDevList.
    const std::vector<CDevPtr> devs = EnterMode(GEO_MT, nullptr);
    if (devs.empty())
        return;
    // One dialog class serves MT and AMT, told apart by the first argument, false here and true
    // for AMT; each method keeps its own instance.
    if (!m_dlg_mt)
        m_dlg_mt = new DlgKelMain(false, this);
    // Needed on every entry, because the kept dialog would otherwise still work with the stations
    // of the last one.
    m_dlg_mt->SetDevList(QList<CDevPtr>(devs.begin(), devs.end()));
    UiExecModal(m_dlg_mt);
    TakeFocusBack();
}

void CWdtMain::on_btnAcqAMT_clicked()
{
    m_aviation_mode = false;
    const std::vector<CDevPtr> devs = EnterMode(GEO_AMT, nullptr);
    if (devs.empty())
        return;
    if (!m_dlg_amt)
        m_dlg_amt = new DlgKelMain(true, this);
    m_dlg_amt->SetDevList(QList<CDevPtr>(devs.begin(), devs.end()));
    UiExecModal(m_dlg_amt);
    TakeFocusBack();
}

void CWdtMain::on_btnAcqCSAMT_clicked()
{
    m_aviation_mode = false;
    const std::vector<CDevPtr> devs = EnterMode(GEO_CSAMT, &m_meas_csamt);
    if (devs.empty())
        return;
    m_dev_mgr->UseSelDevs(devs);
    // Read on every entry, unlike array SIP and DAX, since the CSAMT dialog is made anew each
    // time.
    m_meas_csamt.LoadParamFromGeoAcq();
    {
        // The inner scope destroys the dialog before UseAllDevs, so its destructor still runs with
        // the narrowed list.
        DlgCsamtMain dlg(&m_meas_csamt, nullptr);
        UiExecModal(&dlg);
    }
    m_dev_mgr->UseAllDevs();
    TakeFocusBack();
}

void CWdtMain::on_btnAcqTEM_clicked()
{
    m_aviation_mode = false;
    // Only whether a station entered matters here; the list itself is not passed to the dialog.
    if (EnterMode(GEO_TEM, nullptr).empty())
        return;
    DlgTemMain dlg(nullptr);
    UiExecModal(&dlg);
    TakeFocusBack();
}

void CWdtMain::on_btnAviAMT_clicked()
{
    // The method is GEO_AMT as for the ground entry, so this flag alone tells the two switches
    // apart. It stays up until another method entry lowers it.
    m_aviation_mode = true;
    const std::vector<CDevPtr> devs = EnterMode(GEO_AMT, nullptr);
    if (devs.empty())
        return;
    if (!m_dlg_aviation)
        m_dlg_aviation = new DlgAviationSurvey(this);
    m_dlg_aviation->SetDevs(devs);
    UiExecModal(m_dlg_aviation);
    TakeFocusBack();
}

void CWdtMain::on_btnStopTask_clicked()
{
    std::vector<CDevPtr> checked;
    m_dev_mgr->GetCheckedDevs(checked);
    // Only OK goes on; closing the box in another way counts as Cancel.
    if (UiMessage(this, tr("选中%1台仪器，确认停止所选仪器的任务？").arg(checked.size()), QMessageBox::Warning,
                  tr("停止任务提示"), QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    AcqRunReport report;
    {
        CUiCursorGuard wait;
        CWaitStep step(tr("停止任务"), DevNames(checked));
        report = StopDevTasks(checked);
    }
    // A stop that worked for all stations shows no box.
    if (!report.Ok())
        UiMessage(this, CAcqRun::FailText(tr("停止任务"), report), QMessageBox::Warning, tr("停止任务提示"));
}

void CWdtMain::on_btnUpdateInfo_clicked()
{
    std::vector<CDevPtr> checked;
    if (m_dev_mgr->GetCheckedDevs(checked) == 0) {
        UiMessage(this, tr("无选中的设备！"), QMessageBox::Warning, tr("更新提示"));
        return;
    }
    if (!m_dlg_choose_info)
        m_dlg_choose_info = std::make_unique<DlgChooseDevInfoUpdated>(nullptr);
    if (UiExecModal(m_dlg_choose_info.get()) != QDialog::Accepted)
        return;
    InfoUpdateBlocks blocks;
    // The dialog object is kept after it closes, so its ticks can still be read here.
    blocks.sys = m_dlg_choose_info->IsSystemInfoChecked();
    blocks.gps = m_dlg_choose_info->IsGpsInfoChecked();
    blocks.ver = m_dlg_choose_info->IsVerInfoChecked();
    blocks.status = m_dlg_choose_info->IsBaseInfoChecked();
    CUiCursorGuard wait;
    QueueInfoUpdate(checked, blocks, g_job_get_info, this);
}

std::vector<CDevPtr> CWdtMain::GetSelfCheckDevs()
{
    std::vector<CDevPtr> checked;
    std::vector<CDevPtr> ok;
    std::vector<CDevPtr> busy;
    if (m_dev_mgr->GetCheckedDevs(checked) == 0) {
        UiMessage(this, tr("无选中的设备！"), QMessageBox::Warning, tr("仪器自检提示"));
        return ok;
    }
    {
        CUiCursorGuard wait;
        ChooseSelfCheckDevs(checked, &ok, &busy);
    }
    // Busy stations are named but do not hold up the rest. When none remains the list is empty,
    // and the caller leaves without a further box.
    if (!busy.empty())
        ShowBusyDevs(busy, tr("仪器自检提示"));
    return ok;
}

void CWdtMain::on_btnAcqSelfCheck_clicked()
{
    const std::vector<CDevPtr> devs = GetSelfCheckDevs();
    if (devs.empty())
        return;
    if (!m_dlg_self_check)
        m_dlg_self_check = std::make_unique<DlgSelfCheck>(nullptr);
    m_dlg_self_check->SetDevs(devs);
    UiExecModal(m_dlg_self_check.get());
    TakeFocusBack();
}
