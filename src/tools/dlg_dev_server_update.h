// The instrument server-program update dialog (title "仪器服务升级"): shows one station's software
// version and build time, takes the new version text and the program file, checks the request and
// uploads the file in awaited chunks (core/file/server_update.h) on the "config dev" job. The main
// window makes one per click, runs it modally and destroys it. GUI thread only; the GUI thread
// blocks between chunks, repainting only the progress bar.
#ifndef VEXA_TOOLS_DLG_DEV_SERVER_UPDATE_H
#define VEXA_TOOLS_DLG_DEV_SERVER_UPDATE_H

#include <QDialog>
#include <QString>
#include <QVector>

#include "core/cmd_tx.h"
#include "core/station/dev.h"
#include "ui/ui_cursor.h"

class CDevMgr;
class QTimer;

namespace Ui {
class DlgDevServerUpdate;
}

class DlgDevServerUpdate : public QDialog, public CUiCursor {
    Q_OBJECT
public:
    // The stations of mgr's list in use (the program's manager when null), taken once.
    explicit DlgDevServerUpdate(QWidget *parent = nullptr, CDevMgr *mgr = nullptr);
    ~DlgDevServerUpdate() override;

    CDevPtr GetCurrDev() const { return m_curr; }
    // Reads the file once, then sends it to the current station; ends with a box that tells the
    // outcome. Nothing is sent for a file that is not a readable regular file of 1 byte up to the
    // upload's maximum.
    void DoRequest(const QString &path, const QString &version);
    // The file last chosen by any instance during the program's run; empty at first.
    static QString LastPath();
    // How long a chunk's reply is awaited (a minute unless set).
    void SetChunkTimeoutMs(uint32_t ms) { m_chunk_timeout_ms = ms; }

private slots:
    void onTimerUpdate();
    void onDevSelChanged(CDevPtr dev);
    void on_btn_choose_clicked();
    void on_btn_start_update_clicked();
    void on_btn_exit_clicked();

private:
    void ShowDevVersion();
    void Warn(const QString &text);

    Ui::DlgDevServerUpdate *ui;
    CDevPtr m_curr;
    QVector<CDevPtr> m_devs;
    QTimer *m_timer;
    uint32_t m_chunk_timeout_ms = CMD_TX_TIMEOUT_MS;
};

#endif
