#include "tools/dlg_login_password_mgr.h"

#include "ui_dlg_login_password_mgr.h"

#include "core/cloud_proxy.h"
#include "core/job.h"
#include "core/config/cfg_xml.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"

DlgLoginPasswordMgr::DlgLoginPasswordMgr(CCloudProxy *proxy, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgLoginPasswordMgr), m_proxy(proxy), m_cfg(GetCfgCenter())
{
    ui->setupUi(this);
    setWindowTitle(tr("云用户密码修改"));
    // The old password is typed, never shown from the settings: whoever sits at the seat must know it.
    ui->edt_old->setEnabled(true);
    ui->edt_old->clear();
}

DlgLoginPasswordMgr::~DlgLoginPasswordMgr()
{
    delete ui;
}

QString DlgLoginPasswordMgr::CheckEntries(const QString &old_pwd, const QString &new_pwd, const QString &new_sure) const
{
    // Against the password the relay accepted at log-on: the stored one can read "" for another user
    // or computer, and the relay would take any change without it.
    if (m_proxy == nullptr || old_pwd.toUtf8().toStdString() != m_proxy->GetPassword())
        return tr("旧密码错误！");
    if (new_pwd.isEmpty())
        return tr("新密码为空！");
    if (new_pwd == old_pwd)
        return tr("新密码与旧密码相同！");
    if (new_sure.isEmpty())
        return tr("请再次输入新密码！");
    if (new_sure != new_pwd)
        return tr("新密码两次输入不一致！");
    return QString();
}

void DlgLoginPasswordMgr::on_pushButton_clicked()
{
    const QString old_pwd = ui->edt_old->text().trimmed();
    const QString new_pwd = ui->edt_new->text().trimmed();
    const QString new_sure = ui->edt_new_sure->text().trimmed();
    const QString problem = CheckEntries(old_pwd, new_pwd, new_sure);
    if (!problem.isEmpty()) {
        UiMessage(this, problem);
        return;
    }

    CUiCursorGuard cursor;
    bool changed = false;
    if (m_proxy->GetDevAddr() != nullptr && m_proxy->GetJob() != nullptr) {
        const std::string pwd = new_pwd.toUtf8().toStdString();
        auto cmd = std::make_shared<CCmdTxCloudPwdMgr>(m_proxy->GetDevAddr(), m_proxy->GetUser(), pwd);
        changed = job_run_cmd(m_proxy->GetJob(), cmd) == 0 && cmd->GetResult() == 1;
        if (changed)
            m_proxy->SetPassword(pwd);
    }
    cursor.Restore();
    if (!changed) {
        UiMessage(this, tr("修改失败！"));
        return;
    }
    m_cfg->SaveSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), new_pwd);
    UiMessage(this, tr("修改成功！"), QMessageBox::Information);
}

void DlgLoginPasswordMgr::on_pushButton_2_clicked()
{
    close();
}
