// Commands: the units of work a job executes. `CCmd` is the common base of requests to instruments
// (`CCmdTx`, core/cmd_tx.h) and of local commands run inside the centre (`CCmdLocal`); it carries the
// completion state, a done semaphore a caller may wait on, and the sink (`CItfCmdInfo`) through which
// a command and its job report upwards.
//
// Locking: every command has its own lock (a foundation semaphore) guarding its fields and those of
// its subclasses. Lock order: a job's lock, then a command's lock, then station / device-information
// / acquisition locks. Sink callbacks run with the command's lock held, on whichever thread completes
// the command ("Cmd_Recv", "Cmd_OT_Proc", a job's send thread or a cancelling thread).
#ifndef VEXA_CORE_CMD_H
#define VEXA_CORE_CMD_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QString>

struct CSem;
struct cmd_t;
struct dev_addr_dev;
class CCmd;
class CJob;

enum : int {
    CMD_CODE_LOCAL = 1000,  // local commands; outside the 7-bit range of the wire, never sent
};

enum : int {
    CMD_WAIT_FOREVER = -1,
    CMD_WAIT_OK = 0,
    CMD_WAIT_TIMEOUT = 1,
    CMD_WAIT_FAILED = -1,
};

// Callback interface of commands and jobs. The sink is never owned by its caller. Implementations
// run on worker threads with command (and job) locks held: they must only hand the event on (a
// queued Qt signal) and never call back into the command or the job.
class CItfCmdInfo {
public:
    virtual ~CItfCmdInfo() = default;
    virtual void OnCmdInfo(const QString &text) { (void)text; }
    virtual void OnCmdFinished(CCmd *cmd, bool ok)
    {
        (void)cmd;
        (void)ok;
    }
    // ok is true only for a job that finished successfully.
    virtual void OnJobFinished(CJob *job, bool ok)
    {
        (void)job;
        (void)ok;
    }
};

// Identity of one execution of a command: ordered by address entry, then code, then index.
struct CmdKey {
    dev_addr_dev *addr = nullptr;  // null for local commands; not owned
    int code = 0;
    uint32_t idx = 0;              // request indexes are 16-bit; local ones use the full width

    bool operator<(const CmdKey &o) const;
    bool operator==(const CmdKey &o) const { return addr == o.addr && code == o.code && idx == o.idx; }
    bool operator!=(const CmdKey &o) const { return !(*this == o); }
    // "[CMD (addr:<entry name> code:<code> idx:<index>)]"
    QString ToString() const;
};

class CCmd {
public:
    explicit CCmd(const QString &log_name);
    virtual ~CCmd();
    CCmd(const CCmd &) = delete;
    CCmd &operator=(const CCmd &) = delete;

    // Runs the command once; returns 0 or the error that ended it at once.
    virtual uint16_t Exec() = 0;
    virtual int GetCode() const = 0;
    virtual bool IsRemote() const = 0;
    // Needs no lock: the index is atomic, so a job looks a reply's command up without waiting for
    // a command whose send holds its lock. GetKeyLocked takes the lock all the same.
    virtual CmdKey GetKey() const = 0;
    // A fresh index before the command is executed again.
    virtual void NewIdx() = 0;
    // Before an execution: a command whose index an earlier execution has already used takes a
    // fresh one (NewIdx), so that a late reply to that execution is never taken for this one's.
    // Takes the lock. Local commands keep theirs.
    virtual void RenewIdxIfSpent() {}
    virtual QString GetTargetName() const = 0;
    // A reply (null for a local command) and a reply that never came; both return the outcome.
    virtual uint16_t ProcResp(const cmd_t *resp);
    virtual uint16_t ProcOT();
    // True when the command must be sent again for more data after a successful reply. Asked by
    // Finish, with the command's lock held.
    virtual bool HasMore();
    // Where such a command goes back into its job's queue: tail (true) or head.
    virtual bool IsRequeueAtTail();
    // The earliest moment (plat_mono_ms) its job's send thread may send it; 0 (the default) is at
    // once. A command queued again after a reply with nothing new sets it so that it waits in the
    // queue without holding back the commands behind it. Any thread.
    void SetHoldUntil(uint64_t mono_ms) { m_hold_until.store(mono_ms); }
    uint64_t GetHoldUntil() const { return m_hold_until.load(); }
    // Since when (plat_mono_ms) the command has waited to be sent: the moment its job queued it,
    // or the end of its hold when that came later. The window admits the request that has waited
    // longest first, whichever job holds it. Any thread.
    void SetQueuedMs(uint64_t mono_ms) { m_queued_ms.store(mono_ms); }
    uint64_t GetWaitingSinceMs() const
    {
        return m_urgent.load() ? 0 : std::max(m_queued_ms.load(), m_hold_until.load());
    }
    // An operator's press (CPress, core/press.h): admitted before every request queued outside one,
    // however long those have waited, so that a periodic poll never stands in front of it. Its
    // job sets it each time the command is queued from outside the job; any thread.
    void SetUrgent(bool urgent) { m_urgent.store(urgent); }
    bool IsUrgent() const { return m_urgent.load(); }
    // One of the main window's periodic polls: while a press works, the window leaves one station's
    // place to the press whatever such requests wait (CCmdsSent::Register). Set before it is queued.
    void SetPeriodic() { m_periodic.store(true); }
    bool IsPeriodic() const { return m_periodic.load(); }
    // The request of its current execution has been handed to the transport: its station may have
    // it, whatever becomes of the command afterwards. A command queued again (a station object's
    // recurring request, a fetch's next chunk, a timer's next firing) has not left until it is sent
    // again: waiting in the queue, its last sending is not the one a press waits for, and a station
    // whose request is still queued is neither silent nor sent that request.
    bool WasWritten() const { return m_written_ms.load() != 0; }
    // When the request now awaited left (a monotonic clock); 0 while it waits in its job's queue.
    // A reply is always to the request now awaited: it is placed by this.
    uint64_t WrittenMs() const { return m_written_ms.load(); }
    // Whether the current execution waits for a reply or a time-out (a request in state 1; a local
    // command always). An outcome that comes in another state is ignored by the job. Lock held.
    virtual bool IsWaitingNoLock() const;
    // The three below run with the command's lock held.
    // Ends the command failed with ERR_JOB_ABORTED. The code is set before the completion, so the
    // sink and any woken waiter already read 33.
    virtual void Cancel();
    // Clears the done flag, the error code and the failed flag for a new execution, and forgets a
    // completion of the previous one that no waiter took.
    virtual void Reset();
    // Completes one execution: sets the failed flag, tells the sink, and releases the done semaphore
    // once per execution (a second Finish without Reset tells the sink again but releases nothing).
    // A success after which the command has more to send (HasMore) is a chunk, not the end: the sink
    // hears it, but a waiter sleeps on until the last chunk, a failure or a cancel.
    virtual void Finish(bool ok);

    // Waits for the completion of the current execution; call it without the command's lock.
    // timeout_ms < 0 waits without limit. Returns CMD_WAIT_OK, CMD_WAIT_FAILED (the command ended
    // failed, also with an unbounded wait) or CMD_WAIT_TIMEOUT. Each completion wakes one waiter.
    int Wait(int timeout_ms);
    // Clears the done flag, the error code and the failed flag (and forgets a completion no waiter
    // took), as the base of Reset does, without a subclass's own reset. The program does not call
    // it. Takes the lock.
    void Clear();
    // Forgets a completion that no waiter took, so that a Wait after the command is queued again is
    // for its coming execution, and ends a cancel of an earlier execution; forgets when its last
    // request left (WrittenMs). A pending cancel (below) stays: the send it belongs to is still
    // running. Takes the lock; jobs call it whenever they queue a command.
    void Rearm();
    // Whether the last completion was a chunk with more to come (see Finish). Takes the lock.
    bool IsMorePending() const;
    CmdKey GetKeyLocked() const;
    void CancelLocked();
    // Once it has returned, the old sink is never called again by this command. Takes the lock.
    void SetItfCmdInfo(CItfCmdInfo *sink);
    void Lock() const;
    void Unlock() const;
    // Hands a copy of the text (with "\n" when asked) to the sink, if any. Takes only the print
    // lock, so it may run with or without the command's lock.
    void PrintInfo(const QString &text, bool newline);

    // Under the lock; the NoLock forms for callers that hold it.
    uint16_t GetErrCode() const;
    uint16_t GetErrCodeNoLock() const { return m_err; }
    bool IsFailed() const;
    bool IsFailedNoLock() const { return m_failed != 0; }
    // How the last execution ended, for a waiter: 0, the command's own code, ERR_CMD_REQ_TIMEOUT for
    // an overtime (which leaves the code 0), ERR_JOB_ABORTED for a cancel. Takes the lock.
    uint16_t GetOutcome() const;
    bool IsDone() const;
    // Cancelled since it was last queued (Rearm): a send thread that still holds it must not send
    // it, which would undo the cancel a waiter has already been woken by.
    bool IsCancelledNoLock() const { return m_cancelled != 0; }
    bool IsCancelled() const;

    // A cancel that has to wait for a send in progress, which holds the command's lock for as long
    // as the transport takes: the job marks it without the lock (under the job's lock) and the send
    // thread carries it out with FinishPendingCancel once the send has returned. Until then the
    // command is not sent again and its job ignores its replies.
    void SetCancelPending() { m_cancel_pending = true; }
    bool IsCancelPending() const { return m_cancel_pending.load(); }
    // Cancels the command (unless it already is) and clears the mark. Takes the lock.
    void FinishPendingCancel();
    const QString &GetLogName() const { return m_log_name; }  // fixed at construction

protected:
    // Caller holds the lock.
    void SetErrCodeNoLock(uint16_t err) { m_err = err; }
    void MarkWritten(uint64_t now_ms) { m_written_ms.store(now_ms != 0 ? now_ms : 1); }
    CItfCmdInfo *GetSinkNoLock() const { return m_sink; }

private:
    // Caller holds the lock.
    void ForgetDoneNoLock();

    uint16_t m_err = 0;
    uint8_t m_done = 0;
    uint8_t m_failed = 0;
    uint8_t m_more = 0;  // the last completion was a successful chunk with more to send
    uint8_t m_cancelled = 0;
    // A completion whose done semaphore Unlock raises after releasing the lock.
    mutable bool m_post_done = false;
    std::atomic<bool> m_cancel_pending{false};
    std::atomic<uint64_t> m_hold_until{0};
    std::atomic<uint64_t> m_queued_ms{0};
    std::atomic<bool> m_urgent{false};
    std::atomic<bool> m_periodic{false};
    std::atomic<uint64_t> m_written_ms{0};
    CSem *m_lock;
    CSem *m_done_sem;
    // Written under the lock and m_print_mu; atomic because Finish reads it under the lock alone.
    std::atomic<CItfCmdInfo *> m_sink{nullptr};
    // Held by PrintInfo while it hands a text to the sink, taken after the lock when the sink
    // changes, so that a sink taken off is never called again. Only the sink's call runs inside it.
    std::mutex m_print_mu;
    const QString m_log_name;
};

typedef std::shared_ptr<CCmd> CCmdPtr;

// A command run inside the centre, never sent. Its index comes from one process-wide counter.
class CCmdLocal : public CCmd {
public:
    explicit CCmdLocal(const QString &log_name);

    // Runs Run without the lock, then finishes the command with its result as the error code. A
    // command cancelled before or during Run stays cancelled: it is not run, or its result is
    // dropped; ERR_JOB_ABORTED is returned.
    uint16_t Exec() override;
    int GetCode() const override { return CMD_CODE_LOCAL; }
    bool IsRemote() const override { return false; }
    CmdKey GetKey() const override;
    void NewIdx() override;
    QString GetTargetName() const override { return QString(); }

    virtual uint16_t Run() = 0;

    // The next value of the process-wide counter: 1 for the first local command of the process.
    static uint32_t TakeIdx();

private:
    std::atomic<uint32_t> m_idx;
};

// One line of the centre's console interpreter. Echoes "VEXA > <line>" and then the interpreter's
// output through the sink; always succeeds (the interpreter's messages are part of the output).
class CCmdLocalCli : public CCmdLocal {
public:
    explicit CCmdLocalCli(const QString &line);
    uint16_t Run() override;

private:
    QString m_line;  // under the lock
};

#endif
