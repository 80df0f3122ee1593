// Sending stations their power-on configuration, end to end against simulated stations found by
// discovery: which stations get a "config dev" and with which tags, the busy ones and those never
// read named, the wait for those requests only with a silent station named by its overtime, and the
// configuration-changed flag raised by the replies that store a new block (also while the flag is
// tested meanwhile).
#include "core/station/config_dev.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/config_station.h"
#include "foundation/err.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using test_util::eventually;

using core_test::CfgStation;

TEST(ConfigDev, NamesJoinedByOneBlank)
{
    const auto a = std::make_shared<CDev>(nullptr, "甲-1");
    const auto b = std::make_shared<CDev>(nullptr, "b2");
    EXPECT_EQ(DevNamesText({}), QString());
    EXPECT_EQ(DevNamesText({a}), QString::fromUtf8("甲-1"));
    EXPECT_EQ(DevNamesText({a, b, a}), QString::fromUtf8("甲-1 b2 甲-1"));
}

// The press of the configuration dialog below its widgets: changed rows of checked, online, idle
// stations go out with the three edited fields; unchanged, unchecked and offline ones send nothing;
// busy ones are listed; the wait ends with a silent station's overtime while the others are stored.
TEST(ConfigDev, SendsChangedRowsNamesBusyAndSilentStations)
{
    CfgStation changed("cfg-chg"), same("cfg-same"), busy1("cfg-busy"), busy2("cfg-busy"), unchecked("cfg-unck"),
        silent("cfg-silent");
    CfgStation *all[] = {&changed, &same, &busy1, &busy2, &unchecked, &silent};
    busy1.report(sim::DevConfig(), sim::kJobRunning);
    busy2.report(sim::DevConfig(), sim::kJobRunning);
    for (CfgStation *s : all) {
        ASSERT_TRUE(s->found()) << s->st.name;
        ASSERT_TRUE(s->get_info());
    }
    const auto offline = std::make_shared<CDev>(nullptr, "cfg-nowhere");
    unchecked.dev->m_checked = 0;
    ASSERT_FALSE(busy1.dev->IsTaskIdle());
    ASSERT_TRUE(changed.dev->IsTaskIdle());

    const std::vector<CDevPtr> devs = {changed.dev, same.dev,       busy1.dev, offline,
                                       busy2.dev,   unchecked.dev, silent.dev};
    std::vector<DevCfgInfo> rows;
    for (const CDevPtr &dev : devs)
        rows.push_back(dev->m_info->GetCfgInfo());
    const DevCfgInfo stored = rows[0];
    rows[0].SetGpsAntenna(1);  // only the antenna
    for (size_t i : {2u, 3u, 4u, 5u, 6u})
        rows[i].SetPowerOnAcq(1);
    for (CfgStation *s : all)
        s->dev->m_info->TestAndClearCfgChanged();

    sim::Faults drop;
    drop.drop = true;
    silent.st.inst.set_faults(drop);
    const ConfigDevChoice choice = SendConfigDevs(devs, rows, g_job_config_dev);
    ASSERT_EQ(choice.sent.size(), 2u);
    EXPECT_EQ(choice.sent[0]->GetTargetName(), QString::fromStdString(changed.st.name));
    EXPECT_EQ(choice.sent[1]->GetTargetName(), QString::fromStdString(silent.st.name));
    EXPECT_EQ(choice.busy, (std::vector<CDevPtr>{busy1.dev, busy2.dev}));
    EXPECT_EQ(DevNamesText(choice.busy), QString::fromStdString(busy1.st.name + " " + busy2.st.name));

    auto waited = std::async(std::launch::async, [&] { return WaitConfigDevs(choice.sent, g_job_config_dev); });
    ASSERT_TRUE(eventually([&] { return silent.configs().size() == 1; }));
    silent.st.inst.stop();
    const std::vector<ConfigDevFailure> failed = waited.get();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].name, silent.st.name);
    EXPECT_EQ(failed[0].code, ERR_CMD_REQ_TIMEOUT);

    const std::vector<sim::Frame> sent = changed.configs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core_test::sorted_tags(sent[0]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sent[0].find(CFG_DEV_REQ_GPS_ANTENNA)->as_u8(), 1);
    EXPECT_EQ(sent[0].find(CFG_DEV_REQ_DEF_METHOD)->as_s32(), int32_t(stored.DefaultMethod()));
    EXPECT_EQ(sent[0].find(CFG_DEV_REQ_POWER_ON_ACQ)->as_u8(), stored.PowerOnAcq());
    for (CfgStation *s : {&same, &busy1, &busy2, &unchecked})
        EXPECT_TRUE(s->configs().empty()) << s->st.name;

    // The reply stored what the station now keeps, and says so.
    EXPECT_EQ(changed.dev->m_info->GetCfgInfo().GpsAntenna(), 1);
    EXPECT_TRUE(changed.dev->m_info->TestAndClearCfgChanged());
    EXPECT_FALSE(silent.dev->m_info->TestAndClearCfgChanged());

    // Nothing queued: the wait returns at once with nothing to name.
    EXPECT_TRUE(WaitConfigDevs({}, g_job_config_dev).empty());
}

// Either reply raises the flag with a block that differs from the stored one, never with an equal one.
TEST(ConfigDev, ChangedFlagFromEitherReplyAndWhileRepliesAreStored)
{
    CfgStation s("cfg-flag");
    ASSERT_TRUE(s.found());
    ASSERT_TRUE(s.get_info());
    EXPECT_TRUE(s.dev->m_info->TestAndClearCfgChanged()) << "the first block is news";
    EXPECT_FALSE(s.dev->m_info->TestAndClearCfgChanged());
    ASSERT_TRUE(s.get_info());
    EXPECT_FALSE(s.dev->m_info->TestAndClearCfgChanged()) << "an equal get-info block";

    const DevCfgInfo stored = s.dev->m_info->GetCfgInfo();
    EXPECT_EQ(job_run_cmd(g_job_config_dev, MakeCmdConfigDev(s.dev, stored)), 0);
    EXPECT_FALSE(s.dev->m_info->TestAndClearCfgChanged()) << "an equal config-dev reply";
    DevCfgInfo wanted = stored;
    wanted.SetDefaultMethod(GEO_CSAMT);
    EXPECT_EQ(job_run_cmd(g_job_config_dev, MakeCmdConfigDev(s.dev, wanted)), 0);
    EXPECT_TRUE(s.dev->m_info->TestAndClearCfgChanged()) << "a differing config-dev reply";
    EXPECT_EQ(s.dev->m_info->GetCfgInfo().DefaultMethod(), uint32_t(GEO_CSAMT));

    sim::DevConfig other;
    other.method_mask = 0x3f;  // a byte the operator never edits
    s.report(other, sim::kJobIdle);
    ASSERT_TRUE(s.get_info());
    EXPECT_TRUE(s.dev->m_info->TestAndClearCfgChanged()) << "a differing get-info block";
    EXPECT_EQ(s.dev->m_info->GetCfgInfo().MethodMask(), 0x3fu);

    // "Cmd_Recv" stores reply after reply while this thread tests and clears the flag: a block
    // stored after the last clear is never lost (and the sanitizer sees the one lock both sides take).
    constexpr int kReplies = 20;
    std::atomic<bool> done{false};
    auto sender = std::async(std::launch::async, [&] {
        DevCfgInfo cfg = s.dev->m_info->GetCfgInfo();
        int failed = 0;
        for (int i = 0; i < kReplies; ++i) {
            cfg.SetGpsAntenna(uint8_t((i + 1) % 2));
            failed += job_run_cmd(g_job_config_dev, MakeCmdConfigDev(s.dev, cfg)) != 0;
        }
        done = true;
        return failed;
    });
    int seen = 0;
    while (!done)
        seen += s.dev->m_info->TestAndClearCfgChanged();
    EXPECT_EQ(sender.get(), 0);
    seen += s.dev->m_info->TestAndClearCfgChanged();
    EXPECT_GE(seen, 1);
    EXPECT_LE(seen, kReplies + 1);
    EXPECT_EQ(s.dev->m_info->GetCfgInfo().GpsAntenna(), kReplies % 2);
    EXPECT_FALSE(s.dev->m_info->TestAndClearCfgChanged());
}

// A station whose configuration block, or status, the centre never received: a "config dev" from
// its row would carry zeros nobody chose for the fields not edited, and a status never received
// reads as idle whatever the station runs. Each is listed by what is missing and sent nothing,
// while a station read in full beside it is sent as usual.
TEST(ConfigDev, StationsNeverReadAreListedNotSent)
{
    struct Case {
        const char *what;
        bool status, cfg;  // which blocks a "get info" has brought in before the press
    };
    const Case cases[] = {
        {"nothing read", false, false},
        {"status only", true, false},
        {"configuration only", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::DevConfig own;
        own.gps_antenna = 1;
        own.default_method = 2;
        own.method_mask = 0x4;
        CfgStation unread("cfg-unread"), read("cfg-read");
        // The unread one runs a task: a status never received must not be taken for idle.
        unread.report(own, sim::kJobRunning);
        ASSERT_TRUE(unread.found() && read.found() && read.get_info());
        if (c.status || c.cfg) {
            auto cmd = std::make_shared<CCmdTxGetInfo>(unread.dev);
            if (c.status)
                cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
            if (c.cfg)
                cmd->SetParamS8(GET_INFO_TAG_CFG, 1);
            g_job_get_info->AddCmd(cmd, true);
            ASSERT_EQ(cmd->Wait(int(test_util::kWait.count())), CMD_WAIT_OK);
        }
        ASSERT_EQ(unread.dev->m_info->m_status_valid.load(), c.status);
        ASSERT_EQ(unread.dev->m_info->m_cfg_valid.load(), c.cfg);

        const std::vector<CDevPtr> devs = {unread.dev, read.dev};
        std::vector<DevCfgInfo> rows = {unread.dev->m_info->GetCfgInfo(), read.dev->m_info->GetCfgInfo()};
        for (DevCfgInfo &row : rows)
            row.SetPowerOnAcq(1);  // the one field chosen
        const ConfigDevChoice choice = SendConfigDevs(devs, rows, g_job_config_dev);
        EXPECT_TRUE(choice.busy.empty());
        EXPECT_EQ(choice.no_config, c.cfg ? std::vector<CDevPtr>{} : std::vector<CDevPtr>{unread.dev});
        EXPECT_EQ(choice.no_status, c.cfg && !c.status ? std::vector<CDevPtr>{unread.dev} : std::vector<CDevPtr>{});
        QStringList sent;
        for (const CCmdPtr &cmd : choice.sent)
            sent << cmd->GetTargetName();
        EXPECT_EQ(sent, QStringList{QString::fromStdString(read.st.name)});
        WaitConfigDevs(choice.sent, g_job_config_dev);
        EXPECT_TRUE(unread.configs().empty());
        EXPECT_EQ(read.configs().size(), 1u);
    }
}

}  // namespace
