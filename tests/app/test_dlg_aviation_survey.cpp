// The aviation survey dialog: its form, the stations it is handed and, end to end against simulated
// KEL stations found by discovery, the reads of a chosen station once per opening (an offline one
// when it is next chosen online), the test acquisition's start and stop with their polls, a station
// that left the survey's method raising one box, closing that stops the refresh and the live
// monitor, Escape in its download page keeping the page, and its pictures in Chinese and in English.
#include "app/dlg_aviation_survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app_fixture.h"
#include "core/acq/cmd_tx_acq.h"
#include "core/cmd_catalog.h"
#include "core/station/acq_ch_prm.h"
#include "core/station/board.h"
#include "core/station/dev_mgr.h"
#include "methods/kel/kel_station.h"
#include "tools/dlg_download_file.h"
#include "ui/dialog_pages.h"
#include "ui/field_sweep.h"
#include "ui/ui_util.h"
#include "views/wdt_monitor_ts.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using kel_test::Boxes;
using kel_test::child;
using kel_test::kAmtAndMt;
using kel_test::KelStation;
using kel_test::press_start;
using kel_test::tag_value;

QPushButton *start_button(QWidget &dlg)
{
    return child<QPushButton>(dlg, "btnStartAcq");
}

// Codes 63 and 72 as the station received them, in order.
std::vector<int> reads(const KelStation &s)
{
    std::vector<int> out;
    for (const sim::Request &r : s.st.inst.snapshot().requests) {
        if (r.frame.code == CMD_CODE_KEL_GET_PARAM || r.frame.code == CMD_CODE_KEL_GET_INFO)
            out.push_back(r.frame.code);
    }
    return out;
}

const std::vector<int> kOneRead = {CMD_CODE_KEL_GET_PARAM, CMD_CODE_KEL_GET_INFO};

// An AMT station that streams raw samples to the monitor, found, and the only station in use while
// this lives (the monitor and the download page list the stations in use).
struct InUseStation {
    explicit InUseStation(const char *base) : kel(base, kAmtAndMt, GEO_AMT)
    {
        sim::RawScript raw;
        raw.total = 1000;
        kel.acq_sim.set_raw(raw);
        found = kel.found();
        if (found)
            CDevMgr::Instance()->SetDevList({kel.dev});
    }
    ~InUseStation() { CDevMgr::Instance()->SetDevList({}); }

    KelStation kel;
    bool found = false;
};

TEST(DlgAviationSurvey, FormAndTheStationsOfTheLastEntry)
{
    test_util::WorkDir work("vexa_avi_form");
    QWidget window;
    DlgAviationSurvey dlg(&window);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("航空电磁测量"));
    EXPECT_EQ(dlg.parentWidget(), &window);
    EXPECT_EQ(dlg.size(), QSize(888, 760));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    QTabWidget *tabs = child<QTabWidget>(dlg, "tabWidget");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("采集参数"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("时序监控"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("数据下载"));
    EXPECT_FALSE(start_button(dlg)->isEnabled()) << "no station to start";

    // Stations never online: nothing read, nothing to start, no box.
    Boxes boxes;
    const auto a = std::make_shared<CDev>(nullptr, "avi-a");
    const auto b = std::make_shared<CDev>(nullptr, "avi-b");
    dlg.SetDevs({a, b});
    EXPECT_EQ(dlg.GetCurrDev(), a);
    EXPECT_FALSE(start_button(dlg)->isEnabled());
    dlg.SetDevs({b});
    EXPECT_EQ(dlg.GetDevs(), std::vector<CDevPtr>({b}));
    EXPECT_EQ(dlg.GetCurrDev(), b);

    // An empty list: the button stays off and its slot does nothing.
    dlg.show();
    dlg.SetDevs({});
    QTest::qWait(100);
    EXPECT_EQ(dlg.GetCurrDev(), nullptr);
    EXPECT_FALSE(start_button(dlg)->isEnabled());
    EXPECT_TRUE(QMetaObject::invokeMethod(&dlg, "on_btnStartAcq_clicked"));
    dlg.close();
    EXPECT_TRUE(boxes.texts.empty());
}

// A station is read (63 then 72) the first time it is chosen while online, not when chosen again;
// one offline when chosen is read when next chosen online; a new list reads again.
TEST(DlgAviationSurveyLive, ReadsEachStationOncePerOpening)
{
    test_util::WorkDir work("vexa_avi_read");
    Boxes boxes;
    KelStation a("avird-a", kAmtAndMt, GEO_AMT), b("avird-b", kAmtAndMt, GEO_AMT);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    // b drops its connections and stays quiet to discovery: offline until it answers again.
    sim::Faults quiet = b.st.inst.faults();
    quiet.discovery_silent = true;
    b.st.inst.set_faults(quiet);
    b.st.inst.close_connections();
    ASSERT_TRUE(test_util::eventually([&] { return !b.dev->IsOnline(); }));

    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev, b.dev});
    EXPECT_EQ(dlg.GetCurrDev(), a.dev);
    EXPECT_EQ(reads(a), kOneRead);
    QPushButton *next = child<QPushButton>(dlg, "btnNextDev");
    QPushButton *prev = child<QPushButton>(dlg, "btnPrevDev");
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(dlg.GetCurrDev(), b.dev);
    EXPECT_TRUE(reads(b).empty()) << "read while offline";
    EXPECT_FALSE(start_button(dlg)->isEnabled());

    quiet.discovery_silent = false;
    b.st.inst.set_faults(quiet);
    ASSERT_TRUE(test_util::eventually([&] { return b.dev->IsOnline(); }));
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_EQ(reads(a), kOneRead) << "read again when chosen again";
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(reads(b), kOneRead);
    QTest::mouseClick(prev, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(reads(a), kOneRead);
    EXPECT_EQ(reads(b), kOneRead);

    // The next opening: the chooser keeps b, which is read once more.
    dlg.SetDevs({a.dev, b.dev});
    EXPECT_EQ(dlg.GetCurrDev(), b.dev);
    EXPECT_EQ(reads(b), std::vector<int>({CMD_CODE_KEL_GET_PARAM, CMD_CODE_KEL_GET_INFO, CMD_CODE_KEL_GET_PARAM,
                                          CMD_CODE_KEL_GET_INFO}));
    EXPECT_EQ(reads(a), kOneRead);
    EXPECT_TRUE(boxes.texts.empty());
}

// The start stops the monitor, writes the parameter page into the AMT object and sends the test
// start (55) with that record, then polls until the station runs: "停止采集" in the warning style;
// the next press stops (51) and polls until it is idle again.
TEST(DlgAviationSurveyLive, StartsTheTestAndStopsIt)
{
    test_util::WorkDir work("vexa_avi_start");
    Boxes boxes;
    InUseStation in_use("avist");
    ASSERT_TRUE(in_use.found);
    KelStation &a = in_use.kel;
    // A timed start the page turns into an immediate one.
    a.amt->Lock();
    AcqChPrm *prm = a.amt->GetTestPrm();
    if (prm)
        prm->timed = 1;
    a.amt->Unlock();
    ASSERT_NE(prm, nullptr);
    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev});
    dlg.show();

    // The operator's choices on the page: another rate, a file name, channel 2 not saved.
    QComboBox *rates = child<QComboBox>(dlg, "cmbSampleRate_ali");
    ASSERT_GT(rates->count(), 1);
    rates->setCurrentIndex(rates->currentIndex() == 0 ? 1 : 0);
    const uint32_t rate = rates->currentText().toUInt();
    child<QLineEdit>(dlg, "edtDataSaveName_ali")->setText(QStringLiteral("avi_run7"));
    child<QCheckBox>(dlg, "cb1")->setChecked(true);
    child<QCheckBox>(dlg, "cb2")->setChecked(false);

    auto *monitor = dlg.findChild<WdtMonitorTs *>();
    ASSERT_NE(monitor, nullptr);
    QTest::mouseClick(child<QPushButton>(*monitor, "btnStart"), Qt::LeftButton);
    ASSERT_TRUE(a.amt->IsRawFileOpen());

    QPushButton *start = start_button(dlg);
    EXPECT_EQ(start->text(), QStringLiteral("启动采集"));
    press_start(dlg);
    EXPECT_FALSE(a.amt->IsRawFileOpen()) << "the monitor went on streaming";
    const std::vector<sim::Request> test = a.requests(sim::kCodeStartTest);
    ASSERT_EQ(test.size(), 1u);
    EXPECT_EQ(tag_value(test[0], ACQ_TEST_TAG_SAMPLE_RATE), sim::Tlv::u32(0, rate).value);
    EXPECT_EQ(tag_value(test[0], ACQ_TEST_TAG_FILE_NAME), sim::Tlv::str(0, "avi_run7").value);
    EXPECT_EQ(tag_value(test[0], ACQ_TEST_TAG_TIMED), std::vector<uint8_t>({0}));
    EXPECT_EQ(tag_value(test[0], ACQ_TEST_TAG_SAVE), std::vector<uint8_t>({1}));
    const std::vector<uint8_t> saved = tag_value(test[0], ACQ_TEST_TAG_SAVE_LIST);
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[1], 0);
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
    EXPECT_FALSE(a.dev->IsTaskIdle()) << "the polls did not wait for the station to run";
    EXPECT_EQ(start->text(), QStringLiteral("停止采集"));
    EXPECT_EQ(start->styleSheet(), QString::fromLatin1(UI_WARN_STYLE));
    EXPECT_TRUE(start->isEnabled());

    press_start(dlg);
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_EQ(a.count(sim::kCodeStartTest), 1u);
    EXPECT_TRUE(a.dev->IsTaskIdle()) << "the polls did not wait for the station to stop";
    EXPECT_EQ(start->text(), QStringLiteral("启动采集"));
    EXPECT_TRUE(start->styleSheet().isEmpty());
    dlg.close();
    EXPECT_TRUE(boxes.texts.empty());
}

// The test may empty what a run left on the station (another method's blocks among it): the start
// asks the station's status anew and fetches what it holds first. A station that does not answer
// that ask is not sent the test, and the operator is told it was not sent.
TEST(DlgAviationSurveyLive, AStationThatGivesUpNothingHeldIsNotSentTheTest)
{
    test_util::WorkDir work("vexa_avi_fetch");
    Boxes boxes;
    InUseStation in_use("avifetch");
    ASSERT_TRUE(in_use.found);
    KelStation &a = in_use.kel;
    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev});
    dlg.show();
    a.st.inst.clear_record();
    a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_GET_INFO)
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    press_start(dlg);
    a.st.inst.set_hook(nullptr);
    EXPECT_GE(a.count(CMD_CODE_GET_INFO), 1u) << "the status was not asked before the start";
    EXPECT_EQ(a.count(sim::kCodeStartTest), 0u);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("未发送"))) << boxes.texts[0].toStdString();
    EXPECT_EQ(start_button(dlg)->text(), QStringLiteral("启动采集"));
    dlg.close();
}

// A station whose AMT object has no board (its boards lack the one the AMT rate runs on) has no test
// record to send: the start sends nothing, and the operator is told it was not sent, naming the
// station, rather than left with a press that reads as done.
TEST(DlgAviationSurveyLive, AStartWithNoBoardToRunOnIsToldNotSent)
{
    test_util::WorkDir work("vexa_avi_noboard");
    Boxes boxes;
    InUseStation in_use("avinoboard");
    ASSERT_TRUE(in_use.found);
    KelStation &a = in_use.kel;
    a.dev->BuildBoardsAndAcqs(1u << BOARD_TYPE_AD1282, kAmtAndMt);
    const std::shared_ptr<CGeoAcqKel> amt = a.dev->GetGeoAcqKel(true);
    ASSERT_NE(amt, nullptr);
    ASSERT_EQ(amt->GetBoard(), nullptr);
    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev});
    dlg.show();
    child<QLineEdit>(dlg, "edtStartTime")->setText(kel_test::SweepStart());
    a.st.inst.clear_record();
    boxes.texts.clear();
    press_start(dlg);
    EXPECT_EQ(a.count(sim::kCodeStartTest), 0u);
    ASSERT_EQ(boxes.texts.size(), 1u) << "a start that reached no station reads as done";
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("未发送"))) << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QString::fromStdString(a.st.name))) << boxes.texts[0].toStdString();
    EXPECT_EQ(start_button(dlg)->text(), QStringLiteral("启动采集"));
    dlg.close();
}

// Two stations in the survey: a holds a sample rate and a calibration frequency its lists offer, b
// holds ones no list offers (a rate of 1234 Hz, 100 Hz). The operator opens the dialog on a, selects
// b with "next", touches nothing and presses start: the test start b receives must carry b's own
// rate and frequency. The combos keep a's choices and b is sent a's rate and frequency.
TEST(DlgAviationSurveyLive, TheNextStationKeepsItsOwnValuesNoListOffers)
{
    test_util::WorkDir work("vexa_avi_keep");
    Boxes boxes;
    KelStation a("avikp-a", kAmtAndMt, GEO_AMT), b("avikp-b", kAmtAndMt, GEO_AMT);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    const uint32_t listed = a.amt->GetSampleRates().front();
    for (const auto &held : {std::make_tuple(a.amt, listed, 20.0f), std::make_tuple(b.amt, 1234u, 100.0f)}) {
        std::get<0>(held)->Lock();
        AcqChPrm *prm = std::get<0>(held)->GetTestPrm();
        if (prm) {
            prm->sample_rate = std::get<1>(held);
            prm->cal_freq = std::get<2>(held);
        }
        std::get<0>(held)->Unlock();
        ASSERT_NE(prm, nullptr);
    }
    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev, b.dev});
    ASSERT_EQ(dlg.GetCurrDev(), a.dev);
    ASSERT_EQ(child<QComboBox>(dlg, "cmbSampleRate_ali")->currentText(), QString::number(listed));
    QTest::mouseClick(child<QPushButton>(dlg, "btnNextDev"), Qt::LeftButton);
    ASSERT_EQ(dlg.GetCurrDev(), b.dev);
    press_start(dlg);
    const std::vector<sim::Request> test = b.requests(sim::kCodeStartTest);
    ASSERT_EQ(test.size(), 1u);
    EXPECT_EQ(tag_value(test[0], ACQ_TEST_TAG_SAMPLE_RATE), sim::Tlv::u32(0, 1234).value);
    EXPECT_EQ(tag_value(test[0], ACQ_TEST_TAG_CAL_FREQ), sim::Tlv::f32(0, 100.0f).value);
    if (!b.dev->IsTaskIdle())
        press_start(dlg);
    dlg.close();
}

// Stop pressed twice while the station is slow to answer: the click queued during the first one's
// wait is dropped and the test acquisition does not start again.
TEST(DlgAviationSurveyLive, StopPressedTwiceDoesNotStartAgain)
{
    test_util::WorkDir work("vexa_avi_twice");
    Boxes boxes;
    InUseStation in_use("avitwice");
    ASSERT_TRUE(in_use.found);
    KelStation &a = in_use.kel;
    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev});
    dlg.show();
    press_start(dlg);
    ASSERT_EQ(a.count(sim::kCodeStartTest), 1u);
    ASSERT_FALSE(a.dev->IsTaskIdle());

    kel_test::press_stop_twice_on_slow_station(a, dlg);
    QPushButton *start = start_button(dlg);
    EXPECT_EQ(a.count(sim::kCodeStartTest), 1u) << "the queued click started the test again";
    EXPECT_TRUE(a.dev->IsTaskIdle());
    EXPECT_EQ(start->text(), QStringLiteral("启动采集"));
    EXPECT_TRUE(boxes.texts.empty());
    dlg.close();
}

// A station switched to another method while the dialog is open raises one box, although the timer
// ticks on while it is open, and the button stays off.
TEST(DlgAviationSurveyLive, ModeSwitchedRaisesOneBox)
{
    test_util::WorkDir work("vexa_avi_switch");
    KelStation a("avisw", kAmtAndMt, GEO_AMT);
    ASSERT_TRUE(a.found());
    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev});
    dlg.show();
    QTest::qWait(100);
    QPushButton *start = start_button(dlg);
    EXPECT_TRUE(start->isEnabled());
    Boxes boxes(QMessageBox::Ok, 300);
    a.set_method(GEO_MT);
    a.get_info();
    QTest::qWait(500);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("模式切换提示|%1测量模式已切换，请关闭页面后重新进入！")
                                  .arg(QString::fromStdString(a.st.name)));
    EXPECT_FALSE(start->isEnabled());
    QTest::qWait(200);
    EXPECT_EQ(boxes.texts.size(), 1u);
    dlg.close();
    EXPECT_EQ(a.count(sim::kCodeStartTest), 0u);
}

// Closing, by the window or by Escape, stops the refresh and the monitor's stream; the station's
// acquisition is left as it is.
TEST(DlgAviationSurveyLive, ClosingStopsTheRefreshAndTheMonitor)
{
    test_util::WorkDir work("vexa_avi_close");
    Boxes boxes;
    InUseStation in_use("avicl");
    ASSERT_TRUE(in_use.found);
    KelStation &a = in_use.kel;
    // The station reports its job state (0 idle, 2 running) to the next get info, asked at once.
    auto report_job = [&a](uint8_t state) {
        sim::StatusBlock s = a.acq_sim.status();
        s.job_state = state;
        a.acq_sim.set_status(s);
        a.get_info();
    };
    const struct {
        const char *how;
        bool escape;
    } rows[] = {{"close", false}, {"escape", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.how);
        DlgAviationSurvey dlg;
        dlg.SetDevs({a.dev});
        dlg.show();
        QPushButton *start = start_button(dlg);
        // Shown: the timer follows the station's state.
        report_job(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return start->text() == QStringLiteral("停止采集"); }, 2000));
        report_job(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return start->text() == QStringLiteral("启动采集"); }, 2000));

        QTest::mouseClick(child<QPushButton>(*dlg.findChild<WdtMonitorTs *>(), "btnStart"), Qt::LeftButton);
        ASSERT_TRUE(a.amt->IsRawFileOpen());
        if (row.escape)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.close();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(a.amt->IsRawFileOpen());
        report_job(2);
        QTest::qWait(200);
        EXPECT_EQ(start->text(), QStringLiteral("启动采集")) << "refreshed after closing";
        report_job(0);
    }
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 0u);
    EXPECT_TRUE(boxes.texts.empty());
}

// Escape in a field of each page the dialog embeds as a dialog (the download page) leaves the page
// shown in its tab, also once the dialog has been closed and opened again.
TEST(DlgAviationSurveyLive, EscapeInAPageKeepsThePage)
{
    test_util::WorkDir work("vexa_avi_page_esc");
    Boxes boxes;
    InUseStation in_use("avipgesc");
    ASSERT_TRUE(in_use.found);
    DlgAviationSurvey dlg;
    dlg.SetDevs({in_use.kel.dev});
    dlg.show();
    const std::vector<QDialog *> pages =
        ui_test::ExpectEscapeKeepsEachDialogPage(dlg, *child<QTabWidget>(dlg, "tabWidget"));
    EXPECT_NE(std::find(pages.begin(), pages.end(), dlg.findChild<DlgDownloadFile *>()), pages.end());
    dlg.close();
    EXPECT_TRUE(boxes.texts.empty());
}

// Every typed field of the device page tried with text that is no number or time at the start: a
// start time that is no time is refused by name and the station receives nothing; the data file's
// name is free text. The monitor and the download page are not the start's.
TEST(DlgAviationSurveyLive, TheStartRefusesEveryFieldThatIsNoTime)
{
    test_util::WorkDir work("vexa_avi_sweep");
    InUseStation in_use("avisweep");
    ASSERT_TRUE(in_use.found);
    KelStation &a = in_use.kel;
    DlgAviationSurvey dlg;
    dlg.SetDevs({a.dev});
    dlg.show();
    QPushButton *start = start_button(dlg);

    field_sweep::Page page;
    page.root = &dlg;
    page.skip = {dlg.findChild<WdtMonitorTs *>(), dlg.findChild<DlgDownloadFile *>()};
    page.buttons = {start};
    page.sent = [&a] { return kel_test::SweepRequests(a); };
    // A start that went out (free text) is stopped again, so that the next press is a start once more.
    auto idle = [&] {
        if (!a.dev->IsTaskIdle())
            QTest::mouseClick(start, Qt::LeftButton);
    };
    page.before = [&] {
        idle();
        child<QLineEdit>(dlg, "edtStartTime")->setText(kel_test::SweepStart());
    };
    page.allowed = [](const field_sweep::Field &f, const QString &) { return f.name == QStringLiteral("edtDataSaveName_ali"); };
    const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    kel_test::ExpectSweep("aviation start", outcomes, 2);
    bool tried_start = false;
    for (const field_sweep::Outcome &o : outcomes)
        tried_start = tried_start || o.field == QStringLiteral("edtStartTime");
    EXPECT_TRUE(tried_start);
    idle();
    EXPECT_TRUE(a.dev->IsTaskIdle());
    dlg.close();
}

// Pictures of the dialog on a station, in Chinese and in English.
TEST(DlgAviationSurveyLive, Pictures)
{
    test_util::WorkDir work("vexa_avi_shot");
    Boxes boxes;
    InUseStation in_use("avishot");
    ASSERT_TRUE(in_use.found);
    KelStation &a = in_use.kel;
    for (const bool english : {false, true}) {
        app_test::English en(english);
        DlgAviationSurvey dlg;
        dlg.SetDevs({a.dev});
        dlg.show();
        QTest::qWait(600);
        QTabWidget *tabs = child<QTabWidget>(dlg, "tabWidget");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QTest::qWait(60);
            const QString name = QStringLiteral("dlg_aviation_survey_%1_%2.png").arg(tab).arg(english ? "en" : "zh");
            // At its own size it fits the smallest screen.
            test_util::ExpectFitsScreen(dlg, name);
            test_util::SaveWidgetShot(dlg, name);
        }
        dlg.close();
    }
}

} // namespace
