// Presses over part of a listed field while the main window's poll runs every second, where stations
// fail in the ways a field fails them: silent from before the press, falling silent inside it (just
// after they answered what the press asked first, or at a drawn moment), taking a start and never
// turning busy, and an operator who cancels at a drawn moment. Whatever happens, each station of the
// press is started (or switched) when it answers, told as what happened to it otherwise, nothing is
// started after the Cancel, a silent station holds the press one poll time-out at most, and the
// listed stations that answer go on being polled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/cmd_tx_get_info.h"
#include "core/enter_mode.h"
#include "core/field_test.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "platform/plat_clock.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldStation;
using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using Clock = std::chrono::steady_clock;

constexpr int kListed = 20;
// The operator's patience where the draw does not cancel: well past one poll time-out and the
// press's own steps on a loaded machine, well short of a request's overtime.
constexpr int64_t kPatienceMs = POLL_INFO_TIMEOUT_MS + 9000;
static_assert(kPatienceMs < CMD_TX_TIMEOUT_MS / 2, "the operator's patience must tell a time-out from an overtime");

// VEXA_PRESS_MIX_PATIENCE_MS lengthens it, to see how long a press holds out.
int64_t Patience()
{
    const char *env = std::getenv("VEXA_PRESS_MIX_PATIENCE_MS");
    return env && *env ? std::atoll(env) : kPatienceMs;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The station's hook as the field's, noting every request; never_turn: it takes a SIP start with
// success and does nothing (its task stays idle); silent_after_info: once it has answered one
// request of the code after (a get info), it answers nothing more.
void Hook(FieldStation &s, bool never_turn, std::shared_ptr<std::atomic<bool>> silent_after_info,
          int after = CMD_CODE_GET_INFO)
{
    s.st.inst.set_hook([&s, never_turn, silent_after_info, after](const sim::Request &req, sim::Reply &reply) {
        s.Note(req);
        if (silent_after_info) {
            if (silent_after_info->load()) {
                reply.action = sim::Reply::Action::Drop;
                return true;
            }
            if (req.frame.code == after)
                silent_after_info->store(true);
            return false;
        }
        if (never_turn && req.frame.code == CMD_CODE_SIP_START) {
            reply.set_result(0);
            return true;
        }
        return false;
    });
}

// Longest stretch of [from, to] without a request of that code (any: -1) at the station.
double LongestWithout(FieldStation &s, Clock::time_point from, Clock::time_point to, int code)
{
    Clock::time_point last = from;
    double longest = 0;
    for (const auto &e : s.Every()) {
        if ((code >= 0 && e.first != code) || e.second < from || e.second > to)
            continue;
        longest = std::max(longest, Seconds(e.second - last));
        last = e.second;
    }
    return std::max(longest, Seconds(to - last));
}

// Stations that fall silent at a drawn moment of the press, on a thread of their own.
class SilenceLater {
public:
    SilenceLater(std::vector<std::pair<int, int>> at, int delay_ms) : m_at(std::move(at))
    {
        m_thread = std::thread([this, delay_ms] {
            const auto t0 = Clock::now();
            std::unique_lock<std::mutex> lock(m_mu);
            for (const auto &a : m_at) {
                if (m_cv.wait_until(lock, t0 + std::chrono::milliseconds(a.second), [this] { return m_stop; }))
                    return;
                FieldTest_St(a.first).SetRoundTrip(delay_ms, true);
            }
        });
    }
    ~SilenceLater()
    {
        {
            std::lock_guard<std::mutex> hold(m_mu);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    static FieldStation &FieldTest_St(int i);

private:
    std::vector<std::pair<int, int>> m_at;  // station, ms after the press began (ascending)
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::thread m_thread;
};

std::vector<FieldStation *> *g_st = nullptr;
FieldStation &SilenceLater::FieldTest_St(int i) { return *(*g_st)[size_t(i)]; }

// Ground: the ground-resistance start, each station's grounding drawn short or long against a round
// of the press's polls.
enum class Press { Start, Switch, Ground };

struct Draw {
    Press press;
    int ticked;
    int delay_ms;
    std::vector<int> silent_before;               // ticked stations silent as the press begins
    std::vector<int> drop_after_ask;              // ticked: answer one get info, then nothing
    std::vector<std::pair<int, int>> silent_at;   // ticked: silent from ms after the press began
    std::vector<int> never_turn;                  // ticked: take the start, stay idle (starts only)
    std::vector<int> gone;                        // unticked listed stations silent as it begins
    int64_t cancel_ms;                            // -1: the operator waits
    int ground_ms = 0;                            // Ground: how long each grounding runs
};

// The until-turned polls of the drawn starts: a station that takes its start and never turns costs
// the press all of them.
constexpr int kTurnPollMs = 250;
constexpr int kTurnPolls = 16;
// A margin for the press's own steps on a loaded machine (several times their idle second or two):
// a press that costs a time-out more than its draw allows reaches the patience.
constexpr int64_t kStepsMs = POLL_INFO_TIMEOUT_MS;
static_assert(3 * POLL_INFO_TIMEOUT_MS + kTurnPollMs * kTurnPolls + kStepsMs < CMD_TX_TIMEOUT_MS / 2,
              "the operator's patience must tell a time-out from an overtime");

// The operator's patience in a drawn press the operator does not cancel: a poll time-out for each
// step of the press a silent station may hold (its asks, by a station silent from before; its
// starts or switches, by one that drops out after its ask; whichever step it falls in, by one
// falling silent inside the press; three steps at most: asks, starts, the polls after them), the
// until-turned polls a station that never turns costs, and kStepsMs. VEXA_PRESS_MIX_PATIENCE_MS
// takes its place.
int64_t DrawPatience(const Draw &d)
{
    const char *env = std::getenv("VEXA_PRESS_MIX_PATIENCE_MS");
    if (env && *env)
        return std::atoll(env);
    const int held = std::min(3, int(!d.silent_before.empty()) + int(!d.drop_after_ask.empty()) + int(d.silent_at.size()));
    return int64_t(POLL_INFO_TIMEOUT_MS) * held + (d.never_turn.empty() ? 0 : kTurnPollMs * kTurnPolls) +
           (d.press == Press::Ground ? d.ground_ms : 0) + kStepsMs;
}

std::string List(const std::vector<int> &v)
{
    std::string s;
    for (int i : v)
        s += " " + std::to_string(i);
    return s.empty() ? " -" : s;
}

std::string Label(const Draw &d)
{
    const char *what = d.press == Press::Start ? "SIP start" : d.press == Press::Switch ? "switch to MT" : "ground start";
    std::string s = std::string(what) + (d.press == Press::Ground ? " of " + std::to_string(d.ground_ms) + " ms" : "") +
                    " over " +
                    std::to_string(d.ticked) + " of " + std::to_string(kListed) + " at " + std::to_string(d.delay_ms) +
                    " ms; silent before:" + List(d.silent_before) + "; drop after ask:" + List(d.drop_after_ask) +
                    "; silent at:";
    for (const auto &a : d.silent_at)
        s += " " + std::to_string(a.first) + "@" + std::to_string(a.second) + "ms";
    s += "; never turn:" + List(d.never_turn) + "; unticked gone:" + List(d.gone) +
         "; cancel at " + std::to_string(d.cancel_ms) + " ms";
    return s;
}

bool Has(const std::vector<int> &v, int i) { return std::find(v.begin(), v.end(), i) != v.end(); }

class PressMix : public FieldTest {
protected:
    static void SetUpTestSuite()
    {
        FieldTest::SetUpTestSuite();
        g_st = &s_st;
    }
    void Listed(int n)
    {
        std::vector<CDevPtr> listed;
        for (int i = 0; i < n; ++i)
            listed.push_back(St(i).dev);
        CDevMgr::Instance()->SetDevList(listed);
    }
    void Relist()
    {
        std::vector<CDevPtr> all;
        for (int i = 0; i < core_test::kFieldStations; ++i)
            all.push_back(St(i).dev);
        CDevMgr::Instance()->SetDevList(all);
    }
    // Every station answering at once, its hook the field's, the ticked ones idle in SIP, nothing in
    // flight, and every listed station answering its polls again.
    void Settle(int ticked)
    {
        for (int i = 0; i < core_test::kFieldStations; ++i) {
            Hook(St(i), false, nullptr);
            St(i).SetRoundTrip(0, false);
        }
        for (int i = 0; i < core_test::kFieldStations; ++i)
            St(i).dev->m_checked = i < ticked ? 1 : 0;
        std::vector<CDevPtr> ticked_devs;
        for (int i = 0; i < ticked; ++i)
            ticked_devs.push_back(St(i).dev);
        SwitchDevsToMode(ticked_devs, GEO_SIP, false, nullptr, g_job_get_info, true);
        SipRunStop(s_meas, QuickStop());
        std::vector<CDevPtr> listed;
        for (int i = 0; i < kListed; ++i)
            listed.push_back(St(i).dev);
        ASSERT_TRUE(test_util::eventually(
            [&] {
                return std::none_of(listed.begin(), listed.end(),
                                    [](const CDevPtr &dev) { return IsDevBusyInJobs(dev->m_name); });
            },
            std::chrono::milliseconds(2 * CMD_TX_TIMEOUT_MS)))
            << "a request of the draw before never ended";
        for (int i = 0; i < kListed; ++i) {
            if (St(i).dev->GetPollMissed() != 0)
                g_job_get_info->AddCmd(MakePollInfoCmd(St(i).dev), true);
        }
        PollWatch::Poll();
        ASSERT_TRUE(test_util::eventually([&] {
            for (int i = 0; i < kListed; ++i) {
                if (St(i).dev->GetPollMissed() != 0 || IsDevBusyInJobs(St(i).dev->m_name))
                    return false;
            }
            return true;
        }, std::chrono::milliseconds(2 * CMD_TX_TIMEOUT_MS)));
    }
};

// A station that answers the press's first ask (its status) and then nothing more, while it holds
// nothing the press must fetch: the start (or the switch) goes to it at once, unanswered. It costs
// the press one poll time-out at most, like a station silent from the start.
TEST_F(PressMix, AStationSilentRightAfterItsAskCostsOnePollTimeout)
{
    Listed(kListed);
    struct Row {
        Press press;
        int ticked;
        int delay_ms;
        int after;  // the request it answers last
    } rows[] = {{Press::Start, 6, 20, CMD_CODE_GET_INFO},
                {Press::Switch, 6, 20, CMD_CODE_GET_INFO},
                {Press::Start, 12, 100, CMD_CODE_GET_INFO},
                {Press::Start, 6, 20, CMD_CODE_SIP_START},
                {Press::Switch, 6, 20, CMD_CODE_SWITCH_BOARD}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.press == Press::Start ? "SIP start" : "switch to MT") + " over " +
                     std::to_string(row.ticked) + " at " + std::to_string(row.delay_ms) + " ms, silent after code " +
                     std::to_string(row.after));
        Settle(row.ticked);
        for (int i = 0; i < kListed; ++i) {
            St(i).SetRoundTrip(row.delay_ms, false);
            St(i).Forget();
        }
        const int drop = row.ticked / 2;
        Hook(St(drop), false, std::make_shared<std::atomic<bool>>(false), row.after);
        std::vector<CDevPtr> ticked;
        for (int i = 0; i < row.ticked; ++i)
            ticked.push_back(St(i).dev);
        AcqRunReport r;
        EnterModeChoice choice;
        bool cancelled = false;
        const auto t0 = Clock::now();
        {
            PollWatch watch(Patience());
            CWaitStep step(QStringLiteral("press"));
            if (row.press == Press::Start)
                r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
            else
                choice = SwitchDevsToMode(ticked, GEO_MT, false, nullptr, g_job_get_info, true);
            cancelled = watch.cancelled;
        }
        const double press_s = Seconds(Clock::now() - t0);
        std::string told = row.press == Press::Start ? CAcqRun::StatusText("start", r).toStdString() : "";
        for (const AcqDevFail &f : choice.fail_why)
            told += " " + f.dev->m_name + ": " + CAcqRun::ReasonText(f).toStdString();
        for (const auto &o : choice.out)
            told += " " + o.first->m_name + " out " + std::to_string(int(o.second));
        std::printf("  press %.2f s; told: %s\n", press_s, told.c_str());
        EXPECT_FALSE(cancelled) << "the press still waited " << kPatienceMs << " ms for " << St(drop).st.name
                                << ", which answered its ask and then nothing (press " << press_s << " s)";
        const std::vector<CDevPtr> &ok = row.press == Press::Start ? r.acked : choice.enter;
        for (int i = 0; i < row.ticked; ++i) {
            if (i == drop)
                continue;
            EXPECT_NE(std::find(ok.begin(), ok.end(), St(i).dev), ok.end())
                << St(i).st.name << " answers everything, yet was not started or switched";
        }
        if (row.after == CMD_CODE_GET_INFO)
            EXPECT_EQ(std::find(ok.begin(), ok.end(), St(drop).dev), ok.end()) << "the silent station told done";
        if (row.press == Press::Switch)
            SwitchDevsToMode(ticked, GEO_SIP, false, nullptr, g_job_get_info, true);
    }
    Settle(0);
    Relist();
}

// The main window's poll, noting when it queues each station's poll, and the operator's patience.
struct QueueWatch : CWaitWatch {
    explicit QueueWatch(int64_t cancel_ms) : cancel_ms(cancel_ms) { old = wait_watch_set(this); }
    ~QueueWatch() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override
    {
        const uint64_t now = plat_mono_ms();
        if (now - last_poll_ms >= 1000) {
            last_poll_ms = now;
            const auto at = Clock::now();
            PollDevInfo(CDevMgr::Instance(), CCmdsSent::Instance(), g_job_get_info, nullptr, now,
                        [&](const CCmdPtr &cmd) { queued[cmd->GetTargetName().toStdString()].push_back(at); });
        }
        if (elapsed_ms >= uint64_t(cancel_ms))
            cancelled = true;
        return cancelled;
    }
    void OnWaitEnd() override {}
    const int64_t cancel_ms;
    CWaitWatch *old = nullptr;
    uint64_t last_poll_ms = 0;
    bool cancelled = false;
    std::map<std::string, std::vector<Clock::time_point>> queued;
};

// Listed stations that answer all along, while a press waits for ticked stations that fell silent
// right after their ask and for unticked ones silent as it begins: each has its poll queued, and
// receives it, within 10 s.
TEST_F(PressMix, AnsweringStationsArePolledWhileThePressWaitsForSilentOnes)
{
    Listed(kListed);
    struct Row {
        Press press;
        int ticked;
        int delay_ms;
        int drop;   // ticked stations silent right after their ask
        int quiet;  // ticked stations silent as the press begins
        int gone;   // unticked stations silent as it begins
    } rows[] = {{Press::Start, 8, 100, 0, 2, 2}, {Press::Start, 8, 100, 2, 2, 1}, {Press::Switch, 7, 0, 2, 2, 2}};
    // VEXA_PRESS_MIX_ROW=k runs row k alone.
    const char *only = std::getenv("VEXA_PRESS_MIX_ROW");
    // VEXA_PRESS_MIX_DELAY_MS=d runs the rows at that round trip instead (figures only: beyond
    // 100 ms the window cannot poll a listed field within 10 s).
    const char *delay_env = std::getenv("VEXA_PRESS_MIX_DELAY_MS");
    for (size_t k = 0; k < std::size(rows); ++k) {
        Row row = rows[k];
        if (only && *only && int(k) != std::atoi(only))
            continue;
        if (delay_env && *delay_env)
            row.delay_ms = std::atoi(delay_env);
        const std::string label = std::string(row.press == Press::Start ? "SIP start" : "switch to MT") + " over " +
                                  std::to_string(row.ticked) + " at " + std::to_string(row.delay_ms) + " ms, " +
                                  std::to_string(row.drop) + " silent after their ask, " + std::to_string(row.quiet) +
                                  " silent before, " + std::to_string(row.gone) + " unticked silent";
        SCOPED_TRACE(label);
        Settle(row.ticked);
        for (int i = 0; i < kListed; ++i) {
            const bool quiet = (i < row.ticked && i >= row.ticked - row.quiet) || (i >= kListed - row.gone);
            St(i).SetRoundTrip(row.delay_ms, quiet);
            St(i).Forget();
        }
        for (int i = 0; i < row.drop; ++i)
            Hook(St(i), false, std::make_shared<std::atomic<bool>>(false));
        std::vector<CDevPtr> ticked;
        for (int i = 0; i < row.ticked; ++i)
            ticked.push_back(St(i).dev);
        std::map<std::string, std::vector<Clock::time_point>> queued;
        const auto t0 = Clock::now();
        {
            QueueWatch watch(Patience());
            CWaitStep step(QStringLiteral("press"));
            if (row.press == Press::Start)
                SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
            else
                SwitchDevsToMode(ticked, GEO_MT, false, nullptr, g_job_get_info, true);
            queued = watch.queued;
        }
        const auto t1 = Clock::now();
        double worst_queued = 0, worst_arrived = 0;
        for (int i = row.ticked; i < kListed - row.gone; ++i) {
            Clock::time_point last = t0;
            double gap = 0;
            for (const auto &at : queued[St(i).st.name]) {
                gap = std::max(gap, Seconds(at - last));
                last = at;
            }
            gap = std::max(gap, Seconds(t1 - last));
            worst_queued = std::max(worst_queued, gap);
            const double arrived = LongestWithout(St(i), t0, t1, CMD_CODE_GET_INFO);
            worst_arrived = std::max(worst_arrived, arrived);
            // The promise is the poll queued; when it arrives depends on the window's throughput
            // too, and is printed.
            EXPECT_LE(gap, 10.0) << St(i).st.name << " had no poll queued for " << gap << " s";
        }
        std::printf("%s: press %.2f s, longest without a poll queued %.2f s, received %.2f s\n", label.c_str(),
                    Seconds(t1 - t0), worst_queued, worst_arrived);
        if (row.press == Press::Switch) {
            for (int i = 0; i < kListed; ++i)
                St(i).SetRoundTrip(0, false);
            SwitchDevsToMode(ticked, GEO_SIP, false, nullptr, g_job_get_info, true);
        }
    }
    Settle(0);
    Relist();
}

// Presses one right after another, every station answering at a field round trip, a cancelled one
// among them whose asks and starts are still on their way when the next press begins: each press
// starts (or switches) every station, each start reaches each station once, and none after a Cancel.
TEST_F(PressMix, BackToBackPressesAfterACancel)
{
    const char *env = std::getenv("VEXA_PRESS_MIX_SEED");
    const uint32_t seed = env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_PRESS_MIX_SEED draws it again)");
    std::printf("seed %u\n", seed);
    Listed(kListed);
    constexpr int kTicked = 8;
    // Kept for the program's life: a command a press let go of may end after the test.
    static core_test::Writes writes;
    writes.Install(true);
    for (const int delay_ms : {100, 20}) {
        SCOPED_TRACE(std::to_string(delay_ms) + " ms");
        Settle(kTicked);
        for (int i = 0; i < kListed; ++i) {
            St(i).SetRoundTrip(delay_ms, false);
            St(i).Forget();
        }
        std::vector<CDevPtr> ticked;
        for (int i = 0; i < kTicked; ++i)
            ticked.push_back(St(i).dev);
        const int64_t cancel_ms = std::uniform_int_distribution<int>(0, 6 * delay_ms)(rng);
        std::printf("%d ms: cancel at %lld ms\n", delay_ms, static_cast<long long>(cancel_ms));
        uint64_t cancelled_ms = 0, ended_ms = 0;
        bool cancelled = false;
        writes.Clear();
        {
            PollWatch watch(cancel_ms);
            CWaitStep step(QStringLiteral("press"));
            SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
            ended_ms = plat_mono_ms();
            cancelled = watch.cancelled;
            cancelled_ms = watch.cancelled_ms;
        }
        // What the press wrote: its requests it let go of at the Cancel have ended with it.
        if (cancelled) {
            const std::vector<std::string> late =
                writes.Late(cancelled_ms, ended_ms, {CMD_CODE_SIP_START}, CMD_CODE_SIP_START);
            EXPECT_TRUE(late.empty()) << late.size() << " starts written after the Cancel, the first: " << late.front();
        }
        std::vector<size_t> before(kTicked);
        for (int i = 0; i < kTicked; ++i)
            before[size_t(i)] = St(i).Arrived(CMD_CODE_SIP_START).size();
        // Right away: stop, start, switch to MT and back, start.
        struct Step {
            const char *what;
            std::function<std::vector<CDevPtr>()> run;
            bool start;
        } steps[] = {
            {"stop", [] { return SipRunStop(s_meas, QuickStop()).acked; }, false},
            {"start", [] { return SipRunStart(s_meas, SipStartKind::Sip, QuickStart()).acked; }, true},
            {"stop", [] { return SipRunStop(s_meas, QuickStop()).acked; }, false},
            {"switch to MT",
             [&ticked] { return SwitchDevsToMode(ticked, GEO_MT, false, nullptr, g_job_get_info, true).enter; }, false},
            {"switch to SIP",
             [&ticked] { return SwitchDevsToMode(ticked, GEO_SIP, false, nullptr, g_job_get_info, true).enter; },
             false},
            {"start", [] { return SipRunStart(s_meas, SipStartKind::Sip, QuickStart()).acked; }, true},
        };
        size_t starts = 0;
        for (const Step &st : steps) {
            SCOPED_TRACE(st.what);
            std::vector<CDevPtr> ok;
            bool gave_up = false;
            {
                PollWatch watch(Patience());
                CWaitStep step(QStringLiteral("press"));
                ok = st.run();
                gave_up = watch.cancelled;
            }
            EXPECT_FALSE(gave_up) << "the operator waited " << Patience() << " ms and cancelled";
            starts += st.start ? 1 : 0;
            for (int i = 0; i < kTicked; ++i) {
                // A stop of a station the cancelled start never reached finds it idle: no failure.
                EXPECT_NE(std::find(ok.begin(), ok.end(), St(i).dev), ok.end()) << St(i).st.name << " left out";
                EXPECT_EQ(St(i).Arrived(CMD_CODE_SIP_START).size(), before[size_t(i)] + starts)
                    << St(i).st.name << " received a start more or less than it was sent";
            }
        }
    }
    writes.Install(false);
    Settle(0);
    Relist();
}

// One-station starts (DAX, self-check, KEL and calibrations take this path) while the whole field is
// listed and polled at a field round trip: each is started.
TEST_F(PressMix, OneStationStartsWhileTheFieldIsPolled)
{
    Relist();
    for (const int delay_ms : {250, 100}) {
        SCOPED_TRACE(std::to_string(delay_ms) + " ms");
        Field(0, delay_ms, 0);
        for (int i = 0; i < kListed; ++i)
            Hook(St(i), false, nullptr);
        // The poll has gone round once at this round trip.
        {
            PollWatch watch;
            PollWatch::Poll();
            ASSERT_TRUE(test_util::eventually([] {
                // A poll that finds the window full queues nothing: the tick comes again.
                PollWatch::Poll();
                for (int i = 0; i < core_test::kFieldStations; ++i) {
                    const auto got = St(i).Every();
                    if (std::none_of(got.begin(), got.end(), [](const auto &e) { return e.first == CMD_CODE_GET_INFO; }))
                        return false;
                }
                return true;
            }, std::chrono::milliseconds(4 * POLL_INFO_TIMEOUT_MS))) << "the poll never went round";
        }
        for (int k = 0; k < 3; ++k) {
            FieldStation &st = St(k * 7 + 3);
            SCOPED_TRACE(st.st.name);
            ClearGeoAcqJob();
            const size_t before = st.Arrived(CMD_CODE_SIP_START).size();
            AcqRunReport r;
            bool gave_up = false;
            const auto t0 = Clock::now();
            {
                PollWatch watch(Patience());
                CWaitStep step(QStringLiteral("press"));
                r = AcqStartAfterFetch(
                    *st.acq, [&st](const CDevPtr &, CCmdPtr *queued) { return st.acq->Start(false, queued); },
                    QuickStart());
                gave_up = watch.cancelled;
            }
            std::printf("%d ms, %s: press %.2f s %s\n", delay_ms, st.st.name.c_str(), Seconds(Clock::now() - t0),
                        CAcqRun::StatusText("start", r).toStdString().c_str());
            EXPECT_FALSE(gave_up) << "the operator waited " << Patience() << " ms and cancelled";
            EXPECT_TRUE(r.Ok()) << CAcqRun::StatusText("start", r).toStdString();
            EXPECT_EQ(st.Arrived(CMD_CODE_SIP_START).size(), before + 1);
            for (int i = 0; i < core_test::kFieldStations; ++i)
                St(i).SetRoundTrip(0, false);
            const AcqRunReport stop = AcqStop({st.dev}, QuickStop());
            EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
            Field(0, delay_ms, 0);
        }
    }
    Settle(0);
    Relist();
}

TEST_F(PressMix, DrawnFailuresAndCancels)
{
    const char *env = std::getenv("VEXA_PRESS_MIX_SEED");
    const uint32_t seed = env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_PRESS_MIX_SEED draws it again)");
    std::printf("seed %u\n", seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char *n_env = std::getenv("VEXA_PRESS_MIX_DRAWS");
    const int draws = n_env && *n_env ? std::atoi(n_env) : 4;
    Listed(kListed);
    static core_test::Writes writes;
    writes.Install(true);
    const int trips[] = {0, 20, 100};
    for (int k = 0; k < draws; ++k) {
        Draw d;
        const int kind = pick(0, 3);
        d.press = kind == 0 ? Press::Switch : kind == 3 ? Press::Ground : Press::Start;
        d.ground_ms = pick(0, 1) == 0 ? pick(0, 300) : pick(1000, 4000);
        d.ticked = pick(3, 12);
        d.delay_ms = trips[pick(0, 2)];
        std::vector<int> order;
        for (int i = 0; i < d.ticked; ++i)
            order.push_back(i);
        std::shuffle(order.begin(), order.end(), rng);
        size_t next = 0;
        auto take = [&](int n, std::vector<int> &into) {
            for (int i = 0; i < n && next + 1 < order.size(); ++i)
                into.push_back(order[next++]);
        };
        take(pick(0, 1) * pick(1, 2), d.silent_before);
        // VEXA_PRESS_MIX_NO_DROP=1 leaves out the stations that fall silent right after their ask.
        const char *no_drop = std::getenv("VEXA_PRESS_MIX_NO_DROP");
        const int drops = pick(0, 1);
        if (!(no_drop && *no_drop == '1'))
            take(drops, d.drop_after_ask);
        std::vector<int> at;
        // VEXA_PRESS_MIX_NO_LATE=1 leaves out the stations that fall silent inside the press.
        const char *no_late = std::getenv("VEXA_PRESS_MIX_NO_LATE");
        const int lates = pick(0, 1) * pick(1, 2);
        if (!(no_late && *no_late == '1'))
            take(lates, at);
        for (int i : at)
            d.silent_at.emplace_back(i, pick(0, 1500));
        std::sort(d.silent_at.begin(), d.silent_at.end(),
                  [](const auto &a, const auto &b) { return a.second < b.second; });
        if (d.press == Press::Start)
            take(pick(0, 1) * pick(1, 2), d.never_turn);
        std::vector<int> unticked;
        for (int i = d.ticked; i < kListed; ++i)
            unticked.push_back(i);
        std::shuffle(unticked.begin(), unticked.end(), rng);
        unticked.resize(size_t(pick(0, 3)));
        d.gone = unticked;
        d.cancel_ms = pick(0, 2) == 0 ? pick(0, 3000) : -1;
        SCOPED_TRACE("draw " + std::to_string(k) + ": " + Label(d));
        std::printf("draw %d: %s\n", k, Label(d).c_str());

        Settle(d.ticked);
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kListed; ++i) {
            St(i).SetRoundTrip(d.delay_ms, Has(d.silent_before, i) || Has(d.gone, i));
            Hook(St(i), Has(d.never_turn, i),
                 Has(d.drop_after_ask, i) ? std::make_shared<std::atomic<bool>>(false) : nullptr);
            St(i).Forget();
        }
        std::vector<CDevPtr> ticked;
        for (int i = 0; i < d.ticked; ++i)
            ticked.push_back(St(i).dev);
        if (d.press == Press::Ground) {
            for (int i = 0; i < d.ticked; ++i) {
                AcqCommPrm prm = St(i).acq->GetCommPrm();
                prm.ch_sel_present = 1;
                for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                    prm.ch_sel[ch] = 1;
                St(i).acq->SetCommPrm(prm);
                sim::StartScript run;
                run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
                run.run_ms = d.ground_ms;
                run.ends_with_res = true;
                run.res.ground_mask = 0x3F;
                run.res.ground.fill(50.0f + float(i));
                St(i).acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
            }
        }
        AcqRunReport r;
        EnterModeChoice choice;
        bool cancelled = false;
        uint64_t cancelled_ms = 0, ended_ms = 0;
        writes.Clear();
        const auto t0 = Clock::now();
        {
            PollWatch watch(d.cancel_ms >= 0 ? d.cancel_ms : DrawPatience(d));
            SilenceLater later(d.silent_at, d.delay_ms);
            PollWatch::Poll();
            CWaitStep step(QStringLiteral("press"));
            if (d.press == Press::Start)
                r = SipRunStart(s_meas, SipStartKind::Sip, AcqRunOpts::Start(kTurnPollMs, kTurnPolls));
            else if (d.press == Press::Ground)
                r = SipRunStart(s_meas, SipStartKind::GroundRes, AcqRunOpts::Start(kTurnPollMs, kTurnPolls));
            else
                choice = SwitchDevsToMode(ticked, GEO_MT, false, nullptr, g_job_get_info, true);
            ended_ms = plat_mono_ms();
            cancelled = watch.cancelled;
            cancelled_ms = watch.cancelled_ms;
        }
        const auto t1 = Clock::now();
        const double press_s = Seconds(t1 - t0);
        std::printf("  press %.2f s%s\n", press_s, cancelled ? " (cancelled)" : "");
        const int code = d.press == Press::Start    ? CMD_CODE_SIP_START
                         : d.press == Press::Ground ? CMD_CODE_ACQ_START_GROUND_RES
                                                    : CMD_CODE_SWITCH_BOARD;
        const std::vector<CDevPtr> &ok = d.press == Press::Switch ? choice.enter : r.acked;
        auto told_ok = [&ok](int i) { return std::find(ok.begin(), ok.end(), St(i).dev) != ok.end(); };

        // Nothing is started once the press has ended: the requests it let go of at the Cancel have
        // ended with it, each with the moment the centre wrote it (one caught in its send as the
        // Cancel came may leave).
        if (cancelled) {
            const std::vector<std::string> late = writes.Late(cancelled_ms, ended_ms, {code}, code);
            EXPECT_TRUE(late.empty()) << late.size() << " sent after the Cancel, the first: " << late.front();
        }
        // Each station is told as what happened to it: told done only where its start arrived, and
        // a station its start reached is told done or told unanswered (never "not sent").
        for (int i = 0; i < d.ticked; ++i) {
            const bool reached = !St(i).Arrived(code).empty();
            if (d.press != Press::Switch) {
                if (told_ok(i))
                    EXPECT_TRUE(reached) << St(i).st.name << " told started, yet its start never arrived";
                const auto f = std::find_if(r.fails.begin(), r.fails.end(),
                                            [&](const AcqDevFail &x) { return x.dev == St(i).dev; });
                if (f != r.fails.end() && reached && !Has(d.never_turn, i)) {
                    EXPECT_NE(f->how, AcqFail::NotSent)
                        << St(i).st.name << " was sent its start yet is told "
                        << CAcqRun::ReasonText(*f).toStdString();
                }
                if (!cancelled && !told_ok(i)) {
                    EXPECT_NE(f, r.fails.end()) << St(i).st.name << " neither started nor told why";
                }
                if (Has(d.never_turn, i) && !cancelled) {
                    ASSERT_NE(f, r.fails.end()) << St(i).st.name << " never turned busy, yet is not told";
                    EXPECT_EQ(f->how, AcqFail::NotTurned) << CAcqRun::ReasonText(*f).toStdString();
                }
            } else if (!cancelled && !told_ok(i)) {
                EXPECT_TRUE(std::find(choice.failed.begin(), choice.failed.end(), St(i).dev) !=
                                choice.failed.end() ||
                            std::find_if(choice.out.begin(), choice.out.end(),
                                         [&](const auto &o) { return o.first == St(i).dev; }) != choice.out.end())
                    << St(i).st.name << " neither switched nor told why";
            }
        }
        // Every station that answers all along is started, and the operator never has to cancel.
        if (d.cancel_ms < 0) {
            EXPECT_FALSE(cancelled) << "the operator waited " << DrawPatience(d) << " ms and cancelled";
            for (int i = 0; i < d.ticked; ++i) {
                const bool fails = Has(d.silent_before, i) || Has(d.drop_after_ask, i) ||
                                   std::any_of(d.silent_at.begin(), d.silent_at.end(),
                                               [i](const auto &a) { return a.first == i; });
                if (!fails) {
                    EXPECT_TRUE(told_ok(i)) << St(i).st.name << " answers everything, yet was not started";
                    // A grounding that ended before the press's polls came to it ran all the same.
                    if (d.press == Press::Ground) {
                        EXPECT_TRUE(std::find(r.done.begin(), r.done.end(), St(i).dev) != r.done.end())
                            << St(i).st.name << " measured its grounding, yet is told "
                            << CAcqRun::StatusText("ground", r).toStdString();
                    }
                    EXPECT_FALSE(St(i).Arrived(code).empty()) << St(i).st.name << " never received its start";
                }
            }
        }
        // The listed stations that answer all along are polled within 10 s. Each station that
        // stops answering holds a place of the window for a poll's time-out before it is taken as
        // not answering, and a press leaves the poll two places: more than two falling silent at
        // once hold the poll back a time-out per two.
        const int falling = int(d.silent_before.size() + d.drop_after_ask.size() + d.silent_at.size() + d.gone.size());
        const double bound_s = 10.0 + POLL_INFO_TIMEOUT_MS / 1e3 * double(std::max(0, (falling - 1) / 2));
        for (int i = d.ticked; i < kListed; ++i) {
            if (Has(d.gone, i))
                continue;
            const double gap = LongestWithout(St(i), t0, t1, CMD_CODE_GET_INFO);
            EXPECT_LE(gap, bound_s) << St(i).st.name << " went " << gap << " s unpolled during a press of " << press_s
                                    << " s, " << falling << " stations falling silent";
        }
        if (d.press == Press::Switch) {
            for (int i = 0; i < kListed; ++i)
                St(i).SetRoundTrip(0, false);
            SwitchDevsToMode(ticked, GEO_SIP, false, nullptr, g_job_get_info, true);
        }
    }
    writes.Install(false);
    Settle(0);
    Relist();
}

}  // namespace
