// Presses where a reply lands at an unlucky moment against a time-out the centre runs on another
// thread: a station that missed the poll sent just before the press (a moment's drop-out: a restart,
// a fade of the radio) and answers again by the time of the press. Its status ask has left and its
// answer is on the way when that old poll's time-out comes: it answered, so it is started (or
// switched, where the press is the main window's switch of method).
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/enter_mode.h"
#include "core/field_test.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using Clock = std::chrono::steady_clock;

struct BackRow {
    int n;         // stations ticked; the first one is the one that dropped out
    int delay_ms;  // the round trip of the others
    int back_ms;   // its own round trip (a slow link)
    int early_ms;  // how long before the lost poll can first time out the press begins
    bool to_mt;    // the press: the main window's switch to MT, else the array's SIP start
};

// The lost poll times out on the request layer's half-second tick, somewhere in the last half second
// of a poll's time-out after its sending. The press begins a little before that span, the station's
// ask leaving at once (it is the first station), and the ask's answer comes after the span: wherever
// the tick falls, the poll is taken for lost while the station's answer is on its way.
TEST_F(FieldTest, AStationBackBeforeThePressIsStartedThoughItsLastPollTimesOutDuringIt)
{
    constexpr int kTickMs = 500;
    const char *env = std::getenv("VEXA_LATE_SEED");
    const uint32_t seed = env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_LATE_SEED draws it again)");
    std::vector<BackRow> rows = {
        {4, 0, 1000, 100, false}, {core_test::kFieldStations, 250, 1000, 100, false}, {4, 100, 1000, 100, true}};
    const int trips[] = {0, 1, 3, 100, 250};
    for (int draw = 0; draw < 2; ++draw) {
        BackRow row;
        row.n = std::uniform_int_distribution<int>(2, 16)(rng);
        row.delay_ms = trips[std::uniform_int_distribution<size_t>(0, std::size(trips) - 1)(rng)];
        row.early_ms = std::uniform_int_distribution<int>(20, 200)(rng);
        row.back_ms = kTickMs + row.early_ms + std::uniform_int_distribution<int>(200, 800)(rng);
        row.to_mt = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        rows.push_back(row);
    }
    for (const BackRow &row : rows) {
        SCOPED_TRACE(std::to_string(row.n) + " stations at " + std::to_string(row.delay_ms) + " ms, the first at " +
                     std::to_string(row.back_ms) + " ms, the press " + std::to_string(row.early_ms) +
                     " ms before its lost poll can time out, " + (row.to_mt ? "a switch to MT" : "a SIP start"));
        Field(row.n, row.delay_ms, 0);
        core_test::FieldStation &back = St(0);
        back.SetRoundTrip(row.back_ms, true);
        // Its poll, as the main window's tick queues it.
        g_job_get_info->AddCmd(MakePollInfoCmd(back.dev), true);
        Clock::time_point lost;
        ASSERT_TRUE(test_util::eventually([&] {
            for (const auto &e : back.Every()) {
                if (e.first == CMD_CODE_GET_INFO) {
                    lost = e.second;
                    return true;
                }
            }
            return false;
        })) << "the poll never reached the station";
        // The drop was decided as the poll arrived: the station answers whatever comes next.
        back.SetRoundTrip(row.back_ms, false);
        std::this_thread::sleep_until(lost + std::chrono::milliseconds(POLL_INFO_TIMEOUT_MS - kTickMs - row.early_ms));
        std::vector<CDevPtr> devs;
        for (int i = 0; i < row.n; ++i)
            devs.push_back(St(i).dev);
        if (row.to_mt) {
            EnterModeChoice choice;
            {
                PollWatch watch;
                CWaitStep step(QStringLiteral("进入测量模式"));
                choice = SwitchDevsToMode(devs, GEO_MT, false, nullptr, g_job_get_info, true);
            }
            EXPECT_EQ(int(choice.enter.size()), row.n);
            EXPECT_EQ(back.Arrived(CMD_CODE_SWITCH_BOARD).size(), 1u)
                << back.st.name << " answered its status ask, yet was not switched";
            Field(row.n, 0, 0);
            EXPECT_EQ(int(SwitchDevsToMode(devs, GEO_SIP, false, nullptr, g_job_get_info, true).enter.size()), row.n);
            continue;
        }
        AcqRunReport r;
        {
            PollWatch watch;
            CWaitStep step(QStringLiteral("激电采集"));
            r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
        }
        EXPECT_EQ(int(r.acked.size()), row.n) << CAcqRun::StatusText("start", r).toStdString();
        EXPECT_EQ(back.Arrived(CMD_CODE_SIP_START).size(), 1u)
            << back.st.name << " answered its status ask, yet was not started";
        Field(row.n, 0, 0);
        const AcqRunReport stop = SipRunStop(s_meas, QuickStop());
        EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
    }
}

}  // namespace
