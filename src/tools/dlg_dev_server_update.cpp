/*
 * Uploads a new server program to one station after checking the request. The timer and the
 * station chooser keep the shown version current, and that shown text, together with the typed
 * version and the chosen path, is what the start button has checked. When the check passes,
 * DoRequest loads the whole file, locks the controls, sends it in chunks while moving the bar,
 * then unlocks the controls and reports the outcome. The last chosen path is shared by the
 * instances, the other state belongs to one dialog.
 */
#include "tools/dlg_dev_server_update.h"

#include <vector>

#include <QFileDialog>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "core/file/server_update.h"
#include "core/global_jobs.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "ui/ui_modal.h"
#include "ui_dlg_dev_server_update.h"

namespace {

constexpr int kUpdateMs = 100;
// One digit per part: 2.9.1 fits, 2.10.1 does not.
const char kVersionInput[] = "^\\d{1}.\\d{1}.\\d{1}$";

// A function-local static outlives the dialog, which is made anew for each click, so the next one
// opens the file choice from the last path.
QString &last_path()
{
    static QString path;
    return path;
}

}  // namespace

DlgDevServerUpdate::DlgDevServerUpdate(QWidget *parent, CDevMgr *mgr)
    : QDialog(parent), ui(new Ui::DlgDevServerUpdate), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowTitle(tr("仪器服务升级"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->edtVerSoftUpdate->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kVersionInput)), this));

    std::vector<CDevPtr> devs;
    (mgr != nullptr ? mgr : CDevMgr::Instance())->GetDevs(devs);
    m_devs = QVector<CDevPtr>(devs.begin(), devs.end());
    ui->wdtDevChoose->SetDevList(&m_devs);
    m_curr = ui->wdtDevChoose->GetCurrDev();
    connect(m_timer, &QTimer::timeout, this, &DlgDevServerUpdate::onTimerUpdate);
    m_timer->start(kUpdateMs);
    connect(ui->wdtDevChoose, &WdtChooseDev::devSelChanged, this, &DlgDevServerUpdate::onDevSelChanged);
    // Fills the version at once instead of leaving it blank until the first tick.
    ShowDevVersion();
}

DlgDevServerUpdate::~DlgDevServerUpdate()
{
    delete ui;
}

QString DlgDevServerUpdate::LastPath()
{
    return last_path();
}

void DlgDevServerUpdate::onTimerUpdate()
{
    ShowDevVersion();
}

void DlgDevServerUpdate::onDevSelChanged(CDevPtr dev)
{
    m_curr = std::move(dev);
    ShowDevVersion();
}

void DlgDevServerUpdate::ShowDevVersion()
{
    if (m_curr == nullptr)
        return;
    QString ver = QString::fromStdString(m_curr->m_info->GetVersionStr(0));
    // Keeps what follows the first V: "SoftV2.9.1" has it at index 4 and becomes "2.9.1". A text
    // without a V is shown whole.
    const int v = ver.indexOf(QLatin1Char('V'));
    if (v >= 0)
        ver = ver.mid(v + 1);
    ui->edtVerSoftVer->setText(ver);
    ui->edtVerSoftBuildTime->setText(QString::fromStdString(m_curr->m_info->GetBuildDateStr(0)));
}

// Connected by Qt through its name when setupUi runs, as are the other on_..._clicked slots here,
// so renaming the slot or the button breaks the link.
void DlgDevServerUpdate::on_btn_choose_clicked()
{
    QFileDialog dlg(this, tr("Open Norvad"), last_path(), tr("Files (Norvad*)"));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    if (UiExecModal(&dlg) != QDialog::Accepted)
        return;
    // The dialog lets several files be picked, but the first one alone is used.
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return;
    last_path() = files.first();
    ui->edtFilePath->setText(files.first());
}

void DlgDevServerUpdate::Warn(const QString &text)
{
    UiMessage(this, text, QMessageBox::Warning, tr("警告"));
}

void DlgDevServerUpdate::on_btn_start_update_clicked()
{
    if (m_curr == nullptr)
        return;
    // The current version is read from the edit, so the comparison uses the text the operator
    // sees, already stripped by ShowDevVersion.
    switch (server_update_check(m_curr->IsOnline(), ui->edtVerSoftVer->text(), ui->edtVerSoftUpdate->text(),
                                ui->edtFilePath->text())) {
    case SERVER_UPDATE_CHECK_OK:
        DoRequest(ui->edtFilePath->text(), ui->edtVerSoftUpdate->text());
        break;
    case SERVER_UPDATE_CHECK_OFFLINE:
        Warn(tr("设备已离线！"));
        break;
    case SERVER_UPDATE_CHECK_UNSUPPORTED:
        Warn(tr("当前仪器软件版本不支持该功能！\n请联系厂商将版本升级至2.9.1或以上。"));
        break;
    case SERVER_UPDATE_CHECK_BAD_VERSION:
        Warn(tr("新版本号格式错误！"));
        break;
    case SERVER_UPDATE_CHECK_NOT_HIGHER:
        Warn(tr("新版本不得低于当前版本！"));
        break;
    case SERVER_UPDATE_CHECK_NO_FILE:
        Warn(tr("升级文件为空！"));
        break;
    }
}

void DlgDevServerUpdate::DoRequest(const QString &path, const QString &version)
{
    // A copy of the pointer keeps name and address from the same station even if m_curr changes
    // before the upload ends.
    const CDevPtr dev = m_curr;
    ui->progressBarTrans->setValue(0);
    ServerUpdateFile file;
    // Both refusals return before any control is disabled, so there is nothing to put back.
    if (dev == nullptr || server_update_load(path, &file) != SERVER_UPDATE_LOAD_OK) {
        Warn(tr("文件升级失败!"));
        return;
    }
    // The bar counts bytes, and the same total decides the outcome: 8000 bytes sent of a 10000
    // byte file is a failure.
    const uint32_t total = uint32_t(file.data.size());
    ui->progressBarTrans->setMaximum(int(total));
    ui->progressBarTrans->setValue(0);
    // No second upload and no change of station can be started from the dialog while the chunks go
    // out.
    ui->wdtDevChoose->setEnabled(false);
    ui->btn_start_update->setEnabled(false);
    CUiCursorGuard cursor;
    // One activity for every chunk: the window stays up, and a cancel ends the whole update.
    CWaitStep step(tr("升级服务程序"), {QString::fromStdString(dev->m_name)});
    const uint32_t sent = server_update_send(g_job_config_dev, QString::fromStdString(dev->m_name), dev->GetAddr(),
                                             file, version, [this](uint32_t done) {
                                                 ui->progressBarTrans->setValue(int(done));
                                                 // repaint draws at once, where update would wait for
                                                 // an event loop that is blocked during a chunk.
                                                 ui->progressBarTrans->repaint();
                                             },
                                             m_chunk_timeout_ms);
    ui->wdtDevChoose->setEnabled(true);
    ui->btn_start_update->setEnabled(true);
    // The guard would otherwise hold the wait cursor until the function returns, which is after
    // the message box has been closed.
    cursor.Restore();
    if (sent < total)
        Warn(tr("文件升级失败!"));
    else
        UiMessage(this, tr("文件升级成功,请重启仪器和控制软件！"), QMessageBox::Information, tr("提示"));
}

void DlgDevServerUpdate::on_btn_exit_clicked()
{
    close();
}
