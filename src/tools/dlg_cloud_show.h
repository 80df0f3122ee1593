// The cloud relay's station list after a log-on: which stations the relay knows, whether each is
// reachable through it, and connecting the ticked ones (code 100), after which each connected
// station is an alias of the relay's address entry. GUI thread; the connect blocks it while the
// relay answers, bounded by the command's time-out.
#ifndef VEXA_TOOLS_DLG_CLOUD_SHOW_H
#define VEXA_TOOLS_DLG_CLOUD_SHOW_H

#include <memory>
#include <vector>

#include <QDialog>

#include "core/cloud_proxy.h"

namespace Ui {
class DlgCloudShow;
}
class CModelStationInCloud;

class DlgCloudShow : public QDialog {
    Q_OBJECT

public:
    // proxy may be null (the log-on hands it over later with SetProxy); not owned.
    explicit DlgCloudShow(CCloudProxy *proxy, QWidget *parent = nullptr);
    ~DlgCloudShow() override;

    // Takes the list of the proxy's last log-on (rows rebuilt) and titles the window with its server.
    void SetProxy(CCloudProxy *proxy);

    // Reachable through a relay (cloud_is_st_connected).
    static bool IsStConnected(const QString &name);
    // No row is both ticked and not connected.
    bool IsAllCheckedConnected() const;

    const std::vector<StationInCloud *> &Items() const { return m_vt_items; }
    CModelStationInCloud *Model() const { return m_model; }

private slots:
    void onBtnConnectStation();
    void onBtnQuit();

private:
    void BuildStItems();
    void SetTitle();
    // Every row's connected flag asked afresh of the address layer.
    void RefreshConnected();

    Ui::DlgCloudShow *ui;
    CCloudProxy *m_proxy;
    std::vector<std::unique_ptr<StationInCloud>> m_items;  // the rows, owned
    std::vector<StationInCloud *> m_vt_items;              // the same, for the model and the command
    CModelStationInCloud *m_model;
};

#endif
