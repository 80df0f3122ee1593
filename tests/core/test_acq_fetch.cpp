// A press over many stations at field round trips while the main window's poll runs, as it does
// inside the progress window's waits: what a start asks of every station first is asked of all of
// them at once, ahead of the poll, so that every station that answers is started (none left out
// behind the poll), and a silent station is told once and costs the others nothing.
#include "core/acq/acq_fetch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/field_test.h"
#include "core/live_acq_station.h"
#include "core/meas/sip_run.h"
#include "foundation/err.h"
#include "sim/sim_acq.h"
#include "test_util.h"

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

// Stations that answer at once, each holding the values of the ground run the press before started
// (its dialog closed before it ended):
// every press fetches those first, the requests leaving on the sending thread while the press looks
// at the stations, with the answers drawn to fall anywhere against the looks (within the same
// millisecond as the sending, or a few after). A station that answered every request is started;
// none is taken for silent.
TEST_F(FieldTest, AStationAnsweringItsFetchAtOnceIsNeverTakenForSilent)
{
    constexpr int kN = kFieldStations;
    constexpr int kPresses = 24;
    const char *env = std::getenv("VEXA_FETCH_SEED");
    const uint32_t seed = env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> trip(0, 3);
    std::uniform_int_distribution<uint32_t> channels(1, 0x3F);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_FETCH_SEED draws it again)");
    Field(kN, 0, 0);
    for (int i = 0; i < kN; ++i) {
        AcqCommPrm prm = St(i).acq->GetCommPrm();
        prm.ch_sel_present = 1;
        for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
            prm.ch_sel[ch] = 1;
        St(i).acq->SetCommPrm(prm);
    }
    size_t fetches = 0;
    for (int press = 0; press < kPresses; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        std::vector<size_t> fetched(kN);
        for (int i = 0; i < kN; ++i) {
            sim::StartScript run;
            run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            run.run_ms = 200;
            run.ends_with_res = true;
            run.res.ground_mask = channels(rng);
            run.res.ground.fill(float(100 + press));
            St(i).acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
            St(i).SetRoundTrip(trip(rng), false);
            fetched[size_t(i)] = St(i).Count(sim::kCodeGetRet);
        }
        AcqRunReport r;
        {
            PollWatch watch;
            r = SipRunStart(s_meas, SipStartKind::GroundRes, QuickStart());
        }
        // The dialog closed: the runs end unpolled, their values left on the stations for the
        // next press.
        SipRunClose(s_meas);
        ASSERT_EQ(int(r.acked.size()), kN) << CAcqRun::StatusText("start", r).toStdString();
        for (int i = 0; i < kN; ++i)
            fetches += St(i).Count(sim::kCodeGetRet) - fetched[size_t(i)];
        ASSERT_TRUE(test_util::eventually([&] {
            PollWatch::Poll();
            return !s_meas.HasBusyDev();
        }));
    }
    // Else the presses had little to fetch, and could hardly have taken a station for silent.
    EXPECT_GE(fetches, size_t(kN * (kPresses - 1) / 2));
}

}  // namespace
