// The Stop of a SIP run whose stations hold blocks the centre has not fetched yet: a station that
// took its Stop and was seen stopped, then falls silent as the fetch after the stop asks it for its
// blocks, costs the press a poll's time-out, as a station falling silent in any other step of a
// press does, never a request's whole overtime.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/acq/acq_run.h"
#include "core/cancel_at.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/wait_watch.h"
#include "sim/sim_survey.h"
#include "sip_station.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::CancelAt;

// Half a request's overtime: a press that costs one poll time-out (and its own steps) ends well
// within it, one that waits out the overtime never does.
constexpr uint64_t kOperatorWaitsMs = CMD_TX_TIMEOUT_MS / 2;
static_assert(kOperatorWaitsMs >= 3 * POLL_INFO_TIMEOUT_MS, "room for one poll time-out and the press's steps");

TEST(PressAdversaryStop, AStationFallingSilentInTheFetchAfterTheStopCostsOnePollTimeOut)
{
    int argc = 1;
    char arg0[] = "test_press_adversary_stop";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    sip_test::ThreeStations t("advfetch");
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
    // Station b takes its Stop and answers the polls that see it stopped, then answers nothing
    // from the first request for its blocks on.
    struct Seen {
        std::mutex mu;
        std::string lines;
    };
    auto seen = std::make_shared<Seen>();
    const auto t0 = std::chrono::steady_clock::now();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto silent = std::make_shared<std::atomic<bool>>(false);
    b.st.inst.set_hook([stopped, silent, seen, t0](const sim::Request &req, sim::Reply &reply) {
        {
            std::lock_guard<std::mutex> hold(seen->mu);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            seen->lines += std::to_string(ms.count()) + " ms: code " + std::to_string(int(req.frame.code)) + "\n";
        }
        if (req.frame.code == CMD_CODE_TASK_STOP)
            stopped->store(true);
        if (stopped->load() && req.frame.code == CMD_CODE_ACQ_GET_SPECT)
            silent->store(true);
        if (!silent->load())
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    AcqRunReport r;
    bool cancelled = false;
    const auto began = std::chrono::steady_clock::now();
    {
        CancelAt cancel(kOperatorWaitsMs);
        CWaitStep step(QStringLiteral("stop"));
        r = SipRunStop(t.meas, AcqRunOpts::Stop(20, 50));
        cancelled = cancel.cancelled;
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(stopped->load()) << "station b was never sent its stop";
    ASSERT_TRUE(silent->load()) << "station b was never asked for its blocks after the stop:\n" << seen->lines;
    EXPECT_FALSE(cancelled) << "the stop still waited " << kOperatorWaitsMs << " ms (" << took
                            << " ms) after it began, for one station that fell silent as its blocks were "
                               "fetched; it received:\n"
                            << seen->lines;
    for (int i : {0, 2})
        EXPECT_TRUE(t.s[i].dev->IsTaskIdle()) << t.s[i].st.name << " answers everything, yet is not seen stopped";
    const auto told = std::find_if(r.fails.begin(), r.fails.end(), [&b](const AcqDevFail &f) { return f.dev == b.dev; });
    ASSERT_NE(told, r.fails.end()) << "the silent station's missing blocks are not told";
    EXPECT_EQ(told->how, AcqFail::NoAnswer) << CAcqRun::ReasonText(*told).toStdString();
    b.st.inst.set_hook({});
    SipRunStop(t.meas, AcqRunOpts::Stop(20, 50));
    ClearGeoAcqJob();
}


// The run measured while the poll fell behind (a round of the window over a field at field round
// trips outlasts many blocks): the stations hold many blocks the centre has not fetched when the
// operator presses Stop. A stop told done leaves none of them on the stations: the save that follows
// holds every block, or the stop tells which stations it lacks.
TEST(PressAdversaryStop, AStopToldDoneLeavesNoBlockUnfetched)
{
    int argc = 1;
    char arg0[] = "test_press_adversary_stop";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    sip_test::ThreeStations t("advheld");
    ASSERT_TRUE(t.Found());
    sim::SurveyTiming timing;
    timing.block_ms = 20;
    for (auto &st : t.s)
        sim::survey_sip(st.acq_sim, timing, sim::SipGround{});
    ASSERT_TRUE(SipRunStart(t.meas, SipStartKind::Sip, AcqRunOpts::Start(20, 50)).Ok());
    // The stations measure for a while with no block fetched.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    for (auto &st : t.s)
        st.get_info();
    ASSERT_TRUE(t.meas.HasSpectToFetch());
    for (auto &st : t.s)
        ASSERT_TRUE(st.acq->HasMissingSpect()) << st.st.name << " holds nothing to fetch before the stop";
    const AcqRunReport r = SipRunStop(t.meas, AcqRunOpts::Stop(20, 50));
    // What the stations still hold that the measurement lacks, looked at with the poll on again.
    for (auto &st : t.s)
        st.get_info();
    t.meas.SetSpectPollAll(true);
    std::string left;
    for (auto &st : t.s) {
        if (st.acq->HasMissingSpect())
            left += " " + st.st.name;
    }
    t.meas.SetSpectPollAll(false);
    EXPECT_TRUE(left.empty() || !r.Ok()) << "the stop was told done, yet blocks are still on" << left;
    for (auto &st : t.s) {
        const bool lacks = st.acq->HasMissingSpect();
        const bool told =
            std::any_of(r.fails.begin(), r.fails.end(), [&st](const AcqDevFail &f) { return f.dev == st.dev; });
        EXPECT_TRUE(!lacks || told) << st.st.name << " still holds blocks the stop did not fetch, and is not told";
    }
    ClearGeoAcqJob();
}

}  // namespace
