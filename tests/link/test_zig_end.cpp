// End nodes as the centre learns them: the ZigBEE address type, the node discovery, node
// identification and route information handlers called on a test host, the route text of the signal
// test, and the probe and rediscovery requests as the simulated module receives them.
#include "zig_test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace zigtest;

const Node kS01{"S01", 0x0013A20040A1B201ull, 0x1A01, 40};
const Node kR02{"R02", 0x0013A20040A1B202ull, 0x1A02, 55};
const Node kB01{"B01", 0x0013A20040A1B203ull, 0x1A03, 40};
const Node kD01{"D01", 0x0013A20040A1B204ull, 0x1A04, 30};

class ZigEndTest : public HostTest {
protected:
    void discover(const Node &n)
    {
        const Bytes v = nd_value(n, n.sim.ni);
        zig_nd_response(host, 0, v.data(), static_cast<u16>(v.size()));
    }

    // Route information frame data after the type byte.
    Bytes route_record(const u8 *dest, const u8 *resp, const u8 *recv, u8 event = 0x12)
    {
        Bytes d{event, 0x28, 0, 0, 0, 1, 0, 0, 0};
        d.insert(d.end(), dest, dest + 8);
        d.insert(d.end(), host->addr64, host->addr64 + 8); // source: the centre's module
        d.insert(d.end(), resp, resp + 8);
        d.insert(d.end(), recv, recv + 8);
        return d;
    }
    void route(const Bytes &d) { zig_frame_process_route(ZIG_FT_ROUTE_INFO, d.data(), static_cast<u16>(d.size()), host); }

    std::string route_text(zig_end *end, size_t size = 128)
    {
        std::vector<char> buf(size, '#');
        zig_route_to_str(end, buf.data(), size);
        return std::string(buf.data());
    }

    // Destination addresses of the transmit requests that carried a connect request.
    std::vector<Bytes> connect_requests()
    {
        std::vector<Bytes> out;
        for (const sim::SimFrame &f : radio->frames_of_type(sim::xbee::kTxRequest)) {
            if (f.rf_payload() == frag(ZIG_PACK_ID_CONTROL, 0x80, {'U'}))
                out.emplace_back(f.data.begin() + 2, f.data.begin() + 10);
        }
        return out;
    }
};

TEST_F(ZigEndTest, AddressTypeFollowsTheNodeState)
{
    const dev_addr_type *type = dev_addr_type_get(DEV_ADDR_TYPE_ZIGBEE);
    ASSERT_NE(type->name, nullptr);
    EXPECT_STREQ(type->name, "ZigBEE");
    EXPECT_EQ(type->priority, 198);

    zig_end *end = known_quiet(kR02);
    zig_end *other = known_quiet(kB01);
    dev_addr_dev *dev = dev_addr_find_dev("R02");
    ASSERT_NE(dev, nullptr);
    dev_addr_item *item = dev_addr_get(dev, DEV_ADDR_TYPE_ZIGBEE);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item, end->item.load());
    EXPECT_EQ(zig_addr_get_end(dev_addr_item_value(item)), end);
    // A value of another kind holds no end node, whatever its payload is.
    CObj *text = cobj_str_new("R02");
    EXPECT_EQ(zig_addr_get_end(text), nullptr);
    cobj_free(text);
    EXPECT_EQ(zig_addr_get_end(nullptr), nullptr);

    CObj same, diff;
    cobj_init(&same, end, &zig_addr_value_type);
    cobj_init(&diff, other, &zig_addr_value_type);
    EXPECT_TRUE(cobj_equal(dev_addr_item_value(item), &same));
    EXPECT_FALSE(cobj_equal(dev_addr_item_value(item), &diff));
    EXPECT_EQ(dev_addr_find(dev, DEV_ADDR_TYPE_ZIGBEE, &same), item);

    const dev_addr_ops &ops = type->ops;
    CObj *v = dev_addr_item_value(item);
    struct Row {
        u8 state;
        bool connected, idle;
        uint32_t matching_flag;
    };
    const Row rows[] = {
        {ZIG_END_OFFLINE, false, false, DEV_ADDR_ST_OFFLINE},
        {ZIG_END_ONLINE, false, true, DEV_ADDR_ST_ONLINE},
        {ZIG_END_CONNECTED, true, false, DEV_ADDR_ST_CONNECTED},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(int(r.state));
        ops.set_state(v, r.matching_flag);
        EXPECT_EQ(zig_end_state(end), r.state);
        ops.set_state(v, 3); // not one flag: nothing
        EXPECT_EQ(zig_end_state(end), r.state);
        EXPECT_EQ(ops.is_connected(v), r.connected);
        EXPECT_EQ(ops.is_online_idle(v), r.idle);
        for (uint32_t flag : {DEV_ADDR_ST_OFFLINE, DEV_ADDR_ST_ONLINE, DEV_ADDR_ST_CONNECTED})
            EXPECT_EQ(ops.matches_state(v, flag), flag == r.matching_flag) << flag;
        EXPECT_TRUE(ops.matches_state(v, DEV_ADDR_ST_OFFLINE | DEV_ADDR_ST_ONLINE | DEV_ADDR_ST_CONNECTED));
    }
    EXPECT_EQ(dev_addr_max_data_len(dev), 2048);
    EXPECT_EQ(dev_addr_best_addr(dev), item);

    // The address layer's "everything connected goes offline" reaches the node.
    dev_addr_set_state_all(DEV_ADDR_ST_CONNECTED);
    EXPECT_EQ(zig_end_state(end), ZIG_END_OFFLINE);
}

TEST_F(ZigEndTest, DiscoveryConnectsInstrumentsButNotRouters)
{
    start();
    discover(kS01);
    discover(kR02);
    EXPECT_TRUE(host->discovery_answered.load());
    for (const Node *n : {&kS01, &kR02}) {
        SCOPED_TRACE(n->sim.ni);
        dev_addr_dev *dev = dev_addr_find_dev(n->sim.ni.c_str());
        ASSERT_NE(dev, nullptr);
        dev_addr_item *item = dev_addr_get(dev, DEV_ADDR_TYPE_ZIGBEE);
        ASSERT_NE(item, nullptr);
        zig_end *end = zig_addr_get_end(dev_addr_item_value(item));
        ASSERT_NE(end, nullptr);
        EXPECT_STREQ(end->ni, n->sim.ni.c_str());
        EXPECT_EQ(std::memcmp(end->addr64, n->addr64, 8), 0);
        EXPECT_EQ(end->addr16, n->sim.addr16);
        EXPECT_EQ(end->host.load(), host);
        EXPECT_EQ(zig_end_state(end), ZIG_END_ONLINE);
        const zig_end_info info = zig_end_info_get(end);
        EXPECT_TRUE(info.seen_by_discovery);
        EXPECT_EQ(info.signal_db, 120 - n->sim.rssi);
    }
    ASSERT_TRUE(eventually([&] { return !connect_requests().empty(); }));
    EXPECT_EQ(connect_requests(), std::vector<Bytes>{Bytes(kS01.addr64, kS01.addr64 + 8)}) << "routers are never connected";

    // Discovery again finds the same records.
    const u32 count = zig_end_count();
    discover(kS01);
    EXPECT_EQ(zig_end_count(), count);
}

TEST_F(ZigEndTest, DiscoveryResponsesThatAreIgnoredOrCut)
{
    const Node self{"W01", kHostAddr, 0x0000};
    const Node n1{"S11", 0x0013A20040A1C001ull, 0x2001, 70};
    const Node n2{"S12", 0x0013A20040A1C002ull, 0x2002, 70};
    const Node n3{"S13", 0x0013A20040A1C003ull, 0x2003, 70};
    const Node n4{"S14", 0x0013A20040A1C004ull, 0x2004, 70};
    const Node n5{"S15", 0x0013A20040A1C005ull, 0x2005, 70};
    const Node n6{"S16", 0x0013A20040A1C006ull, 0x2006, 70};
    const Node n7{"S17", 0x0013A20040A1C007ull, 0x2007, 70};
    const Node n8{"S18", 0x0013A20040A1C008ull, 0x2008, 70};

    Bytes short_rssi = nd_value(n5, "S15", false);
    short_rssi.push_back(70); // only the signal byte after the fixed fields
    Bytes no_nul = nd_value(n6, "S16", false);
    no_nul.resize(10 + 3); // cut inside the identifier
    Bytes cut_tail = nd_value(n8, "S18", false);
    cut_tail.pop_back();

    struct Row {
        const char *what;
        const Node *node;
        u8 status;
        Bytes value;
        const char *ni;  // null: no record
        int signal;
    };
    const Row rows[] = {
        {"own module", &self, 0, nd_value(self, "W01"), nullptr, 0},
        {"empty identifier", &n1, 0, nd_value(n1, ""), nullptr, 0},
        {"coordinator", &n2, 0, nd_value(n2, "S12", true, 0), nullptr, 0},
        {"failed status", &n3, 1, nd_value(n3, "S13"), nullptr, 0},
        {"no signal byte", &n4, 0, nd_value(n4, "S14", false), "S14", 0},
        {"signal byte only", &n5, 0, short_rssi, "S15", 50},
        {"identifier without its end", &n6, 0, no_nul, nullptr, 0},
        {"long identifier", &n7, 0, nd_value(n7, "S17-abcdefghijklmnopqrstuvw"), "S17-abcdefghijklmnop", 50},
        {"fixed fields cut", &n8, 0, cut_tail, nullptr, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        zig_nd_response(host, r.status, r.value.data(), static_cast<u16>(r.value.size()));
        zig_end *end = zig_end_find(nullptr, r.node->addr64);
        if (!r.ni) {
            EXPECT_EQ(end, nullptr);
            continue;
        }
        ASSERT_NE(end, nullptr);
        EXPECT_STREQ(end->ni, r.ni);
        EXPECT_NE(dev_addr_find_dev(r.ni), nullptr);
        EXPECT_EQ(zig_end_info_get(end).signal_db, r.signal);
    }
}

TEST_F(ZigEndTest, NodeIdentificationMakesTheNodeOnlineWithItsSourceAddress)
{
    auto ident = [&](const Node &n, u16 src16, const Bytes &ni_field) {
        Bytes d(n.addr64, n.addr64 + 8);
        d.push_back(static_cast<u8>(src16 >> 8));
        d.push_back(static_cast<u8>(src16));
        d.push_back(0x02);                 // options
        d.insert(d.end(), {0xAB, 0xCD});   // remote 16-bit
        d.insert(d.end(), 8, 0x11);        // remote 64-bit
        d.insert(d.end(), ni_field.begin(), ni_field.end());
        zig_frame_process_node_ident(ZIG_FT_NODE_IDENT, d.data(), static_cast<u16>(d.size()), host);
    };

    zig_end *end = known_quiet(kS01);
    set_end_state(end, ZIG_END_CONNECTED);
    zig_end_note_rediscover(end, true);
    ident(kS01, 0x7777, {'S', '0', '1', 0, 0xFF, 0xFE, 0x01});
    EXPECT_EQ(end->addr16, 0x7777);
    EXPECT_EQ(zig_end_state(end), ZIG_END_ONLINE) << "a node that announces itself has rejoined";
    const zig_end_info info = zig_end_info_get(end);
    EXPECT_TRUE(info.seen_by_ident);
    EXPECT_EQ(info.rediscover_cnt, 0u);

    // A new node, its identifier running to the end of the frame.
    ident(kB01, 0x1234, {'B', '0', '1'});
    zig_end *b = zig_end_find("B01", nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->addr16, 0x1234);
    EXPECT_NE(dev_addr_find_dev("B01"), nullptr);

    // An instrument's module ignores them.
    host->server = false;
    ident(kD01, 0x4321, {'D', '0', '1', 0});
    EXPECT_EQ(zig_end_find(nullptr, kD01.addr64), nullptr);
}

TEST_F(ZigEndTest, ClientNamesANodeWithoutIdentifierByItsAddress)
{
    host->server = false;
    start();
    const Node anon{"", 0x0013A20040A1B2F1ull, 0x3301};
    const Bytes frame = command_frame(53, pattern(20, 4));
    radio->send_rx_packet(anon.sim, frag(0, 0x80, frame));
    auto &cap = fake::RecvCapture::instance();
    ASSERT_TRUE(cap.wait_for(1, std::chrono::milliseconds(kWaitMs)));
    dev_addr_dev *dev = dev_addr_find_dev("00:13:A2:00:40:A1:B2:F1");
    ASSERT_NE(dev, nullptr);
    const auto got = cap.take();
    EXPECT_EQ(fake::RecvCapture::cmd_of(got[0])->dev, dev);
    for (CObj *e : got)
        cobj_free(e);
    zig_end *end = zig_addr_get_end(dev_addr_item_value(dev_addr_get(dev, DEV_ADDR_TYPE_ZIGBEE)));
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(end->ni, "");
    EXPECT_EQ(end->addr16, 0x3301);
    EXPECT_EQ(zig_end_state(end), ZIG_END_CONNECTED);
    EXPECT_TRUE(connect_requests().empty()) << "an instrument connects nobody";

    // When the node's identifier becomes known the same record takes it.
    const Node named{"S21", anon.sim.addr64, 0x3301};
    EXPECT_EQ(known(named), end);
    EXPECT_STREQ(end->ni, "S21");
    EXPECT_NE(dev_addr_find_dev("S21"), nullptr);
}

TEST_F(ZigEndTest, RouteRecordsRenderHopByHop)
{
    discover(kB01);
    zig_end *b = zig_end_find("B01", nullptr);
    // The first record arrives before the destination is known.
    route(route_record(kD01.addr64, host->addr64, kB01.addr64));
    discover(kD01);
    zig_end *d = zig_end_find("D01", nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(route_text(d), "W01 -> B01(80dB) -> ");
    EXPECT_FALSE(zig_route_is_complete(d));

    route(route_record(kD01.addr64, kB01.addr64, kD01.addr64));
    EXPECT_EQ(route_text(d), "W01 -> B01(80dB) -> D01(90dB)");
    EXPECT_TRUE(zig_route_is_complete(d));

    // A record whose responder is not the last hop, and another event, change nothing.
    route(route_record(kD01.addr64, kS01.addr64, kR02.addr64));
    route(route_record(kD01.addr64, kD01.addr64, kR02.addr64, 0x11));
    Bytes short_record = route_record(kD01.addr64, kD01.addr64, kR02.addr64);
    short_record.pop_back();
    route(short_record);
    EXPECT_EQ(route_text(d), "W01 -> B01(80dB) -> D01(90dB)");
    EXPECT_EQ(host->cnt.route_path.load(), 1u);
    EXPECT_EQ(host->cnt.route_recv.load(), 3u);

    // Unknown hops, no route, no host; the text never passes its size.
    discover(kS01);
    zig_end *s = zig_end_find("S01", nullptr);
    route(route_record(kS01.addr64, host->addr64, kR02.addr64));
    EXPECT_EQ(route_text(s), "W01 -> ? -> ");
    EXPECT_EQ(route_text(b), "X");
    zig_end unhosted{};
    EXPECT_EQ(route_text(&unhosted), "X");
    EXPECT_EQ(route_text(d, 10), "W01 -> B0");
    EXPECT_EQ(route_text(d, 1), "");

    // An instrument's module keeps no routes.
    host->server = false;
    route(route_record(kB01.addr64, host->addr64, kB01.addr64));
    EXPECT_EQ(route_text(b), "X");
}

TEST_F(ZigEndTest, ProbeDropsTheRouteAndRediscoveryAsksTheModule)
{
    radio->add_node(kS01.sim);
    start();
    discover(kS01);
    discover(kB01);
    zig_end *s = zig_end_find("S01", nullptr);
    route(route_record(kS01.addr64, host->addr64, kB01.addr64));
    route(route_record(kS01.addr64, kB01.addr64, kS01.addr64));
    ASSERT_TRUE(zig_route_is_complete(s));

    zig_end_route_probe(s);
    EXPECT_EQ(route_text(s), "X");
    EXPECT_EQ(host->cnt.route_path_del.load(), 1u);
    EXPECT_EQ(zig_end_info_get(s).rediscover_cnt, 1u);
    ASSERT_TRUE(eventually([&] {
        for (const sim::SimFrame &f : radio->frames_of_type(sim::xbee::kTxRequest)) {
            if (f.rf_payload() == frag(ZIG_PACK_ID_PROBE, 0x80, {0xAA}))
                return f.data[13] == 0x08 && Bytes(f.data.begin() + 2, f.data.begin() + 10) == Bytes(kS01.addr64, kS01.addr64 + 8);
        }
        return false;
    }));

    // Rediscovery: offline at once and no longer seen (a node the module does not find, and to which
    // nothing was sent whose delivery status could come back, stays so) ...
    zig_end *d = known_quiet(kD01);
    zig_end_note_discovered(d, 30);
    ASSERT_EQ(zig_end_state(d), ZIG_END_ONLINE);
    zig_end_rediscover(d);
    EXPECT_EQ(zig_end_state(d), ZIG_END_OFFLINE);
    EXPECT_FALSE(zig_end_info_get(d).seen_by_discovery);
    EXPECT_EQ(zig_end_info_get(d).rediscover_cnt, 1u);
    // ... and back online, seen, when the module's answer arrives, however soon that is. (The probe's
    // delivery status may bring the node online before the answer: wait for the answer itself.)
    zig_end_rediscover(s);
    EXPECT_EQ(zig_end_info_get(s).rediscover_cnt, 2u);
    ASSERT_TRUE(eventually([&] { return zig_end_info_get(s).seen_by_discovery; }));
    ASSERT_TRUE(eventually([&] { return zig_end_state(s) == ZIG_END_ONLINE; }));
    EXPECT_FALSE(zig_end_info_get(d).seen_by_discovery);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kAtCommand, 2, kWaitMs));
    const auto at = radio->frames_of_type(sim::xbee::kAtCommand);
    EXPECT_EQ(at[at.size() - 2].data, (Bytes{0x08, 0x01, 'N', 'D', 'D', '0', '1'}));
    EXPECT_EQ(at.back().data, (Bytes{0x08, 0x01, 'N', 'D', 'S', '0', '1'}));
}

TEST_F(ZigEndTest, FailedPortTakesOnlyItsOwnNodesOffline)
{
    zig_host *other = zig_host_new(TTY_INVALID, 99);
    zig_end *mine = zig_end_list_get_or_add(host, "S01", kS01.addr64, kS01.sim.addr16);
    zig_end *theirs = zig_end_list_get_or_add(other, "S02", kR02.addr64, kR02.sim.addr16);
    set_end_state(mine, ZIG_END_CONNECTED);
    set_end_state(theirs, ZIG_END_CONNECTED);
    zig_end_host_failed(host);
    EXPECT_EQ(zig_end_state(mine), ZIG_END_OFFLINE);
    EXPECT_EQ(zig_end_state(theirs), ZIG_END_CONNECTED);
    zig_host_free(other);
}

TEST_F(ZigEndTest, FindOrCreateKeepsOneRecordPerNode)
{
    const u8 unknown[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Known by name first, its address learnt later.
    zig_end *e = zig_end_list_get_or_add(host, "S31", unknown, ZIG_ADDR16_UNKNOWN);
    EXPECT_EQ(zig_end_list_get_or_add(host, "S31", kS01.addr64, 0x0101), e);
    EXPECT_EQ(std::memcmp(e->addr64, kS01.addr64, 8), 0);
    EXPECT_EQ(e->addr16, 0x0101);
    // Found by address: an empty identifier keeps the name, a new one replaces it.
    EXPECT_EQ(zig_end_list_get_or_add(host, "", kS01.addr64, 0x0102), e);
    EXPECT_STREQ(e->ni, "S31");
    EXPECT_EQ(zig_end_list_get_or_add(host, "S32", kS01.addr64, 0x0102), e);
    EXPECT_STREQ(e->ni, "S32");
    // Nothing to match by: no record, for it could never be found again.
    EXPECT_EQ(zig_end_list_get_or_add(host, "", unknown, ZIG_ADDR16_UNKNOWN), nullptr);
    EXPECT_EQ(zig_end_list_get_or_add(host, nullptr, nullptr, ZIG_ADDR16_UNKNOWN), nullptr);
    EXPECT_EQ(zig_end_count(), 1u);
}

TEST_F(ZigEndTest, PacketsOfUnknownSourcesNeverGrowTheListBeyondItsLimit)
{
    host->server = false;
    const Bytes frame = command_frame(53, pattern(4, 1));
    auto packet_from = [&](const u8 *src64, u16 src16) {
        Bytes d(src64, src64 + 8);
        d.push_back(static_cast<u8>(src16 >> 8));
        d.push_back(static_cast<u8>(src16));
        d.push_back(0x01);
        const Bytes rf = frag(0, 0x80, frame);
        d.insert(d.end(), rf.begin(), rf.end());
        zig_frame_process_rx(ZIG_FT_RX_PACKET, d.data(), static_cast<u16>(d.size()), host);
    };
    // A source that gives no 64-bit address can never be found again: each packet would add one.
    const u8 none[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 2000; ++i)
        packet_from(none, 0x1000);
    EXPECT_EQ(zig_end_count(), 0u);
    EXPECT_EQ(fake::RecvCapture::instance().count(), 0u);

    // Every new address adds a record on an instrument's module, up to the limit.
    u8 addr[8] = {0x00, 0x13, 0xA2, 0x00, 0, 0, 0, 0};
    for (u32 i = 0; i < ZIG_END_MAX + 50; ++i) {
        addr[6] = static_cast<u8>(i >> 8);
        addr[7] = static_cast<u8>(i);
        packet_from(addr, static_cast<u16>(i));
    }
    EXPECT_EQ(zig_end_count(), u32(ZIG_END_MAX));
    // Known nodes still get through at the limit.
    addr[6] = 0;
    addr[7] = 5;
    const size_t before = fake::RecvCapture::instance().count();
    packet_from(addr, 5);
    EXPECT_EQ(fake::RecvCapture::instance().count(), before + 1);
    fake::RecvCapture::instance().clear();
}

TEST_F(ZigEndTest, RouteRecordsThatRepeatOrLoopAddNoHops)
{
    discover(kB01);
    discover(kD01);
    zig_end *d = zig_end_find("D01", nullptr);
    route(route_record(kD01.addr64, host->addr64, kB01.addr64));
    // A record that repeats the last hop as its receiver, again and again.
    for (int i = 0; i < 100; ++i)
        route(route_record(kD01.addr64, kB01.addr64, kB01.addr64));
    EXPECT_EQ(route_text(d), "W01 -> B01(80dB) -> ");
    route(route_record(kD01.addr64, kB01.addr64, kD01.addr64));
    EXPECT_EQ(route_text(d), "W01 -> B01(80dB) -> D01(90dB)");
    ASSERT_NE(d->route, nullptr);
    EXPECT_EQ(list_count(d->route->hops), 3u);

    // Two routers answering each other: the route never grows past its limit.
    discover(kS01);
    zig_end *s = zig_end_find("S01", nullptr);
    route(route_record(kS01.addr64, host->addr64, kB01.addr64));
    for (int i = 0; i < 200; ++i) {
        route(route_record(kS01.addr64, kB01.addr64, kR02.addr64));
        route(route_record(kS01.addr64, kR02.addr64, kB01.addr64));
    }
    char text[16];
    zig_route_to_str(s, text, sizeof text);
    ASSERT_NE(s->route, nullptr);
    EXPECT_LE(list_count(s->route->hops), u32(ZIG_ROUTE_HOPS_MAX));
}

TEST_F(ZigEndTest, ReceiveThreadQueuesAConnectWhileAConnectorWaitsForASlot)
{
    radio->set_default_tx_status(sim::SimRadio::kSilent);
    // Both known before the frame threads run (known_quiet switches the host's role for a moment).
    zig_end *a = known_quiet(kS01);
    set_end_state(a, ZIG_END_CONNECTED);
    zig_end *b = known_quiet(kB01);
    set_end_state(b, ZIG_END_ONLINE);
    start();
    // A's frames take every slot and wait for reports.
    const Bytes one{0x01};
    for (int i = 0; i < ZIG_TX_SLOTS; ++i)
        ASSERT_EQ(zig_frag_to_buf(a, one.data(), 1, ZIG_PACK_DATA), 1);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, ZIG_TX_SLOTS, kWaitMs));

    // B is reachable but not connected; connecting it waits for a slot.
    dev_addr_dev *dev_b = dev_addr_find_dev("B01");
    ASSERT_NE(dev_b, nullptr);
    std::atomic<bool> connected_call_done{false};
    std::thread connector([&] {
        dev_addr_connect_type(dev_b, DEV_ADDR_TYPE_ZIGBEE);
        connected_call_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the connector reach its wait
    EXPECT_FALSE(connected_call_done.load());

    // B announces itself: "Zig Frame Rx" connects it again, and must not wait behind the connector.
    Bytes d(kB01.addr64, kB01.addr64 + 8);
    d.insert(d.end(), {0x1A, 0x03, 0x02, 0xAB, 0xCD});
    d.insert(d.end(), 8, 0x11);
    d.insert(d.end(), {'B', '0', '1', 0});
    d.insert(d.begin(), ZIG_FT_NODE_IDENT);
    radio->send_frame(d);
    // The receive thread then takes two of A's reports: one slot for its own connect request, one
    // for the connector.
    const auto a_frames = radio->frames_of_type(sim::xbee::kTxRequest);
    radio->send_tx_status(a_frames[0].frame_id(), ZIG_TX_ST_OK);
    radio->send_tx_status(a_frames[1].frame_id(), ZIG_TX_ST_OK);
    const bool freed = eventually([&] { return connected_call_done.load(); }, std::chrono::milliseconds(5000));
    EXPECT_TRUE(freed) << "the receive thread waited behind the connector";
    if (!freed) {
        // Unblock for the teardown: the monitor gives the slots of a node no longer connected back.
        set_end_state(a, ZIG_END_OFFLINE);
    }
    connector.join();
    EXPECT_EQ(host->cnt.frag_send_ok.load(), 2u);
}

} // namespace
