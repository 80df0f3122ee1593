// Three stations listed in the main window have fallen silent; they are not ticked for the press,
// and the poll keeps asking them, each ask in flight for a poll time-out. A press of the answering
// stations must not wait behind those asks: the periodic poll never stands in front of a press.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/field_test.h"
#include "core/meas/sip_run.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;
using core_test::kFieldStations;
using Clock = std::chrono::steady_clock;

constexpr int kTicked = 8;
constexpr int kSilent = 3;
constexpr int kDelayMs = 100;

// The main window's poll, which comes due once every ticked station has received its status ask:
// the silent stations' polls then go out while the press is still under way.
struct PollWhenAsked : CWaitWatch {
    explicit PollWhenAsked(std::function<bool()> asked) : asked(std::move(asked)) { old = wait_watch_set(this); }
    ~PollWhenAsked() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t) override
    {
        if (!polled && asked()) {
            polled = true;
            PollWatch::Poll();
        }
        return false;
    }
    void OnWaitEnd() override {}
    std::function<bool()> asked;
    CWaitWatch *old = nullptr;
    bool polled = false;
};

TEST_F(FieldTest, SilentUntickedStationsPolledDuringAPressDoNotHoldIt)
{
    std::vector<CDevPtr> listed;
    for (int i = 0; i < kTicked; ++i)
        listed.push_back(St(i).dev);
    for (int i = kFieldStations - kSilent; i < kFieldStations; ++i)
        listed.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(listed);
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "three listed stations silent" : "every listed station answering");
        Field(kTicked, kDelayMs, 0);
        for (int i = kFieldStations - kSilent; i < kFieldStations; ++i)
            St(i).SetRoundTrip(kDelayMs, silent);
        AcqRunReport r;
        bool polled = false;
        const auto t0 = Clock::now();
        {
            PollWhenAsked watch([] {
                for (int i = 0; i < kTicked; ++i) {
                    const auto got = St(i).Every();
                    if (std::none_of(got.begin(), got.end(), [](const auto &e) { return e.first == CMD_CODE_GET_INFO; }))
                        return false;
                }
                return true;
            });
            CWaitStep step(QStringLiteral("激电采集"));
            r = SipRunStart(s_meas, SipStartKind::Sip, QuickStart());
            polled = watch.polled;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_TRUE(polled) << "the poll never came during the press";
        EXPECT_EQ(int(r.acked.size()), kTicked) << CAcqRun::StatusText("start", r).toStdString();
        // Without the silent stations the press takes about a second and a half at this round trip;
        // a poll time-out spent behind their asks is the fault.
        EXPECT_LT(ms, POLL_INFO_TIMEOUT_MS - 1500) << "the press of " << kTicked << " answering stations took " << ms
                                                    << " ms";
        for (int i = 0; i < kFieldStations; ++i)
            St(i).SetRoundTrip(0, false);
        SipRunStop(s_meas, QuickStop());
    }
    std::vector<CDevPtr> all;
    for (int i = 0; i < kFieldStations; ++i)
        all.push_back(St(i).dev);
    CDevMgr::Instance()->SetDevList(all);
}

}  // namespace
