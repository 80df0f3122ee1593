// API frames and the per-host frame traffic, end to end against the simulated radio module on a
// pseudo-terminal: the module reads and writes frames with its own codec.
#include "link/zig_frame.h"

#include "foundation/thread.h"
#include "link/tty.h"
#include "link/zig_end.h"
#include "sim/sim_radio.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using test_util::eventually;
constexpr int kWaitMs = int(test_util::kWait.count());

// Encodes into a buffer of the largest wire size, then shrinks it to the length the encoder
// returned. A refused frame returns 0, so refusal shows up as an empty vector, which the oversize
// check below relies on.
Bytes wire_of(const Bytes &data)
{
    Bytes out(ZIG_FRAME_WIRE_MAX);
    out.resize(zig_frame_encode(data.data(), data.size(), out.data(), out.size()));
    return out;
}

// Feeds bytes to a parser and collects what comes out.
struct ParseLog {
    // Each result other than ZIG_PARSE_MORE, in stream order. A frame that completes adds an entry
    // here and in frames, while an error adds one here only, so the two vectors may differ in
    // length.
    std::vector<ZigParseResult> results;
    std::vector<Bytes> frames;
};

// One parser takes the whole stream, so the state left by a damaged frame carries over into the
// bytes after it; the recovery test depends on that. Frame data is copied out as soon as the frame
// completes, while p.data and p.len describe it.
ParseLog parse_all(const Bytes &bytes)
{
    zig_frame_parser p;
    zig_frame_parser_reset(&p);
    ParseLog log;
    for (uint8_t b : bytes) {
        const ZigParseResult r = zig_frame_parse_byte(&p, b);
        if (r == ZIG_PARSE_MORE)
            continue;
        log.results.push_back(r);
        if (r == ZIG_PARSE_FRAME)
            log.frames.emplace_back(p.data, p.data + p.len);
    }
    return log;
}

// Frame data of n bytes holding every special byte, whose length field and checksum are `len_special`
// and `sum_special` when those are special bytes themselves.
Bytes special_frame(size_t n, uint8_t sum_target)
{
    // The filler 0x41 needs no escaping. The four special bytes go to indexes 2 to 5 and the last
    // byte is reserved for tuning the checksum, so n must be at least 7 for all of them to
    // survive; the smallest length used here is 0x11, or 17.
    Bytes d(n, 0x41);
    d[0] = ZIG_FT_TX_REQUEST;
    const uint8_t specials[] = {0x7E, 0x7D, 0x11, 0x13};
    for (size_t i = 0; i < 4 && i + 2 < n; ++i)
        d[i + 2] = specials[i];
    // Adjust the last byte so that the checksum comes out as the wanted special byte.
    d.back() = 0;
    // The checksum is 0xFF minus the byte sum modulo 256, so subtracting it from 0xFF gives back
    // the sum. If the other bytes add up to 0x30 and 0x7E is wanted, the last byte becomes 0xFF -
    // 0x7E - 0x30 = 0x51; the sum is then 0x81 and the checksum 0xFF - 0x81 = 0x7E.
    const uint8_t sum_without = static_cast<uint8_t>(0xFF - zig_frame_checksum(d.data(), d.size()));
    d.back() = static_cast<uint8_t>(0xFF - sum_target - sum_without);
    return d;
}

TEST(ZigFrameCodec, WireFormOfAnAtCommand)
{
    // 0x7E, length 4, 08 01 'N' 'I', checksum 0xFF - (0x08 + 0x01 + 0x4E + 0x49) = 0x5F.
    EXPECT_EQ(wire_of({0x08, 0x01, 'N', 'I'}), (Bytes{0x7E, 0x00, 0x04, 0x08, 0x01, 0x4E, 0x49, 0x5F}));
    EXPECT_EQ(zig_frame_checksum(nullptr, 0), 0xFF);
    // Four bytes would hold the data but not the delimiter, the two length bytes and the checksum
    // around it; the wire form above takes eight. The encoder must return 0 and not a shortened
    // frame.
    Bytes small(4);
    const Bytes d{0x08, 0x01, 'N', 'I'};
    EXPECT_EQ(zig_frame_encode(d.data(), d.size(), small.data(), small.size()), 0u) << "no room, no frame";
    Bytes huge(ZIG_FRAME_DATA_MAX + 1, 1);
    EXPECT_TRUE(wire_of(huge).empty());
}

TEST(ZigFrameCodec, SpecialBytesInLengthDataAndChecksumRoundTrip)
{
    // Lengths whose low byte is each special byte, each with each special checksum.
    for (size_t n : {size_t{0x11}, size_t{0x13}, size_t{0x7D}, size_t{0x7E}}) {
        for (uint8_t sum : {0x7E, 0x7D, 0x11, 0x13}) {
            SCOPED_TRACE(testing::Message() << "len " << n << " sum " << int(sum));
            const Bytes d = special_frame(n, sum);
            // Checks the helper first: with any other checksum, the loop would no longer cover an
            // escaped checksum byte.
            ASSERT_EQ(zig_frame_checksum(d.data(), d.size()), sum);
            const Bytes w = wire_of(d);
            ASSERT_FALSE(w.empty());
            // Comparing with a second, independent codec catches a mistake that the encoder and
            // the parser might share, which the round trip below would let through.
            EXPECT_EQ(w, sim::xbee::wire(d)) << "agrees with the module's own escaper";
            EXPECT_EQ(w[0], 0x7E);
            // Starts at 1 because the opening delimiter is the one 0x7E that may appear raw. 0x7D
            // is not in the check since it introduces each escaped byte: a length byte of 0x11,
            // for instance, goes out as 7D 31.
            for (size_t i = 1; i < w.size(); ++i)
                EXPECT_FALSE(w[i] == 0x7E || w[i] == 0x11 || w[i] == 0x13) << "raw special byte at " << i;
            const ParseLog log = parse_all(w);
            ASSERT_EQ(log.results, std::vector<ZigParseResult>{ZIG_PARSE_FRAME});
            EXPECT_EQ(log.frames[0], d);
        }
    }
}

TEST(ZigFrameCodec, ReaderRecoversFromDamagedFrames)
{
    const Bytes good{0x8A, 0x02};
    // The checksum of 8A 02 is 0xFF - 0x8C = 0x73, and flipping its lowest bit gives 0x72. That is
    // no special byte, so the framing stays intact and the checksum alone is wrong.
    Bytes bad = sim::xbee::wire(good);
    bad.back() ^= 0x01;

    // The stream holds only the damaged part. The loop below appends a good frame to it, which is
    // why each list of expected results ends in ZIG_PARSE_FRAME.
    struct Row {
        const char *what;
        Bytes stream;
        std::vector<ZigParseResult> results;
    };
    // The five bytes kept are 7E 00 06 90 01: the frame announces six data bytes and delivers two,
    // so the next frame's delimiter arrives where data is expected.
    Bytes cut = sim::xbee::wire({0x90, 1, 2, 3, 4, 5});
    cut.resize(5);
    // Noise outside a frame yields no result at all. The length 0x010E, 270 bytes, is refused
    // once, and the 90 01 behind it is skipped like noise. In the last row the good frame's
    // delimiter follows an escape byte; it must still start a new frame and not be unescaped as
    // data.
    const Row rows[] = {
        {"bad checksum", bad, {ZIG_PARSE_CHECK_FAILED, ZIG_PARSE_FRAME}},
        {"noise before", Bytes{0x00, 0x13, 0x55}, {ZIG_PARSE_FRAME}},
        {"too long", Bytes{0x7E, 0x01, 0x0E, 0x90, 0x01}, {ZIG_PARSE_TOO_LONG, ZIG_PARSE_FRAME}},
        {"delimiter inside a frame", cut, {ZIG_PARSE_CUT, ZIG_PARSE_FRAME}},
        {"escaped delimiter", Bytes{0x7E, 0x7D}, {ZIG_PARSE_CUT, ZIG_PARSE_FRAME}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Bytes stream = r.stream;
        const Bytes next = sim::xbee::wire(good);
        stream.insert(stream.end(), next.begin(), next.end());
        const ParseLog log = parse_all(stream);
        EXPECT_EQ(log.results, r.results);
        // Must be fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(log.frames.empty());
        EXPECT_EQ(log.frames.back(), good) << "the next good frame gets through";
    }
    // The largest frame the reader keeps, and an empty one (checksum 0xFF).
    const Bytes largest(ZIG_RX_DATA_MAX, 0x90);
    EXPECT_EQ(parse_all(sim::xbee::wire(largest)).frames, std::vector<Bytes>{largest});
    EXPECT_EQ(parse_all(Bytes{0x7E, 0x00, 0x00, 0xFF}).results, std::vector<ZigParseResult>{ZIG_PARSE_FRAME});
}

// ---- A host against the simulated module ---------------------------------------------------------

const uint8_t kNodeAddr[8] = {0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0x01};
// The remote AT frames in the tests below spell this address out as 0x5A, 0x17 after the eight
// bytes of kNodeAddr, so a change here must be made there too.
constexpr uint16_t kNodeAddr16 = 0x5A17;

// Stands still until a test advances it, which makes time-outs exact. It is atomic because the
// host's threads read it while the test thread writes it.
std::atomic<u64> g_fake_ms{0};
u64 fake_clock()
{
    return g_fake_ms.load();
}

std::atomic<zig_host *> g_failed_host{nullptr};
void record_port_error(zig_host *host)
{
    g_failed_host = host;
}

// Guards g_seen, which the handler fills on the receive thread while the test thread polls it.
std::mutex g_seen_mtx;
std::vector<Bytes> g_seen; // frames of the types the tests register for: type byte, then data
void record_frame(u8 type, const u8 *data, u16 len, zig_host *)
{
    std::lock_guard<std::mutex> g(g_seen_mtx);
    Bytes b{type};
    b.insert(b.end(), data, data + len);
    g_seen.push_back(b);
}

size_t seen_count()
{
    std::lock_guard<std::mutex> g(g_seen_mtx);
    return g_seen.size();
}

// Gives each test its own module, port, host and connected node. SetUp leaves the host's threads
// stopped, so that a test can register handlers, replace the clock or script the module's reports
// before it calls start().
class ZigHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        thread_init();
        zig_frame_init();
        zig_frame_set_err_proc(record_port_error);
        // The globals outlive a test, so what the previous one recorded has to be cleared here and
        // in the block below.
        g_failed_host = nullptr;
        {
            std::lock_guard<std::mutex> g(g_seen_mtx);
            g_seen.clear();
        }
        radio = std::make_unique<sim::SimRadio>();
        ASSERT_TRUE(radio->ok());
        sim::SimNode sn;
        sn.ni = "E101";
        sn.addr16 = kNodeAddr16;
        // Folds the address bytes together with the highest first, giving 0x0013A20040A1B201, so
        // that the module's node and the host's node carry the same address.
        for (uint8_t b : kNodeAddr)
            sn.addr64 = (sn.addr64 << 8) | b;
        radio->add_node(sn);
        simnode = sn;

        port = tty_open(radio->port_path().c_str());
        ASSERT_NE(port, TTY_INVALID);
        ASSERT_EQ(tty_set_speed(port, 115200), 0);
        ASSERT_EQ(tty_set_parity(port, 8, 1, 'N'), 0);
        ASSERT_EQ(tty_set_rtscts(port), 0);
        static int next_id = 0;
        host = zig_host_new(port, next_id++);
        // The node is attached and marked connected by hand, in place of discovery and the
        // handshake. The state matters: the monitor takes back the slots of a node that is not
        // connected.
        end = zig_end_new("E101", kNodeAddr, kNodeAddr16);
        end->host = host;
        set_end_state(end, ZIG_END_CONNECTED);
    }

    // The order matters: the threads use the host and the port, so they stop before either goes,
    // and the node is freed only after the host whose frames refer to it. The host is null if
    // SetUp ended early, since gtest calls TearDown even then. Restoring the clock keeps the fake
    // one out of later tests.
    void TearDown() override
    {
        if (host) {
            zig_frame_threads_stop(host);
            zig_host_free(host);
        }
        tty_close(port);
        zig_end_free(end);
        zig_frame_deinit();
        zig_frame_set_clock(nullptr);
    }

    void start() { ASSERT_EQ(zig_frame_threads_start(host), 0); }

    // A transmit request (class 2) to the node carrying payload.
    int send_data(const Bytes &payload)
    {
        // The second byte is the frame id. It is left 0 here because the data class fills in its
        // own counter on sending. With the addresses, radius and options the header is 14 bytes
        // long, and the payload follows it.
        Bytes d{ZIG_FT_TX_REQUEST, 0};
        d.insert(d.end(), kNodeAddr, kNodeAddr + 8);
        d.push_back(kNodeAddr16 >> 8);
        d.push_back(kNodeAddr16 & 0xFF);
        d.push_back(0); // radius
        d.push_back(0); // options
        d.insert(d.end(), payload.begin(), payload.end());
        return zig_buf_frame(host, ZIG_TX_DATA, d.data(), static_cast<u16>(d.size()), end);
    }

    std::vector<sim::SimFrame> tx_requests() const { return radio->frames_of_type(sim::xbee::kTxRequest); }

    // Starts the threads, takes every slot with a frame the module never reports, and sends `last`
    // from another thread, which then waits for a slot.
    std::future<int> fill_slots_then_send(const Bytes &last)
    {
        // Without reports the slots stay taken. Waiting until the module has read all the frames
        // also settles that they carry the ids from 1 up, so a test can free a chosen slot by its
        // id. The checks are EXPECT because ASSERT needs a function returning void.
        radio->set_default_tx_status(sim::SimRadio::kSilent);
        start();
        for (int i = 0; i < ZIG_TX_SLOTS; ++i)
            EXPECT_GT(send_data({uint8_t(i)}), 0);
        EXPECT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, ZIG_TX_SLOTS, kWaitMs));
        // The payload is captured by value because the caller passes a temporary that is gone
        // before the thread finishes. The caller must keep the future: its destructor waits for
        // the send to return, so dropping it would block at once.
        return std::async(std::launch::async, [this, last] { return send_data(last); });
    }

    std::unique_ptr<sim::SimRadio> radio;
    sim::SimNode simnode;
    tty_t port = TTY_INVALID;
    zig_host *host = nullptr;
    zig_end *end = nullptr;
};

TEST_F(ZigHostTest, FramesCrossTheLineIntactBothWays)
{
    zig_frame_handler_regist(0x8A, record_frame);
    start();
    // Covers each byte that needs escaping, with a delimiter at both ends, plus 0x00 and 0xFF.
    const Bytes payload{0x7E, 0x7D, 0x11, 0x13, 0x00, 0xFF, 0x7E};
    ASSERT_GT(send_data(payload), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 1, kWaitMs));
    EXPECT_EQ(tx_requests()[0].rf_payload(), payload);
    EXPECT_EQ(radio->bad_frames(), 0u);

    // A damaged frame is counted and dropped; the good one after it reaches its handler.
    Bytes bad = sim::xbee::wire({0x8A, 0x11});
    // The checksum of 8A 11 is 0x64 and becomes 0x24, again no special byte, so the frame fails on
    // its checksum and not on its framing.
    bad.back() ^= 0x40;
    radio->send_raw(bad);
    radio->send_frame({0x8A, 0x7D, 0x13});
    ASSERT_TRUE(eventually([] { return seen_count() == 1; }));
    EXPECT_EQ(host->cnt.rx_frame_check_failed.load(), 1u);
    {
        std::lock_guard<std::mutex> g(g_seen_mtx);
        EXPECT_EQ(g_seen[0], (Bytes{0x8A, 0x7D, 0x13}));
    }
    // An unknown type is counted, and the reader still goes on.
    radio->send_frame({0x42, 0x01});
    // Frames are handled in order, so once this one has reached the handler the unknown frame
    // before it has already been counted.
    radio->send_frame({0x8A, 0x00});
    ASSERT_TRUE(eventually([] { return seen_count() == 2; }));
    EXPECT_EQ(host->cnt.rx_frame_unknown.load(), 1u);
    // The transmit status, the two good 0x8A frames and the 0x42 frame make four.
    EXPECT_GE(host->cnt.rx_frame.load(), 4u);
    EXPECT_EQ(g_failed_host.load(), nullptr);
}

TEST_F(ZigHostTest, FrameIdsComeFromOneCounterPerClass)
{
    start();
    for (int i = 0; i < 2; ++i)
        ASSERT_GT(send_data({uint8_t(i)}), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 2, kWaitMs));
    const Bytes remote{ZIG_FT_REMOTE_AT, 0, 0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0x01, 0x5A, 0x17, 0x03, 'I', 'S'};
    ASSERT_GT(zig_buf_frame(host, ZIG_TX_REMOTE_AT, remote.data(), remote.size(), end), 0);
    const Bytes local{ZIG_FT_AT_CMD, 0x01, 'N', 'I'};
    ASSERT_GT(zig_buf_frame(host, ZIG_TX_LOCAL_AT, local.data(), local.size(), nullptr), 0);
    // The id 0x33 given here must not reach the line: the probe class sends 0, as checked on
    // data[2] below. The twelve zeros complete the 14-byte header, with no payload.
    Bytes probe{ZIG_FT_TX_REQUEST, 0x33};
    probe.insert(probe.end(), 12, 0);
    ASSERT_GT(zig_buf_frame(host, ZIG_TX_PROBE, probe.data(), probe.size(), end), 0);
    ASSERT_TRUE(radio->wait_until([](const std::vector<sim::SimFrame> &f) { return f.size() >= 5; }, kWaitMs));

    auto first_of = [&](uint8_t type) {
        for (const sim::SimFrame &f : radio->frames())
            if (f.type() == type)
                return f;
        return sim::SimFrame{};
    };
    const auto data = tx_requests();
    EXPECT_EQ(data[0].frame_id(), 1);
    EXPECT_EQ(data[1].frame_id(), 2);
    EXPECT_EQ(first_of(ZIG_FT_REMOTE_AT).frame_id(), 1) << "remote AT commands count apart from data";
    EXPECT_EQ(first_of(ZIG_FT_AT_CMD).frame_id(), 1) << "a local command keeps its own id";
    EXPECT_EQ(data[2].frame_id(), 0) << "route probes ask for no report";

    // The data counter runs 1..255 and skips 0.
    for (int i = 2; i < 256; ++i)
        ASSERT_GT(send_data({uint8_t(i)}), 0);
    // The 256 data frames and the one probe, which is a transmit request too. The id 0 filter
    // below removes the probe again, leaving ids 1 to 255 at indexes 0 to 254 and the wrapped 1 at
    // index 255.
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 257, kWaitMs));
    std::vector<uint8_t> ids;
    for (const sim::SimFrame &f : tx_requests())
        if (f.frame_id() != 0)
            ids.push_back(f.frame_id());
    ASSERT_EQ(ids.size(), 256u);
    EXPECT_EQ(ids[254], 255);
    EXPECT_EQ(ids[255], 1);
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_ok.load() == 256; }));
}

TEST_F(ZigHostTest, DeliveryUpdatesTheNodeStatistics)
{
    start();
    ASSERT_GT(send_data({1, 2, 3}), 0);
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_ok.load() == 1; }));
    EXPECT_EQ(host->cnt.rx_frame_tx_ok.load(), 1u);
    const zig_end_stats s = zig_end_stats_get(end);
    EXPECT_EQ(s.ok_cnt, 1u);
    EXPECT_EQ(s.resp_samples, 1u);
    // The report comes back within the same second, so zero whole seconds plus one gives 1.
    EXPECT_EQ(s.last_resp_s, 1u) << "whole seconds since the write, plus one";
    EXPECT_DOUBLE_EQ(s.avg_resp_s, 1.0) << "the mean of one sample is that sample";
    EXPECT_NE(s.last_ok_time, 0);
    EXPECT_EQ(zig_end_state(end), ZIG_END_CONNECTED);

    // A report for a frame nobody waits for only counts.
    radio->send_tx_status(200, ZIG_TX_ST_NET_ACK_FAIL);
    // The only data frame sent had id 1, so 200 matches nothing. The report raises the status
    // counter to 2, its own and the earlier one, but charges no failure to the node.
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_null.load() == 1; }));
    EXPECT_EQ(host->cnt.rx_frame_tx_status.load(), 2u);
    EXPECT_EQ(zig_end_stats_get(end).fail_cnt, 0u);
}

TEST_F(ZigHostTest, ThreeFailedDeliveriesPutTheNodeOffline)
{
    radio->set_default_tx_status(ZIG_TX_ST_NET_ACK_FAIL);
    start();
    const Bytes payload{9, 8, 7};
    ASSERT_GT(send_data(payload), 0);
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_failed.load() == 1; }));
    EXPECT_EQ(zig_end_state(end), ZIG_END_OFFLINE);
    const auto tx = tx_requests();
    ASSERT_EQ(tx.size(), 3u) << "written three times in all";
    for (const auto &f : tx)
        EXPECT_EQ(f.rf_payload(), payload);
    // The first write is not a retry, so three writes make two retries. The node counts each
    // failed report, three in all, but only one final failure for the frame.
    EXPECT_EQ(host->cnt.frag_send_retry.load(), 2u);
    const zig_end_stats s = zig_end_stats_get(end);
    EXPECT_EQ(s.fail_cnt, 3u);
    EXPECT_EQ(s.fail_streak, 3u);
    EXPECT_EQ(s.final_fail_cnt, 1u);
    EXPECT_EQ(s.last_status, ZIG_TX_ST_NET_ACK_FAIL);
}

TEST_F(ZigHostTest, ModuleShortOfBuffersPausesWithoutUsingARetry)
{
    // Only the first report for id 1 is scripted; the second write gets the default answer and
    // succeeds.
    radio->script_tx_status(1, {ZIG_TX_ST_RESOURCE_ERR});
    start();
    ASSERT_GT(send_data({5}), 0);
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_ok.load() == 1; }));
    const auto tx = tx_requests();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_GE(tx[1].at_ms - tx[0].at_ms, static_cast<uint64_t>(ZIG_PAUSE_MS - 20));
    EXPECT_EQ(host->cnt.frag_send_retry.load(), 0u);
    // The shortage still counts as a failed report for the node, although it costs the frame no
    // retry and leaves the node connected.
    EXPECT_EQ(zig_end_stats_get(end).fail_cnt, 1u);
    EXPECT_EQ(zig_end_state(end), ZIG_END_CONNECTED);
}

TEST_F(ZigHostTest, LocalCommandOvertakesQueuedData)
{
    start();
    // The writer takes the first frame, then sleeps the pause: the queue builds up behind it.
    host->pause = true;
    ASSERT_GT(send_data({'A'}), 0);
    ASSERT_GT(send_data({'B'}), 0);
    ASSERT_GT(send_data({'C'}), 0);
    const Bytes local{ZIG_FT_AT_CMD, 0x01, 'N', 'I'};
    ASSERT_GT(zig_buf_frame(host, ZIG_TX_LOCAL_AT, local.data(), local.size(), nullptr), 0);
    ASSERT_TRUE(radio->wait_until([](const std::vector<sim::SimFrame> &f) { return f.size() >= 4; }, kWaitMs));
    const auto f = radio->frames();
    // Returns f.size() for a payload that is not found, which sorts behind every real position.
    auto pos = [&](uint8_t tag) {
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i].type() == ZIG_FT_TX_REQUEST && f[i].rf_payload() == Bytes{tag})
                return i;
        return f.size();
    };
    size_t at = f.size();
    for (size_t i = 0; i < f.size(); ++i)
        if (f[i].type() == ZIG_FT_AT_CMD)
            at = i;
    ASSERT_LT(at, f.size());
    // 'A' is not compared, because the writer may already hold it when the command is queued.
    EXPECT_LT(at, pos('B'));
    EXPECT_LT(at, pos('C'));
    EXPECT_LT(pos('B'), pos('C')) << "one class keeps its order";
}

TEST_F(ZigHostTest, TheHundredAndFirstFragmentWaitsForASlot)
{
    auto last = fill_slots_then_send({0xEE});
    EXPECT_EQ(last.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(tx_requests().size(), static_cast<size_t>(ZIG_TX_SLOTS));

    // Id 1 belongs to the first of the filling frames; its report frees the single slot the
    // blocked sender needs.
    radio->send_tx_status(1, ZIG_TX_ST_OK);
    ASSERT_EQ(last.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_GT(last.get(), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, ZIG_TX_SLOTS + 1, kWaitMs));
    EXPECT_EQ(tx_requests().back().rf_payload(), Bytes{0xEE});
}

// A handler on "Zig Frame Rx" sends while all slots are taken (a connect answering a discovery, say).
zig_end *g_handler_end = nullptr;
// Stays at -1 until the handler has run, so the test can wait for a value of 0 or more and then
// require a positive one, which means accepted.
std::atomic<int> g_handler_result{-1};
void send_from_handler(u8, const u8 *, u16, zig_host *host)
{
    Bytes d{ZIG_FT_TX_REQUEST, 0};
    d.insert(d.end(), kNodeAddr, kNodeAddr + 8);
    // 0xFF 0xFE is the 16-bit address for "unknown", leaving the 64-bit address to identify the
    // node. Radius, options and the payload 'U' follow.
    d.insert(d.end(), {0xFF, 0xFE, 0, 0, 'U'});
    g_handler_result = zig_buf_frame(host, ZIG_TX_DATA, d.data(), static_cast<u16>(d.size()), g_handler_end);
}

// If a handler's send waited for a slot like any other, the receive thread would be stuck and
// could not read the report that frees one, so neither would ever proceed.
TEST_F(ZigHostTest, ReceiveThreadNeverWaitsForTheSlotsItFrees)
{
    g_handler_end = end;
    g_handler_result = -1;
    zig_frame_handler_regist(0x8A, send_from_handler);
    radio->set_default_tx_status(sim::SimRadio::kSilent);
    start();
    for (int i = 0; i < ZIG_TX_SLOTS; ++i)
        ASSERT_GT(send_data({uint8_t(i)}), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, ZIG_TX_SLOTS, kWaitMs));

    // Arrives as a frame of type 0x8A, which makes the receive thread run the handler.
    radio->send_modem_status(0x02);
    ASSERT_TRUE(eventually([] { return g_handler_result.load() >= 0; }));
    EXPECT_GT(g_handler_result.load(), 0) << "accepted at once";
    // The same thread must still take the report that frees a slot for it.
    radio->send_tx_status(7, ZIG_TX_ST_OK);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, ZIG_TX_SLOTS + 1, kWaitMs));
    EXPECT_EQ(tx_requests().back().rf_payload(), Bytes{'U'});
    EXPECT_EQ(host->cnt.frag_send_ok.load(), 1u);
}

TEST_F(ZigHostTest, SilentFramesTimeOutAfterTwentySeconds)
{
    g_fake_ms = 1000000;
    // Set before the threads start, so that the frame's write time and the monitor's checks come
    // from the same clock.
    zig_frame_set_clock(fake_clock);
    radio->set_default_tx_status(sim::SimRadio::kSilent);
    start();
    ASSERT_GT(send_data({0x42}), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 1, kWaitMs));

    // Exactly 20 s is not yet over time; a monitor pass must see it so first.
    g_fake_ms += ZIG_TIMEOVER_S * 1000;
    const u32 tx_before = host->cnt.tx_frame.load();
    // Real time, not fake: two monitor periods and a margin let the monitor look at the frame
    // while its age is exactly at the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * ZIG_MONITOR_PERIOD_MS + 100));
    EXPECT_EQ(tx_requests().size(), 1u);
    EXPECT_EQ(host->cnt.tx_frame.load(), tx_before);

    // Each round begins with the frame exactly 20 000 ms old. Adding 1001 ms takes it to 21 001
    // and over the limit, so it is written again with a new start time; the last step brings that
    // write to the limit again. The counter is written - 1 because the first write followed no
    // time-out.
    for (size_t written = 2; written <= 3; ++written) {
        g_fake_ms += 1001;
        ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, written, kWaitMs)) << written;
        EXPECT_EQ(host->cnt.frag_send_timeout.load(), written - 1);
        EXPECT_EQ(zig_end_state(end), ZIG_END_CONNECTED);
        g_fake_ms += ZIG_TIMEOVER_S * 1000;
    }
    // The third time-out finds no write left, so the frame fails for good and the node goes
    // offline, with three time-outs but still three writes.
    g_fake_ms += 1001;
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_failed.load() == 1; }));
    EXPECT_EQ(zig_end_state(end), ZIG_END_OFFLINE);
    EXPECT_EQ(host->cnt.frag_send_timeout.load(), 3u);
    EXPECT_EQ(tx_requests().size(), 3u);
}

TEST_F(ZigHostTest, HungUpPortMarksTheHostFailedAndItsNodesOffline)
{
    radio->set_default_tx_status(sim::SimRadio::kSilent);
    start();
    ASSERT_GT(send_data({1}), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 1, kWaitMs));
    radio->hang_up();
    ASSERT_TRUE(eventually([&] { return g_failed_host.load() == host; }));
    EXPECT_TRUE(host->port_failed.load());
    // Polled apart from the failure callback, since the node may be taken offline only after the
    // callback has run.
    ASSERT_TRUE(eventually([&] { return zig_end_state(end) == ZIG_END_OFFLINE; }));
}

TEST_F(ZigHostTest, CtsHeldForFourSecondsDelaysFramesButLosesNone)
{
    start();
    // Taken before the line is held, so the measured time covers the whole hold. The check allows
    // 500 ms less than the 4000 asked for.
    const auto t0 = std::chrono::steady_clock::now();
    radio->hold_cts_for(4000);
    constexpr int kFrames = 5;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_GT(send_data({uint8_t(i), 0x11, 0x13}), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, kFrames, kWaitMs));
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(held.count(), 3500) << "the line was not held";
    const auto tx = tx_requests();
    ASSERT_EQ(tx.size(), size_t(kFrames)) << "each frame written whole once";
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(tx[i].rf_payload(), (Bytes{uint8_t(i), 0x11, 0x13}));
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_ok.load() == kFrames; }));
    EXPECT_EQ(host->cnt.frag_send_null.load(), 0u);
    EXPECT_FALSE(host->port_failed.load()) << "a held line is no failed port";
    EXPECT_EQ(g_failed_host.load(), nullptr);
    EXPECT_EQ(zig_end_state(end), ZIG_END_CONNECTED);
}

TEST_F(ZigHostTest, ReportGoesToTheNewestFrameOfItsId)
{
    g_fake_ms = 1000000;
    zig_frame_set_clock(fake_clock);
    radio->script_tx_status(1, {sim::SimRadio::kSilent});  // the first frame's report is lost
    start();
    ASSERT_GT(send_data({0xA0}), 0);
    for (int i = 2; i <= 255; ++i)
        ASSERT_GT(send_data({uint8_t(i)}), 0);
    // Ids 2 to 255 make 254 deliveries, leaving the frame with id 1 as the only one still waiting.
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_ok.load() == 254; }));
    // The ids wrap: the next frame has the lost one's id again, and its report must be its own.
    ASSERT_GT(send_data({0xB1}), 0);
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_ok.load() == 255; }));
    EXPECT_EQ(tx_requests().back().frame_id(), 1);

    // The stale entry still waits; past the time-out it, and not the newer frame, is written again.
    g_fake_ms += ZIG_TIMEOVER_S * 1000 + 1001;
    // The lost frame, 254 others, the second frame with id 1 and the rewrite make 257. One
    // time-out in total shows that the report had completed the newer frame and not the stale one.
    ASSERT_TRUE(radio->wait_frames_of_type(sim::xbee::kTxRequest, 257, kWaitMs));
    EXPECT_EQ(tx_requests().back().rf_payload(), Bytes{0xA0});
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_ok.load() == 256; }));
    EXPECT_EQ(host->cnt.frag_send_timeout.load(), 1u);
}

TEST_F(ZigHostTest, TransmitStatusNeverCompletesARemoteCommand)
{
    // Leaves the remote command waiting under id 1, so a lookup that ignored the class would
    // wrongly match the status sent below.
    radio->set_remote_at_silent(true);
    start();
    const Bytes remote{ZIG_FT_REMOTE_AT, 0, 0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0x01, 0x5A, 0x17, 0x03, 'I', 'S'};
    ASSERT_GT(zig_buf_frame(host, ZIG_TX_REMOTE_AT, remote.data(), remote.size(), end), 0);
    ASSERT_TRUE(radio->wait_frames_of_type(ZIG_FT_REMOTE_AT, 1, kWaitMs));
    ASSERT_EQ(radio->frames_of_type(ZIG_FT_REMOTE_AT)[0].frame_id(), 1);
    // A transmit status with the remote command's id belongs to a data frame, of which none waits.
    radio->send_tx_status(1, ZIG_TX_ST_OK);
    ASSERT_TRUE(eventually([&] { return host->cnt.frag_send_null.load() == 1; }));
    // This counter stays 0 although the status says OK, because it counts only reports that found
    // their waiting frame.
    EXPECT_EQ(host->cnt.rx_frame_tx_ok.load(), 0u);
    EXPECT_EQ(host->cnt.frag_send_ok.load(), 0u);
}

TEST_F(ZigHostTest, SlotsOfANodeNoLongerConnectedComeBack)
{
    auto last = fill_slots_then_send({0xEE});
    EXPECT_EQ(last.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    // Nothing will report for a node that went away: the monitor gives its slots back.
    set_end_state(end, ZIG_END_OFFLINE);
    // No report was sent for any filling frame, so the waiting send can only get through on slots
    // the monitor gave back.
    ASSERT_EQ(last.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_GT(last.get(), 0);
}

} // namespace
