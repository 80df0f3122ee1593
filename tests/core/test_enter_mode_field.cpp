// The main window's switch of method over many stations at field round trips while its poll runs:
// what the switch asks of every station first is asked of all of them at once, ahead of the poll;
// every station that answers is switched and enters, a silent one is left out as not sent, and a
// switch that lets no station enter leaves the measurement its stations and results.
#include "core/enter_mode.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <string>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/field_test.h"
#include "core/global_jobs.h"
#include "core/live_acq_station.h"
#include "core/meas/sip_run.h"
#include "foundation/err.h"
#include "sim/sim_survey.h"
#include "sip_station.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldRow;
using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using core_test::kFieldStations;

// The main window's switch of method over the same field: every station that answers is switched
// and enters; a silent one is left out as not sent.
TEST_F(FieldTest, EveryAnsweringStationIsSwitchedWithThePollRunning)
{
    const FieldRow rows[] = {{16, 100, 0}, {kFieldStations, 250, 0}, {kFieldStations, 100, 2}};
    int method = GEO_MT;
    for (const FieldRow &row : rows) {
        SCOPED_TRACE(FieldLabel(row));
        // The last row's polls end first: a status its silent stations gave before they fell
        // silent, arriving once the switch began, would tell them answering, as any report after a
        // press began does.
        ASSERT_TRUE(test_util::eventually(
            [] {
                for (int i = 0; i < kFieldStations; ++i) {
                    if (IsDevBusyInJobs(St(i).dev->m_name))
                        return false;
                }
                return true;
            },
            std::chrono::milliseconds(2 * CMD_TX_TIMEOUT_MS)));
        Field(row.n, row.delay_ms, row.silent);
        std::vector<CDevPtr> checked;
        for (int i = 0; i < row.n; ++i)
            checked.push_back(St(i).dev);
        EnterModeChoice choice;
        {
            PollWatch watch;
            PollWatch::Poll();
            CWaitStep step(QStringLiteral("进入测量模式"));
            choice = SwitchDevsToMode(checked, method, false, nullptr, g_job_get_info, false);
        }
        const int answering = row.n - row.silent;
        EXPECT_EQ(int(choice.enter.size()), answering);
        EXPECT_EQ(int(choice.failed.size()), row.silent);
        for (const auto &why : choice.fail_why)
            EXPECT_EQ(why.how, AcqFail::NotSent) << why.dev->m_name;
        for (int i = 0; i < row.n; ++i) {
            const bool silent = i >= answering;
            EXPECT_EQ(St(i).Arrived(CMD_CODE_SWITCH_BOARD).size(), silent ? 0u : 1u) << St(i).st.name;
            if (!silent) {
                EXPECT_EQ(St(i).acq_sim.status().method, method) << St(i).st.name;
            }
        }
        // The silent ones are sent their switch on the next row's field, which they answer.
        method = method == GEO_MT ? GEO_SIP : GEO_MT;
    }
    // Back to SIP for the other tests.
    Field(kFieldStations, 0, 0);
    std::vector<CDevPtr> all;
    for (int i = 0; i < kFieldStations; ++i)
        all.push_back(St(i).dev);
    const EnterModeChoice back = SwitchDevsToMode(all, GEO_SIP, false, nullptr, g_job_get_info, false);
    EXPECT_EQ(int(back.enter.size()), kFieldStations);
}

// A survey measured and stopped, its stations then gone over to KEL; the survey's entry again lets no
// station enter: every station refuses the switch, or the operator cancels while the stations are
// asked. The survey keeps its stations, rows, results and SRS.
TEST_F(FieldTest, ASwitchThatLetsNoStationEnterLeavesTheSurveyAsItWas)
{
    int argc = 1;
    char arg0[] = "test_acq_fetch";
    char *argv[] = {arg0, nullptr};
    // The results are computed from the stations' signals, queued to this thread.
    QCoreApplication app(argc, argv);
    constexpr int kN = 3;
    Field(kN, 0, 0);
    CGeoMeasSip survey;
    std::vector<CDevPtr> devs;
    sim::SurveyTiming timing;
    timing.block_ms = 40;
    timing.sip_stacks = 3;
    for (int i = 0; i < kN; ++i) {
        survey.AddGeoAcq(St(i).acq);
        devs.push_back(St(i).dev);
        sim::survey_sip(St(i).acq_sim, timing, sim::SipGround{});
    }
    ASSERT_TRUE(SipRunStart(survey, SipStartKind::Sip, QuickStart()).Ok());
    CResult *res = survey.GetResult();
    ASSERT_TRUE(test_util::eventually([&] {
        for (int i = 0; i < kN; ++i)
            core_test::ask_info(St(i).dev);
        survey.PollResults(true);
        QCoreApplication::processEvents();
        for (int ch = 0; ch < res->GetChNum(); ++ch)
            if (res->GetResItem(ch, 0, 0).stat[RES_APP].count < timing.sip_stacks)
                return false;
        return res->GetChNum() > 0;
    }));
    ASSERT_TRUE(SipRunStop(survey, QuickStop()).Ok());
    const sip_test::RunView before = sip_test::ViewOf(survey);
    ASSERT_EQ(int(SwitchDevsToMode(devs, GEO_MT, false, nullptr, g_job_get_info, true).enter.size()), kN);

    struct Row {
        const char *what;
        bool refuse;
        int64_t cancel_ms;
    } rows[] = {{"every station refuses the switch", true, -1}, {"cancelled while the stations are asked", false, 100}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (int i = 0; i < kN; ++i) {
            const bool refuse = row.refuse;
            St(i).acq_sim.set_switch(sim::SwitchScript());
            sim::Faults f = St(i).st.inst.faults();
            f.code_delay_ms[CMD_CODE_GET_INFO] = row.cancel_ms > 0 ? 500 : 0;
            St(i).st.inst.set_faults(f);
            St(i).refuse_code = refuse ? CMD_CODE_SWITCH_BOARD : 0;
        }
        EnterModeChoice choice;
        {
            PollWatch watch(row.cancel_ms);
            CWaitStep step(QStringLiteral("进入测量模式"));
            choice = SwitchDevsToMode(devs, GEO_SIP, false, &survey, g_job_get_info, true);
        }
        for (int i = 0; i < kN; ++i) {
            St(i).refuse_code = 0;
            St(i).SetRoundTrip(0, false);
        }
        EXPECT_TRUE(choice.enter.empty());
        EXPECT_EQ(survey.GetGeoAcqCnt(), kN);
        EXPECT_TRUE(sip_test::ViewOf(survey) == before) << "the survey changed at an entry that let no station in";
    }
    EXPECT_EQ(int(SwitchDevsToMode(devs, GEO_SIP, false, nullptr, g_job_get_info, true).enter.size()), kN);
    survey.ClearGeoAcqs();
}

// The switches acknowledged, the operator cancels while the stations are still busy applying them:
// no station enters, and each is told it switched (it measures in the new method now), not that the
// wait was cancelled. A station whose switch was never answered is told the wait was cancelled.
TEST_F(FieldTest, ACancelledSwitchTellsTheStationsThatSwitchedAsSwitched)
{
    constexpr int kN = 6;
    constexpr int kDelayMs = 100;
    Field(kN, kDelayMs, 0);
    std::vector<CDevPtr> devs;
    for (int i = 0; i < kN; ++i) {
        devs.push_back(St(i).dev);
        sim::SwitchScript sw;
        sw.busy_ms = 6000;
        St(i).acq_sim.set_switch(sw);
    }
    // The last station holds its answer back until long after the Cancel.
    sim::Faults late = St(kN - 1).st.inst.faults();
    late.code_delay_ms[CMD_CODE_SWITCH_BOARD] = 3000;
    St(kN - 1).st.inst.set_faults(late);
    // The operator cancels once every other station has answered its switch.
    struct CancelAfterSwitches : CWaitWatch {
        CancelAfterSwitches() { old = wait_watch_set(this); }
        ~CancelAfterSwitches() override { wait_watch_set(old); }
        bool OnWaitTick(const WaitWhat &, uint64_t) override
        {
            const auto now = std::chrono::steady_clock::now();
            bool all = true;
            for (int i = 0; i < kN - 1 && all; ++i) {
                const auto got = St(i).Arrived(CMD_CODE_SWITCH_BOARD);
                all = !got.empty() && now - got.front() >= std::chrono::milliseconds(kDelayMs + 400);
            }
            cancelled = cancelled || all;
            return cancelled;
        }
        void OnWaitEnd() override {}
        bool cancelled = false;
        CWaitWatch *old = nullptr;
    };
    EnterModeChoice choice;
    {
        CancelAfterSwitches cancel;
        CWaitStep step(QStringLiteral("进入测量模式"));
        choice = SwitchDevsToMode(devs, GEO_MT, false, nullptr, g_job_get_info, true);
        ASSERT_TRUE(cancel.cancelled);
    }
    EXPECT_TRUE(choice.enter.empty());
    ASSERT_EQ(int(choice.fail_why.size()), kN);
    for (const AcqDevFail &f : choice.fail_why) {
        const bool last = f.dev == St(kN - 1).dev;
        EXPECT_EQ(int(f.how), int(last ? AcqFail::Cancelled : AcqFail::Switched))
            << f.dev->m_name << ": " << CAcqRun::ReasonText(f).toStdString();
    }
    for (int i = 0; i < kN; ++i) {
        St(i).acq_sim.set_switch(sim::SwitchScript());
        St(i).st.inst.set_faults(sim::Faults());
    }
    EXPECT_TRUE(test_util::eventually([&] {
        return int(SwitchDevsToMode(devs, GEO_SIP, false, nullptr, g_job_get_info, true).enter.size()) == kN;
    }));
}

}  // namespace
