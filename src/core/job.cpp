#include "core/job.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <functional>
#include <thread>

#include <QByteArray>
#include <QStringList>

#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/press.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "foundation/thread.h"
#include "link/cmd_routine.h"
#include "platform/plat_clock.h"

namespace {

const char kSendThreadFmt[] = "%1 cmd send %2";

// How long a withdrawal waits for a send it caught in progress to return.
constexpr uint64_t kWithdrawSettleMs = 2000;

std::atomic<int> g_thread_num{0};

}  // namespace

int CJob::TakeThreadNum()
{
    return g_thread_num.fetch_add(1);
}

CJob::CJob(const QString &name, CItfCmdInfo *sink, uint32_t limit, CCmdsSent *sent)
    : m_name(name),
      m_limit(limit),
      m_thread_id(THREAD_NO_ID),
      m_sink(sink),
      m_lock(sem_new_mutex()),
      m_wake(sem_new(0)),
      m_admit(sem_new(0)),
      m_cmds_sent(sent ? sent : CCmdsSent::Instance())
{
    EX_ASSERT(m_lock != nullptr && m_wake != nullptr && m_admit != nullptr);
}

CJob::~CJob()
{
    StopSendThread();

    std::list<CCmdPtr> held;
    Lock();
    held.swap(m_to_send);
    held.splice(held.end(), m_sent);
    // Their waiters would otherwise block for good; the keys are already gone from the registry.
    for (const CCmdPtr &cmd : held)
        cmd->CancelLocked();
    Unlock();

    sem_free(m_admit);
    sem_free(m_wake);
    sem_free(m_lock);
}

void CJob::StopSendThread()
{
    m_stop = true;
    sem_up(m_wake);
    sem_up(m_admit);
    Lock();
    const uint32_t id = m_thread_id;
    m_thread_id = THREAD_NO_ID;
    Unlock();
    // Joins the thread; its waits return at once on the stop, also while admission is refused.
    if (id != THREAD_NO_ID)
        thread_remove(id);
    m_running = false;
    // After this no reply or time-out can reach the job any more.
    m_cmds_sent->RemoveJob(this);
}

void CJob::Start(bool fail_fast)
{
    Lock();
    m_fail_fast = fail_fast;
    m_state = JOB_STATE_RUNNING;
    m_first_err = 0;
    if (!m_running && !m_stop) {
        m_running = true;
        m_error = 0;
        OnStart();
        StartThread();
    }
    Unlock();
}

void CJob::StartThread()
{
    m_thread_name = QString::fromLatin1(kSendThreadFmt).arg(m_name).arg(TakeThreadNum());
    if (thread_new_id(m_thread_name.toUtf8().constData(), &CJob::SendThreadMain, this, &m_thread_id) != 0) {
        // Logged by the thread layer; without a thread the commands are never sent.
        m_running = false;
    }
}

uint16_t CJob::SendThreadMain(ThreadRec *rec)
{
    CJob *job = static_cast<CJob *>(thread_get_arg(rec));
    while (job->ThreadCmdSend(rec)) {
    }
    return 0;
}

bool CJob::IsSendThreadWaiting()
{
    Lock();
    const bool w = m_waiting;
    Unlock();
    return w;
}

uint64_t CJob::GetSendThreadWakes()
{
    Lock();
    const uint64_t n = m_wakes;
    Unlock();
    return n;
}

bool CJob::ThreadCmdSend(ThreadRec *rec)
{
    Lock();
    m_waiting = true;
    Unlock();
    const int w = thread_wait_sem(rec, m_wake, -1);
    if (w == THREAD_WAIT_STOPPED || m_stop) {
        m_running = false;
        return false;
    }
    if (w != 0) {
        CLOG_ERR("wait for cmds failed: %d", w);
        return !thread_sleep_ms(rec, CMDS_SENT_RETRY_MS);
    }

    Lock();
    m_waiting = false;
    ++m_wakes;
    if (m_to_send.empty()) {
        Unlock();
        return true;
    }
    const uint64_t now = plat_mono_ms();
    auto ready = m_to_send.begin();
    uint64_t hold = UINT64_MAX;
    for (; ready != m_to_send.end(); ++ready) {
        const uint64_t until = HoldOfNoLock(**ready);
        if (until <= now)
            break;
        hold = std::min(hold, until);
    }
    if (ready == m_to_send.end())
        return WaitHeld(rec, hold - now);
    CCmdPtr cmd = *ready;
    m_to_send.erase(ready);
    m_sent.push_back(cmd);
    if (!cmd->IsRemote())
        m_running_local = cmd;
    // Woken while parked (by the registry's slot, as a rule): this unit is the head's, and the
    // commands queued behind it get theirs now.
    size_t units = 0;
    if (m_parked) {
        m_parked = false;
        units = m_to_send.size();
    }
    Unlock();
    for (size_t i = 0; i < units; ++i)
        sem_up(m_wake);

    if (!cmd->IsRemote()) {
        cmd->Exec();
        Lock();
        m_running_local.reset();
        Unlock();
        OnResp(cmd->GetKeyLocked(), nullptr);
        // A slot kept for the job's next request would wait for a request that never comes.
        m_cmds_sent->ReleaseKept(this);
        return true;
    }

    uint16_t err = 0;
    CmdKey key;
    // Set while the registry keeps the job in its queue of refused jobs: every way out of the loop
    // but an admission takes it out again, so that no slot stays promised to a job that left.
    bool queued = false;
    for (;;) {
        Lock();
        if (!IsSentNoLock(cmd.get())) {
            m_refused_cmd = nullptr;
            Unlock();
            if (queued)
                m_cmds_sent->Withdraw(this);
            CLOG_WARN("clean cmd before sending");
            return true;
        }
        // From here until the send has returned a clear must not take the command's lock, which
        // the send holds for as long as the transport takes: it marks the cancel pending instead.
        m_in_send.assign(1, cmd.get());
        Unlock();
        cmd->RenewIdxIfSpent();
        key = cmd->GetKey();
        // A wake-up left over from an earlier refusal must not cut the next wait short.
        while (sem_try_down(m_admit)) {
        }
        bool put_off = false;
        const bool admitted = m_cmds_sent->Register(cmd.get(), this, &err, m_admit, &put_off);
        queued = !admitted && !put_off;

        Lock();
        m_refused_cmd = admitted ? nullptr : cmd.get();
        if (cmd->IsCancelPending()) {
            m_in_send.clear();
            m_refused_cmd = nullptr;
            // Cleared while it was offered; the clear has already reported the abort.
            EraseSentNoLock(cmd.get());
            cmd->FinishPendingCancel();
            Unlock();
            // A key refused as still in flight is another request's.
            if (admitted && err == 0)
                m_cmds_sent->Remove(key);
            else if (!admitted)
                m_cmds_sent->Withdraw(this);
            CLOG_WARN("clean cmd before sending");
            return true;
        }
        if (admitted)
            break;
        m_in_send.clear();
        if (put_off) {
            m_refused_cmd = nullptr;
            PutOffNoLock(cmd);
            Unlock();
            // Its unit of the wake count goes back with it.
            sem_up(m_wake);
            return true;
        }
        Unlock();
        // Woken when a freed slot admits the job, the registry's retry period at the latest; a
        // stop raises the semaphore too, so a stopping job returns at once.
        const int w = m_stop ? THREAD_WAIT_STOPPED : thread_wait_sem(rec, m_admit, int(m_cmds_sent->GetRetryMs()));
        if (w == THREAD_WAIT_STOPPED || m_stop) {
            Lock();
            m_refused_cmd = nullptr;
            Unlock();
            m_cmds_sent->Withdraw(this);
            m_running = false;
            return false;
        }
    }

    // Job's lock held.
    if (err != 0) {
        // Refused as a key still in flight: it has already ended in its send-failed state.
        m_in_send.clear();
        if (EraseSentNoLock(cmd.get()))
            FailureStepNoLock(cmd.get());
        Unlock();
        return true;
    }
    Unlock();
    // The first request leaves as soon as it is admitted; those that are ready behind it leave
    // together in the next write. Building a frame does no I/O, so gathered frames wait for
    // nothing but one another's builds, and a stalled write holds the frames behind it in either
    // form.
    std::vector<Offer> batch{Offer{cmd, key, 0}};
    do {
        SendOffers(&batch);
        batch.clear();
        GatherReadyNoWake(&batch);
    } while (!batch.empty());
    return true;
}

void CJob::PutOffNoLock(const CCmdPtr &cmd)
{
    EraseSentNoLock(cmd.get());
    m_to_send.push_front(cmd);
    m_periodic_hold_until = plat_mono_ms() + m_cmds_sent->GetRetryMs();
}

uint64_t CJob::HoldOfNoLock(const CCmd &cmd) const
{
    const uint64_t until = cmd.GetHoldUntil();
    return cmd.IsPeriodic() ? std::max(until, m_periodic_hold_until) : until;
}

bool CJob::WaitHeld(ThreadRec *rec, uint64_t ms)
{
    // Every command queued is held: the unit this wake took is a held command's, and goes back
    // once the earliest hold has passed or another command has come (whose unit goes back too).
    Unlock();
    const int w = thread_wait_sem(rec, m_wake, int(std::min<uint64_t>(ms, INT_MAX)));
    if (w == THREAD_WAIT_STOPPED || m_stop) {
        m_running = false;
        return false;
    }
    sem_up(m_wake);
    if (w == 0)
        sem_up(m_wake);
    return true;
}

void CJob::GatherReadyNoWake(std::vector<Offer> *batch)
{
    while (batch->size() < size_t(MAX_SENT_NUM_FLOW_CTRL)) {
        Lock();
        if (m_stop || m_to_send.empty() || dynamic_cast<CCmdTx *>(m_to_send.front().get()) == nullptr ||
            HoldOfNoLock(*m_to_send.front()) > plat_mono_ms()) {
            Unlock();
            return;
        }
        CCmdPtr cmd = m_to_send.front();
        m_to_send.pop_front();
        m_sent.push_back(cmd);
        m_in_send.push_back(cmd.get());
        // Its unit of the wake count: it is handed over in this step, not in a wake-up of its own.
        sem_try_down(m_wake);
        Unlock();
        cmd->RenewIdxIfSpent();
        const CmdKey key = cmd->GetKey();
        uint16_t err = 0;
        // Without the wake semaphore: a refused command goes back to the head of the queue and
        // waits its turn in the next step, as the first of it.
        bool put_off = false;
        const bool admitted = m_cmds_sent->Register(cmd.get(), this, &err, nullptr, &put_off);

        Lock();
        if (admitted && err == 0 && !cmd->IsCancelPending()) {
            Unlock();
            batch->push_back(Offer{cmd, key, 0});
            continue;
        }
        DropInSendNoLock(cmd.get());
        bool again = false;
        if (cmd->IsCancelPending()) {
            EraseSentNoLock(cmd.get());
            cmd->FinishPendingCancel();
        } else if (put_off) {
            PutOffNoLock(cmd);
            again = true;
        } else if (!admitted) {
            EraseSentNoLock(cmd.get());
            m_to_send.push_front(cmd);
            again = true;
        } else if (EraseSentNoLock(cmd.get())) {
            FailureStepNoLock(cmd.get());
        }
        Unlock();
        if (admitted && err == 0)
            m_cmds_sent->Remove(key);
        if (again) {
            sem_up(m_wake);
            return;
        }
    }
}

void CJob::SendOffers(std::vector<Offer> *batch)
{
    std::vector<Offer> &b = *batch;
    if (b.size() == 1) {
        // Alone, the command sends itself.
        b[0].err = b[0].cmd->Exec();
    } else {
        // Every request is built and filed first, so that one write carries the frames of each
        // station; each command's lock is held from its build until its send has ended.
        // The locks are taken in address order, the same whatever the queue order, so two sends
        // that hold several never wait on each other in a cycle; the write keeps the queue order.
        std::vector<size_t> lock_order(b.size());
        for (size_t i = 0; i < b.size(); ++i)
            lock_order[i] = i;
        std::sort(lock_order.begin(), lock_order.end(), [&b](size_t x, size_t y) {
            return std::less<const CCmd *>()(b[x].cmd.get(), b[y].cmd.get());
        });
        std::vector<cmd_req_ticket> filed(b.size());
        for (size_t i : lock_order)
            b[i].err = static_cast<CCmdTx *>(b[i].cmd.get())->BeginSend(&filed[i]);
        std::vector<cmd_req_ticket> tickets;
        std::vector<size_t> built;  // the offer of each ticket
        tickets.reserve(b.size());
        built.reserve(b.size());
        for (size_t i = 0; i < b.size(); ++i) {
            if (b[i].err == 0) {
                tickets.push_back(filed[i]);
                built.push_back(i);
            }
        }
        // Cleared while the others were built: it does not leave.
        size_t n = 0;
        for (size_t k = 0; k < tickets.size(); ++k) {
            Offer &o = b[built[k]];
            if (o.cmd->IsCancelPending()) {
                static_cast<CCmdTx *>(o.cmd.get())->AbandonSend(&tickets[k]);
                o.err = ERR_JOB_ABORTED;
            } else {
                tickets[n] = tickets[k];
                built[n] = built[k];
                ++n;
            }
        }
        std::vector<uint16_t> results(n, 0);
        cmd_req_write(tickets.data(), uint32_t(n), results.data());
        for (size_t k = 0; k < n; ++k) {
            Offer &o = b[built[k]];
            cmd_req_settle(&tickets[k], results[k]);
            static_cast<CCmdTx *>(o.cmd.get())->EndSend(results[k]);
            o.err = results[k];
        }
    }
    for (const Offer &o : b) {
        if (o.err != 0)
            m_cmds_sent->Remove(o.key);
    }

    std::vector<CmdKey> cleared;
    Lock();
    for (const Offer &o : b) {
        if (o.cmd->IsCancelPending()) {
            // Cleared while it was being sent; the clear has already reported the abort.
            EraseSentNoLock(o.cmd.get());
            o.cmd->FinishPendingCancel();
            if (o.err == 0)
                cleared.push_back(o.key);
        } else if (o.err != 0 && EraseSentNoLock(o.cmd.get())) {
            // Gone from the list: its reply has already been handled on "Cmd_Recv", an outcome
            // that stands. Otherwise it has already ended in its send-failed state.
            FailureStepNoLock(o.cmd.get());
        }
    }
    m_in_send.clear();
    Unlock();
    for (const CmdKey &key : cleared) {
        CLOG_WARN("clean cmd after sending");
        m_cmds_sent->Remove(key);
    }
}

void CJob::DropInSendNoLock(const CCmd *cmd)
{
    for (auto it = m_in_send.begin(); it != m_in_send.end(); ++it) {
        if (*it == cmd) {
            m_in_send.erase(it);
            return;
        }
    }
}

bool CJob::IsInSendNoLock(const CCmd *cmd) const
{
    for (const CCmd *c : m_in_send) {
        if (c == cmd)
            return true;
    }
    return false;
}

namespace {

// A press whose wait the operator has cancelled: whatever a later step of it would queue ends
// cancelled instead, unsent, so no path of a press can send after the Cancel.
bool RefusedAfterCancel(const CCmdPtr &cmd)
{
    if (!CPress::Active() || !CPress::CancelledOnThread())
        return false;
    CLOG_INFO("%s to %s not sent: the press was cancelled", cmd->GetLogName().toUtf8().constData(),
              cmd->GetTargetName().toUtf8().constData());
    cmd->Rearm();
    cmd->CancelLocked();
    return true;
}

}  // namespace

void CJob::AddCmd(const CCmdPtr &cmd, bool at_tail)
{
    if (!cmd || RefusedAfterCancel(cmd))
        return;
    // The registry's lock is never taken with the job's: the job may park before the command is
    // queued, and takes the place back when the thread turns out to be busy after all.
    bool parked = false;
    uint64_t wakes = 0;
    const bool urgent = CPress::Active();
    if (cmd->IsRemote()) {
        Lock();
        const bool idle = m_waiting && !m_parked && m_to_send.empty() && m_running && !m_stop;
        wakes = m_wakes;
        Unlock();
        if (idle)
            parked = m_cmds_sent->Park(this, cmd->GetKeyLocked().addr, m_wake, urgent ? 0 : plat_mono_ms());
    }
    Lock();
    cmd->SetUrgent(urgent);
    QueueNoLock(cmd, at_tail);
    bool wake = !m_parked;
    // A thread that woke meanwhile may have taken the registry's wake for the parked place while
    // the queue was still empty, and gone back to sleep: parked now, it would sleep on with a slot
    // promised to it for good.
    if (parked && wake && m_waiting && m_wakes == wakes && m_to_send.size() == 1 && m_running && !m_stop) {
        m_parked = true;
        parked = false;
        wake = false;
    }
    Unlock();
    if (parked)
        m_cmds_sent->Unpark(this);
    // After the unlock: the send thread, woken, takes the lock first. A clear in between that drops
    // the command leaves one unit too many, which only makes the thread look at an empty queue.
    if (wake)
        sem_up(m_wake);
}

void CJob::AddCmdNoLock(const CCmdPtr &cmd, bool at_tail)
{
    if (cmd && RefusedAfterCancel(cmd))
        return;
    if (cmd)
        cmd->SetUrgent(CPress::Active());
    RequeueNoLock(cmd, at_tail);
}

void CJob::RequeueNoLock(const CCmdPtr &cmd, bool at_tail)
{
    // While parked, the registry's wake covers every queued command.
    if (QueueNoLock(cmd, at_tail) && !m_parked)
        sem_up(m_wake);
}

bool CJob::QueueNoLock(const CCmdPtr &cmd, bool at_tail)
{
    if (!cmd)
        return false;
    if (CItfCmdInfo *sink = m_sink)
        cmd->SetItfCmdInfo(sink);
    // A caller that queues a command it keeps and then waits for it waits for this execution.
    cmd->Rearm();
    cmd->SetQueuedMs(plat_mono_ms());
    ++m_queued_cnt;
    if (!at_tail) {
        m_to_send.push_front(cmd);
    } else if (cmd->IsUrgent()) {
        // A press's request goes behind the press's others, ahead of the polls this job holds.
        const auto first_plain = std::find_if(m_to_send.begin(), m_to_send.end(),
                                              [](const CCmdPtr &c) { return !c->IsUrgent(); });
        m_to_send.insert(first_plain, cmd);
    } else {
        m_to_send.push_back(cmd);
    }
    return true;
}

int CJob::CancelNoLock(const CmdMatch &match, Cancelled *out)
{
    int any = 0;
    for (auto it = m_to_send.begin(); it != m_to_send.end();) {
        if (match && !match(**it)) {
            ++it;
            continue;
        }
        // Queued again while its send still runs: the send thread ends both.
        if (IsInSendNoLock(it->get()))
            (*it)->SetCancelPending();
        else
            (*it)->CancelLocked();
        ++any;
        // Freed by the caller after the job's lock: the last share of a command may hold the last
        // share of what it acts on.
        out->dropped.push_back(*it);
        it = m_to_send.erase(it);
        // The wake count follows the queue; the send thread may already have taken this unit.
        // A parked job's queued commands have none.
        if (!m_parked)
            sem_try_down(m_wake);
    }
    if (m_parked && m_to_send.empty()) {
        m_parked = false;
        out->unpark = true;
    }
    for (auto it = m_sent.begin(); it != m_sent.end();) {
        if (match && !match(**it)) {
            ++it;
            continue;
        }
        ++any;
        if (IsInSendNoLock(it->get())) {
            // Stays listed, so that HasCmd still sees it, until its send thread has ended it and
            // taken its key out of the registry.
            (*it)->SetCancelPending();
            ++it;
            continue;
        }
        if (it->get() == m_refused_cmd) {
            m_refused_cmd = nullptr;
            out->refused_cleared = true;
        }
        (*it)->CancelLocked();
        out->unregister.push_back(*it);
        it = m_sent.erase(it);
    }
    return any;
}

void CJob::FinishCancel(const Cancelled &c)
{
    if (c.refused_cleared) {
        // The send thread waits for a slot for a command that is gone: it need not wait on, and no
        // slot may stay promised to it meanwhile.
        m_cmds_sent->Withdraw(this);
        sem_up(m_admit);
    }
    if (c.unpark)
        m_cmds_sent->Unpark(this);
    // Slots kept for queued requests that are gone go back to the refused jobs.
    if (!c.dropped.empty())
        m_cmds_sent->ReleaseKept(this);
    // Later replies and time-outs for them are dropped by the registry.
    for (const CCmdPtr &cmd : c.unregister)
        m_cmds_sent->Remove(cmd->GetKeyLocked());
}

void CJob::ClearCmds()
{
    Cancelled c;
    Lock();
    if (CancelNoLock(nullptr, &c) > 0)
        m_error = ERR_JOB_ABORTED;
    SetState(JOB_STATE_ABORTED);
    Unlock();
    FinishCancel(c);
}

void CJob::RemoveCmdsOfDev(const QString &name)
{
    RemoveCmdsIf([&name](const CCmd &cmd) { return cmd.GetTargetName() == name; });
}

int CJob::RemoveCmdsIf(const CmdMatch &match)
{
    Cancelled c;
    Lock();
    const int cancelled = CancelNoLock(match, &c);
    if (HasNoLiveCmdNoLock()) {
        if (cancelled > 0)
            m_error = ERR_JOB_ABORTED;
        SetState(JOB_STATE_ABORTED);
    }
    Unlock();
    FinishCancel(c);
    return cancelled;
}

bool CJob::WithdrawCmd(const CCmd *cmd, bool *left)
{
    Cancelled c;
    Lock();
    // Caught in its send: the send decides whether it leaves, and ends the cancel when it returns.
    const bool in_send = IsInSendNoLock(cmd);
    const int cancelled = CancelNoLock([cmd](const CCmd &x) { return &x == cmd; }, &c);
    Unlock();
    FinishCancel(c);
    if (left) {
        // A send holds the command no longer than the transport's write takes; one stalled past
        // this is taken as gone, which tells its station as cancelled rather than as never asked.
        const uint64_t until = plat_mono_ms() + kWithdrawSettleMs;
        while (in_send && cmd->IsCancelPending() && plat_mono_ms() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *left = cmd->WasWritten() || cmd->IsCancelPending();
    }
    return cancelled > 0;
}

bool CJob::HasCmdOfDev(const QString &name, bool outside_press)
{
    bool found = false;
    auto of = [&name, outside_press](const CCmdPtr &cmd) {
        return cmd->GetTargetName() == name && !(outside_press && cmd->IsUrgent());
    };
    Lock();
    for (const CCmdPtr &cmd : m_to_send)
        found = found || of(cmd);
    for (const CCmdPtr &cmd : m_sent)
        found = found || of(cmd);
    Unlock();
    return found;
}

bool CJob::HasCmd(const CCmd *cmd) const
{
    for (const CCmdPtr &c : m_to_send) {
        if (c.get() == cmd)
            return true;
    }
    for (const CCmdPtr &c : m_sent) {
        if (c.get() == cmd)
            return true;
    }
    return false;
}

bool CJob::HasCmdLocked(const CCmd *cmd)
{
    Lock();
    bool found = HasCmd(cmd);
    Unlock();
    return found;
}

bool CJob::IsCmdSent(const CCmd *cmd)
{
    Lock();
    bool found = IsSentNoLock(cmd);
    Unlock();
    return found;
}

bool CJob::IsSentNoLock(const CCmd *cmd) const
{
    for (const CCmdPtr &c : m_sent) {
        if (c.get() == cmd)
            return true;
    }
    return false;
}

bool CJob::EraseSentNoLock(const CCmd *cmd)
{
    for (auto it = m_sent.begin(); it != m_sent.end(); ++it) {
        if (it->get() == cmd) {
            m_sent.erase(it);
            return true;
        }
    }
    return false;
}

bool CJob::IsFinished()
{
    Lock();
    bool f = IsFinishedNoLock();
    Unlock();
    return f;
}

bool CJob::IsFinishedNoLock()
{
    return m_to_send.empty() && m_sent.empty() && CanFinish();
}

bool CJob::HasNoLiveCmdNoLock()
{
    if (!m_to_send.empty())
        return false;
    for (const CCmdPtr &c : m_sent) {
        if (!c->IsCancelPending())
            return false;
    }
    return CanFinish();
}

uint16_t CJob::WaitFinished()
{
    for (;;) {
        Lock();
        if (IsFinishedNoLock()) {
            uint16_t e = m_error;
            Unlock();
            return e;
        }
        // Nobody would ever send what it holds.
        if (!m_running && GetCmdCnt() > 0) {
            Unlock();
            return ERR_STATE_NOT_OK;
        }
        Unlock();
        ex_sleep_ms(JOB_WAIT_POLL_MS);
    }
}

void CJob::SetState(JobState state)
{
    m_state = state;
    if (state == JOB_STATE_FAILED || state == JOB_STATE_ABORTED || state == JOB_STATE_FINISHED)
        m_first_err = 0;
    if (CItfCmdInfo *sink = m_sink)
        sink->OnJobFinished(this, state == JOB_STATE_FINISHED);
    DoProcessStateChanged(state);
}

JobState CJob::GetState()
{
    Lock();
    JobState s = m_state;
    Unlock();
    return s;
}

uint16_t CJob::GetErrCode()
{
    Lock();
    uint16_t e = m_error;
    Unlock();
    return e;
}

void CJob::SetItfCmdInfo(CItfCmdInfo *sink)
{
    Lock();
    m_sink = sink;
    // The sent ones too: a local command in its run prints on, and a sink taken off may be freed.
    for (const CCmdPtr &cmd : m_to_send)
        cmd->SetItfCmdInfo(sink);
    for (const CCmdPtr &cmd : m_sent)
        cmd->SetItfCmdInfo(sink);
    // Cleared while it runs, it has left the lists and still prints.
    if (m_running_local)
        m_running_local->SetItfCmdInfo(sink);
    Unlock();
}

void CJob::Print(const char *fmt, ...)
{
    CItfCmdInfo *sink = m_sink;
    if (!sink)
        return;
    va_list ap;
    va_start(ap, fmt);
    QString text = QString::vasprintf(fmt, ap);
    va_end(ap);
    sink->OnCmdInfo(text);
}

void CJob::PrintText(const QString &text)
{
    if (CItfCmdInfo *sink = m_sink)
        sink->OnCmdInfo(text);
}

void CJob::Lock()
{
    sem_down(m_lock);
}

void CJob::Unlock()
{
    sem_up(m_lock);
}

int CJob::GetProgressTotal()
{
    Lock();
    int n = m_progress_total;
    Unlock();
    return n;
}

int CJob::GetProgressDone()
{
    Lock();
    int n = m_progress_done;
    Unlock();
    return n;
}

float CJob::GetProgressPercent()
{
    Lock();
    const float pct = m_progress_total != 0 ? float(m_progress_done) * 100.0f / float(m_progress_total) : 0.0f;
    Unlock();
    return pct;
}

std::vector<int> CJob::GetCmdCodes()
{
    std::vector<int> codes;
    Lock();
    for (const CCmdPtr &cmd : m_to_send)
        codes.push_back(cmd->GetCode());
    for (const CCmdPtr &cmd : m_sent)
        codes.push_back(cmd->GetCode());
    Unlock();
    return codes;
}

QString CJob::GetNameLocked()
{
    Lock();
    QString n = m_name;
    Unlock();
    return n;
}

void CJob::SetNameLocked(const QString &name)
{
    Lock();
    m_name = name;
    Unlock();
}

QString CJob::GetThreadName()
{
    Lock();
    QString n = m_thread_name;
    Unlock();
    return n;
}

CCmdPtr CJob::FindSentNoLock(const CmdKey &key, bool *waiting)
{
    CCmdPtr cmd;
    // Keys are read without the commands' locks: the command being sent holds its own.
    for (const CCmdPtr &c : m_sent) {
        if (!c->IsCancelPending() && c->GetKey() == key) {
            cmd = c;
            break;
        }
    }
    if (cmd) {
        cmd->Lock();
        *waiting = cmd->IsWaitingNoLock();
        cmd->Unlock();
    }
    return cmd;
}

bool CJob::OnResp(const CmdKey &key, const cmd_t *resp)
{
    Lock();
    const uint64_t queued_before = m_queued_cnt;
    bool waiting = false;
    CCmdPtr cmd = FindSentNoLock(key, &waiting);
    if (!cmd) {
        Unlock();
        return false;
    }
    const uint16_t e = cmd->ProcResp(resp);
    // A reply to a request whose send failed (or that has ended otherwise) changes nothing: the
    // send thread reports the failure.
    if (!waiting) {
        Unlock();
        return false;
    }
    // The command decided it when it finished, and held back its waiter accordingly.
    const bool more = e == 0 && cmd->IsMorePending();
    const bool at_tail = cmd->IsRequeueAtTail();
    EraseSentNoLock(cmd.get());
    if (e != 0)
        FailureStepNoLock(cmd.get());
    else
        SuccessStepNoLock(cmd.get(), more);
    // Only a new request counts: one that goes back after every reply is a repeat (a poll, a
    // stream), which takes its turn with the others.
    const bool queued = m_queued_cnt != queued_before && m_running && !m_stop;
    if (more) {
        cmd->NewIdx();
        // The next chunk of a press's request is the press's too.
        RequeueNoLock(cmd, at_tail);
    }
    Unlock();
    return queued;
}

void CJob::OnOvertime(const CmdKey &key)
{
    Lock();
    bool waiting = false;
    // Released after the job's lock, like every command the job lets go of.
    const CCmdPtr cmd = FindSentNoLock(key, &waiting);
    if (cmd) {
        cmd->ProcOT();
        if (waiting) {
            EraseSentNoLock(cmd.get());
            FailureStepNoLock(cmd.get());
        }
    }
    Unlock();
}

void CJob::SuccessStepNoLock(CCmd *cmd, bool more)
{
    DoProcessAfterCmdFinished(cmd, true);
    // A command with more to send goes straight back into the queue: the job is not finished
    // between its chunks.
    if (more || !HasNoLiveCmdNoLock())
        return;
    if (m_first_err != 0) {
        m_error = m_first_err;
        SetState(JOB_STATE_FAILED);
    } else {
        m_error = cmd->GetErrCode();
        SetState(JOB_STATE_FINISHED);
    }
}

void CJob::FailureStepNoLock(CCmd *cmd)
{
    DoProcessAfterCmdFinished(cmd, false);
    uint16_t e = cmd->GetErrCode();
    // An overtime keeps the command's code 0; the job must not then read as a success.
    if (e == 0)
        e = ERR_CMD_REQ_TIMEOUT;
    if (m_fail_fast || HasNoLiveCmdNoLock()) {
        m_error = e;
        SetState(JOB_STATE_FAILED);
    } else if (m_first_err == 0) {
        m_first_err = e;
    }
}

void CJob::DoProcessAfterCmdFinished(CCmd *cmd, bool ok)
{
    (void)cmd;
    (void)ok;
}

void CJob::DoProcessStateChanged(JobState state)
{
    (void)state;
}

void CJob::OnStart() {}

bool CJob::CanFinish()
{
    return true;
}

namespace {

thread_local int t_press_depth = 0;

}  // namespace

CJobPressScope::CJobPressScope()
{
    ++t_press_depth;
    wait_activity_begin();
}

CJobPressScope::~CJobPressScope()
{
    wait_activity_end();
    --t_press_depth;
}

bool CJobPressScope::Active()
{
    return t_press_depth > 0;
}

CJobPressPause::CJobPressPause() : m_depth(t_press_depth)
{
    t_press_depth = 0;
}

CJobPressPause::~CJobPressPause()
{
    t_press_depth = m_depth;
}

uint16_t job_wait_cmd(CJob *job, const CCmdPtr &cmd, int timeout_ms)
{
    int w = CMD_WAIT_TIMEOUT;
    const WaitEnd end = wait_watched(
        [&cmd, &w](int slice_ms) {
            w = cmd->Wait(slice_ms);
            return w != CMD_WAIT_TIMEOUT;
        },
        timeout_ms, QStringList{cmd->GetTargetName()});
    if (end != WAIT_END_DONE) {
        // Withdrawn whether it has left or not: a reply that still comes finds no key, and a command
        // still queued behind a full window never leaves after its caller has reported the failure.
        if (job->WithdrawCmd(cmd.get())) {
            CLOG_INFO("wait for %s to %s %s; a late reply is ignored", cmd->GetLogName().toUtf8().constData(),
                      cmd->GetTargetName().toUtf8().constData(),
                      end == WAIT_END_CANCELLED ? "cancelled" : "timed out");
            return end == WAIT_END_CANCELLED ? uint16_t(ERR_JOB_ABORTED) : uint16_t(ERR_CMD_REQ_TIMEOUT);
        }
        // It ended just before it could be withdrawn: its own outcome is the truth.
        w = cmd->Wait(0);
        if (w == CMD_WAIT_TIMEOUT)
            return end == WAIT_END_CANCELLED ? uint16_t(ERR_JOB_ABORTED) : uint16_t(ERR_CMD_REQ_TIMEOUT);
    }
    if (w == CMD_WAIT_OK)
        return 0;
    const uint16_t err = cmd->GetOutcome();
    return err != 0 ? err : uint16_t(ERR_CMD_REQ_TIMEOUT);
}

bool job_wait_cmds(CJob *job, const std::vector<CCmdPtr> &cmds, std::vector<bool> *left, uint32_t silent_ms,
                   std::vector<bool> *cut)
{
    if (left)
        left->assign(cmds.size(), false);
    if (cut)
        cut->assign(cmds.size(), false);
    QStringList names;
    for (const CCmdPtr &cmd : cmds) {
        if (!names.contains(cmd->GetTargetName()))
            names.append(cmd->GetTargetName());
    }
    std::vector<bool> gone(cmds.size(), false);
    // Withdraws each command whose station has been silent since its request left.
    auto cut_silent = [&](size_t from) {
        for (size_t i = from; i < cmds.size(); ++i) {
            const CCmdPtr &cmd = cmds[i];
            if (gone[i] || cmd->IsDone() ||
                !CPress::Silent(job->GetCmdsSent(), cmd->GetKeyLocked().addr, cmd->WrittenMs(), silent_ms))
                continue;
            // One that ended meanwhile keeps its outcome.
            if (!job->WithdrawCmd(cmd.get()))
                continue;
            gone[i] = true;
            if (cut)
                (*cut)[i] = true;
            if (left)
                (*left)[i] = true;
            CLOG_WARN("%s: %s answered nothing for %u ms", cmd->GetLogName().toUtf8().constData(),
                      cmd->GetTargetName().toUtf8().constData(), unsigned(silent_ms));
        }
    };
    size_t next = 0;
    const WaitEnd end = wait_watched(
        [&cmds, &next, &cut_silent, silent_ms](int slice_ms) {
            if (silent_ms > 0)
                cut_silent(next);
            // Each in turn: the wait ends with the last to end, and a slice is never spent on one
            // that has ended.
            while (next < cmds.size()) {
                if (cmds[next]->IsDone()) {
                    ++next;
                    continue;
                }
                if (cmds[next]->Wait(slice_ms) == CMD_WAIT_TIMEOUT)
                    return false;
                ++next;
            }
            return true;
        },
        -1, names);
    if (end == WAIT_END_DONE)
        return true;
    for (size_t i = 0; i < cmds.size(); ++i) {
        bool sent = false;
        if (!gone[i] && job->WithdrawCmd(cmds[i].get(), &sent) && left)
            (*left)[i] = sent;
    }
    return false;
}

uint16_t job_run_cmd(CJob *job, const std::shared_ptr<CCmdTx> &cmd)
{
    job->AddCmd(cmd, true);
    return job_wait_cmd(job, cmd, int(cmd->GetTimeoutMs() + JOB_RUN_WAIT_SLACK_MS));
}
