// The main window's choices without widgets, end to end against simulated stations found by
// discovery: the periodic get info of a tick (which stations, which blocks), the on-demand update,
// the self-check's stations, the global jobs that carry them, and the centre's answers to requests
// that instruments send it. Runs under every sanitizer.
#include "core/poll_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/req_default.h"
#include "core/sim_station.h"
#include "core/station/dev_mgr.h"
#include "foundation/err.h"
#include "link/cmd_routine.h"
#include "platform/plat_clock.h"
#include "sim/sim_info.h"
#include "test_util.h"

namespace {

using core_test::DiscoveredStation;
using core_test::DiscoveryPorts;

// Counts the finished get infos, from whichever thread finished them.
class CountSink : public CItfCmdInfo {
public:
    void OnCmdFinished(CCmd *cmd, bool) override
    {
        if (cmd->GetCode() == CMD_CODE_GET_INFO)
            ++m_finished;
    }
    int finished() const { return m_finished.load(); }

private:
    std::atomic<int> m_finished{0};
};

using core_test::asked_blocks;

std::vector<sim::Request> InfoRequests(const DiscoveredStation &st)
{
    return core_test::info_requests(st.inst);
}

class PollInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        core_test::start_tcp_library("vexa_poll_info_log");
        cmd_routine_regist_req(CMD_CODE_DEFAULT, OnReqDefault);
        CreateGlobalJobs();
        s_ports = DiscoveryPorts::free();
        s_discovery = new core_test::Discovery(s_ports);
    }
    static void TearDownTestSuite()
    {
        delete s_discovery;
        s_discovery = nullptr;
    }

    // Stations found, connected and added to mgr, in order (discovery finds them together).
    std::vector<std::unique_ptr<DiscoveredStation>> FoundAll(const std::vector<const char *> &bases,
                                                             std::vector<CDevPtr> *devs)
    {
        std::vector<std::unique_ptr<DiscoveredStation>> sts;
        for (const char *base : bases)
            sts.push_back(std::make_unique<DiscoveredStation>(base, s_ports));
        for (const auto &st : sts) {
            EXPECT_NE(st->wait_found(), nullptr) << st->name;
            const CDevPtr dev = m_mgr.AddDev(QString::fromStdString(st->name));
            EXPECT_TRUE(test_util::eventually([&] { return dev->IsOnline(); }));
            devs->push_back(dev);
        }
        return sts;
    }
    std::unique_ptr<DiscoveredStation> Found(const char *base, CDevPtr *dev)
    {
        std::vector<CDevPtr> devs;
        auto sts = FoundAll({base}, &devs);
        *dev = devs.front();
        return std::move(sts.front());
    }

    // One tick's poll whose commands all end (at a tick time of the test's, or now). Silent
    // stations' polls end by their own time-out, well below the overtime of other requests.
    int PollAtAndWait(uint64_t at)
    {
        const int before = m_sink.finished();
        const int n = PollDevInfo(&m_mgr, CCmdsSent::Instance(), g_job_get_info, &m_sink, at);
        EXPECT_TRUE(test_util::eventually([&] { return m_sink.finished() >= before + n; }));
        g_job_get_info->WaitFinished();
        return n;
    }
    int PollAndWait() { return PollAtAndWait(plat_mono_ms()); }

    static inline DiscoveryPorts s_ports;
    static inline core_test::Discovery *s_discovery = nullptr;
    CDevMgr m_mgr;
    CountSink m_sink;
};

TEST_F(PollInfo, NothingToPollWithoutOnlineStations)
{
    EXPECT_EQ(PollDevInfo(&m_mgr, CCmdsSent::Instance(), g_job_get_info, &m_sink), 0);
    // A station known from the settings stays offline until it connects.
    ASSERT_NE(m_mgr.AddDev(QStringLiteral("never-connected")), nullptr);
    EXPECT_EQ(m_mgr.GetDevCnt(), 1);
    EXPECT_EQ(PollDevInfo(&m_mgr, CCmdsSent::Instance(), g_job_get_info, &m_sink), 0);
    EXPECT_TRUE(g_job_get_info->IsFinished());
}

TEST_F(PollInfo, AllBlocksUntilConfigurationAndVersionsAreKnown)
{
    CDevPtr dev;
    auto st = Found("tags", &dev);
    sim::SysBlock sys;
    sys.voltage = 12.25f;
    sim::CfgBlock cfg;
    cfg.board_mask = 3;
    cfg.method_mask = 0x0F;
    sim::InfoReply info;
    info.blocks[sim::kInfoTagSys] = sys.bytes();
    info.blocks[sim::kInfoTagCfg] = cfg.bytes();
    st->inst.set_info_reply(info);

    ASSERT_EQ(PollAndWait(), 1);
    EXPECT_TRUE(dev->m_info->m_cfg_valid.load());
    EXPECT_TRUE(dev->m_info->m_ver_valid.load());
    EXPECT_FLOAT_EQ(dev->m_info->GetSysInfo().Voltage(), 12.25f);
    EXPECT_TRUE(dev->IsBuilt());

    ASSERT_EQ(PollAndWait(), 1);
    const std::vector<sim::Request> reqs = InfoRequests(*st);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(asked_blocks(reqs[0]), (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(asked_blocks(reqs[1]), (std::set<int>{0, 1, 3}));
}

TEST_F(PollInfo, SkipsStationsServedByJobsAndTicksWithoutRoom)
{
    std::vector<CDevPtr> devs;
    auto sts = FoundAll({"busy", "free"}, &devs);
    DiscoveredStation *busy = sts[0].get();
    DiscoveredStation *free = sts[1].get();
    const CDevPtr busy_dev = devs[0];
    core_test::answer_echo(busy->inst);
    CCmdsSent *reg = CCmdsSent::Instance();

    // A command of a global job waits for the busy station: only the other one is asked.
    auto silent = std::make_shared<CCmdTx>(QString::fromStdString(busy->name), busy_dev->GetAddr(),
                                           core_test::kCodeSilent, QStringLiteral("silent"));
    g_job_geo_acq->AddCmd(silent, true);
    ASSERT_TRUE(busy->inst.wait_requests(1, test_util::kWait));
    EXPECT_EQ(PollAndWait(), 1);
    EXPECT_TRUE(InfoRequests(*busy).empty());
    EXPECT_EQ(InfoRequests(*free).size(), 1u);
    g_job_geo_acq->ClearCmds();
    ASSERT_TRUE(test_util::eventually([&] { return reg->GetSentCnt() == 0 && !IsDevBusyInJobs(busy->name); }));

    // Six requests in flight leave no room: the whole tick is skipped.
    CJob filler(QStringLiteral("filler"), nullptr, MAX_SENT_NUM_FLOW_CTRL);
    filler.Start(false);
    for (int i = 0; i < MAX_SENT_NUM_FLOW_CTRL; ++i)
        filler.AddCmd(std::make_shared<CCmdTx>(QString::fromStdString(busy->name), busy_dev->GetAddr(),
                                               core_test::kCodeSilent, QStringLiteral("silent")),
                      true);
    ASSERT_TRUE(test_util::eventually([&] { return reg->GetSentCnt() == MAX_SENT_NUM_FLOW_CTRL; }));
    EXPECT_FALSE(reg->CanSendMore());
    EXPECT_EQ(PollDevInfo(&m_mgr, reg, g_job_get_info, &m_sink), 0);
    EXPECT_TRUE(g_job_get_info->IsFinished());
    filler.ClearCmds();
    ASSERT_TRUE(test_util::eventually([&] { return reg->GetSentCnt() == 0; }));
    EXPECT_EQ(PollAndWait(), 2);
}

// Slow stations whose polls hold the whole window cost the others no tick: a station that has
// answered is queued behind them and asked as soon as their replies free the window.
TEST_F(PollInfo, PollsHoldingTheWholeWindowSkipNoTick)
{
    std::vector<CDevPtr> devs;
    auto sts = FoundAll({"prompt", "slow-a", "slow-b", "slow-c"}, &devs);
    CCmdsSent *reg = CCmdsSent::Instance();
    sim::Faults held;
    held.hold = true;
    for (size_t i = 1; i < sts.size(); ++i)
        sts[i]->inst.set_faults(held);

    const int before = m_sink.finished();
    ASSERT_EQ(PollDevInfo(&m_mgr, reg, g_job_get_info, &m_sink), 4);
    ASSERT_TRUE(test_util::eventually(
        [&] { return m_sink.finished() == before + 1 && reg->GetBusyAddrCnt() == MAX_SENT_ADDR_FLOW_CTRL; }));
    EXPECT_FALSE(reg->CanSendMore());

    // The next tick: the slow ones are still asked, the prompt one is queued again.
    EXPECT_EQ(PollDevInfo(&m_mgr, reg, g_job_get_info, &m_sink), 1);
    EXPECT_EQ(InfoRequests(*sts[0]).size(), 1u);
    for (size_t i = 1; i < sts.size(); ++i) {
        sts[i]->inst.set_faults(sim::Faults{});
        sts[i]->inst.release();
    }
    EXPECT_TRUE(test_util::eventually([&] { return m_sink.finished() == before + 5; }));
    EXPECT_EQ(InfoRequests(*sts[0]).size(), 2u);
    g_job_get_info->WaitFinished();
}

// A station that stops answering holds its place in the window of requests in flight only until
// its poll's own time-out, is then asked again only when its interval has passed, and is back on
// every tick once it answers.
TEST_F(PollInfo, SilentStationAskedAgainOnlyWhenItsIntervalHasPassed)
{
    std::vector<CDevPtr> devs;
    auto sts = FoundAll({"pace-live", "pace-quiet"}, &devs);
    sim::Faults f;
    f.drop = true;
    sts[1]->inst.set_faults(f);
    uint64_t now = 1000000;
    EXPECT_EQ(PollAtAndWait(now), 2);
    EXPECT_EQ(devs[0]->GetPollMissed(), 0);
    EXPECT_EQ(devs[1]->GetPollMissed(), 1);

    // The first tick after the miss starts the interval.
    now += 1000;
    EXPECT_EQ(PollAtAndWait(now), 1);
    EXPECT_EQ(PollAtAndWait(now + POLL_INFO_RETRY_FIRST_MS - 1), 1);
    EXPECT_EQ(InfoRequests(*sts[1]).size(), 1u);

    sts[1]->inst.set_faults(sim::Faults{});
    EXPECT_EQ(PollAtAndWait(now + POLL_INFO_RETRY_FIRST_MS), 2);
    EXPECT_EQ(devs[1]->GetPollMissed(), 0);
    EXPECT_EQ(PollAtAndWait(now + POLL_INFO_RETRY_FIRST_MS + 1000), 2);
    EXPECT_EQ(InfoRequests(*sts[1]).size(), 3u);
    EXPECT_EQ(InfoRequests(*sts[0]).size(), 5u);
}

// A station whose poll went unanswered while it hung, and that answers another request once it is
// back, is polled at the next tick: its interval is for stations that answer nothing.
TEST_F(PollInfo, StationThatAnswersAgainAfterAMissIsPolledAtTheNextTick)
{
    CDevPtr dev;
    auto st = Found("pace-back", &dev);
    sim::Faults f;
    f.drop = true;
    st->inst.set_faults(f);
    uint64_t now = 2000000;
    EXPECT_EQ(PollAtAndWait(now), 1);
    ASSERT_EQ(dev->GetPollMissed(), 1);
    now += 1000;
    EXPECT_EQ(PollAtAndWait(now), 0);  // the interval starts

    // Back, and answering a request of another job well inside its interval.
    st->inst.set_faults(sim::Faults{});
    CJob other("other", nullptr, 10);
    auto info = std::make_shared<CCmdTxGetInfo>(dev);
    info->SetParamS8(GET_INFO_TAG_STATUS, int8_t(GET_INFO_FLAG_ASK));
    other.AddCmd(info, true);
    other.Start(false);
    EXPECT_EQ(other.WaitFinished(), 0);

    EXPECT_EQ(PollAtAndWait(now + 1000), 1);
    EXPECT_EQ(dev->GetPollMissed(), 0);
    EXPECT_EQ(PollAtAndWait(now + 2000), 1);
}

TEST_F(PollInfo, UpdateAsksTheChosenBlocksOfOnlineStations)
{
    CDevPtr dev;
    auto st = Found("update", &dev);
    const CDevPtr offline = m_mgr.AddDev(QStringLiteral("update-offline"));
    InfoUpdateBlocks blocks;
    blocks.gps = true;
    blocks.status = true;
    const int before = m_sink.finished();
    EXPECT_EQ(QueueInfoUpdate({dev, offline}, blocks, g_job_get_info, &m_sink), 1);
    ASSERT_TRUE(test_util::eventually([&] { return m_sink.finished() == before + 1; }));
    // Nothing checked in the chooser: a get info that asks for no block.
    EXPECT_EQ(QueueInfoUpdate({dev}, InfoUpdateBlocks(), g_job_get_info, &m_sink), 1);
    ASSERT_TRUE(test_util::eventually([&] { return m_sink.finished() == before + 2; }));
    const std::vector<sim::Request> reqs = InfoRequests(*st);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(asked_blocks(reqs[0]), (std::set<int>{1, 3}));
    EXPECT_EQ(asked_blocks(reqs[1]), std::set<int>());
}

TEST_F(PollInfo, SelfCheckTakesIdleAndSelfCheckingStations)
{
    struct Row {
        const char *base;
        uint8_t job_state;
        uint32_t task_type;
        bool configured;
        const char *want; // "ok", "busy" or "" (neither)
    } rows[] = {
        {"sc-idle", DEV_JOB_IDLE, 2, true, "ok"},
        {"sc-running", DEV_JOB_RUNNING, 2, true, "busy"},
        {"sc-waiting", DEV_JOB_WAITING, 6, true, "busy"},
        {"sc-selfcheck", DEV_JOB_RUNNING, DEV_TASK_SELF_CHECK, true, "ok"},
        {"sc-unconfigured", DEV_JOB_IDLE, 0, false, ""},
    };
    std::vector<const char *> bases;
    for (const Row &r : rows)
        bases.push_back(r.base);
    std::vector<CDevPtr> devs;
    auto sts = FoundAll(bases, &devs);
    std::vector<std::string> want_ok;
    std::vector<std::string> want_busy;
    std::vector<std::string> want_none;
    InfoUpdateBlocks status_only;
    status_only.status = true;
    for (size_t i = 0; i < devs.size(); ++i) {
        const Row &r = rows[i];
        sim::StatusBlock status;
        status.job_state = r.job_state;
        status.task_type = r.task_type;
        sim::InfoReply info;
        info.blocks[sim::kInfoTagStatus] = status.bytes();
        sts[i]->inst.set_info_reply(info);
        // A station not yet configured has been asked for its status alone.
        if (r.configured)
            g_job_get_info->AddCmd(MakePollInfoCmd(devs[i]), true);
        else
            QueueInfoUpdate({devs[i]}, status_only, g_job_get_info, nullptr);
        const std::string want = r.want;
        (want == "ok" ? want_ok : want == "busy" ? want_busy : want_none).push_back(sts[i]->name);
    }
    g_job_get_info->WaitFinished();
    for (size_t i = 0; i < devs.size(); ++i) {
        ASSERT_TRUE(devs[i]->m_info->m_status_valid.load()) << rows[i].base;
        ASSERT_EQ(devs[i]->m_info->m_cfg_valid.load(), rows[i].configured) << rows[i].base;
    }
    devs.push_back(m_mgr.AddDev(QStringLiteral("sc-offline")));

    std::vector<CDevPtr> ok;
    std::vector<CDevPtr> busy;
    ChooseSelfCheckDevs(devs, &ok, &busy);
    auto names = [](const std::vector<CDevPtr> &v) {
        std::vector<std::string> out;
        for (const CDevPtr &d : v)
            out.push_back(d->m_name);
        return out;
    };
    EXPECT_EQ(names(ok), want_ok);
    EXPECT_EQ(names(busy), want_busy);
}

// What an instrument asking the centre gets back.
TEST_F(PollInfo, RequestsFromInstrumentsGetTheDefaultAnswer)
{
    CDevPtr dev;
    auto st = Found("asks", &dev);
    struct Row {
        uint8_t code;
        std::vector<uint8_t> tags;
        bool mac;
        bool cls;
    } rows[] = {
        {CMD_CODE_GET_INFO, {REQ_INFO_TAG_MAC, REQ_INFO_TAG_CLASS}, true, true},
        {CMD_CODE_GET_INFO, {}, false, false},
        {CMD_CODE_GET_INFO, {REQ_INFO_TAG_CLASS}, false, true},
        {CMD_CODE_GET_INFO, {REQ_INFO_TAG_MAC}, true, false},
        {CMD_CODE_TASK_STOP, {REQ_INFO_TAG_MAC, REQ_INFO_TAG_CLASS}, false, false},
        {77, {}, false, false},
    };
    auto ask = [&](uint16_t index, uint8_t code, const std::vector<uint8_t> &tags) {
        sim::Frame f;
        f.index = index;
        f.code = code;
        for (uint8_t tag : tags)
            f.params.push_back(sim::Tlv::u8(tag, 1));
        st->inst.send_frame(f);
        sim::Frame got;
        EXPECT_TRUE(st->inst.wait_until(
            [&](const sim::Record &rec) {
                for (const sim::Request &r : rec.responses)
                    if (r.frame.index == index) {
                        got = r.frame;
                        return true;
                    }
                return false;
            },
            test_util::kWait))
            << "request " << index;
        return got;
    };

    uint16_t index = 100;
    for (const Row &r : rows) {
        const sim::Frame got = ask(++index, r.code, r.tags);
        EXPECT_EQ(got.code, r.code);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.params.size(), size_t(r.mac) + size_t(r.cls)) << int(r.code);
        const sim::Tlv *mac = got.find(REQ_INFO_TAG_MAC);
        EXPECT_EQ(mac != nullptr, r.mac);
        // Only loopback here: a terminated empty text.
        if (mac) {
            EXPECT_EQ(mac->value, std::vector<uint8_t>{0});
        }
        const sim::Tlv *cls = got.find(REQ_INFO_TAG_CLASS);
        ASSERT_EQ(cls != nullptr, r.cls);
        if (cls) {
            EXPECT_EQ(cls->as_u16(), DEV_CLASS_CENTRE);
        }
    }

    // An adapter with a physical address besides loopback: its bytes as text.
    PlatNetif adapters[2];
    ASSERT_TRUE(plat_netif_make(&adapters[0], "lo", "Loopback", "127.0.0.1", "255.0.0.0"));
    ASSERT_TRUE(plat_netif_make(&adapters[1], "eth9", "eth9", "127.0.0.9", "255.0.0.0"));
    const uint8_t hw[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe};
    std::copy(hw, hw + 6, adapters[1].mac);
    adapters[1].mac_len = 6;
    plat_netif_inject(adapters, 2);
    const sim::Frame got = ask(++index, CMD_CODE_GET_INFO, {REQ_INFO_TAG_MAC});
    core_test::inject_loopback_adapter();
    const sim::Tlv *mac = got.find(REQ_INFO_TAG_MAC);
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->as_str(), "02-1a-2b-3c-4d-fe");
    EXPECT_EQ(mac->value.back(), 0) << "terminated";
    EXPECT_TRUE(dev->IsOnline()) << "the centre keeps running";
}

// Last: the global jobs end with their threads.
TEST_F(PollInfo, ZzDeletingTheGlobalJobsEndsTheirThreads)
{
    DeleteGlobalJobs();
    EXPECT_TRUE(g_vt_jobs.empty());
    std::istringstream in(test_util::cli_output("thread"));
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.find(" cmd send "), std::string::npos) << line;
        EXPECT_EQ(line.find("  timer "), std::string::npos) << line;
    }
}

} // namespace
