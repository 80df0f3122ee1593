#include "core/enter_mode.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QString>

#include "core/acq/acq_fetch.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/poll_info.h"
#include "core/press.h"
#include "core/meas/geo_meas.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/wait_watch.h"
#include "foundation/err.h"

void CDevSwitchMarks::Add(const CDevPtr &dev, int method)
{
    dev->StartSwitch(method);
    m_devs.push_back(dev);
}

void CDevSwitchMarks::ClearAll()
{
    for (const CDevPtr &dev : m_devs)
        dev->SetSwitching(false);
    m_devs.clear();
}

bool CanEnterMode(CDev &dev, int method)
{
    if (!dev.IsOnline() || !dev.m_info->m_cfg_valid.load())
        return false;
    const CGeoAcqPtr acq = dev.GetGeoAcq(method);
    return acq != nullptr && acq->GetBoard() != nullptr;
}

EnterModeChoice ChooseEnterModeDevs(const std::vector<CDevPtr> &checked, int method, CDevSwitchMarks *marks)
{
    EnterModeChoice choice;
    for (const CDevPtr &dev : checked) {
        const DevStatus st = dev->m_info->GetStatus();
        if (!CanEnterMode(*dev, method)) {
            const EnterOut why = !dev->IsOnline()                   ? EnterOut::Offline
                                 : !dev->m_info->m_cfg_valid.load() ? EnterOut::NoConfig
                                                                    : EnterOut::NoObject;
            choice.out.emplace_back(dev, why);
            continue;
        }
        const bool busy = st.JobState() != DEV_JOB_IDLE;
        if (st.Method() != method && busy) {
            choice.busy.push_back(dev);
            continue;
        }
        marks->Add(dev, method);
        // A switch would end the acquisition the operator came back to watch.
        if (busy)
            choice.running.push_back(dev);
        else if (dev->NeedModeSwitch(method))
            choice.to_switch.push_back(dev);
        choice.enter.push_back(dev);
    }
    return choice;
}

std::vector<CCmdPtr> SendSwitchBoard(const std::vector<CDevPtr> &devs, int method, bool aviation, CJob *job)
{
    std::vector<CCmdPtr> cmds;
    for (const CDevPtr &dev : devs) {
        const CGeoAcqPtr acq = dev->GetGeoAcq(method);
        const std::shared_ptr<CBoard> board = acq ? acq->GetBoard() : nullptr;
        if (!board)
            continue;
        auto cmd = std::make_shared<CCmdTx>(QString::fromStdString(dev->m_name), dev->GetAddr(),
                                            CMD_CODE_SWITCH_BOARD, QString::fromLatin1(CMD_LOG_SWITCH_BOARD));
        cmd->SetParamS8(SWITCH_BOARD_TAG_METHOD, int8_t(method));
        cmd->SetParamS8(SWITCH_BOARD_TAG_BOARD, int8_t(board->GetBoardType()));
        cmd->SetParamS8(SWITCH_BOARD_TAG_DSP, int8_t(aviation ? SWITCH_BOARD_DSP_AVIATION : acq->GetDspType()));
        job->AddCmd(cmd, true);
        cmds.push_back(cmd);
    }
    return cmds;
}

std::vector<CCmdPtr> SendGetDeviceIni(const std::vector<CDevPtr> &devs, int method, CJob *job)
{
    std::vector<CCmdPtr> cmds;
    for (const CDevPtr &dev : devs) {
        const CGeoAcqPtr acq = dev->GetGeoAcq(method);
        const std::shared_ptr<CBoard> board = acq ? acq->GetBoard() : nullptr;
        if (!board || board->HasIniAtt())
            continue;
        auto cmd = std::make_shared<CCmdTxGetDeviceIni>(dev, method);
        job->AddCmd(cmd, true);
        cmds.push_back(cmd);
    }
    return cmds;
}

void WaitCmds(const std::vector<CCmdPtr> &cmds, CJob *job)
{
    // Each ends at the latest on its overtime; a cancel or a failed send ends it at once. Watched,
    // so that on the GUI thread the wait shows itself and the operator may cancel it.
    for (const CCmdPtr &cmd : cmds)
        job_wait_cmd(job, cmd, -1);
}

bool LoadDevsToMeas(CGeoMeas *meas, const std::vector<CDevPtr> &devs, int method, std::vector<CDevPtr> *silent)
{
    std::vector<CGeoAcqPtr> had;
    for (int i = 0; i < meas->GetGeoAcqCnt(); ++i)
        had.push_back(meas->GetGeoAcq(i));
    meas->ClearGeoAcqs();
    std::vector<CCmdPtr> reads;
    std::vector<CDevPtr> read_of;
    for (const CDevPtr &dev : devs) {
        const CGeoAcqPtr acq = dev->GetGeoAcq(method);
        if (!acq)
            continue;
        meas->AddGeoAcq(acq);
        CCmdPtr cmd;
        if (dev->IsOnline() && !acq->IsParamKnown() && acq->GetParam(false, &cmd) == 0 && cmd) {
            reads.push_back(cmd);
            read_of.push_back(dev);
        }
    }
    if (reads.empty() || !g_job_geo_acq)
        return true;
    // A step of the press it runs in (or a press of its own): a station gone silent as its
    // parameters are read is cut after a poll's time-out, never waited for over the read's overtime.
    const CPress press;
    std::vector<bool> cut;
    const bool ended = press.WaitAll(g_job_geo_acq, reads, nullptr, &cut);
    // A read that failed leaves that parameter block unknown, as the dialog's own read would. A
    // cancel while they are read gives the measurement back the stations it had.
    if (ended) {
        for (size_t i = 0; silent && i < reads.size(); ++i) {
            if (cut[i] || CPress::OutcomeAfter(reads[i], true, false) == ERR_CMD_REQ_TIMEOUT)
                silent->push_back(read_of[i]);
        }
        return true;
    }
    meas->ClearGeoAcqs();
    for (const CGeoAcqPtr &acq : had)
        meas->AddGeoAcq(acq);
    return false;
}

namespace {

// Moves the stations of gone, whose outcomes are codes (same order), from the lists of choice to
// its failed list; sent false: the step's request never left for them.
void LeaveOut(EnterModeChoice *choice, const std::vector<CDevPtr> &gone, const std::vector<uint16_t> &codes,
              bool sent = true, std::optional<AcqFail> how = std::nullopt)
{
    for (size_t i = 0; i < gone.size(); ++i) {
        const CDevPtr &dev = gone[i];
        for (std::vector<CDevPtr> *list : {&choice->enter, &choice->to_switch, &choice->running})
            list->erase(std::remove(list->begin(), list->end(), dev), list->end());
        if (std::find(choice->failed.begin(), choice->failed.end(), dev) != choice->failed.end())
            continue;
        const uint16_t code = i < codes.size() ? codes[i] : uint16_t(ERR_STATE_NOT_OK);
        choice->failed.push_back(dev);
        choice->fail_why.push_back({dev, code, how ? *how : sent ? AcqFailOf(code, true) : AcqFail::NotSent});
    }
}

// While it lives, the operator's Cancel in a wait of this thread withdraws cmds from job before the
// wait ends: the wait's own requests, which the Cancel takes out of the window, free places that
// would let one of cmds still queued go out after the Cancel, before its caller could withdraw it.
// Without a watch nothing can be cancelled, and nothing changes.
class WithdrawAtCancel : public CWaitWatch {
public:
    WithdrawAtCancel(CJob *job, const std::vector<CCmdPtr> &cmds) : m_job(job), m_cmds(cmds), m_inner(wait_watch_get())
    {
        if (m_inner)
            wait_watch_set(this);
    }
    ~WithdrawAtCancel() override
    {
        if (m_inner)
            wait_watch_set(m_inner);
    }
    WithdrawAtCancel(const WithdrawAtCancel &) = delete;
    WithdrawAtCancel &operator=(const WithdrawAtCancel &) = delete;
    bool OnWaitTick(const WaitWhat &what, uint64_t elapsed_ms) override
    {
        if (!m_inner->OnWaitTick(what, elapsed_ms))
            return false;
        for (const CCmdPtr &cmd : m_cmds)
            m_job->WithdrawCmd(cmd.get());
        return true;
    }
    void OnWaitEnd() override { m_inner->OnWaitEnd(); }

private:
    CJob *m_job;
    const std::vector<CCmdPtr> &m_cmds;
    CWaitWatch *m_inner;
};

// A switch of method under way: what its steps share.
struct ModeSwitch {
    int method;
    bool aviation;
    CGeoMeas *meas;
    CJob *job;
    bool poll_entered;
    // The methods and objects the stations measure with now: the choice makes the method's current.
    struct Before {
        CDevPtr dev;
        int method;
        CGeoAcqPtr acq;
    };
    std::vector<Before> before;
    EnterModeChoice choice;
    // The stations that acknowledged their switch: they have switched, whatever comes after.
    std::vector<CDevPtr> took_switch;

    bool Switches(const CDevPtr &dev) const
    {
        return std::find(choice.to_switch.begin(), choice.to_switch.end(), dev) != choice.to_switch.end();
    }
    bool Took(const CDevPtr &dev) const
    {
        return std::find(took_switch.begin(), took_switch.end(), dev) != took_switch.end();
    }
};

// A switch may empty what a run left on the station: fetched for that run first, from every
// station at once. A station that does not give it up is not switched and keeps the method it had.
// False when the operator cancelled.
bool FetchHeldBeforeSwitch(ModeSwitch &sw)
{
    std::vector<AcqFetchItem> items;
    std::vector<const ModeSwitch::Before *> fetched_for;
    for (const auto &b : sw.before) {
        if (sw.Switches(b.dev) && b.acq) {
            items.push_back({b.acq, std::nullopt, 0});
            fetched_for.push_back(&b);
        }
    }
    const bool fetched = AcqFetchHeldAll(&items);
    std::vector<CDevPtr> failed;
    std::vector<uint16_t> codes;
    for (size_t i = 0; i < items.size(); ++i) {
        if (fetched && items[i].outcome == 0)
            continue;
        failed.push_back(fetched_for[i]->dev);
        codes.push_back(fetched ? items[i].outcome : uint16_t(ERR_JOB_ABORTED));
        fetched_for[i]->dev->SetGeoType(fetched_for[i]->method);
    }
    LeaveOut(&sw.choice, failed, codes, false);
    return fetched;
}

// "switch board" to the stations whose reports differ, awaited together through the press. A
// switch withdrawn before it left was not sent: that station keeps its method.
void SendSwitches(ModeSwitch &sw, const CPress &press)
{
    const std::vector<CCmdPtr> switches = SendSwitchBoard(sw.choice.to_switch, sw.method, sw.aviation, sw.job);
    std::vector<bool> left, silent;
    const bool answered = press.WaitAll(sw.job, switches, &left, &silent);
    std::vector<CDevPtr> failed, unsent;
    std::vector<uint16_t> codes, unsent_codes;
    for (size_t i = 0; i < switches.size(); ++i) {
        const CCmdPtr &cmd = switches[i];
        const uint16_t outcome = silent[i]                      ? uint16_t(ERR_CMD_REQ_TIMEOUT)
                                 : !answered && !cmd->IsDone() ? uint16_t(ERR_JOB_ABORTED)
                                                               : cmd->GetOutcome();
        const bool never_left = !answered && outcome == ERR_JOB_ABORTED && !left[i];
        for (const auto &b : sw.before) {
            if (QString::fromStdString(b.dev->m_name) != cmd->GetTargetName())
                continue;
            if (outcome == 0) {
                sw.took_switch.push_back(b.dev);
            } else if (never_left) {
                b.dev->SetGeoType(b.method);
                unsent.push_back(b.dev);
                unsent_codes.push_back(outcome);
            } else {
                failed.push_back(b.dev);
                codes.push_back(outcome);
            }
        }
    }
    LeaveOut(&sw.choice, unsent, unsent_codes, false);
    LeaveOut(&sw.choice, failed, codes);
}

// The until-idle poll of the switched stations, only after their switches were answered: a poll
// sent beside the switch could be answered with the old method.
void PollSwitched(ModeSwitch &sw)
{
    std::vector<CDevPtr> failed;
    std::vector<uint16_t> codes;
    PollDevsUntilIdle(1, sw.choice.to_switch, GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM, &failed, &codes);
    LeaveOut(&sw.choice, failed, codes);
}

// "get device ini" to the stations that enter, then (poll_entered) the until-idle poll of those
// whose task does not go on. The descriptions sent, for the caller to withdraw on a cancel.
std::vector<CCmdPtr> DescribeEntered(ModeSwitch &sw)
{
    const std::vector<CCmdPtr> described = SendGetDeviceIni(sw.choice.enter, sw.method, sw.job);
    if (!sw.poll_entered)
        return described;
    std::vector<CDevPtr> settle;
    for (const CDevPtr &dev : sw.choice.enter) {
        if (std::find(sw.choice.running.begin(), sw.choice.running.end(), dev) == sw.choice.running.end())
            settle.push_back(dev);
    }
    std::vector<CDevPtr> failed;
    std::vector<uint16_t> codes;
    WithdrawAtCancel withdraw(sw.job, described);
    PollDevsUntilIdle(1, settle, GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM, &failed, &codes);
    LeaveOut(&sw.choice, failed, codes);
    return described;
}

// The operator cancelled: nothing is sent after it, and no station enters. One not sent its switch
// keeps the method it had; one that was follows what it reports.
EnterModeChoice CancelRest(ModeSwitch &sw, bool switches_sent)
{
    EnterModeChoice &choice = sw.choice;
    std::vector<CDevPtr> switched, cut, unsent;
    for (const CDevPtr &dev : choice.enter) {
        const bool sent = switches_sent && sw.Switches(dev);
        const bool took = sent && sw.Took(dev);
        (took ? switched : sent ? cut : unsent).push_back(dev);
    }
    for (const auto &b : sw.before) {
        if (!switches_sent && std::find(unsent.begin(), unsent.end(), b.dev) != unsent.end())
            b.dev->SetGeoType(b.method);
    }
    // A station that took its switch is told so: it measures in the new method now. One sent its
    // switch without an answer seen was cut off in a wait of the press; the others were sent
    // nothing.
    LeaveOut(&choice, switched, std::vector<uint16_t>(switched.size(), uint16_t(ERR_JOB_ABORTED)), true,
             AcqFail::Switched);
    LeaveOut(&choice, cut, std::vector<uint16_t>(cut.size(), uint16_t(ERR_JOB_ABORTED)));
    LeaveOut(&choice, unsent, std::vector<uint16_t>(unsent.size(), uint16_t(ERR_JOB_ABORTED)), false);
    // Those whose polls after the switch the Cancel cut short took it all the same.
    for (AcqDevFail &f : choice.fail_why) {
        if (f.how == AcqFail::Cancelled && sw.Took(f.dev))
            f.how = AcqFail::Switched;
    }
    return choice;
}

}  // namespace

EnterModeChoice SwitchDevsToMode(const std::vector<CDevPtr> &checked, int method, bool aviation, CGeoMeas *meas,
                                 CJob *job, bool poll_entered)
{
    ModeSwitch sw{method, aviation, meas, job, poll_entered, {}, {}, {}};
    for (const CDevPtr &dev : checked)
        sw.before.push_back({dev, dev->GetGeoType(), dev->GetGeoAcqCurrent()});
    CDevSwitchMarks marks;
    sw.choice = ChooseEnterModeDevs(checked, method, &marks);
    // Every step below is this press's: ahead of the periodic poll, and ended by a Cancel in any
    // of them.
    const CPress press;
    if (!FetchHeldBeforeSwitch(sw) || press.Cancelled())
        return CancelRest(sw, false);
    SendSwitches(sw, press);
    if (press.Cancelled())
        return CancelRest(sw, true);
    PollSwitched(sw);
    if (press.Cancelled())
        return CancelRest(sw, true);
    const std::vector<CCmdPtr> described = DescribeEntered(sw);
    if (press.Cancelled()) {
        // The descriptions are not awaited: one still queued behind the window would leave after
        // the Cancel.
        for (const CCmdPtr &cmd : described)
            job->WithdrawCmd(cmd.get());
        return CancelRest(sw, true);
    }
    // A switch that lets no station enter, or that is cancelled while their parameters are read,
    // leaves the measurement its stations and results.
    std::vector<CDevPtr> silent;
    if (meas && !sw.choice.enter.empty() && !LoadDevsToMeas(meas, sw.choice.enter, method, &silent))
        return CancelRest(sw, true);
    if (!silent.empty()) {
        // A station that fell silent as its parameters were read did not answer, as one silent in
        // an earlier step: it does not enter, and the measurement goes on without it.
        LeaveOut(&sw.choice, silent, std::vector<uint16_t>(silent.size(), uint16_t(ERR_CMD_REQ_TIMEOUT)));
        meas->ClearGeoAcqs();
        for (const CDevPtr &dev : sw.choice.enter) {
            if (const CGeoAcqPtr acq = dev->GetGeoAcq(method))
                meas->AddGeoAcq(acq);
        }
    }
    return sw.choice;
}

AcqRunReport StopDevTasks(const std::vector<CDevPtr> &devs)
{
    return AcqStop(devs);
}
