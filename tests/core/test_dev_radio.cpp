// A station reached over the radio as well as over TCP: the network texts, its end node, and the two
// radio requests a station hands to that node. A test program of its own: the radio host fixture
// starts and empties the address layer for every test.
#include "core/station/dev.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/cloud_proxy.h"
#include "core/cmd_catalog.h"
#include "foundation/byte_order.h"

#include "link/sock.h"
#include "link/zig_test_host.h"
#include "sim/sim_instrument.h"

namespace {

using zigtest::Bytes;
using zigtest::eventually;

std::atomic<int> g_changes{0};
void count_change(dev_addr_dev *)
{
    ++g_changes;
}

class DevRadio : public zigtest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        socket_init();             // once per process
        addr_sock_type_regist();   // into this test's address layer
    }
};

TEST_F(DevRadio, EthernetAndZigBee)
{
    start();
    const zigtest::Node node("S31", 0x0013A20040A1C301ull, 0x2301);
    sim::Instrument inst(node.sim.ni);
    ASSERT_EQ(inst.start(), 0);
    CDev dev(nullptr, node.sim.ni);
    EXPECT_EQ(dev.GetZigEnd(), nullptr);
    dev.ZigRediscover();  // no end node: nothing goes to the module
    dev.ZigRouteDiscover();

    // Discovered by the radio: reachable but not connected.
    zig_end *end = known_quiet(node);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(dev.GetZigEnd(), end);
    EXPECT_EQ(dev.GetNetTypeStr(), "离线");
    dev_addr_item *zig = dev_addr_get(dev.GetAddr(), DEV_ADDR_TYPE_ZIGBEE);
    ASSERT_NE(zig, nullptr);
    dev_addr_type_get(DEV_ADDR_TYPE_ZIGBEE)->ops.set_state(dev_addr_item_value(zig), DEV_ADDR_ST_CONNECTED);
    EXPECT_EQ(dev.GetNetTypeStr(), "ZigBee");
    EXPECT_EQ(dev.GetNetTypesStr(), "ZigBee");
    EXPECT_EQ(dev.GetIpStr(), "--.--.--.--");

    // And over TCP: Ethernet comes first.
    CObj *value = sock_addr_new_text("127.0.0.1", inst.port(), SOCK_MODE_CLIENT);
    ASSERT_NE(dev_addr_add(dev.GetAddr(), DEV_ADDR_TYPE_ETHERNET, value, true), nullptr);
    cobj_free(value);
    ASSERT_TRUE(dev.IsEthConnected());
    EXPECT_EQ(dev.GetNetTypeStr(), "以太网");
    EXPECT_EQ(dev.GetNetTypesStr(), "以太网,ZigBee");
    EXPECT_EQ(dev.GetIpStr(), "127.0.0.1");
    EXPECT_EQ(dev.GetZigEnd(), end);

    // Rediscovery takes the node offline and asks the module for it; a route discovery follows.
    EXPECT_TRUE(radio->frames_of_type(sim::xbee::kAtCommand).empty());
    dev.ZigRediscover();
    EXPECT_EQ(dev.GetNetTypesStr(), "以太网");
    dev.ZigRouteDiscover();
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kAtCommand, 2, zigtest::kWaitMs));
    const auto at = radio->frames_of_type(sim::xbee::kAtCommand);
    EXPECT_EQ(at[0].data, (Bytes{0x08, 0x01, 'N', 'D', 'S', '3', '1'}));
    EXPECT_EQ(at[1].data, (Bytes{0x08, 0x01, 'D', 'N', 'S', '3', '1'}));

    // The connection goes before the address layer does: "Sock Recv" reports the close last, under
    // the address layer's lock, which the lookup below takes after it.
    dev_addr_set_change_cb(count_change);
    inst.stop();
    ASSERT_TRUE(eventually([&] { return g_changes.load() > 0; }));
    dev_addr_find_dev(node.sim.ni.c_str());
    dev_addr_set_change_cb(nullptr);
    EXPECT_FALSE(dev.IsEthConnected());
}

// A station heard over the radio but not yet connected is taken through the relay; its first
// packet proves it reachable on its own, and the relay gives its name back.
TEST_F(DevRadio, ARadioStationConnectingTakesItsNameBackFromTheRelay)
{
    dev_addr_set_connect_cb(cloud_on_dev_connected);
    const zigtest::Node node("S32", 0x0013A20040A1C302ull, 0x2302);
    // Heard before the frame threads run: hearing it quietly flips the host's role for a moment.
    zig_end *end = known_quiet(node);
    ASSERT_NE(end, nullptr);
    start();
    ASSERT_NE(zig_end_state(end), ZIG_END_CONNECTED);
    dev_addr_dev *own = dev_addr_find_dev_own(node.sim.ni.c_str());
    ASSERT_NE(own, nullptr);
    dev_addr_dev *relay = dev_addr_mgr_add_own("127.0.0.9:55660", DEV_CLASS_BY_IP);

    StationInCloud row;
    row.name = QString::fromStdString(node.sim.ni);
    row.ticked = 1;
    std::vector<StationInCloud *> rows{&row};
    CCmdTxCloudConnectSt connect(relay, &rows);
    cmd_t *resp = cmd_new(nullptr, CMD_CODE_CLOUD_CONNECT_ST, 1, 0);
    cmd_set_u32(resp, 0, 1);
    cmd_set_bytes(resp, 1, reinterpret_cast<const uint8_t *>("S32"), 4);
    uint8_t status[2];
    byte_order::put_le16(status, 0);
    cmd_set_bytes(resp, 2, status, sizeof status);
    ASSERT_EQ(connect.DoGetDataFromResp(resp), 0);
    cmd_free(resp);
    ASSERT_EQ(row.connected, 1);
    ASSERT_EQ(dev_addr_find_dev(node.sim.ni.c_str()), relay);

    // Any packet from the node connects it.
    const Bytes frame = zigtest::command_frame(53, zigtest::pattern(16, 1));
    Bytes rf(3 + frame.size());
    rf[2] = 0x80;  // packet 0, its only and last fragment
    std::copy(frame.begin(), frame.end(), rf.begin() + 3);
    radio->send_rx_packet(node.sim, rf);
    ASSERT_TRUE(eventually([&] { return zig_end_state(end) == ZIG_END_CONNECTED; }));
    EXPECT_TRUE(eventually([&] { return !dev_addr_has_alias(relay, node.sim.ni.c_str()); }));
    EXPECT_EQ(dev_addr_find_dev(node.sim.ni.c_str()), own);
    dev_addr_set_connect_cb(nullptr);
}

} // namespace
