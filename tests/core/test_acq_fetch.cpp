// A press over many stations at field round trips while the main window's poll runs, as it does
// inside the progress window's waits: what a start asks of every station first is asked of all of
// them at once, ahead of the poll, so that every station that answers is started (none left out
// behind the poll), and a silent station is told once and costs the others nothing.
#include "core/acq/acq_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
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

}  // namespace
