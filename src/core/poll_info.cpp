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
    // A press that has lasted a poll time-out is a long one (below): a full window still lets a
    // poll wait to go beside the press's request.
    const uint64_t press_since = CCmdsSent::PressWorksSinceMs();
    const bool press = press_since != 0 && now_ms >= press_since + POLL_INFO_TIMEOUT_MS;
    const bool room = reg->CanSendMore(job);
    if (n == 0 || (!room && !press))
        return 0;
    int queued = 0;
    for (int i = 0; i < n; ++i) {
        const CDevPtr dev = mgr->GetDev(i);
        if (!dev || !dev->IsOnline())
            continue;
        // A station with a request queued is polled afterwards, not beside it: the reply to that
        // request tells it is listening. Except while a press that has lasted a poll time-out
        // holds requests for nearly every station (a Stop's fetch of many held blocks lasts minutes at field
        // scale, and its rows would go unpolled throughout): a station for which only the press
        // holds requests is polled all the same. Its poll waits behind the press's requests for a
        // place of the window (the press's go first), and goes beside the press's request when the
        // press is talking to the station, on the place that request holds, in a slot the press
        // (one request at a time per station) does not use. Queued in list order, as the press's
        // are, the polls follow the press round the field.
        const bool beside = press && IsDevBusyInJobs(dev->m_name) && !IsDevBusyOutsidePress(dev->m_name);
        if (!beside && (!room || IsDevBusyInJobs(dev->m_name)))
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
