// The station manager dialog ("设置显示设备") behind the main window's "管理采集站": the operator picks
// the stations the centre works with from those online, rescans the networks, opens the ZigBee
// signal test, logs on to the cloud relay and opens the cloud password change. OK keeps the
// stations of the ticked names as they are (their parameters and results with them), adds new ones
// and removes the others. GUI thread only; the rescan and the cloud log-on block it.
#ifndef VEXA_APP_DLG_DEV_MGR_H
#define VEXA_APP_DLG_DEV_MGR_H

#include <QDialog>
#include <QString>
#include <QStringList>

#include "core/cloud_proxy.h"

class CDevMgr;
class QTimer;

namespace Ui {
class DlgDevMgr;
}

// The relay's address when the settings name none; saved under "CloudIpFinal" at the first log-on.
inline constexpr char DLG_DEV_MGR_CLOUD_DEFAULT_IP[] = "127.0.0.1";
inline constexpr int DLG_DEV_MGR_TIMER_MS = 100;
// One step of the rescan's progress.
inline constexpr int DLG_DEV_MGR_SCAN_STEP_MS = 150;

// 7 to 15 characters with exactly three dots; the parts are not checked.
bool IsIpv4Text(const QString &text);

class DlgDevMgr : public QDialog {
    Q_OBJECT
public:
    explicit DlgDevMgr(QWidget *parent = nullptr);
    ~DlgDevMgr() override;

    // The show list's ticked (or unticked) names.
    QStringList GetShowNames(bool checked) const;
    // Logs on and runs the relay's station list; true on success. Reports failures itself.
    bool LogOnCloud(const QString &server, const QString &user, const QString &password);
    // The dialog's copy of the last successful log-on.
    const CCloudProxy &CloudProxy() const { return m_cloud; }

public slots:
    void onBtnOnlineChecked(QString dev, bool checked);
    void onBtnShowChecked(QString dev, bool checked);
    void onBtnShowCleared();
    void on_btnOk_clicked();
    void on_btnCancel_clicked();
    void on_btnFlushOnline_clicked();
    void onBtnTestZigBeeSignal();
    void onTimer100MS();
    void on_btnLogOnCloud();
    void on_btnLogInfoChange_clicked();

private:
    static QString CloudStateText(bool logged_on);
    void ShowCloudState(bool logged_on);
    void RefreshRelayLabel();
    void Warn(const QString &text);

    Ui::DlgDevMgr *ui;
    CDevMgr *m_dev_mgr;
    QTimer *m_timer;
    CCloudProxy m_cloud;
};

#endif
