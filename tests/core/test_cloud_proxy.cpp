// The cloud relay proxy end to end against the simulated relay on its own loopback host and the
// relay's port: log-on and station list (102), connecting stations (100), password change (106),
// what malformed or oversized relay replies leave behind, a station's request relayed to an
// instrument behind the relay, and a local station taking its name back from the relay.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/cloud_proxy.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/sim_station.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "foundation/err.h"
#include "link/dev_addr.h"
#include "sim/sim_relay.h"

using sim::RelayStation;
using sim::Tlv;

namespace {

const std::string kUser = "ops";
const std::string kPwd = "s3cret";

// Silent requests on the shared job time out quickly.
class ShortSilent : public CCmdTx {
public:
    ShortSilent(const std::string &target, dev_addr_dev *dev)
        : CCmdTx(QString::fromStdString(target), dev, core_test::kCodeSilent, QStringLiteral("silent"))
    {
    }
    uint32_t GetTimeoutMs() const override { return 800; }
};

// A password change whose caller gives up quickly.
class QuickPwdMgr : public CCmdTxCloudPwdMgr {
public:
    using CCmdTxCloudPwdMgr::CCmdTxCloudPwdMgr;
    uint32_t GetTimeoutMs() const override { return 300; }
};

class CloudTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        core_test::start_tcp_library("vexa_cloud_log");
        clog_add_sink("capture", &test_util::LogCapture::write, nullptr);
        relay = new sim::Relay();
        ASSERT_EQ(relay->start(), 0);
        job = new CJob(QStringLiteral("get info"), nullptr, 0);
        job->Start(false);
    }
    static void TearDownTestSuite()
    {
        delete job;
        job = nullptr;
        delete relay;
        relay = nullptr;
    }
    void SetUp() override
    {
        relay->add_user(kUser, kPwd);
        relay->set_stations({{"st-a", 1000, 7}, {"st-b", 2000, 8}, {"st-c", 3000, 9}});
        relay->reset_handlers();
        proxy.SetJob(job);
    }
    // A list request answered by the given items instead of the relay's tables.
    void answer_list(std::vector<Tlv> items)
    {
        relay->inst.set_handler(sim::kRelayCodeList,
                                [items](const sim::Request &, sim::Reply &r) { r.params = items; });
    }
    int logon() { return proxy.LogOn(relay->host(), kUser, kPwd); }
    // Connects the named stations through the relay (all ticked); the rows afterwards.
    std::vector<StationInCloud> connect(const std::vector<std::string> &names)
    {
        std::vector<StationInCloud> rows(names.size());
        std::vector<StationInCloud *> ptrs;
        for (size_t i = 0; i < names.size(); ++i) {
            rows[i].name = QString::fromStdString(names[i]);
            rows[i].ticked = 1;
            ptrs.push_back(&rows[i]);
        }
        auto cmd = std::make_shared<CCmdTxCloudConnectSt>(proxy.GetDevAddr(), &ptrs);
        EXPECT_EQ(job_run_cmd(job, cmd), 0);
        return rows;
    }
    // Relay requests naming the station in tag 122.
    static size_t relayed_for(const std::string &name)
    {
        size_t n = 0;
        for (const sim::Request &r : relay->inst.snapshot().requests) {
            const Tlv *t = r.frame.find(sim::kTagTarget);
            n += t != nullptr && t->as_str() == name;
        }
        return n;
    }
    static std::vector<std::string> names(const CCloudProxy &p)
    {
        std::vector<std::string> out;
        for (int i = 0; i < p.GetStCount(); ++i)
            out.push_back(st_info_name(p.GetStInfo(i)));
        return out;
    }

    static sim::Relay *relay;
    static CJob *job;
    CCloudProxy proxy;
};
sim::Relay *CloudTest::relay = nullptr;
CJob *CloudTest::job = nullptr;

TEST_F(CloudTest, LogOnOutcomes)
{
    // Success: the relay's list in reply order, each record powered with an empty second text.
    ASSERT_EQ(logon(), 1);
    EXPECT_EQ(proxy.GetServer(), relay->host());
    ASSERT_NE(proxy.GetDevAddr(), nullptr);
    EXPECT_EQ(dev_addr_dev_name(proxy.GetDevAddr()), relay->host() + ":" + std::to_string(sim::kRelayPort));
    EXPECT_EQ(dev_addr_get_class(proxy.GetDevAddr()), DEV_CLASS_BY_IP);
    ASSERT_EQ(names(proxy), (std::vector<std::string>{"st-a", "st-b", "st-c"}));
    for (int i = 0; i < 3; ++i) {
        const StInfo &st = proxy.GetStInfo(i);
        EXPECT_EQ(st_info_power(st), 1);
        EXPECT_EQ(st_info_text(st), "");
        EXPECT_EQ(st_info_online_time(st), uint32_t(1000 * (i + 1)));
        EXPECT_EQ(st_info_state(st), uint16_t(7 + i));
    }
    // The request carried the credentials as texts, and only them.
    sim::Record rec = relay->inst.snapshot();
    ASSERT_FALSE(rec.requests.empty());
    const sim::Frame &f = rec.requests.back().frame;
    EXPECT_EQ(f.code, sim::kRelayCodeList);
    ASSERT_NE(f.find(0), nullptr);
    EXPECT_EQ(f.find(0)->as_str(), kUser);
    EXPECT_EQ(f.find(1)->as_str(), kPwd);
    EXPECT_EQ(f.find(122), nullptr);

    // An online relay entry is reused: no second connection.
    const size_t accepted = relay->inst.snapshot().stats.accepted;
    CCloudProxy again;
    again.SetJob(job);
    EXPECT_EQ(again.LogOn(relay->host(), kUser, kPwd), 1);
    EXPECT_EQ(again.GetDevAddr(), proxy.GetDevAddr());
    EXPECT_EQ(relay->inst.snapshot().stats.accepted, accepted);

    // Refused credentials: status 0 passed back; the server is still taken since the command ran.
    CCloudProxy wrong;
    wrong.SetJob(job);
    EXPECT_EQ(wrong.LogOn(relay->host(), kUser, "nope"), 0);
    EXPECT_EQ(wrong.GetStCount(), 0);

    // Nobody listens: -1.
    CCloudProxy none;
    none.SetJob(job);
    EXPECT_EQ(none.LogOn(sim::relay_free_host(), kUser, kPwd), -1);
    EXPECT_EQ(none.GetServer(), "");
}

TEST_F(CloudTest, LogOnSucceedsWhileAnotherRequestOnTheJobTimesOut)
{
    core_test::Station st("cloud-silent");
    auto silent = std::make_shared<ShortSilent>(st.name, st.dev);
    job->AddCmd(silent, true);
    ASSERT_TRUE(st.inst.wait_requests(1, test_util::kWait));
    EXPECT_EQ(logon(), 1);
    EXPECT_EQ(proxy.GetStCount(), 3);
    // The job itself reports the other command's overtime, which the log-on did not judge by.
    EXPECT_EQ(silent->Wait(int(test_util::kWait.count())), CMD_WAIT_FAILED);
    EXPECT_EQ(job->WaitFinished(), uint16_t(ERR_CMD_REQ_TIMEOUT));
    job->Start(false);
}

TEST_F(CloudTest, ListRepliesAreBoundedByEveryArray)
{
    using sim::relay_le16;
    using sim::relay_le32;
    using sim::relay_names;
    struct Case {
        const char *what;
        std::vector<Tlv> items;
        int want_ret;
        std::vector<std::string> want_names;  // after the earlier list {"old"}
    };
    const std::vector<Case> cases = {
        {"twelve-character name keeps 10 bytes",
         {Tlv::u32(0, 1), Tlv::u32(4, 1), Tlv::raw(1, relay_names({"abcdefghijkl"})), Tlv::raw(3, relay_le32({5})),
          Tlv::raw(2, relay_le16({1}))},
         1,
         {"abcdefghij"}},
        {"n = 0 with status 5 keeps the earlier list", {Tlv::u32(0, 0), Tlv::u32(4, 5)}, 5, {"old"}},
        {"three announced, two names",
         {Tlv::u32(0, 3), Tlv::u32(4, 1), Tlv::raw(1, relay_names({"x", "y"})), Tlv::raw(3, relay_le32({1, 2, 3})),
          Tlv::raw(2, relay_le16({1, 2, 3}))},
         1,
         {"x", "y"}},
        {"short time array: only whole values",
         {Tlv::u32(0, 3), Tlv::u32(4, 1), Tlv::raw(1, relay_names({"x", "y", "z"})),
          Tlv::raw(3, {1, 0, 0, 0, 2, 0, 0, 0, 3}), Tlv::raw(2, relay_le16({1, 2, 3}))},
         1,
         {"x", "y"}},
        {"more names than n: n wins",
         {Tlv::u32(0, 1), Tlv::u32(4, 1), Tlv::raw(1, relay_names({"x", "y"})), Tlv::raw(3, relay_le32({1, 2})),
          Tlv::raw(2, relay_le16({1, 2}))},
         1,
         {"x"}},
        {"a count over the maximum is refused",
         {Tlv::u32(0, CLOUD_ST_MAX + 1), Tlv::u32(4, 1), Tlv::raw(1, relay_names({"x"}))},
         -1,
         {"old"}},
        {"no arrays at all", {Tlv::u32(0, 2), Tlv::u32(4, 1)}, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CCloudProxy p;
        p.SetJob(job);
        p.AddStation("old", 1, 1);
        answer_list(c.items);
        EXPECT_EQ(p.LogOn(relay->host(), kUser, kPwd), c.want_ret);
        EXPECT_EQ(names(p), c.want_names);
    }
    // A 10-byte name fills the field; the NUL follows at byte 10 (the second text, empty).
    CCloudProxy p;
    p.AddStation("0123456789AB", 0, 0);
    EXPECT_EQ(p.GetStInfo(0).raw[CLOUD_ST_NAME_SIZE], 0);
    EXPECT_EQ(st_info_name(p.GetStInfo(0)), "0123456789");
}

TEST_F(CloudTest, ConnectAliasesOnlyAskedStationsNotReachableLocally)
{
    ASSERT_EQ(logon(), 1);
    dev_addr_dev *relay_dev = proxy.GetDevAddr();
    core_test::Station local("cloud-local");  // online under its own name

    dev_addr_alias_add(relay_dev, "stale");
    relay->set_connect_status("st-b", 7);
    std::vector<StationInCloud> rows(4);
    const char *row_names[] = {"st-a", "st-b", "st-c", nullptr};
    for (int i = 0; i < 3; ++i)
        rows[size_t(i)].name = QString::fromLatin1(row_names[i]);
    rows[3].name = QString::fromStdString(local.name);
    rows[0].ticked = rows[1].ticked = rows[3].ticked = 1;  // st-c is not asked for
    std::vector<StationInCloud *> ptrs;
    for (StationInCloud &r : rows)
        ptrs.push_back(&r);

    // The relay also answers st-c, which nobody asked for.
    relay->inst.set_handler(sim::kRelayCodeConnect, [&](const sim::Request &req, sim::Reply &r) {
        std::vector<std::string> asked = sim::relay_split_names(req.frame.find(1)->value);
        asked.push_back("st-c");
        std::vector<uint16_t> st(asked.size(), 0);
        st[1] = 7;
        r.params = {Tlv::u32(0, uint32_t(asked.size())), Tlv::raw(1, sim::relay_names(asked)),
                    Tlv::raw(2, sim::relay_le16(st))};
    });
    auto cmd = std::make_shared<CCmdTxCloudConnectSt>(relay_dev, &ptrs);
    EXPECT_EQ(cmd->GetAskedCount(), 3);
    ASSERT_EQ(job_run_cmd(job, cmd), 0);
    relay->reset_handlers();

    // The request: count and names of the ticked rows in list order.
    const sim::Frame f = relay->inst.snapshot().requests.back().frame;
    EXPECT_EQ(f.find(0)->as_u32(), 3u);
    EXPECT_EQ(sim::relay_split_names(f.find(1)->value), (std::vector<std::string>{"st-a", "st-b", local.name}));

    EXPECT_EQ(rows[0].connected, 1);
    EXPECT_EQ(rows[1].connected, 0);  // status 7
    EXPECT_EQ(rows[2].connected, 0);  // not asked
    EXPECT_EQ(rows[3].connected, 0);  // reachable locally
    EXPECT_TRUE(dev_addr_has_alias(relay_dev, "st-a"));
    EXPECT_FALSE(dev_addr_has_alias(relay_dev, "st-b"));
    EXPECT_FALSE(dev_addr_has_alias(relay_dev, "st-c"));
    EXPECT_FALSE(dev_addr_has_alias(relay_dev, local.name.c_str()));
    EXPECT_FALSE(dev_addr_has_alias(relay_dev, "stale"));
    EXPECT_EQ(dev_addr_find_dev(local.name.c_str()), local.dev);

    EXPECT_TRUE(cloud_is_st_connected(QStringLiteral("st-a")));
    EXPECT_FALSE(cloud_is_st_connected(QStringLiteral("st-b")));
    // A station of its own entry reads connected only when that entry has the relay's class: the
    // test station is connected by address (class 14), a discovered one (class 13) would not be.
    EXPECT_FALSE(cloud_is_st_connected(QStringLiteral("nobody")));

    // A later connect replaces the aliases by its own.
    rows[0].ticked = rows[1].ticked = rows[3].ticked = 0;
    rows[2].ticked = 1;
    auto cmd2 = std::make_shared<CCmdTxCloudConnectSt>(relay_dev, &ptrs);
    ASSERT_EQ(job_run_cmd(job, cmd2), 0);
    EXPECT_TRUE(dev_addr_has_alias(relay_dev, "st-c"));
    EXPECT_FALSE(dev_addr_has_alias(relay_dev, "st-a"));
    EXPECT_FALSE(cloud_is_st_connected(QStringLiteral("st-a")));
}

TEST_F(CloudTest, ConnectRepliesAreBounded)
{
    ASSERT_EQ(logon(), 1);
    dev_addr_dev *relay_dev = proxy.GetDevAddr();
    struct Case {
        const char *what;
        std::vector<Tlv> items;
        uint16_t want_err;
        std::vector<uint8_t> want_connected;
    };
    using sim::relay_le16;
    using sim::relay_names;
    const std::vector<Case> cases = {
        {"status array short by one byte",
         {Tlv::u32(0, 2), Tlv::raw(1, relay_names({"p", "q"})), Tlv::raw(2, {0, 0, 0})},
         0,
         {1, 0}},
        {"one name for two statuses", {Tlv::u32(0, 2), Tlv::raw(1, relay_names({"q"})), Tlv::raw(2, relay_le16({0, 0}))}, 0, {0, 1}},
        {"count over the maximum", {Tlv::u32(0, CLOUD_ST_MAX + 1), Tlv::raw(1, relay_names({"p"})), Tlv::raw(2, relay_le16({0}))}, ERR_PARAM_ERROR, {0, 0}},
        {"nothing", {}, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StationInCloud> rows(2);
        rows[0].name = QStringLiteral("p");
        rows[1].name = QStringLiteral("q");
        rows[0].ticked = rows[1].ticked = 1;
        std::vector<StationInCloud *> ptrs = {&rows[0], &rows[1]};
        const std::vector<Tlv> items = c.items;
        relay->inst.set_handler(sim::kRelayCodeConnect, [items](const sim::Request &, sim::Reply &r) { r.params = items; });
        auto cmd = std::make_shared<CCmdTxCloudConnectSt>(relay_dev, &ptrs);
        EXPECT_EQ(job_run_cmd(job, cmd), c.want_err);
        EXPECT_EQ((std::vector<uint8_t>{rows[0].connected, rows[1].connected}), c.want_connected);
    }
    relay->reset_handlers();
}

TEST_F(CloudTest, PasswordChange)
{
    ASSERT_EQ(logon(), 1);
    struct Case {
        uint32_t relay_result;
        uint32_t want;
        const char *stored;
    };
    const Case cases[] = {{0, 0, "s3cret"}, {1, 1, "n3w"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relay_result);
        relay->set_pwd_result(c.relay_result);
        auto cmd = std::make_shared<CCmdTxCloudPwdMgr>(proxy.GetDevAddr(), kUser, "n3w");
        ASSERT_EQ(job_run_cmd(job, cmd), 0);
        EXPECT_EQ(cmd->GetResult(), c.want);
        EXPECT_EQ(relay->password_of(kUser), c.stored);
        // Only the user and the new password travel: tags 0 and 2.
        const sim::Frame f = relay->inst.snapshot().requests.back().frame;
        ASSERT_EQ(f.params.size(), 2u);
        EXPECT_EQ(f.params[0].tag, 0);
        EXPECT_EQ(f.params[0].as_str(), kUser);
        EXPECT_EQ(f.params[1].tag, 2);
        EXPECT_EQ(f.params[1].as_str(), "n3w");
    }
    relay->set_pwd_result(1);
    relay->add_user(kUser, kPwd);
}

// Three stations whose replies are held fill the window, so the password change waits behind them
// until its wait runs out and the dialog says it failed: the relay must then never receive it, so
// the password is still the old one, and the next change is the only one the relay sees.
TEST_F(CloudTest, PasswordChangeReportedFailedNeverReachesTheRelay)
{
    ASSERT_EQ(logon(), 1);
    core_test::Station a("pwd-held"), b("pwd-held"), c("pwd-held");
    CJob held("held replies", nullptr, 10);
    held.Start(false);
    std::vector<CCmdTxPtr> first;
    for (core_test::Station *st : {&a, &b, &c}) {
        st->hold();
        first.push_back(st->echo());
        held.AddCmd(first.back(), true);
        ASSERT_TRUE(st->inst.wait_requests(1, test_util::kWait));
    }
    const size_t changes = relay->inst.snapshot().requests_of(sim::kRelayCodePwd).size();
    auto stale = std::make_shared<QuickPwdMgr>(proxy.GetDevAddr(), kUser, "stale");
    EXPECT_EQ(job_run_cmd(job, stale), uint16_t(ERR_CMD_REQ_TIMEOUT));
    for (core_test::Station *st : {&a, &b, &c})
        st->inst.release();
    EXPECT_EQ(held.WaitFinished(), 0);
    EXPECT_EQ(relay->password_of(kUser), kPwd);
    auto next = std::make_shared<CCmdTxCloudPwdMgr>(proxy.GetDevAddr(), kUser, "n3w");
    ASSERT_EQ(job_run_cmd(job, next), 0);
    EXPECT_EQ(relay->password_of(kUser), "n3w");
    EXPECT_EQ(relay->inst.snapshot().requests_of(sim::kRelayCodePwd).size(), changes + 1) << "the failed change still left";
    relay->add_user(kUser, kPwd);
}

TEST_F(CloudTest, TakeLogOnCopiesTheLogOnNotTheRecords)
{
    ASSERT_EQ(logon(), 1);
    CCloudProxy kept;
    kept.TakeLogOn(proxy);
    EXPECT_EQ(kept.GetDevAddr(), proxy.GetDevAddr());
    EXPECT_EQ(kept.GetServer(), relay->host());
    EXPECT_EQ(kept.GetUser(), kUser);
    EXPECT_EQ(kept.GetPassword(), kPwd);
    EXPECT_EQ(kept.GetStatus(), 1);
    EXPECT_EQ(kept.GetStCount(), 0);
    // A proxy without a job of its own sends on the global "get info" job.
    EXPECT_EQ(kept.GetJob(), g_job_get_info);
}

TEST_F(CloudTest, RelayedGetInfoReachesAnInstrumentBehindTheRelay)
{
    ASSERT_EQ(logon(), 1);
    sim::Instrument far("far-1");
    ASSERT_EQ(far.start(), 0);
    relay->add_route(far.name(), far.host(), far.port());
    std::vector<StationInCloud> rows = connect({far.name()});
    ASSERT_EQ(rows[0].connected, 1);
    EXPECT_TRUE(cloud_is_st_connected(QStringLiteral("far-1")));

    // The station object finds the relay under the name and asks it, naming the station.
    CDevPtr dev = std::make_shared<CDev>(nullptr, far.name());
    ASSERT_EQ(dev->GetAddr(), proxy.GetDevAddr());
    sim::InfoReply info;
    info.blocks[GET_INFO_TAG_SYS] = std::vector<uint8_t>(sim::kInfoSysSize, 0x3C);
    far.set_info_reply(info);
    auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
    cmd->SetParamS8(GET_INFO_TAG_SYS, GET_INFO_FLAG_ASK);
    ASSERT_EQ(job_run_cmd(job, cmd), 0);
    EXPECT_EQ(cmd->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_TRUE(dev->m_info->m_sys_valid);
    EXPECT_EQ(relayed_for(far.name()), 1u);
    // The instrument got a plain request of its code, without the station's name.
    const sim::Record rec = far.snapshot();
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].frame.code, sim::kCodeGetInfo);
    EXPECT_EQ(rec.requests[0].frame.find(sim::kTagTarget), nullptr);
    ASSERT_NE(rec.requests[0].frame.find(GET_INFO_TAG_SYS), nullptr);

    // A station the relay no longer reaches: result 38 drops its alias.
    far.stop();
    relay->add_route(far.name(), far.host(), 1);
    auto again = std::make_shared<CCmdTxGetInfo>(dev);
    EXPECT_EQ(job_run_cmd(job, again), uint16_t(CMD_TX_RESULT_ALIAS_GONE));
    EXPECT_FALSE(dev_addr_has_alias(proxy.GetDevAddr(), "far-1"));
}

TEST_F(CloudTest, ALocalStationConnectingLaterTakesItsNameBack)
{
    ASSERT_EQ(logon(), 1);
    const core_test::DiscoveryPorts ports = core_test::DiscoveryPorts::free();
    core_test::DiscoveredStation local("cl", ports);  // answers discovery; nobody asks yet
    connect({local.name});
    ASSERT_EQ(dev_addr_find_dev(local.name.c_str()), proxy.GetDevAddr()) << "the relay holds the name";
    const size_t relayed = relayed_for(local.name);

    // Discovery finds the station on its own address: the relay loses the name.
    core_test::Discovery discovery(ports);
    dev_addr_dev *own = local.wait_found();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(test_util::eventually([&] { return !dev_addr_has_alias(proxy.GetDevAddr(), local.name.c_str()); }));
    // The warning follows the removal, on the connecting thread.
    EXPECT_TRUE(test_util::LogCapture::get().wait_for(local.name + " connected on its own: no longer reached through " + relay->host() + ":" + std::to_string(sim::kRelayPort)));
    EXPECT_EQ(dev_addr_find_dev(local.name.c_str()), own);
    EXPECT_FALSE(cloud_is_st_connected(QString::fromStdString(local.name))) << "a discovered entry is not the relay's";

    // Its commands go to the station itself, none through the relay.
    CDevPtr dev = std::make_shared<CDev>(nullptr, local.name);
    ASSERT_EQ(dev->GetAddr(), own);
    auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
    ASSERT_EQ(job_run_cmd(job, cmd), 0);
    EXPECT_EQ(local.inst.snapshot().requests.size(), 1u);
    EXPECT_EQ(relayed_for(local.name), relayed);

    // And a later connect reply does not hand the name back to the relay.
    std::vector<StationInCloud> rows = connect({local.name});
    EXPECT_EQ(rows[0].connected, 0);
    EXPECT_EQ(dev_addr_find_dev(local.name.c_str()), own);
}

TEST_F(CloudTest, ARelayNeverReceivesAnotherRelaysLogOn)
{
    ASSERT_EQ(logon(), 1);
    dev_addr_dev *first = proxy.GetDevAddr();
    sim::Relay other;
    ASSERT_EQ(other.start(), 0);
    const std::string other_pwd = "0ther-pw";
    other.add_user(kUser, other_pwd);
    other.set_stations({{"st-z", 5, 1}});
    const std::string other_entry = other.host() + ":" + std::to_string(sim::kRelayPort);

    // The first relay claims the second relay's entry name as a station it connected.
    relay->inst.set_handler(sim::kRelayCodeConnect, [&](const sim::Request &, sim::Reply &r) {
        r.params = {Tlv::u32(0, 1), Tlv::raw(1, sim::relay_names({other_entry})), Tlv::raw(2, sim::relay_le16({0}))};
    });
    std::vector<StationInCloud> rows = connect({other_entry});
    relay->reset_handlers();
    EXPECT_EQ(rows[0].connected, 0);
    EXPECT_FALSE(dev_addr_has_alias(first, other_entry.c_str()));

    // Even with such an alias in place, the log-on goes to the relay of its own entry, and the log
    // and stderr of the log-on never hold the password.
    dev_addr_alias_add(first, other_entry.c_str());
    const size_t first_requests = relay->inst.snapshot().requests.size();
    CCloudProxy second;
    second.SetJob(job);
    const int level = clog_get_level();
    clog_set_level(CLOG_LV_DEBUG);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.LogOn(other.host(), kUser, other_pwd), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    clog_set_level(level);
    EXPECT_NE(second.GetDevAddr(), first);
    EXPECT_STREQ(dev_addr_dev_name(second.GetDevAddr()), other_entry.c_str());
    EXPECT_EQ(names(second), (std::vector<std::string>{"st-z"}));
    const sim::Record rec = relay->inst.snapshot();
    for (size_t i = first_requests; i < rec.requests.size(); ++i)
        for (const Tlv &t : rec.requests[i].frame.params)
            EXPECT_EQ(std::string(t.value.begin(), t.value.end()).find(other_pwd), std::string::npos);
    ASSERT_FALSE(other.inst.snapshot().requests.empty());
    EXPECT_EQ(other.inst.snapshot().requests.back().frame.find(1)->as_str(), other_pwd);
    EXPECT_EQ(test_util::LogCapture::get().count(other_pwd), 0u);
    EXPECT_EQ(err.find(other_pwd), std::string::npos);
    dev_addr_alias_del(first, other_entry.c_str());
}

}  // namespace
