// The press object: what a press needs lives and ends with it (its urgency over the poll, the
// poll's hold, the Cancel that stops its later sends), and the one test of a silent station.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/job.h"
#include "core/press.h"
#include "core/sim_station.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"

namespace {

// Cancels every wait at its first slice.
struct CancelAtOnce : CWaitWatch {
    CancelAtOnce() { old = wait_watch_set(this); }
    ~CancelAtOnce() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t) override { return true; }
    void OnWaitEnd() override {}
    CWaitWatch *old = nullptr;
};

bool WaitCancelled()
{
    return wait_watched([](int slice_ms) {
               std::this_thread::sleep_for(std::chrono::milliseconds(slice_ms > 0 ? slice_ms : 1));
               return false;
           },
                        -1) == WAIT_END_CANCELLED;
}

// A press's requests are urgent and the poll holds back while it lives, nested presses are one,
// and once a wait of it is cancelled nothing it queues leaves; the next press starts afresh.
TEST(Press, OwnsUrgencyPollHoldAndCancel)
{
    core_test::start_library();
    core_test::FakeDev st("press");
    CCmdsSent own;
    // Never started: a command queued stays queued, one refused ends at once.
    CJob job("press", nullptr, 20, &own);
    auto cmd = [&st] {
        return std::make_shared<CCmdTx>(QString::fromStdString(st.name()), st.dev, core_test::kCodeEcho,
                                        QStringLiteral("press"));
    };
    EXPECT_FALSE(CPress::Active());
    EXPECT_FALSE(CCmdsSent::PressWorks());
    {
        CancelAtOnce watch;
        const CPress press;
        EXPECT_TRUE(CPress::Active());
        EXPECT_TRUE(CCmdsSent::PressWorks());
        {
            const CPress inner;
            EXPECT_FALSE(inner.Cancelled());
            ASSERT_TRUE(WaitCancelled());
            EXPECT_TRUE(inner.Cancelled());
        }
        // The outer press goes on, its urgency and hold with it, and the Cancel holds for it.
        EXPECT_TRUE(CPress::Active());
        EXPECT_TRUE(CCmdsSent::PressWorks());
        EXPECT_TRUE(press.Cancelled());
        const auto after = cmd();
        job.AddCmd(after, true);
        EXPECT_TRUE(after->IsDone());
        EXPECT_EQ(after->GetOutcome(), uint16_t(ERR_JOB_ABORTED));
        EXPECT_FALSE(after->WasWritten());
        job.Lock();
        EXPECT_EQ(job.GetCmdCnt(), 0) << "a request of a cancelled press was queued";
        job.Unlock();
    }
    EXPECT_FALSE(CPress::Active());
    EXPECT_FALSE(CCmdsSent::PressWorks());
    {
        const CPress next;
        EXPECT_FALSE(next.Cancelled());
        const auto queued = cmd();
        job.AddCmd(queued, true);
        EXPECT_TRUE(queued->IsUrgent());
        job.Lock();
        EXPECT_EQ(job.GetCmdCnt(), 1);
        job.Unlock();
    }
    const auto plain = cmd();
    job.AddCmd(plain, true);
    EXPECT_FALSE(plain->IsUrgent());
    job.ClearCmds();
}

// Silent: a poll's time-out (here 200 ms) without a word from the station since the press's last
// request to it left; any reply from the address counts as a word, and a request not yet left is
// never silent.
TEST(Press, SilentCountsFromTheLaterOfTheRequestAndTheLastReply)
{
    core_test::start_library();
    core_test::FakeDev st("silent");
    CCmdsSent own;
    constexpr uint32_t kSilentMs = 200;
    const uint64_t now = plat_mono_ms();
    ASSERT_GT(now, uint64_t(10 * kSilentMs));
    struct Row {
        const char *what;
        uint64_t left_ago_ms;  // ~0: not left
        bool reply_now;
        bool silent;
    } rows[] = {
        {"not left", ~uint64_t(0), false, false},
        {"left long ago, never heard", 5 * kSilentMs, false, true},
        {"left just now", 0, false, false},
        {"left long ago, heard just now", 5 * kSilentMs, true, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.reply_now)
            core_test::deliver_reply(own, CmdKey{st.dev, core_test::kCodeEcho, 1});
        const uint64_t left = r.left_ago_ms == ~uint64_t(0) ? 0 : plat_mono_ms() - r.left_ago_ms;
        EXPECT_EQ(CPress::Silent(&own, st.dev, left, kSilentMs), r.silent);
    }
}

}  // namespace
