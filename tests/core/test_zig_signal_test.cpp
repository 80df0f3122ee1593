// The ZigBee signal test against the simulated radio module on a pseudo-terminal: requests and
// answers counted together, losses one per reply wait, a late answer counted and the loss
// corrected, failed and empty answers changing nothing, answers of other nodes only stored, and
// the route update and node search ending on success or on their timeouts (the clock injected).
#include "core/radio/zig_signal_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/fake_addr_dev.h"
#include "foundation/ex_time.h"
#include "link/dev_addr.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "link/zig_host.h"
#include "sim/sim_radio.h"
#include "test_util.h"

namespace {

using test_util::LogCapture;
using test_util::eventually;

constexpr uint64_t kHostAddr = 0x0013A20040A1B2C3ull; // the simulated module's SH and SL

class ZigSignalTest : public testing::Test {
protected:
    static void SetUpTestSuite() { core_test::start_library(); }
    void SetUp() override
    {
        zigbee_init();
        CZigSignalTest::RegisterHandler();
        radio = std::make_unique<sim::SimRadio>();
        radio->set_at("NI", {'W', '0', '1'});
    }
    void TearDown() override { zigbee_deinit(); }

    // Opens the module with these nodes and waits until each is known with a device entry.
    bool open(const std::vector<sim::SimNode> &nodes)
    {
        for (const sim::SimNode &n : nodes)
            radio->add_node(n);
        if (zig_add_host_node(radio->port_path().c_str(), ZIG_BAUD, true) == nullptr)
            return false;
        for (const sim::SimNode &n : nodes) {
            const bool found = eventually([&] {
                dev_addr_dev *dev = dev_addr_find_dev_own(n.ni.c_str());
                zig_end *end = zig_end_find(n.ni.c_str(), nullptr);
                return dev && end && zig_end_is_online(end) && dev_addr_find(dev, DEV_ADDR_TYPE_ZIGBEE, nullptr);
            });
            if (!found)
                return false;
        }
        return true;
    }
    // Loads the nodes and selects the one named ni.
    void select(CZigSignalTest &t, const std::string &ni)
    {
        t.LoadNodes();
        t.InitInfos();
        for (int i = 0; i < t.NodeCount(); ++i) {
            if (t.NodeName(i) == ni)
                t.SetSel(i);
        }
        ASSERT_EQ(t.NodeName(t.GetSel()), ni);
    }
    static void ticks(CZigSignalTest &t, int n)
    {
        for (int i = 0; i < n; ++i)
            t.Tick();
    }

    std::unique_ptr<sim::SimRadio> radio;
};

TEST_F(ZigSignalTest, AnsweredSilentAndLateRequests)
{
    const sim::SimNode a{"SA1", 0x0013A20040003001ull, 0x3001, 40, 1};
    const sim::SimNode b{"SB1", 0x0013A20040003002ull, 0x3002, 60, 1};
    ASSERT_TRUE(open({a, b}));
    CZigSignalTest t;
    select(t, "SA1");
    EXPECT_EQ(t.GetInfo(t.GetSel()).current, 80.0f) << "the strength discovery found";
    ASSERT_EQ(t.GetState(), ZIG_SIGNAL_IDLE);

    // Level byte 40 from this node, 20 from every other.
    radio->set_remote_at("DB", {20});
    radio->set_remote_at_of(a.addr64, "DB", {40});
    ASSERT_TRUE(t.StartTest());
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_TESTING);
    EXPECT_FALSE(t.StartTest()) << "one test at a time";
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(eventually([&] { return t.GetInfo(t.GetSel()).received == round; }));
        EXPECT_EQ(t.GetReplyWait(), -1);
        ticks(t, ZIG_SIGNAL_SEND_EVERY_TICKS);
        const SignalTestInfo info = t.GetInfo(t.GetSel());
        EXPECT_EQ(info.sent, round + 1);
        EXPECT_EQ(info.lost, 0);
        EXPECT_EQ(info.current, 80.0f);
        EXPECT_EQ(info.average, 80.0f);
    }
    ASSERT_TRUE(eventually([&] { return t.GetInfo(t.GetSel()).received == 4; }));
    EXPECT_EQ(zig_end_info_get(t.SelNode()).signal_db, 80);

    // Another node's answer only stores its strength.
    const int sel_b = t.GetSel() == 0 ? 1 : 0;
    ASSERT_EQ(t.NodeName(sel_b), "SB1");
    ASSERT_EQ(zig_end_send_remote_at(t.Node(sel_b), "DB"), 0);
    ASSERT_TRUE(eventually([&] { return zig_end_info_get(t.Node(sel_b)).signal_db == 100; }));
    EXPECT_EQ(t.GetInfo(t.GetSel()).received, 4);

    // Unanswered (the module keeps the answers back): one loss per reply wait, then the next
    // request.
    radio->hold_remote_at("DB");
    ticks(t, ZIG_SIGNAL_SEND_EVERY_TICKS);
    SignalTestInfo info = t.GetInfo(t.GetSel());
    ASSERT_EQ(info.sent, 5);
    const int per_wait = ZIG_SIGNAL_REPLY_WAIT_MS / ZIG_SIGNAL_TICK_MS;
    ticks(t, per_wait - 1);
    EXPECT_EQ(t.GetInfo(t.GetSel()).lost, 0);
    EXPECT_EQ(t.GetReplyWait(), ZIG_SIGNAL_TICK_MS);
    ticks(t, 1);
    info = t.GetInfo(t.GetSel());
    EXPECT_EQ(info.lost, 1);
    EXPECT_EQ(info.current, -1.0f);
    EXPECT_EQ(info.sent, 6) << "the next request follows the loss";
    ticks(t, per_wait);
    EXPECT_EQ(t.GetInfo(t.GetSel()).lost, 2);
    EXPECT_EQ(t.GetInfo(t.GetSel()).sent, 7);
    ASSERT_TRUE(eventually([&] { return radio->held_remote_at() == 3; }));
    EXPECT_EQ(radio->release_remote_at(false), 3u) << "requests 5 to 7 lost";

    // Late: request 8 is given up and request 9 goes out; then both answers arrive. Both count,
    // the first ends the wait of request 9, and before the next request the loss of request 8 is
    // taken back.
    ticks(t, per_wait);
    ASSERT_EQ(t.GetInfo(t.GetSel()).sent, 8);
    ticks(t, per_wait);
    info = t.GetInfo(t.GetSel());
    ASSERT_EQ(info.sent, 9);
    ASSERT_EQ(info.lost, 4);
    ASSERT_TRUE(eventually([&] { return radio->held_remote_at() == 2; }));
    radio->hold_remote_at("");
    EXPECT_EQ(radio->release_remote_at(), 2u);
    ASSERT_TRUE(eventually([&] { return t.GetInfo(t.GetSel()).received == 6; }));
    EXPECT_EQ(t.GetReplyWait(), -1);
    ticks(t, ZIG_SIGNAL_SEND_EVERY_TICKS);
    info = t.GetInfo(t.GetSel());
    EXPECT_EQ(info.sent, 10);
    EXPECT_EQ(info.lost, 3) << "requests 5 to 7";

    t.StopTest();
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_IDLE);
    EXPECT_EQ(t.GetReplyWait(), -1);
    ticks(t, 3 * ZIG_SIGNAL_SEND_EVERY_TICKS);
    EXPECT_EQ(t.GetInfo(t.GetSel()).sent, 10) << "nothing sent once stopped";
}

// The test stopped while a request waits and started again at once: the answer to the request of
// the stopped test arrives within the new one. The counts shown must stay those of the new test
// (no more answers than requests, no negative loss); the old answer was counted as the new test's,
// and the next request then showed a loss of -1.
TEST_F(ZigSignalTest, AnAnswerToTheStoppedTestIsNotCountedInTheNext)
{
    const sim::SimNode a{"SD1", 0x0013A20040005001ull, 0x5001, 40, 1};
    ASSERT_TRUE(open({a}));
    CZigSignalTest t;
    select(t, "SD1");
    radio->set_remote_at("DB", {40});
    radio->hold_remote_at("DB");
    ASSERT_TRUE(t.StartTest());
    ASSERT_TRUE(eventually([&] { return radio->held_remote_at() == 1; }));
    t.StopTest();
    ASSERT_TRUE(t.StartTest());
    ASSERT_TRUE(eventually([&] { return radio->held_remote_at() == 2; }));
    ASSERT_EQ(t.GetInfo(t.GetSel()).sent, 1);
    const size_t logged = LogCapture::get().count("end rssi_db = 80dB");
    EXPECT_EQ(radio->release_remote_at(), 2u);
    // Both answers are in before the next request leaves; that one is kept back.
    ASSERT_TRUE(eventually([&] { return LogCapture::get().count("end rssi_db = 80dB") == logged + 2; }));
    ticks(t, ZIG_SIGNAL_SEND_EVERY_TICKS);
    ASSERT_TRUE(eventually([&] { return radio->held_remote_at() == 1; }));
    const SignalTestInfo info = t.GetInfo(t.GetSel());
    EXPECT_LE(info.received, info.sent - 1) << "sent " << info.sent << ", received " << info.received
                                            << ": the request just sent has no answer yet";
    EXPECT_GE(info.lost, 0);
    EXPECT_EQ(info.received + info.lost, info.sent - 1);
}

TEST_F(ZigSignalTest, FailedAndEmptyAnswersChangeNothing)
{
    const sim::SimNode a{"SC1", 0x0013A20040004001ull, 0x4001, 50, 1};
    ASSERT_TRUE(open({a}));
    CZigSignalTest t;
    select(t, "SC1");
    struct Row {
        std::vector<uint8_t> value;
        uint8_t status;
        const char *logged;
    } rows[] = {
        {{40}, 3, "failed to do remote DB cmd! status=3"},
        {{}, 0, "remote DB answer of SC1 without a level ignored"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.logged);
        radio->set_remote_at("DB", r.value, r.status);
        t.StopTest();
        ASSERT_TRUE(t.StartTest());
        EXPECT_TRUE(LogCapture::get().wait_for(r.logged));
        const SignalTestInfo info = t.GetInfo(t.GetSel());
        EXPECT_EQ(info.received, 0);
        EXPECT_EQ(info.sent, 1);
        EXPECT_GT(t.GetReplyWait(), 0) << "still waiting: given up like a silent request";
        EXPECT_EQ(zig_end_info_get(t.SelNode()).signal_db, 70);
    }
}

TEST_F(ZigSignalTest, RouteUpdateAndNodeSearch)
{
    const sim::SimNode a{"SD1", 0x0013A20040005001ull, 0x5001, 40, 1};
    ASSERT_TRUE(open({a}));
    CZigSignalTest t;
    select(t, "SD1");
    time_t now = ex_time_now();
    t.SetClock([&now] { return now; });

    // Completed by the route record of the last hop.
    ASSERT_TRUE(t.UpdateRoute());
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_ROUTE_UPDATE);
    EXPECT_FALSE(t.StartTest()) << "the test waits for the route update";
    EXPECT_EQ(t.RouteText(), "X");
    t.Tick();
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_ROUTE_UPDATE);
    radio->send_frame(sim::xbee::route_record(a.addr64, kHostAddr, kHostAddr, a.addr64));
    ASSERT_TRUE(eventually([&] {
        t.Tick();
        return t.GetState() == ZIG_SIGNAL_IDLE;
    }));
    EXPECT_EQ(t.RouteText(), "W01 -> SD1(80dB)");

    // No record: the buttons count down from the request time and give up at 0.
    ASSERT_TRUE(t.UpdateRoute());
    now = zig_end_info_get(t.SelNode()).rediscover_time;
    EXPECT_EQ(t.RemainSeconds(ZIG_SIGNAL_ROUTE_WAIT_S), 5);
    now += 3;
    t.Tick();
    EXPECT_EQ(t.RemainSeconds(ZIG_SIGNAL_ROUTE_WAIT_S), 2);
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_ROUTE_UPDATE);
    now += 2;
    t.Tick();
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_IDLE);
    now += 100;
    EXPECT_EQ(t.RemainSeconds(ZIG_SIGNAL_ROUTE_WAIT_S), 0);

    // Search: the node goes offline and comes back with the module's discovery answer.
    now = ex_time_now();
    ASSERT_TRUE(t.SearchNode());
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_NODE_SEARCH);
    ASSERT_TRUE(eventually([&] {
        t.Tick();
        return t.GetState() == ZIG_SIGNAL_IDLE;
    }));
    EXPECT_TRUE(zig_end_is_online(t.SelNode()));
}

TEST(ZigSignalTestAlone, NothingWithoutANode)
{
    core_test::start_library();
    CZigSignalTest t;
    t.SetSel(0);
    EXPECT_EQ(t.GetSel(), -1);
    EXPECT_FALSE(t.StartTest());
    EXPECT_FALSE(t.UpdateRoute());
    EXPECT_FALSE(t.SearchNode());
    EXPECT_EQ(t.RemainSeconds(5), 0);
    EXPECT_EQ(t.RouteText(), "");
    t.Tick();
    EXPECT_EQ(t.GetState(), ZIG_SIGNAL_IDLE);
}

} // namespace
