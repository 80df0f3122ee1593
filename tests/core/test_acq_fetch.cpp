// A press over many stations at field round trips while the main window's poll runs, as it does
// inside the progress window's waits: what a start or a switch of method asks of every station
// first is asked of all of them at once, ahead of the poll, so that every station that answers is
// started or switched (none left out behind the poll), a silent station is told once and costs the
// others nothing, and a Cancel at any moment of the press sends nothing after it and tells each
// station what happened to it.
#include "core/acq/acq_fetch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/enter_mode.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/field_station.h"
#include "sip_station.h"
#include "core/live_acq_station.h"
#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "sim/sim_acq.h"
#include "sim/sim_info.h"
#include "sim/sim_survey.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using Clock = std::chrono::steady_clock;

constexpr int kStations = 64;

// Short until-turned polls: the simulated stations turn at once.
AcqRunOpts QuickStart() { return AcqRunOpts::Start(20, 200); }
AcqRunOpts QuickStop() { return AcqRunOpts::Stop(20, 200); }

// The main window's 1 s poll of every listed station, as it runs inside the progress window's
// waits, and an operator who presses Cancel once the press has lasted cancel_ms.
struct PollWatch : CWaitWatch {
    explicit PollWatch(int64_t cancel_ms = -1) : cancel_ms(cancel_ms) { old = wait_watch_set(this); }
    ~PollWatch() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override
    {
        const uint64_t now = plat_mono_ms();
        if (now - last_poll_ms >= 1000) {
            Poll();
            last_poll_ms = now;
        }
        if (cancel_ms < 0 || elapsed_ms < uint64_t(cancel_ms))
            return false;
        if (!cancelled) {
            cancelled = true;
            cancelled_at = Clock::now();
        }
        return true;
    }
    void OnWaitEnd() override {}
    static void Poll()
    {
        PollDevInfo(CDevMgr::Instance(), CCmdsSent::Instance(), g_job_get_info, nullptr);
    }
    const int64_t cancel_ms;
    CWaitWatch *old = nullptr;
    uint64_t last_poll_ms = 0;
    bool cancelled = false;
    Clock::time_point cancelled_at;
};

class AcqFetchField : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (int i = 0; i < kStations; ++i)
            s_st.push_back(new core_test::FieldStation);
        std::vector<CDevPtr> devs;
        for (core_test::FieldStation *s : s_st) {
            s_found = s->Found();
            if (!s_found)
                return;
            devs.push_back(s->dev);
            s_meas.AddGeoAcq(s->acq);
        }
        CDevMgr::Instance()->SetDevList(devs);
    }
    static void TearDownTestSuite()
    {
        s_meas.ClearGeoAcqs();
        CDevMgr::Instance()->SetDevList({});
        for (core_test::FieldStation *s : s_st) {
            if (s->dev) {
                for (int m = 0; m < GEO_METHOD_NUM; ++m)
                    if (const CGeoAcqPtr a = s->dev->GetGeoAcq(m))
                        a->ClearDevCmds();
            }
            delete s;
        }
        s_st.clear();
    }
    void SetUp() override { ASSERT_TRUE(s_found); }
    void TearDown() override
    {
        for (core_test::FieldStation *s : s_st)
            s->SetRoundTrip(0, false);
        g_job_get_info->ClearCmds();
        ClearGeoAcqJob();
        EXPECT_TRUE(test_util::eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }

    // The first n stations ticked, the last silent of them silent, every station's replies after
    // delay_ms; the others stay listed and polled.
    static void Field(int n, int delay_ms, int silent)
    {
        for (int i = 0; i < kStations; ++i) {
            core_test::FieldStation &s = *s_st[size_t(i)];
            s.dev->m_checked = i < n ? 1 : 0;
            s.SetRoundTrip(delay_ms, i < n && i >= n - silent);
            s.Forget();
        }
    }
    static core_test::FieldStation &St(int i) { return *s_st[size_t(i)]; }

    static inline std::vector<core_test::FieldStation *> s_st;
    static inline bool s_found = false;
    static inline CGeoMeasSip s_meas;
};

struct Row {
    int n;
    int delay_ms;
    int silent;
};

std::string Label(const Row &r)
{
    return std::to_string(r.n) + " stations at " + std::to_string(r.delay_ms) + " ms, " + std::to_string(r.silent) +
           " silent";
}

// Every station that answers is started (and told as started), whatever the round trip and however
// many stations the poll keeps a request queued for; a silent station is told once as not sent,
// with no answer to its status ask, and receives nothing.
TEST_F(AcqFetchField, EveryAnsweringStationIsStartedWithThePollRunning)
{
    const Row rows[] = {{8, 0, 0}, {16, 100, 0}, {kStations, 250, 0}, {kStations, 100, 2}};
    for (const Row &row : rows) {
        SCOPED_TRACE(Label(row));
        Field(row.n, row.delay_ms, row.silent);
        AcqRunReport r;
        {
            PollWatch watch;
            // The poll has been running: a request is queued for every station when the press comes.
            PollWatch::Poll();
            CWaitStep step(QStringLiteral("激电采集"));
            r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
        }
        const int answering = row.n - row.silent;
        EXPECT_EQ(int(r.acked.size()), answering) << CAcqRun::StatusText("start", r).toStdString();
        EXPECT_EQ(int(r.done.size()), answering);
        EXPECT_EQ(int(r.fails.size()), row.silent) << CAcqRun::StatusText("start", r).toStdString();
        for (int i = 0; i < row.n; ++i) {
            const bool silent = i >= answering;
            EXPECT_EQ(St(i).Arrived(CMD_CODE_SIP_START).size(), silent ? 0u : 1u) << St(i).st.name;
        }
        for (const AcqDevFail &f : r.fails) {
            EXPECT_EQ(f.how, AcqFail::NotSent) << f.dev->m_name;
            EXPECT_EQ(f.code, ERR_CMD_REQ_TIMEOUT) << f.dev->m_name;
        }
        for (int i = row.n; i < kStations; ++i)
            EXPECT_TRUE(St(i).Arrived(CMD_CODE_SIP_START).empty()) << "an unticked station was started";
        Field(row.n, 0, 0);
        const AcqRunReport stop = SipRunStop(s_meas, QuickStop());
        EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
    }
}

// A start of one station (a self-check, as the KEL tasks, calibrations and the aviation survey's test
// start through the same fetch) while the main window polls every other station at a field round
// trip: each press starts the station.
TEST_F(AcqFetchField, AOneStationStartIsSentWhileEveryOtherStationIsPolled)
{
    Field(1, 250, 0);
    for (int i = 1; i < kStations; ++i)
        St(i).SetRoundTrip(250, false);
    const CGeoAcqPtr acq = St(0).acq;
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        const size_t before = St(0).Count(CMD_CODE_ACQ_START_SELF_CHECK);
        AcqRunReport r;
        {
            PollWatch watch;
            PollWatch::Poll();
            CWaitStep step(QStringLiteral("启动自检"));
            r = AcqStartAfterFetch(*acq, [&acq](const CDevPtr &, CCmdPtr *queued) {
                return acq->StartSelfCheck(false, queued);
            }, QuickStart());
        }
        EXPECT_EQ(r.acked.size(), 1u) << CAcqRun::StatusText("self-check", r).toStdString();
        EXPECT_EQ(St(0).Count(CMD_CODE_ACQ_START_SELF_CHECK), before + 1);
        St(0).SetRoundTrip(0, false);
        const AcqRunReport stop = AcqStop({St(0).dev}, QuickStop());
        EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
        St(0).SetRoundTrip(250, false);
    }
}

// The main window's switch of method over the same field: every station that answers is switched
// and enters; a silent one is left out as not sent.
TEST_F(AcqFetchField, EveryAnsweringStationIsSwitchedWithThePollRunning)
{
    const Row rows[] = {{16, 100, 0}, {kStations, 250, 0}, {kStations, 100, 2}};
    int method = GEO_MT;
    for (const Row &row : rows) {
        SCOPED_TRACE(Label(row));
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
    Field(kStations, 0, 0);
    std::vector<CDevPtr> all;
    for (int i = 0; i < kStations; ++i)
        all.push_back(St(i).dev);
    const EnterModeChoice back = SwitchDevsToMode(all, GEO_SIP, false, nullptr, g_job_get_info, false);
    EXPECT_EQ(int(back.enter.size()), kStations);
}

// A Cancel at any moment of a press (while the stations are asked, while the starts or switches
// wait, during the polls after them) sends nothing after it, and each station is told as what
// happened to it: started (or switched), not sent, or its answer not seen.
TEST_F(AcqFetchField, CancelSendsNothingAfterItAndTellsEachStation)
{
    constexpr int kN = 8;
    constexpr int kDelayMs = 200;
    const int moments[] = {60, 150, 350, 600, 900, 1400};
    // A frame that left just before the Cancel may be read by the station a little after it.
    constexpr auto kGrace = std::chrono::milliseconds(100);
    for (const bool switching : {false, true}) {
        for (const int at : moments) {
            SCOPED_TRACE(std::string(switching ? "switch" : "SIP start") + ", Cancel at " + std::to_string(at) +
                         " ms");
            Field(kN, kDelayMs, 0);
            const int code = switching ? CMD_CODE_SWITCH_BOARD : CMD_CODE_SIP_START;
            AcqRunReport r;
            EnterModeChoice choice;
            std::vector<CDevPtr> checked;
            for (int i = 0; i < kN; ++i)
                checked.push_back(St(i).dev);
            bool cancelled = false;
            Clock::time_point cancelled_at;
            {
                PollWatch watch(at);
                PollWatch::Poll();
                CWaitStep step(QStringLiteral("press"));
                if (switching)
                    choice = SwitchDevsToMode(checked, GEO_MT, false, nullptr, g_job_get_info, true);
                else
                    r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
                cancelled = watch.cancelled;
                cancelled_at = watch.cancelled_at;
            }
            ASSERT_TRUE(cancelled) << "the press ended before the Cancel";
            // Anything still on its way has arrived by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDelayMs));
            for (int i = 0; i < kN; ++i) {
                const std::vector<Clock::time_point> got = St(i).Arrived(code);
                for (const Clock::time_point &t : got)
                    EXPECT_LT(t, cancelled_at + kGrace) << St(i).st.name << " was sent after the Cancel";
                // What it is told.
                if (switching) {
                    const auto told = std::find_if(choice.fail_why.begin(), choice.fail_why.end(),
                                                   [&](const AcqDevFail &f) { return f.dev == St(i).dev; });
                    ASSERT_NE(told, choice.fail_why.end()) << St(i).st.name << " entered after a Cancel";
                    EXPECT_EQ(told->how, got.empty() ? AcqFail::NotSent : AcqFail::Cancelled) << St(i).st.name;
                } else {
                    const bool acked = std::find(r.acked.begin(), r.acked.end(), St(i).dev) != r.acked.end();
                    const auto told = std::find_if(r.fails.begin(), r.fails.end(),
                                                   [&](const AcqDevFail &f) { return f.dev == St(i).dev; });
                    if (got.empty()) {
                        EXPECT_FALSE(acked) << St(i).st.name;
                        ASSERT_NE(told, r.fails.end()) << St(i).st.name << " not sent, yet not told";
                        EXPECT_EQ(told->how, AcqFail::NotSent) << St(i).st.name;
                    } else {
                        EXPECT_TRUE(acked || (told != r.fails.end() && told->how == AcqFail::Cancelled))
                            << St(i).st.name << " was started, yet told " << int(told != r.fails.end());
                    }
                }
            }
            // Back where the next moment starts: every station idle in SIP.
            Field(kStations, 0, 0);
            if (switching) {
                const EnterModeChoice back = SwitchDevsToMode(checked, GEO_SIP, false, nullptr, g_job_get_info, true);
                EXPECT_EQ(int(back.enter.size()), kN);
            } else {
                const AcqRunReport stop = SipRunStop(s_meas, QuickStop());
                EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
            }
        }
    }
}

// A survey measured and stopped, its stations then gone over to KEL; the survey's entry again lets no
// station enter: every station refuses the switch, or the operator cancels while the stations are
// asked. The survey keeps its stations, rows, results and SRS.
TEST_F(AcqFetchField, ASwitchThatLetsNoStationEnterLeavesTheSurveyAsItWas)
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

}  // namespace
