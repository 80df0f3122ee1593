// The progress window of a long wait on the GUI thread. Installed once (UiWaitWindowInstall), it is
// the GUI thread's wait watch (core/wait_watch.h): every waiting send a dialog makes (starts and
// stops, parameters, calibrations, the server update, entering a method, ...) keeps the GUI
// repainting, and a wait that lasts longer than UI_WAIT_SHOW_MS shows this window, modal, over the
// active window: the station(s), the step and the seconds waited, and Cancel, which ends the wait at
// once with ERR_JOB_ABORTED (the request withdrawn; a late reply is dropped). The window stays for
// the whole activity (a CWaitStep: a start and its polls) and goes when it ends.
//
// Before the window shows, the events that run are all but the operator's input (that waits, so no
// other control of the dialog acts meanwhile); once it shows, its modality keeps input to itself.
// A dialog's own timers must still check its press lock (ui/ui_press.h): they run during the wait.
// GUI thread only.
#ifndef VEXA_UI_UI_WAIT_WINDOW_H
#define VEXA_UI_UI_WAIT_WINDOW_H

#include <QDialog>

#include <cstdint>
#include <functional>

#include "core/wait_watch.h"

class QLabel;
class QPushButton;

constexpr int UI_WAIT_SHOW_MS = 300;

class CUiWaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit CUiWaitWindow(QWidget *parent = nullptr);
    // The texts for what is waited for and for how long.
    void SetWhat(const WaitWhat &what, uint64_t elapsed_ms);
    // Cancel was pressed (or the test hook cancelled) during this activity.
    bool IsCancelled() const { return m_cancelled; }
    void SetCancelled() { m_cancelled = true; }
    // The text shown, for tests: the stations, the step and the seconds, one per line.
    QString Text() const;
    QPushButton *CancelButton() const { return m_btn_cancel; }

protected:
    // Escape and the window's own close are a cancel too; the window ends with its wait.
    void reject() override;

private:
    QLabel *m_label;
    QPushButton *m_btn_cancel;
    bool m_cancelled = false;
};

// Makes the window the GUI thread's wait watch. Repeating it changes nothing. GUI thread.
void UiWaitWindowInstall();

// For tests: called at each slice of a wait once the window is shown, instead of the operator;
// true cancels. An empty hook leaves it to the window's Cancel button. The window is never left
// open: it goes with its activity.
using UiWaitHook = std::function<bool(CUiWaitWindow *win, uint64_t elapsed_ms)>;
void UiSetWaitHook(UiWaitHook hook);

#endif
