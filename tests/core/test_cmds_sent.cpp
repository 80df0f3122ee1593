// The in-flight registry against simulated stations that hold their replies: the window of 6
// requests and 3 busy stations, what CanSendMore tells the polling, replies dropped once their job
// let go of them, failed and refused sends that leave the counts alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "sim/sim_instrument.h"
#include "core/sim_station.h"
#include "test_util.h"

namespace {

using core_test::kCodeEcho;
using core_test::Station;
using std::chrono::milliseconds;
using test_util::eventually;
using test_util::kWait;
// How long a refused request is watched for staying refused: several retry periods.
constexpr milliseconds kRefusedWindow(10 * CMDS_SENT_RETRY_MS);

CCmdsSent *reg()
{
    return CCmdsSent::Instance();
}

class CmdsSentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { core_test::start_tcp_library("vexa_cmds_sent_log"); }
    void SetUp() override { ASSERT_EQ(reg()->GetSentCnt(), 0); }
    void TearDown() override
    {
        EXPECT_TRUE(eventually([] { return reg()->GetSentCnt() == 0 && reg()->GetBusyAddrCnt() == 0; }));
    }
};

// Waits until every request sent so far to the stations has been answered and handled: replies on
// one connection come back in order, so a fresh request that completes comes after them.
void sync_with(Station &st)
{
    CJob job("sync", nullptr, 10);
    auto c = st.echo();
    job.AddCmd(c, true);
    job.Start(false);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_RESP_OK);
}

TEST_F(CmdsSentTest, SixInFlightToOneStationAndTheSeventhWaits)
{
    Station st("six");
    st.hold();
    CJob job("six", nullptr, 10);
    std::vector<CCmdTxPtr> cmds;
    for (int i = 0; i < MAX_SENT_NUM_FLOW_CTRL + 1; ++i) {
        cmds.push_back(st.echo());
        job.AddCmd(cmds.back(), true);
    }
    EXPECT_TRUE(reg()->CanSendMore());
    job.Start(false);

    ASSERT_TRUE(st.inst.wait_requests(MAX_SENT_NUM_FLOW_CTRL, kWait));
    ASSERT_TRUE(eventually([&] { return job.IsCmdSent(cmds.back().get()); }));
    std::this_thread::sleep_for(kRefusedWindow);  // a refused request must stay refused
    EXPECT_EQ(st.received(), size_t(MAX_SENT_NUM_FLOW_CTRL));
    EXPECT_EQ(reg()->GetSentCnt(), MAX_SENT_NUM_FLOW_CTRL);
    EXPECT_EQ(reg()->GetAddrCnt(st.dev), MAX_SENT_NUM_FLOW_CTRL);
    EXPECT_EQ(reg()->GetBusyAddrCnt(), 1);
    EXPECT_FALSE(reg()->CanSendMore());
    EXPECT_EQ(cmds.back()->GetState(), CMD_TX_STATE_IDLE);
    EXPECT_FALSE(reg()->IsRegistered(cmds.back()->GetKeyLocked()));

    // Once the replies come, the seventh goes at a later retry.
    st.inst.release();
    EXPECT_EQ(job.WaitFinished(), 0);
    for (const CCmdTxPtr &c : cmds)
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(st.received(), size_t(MAX_SENT_NUM_FLOW_CTRL + 1));
    EXPECT_TRUE(reg()->CanSendMore());
}

TEST_F(CmdsSentTest, ThreeBusyStationsRefuseAFourthButTakeMoreForThemselves)
{
    Station a("busy-a"), b("busy-b"), c("busy-c"), d("busy-d");
    for (Station *s : {&a, &b, &c, &d})
        s->hold();
    // One job stops at the fourth station's request and keeps offering it ...
    CJob first("first", nullptr, 10);
    auto to_d = d.echo();
    for (Station *s : {&a, &b, &c})
        first.AddCmd(s->echo(), true);
    first.AddCmd(to_d, true);
    first.Start(false);
    ASSERT_TRUE(eventually([&] { return reg()->GetBusyAddrCnt() == 3 && first.IsCmdSent(to_d.get()); }));

    // ... while another job's requests to the three busy stations are admitted.
    CJob second("second", nullptr, 10);
    second.AddCmd(a.echo(), true);
    second.AddCmd(b.echo(), true);
    second.Start(false);
    ASSERT_TRUE(a.inst.wait_requests(2, kWait));
    ASSERT_TRUE(b.inst.wait_requests(2, kWait));
    std::this_thread::sleep_for(kRefusedWindow);
    EXPECT_EQ(d.received(), 0u);
    EXPECT_EQ(reg()->GetSentCnt(), 5);
    EXPECT_EQ(reg()->GetBusyAddrCnt(), 3);
    // Three busy stations are enough to stop the polling, with fewer than six in flight.
    EXPECT_FALSE(reg()->CanSendMore());

    a.inst.release();
    ASSERT_TRUE(d.inst.wait_requests(1, kWait));
    for (Station *s : {&b, &c, &d})
        s->inst.release();
    EXPECT_EQ(first.WaitFinished(), 0);
    EXPECT_EQ(second.WaitFinished(), 0);
    EXPECT_EQ(to_d->GetState(), CMD_TX_STATE_RESP_OK);
}

// While a press works, the periodic polls hold two stations' places at most: the others are put
// off, not queued as refused (no slot is ever promised to them), and the requests behind them in
// their own job, and the press's own requests, go past them. Once the press ends, they go at once.
TEST_F(CmdsSentTest, DuringAPressPeriodicPollsLeaveAPlaceToThePressAndTheRestGoPast)
{
    Station a("side-a"), b("side-b"), c("side-c");
    for (Station *s : {&a, &b, &c})
        s->hold();
    struct Press {
        Press() { CCmdsSent::PressBegin(); }
        ~Press() { end(); }
        void end()
        {
            if (!ended)
                CCmdsSent::PressEnd();
            ended = true;
        }
        bool ended = false;
    } press;
    CJob poll("side poll", nullptr, 10);
    std::vector<CCmdTxPtr> polls;
    for (Station *s : {&a, &b, &c}) {
        polls.push_back(s->echo());
        polls.back()->SetPeriodic();
        poll.AddCmd(polls.back(), true);
    }
    // Queued behind the poll put off, in the same job.
    auto behind = a.echo();
    poll.AddCmd(behind, true);
    poll.Start(false);
    ASSERT_TRUE(a.inst.wait_requests(2, kWait)) << "the request behind the poll put off never left";
    ASSERT_TRUE(b.inst.wait_requests(1, kWait));
    // The press's own request takes the third place.
    CJob own("press", nullptr, 10);
    own.AddCmd(c.echo(), true);
    own.Start(false);
    ASSERT_TRUE(c.inst.wait_requests(1, kWait));
    std::this_thread::sleep_for(kRefusedWindow);
    EXPECT_EQ(c.received(), 1u) << "a third station's poll was sent during the press";
    EXPECT_EQ(reg()->GetRefusedCnt(), 0) << "a poll put off waits in the registry's queue";
    EXPECT_EQ(reg()->GetPromisedCnt(), 0);

    press.end();
    ASSERT_TRUE(c.inst.wait_requests(2, kWait)) << "a poll put off stayed after the press";
    for (Station *s : {&a, &b, &c})
        s->inst.release();
    EXPECT_EQ(poll.WaitFinished(), 0);
    EXPECT_EQ(own.WaitFinished(), 0);
    for (const CCmdTxPtr &p : polls)
        EXPECT_EQ(p->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(behind->GetState(), CMD_TX_STATE_RESP_OK);
}

// Three stations that hang keep their places only for the quiet period: then the fourth station is
// admitted, what the hung ones are sent meanwhile holds no place, and the replies they give once
// back still reach their jobs and put them in the window again.
TEST_F(CmdsSentTest, StationsThatStopAnsweringLeaveTheWindowAndTheirRepliesStillCount)
{
    reg()->SetQuietMs(2000);
    Station a("hung-a"), b("hung-b"), c("hung-c"), d("hung-d");
    for (Station *s : {&a, &b, &c})
        s->hold();
    CJob hung("hung", nullptr, 10);
    std::vector<CCmdTxPtr> held;
    for (Station *s : {&a, &b, &c}) {
        held.push_back(s->echo());
        hung.AddCmd(held.back(), true);
    }
    hung.Start(false);
    ASSERT_TRUE(eventually([] { return reg()->GetBusyAddrCnt() == 3; }));

    CJob fourth("fourth", nullptr, 10);
    auto to_d = d.echo();
    fourth.AddCmd(to_d, true);
    fourth.Start(false);
    std::this_thread::sleep_for(kRefusedWindow);
    EXPECT_EQ(d.received(), 0u);  // still inside the quiet period
    EXPECT_EQ(fourth.WaitFinished(), 0);
    EXPECT_EQ(to_d->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_TRUE(reg()->IsQuiet(a.dev));
    EXPECT_EQ(reg()->GetSentCnt(), 0);
    EXPECT_TRUE(reg()->CanSendMore());
    for (const CCmdTxPtr &h : held)
        EXPECT_TRUE(reg()->IsRegistered(h->GetKeyLocked()));

    // Sent to a hung station now, it holds no place either.
    auto more = a.echo();
    hung.AddCmd(more, true);
    ASSERT_TRUE(a.inst.wait_requests(2, kWait));
    EXPECT_EQ(reg()->GetAddrCnt(a.dev), 0);

    for (Station *s : {&a, &b, &c})
        s->inst.release();
    EXPECT_EQ(hung.WaitFinished(), 0);
    for (const CCmdTxPtr &h : held)
        EXPECT_EQ(h->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(more->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_FALSE(reg()->IsQuiet(a.dev));

    // Answering again, it counts again.
    auto again = a.echo();
    a.hold();
    hung.AddCmd(again, true);
    ASSERT_TRUE(a.inst.wait_requests(3, kWait));
    EXPECT_TRUE(eventually([&] { return reg()->GetAddrCnt(a.dev) == 1; }));
    a.inst.release();
    EXPECT_EQ(hung.WaitFinished(), 0);
    reg()->SetQuietMs(CMDS_SENT_QUIET_MS);
}

// A request a station that answers never answers leaves the window once the station answers a
// request sent after it; it stays registered for its own reply or time-out.
TEST_F(CmdsSentTest, RequestPassedOverByALaterReplyLeavesTheWindow)
{
    Station st("passed");
    CJob job("passed", nullptr, 10);
    auto dropped = st.silent();
    auto next = st.echo();
    job.AddCmd(dropped, true);
    job.AddCmd(next, true);
    job.Start(false);
    ASSERT_TRUE(eventually([&] { return next->GetState() == CMD_TX_STATE_RESP_OK; }));
    EXPECT_TRUE(reg()->IsRegistered(dropped->GetKeyLocked()));
    EXPECT_EQ(reg()->GetAddrCnt(st.dev), 0);
    EXPECT_EQ(reg()->GetSentCnt(), 0);
    EXPECT_FALSE(reg()->IsQuiet(st.dev));
    job.ClearCmds();
    EXPECT_FALSE(reg()->IsRegistered(dropped->GetKeyLocked()));
}

TEST_F(CmdsSentTest, RepliesAfterTheJobLetGoAreDropped)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "job destroyed" : "job cleared");
        Station st("late");
        st.hold();
        auto job = std::make_unique<CJob>("late", nullptr, 10);
        auto c1 = st.echo(), c2 = st.echo();
        job->AddCmd(c1, true);
        job->AddCmd(c2, true);
        job->Start(false);
        ASSERT_TRUE(st.inst.wait_requests(2, kWait));
        ASSERT_TRUE(eventually([] { return reg()->GetSentCnt() == 2; }));
        const CmdKey k1 = c1->GetKeyLocked();

        if (destroy) {
            // The destructor waits for the send thread: the keys are gone when it returns.
            job.reset();
            EXPECT_EQ(reg()->GetSentCnt(), 0);
            EXPECT_EQ(reg()->GetBusyAddrCnt(), 0);
        } else {
            // The send thread may still be returning from the second send: it takes that key out
            // itself, a moment later, but before any reply is let through below.
            job->ClearCmds();
            EXPECT_TRUE(eventually([] { return reg()->GetSentCnt() == 0 && reg()->GetBusyAddrCnt() == 0; }));
        }
        EXPECT_FALSE(reg()->IsRegistered(k1));

        st.inst.release();
        sync_with(st);
        // The replies came and never reached the commands.
        for (const CCmdTxPtr &c : {c1, c2}) {
            EXPECT_EQ(c->GetState(), CMD_TX_STATE_CANCELLED);
            EXPECT_EQ(c->GetErrCode(), ERR_JOB_ABORTED);
        }
        if (job) {
            EXPECT_EQ(job->GetState(), JOB_STATE_ABORTED);
        }
    }
}

TEST_F(CmdsSentTest, FailedSendLeavesTheCountsAsTheyWere)
{
    Station st("counts");
    st.hold();
    CJob job("counts", nullptr, 10);
    job.AddCmd(st.echo(), true);
    job.Start(false);
    ASSERT_TRUE(eventually([] { return reg()->GetSentCnt() == 1; }));

    // A station without any connected address: the send fails at once.
    dev_addr_dev *gone = dev_addr_mgr_add("counts-nowhere", DEV_CLASS_INSTRUMENT);
    auto lost = std::make_shared<CCmdTx>(QStringLiteral("counts-nowhere"), gone, kCodeEcho, QStringLiteral("test"));
    CJob other("other", nullptr, 10);
    other.AddCmd(lost, true);
    other.Start(false);
    EXPECT_EQ(other.WaitFinished(), CMD_ERR_NO_ADDR);
    EXPECT_EQ(lost->GetState(), CMD_TX_STATE_SEND_FAILED);
    EXPECT_EQ(other.GetState(), JOB_STATE_FAILED);
    EXPECT_EQ(reg()->GetSentCnt(), 1);
    EXPECT_EQ(reg()->GetBusyAddrCnt(), 1);
    EXPECT_EQ(reg()->GetAddrCnt(gone), 0);
    EXPECT_FALSE(reg()->IsRegistered(lost->GetKeyLocked()));

    st.inst.release();
    EXPECT_EQ(job.WaitFinished(), 0);
}

// A request whose every execution has the same key, as after an index wrap.
class FixedKeyCmd : public CCmdTx {
public:
    FixedKeyCmd(Station &st) : CCmdTx(QString::fromStdString(st.name), st.dev, kCodeEcho, QStringLiteral("fixed")) {}
    CmdKey GetKey() const override
    {
        CmdKey k = CCmdTx::GetKey();
        k.idx = 4242;
        return k;
    }
};

TEST_F(CmdsSentTest, KeyStillInFlightIsRefusedAsAFailedSend)
{
    // A registry of its own, which the command layer does not feed: only the counts matter here.
    Station st("dup");
    st.hold();
    CCmdsSent own;
    CJob job("dup", nullptr, 10, &own);
    FixedKeyCmd first(st), second(st);
    uint16_t err = 99;
    ASSERT_TRUE(own.Admit(&first, &job, &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(own.GetSentCnt(), 1);

    err = 0;
    EXPECT_TRUE(own.Admit(&second, &job, &err));
    EXPECT_EQ(err, ERR_CMD_SEND_FAILED);
    EXPECT_EQ(second.GetState(), CMD_TX_STATE_SEND_FAILED);
    EXPECT_TRUE(second.IsFailed());
    EXPECT_EQ(own.GetSentCnt(), 1);
    EXPECT_EQ(own.GetAddrCnt(st.dev), 1);
    ASSERT_TRUE(st.inst.wait_requests(1, kWait));
    EXPECT_EQ(st.received(), 1u);

    // A stray reply, and the time-out of a request nobody registered, change nothing.
    cmd_t *stray = cmd_new(st.dev, kCodeEcho, 7, 0);
    own.OnResp(stray);
    own.OnOvertime(stray);
    cmd_free(stray);
    EXPECT_EQ(own.GetSentCnt(), 1);

    // The window is whole again once the first ends.
    own.Remove(first.GetKeyLocked());
    EXPECT_EQ(own.GetSentCnt(), 0);
    EXPECT_EQ(own.GetBusyAddrCnt(), 0);
    EXPECT_TRUE(own.CanSendMore());
}

// How long a refused job may take to be admitted once a slot that admits it has freed. The tests
// below set the registry's retry to a minute, so only the wake-up can meet this bound; it leaves
// room for a loaded machine (a wake-up takes well under a millisecond on an idle one, and in the
// program the 20 ms retry bounds the wait whatever the wake-ups do).
constexpr milliseconds kWokenWithin(1000);

// Hands the registry the reply to cmd once cmd has been sent. The registry lists a request before it
// sends it; a reply handed over in between would be one no instrument could have sent yet, which
// the job ignores, and the request would then wait for good.
void reply_to(CCmdsSent &own, const CCmdTxPtr &cmd)
{
    EXPECT_TRUE(eventually([&] { return cmd->GetState() == CMD_TX_STATE_REQ_DOING; }));
    core_test::deliver_reply(own, cmd->GetKeyLocked());
}

// The job's outcome once it has finished; 0xFFFF when it has not within the bound.
uint16_t finished(CJob &job)
{
    if (!eventually([&] { return job.IsFinished(); }))
        return 0xFFFF;
    return job.WaitFinished();
}

// Frees the slot of freed and returns how long it took until want was registered (kWait when never).
milliseconds admitted_after(CCmdsSent &own, const CCmdTxPtr &freed, const CmdKey &want)
{
    EXPECT_TRUE(eventually([&] { return freed->GetState() == CMD_TX_STATE_REQ_DOING; }));
    const auto t0 = std::chrono::steady_clock::now();
    core_test::deliver_reply(own, freed->GetKeyLocked());
    if (!eventually([&] { return own.IsRegistered(want); }, kWait, milliseconds(0)))
        return kWait;
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0);
}

// Has blocker (not started yet) send n requests to st through own; returns them once all are in
// flight.
std::vector<CCmdTxPtr> fill_window(CCmdsSent &own, CJob &blocker, Station &st, int n = MAX_SENT_NUM_FLOW_CTRL)
{
    std::vector<CCmdTxPtr> cmds;
    for (int i = 0; i < n; ++i) {
        cmds.push_back(st.echo());
        blocker.AddCmd(cmds.back(), true);
    }
    blocker.Start(false);
    EXPECT_TRUE(eventually([&] { return own.GetSentCnt() == n; }));
    return cmds;
}

TEST_F(CmdsSentTest, RefusedJobsAreWokenInRefusalOrderBySlotsThatAdmitThem)
{
    CCmdsSent own;
    own.SetRetryMs(60000);
    Station a("order-a"), b("order-b"), c("order-c"), d("order-d");
    for (Station *s : {&a, &b, &c, &d})
        s->hold();  // their own replies go to the program's registry, where nobody waits

    // One station: every freed slot admits the job refused longest ago, and only that one.
    CJob blocker("blocker", nullptr, 10, &own);
    const std::vector<CCmdTxPtr> in_flight = fill_window(own, blocker, a);
    constexpr int kRefused = 10;
    std::vector<std::unique_ptr<CJob>> jobs;
    std::vector<CCmdTxPtr> cmds;
    for (int i = 0; i < kRefused; ++i) {
        jobs.push_back(std::make_unique<CJob>("refused " + QString::number(i), nullptr, 10, &own));
        cmds.push_back(a.echo());
        jobs.back()->AddCmd(cmds.back(), true);
        jobs.back()->Start(false);
        ASSERT_TRUE(eventually([&] { return own.GetRefusedCnt() == i + 1; }));
    }
    for (int i = 0; i < kRefused; ++i) {
        SCOPED_TRACE(i);
        const CCmdTxPtr freed = i < MAX_SENT_NUM_FLOW_CTRL ? in_flight[size_t(i)] : cmds[size_t(i - MAX_SENT_NUM_FLOW_CTRL)];
        EXPECT_LT(admitted_after(own, freed, cmds[size_t(i)]->GetKeyLocked()), kWokenWithin);
        for (int later = i + 1; later < kRefused; ++later)
            EXPECT_FALSE(own.IsRegistered(cmds[size_t(later)]->GetKeyLocked())) << later;
        EXPECT_EQ(own.GetRefusedCnt(), kRefused - 1 - i);
    }
    for (int i = kRefused - MAX_SENT_NUM_FLOW_CTRL; i < kRefused; ++i)
        reply_to(own, cmds[size_t(i)]);
    EXPECT_EQ(finished(blocker), 0);
    for (auto &job : jobs)
        EXPECT_EQ(finished(*job), 0);
    EXPECT_EQ(own.GetSentCnt(), 0);

    // Three busy stations: a slot freed at a station that stays busy admits a job for a busy
    // station even if a job for a fourth was refused before it; the fourth's turn comes with the
    // first station that goes idle.
    CJob three("three", nullptr, 10, &own);
    std::vector<CCmdTxPtr> held;
    for (Station *s : {&a, &a, &b, &b, &c}) {
        held.push_back(s->echo());
        three.AddCmd(held.back(), true);
    }
    three.Start(false);
    ASSERT_TRUE(eventually([&] { return own.GetSentCnt() == 5 && own.GetBusyAddrCnt() == 3; }));
    CJob to_d("to d", nullptr, 10, &own), to_b("to b", nullptr, 10, &own);
    CCmdTxPtr cmd_d = d.echo(), cmd_b = b.echo();
    to_d.AddCmd(cmd_d, true);
    to_d.Start(false);
    ASSERT_TRUE(eventually([&] { return own.GetRefusedCnt() == 1; }));
    // The sixth slot is free, but not for a fourth station: the job for b takes it at once.
    to_b.AddCmd(cmd_b, true);
    to_b.Start(false);
    ASSERT_TRUE(eventually([&] { return own.IsRegistered(cmd_b->GetKeyLocked()); }));
    EXPECT_EQ(own.GetRefusedCnt(), 1);
    // a keeps one request: still busy, d stays refused.
    reply_to(own, held[0]);
    std::this_thread::sleep_for(milliseconds(5 * CMDS_SENT_RETRY_MS));
    EXPECT_FALSE(own.IsRegistered(cmd_d->GetKeyLocked()));
    // c goes idle: d's turn.
    EXPECT_LT(admitted_after(own, held[4], cmd_d->GetKeyLocked()), kWokenWithin);
    for (size_t i : {size_t(1), size_t(2), size_t(3)})
        reply_to(own, held[i]);
    reply_to(own, cmd_b);
    reply_to(own, cmd_d);
    EXPECT_EQ(finished(three), 0);
    EXPECT_EQ(finished(to_b), 0);
    EXPECT_EQ(finished(to_d), 0);
    EXPECT_EQ(own.GetSentCnt(), 0);
    EXPECT_EQ(own.GetRefusedCnt(), 0);
}

TEST_F(CmdsSentTest, SlotPromisedToAWokenJobIsKeptForIt)
{
    // A sender that comes while a woken job is on its way to the slot freed for it would send that
    // job back to sleep: it is refused instead, and the woken job takes its slot.
    CCmdsSent own;
    dev_addr_dev *dev = dev_addr_mgr_add("promised-slot", DEV_CLASS_INSTRUMENT);
    CJob filler("filler", nullptr, 10, &own), woken("woken", nullptr, 10, &own), late("late", nullptr, 10, &own);
    auto cmd = [dev] { return std::make_shared<CCmdTx>(QStringLiteral("promised-slot"), dev, kCodeEcho, QStringLiteral("promise")); };
    std::vector<CCmdTxPtr> in_flight;
    uint16_t err = 1;
    for (int i = 0; i < MAX_SENT_NUM_FLOW_CTRL; ++i) {
        in_flight.push_back(cmd());
        ASSERT_TRUE(own.Register(in_flight.back().get(), &filler, &err));
        ASSERT_EQ(err, 0);
    }
    CSem *wake = sem_new(0);
    CCmdTxPtr mine = cmd(), theirs = cmd();
    EXPECT_FALSE(own.Register(mine.get(), &woken, &err, wake));
    own.Remove(in_flight[0]->GetKeyLocked());
    EXPECT_TRUE(sem_try_down(wake));
    // Five in flight and one promised: full for everyone but the job it is promised to, and for
    // the job whose requests fill it (they come back to it).
    EXPECT_FALSE(own.CanSendMore());
    EXPECT_FALSE(own.CanSendMore(&late));
    EXPECT_TRUE(own.CanSendMore(&woken));
    EXPECT_TRUE(own.CanSendMore(&filler));
    EXPECT_FALSE(own.Register(theirs.get(), &late, &err));
    EXPECT_TRUE(own.Register(mine.get(), &woken, &err, wake));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(own.GetRefusedCnt(), 0);
    EXPECT_EQ(own.GetSentCnt(), MAX_SENT_NUM_FLOW_CTRL);
    own.RemoveJob(&filler);
    own.RemoveJob(&woken);
    EXPECT_EQ(own.GetSentCnt(), 0);
    sem_free(wake);
}

// A freed slot goes to the request that has waited longest, not to the job refused first: the poll
// job holds a request for every station, and one slot per turn of the queue of refused jobs left
// its last stations waiting for as many turns as it held polls.
TEST_F(CmdsSentTest, FreedSlotAdmitsTheRequestThatHasWaitedLongest)
{
    CCmdsSent own;
    own.SetRetryMs(60000);
    dev_addr_dev *dev = dev_addr_mgr_add("oldest-first", DEV_CLASS_INSTRUMENT);
    auto cmd = [dev] { return std::make_shared<CCmdTx>(QStringLiteral("oldest-first"), dev, kCodeEcho, QStringLiteral("age")); };
    CJob filler("filler", nullptr, 10, &own), backlog("backlog", nullptr, 10, &own), fresh("fresh", nullptr, 10, &own);
    std::vector<CCmdTxPtr> in_flight;
    uint16_t err = 1;
    for (int i = 0; i < MAX_SENT_NUM_FLOW_CTRL; ++i) {
        in_flight.push_back(cmd());
        ASSERT_TRUE(own.Register(in_flight.back().get(), &filler, &err));
    }
    // Queued in jobs whose send threads are not running: the test offers the requests itself.
    const CCmdTxPtr old_req = cmd(), new_req = cmd();
    backlog.AddCmd(old_req, true);
    std::this_thread::sleep_for(milliseconds(20));
    fresh.AddCmd(new_req, true);
    CSem *wake_old = sem_new(0);
    CSem *wake_new = sem_new(0);
    // The fresh request is refused first, the one that has waited longer after it.
    EXPECT_FALSE(own.Register(new_req.get(), &fresh, &err, wake_new));
    EXPECT_FALSE(own.Register(old_req.get(), &backlog, &err, wake_old));
    own.Remove(in_flight[0]->GetKeyLocked());
    EXPECT_TRUE(sem_try_down(wake_old));
    EXPECT_FALSE(sem_try_down(wake_new));
    EXPECT_FALSE(own.Register(new_req.get(), &fresh, &err, wake_new));
    EXPECT_TRUE(own.Register(old_req.get(), &backlog, &err, wake_old));
    // The next slot is the fresh one's.
    own.Remove(in_flight[1]->GetKeyLocked());
    EXPECT_TRUE(sem_try_down(wake_new));
    EXPECT_TRUE(own.Register(new_req.get(), &fresh, &err, wake_new));
    EXPECT_EQ(own.GetRefusedCnt(), 0);
    for (CJob *job : {&filler, &backlog, &fresh})
        own.RemoveJob(job);
    EXPECT_EQ(own.GetSentCnt(), 0);
    sem_free(wake_old);
    sem_free(wake_new);
}

// A job refused and destroyed while it waits leaves the queue, and the slot it was promised goes to
// the job behind it.
TEST_F(CmdsSentTest, StoppedRefusedJobLeavesTheQueueAndPassesItsSlotOn)
{
    CCmdsSent own;
    own.SetRetryMs(60000);
    Station st("leave");
    st.hold();
    CJob blocker("blocker", nullptr, 10, &own);
    const std::vector<CCmdTxPtr> in_flight = fill_window(own, blocker, st);
    auto first = std::make_unique<CJob>("first", nullptr, 10, &own);
    CJob second("second", nullptr, 10, &own);
    CCmdTxPtr c1 = st.echo(), c2 = st.echo();
    first->AddCmd(c1, true);
    first->Start(false);
    ASSERT_TRUE(eventually([&] { return own.GetRefusedCnt() == 1; }));
    second.AddCmd(c2, true);
    second.Start(false);
    ASSERT_TRUE(eventually([&] { return own.GetRefusedCnt() == 2; }));

    // Destroyed at once although its wait would last a minute; its command ends cancelled.
    const auto t0 = std::chrono::steady_clock::now();
    first.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(kWait));
    EXPECT_EQ(c1->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(own.GetRefusedCnt(), 1);
    EXPECT_LT(admitted_after(own, in_flight[0], c2->GetKeyLocked()), kWokenWithin);

    // A refused command cleared from its job leaves the queue as well.
    CJob third("third", nullptr, 10, &own);
    CCmdTxPtr c3 = st.echo();
    third.AddCmd(c3, true);
    third.Start(false);
    ASSERT_TRUE(eventually([&] { return own.GetRefusedCnt() == 1; }));
    third.ClearCmds();
    EXPECT_TRUE(eventually([&] { return own.GetRefusedCnt() == 0 && third.IsFinished(); }));

    for (size_t i = 1; i < in_flight.size(); ++i)
        core_test::deliver_reply(own, in_flight[i]->GetKeyLocked());
    core_test::deliver_reply(own, c2->GetKeyLocked());
    EXPECT_EQ(blocker.WaitFinished(), 0);
    EXPECT_EQ(second.WaitFinished(), 0);
}

// A transfer: each request that ends queues the next one to its station from the reply's handling,
// while steps remain, as a download asks for its next chunk.
class ChainJob : public CJob {
public:
    ChainJob(Station &st, CCmdsSent *reg, int steps) : CJob("chain", nullptr, 10, reg), m_st(st), m_steps(steps)
    {
        m_last = m_st.echo();
        AddCmd(m_last, true);
    }
    ~ChainJob() override { StopSendThread(); }
    CCmdTxPtr Last()
    {
        Lock();
        CCmdTxPtr c = m_last;
        Unlock();
        return c;
    }

protected:
    void DoProcessAfterCmdFinished(CCmd *, bool) override
    {
        if (m_steps <= 0)
            return;
        --m_steps;
        m_last = m_st.echo();
        AddCmdNoLock(m_last, true);
    }

private:
    Station &m_st;
    int m_steps;
    CCmdTxPtr m_last;
};

void deliver_overtime(CCmdsSent &reg, const CmdKey &key)
{
    cmd_t *req = cmd_new(key.addr, uint8_t(key.code), uint16_t(key.idx), 0);
    reg.OnOvertime(req);
    cmd_free(req);
}

// The window full: five requests of a blocker at a, one of a transfer at b, and three jobs refused
// for a. What the transfer's end does with its slot decides who is admitted next.
struct FullWindow {
    FullWindow(CCmdsSent &own, Station &a, Station &b, int steps) : blocker("blocker", nullptr, 10, &own)
    {
        fill_window(own, blocker, a, MAX_SENT_NUM_FLOW_CTRL - 1);
        transfer = std::make_unique<ChainJob>(b, &own, steps);
        first = transfer->Last();
        transfer->Start(false);
        EXPECT_TRUE(eventually([&] { return own.IsRegistered(first->GetKeyLocked()); }));
        for (int i = 0; i < 3; ++i) {
            polls.push_back(a.echo());
            pollers.push_back(std::make_unique<CJob>("poller " + QString::number(i), nullptr, 10, &own));
            pollers.back()->AddCmd(polls.back(), true);
            pollers.back()->Start(false);
            EXPECT_TRUE(eventually([&] { return own.GetRefusedCnt() == i + 1; }));
        }
        EXPECT_TRUE(eventually([&] { return first->GetState() == CMD_TX_STATE_REQ_DOING; }));
    }
    ~FullWindow()
    {
        pollers.clear();
        transfer.reset();
    }
    CJob blocker;
    std::unique_ptr<ChainJob> transfer;
    CCmdTxPtr first;
    std::vector<std::unique_ptr<CJob>> pollers;
    std::vector<CCmdTxPtr> polls;
};

TEST_F(CmdsSentTest, ReplyKeepsItsSlotForTheNextRequestItsHandlingQueues)
{
    Station a("keep-a"), b("keep-b");
    a.hold();
    b.hold();
    struct Row {
        const char *name;
        int steps;       // requests the transfer queues after its first
        bool overtime;   // the first ends without a reply
        bool queue_old;  // the first refused job has waited a retry period when the reply comes
        bool kept;       // the transfer's next request takes the slot
    } rows[] = {
        {"reply, next request queued", 1, false, false, true},
        {"reply, nothing queued", 0, false, false, false},
        {"time-out, next request queued", 1, true, false, false},
        {"reply, a refused job waited a retry period", 1, false, true, false},
    };
    constexpr milliseconds kShortRetry(100);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CCmdsSent own;
        own.SetRetryMs(row.queue_old ? uint32_t(kShortRetry.count()) : 60000);
        FullWindow w(own, a, b, row.steps);
        if (row.queue_old)
            std::this_thread::sleep_for(kShortRetry + milliseconds(20));
        if (row.overtime)
            deliver_overtime(own, w.first->GetKeyLocked());
        else
            core_test::deliver_reply(own, w.first->GetKeyLocked());

        const CmdKey poll0 = w.polls[0]->GetKeyLocked();
        if (row.kept) {
            ASSERT_TRUE(eventually([&] {
                CCmdTxPtr next = w.transfer->Last();
                return next != w.first && own.IsRegistered(next->GetKeyLocked());
            }));
            EXPECT_FALSE(own.IsRegistered(poll0));
            EXPECT_EQ(own.GetRefusedCnt(), 3);
        } else {
            ASSERT_TRUE(eventually([&] { return own.IsRegistered(poll0); }));
            // The transfer's next request, if any, is refused and queued behind the others; after a
            // time-out with nothing heard from its station since, the station is taken as not
            // answering, and the request leaves outside the window.
            const bool quiet = row.overtime;
            const int refused = row.steps > 0 && !quiet ? 3 : 2;
            EXPECT_TRUE(eventually([&] { return own.GetRefusedCnt() == refused; }));
            if (row.steps > 0) {
                CCmdTxPtr next = w.transfer->Last();
                EXPECT_TRUE(eventually([&] { return next != w.first; }));
                next = w.transfer->Last();
                EXPECT_NE(next, w.first);
                if (quiet) {
                    EXPECT_TRUE(eventually([&] { return own.IsRegistered(next->GetKeyLocked()); }));
                } else {
                    EXPECT_FALSE(own.IsRegistered(next->GetKeyLocked()));
                }
            }
        }
        for (size_t i = 1; i < w.polls.size(); ++i)
            EXPECT_FALSE(own.IsRegistered(w.polls[i]->GetKeyLocked()));
        EXPECT_EQ(own.GetSentCnt(), MAX_SENT_NUM_FLOW_CTRL);
        EXPECT_EQ(own.GetPromisedCnt(), 0);
        EXPECT_EQ(own.GetKeptCnt(w.transfer.get()), 0);
    }
}

// A command run inside the centre: it never meets the window.
class LocalCmd : public CCmdLocal {
public:
    LocalCmd() : CCmdLocal(QStringLiteral("park local")) {}
    uint16_t Run() override { return 0; }
};

// Answers the window's requests from the first not answered yet; then the blocker ends and the
// registry holds nothing, promised slots included.
void drain_window(CCmdsSent &own, CJob &blocker, const std::vector<CCmdTxPtr> &in_flight, size_t from)
{
    for (size_t i = from; i < in_flight.size(); ++i)
        reply_to(own, in_flight[i]);
    EXPECT_EQ(finished(blocker), 0);
    EXPECT_EQ(own.GetSentCnt(), 0);
    EXPECT_EQ(own.GetPromisedCnt(), 0);
}

// A job whose send thread is started and asleep with nothing queued.
class IdleJob : public CJob {
public:
    IdleJob(CCmdsSent *reg) : CJob("idle", nullptr, 10, reg)
    {
        Start(false);
        EXPECT_TRUE(eventually([this] { return IsSendThreadWaiting(); }));
    }
    ~IdleJob() override { StopSendThread(); }
    using CJob::GetSendThreadWakes;
    using CJob::IsSendThreadWaiting;
};

TEST_F(CmdsSentTest, RequestQueuedIntoAFullWindowParksItsJobUntilASlotAdmitsIt)
{
    Station a("park");
    a.hold();
    enum Then { kSlotFrees, kMoreQueuedThenSlotsFree, kCleared, kDestroyed };
    struct Row {
        const char *name;
        Then then;
    } rows[] = {
        {"a slot frees", kSlotFrees},
        {"more queued behind it, then slots free", kMoreQueuedThenSlotsFree},
        {"cleared while parked", kCleared},
        {"destroyed while parked", kDestroyed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CCmdsSent own;
        own.SetRetryMs(60000);
        CJob blocker("blocker", nullptr, 10, &own);
        const std::vector<CCmdTxPtr> in_flight = fill_window(own, blocker, a);
        auto job = std::make_unique<IdleJob>(&own);

        // Parked at once, by the caller: the send thread stays asleep.
        std::vector<CCmdTxPtr> cmds{a.echo()};
        auto local = std::make_shared<LocalCmd>();
        job->AddCmd(cmds[0], true);
        EXPECT_EQ(own.GetRefusedCnt(), 1);
        EXPECT_TRUE(job->IsSendThreadWaiting());
        size_t frees = 1;
        switch (row.then) {
        case kMoreQueuedThenSlotsFree:
            for (int i = 0; i < 2; ++i) {
                cmds.push_back(a.echo());
                job->AddCmd(cmds.back(), true);
            }
            // Behind the requests, where the requests the send thread takes together end.
            job->AddCmd(local, true);
            EXPECT_EQ(own.GetRefusedCnt(), 1);
            frees = cmds.size();
            // fall through
        case kSlotFrees:
            for (size_t i = 0; i < frees; ++i) {
                EXPECT_LT(admitted_after(own, in_flight[i], cmds[i]->GetKeyLocked()), kWokenWithin) << i;
                EXPECT_EQ(own.GetPromisedCnt(), 0);
            }
            EXPECT_EQ(own.GetRefusedCnt(), 0);
            for (const CCmdTxPtr &c : cmds)
                reply_to(own, c);
            EXPECT_EQ(finished(*job), 0);
            for (const CCmdTxPtr &c : cmds)
                EXPECT_EQ(c->GetState(), CMD_TX_STATE_RESP_OK);
            EXPECT_EQ(local->IsDone(), row.then == kMoreQueuedThenSlotsFree);
            break;
        case kCleared:
            job->ClearCmds();
            EXPECT_EQ(own.GetRefusedCnt(), 0);
            EXPECT_EQ(job->GetState(), JOB_STATE_ABORTED);
            break;
        case kDestroyed:
            job.reset();
            EXPECT_EQ(own.GetRefusedCnt(), 0);
            break;
        }
        if (row.then == kCleared || row.then == kDestroyed) {
            EXPECT_EQ(cmds[0]->GetState(), CMD_TX_STATE_CANCELLED);
            // The slot that frees goes to nobody, and the job queues and sends again afterwards.
            core_test::deliver_reply(own, in_flight[0]->GetKeyLocked());
            EXPECT_EQ(own.GetPromisedCnt(), 0);
            EXPECT_EQ(own.GetSentCnt(), MAX_SENT_NUM_FLOW_CTRL - 1);
            if (job) {
                CCmdTxPtr again = a.echo();
                job->Start(false);
                job->AddCmd(again, true);
                EXPECT_TRUE(eventually([&] { return own.IsRegistered(again->GetKeyLocked()); }));
                reply_to(own, again);
                EXPECT_EQ(finished(*job), 0);
            }
            frees = 1;
        }
        drain_window(own, blocker, in_flight, frees);
    }
}

// A registry that frees a slot as soon as a job is parked, before its caller has queued the
// command, and lets the caller go on only once the job's send thread has woken for that slot and
// gone back to sleep with nothing queued.
class FreeOnParkRegistry : public CCmdsSent {
public:
    CCmdTxPtr to_free;
    IdleJob *parked_job = nullptr;
    bool slept_again = false;

protected:
    void OnParkedUnlocked(CJob *) override
    {
        if (!to_free)
            return;
        const uint64_t wakes = parked_job->GetSendThreadWakes();
        core_test::deliver_reply(*this, to_free->GetKeyLocked());
        to_free.reset();
        slept_again = eventually(
            [&] { return parked_job->GetSendThreadWakes() > wakes && parked_job->IsSendThreadWaiting(); });
    }
};

TEST_F(CmdsSentTest, ParkedJobWhoseSlotFreesBeforeItsCommandIsQueuedSendsIt)
{
    // The send thread takes the slot's wake while the queue is still empty: the command must still
    // leave, and no slot may stay promised to a thread that sleeps.
    Station a("park race");
    a.hold();
    FreeOnParkRegistry own;
    own.SetRetryMs(60000);
    CJob blocker("blocker", nullptr, 10, &own);
    const std::vector<CCmdTxPtr> in_flight = fill_window(own, blocker, a);
    IdleJob job(&own);
    own.parked_job = &job;
    own.to_free = in_flight[0];

    CCmdTxPtr cmd = a.echo();
    job.AddCmd(cmd, true);
    EXPECT_TRUE(own.slept_again);
    EXPECT_TRUE(eventually([&] { return own.IsRegistered(cmd->GetKeyLocked()); }));
    EXPECT_EQ(own.GetRefusedCnt(), 0);
    EXPECT_EQ(own.GetPromisedCnt(), 0);

    reply_to(own, cmd);
    EXPECT_EQ(finished(job), 0);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    drain_window(own, blocker, in_flight, 1);
}

// A registry that holds each dispatch between its unlock and the job's call until RemoveJob of
// that job has started to wait for it, or has returned without waiting.
class SeamRegistry : public CCmdsSent {
public:
    void wait_dispatching()
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait_for(lk, kWait, [this] { return dispatching; });
    }
    void removed()
    {
        std::lock_guard<std::mutex> g(m);
        remove_returned = true;
        cv.notify_all();
    }

protected:
    void OnDispatchUnlocked(CJob *) override
    {
        std::unique_lock<std::mutex> lk(m);
        dispatching = true;
        cv.notify_all();
        cv.wait_for(lk, kWait, [this] { return remove_waits || remove_returned; });
    }
    void OnRemoveJobWaits(CJob *) override
    {
        std::lock_guard<std::mutex> g(m);
        remove_waits = true;
        cv.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool dispatching = false;
    bool remove_waits = false;
    bool remove_returned = false;
};

// Numbers the command's end and the job's removal in the order they happen.
class OrderSink : public CItfCmdInfo {
public:
    void OnCmdFinished(CCmd *, bool) override { finished_at = ++seq; }
    std::atomic<int> seq{0};
    std::atomic<int> finished_at{0};
};

TEST_F(CmdsSentTest, RemovedJobIsFreedOnlyAfterTheReplyOnItsWay)
{
    // "Cmd_Recv" has taken a reply out of the registry and is about to hand it to the job when
    // the job is destroyed: the destruction must wait for that call.
    Station st("seam");
    st.hold();  // the station's own reply goes to the program's registry, where nobody waits
    SeamRegistry own;
    OrderSink sink;
    auto job = std::make_unique<CJob>("seam", &sink, 10, &own);
    auto cmd = st.echo();
    job->AddCmd(cmd, true);
    job->Start(false);
    ASSERT_TRUE(st.inst.wait_requests(1, kWait));
    ASSERT_TRUE(eventually([&] { return own.GetSentCnt() == 1 && cmd->GetState() == CMD_TX_STATE_REQ_DOING; }));

    std::thread recv([&] { core_test::deliver_reply(own, cmd->GetKeyLocked()); });
    own.wait_dispatching();
    int removed_at = 0;
    std::thread destroy([&] {
        job.reset();
        removed_at = ++sink.seq;
        own.removed();
    });
    recv.join();
    destroy.join();

    EXPECT_GT(sink.finished_at.load(), 0);
    EXPECT_LT(sink.finished_at.load(), removed_at);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(own.GetSentCnt(), 0);
}

TEST_F(CmdsSentTest, TransferRemovedWhileItHandlesAReplyLeavesNothingPromised)
{
    // The slot the reply keeps for the transfer's next request goes to the refused jobs when the
    // transfer is destroyed before its handling has run.
    Station a("gone-a"), b("gone-b");
    a.hold();
    b.hold();
    SeamRegistry own;
    own.SetRetryMs(60000);
    FullWindow w(own, a, b, 1);
    const CmdKey key = w.first->GetKeyLocked();
    std::thread recv([&] { core_test::deliver_reply(own, key); });
    own.wait_dispatching();
    std::thread destroy([&] {
        w.transfer.reset();
        own.removed();
    });
    recv.join();
    destroy.join();
    EXPECT_TRUE(eventually([&] { return own.IsRegistered(w.polls[0]->GetKeyLocked()); }, kWokenWithin));
    EXPECT_EQ(own.GetSentCnt(), MAX_SENT_NUM_FLOW_CTRL);
    EXPECT_EQ(own.GetPromisedCnt(), 0);
    EXPECT_EQ(own.GetRefusedCnt(), 2);
}

}  // namespace
