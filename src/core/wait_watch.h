// Waits the operator can see. A blocking wait on a thread that has a watch installed (the GUI thread,
// whose watch is the progress window of ui/ui_wait_window.h) runs in slices of 50 ms; after each
// slice the watch repaints, counts the seconds and may cancel the wait. Without a watch (worker
// threads, tools without a screen) a wait blocks as it always did.
//
// Every waiting send goes through wait_watched: job_wait_cmd and job_run_cmd (core/job.h), the waits
// of the acquisition objects and measurements, and the until-state polls (core/job_timer.h). A caller
// that knows what the operator asked for names it with a CWaitStep around its waits.
//
// Thread: everything here is per thread; a watch installed on the GUI thread never sees a wait of
// another thread.
#ifndef VEXA_CORE_WAIT_WATCH_H
#define VEXA_CORE_WAIT_WATCH_H

#include <cstdint>
#include <functional>

#include <QString>
#include <QStringList>

enum : int {
    WAIT_WATCH_SLICE_MS = 50,
};

// What the operator is waiting for: the step (a text of the caller's, translated) and the stations.
struct WaitWhat {
    QString step;
    QStringList stations;
};

class CWaitWatch {
public:
    virtual ~CWaitWatch() = default;
    // After each slice of a wait that has not ended, on the waiting thread. elapsed_ms counts from
    // the start of the outermost activity (a CWaitStep, else the wait itself). True cancels the
    // wait: it returns WAIT_END_CANCELLED at once.
    virtual bool OnWaitTick(const WaitWhat &what, uint64_t elapsed_ms) = 0;
    // The outermost activity has ended: whatever the watch shows goes away.
    virtual void OnWaitEnd() = 0;
};

// This thread's watch (borrowed; null removes it). The previous one is returned.
CWaitWatch *wait_watch_set(CWaitWatch *watch);
CWaitWatch *wait_watch_get();

// Names the waits this thread makes while it lives: the innermost step wins, and its stations are
// shown with those the wait itself names. The waits inside one step count their seconds from the
// step's start, and the watch keeps showing between them (a start, then its polls, is one activity).
class CWaitStep {
public:
    explicit CWaitStep(const QString &step, const QStringList &stations = QStringList());
    ~CWaitStep();
    CWaitStep(const CWaitStep &) = delete;
    CWaitStep &operator=(const CWaitStep &) = delete;
};

// A nameless activity on this thread: begun and ended in pairs, nesting with the steps. An
// operator's press is one (CPress, core/press.h, begins one), so that a cancel in any wait of the press
// holds for its later steps (wait_watch_cancelled) whether or not its caller named a step.
void wait_activity_begin();
void wait_activity_end();

enum WaitEnd {
    WAIT_END_DONE = 0,
    WAIT_END_TIMEOUT = 1,
    WAIT_END_CANCELLED = 2,
};

// Calls step(slice_ms) until it returns true (DONE), timeout_ms has passed (TIMEOUT; below 0 waits
// without limit) or the watch cancels (CANCELLED). step blocks for at most slice_ms (below 0: as long
// as it likes) and tells whether what it waits for has come. With no watch on this thread the slice
// is the whole time left. stations are the ones this wait is for. The caller undoes what a cancel
// leaves (withdraws its commands).
WaitEnd wait_watched(const std::function<bool(int slice_ms)> &step, int timeout_ms,
                     const QStringList &stations = QStringList());

// For a step made of many short pieces of work, each of which may end within its first slice (a
// conversion of many small files): ticks this thread's watch as a slice of a wait would, at most once
// a slice, so that the step still shows itself and can be cancelled. True when the watch cancels.
bool wait_watch_tick(const QStringList &stations = QStringList());

// Whether the operator has cancelled a wait of this thread's current activity (the outermost
// CWaitStep or press, or the wait itself): a press then sends nothing more, whatever its later steps would
// have sent. False again once that activity has ended.
bool wait_watch_cancelled();

#endif
