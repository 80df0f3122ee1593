// Packets over the radio, end to end through the simulated XBee module: blocks cut into fragments
// and transmit requests as the module receives them, fragments the module delivers joined into the
// command frames the command layer gets, the idle limit of unfinished packs, and the handshake.
#include "zig_test_host.h"

#include "foundation/err.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zigtest;

// What the command layer received: the sending device and the frame's byte parameter 1.
struct Got {
    std::string dev;
    int code;
    Bytes param;
};

std::vector<Got> received(size_t n)
{
    auto &cap = fake::RecvCapture::instance();
    EXPECT_TRUE(cap.wait_for(n, std::chrono::milliseconds(kWaitMs)));
    std::vector<Got> out;
    for (CObj *e : cap.take()) {
        const cmd_t *cmd = fake::RecvCapture::cmd_of(e);
        const uint8_t *p = nullptr;
        const uint32_t len = cmd_get_bytes_ref(cmd, 1, &p);
        out.push_back({dev_addr_dev_name(cmd->dev), cmd_get_code(cmd), Bytes(p, p + len)});
        cobj_free(e);
    }
    return out;
}

// The one command frame the command layer received next: its code and byte parameter 1.
void expect_received(int code, const Bytes &param)
{
    const auto got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, code);
    EXPECT_EQ(got[0].param, param);
}

// Cuts a block as a sender must: 253-byte pieces with their index bytes.
std::vector<Bytes> cut(u16 id, const Bytes &block)
{
    std::vector<Bytes> out;
    const size_t n = (block.size() + 252) / 253;
    for (size_t i = 0; i < n; ++i) {
        const auto from = block.begin() + static_cast<long>(i * 253);
        const auto to = i + 1 == n ? block.end() : from + 253;
        out.push_back(frag(id, static_cast<u8>(i | (i + 1 == n ? 0x80 : 0)), Bytes(from, to)));
    }
    return out;
}

class ZigPackTest : public HostTest {
protected:
    const Node a{"S01", 0x0013A20040A1B201ull, 0x1A01};
    const Node b{"S02", 0x0013A20040A1B202ull, 0x1A02};
};

TEST_F(ZigPackTest, BlocksAreCutIntoFragmentsOfAtMost253Bytes)
{
    start();
    zig_end *end = known_quiet(a);
    set_end_state(end, ZIG_END_CONNECTED);
    struct Row {
        size_t len;
        std::vector<size_t> sizes;
        Bytes index_bytes;
    };
    const Row rows[] = {
        {600, {253, 253, 94}, {0x00, 0x01, 0x82}},
        {253, {253}, {0x80}},
        {254, {253, 1}, {0x00, 0x81}},
        {1, {1}, {0x80}},
    };
    size_t seen = 0;
    u16 id = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.len);
        const Bytes block = pattern(r.len, static_cast<u8>(r.len));
        ASSERT_EQ(zig_frag_to_buf(end, block.data(), static_cast<u32>(block.size()), ZIG_PACK_DATA),
                  static_cast<int>(r.len));
        ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, seen + r.sizes.size(), kWaitMs));
        const auto frames = radio->frames_of_type(sim::xbee::kTxRequest);
        Bytes joined;
        for (size_t i = 0; i < r.sizes.size(); ++i) {
            const sim::SimFrame &f = frames[seen + i];
            ASSERT_EQ(f.data.size(), 14 + 3 + r.sizes[i]);
            EXPECT_EQ(Bytes(f.data.begin() + 2, f.data.begin() + 10), Bytes(a.addr64, a.addr64 + 8));
            EXPECT_EQ(f.data[10] << 8 | f.data[11], a.sim.addr16);
            EXPECT_EQ(f.data[12], 0) << "radius";
            EXPECT_EQ(f.data[13], 0) << "options";
            EXPECT_NE(f.frame_id(), 0) << "data waits for a delivery report";
            const Bytes rf = f.rf_payload();
            EXPECT_EQ(rf[0] << 8 | rf[1], id) << "packet id";
            EXPECT_EQ(rf[2], r.index_bytes[i]);
            joined.insert(joined.end(), rf.begin() + 3, rf.end());
        }
        EXPECT_EQ(joined, block);
        seen += r.sizes.size();
        ++id;
    }
    const zig_end_info info = zig_end_info_get(end);
    EXPECT_EQ(info.packs_sent, 4u);
    EXPECT_EQ(info.frags_sent, seen);
    EXPECT_EQ(host->cnt.frag_send.load(), seen);
}

TEST_F(ZigPackTest, BlockSizeLimitsAndKinds)
{
    start();
    zig_end *end = known_quiet(a);
    set_end_state(end, ZIG_END_CONNECTED);
    const Bytes one{0x42};

    // Nothing to send sends nothing; a block whose index would reach the last-fragment bit is refused.
    EXPECT_EQ(zig_frag_to_buf(end, one.data(), 0, ZIG_PACK_DATA), 0);
    const Bytes too_big(ZIG_PACK_BLOCK_MAX + 1, 0x33);
    EXPECT_EQ(zig_frag_to_buf(end, too_big.data(), static_cast<u32>(too_big.size()), ZIG_PACK_DATA),
              -ERR_COMM_ZIG_FRAME_LEN_ERROR);
    EXPECT_EQ(zig_end_info_get(end).packs_sent, 0u) << "a refused block is not counted";
    zig_end unhosted_rec{};
    EXPECT_EQ(zig_frag_to_buf(&unhosted_rec, one.data(), 1, ZIG_PACK_DATA), -ERR_COMM_ZIG_NO_ZIGBEE_DEV);

    // The largest block: 128 fragments, the last with index 127 and the last-fragment bit.
    const Bytes largest = pattern(ZIG_PACK_BLOCK_MAX, 3);
    ASSERT_EQ(zig_frag_to_buf(end, largest.data(), static_cast<u32>(largest.size()), ZIG_PACK_DATA),
              ZIG_PACK_BLOCK_MAX);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 128, kWaitMs));
    std::vector<Bytes> rf = rf_payloads();
    ASSERT_EQ(rf.size(), 128u);
    EXPECT_EQ(rf[126][2], 126);
    EXPECT_EQ(rf[127][2], 0xFF);

    // Control and probe packets use their reserved ids and leave the data id alone.
    ASSERT_EQ(zig_frag_to_buf(end, one.data(), 1, ZIG_PACK_CONTROL), 1);
    ASSERT_EQ(zig_frag_to_buf(end, one.data(), 1, ZIG_PACK_PROBE), 1);
    ASSERT_EQ(zig_frag_to_buf(end, one.data(), 1, ZIG_PACK_DATA), 1);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 131, kWaitMs));
    // Data and control (class 2) go out before the probe (class 3): look them up by packet id.
    const auto frames = radio->frames_of_type(sim::xbee::kTxRequest);
    struct Row {
        const char *kind;
        u16 id;
        u8 options;
        bool reported;
    };
    const Row rows[] = {{"control", 40002, 0x00, true}, {"probe", 40001, 0x08, false}, {"data", 1, 0x00, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        const auto f = std::find_if(frames.begin() + 128, frames.end(), [&](const sim::SimFrame &x) {
            const Bytes p = x.rf_payload();
            return (p[0] << 8 | p[1]) == r.id;
        });
        ASSERT_NE(f, frames.end());
        EXPECT_EQ(f->rf_payload(), frag(r.id, 0x80, one));
        EXPECT_EQ(f->data[13], r.options);
        EXPECT_EQ(f->frame_id() != 0, r.reported);
    }
}

TEST_F(ZigPackTest, DataPacketIdsWrapAfter39999)
{
    start();
    zig_end *end = known_quiet(a);
    end->next_pack_id = 39999;
    const Bytes one{0x42};
    ASSERT_EQ(zig_frag_to_buf(end, one.data(), 1, ZIG_PACK_DATA), 1);
    ASSERT_EQ(zig_frag_to_buf(end, one.data(), 1, ZIG_PACK_DATA), 1);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 2, kWaitMs));
    const auto rf = rf_payloads();
    EXPECT_EQ(rf[0], frag(39999, 0x80, one));
    EXPECT_EQ(rf[1], frag(0, 0x80, one));
}

TEST_F(ZigPackTest, FragmentsOutOfOrderAreJoinedInIndexOrder)
{
    start();
    zig_end *end = known(a);
    const Bytes param = pattern(560, 1);
    const auto pieces = cut(17, command_frame(53, param));
    ASSERT_EQ(pieces.size(), 3u);
    for (size_t i : {2, 0, 1})
        radio->send_rx_packet(a.sim, pieces[i]);
    const auto got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].dev, "S01");
    EXPECT_EQ(got[0].code, 53);
    EXPECT_EQ(got[0].param, param);
    EXPECT_EQ(zig_end_state(end), ZIG_END_CONNECTED) << "a packet from the node proves the connection";
    EXPECT_EQ(host->cnt.pack_recv_ok.load(), 1u);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load(), 0u);
    EXPECT_NE(zig_end_info_get(end).last_rx_time, 0);
}

TEST_F(ZigPackTest, SameIdFromTwoNodesIsCollectedApart)
{
    start();
    known(a);
    known(b);
    const Bytes pa = pattern(300, 10), pb = pattern(400, 20);
    const auto fa = cut(5, command_frame(58, pa));
    const auto fb = cut(5, command_frame(59, pb));
    ASSERT_EQ(fa.size(), 2u);
    ASSERT_EQ(fb.size(), 2u);
    radio->send_rx_packet(a.sim, fa[0]);
    radio->send_rx_packet(b.sim, fb[0]);
    radio->send_rx_packet(b.sim, fb[1]);
    radio->send_rx_packet(a.sim, fa[1]);
    auto got = received(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].dev, "S02");
    EXPECT_EQ(got[0].code, 59);
    EXPECT_EQ(got[0].param, pb);
    EXPECT_EQ(got[1].dev, "S01");
    EXPECT_EQ(got[1].code, 58);
    EXPECT_EQ(got[1].param, pa);
}

TEST_F(ZigPackTest, StrayDuplicateAndOversizedFragmentsNeverCompleteAPackWithAHole)
{
    start();
    known(a);
    const Bytes param = pattern(300, 5);
    const auto pieces = cut(9, command_frame(60, param));
    ASSERT_EQ(pieces.size(), 2u);
    const Bytes filler(ZIG_FRAG_DATA_MAX, 0x55);

    radio->send_rx_packet(a.sim, pieces[1]);            // the last: total 2
    radio->send_rx_packet(a.sim, frag(9, 5, filler));   // beyond the total: would make the count 2
    radio->send_rx_packet(a.sim, pieces[1]);            // duplicate
    radio->send_rx_packet(a.sim, frag(9, 0x80, filler)); // a second, different last fragment
    radio->send_rx_packet(a.sim, frag(9, 0, Bytes(254, 0x66))); // longer than any fragment
    radio->send_rx_packet(a.sim, Bytes{0x00, 0x09});    // no index byte
    ASSERT_TRUE(eventually([&] { return host->cnt.rx_frame_rx.load() == 6; }));
    EXPECT_EQ(fake::RecvCapture::instance().count(), 0u);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load(), 1u);

    radio->send_rx_packet(a.sim, pieces[0]);
    const auto got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].param, param);

    // A stray index ahead of the last fragment is dropped when the total becomes known.
    const auto next = cut(10, command_frame(61, param));
    radio->send_rx_packet(a.sim, frag(10, 4, filler));
    radio->send_rx_packet(a.sim, next[0]);
    radio->send_rx_packet(a.sim, next[1]);
    expect_received(61, param);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load(), 0u);
}

TEST_F(ZigPackTest, NodeThatAnnouncesItselfAgainStartsItsPacketsAfresh)
{
    start();
    known(a);
    // The first fragment of packet 0, never finished: the node restarted.
    radio->send_rx_packet(a.sim, frag(0, 0x00, Bytes(253, 0x11)));
    // It announces itself, and its packet ids begin at 0 again.
    Bytes ident{ZIG_FT_NODE_IDENT};
    ident.insert(ident.end(), a.addr64, a.addr64 + 8);
    ident.insert(ident.end(), {0x1A, 0x01, 0x02, 0xAB, 0xCD});
    ident.insert(ident.end(), 8, 0x22);
    ident.insert(ident.end(), {'S', '0', '1', 0});
    radio->send_frame(ident);
    const Bytes param = pattern(300, 9);
    const auto pieces = cut(0, command_frame(62, param));
    ASSERT_EQ(pieces.size(), 2u);
    for (const Bytes &p : pieces)
        radio->send_rx_packet(a.sim, p);
    expect_received(62, param);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load(), 0u);
}

TEST_F(ZigPackTest, ShortFragmentBeforeTheLastIsRefused)
{
    start();
    known(a);
    // A whole command frame, but cut as no sender cuts: the first piece short of 253 bytes.
    const Bytes block = command_frame(63, pattern(140, 3));
    ASSERT_GT(block.size(), 100u);
    radio->send_rx_packet(a.sim, frag(4, 0x00, Bytes(block.begin(), block.begin() + 100)));
    radio->send_rx_packet(a.sim, frag(4, 0x81, Bytes(block.begin() + 100, block.end())));
    ASSERT_TRUE(eventually([&] { return host->cnt.rx_frame_rx.load() == 2; }));
    // A later good packet shows the short one went nowhere.
    const Bytes param = pattern(20, 7);
    radio->send_rx_packet(a.sim, frag(5, 0x80, command_frame(64, param)));
    expect_received(64, param);
    EXPECT_EQ(fake::RecvCapture::instance().count(), 0u);
}

TEST_F(ZigPackTest, CentreDropsPacketsFromUndiscoveredNodes)
{
    start();
    const Bytes frame = command_frame(53, pattern(10, 1));
    radio->send_rx_packet(a.sim, frag(1, 0x80, frame));
    ASSERT_TRUE(eventually([&] { return host->cnt.rx_frame_rx.load() == 1; }));
    EXPECT_EQ(zig_end_count(), 0u);
    EXPECT_EQ(dev_addr_find_dev("S01"), nullptr);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load() + host->cnt.pack_recv_ok.load(), 0u);

    known(a);
    radio->send_rx_packet(a.sim, frag(1, 0x80, frame));
    EXPECT_EQ(received(1).size(), 1u);
}

TEST_F(ZigPackTest, UnfinishedPackIsDroppedAfterTheIdleLimit)
{
    zig_frame_set_clock(fake_clock);
    start();
    known(a);
    radio->send_rx_packet(a.sim, frag(3, 0, Bytes(253, 1)));
    radio->send_rx_packet(a.sim, frag(4, 0, Bytes(253, 1)));
    ASSERT_TRUE(eventually([&] { return host->cnt.pack_recv_unfinished.load() == 2; }));
    const u64 t0 = fake_ms().load();

    // Pack 4 is refreshed 5 s later; pack 3 is the first to reach the limit.
    fake_ms() = t0 + 5000;
    radio->send_rx_packet(a.sim, frag(4, 1, Bytes(253, 1)));
    ASSERT_TRUE(eventually([&] { return host->cnt.rx_frame_rx.load() == 3; }));

    fake_ms() = t0 + ZIG_PACK_IDLE_MS;
    zig_pack_monitor_step(host);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load(), 2u) << "exactly at the limit it stays";
    fake_ms() = t0 + ZIG_PACK_IDLE_MS + 1;
    zig_pack_monitor_step(host);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load(), 1u);
    EXPECT_EQ(host->cnt.pack_recv_timeout.load(), 1u);

    // The late last fragment of pack 3 starts a new pack that cannot complete.
    radio->send_rx_packet(a.sim, frag(3, 0x81, Bytes(10, 2)));
    ASSERT_TRUE(eventually([&] { return host->cnt.pack_recv_unfinished.load() == 2; }));
    EXPECT_EQ(fake::RecvCapture::instance().count(), 0u);

    fake_ms() = t0 + 5000 + ZIG_PACK_IDLE_MS + 1;
    zig_pack_monitor_step(host);
    EXPECT_EQ(host->cnt.pack_recv_timeout.load(), 2u);
    EXPECT_EQ(host->cnt.pack_recv_unfinished.load(), 1u);
}

TEST_F(ZigPackTest, InstrumentAnswersTheConnectRequest)
{
    host->server = false;
    start();
    start_pack_threads();
    // An instrument's host learns the centre from its first packet.
    radio->send_rx_packet(a.sim, frag(ZIG_PACK_ID_CONTROL, 0x80, {'U'}));
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 1, kWaitMs));
    const auto frames = radio->frames_of_type(sim::xbee::kTxRequest);
    EXPECT_EQ(frames[0].rf_payload(), frag(ZIG_PACK_ID_CONTROL, 0x80, {0xAA}));
    EXPECT_EQ(Bytes(frames[0].data.begin() + 2, frames[0].data.begin() + 10), Bytes(a.addr64, a.addr64 + 8));
    EXPECT_FALSE(host->accept.load());

    // Only the single byte 'U' asks for an answer.
    radio->send_rx_packet(a.sim, frag(ZIG_PACK_ID_CONTROL, 0x80, {'U', 'U'}));
    radio->send_rx_packet(a.sim, frag(ZIG_PACK_ID_CONTROL, 0x80, {0xAA}));
    ASSERT_TRUE(eventually([&] { return host->cnt.pack_recv_ok.load() == 3; }));
    zig_accept_step(host);
    EXPECT_FALSE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 2, 300));
}

TEST_F(ZigPackTest, CentreConnectsAnInstrumentWhenItAnswers)
{
    start();
    zig_end *end = known(a);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 1, kWaitMs));
    EXPECT_EQ(rf_payloads()[0], frag(ZIG_PACK_ID_CONTROL, 0x80, {'U'}));
    EXPECT_NE(zig_end_state(end), ZIG_END_CONNECTED);
    dev_addr_dev *dev = dev_addr_find_dev("S01");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev_addr_best_addr(dev), nullptr);

    radio->send_rx_packet(a.sim, frag(ZIG_PACK_ID_CONTROL, 0x80, {0xAA}));
    ASSERT_TRUE(eventually([&] { return zig_end_state(end) == ZIG_END_CONNECTED; }));
    EXPECT_EQ(dev_addr_best_addr(dev), end->item.load());
    EXPECT_FALSE(host->accept.load()) << "the centre answers nobody's handshake";

    // A command to the device now travels as fragments over the radio.
    cmd_t *cmd = cmd_new(dev, 53, 1, 0);
    const Bytes param = pattern(700, 9);
    cmd_set_bytes(cmd, 1, param.data(), static_cast<uint32_t>(param.size()));
    ASSERT_EQ(cmd_send(cmd), 0);
    Bytes frame(cmd_sizeof(cmd));
    cmd_to_data(cmd, frame.data());
    cmd_free(cmd);
    const size_t n = (frame.size() + 252) / 253;
    ASSERT_GE(n, 3u);
    // The node's answer may have drawn another connect request meanwhile: only data packets count.
    ASSERT_TRUE(eventually([&] {
        size_t data = 0;
        for (const Bytes &p : rf_payloads())
            data += (p[0] << 8 | p[1]) < ZIG_PACK_DATA_IDS;
        return data == n;
    }));
    Bytes joined;
    for (const Bytes &p : rf_payloads()) {
        if ((p[0] << 8 | p[1]) < ZIG_PACK_DATA_IDS)
            joined.insert(joined.end(), p.begin() + 3, p.end());
    }
    EXPECT_EQ(joined, frame);
}

} // namespace
