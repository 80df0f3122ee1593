// A station that drops out in the middle of a press: it answers the status ask, then nothing more,
// while it holds values of a run the centre has not fetched yet. Whichever way the press went (the
// array's start, a one-station start), the silent station costs it one poll time-out, and the
// stations that answered start: the operator who waits a little past that never has to cancel.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cancel_at.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/wait_watch.h"
#include "sim/sim_survey.h"
#include "sip_station.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

AcqRunOpts QuickStart() { return AcqRunOpts::Start(20, 50); }
AcqRunOpts QuickStop() { return AcqRunOpts::Stop(20, 50); }

using core_test::CancelAt;

// The operator's patience: one poll time-out for the silent station, not two.
constexpr uint64_t kOperatorWaitsMs = core_test::kPressPatienceMs;

// Station b answers the next status ask, then drops every request after it.
void DropAfterItsAsk(sip_test::SipStation &b)
{
    auto asked = std::make_shared<std::atomic<bool>>(false);
    b.st.inst.set_hook([asked](const sim::Request &req, sim::Reply &reply) {
        if (!asked->load()) {
            if (req.frame.code == CMD_CODE_GET_INFO)
                asked->store(true);
            return false;
        }
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
}

TEST(PressAttack, AStationDroppingOutAfterItsAskCostsOnePollTimeoutAndTheOthersStart)
{
    int argc = 1;
    char arg0[] = "test_press_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    sip_test::ThreeStations t("advdrop");
    ASSERT_TRUE(t.Found());
    sim::SurveyTiming timing;
    timing.block_ms = 40;
    timing.ground_res_ms = 60;
    timing.sip_stacks = 3;
    for (auto &st : t.s) {
        sim::survey_sip(st.acq_sim, timing, sim::SipGround{});
        AcqCommPrm prm = st.acq->GetCommPrm();
        std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
        prm.ch_sel_present = 1;
        st.acq->SetCommPrm(prm);
    }
    sip_test::SipStation &b = t.s[1];

    struct Row {
        const char *what;
        bool array;  // the array's SIP start; else a start of station b alone (DAX, KEL, self-check)
    } rows[] = {
        {"the array's SIP start", true},
        {"a one-station start", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (auto &st : t.s) {
            st.st.inst.set_hook({});
            st.st.inst.set_faults(sim::Faults());
        }
        SipRunStop(t.meas, QuickStop());
        // A ground-resistance run ends on every station, its values held there and not yet fetched.
        ASSERT_TRUE(SipRunStart(t.meas, SipStartKind::GroundRes, QuickStart()).Ok());
        ASSERT_TRUE(test_util::eventually([&] {
            for (auto &st : t.s) {
                st.get_info();
                if (!st.dev->IsTaskIdle() || !st.acq->NeedsHeldRet())
                    return false;
            }
            return true;
        })) << "the stations never held values to fetch";
        const size_t starts_before[3] = {t.s[0].count(CMD_CODE_SIP_START), t.s[1].count(CMD_CODE_SIP_START),
                                         t.s[2].count(CMD_CODE_SIP_START)};
        DropAfterItsAsk(b);
        AcqRunReport r;
        bool cancelled = false;
        {
            CancelAt cancel(kOperatorWaitsMs);
            CWaitStep step(QStringLiteral("press"));
            if (row.array) {
                r = SipRunStart(t.meas, SipStartKind::Sip, QuickStart());
            } else {
                ClearGeoAcqJob();
                r = AcqStartAfterFetch(
                    *b.acq, [&b](const CDevPtr &, CCmdPtr *queued) { return b.acq->Start(false, queued); },
                    QuickStart());
            }
            cancelled = cancel.cancelled;
        }
        EXPECT_FALSE(cancelled) << "the press still waited " << kOperatorWaitsMs
                                << " ms after it began, for a station that answered nothing after its ask";
        if (row.array) {
            for (int i : {0, 2}) {
                EXPECT_GT(t.s[i].count(CMD_CODE_SIP_START), starts_before[i])
                    << t.s[i].st.name << " answers everything, yet was not started";
                EXPECT_NE(std::find(r.acked.begin(), r.acked.end(), t.s[i].dev), r.acked.end())
                    << t.s[i].st.name << " not told started";
            }
        }
        const auto told = std::find_if(r.fails.begin(), r.fails.end(),
                                       [&b](const AcqDevFail &f) { return f.dev == b.dev; });
        ASSERT_NE(told, r.fails.end()) << "the silent station is not told";
        EXPECT_EQ(told->how, AcqFail::NotSent) << "its start went nowhere: " << CAcqRun::ReasonText(*told).toStdString();
        EXPECT_EQ(b.count(CMD_CODE_SIP_START), starts_before[1]) << "the silent station was sent its start";
    }
    for (auto &st : t.s) {
        st.st.inst.set_hook({});
        st.st.inst.set_faults(sim::Faults());
    }
    SipRunStop(t.meas, QuickStop());
    ClearGeoAcqJob();
}

}  // namespace
