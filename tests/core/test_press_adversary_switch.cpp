// The main window's switch into a method over stations whose parameters the centre does not know
// yet: a station that answers every step of the switch, then falls silent as its parameters are
// read, costs the switch a poll's time-out, as a station falling silent in any other step of a press
// does, never a request's whole overtime.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/cancel_at.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/cmd_tx_get_info.h"
#include "core/enter_mode.h"
#include "core/field_station.h"
#include "core/global_jobs.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::CancelAt;

// Half a request's overtime: a press that costs one poll time-out (and its own steps) ends well
// within it, one that waits out the overtime never does.
constexpr uint64_t kOperatorWaitsMs = CMD_TX_TIMEOUT_MS / 2;
static_assert(kOperatorWaitsMs >= 3 * POLL_INFO_TIMEOUT_MS, "room for one poll time-out and the press's steps");

TEST(PressAdversarySwitch, AStationFallingSilentAsItsParametersAreReadCostsTheSwitchOnePollTimeOut)
{
    int argc = 1;
    char arg0[] = "test_press_adversary_switch";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    constexpr int kN = 3;
    std::vector<std::unique_ptr<core_test::FieldStation>> st;
    std::vector<CDevPtr> devs;
    for (int i = 0; i < kN; ++i) {
        st.push_back(std::make_unique<core_test::FieldStation>());
        ASSERT_TRUE(st.back()->Found());
        devs.push_back(st.back()->dev);
    }
    CDevMgr::Instance()->SetDevList(devs);
    // Station b answers everything until the centre reads its SIP parameters, then nothing.
    core_test::FieldStation &b = *st[1];
    auto silent = std::make_shared<std::atomic<bool>>(false);
    b.st.inst.set_hook([&b, silent](const sim::Request &req, sim::Reply &reply) {
        b.Note(req);
        if (req.frame.code == CMD_CODE_SIP_GET_PARAM)
            silent->store(true);
        if (!silent->load())
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    CGeoMeasSip survey;
    EnterModeChoice choice;
    bool cancelled = false;
    const auto began = std::chrono::steady_clock::now();
    {
        CancelAt cancel(kOperatorWaitsMs);
        CWaitStep step(QStringLiteral("进入测量模式"));
        choice = SwitchDevsToMode(devs, GEO_SIP, false, &survey, g_job_get_info, true);
        cancelled = cancel.cancelled;
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(silent->load()) << "station b's parameters were never read";
    EXPECT_FALSE(cancelled) << "the switch still waited " << kOperatorWaitsMs << " ms (" << took
                            << " ms) after it began, for one station that fell silent as its parameters were read";
    // (The operator's Cancel lets no station enter.)
    for (int i : {0, 2}) {
        if (cancelled)
            break;
        EXPECT_NE(std::find(choice.enter.begin(), choice.enter.end(), st[size_t(i)]->dev), choice.enter.end())
            << st[size_t(i)]->st.name << " answers everything, yet does not enter";
    }
    b.Hook();
    b.SetRoundTrip(0, false);
    survey.ClearGeoAcqs();
    CDevMgr::Instance()->SetDevList({});
    for (const CDevPtr &dev : devs) {
        for (int m = 0; m < GEO_METHOD_NUM; ++m)
            if (const CGeoAcqPtr a = dev->GetGeoAcq(m))
                a->ClearDevCmds();
    }
    g_job_get_info->ClearCmds();
}

}  // namespace
