// The instrument configuration dialog (title "配置仪器"): the stations' power-on settings (GPS
// antenna, method at power-on, acquisition at power-on) in a table, sent as "config dev" to the
// checked stations whose row differs from what they report; a station whose configuration or status
// was never received is named instead. Every station of its list is checked again however the dialog
// ends (quit button, close button, Escape). GUI thread.
#ifndef VEXA_TOOLS_DLG_CONFIG_DEV_H
#define VEXA_TOOLS_DLG_CONFIG_DEV_H

#include <vector>

#include <QDialog>
#include <QTimer>

#include "core/station/dev.h"
#include "ui/ui_press.h"
#include "views/model_dev_config.h"

class CDevMgr;
class QCloseEvent;

namespace Ui {
class DlgConfigDev;
}

enum : int {
    DLG_CONFIG_DEV_UPDATE_MS = 500,  // how often the stations' reports are looked at
};

class DlgConfigDev : public QDialog {
    Q_OBJECT
public:
    // mgr: the program's manager when null.
    explicit DlgConfigDev(QWidget *parent = nullptr, CDevMgr *mgr = nullptr);
    ~DlgConfigDev() override;

    // Escape ends here too: the stations are checked again as the other ways out do.
    void done(int r) override;

public slots:
    void on_btnQuit_clicked();
    // Reloads the table once when any station of the list has reported a changed block.
    void onTimerUpdate();
    void onBtnConfigAll();
    void onUpdateTable();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Every station of the list checked, and no reload after it.
    void CheckAllDevs();
    // The press's sends, their wait and the boxes after it.
    void ConfigCheckedDevs();

    Ui::DlgConfigDev *ui;
    CDevMgr *m_dev_mgr;
    std::vector<CDevPtr> m_devs;
    QTimer m_timer;
    CModelDevConfig m_model;
    // A press is being handled: clicks that arrive meanwhile are dropped and the timer leaves the
    // table alone.
    CUiPressLock m_press;
};

#endif
