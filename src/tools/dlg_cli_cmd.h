// The console dialog (title "CLI调试"): lines for the centre's own command interpreter, typed one at
// a time or read from a script file, each run as one local command on the "CLI" job so that lines
// run in order off the GUI thread; what they print comes back through the callback interface and a
// queued signal into the output pane. The button that started a run becomes its abort button. The
// main window keeps one, made on the first click with the window as parent, and shows it again on
// every click; the dialog stays the job's sink for its whole life. GUI thread, except OnCmdInfo.
#ifndef VEXA_TOOLS_DLG_CLI_CMD_H
#define VEXA_TOOLS_DLG_CLI_CMD_H

#include <deque>
#include <functional>

#include <QDialog>
#include <QString>

#include "core/cmd.h"

class CJob;
class QPushButton;
class QTimer;

namespace Ui {
class DlgCliCmd;
}

enum : int {
    // Lines the output pane keeps; the oldest go first. Instruments' console replies arrive here
    // too, so an unbounded pane would grow for as long as the program runs.
    CLI_PANE_MAX_LINES = 10000,
};

class DlgCliCmd : public QDialog, public CItfCmdInfo {
    Q_OBJECT
public:
    explicit DlgCliCmd(QWidget *parent = nullptr);
    ~DlgCliCmd() override;

    // Any thread: hands the text to the pane through the queued signal.
    void OnCmdInfo(const QString &text) override;
    bool IsRunning() const { return m_running; }

signals:
    void showInfoAdded(QString text);

private slots:
    void onShowInfoAdded(QString text);
    // Appends up to CLI_SHOW_SLICE_CHARS of what waits, then gives the event loop a turn.
    void onDrainPending();
    void on_btnSendCmd_clicked();
    void on_btnOpenScriptFile_clicked();
    void on_btnStartDoScript_clicked();
    void ontimerUpdateShow();

private:
    // The button becomes the active one, its caption saved.
    void TakeActive(QPushButton *btn);
    // One press of a button that starts a run: the abort of the run going on, else the button
    // becomes the active one and queue() queues the run's lines; a run that queue() refuses (false)
    // leaves the dialog idle.
    void PressRunButton(QPushButton *btn, const std::function<bool()> &queue);
    // Queues every line of the script, or says in the pane why none.
    bool QueueScript(const QString &path);
    void UpdateCtrlState();

    Ui::DlgCliCmd *ui;
    CJob *m_job;
    QPushButton *m_active = nullptr;
    QString m_active_caption;
    bool m_running = false;
    QTimer *m_timer;
    // Texts waiting for the pane, as shown (cli_shown_text); a slice taken from the front of a text
    // leaves its rest there, to be appended to the same paragraph.
    struct Pending {
        QString text;
        bool new_block;
    };
    std::deque<Pending> m_pending;
    bool m_drain_posted = false;
};

#endif
