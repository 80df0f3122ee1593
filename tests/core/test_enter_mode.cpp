// Switching stations into a method against simulated stations found by discovery: who enters, who
// is switched and who is busy, what "switch board" carries, a station that answers the switch late,
// and "get device ini" only where the board lacks its description.
#include "core/enter_mode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/job_timer.h"
#include "core/meas/geo_meas_sip.h"
#include "core/sim_station.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "sim/sim_acq.h"
#include "sim/sim_info.h"
#include "test_util.h"

namespace {

using core_test::DiscoveredStation;
using test_util::eventually;
using test_util::kWait;

constexpr uint32_t kBothBoards = 3;
constexpr uint32_t k1kHzOnly = 1;

struct Report {
    uint32_t board_mask;
    int32_t method;
    uint8_t job_state;
    uint32_t board = 0;
    uint32_t dsp = 0;
};

class EnterModeTest : public ::testing::Test {
protected:
    static constexpr int kStations = 3;

    static void SetUpTestSuite()
    {
        core_test::start_tcp_library("vexa_enter_mode_log");
        // Once per program; they live until it ends, as in the centre.
        CreateGlobalJobs();
        s_ports = core_test::DiscoveryPorts::free();
        for (int i = 0; i < kStations; ++i) {
            s_sts.push_back(new DiscoveredStation("mode", s_ports));
            s_acq.push_back(new sim::AcqStation(s_sts.back()->inst));
        }
        s_discovery = new core_test::Discovery(s_ports);
        for (DiscoveredStation *st : s_sts)
            ASSERT_NE(st->wait_found(), nullptr) << st->name;
        s_job = new CJob("get info", nullptr, 10);
        s_job->Start(false);
        s_idle = new CJobTimerUntilTaskIdle(1);
        s_idle->Start(false);
    }
    static void TearDownTestSuite()
    {
        delete s_idle;
        delete s_job;
        delete s_discovery;
        for (sim::AcqStation *a : s_acq)
            delete a;
        s_acq.clear();
        for (DiscoveredStation *st : s_sts)
            delete st;
        s_sts.clear();
    }
    void SetUp() override
    {
        for (int i = 0; i < kStations; ++i) {
            acq(i).set_switch(sim::SwitchScript());
            st(i).inst.clear_record();
        }
    }
    void TearDown() override
    {
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }

    DiscoveredStation &st(int i) { return *s_sts[size_t(i)]; }
    sim::AcqStation &acq(int i) { return *s_acq[size_t(i)]; }

    // A new station object for station i, filled by one get info with every block (the
    // configuration block only when cfg is set) from what the station reports.
    CDevPtr Prime(int i, const Report &r, bool cfg = true)
    {
        sim::CfgBlock c;
        c.board_mask = r.board_mask;
        c.method_mask = 0x0F;
        sim::InfoReply base;
        if (cfg)
            base.blocks[sim::kInfoTagCfg] = c.bytes();
        acq(i).set_info(base);
        sim::StatusBlock s;
        s.method = r.method;
        s.job_state = r.job_state;
        s.board = r.board;
        s.dsp = r.dsp;
        acq(i).set_status(s);
        auto dev = std::make_shared<CDev>(nullptr, st(i).name);
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        cmd->SetParamS8(GET_INFO_TAG_SYS, GET_INFO_FLAG_ASK);
        cmd->SetParamS8(GET_INFO_TAG_STATUS, GET_INFO_FLAG_ASK);
        if (cfg)
            cmd->SetParamS8(GET_INFO_TAG_CFG, GET_INFO_FLAG_ASK);
        s_job->AddCmd(cmd, true);
        EXPECT_EQ(cmd->Wait(int(kWait.count())), CMD_WAIT_OK);
        return dev;
    }
    std::vector<sim::Request> Requests(int i, uint8_t code)
    {
        std::vector<sim::Request> out;
        for (const sim::Request &r : st(i).inst.snapshot().requests)
            if (r.frame.code == code)
                out.push_back(r);
        return out;
    }
    // The requests of code station i received after its first request of first (all of them
    // when it received none).
    size_t After(int i, uint8_t first, uint8_t code)
    {
        size_t n = 0;
        bool seen = false;
        for (const sim::Request &r : st(i).inst.snapshot().requests) {
            seen = seen || r.frame.code == first;
            n += seen && r.frame.code == code ? 1 : 0;
        }
        return n;
    }
    // Polls the stations' status every 50 ms until each is idle, at most 60 times.
    void PollUntilIdle(const std::vector<CDevPtr> &devs)
    {
        EXPECT_EQ(s_idle->AddGetInfoTimers(devs, plat_mono_ms(), 50, 60), 0);
    }

    static inline core_test::DiscoveryPorts s_ports;
    static inline std::vector<DiscoveredStation *> s_sts;
    static inline std::vector<sim::AcqStation *> s_acq;
    static inline core_test::Discovery *s_discovery = nullptr;
    static inline CJob *s_job = nullptr;
    static inline CJobTimerUntilTaskIdle *s_idle = nullptr;
};

TEST_F(EnterModeTest, ChoosesWhoEntersWhoIsSwitchedAndWhoIsBusy)
{
    enum Want { OUT, ENTER, SWITCH, BUSY, RUNNING };
    struct Row {
        const char *what;
        Report report;
        bool cfg;
        int method;
        Want want;
        EnterOut why;  // for OUT
    } rows[] = {
        {"another method, idle", {kBothBoards, GEO_MT, 0}, true, GEO_SIP, SWITCH, {}},
        {"the method with its board and DSP type", {kBothBoards, GEO_SIP, 0, BOARD_TYPE_AD1282, 2}, true, GEO_SIP,
         ENTER, {}},
        {"the method on another board", {kBothBoards, GEO_SIP, 0, BOARD_TYPE_AK5576, 1}, true, GEO_SIP, SWITCH, {}},
        {"running in the method", {kBothBoards, GEO_SIP, 2, BOARD_TYPE_AD1282, 2}, true, GEO_SIP, RUNNING, {}},
        // A switch would end the run the operator came back to.
        {"running in the method on another board", {kBothBoards, GEO_SIP, 2, BOARD_TYPE_AK5576, 1}, true, GEO_SIP,
         RUNNING, {}},
        {"running another method", {kBothBoards, GEO_CSAMT, 2}, true, GEO_SIP, BUSY, {}},
        {"waiting in another method", {kBothBoards, GEO_CSAMT, 1}, true, GEO_MT, BUSY, {}},
        {"AMT with the 1 kHz board alone: an object without a board", {k1kHzOnly, GEO_SIP, 0}, true, GEO_AMT, OUT,
         EnterOut::NoObject},
        {"no configuration block yet", {kBothBoards, GEO_MT, 0}, false, GEO_SIP, OUT, EnterOut::NoConfig},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const CDevPtr dev = Prime(n++ % kStations, row.report, row.cfg);
        const int before = dev->GetGeoType();
        EnterModeChoice choice;
        {
            CDevSwitchMarks marks;
            choice = ChooseEnterModeDevs({dev}, row.method, &marks);
            EXPECT_EQ(dev->IsSwitching(), row.want == ENTER || row.want == SWITCH || row.want == RUNNING);
        }
        const bool enters = row.want == ENTER || row.want == SWITCH || row.want == RUNNING;
        EXPECT_FALSE(dev->IsSwitching()) << "the marks end with their holder";
        EXPECT_EQ(choice.enter.size(), size_t(enters));
        EXPECT_EQ(choice.to_switch.size(), size_t(row.want == SWITCH));
        EXPECT_EQ(choice.running.size(), size_t(row.want == RUNNING));
        EXPECT_EQ(choice.busy.size(), size_t(row.want == BUSY));
        ASSERT_EQ(choice.out.size(), size_t(row.want == OUT));
        if (row.want == OUT) {
            EXPECT_EQ(choice.out[0].first, dev);
            EXPECT_EQ(choice.out[0].second, row.why);
        }
        if (enters) {
            EXPECT_EQ(dev->GetGeoType(), row.method);
            EXPECT_EQ(dev->GetGeoAcqCurrent().get(), dev->GetGeoAcq(row.method).get());
        } else {
            EXPECT_EQ(dev->GetGeoType(), before) << "a station that stays out keeps its method";
        }
    }

    // An offline station stays out, and the order of the checked ones is kept.
    const CDevPtr a = Prime(0, {kBothBoards, GEO_MT, 0});
    const CDevPtr b = Prime(1, {kBothBoards, GEO_MT, 0});
    const auto offline = std::make_shared<CDev>(nullptr, "mode-nobody");
    CDevSwitchMarks marks;
    const EnterModeChoice choice = ChooseEnterModeDevs({b, offline, a}, GEO_CSAMT, &marks);
    EXPECT_EQ(choice.enter, (std::vector<CDevPtr>{b, a}));
    EXPECT_EQ(choice.to_switch, (std::vector<CDevPtr>{b, a}));
    ASSERT_EQ(choice.out.size(), 1u);
    EXPECT_EQ(choice.out[0].first, offline);
    EXPECT_EQ(choice.out[0].second, EnterOut::Offline);
    EXPECT_FALSE(offline->IsSwitching());
}

// A station running this method's task enters as it is: no switch, no until-idle poll; the idle one beside it is switched and polled as before.
TEST_F(EnterModeTest, RunningStationEntersAsItIs)
{
    const CDevPtr idle = Prime(0, {kBothBoards, GEO_SIP, 0, BOARD_TYPE_AD1282, 2});
    const CDevPtr running = Prime(1, {kBothBoards, GEO_SIP, 2, BOARD_TYPE_AD1282, 2});
    CGeoMeasSip meas;
    ASSERT_EQ(SwitchDevsToMode({idle, running}, GEO_SIP, false, &meas, s_job, false).enter.size(), 2u);
    for (int i = 0; i < 2; ++i)
        st(i).inst.clear_record();
    const EnterModeChoice choice = SwitchDevsToMode({idle, running}, GEO_SIP, false, &meas, s_job, true);
    EXPECT_EQ(choice.enter, (std::vector<CDevPtr>{idle, running}));
    EXPECT_EQ(choice.running, (std::vector<CDevPtr>{running}));
    EXPECT_TRUE(choice.failed.empty());
    EXPECT_EQ(Requests(1, CMD_CODE_SWITCH_BOARD).size(), 0u);
    EXPECT_EQ(Requests(1, CMD_CODE_GET_INFO).size(), 0u) << "polled";
    EXPECT_FALSE(Requests(0, CMD_CODE_GET_INFO).empty()) << "the idle one is polled as before";
    ASSERT_EQ(meas.GetGeoAcqCnt(), 2);
    EXPECT_EQ(meas.GetGeoAcq(1).get(), running->GetGeoAcq(GEO_SIP).get());
    meas.ClearGeoAcqs();
}

TEST_F(EnterModeTest, SwitchBoardCarriesMethodBoardAndDspType)
{
    struct Row {
        const char *what;
        int method;
        bool aviation;
        int8_t board;
        int8_t dsp;
    } rows[] = {
        {"SIP on the 1 kHz board", GEO_SIP, false, BOARD_TYPE_AD1282, 2},
        {"CSAMT on the 10 kHz board", GEO_CSAMT, false, BOARD_TYPE_AK5576, 0},
        {"the aviation survey sends 3 whatever the DSP type", GEO_AMT, true, BOARD_TYPE_AK5576, SWITCH_BOARD_DSP_AVIATION},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        st(0).inst.clear_record();
        const CDevPtr dev = Prime(0, {kBothBoards, GEO_MT, 0});
        CDevSwitchMarks marks;
        const EnterModeChoice choice = ChooseEnterModeDevs({dev}, row.method, &marks);
        ASSERT_EQ(choice.to_switch.size(), 1u);
        WaitCmds(SendSwitchBoard(choice.to_switch, row.method, row.aviation, s_job), s_job);
        const auto sent = Requests(0, CMD_CODE_SWITCH_BOARD);
        ASSERT_EQ(sent.size(), 1u);
        const sim::Frame &f = sent[0].frame;
        ASSERT_NE(f.find(SWITCH_BOARD_TAG_METHOD), nullptr);
        ASSERT_NE(f.find(SWITCH_BOARD_TAG_BOARD), nullptr);
        ASSERT_NE(f.find(SWITCH_BOARD_TAG_DSP), nullptr);
        EXPECT_EQ(int8_t(f.find(SWITCH_BOARD_TAG_METHOD)->as_u8()), row.method);
        EXPECT_EQ(int8_t(f.find(SWITCH_BOARD_TAG_BOARD)->as_u8()), row.board);
        EXPECT_EQ(int8_t(f.find(SWITCH_BOARD_TAG_DSP)->as_u8()), row.dsp);
        PollUntilIdle(choice.enter);
        const DevStatus status = dev->m_info->GetStatus();
        EXPECT_EQ(status.Method(), row.method);
        EXPECT_EQ(int(status.BoardType()), row.board);
        EXPECT_EQ(int(status.DspType()), row.dsp);
        EXPECT_TRUE(dev->IsTaskIdle());
        // What the station reports now is what the object runs on, except in the aviation survey.
        EXPECT_EQ(dev->NeedModeSwitch(row.method), row.aviation);
    }
}

TEST_F(EnterModeTest, LateSwitchKeepsTheNewMethodsObject)
{
    // The station takes 800 ms to switch and answer; a status request that leaves meanwhile (as a
    // poll from another job would) is answered with the old method.
    sim::SwitchScript late;
    late.apply_ms = 800;
    late.busy_ms = 300;
    acq(1).set_switch(late);
    const CDevPtr dev = Prime(1, {kBothBoards, GEO_MT, 0});
    CDevSwitchMarks marks;
    const EnterModeChoice choice = ChooseEnterModeDevs({dev}, GEO_SIP, &marks);
    const std::vector<CCmdPtr> switches = SendSwitchBoard(choice.to_switch, GEO_SIP, false, s_job);
    ASSERT_TRUE(st(1).inst.wait_until(
        [](const sim::Record &rec) {
            for (const sim::Request &r : rec.requests)
                if (r.frame.code == CMD_CODE_SWITCH_BOARD)
                    return true;
            return false;
        },
        kWait));
    CJob other("other", nullptr, 10);
    other.Start(false);
    auto stale = std::make_shared<CCmdTxGetInfo>(dev);
    stale->SetParamS8(GET_INFO_TAG_STATUS, GET_INFO_FLAG_ASK);
    other.AddCmd(stale, true);
    WaitCmds(switches, s_job);
    EXPECT_EQ(stale->Wait(int(kWait.count())), CMD_WAIT_OK);
    EXPECT_EQ(dev->m_info->GetStatus().Method(), GEO_MT) << "the stale reply did arrive";
    EXPECT_EQ(dev->GetGeoAcqCurrent().get(), dev->GetGeoAcq(GEO_SIP).get()) << "and did not switch the station back";
    PollUntilIdle(choice.enter);
    EXPECT_EQ(dev->m_info->GetStatus().Method(), GEO_SIP);
    EXPECT_EQ(dev->GetGeoAcqCurrent().get(), dev->GetGeoAcq(GEO_SIP).get());
    marks.ClearAll();
    EXPECT_FALSE(dev->IsSwitching());
}

// Counts, after each get info of the station, the replies naming its old method and the times the
// station was found switched away from the method it is being switched to. On "Cmd_Recv".
class MethodSpy : public CItfCmdInfo {
public:
    MethodSpy(CDevPtr dev, int from, int to) : m_dev(std::move(dev)), m_from(from), m_to(to) {}
    void OnCmdFinished(CCmd *cmd, bool ok) override
    {
        if (!ok || cmd->GetCode() != CMD_CODE_GET_INFO || cmd->GetTargetName().toStdString() != m_dev->m_name)
            return;
        old_reports += m_dev->m_info->GetStatus().Method() == m_from;
        switched_back += m_dev->GetGeoType() != m_to;
    }
    std::atomic<int> old_reports{0};
    std::atomic<int> switched_back{0};

private:
    const CDevPtr m_dev;
    const int m_from;
    const int m_to;
};

TEST_F(EnterModeTest, SwitchAnsweredBeforeItAppliesKeepsTheNewMethod)
{
    // The station acknowledges the switch at once and reports its old method, busy, until it
    // applies it: the until-idle polls that follow are answered with the old method.
    sim::SwitchScript early;
    early.apply_ms = 400;
    early.busy_ms = 200;
    early.answer_first = true;
    acq(1).set_switch(early);
    const CDevPtr dev = Prime(1, {kBothBoards, GEO_MT, 0});
    MethodSpy spy(dev, GEO_MT, GEO_SIP);
    g_job_until_task_idle->SetItfCmdInfo(&spy);
    const EnterModeChoice choice = SwitchDevsToMode({dev}, GEO_SIP, false, nullptr, s_job, false);
    g_job_until_task_idle->SetItfCmdInfo(nullptr);
    ASSERT_EQ(choice.to_switch, (std::vector<CDevPtr>{dev}));
    EXPECT_EQ(dev->m_info->GetStatus().Method(), GEO_SIP);
    EXPECT_GE(spy.old_reports.load(), 1) << "no poll was answered with the old method";
    EXPECT_EQ(spy.switched_back.load(), 0);
    EXPECT_EQ(dev->GetGeoAcqCurrent().get(), dev->GetGeoAcq(GEO_SIP).get());
    EXPECT_FALSE(dev->IsSwitching());
}

TEST_F(EnterModeTest, StationWhoseSwitchFailsIsLeftOutOfTheLaterSteps)
{
    const CDevPtr refuses = Prime(0, {kBothBoards, GEO_MT, 0});
    const CDevPtr takes = Prime(1, {kBothBoards, GEO_MT, 0});
    st(0).inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SWITCH_BOARD)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    for (int i = 0; i < 2; ++i)
        st(i).inst.clear_record();
    CGeoMeasSip meas;
    const EnterModeChoice choice = SwitchDevsToMode({refuses, takes}, GEO_SIP, false, &meas, s_job, true);
    st(0).inst.set_hook(nullptr);
    EXPECT_EQ(choice.enter, (std::vector<CDevPtr>{takes}));
    EXPECT_EQ(choice.to_switch, (std::vector<CDevPtr>{takes}));
    EXPECT_EQ(choice.failed, (std::vector<CDevPtr>{refuses}));
    ASSERT_EQ(choice.fail_why.size(), 1u);
    EXPECT_EQ(choice.fail_why[0].dev, refuses);
    EXPECT_EQ(choice.fail_why[0].code, ERR_PARAM_ERROR);
    EXPECT_EQ(choice.fail_why[0].how, AcqFail::Refused);
    EXPECT_EQ(Requests(0, CMD_CODE_SWITCH_BOARD).size(), 1u);
    for (uint8_t code : {uint8_t(CMD_CODE_GET_INFO), uint8_t(CMD_CODE_GET_DEVICE_INI), uint8_t(CMD_CODE_SIP_GET_PARAM)})
        EXPECT_EQ(After(0, CMD_CODE_SWITCH_BOARD, code), 0u) << "code " << int(code);
    EXPECT_EQ(Requests(1, CMD_CODE_SIP_GET_PARAM).size(), 1u);
    ASSERT_EQ(meas.GetGeoAcqCnt(), 1);
    EXPECT_EQ(meas.GetGeoAcq(0).get(), takes->GetGeoAcq(GEO_SIP).get());
    meas.ClearGeoAcqs();
}

// A switch may empty what a run left on the station, so what the station holds is fetched through
// the object it measured with, its status asked anew, before the switch goes out. One that does not
// answer that ask is not switched: it keeps its method and is left out as not sent, and the other
// station enters as usual.
TEST_F(EnterModeTest, SwitchFetchesWhatTheStationHoldsFirst)
{
    const CDevPtr silent = Prime(0, {kBothBoards, GEO_MT, 0});
    const CDevPtr takes = Prime(1, {kBothBoards, GEO_MT, 0});
    ASSERT_EQ(silent->GetGeoType(), GEO_MT);
    st(0).inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_GET_INFO)
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    for (int i = 0; i < 2; ++i)
        st(i).inst.clear_record();
    CGeoMeasSip meas;
    const EnterModeChoice choice = SwitchDevsToMode({silent, takes}, GEO_SIP, false, &meas, s_job, true);
    st(0).inst.set_hook(nullptr);
    EXPECT_EQ(choice.enter, (std::vector<CDevPtr>{takes}));
    EXPECT_EQ(choice.failed, (std::vector<CDevPtr>{silent}));
    ASSERT_EQ(choice.fail_why.size(), 1u);
    EXPECT_EQ(choice.fail_why[0].code, ERR_CMD_REQ_TIMEOUT);
    EXPECT_EQ(choice.fail_why[0].how, AcqFail::NotSent);
    EXPECT_EQ(Requests(0, CMD_CODE_GET_INFO).size(), 1u) << "the status ask, and nothing after it";
    EXPECT_EQ(Requests(0, CMD_CODE_SWITCH_BOARD).size(), 0u);
    EXPECT_EQ(silent->GetGeoType(), GEO_MT) << "the station left out keeps its method";
    EXPECT_FALSE(silent->IsSwitching());
    // The station switched was asked its status before the switch.
    ASSERT_EQ(Requests(1, CMD_CODE_SWITCH_BOARD).size(), 1u);
    EXPECT_LT(After(1, CMD_CODE_SWITCH_BOARD, CMD_CODE_GET_INFO), Requests(1, CMD_CODE_GET_INFO).size());
    ASSERT_EQ(meas.GetGeoAcqCnt(), 1);
    EXPECT_EQ(meas.GetGeoAcq(0).get(), takes->GetGeoAcq(GEO_SIP).get());
    meas.ClearGeoAcqs();
}

TEST_F(EnterModeTest, DeviceIniOnlyWhereTheBoardLacksItsDescription)
{
    const CDevPtr described = Prime(0, {kBothBoards, GEO_SIP, 0, BOARD_TYPE_AD1282, 2});
    const CDevPtr bare = Prime(1, {kBothBoards, GEO_SIP, 0, BOARD_TYPE_AD1282, 2});
    const CDevPtr csamt = Prime(2, {kBothBoards, GEO_CSAMT, 0, BOARD_TYPE_AK5576, 0});
    WaitCmds(SendGetDeviceIni({described}, GEO_SIP, s_job), s_job);
    ASSERT_TRUE(described->GetGeoAcq(GEO_SIP)->GetBoard()->HasIniAtt());
    for (int i = 0; i < kStations; ++i)
        st(i).inst.clear_record();

    const std::vector<CCmdPtr> cmds = SendGetDeviceIni({described, bare, csamt}, GEO_SIP, s_job);
    EXPECT_EQ(cmds.size(), 2u);
    WaitCmds(cmds, s_job);
    EXPECT_EQ(Requests(0, CMD_CODE_GET_DEVICE_INI).size(), 0u);
    EXPECT_EQ(Requests(1, CMD_CODE_GET_DEVICE_INI).size(), 1u);
    EXPECT_EQ(Requests(2, CMD_CODE_GET_DEVICE_INI).size(), 1u);
    EXPECT_TRUE(bare->GetGeoAcq(GEO_SIP)->GetBoard()->HasIniAtt());
    // The object of the method asked for, not the current one (CSAMT, on the other board).
    EXPECT_TRUE(csamt->GetGeoAcq(GEO_SIP)->GetBoard()->HasIniAtt());
    EXPECT_FALSE(csamt->GetGeoAcq(GEO_CSAMT)->GetBoard()->HasIniAtt());
}

TEST_F(EnterModeTest, WholeSwitchIntoAMeasurementThenStop)
{
    // Station 1 answers its switch late; station 0 reports SIP on its board already; the third is
    // not connected.
    sim::SwitchScript late;
    late.apply_ms = 600;
    late.busy_ms = 200;
    acq(1).set_switch(late);
    const CDevPtr in_sip = Prime(0, {kBothBoards, GEO_SIP, 0, BOARD_TYPE_AD1282, 2});
    const CDevPtr from_mt = Prime(1, {kBothBoards, GEO_MT, 0});
    const auto offline = std::make_shared<CDev>(nullptr, "mode-nobody");
    CGeoMeasSip meas;
    const EnterModeChoice choice =
        SwitchDevsToMode({from_mt, offline, in_sip}, GEO_SIP, false, &meas, g_job_get_info, true);
    EXPECT_EQ(choice.enter, (std::vector<CDevPtr>{from_mt, in_sip}));
    EXPECT_EQ(choice.to_switch, (std::vector<CDevPtr>{from_mt}));
    EXPECT_EQ(Requests(0, CMD_CODE_SWITCH_BOARD).size(), 0u);
    EXPECT_EQ(Requests(1, CMD_CODE_SWITCH_BOARD).size(), 1u);
    ASSERT_EQ(meas.GetGeoAcqCnt(), 2);
    EXPECT_EQ(meas.GetGeoAcq(0).get(), from_mt->GetGeoAcq(GEO_SIP).get());
    EXPECT_EQ(meas.GetGeoAcq(1).get(), in_sip->GetGeoAcq(GEO_SIP).get());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Requests(i, CMD_CODE_SIP_GET_PARAM).size(), 1u) << "parameters read";
    EXPECT_EQ(from_mt->m_info->GetStatus().Method(), GEO_SIP);
    EXPECT_TRUE(from_mt->IsTaskIdle());
    EXPECT_FALSE(from_mt->IsSwitching() || in_sip->IsSwitching());

    StopDevTasks({in_sip, offline, from_mt});
    EXPECT_EQ(Requests(0, CMD_CODE_TASK_STOP).size(), 1u);
    EXPECT_EQ(Requests(1, CMD_CODE_TASK_STOP).size(), 1u);
    meas.ClearGeoAcqs();
}

// Three stations that take the stop in and never answer: every stop has left before the first wait
// ends, and one wait covers them all, so the operator's cancel (standing in for the overtime) is
// needed once, not once per station; each station is told as cancelled.
TEST_F(EnterModeTest, StopOfSilentStationsSendsAllThenWaitsOnce)
{
    std::vector<CDevPtr> devs;
    for (int i = 0; i < kStations; ++i)
        devs.push_back(Prime(i, {kBothBoards, GEO_SIP, 0, BOARD_TYPE_AD1282, 2}));
    CGeoMeasSip meas;
    ASSERT_EQ(SwitchDevsToMode(devs, GEO_SIP, false, &meas, g_job_get_info, true).enter, devs);
    for (int i = 0; i < kStations; ++i) {
        st(i).inst.clear_record();
        st(i).inst.set_hook([](const sim::Request &, sim::Reply &reply) {
            reply.action = sim::Reply::Action::Drop;
            return true;
        });
    }
    struct CutWatch : CWaitWatch {
        std::function<bool()> all_sent;
        int cut = 0;
        bool all_sent_at_cut = false;
        bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override
        {
            if (elapsed_ms < 200)
                return false;
            if (++cut == 1)
                all_sent_at_cut = all_sent();
            return true;
        }
        void OnWaitEnd() override {}
    } watch;
    watch.all_sent = [this] {
        for (int i = 0; i < kStations; ++i) {
            if (Requests(i, CMD_CODE_TASK_STOP).empty())
                return false;
        }
        return true;
    };
    CWaitWatch *const before = wait_watch_set(&watch);
    const AcqRunReport report = StopDevTasks(devs);
    wait_watch_set(before);
    for (int i = 0; i < kStations; ++i)
        st(i).inst.set_hook(nullptr);
    EXPECT_EQ(watch.cut, 1) << "a wait per silent station";
    EXPECT_TRUE(watch.all_sent_at_cut) << "a stop waited before the next was sent";
    ASSERT_EQ(report.fails.size(), size_t(kStations));
    for (int i = 0; i < kStations; ++i) {
        EXPECT_EQ(report.fails[size_t(i)].dev, devs[size_t(i)]);
        EXPECT_EQ(report.fails[size_t(i)].how, AcqFail::Cancelled);
        EXPECT_EQ(Requests(i, CMD_CODE_TASK_STOP).size(), 1u);
    }
    meas.ClearGeoAcqs();
}

}  // namespace
