// A press over many stations at field round trips while the main window's poll runs, as it does
// inside the progress window's waits: what a start asks of every station first is asked of all of
// them at once, ahead of the poll, so that every station that answers is started (none left out
// behind the poll), a silent station is told once and costs the others nothing, and a Cancel at any
// moment of the press sends nothing after it and tells each station what happened to it.
#include "core/acq/acq_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/enter_mode.h"
#include "core/field_test.h"
#include "core/live_acq_station.h"
#include "core/meas/sip_run.h"
#include "foundation/err.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldRow;
using core_test::FieldStation;
using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using core_test::kFieldStations;

// Every station that answers is started (and told as started), whatever the round trip and however
// many stations the poll keeps a request queued for; a silent station is told once as not sent,
// with no answer to its status ask, and receives nothing.
TEST_F(FieldTest, EveryAnsweringStationIsStartedWithThePollRunning)
{
    const FieldRow rows[] = {{8, 0, 0}, {16, 100, 0}, {kFieldStations, 250, 0}, {kFieldStations, 100, 2}};
    for (const FieldRow &row : rows) {
        SCOPED_TRACE(FieldLabel(row));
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
        for (int i = row.n; i < kFieldStations; ++i)
            EXPECT_TRUE(St(i).Arrived(CMD_CODE_SIP_START).empty()) << "an unticked station was started";
        Field(row.n, 0, 0);
        const AcqRunReport stop = SipRunStop(s_meas, QuickStop());
        EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
    }
}

// A start of one station (a self-check, as the KEL tasks, calibrations and the aviation survey's test
// start through the same fetch) while the main window polls every other station at a field round
// trip: each press starts the station.
TEST_F(FieldTest, AOneStationStartIsSentWhileEveryOtherStationIsPolled)
{
    Field(1, 250, 0);
    for (int i = 1; i < kFieldStations; ++i)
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

// A Cancel at any moment of a press (while the stations are asked, while the starts or switches
// wait, during the polls after them) sends nothing after it, and each station is told as what
// happened to it: started (or switched), not sent, or its answer not seen. While one station is
// slow to tell its status, every Cancel falls before the press has asked them all: nothing at all
// may then reach any station.
TEST_F(FieldTest, CancelSendsNothingAfterItAndTellsEachStation)
{
    constexpr int kN = 8;
    constexpr int kDelayMs = 200;
    constexpr int kSlowAskMs = 2000;
    struct Moment {
        int at;
        bool slow_ask;  // the last station answers the status ask after kSlowAskMs
    } const moments[] = {{150, false}, {600, false}, {900, false}, {1400, false}, {300, true}, {1200, true}};
    // A frame that left just before the Cancel may be read by the station a little after it.
    constexpr auto kGrace = std::chrono::milliseconds(100);
    // A field of these eight alone, the poll's over them.
    std::vector<CDevPtr> field;
    for (int i = 0; i < kN; ++i)
        field.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(field);
    for (const bool switching : {false, true}) {
        for (const Moment &m : moments) {
            const int at = m.at;
            SCOPED_TRACE(std::string(switching ? "switch" : "SIP start") + ", Cancel at " + std::to_string(at) +
                         " ms" + (m.slow_ask ? ", one station slow to tell its status" : ""));
            Field(kN, kDelayMs, 0);
            if (m.slow_ask) {
                sim::Faults f = St(kN - 1).st.inst.faults();
                f.code_delay_ms[CMD_CODE_GET_INFO] = kSlowAskMs;
                St(kN - 1).st.inst.set_faults(f);
            }
            const int code = switching ? CMD_CODE_SWITCH_BOARD : CMD_CODE_SIP_START;
            AcqRunReport r;
            EnterModeChoice choice;
            std::vector<CDevPtr> checked;
            for (int i = 0; i < kN; ++i)
                checked.push_back(St(i).dev);
            bool cancelled = false;
            std::chrono::steady_clock::time_point cancelled_at;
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
                const std::vector<std::chrono::steady_clock::time_point> got = St(i).Arrived(code);
                if (m.slow_ask) {
                    EXPECT_TRUE(got.empty()) << St(i).st.name << " was sent the press before every station was asked";
                }
                for (const std::chrono::steady_clock::time_point &t : got)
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
            Field(kFieldStations, 0, 0);
            if (switching) {
                const EnterModeChoice back = SwitchDevsToMode(checked, GEO_SIP, false, nullptr, g_job_get_info, true);
                EXPECT_EQ(int(back.enter.size()), kN);
            } else {
                const AcqRunReport stop = SipRunStop(s_meas, QuickStop());
                EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
            }
        }
    }
    std::vector<CDevPtr> all;
    for (int i = 0; i < kFieldStations; ++i)
        all.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(all);
}

}  // namespace
