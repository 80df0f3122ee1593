// Jobs against simulated stations on loopback: final states and errors, queue order, commands with
// more to send, clearing, waiting, destruction, thread names, and a stress run for the thread
// sanitizer over many jobs, stations and reply delays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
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
        if (r == 0) {
            const CmdKey k = GetKeyLocked();
            cmd_t *resp = cmd_new(k.addr, uint8_t(k.code), uint16_t(k.idx), 0);
            resp->head.code |= CMD_RESP_FLAG;
            cmd_set_result(resp, 0);
            CCmdsSent::Instance()->OnResp(resp);
            cmd_free(resp);
        }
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

TEST_F(JobTest, QueueOrderAndSinkHandOver)
{
    Station st("order");
    Sink own, job_sink;
    CJob job("order", &job_sink, 10);
    auto a = st.echo(0, 30), b = st.echo(0, 31), c = st.echo(0, 32);
    a->SetItfCmdInfo(&own);
    job.AddCmd(a, true);
    job.AddCmd(b, true);
    job.AddCmd(c, false);  // before every queued command
    job.Start(false);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(st.codes(), (std::vector<int>{32, 30, 31}));
    // The job's sink replaced the command's own.
    EXPECT_EQ(own.cmd_events(), 0u);
    EXPECT_EQ(job_sink.cmd_events(), 3u);
}

TEST_F(JobTest, CommandWithMoreStaysUntilItHasNone)
{
    Station st("more");
    Sink sink;
    CJob job("more", &sink, 10);
    auto spect = std::make_shared<SpectCmd>(st, 4);
    job.AddCmd(spect, true);
    job.Start(false);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(spect->replies.load(), 4);
    EXPECT_FALSE(job.HasCmdLocked(spect.get()));
    // No "finished" between the chunks.
    EXPECT_EQ(sink.job_events(), std::vector<bool>{true});
    // Every chunk went out under an index of its own.
    std::vector<sim::Request> reqs = st.inst.snapshot().requests;
    ASSERT_EQ(reqs.size(), 4u);
    for (size_t i = 1; i < reqs.size(); ++i)
        EXPECT_NE(reqs[i].frame.index, reqs[i - 1].frame.index);
}

TEST_F(JobTest, WaitOnACommandWithMoreReturnsAfterItsLastChunk)
{
    // A caller that queues a command and waits for it (the acquisition's senders with waiting)
    // must get the outcome of the whole command, not of its first chunk.
    Station st("wait-more");
    st.set_delay(30);  // each further chunk takes a round trip the waiter could outrun
    CJob job("wait more", nullptr, 10);
    job.Start(false);
    auto spect = std::make_shared<SpectCmd>(st, 3);
    job.AddCmd(spect, true);
    EXPECT_EQ(spect->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_EQ(spect->replies.load(), 3);
    EXPECT_FALSE(job.HasCmdLocked(spect.get()));
    EXPECT_EQ(job.WaitFinished(), 0);
    // Nothing is left over from the chunks for a later waiter.
    EXPECT_EQ(spect->Wait(0), CMD_WAIT_TIMEOUT);
}

TEST_F(JobTest, WaitOnAReusedCommandWaitsForTheNewExecution)
{
    // A command kept by its owner and queued again (the shared start and stop requests) once
    // completed with nobody waiting; a wait after queueing it again is for the new execution.
    Station st("reused");
    CJob job("reused", nullptr, 10);
    job.Start(false);
    auto cmd = st.echo();
    job.AddCmd(cmd, true);
    ASSERT_EQ(job.WaitFinished(), 0);
    ASSERT_TRUE(cmd->IsDone());

    st.hold();
    job.AddCmd(cmd, true);
    ASSERT_TRUE(st.inst.wait_requests(2, kWait));
    EXPECT_EQ(cmd->Wait(5 * CMDS_SENT_RETRY_MS), CMD_WAIT_TIMEOUT);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_REQ_DOING);
    st.inst.release();
    EXPECT_EQ(cmd->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(job.WaitFinished(), 0);
}

TEST_F(JobTest, GetSpectGoesBackAtTheHead)
{
    // Stations a, b and c each keep one unanswered request of another job, so three entries stay
    // busy; x goes to a fourth station and is refused until that job is cleared. Meanwhile spect's
    // first reply comes (a stays busy), and spect must go back before y, which was queued behind.
    Station a("head-a"), b("head-b"), c("head-c"), d("head-d");
    CJob blockers("blockers", nullptr, 10);
    for (Station *s : {&a, &b, &c})
        blockers.AddCmd(s->silent(), true);
    blockers.Start(false);
    ASSERT_TRUE(eventually([] { return CCmdsSent::Instance()->GetBusyAddrCnt() == 3; }));

    CJob job("head", nullptr, 10);
    auto spect = std::make_shared<SpectCmd>(a, 2);
    auto x = d.echo(), y = a.echo(0, 33);
    job.AddCmd(spect, true);
    job.AddCmd(x, true);
    job.AddCmd(y, true);
    job.Start(false);
    ASSERT_TRUE(eventually([&] { return spect->replies.load() == 1; }));
    ASSERT_TRUE(eventually([&] { return job.HasCmdLocked(spect.get()) && !job.IsCmdSent(spect.get()); }));
    EXPECT_TRUE(job.IsCmdSent(x.get()));  // still offered, still refused
    EXPECT_TRUE(d.codes().empty());

    blockers.ClearCmds();
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(a.codes(), (std::vector<int>{kCodeSilent, CMD_CODE_ACQ_GET_SPECT, CMD_CODE_ACQ_GET_SPECT, 33}));
    EXPECT_EQ(d.codes(), std::vector<int>{kCodeEcho});
}

TEST_F(JobTest, WaitFinishedOnAJobNeverStarted)
{
    CJob empty("idle empty", nullptr, 10);
    EXPECT_EQ(empty.WaitFinished(), 0);

    Station st("unstarted");
    CJob job("idle", nullptr, 10);
    auto cmd = st.echo();
    job.AddCmd(cmd, true);
    EXPECT_EQ(job.WaitFinished(), ERR_STATE_NOT_OK);
    EXPECT_TRUE(job.HasCmdLocked(cmd.get()));
    EXPECT_EQ(job.GetState(), JOB_STATE_IDLE);
    // Started later, it sends what it kept.
    job.Start(false);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
}

TEST_F(JobTest, RemoveCmdsOfDevCancelsOnlyThatStation)
{
    Station keep("keep"), drop("drop");
    const QString keep_name = QString::fromStdString(keep.name), drop_name = QString::fromStdString(drop.name);
    CJob job("of dev", nullptr, 10);
    auto k1 = keep.silent(), d1 = drop.silent(), d2 = drop.echo();
    job.AddCmd(d1, true);
    job.AddCmd(k1, true);
    job.AddCmd(d2, true);
    EXPECT_TRUE(job.HasCmdOfDev(drop_name));

    // Queued commands of the station go; the job still holds one, so its state is left alone.
    job.RemoveCmdsOfDev(drop_name);
    EXPECT_FALSE(job.HasCmdOfDev(drop_name));
    EXPECT_TRUE(job.HasCmdOfDev(keep_name));
    for (const CCmdTxPtr &c : {d1, d2}) {
        EXPECT_EQ(c->GetErrCode(), ERR_JOB_ABORTED);
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_CANCELLED);
    }
    EXPECT_EQ(job.GetState(), JOB_STATE_IDLE);

    // A sent one goes too, out of the registry, and the emptied job ends aborted.
    job.Start(false);
    ASSERT_TRUE(keep.inst.wait_requests(1, kWait));
    ASSERT_TRUE(eventually([&] { return CCmdsSent::Instance()->GetAddrCnt(keep.dev) == 1; }));
    job.RemoveCmdsOfDev(keep_name);
    EXPECT_EQ(k1->GetErrCode(), ERR_JOB_ABORTED);
    EXPECT_EQ(CCmdsSent::Instance()->GetAddrCnt(keep.dev), 0);
    EXPECT_EQ(job.GetState(), JOB_STATE_ABORTED);
    EXPECT_TRUE(drop.codes().empty());
}

TEST_F(JobTest, DestructionCancelsWhatItHolds)
{
    Station st("dtor");
    auto sent = st.silent(), queued = st.silent();
    int waited = 99;
    std::thread waiter;
    {
        CJob job("dtor", nullptr, 10);
        job.AddCmd(sent, true);
        job.Start(false);
        ASSERT_TRUE(st.inst.wait_requests(1, kWait));
        job.Lock();
        job.AddCmdNoLock(queued, true);
        job.Unlock();
        waiter = std::thread([&] { waited = sent->Wait(-1); });
    }
    waiter.join();  // woken by the cancel, not left hanging
    EXPECT_EQ(waited, CMD_WAIT_FAILED);
    for (const CCmdTxPtr &c : {sent, queued}) {
        EXPECT_EQ(c->GetErrCode(), ERR_JOB_ABORTED);
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_CANCELLED);
    }
    EXPECT_EQ(CCmdsSent::Instance()->GetSentCnt(), 0);
}

TEST_F(JobTest, DestructionWhileAdmissionIsRefusedIsPrompt)
{
    Station st("refused");
    CJob blockers("full", nullptr, 10);
    for (int i = 0; i < MAX_SENT_NUM_FLOW_CTRL; ++i)
        blockers.AddCmd(st.silent(), true);
    blockers.Start(false);
    ASSERT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == MAX_SENT_NUM_FLOW_CTRL; }));

    auto refused = st.echo();
    auto job = std::make_unique<CJob>("refused", nullptr, 10);
    job->AddCmd(refused, true);
    job->Start(false);
    ASSERT_TRUE(eventually([&] { return job->IsCmdSent(refused.get()); }));

    auto t0 = std::chrono::steady_clock::now();
    job.reset();
    // The retry period is 20 ms; anything near the bound means the stop was not seen.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(5000));
    EXPECT_EQ(refused->GetErrCode(), ERR_JOB_ABORTED);
    EXPECT_EQ(refused->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(CCmdsSent::Instance()->GetSentCnt(), MAX_SENT_NUM_FLOW_CTRL);
    blockers.ClearCmds();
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
