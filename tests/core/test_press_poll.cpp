// Presses over some stations of a listed field while the main window's poll runs every second, as
// it runs inside the progress window's waits: the stations a press is not sending to (its own among
// them, while it waits for others) go on being polled however long the press waits, and listed
// stations that stop answering just as it begins cost it no time-out. Drawn: the press (the array's
// SIP start, its stop, the main window's switch of method), how many stations it concerns, whether
// one of them is silent (a start or a switch that waits a poll time-out), how many other listed
// stations fall silent as it begins, and the round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/enter_mode.h"
#include "core/field_test.h"
#include "core/global_jobs.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "sim/sim_survey.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using Clock = std::chrono::steady_clock;

constexpr int kListed = 24;

enum class Press { Start, Stop, Switch };

struct Draw {
    Press press;
    int ticked;
    bool silent;  // the last ticked station answers nothing
    int gone;     // listed, unticked stations that stop answering as the press begins
    int delay_ms;
};

std::string Label(const Draw &d)
{
    const char *what = d.press == Press::Start ? "SIP start" : d.press == Press::Stop ? "SIP stop" : "switch to MT";
    return std::string(what) + " over " + std::to_string(d.ticked) + " of " + std::to_string(kListed) +
           " listed stations at " + std::to_string(d.delay_ms) + " ms" + (d.silent ? ", the last silent" : "") +
           ", " + std::to_string(d.gone) + " unticked falling silent";
}

// The longest stretch of [from, to] in which the station received no get info (any request, when
// any is set: the press's own serve it as well).
double LongestUnpolledS(core_test::FieldStation &s, Clock::time_point from, Clock::time_point to, bool any = false)
{
    Clock::time_point last = from;
    double longest = 0;
    for (const auto &e : s.Every()) {
        if ((!any && e.first != CMD_CODE_GET_INFO) || e.second < from || e.second > to)
            continue;
        longest = std::max(longest, std::chrono::duration<double>(e.second - last).count());
        last = e.second;
    }
    return std::max(longest, std::chrono::duration<double>(to - last).count());
}

TEST_F(FieldTest, StationsAPressIsNotSendingToAreStillPolledAndNoneHoldsIt)
{
    const char *env = std::getenv("VEXA_PRESS_POLL_SEED");
    const uint32_t seed = env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_PRESS_POLL_SEED draws it again)");
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int trips[] = {0, 20, 100};
    std::vector<Draw> draws = {{Press::Start, 4, true, 0, 100}, {Press::Switch, 3, false, 3, 20}};
    for (int i = 0; i < 4; ++i) {
        Draw d;
        d.press = Press(pick(0, 2));
        d.ticked = pick(2, 6);
        d.gone = pick(0, 3);
        // A press that waits a time-out is what the stations outside it used to wait for (a stop
        // sent to a silent station waits its whole overtime, which is the stop's own matter).
        d.silent = d.press != Press::Stop && (d.gone < 2 || pick(0, 1) == 1);
        d.delay_ms = trips[pick(0, int(std::size(trips)) - 1)];
        draws.push_back(d);
    }
    std::vector<CDevPtr> listed;
    for (int i = 0; i < kListed; ++i)
        listed.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(listed);
    for (const Draw &d : draws) {
        SCOPED_TRACE(Label(d));
        Field(d.ticked, d.delay_ms, 0);
        for (int i = d.ticked; i < kListed; ++i)
            St(i).SetRoundTrip(d.delay_ms, false);
        std::vector<CDevPtr> ticked;
        for (int i = 0; i < d.ticked; ++i)
            ticked.push_back(St(i).dev);
        if (d.press == Press::Stop) {
            PollWatch watch;
            CWaitStep step(QStringLiteral("激电采集"));
            const AcqRunReport r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
            ASSERT_EQ(int(r.acked.size()), d.ticked) << CAcqRun::StatusText("start", r).toStdString();
        }
        // The poll has been going round: every station has answered its last poll (one that
        // missed it, in the round before, is asked once more, as an answer to anything ends its
        // pause).
        {
            // A request sent while it was silent ends first (a time-out after the answer would count
            // as missed again).
            ASSERT_TRUE(test_util::eventually(
                [&] {
                    return std::none_of(listed.begin(), listed.end(),
                                        [](const CDevPtr &dev) { return IsDevBusyInJobs(dev->m_name); });
                },
                std::chrono::milliseconds(2 * CMD_TX_TIMEOUT_MS)));
            for (int i = 0; i < kListed; ++i) {
                if (St(i).dev->GetPollMissed() != 0)
                    g_job_get_info->AddCmd(MakePollInfoCmd(St(i).dev), true);
            }
            PollWatch::Poll();
            std::string behind;
            ASSERT_TRUE(test_util::eventually([&] {
                behind.clear();
                for (int i = 0; i < kListed; ++i) {
                    if (St(i).dev->GetPollMissed() != 0 || IsDevBusyInJobs(St(i).dev->m_name))
                        behind += " " + St(i).st.name + (St(i).dev->GetPollMissed() != 0 ? " (missed)" : " (busy)");
                }
                return behind.empty();
            }, std::chrono::milliseconds(2 * CMD_TX_TIMEOUT_MS)))
                << "not back:" << behind;
        }
        std::vector<int> gone;
        for (int i = d.ticked; i < kListed; ++i)
            gone.push_back(i);
        std::shuffle(gone.begin(), gone.end(), rng);
        gone.resize(size_t(d.gone));
        for (int i : gone)
            St(i).SetRoundTrip(d.delay_ms, true);
        if (d.silent)
            St(d.ticked - 1).SetRoundTrip(d.delay_ms, true);
        for (int i = 0; i < kListed; ++i)
            St(i).Forget();
        int answered = 0;
        const Clock::time_point t0 = Clock::now();
        {
            PollWatch watch;
            PollWatch::Poll();
            CWaitStep step(QStringLiteral("press"));
            if (d.press == Press::Switch) {
                answered = int(SwitchDevsToMode(ticked, GEO_MT, false, nullptr, g_job_get_info, true).enter.size());
            } else if (d.press == Press::Start) {
                const AcqRunReport r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
                answered = int(r.acked.size());
            } else {
                const AcqRunReport r = SipRunStop(s_meas, QuickStop());
                answered = int(r.acked.size());
            }
        }
        const Clock::time_point t1 = Clock::now();
        const double press_s = std::chrono::duration<double>(t1 - t0).count();
        EXPECT_EQ(answered, d.ticked - (d.silent ? 1 : 0)) << "an answering station was left out";
        // Without a silent station of its own, the press spends no poll time-out: the stations that
        // fell silent outside it hold two places of the window at most, the third stays the press's.
        if (!d.silent) {
            EXPECT_LT(press_s, POLL_INFO_TIMEOUT_MS / 1e3) << "the press took " << press_s << " s";
        }
        // The poll comes every second; a round of it over the listed stations takes a second or so
        // at these round trips, a third of a poll time-out. A station whose poll waits behind
        // silent requests until they leave the window goes a whole time-out unpolled: that is the
        // fault, whatever the machine's load. Two stations newly silent (the press's own silent one
        // among them: the poll asked it too, before the press) may hold the poll's two places for
        // one time-out.
        const int newly_silent = int(gone.size()) + (d.silent ? 1 : 0);
        const double bound_s = POLL_INFO_TIMEOUT_MS / 1e3 * (newly_silent >= 2 ? 2.0 : 1.0);
        for (int i = d.ticked; i < kListed; ++i) {
            if (std::find(gone.begin(), gone.end(), i) != gone.end())
                continue;
            const double unpolled = LongestUnpolledS(St(i), t0, t1);
            EXPECT_LT(unpolled, bound_s) << St(i).st.name << " went " << unpolled << " s unpolled during a press of "
                                         << press_s << " s";
        }
        // The press's own answering stations, once it has done with them for a while (waiting for
        // the silent one), are polled as well.
        for (int i = 0; i < d.ticked - (d.silent ? 1 : 0); ++i) {
            const double unpolled = LongestUnpolledS(St(i), t0, t1, true);
            EXPECT_LT(unpolled, bound_s) << St(i).st.name << " went " << unpolled
                                         << " s without a request during a press of " << press_s << " s";
        }
        // Back to the run before: every station answering, idle in SIP.
        for (int i = 0; i < kListed; ++i)
            St(i).SetRoundTrip(0, false);
        SipRunStop(s_meas, QuickStop());
        if (d.press == Press::Switch) {
            EXPECT_EQ(int(SwitchDevsToMode(ticked, GEO_SIP, false, nullptr, g_job_get_info, true).enter.size()),
                      d.ticked);
        }
    }
    std::vector<CDevPtr> all;
    for (int i = 0; i < core_test::kFieldStations; ++i)
        all.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(all);
}

// A Stop that fetches many held blocks holds a request for nearly every station it concerns for a
// long time: the stations it is talking to are still polled meanwhile, however long it fetches.
TEST_F(FieldTest, AStopFetchingManyHeldBlocksLeavesNoStationUnpolledThroughout)
{
    constexpr int kTicked = 4;
    constexpr int kDelayMs = 100;
    std::vector<CDevPtr> listed;
    for (int i = 0; i < kListed; ++i)
        listed.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(listed);
    Field(kTicked, 0, 0);
    sim::SurveyTiming timing;
    timing.block_ms = 20;
    for (int i = 0; i < kTicked; ++i)
        sim::survey_sip(St(i).acq_sim, timing);
    ASSERT_TRUE(SipRunStart(s_meas, SipStartKind::Sip, QuickStart()).Ok());
    // Blocks made, none fetched: the dialog's result poll does not run here.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Field(kTicked, kDelayMs, 0);
    for (int i = kTicked; i < kListed; ++i)
        St(i).SetRoundTrip(kDelayMs, false);
    AcqRunReport r;
    {
        PollWatch watch;
        CWaitStep step(QStringLiteral("stop"));
        r = SipRunStop(s_meas, QuickStop());
    }
    EXPECT_TRUE(r.Ok()) << CAcqRun::StatusText("stop", r).toStdString();
    // The polls resume once the press has worked a poll time-out, which may be a moment after the
    // first fetch; on a loaded machine their first one comes later still. A station left unpolled
    // throughout goes the whole fetch, which lasts longer than this.
    const double bound_s = 2 * POLL_INFO_TIMEOUT_MS / 1e3;
    for (int i = 0; i < kTicked; ++i) {
        // From the station's first fetch to its last: the stop's own status asks are over by then.
        Clock::time_point first{}, last{};
        for (const auto &e : St(i).Every()) {
            if (e.first != CMD_CODE_ACQ_GET_SPECT)
                continue;
            if (first == Clock::time_point{})
                first = e.second;
            last = e.second;
        }
        ASSERT_GT(last - first, std::chrono::milliseconds(2 * POLL_INFO_TIMEOUT_MS))
            << St(i).st.name << ": its blocks were fetched too soon to show anything";
        const double unpolled = LongestUnpolledS(St(i), first, last);
        EXPECT_LT(unpolled, bound_s) << St(i).st.name << " went " << unpolled << " s unpolled while the stop fetched "
                                     << std::chrono::duration<double>(last - first).count() << " s of its blocks";
    }
    SipRunStop(s_meas, QuickStop());
    std::vector<CDevPtr> all;
    for (int i = 0; i < core_test::kFieldStations; ++i)
        all.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(all);
}

}  // namespace
