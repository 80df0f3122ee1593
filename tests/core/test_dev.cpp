// Stations: the boards and acquisition objects built from the configuration block's masks, the
// mode-switch test, the task state kept between status reports, and the network texts of stations
// found by discovery, reached through the relay, or over other transports.
#include "core/station/dev.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/acq/geo_acq_kel.h"
#include "core/station/board.h"
#include "fake_addr_dev.h"
#include "foundation/byte_order.h"
#include "link/sock.h"
#include "sim_station.h"

namespace {

using test_util::eventually;

constexpr uint8_t kBluetoothSlot = 3;

class Dev : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        core_test::start_library();
        static std::once_flag once;
        std::call_once(once, [] { fake::register_type(kBluetoothSlot, "BLUETOOTH", DEV_ADDR_PRIO_ETHERNET); });
    }
    // A name no other test uses.
    static std::string unique(const char *base)
    {
        static int n = 0;
        return std::string(base) + "-" + std::to_string(++n);
    }
};

DevStatus status(int32_t method, uint32_t board, uint32_t dsp)
{
    DevStatus st{};
    byte_order::put_le32(st.bytes + 4, static_cast<uint32_t>(method));
    byte_order::put_le32(st.bytes + 12, board);
    byte_order::put_le32(st.bytes + 16, dsp);
    return st;
}

// Board type and DSP type of a slot's object; -1 for no board, {-2, -2} for an empty slot.
std::pair<int, int> slot_of(CDev &dev, int method)
{
    CGeoAcqPtr acq = dev.GetGeoAcq(method);
    if (acq == nullptr)
        return {-2, -2};
    std::shared_ptr<CBoard> board = acq->GetBoard();
    return {board ? board->GetBoardType() : -1, acq->GetDspType()};
}

TEST_F(Dev, NewStationIsOfflineAndEmpty)
{
    CDev dev(nullptr, unique("new"));
    EXPECT_FALSE(dev.IsBuilt());
    EXPECT_EQ(dev.GetGeoType(), GEO_NONE);
    EXPECT_EQ(dev.GetGeoAcqCurrent(), nullptr);
    for (int m : {-1, 0, 1, 2, 3, 4, 5, 6})
        EXPECT_EQ(dev.GetGeoAcq(m), nullptr) << m;
    EXPECT_EQ(dev.GetGeoAcqKel(true), nullptr);
    EXPECT_EQ(dev.m_checked.load(), 1);
    EXPECT_EQ(dev.m_info->GetStatus().Method(), -1);
    EXPECT_FALSE(dev.IsOnline());
    EXPECT_EQ(dev.GetIpStr(), "--.--.--.--");
    EXPECT_EQ(dev.GetIpAddr(), nullptr);
    EXPECT_EQ(dev.GetZigEnd(), nullptr);
    EXPECT_FALSE(dev.IsEthConnected());
    EXPECT_EQ(dev.GetNetTypeStr(), "离线");
    EXPECT_EQ(dev.GetNetTypesStr(), "无");
    // Nothing to switch on a station not built.
    dev.SetGeoType(GEO_SIP);
    EXPECT_EQ(dev.GetGeoType(), GEO_SIP);
    EXPECT_EQ(dev.GetGeoAcqCurrent(), nullptr);
    EXPECT_FALSE(dev.NeedModeSwitch(GEO_SIP));
}

TEST_F(Dev, BoardsAndObjectsFromTheMasks)
{
    const std::pair<int, int> empty{-2, -2};
    struct Row {
        uint32_t boards, methods;
        std::pair<int, int> expect[GEO_METHOD_NUM];  // AMT, MT, SIP, CSAMT, TEM, TDIP
    } rows[] = {
        {3, 0x0F, {{1, 0}, {0, 2}, {0, 2}, {1, 0}, empty, empty}},
        {2, 0x04, {empty, empty, {1, 1}, empty, empty, empty}},
        {1, 0x08, {empty, empty, empty, {0, 2}, empty, empty}},
        {2, 0x02, {empty, {1, 1}, empty, empty, empty, empty}},
        // AMT rates need the 10 kHz board: the object has none.
        {1, 0x01, {{-1, GEO_ACQ_DSP_TYPE_NONE}, empty, empty, empty, empty, empty}},
        {0, 0x0C, {empty, empty, {-1, GEO_ACQ_DSP_TYPE_NONE}, {-1, GEO_ACQ_DSP_TYPE_NONE}, empty, empty}},
        // TEM, TDIP and bits above make no object.
        {3, 0x30, {empty, empty, empty, empty, empty, empty}},
        {3, 0xFFFFFFC0u, {empty, empty, empty, empty, empty, empty}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << "boards " << r.boards << " methods 0x" << std::hex << r.methods);
        const CDevPtr held = std::make_shared<CDev>(nullptr, unique("build"));
        CDev &dev = *held;
        dev.BuildBoardsAndAcqs(r.boards, r.methods);
        EXPECT_TRUE(dev.IsBuilt());
        for (int m = 0; m < GEO_METHOD_NUM; ++m) {
            EXPECT_EQ(slot_of(dev, m), r.expect[m]) << "method " << m;
            if (CGeoAcqPtr acq = dev.GetGeoAcq(m)) {
                EXPECT_EQ(acq->GetDev(), held);
            }
        }
        EXPECT_EQ(dev.GetGeoAcq(GEO_NONE), nullptr);
        EXPECT_EQ(dev.GetGeoAcqCurrent(), nullptr) << "no method set yet";
    }

    CDev dev(nullptr, unique("kel"));
    dev.BuildBoardsAndAcqs(3, 0x0F);
    ASSERT_NE(dev.GetGeoAcqKel(true), nullptr);
    ASSERT_NE(dev.GetGeoAcqKel(false), nullptr);
    EXPECT_EQ(dev.GetGeoAcqKel(true), dev.GetGeoAcq(GEO_AMT));
    EXPECT_TRUE(dev.GetGeoAcqKel(true)->IsAmt());
    EXPECT_FALSE(dev.GetGeoAcqKel(false)->IsAmt());
    // Both objects of one board share its description.
    EXPECT_EQ(dev.GetGeoAcq(GEO_AMT)->GetBoard(), dev.GetGeoAcq(GEO_CSAMT)->GetBoard());
    dev.BuildBoardsAndAcqs(3, 0x04);
    EXPECT_EQ(dev.GetGeoAcqKel(true), nullptr);
}

TEST_F(Dev, RebuildOnlyForOtherMasks)
{
    const CDevPtr held = std::make_shared<CDev>(nullptr, unique("rebuild"));
    CDev &dev = *held;
    dev.BuildBoardsAndAcqs(3, 0x0F);
    dev.SetGeoType(GEO_SIP);
    const CGeoAcqPtr sip = dev.GetGeoAcq(GEO_SIP);
    ASSERT_NE(sip, nullptr);
    EXPECT_EQ(dev.GetGeoAcqCurrent(), sip);

    // The same block again (every get-info reply may carry it): nothing is rebuilt.
    dev.BuildBoardsAndAcqs(3, 0x0F);
    EXPECT_EQ(dev.GetGeoAcq(GEO_SIP), sip);
    EXPECT_EQ(dev.GetGeoAcqCurrent(), sip);

    // Without the 1 kHz board: new objects, the current one follows the method.
    dev.BuildBoardsAndAcqs(2, 0x0F);
    const CGeoAcqPtr sip2 = dev.GetGeoAcq(GEO_SIP);
    ASSERT_NE(sip2, nullptr);
    EXPECT_NE(sip2, sip);
    EXPECT_EQ(dev.GetGeoAcqCurrent(), sip2);
    EXPECT_EQ(slot_of(dev, GEO_SIP), std::make_pair(1, 1));

    // The object a dialog kept still works on its own board, which the station no longer has.
    std::shared_ptr<CBoard> old_board = sip->GetBoard();
    ASSERT_NE(old_board, nullptr);
    EXPECT_EQ(old_board->GetBaseRate(), 4800u);
    EXPECT_EQ(sip->GetSampleRates(), (std::vector<uint32_t>{15, 150, 2400}));
    sip->Lock();
    EXPECT_EQ(sip->GetTestPrm()->base_rate, 4800u);
    sip->Unlock();
    EXPECT_EQ(sip->GetDev(), held);

    // A method whose slot the new masks leave empty: no current object, the method stays.
    dev.BuildBoardsAndAcqs(2, 0x03);
    EXPECT_EQ(dev.GetGeoAcqCurrent(), nullptr);
    EXPECT_EQ(dev.GetGeoType(), GEO_SIP);
    EXPECT_EQ(sip2->GetSampleRates(), (std::vector<uint32_t>{15, 150, 2400}));
}

TEST_F(Dev, BuildWhileAnotherThreadReads)
{
    const CDevPtr held = std::make_shared<CDev>(nullptr, unique("race"));
    CDev &dev = *held;
    dev.BuildBoardsAndAcqs(3, 0x0F);
    dev.m_info->SetStatus(status(GEO_SIP, 0, 2));
    std::atomic<bool> done{false};
    std::thread reply([&] {
        // "Cmd_Recv" storing configuration blocks that change.
        const uint32_t masks[][2] = {{3, 0x0F}, {2, 0x0C}, {1, 0x07}, {3, 0x3F}};
        for (int i = 0; i < 400; ++i) {
            dev.BuildBoardsAndAcqs(masks[i % 4][0], masks[i % 4][1]);
            if (i % 8 == 0)
                dev.SetGeoType(i % 16 == 0 ? GEO_SIP : GEO_CSAMT);
        }
        done = true;
    });
    int reads = 0;
    while (!done.load() || reads < 100) {
        for (int m = 0; m < GEO_METHOD_NUM; ++m) {
            CGeoAcqPtr acq = dev.GetGeoAcq(m);
            if (acq != nullptr && acq->GetBoard() != nullptr) {
                EXPECT_EQ(acq->GetSampleRates().size(), 3u);
            }
        }
        if (CGeoAcqPtr cur = dev.GetGeoAcqCurrent()) {
            EXPECT_NE(cur->GetDev(), nullptr);
        }
        dev.NeedModeSwitch(GEO_SIP);
        EXPECT_TRUE(dev.IsBuilt());
        ++reads;
    }
    reply.join();
    EXPECT_EQ(slot_of(dev, GEO_SIP), std::make_pair(0, 2));  // the last masks: 3, 0x3F
}

TEST_F(Dev, ModeSwitchNeeded)
{
    CDev dev(nullptr, unique("switch"));
    dev.BuildBoardsAndAcqs(3, 0x0F);
    struct Row {
        DevStatus st;
        int method;
        bool need;
    } rows[] = {
        {status(GEO_SIP, 0, 2), GEO_SIP, false},
        {status(GEO_SIP, 1, 1), GEO_SIP, true},   // other board
        {status(GEO_SIP, 0, 3), GEO_SIP, true},   // other DSP type
        {status(GEO_CSAMT, 0, 2), GEO_SIP, true}, // other method
        {status(GEO_AMT, 1, 0), GEO_AMT, false},
        {status(GEO_MT, 1, 0), GEO_MT, true},     // MT runs on the 1 kHz board
        {status(GEO_TEM, 0, 0), GEO_TEM, false},  // empty slot: nothing to switch to
        {status(GEO_NONE, 0, 0), GEO_NONE, false},
        {status(-1, 0, 0), -1, false},
    };
    for (const Row &r : rows) {
        dev.m_info->SetStatus(r.st);
        EXPECT_EQ(dev.NeedModeSwitch(r.method), r.need) << "status method " << r.st.Method() << ", asked " << r.method;
    }

    // An object without a board: nothing to switch to either.
    CDev no_board(nullptr, unique("switch"));
    no_board.BuildBoardsAndAcqs(1, 0x01);
    no_board.m_info->SetStatus(status(GEO_CSAMT, 1, 0));
    EXPECT_FALSE(no_board.NeedModeSwitch(GEO_AMT));
}

TEST_F(Dev, PollIntervalDoublesWithEachMissUpToItsLimit)
{
    CDev dev(nullptr, unique("pace"));
    uint64_t now = 5000;
    EXPECT_TRUE(dev.IsPollDue(now));
    // The interval each miss leads to, from the first tick after it.
    for (uint64_t wait : {4000u, 8000u, 16000u, 32000u, 32000u}) {
        SCOPED_TRACE(wait);
        dev.OnPollMissed();
        EXPECT_FALSE(dev.IsPollDue(now));
        EXPECT_FALSE(dev.IsPollDue(now + wait - 1));
        EXPECT_TRUE(dev.IsPollDue(now + wait));
        now += wait;
    }
    dev.OnPollMissed();
    dev.OnPollAnswered();
    EXPECT_EQ(dev.GetPollMissed(), 0);
    EXPECT_TRUE(dev.IsPollDue(now));
}

TEST_F(Dev, TaskStateKeptBetweenReports)
{
    CDev dev(nullptr, unique("task"));
    dev.SetTaskIdle(false);
    EXPECT_TRUE(dev.m_info->m_status_valid.load());
    DevStatus st = dev.m_info->GetStatus();
    EXPECT_EQ(st.JobState(), 1);
    EXPECT_EQ(st.Method(), -1);
    // Every other field 0.
    byte_order::put_le32(st.bytes + 4, 0);
    st.bytes[20] = 0;
    const DevStatus zero{};
    EXPECT_EQ(std::memcmp(st.bytes, zero.bytes, DevStatus::kSize), 0);
    EXPECT_FALSE(dev.IsTaskIdle());

    dev.SetTaskType(6);
    EXPECT_EQ(dev.GetTaskType(), 6u);
    EXPECT_EQ(dev.m_info->GetStatus().JobState(), 1) << "the task type alone changes";
    dev.SetTaskIdle(true);
    EXPECT_TRUE(dev.IsTaskIdle());
    EXPECT_EQ(dev.GetTaskType(), 6u);
}

TEST_F(Dev, TaskStateBesideStoredReports)
{
    // The reply thread stores whole status blocks whose task time only grows; the task operations
    // on another thread must never put an older block back.
    CDev dev(nullptr, unique("task-race"));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> stored{0};
    std::atomic<uint32_t> regressed{0};
    std::thread reply([&] {
        for (uint32_t t = 1; !stop.load(); ++t) {
            // What this thread stored last must still be there, or newer.
            if (dev.m_info->GetStatus().TaskTime() < t - 1)
                regressed = t - 1;
            DevStatus st = status(GEO_SIP, 0, 2);
            byte_order::put_le32(st.bytes + 23, t);
            st.bytes[20] = 2;
            dev.m_info->SetStatus(st);
            stored = t;
        }
    });
    ASSERT_TRUE(eventually([&] { return stored.load() > 0; }));
    for (int i = 0; i < 20000 && regressed.load() == 0; ++i) {
        if (i % 2 == 0)
            dev.SetTaskType(2);
        else
            dev.SetTaskIdle(false);
    }
    stop = true;
    reply.join();
    EXPECT_EQ(regressed.load(), 0u) << "the report stored then was overwritten by an older one";
    dev.SetTaskIdle(true);
    const DevStatus st = dev.m_info->GetStatus();
    EXPECT_EQ(st.TaskTime(), stored.load());
    EXPECT_EQ(st.Method(), GEO_SIP);
    EXPECT_EQ(st.JobState(), 0);
}

TEST(DevDegMin, ToDegrees)
{
    EXPECT_NEAR(DegMinToDegrees(3030.5), 30.0 + 30.5 / 60, 1e-12);
    EXPECT_NEAR(DegMinToDegrees(-11615.0), -116.25, 1e-12);
}

// ---- Network texts ----

TEST_F(Dev, DiscoveredStationOverEthernet)
{
    const core_test::DiscoveryPorts ports = core_test::DiscoveryPorts::free();
    core_test::DiscoveredStation st("eth", ports);
    // Known by name before it is found (as the stations stored in the configuration are).
    CDev dev(nullptr, st.name);
    EXPECT_EQ(dev.GetNetTypeStr(), "离线");
    EXPECT_EQ(dev.GetNetTypesStr(), "无");

    core_test::Discovery discovery(ports);
    ASSERT_EQ(st.wait_found(), dev.GetAddr());
    EXPECT_TRUE(dev.IsOnline());
    EXPECT_EQ(dev.GetNetTypeStr(), "以太网");
    EXPECT_EQ(dev.GetNetTypesStr(), "以太网");
    EXPECT_TRUE(dev.IsEthConnected());
    EXPECT_EQ(dev.GetIpStr(), st.ip);
    ASSERT_NE(dev.GetIpAddr(), nullptr);
    EXPECT_EQ(sock_addr_port(dev.GetIpAddr()), ports.dev);
    EXPECT_EQ(dev_addr_get_class(dev.GetAddr()), DEV_CLASS_INSTRUMENT);

    // A second station object of that name (the manager makes a new one after its dialog) leaves
    // the class as discovery set it.
    CDev again(nullptr, st.name);
    EXPECT_EQ(again.GetAddr(), dev.GetAddr());
    EXPECT_EQ(dev_addr_get_class(dev.GetAddr()), DEV_CLASS_INSTRUMENT);

    st.inst.stop();
    ASSERT_TRUE(eventually([&] { return !dev.IsOnline(); }));
    EXPECT_EQ(dev.GetNetTypeStr(), "离线");
    EXPECT_EQ(dev.GetIpStr(), "--.--.--.--");
}

TEST_F(Dev, StationReachedThroughTheRelay)
{
    // The relay's entry (class 14) lists the station under an alias.
    core_test::Station relay("relay");
    const std::string name = unique("remote");
    dev_addr_alias_add(relay.dev, name.c_str());
    CDev dev(nullptr, name);
    EXPECT_EQ(dev.GetAddr(), relay.dev);
    EXPECT_EQ(dev_addr_get_class(relay.dev), DEV_CLASS_BY_IP) << "a station never changes a class";
    EXPECT_TRUE(dev.IsOnline());
    EXPECT_EQ(dev.GetNetTypeStr(), "云网络");
    EXPECT_EQ(dev.GetNetTypesStr(), "云网络");
    EXPECT_EQ(dev.GetIpStr(), "127.0.0.1");

    // Dropped by the relay: the name is no longer online through that entry.
    dev_addr_alias_del(relay.dev, name.c_str());
    EXPECT_FALSE(dev.IsOnline());
    EXPECT_EQ(dev.GetNetTypeStr(), "离线");
}

TEST_F(Dev, OtherTransportsNamed)
{
    struct Row {
        uint8_t slot;
        const char *name;
    } rows[] = {
        {kBluetoothSlot, "蓝牙"},
        {core_test::kFakeSlot, "未知"},
    };
    for (const Row &r : rows) {
        const std::string name = unique("other");
        dev_addr_dev *entry = dev_addr_mgr_add_own(name.c_str(), DEV_CLASS_INSTRUMENT);
        fake::Addr addr(r.slot);
        addr.attach(entry);
        CDev dev(nullptr, name);
        EXPECT_EQ(dev.GetNetTypeStr(), "离线");
        addr.set_connected(true);
        EXPECT_EQ(dev.GetNetTypeStr(), r.name);
        EXPECT_EQ(dev.GetNetTypesStr(), r.name);
        EXPECT_EQ(dev.GetIpStr(), "--.--.--.--");
        EXPECT_EQ(dev.GetZigEnd(), nullptr);
    }
}

} // namespace
