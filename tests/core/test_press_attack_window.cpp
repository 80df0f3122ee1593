// Presses over a field with the main window's poll running, where stations fall silent: three
// listed, unticked stations whose polls are in flight during a start, and a ticked station that
// answers its status ask and then nothing more during a switch of method. Neither may hold the press
// of the answering stations beyond one poll time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cancel_at.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/enter_mode.h"
#include "sim/sim_survey.h"
#include "core/field_test.h"
#include "core/meas/sip_run.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using core_test::kFieldStations;
using Clock = std::chrono::steady_clock;

constexpr int kTicked = 8;
constexpr int kSilent = 3;
constexpr int kDelayMs = 100;

// The main window's poll, which comes due once every ticked station has received its status ask:
// the silent stations' polls then go out while the press is still under way.
struct PollWhenAsked : CWaitWatch {
    explicit PollWhenAsked(std::function<bool()> asked) : asked(std::move(asked)) { old = wait_watch_set(this); }
    ~PollWhenAsked() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t) override
    {
        if (!polled && asked()) {
            polled = true;
            PollWatch::Poll();
        }
        return false;
    }
    void OnWaitEnd() override {}
    std::function<bool()> asked;
    CWaitWatch *old = nullptr;
    bool polled = false;
};

TEST_F(FieldTest, SilentUntickedStationsPolledDuringAPressDoNotHoldIt)
{
    std::vector<CDevPtr> listed;
    for (int i = 0; i < kTicked; ++i)
        listed.push_back(St(i).dev);
    for (int i = kFieldStations - kSilent; i < kFieldStations; ++i)
        listed.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(listed);
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "three listed stations silent" : "every listed station answering");
        Field(kTicked, kDelayMs, 0);
        for (int i = kFieldStations - kSilent; i < kFieldStations; ++i)
            St(i).SetRoundTrip(kDelayMs, silent);
        AcqRunReport r;
        bool polled = false;
        const auto t0 = Clock::now();
        {
            PollWhenAsked watch([] {
                for (int i = 0; i < kTicked; ++i) {
                    const auto got = St(i).Every();
                    if (std::none_of(got.begin(), got.end(), [](const auto &e) { return e.first == CMD_CODE_GET_INFO; }))
                        return false;
                }
                return true;
            });
            CWaitStep step(QStringLiteral("激电采集"));
            r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
            polled = watch.polled;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_TRUE(polled) << "the poll never came during the press";
        EXPECT_EQ(int(r.acked.size()), kTicked) << CAcqRun::StatusText("start", r).toStdString();
        // Without the silent stations the press takes about a second and a half at this round trip;
        // a poll time-out spent behind their polls, which leave once every station was asked, is
        // the fault: such a press lasts longer than the time-out, however idle the machine.
        EXPECT_LT(ms, POLL_INFO_TIMEOUT_MS) << "the press of " << kTicked << " answering stations took " << ms
                                            << " ms";
        for (int i = 0; i < kFieldStations; ++i)
            St(i).SetRoundTrip(0, false);
        SipRunStop(s_meas, QuickStop());
    }
    std::vector<CDevPtr> all;
    for (int i = 0; i < kFieldStations; ++i)
        all.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(all);
}

using core_test::CancelAt;

// The main window's switch of method over three stations holding ground-resistance values not yet
// fetched; the middle one answers its status ask and then nothing more. It costs the switch one
// poll time-out, and the two others switch.
TEST_F(FieldTest, ASwitchIsNotHeldByAStationThatDropsOutAfterItsAsk)
{
    constexpr int kN = 3;
    sim::SurveyTiming timing;
    timing.block_ms = 40;
    timing.ground_res_ms = 60;
    std::vector<CDevPtr> devs;
    Field(kN, 0, 0);
    for (int i = 0; i < kN; ++i) {
        sim::survey_sip(St(i).acq_sim, timing, sim::SipGround{});
        AcqCommPrm prm = St(i).acq->GetCommPrm();
        std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
        prm.ch_sel_present = 1;
        St(i).acq->SetCommPrm(prm);
        devs.push_back(St(i).dev);
    }
    ASSERT_EQ(int(SwitchDevsToMode(devs, GEO_SIP, false, nullptr, g_job_get_info, true).enter.size()), kN);
    ASSERT_TRUE(SipRunStart(s_meas, SipStartKind::GroundRes, QuickStart()).Ok());
    ASSERT_TRUE(test_util::eventually([&] {
        for (int i = 0; i < kN; ++i) {
            core_test::ask_info(St(i).dev);
            if (!St(i).dev->IsTaskIdle() || !St(i).acq->NeedsHeldRet())
                return false;
        }
        return true;
    })) << "the stations never held values to fetch";
    auto asked = std::make_shared<std::atomic<bool>>(false);
    St(1).st.inst.set_hook([asked](const sim::Request &req, sim::Reply &reply) {
        if (!asked->load()) {
            if (req.frame.code == CMD_CODE_GET_INFO)
                asked->store(true);
            return false;
        }
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    EnterModeChoice choice;
    bool cancelled = false;
    {
        // One poll time-out for the silent station, not two.
        CancelAt cancel(core_test::kPressPatienceMs);
        CWaitStep step(QStringLiteral("进入测量模式"));
        choice = SwitchDevsToMode(devs, GEO_MT, false, nullptr, g_job_get_info, true);
        cancelled = cancel.cancelled;
    }
    EXPECT_FALSE(cancelled) << "the switch still waited for a station that answered nothing after its ask";
    for (int i : {0, 2}) {
        EXPECT_NE(std::find(choice.enter.begin(), choice.enter.end(), St(i).dev), choice.enter.end())
            << St(i).st.name << " answers everything, yet did not enter";
    }
    St(1).Hook();
    for (int i = 0; i < kN; ++i)
        St(i).st.inst.set_faults(sim::Faults());
    SwitchDevsToMode(devs, GEO_SIP, false, nullptr, g_job_get_info, true);
}

}  // namespace
