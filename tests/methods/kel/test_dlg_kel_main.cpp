// The KEL dialog in its two modes, end to end against simulated KEL stations found by discovery (one
// offering AMT and MT, one MT only, one never online): the reads of a new list and of a newly chosen
// station, the starts and stops of each task with what the station received, a time-series start
// refused over a stop the page marks red, the box calibration's late KEL info read, the coil
// calibration waiting for a calibrated box, the download page's station list, a station that left
// the method raising one box while the timer runs on, an empty list, Escape in a page that is a
// dialog keeping the page, the pictures of each task page in Chinese and in English, every typed
// field of each task's start tried with text that is no number or time (ui/field_sweep.h), and a
// station's parameter reply refused for its values: told, shown as nothing held, nothing made up sent.
#include "methods/kel/dlg_kel_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>

#include "core/acq/geo_acq_kel.h"
#include "core/cmd_catalog.h"
#include "core/live_acq_station.h"
#include "core/station/dev_mgr.h"
#include "foundation/err.h"
#include "methods/kel/kel_station.h"
#include "methods/kel/dlg_kel_set_param.h"
#include "methods/kel/wdt_cal_box.h"
#include "methods/kel/wdt_cal_coil.h"
#include "processing/kel_param.h"
#include "processing/kel_schedule.h"
#include "tools/dlg_download_file.h"
#include "core/text_forms.h"
#include "ui/dialog_pages.h"
#include "ui/page_swaps.h"
#include "ui/silent_waits.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_util.h"
#include "ui/ui_modal.h"
#include "ui/ui_wait_window.h"
#include "views/wdt_dev_test.h"
#include "views/wdt_monitor_ts.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using kel_test::Boxes;
using kel_test::child;
using kel_test::KelStation;
using kel_test::kAmtAndMt;
using kel_test::kMtOnly;
using kel_test::press_start;
using kel_test::tag_value;

void choose_task(DlgKelMain &dlg, int item)
{
    child<QComboBox>(dlg, "cmbTaskType")->setCurrentIndex(item);
}

TEST(DlgKelMain, TitleOfTheModeAndTheStationsOfTheLastEntry)
{
    const auto a = std::make_shared<CDev>(nullptr, "kel-a");
    const auto b = std::make_shared<CDev>(nullptr, "kel-b");
    struct Row {
        bool amt;
        const char *title;
        const char *acq;
    } rows[] = {{true, "AMT测量", "AMT采集"}, {false, "MT测量", "MT采集"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        QWidget window;
        DlgKelMain dlg(row.amt, &window);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(dlg.IsAmt(), row.amt);
        EXPECT_EQ(dlg.parentWidget(), &window);
        EXPECT_TRUE(dlg.GetDevList().isEmpty());
        QComboBox *tasks = child<QComboBox>(dlg, "cmbTaskType");
        ASSERT_EQ(tasks->count(), 4);
        EXPECT_EQ(tasks->itemText(0), QString::fromUtf8(row.acq));
        EXPECT_EQ(dlg.IndexOfTaskType(GEO_ACQ_TASK_CAL_COIL), 2);
        EXPECT_EQ(dlg.IndexOfTaskType(GEO_ACQ_TASK_SELF_CHECK), 0);
        QTabWidget *tabs = child<QTabWidget>(dlg, "tabWidget");
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("时序监控"));
        EXPECT_EQ(tabs->tabText(2), QStringLiteral("数据下载"));
        dlg.SetDevList({a, b});
        dlg.SetDevList({b});
        EXPECT_EQ(dlg.GetDevList(), QList<CDevPtr>({b}));
        EXPECT_EQ(dlg.GetCurrDev(), b);
    }
}

// Each task item puts its page first under its title; the monitor and the download page stay.
TEST(DlgKelMain, TaskPagesReplaceTheFirstTab)
{
    DlgKelMain dlg(false);
    QTabWidget *tabs = child<QTabWidget>(dlg, "tabWidget");
    const char *titles[] = {"磁棒标定参数", "测试采集参数", "仪器标定参数", "时序采集参数"};
    const int items[] = {2, 3, 1, 0};
    for (int i = 0; i < 4; ++i) {
        choose_task(dlg, items[i]);
        EXPECT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), QString::fromUtf8(titles[i]));
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("时序监控"));
    }
}

// A new list reads the current station only; another station is read when first chosen and not
// again; the next list reads again. The offline station is sent nothing.
TEST(DlgKelMainLive, ReadsEachStationOncePerList)
{
    test_util::WorkDir work("vexa_kel_read");
    KelStation a("kelrd-a", kAmtAndMt), b("kelrd-b", kMtOnly);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    const auto off = std::make_shared<CDev>(nullptr, "kelrd-offline");
    Boxes boxes;
    CDevMgr::Instance()->SetDevList({a.dev, b.dev});
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev, b.dev, off});
    EXPECT_EQ(dlg.GetCurrDev(), a.dev);
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_PARAM), 1u);
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_INFO), 1u);
    EXPECT_EQ(b.count(CMD_CODE_KEL_GET_PARAM), 0u);
    // 63 before 72.
    std::vector<int> codes;
    for (const sim::Request &r : a.st.inst.snapshot().requests) {
        if (r.frame.code == CMD_CODE_KEL_GET_PARAM || r.frame.code == CMD_CODE_KEL_GET_INFO)
            codes.push_back(r.frame.code);
    }
    EXPECT_EQ(codes, std::vector<int>({CMD_CODE_KEL_GET_PARAM, CMD_CODE_KEL_GET_INFO}));

    QPushButton *next = child<QPushButton>(dlg, "btnNextDev");
    QPushButton *prev = child<QPushButton>(dlg, "btnPrevDev");
    // The monitor offers the stations in use; its box follows the dialog's station.
    WdtMonitorTs *monitor = dlg.findChild<WdtMonitorTs *>();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->GetCurrentDev(), a.dev);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(dlg.GetCurrDev(), b.dev);
    EXPECT_EQ(monitor->GetCurrentDev(), b.dev) << "the monitor's station box follows the dialog's";
    EXPECT_EQ(b.count(CMD_CODE_KEL_GET_PARAM), 1u);
    EXPECT_EQ(b.count(CMD_CODE_KEL_GET_INFO), 1u);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(dlg.GetCurrDev(), off);
    QTest::mouseClick(prev, Qt::LeftButton);
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_EQ(dlg.GetCurrDev(), a.dev);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_PARAM), 1u);
    EXPECT_EQ(b.count(CMD_CODE_KEL_GET_PARAM), 1u);

    // The chooser keeps its position over a refill: the new list's current station is a.
    QTest::mouseClick(prev, Qt::LeftButton);
    dlg.SetDevList({a.dev, b.dev, off});
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_PARAM), 2u);
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_INFO), 2u);
    EXPECT_EQ(b.count(CMD_CODE_KEL_GET_PARAM), 1u);
    // A station that never reported a method has not been switched out of this one.
    EXPECT_TRUE(boxes.texts.empty());
    CDevMgr::Instance()->SetDevList({});
}

// A station that takes every request in and never answers becomes current: its parameter read is
// the only wait (the operator's cancel standing in for its overtime), and its KEL information is
// not asked after it.
TEST(DlgKelMainLive, SilentStationBecomingCurrentIsWaitedOnOnce)
{
    test_util::WorkDir work("vexa_kel_mute_read");
    KelStation a("kelsr-a", kAmtAndMt), b("kelsr-b", kAmtAndMt);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    Boxes boxes;
    CDevMgr::Instance()->SetDevList({a.dev, b.dev});
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev, b.dev});
    ASSERT_EQ(dlg.GetCurrDev(), a.dev);
    ui_test::SilentWaits silent(b.st.inst);
    QTest::mouseClick(child<QPushButton>(dlg, "btnNextDev"), Qt::LeftButton);
    EXPECT_EQ(dlg.GetCurrDev(), b.dev);
    EXPECT_EQ(silent.Cut(), 1) << "the silent station was waited on more than once";
    EXPECT_EQ(b.count(CMD_CODE_KEL_GET_PARAM), 1u);
    EXPECT_EQ(b.count(CMD_CODE_KEL_GET_INFO), 0u);
    CDevMgr::Instance()->SetDevList({});
}

// Escape with the monitor streaming ends the stream: the monitor stops, the spool is closed, and
// after the replies already on their way nothing more is asked of the station.
TEST(DlgKelMainLive, EscapeEndsTheMonitorStream)
{
    test_util::WorkDir work("vexa_kel_escape");
    KelStation a("kelesc", kAmtAndMt);
    ASSERT_TRUE(a.found());
    Boxes boxes;
    CDevMgr::Instance()->SetDevList({a.dev});
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    dlg.show();
    WdtMonitorTs *monitor = dlg.findChild<WdtMonitorTs *>();
    ASSERT_NE(monitor, nullptr);
    monitor->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
    ASSERT_TRUE(monitor->IsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.count(CMD_CODE_ACQ_GET_RAW) >= 3; }, 10000));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(monitor->IsRunning());
    EXPECT_FALSE(a.mt->IsRawFileOpen());
    const size_t at_close = a.count(CMD_CODE_ACQ_GET_RAW);
    // Two round trips on the same connection: a request still queued would have gone before them.
    a.get_info();
    a.get_info();
    EXPECT_LE(a.count(CMD_CODE_ACQ_GET_RAW), at_close + 1) << "the stream ran on after Escape";
    CDevMgr::Instance()->SetDevList({});
}

// Escape in a field of each page the dialog embeds as a dialog (the time-series parameters and the
// download page) leaves the page shown in its tab, in each mode, also once the dialog has been closed
// and opened again; the dialog stays open. The time-series page after Escape is pictured in Chinese
// and in English.
TEST(DlgKelMainLive, EscapeInAPageKeepsThePage)
{
    test_util::WorkDir work("vexa_kel_page_esc");
    Boxes boxes;
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        KelStation a(amt ? "kelpgesc-a" : "kelpgesc-m", kAmtAndMt, amt ? GEO_AMT : GEO_MT);
        ASSERT_TRUE(a.found());
        CDevMgr::Instance()->SetDevList({a.dev});
        for (const bool english : {false, true}) {
            SCOPED_TRACE(english ? "en" : "zh");
            std::unique_ptr<views_test::English> en;
            if (english)
                en = std::make_unique<views_test::English>();
            DlgKelMain dlg(amt);
            dlg.SetDevList({a.dev});
            dlg.show();
            QTabWidget *tabs = child<QTabWidget>(dlg, "tabWidget");
            const std::vector<QDialog *> pages = ui_test::ExpectEscapeKeepsEachDialogPage(dlg, *tabs);
            EXPECT_NE(std::find(pages.begin(), pages.end(), dlg.findChild<DlgKelSetParam *>()), pages.end());
            EXPECT_NE(std::find(pages.begin(), pages.end(), dlg.findChild<DlgDownloadFile *>()), pages.end());
            // Escape once more in the time-series page's project field, for the picture.
            auto *project = child<QLineEdit>(dlg, "edtProjName");
            tabs->setCurrentIndex(0);
            project->setFocus();
            QTest::keyClick(project, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(project->isVisible());
            EXPECT_TRUE(dlg.isVisible());
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_kel_%1_param_escape_%2.png")
                                               .arg(amt ? "amt" : "mt")
                                               .arg(english ? "en" : "zh"));
            dlg.close();
        }
        CDevMgr::Instance()->SetDevList({});
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// The task page on screen is the task chosen, in each mode and language, over generated runs of
// what an operator and the stations do: a task chosen, the dialog closed and opened again (the
// station may have been left at any task meanwhile, as a calibration or a test leaves it), Escape,
// another station chosen, another tab, and a fresh dialog for a station left at a calibration.
// After each step no other task page is visible, and "Start", the task box, the station chooser and
// the tab bar are each the widget at their own centre. The picture after a reopen with a
// calibration left is saved in each language.
TEST(DlgKelMainLive, ThePageShownIsTheTaskChosen)
{
    test_util::WorkDir work("vexa_kel_page_swap");
    Boxes boxes;
    const uint32_t tasks[] = {GEO_ACQ_TASK_ACQ, GEO_ACQ_TASK_CAL_BOX, GEO_ACQ_TASK_CAL_COIL, GEO_ACQ_TASK_TEST};
    const QByteArray seed_env = qgetenv("VEXA_KEL_PAGE_SEED");
    const unsigned seed = seed_env.isEmpty() ? 20261217u : seed_env.toUInt();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto draw = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        const int32_t method = amt ? GEO_AMT : GEO_MT;
        KelStation a(amt ? "kelswap-a" : "kelswap-m", kAmtAndMt, method);
        KelStation b(amt ? "kelswap-b" : "kelswap-n", kAmtAndMt, method);
        ASSERT_TRUE(a.found());
        ASSERT_TRUE(b.found());
        const QList<CDevPtr> list{a.dev, b.dev};
        CDevMgr::Instance()->SetDevList({a.dev, b.dev});
        for (const bool english : {false, true}) {
            SCOPED_TRACE(english ? "en" : "zh");
            std::unique_ptr<views_test::English> en;
            if (english)
                en = std::make_unique<views_test::English>();
            // A fresh dialog opened on a station whose last task was a calibration.
            a.dev->SetTaskType(GEO_ACQ_TASK_CAL_BOX);
            b.dev->SetTaskType(GEO_ACQ_TASK_CAL_COIL);
            auto dlg = std::make_unique<DlgKelMain>(amt);
            // The task the box should show: the station's when it becomes current or the dialog opens,
            // else the operator's last choice.
            int expected = 0;
            auto station_task = [&] { return dlg->IndexOfTaskType(dlg->GetCurrDev()->GetTaskType()); };
            auto open = [&] {
                dlg->SetDevList(list);
                expected = station_task();
                dlg->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
                QApplication::processEvents();
            };
            auto check = [&](const std::string &when) {
                SCOPED_TRACE(when);
                QTabWidget *tabs = child<QTabWidget>(*dlg, "tabWidget");
                QComboBox *task = child<QComboBox>(*dlg, "cmbTaskType");
                std::vector<QWidget *> pages{dlg->findChild<DlgKelSetParam *>(), dlg->findChild<CWdtCalBox *>(),
                                             dlg->findChild<CWdtCalCoil *>(), dlg->findChild<CWdtDevTest *>()};
                for (QWidget *p : pages)
                    ASSERT_NE(p, nullptr);
                ASSERT_GE(task->currentIndex(), 0);
                EXPECT_EQ(task->currentIndex(), expected) << "the task box shows another task";
                QWidget *chosen = pages[size_t(task->currentIndex())];
                EXPECT_EQ(child<QScrollArea>(*dlg, "scrollTaskPage")->widget(), chosen);
                const std::vector<QWidget *> controls{child<QPushButton>(*dlg, "btnStartAcq"), task,
                                                      child<QWidget>(*dlg, "wdtDevChoose"), tabs->tabBar()};
                ui_test::ExpectOnlyPageShown(*dlg, pages, tabs->currentIndex() == 0 ? chosen : nullptr, controls);
                if (tabs->currentIndex() != 0) {
                    tabs->setCurrentIndex(0);
                    QApplication::processEvents();
                    ui_test::ExpectOnlyPageShown(*dlg, pages, chosen, controls);
                }
            };
            open();
            check("a fresh dialog on a station left at the box calibration");
            std::string steps;
            for (int step = 0; step < 40 && !HasFatalFailure(); ++step) {
                const int kind = draw(6);
                switch (kind) {
                case 0: {
                    const int item = draw(4);
                    choose_task(*dlg, item);
                    expected = item;
                    steps += " task" + std::to_string(item);
                    break;
                }
                case 1: {
                    // The station ran a task meanwhile (a calibration, a test) and stayed at it.
                    dlg->close();
                    const int item = draw(4);
                    dlg->GetCurrDev()->SetTaskType(tasks[item]);
                    open();
                    steps += " left-at" + std::to_string(item) + "+reopen";
                    break;
                }
                case 2:
                    QTest::keyClick(dlg.get(), Qt::Key_Escape);
                    EXPECT_FALSE(dlg->isVisible());
                    open();
                    steps += " escape+reopen";
                    break;
                case 3: {
                    const CDevPtr was = dlg->GetCurrDev();
                    QTest::mouseClick(child<QPushButton>(*dlg, "btnNextDev"), Qt::LeftButton);
                    // At the end of the list the station stays, and the operator's choice with it.
                    if (dlg->GetCurrDev() != was)
                        expected = station_task();
                    steps += " next-station";
                    break;
                }
                case 4: {
                    const int tab = draw(3);
                    child<QTabWidget>(*dlg, "tabWidget")->setCurrentIndex(tab);
                    steps += " tab" + std::to_string(tab);
                    break;
                }
                default:
                    dlg.reset();
                    a.dev->SetTaskType(tasks[1 + draw(3)]);
                    dlg = std::make_unique<DlgKelMain>(amt);
                    open();
                    steps += " new-dialog";
                    break;
                }
                QApplication::processEvents();
                check("steps:" + steps);
            }
            // The picture: the dialog closed, the station left at the box calibration, opened again.
            dlg->close();
            choose_task(*dlg, 0);
            dlg->GetCurrDev()->SetTaskType(GEO_ACQ_TASK_CAL_BOX);
            open();
            check("the picture's");
            test_util::SaveWidgetShot(*dlg, QStringLiteral("dlg_kel_%1_reopened_after_calibration_%2.png")
                                                .arg(amt ? "amt" : "mt")
                                                .arg(english ? "en" : "zh"));
            dlg->close();
        }
        CDevMgr::Instance()->SetDevList({});
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// When each get raw reached a station, on the station's own clock.
class RawArrivals {
public:
    using Clock = std::chrono::steady_clock;
    explicit RawArrivals(sim::Instrument &inst) : m_inst(inst)
    {
        m_inst.set_hook([this](const sim::Request &req, sim::Reply &) {
            if (req.frame.code == CMD_CODE_ACQ_GET_RAW) {
                std::lock_guard<std::mutex> g(m_mu);
                m_at.push_back(Clock::now());
            }
            return false;
        });
    }
    ~RawArrivals() { m_inst.set_hook(nullptr); }
    size_t count() const
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_at.size();
    }
    size_t later_than(Clock::time_point t) const
    {
        std::lock_guard<std::mutex> g(m_mu);
        return size_t(std::count_if(m_at.begin(), m_at.end(), [t](Clock::time_point at) { return at > t; }));
    }

private:
    sim::Instrument &m_inst;
    mutable std::mutex m_mu;
    std::vector<Clock::time_point> m_at;
};

// The monitor streams the dialog's station, the station chooser does one thing or another (which
// hands the monitor the list again), then the dialog goes: by Escape, by its close, or destroyed
// without either. No get raw reaches either station later than 100 ms after that.
TEST(DlgKelMainLive, MonitorStreamEndsWithTheDialogWhateverTheChooserDid)
{
    using Clock = RawArrivals::Clock;
    test_util::WorkDir work("vexa_kel_close");
    KelStation a("kelcl-a", kAmtAndMt), b("kelcl-b", kAmtAndMt);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    const RawArrivals at_a(a.st.inst), at_b(b.st.inst);
    Boxes boxes;
    CDevMgr::Instance()->SetDevList({a.dev, b.dev});
    enum class Chooser { None, Next, NextAndBack, ListAgain };
    enum class End { Escape, Close, Destroy };
    const struct Row {
        const char *name;
        Chooser chooser;
        End end;
    } rows[] = {
        {"next station, Escape", Chooser::Next, End::Escape},
        {"next station and back, closed", Chooser::NextAndBack, End::Close},
        {"the list again, destroyed", Chooser::ListAgain, End::Destroy},
        {"nothing, destroyed", Chooser::None, End::Destroy},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        auto dlg = std::make_unique<DlgKelMain>(false);
        dlg->SetDevList({a.dev, b.dev});
        dlg->show();
        WdtMonitorTs *monitor = dlg->findChild<WdtMonitorTs *>();
        ASSERT_NE(monitor, nullptr);
        ASSERT_EQ(monitor->GetCurrentDev(), a.dev);
        monitor->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
        ASSERT_TRUE(monitor->IsRunning());
        const size_t streamed = at_a.count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return at_a.count() >= streamed + 3; }, 10000));
        QPushButton *next = child<QPushButton>(*dlg, "btnNextDev");
        switch (r.chooser) {
        case Chooser::None:
            break;
        case Chooser::Next:
            QTest::mouseClick(next, Qt::LeftButton);
            break;
        case Chooser::NextAndBack:
            QTest::mouseClick(next, Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(*dlg, "btnPrevDev"), Qt::LeftButton);
            break;
        case Chooser::ListAgain:
            dlg->SetDevList({a.dev, b.dev});
            break;
        }
        const Clock::time_point closed = Clock::now();
        switch (r.end) {
        case End::Escape:
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
            break;
        case End::Close:
            dlg->close();
            break;
        case End::Destroy:
            dlg.reset();
            break;
        }
        // A stream still running asks at least every GEO_ACQ_RAW_PAUSE_MAX_MS.
        const Clock::time_point bound = closed + std::chrono::milliseconds(100);
        EXPECT_FALSE(QTest::qWaitFor([&] { return at_a.later_than(bound) + at_b.later_than(bound) > 0; },
                                     100 + 2 * GEO_ACQ_RAW_PAUSE_MAX_MS))
            << "get raw after the dialog went: " << at_a.later_than(bound) << " to a, " << at_b.later_than(bound)
            << " to b";
        EXPECT_FALSE(a.mt->IsRawFileOpen());
        EXPECT_FALSE(b.mt->IsRawFileOpen());
    }
    CDevMgr::Instance()->SetDevList({});
}

// Values typed into the parameter page reach the station with the time-series start (66), task
// type 2 is written and the dialog polls until busy; the automatic-gain watch runs after the start.
// The next press stops it (51) and polls until idle.
TEST(DlgKelMainLive, TimeSeriesStartCarriesThePageAndStops)
{
    test_util::WorkDir work("vexa_kel_ts");
    Boxes boxes;
    KelStation a("kelts", kAmtAndMt);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    DlgKelSetParam *page = dlg.findChild<DlgKelSetParam *>();
    ASSERT_NE(page, nullptr);
    choose_task(dlg, 0);
    EXPECT_EQ(child<QScrollArea>(dlg, "scrollTaskPage")->widget(), page);
    EXPECT_EQ(child<QTabWidget>(dlg, "tabWidget")->widget(0), child<QScrollArea>(dlg, "scrollTaskPage"));
    child<QLineEdit>(*page, "edtProjName")->setText(QStringLiteral("PJ7"));
    child<QLineEdit>(*page, "edtPointName")->setText(QStringLiteral("TS9"));
    child<QLineEdit>(*page, "edtFileName")->setText(QStringLiteral("RUN2"));
    child<QLineEdit>(*page, "edtExLen")->setText(QStringLiteral("55.5"));
    child<QComboBox>(*page, "cmbFrequency")->setCurrentIndex(KEL_FREQ_PRESET_CUSTOM);
    child<QLineEdit>(*page, "edtInterval")->setText(QStringLiteral("123"));
    child<QComboBox>(*page, "cmbGainAuth")->setCurrentIndex(1);
    QPushButton *start = child<QPushButton>(dlg, "btnStartAcq");
    EXPECT_EQ(start->text(), QStringLiteral("启动采集"));

    press_start(dlg);
    EXPECT_TRUE(boxes.texts.empty()) << "a new file name is not asked about";
    const std::vector<sim::Request> ts = a.requests(CMD_CODE_KEL_START_TS);
    ASSERT_EQ(ts.size(), 1u);
    const sim::Frame &f = ts[0].frame;
    ASSERT_NE(f.find(KEL_TAG_HSMP), nullptr);
    EXPECT_EQ(f.find(KEL_TAG_SRVY)->as_str(), "PJ7");
    EXPECT_EQ(f.find(KEL_TAG_SITE)->as_str(), "TS9");
    EXPECT_EQ(f.find(KEL_TAG_FILE)->as_str(), "RUN2");
    EXPECT_FLOAT_EQ(f.find(KEL_TAG_EXLN)->as_f32(), 55.5f);
    EXPECT_EQ(f.find(KEL_TAG_HSMP)->as_u16(), 123);
    EXPECT_EQ(f.find(KEL_TAG_AUTH)->as_u8(), 1);
    EXPECT_EQ(a.acq_sim.status().task_type, sim::kTaskAcq);
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_ACQ));
    EXPECT_FALSE(a.dev->IsTaskIdle()) << "the polls did not wait for the station to run";
    EXPECT_EQ(start->text(), QStringLiteral("停止采集"));
    EXPECT_FALSE(child<QComboBox>(dlg, "cmbTaskType")->isEnabled());
    // The watch fetches the gains the station chose once it records.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->IsWatchingAutoGain(); }, 5000));
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_PARAM), 2u);

    // Whatever task is chosen, a busy station is stopped.
    choose_task(dlg, 2);
    press_start(dlg);
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_EQ(a.count(CMD_CODE_KEL_START_CAL_COIL), 0u);
    EXPECT_TRUE(a.dev->IsTaskIdle());
    EXPECT_EQ(start->text(), QStringLiteral("启动采集"));
    EXPECT_TRUE(child<QComboBox>(dlg, "cmbTaskType")->isEnabled());
}

// The overwrite question compares the page's file name with the one the station last recorded
// under: its own FILE (63) until it records, then the name of its last accepted start. "Set
// parameters" storing a new name first does not make it the same. No sends nothing and leaves the
// page's edits out of the block, Yes starts. The other tasks never ask.
TEST(DlgKelMainLive, SameFileNameIsAskedAbout)
{
    test_util::WorkDir work("vexa_kel_same");
    Boxes boxes(QMessageBox::No);
    KelStation a("kelsame", kAmtAndMt);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    DlgKelSetParam *page = dlg.findChild<DlgKelSetParam *>();
    ASSERT_NE(page, nullptr);
    const std::string file = a.mt->GetSurveyBlock().FILE;
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(a.mt->GetLastFileName(), file);
    QLineEdit *edt_file = child<QLineEdit>(*page, "edtFileName");
    EXPECT_EQ(edt_file->text(), QString::fromStdString(file));
    child<QLineEdit>(*page, "edtPointName")->setText(QStringLiteral("NEW"));
    a.dev->SetTaskType(GEO_ACQ_TASK_TEST);
    choose_task(dlg, 0);
    const QString station = QString::fromStdString(a.st.name);
    const QString asked = QStringLiteral("提示|文件名“%1”与仪器%2上一次采集的文件名相同，请确认是否覆盖？");

    press_start(dlg);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], asked.arg(QString::fromStdString(file), station));
    EXPECT_EQ(a.count(CMD_CODE_KEL_START_TS), 0u);
    EXPECT_TRUE(a.dev->IsTaskIdle());
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST)) << "nothing started, nothing written";
    EXPECT_STRNE(a.mt->GetSurveyBlock().SITE, "NEW");
    EXPECT_FALSE(QApplication::overrideCursor()) << "the wait cursor outlived the answer";

    // A new name stored by "Set parameters" first is still new.
    edt_file->setText(QStringLiteral("RUN9"));
    QTest::mouseClick(child<QPushButton>(*page, "btnSetParam"), Qt::LeftButton);
    EXPECT_EQ(a.count(CMD_CODE_KEL_SET_PARAM), 1u);
    EXPECT_STREQ(a.mt->GetSurveyBlock().FILE, "RUN9");
    press_start(dlg);
    EXPECT_EQ(boxes.texts.size(), 1u) << "a new file name is not asked about";
    std::vector<sim::Request> ts = a.requests(CMD_CODE_KEL_START_TS);
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(ts[0].frame.find(KEL_TAG_FILE)->as_str(), "RUN9");
    EXPECT_EQ(ts[0].frame.find(KEL_TAG_SITE)->as_str(), "NEW");
    EXPECT_EQ(a.mt->GetLastFileName(), "RUN9");
    EXPECT_FALSE(a.dev->IsTaskIdle());
    press_start(dlg);
    EXPECT_TRUE(a.dev->IsTaskIdle());

    // The name it last recorded under is asked about; Yes starts.
    boxes.answer = QMessageBox::Yes;
    press_start(dlg);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], asked.arg(QStringLiteral("RUN9"), station));
    ts = a.requests(CMD_CODE_KEL_START_TS);
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[1].frame.find(KEL_TAG_FILE)->as_str(), "RUN9");
    EXPECT_FALSE(a.dev->IsTaskIdle());
    EXPECT_FALSE(QApplication::overrideCursor());
    press_start(dlg);
    EXPECT_TRUE(a.dev->IsTaskIdle());

    // The test task sends the same block's name without a question.
    choose_task(dlg, 3);
    press_start(dlg);
    EXPECT_EQ(a.count(sim::kCodeStartTest), 1u);
    EXPECT_EQ(boxes.texts.size(), 2u);
    press_start(dlg);
}

// A stop the parameter page marks red would go out with the time-series start and the station would
// record nothing: the start is refused in the page's own box naming the field, and nothing reaches
// the station nor its object (no start, no parameters, no task type), no wait cursor is left over.
// A stop past the margin starts with the page's times.
TEST(DlgKelMainLive, TimeSeriesStartRefusesAStopMarkedRed)
{
    test_util::WorkDir work("vexa_kel_red");
    Boxes boxes;
    KelStation a("kelred", kAmtAndMt);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    DlgKelSetParam *page = dlg.findChild<DlgKelSetParam *>();
    ASSERT_NE(page, nullptr);
    choose_task(dlg, 0);
    a.dev->SetTaskType(GEO_ACQ_TASK_TEST);
    // A new name: the overwrite question stays out of it.
    child<QLineEdit>(*page, "edtFileName")->setText(QStringLiteral("RED1"));
    QLineEdit *edt_start = child<QLineEdit>(*page, "edtStartTime");
    QLineEdit *edt_stop = child<QLineEdit>(*page, "edtStopTime");
    const KelTimeBlock held = a.mt->GetTimeBlock();
    const std::string held_file = a.mt->GetSurveyBlock().FILE;
    const QString start_at = QStringLiteral("2026/12/15 12:00:00");
    const char *red[] = {"2026/12/15 12:00:00", "2026/12/15 12:00:04", "2026/12/15 11:00:00"};
    for (const char *stop : red) {
        SCOPED_TRACE(stop);
        edt_start->setText(start_at);
        edt_stop->setText(QString::fromLatin1(stop));
        a.st.inst.clear_record();
        boxes.texts.clear();
        press_start(dlg);
        EXPECT_EQ(boxes.texts, std::vector<QString>({QStringLiteral("设置提示|停止时间(Local)必须比开始时间(Local)晚4秒以上！")}));
        EXPECT_TRUE(a.st.inst.snapshot().requests.empty()) << "sent with a stop marked red";
        EXPECT_TRUE(a.dev->IsTaskIdle());
        EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
        EXPECT_EQ(a.mt->GetTimeBlock().STIM, held.STIM);
        EXPECT_EQ(a.mt->GetTimeBlock().ETIM, held.ETIM);
        EXPECT_EQ(a.mt->GetSurveyBlock().FILE, held_file);
        EXPECT_FALSE(QApplication::overrideCursor()) << "the wait cursor outlived the box";
        EXPECT_EQ(child<QPushButton>(dlg, "btnStartAcq")->text(), QStringLiteral("启动采集"));
    }

    const QString good = QStringLiteral("2026/12/15 12:00:05");
    edt_stop->setText(good);
    boxes.texts.clear();
    press_start(dlg);
    EXPECT_TRUE(boxes.texts.empty());
    const std::vector<sim::Request> ts = a.requests(CMD_CODE_KEL_START_TS);
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(ts[0].frame.find(KEL_TAG_STIM)->as_s32(), int32_t(TextToTime(start_at) - TIME_8H_SECS));
    EXPECT_EQ(ts[0].frame.find(KEL_TAG_ETIM)->as_s32(), int32_t(TextToTime(good) - TIME_8H_SECS));
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_ACQ));
    EXPECT_FALSE(a.dev->IsTaskIdle());
    press_start(dlg);
    EXPECT_TRUE(a.dev->IsTaskIdle());
}

// The box calibration sends its cycles and, once the station is idle again, the timer reads the
// KEL info once; the coil calibration waits for a calibrated box; the test sends 55.
TEST(DlgKelMainLive, CalibrationsAndTest)
{
    test_util::WorkDir work("vexa_kel_cal");
    KelStation a("kelcal", kAmtAndMt);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    dlg.show();
    Boxes boxes;

    sim::StartScript box_run;
    box_run.tasks = {sim::kTaskCalBox};
    box_run.run_ms = 400;
    // The station reports itself calibrated once the run has ended.
    box_run.sets_calibrated = true;
    a.acq_sim.set_start_script(CMD_CODE_KEL_START_CAL_BOX, box_run);
    // The page's cycles go to the object before the start.
    a.mt->SetBoxCalCycles(-1);
    const size_t info_before = a.count(CMD_CODE_KEL_GET_INFO);
    choose_task(dlg, 1);
    press_start(dlg);
    const std::vector<sim::Request> box = a.requests(CMD_CODE_KEL_START_CAL_BOX);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_GT(a.mt->GetBoxCalCycles(), 0);
    EXPECT_EQ(tag_value(box[0], 1), sim::Tlv::s32(1, a.mt->GetBoxCalCycles()).value);
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_CAL_BOX));
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_INFO), info_before) << "read while the calibration runs";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            a.get_info();
            return a.dev->IsTaskIdle();
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.count(CMD_CODE_KEL_GET_INFO) == info_before + 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.mt->IsCalibrated(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(a.count(CMD_CODE_KEL_GET_INFO), info_before + 1);

    // Not calibrated: refused with its box, nothing sent; once calibrated, sent.
    a.mt->SetCalibrated(false);
    choose_task(dlg, 2);
    press_start(dlg);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("提示|仪器未标定，请先标定仪器！"));
    EXPECT_EQ(a.count(CMD_CODE_KEL_START_CAL_COIL), 0u);
    EXPECT_TRUE(a.dev->IsTaskIdle());
    a.mt->SetCalibrated(true);
    press_start(dlg);
    EXPECT_EQ(a.count(CMD_CODE_KEL_START_CAL_COIL), 1u);
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_CAL_COIL));
    EXPECT_FALSE(a.dev->IsTaskIdle());
    press_start(dlg);
    EXPECT_TRUE(a.dev->IsTaskIdle());

    choose_task(dlg, 3);
    press_start(dlg);
    EXPECT_EQ(a.count(sim::kCodeStartTest), 1u);
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
    EXPECT_EQ(boxes.texts.size(), 1u);
    press_start(dlg);
    dlg.close();
}

// A refused start ends as the station answered; the dialog shows the idle station and stays usable.
TEST(DlgKelMainLive, RefusedStartLeavesTheStationIdle)
{
    test_util::WorkDir work("vexa_kel_refuse");
    Boxes boxes(QMessageBox::Yes);
    KelStation a("kelref", kAmtAndMt);
    ASSERT_TRUE(a.found());
    a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_KEL_START_TS)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    choose_task(dlg, 0);
    // The station's last task was a test, as its status reports it (asked anew before the start).
    sim::StatusBlock last = a.acq_sim.status();
    last.task_type = sim::kTaskTest;
    a.acq_sim.set_status(last);
    a.dev->SetTaskType(GEO_ACQ_TASK_TEST);
    press_start(dlg);
    a.st.inst.set_hook(nullptr);
    EXPECT_EQ(a.count(CMD_CODE_KEL_START_TS), 1u);
    // Told once, naming the station and the station's own code; the type of the start put back.
    const QString refused = QStringLiteral("启动时序采集未成功：\n仪器%1：被拒绝：%2")
                                .arg(QString::fromStdString(a.st.name), ErrCodeText(ERR_PARAM_ERROR));
    ASSERT_GE(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("提示|") + refused);
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
    EXPECT_EQ(dlg.findChild<CStatusBarDev *>()->FailLabel()->text(),
              QStringLiteral("启动时序采集失败：%1 被拒绝：%2")
                  .arg(QString::fromStdString(a.st.name), ErrCodeText(ERR_PARAM_ERROR)));
    a.get_info();
    EXPECT_TRUE(a.dev->IsTaskIdle());
    dlg.SyncTaskTypeAndCtrls();
    EXPECT_TRUE(child<QPushButton>(dlg, "btnStartAcq")->isEnabled());
    EXPECT_EQ(child<QPushButton>(dlg, "btnStartAcq")->text(), QStringLiteral("启动采集"));
}

// A task may empty what a run left on the station (another method's blocks among it): the start asks
// the station's status anew and fetches what it holds first. A station that does not answer that
// ask is not sent the start, and is told as not sent, once, naming it.
TEST(DlgKelMainLive, StationThatGivesUpNothingHeldIsNotSentTheStart)
{
    test_util::WorkDir work("vexa_kel_fetch");
    Boxes boxes(QMessageBox::Yes);
    KelStation a("kelfetch", kAmtAndMt);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    choose_task(dlg, 0);
    a.dev->SetTaskType(GEO_ACQ_TASK_TEST);
    a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_GET_INFO)
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    press_start(dlg);
    a.st.inst.set_hook(nullptr);
    EXPECT_EQ(a.count(CMD_CODE_KEL_START_TS), 0u);
    const QString not_sent = QStringLiteral("启动时序采集未成功：\n仪器%1：未发送：%2")
                                 .arg(QString::fromStdString(a.st.name), ErrCodeText(ERR_CMD_REQ_TIMEOUT));
    ASSERT_GE(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("提示|") + not_sent);
    EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
    EXPECT_EQ(child<QPushButton>(dlg, "btnStartAcq")->text(), QStringLiteral("启动采集"));
}

// A station reporting the dialog's method whose objects were built without it has nothing to send
// the task through: the start sends nothing and is told as not sent, once, naming the station.
TEST(DlgKelMainLive, StationWithoutTheMethodsObjectIsToldNotSent)
{
    test_util::WorkDir work("vexa_kel_noobj");
    Boxes boxes(QMessageBox::Yes);
    KelStation a("kelnoobj", kAmtAndMt);
    ASSERT_TRUE(a.found());
    a.dev->BuildBoardsAndAcqs(3, 1u << GEO_AMT);
    ASSERT_EQ(a.dev->GetGeoAcqKel(false), nullptr);
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    choose_task(dlg, 0);
    a.st.inst.clear_record();
    boxes.texts.clear();
    press_start(dlg);
    EXPECT_EQ(a.count(CMD_CODE_KEL_START_TS), 0u);
    EXPECT_EQ(a.count(CMD_CODE_GET_INFO), 0u);
    ASSERT_EQ(boxes.texts.size(), 1u) << "a start that reached no station is told nowhere";
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("提示|启动时序采集未成功：\n仪器%1：未发送：%2")
                                      .arg(QString::fromStdString(a.st.name), ErrCodeText(ERR_STATE_NOT_OK)));
}

// Stop pressed twice while the station is slow to answer: the second click, queued during the first
// one's wait, is dropped, so the task is not started again once the button reads "start" again.
TEST(DlgKelMainLive, StopPressedTwiceDoesNotStartAgain)
{
    test_util::WorkDir work("vexa_kel_twice");
    Boxes boxes(QMessageBox::Yes);
    KelStation a("keltwice", kAmtAndMt);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    dlg.show();
    choose_task(dlg, 3);
    press_start(dlg);
    ASSERT_EQ(a.count(sim::kCodeStartTest), 1u);
    ASSERT_FALSE(a.dev->IsTaskIdle());

    kel_test::press_stop_twice_on_slow_station(a, dlg);
    QPushButton *start = child<QPushButton>(dlg, "btnStartAcq");
    EXPECT_EQ(a.count(sim::kCodeStartTest), 1u) << "the queued click started the task again";
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_TRUE(a.dev->IsTaskIdle());
    EXPECT_EQ(start->text(), QStringLiteral("启动采集"));
    EXPECT_TRUE(boxes.texts.empty());
    dlg.close();
}

// The silent station's start: after a moment the progress window names the station, the step and
// the seconds; Cancel at 1 s ends the wait at once (not after the minute of the command's time-out),
// the task type written for the start is put back, and the failure is told once in a box and in the
// status bar. Pictures of the window over the dialog and of the box, in Chinese and in English.
TEST(DlgKelMainLive, SilentStationStartIsCancelledAndReported)
{
    test_util::WorkDir work("vexa_kel_mute");
    KelStation a("kelmute", kAmtAndMt);
    ASSERT_TRUE(a.found());
    const QString station = QString::fromStdString(a.st.name);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *dlg) {
            auto *box = qobject_cast<QMessageBox *>(dlg);
            boxes.push_back(box ? box->text() : dlg->windowTitle());
            for (QWidget *w : QApplication::topLevelWidgets())
                EXPECT_EQ(qobject_cast<CUiWaitWindow *>(w), nullptr) << "the box opened over the progress window";
            dlg->show();
            test_util::SaveWidgetShot(*dlg, QStringLiteral("dlg_kel_main_start_failed_%1.png").arg(lang));
            dlg->hide();
            return int(QMessageBox::Ok);
        });
        DlgKelMain dlg(false);
        dlg.SetDevList({a.dev});
        dlg.show();
        choose_task(dlg, 3);
        // The station's last task was a time series, as its status reports it (asked anew before
        // the start).
        sim::StatusBlock last = a.acq_sim.status();
        last.task_type = sim::kTaskAcq;
        a.acq_sim.set_status(last);
        a.dev->SetTaskType(GEO_ACQ_TASK_ACQ);
        // Answers the status ask before the start (nothing held to fetch), then takes every request
        // in and does nothing with it: no reply, no task.
        a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
            if (req.frame.code == CMD_CODE_GET_INFO)
                return false;
            reply.action = sim::Reply::Action::Drop;
            return true;
        });

        uint64_t first_ms = 0;
        QString shown;
        bool shot = false;
        UiSetWaitHook([&](CUiWaitWindow *win, uint64_t ms) {
            if (first_ms == 0)
                first_ms = ms;
            shown = win->Text();
            EXPECT_TRUE(win->isVisible());
            EXPECT_TRUE(win->isModal());
            if (ms >= 1000 && !shot) {
                shot = true;
                QPixmap back = dlg.grab();
                const QPixmap front = win->grab();
                // No window manager offscreen: the window's own frame is drawn for the picture.
                const QRect at((back.width() - front.width()) / 2, (back.height() - front.height()) / 2,
                               front.width(), front.height());
                QPainter paint(&back);
                paint.drawPixmap(at.topLeft(), front);
                paint.setPen(QPen(Qt::darkGray, 2));
                paint.drawRect(at.adjusted(-1, -1, 1, 1));
                paint.end();
                QLabel composed;
                composed.setPixmap(back);
                composed.resize(back.size());
                test_util::SaveWidgetShot(composed, QStringLiteral("dlg_kel_main_waiting_%1.png").arg(lang));
            }
            return ms >= 1000;
        });
        QElapsedTimer took;
        took.start();
        press_start(dlg);
        const qint64 ms = took.elapsed();
        UiSetWaitHook(nullptr);
        UiSetModalHook(nullptr);
        a.st.inst.set_hook(nullptr);

        EXPECT_LT(ms, 5000) << "the cancel did not end the wait";
        EXPECT_GE(first_ms, uint64_t(UI_WAIT_SHOW_MS)) << "shown before the moment had passed";
        EXPECT_TRUE(shown.contains(station)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Starting the test acquisition")
                                           : QStringLiteral("启动采集测试")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Waited 1 s") : QStringLiteral("已等待1秒")))
            << shown.toStdString();
        EXPECT_EQ(a.count(sim::kCodeStartTest), english ? 2u : 1u);
        EXPECT_EQ(a.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_ACQ)) << "the start's task type stayed";
        ASSERT_EQ(boxes.size(), 1u);
        const QString why = english ? QStringLiteral("the wait was cancelled") : QStringLiteral("等待已取消");
        EXPECT_EQ(boxes[0], english ? QStringLiteral("Starting the test acquisition did not succeed:\nStation %1: %2")
                                          .arg(station, why)
                                    : QStringLiteral("启动采集测试未成功：\n仪器%1：%2").arg(station, why));
        CStatusBarDev *bar = dlg.findChild<CStatusBarDev *>();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->FailLabel()->isVisible());
        EXPECT_EQ(bar->FailLabel()->text(),
                  english ? QStringLiteral("Starting the test acquisition failed: %1 %2").arg(station, why)
                          : QStringLiteral("启动采集测试失败：%1 %2").arg(station, why));
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<CUiWaitWindow *>(w), nullptr) << "the progress window was left";
        test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_kel_main_start_failed_bar_%1.png").arg(lang));
        EXPECT_FALSE(QApplication::overrideCursor());
        dlg.close();
    }
}

// The download page lists the stations in use, the offline one marked, and follows the chooser.
TEST(DlgKelMainLive, DownloadPageFollowsTheStations)
{
    test_util::WorkDir work("vexa_kel_dl");
    Boxes boxes;
    KelStation a("keldl-a", kAmtAndMt), b("keldl-b", kMtOnly);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    const auto off = std::make_shared<CDev>(nullptr, "keldl-offline");
    CDevMgr::Instance()->SetDevList({a.dev, b.dev, off});
    DlgKelMain dlg(true);
    dlg.SetDevList({b.dev, a.dev, off});
    DlgDownloadFile *page = dlg.findChild<DlgDownloadFile *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetMode(), 0);
    QComboBox *cmb = child<QComboBox>(*page, "cmbDevName");
    ASSERT_EQ(cmb->count(), 3);
    EXPECT_EQ(cmb->itemText(0), QString::fromStdString(a.st.name));
    EXPECT_EQ(cmb->itemText(2), QStringLiteral("keldl-offline(offline)"));
    EXPECT_EQ(page->GetCurrDev(), b.dev);
    QTest::mouseClick(child<QPushButton>(dlg, "btnNextDev"), Qt::LeftButton);
    EXPECT_EQ(page->GetCurrDev(), a.dev);
    CDevMgr::Instance()->SetDevList({});
}

// A station switched out of the dialog's method raises one box, although the timer ticks on while
// the box is open, and its controls stay off; an empty list leaves every control off, the pages unbound.
TEST(DlgKelMainLive, ModeSwitchedAndEmptyList)
{
    test_util::WorkDir work("vexa_kel_switch");
    KelStation b("kelsw", kMtOnly);
    ASSERT_TRUE(b.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({b.dev});
    dlg.show();
    QTest::qWait(100);
    QPushButton *start = child<QPushButton>(dlg, "btnStartAcq");
    EXPECT_TRUE(start->isEnabled());
    {
        Boxes boxes(QMessageBox::Ok, 300);
        b.set_method(GEO_AMT);
        b.get_info();
        QTest::qWait(500);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], QStringLiteral("模式切换提示|%1测量模式已切换，请关闭页面后重新进入！")
                                      .arg(QString::fromStdString(b.st.name)));
        EXPECT_FALSE(start->isEnabled());
        EXPECT_FALSE(child<QPushButton>(dlg, "btnDevFlush")->isEnabled());
        EXPECT_FALSE(child<QComboBox>(dlg, "cmbTaskType")->isEnabled());
    }

    // The parameter page lets go of the station that left: its set button would still reach it.
    QPushButton *set_param = child<QPushButton>(dlg, "btnSetParam");
    EXPECT_TRUE(set_param->isEnabled());
    dlg.SetDevList({});
    QTest::qWait(100);
    EXPECT_FALSE(set_param->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dlg, "btnDevFlush")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(dlg, "cmbTaskType")->isEnabled());
    EXPECT_TRUE(QMetaObject::invokeMethod(&dlg, "on_btnStartAcq_clicked"));
    dlg.close();
    EXPECT_EQ(b.count(CMD_CODE_KEL_START_TS), 0u);
    EXPECT_EQ(b.count(CMD_CODE_TASK_STOP), 0u);
}

// The program's look while it lives; the widget tests otherwise run without its style sheet, which
// makes every line edit 50 pixels wide.
class ProgramLook {
public:
    ProgramLook() : m_style(QApplication::style()->objectName()), m_sheet(qApp->styleSheet()) { SetAppStyle(qApp); }
    ~ProgramLook()
    {
        if (QStyle *style = QStyleFactory::create(m_style))
            QApplication::setStyle(style);
        qApp->setStyleSheet(m_sheet);
    }

private:
    const QString m_style;
    const QString m_sheet;
};

// The box shows its text whole: its picture with the text scrolled to its end is its picture with
// the text at its start (a box too narrow for "2400 Hz" scrolled it to "400 Hz").
bool ShowsWhole(QLineEdit *box)
{
    box->setCursorPosition(0);
    const QImage start = box->grab().toImage();
    box->end(false);
    const QImage end = box->grab().toImage();
    box->setCursorPosition(0);
    return !box->text().isEmpty() && start == end;
}

// Over a survey's two stations, with the program's own look, the monitor moved from one station to
// the other shows each one's rate whole; that is the rate of the parameters the station holds, and
// it streams at that rate. Station b holds another rate than a, so a box showing the other
// station's rate, or keeping the first one's, is seen. Each mode, one in each language.
TEST(DlgKelMainLive, MonitorShowsEachStationsRateWhole)
{
    using Clock = std::chrono::steady_clock;
    test_util::WorkDir work("vexa_kel_rate");
    Boxes boxes;
    const ProgramLook look;
    const struct Row {
        bool amt;
        bool english;
        const char *a, *b;
        uint32_t rate_a, rate_b;
    } rows[] = {{false, true, "kelrt-mt-a", "kelrt-mt-b", 2400, 150}, {true, false, "kelrt-amt-a", "kelrt-amt-b", 24000, 2400}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.amt ? "AMT" : "MT");
        std::unique_ptr<views_test::English> en;
        if (r.english)
            en = std::make_unique<views_test::English>();
        const int32_t method = r.amt ? GEO_AMT : GEO_MT;
        KelStation a(r.a, kAmtAndMt, method), b(r.b, kAmtAndMt, method);
        for (auto [st, rate] : {std::make_pair(&a, r.rate_a), std::make_pair(&b, r.rate_b)}) {
            sim::KelParams p;
            p.mtsr = r.amt ? 0 : 1;
            p.sample_rate = rate;
            st->acq_sim.set_kel(p);
            sim::RawScript raw;
            raw.rate_from_params = true;
            st->acq_sim.set_raw(raw);
        }
        ASSERT_TRUE(a.found());
        ASSERT_TRUE(b.found());
        CDevMgr::Instance()->SetDevList({a.dev, b.dev});
        DlgKelMain dlg(r.amt);
        dlg.SetDevList({a.dev, b.dev});
        dlg.show();
        WdtMonitorTs *monitor = dlg.findChild<WdtMonitorTs *>();
        ASSERT_NE(monitor, nullptr);
        child<QTabWidget>(dlg, "tabWidget")->setCurrentWidget(monitor);
        QLineEdit *box = child<QLineEdit>(*monitor, "edtSampleRate");
        QPushButton *start = child<QPushButton>(*monitor, "btnStart");
        for (auto [st, rate] : {std::make_pair(&a, r.rate_a), std::make_pair(&b, r.rate_b)}) {
            SCOPED_TRACE(st->st.name);
            if (st == &b)
                QTest::mouseClick(child<QPushButton>(dlg, "btnNextDev"), Qt::LeftButton);
            ASSERT_EQ(monitor->GetCurrentDev(), st->dev);
            const QString shown = QStringLiteral("%1 Hz").arg(rate);
            EXPECT_TRUE(QTest::qWaitFor([&] { return box->text() == shown; }, 2000)) << box->text().toStdString();
            const auto acq = r.amt ? st->amt : st->mt;
            EXPECT_EQ(acq->GetRawRate(), rate);
            QTest::mouseClick(start, Qt::LeftButton);
            ASSERT_TRUE(monitor->IsRunning());
            ASSERT_TRUE(QTest::qWaitFor([&] { return acq->GetRawNext() > acq->GetRawStart(); }, 5000));
            EXPECT_TRUE(ShowsWhole(box)) << shown.toStdString() << " is not shown whole";
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_kel_rate_%1_%2.png")
                                               .arg(QString::fromStdString(st->st.name), r.english ? "en" : "zh"));
            // The samples counted between two looks at the station, against the time between them (the
            // station counts in whole microseconds: a percent either way).
            const Clock::time_point t0 = Clock::now();
            const uint32_t n0 = st->acq_sim.raw().total;
            const Clock::time_point t0_after = Clock::now();
            QTest::qWait(400);
            const Clock::time_point t1 = Clock::now();
            const uint32_t n1 = st->acq_sim.raw().total;
            const Clock::time_point t1_after = Clock::now();
            const double at_least = double(rate) * std::chrono::duration<double>(t1 - t0_after).count() * 0.99 - 1.0;
            const double at_most = double(rate) * std::chrono::duration<double>(t1_after - t0).count() * 1.01 + 1.0;
            EXPECT_GE(double(n1 - n0), at_least);
            EXPECT_LE(double(n1 - n0), at_most);
            QTest::mouseClick(child<QPushButton>(*monitor, "btnPauseOrRestore"), Qt::LeftButton);
            EXPECT_FALSE(monitor->IsRunning());
        }
        dlg.close();
        CDevMgr::Instance()->SetDevList({});
    }
}

// Pictures of each task page and of the monitor, in Chinese and in English.
TEST(DlgKelMainLive, Pictures)
{
    test_util::WorkDir work("vexa_kel_shot");
    Boxes boxes;
    KelStation a("kelshot", kAmtAndMt);
    ASSERT_TRUE(a.found());
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        DlgKelMain dlg(false);
        dlg.SetDevList({a.dev});
        dlg.show();
        for (int item = 0; item < 4; ++item) {
            choose_task(dlg, item);
            QTest::qWait(60);
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_kel_main_%1_%2.png").arg(item).arg(english ? "en" : "zh"));
        }
        auto *tabs = child<QTabWidget>(dlg, "tabWidget");
        tabs->setCurrentWidget(dlg.findChild<WdtMonitorTs *>());
        QApplication::processEvents();
        test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_kel_main_monitor_%1.png").arg(english ? "en" : "zh"));
        dlg.close();
    }
}

// Each mode's dialog with each task page, shown at its own size, fits the smallest screen in both
// languages.
TEST(DlgKelMainLive, FitsTheScreenWithEveryPage)
{
    test_util::WorkDir work("vexa_kel_fit");
    Boxes boxes;
    KelStation a("kelfit", kAmtAndMt);
    ASSERT_TRUE(a.found());
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        for (const bool amt : {true, false}) {
            DlgKelMain dlg(amt);
            dlg.SetDevList({a.dev});
            dlg.show();
            for (int item = 0; item < 4; ++item) {
                choose_task(dlg, item);
                QApplication::processEvents();
                const QString name = QStringLiteral("dlg_kel_%1_fit_%2_%3.png")
                                         .arg(amt ? "amt" : "mt")
                                         .arg(item)
                                         .arg(english ? "en" : "zh");
                test_util::ExpectFitsScreen(dlg, name);
                test_util::SaveWidgetShot(dlg, name);
            }
            dlg.close();
        }
    }
}

// The KEL dialog's start for each task, in both modes: the time series with its parameter page (the
// AMT page with automatic MT on), the box and coil calibrations with their cycles, and the
// acquisition test with its synchronised start and stop.
class DlgKelMainSweep : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Modes, DlgKelMainSweep, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "AMT" : "MT"; });

TEST_P(DlgKelMainSweep, EveryTaskStartRefusesEveryFieldThatIsNoNumberOrTime)
{
    const bool amt = GetParam();
    test_util::WorkDir work("vexa_kel_sweep_main");
    QElapsedTimer clock;
    clock.start();
    KelStation a(amt ? "kelsdta" : "kelsdtm", kAmtAndMt, amt ? GEO_AMT : GEO_MT);
    ASSERT_TRUE(a.found());
    (amt ? a.amt : a.mt)->SetCalibrated(true);
    DlgKelMain dlg(amt);
    dlg.SetDevList({a.dev});
    DlgKelSetParam *param = dlg.findChild<DlgKelSetParam *>();
    ASSERT_NE(param, nullptr);
    QPushButton *start_button = child<QPushButton>(dlg, "btnStartAcq");

    // The cycles each calibration page marks: 1 to 6 for the box, 1 to 10 for the coil.
    const struct Task {
        int item;
        const char *name;
        size_t fields;
        QStringList cycles_out;
    } tasks[] = {
        {0, "time-series start", amt ? 7u : 6u, {}},
        {1, "KEL box calibration", 1, {QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("-5")}},
        {2, "KEL coil calibration", 1, {QStringLiteral("0"), QStringLiteral("11"), QStringLiteral("-5")}},
        {3, "KEL acquisition test", 2, {}},
    };
    for (const Task &t : tasks) {
        SCOPED_TRACE(t.name);
        child<QComboBox>(dlg, "cmbTaskType")->setCurrentIndex(t.item);
        if (t.item == 0) {
            child<QComboBox>(*param, "cmbFrequency")->setCurrentIndex(KEL_FREQ_PRESET_CUSTOM);
            if (amt)
                child<QCheckBox>(*param, "cbAutoMt")->setChecked(true);
        }
        if (t.item == 3)
            child<QComboBox>(dlg, "cmbAcqType")->setCurrentIndex(1);  // GPS synchronised: times typed

        field_sweep::Page page;
        page.root = &dlg;
        page.buttons = {start_button};
        page.sent = [&a] { return kel_test::SweepRequests(a); };
        // A start that went out (a field of digits shows a number) is stopped again, so that the next
        // press is a start once more.
        auto idle = [&] {
            if (!a.dev->IsTaskIdle())
                QTest::mouseClick(start_button, Qt::LeftButton);
        };
        page.before = [&] {
            idle();
            for (const char *name : {"edtStartTime", "edtStopTime"}) {
                for (QLineEdit *e : dlg.findChildren<QLineEdit *>(QString::fromLatin1(name)))
                    e->setText(QString::fromLatin1(name) == QLatin1String("edtStartTime") ? kel_test::SweepStart()
                                                                                      : kel_test::SweepStop());
            }
        };
        // Free text is tried with "Set parameters" on its own page; here a start would go out.
        page.leave = [](const field_sweep::Field &f) { return kel_test::SweepFreeText(f); };
        page.more = [&t](const field_sweep::Field &f) {
            if (f.name == QStringLiteral("edtAcqTime"))
                return QStringList{QStringLiteral("-5"), QStringLiteral("0")};
            return f.name == QStringLiteral("edtCycleNum") ? t.cycles_out : QStringList();
        };
        const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
        kel_test::ExpectSweep(std::string(amt ? "AMT " : "MT ") + t.name, outcomes, t.fields);
        idle();
        EXPECT_TRUE(a.dev->IsTaskIdle());
    }
    std::printf("[sweep] %s dialog starts: %lld ms\n", amt ? "AMT" : "MT", static_cast<long long>(clock.elapsed()));
    dlg.close();
}

} // namespace

// A station set up by another program may hold its names in another code page (GBK) or fill a
// name's field to its last byte. The page shows them as best it can; left untouched they go back on
// the start byte for byte, and a name the operator types goes out as UTF-8.
TEST(DlgKelMainLive, NamesTheStationHoldsGoBackUntouched)
{
    const std::string gbk = "\xB2\xE2\xCA\xD4";  // two Chinese characters in GBK
    const std::string mixed = "P\xFF" "7";
    const std::string full(KEL_STR_SIZE - 1, 'F');
    test_util::WorkDir work("vexa_kel_names");
    Boxes boxes(QMessageBox::Yes);
    KelStation a("kelnames", kAmtAndMt);
    sim::KelParams p;
    p.srvy = gbk;
    p.site = mixed;
    p.file = full;
    p.hxsn = gbk;
    p.hysn = mixed;
    p.hzsn = "HZ" + gbk;
    a.acq_sim.set_kel(p);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    DlgKelSetParam *page = dlg.findChild<DlgKelSetParam *>();
    ASSERT_NE(page, nullptr);
    choose_task(dlg, 0);
    press_start(dlg);
    std::vector<sim::Request> ts = a.requests(CMD_CODE_KEL_START_TS);
    ASSERT_EQ(ts.size(), 1u);
    const struct {
        uint8_t tag;
        std::string held;
    } names[] = {{KEL_TAG_SRVY, p.srvy}, {KEL_TAG_SITE, p.site}, {KEL_TAG_FILE, p.file},
                 {KEL_TAG_HXSN, p.hxsn}, {KEL_TAG_HYSN, p.hysn}, {KEL_TAG_HZSN, p.hzsn}};
    for (const auto &n : names) {
        ASSERT_NE(ts[0].frame.find(n.tag), nullptr) << int(n.tag);
        EXPECT_EQ(ts[0].frame.find(n.tag)->as_str(), n.held) << "tag " << int(n.tag);
    }
    press_start(dlg);  // the stop
    ASSERT_TRUE(a.dev->IsTaskIdle());

    // Typed: the operator's text, as UTF-8; the names left alone stay as held.
    child<QLineEdit>(*page, "edtProjName")->setText(QString::fromUtf8("测线"));
    press_start(dlg);
    ts = a.requests(CMD_CODE_KEL_START_TS);
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[1].frame.find(KEL_TAG_SRVY)->as_str(), "测线");
    EXPECT_EQ(ts[1].frame.find(KEL_TAG_SITE)->as_str(), p.site);
    EXPECT_EQ(ts[1].frame.find(KEL_TAG_HXSN)->as_str(), p.hxsn);
    press_start(dlg);
}

// A station's parameter reply holding EXLN NaN and EAZM infinite is refused as it arrives. The
// operator is told (the station, the key, the value), the page shows none of the centre's defaults
// as the station's, and neither an untouched "Set parameters" nor the time-series start sends
// anything. Typed, the page's values go out with the station's own for what it does not show or the
// operator leaves empty; a value of its own that does not fit (the angle) keeps the page refusing by
// the field that replaces it, until that is typed too. A station whose reply holds only the bad
// length gets the typed values and, for the rest, its own.
TEST(DlgKelMainLive, ARefusedReplyIsToldAndNothingMadeUpGoesOut)
{
    test_util::WorkDir work("vexa_kel_refused_reply");
    const struct {
        const char *base;
        bool angle;
    } cases[] = {{"kelrefa", true}, {"kelrefb", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base);
        KelStation a(c.base, kAmtAndMt);
        sim::KelParams own;
        own.exln = std::numeric_limits<float>::quiet_NaN();
        if (c.angle)
            own.eazm = std::numeric_limits<float>::infinity();
        a.acq_sim.set_kel(own);
        ASSERT_TRUE(a.found());
        Boxes boxes;
        CDevMgr::Instance()->SetDevList({a.dev});
        DlgKelMain dlg(false);
        dlg.SetDevList({a.dev});
        const QString name = QString::fromStdString(a.dev->m_name);
        ASSERT_EQ(a.count(CMD_CODE_KEL_GET_PARAM), 1u);
        ASSERT_EQ(boxes.texts.size(), 1u) << "the refused reply is told";
        EXPECT_TRUE(boxes.texts[0].startsWith(QString::fromUtf8("提示|仪器%1回复的参数未被接受：EXLN的值“nan”超出范围！").arg(name)))
            << boxes.texts[0].toStdString();
        DlgKelSetParam *page = dlg.findChild<DlgKelSetParam *>();
        ASSERT_NE(page, nullptr);
        QLabel *said = page->findChild<QLabel *>(QStringLiteral("lbReplyRefused"));
        ASSERT_NE(said, nullptr);
        EXPECT_TRUE(said->isVisibleTo(page));
        EXPECT_TRUE(said->text().contains(name));
        // Nothing of the centre's defaults (PJ, 001, Ex 80, start = now) is shown as the station's.
        for (const char *e : {"edtProjName", "edtPointName", "edtExLen", "edtStartTime", "edtStopTime"})
            EXPECT_EQ(child<QLineEdit>(*page, e)->text(), QString()) << e;
        for (const char *cmb : {"cmbCoilType", "cmbEGain", "cmbNotchFilter", "cmbInputMode"})
            EXPECT_EQ(child<QComboBox>(*page, cmb)->currentIndex(), -1) << cmb;

        // Untouched: refused by the first field, and nothing sent by either press.
        boxes.texts.clear();
        QTest::mouseClick(child<QPushButton>(*page, "btnSetParam"), Qt::LeftButton);
        choose_task(dlg, 0);
        press_start(dlg);
        EXPECT_EQ(a.count(CMD_CODE_KEL_SET_PARAM), 0u);
        EXPECT_EQ(a.count(CMD_CODE_CONFIG_DEV), 0u);
        EXPECT_EQ(a.count(CMD_CODE_KEL_START_TS), 0u);
        ASSERT_EQ(boxes.texts.size(), 2u);
        for (const QString &b : boxes.texts)
            EXPECT_TRUE(b.contains(QStringLiteral("Ex"))) << b.toStdString();

        // Typed: every number and time the page shows; the names and choices left as shown (nothing).
        const std::pair<const char *, const char *> typed[] = {
            {"edtExLen", "70"}, {"edtEyLen", "71"}, {"edtStartTime", "2026/12/20 08:00:00"},
            {"edtStopTime", "2026/12/21 08:00:00"}, {"edtHightFreq", "2"}, {"edtMidFreq", "8"}, {"edtInterval", "60"}};
        for (const auto &t : typed)
            child<QLineEdit>(*page, t.first)->setText(QString::fromLatin1(t.second));
        boxes.texts.clear();
        QTest::mouseClick(child<QPushButton>(*page, "btnSetParam"), Qt::LeftButton);
        const std::vector<sim::Request> sets = a.requests(CMD_CODE_KEL_SET_PARAM);
        if (c.angle) {
            EXPECT_TRUE(sets.empty()) << "the station's own angle is no value to send back";
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_TRUE(boxes.texts[0].contains(QString::fromUtf8("电道方位角(°)的值“inf”超出范围！")))
                << "named by the field that replaces it: " << boxes.texts[0].toStdString();
            EXPECT_TRUE(said->isVisibleTo(page)) << "the page still holds nothing of the station";
            // The way out the label names: the angle typed too, and the page is whole.
            child<QLineEdit>(*page, "edtEazm")->setText(QStringLiteral("33.5"));
            boxes.texts.clear();
            QTest::mouseClick(child<QPushButton>(*page, "btnSetParam"), Qt::LeftButton);
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
            const std::vector<sim::Request> typed_sets = a.requests(CMD_CODE_KEL_SET_PARAM);
            ASSERT_EQ(typed_sets.size(), 1u);
            const sim::Frame &f = typed_sets[0].frame;
            EXPECT_EQ(f.find(KEL_TAG_EAZM)->as_f32(), 33.5f) << "typed";
            EXPECT_EQ(f.find(KEL_TAG_HAZM)->as_f32(), own.hazm) << "the station's own";
            EXPECT_EQ(f.find(KEL_TAG_EXLN)->as_f32(), 70.0f) << "typed";
            EXPECT_FALSE(said->isVisibleTo(page)) << "the page holds what it sent";
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            ASSERT_EQ(sets.size(), 1u);
            const sim::Frame &f = sets[0].frame;
            EXPECT_EQ(f.find(KEL_TAG_EXLN)->as_f32(), 70.0f) << "typed";
            EXPECT_EQ(f.find(KEL_TAG_SRVY)->as_str(), own.srvy) << "the station's own, not PJ";
            EXPECT_EQ(f.find(KEL_TAG_SITE)->as_str(), own.site) << "the station's own, not 001";
            EXPECT_EQ(f.find(KEL_TAG_EAZM)->as_f32(), own.eazm) << "the station's own angle";
            EXPECT_EQ(f.find(KEL_TAG_DECL)->as_f32(), own.decl);
            EXPECT_EQ(f.find(KEL_TAG_EGN)->as_u8(), own.egn) << "the station's own gain, not the default";
            EXPECT_EQ(f.find(KEL_TAG_TCHN)->as_u8(), own.tchn);
            EXPECT_FALSE(said->isVisibleTo(page)) << "the page holds what it sent";
        }
        dlg.close();
        CDevMgr::Instance()->SetDevList({});
    }
}

// The way out the label names, in both modes and both languages: a reply refused for its angles
// (EAZM and DECL past any turn, HAZM fine) and its length. With every field of the page typed or
// chosen, the angles included, "Set parameters" sends the page as typed and the warning goes; the
// angle left empty is the station's own. Before, the angles were not on the page and every set was
// refused for EAZM. Pictures of the page typed under its warning.
TEST(DlgKelMainLive, ThePageTypedWholeAfterARefusedReplySets)
{
    test_util::WorkDir work("vexa_kel_refused_typed");
    for (const bool amt : {false, true}) {
        for (const bool english : {false, true}) {
            const QString tag = QStringLiteral("%1_%2").arg(amt ? "amt" : "mt", english ? "en" : "zh");
            SCOPED_TRACE(tag.toStdString());
            std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
            KelStation a(amt ? (english ? "keltwae" : "keltwaz") : (english ? "keltwme" : "keltwmz"), kAmtAndMt);
            sim::KelParams own;
            own.exln = std::numeric_limits<float>::quiet_NaN();
            own.eazm = std::numeric_limits<float>::infinity();
            own.decl = 400.0f;
            a.acq_sim.set_kel(own);
            ASSERT_TRUE(a.found());
            Boxes boxes;
            CDevMgr::Instance()->SetDevList({a.dev});
            DlgKelMain dlg(amt);
            dlg.resize(1100, 860);
            dlg.SetDevList({a.dev});
            DlgKelSetParam *page = dlg.findChild<DlgKelSetParam *>();
            ASSERT_NE(page, nullptr);
            QLabel *said = page->findChild<QLabel *>(QStringLiteral("lbReplyRefused"));
            ASSERT_NE(said, nullptr);
            ASSERT_TRUE(said->isVisibleTo(page));

            const std::pair<const char *, const char *> typed[] = {
                {"edtProjName", "P118"},   {"edtPointName", "S7"},     {"edtFileName", "F118"},
                {"edtCoilHx", "HX1"},      {"edtCoilHy", "HY1"},       {"edtCoilHz", "HZ1"},
                {"edtExLen", "70"},        {"edtEyLen", "71"},         {"edtEazm", "33.5"},
                {"edtDecl", "-4.25"},      {"edtStartTime", "2026/12/20 08:00:00"},
                {"edtStopTime", "2026/12/21 08:00:00"}, {"edtHightFreq", "2"}, {"edtMidFreq", "8"},
                {"edtInterval", "60"}};
            for (const char *cmb : {"cmbInputMode", "cmbCoilType", "cmbEGain", "cmbHGain", "cmbHAtt", "cmbNotchFilter"})
                child<QComboBox>(*page, cmb)->setCurrentIndex(0);
            for (const char *angle : {"edtEazm", "edtHazm", "edtDecl"})
                EXPECT_FALSE(child<QLineEdit>(*page, angle)->isReadOnly()) << angle << ": the way out types it";
            for (const auto &t : typed) {
                // A field the page lacks fails here, and the set below with it.
                if (QLineEdit *e = child<QLineEdit>(*page, t.first))
                    e->setText(QString::fromLatin1(t.second));
            }
            if (amt) {
                child<QCheckBox>(*page, "cbAutoMt")->setCheckState(Qt::Checked);
                child<QLineEdit>(*page, "edtAcqTime")->setText(QStringLiteral("30"));
            }
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            test_util::SaveWidgetShot(dlg, QStringLiteral("kel_reply_refused_typed_%1.png").arg(tag));
            boxes.texts.clear();
            QTest::mouseClick(child<QPushButton>(*page, "btnSetParam"), Qt::LeftButton);
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
            const std::vector<sim::Request> sets = a.requests(CMD_CODE_KEL_SET_PARAM);
            ASSERT_EQ(sets.size(), 1u);
            const sim::Frame &f = sets[0].frame;
            EXPECT_EQ(f.find(KEL_TAG_EAZM)->as_f32(), 33.5f);
            EXPECT_EQ(f.find(KEL_TAG_DECL)->as_f32(), -4.25f);
            EXPECT_EQ(f.find(KEL_TAG_HAZM)->as_f32(), own.hazm) << "left empty: the station's own";
            EXPECT_EQ(f.find(KEL_TAG_EXLN)->as_f32(), 70.0f);
            EXPECT_EQ(f.find(KEL_TAG_SRVY)->as_str(), "P118");
            if (amt)
                EXPECT_EQ(f.find(KEL_TAG_TIME)->as_f32(), 30.0f) << "the automatic MT duration typed";
            EXPECT_FALSE(said->isVisibleTo(page)) << "the page holds what it sent";
            // With the reply replaced, the angles are the instrument's again: shown, not edited.
            for (const char *angle : {"edtEazm", "edtHazm", "edtDecl"})
                EXPECT_TRUE(child<QLineEdit>(*page, angle)->isReadOnly()) << angle;
            dlg.close();
            CDevMgr::Instance()->SetDevList({});
        }
    }
}

// The refused reply as the operator sees it, in Chinese and in English: the box as the read ends,
// and the page holding nothing of the station under its warning.
TEST(DlgKelMainLive, PicturesOfARefusedReply)
{
    test_util::WorkDir work("vexa_kel_refused_shot");
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        KelStation a(english ? "kelshoten" : "kelshotzh", kAmtAndMt);
        sim::KelParams own;
        own.exln = std::numeric_limits<float>::quiet_NaN();
        a.acq_sim.set_kel(own);
        ASSERT_TRUE(a.found());
        CDevMgr::Instance()->SetDevList({a.dev});
        QString said;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (box) {
                said = box->text();
                box->show();
                test_util::SaveWidgetShot(*box, QStringLiteral("kel_reply_refused_box_%1.png").arg(lang));
                box->hide();
            }
            return int(QMessageBox::Ok);
        });
        DlgKelMain dlg(false);
        dlg.resize(1100, 760);
        dlg.SetDevList({a.dev});
        UiSetModalHook(nullptr);
        const QString name = QString::fromStdString(a.dev->m_name);
        EXPECT_EQ(said.toStdString(),
                  (english ? QStringLiteral("The parameters station %1 replied were refused: The value \"nan\" of EXLN is out "
                                            "of range!\nThis page holds none of the station's parameters: type them all, or "
                                            "import a TBL file, before setting them.")
                           : QString::fromUtf8("仪器%1回复的参数未被接受：EXLN的值“nan”超出范围！\n本页没有该仪器的参数，"
                                               "请输入全部参数或导入TBL文件后再设置。"))
                      .arg(name)
                      .toStdString());
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        test_util::SaveWidgetShot(dlg, QStringLiteral("kel_reply_refused_page_%1.png").arg(lang));
        dlg.close();
        CDevMgr::Instance()->SetDevList({});
    }
}
