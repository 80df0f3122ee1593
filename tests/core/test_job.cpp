// Jobs against simulated stations on loopback: final states and errors, queue order, commands with
// more to send, clearing, waiting, destruction, thread names, and a stress run for the thread
// sanitizer over many jobs, stations and reply delays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/gated_local_cmd.h"
#include "core/job.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/cmd_routine.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "platform/plat_clock.h"
#include "sim/sim_instrument.h"
#include "core/sim_station.h"
#include "test_util.h"

namespace {

using core_test::kCodeEcho;
using core_test::kCodeSilent;
using core_test::Station;
using std::chrono::milliseconds;
using test_util::eventually;
using test_util::kWait;

struct JobEvent {
    bool ok;
    JobState state;
};

// Records what a job and its commands report. Runs with job and command locks held, so it only
// reads what the job hands it.
class Sink : public CItfCmdInfo {
public:
    void OnCmdInfo(const QString &text) override
    {
        std::lock_guard<std::mutex> g(m);
        infos.push_back(text.toStdString());
    }
    void OnCmdFinished(CCmd *, bool ok) override
    {
        std::lock_guard<std::mutex> g(m);
        cmds_ok.push_back(ok);
    }
    void OnJobFinished(CJob *, bool ok) override
    {
        std::lock_guard<std::mutex> g(m);
        jobs.push_back(ok);
    }
    std::vector<bool> job_events()
    {
        std::lock_guard<std::mutex> g(m);
        return jobs;
    }
    size_t cmd_events()
    {
        std::lock_guard<std::mutex> g(m);
        return cmds_ok.size();
    }
    std::mutex m;
    std::vector<std::string> infos;
    std::vector<bool> cmds_ok;
    std::vector<bool> jobs;
};

// "get spect": more to send until it has had `chunks` replies, re-queued at the head.
class SpectCmd : public CCmdTx {
public:
    SpectCmd(Station &st, int chunks)
        : CCmdTx(QString::fromStdString(st.name), st.dev, CMD_CODE_ACQ_GET_SPECT, QString::fromLatin1(CMD_LOG_GET_SPECT)),
          m_chunks(chunks)
    {
    }
    uint16_t DoGetDataFromResp(const cmd_t *) override
    {
        ++replies;
        return 0;
    }
    bool HasMore() override { return replies.load() < m_chunks; }
    bool IsRequeueAtTail() override { return false; }
    std::atomic<int> replies{0};

private:
    const int m_chunks;
};

// A request that gives up quickly, so a time-out can be seen within a test.
class QuickCmd : public CCmdTx {
public:
    explicit QuickCmd(Station &st) : CCmdTx(QString::fromStdString(st.name), st.dev, kCodeSilent, QStringLiteral("quick")) {}
    uint32_t GetTimeoutMs() const override { return 600; }
};

// An answered request whose caller gives up quickly, so a wait that runs out can be seen in a test.
class QuickEchoCmd : public CCmdTx {
public:
    explicit QuickEchoCmd(Station &st)
        : CCmdTx(QString::fromStdString(st.name), st.dev, kCodeEcho, QStringLiteral("quick echo"))
    {
    }
    uint32_t GetTimeoutMs() const override { return 300; }
};

class JobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { core_test::start_tcp_library("vexa_job_log"); }
    void TearDown() override
    {
        // Nothing of a test may stay in flight into the next one.
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }
};

TEST_F(JobTest, FinalStateAndErrorFollowTheOutcomes)
{
    Station st("states");
    struct Row {
        std::vector<uint16_t> results;  // in send (and reply) order
        JobState state;
        uint16_t err;
    } rows[] = {
        {{0}, JOB_STATE_FINISHED, 0},
        {{0, 0}, JOB_STATE_FINISHED, 0},
        {{7}, JOB_STATE_FAILED, 7},
        {{0, 7}, JOB_STATE_FAILED, 7},
        // A later success must not report the job as a success to its waiter.
        {{7, 0}, JOB_STATE_FAILED, 7},
        {{7, 0, 0}, JOB_STATE_FAILED, 7},
        {{7, 9}, JOB_STATE_FAILED, 9},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.results));
        Sink sink;
        CJob job("states", &sink, 10);
        std::vector<CCmdTxPtr> cmds;
        for (uint16_t res : r.results) {
            cmds.push_back(st.echo(res));
            job.AddCmd(cmds.back(), true);
        }
        job.Start(false);
        EXPECT_EQ(job.WaitFinished(), r.err);
        EXPECT_EQ(job.GetState(), r.state);
        for (size_t i = 0; i < cmds.size(); ++i)
            EXPECT_EQ(cmds[i]->GetErrCode(), r.results[i]);
        // Reported once, at the end only; ok only for success.
        EXPECT_EQ(sink.job_events(), std::vector<bool>{r.state == JOB_STATE_FINISHED});

        // The long-lived jobs go on: an old failure does not poison the next round.
        job.AddCmd(st.echo(), true);
        EXPECT_EQ(job.WaitFinished(), 0);
        EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
    }
}

TEST_F(JobTest, FailFastEndsAtTheFirstFailure)
{
    Station st("failfast");
    st.inst.set_faults([] {
        sim::Faults f;
        f.hold = true;
        return f;
    }());
    Sink sink;
    CJob job("failfast", &sink, 10);
    job.AddCmd(st.echo(5), true);
    job.AddCmd(st.echo(), true);
    job.Start(true);
    ASSERT_TRUE(st.inst.wait_requests(2, kWait));
    st.inst.release();
    EXPECT_TRUE(eventually([&] { return sink.job_events().size() == 2; }));
    EXPECT_EQ(sink.job_events(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(job.IsFinished());
    EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
}

TEST_F(JobTest, OvertimeFailsTheJobWithATimeoutError)
{
    Station st("overtime");
    CJob job("overtime", nullptr, 10);
    auto cmd = std::make_shared<QuickCmd>(st);
    job.AddCmd(cmd, true);
    job.Start(false);
    // The command keeps error 0 on an overtime; the job still must not read as a success.
    EXPECT_EQ(job.WaitFinished(), ERR_CMD_REQ_TIMEOUT);
    EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_OVERTIME);
    EXPECT_EQ(cmd->GetErrCode(), 0);
}

// Three stations whose replies are held fill the window; a request to a fourth waits behind them
// until its caller's wait runs out and the failure is reported. It is withdrawn then: when the
// window frees, nothing reaches that station before the retry, and the job goes on unharmed.
TEST_F(JobTest, RequestWhoseWaitRanOutNeverLeavesAfterwards)
{
    Station a("held"), b("held"), c("held"), late("behind-window");
    CJob job("withdraw on time-out", nullptr, 10);
    job.Start(false);
    std::vector<CCmdTxPtr> first;
    for (Station *s : {&a, &b, &c}) {
        s->hold();
        first.push_back(s->echo());
        job.AddCmd(first.back(), true);
        ASSERT_TRUE(s->inst.wait_requests(1, kWait));
    }
    auto stale = std::make_shared<QuickEchoCmd>(late);
    EXPECT_EQ(job_run_cmd(&job, stale), ERR_CMD_REQ_TIMEOUT);
    EXPECT_EQ(stale->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_FALSE(job.HasCmdLocked(stale.get()));
    EXPECT_EQ(job.GetState(), JOB_STATE_RUNNING);
    EXPECT_EQ(late.received(), 0u);
    for (Station *s : {&a, &b, &c})
        s->inst.release();
    for (const CCmdTxPtr &cmd : first)
        EXPECT_EQ(cmd->Wait(int(kWait.count())), CMD_WAIT_OK);
    auto retry = late.echo();
    EXPECT_EQ(job_run_cmd(&job, retry), 0);
    EXPECT_EQ(late.received(), 1u) << "the withdrawn request still left";
    EXPECT_EQ(job.WaitFinished(), 0);
}

// A long-lived job (the relay's) whose only request is withdrawn by its caller's cancel stays
// running with no error: the job's other callers never see an abort they did not ask for.
TEST_F(JobTest, WithdrawnLastRequestLeavesTheJobUnaborted)
{
    struct CancelAtOnce : CWaitWatch {
        bool OnWaitTick(const WaitWhat &, uint64_t) override { return true; }
        void OnWaitEnd() override {}
    } watch;
    Station st("withdrawn-last");
    CJob job("withdraw keeps the job", nullptr, 10);
    job.Start(false);
    auto silent = st.silent();
    CWaitWatch *const before = wait_watch_set(&watch);
    job.AddCmd(silent, true);
    const uint16_t cancelled = job_wait_cmd(&job, silent, -1);
    wait_watch_set(before);
    EXPECT_EQ(cancelled, ERR_JOB_ABORTED);
    EXPECT_EQ(silent->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(job.GetState(), JOB_STATE_RUNNING);
    EXPECT_EQ(job.GetErrCode(), 0);
    EXPECT_EQ(job_run_cmd(&job, st.echo()), 0);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
}

// A command held in the queue (a stream that waits for its station) lets the commands behind it
// go, is sent once its hold has passed, and is dropped by a clear while it waits.
TEST_F(JobTest, HeldCommandLetsTheOthersGo)
{
    Station st("held");
    CJob job("held", nullptr, 10);
    job.Start(false);
    const auto held = st.echo();
    held->SetHoldUntil(plat_mono_ms() + 60000);
    job.AddCmd(held, true);
    const auto first = st.echo(), second = st.echo();
    job.AddCmd(first, true);
    job.AddCmd(second, true);
    EXPECT_EQ(first->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_EQ(second->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_TRUE(job.HasCmdLocked(held.get()));
    EXPECT_FALSE(job.IsCmdSent(held.get())) << "still waiting in the queue";
    EXPECT_EQ(st.inst.snapshot().requests.size(), 2u);

    // Its hold over (the send thread sleeps until then, or until a command comes), it leaves.
    held->SetHoldUntil(plat_mono_ms() + 50);
    job.AddCmd(st.echo(), true);
    EXPECT_EQ(held->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_EQ(job.WaitFinished(), 0);

    // Held again and cleared: it never leaves, and the job reads aborted.
    held->SetHoldUntil(plat_mono_ms() + 60000);
    job.AddCmd(held, true);
    const size_t before = st.inst.snapshot().requests.size();
    job.ClearCmds();
    EXPECT_FALSE(job.HasCmdLocked(held.get()));
    // Its earlier send may not have returned yet on the send thread, which then ends it (the
    // clear only marks it): the outcome is awaited.
    EXPECT_TRUE(test_util::eventually([&] { return held->GetOutcome() == ERR_JOB_ABORTED; }))
        << held->GetOutcome();
    EXPECT_EQ(st.inst.snapshot().requests.size(), before);
}

TEST_F(JobTest, EmptyJobAbortedByClearOrRemove)
{
    for (bool by_dev : {false, true}) {
        Sink sink;
        CJob job("empty", &sink, 10);
        job.Start(false);
        if (by_dev)
            job.RemoveCmdsOfDev(QStringLiteral("nobody"));
        else
            job.ClearCmds();
        EXPECT_EQ(job.GetState(), JOB_STATE_ABORTED) << by_dev;
        EXPECT_EQ(sink.job_events(), std::vector<bool>{false}) << by_dev;
    }
}

// A job that counts its progress in its own unit, as file jobs do.
class ProgressJob : public CJob {
public:
    ProgressJob() : CJob(QStringLiteral("progress"), nullptr, 10) {}
    void SetProgress(int total, int done)
    {
        Lock();
        SetProgressNoLock(total, done);
        Unlock();
    }
};

// The members the program lists but does not use: progress percent, the codes held, the name.
TEST_F(JobTest, ProgressCodesAndName)
{
    ProgressJob job;
    struct Row {
        int total, done;
        float pct;
    } rows[] = {{0, 0, 0.0f}, {0, 5, 0.0f}, {200, 50, 25.0f}, {3, 1, 100.0f / 3.0f}, {4, 4, 100.0f}};
    for (const Row &r : rows) {
        job.SetProgress(r.total, r.done);
        EXPECT_FLOAT_EQ(job.GetProgressPercent(), r.pct) << r.done << "/" << r.total;
    }

    // Never started: the commands stay queued, the one put at the head first.
    Station st("codes");
    EXPECT_TRUE(job.GetCmdCodes().empty());
    job.AddCmd(std::make_shared<CCmdTx>(QString::fromStdString(st.name), st.dev, 61, QStringLiteral("a")), true);
    job.AddCmd(std::make_shared<CCmdTx>(QString::fromStdString(st.name), st.dev, 62, QStringLiteral("b")), true);
    job.AddCmd(std::make_shared<CCmdTx>(QString::fromStdString(st.name), st.dev, 53, QStringLiteral("c")), false);
    EXPECT_EQ(job.GetCmdCodes(), (std::vector<int>{53, 61, 62}));
    job.ClearCmds();
    EXPECT_TRUE(job.GetCmdCodes().empty());

    EXPECT_EQ(job.GetNameLocked(), QStringLiteral("progress"));
    job.SetNameLocked(QStringLiteral("renamed"));
    EXPECT_EQ(job.GetNameLocked(), QStringLiteral("renamed"));
    EXPECT_EQ(job.GetName(), QStringLiteral("renamed"));
}

TEST_F(JobTest, WaiterOfAClearedJobReadsTheAbortNotAnOlderSuccess)
{
    Station st("cleared");
    CJob job("cleared", nullptr, 10);
    job.AddCmd(st.echo(), true);
    job.Start(false);
    ASSERT_EQ(job.WaitFinished(), 0);

    // A later run is cleared while a waiter blocks on it (the operator's stop during a start).
    auto held = st.silent();
    job.AddCmd(held, true);
    job.Start(false);
    std::atomic<int> waited{-1};
    std::thread waiter([&] { waited = job.WaitFinished(); });
    ASSERT_TRUE(st.inst.wait_requests(2, kWait));
    job.ClearCmds();
    waiter.join();
    EXPECT_EQ(waited.load(), ERR_JOB_ABORTED);
    EXPECT_EQ(job.GetState(), JOB_STATE_ABORTED);

    // The abort does not stick to the next run.
    job.AddCmd(st.echo(), true);
    job.Start(false);
    EXPECT_EQ(job.WaitFinished(), 0);
}

// A request whose reply is handled before its send thread looks at it again: on a fast link
// "Cmd_Recv" can finish the command between the send and the thread's next step.
class AnsweredDuringSendCmd : public CCmdTx {
public:
    explicit AnsweredDuringSendCmd(Station &st)
        : CCmdTx(QString::fromStdString(st.name), st.dev, kCodeSilent, QStringLiteral("answered"))
    {
    }
    uint16_t Exec() override
    {
        const uint16_t r = Send();
        if (r == 0)
            core_test::deliver_reply(*CCmdsSent::Instance(), GetKeyLocked());
        return r;
    }
};

TEST_F(JobTest, ReplyHandledBeforeTheSendReturnsKeepsItsOutcome)
{
    Station st("fast-reply");
    Sink sink;
    CJob job("fast reply", &sink, 10);
    auto cmd = std::make_shared<AnsweredDuringSendCmd>(st);
    job.AddCmd(cmd, true);
    job.Start(false);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
    // Not taken for a command cleared while it was being sent.
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(cmd->GetErrCode(), 0);
    EXPECT_EQ(sink.cmd_events(), 1u);
}

// A request whose send fails while its reply is already on the way (a frame written but reported
// as not taken whole): the reply is handed to the job before the send returns its error.
class FailedButAnsweredCmd : public CCmdTx {
public:
    explicit FailedButAnsweredCmd(dev_addr_dev *nowhere)
        : CCmdTx(QString::fromUtf8(dev_addr_dev_name(nowhere)), nowhere, kCodeEcho, QStringLiteral("failed"))
    {
    }
    uint16_t Exec() override
    {
        const uint16_t r = Send();
        core_test::deliver_reply(*CCmdsSent::Instance(), GetKeyLocked());
        return r;
    }
};

TEST_F(JobTest, ReplyToARequestWhoseSendFailedIsIgnored)
{
    static int n = 0;
    const std::string name = "failed-answered-" + std::to_string(++n);
    dev_addr_dev *nowhere = dev_addr_mgr_add(name.c_str(), DEV_CLASS_INSTRUMENT);
    Sink sink;
    CJob job("failed answered", &sink, 10);
    auto cmd = std::make_shared<FailedButAnsweredCmd>(nowhere);
    job.AddCmd(cmd, true);
    job.Start(false);
    EXPECT_EQ(job.WaitFinished(), CMD_ERR_NO_ADDR);
    EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_SEND_FAILED);
    EXPECT_EQ(sink.job_events(), std::vector<bool>{false});
}

TEST_F(JobTest, CommandQueuedAgainTakesAFreshIndex)
{
    // The reply to an execution that was cancelled comes late, just before the reply to the next
    // execution of the same command: it must not be taken for the new one's.
    Station st("fresh-idx");
    st.hold();
    CJob job("fresh idx", nullptr, 10);
    job.Start(false);
    auto cmd = st.echo(7);
    job.AddCmd(cmd, true);
    ASSERT_TRUE(st.inst.wait_requests(1, kWait));
    ASSERT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 1; }));
    job.ClearCmds();
    // The station may have its frame before the send has returned: a clear then only marks the
    // cancel, which the send thread completes.
    ASSERT_TRUE(eventually([&] { return cmd->GetState() == CMD_TX_STATE_CANCELLED; }));

    cmd->SetParamS16(core_test::kTagWantResult, 0);
    job.AddCmd(cmd, true);
    ASSERT_TRUE(st.inst.wait_requests(2, kWait));
    st.inst.release();  // the first execution's reply, result 7, comes first
    EXPECT_EQ(cmd->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(cmd->GetErrCode(), 0);
    EXPECT_EQ(job.WaitFinished(), 0);
    std::vector<sim::Request> reqs = st.inst.snapshot().requests;
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_NE(reqs[0].frame.index, reqs[1].frame.index);
}

// A request whose send stalls while it holds its own lock, until the test lets it go on: a TCP
// connection whose output is full does the same for up to the transport's time-out.
class StalledSendCmd : public CCmdTx {
public:
    explicit StalledSendCmd(Station &st) : StalledSendCmd(st.name, st.dev) {}
    StalledSendCmd(const std::string &target, dev_addr_dev *dev)
        : CCmdTx(QString::fromStdString(target), dev, kCodeEcho, QStringLiteral("stalled"))
    {
    }
    void DoSetDataToReq(cmd_t *req) override
    {
        CCmdTx::DoSetDataToReq(req);
        std::unique_lock<std::mutex> lk(m);
        stalled = true;
        cv.notify_all();
        cv.wait(lk, [this] { return open; });
    }
    bool wait_stalled()
    {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, kWait, [this] { return stalled; });
    }
    void let_go()
    {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool stalled = false;
    bool open = false;
};

// Lets a stalled send go on and joins the thread that cleared its job, also when a check failed.
struct StallGuard {
    StalledSendCmd &cmd;
    std::thread &clearer;
    ~StallGuard()
    {
        cmd.let_go();
        if (clearer.joinable())
            clearer.join();
    }
};

TEST_F(JobTest, ClearDuringAStalledSendWaitsForNothing)
{
    Station a("stall-a"), b("stall-b");
    a.hold();
    CJob job("stall", nullptr, 10);
    auto waiting = a.echo();
    auto stalled = std::make_shared<StalledSendCmd>(a);
    job.AddCmd(waiting, true);
    job.AddCmd(stalled, true);
    std::thread clearer;
    StallGuard guard{*stalled, clearer};
    job.Start(false);
    ASSERT_TRUE(a.inst.wait_requests(1, kWait));
    ASSERT_TRUE(stalled->wait_stalled());

    // The clear (the GUI thread) reaches the stalled command ...
    std::atomic<bool> cleared{false};
    clearer = std::thread([&] {
        job.ClearCmds();
        cleared = true;
    });
    ASSERT_TRUE(eventually([&] { return waiting->GetState() == CMD_TX_STATE_CANCELLED; }));
    // ... while a reply for the job comes in: neither that reply nor those of other stations may
    // wait for the send.
    a.inst.release();
    CJob other("other", nullptr, 10);
    other.Start(false);
    auto elsewhere = b.echo();
    other.AddCmd(elsewhere, true);
    EXPECT_EQ(elsewhere->Wait(int(kWait.count())), CMD_WAIT_OK);
    ASSERT_TRUE(eventually([&] { return cleared.load(); }));

    // The cleared command stays with its job until its send thread has ended it.
    EXPECT_EQ(job.GetState(), JOB_STATE_ABORTED);
    EXPECT_TRUE(job.HasCmdLocked(stalled.get()));
    EXPECT_FALSE(job.IsFinished());

    stalled->let_go();
    EXPECT_EQ(job.WaitFinished(), ERR_JOB_ABORTED);
    EXPECT_FALSE(job.HasCmdLocked(stalled.get()));
    EXPECT_EQ(stalled->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(stalled->GetErrCode(), ERR_JOB_ABORTED);
    EXPECT_EQ(stalled->Wait(0), CMD_WAIT_FAILED);
    EXPECT_EQ(waiting->GetErrCode(), ERR_JOB_ABORTED);
}

TEST_F(JobTest, ReplyLookupDoesNotWaitForACommandBeingSent)
{
    // A reply whose command the job no longer holds (cleared, its key not yet unregistered) is
    // looked for among every command the job holds, the one being sent included.
    Station st("stall-lookup");
    st.hold();
    CCmdsSent own;
    CJob job("stall lookup", nullptr, 10, &own);
    auto stalled = std::make_shared<StalledSendCmd>(st);
    job.AddCmd(stalled, true);
    std::thread recv;
    StallGuard guard{*stalled, recv};
    job.Start(false);
    ASSERT_TRUE(stalled->wait_stalled());

    auto gone = st.echo();  // registered for the job, not held by it
    uint16_t err = 99;
    ASSERT_TRUE(own.Admit(gone.get(), &job, &err));
    ASSERT_EQ(err, 0);
    std::atomic<bool> handled{false};
    recv = std::thread([&] {
        core_test::deliver_reply(own, gone->GetKeyLocked());
        handled = true;
    });
    EXPECT_TRUE(eventually([&] { return handled.load(); }));
    EXPECT_EQ(gone->GetState(), CMD_TX_STATE_REQ_DOING);
}

TEST_F(JobTest, ClearedCommandBeingSentIsHeldUntilItsSendEnds)
{
    // A sender that checks first (HasCmd under the job's lock) must not queue the command again
    // while its cleared send still runs; once the send has ended, the command is free again and
    // its next execution is a fresh one.
    Station st("stall-requeue");
    CJob job("stall requeue", nullptr, 10);
    auto stalled = std::make_shared<StalledSendCmd>(st);
    job.AddCmd(stalled, true);
    std::thread clearer;
    StallGuard guard{*stalled, clearer};
    job.Start(false);
    ASSERT_TRUE(stalled->wait_stalled());
    std::atomic<bool> cleared{false};
    clearer = std::thread([&] {
        job.ClearCmds();
        cleared = true;
    });
    ASSERT_TRUE(eventually([&] { return cleared.load(); }));
    job.Lock();
    EXPECT_TRUE(job.HasCmd(stalled.get()));
    job.Unlock();

    stalled->let_go();
    EXPECT_EQ(job.WaitFinished(), ERR_JOB_ABORTED);
    EXPECT_EQ(stalled->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(stalled->Wait(0), CMD_WAIT_FAILED);
    job.Lock();
    EXPECT_FALSE(job.HasCmd(stalled.get()));
    job.AddCmdNoLock(stalled, true);
    job.Unlock();
    EXPECT_EQ(stalled->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_EQ(stalled->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(job.WaitFinished(), 0);
    std::vector<sim::Request> reqs = st.inst.snapshot().requests;
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_NE(reqs[0].frame.index, reqs[1].frame.index);
}

// --- requests handed over together -------------------------------------------------------------

// A station on the fake transport, marked as a byte stream, so that the test sees each write the
// send thread makes; the job sends through a registry of its own, to which the test hands replies.
struct GatherStation {
    static bool mark_stream()
    {
        static const bool done = [] {
            fake::register_type(core_test::kFakeSlot, "FAKEADDR", DEV_ADDR_PRIO_ETHERNET);
            dev_addr_type_set_stream(core_test::kFakeSlot, true);
            return true;
        }();
        return done;
    }
    const bool marked = mark_stream();  // before the station: its address needs the type
    std::shared_ptr<CCmdTx> cmd()
    {
        return std::make_shared<CCmdTx>(QString::fromStdString(st.name()), st.dev, kCodeEcho, QStringLiteral("gather"));
    }
    // The request indices of each write, in the order the writes were made.
    std::vector<std::vector<uint16_t>> writes()
    {
        std::vector<std::vector<uint16_t>> out;
        for (const std::vector<uint8_t> &w : st.addr().writes()) {
            sim::FrameParser p;
            std::vector<sim::RxFrame> frames;
            p.feed(w.data(), w.size(), &frames);
            out.emplace_back();
            for (const sim::RxFrame &f : frames)
                out.back().push_back(f.frame.index);
        }
        return out;
    }
    core_test::FakeDev st{"gather"};
};

std::vector<uint16_t> indices_of(const std::vector<std::shared_ptr<CCmdTx>> &cmds, size_t from, size_t to)
{
    std::vector<uint16_t> out;
    for (size_t i = from; i < to; ++i)
        out.push_back(cmds[i]->GetIdx());
    return out;
}

TEST_F(JobTest, RequestsReadyBehindTheFirstLeaveInOneWriteAndFailTogether)
{
    struct Case {
        const char *what;
        int send_result;  // the fake transport's answer to every write: -1 takes every byte
        uint16_t err;     // of each request
    } cases[] = {
        {"taken whole", -1, 0},
        // The run behind the first was taken up to part of its third frame: its two whole frames
        // were on the wire, yet none of them counts as sent.
        {"cut short", 2 * int(CMD_FRAME_MIN) + 3, ERR_CMD_SEND_FAILED},
        {"transport error", -int(DEV_ADDR_ERR_NO_ADDR), DEV_ADDR_ERR_NO_ADDR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GatherStation g;
        g.st.addr().set_send_result(c.send_result);
        CCmdsSent own;
        Sink sink;
        CJob job("gather", &sink, 10, &own);
        std::vector<std::shared_ptr<CCmdTx>> cmds;
        for (int i = 0; i < 4; ++i) {
            cmds.push_back(g.cmd());
            job.AddCmd(cmds.back(), true);
        }
        job.Start(false);
        if (c.err == 0) {
            ASSERT_TRUE(eventually([&] { return cmds[3]->GetState() == CMD_TX_STATE_REQ_DOING; }));
            // The first leaves at once, the three ready behind it in one write.
            EXPECT_EQ(g.writes(), (std::vector<std::vector<uint16_t>>{indices_of(cmds, 0, 1), indices_of(cmds, 1, 4)}));
            EXPECT_EQ(own.GetSentCnt(), 4);
            for (const auto &cmd : cmds)
                core_test::deliver_reply(own, cmd->GetKeyLocked());
            EXPECT_EQ(job.WaitFinished(), 0);
            EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
        } else {
            EXPECT_EQ(job.WaitFinished(), c.err);
            EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
            const std::vector<std::vector<uint16_t>> writes = g.writes();
            ASSERT_EQ(writes.size(), 2u);
            if (c.send_result > 0) {
                EXPECT_EQ(writes[1], indices_of(cmds, 1, 3));
            }
            for (const auto &cmd : cmds) {
                EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_SEND_FAILED);
                EXPECT_EQ(cmd->GetErrCode(), c.err);
                EXPECT_EQ(cmd->Wait(0), CMD_WAIT_FAILED);
            }
            // A late reply to one of them changes nothing.
            core_test::deliver_reply(own, cmds[2]->GetKeyLocked());
            EXPECT_EQ(cmds[2]->GetState(), CMD_TX_STATE_SEND_FAILED);
        }
        EXPECT_EQ(sink.cmd_events(), 4u);
        EXPECT_EQ(own.GetSentCnt(), 0);
        EXPECT_EQ(own.GetBusyAddrCnt(), 0);
    }
}

TEST_F(JobTest, RequestsRefusedByTheWindowFollowInQueueOrder)
{
    // Eight ready requests: the window takes six, the two it refuses go back to the head of the
    // queue and leave, in their order, once replies free slots.
    GatherStation g;
    CCmdsSent own;
    own.SetRetryMs(60000);
    CJob job("gather window", nullptr, 10, &own);
    std::vector<std::shared_ptr<CCmdTx>> cmds;
    for (int i = 0; i < 8; ++i) {
        cmds.push_back(g.cmd());
        job.AddCmd(cmds.back(), true);
    }
    auto flat = [&g] {
        std::vector<uint16_t> order;
        for (const std::vector<uint16_t> &w : g.writes())
            order.insert(order.end(), w.begin(), w.end());
        return order;
    };
    job.Start(false);
    ASSERT_TRUE(eventually([&] { return cmds[5]->GetState() == CMD_TX_STATE_REQ_DOING; }));
    EXPECT_EQ(own.GetSentCnt(), MAX_SENT_NUM_FLOW_CTRL);
    EXPECT_EQ(g.writes().size(), 2u);
    EXPECT_EQ(flat(), indices_of(cmds, 0, 6));
    EXPECT_EQ(cmds[6]->GetState(), CMD_TX_STATE_IDLE);
    core_test::deliver_reply(own, cmds[0]->GetKeyLocked());
    core_test::deliver_reply(own, cmds[1]->GetKeyLocked());
    ASSERT_TRUE(eventually([&] { return cmds[7]->GetState() == CMD_TX_STATE_REQ_DOING; }));
    EXPECT_EQ(flat(), indices_of(cmds, 0, 8));
    for (size_t i = 2; i < cmds.size(); ++i)
        core_test::deliver_reply(own, cmds[i]->GetKeyLocked());
    EXPECT_EQ(job.WaitFinished(), 0);
}

// A press's requests (queued under a CJobPressScope) go ahead of the plain ones the job held
// before them, in their own order, and what a wait runs meanwhile (a CJobPressPause, as the watch
// of a wait sets) queues plain ones again.
TEST_F(JobTest, PressRequestsGoAheadOfThePlainOnesQueuedBefore)
{
    GatherStation g;
    CCmdsSent own;
    own.SetRetryMs(60000);
    CJob job("press order", nullptr, 20, &own);
    std::vector<std::shared_ptr<CCmdTx>> plain, press;
    for (int i = 0; i < 8; ++i) {
        plain.push_back(g.cmd());
        job.AddCmd(plain.back(), true);
    }
    {
        CJobPressScope scope;
        for (int i = 0; i < 3; ++i) {
            press.push_back(g.cmd());
            job.AddCmd(press.back(), true);
            if (i == 0) {
                // The poll's timer, run by the wait of the press.
                CJobPressPause pause;
                plain.push_back(g.cmd());
                job.AddCmd(plain.back(), true);
            }
        }
    }
    for (const auto &c : press)
        EXPECT_TRUE(c->IsUrgent());
    for (const auto &c : plain)
        EXPECT_FALSE(c->IsUrgent());
    auto flat = [&g] {
        std::vector<uint16_t> order;
        for (const std::vector<uint16_t> &w : g.writes())
            order.insert(order.end(), w.begin(), w.end());
        return order;
    };
    job.Start(false);
    ASSERT_TRUE(eventually([&] { return plain[2]->GetState() == CMD_TX_STATE_REQ_DOING; }));
    std::vector<uint16_t> want = indices_of(press, 0, 3);
    const std::vector<uint16_t> first_plain = indices_of(plain, 0, 3);
    want.insert(want.end(), first_plain.begin(), first_plain.end());
    EXPECT_EQ(flat(), want);
    // Every request answered as it leaves.
    EXPECT_TRUE(eventually([&] {
        bool all = true;
        for (auto *list : {&press, &plain})
            for (const auto &c : *list) {
                if (c->GetState() == CMD_TX_STATE_REQ_DOING)
                    core_test::deliver_reply(own, c->GetKeyLocked());
                all = all && c->GetState() == CMD_TX_STATE_RESP_OK;
            }
        return all;
    }));
    EXPECT_EQ(job.WaitFinished(), 0);
}

TEST_F(JobTest, RequestsClearedBeforeTheirWriteNeverLeave)
{
    // The first request leaves alone; the two ready behind it are admitted together, and the
    // clear lands while the first of those is still being built (it stalls there).
    GatherStation g;
    CCmdsSent own;
    CJob job("gather clear", nullptr, 10, &own);
    auto stalled = std::make_shared<StalledSendCmd>(g.st.name(), g.st.dev);
    std::vector<std::shared_ptr<CCmdTx>> cmds{g.cmd(), stalled, g.cmd()};
    for (const auto &cmd : cmds)
        job.AddCmd(cmd, true);
    std::thread clearer;
    StallGuard guard{*stalled, clearer};
    job.Start(false);
    ASSERT_TRUE(stalled->wait_stalled());
    EXPECT_EQ(own.GetSentCnt(), 3);
    // The clear waits for no send: it only marks the cancels.
    std::atomic<bool> cleared{false};
    clearer = std::thread([&] {
        job.ClearCmds();
        cleared = true;
    });
    ASSERT_TRUE(eventually([&] { return cleared.load(); }));
    stalled->let_go();
    EXPECT_EQ(job.WaitFinished(), ERR_JOB_ABORTED);
    EXPECT_EQ(g.writes(), (std::vector<std::vector<uint16_t>>{indices_of(cmds, 0, 1)}));
    for (const auto &cmd : cmds) {
        EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_CANCELLED);
        EXPECT_EQ(cmd->GetErrCode(), ERR_JOB_ABORTED);
    }
    EXPECT_EQ(own.GetSentCnt(), 0);
}

// Run in a process of its own: the command layer does not come back for the other tests.
[[noreturn]] void shut_down_with_waiters()
{
    Station st("shutdown");
    CJob job("shutdown", nullptr, 10);
    auto cmd = st.silent();
    job.AddCmd(cmd, true);
    job.Start(false);
    if (!st.inst.wait_requests(1, kWait) || !eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 1; }))
        std::_Exit(2);
    std::atomic<int> waited{99};
    std::atomic<int> finished{-1};
    std::thread w1([&] { waited = cmd->Wait(-1); });
    std::thread w2([&] { finished = job.WaitFinished(); });
    cmd_deinit();
    if (!eventually([&] { return waited.load() != 99 && finished.load() != -1; })) {
        std::fprintf(stderr, "waiters still blocked\n");
        std::_Exit(3);
    }
    w1.join();
    w2.join();
    std::fprintf(stderr, "waited %d finished %d state %d\n", waited.load(), finished.load(), int(cmd->GetState()));
    const bool ok = waited.load() == CMD_WAIT_FAILED && finished.load() == ERR_CMD_REQ_TIMEOUT &&
                    cmd->GetState() == CMD_TX_STATE_OVERTIME;
    std::_Exit(ok ? 0 : 4);
}

TEST_F(JobTest, LibraryShutdownEndsWhatStillWaits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(shut_down_with_waiters(), ::testing::ExitedWithCode(0), "");
}

// A local command that prints, waits until the test lets it end, and prints again.
class PrintingCmd : public core_test::GatedLocalCmd {
public:
    uint16_t Run() override
    {
        PrintInfo(QStringLiteral("before"), false);
        GatedLocalCmd::Run();
        PrintInfo(QStringLiteral("after"), false);
        std::lock_guard<std::mutex> g(m);
        printed = true;
        cv.notify_all();
        return 0;
    }
    void wait_printed()
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [this] { return printed; });
    }
    bool printed = false;
};

// A sink taken off its job while a command of that job is still running (a console closed while
// its line prints, after an abort or not): neither that command nor the one queued behind it reaches
// the sink afterwards, so the sink may be freed as soon as it has been taken off.
TEST_F(JobTest, ASinkTakenOffIsNeverCalledAgain)
{
    for (const bool aborted : {false, true}) {
        SCOPED_TRACE(aborted ? "aborted first" : "running");
        auto *sink = new Sink;
        CJob job(QStringLiteral("console"), sink, 1);
        job.Start(false);
        const auto running = std::make_shared<PrintingCmd>();
        const auto queued = std::make_shared<PrintingCmd>();
        queued->let_end();
        job.AddCmd(running, true);
        job.AddCmd(queued, true);
        running->wait_running();
        {
            std::lock_guard<std::mutex> g(sink->m);
            EXPECT_EQ(sink->infos, std::vector<std::string>{"before"});
        }
        if (aborted)
            job.ClearCmds();
        job.SetItfCmdInfo(nullptr);
        delete sink;  // under ASan a later call is a use after free
        running->let_end();
        running->wait_printed();
        if (!aborted)
            queued->wait_printed();
        EXPECT_NE(queued->Wait(20000), CMD_WAIT_TIMEOUT);
    }
}

TEST_F(JobTest, SendThreadsAreNumberedFromOneCounter)
{
    CJob a("alpha", nullptr, 10), b("beta", nullptr, 10);
    a.Start(false);
    b.Start(false);
    const std::string na = a.GetThreadName().toStdString(), nb = b.GetThreadName().toStdString();
    // "<name> cmd send <n>"
    auto number = [](const std::string &thread, const std::string &job) {
        const std::string head = job + " cmd send ";
        if (thread.compare(0, head.size(), head) != 0 || thread.size() == head.size())
            return -1;
        const std::string digits = thread.substr(head.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoi(digits);
    };
    const int first = number(na, "alpha");
    ASSERT_GE(first, 0) << na;
    EXPECT_EQ(number(nb, "beta"), first + 1) << nb;
    // A second Start does not start another thread.
    a.Start(false);
    EXPECT_EQ(a.GetThreadName().toStdString(), na);
}

TEST_F(JobTest, StressManyJobsStationsAndDelays)
{
    const int kStations = 5, kJobs = 6, kRounds = 40;
    std::vector<std::unique_ptr<Station>> sts;
    for (int i = 0; i < kStations; ++i) {
        sts.push_back(std::make_unique<Station>("stress"));
        sts.back()->set_delay(i * 3);
    }
    std::atomic<bool> over_limit{false};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            CCmdsSent *r = CCmdsSent::Instance();
            if (r->GetSentCnt() > MAX_SENT_NUM_FLOW_CTRL)
                over_limit = true;
            std::this_thread::sleep_for(milliseconds(1));
        }
    });

    std::vector<std::thread> users;
    std::atomic<int> unfinished{0};
    for (int j = 0; j < kJobs; ++j) {
        users.emplace_back([&, j] {
            std::mt19937 rng(j);
            auto job = std::make_unique<CJob>("stress", nullptr, 10);
            job->Start(false);
            std::vector<CCmdTxPtr> cmds;
            for (int r = 0; r < kRounds; ++r) {
                Station &st = *sts[rng() % kStations];
                if (rng() % 8 == 0)
                    st.set_delay(int(rng() % 15));
                cmds.push_back(st.echo(rng() % 5 == 0 ? 7 : 0));
                job->AddCmd(cmds.back(), rng() % 2 == 0);
                if (rng() % 16 == 0)
                    job->ClearCmds();
                if (rng() % 20 == 0)
                    job->RemoveCmdsOfDev(QString::fromStdString(st.name));
                if (rng() % 25 == 0) {
                    job.reset();  // with requests in flight
                    job = std::make_unique<CJob>("stress", nullptr, 10);
                    job->Start(false);
                }
            }
            job->WaitFinished();
            job.reset();
            for (const CCmdTxPtr &c : cmds) {
                // Every execution ended one way or another.
                if (c->GetState() == CMD_TX_STATE_IDLE || c->GetState() == CMD_TX_STATE_REQ_DOING)
                    ++unfinished;
            }
        });
    }
    for (std::thread &t : users)
        t.join();
    done = true;
    watcher.join();
    EXPECT_FALSE(over_limit.load());
    EXPECT_EQ(unfinished.load(), 0);
    EXPECT_EQ(CCmdsSent::Instance()->GetSentCnt(), 0);
    EXPECT_EQ(CCmdsSent::Instance()->GetBusyAddrCnt(), 0);
}

}  // namespace
