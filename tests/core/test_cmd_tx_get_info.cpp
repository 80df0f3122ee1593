// "get info" against stations found by discovery: what a reply stores into the station's record, when
// the station builds, rebuilds and follows the reported method, the spectrum block mask and its bound,
// and the until-idle timer job polling stations with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/job.h"
#include "core/job_timer.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "sim/sim_info.h"
#include "core/sim_station.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using core_test::DiscoveredStation;
using sim::InfoReply;
using sim::Tlv;
using test_util::eventually;
using test_util::kWait;
using test_util::LogCapture;

const uint8_t kAllBlocks[] = {GET_INFO_TAG_SYS, GET_INFO_TAG_GPS, GET_INFO_TAG_VER, GET_INFO_TAG_CFG,
                              GET_INFO_TAG_STATUS};

template <class Block> Bytes bytes_of(const Block &b)
{
    return Bytes(b.bytes, b.bytes + Block::kSize);
}

Bytes blob_bytes(const DevBlob &b)
{
    return b.len != 0 && b.data ? Bytes(b.data, b.data + b.len) : Bytes();
}

// A reply with every block set from named fields: the station offers the four measuring methods on
// both boards, is set to `method` and idle.
InfoReply full_reply(int32_t method = 0, uint32_t method_mask = 0x0F)
{
    InfoReply r;
    sim::SysBlock sys;
    sys.voltage = 12.5f;
    sys.temperature = 31.0f;
    sim::GpsBlock gps;
    gps.latitude = 3030.5;
    gps.flags = 0x2B;
    sim::VerBlock ver;
    ver.soft = {{2, 0, 1}};
    ver.kernel = {{4, 19, 0}};
    ver.build_time = 1700000000;
    sim::CfgBlock cfg;
    cfg.board_mask = 3;
    cfg.method_mask = method_mask;
    sim::StatusBlock st;
    st.method = method;
    st.task_type = 2;
    r.blocks[GET_INFO_TAG_SYS] = sys.bytes();
    r.blocks[GET_INFO_TAG_GPS] = gps.bytes();
    r.blocks[GET_INFO_TAG_VER] = ver.bytes();
    r.blocks[GET_INFO_TAG_CFG] = cfg.bytes();
    r.blocks[GET_INFO_TAG_STATUS] = st.bytes();
    return r;
}

class GetInfoTest : public ::testing::Test {
protected:
    static constexpr int kStations = 5;

    static void SetUpTestSuite()
    {
        core_test::start_tcp_library("vexa_get_info_log");
        // Once per program: every suite of the fixture comes here.
        static const bool captured = clog_add_sink("capture", &LogCapture::write, nullptr) != nullptr;
        EXPECT_TRUE(captured);
        s_ports = core_test::DiscoveryPorts::free();
        for (int i = 0; i < kStations; ++i)
            s_sts.push_back(new DiscoveredStation("info", s_ports));
        s_discovery = new core_test::Discovery(s_ports);
        for (DiscoveredStation *st : s_sts)
            ASSERT_NE(st->wait_found(), nullptr) << st->name;
        s_job = new CJob("get info test", nullptr, 10);
        s_job->Start(false);
    }
    static void TearDownTestSuite()
    {
        delete s_job;
        delete s_discovery;
        for (DiscoveredStation *st : s_sts)
            delete st;
        s_sts.clear();
    }
    void SetUp() override
    {
        // Each test starts from stations that answer everything at once and a new station object.
        for (DiscoveredStation *st : s_sts) {
            st->inst.set_info_reply(InfoReply());
            st->inst.set_faults(sim::Faults());
            st->inst.set_handler(sim::kCodeGetInfo, {});
            st->inst.clear_record();
            m_devs.push_back(std::make_shared<CDev>(nullptr, st->name));
        }
    }
    void TearDown() override
    {
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }

    DiscoveredStation &st(int i) { return *s_sts[size_t(i)]; }
    CDevPtr dev(int i) { return m_devs[size_t(i)]; }

    // Station i answers with reply to a request for the given blocks; the finished command.
    std::shared_ptr<CCmdTxGetInfo> ask(int i, const InfoReply &reply, std::vector<uint8_t> tags = {})
    {
        if (tags.empty())
            tags.assign(std::begin(kAllBlocks), std::end(kAllBlocks));
        st(i).inst.set_info_reply(reply);
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev(i));
        for (uint8_t t : tags)
            cmd->SetParamS8(t, GET_INFO_FLAG_ASK);
        s_job->AddCmd(cmd, true);
        EXPECT_NE(cmd->Wait(int(kWait.count())), CMD_WAIT_TIMEOUT);
        return cmd;
    }

    static inline core_test::DiscoveryPorts s_ports;
    static inline std::vector<DiscoveredStation *> s_sts;
    static inline core_test::Discovery *s_discovery = nullptr;
    static inline CJob *s_job = nullptr;
    std::vector<CDevPtr> m_devs;
};

TEST_F(GetInfoTest, CompatibleReplyStoresEveryBlockAndBuilds)
{
    const InfoReply r = full_reply(2);
    auto cmd = ask(0, r);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    CDevInfo &info = *dev(0)->m_info;
    EXPECT_EQ(bytes_of(info.GetSysInfo()), r.blocks.at(GET_INFO_TAG_SYS));
    EXPECT_EQ(bytes_of(info.GetGpsInfo()), r.blocks.at(GET_INFO_TAG_GPS));
    EXPECT_EQ(bytes_of(info.GetVerInfo()), r.blocks.at(GET_INFO_TAG_VER));
    EXPECT_EQ(bytes_of(info.GetCfgInfo()), r.blocks.at(GET_INFO_TAG_CFG));
    EXPECT_EQ(bytes_of(info.GetStatus()), r.blocks.at(GET_INFO_TAG_STATUS));
    EXPECT_TRUE(info.m_sys_valid && info.m_gps_valid && info.m_ver_valid && info.m_cfg_valid && info.m_status_valid);
    // Built from the masks of the same reply, then set to the method it reports.
    EXPECT_TRUE(dev(0)->IsBuilt());
    EXPECT_EQ(dev(0)->GetGeoType(), 2);
    EXPECT_EQ(dev(0)->GetGeoAcqCurrent(), dev(0)->GetGeoAcq(2));
    // The request asked for exactly the blocks wanted, as one-byte flags.
    const sim::Request req = st(0).inst.snapshot().requests.back();
    for (uint8_t t : kAllBlocks)
        EXPECT_EQ(req.frame.find(t) ? req.frame.find(t)->as_u8() : 0, 1) << int(t);
}

TEST_F(GetInfoTest, IncompatibleInstrumentGetsOnlyVersionErrorAndAlarm)
{
    struct Row {
        const char *what;
        bool send_proto;
        uint16_t proto;
        uint16_t stored_proto;
    } rows[] = {
        {"version 7", true, 7, 7},
        {"no version", false, 0, 0},
    };
    int i = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ask(i, full_reply(0));
        CDevInfo &info = *dev(i)->m_info;
        const Bytes sys = bytes_of(info.GetSysInfo()), gps = bytes_of(info.GetGpsInfo());
        const Bytes ver = bytes_of(info.GetVerInfo()), cfg = bytes_of(info.GetCfgInfo());
        const Bytes status = bytes_of(info.GetStatus());
        const CGeoAcqPtr sip = dev(i)->GetGeoAcq(2);
        ASSERT_TRUE(sip);

        // Every block new, the configuration with other masks, the method changed.
        InfoReply r = full_reply(2, 0x04);
        r.send_proto = row.send_proto;
        r.proto = row.proto;
        r.soft = {{9, 8, 7}};
        for (auto &b : r.blocks)
            std::fill(b.second.begin(), b.second.end(), 0x5A);
        r.extra = {Tlv::u32(GET_INFO_TAG_BLOB_METHOD, 2), Tlv::u32(GET_INFO_TAG_BLOB_LEN, 2),
                   Tlv::raw(GET_INFO_TAG_BLOB_DATA, {1, 2})};
        auto cmd = ask(i, r);
        // Not a failure of the command.
        EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
        EXPECT_EQ(cmd->GetErrCode(), 0);

        Bytes want_ver = ver;
        want_ver[0] = uint8_t(row.stored_proto);
        want_ver[1] = uint8_t(row.stored_proto >> 8);
        want_ver[2] = 9, want_ver[3] = 8, want_ver[4] = 7;
        EXPECT_EQ(bytes_of(info.GetVerInfo()), want_ver);
        const sim::StatusBlock got = sim::StatusBlock::parse(bytes_of(info.GetStatus()));
        EXPECT_EQ(got.error, ERR_SOFT_NOT_COMPATIBLE);
        EXPECT_EQ(got.alarm, 1u << 26);
        sim::StatusBlock want = sim::StatusBlock::parse(status);
        want.error = got.error;
        want.alarm = got.alarm;
        EXPECT_EQ(bytes_of(info.GetStatus()), want.bytes());
        EXPECT_EQ(bytes_of(info.GetSysInfo()), sys);
        EXPECT_EQ(bytes_of(info.GetGpsInfo()), gps);
        EXPECT_EQ(bytes_of(info.GetCfgInfo()), cfg);
        // No rebuild, no method switch, and the mask is not read either.
        EXPECT_EQ(dev(i)->GetGeoAcq(2), sip);
        EXPECT_EQ(dev(i)->GetGeoType(), 0);
        DevBlob blob = info.GetBlob();
        EXPECT_EQ(blob.method, uint32_t(GEO_NONE));
        DevBlobFree(&blob);
        ++i;
    }
}

TEST_F(GetInfoTest, ReportedMethodIsFollowedOnlyByABuiltStation)
{
    struct Row {
        const char *what;
        bool built;
        int32_t current;   // set through a report first
        bool switching;    // the station is being switched into method 3 meanwhile
        int32_t reported;
        int want;
    } rows[] = {
        {"method 2 on a built station at 0", true, 0, false, 2, 2},
        {"method 6 leaves it", true, 0, false, 6, 0},
        {"no method (-1) leaves it", true, 0, false, -1, 0},
        {"before any configuration block", false, -1, false, 2, GEO_NONE},
        {"a station being switched keeps the switch's method", true, 0, true, 0, GEO_CSAMT},
    };
    ASSERT_LE(std::size(rows), size_t(kStations));
    int i = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.built) {
            ask(i, full_reply(row.current));
            ASSERT_EQ(dev(i)->GetGeoType(), row.current);
        }
        if (row.switching) {
            dev(i)->SetSwitching(true);
            dev(i)->SetGeoType(GEO_CSAMT);
        }
        sim::StatusBlock s;
        s.method = row.reported;
        InfoReply r;
        r.blocks[GET_INFO_TAG_STATUS] = s.bytes();
        ask(i, r, {GET_INFO_TAG_STATUS});
        EXPECT_EQ(dev(i)->GetGeoType(), row.want);
        EXPECT_EQ(dev(i)->m_info->GetStatus().Method(), row.reported);
        if (row.switching) {
            EXPECT_EQ(dev(i)->GetGeoAcqCurrent().get(), dev(i)->GetGeoAcq(GEO_CSAMT).get());
            // Once the mark is gone the station follows its reports again.
            dev(i)->SetSwitching(false);
            ask(i, r, {GET_INFO_TAG_STATUS});
            EXPECT_EQ(dev(i)->GetGeoType(), row.reported);
        }
        ++i;
    }
}

TEST_F(GetInfoTest, ConfigurationRebuildsOnlyWhenItsMasksChange)
{
    ask(0, full_reply(0));
    const CGeoAcqPtr kel = dev(0)->GetGeoAcq(0), sip = dev(0)->GetGeoAcq(2);
    ASSERT_TRUE(kel && sip);
    ask(0, full_reply(0));
    EXPECT_EQ(dev(0)->GetGeoAcq(0), kel);
    EXPECT_EQ(dev(0)->GetGeoAcq(2), sip);

    ask(0, full_reply(0, 0x05));  // AMT and SIP only
    EXPECT_NE(dev(0)->GetGeoAcq(2), sip);
    EXPECT_TRUE(dev(0)->GetGeoAcq(2));
    EXPECT_FALSE(dev(0)->GetGeoAcq(1));
    // The object the test still holds stays usable.
    EXPECT_EQ(sip->GetDev(), dev(0));
}

TEST_F(GetInfoTest, ShortBlocksAreZeroFilledAndLongOnesCut)
{
    sim::StatusBlock s;
    s.method = 3;
    s.job_state = 2;
    Bytes status = s.bytes();
    status.resize(21);  // up to and with the job state
    sim::SysBlock y;
    y.humidity = 0.5f;
    Bytes sys = y.bytes();
    sys.insert(sys.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    InfoReply r;
    r.blocks[GET_INFO_TAG_STATUS] = status;
    r.blocks[GET_INFO_TAG_SYS] = sys;
    ask(0, r, {GET_INFO_TAG_SYS, GET_INFO_TAG_STATUS});

    Bytes want_status = status;
    want_status.resize(sim::kInfoStatusSize, 0);
    EXPECT_EQ(bytes_of(dev(0)->m_info->GetStatus()), want_status);
    EXPECT_EQ(bytes_of(dev(0)->m_info->GetSysInfo()), y.bytes());
}

TEST_F(GetInfoTest, SpectrumBlockMask)
{
    const size_t warned = LogCapture::get().count("spectrum block mask");
    struct Row {
        const char *what;
        std::vector<Tlv> extra;
        uint32_t method;
        Bytes data;
    } rows[] = {
        {"none of the tags: emptied", {}, GEO_NONE, {}},
        {"length 10 with 4 bytes: zero tail",
         {Tlv::u32(GET_INFO_TAG_BLOB_METHOD, 2), Tlv::u32(GET_INFO_TAG_BLOB_LEN, 10),
          Tlv::raw(GET_INFO_TAG_BLOB_DATA, {1, 2, 3, 4})},
         2, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {"length 2 with 4 bytes: cut",
         {Tlv::u32(GET_INFO_TAG_BLOB_METHOD, 3), Tlv::u32(GET_INFO_TAG_BLOB_LEN, 2),
          Tlv::raw(GET_INFO_TAG_BLOB_DATA, {5, 6, 7, 8})},
         3, {5, 6}},
        {"the maximum length",
         {Tlv::u32(GET_INFO_TAG_BLOB_METHOD, 2), Tlv::u32(GET_INFO_TAG_BLOB_LEN, DEV_BLOB_MAX_LEN),
          Tlv::raw(GET_INFO_TAG_BLOB_DATA, {0x11})},
         2, [] {
             Bytes b(DEV_BLOB_MAX_LEN, 0);
             b[0] = 0x11;
             return b;
         }()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        InfoReply r;
        r.extra = row.extra;
        // A mask from before the reply, which every row replaces.
        DevBlob old{1, 1, nullptr};
        uint8_t one = 9;
        old.data = &one;
        dev(0)->m_info->SetBlob(old);
        ask(0, r, {GET_INFO_TAG_STATUS});
        DevBlob b = dev(0)->m_info->GetBlob();
        EXPECT_EQ(b.method, row.method);
        EXPECT_EQ(b.len, uint32_t(row.data.size()));
        EXPECT_EQ(b.data == nullptr, row.data.empty());
        EXPECT_EQ(blob_bytes(b), row.data);
        DevBlobFree(&b);
    }
    EXPECT_EQ(LogCapture::get().count("spectrum block mask"), warned);

    // One byte over the maximum: the old mask stays, the blocks are stored, the command succeeds.
    DevBlob before{2, 3, nullptr};
    uint8_t three[3] = {7, 7, 7};
    before.data = three;
    dev(1)->m_info->SetBlob(before);
    InfoReply over = full_reply(0);
    over.extra = {Tlv::u32(GET_INFO_TAG_BLOB_METHOD, 2), Tlv::u32(GET_INFO_TAG_BLOB_LEN, DEV_BLOB_MAX_LEN + 1),
                  Tlv::raw(GET_INFO_TAG_BLOB_DATA, {1})};
    auto cmd = ask(1, over);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(bytes_of(dev(1)->m_info->GetStatus()), over.blocks.at(GET_INFO_TAG_STATUS));
    DevBlob b = dev(1)->m_info->GetBlob();
    EXPECT_EQ(b.method, 2u);
    EXPECT_EQ(blob_bytes(b), (Bytes{7, 7, 7}));
    DevBlobFree(&b);
    EXPECT_EQ(LogCapture::get().count("spectrum block mask"), warned + 1);
}

TEST_F(GetInfoTest, NonZeroResultStoresNothing)
{
    InfoReply r = full_reply(2);
    r.result = 7;
    auto cmd = ask(0, r);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_ERR);
    EXPECT_EQ(cmd->GetErrCode(), 7);
    CDevInfo &info = *dev(0)->m_info;
    EXPECT_FALSE(info.m_sys_valid || info.m_gps_valid || info.m_ver_valid || info.m_cfg_valid || info.m_status_valid);
    EXPECT_EQ(info.GetStatus().Method(), -1);
    EXPECT_FALSE(dev(0)->IsBuilt());
}

// ---- the until-idle timer job ----

// Poll periods stay well above a round trip under a sanitizer on a loaded machine: a poll still in
// flight at its next tick skips that tick, and these tests count every poll.
class UntilIdleTest : public GetInfoTest {
protected:
    // Station i reports job state 2 for its first `busy` status replies, then 0.
    void busy_for(int i, size_t busy)
    {
        InfoReply r;
        r.status_script = sim::status_busy_then_idle(sim::StatusBlock(), busy);
        st(i).inst.set_info_reply(r);
        st(i).inst.clear_record();
    }
    size_t polls(int i) { return st(i).inst.snapshot().requests.size(); }
};

TEST_F(UntilIdleTest, EachStationEndsWhenIdleWhileTheOthersGoOn)
{
    CJobTimerUntilTaskIdle job(1);
    job.Start(false);
    busy_for(0, 0);
    busy_for(1, 3);
    busy_for(2, 100);
    // Station 2 answered every poll but never turned: named, and the call does not read as a success.
    std::vector<CDevPtr> failed;
    std::vector<uint16_t> codes;
    EXPECT_EQ(job.AddGetInfoTimers({dev(0), dev(1), dev(2)}, plat_mono_ms(), 200, 8, &failed, &codes),
              ERR_STATE_NOT_OK);
    EXPECT_EQ(failed, std::vector<CDevPtr>({dev(2)}));
    EXPECT_EQ(codes, std::vector<uint16_t>({ERR_STATE_NOT_OK}));
    EXPECT_EQ(polls(0), 1u);
    EXPECT_EQ(polls(1), 4u);
    EXPECT_EQ(polls(2), 8u);
    EXPECT_TRUE(dev(0)->IsTaskIdle());
    EXPECT_FALSE(dev(2)->IsTaskIdle());
    // Status only.
    const sim::Request req = st(2).inst.snapshot().requests.back();
    EXPECT_EQ(req.frame.params.size(), 1u);
    EXPECT_NE(req.frame.find(GET_INFO_TAG_STATUS), nullptr);

    // Wanted 0: until busy.
    job.SetWanted(0);
    busy_for(0, 2);
    EXPECT_EQ(job.AddGetInfoTimers({dev(0)}, plat_mono_ms(), 200, 8), 0);
    EXPECT_EQ(polls(0), 1u);
}

TEST_F(UntilIdleTest, StationNeverIdleIsPolledEveryTimeBeforeTheCallReturns)
{
    CJobTimerUntilTaskIdle job(1);
    job.Start(false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        busy_for(0, 100);
        EXPECT_EQ(job.AddGetInfoTimers({dev(0)}, plat_mono_ms(), 200, 16), ERR_STATE_NOT_OK);
        // Every poll went out and its reply is in.
        EXPECT_EQ(polls(0), 16u);
        EXPECT_EQ(st(0).inst.snapshot().stats.status_sent, 16u);
        EXPECT_TRUE(job.IsFinished());
    }
}

TEST_F(UntilIdleTest, OutcomeOfTheCall)
{
    CJobTimerUntilTaskIdle idle_job(1);
    EXPECT_EQ(idle_job.AddGetInfoTimers({dev(0)}, plat_mono_ms(), 50, 16), ERR_STATE_NOT_OK);
    EXPECT_TRUE(idle_job.IsFinished());
    EXPECT_EQ(polls(0), 0u);

    CJobTimerUntilTaskIdle job(1);
    job.Start(false);
    EXPECT_EQ(job.AddGetInfoTimers({}, plat_mono_ms(), 50, 16), 0);

    // A failed poll ends that station's polling alone.
    const size_t failures = LogCapture::get().count("timer cmd is failed!");
    busy_for(1, 100);
    InfoReply refused;
    refused.result = 7;
    st(0).inst.set_info_reply(refused);
    EXPECT_EQ(job.AddGetInfoTimers({dev(0), dev(1)}, plat_mono_ms(), 150, 4), 7);
    EXPECT_EQ(polls(0), 1u);
    EXPECT_EQ(polls(1), 4u);
    EXPECT_EQ(LogCapture::get().count("timer cmd is failed!"), failures + 1);

    // The next call does not inherit that failure.
    busy_for(0, 0);
    EXPECT_EQ(job.AddGetInfoTimers({dev(0)}, plat_mono_ms(), 60, 4), 0);
}

TEST_F(UntilIdleTest, SilentStationEndsAsOvertime)
{
    // Its own station: the one that goes silent is stopped for good.
    DiscoveredStation gone("gone", s_ports);
    ASSERT_NE(gone.wait_found(), nullptr);
    auto gone_dev = std::make_shared<CDev>(nullptr, gone.name);
    sim::Faults drop;
    drop.drop = true;
    gone.inst.set_faults(drop);
    CJobTimerUntilTaskIdle job(1);
    job.Start(false);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = job.AddGetInfoTimers({gone_dev}, plat_mono_ms(), 50, 16); });
    ASSERT_TRUE(gone.inst.wait_requests(1, kWait));
    gone.inst.stop();
    waiter.join();
    EXPECT_EQ(result.load(), ERR_CMD_REQ_TIMEOUT);
}

TEST_F(UntilIdleTest, DestroyedWhilePollsAreInFlightAndRepliesArrive)
{
    for (int i = 0; i < kStations; ++i) {
        sim::Faults f;
        f.code_delay_ms[sim::kCodeGetInfo] = 2 * i;
        st(i).inst.set_faults(f);
    }
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // One station reaches idle on the way, the others stay busy.
        busy_for(0, 2);
        for (int i = 1; i < kStations; ++i)
            busy_for(i, 1000);
        std::vector<std::shared_ptr<CCmdTxGetInfo>> cmds;
        {
            CJobTimerUntilTaskIdle job(1);
            job.Start(false);
            for (const CDevPtr &d : m_devs) {
                cmds.push_back(std::make_shared<CCmdTxGetInfo>(d));
                cmds.back()->SetParamS8(GET_INFO_TAG_STATUS, GET_INFO_FLAG_ASK);
                job.AddTimer(cmds.back(), plat_mono_ms(), 1, 1000);
            }
            ASSERT_TRUE(eventually([&] {
                size_t n = 0;
                for (int i = 0; i < kStations; ++i)
                    n += polls(i);
                return n >= size_t(kStations + round);
            }));
        }
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
        for (const auto &c : cmds)
            EXPECT_NE(c->GetState(), CMD_TX_STATE_REQ_DOING);
    }
}

}  // namespace
