// Timer jobs against simulated stations found by discovery: firings and counts, the end of a timer on a
// failure or once its command is done, a wait that ends only after the last poll, thread names, and a
// job destroyed while its polls are in flight and their replies arrive. What a wait returns is shown
// with the until-idle job in test_cmd_tx_get_info.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/job.h"
#include "core/press.h"
#include "core/job_timer.h"
#include "foundation/clog.h"
#include "platform/plat_clock.h"
#include "core/sim_station.h"
#include "test_util.h"

namespace {

using core_test::kCodeEcho;
using core_test::DiscoveredStation;
using test_util::eventually;
using test_util::LogCapture;

// A station found by discovery that answers echo requests, and its device entry.
struct Peer {
    DiscoveredStation *st = nullptr;
    dev_addr_dev *dev = nullptr;

    size_t received() const { return st->inst.snapshot().requests.size(); }
};

const char kTimeOutLine[] = "time out in job timer!";
const char kFailedLine[] = "timer cmd is failed!";

// A request that counts the replies it took.
class CountingCmd : public CCmdTx {
public:
    CountingCmd(const Peer &p, uint16_t result = 0)
        : CCmdTx(QString::fromStdString(p.st->name), p.dev, kCodeEcho, QStringLiteral("counting"))
    {
        if (result != 0)
            SetParamS16(core_test::kTagWantResult, int16_t(result));
    }
    uint16_t DoGetDataFromResp(const cmd_t *) override
    {
        ++replies;
        return 0;
    }
    std::atomic<int> replies{0};
};
typedef std::shared_ptr<CountingCmd> CountingCmdPtr;

// A timer job in which chosen commands are done after a number of successful replies each.
class TestTimerJob : public CJobTimer {
public:
    // Its maps are read by IsDone on "Cmd_Recv": no reply may reach them once they go.
    ~TestTimerJob() override { StopThreads(); }
    using CJobTimer::AddTimersAndWait;
    void DoneAfter(const CCmd *cmd, int replies)
    {
        Lock();
        m_after[cmd] = replies;
        Unlock();
    }

protected:
    bool IsDone(CCmd *cmd) override
    {
        auto it = m_after.find(cmd);
        return it != m_after.end() && ++m_ok[cmd] >= it->second;
    }

private:
    std::map<const CCmd *, int> m_after;  // both under the job's lock
    std::map<const CCmd *, int> m_ok;
};

class JobTimerTest : public ::testing::Test {
protected:
    static constexpr int kPeers = 5;

    static void SetUpTestSuite()
    {
        core_test::start_tcp_library("vexa_job_timer_log");
        clog_add_sink("capture", &LogCapture::write, nullptr);
        s_ports = core_test::DiscoveryPorts::free();
        for (int i = 0; i < kPeers; ++i) {
            Peer p;
            p.st = new DiscoveredStation("timer", s_ports);
            core_test::answer_echo(p.st->inst);
            s_peers.push_back(p);
        }
        s_discovery = new core_test::Discovery(s_ports);
        for (Peer &p : s_peers) {
            p.dev = p.st->wait_found();
            ASSERT_NE(p.dev, nullptr) << p.st->name;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_discovery;
        for (Peer &p : s_peers)
            delete p.st;
        s_peers.clear();
    }
    void SetUp() override
    {
        for (Peer &p : s_peers) {
            p.st->inst.set_faults(sim::Faults());
            p.st->inst.clear_record();
        }
    }
    void TearDown() override
    {
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }

    const Peer &peer(int i) const { return s_peers[size_t(i)]; }

    static inline core_test::DiscoveryPorts s_ports;
    static inline std::vector<Peer> s_peers;
    static inline core_test::Discovery *s_discovery = nullptr;
};

TEST_F(JobTimerTest, CountOneFiresOnceAndLogsTheEnd)
{
    const Peer &st = peer(0);
    TestTimerJob job;
    job.Start(false);
    const size_t ends = LogCapture::get().count(kTimeOutLine);
    // Each reply takes longer than the period, as on a loaded machine or a slow link.
    sim::Faults slow;
    slow.code_delay_ms[kCodeEcho] = 50;
    st.st->inst.set_faults(slow);
    auto once = std::make_shared<CountingCmd>(st), thrice = std::make_shared<CountingCmd>(st);
    job.AddTimer(once, plat_mono_ms(), 20, 1);
    // Ends after the single timer would have fired twice more, had it not been removed.
    job.AddTimer(thrice, plat_mono_ms(), 20, 3);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(once->replies.load(), 1);
    // A firing that finds its command still in flight waits for it: every firing asked for sends.
    EXPECT_EQ(thrice->replies.load(), 3);
    EXPECT_EQ(st.received(), 4u);
    EXPECT_EQ(LogCapture::get().count(kTimeOutLine), ends + 2);
    EXPECT_FALSE(job.HasTimer(once.get()));
    EXPECT_TRUE(job.IsFinished());
}

TEST_F(JobTimerTest, WaitReturnsAfterTheLastPollOfEveryStation)
{
    // Polled at a period well above a loopback round trip (even under a sanitizer on a loaded
    // machine: a poll still in flight at its next tick skips that tick), each station gets every poll, and the
    // wait ends only once the last reply is in (repeated: a gap between an expired timer and its
    // queued command would let the wait end early now and then).
    TestTimerJob job;
    job.Start(false);
    const int kCount = 5;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<CountingCmdPtr> cmds;
        std::vector<CCmdPtr> all;
        for (int i = 0; i < 3; ++i) {
            peer(i).st->inst.clear_record();
            cmds.push_back(std::make_shared<CountingCmd>(peer(i)));
            all.push_back(cmds.back());
        }
        EXPECT_EQ(job.AddTimersAndWait(all, plat_mono_ms(), 300, kCount), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cmds[i]->replies.load(), int(peer(i).received()));
            EXPECT_EQ(cmds[i]->replies.load(), kCount);
            EXPECT_EQ(cmds[i]->GetState(), CMD_TX_STATE_RESP_OK);
        }
        EXPECT_TRUE(job.IsFinished());
    }
}

TEST_F(JobTimerTest, DoneOrFailedCommandsEndTheirTimersAlone)
{
    const Peer &done = peer(0), &failing = peer(1), &going = peer(2);
    TestTimerJob job;
    job.Start(false);
    const size_t failures = LogCapture::get().count(kFailedLine);
    auto d = std::make_shared<CountingCmd>(done), f = std::make_shared<CountingCmd>(failing, 7);
    auto g = std::make_shared<CountingCmd>(going);
    job.DoneAfter(d.get(), 2);
    EXPECT_EQ(job.AddTimersAndWait({d, f, g}, plat_mono_ms(), 250, 5), 7);
    EXPECT_EQ(done.received(), 2u);
    EXPECT_EQ(failing.received(), 1u);
    EXPECT_EQ(going.received(), 5u);
    EXPECT_EQ(f->GetErrCode(), 7);
    EXPECT_EQ(LogCapture::get().count(kFailedLine), failures + 1);
}

TEST_F(JobTimerTest, ThreadsAreNamedFromTheSharedCounterTimerFirst)
{
    TestTimerJob job;
    EXPECT_FALSE(job.AreThreadsRunning());
    job.Start(false);
    EXPECT_TRUE(job.AreThreadsRunning());
    const std::string timer = job.GetTimerThreadName().toStdString();
    const std::string send = job.GetThreadName().toStdString();
    const std::string head = "unknown  timer ";
    ASSERT_EQ(timer.compare(0, head.size(), head), 0) << timer;
    const int n = std::stoi(timer.substr(head.size()));
    EXPECT_EQ(send, "unknown cmd send " + std::to_string(n + 1));
    EXPECT_NE(test_util::cli_output("thread").find(timer), std::string::npos);
}

// A press's timer (the polls after its start) fires from the timer thread, yet as the press's: its
// requests go ahead of a request queued outside any press before them, however long that one has
// waited for a place.
TEST_F(JobTimerTest, APresssFiringsGoAheadOfRequestsQueuedBeforeThem)
{
    sim::Faults held;
    held.hold = true;
    CJob busy("busy", nullptr, 10);
    for (int i = 0; i < 3; ++i) {
        peer(i).st->inst.set_faults(held);
        busy.AddCmd(std::make_shared<CountingCmd>(peer(i)), true);
    }
    busy.Start(false);
    ASSERT_TRUE(eventually([] { return CCmdsSent::Instance()->GetBusyAddrCnt() == 3; }));
    CJob plain("plain", nullptr, 10);
    auto older = std::make_shared<CountingCmd>(peer(3));
    plain.AddCmd(older, true);
    plain.Start(false);
    ASSERT_TRUE(eventually([&] { return CCmdsSent::Instance()->GetRefusedCnt() == 1; }));
    // The press's request is held at its station too, so that its place stays taken while the order
    // is checked: a reply to it would free the place for the older request at once.
    peer(4).st->inst.set_faults(held);
    TestTimerJob job;
    job.Start(false);
    auto fired = std::make_shared<CountingCmd>(peer(4));
    {
        const CPress press;
        job.AddTimer(fired, plat_mono_ms() + 20, 1000, 1);
    }
    ASSERT_TRUE(eventually([] { return CCmdsSent::Instance()->GetRefusedCnt() == 2; }));
    // One place frees: the press's request takes it.
    peer(0).st->inst.release();
    ASSERT_TRUE(peer(4).st->inst.wait_requests(1, test_util::kWait)) << "the press's request never left";
    EXPECT_EQ(peer(3).received(), 0u) << "the request queued outside the press went first";
    for (int i : {1, 2, 4})
        peer(i).st->inst.release();
    EXPECT_EQ(busy.WaitFinished(), 0);
    EXPECT_EQ(plain.WaitFinished(), 0);
    EXPECT_EQ(job.WaitFinished(), 0);
    EXPECT_EQ(older->replies.load(), 1);
    EXPECT_EQ(fired->replies.load(), 1);
}

TEST_F(JobTimerTest, DestroyedWhilePollsAreInFlightAndRepliesArrive)
{
    for (int i = 0; i < kPeers; ++i) {
        sim::Faults f;
        f.code_delay_ms[kCodeEcho] = 3 * i;
        peer(i).st->inst.set_faults(f);
    }
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::vector<CountingCmdPtr> cmds;
        {
            TestTimerJob job;
            job.Start(false);
            for (const Peer &p : s_peers) {
                // Some end failed, some done, the rest go on until the job is destroyed.
                cmds.push_back(std::make_shared<CountingCmd>(p, round % 3 == 0 ? 0 : 5));
                job.AddTimer(cmds.back(), plat_mono_ms(), 1, 1000);
                cmds.push_back(std::make_shared<CountingCmd>(p));
                job.DoneAfter(cmds.back().get(), 1 + round);
                job.AddTimer(cmds.back(), plat_mono_ms(), 1, 1000);
                cmds.push_back(std::make_shared<CountingCmd>(p));
                job.AddTimer(cmds.back(), plat_mono_ms(), 1, 1000);
            }
            // Some replies have come, others are on their way.
            ASSERT_TRUE(eventually([&] {
                int n = 0;
                for (const CountingCmdPtr &c : cmds)
                    n += c->replies.load();
                return n >= 2 + round;
            }));
        }
        // Nothing of the job is left in flight, and no command still waits for its reply.
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
        for (const CountingCmdPtr &c : cmds)
            EXPECT_NE(c->GetState(), CMD_TX_STATE_REQ_DOING);
    }
}

}  // namespace
