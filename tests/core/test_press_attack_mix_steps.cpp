// Presses over part of a listed field, where one station falls silent at a drawn step of the press:
// as it is asked what it holds before a start, at the start, in the polls after the start, as its
// blocks are fetched after a stop, as its parameters are read after a switch. Whichever step it
// falls silent in, it costs the press one poll time-out (the rest of the press's work aside), it is
// told as not answering, and the stations that answer are started, stopped or switched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/cmd_tx_get_info.h"
#include "core/enter_mode.h"
#include "core/field_test.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "sim/sim_survey.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldStation;
using core_test::FieldTest;
using core_test::PollWatch;
using Clock = std::chrono::steady_clock;

constexpr int kListed = 16;
constexpr int kTurnPollMs = 250;
constexpr int kTurnPolls = 16;

// The steps of a press a station may fall silent in, and the request it answers nothing from; or
// the station out of reach before the press (discovery finds it no more, its connection closed).
enum class Step {
    AskBeforeStart,
    Start,
    PollsAfterStart,
    FetchAfterStop,
    FetchAfterStopCancelled,  // and the operator cancels a drawn moment after it fell silent
    ParamReadAfterSwitch,
    OutOfReachAtStart,
};

const char *Name(Step s)
{
    switch (s) {
    case Step::AskBeforeStart: return "the ask before a start";
    case Step::Start: return "the start";
    case Step::PollsAfterStart: return "the polls after a start";
    case Step::FetchAfterStop: return "the fetch after a stop";
    case Step::FetchAfterStopCancelled: return "the fetch after a stop, then a Cancel";
    case Step::OutOfReachAtStart: return "out of reach before a start";
    case Step::ParamReadAfterSwitch: return "the parameter read after a switch";
    }
    return "?";
}

struct Draw {
    Step step;
    int ticked;
    int delay_ms;
    int silent;  // the ticked station that falls silent
    int cancel_after_ms = 0;  // FetchAfterStopCancelled: from its falling silent to the Cancel
};

// The operator's patience: one poll time-out for the silent station, and a margin for the press's
// own steps on a loaded machine (several times their idle second or two) that a press costing a
// second time-out exceeds. VEXA_PRESS_MIX_PATIENCE_MS takes its place.
constexpr int64_t kStepsMs = POLL_INFO_TIMEOUT_MS;
int64_t DrawPatience()
{
    const char *env = std::getenv("VEXA_PRESS_MIX_PATIENCE_MS");
    return env && *env ? std::atoll(env) : int64_t(POLL_INFO_TIMEOUT_MS) + kStepsMs;
}
static_assert(2 * POLL_INFO_TIMEOUT_MS + kStepsMs < CMD_TX_TIMEOUT_MS / 2,
              "the operator's patience must tell a time-out from an overtime");

// The station answers as the field's until it receives a request of code (after one of after, when
// given), from which one on it answers nothing. fell tells that it did.
void SilentFrom(FieldStation &s, int code, int after, std::shared_ptr<std::atomic<bool>> fell)
{
    auto armed = std::make_shared<std::atomic<bool>>(after < 0);
    s.st.inst.set_hook([&s, code, after, fell, armed](const sim::Request &req, sim::Reply &reply) {
        s.Note(req);
        if (int(req.frame.code) == after)
            armed->store(true);
        if (armed->load() && int(req.frame.code) == code)
            fell->store(true);
        if (!fell->load())
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
}

// The operator who presses Cancel a drawn time after the station fell silent; the main window's
// poll and the patience are PollWatch's.
struct CancelAfterFall : PollWatch {
    CancelAfterFall(std::shared_ptr<std::atomic<bool>> fell, uint64_t after_ms)
        : PollWatch(DrawPatience()), fell(std::move(fell)), after_ms(after_ms)
    {
    }
    bool OnWaitTick(const WaitWhat &what, uint64_t elapsed_ms) override
    {
        if (PollWatch::OnWaitTick(what, elapsed_ms))
            return true;
        if (!fell->load())
            return false;
        const uint64_t now = plat_mono_ms();
        if (fell_ms == 0)
            fell_ms = now;
        if (now - fell_ms < after_ms)
            return false;
        pressed = true;
        return true;
    }
    std::shared_ptr<std::atomic<bool>> fell;
    const uint64_t after_ms;
    uint64_t fell_ms = 0;
    bool pressed = false;
};

// Out of reach: discovery finds the station no more and its connection is closed, until the centre
// shows it offline.
bool SetReachable(FieldStation &s, bool reachable)
{
    sim::Faults f = s.st.inst.faults();
    f.discovery_silent = !reachable;
    s.st.inst.set_faults(f);
    if (!reachable)
        s.st.inst.close_connections();
    return test_util::eventually([&s, reachable] { return s.dev->IsOnline() == reachable; },
                                 std::chrono::milliseconds(4 * POLL_INFO_TIMEOUT_MS));
}

class PressSteps : public FieldTest {
protected:
    void Listed()
    {
        std::vector<CDevPtr> listed;
        for (int i = 0; i < kListed; ++i)
            listed.push_back(St(i).dev);
        CDevMgr::Instance()->SetDevList(listed);
    }
    // Every station answering at once with the field's hook, the first ticked ones ticked and idle
    // in SIP, nothing in flight.
    void Settle(int ticked)
    {
        // Every station a draw before started is stopped first, ticked or not now: one left running
        // would go on making blocks that this draw's stop then fetches, which is not this draw's
        // silent station's cost.
        for (int i = 0; i < core_test::kFieldStations; ++i) {
            St(i).Hook();
            St(i).SetRoundTrip(0, false);
            St(i).dev->m_checked = 1;
            if (St(i).st.inst.faults().discovery_silent)
                ASSERT_TRUE(SetReachable(St(i), true)) << St(i).st.name << " never came back in reach";
        }
        SipRunStop(s_meas, core_test::QuickStop());
        for (int i = 0; i < core_test::kFieldStations; ++i)
            St(i).dev->m_checked = i < ticked ? 1 : 0;
        std::vector<CDevPtr> devs;
        for (int i = 0; i < ticked; ++i)
            devs.push_back(St(i).dev);
        SwitchDevsToMode(devs, GEO_SIP, false, nullptr, g_job_get_info, true);
        SipRunStop(s_meas, core_test::QuickStop());
        ASSERT_TRUE(test_util::eventually(
            [] {
                for (int i = 0; i < kListed; ++i) {
                    if (IsDevBusyInJobs(St(i).dev->m_name))
                        return false;
                }
                return true;
            },
            std::chrono::milliseconds(2 * CMD_TX_TIMEOUT_MS)))
            << "a request of the draw before never ended";
    }
};

TEST_F(PressSteps, AStationFallingSilentAtADrawnStepCostsOnePollTimeOut)
{
    const char *env = std::getenv("VEXA_PRESS_MIX_SEED");
    const uint32_t seed = env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_PRESS_MIX_SEED draws it again)");
    std::printf("seed %u\n", seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char *n_env = std::getenv("VEXA_PRESS_MIX_DRAWS");
    std::vector<Step> steps = {Step::AskBeforeStart,          Step::Start,
                               Step::PollsAfterStart,         Step::FetchAfterStop,
                               Step::FetchAfterStopCancelled, Step::ParamReadAfterSwitch,
                               Step::OutOfReachAtStart};
    const int draws = n_env && *n_env ? std::atoi(n_env) : int(steps.size());
    Listed();
    // The stations measure a ground: a start grows blocks the fetch after a stop takes.
    sim::SurveyTiming timing;
    timing.block_ms = 40;
    for (int i = 0; i < kListed; ++i)
        sim::survey_sip(St(i).acq_sim, timing, sim::SipGround{});
    // A switch reads the parameters of stations the centre has not read yet: unlisted stations
    // untouched so far, a fresh few for each such draw.
    int fresh = kListed;
    // Every step once in the first draws, in a drawn order; drawn at will after them.
    std::shuffle(steps.begin(), steps.end(), rng);
    const int trips[] = {0, 20, 100};
    for (int k = 0; k < draws; ++k) {
        Draw d;
        d.step = k < int(steps.size()) ? steps[size_t(k)] : steps[size_t(pick(0, int(steps.size()) - 1))];
        d.ticked = pick(2, 8);
        d.delay_ms = trips[pick(0, 2)];
        if (d.step == Step::ParamReadAfterSwitch && fresh + d.ticked > core_test::kFieldStations)
            d.step = Step::Start;
        d.silent = pick(0, d.ticked - 1);
        // Before the silent station's cut, or after it while the others' blocks are still fetched.
        d.cancel_after_ms = pick(0, POLL_INFO_TIMEOUT_MS + 1000);
        // The stations of the press, in the order they are ticked.
        std::vector<int> at;
        const int first = d.step == Step::ParamReadAfterSwitch ? fresh : 0;
        for (int i = 0; i < d.ticked; ++i)
            at.push_back(first + i);
        if (d.step == Step::ParamReadAfterSwitch)
            fresh += d.ticked;
        const std::string label = std::string("draw ") + std::to_string(k) + ": silent in " + Name(d.step) +
                                  ", station " + std::to_string(at[size_t(d.silent)]) + " of " + std::to_string(d.ticked) +
                                  " ticked, " + std::to_string(d.delay_ms) + " ms round trip" +
                                  (d.step == Step::FetchAfterStopCancelled
                                       ? ", the Cancel " + std::to_string(d.cancel_after_ms) + " ms after it fell silent"
                                       : std::string());
        SCOPED_TRACE(label);
        std::printf("%s\n", label.c_str());
        Settle(d.step == Step::ParamReadAfterSwitch ? 0 : d.ticked);
        if (HasFatalFailure())
            return;
        std::vector<CDevPtr> ticked;
        for (int i : at)
            ticked.push_back(St(i).dev);
        // What a stop stands on: a run under way with blocks to fetch. The stations a switch reads
        // the parameters of are listed with the others for it.
        const bool stop = d.step == Step::FetchAfterStop || d.step == Step::FetchAfterStopCancelled;
        if (stop) {
            ASSERT_TRUE(SipRunStart(s_meas, SipStartKind::Sip, core_test::QuickStart()).Ok());
            // The station that falls silent holds blocks the centre has seen and not fetched, or
            // the stop would have nothing to ask it for.
            const CDevPtr falls = St(at[size_t(d.silent)]).dev;
            ASSERT_TRUE(test_util::eventually([&falls] {
                PollWatch::Poll();
                const CGeoAcqPtr acq = falls->GetGeoAcq(GEO_SIP);
                const std::shared_ptr<CBoard> board = acq ? acq->GetBoard() : nullptr;
                return board && acq->NeedGetSpect(board->GetChCnt(), s_meas.GetFreqNum(), s_meas.GetHarmNum());
            })) << St(at[size_t(d.silent)]).st.name << " never held a block to fetch";
        } else if (d.step == Step::ParamReadAfterSwitch) {
            std::vector<CDevPtr> listed = ticked;
            for (int i = 0; i < kListed; ++i)
                listed.push_back(St(i).dev);
            CDevMgr::Instance()->SetDevList(listed);
            for (int i : at)
                ASSERT_FALSE(St(i).dev->GetGeoAcq(GEO_SIP)->IsParamKnown()) << St(i).st.name << " read before";
        }
        for (int i = 0; i < kListed; ++i) {
            St(i).SetRoundTrip(d.delay_ms, false);
            St(i).Forget();
        }
        for (int i : at)
            St(i).SetRoundTrip(d.delay_ms, false);
        auto fell = std::make_shared<std::atomic<bool>>(false);
        FieldStation &v = St(at[size_t(d.silent)]);
        switch (d.step) {
        case Step::AskBeforeStart: SilentFrom(v, CMD_CODE_GET_INFO, -1, fell); break;
        case Step::Start: SilentFrom(v, CMD_CODE_SIP_START, -1, fell); break;
        case Step::PollsAfterStart: SilentFrom(v, CMD_CODE_GET_INFO, CMD_CODE_SIP_START, fell); break;
        case Step::FetchAfterStop:
        case Step::FetchAfterStopCancelled: SilentFrom(v, CMD_CODE_ACQ_GET_SPECT, CMD_CODE_TASK_STOP, fell); break;
        case Step::ParamReadAfterSwitch: SilentFrom(v, CMD_CODE_SIP_GET_PARAM, -1, fell); break;
        case Step::OutOfReachAtStart:
            ASSERT_TRUE(SetReachable(v, false)) << v.st.name << " never went out of reach";
            fell->store(true);
            break;
        }
        AcqRunReport r;
        EnterModeChoice choice;
        CGeoMeasSip meas;
        bool cancelled = false;
        bool pressed = false;
        const auto t0 = Clock::now();
        {
            std::unique_ptr<PollWatch> watch;
            CancelAfterFall *op = nullptr;
            if (d.step == Step::FetchAfterStopCancelled) {
                auto w = std::make_unique<CancelAfterFall>(fell, uint64_t(d.cancel_after_ms));
                op = w.get();
                watch = std::move(w);
            } else {
                watch = std::make_unique<PollWatch>(DrawPatience());
            }
            CWaitStep step(QStringLiteral("press"));
            if (stop)
                r = SipRunStop(s_meas, AcqRunOpts::Stop(kTurnPollMs, kTurnPolls));
            else if (d.step == Step::ParamReadAfterSwitch)
                choice = SwitchDevsToMode(ticked, GEO_SIP, false, &meas, g_job_get_info, true);
            else if (d.step == Step::OutOfReachAtStart)
                r = s_meas.StartAll(AcqRunOpts::Start(kTurnPollMs, kTurnPolls));  // the CSAMT dialog's start
            else
                r = SipRunStart(s_meas, SipStartKind::Sip, AcqRunOpts::Start(kTurnPollMs, kTurnPolls));
            cancelled = watch->cancelled;
            pressed = op != nullptr && op->pressed;
        }
        const double press_s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("  press %.2f s%s%s\n", press_s, cancelled ? " (the operator gave up)" : "",
                    pressed ? " (cancelled as drawn)" : "");
        ASSERT_TRUE(fell->load()) << v.st.name << " never reached the step it falls silent in";
        EXPECT_FALSE(cancelled) << "the operator waited " << DrawPatience() << " ms (one poll time-out and the "
                                << "press's steps) and cancelled";
        if (d.step == Step::FetchAfterStopCancelled) {
            // Every station took its stop. The silent one is told not answering, or cancelled when
            // the Cancel came before its cut; any other is told at most that the Cancel left its
            // blocks on it.
            for (int i = 0; i < d.ticked; ++i) {
                FieldStation &s = St(at[size_t(i)]);
                EXPECT_NE(std::find(r.acked.begin(), r.acked.end(), s.dev), r.acked.end())
                    << s.st.name << " took its stop, yet is not told so";
            }
            for (const AcqDevFail &f : r.fails) {
                const bool ok = f.how == AcqFail::Cancelled || (f.dev == v.dev && f.how == AcqFail::NoAnswer);
                EXPECT_TRUE(ok) << f.dev->m_name << ": " << CAcqRun::ReasonText(f).toStdString();
            }
            continue;
        }
        // The silent station is told as not answering; every other one did what the press asked.
        std::vector<AcqDevFail> fails = d.step == Step::ParamReadAfterSwitch ? choice.fail_why : r.fails;
        const auto told =
            std::find_if(fails.begin(), fails.end(), [&v](const AcqDevFail &f) { return f.dev == v.dev; });
        ASSERT_NE(told, fails.end()) << v.st.name << " fell silent, yet is not told";
        EXPECT_EQ(told->code, uint16_t(ERR_CMD_REQ_TIMEOUT)) << CAcqRun::ReasonText(*told).toStdString();
        // Asked what it holds, it was sent no start: told so, for the lack of an answer.
        EXPECT_EQ(told->how, d.step == Step::AskBeforeStart ? AcqFail::NotSent : AcqFail::NoAnswer)
            << CAcqRun::ReasonText(*told).toStdString();
        const std::vector<CDevPtr> &ok = d.step == Step::ParamReadAfterSwitch ? choice.enter : r.acked;
        for (int i = 0; i < d.ticked; ++i) {
            if (i == d.silent)
                continue;
            FieldStation &s = St(at[size_t(i)]);
            EXPECT_NE(std::find(ok.begin(), ok.end(), s.dev), ok.end())
                << s.st.name << " answers everything, yet is not told done";
        }
        if (d.step == Step::ParamReadAfterSwitch) {
            EXPECT_EQ(std::find(ok.begin(), ok.end(), v.dev), ok.end()) << "the silent station entered";
            for (int i = 0; i < meas.GetGeoAcqCnt(); ++i)
                EXPECT_NE(meas.GetGeoAcq(i)->GetDev(), v.dev) << "the silent station is in the measurement";
            meas.ClearGeoAcqs();
            v.Hook();
            Listed();
        }
    }
    Settle(0);
    std::vector<CDevPtr> all;
    for (int i = 0; i < core_test::kFieldStations; ++i)
        all.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(all);
}

}  // namespace
