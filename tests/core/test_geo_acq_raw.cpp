// The raw time-series spool "test.dat": the get-raw reply's checks, the samples as they land in the
// file, a resumed stream, the monitor's reads, a spool that cannot be opened, and a stream from a
// simulated station end to end. Every test runs in a working folder of its own.
#include "core/acq/geo_acq.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/acq/cmd_tx_acq.h"
#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/meas/geo_meas.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "processing/pub_define.h"
#include "sim/sim_acq.h"
#include "live_acq_station.h"

namespace {

using core_test::GeoAcqTest;
using test_util::eventually;

constexpr int kCh = 6;          // both boards
constexpr int kRec = 4 * kCh;   // bytes of one spooled record

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station on the fake transport (requests go out and are never answered) with a test object on
// the 1 kHz board, in a working folder of its own.
struct Rig {
    explicit Rig(const char *base)
        : work("vexa_raw"), st(base), dev(std::make_shared<CDev>(nullptr, st.name())),
          acq(std::make_shared<GeoAcqTest>(dev.get()))
    {
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
    }
    ~Rig()
    {
        acq->StopMonitorRaw();
    }
    long file_size() const { return long(test_util::TempDir::read(work.path(GEO_ACQ_RAW_FILE_NAME)).size()); }
    // The spooled word of a record and channel.
    int32_t spooled(uint32_t rec, int ch) const
    {
        const std::string bytes = test_util::TempDir::read(work.path(GEO_ACQ_RAW_FILE_NAME));
        const size_t at = size_t(rec) * kRec + size_t(ch) * 4;
        if (at + 4 > bytes.size())
            return INT32_MIN;
        return int32_t(byte_order::get_le32(reinterpret_cast<const uint8_t *>(bytes.data()) + at));
    }
    test_util::WorkDir work;
    core_test::FakeDev st;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

// A get-raw reply; a field left at its "absent" value is not sent.
struct Raw {
    int64_t index = -1;
    int64_t start = -1;
    int64_t n = -1;
    int width = -1;
    int ch_num = kCh;
    int64_t total = -1;
    bool samples = true;    // tag 5 with n x ch_num x width bytes ...
    int cut = 0;            // ... less this many
    uint8_t fill = 0;       // every sample byte

    cmd_t *make() const
    {
        cmd_t *c = cmd_new(nullptr, CMD_CODE_ACQ_GET_RAW, 1, 0);
        if (index >= 0)
            cmd_set_u32(c, ACQ_RAW_TAG_INDEX, uint32_t(index));
        if (start >= 0)
            cmd_set_u32(c, ACQ_RAW_TAG_START, uint32_t(start));
        if (n >= 0)
            cmd_set_u32(c, ACQ_RAW_TAG_COUNT, uint32_t(n));
        if (width >= 0)
            cmd_set_u8(c, ACQ_RAW_TAG_WIDTH, uint8_t(width));
        if (ch_num >= 0)
            cmd_set_u8(c, ACQ_RAW_TAG_CH_NUM, uint8_t(ch_num));
        if (total >= 0)
            cmd_set_u32(c, ACQ_RAW_TAG_TOTAL, uint32_t(total));
        if (samples && n > 0 && width > 0) {
            const std::vector<uint8_t> bytes(size_t(n * ch_num * width - cut), fill);
            cmd_set_bytes(c, ACQ_RAW_TAG_SAMPLES, bytes.data(), uint32_t(bytes.size()));
        }
        return c;
    }
    uint16_t into(CGeoAcq &acq) const
    {
        cmd_t *c = make();
        const uint16_t r = acq.GetDataRawFromCmd(c);
        cmd_free(c);
        return r;
    }
};

// n records from index, 3 bytes a sample, every byte fill.
Raw block(uint32_t index, uint32_t n, uint8_t fill = 0x11)
{
    Raw r;
    r.index = index;
    r.start = 0;
    r.n = n;
    r.width = 3;
    r.total = 1000;
    r.fill = fill;
    return r;
}

TEST(GeoAcqRaw, RepliesCheckedBeforeAnythingIsWritten)
{
    struct Row {
        const char *what;
        uint32_t before;   // records accepted first (the next index)
        Raw reply;
        uint16_t result;
        uint32_t next;     // afterwards
        long records;      // in the spool afterwards
    };
    auto r = [](Raw x, auto edit) {
        edit(x);
        return x;
    };
    const Row rows[] = {
        {"the next index", 0, block(0, 64), 0, 64, 64},
        {"another index", 10, block(11, 4), ERR_PARAM_ERROR, 10, 10},
        {"no index", 0, r(block(0, 4), [](Raw &x) { x.index = -1; }), ERR_PARAM_ERROR, 0, 0},
        {"another channel count", 0, r(block(0, 4), [](Raw &x) { x.ch_num = 4; }), ERR_PARAM_ERROR, 0, 0},
        {"width 0", 0, r(block(0, 4), [](Raw &x) { x.width = 0; }), ERR_PARAM_ERROR, 0, 0},
        {"width 5", 0, r(block(0, 4), [](Raw &x) { x.width = 5; }), ERR_PARAM_ERROR, 0, 0},
        {"short samples", 0, r(block(0, 4), [](Raw &x) { x.cut = 1; }), ERR_PARAM_ERROR, 0, 0},
        {"no samples", 0, r(block(0, 4), [](Raw &x) { x.samples = false; }), ERR_PARAM_ERROR, 0, 0},
        {"more than asked", 0, block(0, GEO_ACQ_RAW_PER_REQ + 1), ERR_PARAM_ERROR, 0, 0},
        {"rewind", 64, r(block(64, 0), [](Raw &x) { x.start = 20; }), 0, 20, 64},
        {"start at next", 64, r(block(64, 0), [](Raw &x) { x.start = 64; }), 0, 64, 64},
        {"start above next", 64, r(block(64, 0), [](Raw &x) { x.start = 90; }), 0, 64, 64},
        {"no samples, any width", 0, r(block(0, 0), [](Raw &x) { x.width = 9; x.start = 0; }), 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig("rawchk");
        rig.acq->StartMonitorRaw(true);
        ASSERT_TRUE(rig.acq->IsRawFileOpen());
        if (row.before > 0) {
            ASSERT_EQ(block(0, row.before).into(*rig.acq), 0);
        }
        EXPECT_EQ(row.reply.into(*rig.acq), row.result);
        EXPECT_EQ(rig.acq->GetRawNext(), row.next);
        EXPECT_EQ(rig.file_size(), row.records * kRec);
        // The total is taken once the index matches, also from a reply refused afterwards.
        if (row.reply.index == int64_t(row.before)) {
            EXPECT_EQ(rig.acq->GetRawTotal(), 1000u);
        }
    }
}

TEST(GeoAcqRaw, RewindReadsEveryChannelAgain)
{
    Rig rig("rewind");
    rig.acq->StartMonitorRaw(true);
    ASSERT_EQ(block(0, 64).into(*rig.acq), 0);
    float out[64];
    uint32_t first = 0;
    rig.acq->Lock();
    EXPECT_EQ(rig.acq->ReadRawCh(2, out, 64, &first), 64);
    rig.acq->Unlock();
    Raw rewind = block(64, 0);
    rewind.start = 10;
    ASSERT_EQ(rewind.into(*rig.acq), 0);
    EXPECT_EQ(rig.acq->GetRawStart(), 10u);
    rig.acq->Lock();
    for (uint32_t ch = 0; ch < kCh; ++ch) {
        EXPECT_EQ(rig.acq->ReadRawCh(ch, out, 4, &first), 4);
        EXPECT_EQ(first, 10u) << ch;
    }
    rig.acq->Unlock();
}

TEST(GeoAcqRaw, SamplesSignExtendedFrom24Bits)
{
    struct Row {
        std::vector<uint8_t> bytes;
        int32_t stored;
    } rows[] = {
        {{0xFF, 0xFF, 0x7F}, 8388607},
        {{0x00, 0x00, 0x80}, -8388608},
        {{0x01, 0x00, 0x00}, 1},
        {{0x00, 0x00, 0x80, 0x7F}, -8388608},  // the top byte of a 4-byte sample is dropped
        {{0xFE}, 254},
        {{0xFF, 0xFF}, 65535},
    };
    for (const Row &row : rows) {
        Rig rig("sample");
        rig.acq->StartMonitorRaw(true);
        const int w = int(row.bytes.size());
        // One record: channel 0 is the sample, channel 5 its complement (all bits flipped).
        std::vector<uint8_t> rec(size_t(kCh * w), 0);
        for (int b = 0; b < w; ++b) {
            rec[size_t(b)] = row.bytes[size_t(b)];
            rec[size_t(5 * w + b)] = uint8_t(~row.bytes[size_t(b)]);
        }
        Raw reply = block(0, 1);
        reply.width = w;
        reply.samples = false;
        cmd_t *c = reply.make();
        cmd_set_bytes(c, ACQ_RAW_TAG_SAMPLES, rec.data(), uint32_t(rec.size()));
        EXPECT_EQ(rig.acq->GetDataRawFromCmd(c), 0);
        cmd_free(c);
        EXPECT_EQ(rig.spooled(0, 0), row.stored) << w;
        EXPECT_EQ(rig.spooled(0, 5), PubInt24FromBytes(reinterpret_cast<const char *>(&rec[size_t(5 * w)]), w));
        EXPECT_EQ(rig.spooled(0, 1), 0);
        // The monitor reads the count back as volts.
        float v = 0;
        uint32_t first = 99;
        rig.acq->Lock();
        EXPECT_EQ(rig.acq->ReadRawCh(0, &v, 1, &first), 1);
        rig.acq->Unlock();
        EXPECT_FLOAT_EQ(v, float(row.stored) * 2.98e-7f);
        EXPECT_EQ(first, 0u);
    }
}

TEST(GeoAcqRaw, ResumedStreamLandsAtItsRecords)
{
    Rig rig("resume");
    rig.acq->StartMonitorRaw(true);
    ASSERT_EQ(block(0, 64, 0x01).into(*rig.acq), 0);
    rig.acq->StopMonitorRaw();
    EXPECT_FALSE(rig.acq->IsRawFileOpen());
    EXPECT_EQ(rig.file_size(), 64 * kRec);

    rig.acq->SetRawStart(32);
    rig.acq->StartMonitorRaw(false);
    ASSERT_EQ(block(32, 64, 0x02).into(*rig.acq), 0);
    EXPECT_EQ(rig.acq->GetRawNext(), 96u);
    EXPECT_EQ(rig.file_size(), 96 * kRec);
    EXPECT_EQ(rig.spooled(31, 3), 0x010101);
    EXPECT_EQ(rig.spooled(32, 3), 0x020202);
    EXPECT_EQ(rig.spooled(95, 3), 0x020202);

    // A new stream starts from an empty spool, and records before its start read as zeros.
    rig.acq->StopMonitorRaw();
    rig.acq->SetRawStart(10);
    rig.acq->StartMonitorRaw(true);
    EXPECT_EQ(rig.file_size(), 0);
    ASSERT_EQ(block(10, 2, 0x03).into(*rig.acq), 0);
    EXPECT_EQ(rig.file_size(), 12 * kRec);
    EXPECT_EQ(rig.spooled(9, 0), 0);
    EXPECT_EQ(rig.spooled(10, 0), 0x030303);
}

// Two stations' streams in one working folder: the spool has one name, so while one stream holds
// it the other neither truncates it nor writes into it, new or resumed; a stop, or the holder's
// object dropped by a rebuild, frees it for the other.
TEST(GeoAcqRaw, OneStreamAtATimeHoldsTheSpool)
{
    Rig a("spool-a");
    core_test::FakeDev st_b("spool-b");
    const auto dev_b = std::make_shared<CDev>(nullptr, st_b.name());
    auto b = std::make_shared<GeoAcqTest>(dev_b.get());
    b->SetBoard(std::make_shared<CBoardAd1282>(), 2);
    // Whatever fails below, the spool is left free for the next test.
    const std::shared_ptr<void> stop_b(nullptr, [&b](void *) {
        if (b)
            b->StopMonitorRaw();
    });

    ASSERT_EQ(a.acq->StartMonitorRaw(true), 0);
    ASSERT_EQ(block(0, 4, 0x01).into(*a.acq), 0);
    for (const bool new_stream : {true, false}) {
        EXPECT_EQ(b->StartMonitorRaw(new_stream), ERR_ACQ_ALREADY_START) << new_stream;
        EXPECT_FALSE(b->IsRawFileOpen());
        EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(st_b.name()))) << "a refused stream asks nothing";
    }
    ASSERT_EQ(block(0, 2, 0x0B).into(*b), 0);
    b->StopMonitorRaw();  // the refused one's stop leaves the holder alone
    ASSERT_EQ(block(4, 4, 0x02).into(*a.acq), 0);
    EXPECT_EQ(a.file_size(), 8 * kRec);
    EXPECT_EQ(a.spooled(0, 0), 0x010101) << "truncated or written by the refused stream";
    EXPECT_EQ(a.spooled(7, 5), 0x020202);

    a.acq->StopMonitorRaw();
    ASSERT_EQ(b->StartMonitorRaw(true), 0);
    EXPECT_EQ(a.file_size(), 0);
    EXPECT_EQ(a.acq->StartMonitorRaw(false), ERR_ACQ_ALREADY_START);
    EXPECT_FALSE(a.acq->IsRawFileOpen());
    ASSERT_EQ(block(0, 1, 0x0B).into(*b), 0);
    ASSERT_EQ(block(8, 1, 0x01).into(*a.acq), 0);
    EXPECT_EQ(a.spooled(0, 0), 0x0B0B0B);
    EXPECT_EQ(a.file_size(), 1 * kRec);

    b->ClearDevCmds();
    const std::weak_ptr<GeoAcqTest> gone = b;
    b.reset();  // as a rebuild drops it: its commands cancelled first
    // The command cancelled in its send lets go of it when the send has ended.
    ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    // (Its own get raw may still be ending its send from the first stream: the spool is what counts.)
    EXPECT_NE(a.acq->StartMonitorRaw(true), ERR_ACQ_ALREADY_START) << "a dropped object kept the spool";
    EXPECT_TRUE(a.acq->IsRawFileOpen());
}

TEST(GeoAcqRaw, ResumeWithoutASpoolMakesOne)
{
    Rig rig("resnew");
    rig.acq->StartMonitorRaw(false);
    EXPECT_TRUE(rig.acq->IsRawFileOpen());
    ASSERT_EQ(block(0, 3).into(*rig.acq), 0);
    EXPECT_EQ(rig.file_size(), 3 * kRec);
}

TEST(GeoAcqRaw, MonitorReadsFromItsPosition)
{
    Rig rig("read");
    // 2400 bytes: 100 records, record k holding k on every channel.
    std::string bytes;
    for (uint32_t k = 0; k < 100; ++k) {
        for (int ch = 0; ch < kCh; ++ch) {
            uint8_t w[4];
            byte_order::put_le32(w, k);
            bytes.append(reinterpret_cast<const char *>(w), 4);
        }
    }
    ASSERT_EQ(bytes.size(), 2400u);
    rig.work.write(GEO_ACQ_RAW_FILE_NAME, bytes);

    float out[64];
    uint32_t first = 77;
    rig.acq->Lock();
    EXPECT_EQ(rig.acq->ReadRawCh(1, out, 64, &first), 0) << "no spool open";
    EXPECT_EQ(first, 77u);
    rig.acq->Unlock();

    rig.acq->StartMonitorRaw(false);
    rig.acq->ResetRawChPos(80);
    rig.acq->Lock();
    EXPECT_EQ(rig.acq->ReadRawCh(1, out, 64, &first), 20);
    EXPECT_EQ(first, 80u);
    EXPECT_FLOAT_EQ(out[0], PubAdcToVolt(80));
    EXPECT_FLOAT_EQ(out[19], PubAdcToVolt(99));
    // At the end: nothing, the position reported as first.
    EXPECT_EQ(rig.acq->ReadRawCh(1, out, 64, &first), 0);
    EXPECT_EQ(first, 100u);
    // Another channel keeps its own position.
    EXPECT_EQ(rig.acq->ReadRawCh(2, out, 5, &first), 5);
    EXPECT_EQ(first, 80u);
    rig.acq->Unlock();

    // Past the end.
    rig.acq->ResetRawChPos(150);
    rig.acq->Lock();
    EXPECT_EQ(rig.acq->ReadRawCh(1, out, 64, &first), 0);
    EXPECT_EQ(first, 150u);
    rig.acq->Unlock();
    // A record written meanwhile is seen by the next read.
    rig.acq->SetRawStart(100);
    ASSERT_EQ(block(100, 1).into(*rig.acq), 0);
    rig.acq->Lock();
    EXPECT_EQ(rig.acq->ReadRawCh(4, out, 64, &first), 1);
    EXPECT_EQ(first, 100u);
    rig.acq->Unlock();
}

TEST(GeoAcqRaw, SpoolThatCannotBeOpened)
{
    Rig rig("nofile");
    // A folder in its place (permissions stop nothing for root).
    ASSERT_EQ(mkdir(rig.work.path(GEO_ACQ_RAW_FILE_NAME).c_str(), 0700), 0);
    for (bool new_stream : {true, false}) {
        const size_t before = test_util::LogCapture::get().count("test.dat(mode:");
        rig.acq->StartMonitorRaw(new_stream);
        EXPECT_FALSE(rig.acq->IsRawFileOpen());
        EXPECT_EQ(test_util::LogCapture::get().count("test.dat(mode:"), before + 1) << new_stream;
        EXPECT_EQ(block(0, 8).into(*rig.acq), 0);
        EXPECT_EQ(rig.acq->GetRawNext(), 0u) << "the stream asks again for what it did not keep";
        float out[8];
        uint32_t first = 5;
        rig.acq->Lock();
        EXPECT_EQ(rig.acq->ReadRawCh(0, out, 8, &first), 0);
        rig.acq->Unlock();
        EXPECT_EQ(first, 5u);
        rig.acq->StopMonitorRaw();
    }
}

TEST(GeoAcqRaw, ALinkAtTheSpoolIsNeverWrittenThrough)
{
    Rig rig("link");
    const std::string victim = rig.work.path("victim");
    rig.work.write("victim", "keep me");
    for (bool new_stream : {true, false}) {
        SCOPED_TRACE(new_stream);
        ::unlink(rig.work.path(GEO_ACQ_RAW_FILE_NAME).c_str());
        ASSERT_EQ(symlink(victim.c_str(), rig.work.path(GEO_ACQ_RAW_FILE_NAME).c_str()), 0);
        rig.acq->SetRawStart(0);
        rig.acq->StartMonitorRaw(new_stream);
        ASSERT_TRUE(rig.acq->IsRawFileOpen());
        ASSERT_EQ(block(0, 4).into(*rig.acq), 0);
        rig.acq->StopMonitorRaw();
        EXPECT_EQ(test_util::TempDir::read(victim), "keep me");
        struct stat st;
        ASSERT_EQ(lstat(rig.work.path(GEO_ACQ_RAW_FILE_NAME).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(rig.file_size(), 4 * kRec);
    }
}

// ---- End to end: a discovered simulated station streams, the centre spools ----

TEST(GeoAcqRawLive, StreamSpooledUntilStopped)
{
    test_util::WorkDir work("vexa_raw_live");
    core_test::LiveAcqStation live("raw");
    sim::AcqStation &sim_acq = live.acq_sim;
    sim::RawScript script;
    script.total = 150;
    sim_acq.set_raw(script);
    ASSERT_TRUE(live.found());
    GeoAcqTest *acq = live.acq.get();

    EXPECT_EQ(acq->StartMonitorRaw(true), 0);
    ASSERT_TRUE(eventually([&] { return acq->GetRawNext() == 150; }));
    EXPECT_EQ(acq->GetRawTotal(), 150u);
    // At the end the station answers with no samples and the stream keeps asking.
    const int asked = sim_acq.raw_requests();
    ASSERT_TRUE(eventually([&] { return sim_acq.raw_requests() > asked + 2; }));
    float out[GEO_ACQ_RAW_PER_REQ];
    uint32_t first = 0;
    for (uint32_t ch = 0; ch < kCh; ++ch) {
        acq->Lock();
        const int n = acq->ReadRawCh(ch, out, GEO_ACQ_RAW_PER_REQ, &first);
        acq->Unlock();
        ASSERT_EQ(n, GEO_ACQ_RAW_PER_REQ);
        for (int i = 0; i < n; ++i)
            ASSERT_FLOAT_EQ(out[i], PubAdcToVolt(sim::raw_sample(uint32_t(i), int(ch)))) << ch << " " << i;
    }

    // The station restarts lower down: the stream follows and spools those records again.
    script.restart_at = 100;
    sim_acq.set_raw(script);
    ASSERT_TRUE(eventually([&] { return acq->GetRawStart() == 100; }));
    ASSERT_TRUE(eventually([&] { return acq->GetRawNext() == 150; }));

    acq->StopMonitorRaw();
    EXPECT_FALSE(acq->IsRawFileOpen());
    ASSERT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(live.st.name)); }));
    const int after_stop = sim_acq.raw_requests();
    EXPECT_EQ(test_util::TempDir::read(work.path(GEO_ACQ_RAW_FILE_NAME)).size(), size_t(150 * kRec));
    // Nothing asks any more (a request whose send had begun at the stop may still arrive).
    EXPECT_FALSE(eventually([&] { return sim_acq.raw_requests() > after_stop + 1; }, std::chrono::milliseconds(300)));
}

// A station streaming at 150 Hz with four seconds held: the stream catches up without pausing, then
// asks about once per request's worth of new samples instead of after every reply, and a paused
// stream holds back no other command to the station.
TEST(GeoAcqRawLive, CaughtUpStreamKeepsPace)
{
    constexpr uint32_t kRate = 150;
    constexpr uint32_t kHeld = 4 * kRate;
    constexpr auto kWindow = std::chrono::milliseconds(2000);
    test_util::WorkDir work("vexa_raw_pace");
    core_test::LiveAcqStation live("rawpace");
    sim::AcqStation &sim_acq = live.acq_sim;
    sim::RawScript script;
    script.total = kHeld;
    script.rate_hz = kRate;
    sim_acq.set_raw(script);
    ASSERT_TRUE(live.found());
    GeoAcqTest *acq = live.acq.get();
    acq->raw_rate = kRate;
    const uint32_t pause = CGeoAcq::GetRawPauseFor(kRate);
    EXPECT_EQ(pause, uint32_t(GEO_ACQ_RAW_PAUSE_MAX_MS));
    EXPECT_EQ(CGeoAcq::GetRawPauseFor(2400), 26u);
    EXPECT_EQ(CGeoAcq::GetRawPauseFor(0), uint32_t(GEO_ACQ_RAW_PAUSE_MIN_MS));
    EXPECT_EQ(CGeoAcq::GetRawPauseFor(48000), uint32_t(GEO_ACQ_RAW_PAUSE_MIN_MS));

    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(acq->StartMonitorRaw(true), 0);
    // Behind the live edge every reply is followed at once: ten full requests take nowhere near
    // ten pauses.
    ASSERT_TRUE(eventually([&] { return acq->GetRawNext() >= kHeld; }));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(pause * kHeld / GEO_ACQ_RAW_PER_REQ / 2));

    // Another command to the station, queued behind the paused stream on its own job, leaves
    // before the stream asks again. Each try starts as the station takes one of the stream's
    // requests. A try whose command the job's thread took up only after the pause had passed (a
    // loaded machine) is made again; a stream that held back the commands behind it loses every try.
    bool ahead = false;
    for (int tries = 0; tries < 5 && !ahead; ++tries) {
        const int before = sim_acq.raw_requests();
        ASSERT_TRUE(eventually([&] { return sim_acq.raw_requests() > before; }));
        const int raw_at_queue = sim_acq.raw_requests();
        auto info = std::make_shared<CCmdTxGetInfo>(live.dev);
        info->SetParamS8(GET_INFO_TAG_STATUS, 1);
        g_job_geo_acq->AddCmd(info, true);
        ASSERT_EQ(info->Wait(int(test_util::kWait.count())), CMD_WAIT_OK);
        // The stream's requests the station had taken when the command came.
        int raw_seen = 0, raw_before_info = -1;
        for (const sim::Request &r : live.st.inst.snapshot().requests) {
            if (r.frame.code == sim::kCodeGetRaw)
                ++raw_seen;
            else if (r.frame.code == CMD_CODE_GET_INFO)
                raw_before_info = raw_seen;
        }
        ahead = raw_before_info == raw_at_queue;
    }
    EXPECT_TRUE(ahead) << "the command waited for the stream's pause";

    const int asked = sim_acq.raw_requests();
    const uint32_t from = acq->GetRawNext();
    const auto window_start = std::chrono::steady_clock::now();
    // A rate is counted over a span of time: the window is the measurement itself.
    std::this_thread::sleep_until(window_start + kWindow);
    const int requests = sim_acq.raw_requests() - asked;
    const uint32_t fetched = acq->GetRawNext() - from;
    // The stream kept up: at the stream rate, and it reaches the station's edge within a request's
    // worth (looked at when its replies come in, not at an instant a loaded machine may have
    // stalled the stream's threads).
    EXPECT_GE(fetched, kRate * 3 / 2) << "fetched " << fetched;
    EXPECT_TRUE(eventually([&] { return acq->GetRawNext() + GEO_ACQ_RAW_PER_REQ >= sim_acq.raw().total; }))
        << acq->GetRawNext() << " of " << sim_acq.raw().total;
    // About one request a pause (every reply at once would be thousands).
    EXPECT_LE(requests, int(kWindow.count() / pause) + 2) << requests << " requests for " << fetched << " samples";
    EXPECT_GE(requests, 2);
    acq->StopMonitorRaw();
    ASSERT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(live.st.name)); }));
    const int after_stop = sim_acq.raw_requests();
    EXPECT_FALSE(eventually([&] { return sim_acq.raw_requests() > after_stop + 1; }, std::chrono::milliseconds(3 * pause)));
}

// The presses of a method clear the "geo acq" job and a stop clears the station's commands: the
// monitor's stream is left out of both and keeps asking, so the monitor stays live across a start and
// a stop; only the station's whole clear (the monitor's own stop) ends it.
TEST(GeoAcqRawLive, AJobClearAndAStopLeaveTheStream)
{
    test_util::WorkDir work("vexa_raw_press");
    core_test::LiveAcqStation live("rawpress");
    sim::AcqStation &sim_acq = live.acq_sim;
    sim::RawScript script;
    script.total = 100;
    script.rate_hz = 2000;
    sim_acq.set_raw(script);
    ASSERT_TRUE(live.found());
    GeoAcqTest *acq = live.acq.get();
    EXPECT_FALSE(acq->IsMonitorRawLive());
    ASSERT_EQ(acq->StartMonitorRaw(true), 0);
    const auto keeps_asking = [&] {
        const int asked = sim_acq.raw_requests();
        return eventually([&] { return sim_acq.raw_requests() >= asked + 3; }) && acq->IsMonitorRawLive();
    };
    ASSERT_TRUE(keeps_asking());
    // A poll beside the stream ends with the clear (or, if it had already left, with its reply).
    ASSERT_EQ(acq->SendGetRet(false), 0);
    ClearGeoAcqJob();
    EXPECT_TRUE(eventually([&] { return !acq->IsGetRetPending(); }));
    EXPECT_TRUE(keeps_asking()) << "after the job's clear";
    ASSERT_EQ(acq->Stop(true), 0);
    EXPECT_EQ(live.received(CMD_CODE_TASK_STOP), 1u);
    EXPECT_TRUE(keeps_asking()) << "after the stop";
    acq->ClearDevCmds();
    // The removed stream ends on the job's thread.
    EXPECT_TRUE(eventually([&] { return !acq->IsMonitorRawLive(); }));
    const int after = sim_acq.raw_requests();
    EXPECT_FALSE(eventually([&] { return sim_acq.raw_requests() > after + 1; }, std::chrono::milliseconds(300)));
    acq->StopMonitorRaw();
}

TEST(GeoAcqRawLive, StreamOfAnotherChannelCountEnds)
{
    test_util::WorkDir work("vexa_raw_bad");
    core_test::LiveAcqStation live("rawbad");
    sim::AcqStation &sim_acq = live.acq_sim;
    sim::RawScript script;
    script.total = 500;
    script.ch_num = 4;
    sim_acq.set_raw(script);
    ASSERT_TRUE(live.found());
    GeoAcqTest *acq = live.acq.get();

    // The reply is held, so the stream is seen live before the refusal can end it on the job's
    // thread.
    live.hold(true);
    EXPECT_EQ(acq->StartMonitorRaw(true), 0);
    EXPECT_TRUE(acq->IsMonitorRawLive());
    ASSERT_TRUE(eventually([&] { return sim_acq.raw_requests() == 1; }));
    EXPECT_TRUE(acq->IsMonitorRawLive());
    live.hold(false);
    // Refused: the command is not queued again, the spool stays open and empty.
    ASSERT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(live.st.name)); }));
    EXPECT_FALSE(acq->IsMonitorRawLive()) << "a monitor would show an ended stream as live";
    EXPECT_EQ(sim_acq.raw_requests(), 1);
    EXPECT_EQ(acq->GetRawNext(), 0u);
    EXPECT_TRUE(acq->IsRawFileOpen());
    EXPECT_EQ(test_util::TempDir::read(work.path(GEO_ACQ_RAW_FILE_NAME)).size(), 0u);
    acq->StopMonitorRaw();
}

}  // namespace
