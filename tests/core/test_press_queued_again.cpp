// A press's request that waits its turn in the queue has not left, whatever the same command did
// before. A fetch of what a station holds goes back into the queue for each next run of blocks, as
// the same command; at field scale it waits there a round of the window (64 stations at 250 ms:
// over 5 s, longer than a poll's time-out), and a station whose next fetch is still queued is not
// silent: it must not be cut (its start then never sent, its last blocks never fetched, the station
// told "no answer"). The round is stood for by the window held here by two stations whose status
// replies come late, asked by the same press as soon as the station's first fetch has arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <chrono>
#include <utility>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/field_test.h"
#include "core/meas/sip_run.h"
#include "core/press.h"
#include "core/station/board.h"
#include "core/wait_watch.h"
#include "sim/sim_acq.h"
#include "sim/sim_survey.h"
#include "sim/sim_wire.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::FieldTest;
using core_test::PollWatch;
using core_test::QuickStart;
using core_test::QuickStop;

// The station whose blocks are fetched, each run of them answered kFetchMs after it arrives; and
// the two stations that then fill every place of the window, their replies kHoldMs late, well past a
// poll's time-out after the station last answered. The window keeps an unanswered request that long
// here (a field's round keeps the window as long as a whole).
constexpr int kStation = 0;
constexpr int kHolders = 2;
constexpr int kHoldAsks = MAX_SENT_NUM_FLOW_CTRL / kHolders;
constexpr int kFetchMs = 100;
constexpr int kHoldMs = 8000;
static_assert(kHoldMs > POLL_INFO_TIMEOUT_MS + 2000, "the next fetch must wait past a poll time-out");

// The press's wait watch: once the station has received a fetch, the window is filled ahead of its
// next one, by asks of the press itself (so they go before it, as a field's other stations do).
struct HoldAfterFirstFetch : CWaitWatch {
    HoldAfterFirstFetch(core_test::FieldStation &station, std::vector<core_test::FieldStation *> holders)
        : station(station), holders(std::move(holders)), fetched(station.Count(CMD_CODE_ACQ_GET_SPECT))
    {
        old = wait_watch_set(this);
    }
    ~HoldAfterFirstFetch() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t) override
    {
        if (held || station.Count(CMD_CODE_ACQ_GET_SPECT) <= fetched)
            return false;
        held = true;
        // The press is paused while its watch runs: the asks are made the press's again.
        const CPress press;
        CCmdsSent::Instance()->SetQuietMs(2 * kHoldMs);
        for (core_test::FieldStation *h : holders) {
            sim::Faults f;
            f.code_delay_ms[sim::kCodeGetInfo] = kHoldMs;
            h->st.inst.set_faults(f);
            for (int k = 0; k < kHoldAsks; ++k) {
                auto ask = std::make_shared<CCmdTxGetInfo>(h->dev);
                ask->SetParamS8(GET_INFO_TAG_STATUS, int8_t(GET_INFO_FLAG_ASK));
                g_job_get_info->AddCmd(ask, true);
            }
        }
        return false;
    }
    void OnWaitEnd() override {}
    core_test::FieldStation &station;
    const std::vector<core_test::FieldStation *> holders;
    const size_t fetched;
    CWaitWatch *old = nullptr;
    bool held = false;
};

class QueuedAgain : public FieldTest {
protected:
    void SetUp() override
    {
        FieldTest::SetUp();
        Field(1, 0, 0);
        sim::SurveyTiming timing;
        timing.block_ms = 50;
        sim::survey_sip(St(kStation).acq_sim, timing);
    }
    void TearDown() override
    {
        CCmdsSent::Instance()->SetQuietMs(CMDS_SENT_QUIET_MS);
        for (int i = 0; i <= kHolders; ++i)
            St(i).st.inst.set_faults(sim::Faults{});
        SipRunStop(s_meas, QuickStop());
        SipRunClose(s_meas);
        FieldTest::TearDown();
    }
    static std::vector<core_test::FieldStation *> Holders()
    {
        std::vector<core_test::FieldStation *> out;
        for (int i = 1; i <= kHolders; ++i)
            out.push_back(&St(i));
        return out;
    }
    // A run under way whose blocks the centre has seen and not fetched, each fetch of them answered
    // kFetchMs late.
    void Holding()
    {
        ASSERT_TRUE(SipRunStart(s_meas, SipStartKind::Sip, QuickStart()).Ok());
        const CGeoAcqPtr acq = St(kStation).acq;
        ASSERT_TRUE(test_util::eventually([&acq] {
            PollWatch::Poll();
            const std::shared_ptr<CBoard> board = acq->GetBoard();
            return board && acq->NeedGetSpect(board->GetChCnt(), s_meas.GetFreqNum(), s_meas.GetHarmNum());
        })) << "the station never held a block to fetch";
        // Enough blocks that their fetch takes several requests.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            PollWatch::Poll();
        }
        sim::Faults f;
        f.code_delay_ms[sim::kCodeGetSpect] = kFetchMs;
        St(kStation).st.inst.set_faults(f);
    }
};

TEST_F(QueuedAgain, TheStopFetchesEveryBlockOfAStationWhoseNextFetchWaitsInTheQueue)
{
    Holding();
    St(kStation).Forget();
    AcqRunReport r;
    bool held = false;
    {
        HoldAfterFirstFetch hold(St(kStation), Holders());
        r = SipRunStop(s_meas, QuickStop());
        held = hold.held;
    }
    ASSERT_TRUE(held) << "the stop fetched nothing";
    for (const AcqDevFail &f : r.fails)
        ADD_FAILURE() << St(kStation).st.name << " told " << CAcqRun::ReasonText(f).toStdString();
    EXPECT_FALSE(St(kStation).acq->HasMissingSpect()) << "blocks left unfetched";
    // What the case stands on: a fetch of the station's waited in the queue past a poll time-out.
    if (r.fails.empty()) {
        std::vector<std::chrono::steady_clock::time_point> fetches;
        for (const auto &e : St(kStation).Every()) {
            if (e.first == CMD_CODE_ACQ_GET_SPECT)
                fetches.push_back(e.second);
        }
        std::chrono::steady_clock::duration gap{0};
        for (size_t i = 1; i < fetches.size(); ++i)
            gap = std::max(gap, fetches[i] - fetches[i - 1]);
        EXPECT_GE(gap, std::chrono::milliseconds(POLL_INFO_TIMEOUT_MS)) << "no fetch waited past a poll time-out";
    }
}

}  // namespace
