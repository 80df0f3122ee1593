// Changing the logged-on cloud user's password at the relay (code 106), over the connection of the
// log-on the given proxy holds. The relay's protocol carries no old password, so the dialog itself
// asks for it and compares it with the password that log-on was accepted with. A change the relay
// accepts is kept by the proxy and stored, sealed, under "CloudLoginPassWord". GUI thread; the
// change blocks it while the relay answers, bounded by the command's time-out.
#ifndef VEXA_TOOLS_DLG_LOGIN_PASSWORD_MGR_H
#define VEXA_TOOLS_DLG_LOGIN_PASSWORD_MGR_H

#include <QDialog>

class CCfgXml;
class CCloudProxy;

namespace Ui {
class DlgLoginPasswordMgr;
}

class DlgLoginPasswordMgr : public QDialog {
    Q_OBJECT

public:
    // proxy: the log-on in force (not owned).
    explicit DlgLoginPasswordMgr(CCloudProxy *proxy, QWidget *parent = nullptr);
    ~DlgLoginPasswordMgr() override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    // The first failed check's message, or an empty text when the entries may be sent.
    QString CheckEntries(const QString &old_pwd, const QString &new_pwd, const QString &new_sure) const;

    Ui::DlgLoginPasswordMgr *ui;
    CCloudProxy *m_proxy;
    CCfgXml *m_cfg;
};

#endif
