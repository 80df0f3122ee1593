// The presses of a SIP measurement's buttons over three simulated SIP stations: each start sends one
// request of its code to every active station and switches the polls its kind needs; a station that
// refuses is reported once and left out of the polls while the others go on; the stop turns every
// station idle and switches polling off; closing leaves nothing in the "geo acq" job.
#include "core/meas/sip_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/geo_acq_test.h"
#include "core/cmd_catalog.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/meas/geo_meas_sip.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "processing/result.h"
#include "sim/sim_survey.h"
#include "sip_station.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// Short polls: the simulated stations turn at once.
AcqRunOpts QuickStart() { return AcqRunOpts::Start(20, 50); }
AcqRunOpts QuickStop() { return AcqRunOpts::Stop(20, 50); }

using Three = sip_test::ThreeStations;

// Discovery takes its time: the three stations serve every case.
class SipRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        t_ = new Three("siprun");
        found_ = t_->Found();
    }
    static void TearDownTestSuite()
    {
        delete t_;
        t_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(found_);
        t_->s[1].st.inst.set_hook({});
    }
    static Three *t_;
    static bool found_;
};
Three *SipRun::t_ = nullptr;
bool SipRun::found_ = false;

TEST_F(SipRun, EachStartSendsItsCodeAndSwitchesItsPolls)
{
    struct Case {
        SipStartKind kind;
        int code;
        bool spect_poll;
        int cleared_word;  // the mask word of the kind started; -1: none
    };
    const Case cases[] = {
        {SipStartKind::Sip, CMD_CODE_SIP_START, true, -1},
        {SipStartKind::GroundRes, CMD_CODE_ACQ_START_GROUND_RES, false, ACQ_RES_GROUND_MASK},
        {SipStartKind::SelfPotential, CMD_CODE_ACQ_START_SELF_POTENTIAL, false, ACQ_RES_VOLT_MASK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        Three &t = *t_;
        size_t before[3], stops[3];
        for (int i = 0; i < 3; ++i) {
            before[i] = t.s[i].count(c.code);
            stops[i] = t.s[i].count(CMD_CODE_TASK_STOP);
        }
        for (auto &st : t.s) {
            // The parameter page's apply gives every station its channel selection.
            AcqCommPrm prm = st.acq->GetCommPrm();
            for (uint8_t &sel : prm.ch_sel)
                sel = 1;
            prm.ch_sel_present = 1;
            st.acq->SetCommPrm(prm);
            st.acq->Lock();
            st.acq->GetCommRes()->words[ACQ_RES_GROUND_MASK] = 7;
            st.acq->GetCommRes()->words[ACQ_RES_VOLT_MASK] = 7;
            st.acq->Unlock();
        }
        const AcqRunReport r = SipRunStart(t.meas, c.kind, QuickStart());
        EXPECT_TRUE(r.Ok()) << CAcqRun::StatusText("start", r).toStdString();
        EXPECT_EQ(r.done.size(), 3u);
        EXPECT_TRUE(t.meas.HasBusyDev());
        for (int i = 0; i < 3; ++i) {
            sip_test::SipStation &st = t.s[i];
            EXPECT_EQ(st.count(c.code), before[i] + 1);
            EXPECT_FALSE(st.dev->IsTaskIdle());
            EXPECT_TRUE(st.acq->GetRetPoll());
            EXPECT_EQ(st.acq->GetSpectPoll(), c.spect_poll);
            st.acq->Lock();
            const uint32_t ground = st.acq->GetCommRes()->words[ACQ_RES_GROUND_MASK];
            const uint32_t volt = st.acq->GetCommRes()->words[ACQ_RES_VOLT_MASK];
            st.acq->Unlock();
            // The run's own values start empty; what the centre holds of the station stays, so that
            // the poll asks only for what it lacks.
            EXPECT_EQ(ground, 7u);
            EXPECT_EQ(volt, 7u);
            if (c.cleared_word >= 0)
                EXPECT_EQ(t.meas.CommResOf(*st.acq).words[c.cleared_word], 0u);
        }

        const AcqRunReport stop = SipRunStop(t.meas, QuickStop());
        EXPECT_TRUE(stop.Ok()) << CAcqRun::StatusText("stop", stop).toStdString();
        EXPECT_FALSE(t.meas.HasBusyDev());
        for (int i = 0; i < 3; ++i) {
            sip_test::SipStation &st = t.s[i];
            EXPECT_EQ(st.count(CMD_CODE_TASK_STOP), stops[i] + 1);
            EXPECT_FALSE(st.acq->GetRetPoll());
            EXPECT_FALSE(st.acq->GetSpectPoll());
        }
    }
}

TEST_F(SipRun, ARefusingStationIsReportedAndTheOthersGoOn)
{
    Three &t = *t_;
    t.s[1].st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SIP_START)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    const size_t info_before = t.s[1].count(CMD_CODE_GET_INFO);
    const AcqRunReport r = SipRunStart(t.meas, SipStartKind::Sip, QuickStart());
    ASSERT_EQ(r.fails.size(), 1u);
    EXPECT_EQ(r.fails[0].dev, t.s[1].dev);
    EXPECT_EQ(r.fails[0].how, AcqFail::Refused);
    EXPECT_EQ(r.code, ERR_PARAM_ERROR);
    EXPECT_EQ(r.done.size(), 2u);
    EXPECT_FALSE(t.s[0].dev->IsTaskIdle());
    EXPECT_TRUE(t.s[1].dev->IsTaskIdle());
    EXPECT_FALSE(t.s[2].dev->IsTaskIdle());
    // The status asked before the start, none of the until-busy polls.
    EXPECT_EQ(t.s[1].count(CMD_CODE_GET_INFO), info_before + 1) << "left out of the until-busy polls";
    EXPECT_TRUE(SipRunStop(t.meas, QuickStop()).Ok());
}

// Stations whose GPS time leaves no start time the instruments' signed seconds hold: the
// self-potential start sends nothing at all (not even the fetch of what they held) and tells each
// station as not sent, with the start time's code.
TEST_F(SipRun, ASelfPotentialStartPastTheInstrumentsSecondsSendsNothing)
{
    Three &t = *t_;
    for (auto &st : t.s)
        st.set_gps(0x90000000u);
    size_t before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = t.s[i].st.inst.snapshot().requests.size();
    const AcqRunReport r = SipRunStart(t.meas, SipStartKind::SelfPotential, QuickStart());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.s[i].st.inst.snapshot().requests.size(), before[i]) << t.s[i].st.name;
    EXPECT_EQ(r.code, ERR_ACQ_START_TIME_NOT_CORRECT);
    ASSERT_EQ(r.fails.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.fails[size_t(i)].dev, t.s[i].dev);
        EXPECT_EQ(r.fails[size_t(i)].how, AcqFail::NotSent);
    }
    EXPECT_FALSE(t.meas.HasBusyDev());
    for (auto &st : t.s)
        st.set_gps(1000u);
}

// A ticked station that has gone offline is sent nothing, but the stop does not pass for done on it:
// it is reported, in list order, as not answering, and the others stop.
TEST_F(SipRun, AStationGoneOfflineIsReportedNotPassedOver)
{
    Three &t = *t_;
    ASSERT_TRUE(SipRunStart(t.meas, SipStartKind::Sip, QuickStart()).Ok());
    auto gone = std::make_shared<CDev>(nullptr, "siprun-gone");
    gone->BuildBoardsAndAcqs(sip_test::kBothBoards, sip_test::kSipOnly);
    gone->SetGeoType(GEO_SIP);
    gone->m_checked = 1;
    ASSERT_FALSE(gone->IsOnline());
    t.meas.ClearGeoAcqs();
    for (const CGeoAcqPtr &acq : {CGeoAcqPtr(t.s[0].acq), gone->GetGeoAcq(GEO_SIP), CGeoAcqPtr(t.s[1].acq),
                                  CGeoAcqPtr(t.s[2].acq)})
        t.meas.AddGeoAcq(acq);
    const AcqRunReport r = SipRunStop(t.meas, QuickStop());
    t.meas.ClearGeoAcqs();
    for (auto &st : t.s)
        t.meas.AddGeoAcq(st.acq);
    ASSERT_EQ(r.fails.size(), 1u);
    EXPECT_EQ(r.fails[0].dev, gone);
    EXPECT_EQ(r.fails[0].how, AcqFail::NoAnswer);
    EXPECT_EQ(r.done.size(), 3u);
    for (auto &st : t.s)
        EXPECT_TRUE(st.dev->IsTaskIdle()) << st.st.name;
}

TEST_F(SipRun, PollPassAndClose)
{
    Three &t = *t_;
    EXPECT_EQ(SipRunPollOnce(t.meas), 0);
    for (auto &st : t.s) {
        EXPECT_TRUE(st.acq->GetSpectPoll());
        EXPECT_TRUE(st.acq->GetRetPoll());
    }
    SipRunClose(t.meas);
    // A request cleared while its send thread was sending it counts until that thread has ended it.
    EXPECT_TRUE(test_util::eventually([] { return g_job_geo_acq->IsFinished(); })) << "the pass's requests withdrawn";
    for (auto &st : t.s) {
        EXPECT_FALSE(st.acq->GetSpectPoll());
        EXPECT_FALSE(st.acq->GetRetPoll());
    }
}

}  // namespace

// --- a press that starts nothing --------------------------------------------------------------

// Cancels once the press has lasted cancel_ms.
struct CancelAt : CWaitWatch {
    explicit CancelAt(uint64_t ms) : ms(ms) { old = wait_watch_set(this); }
    ~CancelAt() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override { return cancelled = elapsed_ms >= ms; }
    void OnWaitEnd() override {}
    const uint64_t ms;
    CWaitWatch *old = nullptr;
    bool cancelled = false;
};

// A survey measured, its ground resistance too, and stopped; then a press that starts nothing: every
// station refuses it, or the operator cancels it while the stations are asked, before any start
// left. The rows, their values, the common results and the SRS stay those of the run before, also
// after the Stop that follows and its save. (A Cancel that caught starts on their way began a run:
// test_press_field_comm.)
TEST(SipRunKeeps, APressThatStartsNothingLeavesTheRunBefore)
{
    int argc = 1;
    char arg0[] = "test_sip_run";
    char *argv[] = {arg0, nullptr};
    // The results are computed from the stations' signals, queued to this thread.
    QCoreApplication app(argc, argv);
    Three t("sipkeep");
    ASSERT_TRUE(t.Found());
    sim::SurveyTiming timing;
    timing.block_ms = 40;
    timing.ground_res_ms = 60;
    timing.sip_stacks = 3;
    for (auto &st : t.s) {
        sim::survey_sip(st.acq_sim, timing, sim::SipGround{});
        AcqCommPrm prm = st.acq->GetCommPrm();
        std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
        prm.ch_sel_present = 1;
        st.acq->SetCommPrm(prm);
    }
    ASSERT_TRUE(SipRunStart(t.meas, SipStartKind::GroundRes, QuickStart()).Ok());
    // The main window's poll sees the runs end; then the dialog's tick fetches their values.
    ASSERT_TRUE(test_util::eventually([&] {
        for (auto &st : t.s)
            st.get_info();
        t.meas.PollResults(true);
        for (auto &st : t.s)
            if (t.meas.CommResOf(*st.acq).words[ACQ_RES_GROUND_MASK] == 0)
                return false;
        return true;
    }));
    ASSERT_TRUE(SipRunStart(t.meas, SipStartKind::Sip, QuickStart()).Ok());
    CResult *res = t.meas.GetResult();
    ASSERT_TRUE(test_util::eventually([&] {
        for (auto &st : t.s)
            st.get_info();
        t.meas.PollResults(true);
        QCoreApplication::processEvents();
        for (int ch = 0; ch < res->GetChNum(); ++ch)
            if (res->GetResItem(ch, 0, 0).stat[RES_APP].count < timing.sip_stacks)
                return false;
        return res->GetChNum() > 0;
    }));
    ASSERT_TRUE(SipRunStop(t.meas, QuickStop()).Ok());
    const sip_test::RunView before = sip_test::ViewOf(t.meas);
    ASSERT_FALSE(before.srs.empty());
    ASSERT_TRUE(sip_test::ViewOf(t.meas) == before) << "two saves of one run differ";

    struct Row {
        const char *what;
        SipStartKind kind;
        int refuse_code;     // the start every station refuses; 0: none
        int slow_code;       // the request answered late; 0: none
        uint64_t cancel_ms;  // 0: no cancel
    } rows[] = {
        {"SIP start refused everywhere", SipStartKind::Sip, CMD_CODE_SIP_START, 0, 0},
        {"ground start refused everywhere", SipStartKind::GroundRes, CMD_CODE_ACQ_START_GROUND_RES, 0, 0},
        {"SIP start cancelled while the stations are asked", SipStartKind::Sip, 0, CMD_CODE_GET_INFO, 150},
        {"ground start cancelled while the stations are asked", SipStartKind::GroundRes, 0, CMD_CODE_GET_INFO, 150},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (auto &st : t.s) {
            const int refuse = row.refuse_code;
            st.st.inst.set_hook([refuse](const sim::Request &req, sim::Reply &reply) {
                if (refuse == 0 || req.frame.code != refuse)
                    return false;
                reply.set_result(ERR_PARAM_ERROR);
                return true;
            });
            sim::Faults f;
            if (row.slow_code != 0)
                f.code_delay_ms[uint8_t(row.slow_code)] = 600;
            st.st.inst.set_faults(f);
        }
        AcqRunReport r;
        {
            std::unique_ptr<CancelAt> cancel;
            if (row.cancel_ms > 0)
                cancel = std::make_unique<CancelAt>(row.cancel_ms);
            CWaitStep step(QStringLiteral("press"));
            r = SipRunStart(t.meas, row.kind, QuickStart());
            if (cancel) {
                EXPECT_TRUE(cancel->cancelled) << "the press ended before the Cancel";
            }
        }
        EXPECT_TRUE(r.acked.empty()) << CAcqRun::StatusText("start", r).toStdString();
        EXPECT_TRUE(sip_test::ViewOf(t.meas) == before) << "the run before changed at the press";
        for (auto &st : t.s) {
            st.st.inst.set_hook({});
            st.st.inst.set_faults(sim::Faults());
        }
        SipRunStop(t.meas, QuickStop());
        EXPECT_TRUE(sip_test::ViewOf(t.meas) == before) << "the run before changed at the Stop after the press";
    }
}
