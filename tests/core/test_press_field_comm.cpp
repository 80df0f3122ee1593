// Ground-resistance and self-potential presses over a field at field round trips, the stations
// running the simulator's own run lengths (a 4 s grounding) while the main window's poll and the
// dialog's result poll go on: a round of the window over the field may outlast the run, so a
// station may be seen only idle again after it acknowledged its start, and a poll made before the
// press may be answered after the press's own ask. Whatever order the reports come in, every
// station that measured is told done and every value it measured is the run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/field_test.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "processing/format_srs.h"
#include "sim/sim_instrument.h"
#include "sim/sim_sip.h"
#include "sim/sim_survey.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldTest;
using core_test::PollWatch;

constexpr uint32_t kChannels = 0x3F;

// The value station i measures on every channel (the same again at every run: a station of fixed
// resolution on unchanged ground).
float ValueOf(int i) { return 100.0f + float(i); }

class FieldComm : public FieldTest {
protected:
    // The first n stations run the kind as the simulator does: the task for its own run length, then
    // idle with the values of every channel.
    static void ScriptRuns(int n, AcqCommKind kind)
    {
        const sim::SurveyTiming timing;
        for (int i = 0; i < n; ++i) {
            core_test::FieldStation &s = St(i);
            AcqCommPrm prm = s.acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s.acq->SetCommPrm(prm);
            sim::StartScript run;
            run.ends_with_res = true;
            if (kind == ACQ_COMM_GROUND) {
                run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
                run.run_ms = timing.ground_res_ms;
                run.res.ground_mask = kChannels;
                run.res.ground.fill(ValueOf(i));
                s.acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
            } else {
                run.tasks = {uint32_t(GEO_ACQ_TASK_SELF_POTENTIAL)};
                run.run_ms = timing.self_potential_ms;
                run.res.volt_mask = kChannels;
                run.res.ac.fill(ValueOf(i));
                run.res.dc.fill(-ValueOf(i));
                s.acq_sim.set_start_script(sim::kCodeStartSelfPotential, run);
            }
        }
    }

    // The stations of the first n whose page does not show the run's values.
    static std::vector<int> Missing(int n, AcqCommKind kind)
    {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            const AcqCommRes res = s_meas.CommResOf(*St(i).acq);
            bool ok;
            if (kind == ACQ_COMM_GROUND) {
                ok = (res.words[ACQ_RES_GROUND_MASK] & kChannels) == kChannels;
                for (int ch = 0; ok && ch < ACQ_RES_VALUE_NUM; ++ch)
                    ok = res.Float(ACQ_RES_GROUND + ch) == ValueOf(i);
            } else {
                ok = (res.words[ACQ_RES_VOLT_MASK] & kChannels) == kChannels;
                for (int ch = 0; ok && ch < ACQ_RES_VALUE_NUM; ++ch)
                    ok = res.Float(ACQ_RES_AC + ch) == ValueOf(i) && res.Float(ACQ_RES_DC + ch) == -ValueOf(i);
            }
            if (!ok)
                out.push_back(i);
        }
        return out;
    }

    // The main window's poll every second and the dialog's result poll, until the first n stations
    // are idle and show the run's values, or far longer than that takes.
    static std::vector<int> AwaitValues(int n, AcqCommKind kind)
    {
        std::vector<int> missing;
        test_util::eventually(
            [&] {
                PollWatch::Poll();
                s_meas.PollResults(false);
                bool idle = true;
                for (int i = 0; i < n; ++i)
                    idle = idle && St(i).dev->IsTaskIdle();
                missing = Missing(n, kind);
                return idle && missing.empty();
            },
            std::chrono::milliseconds(90000), std::chrono::milliseconds(1000));
        return missing;
    }

public:
    static std::vector<std::chrono::steady_clock::time_point> Arrivals(int i)
    {
        return St(i).Arrived(CMD_CODE_SIP_START);
    }

protected:
    // The most stacks of station i that a row of the measurement's saved file holds; -1 when no
    // file was written or it does not read back.
    static int SavedStacks(int i)
    {
        FILE *file = std::tmpfile();
        if (!file || !s_meas.SaveResToFile(file)) {
            if (file)
                std::fclose(file);
            return 0;
        }
        std::rewind(file);
        CFormatSRS srs;
        const bool read = srs.Read(file);
        std::fclose(file);
        if (!read)
            return -1;
        const int idx = s_meas.FindGeoAcqIdx(St(i).st.name);
        int most = 0;
        for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
            if (srs.m_res.GetChInfo(r).idx_dev != idx)
                continue;
            int stacked = 0;
            for (int blk = 0; blk < srs.m_spect_volt.DoGetCalNumUsed(); ++blk)
                stacked += srs.m_spect_volt.DoGetItemOf(r, 0, 0, blk).m_valid ? 1 : 0;
            // The result rows count their stacks too: a row may hold a result its spectra lack.
            most = std::max({most, stacked, int(srs.m_res.GetResItem(r, 0, 0).stat[RES_APP].count)});
        }
        return most;
    }

    static std::string Names(const std::vector<int> &idx)
    {
        std::string out;
        for (int i : idx)
            out += " " + St(i).st.name;
        return out;
    }
};

}  // namespace

namespace {

// 64 stations at 250 ms: the window's round over them lasts longer than the 4 s grounding, so the
// press's polls may see a station only idle again. A station that acknowledged its start and is then
// seen idle holding the run's values ran it: told done, never "its task state did not change", and
// its values are fetched as the run's.
TEST_F(FieldComm, AGroundingShorterThanTheWindowsRoundIsToldDoneAndFetched)
{
    const int n = core_test::kFieldStations;
    Field(n, 250, 0);
    ScriptRuns(n, ACQ_COMM_GROUND);
    AcqRunReport r;
    {
        PollWatch watch;
        CWaitStep step(QStringLiteral("接地电阻"));
        r = SipRunStart(s_meas, SipStartKind::GroundRes);
    }
    EXPECT_TRUE(r.fails.empty()) << CAcqRun::StatusText("ground resistance start", r).toStdString();
    EXPECT_EQ(int(r.done.size()), n);
    const std::vector<int> missing = AwaitValues(n, ACQ_COMM_GROUND);
    EXPECT_TRUE(missing.empty()) << missing.size() << " stations without the run's values:" << Names(missing);
    SipRunClose(s_meas);
}

// Runs again and again at 100 ms with the poll running, each giving the very values of the run
// before: a periodic poll the press put off may be answered after the press's own status ask, and
// still every station's values are the run's.
TEST_F(FieldComm, RepeatedRunsWithThePollRunningKeepEveryValue)
{
    const int n = 20;
    Field(n, 100, 0);
    const AcqCommKind runs[] = {ACQ_COMM_GROUND, ACQ_COMM_VOLT, ACQ_COMM_GROUND, ACQ_COMM_VOLT, ACQ_COMM_GROUND};
    int k = 0;
    for (AcqCommKind kind : runs) {
        SCOPED_TRACE("run " + std::to_string(++k) + (kind == ACQ_COMM_GROUND ? ", ground" : ", self potential"));
        ScriptRuns(n, kind);
        AcqRunReport r;
        {
            PollWatch watch;
            PollWatch::Poll();
            CWaitStep step(QStringLiteral("press"));
            r = SipRunStart(s_meas, kind == ACQ_COMM_GROUND ? SipStartKind::GroundRes : SipStartKind::SelfPotential);
        }
        EXPECT_TRUE(r.fails.empty()) << CAcqRun::StatusText("start", r).toStdString();
        EXPECT_EQ(int(r.acked.size()), n);
        const std::vector<int> missing = AwaitValues(n, kind);
        EXPECT_TRUE(missing.empty()) << missing.size() << " stations without the run's values:" << Names(missing);
    }
    SipRunClose(s_meas);
}

// Cancels the press once the first start of a SIP run has been at one of the stations for after_ms.
struct CancelAfterFirstStart : CWaitWatch {
    CancelAfterFirstStart(int n, int after_ms) : n(n), after(after_ms) { old = wait_watch_set(this); }
    ~CancelAfterFirstStart() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t) override
    {
        const auto now = std::chrono::steady_clock::now();
        for (int i = 0; i < n && !cancelled; ++i) {
            const auto got = FieldComm::Arrivals(i);
            cancelled = !got.empty() && now - got.front() >= after;
        }
        return cancelled;
    }
    void OnWaitEnd() override {}
    const int n;
    const std::chrono::milliseconds after;
    bool cancelled = false;
    CWaitWatch *old = nullptr;
};

// Run A measured, fetched and stopped, then run B's start cancelled part-way. Where a start
// reached a station, acknowledged or not in time, run B began: a station that never received it
// contributes nothing to run B's results or file, whatever the centre still holds of run A there.
// Where the Cancel came before any start left, run B started nothing and run A's file stays whole.
TEST_F(FieldComm, APressCancelledPartWaySavesNothingOfTheStationsItNeverReached)
{
    const int n = 6;
    sim::SurveyTiming timing;
    timing.block_ms = 100;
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
    // Names the run the page starts next.
    auto name_run = [](const char *name) {
        SipPrmMeas *prm = s_meas.GetParamMeasSip();
        std::snprintf(prm->file_name, sizeof prm->file_name, "%s", name);
    };
    enum class Cancel { AfterFirstStart, InTheFetch };
    struct Case {
        const char *what;
        int fast;       // the first fast stations answer at once, the others after 400 ms
        Cancel cancel;
        int cancel_ms;  // after the first start reached a station, or after the press began
        bool started;   // run B began
    };
    const Case cases[] = {
        {"the first station acknowledged run B", 1, Cancel::AfterFirstStart, 150, true},
        {"run B reached stations whose answers the Cancel cut off", 0, Cancel::AfterFirstStart, 0, true},
        {"the Cancel came before any start left", 0, Cancel::InTheFetch, 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The starts of a press leave within moments of each other: on a loaded machine the Cancel
        // may come only after every one has left, and the press is then one that reached every
        // station. Such a press is tried again, so that the stations a Cancel kept a start from are
        // seen at least once.
        int never = 0;
        for (int attempt = 1;; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            Field(n, 0, 0);
            name_run("RUN_A");
            const AcqRunReport a = SipRunStart(s_meas, SipStartKind::Sip, core_test::QuickStart());
            ASSERT_EQ(int(a.acked.size()), n) << CAcqRun::StatusText("run A", a).toStdString();
            ASSERT_TRUE(test_util::eventually(
                [&] {
                    PollWatch::Poll();
                    s_meas.PollResults(true);
                    for (int i = 0; i < n; ++i) {
                        if (SavedStacks(i) < 3)
                            return false;
                    }
                    return true;
                },
                std::chrono::milliseconds(60000), std::chrono::milliseconds(200)))
                << "run A never measured";
            {
                // The stop fetches what the stations measured since the last poll: the centre holds
                // run A's blocks.
                PollWatch watch;
                SipRunStop(s_meas);
            }
            std::vector<int> before;
            for (int i = 0; i < n; ++i) {
                before.push_back(SavedStacks(i));
                St(i).Forget();
                St(i).SetRoundTrip(i < c.fast ? 0 : 400, false);
            }
            name_run("RUN_B");
            AcqRunReport b;
            if (c.cancel == Cancel::AfterFirstStart) {
                PollWatch watch;
                CancelAfterFirstStart cancel(n, c.cancel_ms);
                b = SipRunStart(s_meas, SipStartKind::Sip, core_test::QuickStart());
                ASSERT_TRUE(cancel.cancelled) << "the press ended before the Cancel";
            } else {
                PollWatch watch(c.cancel_ms);
                b = SipRunStart(s_meas, SipStartKind::Sip, core_test::QuickStart());
                ASSERT_TRUE(watch.cancelled) << "the press ended before the Cancel";
            }
            EXPECT_EQ(int(b.acked.size()), c.fast) << CAcqRun::StatusText("run B", b).toStdString();
            // What reached a station may still be on its way back, and the dialog's polls go on.
            for (int k = 0; k < 3; ++k) {
                PollWatch::Poll();
                s_meas.PollResults(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            EXPECT_STREQ(s_meas.GetRunParamSip()->file_name, c.started ? "RUN_B" : "RUN_A");
            never = 0;
            for (int i = 0; i < n; ++i) {
                if (!Arrivals(i).empty())
                    continue;
                ++never;
                if (c.started)
                    EXPECT_EQ(SavedStacks(i), 0)
                        << St(i).st.name << " never received run B, yet run B's file holds stacks of it";
                else
                    EXPECT_EQ(SavedStacks(i), before[size_t(i)]) << St(i).st.name << ": run A's file no longer whole";
            }
            if (!c.started) {
                EXPECT_EQ(never, n) << "a start left before the Cancel";
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(SavedStacks(i), before[size_t(i)]) << St(i).st.name << ": run A's file no longer whole";
            }
            for (int i = 0; i < n; ++i) {
                St(i).SetRoundTrip(0, false);
            }
            SipRunStop(s_meas, core_test::QuickStop());
            SipRunClose(s_meas);
            if (!c.started || never > 0 || attempt == 4)
                break;
        }
        EXPECT_GT(never, 0) << "in four presses the Cancel came after every start had left";
    }
}

}  // namespace

