// A survey whose stations ended by themselves while no centre watched, brought back after a restart
// by "Get results" rather than resumed: a later single-station run on one of its stations leaves
// the survey's results and saves of that station as they were. Driven from the main window with the
// dialogs' own buttons; the first centre runs in a process of its own (this program again, its
// child test selected) so that it can be killed.
#include <gtest/gtest.h>

#include <QComboBox>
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

constexpr int kShared = 1;  // "SIP-2": the station the single-station run takes
constexpr int kStacks = 6;  // the survey's stations end by themselves with this many blocks

sim::SurveyTiming Timing()
{
    sim::SurveyTiming t;
    t.block_ms = 150;
    t.sip_stacks = kStacks;
    return t;
}

// The first centre, as its child process runs it: the array survey started over the three stations,
// then it stays until it is killed.
TEST(SipGetCentre, FirstCentreStartsTheSurvey)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipGet as the centre it kills";
    FirstCentreStartsTheSurvey("vexa_test_sip_get_first");
}

class WdtMainSipGet : public SipOwnSuite {
protected:
    // Killed once every station has ended the survey's run, idle and holding its blocks.
    static void SetUpTestSuite()
    {
        StartCentres("SipGetCentre.FirstCentreStartsTheSurvey", "vexa_test_wdt_main_sip_get",
                     [] {
                         return std::all_of(s_acq.begin(), s_acq.end(), [](sim::AcqStation *st) {
                             return st->status().job_state == sim::kJobIdle && st->spect().blocks == kStacks;
                         });
                     },
                     Timing(), kShared);
    }
};

// Item: "Array SIP", "Get results", save A4; SIP-2 alone, a single-station run, stopped; "Array SIP",
// "Save results" A5: A5 holds SIP-2's valid voltage items as A4 does, and the survey's rows of SIP-2
// keep their count, also recomputed with "Stacking: Average".
TEST_F(WdtMainSipGet, SurveyBroughtBackByGetResultsKeepsItsStation)
{
    const std::string a4 = s_work->path("A4.SRS");
    const std::string a5 = s_work->path("A5.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    CGeoMeasSip *dax = Main()->GetMeasDax();
    std::vector<unsigned> before;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a4};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartGetResult")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                for (int i = 0; i < kStations; ++i)
                    if (!ComputedFrom(array, array->FindGeoAcqIdx(s_sts[size_t(i)]->name), kStacks))
                        return false;
                return true;
            })) << "the survey's blocks fetched and computed";
            before = Computed(array, array->FindGeoAcqIdx(s_sts[kShared]->name));
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A4 was offered";
    }
    // The files number the stations in the survey's order.
    const int shared = array->FindGeoAcqIdx(s_sts[kShared]->name);
    ASSERT_GE(shared, 0);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, std::vector<unsigned>(before.size(), unsigned(kStacks))) << Shown(before);

    // The single-station run goes on until it is stopped.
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
    std::vector<unsigned> recomputed;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a5};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            after = Computed(array, shared);
            SaveResults(dlg)->click();
            auto *stack = dlg->findChild<QComboBox *>(QStringLiteral("cmbStackType"));
            ASSERT_NE(stack, nullptr);
            stack->setCurrentIndex(0);  // "Average"
            recomputed = Computed(array, shared);
            stack->setCurrentIndex(1);
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A5 was offered";
    }
    EXPECT_EQ(after, before) << "the survey's rows of SIP-2: " << Shown(after);
    EXPECT_EQ(recomputed, before) << "recomputed with plain stacking: " << Shown(recomputed);
    const SrsOf first = ReadSrs(a4, shared);
    EXPECT_GT(first.items, 0);
    EXPECT_EQ(ReadSrs(a5, shared).items, first.items) << "the survey's SIP-2 items after the single-station run";
    for (int i : {0, 2}) {
        const int idx = array->FindGeoAcqIdx(s_sts[size_t(i)]->name);
        EXPECT_EQ(ReadSrs(a5, idx).items, ReadSrs(a4, idx).items) << "station " << i << " of the survey";
    }
}

} // namespace
