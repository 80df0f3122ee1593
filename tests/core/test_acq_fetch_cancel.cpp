// A Cancel at any moment of a press over a field (while the stations are asked, while the starts or
// switches wait, during the polls after them) sends nothing after it, and each station is told as
// what happened to it: started (or switched), not sent, or its answer not seen. A station told as
// not sent never receives the press; one told as started or cancelled has received it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/enter_mode.h"
#include "core/field_test.h"
#include "core/global_jobs.h"
#include "core/live_acq_station.h"
#include "core/meas/sip_run.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using core_test::kFieldStations;

struct Moment {
    int at;
    bool slow_ask;  // the last station answers the status ask late
};

// Fixed moments over the phases of a press of eight at 200 ms, and as many drawn anywhere in it:
// a Cancel that catches a start in its very send is the one that told a station wrongly.
std::vector<Moment> Moments()
{
    std::vector<Moment> m = {{150, false}, {600, false}, {900, false}, {1400, false}, {300, true}, {1200, true}};
    std::mt19937 rng(20261217u);
    std::uniform_int_distribution<int> at(100, 1600);
    for (int i = 0; i < 2; ++i)
        m.push_back({at(rng), false});
    return m;
}

// While one station is slow to tell its status, every Cancel falls before the press has asked them
// all: nothing at all may then reach any station.
TEST_F(FieldTest, CancelSendsNothingAfterItAndTellsEachStation)
{
    constexpr int kN = 8;
    constexpr int kDelayMs = 200;
    constexpr int kSlowAskMs = 2000;
    // A field of these eight alone, the poll's over them.
    std::vector<CDevPtr> field;
    for (int i = 0; i < kN; ++i)
        field.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(field);
    // Kept for the program's life: a command a press let go of may end after the test.
    static core_test::Writes writes;
    writes.Install(true);
    for (const bool switching : {false, true}) {
        for (const Moment &m : Moments()) {
            const int at = m.at;
            SCOPED_TRACE(std::string(switching ? "switch" : "SIP start") + ", Cancel at " + std::to_string(at) +
                         " ms" + (m.slow_ask ? ", one station slow to tell its status" : ""));
            // A poll of the last round still on its way to the slow station would tell its status
            // in this press, as any report after a press began does: each round starts with none.
            ASSERT_TRUE(test_util::eventually(
                [&] {
                    return std::none_of(field.begin(), field.end(),
                                        [](const CDevPtr &d) { return IsDevBusyInJobs(d->m_name); });
                },
                std::chrono::milliseconds(3 * kSlowAskMs)))
                << "the last round's requests never ended";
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
            uint64_t cancelled_ms = 0, ended_ms = 0;
            writes.Clear();
            {
                PollWatch watch(at);
                PollWatch::Poll();
                CWaitStep step(QStringLiteral("press"));
                if (switching)
                    choice = SwitchDevsToMode(checked, GEO_MT, false, nullptr, g_job_get_info, true);
                else
                    r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
                ended_ms = plat_mono_ms();
                cancelled = watch.cancelled;
                cancelled_ms = watch.cancelled_ms;
            }
            ASSERT_TRUE(cancelled) << "the press ended before the Cancel";
            for (int i = 0; i < kN; ++i) {
                // What it is told: whether the press may have reached it.
                bool reached = false;
                if (switching) {
                    const auto told = std::find_if(choice.fail_why.begin(), choice.fail_why.end(),
                                                   [&](const AcqDevFail &f) { return f.dev == St(i).dev; });
                    ASSERT_NE(told, choice.fail_why.end()) << St(i).st.name << " entered after a Cancel";
                    EXPECT_TRUE(told->how == AcqFail::NotSent || told->how == AcqFail::Cancelled)
                        << St(i).st.name << " told " << int(told->how);
                    reached = told->how == AcqFail::Cancelled;
                } else {
                    const bool acked = std::find(r.acked.begin(), r.acked.end(), St(i).dev) != r.acked.end();
                    const auto told = std::find_if(r.fails.begin(), r.fails.end(),
                                                   [&](const AcqDevFail &f) { return f.dev == St(i).dev; });
                    ASSERT_TRUE(acked || told != r.fails.end()) << St(i).st.name << " not told";
                    if (!acked) {
                        EXPECT_TRUE(told->how == AcqFail::NotSent || told->how == AcqFail::Cancelled)
                            << St(i).st.name << " told " << int(told->how);
                    }
                    reached = acked || told->how == AcqFail::Cancelled;
                }
                if (m.slow_ask) {
                    EXPECT_FALSE(reached) << St(i).st.name << " was sent the press before every station was asked";
                }
                if (reached) {
                    EXPECT_TRUE(test_util::eventually([&] { return !St(i).Arrived(code).empty(); }))
                        << St(i).st.name << " told as sent, yet it never received the press";
                }
            }
            // Every request of the press has ended, so each one written has been seen.
            ASSERT_TRUE(test_util::eventually([&] {
                return std::none_of(field.begin(), field.end(),
                                    [](const CDevPtr &d) { return IsDevBusyInJobs(d->m_name); });
            }));
            // A start (or switch) caught in its send as the Cancel came may leave; none after the press.
            const std::vector<std::string> late = writes.Late(cancelled_ms, ended_ms, {code}, code);
            EXPECT_TRUE(late.empty()) << late.size() << " sent after the Cancel, the first: " << late.front();
            for (int i = 0; i < kN; ++i) {
                const std::vector<std::chrono::steady_clock::time_point> got = St(i).Arrived(code);
                if (switching) {
                    const auto told = std::find_if(choice.fail_why.begin(), choice.fail_why.end(),
                                                   [&](const AcqDevFail &f) { return f.dev == St(i).dev; });
                    if (told != choice.fail_why.end() && told->how == AcqFail::NotSent) {
                        EXPECT_TRUE(got.empty()) << St(i).st.name << " told as not sent, yet it received the press";
                    }
                } else {
                    const auto told = std::find_if(r.fails.begin(), r.fails.end(),
                                                   [&](const AcqDevFail &f) { return f.dev == St(i).dev; });
                    if (told != r.fails.end() && told->how == AcqFail::NotSent) {
                        EXPECT_TRUE(got.empty()) << St(i).st.name << " told as not sent, yet it received the press";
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
    writes.Install(false);
    std::vector<CDevPtr> all;
    for (int i = 0; i < kFieldStations; ++i)
        all.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(all);
}

}  // namespace
