#include "core/job_timer.h"

#include <algorithm>
#include <climits>

#include "core/cmd_tx_get_info.h"
#include "core/press.h"
#include "core/wait_watch.h"

#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "foundation/thread.h"
#include "platform/plat_clock.h"

namespace {

const char kTimerThreadFmt[] = "%1  timer %2";

}  // namespace

CJobTimer::CJobTimer(CCmdsSent *sent)
    : CJob(QString::fromLatin1(JOB_TIMER_NAME), nullptr, JOB_TIMER_LIMIT, sent),
      m_timer_lock(sem_new_mutex()),
      m_timer_wake(sem_new(0)),
      m_timer_thread_id(THREAD_NO_ID)
{
    EX_ASSERT(m_timer_lock != nullptr && m_timer_wake != nullptr);
}

CJobTimer::~CJobTimer()
{
    StopThreads();
    m_timers.clear();
    sem_free(m_timer_wake);
    sem_free(m_timer_lock);
}

void CJobTimer::StopThreads()
{
    // Timer thread first: it queues commands and reads the timers. Then the send thread and the
    // registry, through which replies reach DoProcessAfterCmdFinished.
    Lock();
    const uint32_t id = m_timer_thread_id;
    m_timer_thread_id = THREAD_NO_ID;
    Unlock();
    // The thread takes the job's lock in its step: it must not be held while joining.
    if (id != THREAD_NO_ID)
        thread_remove(id);
    m_timer_running = false;
    StopSendThread();
}

void CJobTimer::StartThread()
{
    m_timer_thread_name = QString::fromLatin1(kTimerThreadFmt).arg(GetName()).arg(TakeThreadNum());
    m_timer_running = true;
    if (thread_new_id(m_timer_thread_name.toUtf8().constData(), &CJobTimer::TimerThreadMain, this,
                      &m_timer_thread_id) != 0) {
        // Logged by the thread layer; nothing would ever be queued again.
        m_timer_running = false;
    }
    CJob::StartThread();
}

uint16_t CJobTimer::TimerThreadMain(ThreadRec *rec)
{
    CJobTimer *job = static_cast<CJobTimer *>(thread_get_arg(rec));
    for (;;) {
        const uint64_t next = job->ThreadTimer();
        // Until the earliest due time, or a new timer; without timers the thread sleeps. A firing
        // that is due again at once (period 0) waits a tick, as the firings were ever paced.
        int wait_ms = -1;
        if (next != kNoDue) {
            const uint64_t now = plat_mono_ms();
            wait_ms = next > now ? int(std::min<uint64_t>(next - now, INT_MAX)) : JOB_TIMER_TICK_MS;
        }
        const int w = thread_wait_sem(rec, job->m_timer_wake, wait_ms);
        if (w == THREAD_WAIT_STOPPED || thread_should_stop(rec))
            break;
    }
    job->m_timer_running = false;
    return 0;
}

uint64_t CJobTimer::ThreadTimer()
{
    const uint64_t now = plat_mono_ms();
    uint64_t next = kNoDue;
    std::vector<CCmdPtr> due;
    // The job's lock spans the whole step: a waiter must find each fired command either still
    // timed or already queued, never in between.
    Lock();
    sem_down(m_timer_lock);
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        CmdTimer_S &t = **it;
        if (now < t.due_ms) {
            next = std::min(next, t.due_ms);
            ++it;
            continue;
        }
        // The previous execution has not ended: this firing would send nothing, so it neither
        // counts nor moves the schedule; it fires as soon as the command is free again.
        if (HasCmd(t.cmd.get())) {
            next = std::min(next, now);
            ++it;
            continue;
        }
        t.cmd->SetUrgent(t.urgent);
        due.push_back(t.cmd);
        if (t.count <= 1) {
            it = m_timers.erase(it);
            CLOG_ERR("time out in job timer!");
        } else {
            --t.count;
            t.due_ms = now + t.period_ms;
            next = std::min(next, t.due_ms);
            ++it;
        }
    }
    sem_up(m_timer_lock);
    for (const CCmdPtr &cmd : due) {
        // Two timers of one command due at once: the second firing waits for the first's end.
        if (HasCmd(cmd.get()))
            continue;
        cmd->NewIdx();
        RequeueNoLock(cmd, true);
    }
    Unlock();
    return next;
}

void CJobTimer::AddTimer(const CCmdPtr &cmd, uint64_t first_due_ms, uint32_t period_ms, int32_t count)
{
    if (!cmd)
        return;
    auto t = std::make_shared<CmdTimer_S>();
    t->cmd = cmd;
    t->due_ms = first_due_ms;
    t->period_ms = period_ms;
    t->count = count;
    t->urgent = CPress::Active();
    sem_down(m_timer_lock);
    m_timers.push_back(t);
    sem_up(m_timer_lock);
    sem_up(m_timer_wake);
}

void CJobTimer::RemoveTimer(const CCmd *cmd)
{
    sem_down(m_timer_lock);
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if ((*it)->cmd.get() == cmd) {
            m_timers.erase(it);
            break;
        }
    }
    sem_up(m_timer_lock);
}

bool CJobTimer::HasTimerNoLock(const CCmd *cmd) const
{
    for (const CmdTimerPtr &t : m_timers) {
        if (t->cmd.get() == cmd)
            return true;
    }
    return false;
}

bool CJobTimer::HasTimer(const CCmd *cmd)
{
    sem_down(m_timer_lock);
    const bool has = HasTimerNoLock(cmd);
    sem_up(m_timer_lock);
    return has;
}

QString CJobTimer::GetTimerThreadName()
{
    Lock();
    QString n = m_timer_thread_name;
    Unlock();
    return n;
}

bool CJobTimer::AreThreadsRunning()
{
    return m_timer_running && IsSendThreadRunning();
}

void CJobTimer::DoProcessAfterCmdFinished(CCmd *cmd, bool ok)
{
    if (ok) {
        if (IsDone(cmd))
            RemoveTimer(cmd);
        else
            // A firing held back while this execution ran goes now, not a tick later.
            sem_up(m_timer_wake);
        return;
    }
    RemoveTimer(cmd);
    CLOG_ERR("timer cmd is failed!");
}

bool CJobTimer::CanFinish()
{
    sem_down(m_timer_lock);
    const bool none = m_timers.empty();
    sem_up(m_timer_lock);
    return none;
}

bool CJobTimer::IsDone(CCmd *cmd)
{
    (void)cmd;
    return false;
}

uint16_t CJobTimer::AddTimersAndWait(const std::vector<CCmdPtr> &cmds, uint64_t first_due_ms, uint32_t period_ms,
                                     int32_t count)
{
    if (cmds.empty())
        return 0;
    // The operator has cancelled the activity this wait belongs to: a press sends nothing more.
    if (CPress::CancelledOnThread())
        return ERR_JOB_ABORTED;
    Lock();
    // Nothing would ever fire or send: the wait would never end.
    if (!AreThreadsRunning()) {
        Unlock();
        return ERR_STATE_NOT_OK;
    }
    for (const CCmdPtr &cmd : cmds)
        AddTimer(cmd, first_due_ms, period_ms, count);
    Unlock();

    QStringList stations;
    for (const CCmdPtr &cmd : cmds)
        stations.append(cmd->GetTargetName());
    const WaitEnd end = wait_watched(
        [this, &cmds](int slice_ms) {
            bool pending = false;
            Lock();
            sem_down(m_timer_lock);
            for (const CCmdPtr &cmd : cmds)
                pending = pending || HasTimerNoLock(cmd.get()) || HasCmd(cmd.get());
            sem_up(m_timer_lock);
            Unlock();
            if (pending)
                ex_sleep_ms(slice_ms < 0 ? int(JOB_WAIT_POLL_MS) : std::min(slice_ms, int(JOB_WAIT_POLL_MS)));
            return !pending;
        },
        -1, stations);
    if (end == WAIT_END_CANCELLED) {
        // The operator's cancel: nothing of this call fires or waits any more.
        for (const CCmdPtr &cmd : cmds)
            RemoveTimer(cmd.get());
        RemoveCmdsIf([&cmds](const CCmd &c) {
            return std::any_of(cmds.begin(), cmds.end(), [&c](const CCmdPtr &p) { return p.get() == &c; });
        });
        return ERR_JOB_ABORTED;
    }

    for (const CCmdPtr &cmd : cmds) {
        if (uint16_t e = cmd->GetOutcome())
            return e;
    }
    return 0;
}

CJobTimerUntilTaskIdle::CJobTimerUntilTaskIdle(uint8_t wanted, CCmdsSent *sent) : CJobTimer(sent), m_wanted(wanted) {}

CJobTimerUntilTaskIdle::~CJobTimerUntilTaskIdle()
{
    StopThreads();
}

bool CJobTimerUntilTaskIdle::IsDone(CCmd *cmd)
{
    auto *get_info = dynamic_cast<CCmdTxGetInfo *>(cmd);
    if (!get_info)
        return false;
    const bool done =
        get_info->GetDev()->IsTaskIdle() == (m_wanted != 0) || (m_also_done && m_also_done(*get_info->GetDev()));
    // Kept: the station may turn again (a short task ends) before its caller looks.
    if (done)
        m_reached.insert(cmd);
    return done;
}

void CJobTimerUntilTaskIdle::SetAlsoDone(std::function<bool(const CDev &)> ran)
{
    Lock();
    m_also_done = std::move(ran);
    Unlock();
}

uint16_t CJobTimerUntilTaskIdle::AddGetInfoTimers(const std::vector<CDevPtr> &devs, uint64_t first_due_ms,
                                                  uint32_t period_ms, int32_t count, std::vector<CDevPtr> *failed,
                                                  std::vector<uint16_t> *codes)
{
    std::vector<CCmdPtr> cmds;
    for (const CDevPtr &dev : devs) {
        if (!dev)
            continue;
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        cmd->SetParamS8(GET_INFO_TAG_STATUS, GET_INFO_FLAG_ASK);
        // A poll's time-out, not a command's overtime: a station that went silent costs the press
        // one poll time-out, and its miss paces the periodic poll as any poll's does.
        cmd->SetPoll();
        cmds.push_back(cmd);
    }
    uint16_t r = AddTimersAndWait(cmds, first_due_ms, period_ms, count);
    Lock();
    for (const CCmdPtr &cmd : cmds) {
        const bool reached = m_reached.erase(cmd.get()) > 0;
        // Answered every poll but never turned: the polls ran out, which is no success either.
        // Cut short by the operator, it has not turned yet: cancelled, not never turned.
        uint16_t outcome = cmd->GetOutcome();
        if (outcome == 0 && !reached)
            outcome = r == ERR_JOB_ABORTED ? uint16_t(ERR_JOB_ABORTED) : uint16_t(ERR_STATE_NOT_OK);
        if (outcome != 0 && failed)
            failed->push_back(std::static_pointer_cast<CCmdTxGetInfo>(cmd)->GetDev());
        if (outcome != 0 && codes)
            codes->push_back(outcome);
        if (r == 0)
            r = outcome;
    }
    Unlock();
    return r;
}
