// Timer jobs: a job with a second thread that queues its commands again on a schedule. Each command
// gets a timer with a period and a number of firings; the job keeps sending it until the timer runs
// out, a sending fails, or the job decides that the command has reached its purpose (IsDone).
// `CJobTimerUntilTaskIdle` polls stations with "get info" until each reports the wanted task state.
//
// Locking: the job's lock, then the timer lock (which guards the timer list and its records), then
// a command's lock. The firing step holds the job's lock across removing an expired timer and
// queueing its command, so that a waiter never sees a poll that is neither timed nor queued.
// Due times are on the monotonic clock (plat_mono_ms).
#ifndef VEXA_CORE_JOB_TIMER_H
#define VEXA_CORE_JOB_TIMER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include <QString>

#include "core/job.h"
#include "core/station/dev.h"

struct CSem;
struct ThreadRec;

enum : int {
    JOB_TIMER_TICK_MS = 50,   // the pause before a firing that is due again at once
    JOB_TIMER_LIMIT = 10,
};

// The name of every timer job; its threads are "unknown  timer <n>" and "unknown cmd send <n>".
inline constexpr char JOB_TIMER_NAME[] = "unknown";

// One scheduled command.
struct CmdTimer_S {
    CCmdPtr cmd;
    uint64_t due_ms = 0;      // next firing, plat_mono_ms
    uint32_t period_ms = 0;   // counted from the moment of firing, so a late firing never catches up
    int32_t count = 0;        // firings left
    // Scheduled by a press (CPress, core/press.h): every firing is the press's, urgent as its first was,
    // though the timer thread queues it.
    bool urgent = false;
};
typedef std::shared_ptr<CmdTimer_S> CmdTimerPtr;

class CJobTimer : public CJob {
public:
    // Named "unknown", no sink, limit 10; sent is the registry to send through (null: the program's).
    explicit CJobTimer(CCmdsSent *sent = nullptr);
    // Ends the timer thread, then the send thread and the job's part in the registry, and only then
    // frees the timers: a reply must not reach DoProcessAfterCmdFinished on freed timers.
    ~CJobTimer() override;

    // Schedules the command: first firing at first_due_ms (plat_mono_ms), then every period_ms, count
    // firings in all (a count below 1 fires once). Any thread.
    void AddTimer(const CCmdPtr &cmd, uint64_t first_due_ms, uint32_t period_ms, int32_t count);
    // Removes the first timer of that very command, if any. Any thread, with or without the job's
    // lock, never with the timer lock.
    void RemoveTimer(const CCmd *cmd);
    bool HasTimer(const CCmd *cmd);
    // Empty until the thread is started; then fixed.
    QString GetTimerThreadName();
    // Both threads started and neither ended.
    bool AreThreadsRunning();

protected:
    // Ends the timer of a command that failed (logged) or that IsDone says has reached its purpose.
    // Job's lock held.
    void DoProcessAfterCmdFinished(CCmd *cmd, bool ok) override;
    // No timer left. Job's lock held.
    bool CanFinish() override;
    // Names and starts the timer thread "<name>  timer <n>", then the send thread. Job's lock held.
    void StartThread() override;
    // Whether the command has reached its purpose, so that its timer can end. Job's lock held;
    // default false.
    virtual bool IsDone(CCmd *cmd);

    // Ends the timer thread, then the send thread and the job's part in the registry
    // (CJob::StopSendThread): afterwards no override runs any more. A subclass whose overrides use
    // members of its own calls it first in its destructor. Safe to repeat. Without the job's lock.
    void StopThreads();

    // Schedules every command as AddTimer does and blocks until none of them has a timer or is
    // held by the job. Returns 0 when all ended well, else the outcome of the first that did not:
    // its own code, ERR_CMD_REQ_TIMEOUT for an overtime, ERR_JOB_ABORTED for a cancel. An empty
    // list returns 0 at once; a job whose threads do not run returns ERR_STATE_NOT_OK at once and
    // schedules nothing, and so does an activity the operator has cancelled (CPress::CancelledOnThread)
    // with ERR_JOB_ABORTED. Not from the job's own threads.
    uint16_t AddTimersAndWait(const std::vector<CCmdPtr> &cmds, uint64_t first_due_ms, uint32_t period_ms,
                              int32_t count);

private:
    static uint16_t TimerThreadMain(ThreadRec *rec);
    // One firing step: queue the commands that are due. Returns the earliest due time left, or
    // kNoDue without timers.
    uint64_t ThreadTimer();
    static constexpr uint64_t kNoDue = UINT64_MAX;
    // Caller holds the timer lock.
    bool HasTimerNoLock(const CCmd *cmd) const;
    std::list<CmdTimerPtr> m_timers;
    CSem *m_timer_lock;
    CSem *m_timer_wake;  // raised by AddTimer: the timer thread sleeps while there is nothing to fire
    QString m_timer_thread_name;         // under the job's lock
    uint32_t m_timer_thread_id;          // under the job's lock; THREAD_NO_ID until made
    std::atomic<bool> m_timer_running{false};
};

// Polls stations with "get info" (status block only) until each reports the wanted task state:
// 1 waits until idle (job state 0), 0 until busy. The centre keeps one for its whole life.
class CJobTimerUntilTaskIdle : public CJobTimer {
public:
    explicit CJobTimerUntilTaskIdle(uint8_t wanted, CCmdsSent *sent = nullptr);
    ~CJobTimerUntilTaskIdle() override;

    void SetWanted(uint8_t wanted) { m_wanted = wanted; }
    // Also done: a station for which ran holds (after a start, one seen idle again that shows it ran
    // the start: a task shorter than a round of the polls). Set by the caller around its wait; empty
    // for none. Called on the job's thread after the reply is stored.
    void SetAlsoDone(std::function<bool(const CDev &)> ran);

    // A get-info request per station, a poll (CCmdTxGetInfo::SetPoll: a silent station ends its
    // timer after POLL_INFO_TIMEOUT_MS), with a timer (first at first_due_ms on plat_mono_ms, then
    // every period_ms, at most count times), then blocks until every one of them has ended: the mode
    // switch polls 16 times every 500 ms, the aviation dialog 80 times every 50 ms. Returns 0 when
    // every station reached the wanted state, else the outcome of the first poll that failed (its
    // code, ERR_CMD_REQ_TIMEOUT for an overtime, ERR_JOB_ABORTED for a cancel, the operator's
    // included) or, when every poll was answered, ERR_STATE_NOT_OK for a station whose polls ran
    // out before it turned; ERR_STATE_NOT_OK at once when the job's threads do not run, 0 at once
    // for no station. With failed, the stations whose poll failed or that never turned are appended
    // to it, and with codes the outcome of each of them (ERR_STATE_NOT_OK for one that never turned,
    // ERR_JOB_ABORTED for one not yet turned when the operator cancelled), in the same order. The
    // caller's thread (the GUI thread); the wait shows itself there (core/wait_watch.h).
    uint16_t AddGetInfoTimers(const std::vector<CDevPtr> &devs, uint64_t first_due_ms, uint32_t period_ms,
                              int32_t count, std::vector<CDevPtr> *failed = nullptr,
                              std::vector<uint16_t> *codes = nullptr);

protected:
    // A get-info request whose station's task-idle test equals the wanted state.
    bool IsDone(CCmd *cmd) override;

private:
    std::atomic<uint8_t> m_wanted;
    // Under the job's lock.
    std::function<bool(const CDev &)> m_also_done;
    // The polls whose station was seen in the wanted state, until their caller has looked. Under
    // the job's lock.
    std::set<const CCmd *> m_reached;
};

#endif
