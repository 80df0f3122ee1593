// Presses over a field of simulated stations at a field round trip, at the moments the operator's
// Cancel can come and with stations that have gone silent while listed: a Cancel ends the press
// there (nothing reaches a station after it, no station enters a method), a station that took its
// start is told as started whatever was cancelled after it, and a silent station costs the press one
// poll time-out, whichever step it is first asked in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/enter_mode.h"
#include "core/field_station.h"
#include "core/field_test.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/live_acq_station.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "sim/sim_instrument.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using Clock = std::chrono::steady_clock;

constexpr int kStations = 16;

// The operator, who presses Cancel once when cancel_when first holds (looked at after each slice
// of a wait), and never when it is null.
struct CancelWhen : CWaitWatch {
    explicit CancelWhen(std::function<bool()> when) : when(std::move(when)) { old = wait_watch_set(this); }
    ~CancelWhen() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t) override
    {
        if (!cancelled && when && when()) {
            cancelled = true;
            cancelled_ms = plat_mono_ms();
        }
        return cancelled;
    }
    void OnWaitEnd() override {}
    std::function<bool()> when;
    CWaitWatch *old = nullptr;
    bool cancelled = false;
    uint64_t cancelled_ms = 0;
};

class AcqPress : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (int i = 0; i < kStations; ++i)
            s_st.push_back(new core_test::FieldStation);
        s_found = Fresh();
    }
    static void TearDownTestSuite()
    {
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
        for (core_test::FieldStation *s : s_st) {
            s->SetRoundTrip(0, false);
            s->st.inst.set_faults(sim::Faults());
        }
        g_job_get_info->ClearCmds();
        ClearGeoAcqJob();
        EXPECT_TRUE(test_util::eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }

    // New station objects for every station, as a centre started again builds them: their boards
    // lack the device description and their parameters are not known.
    static bool Fresh()
    {
        std::vector<CDevPtr> devs;
        for (core_test::FieldStation *s : s_st) {
            if (!s->Found())
                return false;
            devs.push_back(s->dev);
        }
        CDevMgr::Instance()->SetDevList(devs);
        return true;
    }
    // The first n stations answer after delay_ms, the last silent of them not at all.
    static void Field(int n, int delay_ms, int silent)
    {
        for (int i = 0; i < kStations; ++i) {
            core_test::FieldStation &s = *s_st[size_t(i)];
            s.SetRoundTrip(delay_ms, i < n && i >= n - silent);
            s.Forget();
        }
    }
    static core_test::FieldStation &St(int i) { return *s_st[size_t(i)]; }
    static std::vector<CDevPtr> Devs(int n)
    {
        std::vector<CDevPtr> out;
        for (int i = 0; i < n; ++i)
            out.push_back(St(i).dev);
        return out;
    }
    // How many requests of code the first n stations have received.
    static int Received(int n, int code)
    {
        int count = 0;
        for (int i = 0; i < n; ++i) {
            for (const auto &e : St(i).Every())
                count += e.first == code ? 1 : 0;
        }
        return count;
    }
    // Every request to the first n stations has ended (answered, cancelled or timed out): each one
    // written has been seen, and none is left queued to go out later.
    static bool Ended(int n)
    {
        return test_util::eventually([n] {
            for (int i = 0; i < n; ++i) {
                if (IsDevBusyInJobs(St(i).dev->m_name))
                    return false;
            }
            return CCmdsSent::Instance()->GetSentCnt() == 0;
        });
    }
    // Kept for the program's life: a command a press let go of may end after its test.
    static core_test::Writes &Written()
    {
        static core_test::Writes w;
        return w;
    }
    static std::string Lines(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const std::string &l : lines)
            text += l + "\n";
        return text;
    }

    static inline std::vector<core_test::FieldStation *> s_st;
    static inline bool s_found = false;
};

// The main window's switch of method over stations just found (their boards not yet described, their
// parameters not known), cancelled while the switches wait, while the switched stations are polled
// until idle and their boards described, or while their parameters are read: no request reaches a
// station after the Cancel, no station enters, each is told switched when it took its switch,
// cancelled when its answer had not come, and not sent when it received none, and the survey keeps
// the stations it had.
TEST_F(AcqPress, ASwitchCancelledAfterTheSwitchesSendsNothingMoreAndLetsNoStationIn)
{
    struct Row {
        const char *what;
        int code;  // the Cancel comes once a station has received a request of this code
        bool named;  // the caller names the step (the main window does); the switch is one press either way
        // The requests of the step the Cancel comes in (the descriptions are not awaited: the
        // stations' settle poll, or the parameters' reading, is).
        std::set<int> step;
    } rows[] = {
        {"cancelled while the switches wait", CMD_CODE_SWITCH_BOARD, true, {CMD_CODE_SWITCH_BOARD}},
        {"cancelled while the boards are described", CMD_CODE_GET_DEVICE_INI, true,
         {CMD_CODE_GET_INFO, CMD_CODE_SIP_GET_PARAM}},
        {"cancelled while the parameters are read", CMD_CODE_SIP_GET_PARAM, true, {CMD_CODE_SIP_GET_PARAM}},
        {"cancelled while the switches wait, no step named", CMD_CODE_SWITCH_BOARD, false, {CMD_CODE_SWITCH_BOARD}},
        {"cancelled while the boards are described, no step named", CMD_CODE_GET_DEVICE_INI, false,
         {CMD_CODE_GET_INFO, CMD_CODE_SIP_GET_PARAM}},
    };
    core_test::Writes &writes = Written();
    writes.Install(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(Fresh());
        Field(kStations, 0, 0);
        ASSERT_EQ(int(SwitchDevsToMode(Devs(kStations), GEO_MT, false, nullptr, g_job_get_info, false).enter.size()),
                  kStations);
        ASSERT_TRUE(Fresh());
        Field(kStations, 200, 0);
        writes.Clear();
        // The survey the operator measured before, on the first stations.
        CGeoMeasSip survey;
        for (int i = 0; i < 4; ++i)
            survey.AddGeoAcq(St(i).acq);
        EnterModeChoice choice;
        uint64_t cancelled_ms = 0, ended_ms = 0;
        {
            CancelWhen cancel([&] { return Received(kStations, row.code) > 0; });
            std::unique_ptr<CWaitStep> step;
            if (row.named)
                step = std::make_unique<CWaitStep>(QStringLiteral("进入测量模式"));
            choice = SwitchDevsToMode(Devs(kStations), GEO_SIP, false, &survey, g_job_get_info, true);
            ended_ms = plat_mono_ms();
            ASSERT_TRUE(cancel.cancelled) << "the switch ended before the Cancel";
            cancelled_ms = cancel.cancelled_ms;
        }
        ASSERT_TRUE(Ended(kStations));
        const std::vector<std::string> late = writes.Late(cancelled_ms, ended_ms, row.step);
        EXPECT_TRUE(late.empty()) << late.size() << " requests were written after the Cancel:\n" << Lines(late);
        EXPECT_TRUE(choice.enter.empty()) << choice.enter.size() << " stations entered after the Cancel";
        EXPECT_EQ(int(choice.fail_why.size()), kStations) << "each station is told what happened to it";
        for (const AcqDevFail &f : choice.fail_why) {
            const auto st = std::find_if(s_st.begin(), s_st.end(),
                                         [&f](const core_test::FieldStation *s) { return s->dev == f.dev; });
            ASSERT_NE(st, s_st.end());
            // Sent its switch as the centre wrote it; the station then receives it.
            const bool switched = writes.Sent(CMD_CODE_SWITCH_BOARD, f.dev->m_name);
            if (switched) {
                EXPECT_TRUE(test_util::eventually([&] {
                    const auto got = (*st)->Every();
                    return std::any_of(got.begin(), got.end(),
                                       [](const auto &e) { return e.first == CMD_CODE_SWITCH_BOARD; });
                })) << f.dev->m_name << " was written its switch, which never arrived";
            }
            // Once the switches have all been answered (the boards described, the parameters
            // read), every station that received one took it and is told switched; while they wait,
            // one whose answer has not come is told cancelled.
            const bool answered = row.code != CMD_CODE_SWITCH_BOARD;
            if (switched && !answered)
                EXPECT_TRUE(f.how == AcqFail::Switched || f.how == AcqFail::Cancelled)
                    << f.dev->m_name << " was switched, then the Cancel came: " << CAcqRun::ReasonText(f).toStdString();
            else
                EXPECT_EQ(f.how, switched ? AcqFail::Switched : AcqFail::NotSent)
                    << f.dev->m_name << (switched ? " was switched" : " was not sent its switch")
                    << ", then the Cancel came";
            if (!switched) {
                EXPECT_EQ(f.dev->GetGeoType(), GEO_MT) << f.dev->m_name << " keeps the method it had";
            }
        }
        EXPECT_EQ(survey.GetGeoAcqCnt(), 4) << "the survey's stations changed at a cancelled switch";
        survey.ClearGeoAcqs();
    }
    writes.Install(false);
    // Back to SIP for the other tests.
    Field(kStations, 0, 0);
    SwitchDevsToMode(Devs(kStations), GEO_SIP, false, nullptr, g_job_get_info, true);
}

// Stations already in the method enter without a switch; two of them went silent while listed. The
// switch leaves them out once, as not answering, and costs one poll time-out for them, not the
// overtime of a command (60 s): the operator who waits a quarter of a minute never has to cancel.
TEST_F(AcqPress, SilentStationsAlreadyInTheMethodCostTheSwitchOnePollTimeout)
{
    constexpr int kN = 8;
    constexpr int kSilent = 2;
    Field(kN, 0, 0);
    ASSERT_EQ(int(SwitchDevsToMode(Devs(kN), GEO_SIP, false, nullptr, g_job_get_info, true).enter.size()), kN);
    // Their last reports show them idle in SIP on the board of its object: nothing to switch.
    for (int i = 0; i < kN; ++i) {
        core_test::ask_info(St(i).dev);
        ASSERT_FALSE(St(i).dev->NeedModeSwitch(GEO_SIP)) << St(i).st.name;
    }
    Field(kN, 100, kSilent);
    const auto t0 = Clock::now();
    EnterModeChoice choice;
    bool cancelled = false;
    {
        CancelWhen cancel([&t0] {
            return Clock::now() - t0 > std::chrono::milliseconds(core_test::kPressPatienceMs);
        });
        CWaitStep step(QStringLiteral("进入测量模式"));
        choice = SwitchDevsToMode(Devs(kN), GEO_SIP, false, nullptr, g_job_get_info, true);
        cancelled = cancel.cancelled;
    }
    EXPECT_FALSE(cancelled) << "the switch still waited for the silent stations "
                            << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count()
                            << " s after the press";
    EXPECT_EQ(int(choice.enter.size()), kN - kSilent);
    ASSERT_EQ(int(choice.fail_why.size()), kSilent);
    for (const AcqDevFail &f : choice.fail_why) {
        EXPECT_EQ(f.how, AcqFail::NoAnswer) << f.dev->m_name;
        EXPECT_EQ(f.code, ERR_CMD_REQ_TIMEOUT) << f.dev->m_name;
    }
}

// A start or a stop every station acknowledges, cancelled while the polls after it wait for the
// stations to turn (their status replies are slow): each station took its request and runs it (or
// has stopped), so it is told as what it did, not as a failure of the press; the report says the
// press was cancelled, and nothing reaches a station after the Cancel (a stop fetches no last blocks
// then). The survey's starts, a one-station start (the self-check, as the KEL tasks, calibrations and
// the aviation survey's test go) and the survey's stop; each with the step named by its dialog and
// without one (a press is one activity by itself).
TEST_F(AcqPress, AStationThatTookItsStartIsToldStartedWhenTheCancelComesAfter)
{
    constexpr int kN = 3;
    Written().Install(true);
    Field(kN, 0, 0);
    ASSERT_EQ(int(SwitchDevsToMode(Devs(kN), GEO_SIP, false, nullptr, g_job_get_info, true).enter.size()), kN);
    CGeoMeasSip survey;
    for (int i = 0; i < kN; ++i) {
        survey.AddGeoAcq(St(i).acq);
        St(i).dev->m_checked = 1;
    }
    enum class Press { SipStart, SelfPotentialStart, SelfCheck, SurveyStop };
    struct Row {
        const char *what;
        Press press;
        int code;  // the request of the press
        int stations;
    } rows[] = {
        {"the survey's SIP start", Press::SipStart, CMD_CODE_SIP_START, kN},
        {"the survey's self-potential start", Press::SelfPotentialStart, CMD_CODE_ACQ_START_SELF_POTENTIAL, kN},
        {"a self-check", Press::SelfCheck, CMD_CODE_ACQ_START_SELF_CHECK, 1},
        {"the survey's stop", Press::SurveyStop, CMD_CODE_TASK_STOP, kN},
    };
    for (const Row &row : rows) {
        for (const bool named : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (named ? ", its step named" : ", no step named"));
            Field(kN, 0, 0);
            if (row.press == Press::SurveyStop) {
                const AcqRunReport run = SipRunStart(survey, SipStartKind::Sip, AcqRunOpts::Start(20, 100));
                ASSERT_TRUE(run.Ok()) << CAcqRun::StatusText("start", run).toStdString();
                Field(kN, 0, 0);
            }
            for (int i = 0; i < kN; ++i) {
                sim::Faults f;
                f.code_delay_ms[CMD_CODE_GET_INFO] = 700;
                St(i).st.inst.set_faults(f);
            }
            // Cancelled while the polls after the requests wait: the first of them leaves only once
            // every request has been answered, so a station asked its status after its request has
            // taken it.
            auto polled_after = [&] {
                for (int i = 0; i < row.stations; ++i) {
                    bool sent = false, polled = false;
                    for (const auto &e : St(i).Every()) {
                        polled = polled || (sent && e.first == CMD_CODE_GET_INFO);
                        sent = sent || e.first == row.code;
                    }
                    if (!polled)
                        return false;
                }
                return true;
            };
            AcqRunReport r;
            uint64_t cancelled_ms = 0, ended_ms = 0;
            Written().Clear();
            {
                CancelWhen cancel(polled_after);
                std::unique_ptr<CWaitStep> step;
                if (named)
                    step = std::make_unique<CWaitStep>(QStringLiteral("press"));
                switch (row.press) {
                case Press::SipStart:
                    r = SipRunStart(survey, SipStartKind::Sip);
                    break;
                case Press::SelfPotentialStart:
                    r = SipRunStart(survey, SipStartKind::SelfPotential);
                    break;
                case Press::SelfCheck: {
                    const std::shared_ptr<CGeoAcqSip> acq = St(0).acq;
                    r = AcqStartAfterFetch(*acq, [&acq](const CDevPtr &, CCmdPtr *queued) {
                        return acq->StartSelfCheck(false, queued);
                    });
                    break;
                }
                case Press::SurveyStop:
                    r = SipRunStop(survey);
                    break;
                }
                ended_ms = plat_mono_ms();
                ASSERT_TRUE(cancel.cancelled) << "the press ended before the Cancel";
                cancelled_ms = cancel.cancelled_ms;
            }
            EXPECT_EQ(int(r.acked.size()), row.stations) << "a station did not acknowledge its request";
            for (const AcqDevFail &f : r.fails) {
                const bool took = std::find(r.acked.begin(), r.acked.end(), f.dev) != r.acked.end();
                EXPECT_FALSE(took) << f.dev->m_name << " took its request, yet is told: "
                                   << CAcqRun::ReasonText(f).toStdString();
            }
            EXPECT_TRUE(r.Cancelled()) << "the report hides the operator's Cancel";
            ASSERT_TRUE(Ended(kN));
            // The Cancel comes while the polls after the requests wait.
            const std::vector<std::string> late = Written().Late(cancelled_ms, ended_ms, {CMD_CODE_GET_INFO});
            EXPECT_TRUE(late.empty()) << late.size() << " requests were written after the Cancel:\n"
                                      << Lines(late);
            for (int i = 0; i < kN; ++i)
                St(i).st.inst.set_faults(sim::Faults());
            const AcqRunReport stop = AcqStop(Devs(row.stations), AcqRunOpts::Stop(20, 100));
            EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
        }
    }
    Written().Install(false);
    survey.ClearGeoAcqs();
}

}  // namespace
