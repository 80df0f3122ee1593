/*
 * Edits stations' power-on settings in a table and sends them on request. onUpdateTable loads the
 * manager's stations into m_devs and the model, and a timer repeats that when a station has raised
 * its changed flag. A press of the configure button takes m_press, sends through SendConfigDevs,
 * waits for the answers, then reports in turn the failed, busy and unread stations. While m_press
 * is held the timer leaves the table alone, so rows being sent are not reloaded. Every way out
 * passes through CheckAllDevs, which also stops the timer.
 */
#include "tools/dlg_config_dev.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>

#include "core/global_jobs.h"
#include "core/station/config_dev.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "core/wait_watch.h"
#include "ui/item_delegates.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_press.h"
#include "ui/ui_wait_window.h"
#include "ui_dlg_config_dev.h"

DlgConfigDev::DlgConfigDev(QWidget *parent, CDevMgr *mgr)
    : QDialog(parent), ui(new Ui::DlgConfigDev), m_dev_mgr(mgr != nullptr ? mgr : CDevMgr::Instance())
{
    ui->setupUi(this);
    UiWaitWindowInstall();
    setWindowTitle(tr("配置仪器"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
    // One delegate serves the three choice columns; the dialog owns it, as a view does not take
    // ownership of its delegates.
    auto *cmb = new CItemCmb(this);
    ui->tbRawConfig->setItemDelegateForColumn(CModelDevConfig::COL_GPS_ANTENNA, cmb);
    ui->tbRawConfig->setItemDelegateForColumn(CModelDevConfig::COL_DEFAULT_METHOD, cmb);
    ui->tbRawConfig->setItemDelegateForColumn(CModelDevConfig::COL_POWER_ON_ACQ, cmb);
    ui->tbRawConfig->setModel(&m_model);
    // Fills m_devs, which the first onTimerUpdate below goes through.
    onUpdateTable();
    // Must start before the direct call below, because onTimerUpdate returns at once while the
    // timer is inactive.
    m_timer.start(DLG_CONFIG_DEV_UPDATE_MS);
    onTimerUpdate();
    connect(&m_timer, &QTimer::timeout, this, &DlgConfigDev::onTimerUpdate);
    connect(ui->btnConfigAll, &QPushButton::clicked, this, &DlgConfigDev::onBtnConfigAll);
}

DlgConfigDev::~DlgConfigDev()
{
    delete ui;
}

void DlgConfigDev::onUpdateTable()
{
    // The list and the model's rows are swapped between the two layout signals, so the view does
    // not work with positions from the old list.
    emit m_model.layoutAboutToBeChanged();
    m_dev_mgr->GetDevs(m_devs);
    m_model.SetDevs(m_devs);
    emit m_model.layoutChanged();
    ui->tbRawConfig->resizeColumnsToContents();
}

void DlgConfigDev::onTimerUpdate()
{
    // Once the dialog has ended (the timer stopped) a reload would uncheck the stations again.
    if (m_press.IsBusy() || !m_timer.isActive())
        return;
    // The flag is tested on the left of the ||, so it is cleared even when changed is already
    // true: flags 1, 0, 1 lead to three tests and one reload.
    bool changed = false;
    // Every flag is cleared, not only up to the first raised one: one reload covers them all.
    for (const CDevPtr &dev : m_devs)
        changed = dev->m_info->TestAndClearCfgChanged() || changed;
    if (changed)
        onUpdateTable();
}

void DlgConfigDev::onBtnConfigAll()
{
    // Clicks queued while the GUI thread waited reach this handler, or the disabled button, before
    // the button is given back.
    if (m_press.IsBusy())
        return;
    // Held until this handler returns, so the wait and the message boxes all count as part of the
    // press.
    CUiPress press(m_press, {ui->btnConfigAll});
    ConfigCheckedDevs();
}

void DlgConfigDev::ConfigCheckedDevs()
{
    // Used only to find out whether anything is checked; SendConfigDevs below gets the whole list
    // with the table rows and sorts the stations into sent, busy and unread.
    std::vector<CDevPtr> checked;
    if (m_dev_mgr->GetCheckedDevs(checked) == 0) {
        UiMessage(this, tr("配置前请先选中设备！"), QMessageBox::Warning, tr("配置提示"));
        return;
    }
    CUiCursorGuard cursor;
    const ConfigDevChoice choice = SendConfigDevs(m_devs, m_model.Rows(), g_job_config_dev);
    std::vector<ConfigDevFailure> failed;
    {
        QStringList names;
        for (const CCmdPtr &cmd : choice.sent)
            names << cmd->GetTargetName();
        // The progress window goes with the step, before any box.
        CWaitStep step(tr("配置仪器"), names);
        failed = WaitConfigDevs(choice.sent, g_job_config_dev);
    }
    // The wait is over, so the boxes below open with the normal cursor.
    cursor.Restore();
    if (!failed.empty()) {
        // All failures share one box, one line for each station with its error text.
        QStringList lines;
        for (const ConfigDevFailure &f : failed)
            lines << tr("仪器%1配置失败！").arg(QString::fromStdString(f.name)) + ErrCodeText(f.code);
        UiMessage(this, lines.join(QLatin1Char('\n')), QMessageBox::Warning, tr("配置提示"));
    }
    if (!choice.busy.empty())
        UiMessage(this, tr("无法配置仪器%1，请先停止任务！").arg(DevNamesText(choice.busy)), QMessageBox::Warning,
                  tr("配置提示"));
    // Stations lacking a configuration and those lacking a status are gathered into one box, each
    // with its own reason.
    QStringList unread;
    for (const CDevPtr &dev : choice.no_config)
        unread << tr("仪器%1：%2").arg(QString::fromStdString(dev->m_name), tr("尚未收到配置"));
    for (const CDevPtr &dev : choice.no_status)
        unread << tr("仪器%1：%2").arg(QString::fromStdString(dev->m_name), tr("尚未收到状态"));
    if (!unread.isEmpty())
        UiMessage(this, unread.join(QLatin1Char('\n')), QMessageBox::Warning, tr("配置提示"));
}

void DlgConfigDev::CheckAllDevs()
{
    // With the timer inactive onTimerUpdate does nothing, so no reload can undo the checks set
    // below.
    m_timer.stop();
    for (const CDevPtr &dev : m_devs)
        dev->m_checked = 1;
}

void DlgConfigDev::on_btnQuit_clicked()
{
    // close() leads to closeEvent, which calls this again; repeating it is harmless, as it only
    // sets the same values.
    CheckAllDevs();
    close();
}

void DlgConfigDev::closeEvent(QCloseEvent *event)
{
    CheckAllDevs();
    QDialog::closeEvent(event);
    // Comes after the base handler, so the close goes ahead even if that handler ignored the
    // event.
    event->accept();
}

void DlgConfigDev::done(int r)
{
    // Escape and a modal run's own ending skip the close event.
    CheckAllDevs();
    QDialog::done(r);
}
