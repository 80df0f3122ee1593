// A survey whose dialog is closed while its run goes on and ends by itself, then a single-station run
// on one of its stations: the survey, brought back by "Get results", holds and saves every block its
// own run made on that station before the single-station run began, as it does on the others. Driven
// from the main window with the dialogs' own buttons, in the centre started again after the one that
// began the survey was killed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kShared = 1;   // "SIP-2": the station the single-station run takes
constexpr int kStacks = 30;  // the survey's stations end by themselves with this many blocks

sim::SurveyTiming Timing()
{
    sim::SurveyTiming t;
    t.block_ms = 150;
    t.sip_stacks = kStacks;
    return t;
}

TEST(SipTakeoverCentre, FirstCentreStartsTheSurvey)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipTakeover as the centre it kills";
    FirstCentreStartsTheSurvey("vexa_test_sip_takeover_first");
}

class WdtMainSipTakeover : public SipOwnSuite {
protected:
    // Killed while every station acquires, a few blocks in.
    static void SetUpTestSuite()
    {
        StartCentres("SipTakeoverCentre.FirstCentreStartsTheSurvey", "vexa_test_wdt_main_sip_takeover",
                     [] {
                         return std::all_of(s_acq.begin(), s_acq.end(), [](sim::AcqStation *st) {
                             return st->status().job_state != sim::kJobIdle && st->spect().blocks >= 2;
                         });
                     },
                     Timing(), kShared);
    }
};

// "Array SIP" (it resumes and shows the first blocks), closed while the survey goes on; the survey
// ends by itself. SIP-2 alone: "Single-station SIP", start, stop. "Array SIP", "Get results",
// "Save results" A6: the survey's rows of SIP-2 show every block of its run there, and A6 holds as
// many of SIP-2's voltage items as of SIP-1's.
TEST_F(WdtMainSipTakeover, SurveyKeepsTheBlocksItsRunMadeBeforeTheSingleStationRun)
{
    const std::string a6 = s_work->path("A6.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    CGeoMeasSip *dax = Main()->GetMeasDax();
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(array); })) << "the survey resumed";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            for (int i = 0; i < kStations; ++i)
                core_test::ask_info(Dev(i));
            return std::all_of(s_acq.begin(), s_acq.end(), [](sim::AcqStation *st) {
                return st->status().job_state == sim::kJobIdle && st->spect().blocks == kStacks;
            });
        },
        kBound))
        << "the survey's run ended by itself";
    const int shared = array->FindGeoAcqIdx(s_sts[kShared]->name);
    const int other = array->FindGeoAcqIdx(s_sts[0]->name);
    ASSERT_GE(shared, 0);
    ASSERT_GE(other, 0);
    const std::vector<unsigned> before = Computed(array, shared);
    ASSERT_FALSE(before.empty());
    ASSERT_LT(before.front(), unsigned(kStacks)) << "every block of the survey was fetched before the close";

    sim::SurveyTiming endless = Timing();
    endless.sip_stacks = 0;
    sim::survey_sip(*s_acq[kShared], endless);
    Check({kShared});
    {
        Answers answers;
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
    }
    ASSERT_EQ(s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeSipStart).size(), 2u)
        << "the survey's start, then the single-station run's";

    std::vector<unsigned> after;
    std::vector<unsigned> elsewhere;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a6};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartGetResult")->click();
            TickUntil(dlg, [&] {
                const std::vector<unsigned> c = Computed(array, shared);
                const std::vector<unsigned> o = Computed(array, other);
                return All(std::vector<float>(c.begin(), c.end()), float(kStacks)) &&
                       All(std::vector<float>(o.begin(), o.end()), float(kStacks));
            });
            after = Computed(array, shared);
            elsewhere = Computed(array, other);
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A6 was offered";
    }
    EXPECT_EQ(elsewhere, std::vector<unsigned>(elsewhere.size(), unsigned(kStacks)))
        << "SIP-1, which nobody else took: " << Shown(elsewhere);
    EXPECT_EQ(after, std::vector<unsigned>(after.size(), unsigned(kStacks)))
        << "the survey's rows of SIP-2 (\"Computed N times\"): " << Shown(after);
    const SrsOf mine = ReadSrs(a6, shared);
    const SrsOf theirs = ReadSrs(a6, other);
    EXPECT_GT(theirs.items, 0);
    EXPECT_EQ(mine.items, theirs.items) << "SIP-2's voltage items in A6 against SIP-1's";
}

} // namespace
