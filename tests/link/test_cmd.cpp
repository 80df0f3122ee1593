// Command frames: the exact bytes the writer sends through an address, and the reader fed with
// frames from the simulated instrument's own encoder, cut every way, with the faults a serial or
// radio link produces (garbage, broken headers, broken bodies), and its log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/fake_addr.h"
#include "test_util.h"
#include "sim/sim_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSlot = 20;   // a slot no transport uses

// Log lines, for the texts the reader must write.
size_t log_count(const std::string &needle)
{
    return test_util::LogCapture::get().count(needle);
}

// The fixture ties the tests to two process-wide captures: the fake address records what the
// writer sends, and RecvCapture and LogCapture collect what the reader hands over and logs. Tests
// that build frames with cmd_new check the sending side. Those that call cmd_receive on an
// attached item check the reading side, and then collect the result with received() or take().
class CmdTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because the address type, the receive sink and
    // the log sink are global to the process. A test must not install another sink, or the later
    // ones would capture nothing.
    static void SetUpTestSuite()
    {
        fake::register_type(kSlot, "FAKE", DEV_ADDR_PRIO_ETHERNET);
        fake::RecvCapture::instance().install();
        // Static, so the characters behind c_str() stay valid for the whole process, whatever the
        // logger does with the pointer.
        static const std::string dir = ::testing::TempDir() + "vexa_test_cmd_log/";
        clog_set_dir(dir.c_str());
        clog_init(false);
        clog_add_sink("test", &test_util::LogCapture::write, nullptr);
    }
    // Both captures outlive a single test, and the tests compare exact counts, so leftovers from
    // an earlier test would break them.
    void SetUp() override
    {
        fake::RecvCapture::instance().clear();
        test_util::LogCapture::get().clear();
    }
    // Frees entries that a test left behind, for example after a failed ASSERT returned before the
    // cobj_free.
    void TearDown() override { fake::RecvCapture::instance().clear(); }

    // A fresh device (its command index starts at 0) with one connected fake address.
    dev_addr_dev *new_dev(fake::Addr &addr, dev_addr_item **item = nullptr)
    {
        // The test name plus a counter keeps device names distinct, since devices are never
        // removed here. The second device of AddressesAreParsedIndependently is
        // "cmd-AddressesAreParsedIndependently-2". The counter restarts with each test because
        // gtest builds a new fixture object for each one.
        std::string name = std::string("cmd-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "-" + std::to_string(++m_devs);
        dev_addr_dev *dev = dev_addr_mgr_add_own(name.c_str(), DEV_CLASS_INSTRUMENT);
        // Attaching does not connect. The value item held by the layer shares its state with addr,
        // so switching addr to connected afterwards takes effect there too.
        dev_addr_item *it = addr.attach(dev);
        addr.set_connected(true);
        if (item)
            *item = it;
        return dev;
    }

    // What the reader handed over, as the instrument's codec sees it.
    struct Rx {
        dev_addr_dev *dev;
        sim::Frame frame;
        uint32_t items;
    };
    // Drains the capture, so a second call returns only frames that arrived since the first.
    // Header fields are read through the command API, but the body is written out again and
    // decoded by the simulator's codec, so the comparison does not rest on the link's own getters.
    // Each entry is freed once its values are copied, and the result holds no pointer into it.
    static std::vector<Rx> received()
    {
        std::vector<Rx> out;
        for (CObj *o : fake::RecvCapture::instance().take()) {
            cmd_t *c = fake::RecvCapture::cmd_of(o);
            Rx r;
            r.dev = c->dev;
            r.frame.pkt_type = cmd_get_pkt_type(c);
            r.frame.result = c->head.result;
            r.frame.index = cmd_get_idx(c);
            r.frame.response = cmd_is_resp(c);
            r.frame.code = cmd_get_code(c);
            r.frame.reserved = c->head.reserved;
            Bytes body(tlvp_size(c->tlvp));
            tlv_to_data(c->tlvp, body.data());
            r.frame.params_ok = sim::tlv_decode(body.data(), body.size(), &r.frame.params);
            r.items = tlvp_count(c->tlvp);
            out.push_back(std::move(r));
            cobj_free(o);
        }
        return out;
    }

    int m_devs = 0;
};

// Parameters are compared through their encoding, so order, tags, kinds and value bytes must all
// match. The params_ok flag is not compared; callers that care check it themselves.
void expect_same(const sim::Frame &got, const sim::Frame &want)
{
    EXPECT_EQ(got.pkt_type, want.pkt_type);
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(got.response, want.response);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.reserved, want.reserved);
    EXPECT_EQ(sim::tlv_encode(got.params), sim::tlv_encode(want.params));
}

// Four frames that differ where the reader could go wrong: no body, a response with mixed items, a
// body over 255 bytes at the highest index, and a short response. The reserved value 0x0102 has
// two different bytes, so swapping them would show. Other tests pick frames by position, so keep
// the order: 0 has no body, while 1 and 3 have one.
std::vector<sim::Frame> sample_frames()
{
    std::vector<sim::Frame> f(4);
    f[0].code = 53;
    f[0].index = 1;
    f[1].code = 53;
    f[1].index = 2;
    f[1].response = true;
    f[1].result = 3;
    f[1].pkt_type = 5;
    f[1].reserved = 0x0102;
    f[1].params = {sim::Tlv::u16(sim::kTagResult, 0), sim::Tlv::str(0, "hello"), sim::Tlv::f32(7, 2.5f)};
    f[2].code = 59;
    f[2].index = 0xFFFF;
    // The value needs the long length form: tag, 0x82 and two length bytes, then 300 bytes, which
    // makes a body of 304. A reader that hunted for 0xAA inside it would find false frames.
    f[2].params = {sim::Tlv::raw(1, Bytes(300, 0xAA))};  // start bytes inside a body are data
    f[3].code = 1;
    f[3].index = 4;
    f[3].response = true;
    f[3].params = {sim::Tlv::str(0, "ls -l")};
    return f;
}

Bytes concat(const std::vector<sim::Frame> &frames)
{
    Bytes out;
    for (const sim::Frame &f : frames) {
        Bytes b = sim::frame_encode(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Cuts are absolute offsets into the stream in ascending order, not chunk lengths. With cuts {3,
// 16} the calls carry bytes 0 to 2, 3 to 15, and then the rest. Without cuts the stream goes in as
// one call.
void feed(dev_addr_item *item, const Bytes &stream, const std::vector<size_t> &cuts)
{
    size_t pos = 0;
    for (size_t cut : cuts) {
        cmd_receive(item, stream.data() + pos, uint32_t(cut - pos));
        pos = cut;
    }
    if (pos < stream.size())
        cmd_receive(item, stream.data() + pos, uint32_t(stream.size() - pos));
}

// The total itself is left out, so feed() never ends on an empty chunk: every(7, 21) gives 7 and
// 14, and feed() sends the last 7 bytes as the remainder.
std::vector<size_t> every(size_t step, size_t total)
{
    std::vector<size_t> cuts;
    for (size_t c = step; c < total; c += step)
        cuts.push_back(c);
    return cuts;
}

TEST_F(CmdTest, RequestsGoOutByteForByte)
{
    fake::Addr addr(kSlot);
    dev_addr_dev *dev = new_dev(addr);

    cmd_t *a = cmd_new(dev, 53, dev_addr_next_cmd_idx(dev), 60000);
    EXPECT_EQ(cmd_send(a), 0);
    cmd_t *b = cmd_new(dev, 53, dev_addr_next_cmd_idx(dev), 60000);
    cmd_set_u8(b, 3, 1);
    EXPECT_EQ(cmd_send(b), 0);
    EXPECT_EQ(cmd_sizeof(a), 11u);
    EXPECT_EQ(cmd_sizeof(b), 15u);

    // Each checksum is the inverted low byte of a sum. The header's covers the nine bytes after
    // 0xAA: 0x40 + 0x01 + 0x35 = 0x76, inverted 0x89. The second frame's body 03 01 01 adds up to
    // 5, inverted 0xFA. The index and the length go out high byte first, and a frame without a
    // body has no body checksum, hence 11 bytes against 11 + 3 + 1 = 15.
    const std::vector<Bytes> want = {
        {0xAA, 0x40, 0x00, 0x00, 0x01, 0x35, 0x00, 0x00, 0x00, 0x00, 0x89},
        {0xAA, 0x40, 0x00, 0x00, 0x02, 0x35, 0x00, 0x00, 0x00, 0x03, 0x85, 0x03, 0x01, 0x01, 0xFA},
    };
    EXPECT_EQ(addr.writes(), want) << "one transport call per frame";
    cmd_free(a);
    cmd_free(b);
}

TEST_F(CmdTest, ResponseKeepsTheRequestHeaderButFlagResultLengthAndChecksums)
{
    fake::Addr addr(kSlot);
    dev_addr_dev *dev = new_dev(addr);
    cmd_t *req = cmd_new(dev, 53, 0x1234, 1000);
    cmd_set_pkt_type(req, 6);
    cmd_set_u8(req, 3, 1);
    // A peer's request may carry anything in the low bits of its first header byte; the response
    // takes over the packet type only.
    req->head.type |= 0x15;
    // These bits lie below the packet type, which fills the top three bits: type 6 is 6 << 5 =
    // 0xC0. If the response copied the whole byte, it would go out as 0xD5.
    cmd_t *resp = cmd_new_resp(req);
    cmd_set_head_result(resp, 7);
    cmd_set_str(resp, 0, "ok");
    ASSERT_EQ(cmd_send(req), 0);
    ASSERT_EQ(cmd_send(resp), 0);
    ASSERT_EQ(addr.writes().size(), 2u);

    sim::FrameParser parser;
    std::vector<sim::RxFrame> rx;
    // sent() returns a copy each time. Both temporaries live until feed() returns, so the pointer
    // is valid during the call, but it must not be kept beyond it.
    parser.feed(addr.sent().data(), addr.sent().size(), &rx);
    ASSERT_EQ(rx.size(), 2u);
    const sim::Frame &q = rx[0].frame, &r = rx[1].frame;
    EXPECT_EQ(r.pkt_type, 6);
    EXPECT_EQ(addr.writes()[1].at(1), 0xC0) << "header byte 0 of the response";
    EXPECT_EQ(r.index, q.index);
    EXPECT_EQ(r.code, q.code);
    EXPECT_FALSE(q.response);
    EXPECT_TRUE(r.response);
    EXPECT_EQ(r.result, 7);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(resp->dev, dev);
    // The response waits for nothing, so it takes over neither the request's timeout of 1000 ms
    // nor a completion callback.
    EXPECT_EQ(resp->timeout_ms, 0u);
    EXPECT_EQ(resp->done, nullptr);
    cmd_free(req);
    cmd_free(resp);
}

TEST_F(CmdTest, SendFailuresAreReportedAndNothingWrapsTheLengthField)
{
    struct Row {
        const char *name;
        bool connected;
        int transport;          // fake's send result (-1 = accept all)
        uint32_t body;          // bytes of one byte-string item's value
        uint16_t want;
        size_t bytes_on_wire;
    };
    // The length field has 16 bits. A value of 65531 bytes needs a 4-byte item head, which gives a
    // body of exactly 65535; the 11 header bytes and the body checksum add 12 on the wire. One
    // byte more would wrap the length to 0, so that frame must be refused before a single byte
    // leaves. In the partial row the frame has 24 bytes and the transport takes 5. A negative
    // transport result comes back as its positive code.
    const std::vector<Row> rows = {
        {"largest body", true, -1, 65531, 0, 65535 + 12},
        {"body one byte too long", true, -1, 65532, ERR_CMD_LENGTH_ERROR, 0},
        {"no connected address", false, -1, 10, 900, 0},
        {"transport takes part of it", true, 5, 10, ERR_CMD_SEND_FAILED, 5},
        {"transport error code", true, -1506, 10, 1506, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new address per row starts with an empty record, so the byte count below belongs to
        // this row alone.
        fake::Addr addr(kSlot);
        dev_addr_dev *dev = new_dev(addr);
        addr.set_connected(row.connected);
        addr.set_send_result(row.transport);
        cmd_t *c = cmd_new(dev, 30, dev_addr_next_cmd_idx(dev), 0);
        Bytes value(row.body, 0x3C);
        cmd_set_bytes(c, 9, value.data(), row.body);
        EXPECT_EQ(cmd_send(c), row.want);
        EXPECT_EQ(addr.sent().size(), row.bytes_on_wire);
        if (row.want == 0) {
            sim::FrameParser parser;
            std::vector<sim::RxFrame> rx;
            parser.feed(addr.sent().data(), addr.sent().size(), &rx);
            ASSERT_EQ(rx.size(), 1u);
            EXPECT_EQ(rx[0].frame.params.at(0).value, value);
        }
        cmd_free(c);
    }
    // The log is not cleared between rows, so each count covers the whole table. The logged number
    // is the raw send result: a negative code, or the bytes taken when the send was short.
    EXPECT_EQ(log_count("cmd send data failed: -900"), 1u);
    EXPECT_EQ(log_count("cmd send data failed: 5"), 1u);
}

TEST_F(CmdTest, ReaderYieldsTheSameRecordsHoweverTheStreamIsCut)
{
    const std::vector<sim::Frame> frames = sample_frames();
    const Bytes stream = concat(frames);
    const size_t f0 = sim::frame_encode(frames[0]).size(), f1 = sim::frame_encode(frames[1]).size(),
                 f2 = sim::frame_encode(frames[2]).size();
    struct Row {
        std::string name;
        std::vector<size_t> cuts;
    };
    // The cuts aim at the places where the reader must keep state between calls: within a header,
    // within a body, and between a body and its checksum. Chunks of 7 bytes are shorter than the
    // 11-byte header, and chunks of 11 match a frame without a body.
    const std::vector<Row> rows = {
        {"whole", {}},
        {"one byte per chunk", every(1, stream.size())},
        {"two and a half frames, then the rest", {f0 + f1 + f2 / 2}},
        {"cut inside the first header", {3, f0 + 5}},
        {"cut right after the body, before its checksum", {f0 + f1 - 1}},
        {"7-byte chunks", every(7, stream.size())},
        {"11-byte chunks", every(11, stream.size())},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fake::Addr addr(kSlot);
        dev_addr_item *item = nullptr;
        dev_addr_dev *dev = new_dev(addr, &item);
        feed(item, stream, row.cuts);
        std::vector<Rx> rx = received();
        ASSERT_EQ(rx.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rx[i].dev, dev);
            EXPECT_TRUE(rx[i].frame.params_ok);
            expect_same(rx[i].frame, frames[i]);
        }
    }
    // Cutting alone must not look like a fault, so a split good stream leaves no error line.
    EXPECT_EQ(log_count("error"), 0u);
    EXPECT_EQ(log_count("failed"), 0u);
}

// Bodies far longer than a socket read are summed while they are copied: however the stream is
// cut, the good frames come through whole and a byte changed anywhere in a body fails that frame.
TEST_F(CmdTest, LargeBodiesAreCheckedWhereverTheyAreCut)
{
    sim::Frame big;
    big.code = 59;
    big.index = 7;
    big.response = true;
    Bytes data(60 * 1024);
    // The i / 256 term shifts the pattern in each 256-byte block. Without it all blocks would be
    // equal, and a block copied to the wrong place would go unnoticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + i / 256);
    big.params = {sim::Tlv::str(0, "file"), sim::Tlv::raw(1, data), sim::Tlv::u16(sim::kTagResult, 0)};
    const Bytes good = sim::frame_encode(big);
    Bytes bad = good;
    // One flipped bit changes the byte sum by 1, so the checksum is sure to differ. The spot lies
    // deep inside the 60 KiB value, away from the item heads, so the frame length stays right and
    // the next frame still starts where expected.
    bad[CMD_FRAME_MIN + 40000] ^= 0x01;
    Bytes stream = good;
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), good.begin(), good.end());

    struct Row {
        std::string name;
        std::vector<size_t> cuts;
    };
    const std::vector<Row> rows = {
        {"whole", {}},
        {"16 KiB chunks", every(16 * 1024, stream.size())},
        {"4095-byte chunks", every(4095, stream.size())},
        {"each checksum byte alone", {good.size() - 1, good.size(), 2 * good.size() - 1, 2 * good.size(),
                                      3 * good.size() - 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The loop expects exactly one checksum line per row, so lines from the row before must
        // go.
        test_util::LogCapture::get().clear();
        fake::Addr addr(kSlot);
        dev_addr_item *item = nullptr;
        new_dev(addr, &item);
        feed(item, stream, row.cuts);
        std::vector<Rx> rx = received();
        ASSERT_EQ(rx.size(), 2u);
        for (const Rx &r : rx) {
            EXPECT_TRUE(r.frame.params_ok);
            expect_same(r.frame, big);
        }
        EXPECT_EQ(log_count("Cmd Body Check failed, we want:0x"), 1u);
    }
}

TEST_F(CmdTest, AddressesAreParsedIndependently)
{
    std::vector<sim::Frame> frames = sample_frames();
    Bytes one = sim::frame_encode(frames[1]), two = sim::frame_encode(frames[3]);
    fake::Addr a(kSlot), b(kSlot);
    dev_addr_item *ia = nullptr, *ib = nullptr;
    dev_addr_dev *da = new_dev(a, &ia);
    dev_addr_dev *db = new_dev(b, &ib);
    // The first address is left with half a header while the second receives a whole frame. With
    // shared parse state the two would mix. The complete frame is delivered first, which is why db
    // comes before da in the results.
    cmd_receive(ia, one.data(), 6);
    cmd_receive(ib, two.data(), uint32_t(two.size()));
    cmd_receive(ia, one.data() + 6, uint32_t(one.size() - 6));
    std::vector<Rx> rx = received();
    ASSERT_EQ(rx.size(), 2u);
    EXPECT_EQ(rx[0].dev, db);
    expect_same(rx[0].frame, frames[3]);
    EXPECT_EQ(rx[1].dev, da);
    expect_same(rx[1].frame, frames[1]);
}

TEST_F(CmdTest, ReaderResynchronisesAfterEachKindOfFault)
{
    const std::vector<sim::Frame> frames = sample_frames();
    const Bytes good = sim::frame_encode(frames[1]);
    Bytes bad_head = sim::frame_encode(frames[0]);
    // Byte 10 is the header checksum, so the fields stay intact and only the check fails.
    bad_head[10] ^= 0x01;
    // A broken header that holds a whole valid header after its own start byte: the hunt must go on
    // behind the broken header, not inside it (else a phantom code-53 request appears).
    const Bytes bad_head_aa = {0xAA, 0x40, 0xAA, 0x40, 0x00, 0x00, 0x01, 0x35, 0x00, 0x00, 0x00, 0x00, 0x89};
    Bytes bad_body = sim::frame_encode(frames[3]);
    bad_body.back() ^= 0xFF;

    struct Row {
        std::string name;
        Bytes fault;
        size_t start_lines, head_lines, body_lines;
    };
    const std::vector<Row> rows = {
        {"garbage before the start byte", {0x01, 0x02, 0x55}, 1, 0, 0},
        {"bad header checksum", bad_head, 0, 1, 0},
        {"valid header inside a bad one", bad_head_aa, 1, 1, 0},
        {"bad body checksum", bad_body, 0, 0, 1},
    };
    for (const Row &row : rows) {
        // Both ways of feeding must give the same number of log lines; a run of garbage arriving
        // byte by byte still counts as one.
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(row.name + (bytewise ? " (byte per chunk)" : " (one chunk)"));
            {
                test_util::LogCapture::get().clear();
            }
            fake::Addr addr(kSlot);
            dev_addr_item *item = nullptr;
            new_dev(addr, &item);
            Bytes stream = good;
            stream.insert(stream.end(), row.fault.begin(), row.fault.end());
            stream.insert(stream.end(), good.begin(), good.end());
            feed(item, stream, bytewise ? every(1, stream.size()) : std::vector<size_t>{});
            std::vector<Rx> rx = received();
            ASSERT_EQ(rx.size(), 2u) << "the good frames on both sides of the fault, nothing else";
            expect_same(rx[0].frame, frames[1]);
            expect_same(rx[1].frame, frames[1]);
            EXPECT_EQ(log_count("start byte error, we want:0xAA but recv:0x"), row.start_lines);
            EXPECT_EQ(log_count("Cmd Check failed, head size:10 buf left:"), row.head_lines);
            EXPECT_EQ(log_count("Cmd Body Check failed, we want:0x"), row.body_lines);
        }
    }
    // Exact texts with their values.
    {
        test_util::LogCapture::get().clear();
    }
    fake::Addr addr(kSlot);
    dev_addr_item *item = nullptr;
    new_dev(addr, &item);
    Bytes stream = {0x01};
    stream.insert(stream.end(), bad_head.begin(), bad_head.end());
    stream.insert(stream.end(), bad_body.begin(), bad_body.end());
    cmd_receive(item, stream.data(), uint32_t(stream.size()));
    EXPECT_EQ(log_count("start byte error, we want:0xAA but recv:0x01, 1 bytes skipped"), 1u);
    // The "want" value is the checksum computed from the header, which is the byte before the
    // flip, and the "result" is the byte received. The count of bytes left is the whole of
    // bad_body, because everything arrives in one call and the broken header has been consumed.
    char head_line[128];
    snprintf(head_line, sizeof head_line, "Cmd Check failed, head size:10 buf left:%d  we want:0x%02X, but result is 0x%02X",
             int(bad_body.size()), unsigned(bad_head[10] ^ 0x01), unsigned(bad_head[10]));
    EXPECT_EQ(log_count(head_line), 1u) << head_line;
    char body_line[128];
    snprintf(body_line, sizeof body_line, "Cmd Body Check failed, we want:0x%02X, but result is 0x%02X",
             unsigned(bad_body.back() ^ 0xFF), unsigned(bad_body.back()));
    EXPECT_EQ(log_count(body_line), 1u) << body_line;
    EXPECT_EQ(received().size(), 0u);
}

// A long run of garbage is one resynchronisation: one line with the count, however the run is cut
// into chunks, and the frame behind it is delivered.
TEST_F(CmdTest, LongGarbageRunLogsOneLineWithItsLength)
{
    const std::vector<sim::Frame> frames = sample_frames();
    const Bytes good = sim::frame_encode(frames[1]);
    Bytes stream(60000);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = uint8_t(i % 0xAA);  // every value but the start byte
    // The log line names the first skipped byte. 0x5A in place of 0x00 shows that the value was
    // really taken from the start of the run.
    stream[0] = 0x5A;
    stream.insert(stream.end(), good.begin(), good.end());
    // The third set cuts only the first 19 bytes one by one and sends the rest in one piece, so
    // the run's count has to carry over from tiny chunks to a large one.
    for (const std::vector<size_t> &cuts : {std::vector<size_t>{}, every(4096, stream.size()), every(1, 20)}) {
        SCOPED_TRACE(cuts.size());
        test_util::LogCapture::get().clear();
        fake::Addr addr(kSlot);
        dev_addr_item *item = nullptr;
        new_dev(addr, &item);
        feed(item, stream, cuts);
        std::vector<Rx> rx = received();
        ASSERT_EQ(rx.size(), 1u);
        expect_same(rx[0].frame, frames[1]);
        EXPECT_EQ(log_count("start byte error"), 1u);
        EXPECT_EQ(log_count("start byte error, we want:0xAA but recv:0x5A, 60000 bytes skipped"), 1u);
    }
    // A stream that ends inside a run still tells it when the reader starts afresh.
    test_util::LogCapture::get().clear();
    fake::Addr addr(kSlot);
    dev_addr_item *item = nullptr;
    new_dev(addr, &item);
    const Bytes tail = {0x01, 0x02};
    cmd_receive(item, tail.data(), uint32_t(tail.size()));
    // Nothing is logged yet, because the run may go on in the next chunk. Clearing the state ends
    // it and writes the pending count.
    EXPECT_EQ(log_count("start byte error"), 0u);
    cmd_recv_state_clear(&item->rs);
    EXPECT_EQ(log_count("start byte error, we want:0xAA but recv:0x01, 2 bytes skipped"), 1u);
}

TEST_F(CmdTest, MalformedBodiesInGoodFramesStayWithinTheBody)
{
    struct Row {
        const char *name;
        Bytes body;
        uint32_t items;
    };
    // In the first two rows the leading item 01 01 07 survives and the broken one after it is
    // dropped: it claims 0x10 = 16 bytes where none follow, or uses a length of five bytes. The
    // 9-byte scalar is wider than 8 bytes but still counts as one item. In the last row the byte
    // behind "hi" is the body checksum, 0xAC here, so reading on past the value would show in the
    // string.
    const std::vector<Row> rows = {
        {"length past the end", {0x01, 0x01, 0x07, 0x82, 0x10}, 1},
        {"k = 5", {0x01, 0x01, 0x07, 0x82, 0x85, 1, 0, 0, 0, 0}, 1},
        {"9-byte scalar", {0x01, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
        {"string without NUL at the very end", {0x80, 0x02, 'h', 'i'}, 1},
    };
    fake::Addr addr(kSlot);
    dev_addr_item *item = nullptr;
    new_dev(addr, &item);
    sim::Frame head;
    head.code = 53;
    head.response = true;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes frame = sim::frame_encode_body(head, row.body);
        cmd_receive(item, frame.data(), uint32_t(frame.size()));
        std::vector<CObj *> got = fake::RecvCapture::instance().take();
        ASSERT_EQ(got.size(), 1u);
        cmd_t *c = fake::RecvCapture::cmd_of(got[0]);
        // The length in the header counts the body alone, while body_size below includes the
        // checksum byte.
        EXPECT_EQ(c->head.len, row.body.size());
        EXPECT_EQ(tlvp_count(c->tlvp), row.items);
        auto *e = static_cast<cmd_recv_entry *>(got[0]->payload);
        EXPECT_EQ(e->body_size, row.body.size() + 1) << "body and its checksum";
        if (row.body[0] == 0x80) {
            EXPECT_STREQ(cmd_get_str(c, 0, nullptr), "hi");
        }
        cobj_free(got[0]);
    }
}

TEST_F(CmdTest, LoopbackThroughTheWriterAndTheReaderAcrossTheIndexWrap)
{
    fake::Addr out(kSlot), in(kSlot);
    dev_addr_dev *dev = new_dev(out);
    dev_addr_item *rx_item = nullptr;
    new_dev(in, &rx_item);
    // The next index is 0xFFFF, and the one after it is 1: the wrap skips 0.
    dev->cmd_idx = 0xFFFE;
    for (int i = 0; i < 3; ++i) {
        cmd_t *c = cmd_new(dev, 91, dev_addr_next_cmd_idx(dev), 5000);
        cmd_set_s16(c, 1, int16_t(-i));
        // Multiples of 0.25 are exact in binary, so the values can be compared with plain equality
        // after the round trip.
        cmd_set_double(c, 2, i * 0.25);
        cmd_set_str(c, 122, "st07");
        ASSERT_EQ(cmd_send(c), 0);
        cmd_free(c);
    }
    Bytes wire = out.sent();
    cmd_receive(rx_item, wire.data(), uint32_t(wire.size()));
    std::vector<CObj *> got = fake::RecvCapture::instance().take();
    ASSERT_EQ(got.size(), 3u);
    const uint16_t want_idx[] = {0xFFFF, 1, 2};
    for (int i = 0; i < 3; ++i) {
        cmd_t *c = fake::RecvCapture::cmd_of(got[i]);
        EXPECT_EQ(cmd_get_idx(c), want_idx[i]);
        EXPECT_EQ(cmd_get_code(c), 91);
        // The defaults 99, -1 and "" differ from all values sent, so a missing item fails the
        // check instead of passing by chance.
        EXPECT_EQ(cmd_get_s16(c, 1, 99), -i);
        EXPECT_EQ(cmd_get_double(c, 2, -1), i * 0.25);
        EXPECT_STREQ(cmd_get_str(c, 122, ""), "st07");
        cmd_t *copy = cmd_copy(c);
        // The copy has a parameter list of its own, so it and the captured entry are freed
        // separately.
        EXPECT_NE(copy->tlvp, c->tlvp);
        EXPECT_STREQ(cmd_get_str(copy, 122, ""), "st07");
        cmd_free(copy);
        cobj_free(got[i]);
    }
}

}  // namespace
