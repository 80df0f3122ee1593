/*
 * Lets the user pick the stations the program works with, rescan for them and log on to the cloud
 * relay. Ticks in the online list flow into the shown list, and clearing the shown list unticks
 * the online one. The station manager hears of the choice when OK hands it the ticked names. A
 * timer keeps the online list and the relay label current, also while a rescan waits. A successful
 * cloud logon ticks its reachable stations in the shown list and stores the credentials at once,
 * independent of OK.
 */
#include "app/dlg_dev_mgr.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QProgressDialog>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>

#include "core/acq/page_check.h"
#include "core/config/cfg_xml.h"
#include "core/global_jobs.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "link/dev_addr.h"
#include "link/zig_host.h"
#include "tools/dlg_cloud_show.h"
#include "tools/dlg_login_password_mgr.h"
#include "tools/dlg_test_signal.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/widget_dev_list.h"
#include "ui_dlg_dev_mgr.h"

namespace {

constexpr int kIpv4TextMin = 7;
constexpr int kIpv4TextMax = 15;
constexpr int kIpv4Dots = 3;
// A longer scan time would overflow the milliseconds handed to the radio modules.
constexpr int kScanSecondsMax = INT_MAX / 1000;
// The space a line edit keeps between its frame and its text, on each side.
constexpr int kLineEditMargin = 2;

} // namespace

bool IsIpv4Text(const QString &text)
{
    return text.size() >= kIpv4TextMin && text.size() <= kIpv4TextMax && text.count(QLatin1Char('.')) == kIpv4Dots;
}

DlgDevMgr::DlgDevMgr(QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgDevMgr), m_dev_mgr(CDevMgr::Instance()), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowTitle(tr("设置显示设备"));

    // Read once for both lists, so the ticks in the online list and the entries of the shown list
    // start out from the same names.
    const QStringList in_use = m_dev_mgr->GetDevNames();
    ui->grpDevOnline->SetDevs(m_dev_mgr->GetOnlineNames(), false);
    ui->grpDevOnline->CheckDevs(in_use);
    ui->grpDevOnline->HideClearButton(true);
    ui->grpDevShow->SetDevs(in_use, true);
    ui->grpDevShow->HideSelAllButton(true);
    ui->grpDevShow->HideDeSelAllButton(true);

    // Wide enough for either state, so that neither is cut when it changes.
    const QFontMetrics fm = ui->edtCloudState->fontMetrics();
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // With a text 100 pixels wide and a frame of 1 this gives 100 + 2 * (1 + 2) + 2 = 108.
    ui->edtCloudState->setMinimumWidth(std::max(fm.horizontalAdvance(CloudStateText(true)),
                                                fm.horizontalAdvance(CloudStateText(false))) +
                                       2 * (frame + kLineEditMargin) + kLineEditMargin);
    RefreshRelayLabel();
    ui->btnFlushOnline->setEnabled(true);
    ui->btnTestSignal->setEnabled(true);
    m_timer->start(DLG_DEV_MGR_TIMER_MS);
    ShowCloudState(false);

    CCfgXml *cfg = GetCfgCenter();
    ui->edt_name->setText(cfg->GetString(QString::fromLatin1(CFG_KEY_CLOUD_USER), QString()));
    ui->edt_pwd->setText(cfg->GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QString()));

    // Connected after the lists are filled, so the initial ticks reach none of these slots.
    connect(ui->grpDevOnline, &WidgetDevList::signalClickCheck, this, &DlgDevMgr::onBtnOnlineChecked);
    connect(ui->grpDevShow, &WidgetDevList::signalClickCheck, this, &DlgDevMgr::onBtnShowChecked);
    connect(ui->grpDevShow, &WidgetDevList::signalCleared, this, &DlgDevMgr::onBtnShowCleared);
    connect(ui->btnTestSignal, &QPushButton::clicked, this, &DlgDevMgr::onBtnTestZigBeeSignal);
    // The slot's name lacks the signal part that Qt's connection by name needs, unlike the
    // on_..._clicked slots, so it is connected by hand.
    connect(ui->btnLogOnCloud, &QPushButton::clicked, this, &DlgDevMgr::on_btnLogOnCloud);
    connect(m_timer, &QTimer::timeout, this, &DlgDevMgr::onTimer100MS);
}

DlgDevMgr::~DlgDevMgr()
{
    delete ui;
}

QStringList DlgDevMgr::GetShowNames(bool checked) const
{
    return ui->grpDevShow->GetNames(checked ? WidgetDevList::NAMES_CHECKED : WidgetDevList::NAMES_UNCHECKED);
}

void DlgDevMgr::Warn(const QString &text)
{
    UiMessage(this, text, QMessageBox::Warning, tr("提示"));
}

// ---- The two lists ----

void DlgDevMgr::onBtnOnlineChecked(QString dev, bool checked)
{
    if (checked)
        ui->grpDevShow->AddDev(dev, true);
    // Unticking leaves the station listed but without its tick, and OK then passes it over. For a
    // station already listed this sets the tick again.
    ui->grpDevShow->SetDevChecked(dev, checked);
}

void DlgDevMgr::onBtnShowChecked(QString dev, bool checked)
{
    ui->grpDevShow->SetDevChecked(dev, checked);
}

void DlgDevMgr::onBtnShowCleared()
{
    ui->grpDevOnline->SetAllChecked(false);
}

void DlgDevMgr::on_btnOk_clicked()
{
    // Recreating every station would drop what the kept ones hold (parameters, spectra, results).
    m_dev_mgr->KeepOnly(ui->grpDevShow->GetNames(WidgetDevList::NAMES_CHECKED));
    accept();
}

void DlgDevMgr::on_btnCancel_clicked()
{
    // The ticks live in the widgets until OK, so there is nothing to undo. Credentials saved by a
    // cloud logon stay saved.
    reject();
}

void DlgDevMgr::RefreshRelayLabel()
{
    QString text;
    // Each name gets two leading spaces: "A" and "B" become "  A  B". With no idle station the
    // label goes empty.
    for (const QString &name : m_dev_mgr->GetOnlineIdleNames())
        text += QStringLiteral("  ") + name;
    ui->lbDevRouter->setText(text);
}

void DlgDevMgr::onTimer100MS()
{
    RefreshRelayLabel();
    const QStringList online = m_dev_mgr->GetOnlineNames();
    // Merged when the names or their order differ from what is listed; an unchanged list is left
    // alone.
    if (online != ui->grpDevOnline->GetNames(WidgetDevList::NAMES_ALL))
        ui->grpDevOnline->MergeDevs(online, false);
}

// ---- Rescan ----

void DlgDevMgr::on_btnFlushOnline_clicked()
{
    // A scan of no time sets every radio station offline until the next: a time that is no whole
    // number of 0 or more (a negative one would reach the radio modules as a huge unsigned one) is
    // refused by name and nothing is scanned.
    const QString refused =
        PageCheckFields({PageIntField(ui->label_5->text(), ui->edtFlushWaitTime->text(), 0, INT_MAX)});
    if (!refused.isEmpty()) {
        Warn(refused);
        return;
    }
    int secs = 0;
    // The text has passed the same range check above, so the conversion's result needs no test of
    // its own.
    TextToInt(ui->edtFlushWaitTime->text(), 0, INT_MAX, &secs);
    // The cap is 2147483 s, which gives 2147483000 ms and still fits an int.
    secs = qMin(secs, kScanSecondsMax);
    const int steps = secs * 1000 / DLG_DEV_MGR_SCAN_STEP_MS;

    // The loop's last value is steps - 1, so with that as the maximum the window closes itself on
    // the final step.
    auto *progress = new QProgressDialog(tr("正在扫描仪器，请稍后..."), QString(), 0, steps - 1, this);
    progress->setWindowTitle(tr("扫描仪器, 请稍后..."));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(true);
    // There is no button, but closing the window still counts as cancelling and ends the wait
    // below early.
    progress->setCancelButton(nullptr);
    progress->show();

    // With no radio host known yet, the ports are searched again, so a module connected since
    // start-up can be found.
    if (!zig_host_exists())
        zig_scan_host_port();
    // Only the stations that answer again come back online.
    dev_addr_set_state_all(DEV_ADDR_ST_CONNECTED | DEV_ADDR_ST_ONLINE);
    // Must follow the reset above, which would otherwise wipe out the first answers. The time is
    // the whole number of steps, the same span the loop waits.
    zig_hosts_rediscover(static_cast<u32>(steps) * DLG_DEV_MGR_SCAN_STEP_MS);
    for (int i = 0; i < steps && !progress->wasCanceled(); ++i) {
        progress->setValue(i);
        // Keeps the progress window painted and lets this dialog's timer run, so stations appear
        // in the list as they answer.
        QCoreApplication::processEvents();
        QThread::msleep(DLG_DEV_MGR_SCAN_STEP_MS);
    }
    delete progress;
    // Picks up stations that answered after the timer's last tick.
    ui->grpDevOnline->MergeDevs(m_dev_mgr->GetOnlineNames(), false);
    RefreshRelayLabel();
}

void DlgDevMgr::onBtnTestZigBeeSignal()
{
    DlgTestSignal *dlg = DlgTestSignal::GetInstance();
    // The dialog is a shared instance, so it is reset before each showing and not deleted
    // afterwards.
    dlg->ResetShow();
    UiExecModal(dlg);
}

// ---- Cloud relay ----

QString DlgDevMgr::CloudStateText(bool logged_on)
{
    return logged_on ? tr("云平台已登录!") : tr("未登录！");
}

void DlgDevMgr::ShowCloudState(bool logged_on)
{
    ui->edtCloudState->setText(CloudStateText(logged_on));
    // The change dialog works on m_cloud, which holds a logon once one has succeeded.
    ui->btnLogInfoChange->setEnabled(logged_on);
}

void DlgDevMgr::on_btnLogOnCloud()
{
    const QString user = ui->edt_name->text().trimmed();
    const QString password = ui->edt_pwd->text().trimmed();
    if (user.isEmpty()) {
        Warn(tr("登录用户名为空！"));
        return;
    }
    if (password.isEmpty()) {
        Warn(tr("登录密码为空！"));
        return;
    }
    CCfgXml *cfg = GetCfgCenter();
    const QString key_ip = QString::fromLatin1(CFG_KEY_CLOUD_IP);
    QString server = cfg->GetString(key_ip, QString());
    // A missing address is filled with the default and saved at once, so the settings then hold an
    // entry that can be edited.
    if (server.isEmpty()) {
        server = QString::fromLatin1(DLG_DEV_MGR_CLOUD_DEFAULT_IP);
        cfg->SaveString(key_ip, server);
    }
    if (!IsIpv4Text(server)) {
        Warn(tr("IP格式输入错误，请检查配置文件！"));
        return;
    }
    // The credentials are stored after a successful logon, so a failed try does not replace the
    // ones that worked before.
    if (!LogOnCloud(server, user, password))
        return;
    cfg->SetString(QString::fromLatin1(CFG_KEY_CLOUD_USER), user);
    cfg->SaveSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), password);
}

bool DlgDevMgr::LogOnCloud(const QString &server, const QString &user, const QString &password)
{
    CCloudProxy logon;
    logon.SetJob(g_job_get_info);
    // Declared after logon and so destroyed before it; the list's pointer to the proxy cannot
    // outlive it.
    DlgCloudShow list(nullptr, this);
    if (!IsIpv4Text(server)) {
        Warn(tr("IP格式输入错误，请检查配置文件！"));
        return false;
    }
    int status;
    {
        // The block ends the wait cursor before any message box opens.
        CUiCursorGuard wait;
        status = logon.LogOn(server.toStdString(), user.toStdString(), password.toStdString());
    }
    // Positive means logged on, 0 that the name or password was refused, negative any other
    // failure.
    if (status <= 0) {
        Warn(status == 0 ? tr("登录失败！用户名或密码错误!") : tr("登录失败！"));
        ShowCloudState(false);
        return false;
    }
    m_cloud.SetJob(g_job_get_info);
    // The logon goes on in the member because the local proxy ends with this method, while the
    // password dialog needs it later.
    m_cloud.TakeLogOn(logon);
    ShowCloudState(true);
    list.SetProxy(&logon);
    UiExecModal(&list);

    // The stations now reachable under their names, through the relay or locally, are to be worked on.
    for (int i = 0; i < logon.GetStCount(); ++i) {
        const std::string name = st_info_name(logon.GetStInfo(i));
        // Stations without a name or not online now are passed over. The rest are ticked in the
        // shown list, and OK is still needed to put them to use.
        if (name.empty() || !dev_addr_is_online_by_name(name.c_str()))
            continue;
        const QString qname = QString::fromStdString(name);
        if (ui->grpDevShow->HasDev(qname))
            ui->grpDevShow->SetDevChecked(qname, true);
        else
            ui->grpDevShow->AddDev(qname, true);
    }
    return true;
}

void DlgDevMgr::on_btnLogInfoChange_clicked()
{
    DlgLoginPasswordMgr dlg(&m_cloud, this);
    UiExecModal(&dlg);
}
