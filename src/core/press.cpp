#include "core/press.h"

#include <algorithm>

#include "core/cmds_sent.h"
#include "core/wait_watch.h"
#include "platform/plat_clock.h"

CPress::CPress() = default;

CPress::~CPress() = default;

bool CPress::Cancelled() const
{
    return CancelledOnThread();
}

bool CPress::CancelledOnThread()
{
    // The press is an activity of the thread's waits: a cancel in any of them, or in the step the
    // press runs in, holds for the rest of it.
    return wait_watch_cancelled();
}

bool CPress::Active()
{
    return CJobPressScope::Active();
}

bool CPress::WaitAll(CJob *job, const std::vector<CCmdPtr> &cmds, std::vector<bool> *left,
                     std::vector<bool> *cut) const
{
    return job_wait_cmds(job, cmds, left, POLL_INFO_TIMEOUT_MS, cut);
}

uint16_t CPress::Wait(CJob *job, const CCmdPtr &cmd) const
{
    std::vector<bool> cut;
    const bool ended = WaitAll(job, {cmd}, nullptr, &cut);
    return OutcomeAfter(cmd, ended, cut[0]);
}

uint16_t CPress::OutcomeAfter(const CCmdPtr &cmd, bool ended, bool cut)
{
    if (cut)
        return uint16_t(ERR_CMD_REQ_TIMEOUT);
    // One the cancel withdrew has not ended; one that ended just before it keeps its outcome.
    if (!cmd->IsDone())
        return ended ? uint16_t(ERR_CMD_REQ_TIMEOUT) : uint16_t(ERR_JOB_ABORTED);
    return cmd->GetOutcome();
}

bool CPress::Silent(CCmdsSent *reg, dev_addr_dev *addr, uint64_t left_ms, uint32_t silent_ms)
{
    if (!reg || left_ms == 0 || silent_ms == 0)
        return false;
    const uint64_t heard = reg->GetHeardMs(addr);
    // Read past both stamps, which other threads write: an earlier reading would make a request
    // that has only just left look gone for ages.
    const uint64_t since = std::max(left_ms, heard);
    const uint64_t at = plat_mono_ms();
    return at > since && at - since >= silent_ms;
}
