// Whose data the array SIP survey holds after starts and stops whose outcome is not what the
// centre waited for: a single-station start (acquisition or grounding) whose wait the operator
// cancels while the station, acknowledging late, runs it all the same; a survey run that a station
// left out of never got; a stop the station refuses, after which its run ends by itself. Driven from
// the main window with the dialogs' own buttons and the progress window's Cancel; the first centre
// (a process of its own, as in the other main-window tests of the SIP measurements) only starts and
// is killed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/station/dev_info.h"
#include "foundation/err.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "sim/sim_instrument.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"
#include "ui/ui_wait_window.h"

namespace {

using namespace sip_own;

constexpr int kShared = 2;  // "SIP-3": the station the single-station run takes

// The first centre: started, then killed at once.
TEST(SipLateCentre, FirstCentreStarts)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipLate as the centre it kills";
    const std::unique_ptr<CAppStartup> start = StartFirstCentre("vexa_test_sip_late_first");
    ASSERT_NE(start, nullptr);
    StayUntilKilled();
}

class WdtMainSipLate : public SipOwnSuite {
protected:
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 300;
        StartCentres("SipLateCentre.FirstCentreStarts", "vexa_test_wdt_main_sip_late", [] { return true; }, timing,
                     kShared);
    }
    // TickUntil over the stations the centre lists now (a dialog entered with fewer lists fewer).
    template <class Dlg>
    static bool TickListed(Dlg *dlg, const std::function<bool()> &pred)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < kBound) {
            for (int i = 0; i < kStations; ++i)
                if (const CDevPtr dev = Dev(i))
                    core_test::ask_info(dev);
            dlg->onTimer1S();
            QTest::qWait(100);
        }
        return pred();
    }
};

// The survey runs on SIP-1..3, is stopped, its blocks all fetched ("Get results") and saved (A1).
// SIP-3 alone, "Single-station SIP" with two channels, "Start": SIP-3 acknowledges 2.5 s late, and
// the operator cancels the wait before that; the station runs the single-station acquisition all
// the same. "Array SIP" again, "Save results" (A2): the survey's rows of SIP-3 are computed from its
// own blocks only, and A2 holds SIP-3's items as A1 does.
TEST_F(WdtMainSipLate, CancelledStartTheStationRanLeavesTheSurveyItsOwn)
{
    const std::string a1 = s_work->path("A1.SRS");
    const std::string a2 = s_work->path("A2.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    const auto shared_idx = [&] { return array->FindGeoAcqIdx(s_sts[kShared]->name); };
    const auto computed_max = [&] {
        const std::vector<unsigned> rows = Computed(array, shared_idx());
        return rows.empty() ? 0u : *std::max_element(rows.begin(), rows.end());
    };
    int survey_blocks = 0;  // what the survey's run made on SIP-3, the simulator's truth
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a1};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(array) && s_acq[kShared]->spect().blocks >= 2; }));
            answers.paths.insert(answers.paths.begin(), s_work->path("A0.SRS"));  // the stop's own save
            Button(dlg, "btnStopAcq")->click();
            survey_blocks = s_acq[kShared]->spect().blocks;
            Button(dlg, "btnStartGetResult")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return computed_max() >= unsigned(survey_blocks); }))
                << "computed " << computed_max() << " of " << survey_blocks;
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A1 was offered";
    }
    ASSERT_GE(survey_blocks, 2);
    ASSERT_EQ(computed_max(), unsigned(survey_blocks));
    for (int i = 0; i < kStations; ++i)
        ASSERT_EQ(s_acq[size_t(i)]->status().job_state, sim::kJobIdle) << "station " << i << " stopped";

    // SIP-3's acknowledgement of the single-station start comes after the operator gave up on it.
    sim::Faults late;
    late.code_delay_ms[sim::kCodeSipStart] = 2500;
    s_sts[kShared]->inst.set_faults(late);
    UiSetWaitHook([](CUiWaitWindow *, uint64_t elapsed_ms) { return elapsed_ms >= 300; });
    Check({kShared});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            auto *channels = dlg->findChild<QComboBox *>(QStringLiteral("cmbDaxChnnel"));
            ASSERT_NE(channels, nullptr);
            channels->setCurrentIndex(1);  // two channels
            Button(dlg, "btnStartAcqSip")->click();
            UiSetWaitHook(nullptr);
            s_sts[kShared]->inst.set_faults(sim::Faults());
            // The station runs the single-station acquisition past the survey's blocks.
            EXPECT_TRUE(TickUntil(dlg, [&] {
                return s_acq[kShared]->status().job_state == sim::kJobRunning &&
                       s_acq[kShared]->spect().blocks >= survey_blocks + 4;
            })) << "the station ran the start";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    UiSetWaitHook(nullptr);
    s_sts[kShared]->inst.set_faults(sim::Faults());
    ASSERT_EQ(s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeSipStart).size(), 2u)
        << "the survey's start, then the single-station one";

    unsigned shown = 0;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a2};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            // The survey's polls while SIP-3 runs the single-station acquisition.
            int ticks = 0;
            TickUntil(dlg, [&] { return computed_max() > unsigned(survey_blocks) || ++ticks > 8; });
            shown = computed_max();
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A2 was offered";
    }
    EXPECT_EQ(shown, unsigned(survey_blocks)) << "the survey's rows of SIP-3 computed from the single-station run's blocks";
    const int idx = shared_idx();
    ASSERT_GE(idx, 0);
    const SrsOf first = ReadSrs(a1, idx);
    EXPECT_GT(first.items, 0);
    EXPECT_EQ(ReadSrs(a2, idx).items, first.items) << "the survey's SRS holds the single-station run's blocks as SIP-3's";
}

// The survey measures grounding on SIP-1..3; SIP-3's run is stopped before it measured anything
// (the station held no grounding before it). SIP-3 alone, "Single-station SIP", "Ground resistance":
// SIP-3 acknowledges 2.5 s late, the operator cancels the wait before that, and the station runs
// the single-station grounding all the same, ending with 7.77 kOhm. "Array SIP" again: the survey's
// page shows no grounding of SIP-3 and its SRS (A3) holds none, for its own run measured nothing
// there.
TEST_F(WdtMainSipLate, CancelledGroundStartTheStationRanGivesTheSurveyNothing)
{
    const std::string a3 = s_work->path("A3.SRS");
    const std::string name = s_sts[kShared]->name;
    for (int i = 0; i < kStations; ++i)
        GroundScript(i, 1250.0f);
    sim::StartScript endless;
    endless.tasks = {sim::kTaskGroundRes};
    endless.run_ms = -1;
    s_acq[kShared]->set_start_script(sim::kCodeStartGroundRes, endless);
    const auto all_idle = [] {
        return std::all_of(s_acq.begin(), s_acq.end(),
                           [](sim::AcqStation *st) { return st->status().job_state == sim::kJobIdle; });
    };
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            // Whatever an earlier case left running.
            if (!all_idle())
                Button(dlg, "btnStopAcq")->click();
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                const DevStatus st = Dev(kShared)->m_info->GetStatus();
                return st.TaskType() == GEO_ACQ_TASK_GROUND_RES && st.JobState() != DEV_JOB_IDLE &&
                       All(PageGround(dlg, s_sts[0]->name), QStringLiteral("1.25"));
            })) << "the survey's grounding under way";
            EXPECT_TRUE(All(PageGround(dlg, name), QString())) << "SIP-3 measured nothing yet";
            Button(dlg, "btnStopAcq")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    ASSERT_TRUE(all_idle());

    GroundScript(kShared, 7770.0f);
    sim::Faults late;
    late.code_delay_ms[sim::kCodeStartGroundRes] = 2500;
    s_sts[kShared]->inst.set_faults(late);
    UiSetWaitHook([](CUiWaitWindow *, uint64_t elapsed_ms) { return elapsed_ms >= 300; });
    const size_t starts = s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeStartGroundRes).size();
    Check({kShared});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqGroudR")->click();
            UiSetWaitHook(nullptr);
            s_sts[kShared]->inst.set_faults(sim::Faults());
            // The station's run ends by itself; the dialog's polls go on a while after.
            int ticks = 0;
            EXPECT_TRUE(TickUntil(dlg, [&] {
                return s_acq[kShared]->status().job_state == sim::kJobIdle &&
                       Dev(kShared)->m_info->GetStatus().GroundResMask() != 0 && ++ticks > 4;
            })) << "the station ran the start";
            EXPECT_TRUE(All(PageGround(dlg, name), QString())) << "a start it did not see acknowledged";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    UiSetWaitHook(nullptr);
    s_sts[kShared]->inst.set_faults(sim::Faults());
    ASSERT_EQ(s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeStartGroundRes).size(), starts + 1);

    std::vector<QString> shown;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a3};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            shown = PageGround(dlg, name);
            EXPECT_TRUE(All(PageGround(dlg, s_sts[0]->name), QStringLiteral("1.25"))) << "its own grounding";
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A3 was offered";
    }
    EXPECT_TRUE(All(shown, QString())) << "the survey shows the single-station grounding as SIP-3's: " << Shown(shown);
    const int idx = Main()->GetMeasSip()->FindGeoAcqIdx(name);
    ASSERT_GE(idx, 0);
    const std::vector<float> ground = ReadSrs(a3, idx).ground;
    EXPECT_TRUE(All(ground, -1.0f)) << "the survey's SRS holds the single-station grounding: " << Shown(ground);
    EXPECT_TRUE(All(ReadSrs(a3, Main()->GetMeasSip()->FindGeoAcqIdx(s_sts[0]->name)).ground, 1250.0f));
}

// The survey runs on SIP-1..3 and its dialog is closed (the survey goes on). SIP-3 is left out:
// "Array SIP" over SIP-1..2, "Stop", "Start": a run that SIP-3 never got, while SIP-3 goes on with
// the first. SIP-3 back: "Array SIP" over SIP-1..3. The survey's rows and save (A4) of SIP-3 hold
// nothing of the second run (SIP-3 measured none of it), never the first run's blocks as its.
TEST_F(WdtMainSipLate, StationLeftOutOfAStartGivesThatRunNothing)
{
    const std::string a4 = s_work->path("A4.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    const auto rows_of = [&](int i) { return Computed(array, array->FindGeoAcqIdx(s_sts[size_t(i)]->name)); };
    const auto computed = [](const std::vector<unsigned> &rows) {
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](unsigned n) { return n > 0; });
    };
    const auto any_busy = [] {
        return std::any_of(s_acq.begin(), s_acq.end(),
                           [](sim::AcqStation *st) { return st->status().job_state != sim::kJobIdle; });
    };
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            if (any_busy())
                Button(dlg, "btnStopAcq")->click();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickListed(dlg, [&] { return Filled(array); }));
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    const size_t first_starts = s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeSipStart).size();
    Check({0, 1});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStopAcq")->click();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickListed(dlg, [&] { return Filled(array); })) << "the second run on SIP-1..2";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    ASSERT_EQ(s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeSipStart).size(), first_starts)
        << "SIP-3 got no start of the second run";
    ASSERT_EQ(s_acq[kShared]->status().job_state, sim::kJobRunning) << "SIP-3 goes on with the first run";

    std::vector<unsigned> at_open;
    std::vector<unsigned> later;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a4};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            at_open = rows_of(kShared);
            int ticks = 0;
            TickListed(dlg, [&] { return ++ticks > 5; });
            EXPECT_TRUE(computed(rows_of(0)) && computed(rows_of(1))) << "the second run's own stations";
            later = rows_of(kShared);
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A4 was offered";
    }
    const auto none = [](const std::vector<unsigned> &rows) {
        return std::all_of(rows.begin(), rows.end(), [](unsigned n) { return n == 0; });
    };
    EXPECT_TRUE(none(at_open)) << "the second run's rows of SIP-3 at the open: " << Shown(at_open);
    EXPECT_TRUE(none(later)) << "the second run's rows of SIP-3 computed from the first run's blocks: " << Shown(later);
    const int idx = array->FindGeoAcqIdx(s_sts[kShared]->name);
    ASSERT_GE(idx, 0);
    EXPECT_EQ(ReadSrs(a4, idx).items, 0) << "the second run's SRS holds SIP-3's blocks of the first";
}

// The survey measures grounding on SIP-1..3 (1.25 kOhm), then again: SIP-3's second run takes
// 2.5 s and ends with 2.5 kOhm. "Stop" while it runs, which SIP-3 refuses (it goes on and ends by
// itself, as the centre sees); once it has ended, "Get results". The survey's page and SRS (A5) show
// SIP-3's grounding of the second run, which the centre saw run and end by itself, never the first
// run's, and it is not lost.
TEST_F(WdtMainSipLate, RefusedStopLeavesTheRunItsGrounding)
{
    const std::string a5 = s_work->path("A5.SRS");
    const std::string name = s_sts[kShared]->name;
    sim::Instrument &shared = s_sts[kShared]->inst;
    for (int i = 0; i < kStations; ++i)
        GroundScript(i, 1250.0f);
    const auto all_idle = [] {
        return std::all_of(s_acq.begin(), s_acq.end(),
                           [](sim::AcqStation *st) { return st->status().job_state == sim::kJobIdle; });
    };
    std::vector<QString> shown;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {s_work->path("A5_stop.SRS"), a5};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            if (!all_idle()) {
                answers.paths.insert(answers.paths.begin(), s_work->path("A5_pre.SRS"));
                Button(dlg, "btnStopAcq")->click();
            }
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickListed(dlg, [&] { return All(PageGround(dlg, name), QStringLiteral("1.25")); }))
                << "the first grounding";
            sim::StartScript second;
            second.tasks = {sim::kTaskGroundRes};
            second.run_ms = 2500;
            second.ends_with_res = true;
            second.res.ground_mask = 0x3F;
            second.res.ground.fill(2500.0f);
            s_acq[kShared]->set_start_script(sim::kCodeStartGroundRes, second);
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickListed(dlg, [&] {
                const DevStatus st = Dev(kShared)->m_info->GetStatus();
                return st.TaskType() == GEO_ACQ_TASK_GROUND_RES && st.JobState() != DEV_JOB_IDLE;
            })) << "the second grounding under way";
            shared.set_hook([](const sim::Request &req, sim::Reply &reply) {
                if (req.frame.code != sim::kCodeTaskStop)
                    return false;
                reply.set_result(ERR_PARAM_ERROR);
                return true;
            });
            Button(dlg, "btnStopAcq")->click();
            shared.set_hook(nullptr);
            EXPECT_EQ(s_acq[kShared]->status().job_state, sim::kJobRunning) << "SIP-3 refused the stop";
            EXPECT_TRUE(TickListed(dlg, [&] { return s_acq[kShared]->status().job_state == sim::kJobIdle; }));
            Button(dlg, "btnStartGetResult")->click();
            int ticks = 0;
            TickListed(dlg, [&] { return All(PageGround(dlg, name), QStringLiteral("2.50")) || ++ticks > 6; });
            shown = PageGround(dlg, name);
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A5 was offered";
    }
    EXPECT_TRUE(All(shown, QStringLiteral("2.50"))) << "SIP-3's grounding of the run it ran: " << Shown(shown);
    const int idx = Main()->GetMeasSip()->FindGeoAcqIdx(name);
    ASSERT_GE(idx, 0);
    const std::vector<float> ground = ReadSrs(a5, idx).ground;
    EXPECT_TRUE(All(ground, 2500.0f)) << Shown(ground);
}

// The survey measures grounding on SIP-1..3 (SIP-1..2: 1.60 kOhm). SIP-3 ends its run by itself and
// reports itself idle a status before it reports the values it stored (1.25 kOhm on every channel).
// The survey's dialog goes on polling, then "Get results" and "Save results" (A6): SIP-3's grounding
// is the survey's, for the centre saw its run go and end by itself and fetched the values after; it
// is not lost.
TEST_F(WdtMainSipLate, GroundingStoredJustAfterTheStationShowedIdleIsTheRuns)
{
    const std::string a6 = s_work->path("A6.SRS");
    const std::string name = s_sts[kShared]->name;
    // SIP-1..2 measure a grounding none of the earlier runs gave them.
    for (int i = 0; i < kStations; ++i)
        GroundScript(i, 1600.0f);
    sim::StartScript endless;
    endless.tasks = {sim::kTaskGroundRes};
    endless.run_ms = -1;
    s_acq[kShared]->set_start_script(sim::kCodeStartGroundRes, endless);
    // SIP-3 holds no grounding before the run.
    s_acq[kShared]->set_comm_res(sim::CommResScript{});
    const auto all_idle = [] {
        return std::all_of(s_acq.begin(), s_acq.end(),
                           [](sim::AcqStation *st) { return st->status().job_state == sim::kJobIdle; });
    };
    std::vector<QString> shown;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a6};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            if (!all_idle()) {
                answers.paths.insert(answers.paths.begin(), s_work->path("A6_pre.SRS"));
                Button(dlg, "btnStopAcq")->click();
            }
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickListed(dlg, [&] {
                const DevStatus st = Dev(kShared)->m_info->GetStatus();
                return st.TaskType() == GEO_ACQ_TASK_GROUND_RES && st.JobState() != DEV_JOB_IDLE &&
                       All(PageGround(dlg, s_sts[0]->name), QStringLiteral("1.60"));
            })) << "the survey's grounding under way";
            // SIP-3's run ends: idle first, ...
            s_acq[kShared]->set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});
            sim::StatusBlock idle = s_acq[kShared]->status();
            idle.job_state = sim::kJobIdle;
            s_acq[kShared]->set_status(idle);
            EXPECT_TRUE(TickListed(dlg, [&] { return Dev(kShared)->IsTaskIdle(); })) << "the centre saw SIP-3 idle";
            // ... then the values it measured.
            sim::CommResScript measured;
            measured.ground_mask = 0x3F;
            measured.ground.fill(1250.0f);
            s_acq[kShared]->set_comm_res(measured);
            int ticks = 0;
            TickListed(dlg, [&] { return All(PageGround(dlg, name), QStringLiteral("1.25")) || ++ticks > 4; });
            Button(dlg, "btnStartGetResult")->click();
            ticks = 0;
            TickListed(dlg, [&] { return All(PageGround(dlg, name), QStringLiteral("1.25")) || ++ticks > 4; });
            shown = PageGround(dlg, name);
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A6 was offered";
    }
    EXPECT_TRUE(All(shown, QStringLiteral("1.25"))) << "SIP-3's grounding of the survey's run: " << Shown(shown);
    const int idx = Main()->GetMeasSip()->FindGeoAcqIdx(name);
    ASSERT_GE(idx, 0);
    const std::vector<float> ground = ReadSrs(a6, idx).ground;
    EXPECT_TRUE(All(ground, 1250.0f)) << "the survey's SRS lacks SIP-3's grounding: " << Shown(ground);
    EXPECT_TRUE(All(ReadSrs(a6, Main()->GetMeasSip()->FindGeoAcqIdx(s_sts[0]->name)).ground, 1600.0f));
}

// The survey runs on SIP-1..3 and its dialog is closed (the survey goes on, nothing polls); "Array
// SIP" again and "Stop" at once (A7, the stop's own save): the rows and A7 hold every block the run
// made on SIP-3, those since the last poll too. SIP-3 alone, "Single-station SIP", "Ground
// resistance": SIP-3 acknowledges 2.5 s late, the operator cancels the wait before that, and the
// station runs the grounding, which leaves its acquisition blocks and record as they were. "Array
// SIP" again, "Get results", "Save results" (A8): the survey's rows and A8 still hold every block
// its run made on SIP-3.
TEST_F(WdtMainSipLate, CancelledGroundStartLeavesTheSurveyItsBlocks)
{
    const std::string a7 = s_work->path("A7.SRS");
    const std::string a8 = s_work->path("A8.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    const auto shared_idx = [&] { return array->FindGeoAcqIdx(s_sts[kShared]->name); };
    const auto computed_max = [&] {
        const std::vector<unsigned> rows = Computed(array, shared_idx());
        return rows.empty() ? 0u : *std::max_element(rows.begin(), rows.end());
    };
    const auto all_idle = [] {
        return std::all_of(s_acq.begin(), s_acq.end(),
                           [](sim::AcqStation *st) { return st->status().job_state == sim::kJobIdle; });
    };
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            // Whatever an earlier case left running.
            if (!all_idle()) {
                answers.paths.insert(answers.paths.begin(), s_work->path("A7a.SRS"));
                Button(dlg, "btnStopAcq")->click();
            }
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(array) && s_acq[kShared]->spect().blocks >= 2; }));
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    // The run goes on with the dialog closed.
    QTest::qWait(1500);
    int survey_blocks = 0;  // what the survey's run made on SIP-3, the simulator's truth
    unsigned fetched = 0;
    {
        Answers answers;
        answers.paths = {a7};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStopAcq")->click();
            survey_blocks = s_acq[kShared]->spect().blocks;
            fetched = computed_max();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A7 was offered";
    }
    ASSERT_TRUE(all_idle());
    EXPECT_EQ(fetched, unsigned(survey_blocks)) << "the stop left blocks of the run unfetched";

    GroundScript(kShared, 7770.0f);
    sim::Faults late;
    late.code_delay_ms[sim::kCodeStartGroundRes] = 2500;
    s_sts[kShared]->inst.set_faults(late);
    UiSetWaitHook([](CUiWaitWindow *, uint64_t elapsed_ms) { return elapsed_ms >= 300; });
    Check({kShared});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqGroudR")->click();
            UiSetWaitHook(nullptr);
            s_sts[kShared]->inst.set_faults(sim::Faults());
            int ticks = 0;
            EXPECT_TRUE(TickUntil(dlg, [&] {
                return s_acq[kShared]->status().job_state == sim::kJobIdle &&
                       Dev(kShared)->m_info->GetStatus().GroundResMask() != 0 && ++ticks > 4;
            })) << "the station ran the start";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    UiSetWaitHook(nullptr);
    s_sts[kShared]->inst.set_faults(sim::Faults());
    ASSERT_EQ(s_acq[kShared]->spect().blocks, survey_blocks) << "the grounding changed the station's blocks";

    unsigned shown = 0;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a8};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartGetResult")->click();
            TickUntil(dlg, [&] { return computed_max() >= unsigned(survey_blocks); });
            shown = computed_max();
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A8 was offered";
    }
    EXPECT_EQ(shown, unsigned(survey_blocks)) << "the survey's rows of SIP-3 lack blocks of its own run";
    const int idx = shared_idx();
    ASSERT_GE(idx, 0);
    const int before = ReadSrs(a7, idx).items;
    EXPECT_GT(before, 0);
    EXPECT_EQ(ReadSrs(a8, idx).items, before) << "A8 holds other blocks of SIP-3 than the stop's save";
}

} // namespace
