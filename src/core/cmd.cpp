/*
 * Carries a command from execution to completion and wakes whoever waits for it. Finish records
 * the outcome, tells the sink and marks the completion; Unlock then raises the done semaphore, and
 * Wait sleeps on that semaphore before it reads the outcome. Cancelling takes the same path with
 * an error code, while Rearm and Reset drop leftovers before the next execution. Local commands
 * run their work without the lock and finish under it.
 */
#include "core/cmd.h"

#include <cstdio>
#include <functional>

#include <QByteArray>

#include "foundation/cli.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "link/dev_addr.h"

namespace {

const char kCliPrompt[] = "VEXA > ";
const char kCliLogName[] = "Undefined";

}  // namespace

// --- CmdKey ----------------------------------------------------------------------------------

bool CmdKey::operator<(const CmdKey &o) const
{
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise; an ordered container needs that.
    if (addr != o.addr)
        return std::less<dev_addr_dev *>()(addr, o.addr);
    if (code != o.code)
        return code < o.code;
    return idx < o.idx;
}

QString CmdKey::ToString() const
{
    char buf[100];
    // A local command with index 5 gives "[CMD (addr: code:1000 idx:5)]". A long entry name is cut
    // so that the text fits in 99 bytes.
    std::snprintf(buf, sizeof(buf), "[CMD (addr:%s code:%3d idx:%u)]", addr ? dev_addr_dev_name(addr) : "", code,
                  unsigned(idx));
    return QString::fromUtf8(buf);
}

// --- CCmd ------------------------------------------------------------------------------------

CCmd::CCmd(const QString &log_name)
    : m_lock(sem_new_mutex()), m_done_sem(sem_new(0)), m_log_name(log_name)
{
    EX_ASSERT(m_lock != nullptr && m_done_sem != nullptr);
}

CCmd::~CCmd()
{
    sem_free(m_done_sem);
    sem_free(m_lock);
}

uint16_t CCmd::ProcResp(const cmd_t *resp)
{
    (void)resp;
    return m_err;
}

uint16_t CCmd::ProcOT() { return m_err; }

bool CCmd::HasMore() { return false; }

bool CCmd::IsRequeueAtTail() { return true; }

bool CCmd::IsWaitingNoLock() const { return true; }

void CCmd::Cancel()
{
    // Reset leaves this flag set; Rearm clears it, so the command stays cancelled until it is
    // queued again.
    m_cancelled = 1;
    m_err = ERR_JOB_ABORTED;
    Finish(false);
}

void CCmd::Reset()
{
    ForgetDoneNoLock();
    m_err = 0;
    m_failed = 0;
    m_more = 0;
}

// Handles three states: a completion not yet raised is just unmarked, a raised one is taken back
// if no waiter has had it, and with neither there is nothing to undo.
void CCmd::ForgetDoneNoLock()
{
    // A unit left in the semaphore would wake the next waiter at once with an old outcome.
    if (m_post_done)
        m_post_done = false;
    else if (m_done)
        sem_try_down(m_done_sem);
    m_done = 0;
}

void CCmd::Finish(bool ok)
{
    m_failed = ok ? 0 : 1;
    // Decided here, under the lock, and read back by the job: the job re-queues exactly the chunks
    // whose waiters were not woken.
    m_more = ok && HasMore() ? 1 : 0;
    if (CItfCmdInfo *sink = m_sink)
        sink->OnCmdFinished(this, ok);
    if (!m_more && !m_done) {
        m_done = 1;
        // Raised by Unlock, once the lock is free: a waiter woken now would first block on the
        // lock to read the outcome.
        m_post_done = true;
    }
}

int CCmd::Wait(int timeout_ms)
{
    // The timed wait reports a time-out as 1; other non-zero results count as failures.
    int r = timeout_ms < 0 ? sem_down(m_done_sem) : sem_down_timeout(m_done_sem, uint32_t(timeout_ms));
    if (r == 1)
        return CMD_WAIT_TIMEOUT;
    if (r != 0)
        return CMD_WAIT_FAILED;
    return IsFailed() ? CMD_WAIT_FAILED : CMD_WAIT_OK;
}

void CCmd::Clear()
{
    Lock();
    CCmd::Reset();
    Unlock();
}

void CCmd::Rearm()
{
    Lock();
    // The error code and failed flag stay, so the previous outcome can be read until Reset.
    m_cancelled = 0;
    ForgetDoneNoLock();
    m_written_ms.store(0);
    Unlock();
}

bool CCmd::IsMorePending() const
{
    Lock();
    bool more = m_more != 0;
    Unlock();
    return more;
}

CmdKey CCmd::GetKeyLocked() const
{
    Lock();
    CmdKey k = GetKey();
    Unlock();
    return k;
}

void CCmd::CancelLocked()
{
    Lock();
    Cancel();
    Unlock();
}

void CCmd::SetItfCmdInfo(CItfCmdInfo *sink)
{
    // Both locks are needed: the command's keeps out Finish, the print lock keeps out PrintInfo.
    Lock();
    {
        // Waits for a print that is handing its text to the old sink: its owner may free it next.
        std::lock_guard<std::mutex> g(m_print_mu);
        m_sink = sink;
    }
    Unlock();
}

void CCmd::Lock() const { sem_down(m_lock); }

void CCmd::Unlock() const
{
    // Taken and cleared while the lock is still held, as another thread may change it afterwards.
    // The command must outlive this call, which uses the done semaphore after the release.
    const bool post = m_post_done;
    m_post_done = false;
    sem_up(m_lock);
    if (post)
        sem_up(m_done_sem);
}

void CCmd::PrintInfo(const QString &text, bool newline)
{
    // Not the command's lock: reply handlers of subclasses print while they already hold it.
    QString copy = text;
    if (newline)
        copy += QLatin1Char('\n');
    std::lock_guard<std::mutex> g(m_print_mu);
    if (CItfCmdInfo *sink = m_sink)
        sink->OnCmdInfo(copy);
}

uint16_t CCmd::GetErrCode() const
{
    Lock();
    uint16_t e = m_err;
    Unlock();
    return e;
}

bool CCmd::IsFailed() const
{
    Lock();
    bool f = m_failed != 0;
    Unlock();
    return f;
}

bool CCmd::IsCancelled() const
{
    Lock();
    bool c = m_cancelled != 0;
    Unlock();
    return c;
}

void CCmd::FinishPendingCancel()
{
    Lock();
    m_cancel_pending = false;
    // A command already cancelled is not finished twice, which would tell the sink again.
    if (!m_cancelled)
        Cancel();
    Unlock();
}

uint16_t CCmd::GetOutcome() const
{
    Lock();
    // Both are read under one hold of the lock, so they belong to the same execution.
    const bool failed = IsFailedNoLock();
    const uint16_t e = GetErrCodeNoLock();
    Unlock();
    if (!failed)
        return 0;
    return e != 0 ? e : uint16_t(ERR_CMD_REQ_TIMEOUT);
}

bool CCmd::IsDone() const
{
    Lock();
    bool d = m_done != 0;
    Unlock();
    return d;
}

// --- CCmdLocal -------------------------------------------------------------------------------

uint32_t CCmdLocal::TakeIdx()
{
    static CSem *lock = sem_new_mutex();
    static uint32_t counter = 0;
    sem_down(lock);
    uint32_t idx = ++counter;
    sem_up(lock);
    return idx;
}

CCmdLocal::CCmdLocal(const QString &log_name) : CCmd(log_name), m_idx(TakeIdx()) {}

uint16_t CCmdLocal::Exec()
{
    if (IsCancelled())
        return ERR_JOB_ABORTED;
    // Run may take the lock itself, as CCmdLocalCli does, and a cancel can get in meanwhile.
    uint16_t r = Run();
    Lock();
    // A clear that came while it ran has already ended it and woken its waiter.
    if (IsCancelledNoLock()) {
        Unlock();
        return ERR_JOB_ABORTED;
    }
    if (r != 0)
        SetErrCodeNoLock(r);
    // The code is set first, so a sink told of the completion can already read it.
    Finish(r == 0);
    Unlock();
    return r;
}

CmdKey CCmdLocal::GetKey() const
{
    CmdKey k;
    k.code = CMD_CODE_LOCAL;
    k.idx = m_idx;
    return k;
}

void CCmdLocal::NewIdx()
{
    // Drawn before the lock is taken, so the counter's lock is not nested inside the command's.
    uint32_t idx = TakeIdx();
    Lock();
    m_idx = idx;
    Unlock();
}

// --- CCmdLocalCli ----------------------------------------------------------------------------

CCmdLocalCli::CCmdLocalCli(const QString &line) : CCmdLocal(QString::fromLatin1(kCliLogName)), m_line(line) {}

uint16_t CCmdLocalCli::Run()
{
    Lock();
    QString line = m_line;
    Unlock();

    int lead = 0;
    // Only leading spaces go: "  help " becomes "help ", and a tab stays.
    while (lead < line.size() && line.at(lead) == QLatin1Char(' '))
        ++lead;
    line.remove(0, lead);

    PrintInfo(QString::fromLatin1(kCliPrompt) + line, true);

    QByteArray text = line.toUtf8();
    text.append('\n');
    CString *out = cstring_new();
    cli_exec(text.constData(), out);
    // The output is copied into a QString before the buffer is freed.
    PrintInfo(QString::fromUtf8(cstring_data(out), int(cstring_len(out))), true);
    cstring_free(out);
    return 0;
}
