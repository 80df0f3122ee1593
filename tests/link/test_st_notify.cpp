// Station notifications: exact request and response bytes, every refusal of a malformed datagram
// (none may stop the program), the station information block, and both endpoints on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/thread.h"
#include "link/st_notify.h"
#include "link/udp_peer.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using net_test::free_port;
using net_test::HeldPort;
using net_test::UdpPeer;
using test_util::LogCapture;
using namespace std::chrono_literals;

// Written from the datagram layout, not from the module: ~sum of the bytes before it.
uint8_t check_byte(const Bytes &b, size_t n)
{
    // Worked example: the bytes AB 01 00 EB add up to 0x197; the low byte 0x97 inverted gives
    // 0x68. The sum is kept in an unsigned int and cut to eight bits only at the end.
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += b[i];
    return static_cast<uint8_t>(~sum & 0xFF);
}

// Recomputes the last byte after a field was changed, so that a refusal comes from that field and
// not from the checksum. The buffer must not be empty, as size() - 1 would wrap.
void reseal(Bytes &b) { b.back() = check_byte(b, b.size() - 1); }

// Writes the characters without a NUL, so the bytes behind them keep their old content. at()
// throws if the text would run past the datagram.
void put_text(Bytes &b, size_t off, const char *text)
{
    for (size_t i = 0; text[i] != '\0'; ++i)
        b.at(off + i) = static_cast<uint8_t>(text[i]);
}

st_notify_info make_info(const char *name, uint16_t state, uint8_t power)
{
    // Zeroing leaves the address and the online time empty, so a test sets them only where it
    // needs them. A name too long for the field would be cut by snprintf.
    st_notify_info info{};
    std::snprintf(info.station_str, sizeof info.station_str, "%s", name);
    info.state = state;
    info.power = power;
    return info;
}

Bytes build_req(const st_notify_info &info)
{
    // The buffer is larger than a request and filled with 0xEE, so the size comes from the
    // builder's return value and not from the buffer. A refused build returns 0 and yields an
    // empty vector.
    Bytes b(PACKET_LEN_REQ + 8, 0xEE);
    size_t n = st_notify_req_build(&info, b.data(), b.size());
    b.resize(n);
    return b;
}

TEST(StNotifyCodec, RequestBytesAndRoundTrip)
{
    Bytes req = build_req(make_info("ST042", 0x1234, 7));
    ASSERT_EQ(req.size(), 240u);
    Bytes want(240, 0);
    want[0] = 0xAB;
    want[1] = 1;
    want[2] = 0;
    // The body length leaves out the four header bytes and the checksum: 240 - 4 - 1 = 235. Bytes
    // 2 and 3 hold it high byte first.
    want[3] = 235;
    std::memcpy(&want[4], "ST042", 5);
    // The state goes out high byte first, at 36 and 37, behind the name field that starts at 4.
    // Bytes this test does not set must be zero, since the whole vector is compared.
    want[36] = 0x12;
    want[37] = 0x34;
    want[38] = 7;
    want[239] = check_byte(want, 239);
    EXPECT_EQ(req, want);

    st_notify_info got;
    // The record starts as 0x5A bytes, so the empty address expected below shows that the parser
    // clears that field itself and does not rely on a zeroed record.
    std::memset(&got, 0x5A, sizeof got);
    ASSERT_EQ(st_notify_req_parse(req.data(), req.size(), &got), ERR_OK);
    EXPECT_STREQ(got.station_str, "ST042");
    EXPECT_EQ(got.state, 0x1234);
    EXPECT_EQ(got.power, 7);
    EXPECT_STREQ(got.ip, "");

    // The longest name a receiver accepts: 9 characters.
    Bytes nine = build_req(make_info("ABCDEFGHI", 0, 0));
    ASSERT_EQ(nine.size(), 240u);
    ASSERT_EQ(st_notify_req_parse(nine.data(), nine.size(), &got), ERR_OK);
    EXPECT_STREQ(got.station_str, "ABCDEFGHI");
}

TEST(StNotifyCodec, ResponseEchoesTheRequest)
{
    Bytes req = build_req(make_info("ST7", 0xBEEF, 1));
    Bytes resp(PACKET_LEN_RESP, 0);
    ASSERT_EQ(st_notify_resp_build(req.data(), req.size(), resp.data(), resp.size()), 95u);
    EXPECT_EQ(resp[0], 0xAC);
    EXPECT_EQ(resp[1], 1);
    EXPECT_EQ(resp[2], 0);
    // 95 bytes less the four of the header and the checksum: 90. These are bytes 4 to 93, copied
    // from the same offsets of the request.
    EXPECT_EQ(resp[3], 90);
    EXPECT_TRUE(std::equal(resp.begin() + 4, resp.begin() + 94, req.begin() + 4));
    EXPECT_EQ(resp[94], check_byte(resp, 94));
    EXPECT_EQ(st_notify_resp_parse(resp.data(), resp.size()), ERR_OK);

    // One byte less than a response needs: the builder has to return 0 instead of writing a
    // shortened datagram.
    uint8_t small[PACKET_LEN_RESP - 1];
    EXPECT_EQ(st_notify_resp_build(req.data(), req.size(), small, sizeof small), 0u);
    // Forty bytes are not a whole request, so there is no full body to echo and the result is 0
    // although the output buffer is large enough.
    EXPECT_EQ(st_notify_resp_build(req.data(), 40, resp.data(), resp.size()), 0u);
}

TEST(StNotifyCodec, MalformedRequestsRefused)
{
    const Bytes good = build_req(make_info("ST1", 5, 1));
    // Each row names one fault and the code it must give. Where a field other than the checksum is
    // at fault, the row is resealed, so that just one check can refuse it.
    struct Row {
        const char *what;
        Bytes bytes;
        int code;
    };
    std::vector<Row> rows;
    rows.push_back({"one byte short", Bytes(good.begin(), good.end() - 1), ERR_CMD_LENGTH_ERROR});
    Bytes longer = good;
    longer.push_back(0);
    rows.push_back({"one byte long", longer, ERR_CMD_LENGTH_ERROR});
    rows.push_back({"empty", Bytes(), ERR_CMD_LENGTH_ERROR});
    Bytes start = good;
    start[0] = 0xAC;
    reseal(start);
    rows.push_back({"response start byte", start, ERR_CMD_START_BYTES_ERROR});
    Bytes sum = good;
    sum[239] ^= 0x01;
    rows.push_back({"bad checksum", sum, ERR_CHECKSUM_ERROR});
    Bytes flipped = good;
    // This offset lies behind the power byte and is zero in the good request. Setting it to 0x10
    // shifts the sum by 16 while byte 239 stays, so the checksum has to cover the unused part of
    // the body too.
    flipped[100] = 0x10;
    rows.push_back({"body byte changed, checksum not", flipped, ERR_CHECKSUM_ERROR});
    // Only 235 is valid. The values take both neighbours, zero, the length of the whole datagram
    // and the 16-bit maximum; the datagram itself stays 240 bytes long, so the length check
    // passes.
    for (uint16_t len : {0, 234, 236, 240, 0xFFFF}) {
        Bytes b = good;
        b[2] = static_cast<uint8_t>(len >> 8);
        b[3] = static_cast<uint8_t>(len);
        reseal(b);
        rows.push_back({"body length", b, ERR_PARAM_ERROR});
    }
    Bytes ten = good;
    // Ten characters fill bytes 4 to 13 and byte 14 is still zero. The name is therefore
    // terminated, and its length alone is the reason for the refusal.
    put_text(ten, 4, "ABCDEFGHIJ");
    reseal(ten);
    rows.push_back({"name of 10 characters", ten, ERR_PARAM_ERROR});
    Bytes full = good;
    // The state starts at 36, so the name field ends at 35. With the field filled up to there, a
    // parser looking for the NUL must stop at the field's end and refuse.
    put_text(full, 4, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
    reseal(full);
    rows.push_back({"name field without a NUL", full, ERR_PARAM_ERROR});

    for (const Row &r : rows) {
        st_notify_info info;
        // A refused datagram must leave the caller's record as it was. The first byte of the name
        // serves as the sample: 0x5A before the call and after it.
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(st_notify_req_parse(r.bytes.data(), r.bytes.size(), &info), r.code) << r.what;
        EXPECT_EQ(static_cast<uint8_t>(info.station_str[0]), 0x5A) << r.what << ": record touched";
    }
}

TEST(StNotifyCodec, MalformedResponsesRefused)
{
    const Bytes req = build_req(make_info("ST1", 5, 1));
    Bytes good(PACKET_LEN_RESP);
    ASSERT_EQ(st_notify_resp_build(req.data(), req.size(), good.data(), good.size()), 95u);
    struct Row {
        const char *what;
        Bytes bytes;
        int code;
    };
    std::vector<Row> rows;
    rows.push_back({"short", Bytes(good.begin(), good.end() - 1), ERR_CMD_LENGTH_ERROR});
    // A whole, well-formed request is 240 bytes long, so it fails on its length before its start
    // byte matters.
    rows.push_back({"a request", req, ERR_CMD_LENGTH_ERROR});
    Bytes start = good;
    start[0] = 0xAB;
    reseal(start);
    rows.push_back({"request start byte", start, ERR_CMD_START_BYTES_ERROR});
    Bytes sum = good;
    sum[94] ^= 0x80;
    rows.push_back({"bad checksum", sum, ERR_CHECKSUM_ERROR});
    Bytes len = good;
    // One more than the valid 90. The checksum is renewed, so the body length is what gets
    // refused.
    len[3] = 91;
    reseal(len);
    rows.push_back({"body length 91", len, ERR_PARAM_ERROR});
    for (const Row &r : rows)
        EXPECT_EQ(st_notify_resp_parse(r.bytes.data(), r.bytes.size()), r.code) << r.what;
}

TEST(StNotifyCodec, BuilderRefusesWhatNoReceiverAccepts)
{
    uint8_t buf[PACKET_LEN_REQ];
    st_notify_info ten = make_info("ABCDEFGHIJ", 0, 0);
    // Makes sure that the record really holds ten characters; had make_info cut the name, the
    // builder would rightly accept it and the next check would mean nothing.
    ASSERT_EQ(std::strlen(ten.station_str), 10u);
    EXPECT_EQ(st_notify_req_build(&ten, buf, sizeof buf), 0u);
    st_notify_info ok = make_info("A", 0, 0);
    EXPECT_EQ(st_notify_req_build(&ok, buf, sizeof buf - 1), 0u);
}

TEST(StInfoBlock, LayoutRoundTripAndRefusals)
{
    // Ten characters are allowed in this block, although the request builder refuses a name of
    // that length.
    st_notify_info recs[2] = {make_info("ABCDEFGHIJ", 0x0102, 1), make_info("S2", 0xA0B0, 0)};
    std::snprintf(recs[0].ip, sizeof recs[0].ip, "192.168.100.200");
    recs[0].online_time = 0x11223344;
    recs[1].online_time = 1700000000;

    uint8_t block[2 * ST_INFO_BLOCK_SIZE + 3];
    // Two records of 44 bytes each make 88. The buffer has three bytes to spare, so the result is
    // the size written and not the size of the buffer.
    ASSERT_EQ(st_info_block_encode(recs, 2, block, sizeof block), 88u);
    // A 10-byte name fills its field without a terminator; the address follows at 10.
    EXPECT_EQ(std::memcmp(block, "ABCDEFGHIJ192.168.100.200", 25), 0);
    EXPECT_EQ(block[25], 0);
    // Here the state is stored low byte first, 0x0102 as 02 01, the reverse of the order in a
    // request. The online time at 40 to 43 follows the same order: 0x11223344 begins with 44 and
    // ends with 11.
    EXPECT_EQ(block[34], 0x02);
    EXPECT_EQ(block[35], 0x01);
    EXPECT_EQ(block[36], 1);
    EXPECT_EQ(block[37] | block[38] | block[39], 0);
    EXPECT_EQ(block[40], 0x44);
    EXPECT_EQ(block[43], 0x11);
    EXPECT_EQ(std::memcmp(block + 44, "S2\0", 3), 0);

    st_notify_info back[3];
    // Preset to a value no call here returns, so a count that was never written is noticed.
    size_t n = 99;
    ASSERT_EQ(st_info_block_decode(block, 88, back, 3, &n), ERR_OK);
    ASSERT_EQ(n, 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The first name fills its ten bytes without a terminator, so decoding has to add the NUL
        // for this comparison to hold.
        EXPECT_STREQ(back[i].station_str, recs[i].station_str);
        EXPECT_STREQ(back[i].ip, recs[i].ip);
        EXPECT_EQ(back[i].state, recs[i].state);
        EXPECT_EQ(back[i].power, recs[i].power);
        EXPECT_EQ(back[i].online_time, recs[i].online_time);
    }

    // 45 is one record and one stray byte, which is refused as a whole. The count is reset to 0 on
    // failure, so a caller cannot read an old one.
    EXPECT_EQ(st_info_block_decode(block, 45, back, 3, &n), ERR_PARAM_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(st_info_block_decode(block, 88, back, 1, &n), ERR_PARAM_ERROR) << "more records than room";
    // No bytes at all is a valid list of zero records, not an error.
    EXPECT_EQ(st_info_block_decode(block, 0, back, 3, &n), ERR_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(st_info_block_encode(recs, 2, block, 87), 0u);
}

// --- endpoints on loopback ------------------------------------------------------------------------

class StNotifyEndpoints : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The log sink has to be in place before an
    // endpoint starts, because the tests learn from its log lines that a datagram was handled.
    static void SetUpTestSuite()
    {
        thread_init();
        ex_err_init();
        clog_set_dir(::testing::TempDir().c_str());
        clog_init(false);
        clog_set_level(CLOG_LV_DEBUG);
        clog_add_sink("test", &LogCapture::write, nullptr);
    }
};

struct Heard {
    std::mutex m;
    std::vector<st_notify_info> infos;
    // Runs on the receiver's thread while the test reads the list on its own, hence the lock. The
    // record is copied, so the list does not depend on the pointer after the call returns.
    static void cb(const st_notify_info *info, void *arg)
    {
        Heard *h = static_cast<Heard *>(arg);
        std::lock_guard<std::mutex> lk(h->m);
        h->infos.push_back(*info);
    }
};

TEST_F(StNotifyEndpoints, ReceiverAnswersValidRequestsOnlyAndKeepsRunning)
{
    Heard heard;
    const uint16_t port = free_port();
    ASSERT_EQ(st_notify_rx_start("st notify test", port, &Heard::cb, &heard), ERR_OK);

    UdpPeer peer;
    const Bytes good = build_req(make_info("ST9", 0x0A0B, 1));
    Bytes bad_sum = good;
    bad_sum[239] ^= 0xFF;
    Bytes long_name = good;
    put_text(long_name, 4, "ABCDEFGHIJKL");
    reseal(long_name);
    Bytes body_len = good;
    body_len[3] = 200;
    reseal(body_len);

    // The receiver binds on its own thread: repeat a probe until it is handled.
    const Bytes probe(20, 0x55);
    const std::string probe_seen = "received 20B from 127.0.0.1";
    // The captured log may already hold this text, so the loop waits for one line more than there
    // was at the start.
    const size_t before = LogCapture::get().count(probe_seen);
    bool handled = false;
    for (int i = 0; i < 100 && !handled; ++i) {
        peer.send(probe, port);
        handled = LogCapture::get().wait_count(probe_seen, before + 1, 100ms);
    }
    ASSERT_TRUE(handled);

    // A good request with bytes beyond its 240: no longer a request of this layout.
    Bytes oversized = build_req(make_info("OVR", 0x0A0B, 1));
    // The first 240 bytes remain a valid request with a correct checksum at 239. Accepting it
    // would mean that the receiver had ignored the 60 bytes behind.
    oversized.resize(300, 0x00);
    for (const Bytes *b : std::vector<const Bytes *>{&bad_sum, &long_name, &body_len, &oversized, &good})
        peer.send(*b, port);
    // Replies keep the order of the requests: had any refused request been answered, its reply
    // would come first.
    Bytes resp = peer.recv();
    ASSERT_EQ(resp.size(), 95u);
    EXPECT_EQ(st_notify_resp_parse(resp.data(), resp.size()), ERR_OK);
    EXPECT_TRUE(std::equal(resp.begin() + 4, resp.begin() + 94, good.begin() + 4));
    {
        std::lock_guard<std::mutex> lk(heard.m);
        // The list is checked as soon as the reply is in, so this relies on the callback running
        // before the answer is sent. A single entry also shows that no refused request reached the
        // callback.
        ASSERT_EQ(heard.infos.size(), 1u);
        EXPECT_STREQ(heard.infos[0].station_str, "ST9");
        // The address is that of the sender: parsing a request alone leaves this field empty, as
        // the codec test shows.
        EXPECT_STREQ(heard.infos[0].ip, "127.0.0.1");
        EXPECT_EQ(heard.infos[0].state, 0x0A0B);
        EXPECT_EQ(heard.infos[0].power, 1);
    }

    // Still serving after the malformed ones.
    peer.send(good, port);
    EXPECT_EQ(peer.recv().size(), 95u);
    thread_stop("st notify test");
    std::lock_guard<std::mutex> lk(heard.m);
    EXPECT_EQ(heard.infos.size(), 2u);
}

// Result of a listener run on a named thread (so that thread_stop can end it).
struct ListenRun {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int result = -1;
    uint16_t port = 0;

    // Listens without holding the lock, so is_done can be asked meanwhile. The result is stored
    // before done is set, both under the lock, so whoever sees done also sees the result.
    static uint16_t entry(ThreadRec *rec)
    {
        ListenRun *run = static_cast<ListenRun *>(thread_get_arg(rec));
        int r = st_notify_resp_listen(run->port);
        std::lock_guard<std::mutex> lk(run->m);
        run->result = r;
        run->done = true;
        run->cv.notify_all();
        return 0;
    }
    bool is_done()
    {
        std::lock_guard<std::mutex> lk(m);
        return done;
    }
    bool wait_done()
    {
        std::unique_lock<std::mutex> lk(m);
        // The predicate is checked before waiting too, so a listener that ended earlier is not
        // missed. After ten seconds without an end the result is false.
        return cv.wait_for(lk, 10s, [&] { return done; });
    }
};

TEST_F(StNotifyEndpoints, ResponseListenerEndsAtTheFirstValidResponse)
{
    const Bytes req = build_req(make_info("ST5", 1, 1));
    Bytes good(PACKET_LEN_RESP);
    ASSERT_EQ(st_notify_resp_build(req.data(), req.size(), good.data(), good.size()), 95u);
    Bytes bad = good;
    bad[94] ^= 0x01;

    ListenRun run;
    run.port = free_port();
    ASSERT_EQ(thread_new("st resp listen", &ListenRun::entry, &run), ERR_OK);
    UdpPeer peer;
    const std::string seen = "received 95B from cloud 127.0.0.1";
    const size_t before = LogCapture::get().count(seen);
    bool handled = false;
    for (int i = 0; i < 100 && !handled; ++i) {
        // The damaged response doubles as the probe: it is repeated until the listener logs it,
        // which proves that the port is bound and that this datagram was looked at.
        peer.send(bad, run.port);
        handled = LogCapture::get().wait_count(seen, before + 1, 100ms);
    }
    ASSERT_TRUE(handled);
    EXPECT_FALSE(run.is_done()) << "a bad checksum ended the listener";

    // A good response with one byte more is no response of this layout.
    Bytes oversized = good;
    oversized.push_back(0x00);
    const std::string seen_long = "received 96B from cloud 127.0.0.1";
    const size_t long_before = LogCapture::get().count(seen_long);
    peer.send(oversized, run.port);
    // Also stops waiting when the listener has ended, so a wrongly accepted response is reported
    // by the check below and not as a timeout.
    EXPECT_TRUE(test_util::eventually(
        [&] { return LogCapture::get().count(seen_long) > long_before || run.is_done(); }));
    EXPECT_FALSE(run.is_done()) << "an oversized response ended the listener";

    peer.send(good, run.port);
    ASSERT_TRUE(run.wait_done());
    EXPECT_EQ(run.result, ERR_OK);
    EXPECT_GE(LogCapture::get().count("Response packet is ok!"), 1u);
    thread_stop("st resp listen");
}

TEST_F(StNotifyEndpoints, ListenerStopsOnRequestAndReportsABusyPort)
{
    {
        // The port is held, so the listener's bind fails.
        HeldPort held;
        // Called directly on the test's thread, so it must come back with the bind error instead
        // of waiting for datagrams.
        EXPECT_EQ(st_notify_resp_listen(held.port()), ERR_SOCK_BIND_FAILED);
    }

    ListenRun run;
    run.port = free_port();
    ASSERT_EQ(thread_new("st resp stop", &ListenRun::entry, &run), ERR_OK);
    // The stop may arrive before the listener has bound its port or while it already waits. Either
    // way it has to end as canceled, and not with ERR_OK, which stands for a valid response.
    thread_stop("st resp stop");
    ASSERT_TRUE(run.wait_done());
    EXPECT_EQ(run.result, ERR_PROGRESS_CANCELED);
}

} // namespace
