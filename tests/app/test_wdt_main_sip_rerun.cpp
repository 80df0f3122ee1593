// A centre killed while the array SIP survey's rerun goes on: the first run on the three stations
// without GPS time, stopped, then started again under the same file name (the dialog's "overwrite"
// answered), which SIP-1 refuses; the centre started again in the same working folder. "Array SIP"
// reopened resumes the rerun on the stations that took it, and SIP-1's first-run blocks, whose record
// equals the rerun's in every value, stay out of its rows and its SRS. The first centre runs in a
// process of its own (this program again, its child test selected) so that it can be killed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "methods/sip/dlg_sip_main.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kRefusing = 0;  // "SIP-1": it refuses the rerun
// Written by the first centre once its first run is stopped, and by the test once SIP-1 refuses
// starts: the rerun may go.
const char *const kStoppedMark = "first_run_stopped";
const char *const kRerunMark = "rerun_may_go";

// Every point of meas's result computed from at least one block.
bool AllComputed(CGeoMeasSip *meas)
{
    CResult *res = meas->GetResult();
    for (int ch = 0; ch < res->GetChNum(); ++ch)
        for (int h = 0; h < res->GetHarmNum(); ++h)
            if (res->GetResItem(ch, 0, h).stat[RES_APP].count < 1)
                return false;
    return res->GetChNum() > 0;
}

// The first centre, as its child process runs it: the survey started over the three stations, its
// stations seen computing, stopped; then, once told, started again under the same name; it stays
// until it is killed.
TEST(SipRerunCentre, FirstCentreRunsTwiceUnderOneName)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipRerun as the centre it kills";
    const std::unique_ptr<CAppStartup> start = StartFirstCentre("vexa_test_sip_rerun_first");
    ASSERT_NE(start, nullptr);
    const QString folder = QString::fromStdString(ChildFolder());
    CGeoMeasSip *meas = start->MainWindow()->GetMeasSip();
    Answers answers;
    answers.on_dialog = [&](QDialog *d) {
        auto *dlg = qobject_cast<DlgSipMain *>(d);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        Button(dlg, "btnStartAcqSip")->click();
        QElapsedTimer t;
        t.start();
        while (!AllComputed(meas) && t.elapsed() < kBound) {
            dlg->onTimer1S();
            QTest::qWait(100);
        }
        ASSERT_TRUE(AllComputed(meas)) << "the first run computed";
        Button(dlg, "btnStopAcq")->click();
        QFile mark(folder + QLatin1Char('/') + QLatin1String(kStoppedMark));
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
        mark.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folder + QLatin1Char('/') + QLatin1String(kRerunMark)); },
                                    kBound));
        Button(dlg, "btnStartAcqSip")->click();
        StayUntilKilled();
    };
    start->MainWindow()->findChild<QPushButton *>(QStringLiteral("btnAcqSIP"))->click();
}

class WdtMainSipRerun : public SipOwnSuite {
protected:
    static size_t Starts(int i) { return s_sts[size_t(i)]->inst.snapshot().requests_of(sim::kCodeSipStart).size(); }
    // Killed once the stations that took the rerun have blocks of it.
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        // SIP-1 refuses every start from the moment the first run is stopped.
        static QTimer *watch = nullptr;
        auto prepare = [] {
            watch = new QTimer(qApp);
            QObject::connect(watch, &QTimer::timeout, [] {
                if (!QFile::exists(QString::fromStdString(s_work->path(kStoppedMark))) ||
                    QFile::exists(QString::fromStdString(s_work->path(kRerunMark))))
                    return;
                sim::StartScript refuse;
                refuse.refuse = 6;
                s_acq[kRefusing]->set_start_script(sim::kCodeSipStart, refuse);
                s_work->write(kRerunMark, "");
            });
            watch->start(20);
        };
        StartCentres("SipRerunCentre.FirstCentreRunsTwiceUnderOneName", "vexa_test_wdt_main_sip_rerun",
                     [] {
                         return Starts(kRefusing) == 2 && Starts(1) == 2 && Starts(2) == 2 &&
                                s_acq[1]->status().job_state == sim::kJobRunning &&
                                s_acq[2]->status().job_state == sim::kJobRunning && s_acq[1]->spect().blocks >= 2 &&
                                s_acq[2]->spect().blocks >= 2;
                     },
                     timing, 2, prepare, true);
        delete watch;
        watch = nullptr;
        ASSERT_NE(s_acq[kRefusing]->status().job_state, sim::kJobRunning) << "SIP-1 refused the rerun";
    }
};

// Item: "Array SIP" reopened over the three stations computes SIP-2 and SIP-3 from the rerun and
// leaves SIP-1 empty, in its Results list and in the SRS it saves.
TEST_F(WdtMainSipRerun, ReopenedSurveyLeavesTheStationThatRefusedTheRerunEmpty)
{
    const std::string path = s_work->path("RERUN.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    const auto idx = [&](int i) { return array->FindGeoAcqIdx(s_sts[size_t(i)]->name); };
    const auto computed = [](const std::vector<unsigned> &rows) {
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](unsigned n) { return n > 0; });
    };
    std::vector<unsigned> refused_rows;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {path};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_TRUE(TickUntil(dlg, [&] { return computed(Computed(array, idx(1))) && computed(Computed(array, idx(2))); }))
                << "the rerun's stations computed";
            refused_rows = Computed(array, idx(kRefusing));
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "the SRS was offered";
    }
    EXPECT_FALSE(refused_rows.empty());
    EXPECT_TRUE(std::all_of(refused_rows.begin(), refused_rows.end(), [](unsigned n) { return n == 0; }))
        << "SIP-1's first-run blocks computed into the rerun: " << Shown(refused_rows);
    ASSERT_GE(idx(kRefusing), 0);
    EXPECT_EQ(ReadSrs(path, idx(kRefusing)).items, 0) << "the rerun's SRS holds SIP-1's first-run blocks";
    for (int i : {1, 2})
        EXPECT_GT(ReadSrs(path, idx(i)).items, 0) << "station " << i << " of the rerun";
}

} // namespace
