// A station that drops out just after it took the Stop, while it holds blocks of the run the centre
// has not fetched yet: the fetch after the stop leaves it out once it did not answer, so it costs
// the press one overtime, not one per round of the fetch.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cancel_at.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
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

using core_test::CancelAt;

// One overtime for the silent station, with room for the others' stops, polls and fetches.
constexpr uint64_t kOperatorWaitsMs = CMD_TX_TIMEOUT_MS + 15000;

TEST(PressAttackStop, AStationDroppingOutAfterItsStopCostsOneOvertimeNotOnePerFetchRound)
{
    int argc = 1;
    char arg0[] = "test_press_attack_stop";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    sip_test::ThreeStations t("advstop");
    ASSERT_TRUE(t.Found());
    sim::SurveyTiming timing;
    timing.block_ms = 40;
    for (auto &st : t.s)
        sim::survey_sip(st.acq_sim, timing, sim::SipGround{});
    sip_test::SipStation &b = t.s[1];
    ASSERT_TRUE(SipRunStart(t.meas, SipStartKind::Sip, AcqRunOpts::Start(20, 50)).Ok());
    // The stations measure; the centre has seen blocks on them that it has not fetched.
    ASSERT_TRUE(test_util::eventually([&] {
        for (auto &st : t.s)
            st.get_info();
        return t.meas.HasSpectToFetch();
    }));
    // Station b takes its Stop, then answers nothing more; what reaches it is noted, by when.
    struct Seen {
        std::mutex mu;
        std::string lines;
    };
    auto seen = std::make_shared<Seen>();
    const auto t0 = std::chrono::steady_clock::now();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    b.st.inst.set_hook([stopped, seen, t0](const sim::Request &req, sim::Reply &reply) {
        {
            std::lock_guard<std::mutex> hold(seen->mu);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            seen->lines += std::to_string(ms.count()) + " ms: code " + std::to_string(int(req.frame.code)) + "\n";
        }
        if (!stopped->load()) {
            if (req.frame.code == CMD_CODE_TASK_STOP)
                stopped->store(true);
            return false;
        }
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    AcqRunReport r;
    bool cancelled = false;
    {
        CancelAt cancel(kOperatorWaitsMs);
        CWaitStep step(QStringLiteral("stop"));
        r = SipRunStop(t.meas, AcqRunOpts::Stop(20, 50));
        cancelled = cancel.cancelled;
    }
    ASSERT_TRUE(stopped->load()) << "station b was never sent its stop";
    EXPECT_FALSE(cancelled) << "the stop still waited " << kOperatorWaitsMs
                            << " ms after it began, for one station that fell silent; it received:\n"
                            << seen->lines;
    for (int i : {0, 2})
        EXPECT_TRUE(t.s[i].dev->IsTaskIdle()) << t.s[i].st.name << " answers everything, yet is not seen stopped";
    const bool told = std::any_of(r.fails.begin(), r.fails.end(), [&b](const AcqDevFail &f) { return f.dev == b.dev; });
    EXPECT_TRUE(told) << "the silent station's missing blocks are not told";
    b.st.inst.set_hook({});
    SipRunStop(t.meas, AcqRunOpts::Stop(20, 50));
    ClearGeoAcqJob();
}

}  // namespace
