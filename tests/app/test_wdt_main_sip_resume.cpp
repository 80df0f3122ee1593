// A centre killed while the array SIP survey runs its second start on two of its three stations: the
// third refused that start and still holds the first run's blocks, and the stations have no GPS time,
// so both starts carry one start time (the second under a file name of its own). The centre started
// again, "Array SIP" is entered first over the station holding the first run alone, then, the others
// ticked, over all three: the survey resumes the run its stations are running. Driven from the main
// window with the dialog's own buttons; the first centre runs in a process of its own (this program
// again, its child test selected) so that it can be killed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "methods/sip/dlg_sip_main.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kOld = 0;       // "SIP-1": refuses the second start, holding the first run
constexpr int kShared = 2;    // the fixture's station of the single-station runs (none here)
const char *const kSecondFile = "SECOND";
constexpr uint16_t kRefusal = 6;

// The first centre, as its child process runs it: the survey started over the three stations,
// stopped, and started again under another file name; it stays until it is killed.
TEST(SipResumeCentre, FirstCentreStartsTheSurveyTwice)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipResume as the centre it kills";
    const std::unique_ptr<CAppStartup> start = StartFirstCentre("vexa_test_sip_resume_first");
    ASSERT_NE(start, nullptr);
    Answers answers;
    CGeoMeasSip *meas = start->MainWindow()->GetMeasSip();
    answers.on_dialog = [meas](QDialog *d) {
        auto *dlg = qobject_cast<DlgSipMain *>(d);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        Button(dlg, "btnStartAcqSip")->click();
        // Every station has blocks of the first run; then the stop, as the dialog allows no start
        // over running stations.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                dlg->onTimer1S();
                QTest::qWait(100);
                CResult *res = meas->GetResult();
                for (int ch = 0; ch < res->GetChNum(); ++ch) {
                    if (res->GetResItem(ch, 0, 0).stat[RES_APP].count < 1)
                        return false;
                }
                return res->GetChNum() > 0;
            },
            kBound));
        Button(dlg, "btnStopAcq")->click();
        auto *file = dlg->findChild<QLineEdit *>(QStringLiteral("edtFileName"));
        ASSERT_NE(file, nullptr);
        // The page opens to edits once the dialog's tick has seen the stations idle.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                dlg->onTimer1S();
                QTest::qWait(50);
                return file->isEnabled() && Button(dlg, "btnStartAcqSip")->isEnabled();
            },
            kBound));
        file->selectAll();
        QTest::keyClicks(file, QString::fromLatin1(kSecondFile));
        EXPECT_EQ(file->text(), QString::fromLatin1(kSecondFile));
        Button(dlg, "btnStartAcqSip")->click();
        StayUntilKilled();
    };
    start->MainWindow()->findChild<QPushButton *>(QStringLiteral("btnAcqSIP"))->click();
}

class WdtMainSipResume : public SipOwnSuite {
protected:
    // SIP-1 refuses the second SIP start it is sent; the centre is killed once the two others have
    // blocks of the second run.
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        StartCentres(
            "SipResumeCentre.FirstCentreStartsTheSurveyTwice", "vexa_test_wdt_main_sip_resume",
            [] {
                for (int i : {1, 2}) {
                    if (s_sts[size_t(i)]->inst.snapshot().requests_of(sim::kCodeSipStart).size() < 2 ||
                        s_acq[size_t(i)]->spect().blocks < 2)
                        return false;
                }
                return true;
            },
            timing, kShared, [] {
                auto starts = std::make_shared<std::atomic<int>>(0);
                s_sts[kOld]->inst.set_hook([starts](const sim::Request &req, sim::Reply &reply) {
                    if (req.frame.code != sim::kCodeSipStart || ++*starts < 2)
                        return false;
                    reply.set_result(kRefusal);
                    return true;
                });
            });
        ASSERT_EQ(s_acq[kOld]->status().job_state, sim::kJobIdle) << "SIP-1 stopped with the first run";
        for (int i : {1, 2})
            ASSERT_EQ(s_acq[size_t(i)]->status().job_state, sim::kJobRunning) << "station " << i << " goes on";
        ASSERT_GT(s_acq[kOld]->spect().blocks, 0) << "SIP-1 holds the first run's blocks\n" << s_child_said;
    }
};

// Item: "Array SIP" over SIP-1 alone, "Get results": the first run, SIP-1's blocks. SIP-2 and SIP-3
// ticked, "Array SIP" again: the survey resumes the run they are running (its file, their rows
// computed and saved), and SIP-1's rows are empty, its blocks being the first run's.
TEST_F(WdtMainSipResume, AFirstEntryOverTheOldRunsStationLeavesTheRunningRunToBeResumed)
{
    const std::string a = s_work->path("A6R.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    const auto idx = [&](int i) { return array->FindGeoAcqIdx(s_sts[size_t(i)]->name); };
    const auto computed = [](const std::vector<unsigned> &rows) {
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](unsigned n) { return n > 0; });
    };
    Check({kOld});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartGetResult")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return computed(Computed(array, idx(kOld))); }))
                << "the first entry takes the run SIP-1 holds";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }

    Check({0, 1, 2});
    std::vector<unsigned> old_rows;
    std::string file;
    {
        Answers answers;
        answers.paths = {a};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_TRUE(TickUntil(dlg, [&] { return computed(Computed(array, idx(1))) && computed(Computed(array, idx(2))); }))
                << "the running stations: " << Shown(Computed(array, idx(1))) << " / " << Shown(Computed(array, idx(2)));
            old_rows = Computed(array, idx(kOld));
            const SipPrmMeas *run = array->GetRunParamSip();
            file = std::string(run->file_name, strnlen(run->file_name, sizeof run->file_name));
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A6R was offered";
    }
    EXPECT_EQ(file, kSecondFile) << "the results are the running run's";
    EXPECT_TRUE(std::all_of(old_rows.begin(), old_rows.end(), [](unsigned n) { return n == 0; }))
        << "SIP-1's rows hold the first run's blocks under the second's: " << Shown(old_rows);
    ASSERT_GE(idx(kOld), 0);
    EXPECT_EQ(ReadSrs(a, idx(kOld)).items, 0) << "SIP-1's blocks saved as the running run's";
    for (int i : {1, 2})
        EXPECT_GT(ReadSrs(a, idx(i)).items, 0) << "station " << i << " of the running run";
}

} // namespace
