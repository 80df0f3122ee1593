// A station whose parameters the centre could not read when the array SIP survey was entered runs
// the survey all the same; its parameters read later, when a dialog is entered again over it, leave
// the survey's blocks of that station where they were. Driven from the main window with the
// dialogs' own buttons; the first centre (a process of its own, as in the other main-window tests
// of the SIP measurements) only starts and is killed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QTest>

#include <string>
#include <vector>

#include "foundation/err.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "sim/sim_instrument.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kUnread = 1;  // "SIP-2": the station whose parameters are not read at first

// The first centre: started, then killed at once.
TEST(SipUnreadCentre, FirstCentreStarts)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipUnread as the centre it kills";
    const std::unique_ptr<CAppStartup> start = StartFirstCentre("vexa_test_sip_unread_first");
    ASSERT_NE(start, nullptr);
    StayUntilKilled();
}

class WdtMainSipUnread : public SipOwnSuite {
protected:
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        StartCentres("SipUnreadCentre.FirstCentreStarts", "vexa_test_wdt_main_sip_unread", [] { return true; },
                     timing, kUnread);
    }
};

// SIP-2 refuses the get-parameter request when "Array SIP" is entered; the survey is started on
// SIP-1..3, stopped (A0) and saved (A1). SIP-2 answers from then on. SIP-2 alone, "Single-station
// SIP" entered and left without a press; "Array SIP" again, "Save results" (A2), "Stacking: Average":
// the survey's rows and SRS of SIP-2 hold its run's blocks as A1 does.
TEST_F(WdtMainSipUnread, ParametersReadLaterLeaveTheSurveyItsBlocks)
{
    const std::string a1 = s_work->path("A1.SRS");
    const std::string a2 = s_work->path("A2.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    sim::Instrument &unread = s_sts[kUnread]->inst;
    unread.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != sim::kCodeSipGetParam)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    std::vector<unsigned> before;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {s_work->path("A0.SRS"), a1};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(array) && s_acq[kUnread]->spect().blocks >= 3; }));
            Button(dlg, "btnStopAcq")->click();  // which saves A0
            const int blocks = s_acq[kUnread]->spect().blocks;
            const int idx = array->FindGeoAcqIdx(s_sts[kUnread]->name);
            Button(dlg, "btnStartGetResult")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                const std::vector<unsigned> rows = Computed(array, idx);
                return !rows.empty() && rows[0] >= unsigned(blocks);
            }));
            before = Computed(array, idx);
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A0 and A1 were offered";
    }
    EXPECT_GE(unread.snapshot().requests_of(sim::kCodeSipGetParam).size(), 1u) << "the centre asked";
    ASSERT_EQ(unread.snapshot().requests_of(sim::kCodeSipStart).size(), 1u) << "the survey ran on SIP-2";
    for (int i = 0; i < kStations; ++i)
        ASSERT_EQ(s_acq[size_t(i)]->status().job_state, sim::kJobIdle) << "station " << i << " stopped";
    unread.set_hook(nullptr);

    const size_t asked = unread.snapshot().requests_of(sim::kCodeSipGetParam).size();
    Check({kUnread});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    // The run's start told the centre SIP-2's parameters; whether the entry reads them again or not,
    // the survey keeps its blocks.
    EXPECT_LE(unread.snapshot().requests_of(sim::kCodeSipGetParam).size(), asked + 1);
    ASSERT_EQ(unread.snapshot().requests_of(sim::kCodeSipStart).size(), 1u) << "no other run on SIP-2";

    std::vector<unsigned> after;
    std::vector<unsigned> recomputed;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a2};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            const int idx = array->FindGeoAcqIdx(s_sts[kUnread]->name);
            after = Computed(array, idx);
            SaveResults(dlg)->click();
            EXPECT_EQ(answers.boxes.back(), QStringLiteral("文件保存成功！")) << "the save of A2 told";
            auto *stack = dlg->findChild<QComboBox *>(QStringLiteral("cmbStackType"));
            ASSERT_NE(stack, nullptr);
            stack->setCurrentIndex(0);  // "Average"
            recomputed = Computed(array, idx);
            stack->setCurrentIndex(1);
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A2 was offered";
    }
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(after, before) << "the survey's rows of SIP-2: " << Shown(after);
    EXPECT_EQ(recomputed, before) << "recomputed with plain stacking: " << Shown(recomputed);
    const int idx = array->FindGeoAcqIdx(s_sts[kUnread]->name);
    ASSERT_GE(idx, 0);
    const SrsOf first = ReadSrs(a1, idx);
    EXPECT_GT(first.items, 0);
    EXPECT_EQ(ReadSrs(a2, idx).items, first.items) << "the survey's SRS of SIP-2 after its parameters were read";
    for (int i : {0, 2}) {
        const int k = array->FindGeoAcqIdx(s_sts[size_t(i)]->name);
        EXPECT_EQ(ReadSrs(a2, k).items, ReadSrs(a1, k).items) << "station " << i << " of the survey";
    }
}

} // namespace
