// A centre killed while the array SIP survey runs on three stations and a single-station run has
// taken one of them, and the centre started again: "Array SIP" reopened first takes back the survey
// alone, and "Single-station SIP" opened next takes back its own run. Driven from the main window
// with the dialogs' own buttons; the first centre runs in a process of its own (this program again,
// its child test selected) so that it can be killed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kShared = 2;  // "SIP-3": the station the single-station run takes
// Where the single-station run puts its first electrode, away from any of the survey's.
const char *const kDaxFirstPole = "-140";

// The first centre, as its child process runs it: the array survey started over the three stations
// and its dialog closed (the survey goes on), then SIP-3 alone, "Single-station SIP", "Stop" and a
// start at a point of its own; it stays until it is killed.
TEST(SipRestartCentre, FirstCentreRunsBoth)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipRestart as the centre it kills";
    const std::unique_ptr<CAppStartup> start = StartFirstCentre("vexa_test_sip_restart_first");
    ASSERT_NE(start, nullptr);
    Answers answers;
    answers.on_dialog = [](QDialog *d) {
        if (auto *dlg = qobject_cast<DlgSipMain *>(d)) {
            dlg->show();
            Button(dlg, "btnStartAcqSip")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
            return;
        }
        auto *dlg = qobject_cast<DlgDaxMain *>(d);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        // SIP-3 runs the survey: stopped first, as the dialog allows no start over a running station.
        Button(dlg, "btnStopAcq")->click();
        auto *pole = dlg->findChild<QLineEdit *>(QStringLiteral("edtPosFirstPole"));
        ASSERT_NE(pole, nullptr);
        pole->selectAll();
        QTest::keyClicks(pole, QString::fromLatin1(kDaxFirstPole));
        Button(dlg, "btnStartAcqSip")->click();
        StayUntilKilled();
    };
    start->MainWindow()->findChild<QPushButton *>(QStringLiteral("btnAcqSIP"))->click();
    std::vector<CDevPtr> all;
    CDevMgr::Instance()->GetDevs(all);
    for (const CDevPtr &dev : all)
        dev->m_checked = dev->m_name == SharedName() ? 1 : 0;
    start->MainWindow()->findChild<QPushButton *>(QStringLiteral("btnAcqDAX"))->click();
}

class WdtMainSipRestart : public SipOwnSuite {
protected:
    static std::string Codes(int i)
    {
        std::string out;
        for (const sim::Request &r : s_sts[size_t(i)]->inst.snapshot().requests)
            if (r.frame.code != 0 && r.frame.code != 1 && r.frame.code != 2)
                out += " " + std::to_string(r.frame.code);
        return out;
    }
    // Killed once every station has blocks of the run it is running.
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        StartCentres("SipRestartCentre.FirstCentreRunsBoth", "vexa_test_wdt_main_sip_restart",
                     [] { return s_acq[0]->spect().blocks >= 2 && s_acq[kShared]->spect().blocks >= 2; }, timing,
                     kShared);
        for (int i = 0; i < kStations; ++i)
            ASSERT_EQ(s_acq[size_t(i)]->status().job_state, sim::kJobRunning) << "station " << i << " goes on";
        ASSERT_EQ(s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeSipStart).size(), 2u)
            << "the survey's start, then the single-station run's\n" << s_child_said << Codes(kShared);
    }
};

// Item: "Array SIP" reopened first shows SIP-3 without the single-station run's blocks or geometry
// (its Results list and its SRS A3R); "Single-station SIP" opened next computes its own run and saves
// its spectra (D3R).
TEST_F(WdtMainSipRestart, ReopenedSurveyLeavesTheSingleStationRunItsStation)
{
    const std::string a = s_work->path("A3R.SRS");
    const std::string d = s_work->path("D3R.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    CGeoMeasSip *dax = Main()->GetMeasDax();
    const auto idx = [&](int i) { return array->FindGeoAcqIdx(s_sts[size_t(i)]->name); };
    const auto computed = [](const std::vector<unsigned> &rows) {
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](unsigned n) { return n > 0; });
    };
    std::vector<unsigned> shared_rows;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a};
        answers.on_dialog = [&](QDialog *d_) {
            auto *dlg = qobject_cast<DlgSipMain *>(d_);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_TRUE(Button(dlg, "btnStopAcq")->isEnabled()) << "reopened over the running survey";
            EXPECT_TRUE(TickUntil(dlg, [&] { return computed(Computed(array, idx(0))) && computed(Computed(array, idx(1))); }))
                << "the survey's own stations computed";
            shared_rows = Computed(array, idx(kShared));
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A3R was offered";
    }
    EXPECT_TRUE(std::all_of(shared_rows.begin(), shared_rows.end(), [](unsigned n) { return n == 0; }))
        << "the survey computed SIP-3 from the single-station run's blocks: " << Shown(shared_rows);

    Check({kShared});
    {
        Answers answers;
        answers.paths = {d};
        answers.on_dialog = [&](QDialog *d_) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d_);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(dax); }))
                << "the single-station run taken back: computed " << Shown(Computed(dax, 0));
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
        EXPECT_TRUE(answers.paths.empty()) << "D3R was offered";
    }

    const SrsOf single = ReadSrs(d, 0);
    EXPECT_GT(single.items, 0) << "the single-station save";
    ASSERT_GE(idx(kShared), 0);
    const SrsOf survey = ReadSrs(a, idx(kShared));
    EXPECT_EQ(survey.items, 0) << "the survey's SRS holds the single-station run's blocks as SIP-3's";
    for (float m : survey.m_pos)
        EXPECT_EQ(std::count(single.m_pos.begin(), single.m_pos.end(), m), 0)
            << "the survey's SRS has SIP-3 at the single-station point, M at " << m;
    for (int i : {0, 1})
        EXPECT_GT(ReadSrs(a, idx(i)).items, 0) << "station " << i << " of the survey";
}

} // namespace
