// The array SIP survey and the single-station measurement over stations they share, driven from the
// main window with the dialogs' own buttons: each one's saved files and common-results page hold its
// own runs only (a start stopped or refused takes nothing), also for a survey that a centre killed
// while it acquired left running and the centre started again reopened. Three simulated survey stations; the first centre runs in a process
// of its own (this program again, its child test selected) so that it can be killed.
#include <gtest/gtest.h>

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
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kShared = 2;  // "SIP-3": the station the single-station runs take

// The first centre, as its child process runs it: the array survey started over the three stations
// from its dialog, then it stays until it is killed.
TEST(SipOwnCentre, FirstCentreStartsTheSurvey)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipOwn as the centre it kills";
    FirstCentreStartsTheSurvey("vexa_test_sip_own_first");
}

class WdtMainSipOwn : public SipOwnSuite {
protected:
    // The first centre starts the survey and is killed while the stations acquire.
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        timing.ground_res_ms = 300;
        timing.self_potential_ms = 300;
        StartCentres("SipOwnCentre.FirstCentreStartsTheSurvey", "vexa_test_wdt_main_sip_own",
                     [] { return s_acq[0]->spect().blocks >= 2; }, timing, kShared);
        for (int i = 0; i < kStations; ++i)
            ASSERT_EQ(s_acq[size_t(i)]->status().job_state, sim::kJobRunning) << "the survey goes on";
    }
};

// Item: "Array SIP" reopens over the survey the killed centre left running, Stop saves A1; SIP-3
// alone, a single-station run, stopped and saved; "Array SIP" again, "Save results" A2: A2 holds
// SIP-3's spectra as A1 does.
TEST_F(WdtMainSipOwn, ResumedSurveyKeepsTheStationASingleStationRunTook)
{
    const std::string a1 = s_work->path("A1.SRS");
    const std::string a2 = s_work->path("A2.SRS");
    const std::string d1 = s_work->path("D1.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    CGeoMeasSip *dax = Main()->GetMeasDax();
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a1};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_TRUE(Button(dlg, "btnStopAcq")->isEnabled()) << "reopened over the running survey";
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(array); }));
            Button(dlg, "btnStopAcq")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A1 was offered";
    }
    Check({kShared});
    {
        Answers answers;
        answers.paths = {d1};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(dax); }));
            Button(dlg, "btnStopAcq")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
        EXPECT_TRUE(answers.paths.empty()) << "the single-station file was offered";
    }
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a2};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A2 was offered";
    }
    // The files number the stations in the survey's order.
    const int shared = array->FindGeoAcqIdx(s_sts[kShared]->name);
    ASSERT_GE(shared, 0);
    const SrsOf first = ReadSrs(a1, shared);
    const SrsOf second = ReadSrs(a2, shared);
    EXPECT_GT(first.items, 0);
    EXPECT_EQ(second.items, first.items) << "the survey's SIP-3 spectra after the single-station run";
    EXPECT_GT(ReadSrs(d1, 0).items, 0);
    for (int i = 0; i < kStations; ++i)
        EXPECT_EQ(ReadSrs(a2, i).items, ReadSrs(a1, i).items) << "station " << i << " of the survey";
}

// Item: the array has measured SIP-3's grounding; SIP-3 alone, "Single-station SIP", "Ground
// resistance", and the start is stopped before the station measured anything, or the station refuses
// it. What the station still holds is the array's: the single-station page shows no grounding and its
// SRS holds none, and the array's page and SRS keep theirs.
TEST_F(WdtMainSipOwn, GroundStartStoppedOrRefusedTakesNothing)
{
    const std::string name = s_sts[kShared]->name;
    sim::Instrument &shared = s_sts[kShared]->inst;
    const struct {
        const char *what;
        bool refused;
        float ohms;         // the array's grounding on every station
        const char *shown;  // as its page shows it
    } rows[] = {
        {"stopped before the station measured anything", false, 3470.0f, "3.47"},
        {"refused by the station", true, 2830.0f, "2.83"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string d = s_work->path(std::string("D_") + (row.refused ? "refused" : "stopped") + ".SRS");
        const std::string a = s_work->path(std::string("A_") + (row.refused ? "refused" : "stopped") + ".SRS");
        for (int i = 0; i < kStations; ++i)
            GroundScript(i, row.ohms);
        Check({0, 1, 2});
        {
            Answers answers;
            answers.on_dialog = [&](QDialog *dlg_) {
                auto *dlg = qobject_cast<DlgSipMain *>(dlg_);
                ASSERT_NE(dlg, nullptr);
                dlg->show();
                // The survey that the killed centre left running, when this runs first.
                if (std::any_of(s_acq.begin(), s_acq.end(),
                                [](sim::AcqStation *st) { return st->status().job_state != sim::kJobIdle; }))
                    Button(dlg, "btnStopAcq")->click();
                Button(dlg, "btnStartAcqGroudR")->click();
                EXPECT_TRUE(TickUntil(dlg, [&] { return All(PageGround(dlg, name), QString::fromLatin1(row.shown)); }))
                    << "the array's grounding shown";
                QTest::keyClick(dlg, Qt::Key_Escape);
            };
            Click("btnAcqSIP");
        }

        // The station's ground-resistance start: one that runs until it is stopped, or an error.
        sim::StartScript endless;
        endless.tasks = {sim::kTaskGroundRes};
        endless.run_ms = -1;
        s_acq[kShared]->set_start_script(sim::kCodeStartGroundRes, endless);
        if (row.refused) {
            shared.set_hook([](const sim::Request &req, sim::Reply &reply) {
                if (req.frame.code != sim::kCodeStartGroundRes)
                    return false;
                reply.set_result(ERR_PARAM_ERROR);
                return true;
            });
        }
        const size_t starts = shared.snapshot().requests_of(sim::kCodeStartGroundRes).size();
        Check({kShared});
        {
            Answers answers;
            answers.paths = {d};
            answers.on_dialog = [&](QDialog *dlg_) {
                auto *dlg = qobject_cast<DlgDaxMain *>(dlg_);
                ASSERT_NE(dlg, nullptr);
                dlg->show();
                Button(dlg, "btnStartAcqGroudR")->click();
                if (!row.refused) {
                    EXPECT_TRUE(TickUntil(dlg, [&] {
                        const DevStatus st = Dev(kShared)->m_info->GetStatus();
                        return st.TaskType() == GEO_ACQ_TASK_GROUND_RES && st.JobState() != DEV_JOB_IDLE;
                    })) << "the centre saw the run";
                }
                // A few of the dialog's polls, in which the station is asked for what it holds.
                int ticks = 0;
                TickUntil(dlg, [&] { return !All(PageGround(dlg, name), QString()) || ++ticks > 3; });
                if (row.refused) {
                    SaveResults(dlg)->click();
                } else {
                    EXPECT_EQ(s_acq[kShared]->status().job_state, sim::kJobRunning) << "nothing measured yet";
                    Button(dlg, "btnStopAcq")->click();  // which saves
                }
                EXPECT_TRUE(All(PageGround(dlg, name), QString()))
                    << "the array's grounding shown as the run's: " << Shown(PageGround(dlg, name));
                QTest::keyClick(dlg, Qt::Key_Escape);
            };
            Click("btnAcqDAX");
            EXPECT_TRUE(answers.paths.empty()) << "the single-station file was offered";
        }
        shared.set_hook(nullptr);
        EXPECT_EQ(shared.snapshot().requests_of(sim::kCodeStartGroundRes).size(), starts + 1);
        const std::vector<float> d_ground = ReadSrs(d, 0).ground;
        EXPECT_TRUE(All(d_ground, -1.0f)) << "the single-station SRS holds the array's grounding: " << Shown(d_ground);

        Check({0, 1, 2});
        {
            Answers answers;
            answers.paths = {a};
            answers.on_dialog = [&](QDialog *dlg_) {
                auto *dlg = qobject_cast<DlgSipMain *>(dlg_);
                ASSERT_NE(dlg, nullptr);
                dlg->show();
                EXPECT_TRUE(All(PageGround(dlg, name), QString::fromLatin1(row.shown))) << "the array's own grounding";
                SaveResults(dlg)->click();
                QTest::keyClick(dlg, Qt::Key_Escape);
            };
            Click("btnAcqSIP");
            EXPECT_TRUE(answers.paths.empty()) << "the array's file was offered";
        }
        const int idx = Main()->GetMeasSip()->FindGeoAcqIdx(name);
        ASSERT_GE(idx, 0);
        EXPECT_TRUE(All(ReadSrs(a, idx).ground, row.ohms)) << "the array's own grounding in its SRS";
    }
}

// Item: the array measures grounding, its dialog closed; SIP-3 alone, "Single-station SIP", "Self
// potential" only: the single-station page and SRS show no grounding. The mirror: its grounding,
// then the array's self potential only: the array shows its own grounding of SIP-3, not the
// single-station one.
TEST_F(WdtMainSipOwn, CommonResultsStayWithTheirKindsStarter)
{
    const std::string d2 = s_work->path("D2.SRS");
    const std::string a3 = s_work->path("A3.SRS");
    const std::string name = s_sts[kShared]->name;
    for (int i = 0; i < kStations; ++i)
        GroundScript(i, 1470.0f);
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return All(PageGround(dlg, name), "1.47"); }))
                << "the array's grounding shown";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    GroundScript(kShared, 4321.0f);
    Check({kShared});
    {
        Answers answers;
        answers.paths = {d2};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSP")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                const std::vector<QString> dc = PageColumn(dlg, name, CModelCommRes::COL_DC);
                return !dc.empty() && !dc[0].isEmpty();
            })) << "its self potential shown";
            EXPECT_TRUE(All(PageGround(dlg, name), QString())) << "the array's grounding";
            SaveResults(dlg)->click();
            // Then its own grounding.
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return All(PageGround(dlg, name), "4.32"); }));
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    EXPECT_TRUE(All(ReadSrs(d2, 0).ground, -1.0f)) << "the single-station SRS holds no grounding";
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a3};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSP")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                for (int i = 0; i < kStations; ++i)
                    if (s_acq[size_t(i)]->status().job_state != sim::kJobIdle)
                        return false;
                return true;
            }));
            EXPECT_TRUE(All(PageGround(dlg, name), "1.47")) << "the array's own grounding";
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    const int shared = Main()->GetMeasSip()->FindGeoAcqIdx(name);
    ASSERT_GE(shared, 0);
    EXPECT_TRUE(All(ReadSrs(a3, shared).ground, 1470.0f)) << "the array's own grounding in its SRS";
}

} // namespace
