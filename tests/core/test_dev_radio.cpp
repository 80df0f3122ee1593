// A station reached over the radio as well as over TCP: the network texts, its end node, and the two
// radio requests a station hands to that node. A test program of its own: the radio host fixture
// starts and empties the address layer for every test.
#include "core/station/dev.h"

#include <gtest/gtest.h>

#include <atomic>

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

} // namespace
