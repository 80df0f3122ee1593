// Jobs: a queue of commands with a send thread of its own. Callers queue commands and return at once
// (or wait for the job, or for one command); the send thread offers the commands one after the other
// to the in-flight registry (core/cmds_sent.h), which sends them under the program-wide flow control
// and routes each reply or time-out back to the job that sent it.
//
// Locking: lock order job, then command, then whatever a command's reply handler takes. The
// registry's lock is never held together with a job's: keys are unregistered after the job's lock
// is released. The job's lock is held during the reply and time-out steps, so sinks and
// DoProcessAfterCmdFinished run with it held and must not call back into the job.
#ifndef VEXA_CORE_JOB_H
#define VEXA_CORE_JOB_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include <QString>

#include "core/cmd.h"
#include "foundation/err.h"

struct CSem;
struct ThreadRec;
struct cmd_t;
class CCmdTx;
class CCmdsSent;

enum JobState : int {
    JOB_STATE_IDLE = 0,
    JOB_STATE_RUNNING = 1,
    JOB_STATE_FAILED = 2,
    JOB_STATE_ABORTED = 4,
    JOB_STATE_FINISHED = 5,  // finished ok
};

enum : int {
    JOB_WAIT_POLL_MS = 10,
    // A wait for one command: its own time-out plus the time-out checker's granularity.
    JOB_RUN_WAIT_SLACK_MS = 2000,
};

class CJob {
public:
    // Idle, nothing queued, no thread yet. limit is what a subclass keeps queued and in flight at
    // once; the base does not enforce it. sent is the registry to send through (null: the program's).
    CJob(const QString &name, CItfCmdInfo *sink, uint32_t limit, CCmdsSent *sent = nullptr);
    // Stops the send thread, unregisters every key of the job and cancels the commands it still
    // holds (error 33), so that their waiters wake.
    virtual ~CJob();
    CJob(const CJob &) = delete;
    CJob &operator=(const CJob &) = delete;

    // State running; the first call (clears the error and) starts the send thread. fail_fast makes
    // any failed command end the job failed at once.
    void Start(bool fail_fast);

    // Queues the command at the back or the front; with a sink of its own the job gives it to the
    // command. A completion of the command that nobody waited for is forgotten (CCmd::Rearm), so a
    // Wait after queueing is for this execution. The NoLock form is for callers that hold the
    // job's lock. A request queued while the send thread sleeps with nothing to do and the window
    // would refuse it does not wake the thread: the job is parked in the registry's queue of
    // refused jobs and its thread wakes when a freed slot admits it. A command the job still holds
    // (HasCmd) must not be queued again: a caller that may repeat one checks HasCmd under the job's
    // lock first.
    // A command queued while a press (core/press.h) works on the calling thread is urgent
    // (CCmd::SetUrgent), any other not; an urgent one queued at the back goes behind the urgent
    // ones queued before it, ahead of the others. Once the operator has cancelled a wait of the
    // press's activity (wait_watch_cancelled), the press sends nothing more: a command it queues
    // then is not queued but ends at once with ERR_JOB_ABORTED, never written.
    void AddCmd(const CCmdPtr &cmd, bool at_tail);
    void AddCmdNoLock(const CCmdPtr &cmd, bool at_tail);
    // Cancels (error 33) and drops every command; state aborted. Not from a sink. Never waits for a
    // send in progress: that command's cancel is left to the send thread, and the command stays
    // listed (HasCmd, IsFinished) until then.
    void ClearCmds();
    // The same for the commands meant for one station; state aborted when the job is left empty.
    void RemoveCmdsOfDev(const QString &name);
    // The same for the commands match accepts; match runs with the job's lock held (and must take
    // no other lock). Returns how many commands it cancelled.
    using CmdMatch = std::function<bool(const CCmd &)>;
    int RemoveCmdsIf(const CmdMatch &match);
    // Cancels (error 33) that one command, queued or sent, and leaves the job's state and error as
    // they are: only the caller that gave up on it learns of it, and the job's other callers (a
    // long-lived job's later requests, a wait on the whole job) go on as if it had never been
    // queued. A reply that still comes finds no key. Whether the job still held it; left (when
    // given): whether its frame was written before (a send caught in progress is waited for), as
    // against one still queued or waiting for its slot or its write, which never leaves.
    bool WithdrawCmd(const CCmd *cmd, bool *left = nullptr);
    // Whether a queued or a sent command is meant for that station (with outside_press, one that
    // no press queued: CCmd::IsUrgent). Under the lock.
    bool HasCmdOfDev(const QString &name, bool outside_press = false);
    // Whether that very command is queued or sent: HasCmd without the lock (the caller holds it).
    // A command cleared while it was being sent counts until its send thread has ended it: it
    // must not be queued again before.
    bool HasCmd(const CCmd *cmd) const;
    bool HasCmdLocked(const CCmd *cmd);
    bool IsCmdSent(const CCmd *cmd);
    // The registry it sends through.
    CCmdsSent *GetCmdsSent() const { return m_cmds_sent; }
    // Queued plus sent; the caller holds the lock.
    int GetCmdCnt() const { return int(m_to_send.size() + m_sent.size()); }

    bool IsFinished();
    bool IsFinishedNoLock();
    // Blocks until both lists are empty (polling every 10 ms) and returns the job's error: 0 only
    // for a job that ended well. A failed command that carries no code of its own (an overtime)
    // counts as ERR_CMD_REQ_TIMEOUT, and an earlier failure outlives later successes. A job whose
    // send thread was never started but that holds commands would never get there: it returns
    // ERR_STATE_NOT_OK at once and leaves the commands queued.
    uint16_t WaitFinished();

    // Sets the state and reports it (sink, then DoProcessStateChanged). Caller holds the lock.
    void SetState(JobState state);
    JobState GetState();
    uint16_t GetErrCode();
    // The sink of the job and of every command queued, sent or running; once it has returned the old
    // sink is called no more by them.
    void SetItfCmdInfo(CItfCmdInfo *sink);
    // An information text for the sink, if any. No lock.
    void Print(const char *fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void PrintText(const QString &text);

    void Lock();
    void Unlock();
    int GetProgressTotal();
    int GetProgressDone();
    // done x 100 / total; 0 while the total is 0. Under the lock.
    float GetProgressPercent();
    // The codes of the commands held, queued ones first, each in its list's order. Under the lock.
    std::vector<int> GetCmdCodes();
    // Without the lock: for callers that hold it, or that run while nobody renames the job.
    const QString &GetName() const { return m_name; }
    // The name under the lock; the program never renames a job (the send thread keeps the name it
    // was started with).
    QString GetNameLocked();
    void SetNameLocked(const QString &name);
    uint32_t GetLimit() const { return m_limit; }
    // Empty until the thread is started; then fixed.
    QString GetThreadName();

    // From the registry: a reply ("Cmd_Recv"; the send thread with null for a local command) and a
    // time-out ("Cmd_OT_Proc"). A key that matches no sent command is ignored. OnResp tells whether
    // the reply's handling queued a new command (the job's next step, not the same command again)
    // that the running send thread will offer.
    bool OnResp(const CmdKey &key, const cmd_t *resp);
    void OnOvertime(const CmdKey &key);

    // The next number of the process-wide counter that numbers job threads (send threads and the
    // timer threads of timer jobs), from 0.
    static int TakeThreadNum();

protected:
    // AddCmdNoLock for a command the job sends again itself (its next chunk, a timer's firing): it
    // keeps whether it is urgent.
    void RequeueNoLock(const CCmdPtr &cmd, bool at_tail);
    // After each command of the job has ended, with the job's lock held.
    virtual void DoProcessAfterCmdFinished(CCmd *cmd, bool ok);
    // After SetState has told the sink, with the job's lock held.
    virtual void DoProcessStateChanged(JobState state);
    // When Start starts the send thread, with the job's lock held.
    virtual void OnStart();
    // Whether the job counts as finished once both lists are empty.
    virtual bool CanFinish();
    // Names and starts the send thread "<name> cmd send <n>". Job's lock held.
    virtual void StartThread();

    // Ends the send thread, waits for it, and leaves the in-flight registry: afterwards no step of
    // the job runs on another thread, so no override is reached any more. The destructor does it;
    // a subclass whose overrides use members of its own calls it first in its own destructor,
    // before it frees them. Safe to repeat. Without the job's lock; not from the job's own threads.
    void StopSendThread();
    // Whether the send thread was started and has not ended. No lock.
    bool IsSendThreadRunning() const { return m_running; }
    // Whether the send thread sleeps until a command is queued for it (or a slot admits the one it
    // is parked for).
    bool IsSendThreadWaiting();
    // How often the send thread has come back from its wait for commands.
    uint64_t GetSendThreadWakes();

    void SetProgressNoLock(int total, int done)
    {
        m_progress_total = total;
        m_progress_done = done;
    }
    CItfCmdInfo *GetSinkNoLock() const { return m_sink; }
    // A step that ended well by its command's code but not by what the reply held (a chunk the
    // instrument did not take whole): the job ends failed with err once its commands have ended,
    // as after a failed command. The first failure stays. Lock held.
    void NoteFailureNoLock(uint16_t err)
    {
        if (m_first_err == 0)
            m_first_err = err;
    }

private:
    static uint16_t SendThreadMain(ThreadRec *rec);
    // One step of the send thread; false when it is to end.
    bool ThreadCmdSend(ThreadRec *rec);
    // The step's end when every queued command is held (CCmd::SetHoldUntil): entered with the job's
    // lock held, releases it, sleeps ms at most or until a command is queued; false on a stop.
    bool WaitHeld(ThreadRec *rec, uint64_t ms);
    // A remote command admitted (its key registered) and about to be sent by the send thread.
    struct Offer {
        CCmdPtr cmd;
        CmdKey key;
        uint16_t err;  // the send's result
    };
    // Takes the requests (CCmdTx) at the head of the queue while the registry admits them, each
    // without a wake-up of its own, and adds them to *batch. Without the job's lock.
    void GatherReadyNoWake(std::vector<Offer> *batch);
    // Sends the admitted commands, the frames of each station in one write, and ends each send
    // (failure, a cancel marked meanwhile). Without the job's lock.
    void SendOffers(std::vector<Offer> *batch);
    void DropInSendNoLock(const CCmd *cmd);
    bool IsInSendNoLock(const CCmd *cmd) const;
    // Puts the command into the queue without waking the send thread; false for none.
    bool QueueNoLock(const CCmdPtr &cmd, bool at_tail);
    void SuccessStepNoLock(CCmd *cmd, bool more);
    void FailureStepNoLock(CCmd *cmd);
    // Takes the command out of the sent list; false when it was not there.
    bool EraseSentNoLock(const CCmd *cmd);
    bool IsSentNoLock(const CCmd *cmd) const;
    // Nothing queued and nothing sent but commands whose cancel is pending (their end has already
    // been reported by the clear), and CanFinish: the point at which the job's state is decided.
    bool HasNoLiveCmdNoLock();
    // The sent command with that key whose cancel is not pending, and whether it waits for a reply
    // or a time-out now (CCmd::IsWaitingNoLock); null when there is none.
    CCmdPtr FindSentNoLock(const CmdKey &key, bool *waiting);
    // What a cancel under the lock leaves for after it. Freed after the job's lock: the last share
    // of a command may hold the last share of what it acts on.
    struct Cancelled {
        std::list<CCmdPtr> unregister;  // sent: their keys leave the registry
        std::list<CCmdPtr> dropped;     // queued
        bool refused_cleared = false;   // the command the registry refused, for which the send
                                        // thread waits, is among them
        bool unpark = false;            // the job was parked and nothing is left queued
    };
    // Cancels the matching commands (every one without match). Lock held. Returns how many it
    // cancelled: a waiter then must read the abort, not an older success.
    int CancelNoLock(const CmdMatch &match, Cancelled *out);
    // After such a cancel, without the job's lock: the registry's places and keys go back.
    void FinishCancel(const Cancelled &c);

    int m_progress_total = 0;
    int m_progress_done = 0;
    QString m_name;
    uint16_t m_error = 0;
    // The first failure since the job was started or last reached a final state: a job whose later
    // commands succeed must still end failed.
    uint16_t m_first_err = 0;
    const uint32_t m_limit;
    QString m_thread_name;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    uint32_t m_thread_id;  // THREAD_NO_ID until the thread is made
    JobState m_state = JOB_STATE_IDLE;
    bool m_fail_fast = false;
    // Written under the lock; atomic because Print reads it without.
    std::atomic<CItfCmdInfo *> m_sink;
    CSem *m_lock;
    std::list<CCmdPtr> m_to_send;
    CSem *m_wake;
    // Raised by the registry when a freed slot admits the command it refused, and by a stop.
    CSem *m_admit;
    std::list<CCmdPtr> m_sent;
    // The commands the send thread is offering to the registry or sending; empty otherwise.
    std::vector<CCmd *> m_in_send;
    // The local command the send thread is running, until its run has returned, cleared or not.
    CCmdPtr m_running_local;
    // The command the registry refused and the send thread waits to offer again; null otherwise.
    CCmd *m_refused_cmd = nullptr;
    // Until then (plat_mono_ms) the periodic polls wait in the queue: the registry put one off
    // (CCmdsSent::Register), and the commands behind them go first.
    uint64_t m_periodic_hold_until = 0;
    // A command the registry put off goes back to the head of the queue, held as above.
    void PutOffNoLock(const CCmdPtr &cmd);
    // The moment before which the command must not be offered.
    uint64_t HoldOfNoLock(const CCmd &cmd) const;
    // Commands queued so far, counted under the lock.
    uint64_t m_queued_cnt = 0;
    // The send thread sleeps on m_wake (or is about to) and touches no command until woken.
    bool m_waiting = false;
    // Counts the send thread's returns from that wait, under the lock.
    uint64_t m_wakes = 0;
    // The job sits parked in the registry's queue (CCmdsSent::Park) for the command at the head of
    // its queue: the registry raises m_wake for it, and no queued command has a unit of m_wake of
    // its own until the send thread, woken, gives the others theirs.
    bool m_parked = false;
    CCmdsSent *const m_cmds_sent;
};

// The urgency of an operator's press on this thread while it lives: every command the thread
// queues meanwhile is urgent, admitted to the window of requests in flight before every request
// queued outside a press, however long that one has waited. The periodic polls, which keep a
// request queued for nearly every station, would otherwise stand in front of the press once per
// station. It is one activity of the thread's waits (wait_activity_begin): once the operator has
// cancelled one of its waits, the press sends nothing more (AddCmd). Scopes nest; per thread.
// Only a press (core/press.h) begins one, so that no press has its urgency without the rest of
// what a press needs.
class CJobPressScope {
public:
    ~CJobPressScope();
    CJobPressScope(const CJobPressScope &) = delete;
    CJobPressScope &operator=(const CJobPressScope &) = delete;
    // Whether one lives on the calling thread (and no CJobPressPause since).
    static bool Active();

private:
    friend class CPress;
    CJobPressScope();
};

// While one lives, the calling thread queues as outside any press: what a press's wait runs meanwhile
// (the events a watched wait processes, the periodic poll's timer among them) is not the press.
class CJobPressPause {
public:
    CJobPressPause();
    ~CJobPressPause();
    CJobPressPause(const CJobPressPause &) = delete;
    CJobPressPause &operator=(const CJobPressPause &) = delete;

private:
    int m_depth;
};

// Waits for cmd, which the caller has queued in job, for at most timeout_ms (below 0: until it ends,
// which its own time-out sees to). On a thread with a wait watch (core/wait_watch.h) the wait shows
// itself, and the operator's cancel withdraws the command from the job at once (a reply that comes
// later finds no key and is dropped) and returns ERR_JOB_ABORTED. Returns the command's outcome
// (CCmd::GetOutcome), ERR_CMD_REQ_TIMEOUT when the wait ran out first: the command is withdrawn
// then too (never sent: it never will be; sent: its reply is ignored), so the outcome the caller
// reports is what happened. Neither withdrawal marks the job aborted. Not on a job's own threads.
uint16_t job_wait_cmd(CJob *job, const CCmdPtr &cmd, int timeout_ms);

// Waits for every command of cmds, which the caller has queued in job, until each has ended (their
// own time-outs see to that): the wait job_wait_cmd makes, for several commands at once. A press
// waits through CPress::WaitAll, which runs this. On the
// operator's cancel every command still awaited is withdrawn and false is returned; left (when
// given) then tells per command whether its request may have left before (WithdrawCmd), false
// for one that had ended. True when all ended. With silent_ms above 0, a command whose station has
// answered nothing at all (its job's registry heard nothing from it) for silent_ms since its request
// left (CPress::Silent) is withdrawn and counts as ended, and (*cut)[i] is set (left true): a station that stops
// answering in the middle of a press costs the press that long, not the request's overtime. Not on
// a job's own threads.
bool job_wait_cmds(CJob *job, const std::vector<CCmdPtr> &cmds, std::vector<bool> *left = nullptr,
                   uint32_t silent_ms = 0, std::vector<bool> *cut = nullptr);

// Queues cmd at the tail of job and waits for that command alone (not the job, whose other commands
// may fail or time out meanwhile), bounded by the command's time-out, through job_wait_cmd. 0, or
// the command's failure: its own code, ERR_JOB_ABORTED for a cancel, ERR_CMD_REQ_TIMEOUT for an
// overtime or a wait that ran out. Not on a job's own threads.
uint16_t job_run_cmd(CJob *job, const std::shared_ptr<CCmdTx> &cmd);

// Whether a waited outcome came from the station (0 or its own code) rather than from an overtime or
// a cancel: a chain of waits leaves out a station that did not answer, so a silent station costs
// one overtime, not one per step.
inline bool CmdOutcomeAnswered(uint16_t outcome)
{
    return outcome != ERR_CMD_REQ_TIMEOUT && outcome != ERR_JOB_ABORTED;
}

#endif
