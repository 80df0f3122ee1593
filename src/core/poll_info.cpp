#include "core/poll_info.h"

#include "core/cmds_sent.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/station/dev_mgr.h"
#include "platform/plat_clock.h"

namespace {

void Ask(CCmdTxGetInfo &cmd, uint8_t tag)
{
    cmd.SetParamS8(tag, int8_t(GET_INFO_FLAG_ASK));
}

void Queue(const CCmdTxGetInfoPtr &cmd, CJob *job, CItfCmdInfo *sink)
{
    cmd->SetItfCmdInfo(sink);
    job->AddCmd(cmd, true);
}

}  // namespace

CPollHold::CPollHold()
{
    CCmdsSent::PressBegin();
}

CPollHold::~CPollHold()
{
    CCmdsSent::PressEnd();
}

CCmdTxGetInfoPtr MakePollInfoCmd(const CDevPtr &dev)
{
    auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
    Ask(*cmd, GET_INFO_TAG_STATUS);
    Ask(*cmd, GET_INFO_TAG_GPS);
    Ask(*cmd, GET_INFO_TAG_SYS);
    if (!dev->m_info->m_cfg_valid.load())
        Ask(*cmd, GET_INFO_TAG_CFG);
    if (!dev->m_info->m_ver_valid.load())
        Ask(*cmd, GET_INFO_TAG_VER);
    cmd->SetPoll();
    cmd->SetPeriodic();
    return cmd;
}

int PollDevInfo(CDevMgr *mgr, CCmdsSent *reg, CJob *job, CItfCmdInfo *sink)
{
    return PollDevInfo(mgr, reg, job, sink, plat_mono_ms());
}

int PollDevInfo(CDevMgr *mgr, CCmdsSent *reg, CJob *job, CItfCmdInfo *sink, uint64_t now_ms,
                const std::function<void(const CCmdPtr &)> &on_queue)
{
    const int n = mgr->GetDevCnt();
    if (n == 0 || !reg->CanSendMore(job))
        return 0;
    int queued = 0;
    for (int i = 0; i < n; ++i) {
        const CDevPtr dev = mgr->GetDev(i);
        if (!dev || !dev->IsOnline() || IsDevBusyInJobs(dev->m_name))
            continue;
        // A station that missed its poll waits out its interval, unless it has answered another
        // request since: then it is listening again, and a station that answers is polled every tick.
        // A reply heard in the millisecond of the miss counts: both clocks tick in milliseconds,
        // and the station was listening then.
        if (!dev->IsPollDue(now_ms) && reg->GetHeardMs(dev->GetAddr()) < dev->GetPollMissedMs())
            continue;
        const CCmdTxGetInfoPtr cmd = MakePollInfoCmd(dev);
        if (on_queue)
            on_queue(cmd);
        Queue(cmd, job, sink);
        ++queued;
    }
    return queued;
}

int QueueInfoUpdate(const std::vector<CDevPtr> &devs, const InfoUpdateBlocks &blocks, CJob *job,
                    CItfCmdInfo *sink)
{
    int queued = 0;
    for (const CDevPtr &dev : devs) {
        if (!dev || !dev->IsOnline())
            continue;
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        if (blocks.sys)
            Ask(*cmd, GET_INFO_TAG_SYS);
        if (blocks.gps)
            Ask(*cmd, GET_INFO_TAG_GPS);
        if (blocks.ver)
            Ask(*cmd, GET_INFO_TAG_VER);
        if (blocks.status)
            Ask(*cmd, GET_INFO_TAG_STATUS);
        Queue(cmd, job, sink);
        ++queued;
    }
    return queued;
}

void ChooseSelfCheckDevs(const std::vector<CDevPtr> &devs, std::vector<CDevPtr> *ok,
                         std::vector<CDevPtr> *busy)
{
    ok->clear();
    busy->clear();
    for (const CDevPtr &dev : devs) {
        if (!dev || !dev->IsOnline() || !dev->m_info->m_cfg_valid.load())
            continue;
        const DevStatus st = dev->m_info->GetStatus();
        if (st.JobState() != DEV_JOB_IDLE && st.TaskType() != DEV_TASK_SELF_CHECK)
            busy->push_back(dev);
        else
            ok->push_back(dev);
    }
}
