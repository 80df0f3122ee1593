// Presses over a field of simulated stations at field round trips with the main window's poll
// running, where stations fall silent or answer late inside a press and the operator cancels part-way:
// each station is told what it did, nothing leaves after a Cancel, and a run's values are that run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/field_test.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "platform/plat_clock.h"
#include "sim/sim_instrument.h"
#include "sim/sim_sip.h"
#include "sim/sim_survey.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldStation;
using core_test::FieldTest;
using core_test::PollWatch;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kChannels = 0x3F;
constexpr int kRoundTripMs = 250;
// The operator's patience with a press nothing cancels: far above what a press over the field
// takes on a loaded machine.
constexpr uint64_t kPatienceMs = 180000;

// The main window's 1 s poll inside the progress window's waits, and an operator who presses
// Cancel once when first holds (never when it is null), or once the press has lasted patience_ms.
struct Operator : CWaitWatch {
    Operator(std::function<bool()> when, uint64_t patience_ms) : when(std::move(when)), patience_ms(patience_ms)
    {
        began_ms = plat_mono_ms();
        old = wait_watch_set(this);
    }
    ~Operator() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t) override
    {
        const uint64_t now = plat_mono_ms();
        if (now - last_poll_ms >= 1000) {
            PollWatch::Poll();
            last_poll_ms = now;
        }
        if (!cancelled && ((when && when()) || now - began_ms >= patience_ms)) {
            cancelled = true;
            cancelled_ms = plat_mono_ms();
        }
        return cancelled;
    }
    void OnWaitEnd() override {}
    std::function<bool()> when;
    const uint64_t patience_ms;
    uint64_t began_ms = 0;
    uint64_t last_poll_ms = 0;
    bool cancelled = false;
    uint64_t cancelled_ms = 0;
    CWaitWatch *old = nullptr;
};

class AdvField : public FieldTest {
protected:
    // Kept for the program's life: a command a press let go of may end after its test.
    static core_test::Writes &Written()
    {
        static core_test::Writes w;
        return w;
    }

    // The first n stations ground as the simulator does (4 s), then hold the value base + i on
    // every channel.
    static void ScriptGround(int n, float base)
    {
        const sim::SurveyTiming timing;
        for (int i = 0; i < n; ++i) {
            FieldStation &s = St(i);
            AcqCommPrm prm = s.acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s.acq->SetCommPrm(prm);
            sim::StartScript run;
            run.ends_with_res = true;
            run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            run.run_ms = timing.ground_res_ms;
            run.res.ground_mask = kChannels;
            run.res.ground.fill(base + float(i));
            s.acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
        }
    }

    // The ground value the page shows on every channel of station i; NaN where a channel lacks one
    // or the channels disagree.
    static float Shown(int i)
    {
        const AcqCommRes res = s_meas.CommResOf(*St(i).acq);
        if ((res.words[ACQ_RES_GROUND_MASK] & kChannels) != kChannels)
            return std::nanf("");
        const float v = res.Float(ACQ_RES_GROUND);
        for (int ch = 1; ch < ACQ_RES_VALUE_NUM; ++ch) {
            if (res.Float(ACQ_RES_GROUND + ch) != v)
                return std::nanf("");
        }
        return v;
    }

    // The dialog's ticks (the main window's poll and the result poll) until every one of the first
    // n stations is idle and shows base + i, or far longer than that takes.
    static void AwaitGround(int n, float base)
    {
        test_util::eventually(
            [&] {
                PollWatch::Poll();
                s_meas.PollResults(false);
                for (int i = 0; i < n; ++i) {
                    if (!St(i).dev->IsTaskIdle() || Shown(i) != base + float(i))
                        return false;
                }
                return true;
            },
            std::chrono::milliseconds(120000), std::chrono::milliseconds(1000));
    }

    static int Received(int i, int code)
    {
        const auto got = St(i).Every();
        return int(std::count_if(got.begin(), got.end(), [code](const auto &e) { return e.first == code; }));
    }
};

// Two groundings over 30 stations at 100 ms with the poll running. At the second, two stations
// answer their start only after 7 s (their replies held behind it): the press cuts them as silent
// after a poll's time-out, and their acknowledgement comes after the cut, as their groundings run.
// They are told as not answering, never done; whatever the page shows of them afterwards, it is
// never the first run's values as the second's. Every other station is done with the second run's
// values. (The page's values are what the saved file writes.)
TEST_F(AdvField, AStationAnsweringItsStartAfterTheCutNeverShowsTheRunBeforeAsThisRuns)
{
    const int n = 30;
    const int late[] = {4, 17};
    auto is_late = [&late](int i) { return std::find(std::begin(late), std::end(late), i) != std::end(late); };
    Field(n, 100, 0);
    ScriptGround(n, 1000.0f);
    AcqRunReport first;
    {
        Operator op(nullptr, kPatienceMs);
        CWaitStep step(QStringLiteral("接地电阻"));
        first = SipRunStart(s_meas, SipStartKind::GroundRes);
        ASSERT_FALSE(op.cancelled);
    }
    ASSERT_TRUE(first.fails.empty()) << CAcqRun::StatusText("first grounding", first).toStdString();
    AwaitGround(n, 1000.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(Shown(i), 1000.0f + float(i)) << St(i).st.name << ": the first run's values never came";

    ScriptGround(n, 2000.0f);
    for (int i : late) {
        sim::Faults f = St(i).st.inst.faults();
        f.code_delay_ms[CMD_CODE_ACQ_START_GROUND_RES] = 7000;
        St(i).st.inst.set_faults(f);
    }
    AcqRunReport second;
    {
        Operator op(nullptr, kPatienceMs);
        CWaitStep step(QStringLiteral("接地电阻"));
        second = SipRunStart(s_meas, SipStartKind::GroundRes);
        ASSERT_FALSE(op.cancelled);
    }
    for (int i : late) {
        EXPECT_EQ(Received(i, CMD_CODE_ACQ_START_GROUND_RES), 2) << St(i).st.name;
        St(i).SetRoundTrip(100, false);
        St(i).st.inst.set_faults([&] {
            sim::Faults f = St(i).st.inst.faults();
            f.code_delay_ms.clear();
            return f;
        }());
    }
    for (int i = 0; i < n; ++i) {
        const bool done = std::find(second.done.begin(), second.done.end(), St(i).dev) != second.done.end();
        if (!is_late(i)) {
            EXPECT_TRUE(done) << St(i).st.name << " answered and measured, yet is not told done";
            continue;
        }
        EXPECT_FALSE(done) << St(i).st.name << " answered nothing in time, yet is told done";
        const auto told = std::find_if(second.fails.begin(), second.fails.end(),
                                       [i](const AcqDevFail &f) { return f.dev == St(i).dev; });
        ASSERT_NE(told, second.fails.end()) << St(i).st.name << " is not told";
        EXPECT_EQ(told->how, AcqFail::NoAnswer) << St(i).st.name << ": " << CAcqRun::ReasonText(*told).toStdString();
    }
    // The dialog's ticks until the others show the second run's values and every station is idle.
    test_util::eventually(
        [&] {
            PollWatch::Poll();
            s_meas.PollResults(false);
            for (int i = 0; i < n; ++i) {
                if (!St(i).dev->IsTaskIdle() || (!is_late(i) && Shown(i) != 2000.0f + float(i)))
                    return false;
            }
            return true;
        },
        std::chrono::milliseconds(120000), std::chrono::milliseconds(1000));
    // A few ticks more: what the late stations hold has come by now.
    for (int t = 0; t < 4; ++t) {
        PollWatch::Poll();
        s_meas.PollResults(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    for (int i = 0; i < n; ++i) {
        const float v = Shown(i);
        if (is_late(i))
            EXPECT_NE(v, 1000.0f + float(i)) << St(i).st.name << " shows the first run's values as the second's";
        else
            EXPECT_EQ(v, 2000.0f + float(i)) << St(i).st.name;
    }
    SipRunClose(s_meas);
}

// A SIP run over the field at 250 ms, measuring faster than the result poll fetches: the stations
// hold many blocks the centre has not fetched when the operator presses Stop (the dialog's own
// polls). The stations of silent take their stop and answer the polls that see them stopped, then
// nothing from the first request for their blocks on; the operator cancels once a dozen stations
// have been asked for their blocks after their stop. What the press wrote after the Cancel, other
// than the fetch's own requests, is in late.
struct StopCancelled {
    AcqRunReport stop;
    std::vector<std::string> late;
    std::vector<int> fell_silent;
};

class AdvStop : public AdvField {
protected:
    static StopCancelled RunThenStopCancelledInTheFetch(const std::vector<int> &silent)
    {
        StopCancelled out;
        const int n = core_test::kFieldStations;
        Field(n, kRoundTripMs, 0);
        sim::SurveyTiming timing;
        timing.block_ms = 300;
        for (int i = 0; i < n; ++i) {
            sim::survey_sip(St(i).acq_sim, timing);
            SipPrmCh rec;
            SipPubInitPrmCh(&rec);
            for (int c = 0; c < MAX_CH_NUM; ++c) {
                rec.ch_type[c] = c < 2 ? SIP_CH_ELECTRIC : 0;
                rec.site_no[c] = int16_t(2 * i + c);
            }
            St(i).acq->SetParamDev(rec);
        }
        std::snprintf(s_meas.GetParamMeasSip()->file_name, sizeof s_meas.GetParamMeasSip()->file_name, "%s",
                      "ADV_STOP");
        AcqRunReport start;
        {
            Operator op(nullptr, kPatienceMs);
            CWaitStep step(QStringLiteral("启动"));
            start = SipRunStart(s_meas, SipStartKind::Sip);
            EXPECT_FALSE(op.cancelled) << "the operator waited " << kPatienceMs << " ms for the start";
        }
        EXPECT_EQ(int(start.acked.size()), n) << CAcqRun::StatusText("start", start).toStdString();
        // The dialog's ticks for a while: the stations measure ahead of the fetches.
        for (int t = 0; t < 8; ++t) {
            PollWatch::Poll();
            s_meas.PollResults(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        std::vector<std::shared_ptr<std::atomic<bool>>> gone;
        for (int i : silent) {
            auto quiet = std::make_shared<std::atomic<bool>>(false);
            auto stopped = std::make_shared<std::atomic<bool>>(false);
            gone.push_back(quiet);
            FieldStation &s = St(i);
            s.st.inst.set_hook([&s, quiet, stopped](const sim::Request &req, sim::Reply &reply) {
                s.Note(req);
                if (req.frame.code == CMD_CODE_TASK_STOP)
                    stopped->store(true);
                if (stopped->load() && req.frame.code == CMD_CODE_ACQ_GET_SPECT)
                    quiet->store(true);
                if (!quiet->load())
                    return false;
                reply.action = sim::Reply::Action::Drop;
                return true;
            });
        }
        for (int i = 0; i < n; ++i)
            St(i).Forget();
        auto fetch_under_way = [] {
            int asked = 0;
            for (int i = 0; i < core_test::kFieldStations; ++i) {
                bool stopped = false;
                for (const auto &e : St(i).Every()) {
                    stopped = stopped || e.first == CMD_CODE_TASK_STOP;
                    if (stopped && e.first == CMD_CODE_ACQ_GET_SPECT) {
                        ++asked;
                        break;
                    }
                }
            }
            return asked >= 12;
        };
        core_test::Writes &writes = Written();
        writes.Install(true);
        writes.Clear();
        uint64_t cancelled_ms = 0, ended_ms = 0;
        const auto stop_began = Clock::now();
        {
            Operator op(fetch_under_way, kPatienceMs);
            CWaitStep step(QStringLiteral("停止"));
            out.stop = SipRunStop(s_meas);
            ended_ms = plat_mono_ms();
            EXPECT_TRUE(op.cancelled) << "the stop ended before the Cancel";
            cancelled_ms = op.cancelled ? op.cancelled_ms : ended_ms;
        }
        // Not asserted (a figure for the benchmark): how long the main window's rows went unpolled.
        const auto stop_ended = Clock::now();
        double longest = 0;
        for (int i = 0; i < core_test::kFieldStations; ++i) {
            auto last = stop_began;
            for (const auto &e : St(i).Every()) {
                if (e.first != CMD_CODE_GET_INFO || e.second > stop_ended)
                    continue;
                longest = std::max(longest, std::chrono::duration<double>(e.second - last).count());
                last = e.second;
            }
            longest = std::max(longest, std::chrono::duration<double>(stop_ended - last).count());
        }
        std::printf("stop %.1f s; longest stretch of a station without a status ask: %.1f s\n",
                    std::chrono::duration<double>(stop_ended - stop_began).count(), longest);
        out.late = writes.Late(cancelled_ms, ended_ms, {CMD_CODE_ACQ_GET_SPECT, CMD_CODE_ACQ_GET_RET});
        writes.Install(false);
        for (size_t k = 0; k < silent.size(); ++k) {
            if (gone[k]->load())
                out.fell_silent.push_back(silent[k]);
            St(silent[k]).Hook();
        }
        return out;
    }
    void TearDown() override
    {
        for (int i = 0; i < core_test::kFieldStations; ++i)
            St(i).SetRoundTrip(0, false);
        SipRunStop(s_meas, core_test::QuickStop());
        SipRunClose(s_meas);
        AdvField::TearDown();
    }
};

// Every station took its stop and answered; three fell silent as their blocks were asked for, and
// the operator cancelled the fetch. Nothing leaves after the Cancel, every station is told it took
// its stop, and only the three are told they did not answer: a station whose fetch the Cancel
// withdrew is told the wait was cancelled.
TEST_F(AdvStop, AFetchCancelledAfterAStopTellsOnlyTheSilentStationsNotAnswering)
{
    const StopCancelled r = RunThenStopCancelledInTheFetch({2, 5, 9});
    EXPECT_TRUE(r.late.empty()) << r.late.size() << " requests written after the Cancel, the first: " << r.late.front();
    for (int i = 0; i < core_test::kFieldStations; ++i) {
        EXPECT_EQ(Received(i, CMD_CODE_TASK_STOP), 1) << St(i).st.name;
        EXPECT_NE(std::find(r.stop.acked.begin(), r.stop.acked.end(), St(i).dev), r.stop.acked.end())
            << St(i).st.name << " took its stop, yet is not told so";
    }
    std::string wrong;
    int told_silent = 0;
    for (const AcqDevFail &f : r.stop.fails) {
        const int i = s_meas.FindGeoAcqIdx(f.dev->m_name);
        const bool fell_silent = std::find(r.fell_silent.begin(), r.fell_silent.end(), i) != r.fell_silent.end();
        told_silent += fell_silent ? 1 : 0;
        if (!(f.how == AcqFail::Cancelled || (fell_silent && f.how == AcqFail::NoAnswer)))
            wrong += " " + f.dev->m_name;
    }
    EXPECT_TRUE(wrong.empty()) << "stations that took their stop and answered every request are told \""
                               << CAcqRun::ReasonText({nullptr, uint16_t(ERR_CMD_REQ_TIMEOUT), AcqFail::NoAnswer})
                                      .toStdString()
                               << "\" or worse:" << wrong << "\n"
                               << CAcqRun::StatusText("stop", r.stop).toStdString();
    std::printf("%zu stations fell silent in the fetch, %d of them told\n", r.fell_silent.size(), told_silent);
}

}  // namespace
