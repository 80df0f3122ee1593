// The simulated instrument: its own codec against the protocol's example bytes, and its
// behaviour seen by a plain socket client on loopback.
#include "sim/sim_instrument.h"
#include "sim/sim_wire.h"
#include "link/udp_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace sim;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

namespace {

// Generous: the sanitizer builds on a 2-core machine are slow.
constexpr milliseconds kWait(10000);

// Leaves every other field at Frame's default, so the packet type goes out as 2 (byte 1 is 0x40,
// which is 2 << 5) and the response bit stays clear. Tests that need other header values set them
// on the returned frame.
Frame request(uint8_t code, uint16_t index, std::vector<Tlv> params = {})
{
    Frame f;
    f.code = code;
    f.index = index;
    f.params = std::move(params);
    return f;
}

// A blocking TCP client that reads frames with the simulator's parser.
class Client {
public:
    // A failed connect is only remembered in m_ok, because a constructor has no result to give.
    // Callers check ok() before relying on the socket.
    explicit Client(uint16_t port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    // Takes a connected socket (one the test accepted).
    static std::unique_ptr<Client> adopt(int fd) { return std::unique_ptr<Client>(new Client(fd, true)); }
    ~Client() { close(m_fd); }
    bool ok() const { return m_ok; }

    // send may take only part of a large buffer, so the loop carries on from the offset reached.
    // MSG_NOSIGNAL turns a write to a closed peer into a plain false; without it SIGPIPE would end
    // the whole test process.
    bool send_bytes(const Bytes &b)
    {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = send(m_fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    bool send_frame(const Frame &f) { return send_bytes(frame_encode(f)); }

    // Reads until n bytes arrived, the peer closed, or the time ran out.
    Bytes read_bytes(size_t n, milliseconds timeout = kWait)
    {
        // Bypasses m_parser, so it suits only bytes that are not to be parsed as frames. Bytes
        // that read_frames has already taken from the socket are not returned here.
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n && !m_eof) {
            if (!wait_readable(end))
                break;
            uint8_t buf[65536];
            // Asks for no more than is still missing, which leaves whatever follows in the socket
            // for a later read_frames.
            ssize_t r = recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) {
                m_eof = true;
                break;
            }
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    // Returns up to n frames in arrival order; fewer means the time ran out or the peer closed.
    // One recv can complete more frames than were asked for, so the surplus stays in m_frames and
    // the next call takes it from there before touching the socket.
    std::vector<RxFrame> read_frames(size_t n, milliseconds timeout = kWait)
    {
        // A fixed end time, not a fresh timeout per recv, so a peer that trickles bytes cannot
        // stretch the wait.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_frames.size() < n && !m_eof) {
            if (!wait_readable(end))
                break;
            uint8_t buf[65536];
            ssize_t r = recv(m_fd, buf, sizeof buf, 0);
            if (r <= 0) {
                m_eof = true;
                break;
            }
            // The parser keeps an unfinished frame between calls, so a frame may be spread over
            // several recv calls or even several read_frames calls.
            m_parser.feed(buf, static_cast<size_t>(r), &m_frames);
        }
        const size_t k = std::min(n, m_frames.size());
        std::vector<RxFrame> out(m_frames.begin(), m_frames.begin() + k);
        m_frames.erase(m_frames.begin(), m_frames.begin() + k);
        return out;
    }

    // True when the peer closed its side before the time ran out.
    bool sees_close(milliseconds timeout = kWait)
    {
        // Data that arrives before the close is read and thrown away, frames included, so read
        // what is needed before calling this. A recv error such as a reset counts as a close too.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!m_eof && wait_readable(end)) {
            uint8_t buf[4096];
            if (recv(m_fd, buf, sizeof buf, 0) <= 0)
                m_eof = true;
        }
        return m_eof;
    }

    // True only while the connection is open and its receive queue is empty. A closed peer makes
    // recv return 0, hence false. MSG_PEEK leaves a waiting byte in place for the next read.
    // Frames already parsed into m_frames are not looked at.
    bool nothing_pending()
    {
        uint8_t b;
        return recv(m_fd, &b, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
    }

private:
    // The bool carries no information; it keeps this constructor distinct from the public one,
    // which also takes a single integer but reads it as a port. A failed accept passes -1 and
    // shows up as ok() being false.
    Client(int fd, bool) : m_fd(fd), m_ok(fd >= 0) {}

    bool wait_readable(std::chrono::steady_clock::time_point end)
    {
        auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()).count();
        // Must return before poll, since a negative timeout would make poll wait forever. Less
        // than one whole millisecond left is rounded down to 0 and counts as expired.
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        // An end of stream also wakes poll, so callers learn of a close from the recv that
        // follows. A poll error is treated like a timeout.
        return poll(&p, 1, static_cast<int>(left)) > 0;
    }

    int m_fd = -1;
    bool m_ok = false;
    bool m_eof = false;
    FrameParser m_parser;
    std::vector<RxFrame> m_frames;
};

// The item with the tag; a failure and an empty item when it is missing.
Tlv item(const Frame &f, uint8_t tag)
{
    if (const Tlv *t = f.find(tag))
        return *t;
    // A non-fatal failure, because the ASSERT macros need a void function. The test runs on with
    // an empty item, so further checks on the value may fail as well.
    ADD_FAILURE() << "tag " << int(tag) << " missing";
    return Tlv{};
}

// GoogleTest builds a new fixture for each test, so every test has its own running instrument,
// with connection numbers, records and counters that start afresh. Tests can therefore assert
// exact totals.
class SimStation : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use port()
    // of an instrument that did not start.
    void SetUp() override { ASSERT_EQ(st.start(), 0); }
    std::unique_ptr<Client> connect_client()
    {
        auto c = std::make_unique<Client>(st.port());
        EXPECT_TRUE(c->ok());
        return c;
    }
    Instrument st{"st01", 13};
};

} // namespace

// ---- codec ----

TEST(SimWire, FramesMatchTheProtocolExamples)
{
    // Each checksum is the inverted low byte of a sum. In the second row the header bytes after
    // 0xAA add up to 0x40 + 0x02 + 0x35 + 0x03 = 0x7A, giving 0x85, and the body 03 01 01 adds up
    // to 5, giving 0xFA. The first row has no parameters, so it ends after the header, without a
    // body checksum.
    struct Row {
        Frame frame;
        Bytes bytes;
    } rows[] = {
        {request(53, 1), {0xAA, 0x40, 0x00, 0x00, 0x01, 0x35, 0x00, 0x00, 0x00, 0x00, 0x89}},
        {request(53, 2, {Tlv::u8(3, 1)}),
         {0xAA, 0x40, 0x00, 0x00, 0x02, 0x35, 0x00, 0x00, 0x00, 0x03, 0x85, 0x03, 0x01, 0x01, 0xFA}},
    };
    for (const Row &r : rows) {
        // The same bytes are checked in both directions: encoding must produce them, and parsing
        // them must give the fields back. An error shared by encoder and parser would pass a mere
        // round trip but not this.
        EXPECT_EQ(frame_encode(r.frame), r.bytes);

        FrameParser p;
        std::vector<RxFrame> got;
        p.feed(r.bytes.data(), r.bytes.size(), &got);
        ASSERT_EQ(got.size(), 1u);
        const Frame &f = got[0].frame;
        EXPECT_EQ(got[0].raw, r.bytes);
        EXPECT_EQ(f.pkt_type, 2);
        EXPECT_EQ(f.code, 53);
        EXPECT_FALSE(f.response);
        EXPECT_EQ(f.index, r.frame.index);
        ASSERT_EQ(f.params.size(), r.frame.params.size());
        for (size_t i = 0; i < f.params.size(); ++i) {
            EXPECT_EQ(f.params[i].tag, r.frame.params[i].tag);
            EXPECT_EQ(f.params[i].value, r.frame.params[i].value);
        }
    }
}

TEST(SimWire, HeaderFieldsAreBigEndianAndResponseBitIsSeparate)
{
    // The values fill their fields: 0x7F is the largest code that leaves bit 7 free for the
    // response flag, and 0xFFFE has two different bytes, so swapped index bytes would show.
    Frame f = request(0x7F, 0xFFFE);
    f.pkt_type = 5;
    f.result = 0x21;
    f.response = true;
    f.reserved = 0x0102;
    const Bytes b = frame_encode(f);
    ASSERT_EQ(b.size(), 11u);
    EXPECT_EQ(b[1], 0xA0);                    // 5 << 5
    EXPECT_EQ(b[2], 0x21);
    EXPECT_EQ(b[3], 0xFF);
    EXPECT_EQ(b[4], 0xFE);
    EXPECT_EQ(b[5], 0xFF);                    // response bit and code 127
    EXPECT_EQ(b[6], 0x01);
    EXPECT_EQ(b[7], 0x02);
    // The header checksum covers bytes 1 to 9 and leaves out the start byte. Here they add up to
    // 0x3C0, so the byte is ~0xC0 = 0x3F.
    EXPECT_EQ(b[10], byte_checksum(b.data() + 1, 9));
}

// The station's checksum adds many bytes at a time: it must equal the plain byte sum at every
// length, across its folds, and with all bytes at 0xFF (the largest lane sums).
TEST(SimWire, ChecksumIsThePlainByteSumAtAnyLength)
{
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(1023), size_t(1024),
                     size_t(1025), size_t(2051), size_t(20485)}) {
        // The value -1 selects a varying pattern in place of a constant fill. With equal bytes, a
        // sum that read the wrong positions could still come out right.
        for (int fill : {0xFF, -1}) {
            Bytes b(n);
            for (size_t i = 0; i < n; ++i)
                b[i] = fill >= 0 ? uint8_t(fill) : uint8_t(i * 131 + i / 7);
            uint32_t sum = 0;
            for (uint8_t v : b)
                sum += v;
            // Only the low byte of the inverted sum counts. For nine bytes of 0xFF the sum is 2295
            // = 0x8F7, so the result is ~0xF7 = 0x08; for length 0 it is 0xFF.
            EXPECT_EQ(byte_checksum(b.data(), n), uint8_t(~sum)) << n << " " << fill;
        }
    }
}

TEST(SimWire, TlvEncodings)
{
    // Bit 7 of the tag byte marks a byte string. Its length takes one byte up to 127; above that
    // comes 0x80 plus the number of length bytes, then the length in little-endian order. So 300 =
    // 0x012C becomes 82 2C 01, and the total is 1 + 3 + 300 = 304. Strings count their closing
    // NUL, integers are big-endian, floats and doubles little-endian.
    struct Row {
        const char *what;
        Tlv item;
        Bytes head;                           // tag byte and length part
        size_t total;
    } rows[] = {
        {"127-byte string", Tlv::str(1, std::string(126, 'x')), {0x81, 0x7F}, 129},
        {"128-byte value", Tlv::raw(1, Bytes(128, 7)), {0x81, 0x81, 0x80}, 131},
        {"300-byte value", Tlv::raw(2, Bytes(300, 7)), {0x82, 0x82, 0x2C, 0x01}, 304},
        {"70000-byte value", Tlv::raw(2, Bytes(70000, 7)), {0x82, 0x83, 0x70, 0x11, 0x01}, 70005},
        {"empty value", Tlv::raw(9, {}), {0x89, 0x00}, 2},
        {"u16 0x1234", Tlv::u16(4, 0x1234), {0x04, 0x02, 0x12, 0x34}, 4},
        {"s32 -2", Tlv::s32(4, -2), {0x04, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}, 6},
        {"float 1.0", Tlv::f32(5, 1.0f), {0x05, 0x04, 0x00, 0x00, 0x80, 0x3F}, 6},
        {"double 1.0", Tlv::f64(5, 1.0), {0x05, 0x08, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 10},
        {"string ab", Tlv::str(122, "ab"), {0xFA, 0x03, 'a', 'b', 0x00}, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes b = tlv_encode({r.item});
        ASSERT_EQ(b.size(), r.total);
        // tlv_size must agree with what the encoder really writes, at each step in the width of
        // the length part.
        EXPECT_EQ(tlv_size(r.item), r.total);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + r.head.size()), r.head);

        std::vector<Tlv> back;
        ASSERT_TRUE(tlv_decode(b.data(), b.size(), &back));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].tag, r.item.tag);
        // The byte-string flag has to survive the round trip as well as the value; it travels in
        // the tag byte and not in the tag number.
        EXPECT_EQ(back[0].bytes, r.item.bytes);
        EXPECT_EQ(back[0].value, r.item.value);
    }

    EXPECT_EQ(Tlv::u16(0, 0x1234).as_u16(), 0x1234);
    EXPECT_EQ(Tlv::s32(0, -5).as_s32(), -5);
    EXPECT_EQ(Tlv::f32(0, 2.5f).as_f32(), 2.5f);
    EXPECT_EQ(Tlv::f64(0, -0.125).as_f64(), -0.125);
    EXPECT_EQ(Tlv::raw(0, {'o', 'k'}).as_str(), "ok");    // no NUL: ends at its length
    EXPECT_EQ(Tlv::u8(0, 1).as_u16(77), 77);              // too short for the type
}

TEST(SimWire, MalformedBodiesStopWithoutOverreading)
{
    // A valid item (tag 1, value 9) stands before each broken tail. The decoder must report
    // failure and still hand over what it read before the break, which is why one item is expected
    // below.
    const Bytes good = {0x01, 0x01, 0x09};
    struct Row {
        const char *what;
        Bytes tail;
    } rows[] = {
        {"lone tag byte", {0x02}},
        {"value past the end", {0x02, 0x05, 0x00}},
        {"length bytes missing", {0x02, 0x82, 0x10}},
        {"length of five bytes", {0x02, 0x85, 1, 0, 0, 0, 0}},
        {"long length with no bytes", {0x02, 0x80}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // An exactly sized copy so ASan sees any read past the body.
        auto body = std::make_unique<uint8_t[]>(good.size() + r.tail.size());
        // The broken item has to end exactly at the end of the allocation. In a larger buffer an
        // overread would land in valid memory and go unnoticed.
        std::copy(good.begin(), good.end(), body.get());
        std::copy(r.tail.begin(), r.tail.end(), body.get() + good.size());
        std::vector<Tlv> out;
        EXPECT_FALSE(tlv_decode(body.get(), good.size() + r.tail.size(), &out));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].as_u8(), 9);
    }
}

TEST(SimWire, ParserResynchronisesAndKeepsStateAcrossChunks)
{
    const Bytes a = frame_encode(request(53, 1));
    const Bytes b = frame_encode(request(53, 2, {Tlv::u8(3, 1)}));
    const Bytes c = frame_encode(request(60, 3, {Tlv::str(0, "hello")}));
    // Joins encoded frames and loose bytes into one stream, as they would follow each other on a
    // TCP connection.
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes bad_head = b;
    // Flips the header checksum itself, so the fields before it look normal but the header must be
    // rejected. Its length cannot be relied on then, and the four body bytes behind it are skipped
    // as stray bytes: bad_start is 4.
    bad_head[10] ^= 0xFF;
    Bytes bad_head_with_start = a;            // corrupted header that itself holds 0xAA
    // The changed byte breaks the checksum and also looks like a start byte. The expected counts,
    // one bad header and no stray bytes, mean that all 11 header bytes are dropped together; a new
    // attempt at the inner 0xAA would fail again and raise the count.
    bad_head_with_start[4] = 0xAA;
    Bytes bad_body = c;
    // The last byte is the body checksum. The header is still valid, so the parser knows the
    // frame's length and can go straight to the next frame without stray bytes.
    bad_body.back() ^= 0x01;

    // The three frames take 11, 15 and 20 bytes. Chunks of 13 cut the stream at 13, 26 and 39: two
    // bytes into the second header, exactly between the second and third frame, and two bytes into
    // the third body.
    struct Row {
        const char *what;
        Bytes stream;
        size_t chunk;                         // 0: the whole stream at once
        std::vector<uint16_t> indexes;
        size_t bad_start, bad_head, bad_body;
    } rows[] = {
        {"one byte per chunk", cat({a, b, c}), 1, {1, 2, 3}, 0, 0, 0},
        {"frames cut mid-header and mid-body", cat({a, b, c}), 13, {1, 2, 3}, 0, 0, 0},
        {"garbage before the start byte", cat({{0x00, 0x55, 0x41}, a}), 0, {1}, 3, 0, 0},
        {"bad header then a good frame", cat({bad_head, c}), 0, {3}, 4, 1, 0},
        {"bad header holding 0xAA", cat({bad_head_with_start, b}), 0, {2}, 0, 1, 0},
        {"bad body then a good frame", cat({bad_body, a}), 0, {1}, 0, 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // One parser serves all chunks of a row, since the state it carries from one feed to the
        // next is what is tested. A new one per row starts its counters at zero.
        FrameParser p;
        std::vector<RxFrame> got;
        const size_t step = r.chunk ? r.chunk : r.stream.size();
        for (size_t off = 0; off < r.stream.size(); off += step)
            p.feed(r.stream.data() + off, std::min(step, r.stream.size() - off), &got);
        std::vector<uint16_t> idx;
        for (const RxFrame &f : got)
            idx.push_back(f.frame.index);
        EXPECT_EQ(idx, r.indexes);
        EXPECT_EQ(p.bad_start(), r.bad_start);
        EXPECT_EQ(p.bad_head(), r.bad_head);
        EXPECT_EQ(p.bad_body(), r.bad_body);
    }
}

// ---- station over loopback ----

TEST_F(SimStation, ShellEchoesTheCommandLineAndRecordsTheRequest)
{
    auto cl = connect_client();
    // The trailing space is deliberate: the echo must return the text unchanged. The second
    // request has no target item and must be answered all the same.
    Frame req = request(kCodeShell, 7, {Tlv::str(0, "ls -l "), Tlv::str(kTagTarget, "st01")});
    Frame other = request(kCodeShell, 8, {Tlv::str(0, "pwd ")});
    other.pkt_type = 5;
    ASSERT_TRUE(cl->send_frame(req));
    ASSERT_TRUE(cl->send_frame(other));

    auto got = cl->read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    const Frame &r = got[0].frame;
    EXPECT_TRUE(r.response);
    EXPECT_EQ(r.code, kCodeShell);
    EXPECT_EQ(r.index, 7);
    EXPECT_EQ(r.pkt_type, 2);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(item(r, 0).as_str(), "ls -l ");
    EXPECT_TRUE(item(r, 0).bytes);
    EXPECT_EQ(got[1].frame.index, 8);
    EXPECT_EQ(got[1].frame.pkt_type, 5);      // a reply copies its request's packet type
    EXPECT_EQ(item(got[1].frame, 0).as_str(), "pwd ");

    // Both replies have been read by now, so both requests have been handled and no wait is needed
    // before the snapshot.
    Record rec = st.snapshot();
    ASSERT_EQ(rec.requests.size(), 2u);
    EXPECT_EQ(rec.requests[0].conn, 1);
    EXPECT_EQ(rec.requests[0].frame.index, 7);
    // The record keeps the exact bytes received next to the decoded frame, so tests can compare
    // what went over the wire.
    EXPECT_EQ(rec.requests[0].raw, frame_encode(req));
    EXPECT_EQ(item(rec.requests[0].frame, kTagTarget).as_str(), "st01");
    EXPECT_EQ(rec.stats.replies, 2u);
}

TEST_F(SimStation, DefaultRepliesForGetInfoAndOtherCodes)
{
    auto cl = connect_client();
    // Each item names a block by its tag, and the value says whether it is wanted. Tag 2 is sent
    // with 0, so the reply must leave that block out.
    ASSERT_TRUE(cl->send_frame(request(kCodeGetInfo, 1, {Tlv::s8(0, 1), Tlv::s8(2, 0), Tlv::s8(3, 1)})));
    ASSERT_TRUE(cl->send_frame(request(99, 2)));
    auto got = cl->read_frames(2);
    ASSERT_EQ(got.size(), 2u);

    const Frame &info = got[0].frame;
    std::vector<uint8_t> tags;
    for (const Tlv &t : info.params)
        tags.push_back(t.tag);
    ASSERT_EQ(tags, (std::vector<uint8_t>{kInfoTagProtoVer, kInfoTagSoftVer, 0, 3}));
    EXPECT_EQ(item(info, kInfoTagProtoVer).as_u16(), kInfoProtoVersion);
    EXPECT_EQ(item(info, 0).value.size(), kInfoSysSize);
    EXPECT_EQ(item(info, 3).value.size(), kInfoStatusSize);
    EXPECT_EQ(info.result_tag(), 0);

    EXPECT_EQ(got[1].raw.size(), 11u);       // empty response: header only
    EXPECT_TRUE(got[1].frame.response);
    EXPECT_EQ(got[1].frame.code, 99);

    // A custom reply replaces the defaults for the version and for block 3. Block 4 is asked for
    // without being set, so it comes back as zeros at its full size.
    InfoReply custom;
    custom.proto = 7;
    custom.blocks[3] = Bytes(kInfoStatusSize, 0x5A);
    custom.extra = {Tlv::u32(9, 2), Tlv::u32(7, 10), Tlv::raw(8, {1, 2, 3, 4})};
    st.set_info_reply(custom);
    ASSERT_TRUE(cl->send_frame(request(kCodeGetInfo, 3, {Tlv::s8(3, 1), Tlv::s8(4, 1)})));
    got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    const Frame &c = got[0].frame;
    tags.clear();
    for (const Tlv &t : c.params)
        tags.push_back(t.tag);
    // The order is part of the check: versions first, then the requested blocks, then the extra
    // items as they were listed. Block 4 comes before block 3, although the request named 3 first.
    ASSERT_EQ(tags, (std::vector<uint8_t>{kInfoTagProtoVer, kInfoTagSoftVer, 4, 3, 9, 7, 8}));
    EXPECT_EQ(item(c, kInfoTagProtoVer).as_u16(), 7);
    EXPECT_EQ(item(c, 3).value, Bytes(kInfoStatusSize, 0x5A));
    EXPECT_EQ(item(c, 4).value, Bytes(kInfoCfgSize, 0));
    EXPECT_EQ(item(c, 7).as_u32(), 10u);

    // Starts from a fresh InfoReply, so the blocks and extras set above are gone. With a non-zero
    // result the reply carries that result alone, even though the status block was asked for.
    custom = InfoReply();
    custom.result = 38;
    st.set_info_reply(custom);
    ASSERT_TRUE(cl->send_frame(request(kCodeGetInfo, 4, {Tlv::s8(3, 1)})));
    got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.params.size(), 1u);
    EXPECT_EQ(got[0].frame.result_tag(), 38);
}

TEST(SimInfo, BlocksPutNamedFieldsAtTheirOffsetsLittleEndian)
{
    // The blocks are little-endian inside, unlike the frame header and the integer items around
    // them. The alarm 0x04000000 becomes 00 00 00 04 at offset 0, and the error 0x0125 becomes 25
    // 01 at the odd offset 21, so fields are packed without alignment padding.
    StatusBlock st;
    st.alarm = 0x04000000;
    st.method = 2;
    st.job_state = 2;
    st.error = 0x0125;
    st.ground_mask = 0xA1B2C3D4;
    const Bytes s = st.bytes();
    ASSERT_EQ(s.size(), kInfoStatusSize);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 8), (Bytes{0, 0, 0, 0x04, 2, 0, 0, 0}));
    EXPECT_EQ(s[20], 2);
    EXPECT_EQ(s[21], 0x25);
    EXPECT_EQ(s[22], 0x01);
    // The mask fills the last four bytes, which ties the block's size to 35 + 4 = 39.
    EXPECT_EQ(Bytes(s.begin() + 35, s.end()), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
    const StatusBlock back = StatusBlock::parse(s);
    EXPECT_EQ(back.method, 2);
    EXPECT_EQ(back.error, 0x0125);
    EXPECT_EQ(back.ground_mask, 0xA1B2C3D4u);
    EXPECT_EQ(StatusBlock().bytes()[4], 0xFF);  // no method: -1

    // Two neighbouring masks with different values, so that a shifted offset or a swap shows: the
    // board mask starts at 13 and the method mask at 17, where 0x104 is stored as 04 01 00 00.
    CfgBlock cfg;
    cfg.board_mask = 0x3;
    cfg.method_mask = 0x104;
    cfg.reserved25 = 9;
    const Bytes c = cfg.bytes();
    ASSERT_EQ(c.size(), kInfoCfgSize);
    EXPECT_EQ(Bytes(c.begin() + 13, c.begin() + 21), (Bytes{3, 0, 0, 0, 4, 1, 0, 0}));
    EXPECT_EQ(c[25], 9);

    // The protocol version takes two bytes, so the three software version bytes start at offset 2.
    // The build time fills the last four bytes, from 15 to 18.
    VerBlock ver;
    ver.proto = 8;
    ver.soft = {{3, 1, 4}};
    ver.acq_pcb_rev = 'B';
    ver.build_time = 0x01020304;
    const Bytes v = ver.bytes();
    ASSERT_EQ(v.size(), kInfoVerSize);
    EXPECT_EQ(Bytes(v.begin(), v.begin() + 5), (Bytes{8, 0, 3, 1, 4}));
    EXPECT_EQ(v[14], 'B');
    EXPECT_EQ(Bytes(v.begin() + 15, v.end()), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(VerBlock::parse(Bytes{7, 0}).proto, 7);  // a short block reads zeros past its end
    EXPECT_EQ(VerBlock::parse(Bytes{7, 0}).soft[0], 0);

    SysBlock sys;
    sys.voltage = 12.5f;    // 0x41480000
    sys.humidity = 0.45f;
    const Bytes y = sys.bytes();
    ASSERT_EQ(y.size(), kInfoSysSize);
    EXPECT_EQ(Bytes(y.begin() + 20, y.begin() + 24), (Bytes{0, 0, 0x48, 0x41}));

    // Latitude comes first, as eight bytes. The single flags byte at 20 puts the time at the odd
    // offset 21, and the block ends right after it.
    GpsBlock gps;
    gps.latitude = 2.0;     // 0x4000000000000000
    gps.flags = 0x2B;
    gps.time = 0x11223344;
    const Bytes g = gps.bytes();
    ASSERT_EQ(g.size(), kInfoGpsSize);
    EXPECT_EQ(Bytes(g.begin(), g.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x40}));
    EXPECT_EQ(g[20], 0x2B);
    EXPECT_EQ(Bytes(g.begin() + 21, g.end()), (Bytes{0x44, 0x33, 0x22, 0x11}));
}

TEST_F(SimStation, StatusScriptAdvancesPerStatusReply)
{
    StatusBlock base;
    base.method = 2;
    InfoReply info;
    // Two busy states followed by idle. Once the script has reached idle, later replies go on
    // reporting idle, so four status requests give 2, 2, 0, 0.
    info.status_script = status_busy_then_idle(base, 2);
    st.set_info_reply(info);
    auto cl = connect_client();
    std::vector<int> states;
    uint16_t idx = 1;
    for (int i = 0; i < 4; ++i) {
        // A reply without the status block does not use up the script.
        ASSERT_TRUE(cl->send_frame(request(kCodeGetInfo, idx++, {Tlv::s8(kInfoTagSys, 1)})));
        // Sent without waiting for the first reply. Replies keep the order of the requests on a
        // connection, so got[0] is the system block and got[1] the status.
        ASSERT_TRUE(cl->send_frame(request(kCodeGetInfo, idx++, {Tlv::s8(kInfoTagStatus, 1)})));
        auto got = cl->read_frames(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].frame.find(kInfoTagStatus), nullptr);
        const StatusBlock s = StatusBlock::parse(item(got[1].frame, kInfoTagStatus).value);
        EXPECT_EQ(s.method, 2);
        states.push_back(s.job_state);
    }
    EXPECT_EQ(states, (std::vector<int>{2, 2, 0, 0}));
    EXPECT_EQ(st.snapshot().stats.status_sent, 4u);

    st.set_info_reply(info);  // starts the script again
    ASSERT_TRUE(cl->send_frame(request(kCodeGetInfo, idx++, {Tlv::s8(kInfoTagStatus, 1)})));
    auto got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(StatusBlock::parse(item(got[0].frame, kInfoTagStatus).value).job_state, 2);
}

TEST_F(SimStation, ReplyDelayPerCode)
{
    Faults f;
    f.code_delay_ms[kCodeGetInfo] = 1500;
    st.set_faults(f);
    auto slow = connect_client(), fast = connect_client();
    // Taken before the request is sent, so the time measured at the end includes the whole delay
    // and the lower bound holds however slow the machine is.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(slow->send_frame(request(kCodeGetInfo, 1)));
    // Makes sure the slow request has reached the station before the fast one is sent. Otherwise
    // the fast reply could come first merely because the other request had not been read yet.
    ASSERT_TRUE(st.wait_requests(1, kWait));
    ASSERT_TRUE(fast->send_frame(request(kCodeShell, 2, {Tlv::str(0, "x")})));
    auto got = fast->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    // Checked right after the other client got its answer: a delay for one code must not hold up a
    // different connection. The long delay leaves slow machines room for this check.
    EXPECT_TRUE(slow->nothing_pending());
    got = slow->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.code, kCodeGetInfo);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(1500));
}

TEST_F(SimStation, HandlerTableOverridesAndRestoresDefaults)
{
    // Two separate results are set: head_result goes into the frame header, while set_result adds
    // an item among the parameters, read back with result_tag(). Different values show that they
    // are not mixed up.
    st.set_handler(60, [](const Request &req, Reply &r) {
        r.head_result = 3;
        r.set_result(7);
        r.params.push_back(Tlv::u16(1, req.frame.index));
    });
    auto cl = connect_client();
    ASSERT_TRUE(cl->send_frame(request(60, 41)));
    auto got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.result, 3);
    EXPECT_EQ(got[0].frame.result_tag(), 7);
    EXPECT_EQ(item(got[0].frame, 1).as_u16(), 41);

    // An empty handler removes the entry, and code 60 falls back to the default reply, a response
    // without parameters.
    st.set_handler(60, {});
    ASSERT_TRUE(cl->send_frame(request(60, 42)));
    got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].frame.params.empty());
    EXPECT_EQ(got[0].frame.result, 0);
}

// An object that hands its handler back as it goes away (a simulated station's destructor) is not
// called after that: the handing back waits for the request its handler is serving.
TEST_F(SimStation, AHandlerHandedBackIsNotRunningOnceThatReturns)
{
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    // Atomic because the test reads it without holding mu. The handler refers to these locals by
    // reference, so they must outlive its last call.
    std::atomic<bool> running{false};
    st.set_handler(60, [&](const Request &, Reply &) {
        running = true;
        std::unique_lock<std::mutex> lk(mu);
        entered = true;
        cv.notify_all();
        // Waiting releases mu, which lets the test and the releasing thread take it. The time
        // limit keeps a failing run from blocking the station for good.
        cv.wait_for(lk, kWait, [&] { return release; });
        running = false;
    });
    auto cl = connect_client();
    ASSERT_TRUE(cl->send_frame(request(60, 1)));
    {
        std::unique_lock<std::mutex> lk(mu);
        // The handler must really be running before it is handed back. Otherwise the removal could
        // win the race, and the request would get the default reply without testing anything.
        ASSERT_TRUE(cv.wait_for(lk, kWait, [&] { return entered; }));
    }
    // The release has to come from another thread, because the set_handler call below blocks this
    // one until the handler has finished. The pause gives that call time to start waiting.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lk(mu);
        release = true;
        cv.notify_all();
    });
    st.set_handler(60, {});
    EXPECT_FALSE(running.load()) << "handed back while its handler still ran";
    releaser.join();
    // The request that was being served when its handler was removed still gets its reply.
    EXPECT_EQ(cl->read_frames(1).size(), 1u);
}

TEST_F(SimStation, HeldRepliesWaitForRelease)
{
    Faults f;
    f.hold = true;
    st.set_faults(f);
    auto cl = connect_client();
    ASSERT_TRUE(cl->send_frame(request(53, 1)));
    ASSERT_TRUE(cl->send_frame(request(53, 2)));
    // Both replies must be parked before the socket is checked. Without this wait, nothing_pending
    // could be true simply because the station had not read the requests yet.
    ASSERT_TRUE(st.wait_until([](const Record &r) { return r.stats.held == 2; }, kWait));
    EXPECT_TRUE(cl->nothing_pending());

    // release sends the parked replies in their original order and also clears the hold fault, so
    // later replies are not held.
    st.release();
    EXPECT_FALSE(st.faults().hold);
    auto got = cl->read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frame.index, 1);
    EXPECT_EQ(got[1].frame.index, 2);
    EXPECT_EQ(st.snapshot().stats.held, 0u);
}

TEST_F(SimStation, DroppedRequestsGetNoReply)
{
    Faults f;
    f.drop = true;
    st.set_faults(f);
    auto cl = connect_client();
    ASSERT_TRUE(cl->send_frame(request(53, 1)));
    // The fault may be lifted only after the first request has been dropped. Cleared earlier, that
    // request could be answered and the read below would return index 1.
    ASSERT_TRUE(st.wait_until([](const Record &r) { return r.stats.dropped == 1; }, kWait));
    st.set_faults(Faults{});
    ASSERT_TRUE(cl->send_frame(request(53, 2)));
    auto got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.index, 2);
    // Dropping suppresses the answer but not the record, so both requests are listed.
    EXPECT_EQ(st.snapshot().requests.size(), 2u);
}

TEST_F(SimStation, DelayedReplyIsNotWrittenEarly)
{
    Faults f;
    f.delay_ms = 150;
    st.set_faults(f);
    auto cl = connect_client();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(cl->send_frame(request(53, 1)));
    auto got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(150));
}

TEST_F(SimStation, SplitAndCoalescedRepliesArriveWhole)
{
    auto cl = connect_client();
    const std::string line(40, 'q');
    // Reply: 11 header bytes + tag 0 string (2 + 41) + body checksum = 55 bytes.
    Faults f;
    f.split = 4;
    f.split_gap_ms = 1;
    st.set_faults(f);
    ASSERT_TRUE(cl->send_frame(request(kCodeShell, 1, {Tlv::str(0, line)})));
    auto got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].raw.size(), 55u);
    EXPECT_EQ(item(got[0].frame, 0).as_str(), line);
    EXPECT_EQ(st.snapshot().stats.writes, 14u);   // ceil(55 / 4)

    // Starts from empty faults, so splitting is off again. The station now gathers replies until
    // three are ready.
    f = Faults{};
    f.coalesce = 3;
    st.set_faults(f);
    for (uint16_t i = 2; i <= 4; ++i)
        ASSERT_TRUE(cl->send_frame(request(53, i)));
    got = cl->read_frames(3);
    ASSERT_EQ(got.size(), 3u);
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(got[i].frame.index, i + 2);
    // The counter runs on through the test: 14 writes for the split reply plus one for the joined
    // ones.
    EXPECT_EQ(st.snapshot().stats.writes, 15u);   // the three replies went out as one write
}

TEST_F(SimStation, ClosingConnectionsAndReconnecting)
{
    auto first = connect_client();
    // connect succeeds as soon as the kernel finishes the handshake, possibly before the station
    // has accepted the socket. Without this wait close_connections might find nothing to close.
    ASSERT_TRUE(st.wait_open(1, kWait));
    st.close_connections();
    EXPECT_TRUE(first->sees_close());
    EXPECT_EQ(st.snapshot().stats.open, 0u);

    // A handler can also hang up instead of answering.
    st.set_handler(51, [](const Request &, Reply &r) { r.action = Reply::Action::Close; });
    auto second = connect_client();
    ASSERT_TRUE(second->send_frame(request(53, 1)));
    ASSERT_EQ(second->read_frames(1).size(), 1u);
    ASSERT_TRUE(second->send_frame(request(51, 2)));
    EXPECT_TRUE(second->sees_close());
    // The client can notice the close before the station has updated its count, so the count is
    // waited for and not read at once.
    ASSERT_TRUE(st.wait_open(0, kWait));

    Record rec = st.snapshot();
    EXPECT_EQ(rec.stats.accepted, 2u);
    ASSERT_EQ(rec.requests.size(), 2u);
    // Connection numbers are not reused after a close: the first client was 1, so this one is 2.
    // The request that made the handler hang up is recorded too.
    EXPECT_EQ(rec.requests[1].conn, 2);
}

TEST_F(SimStation, StationSendsRawBytesAndOwnRequests)
{
    auto cl = connect_client();
    ASSERT_TRUE(st.wait_open(1, kWait));
    const Bytes garbage = {0x00, 0xAA, 0x13, 0x37};
    st.send_raw(garbage);
    // Reads exactly the four raw bytes, past the parser. They contain 0xAA, which the parser would
    // take for the start of a frame and then swallow part of the real frame that follows.
    EXPECT_EQ(cl->read_bytes(garbage.size()), garbage);

    st.send_frame(request(kCodeGetInfo, 9, {Tlv::s8(10, 1), Tlv::s8(11, 1)}));
    auto got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].frame.response);
    EXPECT_EQ(got[0].frame.index, 9);

    // Answers the station's own request with the same code and index. Only the response flag tells
    // the two directions apart, and it also decides which list of the record the frame goes into.
    Frame resp = request(kCodeGetInfo, 9, {Tlv::str(10, "00-11-22-33-44-55"), Tlv::s16(11, 5)});
    resp.response = true;
    ASSERT_TRUE(cl->send_frame(resp));
    ASSERT_TRUE(st.wait_until([](const Record &r) { return r.responses.size() == 1; }, kWait));
    Record rec = st.snapshot();
    EXPECT_TRUE(rec.requests.empty());
    EXPECT_EQ(item(rec.responses[0].frame, 10).as_str(), "00-11-22-33-44-55");
    EXPECT_EQ(rec.stats.replies, 0u);        // a response is never answered
}

TEST_F(SimStation, BadInputFromThePeerIsCountedAndSkipped)
{
    auto cl = connect_client();
    Bytes bad_body = frame_encode(request(60, 1, {Tlv::u8(1, 1)}));
    bad_body.back() ^= 0x01;
    // Both checksums are right here, only the content is wrong: tag 1 claims nine bytes of value
    // and one follows. The frame therefore passes the parser and fails later, when its items are
    // decoded.
    const Bytes bad_tlv = frame_encode_body(request(60, 2), {0x01, 0x09, 0x00});
    Bytes stream = {0x11, 0x22, 0x33};
    stream.insert(stream.end(), bad_body.begin(), bad_body.end());
    stream.insert(stream.end(), bad_tlv.begin(), bad_tlv.end());
    const Bytes good = frame_encode(request(60, 3));
    stream.insert(stream.end(), good.begin(), good.end());
    ASSERT_TRUE(cl->send_bytes(stream));

    auto got = cl->read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frame.index, 2);        // a body that is not valid TLV is still answered
    EXPECT_EQ(got[1].frame.index, 3);
    Stats s = st.snapshot().stats;
    // Only the three leading bytes are strays. The frame with the bad body is skipped as a whole
    // and counted once under bad_body, while bytes_in covers everything received, skipped bytes
    // included.
    EXPECT_EQ(s.bad_start, 3u);
    EXPECT_EQ(s.bad_body, 1u);
    EXPECT_EQ(s.bad_params, 1u);
    EXPECT_EQ(s.bytes_in, stream.size());
}

TEST_F(SimStation, LargeFramesAndConcurrentClients)
{
    // Echoes item 0, so each reply is about as large as its request and the data is checked in
    // both directions.
    st.set_handler(70, [](const Request &req, Reply &r) {
        if (const Tlv *t = req.frame.find(0))
            r.params.push_back(*t);
    });
    // Largest body that fits: one byte-string item of 60000 bytes plus its 4-byte prefix.
    Bytes big(60000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    {
        auto cl = connect_client();
        ASSERT_TRUE(cl->send_frame(request(70, 1, {Tlv::raw(0, big)})));
        auto got = cl->read_frames(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(item(got[0].frame, 0).value, big);
    }

    constexpr int kClients = 2;
    constexpr uint16_t kPerClient = 300;
    // The client threads only count their failures; the main thread checks the total once they
    // have all been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        // The number t is captured by value, since the loop changes it while the threads run. It
        // also fills the body, so a reply sent to the wrong client would show up as a mismatch.
        threads.emplace_back([&, t] {
            Client cl(st.port());
            const Bytes body(1000, static_cast<uint8_t>(t));
            // Everything is written before anything is read: the station must keep reading
            // while its replies queue up.
            for (uint16_t i = 1; i <= kPerClient; ++i)
                if (!cl.send_frame(request(70, i, {Tlv::raw(0, body)})))
                    ++failures;
            // By now this client has written 300 frames of 11 + 1004 + 1 = 1016 bytes, about 300
            // kB, without reading anything, and a similar amount is on its way back.
            auto got = cl.read_frames(kPerClient);
            if (got.size() != kPerClient)
                ++failures;
            // Replies must come back in the order of the requests, so the frame at position i
            // carries index i + 1.
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i].frame.index != i + 1 || !got[i].frame.find(0) || got[i].frame.find(0)->value != body)
                    ++failures;
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // One large request from the first client plus 2 * 300 from the threads makes 601.
    EXPECT_EQ(st.snapshot().requests.size(), 1u + kClients * kPerClient);
}

TEST(SimStationLife, ManyStationsStartAndStopQuickly)
{
    constexpr int kStations = 20;
    std::vector<std::unique_ptr<Instrument>> sts;
    std::vector<std::unique_ptr<Client>> clients;
    Faults hold;
    hold.hold = true;
    for (int i = 0; i < kStations; ++i) {
        sts.push_back(std::make_unique<Instrument>("st" + std::to_string(i)));
        ASSERT_EQ(sts.back()->start(), 0);
        sts.back()->set_faults(hold);
        clients.push_back(std::make_unique<Client>(sts.back()->port()));
        ASSERT_TRUE(clients.back()->send_frame(request(53, 1)));
    }
    // Waits until each station really has a parked reply; only then does stopping them exercise
    // that case.
    for (auto &s : sts)
        ASSERT_TRUE(s->wait_until([](const Record &r) { return r.stats.held == 1; }, kWait));

    // Stopping with open connections and parked replies must neither hang nor leak.
    const uint16_t port = sts[0]->port();
    for (auto &s : sts)
        s->stop();
    for (auto &c : clients)
        EXPECT_TRUE(c->sees_close());

    // A station comes back on its old port, as an instrument that rebooted.
    ASSERT_EQ(sts[0]->start(port), 0);
    Client again(port);
    ASSERT_TRUE(again.ok());
    // Clears the hold set before the stop. A reply parked here would leave the read below waiting
    // until its time limit.
    sts[0]->set_faults(Faults{});
    ASSERT_TRUE(again.send_frame(request(53, 2)));
    EXPECT_EQ(again.read_frames(1).size(), 1u);
}

// A station that calls out serves that connection as it serves accepted ones: it answers requests
// and sends its own.
TEST(SimStationLife, ConnectingOutServesTheConnection)
{
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one at bind, and getsockname then reads it back
    // for connect_out.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len), 0);

    Instrument st("st01", 13);
    st.set_host("127.0.0.3");
    ASSERT_EQ(st.start(), 0);
    // The socket is already listening, so the handshake completes in its backlog and connect_out
    // can return before accept4 runs. The accept below then finds the connection waiting.
    ASSERT_EQ(st.connect_out(ntohs(a.sin_port)), 0);
    sockaddr_in peer{};
    len = sizeof peer;
    auto cl = Client::adopt(accept4(lfd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC));
    // Closing the listener leaves the accepted connection open.
    close(lfd);
    ASSERT_TRUE(cl->ok());
    EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.3")) << "from the station's own address";
    EXPECT_EQ(ntohs(peer.sin_port), st.out_port());
    ASSERT_TRUE(st.wait_open(1, kWait));

    ASSERT_TRUE(cl->send_frame(request(kCodeShell, 3, {Tlv::str(0, "pwd ")})));
    auto got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].frame.response);
    EXPECT_EQ(got[0].frame.index, 3);

    st.send_frame(request(70, 9, {}));
    got = cl->read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].frame.response);
    EXPECT_EQ(got[0].frame.code, 70);

    // Nothing is expected to listen on a port that was just reported free, so the connect is
    // refused and the return value must be non-zero.
    EXPECT_NE(st.connect_out(net_test::free_port(SOCK_STREAM)), 0) << "a refused connect is reported";
}

TEST(SimStationLife, DiscoveryAnswersWithNameAndClass)
{
    // One socket does both jobs: it sends the query and receives the answer, which the station
    // sends to the port number it is given, reply_port.
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const uint16_t reply_port = ntohs(a.sin_port);

    // The second name is longer than the 32-byte field and fills it completely. The class 0x0102
    // has two different bytes, which makes their order visible.
    struct Row {
        std::string name;
        uint16_t cls;
        std::string expect_name;
    } rows[] = {
        {"st01", 13, "st01"},
        {std::string(40, 'n'), 0x0102, std::string(32, 'n')},  // cut to the field, no NUL
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Instrument st(r.name, r.cls);
        ASSERT_EQ(st.start(), 0);
        // Port 0 lets the kernel choose the port for queries, read back below through
        // discovery_port(); the second argument is where answers go.
        ASSERT_EQ(st.start_discovery(0, reply_port), 0);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(st.discovery_port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An empty datagram is a valid UDP message, and sendto returns 0 for it, the number of
        // bytes sent. The station answers although the query has no content.
        ASSERT_EQ(sendto(rx, "", 0, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);

        pollfd p{rx, POLLIN, 0};
        // Waits with a limit first, because the recv below would block for good if no answer came.
        ASSERT_EQ(poll(&p, 1, static_cast<int>(kWait.count())), 1);
        uint8_t buf[64];
        // The buffer is larger than the expected reply. A datagram that is too long would be cut
        // to a buffer of the exact size and pass for a correct one.
        ASSERT_EQ(recv(rx, buf, sizeof buf, 0), static_cast<ssize_t>(kDiscoveryReplySize));
        const size_t n = r.expect_name.size();
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), r.expect_name);
        for (size_t i = n; i < kDiscoveryNameSize; ++i)
            EXPECT_EQ(buf[i], 0) << i;
        // The class follows the name with its low byte first: 0x0102 is sent as 02 01, and 13 as
        // 0D 00.
        EXPECT_EQ(buf[32], r.cls & 0xFF);
        EXPECT_EQ(buf[33], r.cls >> 8);
        EXPECT_EQ(st.snapshot().stats.udp_queries, 1u);
    }
    close(rx);
}
