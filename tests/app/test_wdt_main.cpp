// The main window as the program starts it: start-up runs in-process (once: the C library starts
// once per process) with a loopback adapter, free discovery ports, its own working folder, settings
// naming two stations, and a simulated radio module on a pseudo-terminal. Stations are simulated
// instruments found by discovery on their own loopback addresses. The window's picture with three
// stations is saved (VEXA_SHOT_DIR names the folder, else a temporary one).
#include "app/wdt_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app_start.h"
#include "app_fixture.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/poll_info.h"
#include "core/sim_station.h"
#include "core/station/dev_mgr.h"
#include "foundation/err.h"
#include "sim/sim_info.h"
#include "sim/sim_radio.h"
#include "test_util.h"
#include "tools/dlg_choose_dev_info_updated.h"
#include "tools/dlg_self_check.h"
#include "ui/model_dev_mgr.h"
#include "ui/table_dev_mgr.h"
#include "ui/ui_modal.h"

namespace {

using core_test::DiscoveredStation;

const int kTickBound = int(test_util::kWait.count());

using core_test::Report;
using core_test::asked_blocks;

std::vector<sim::Request> InfoRequests(const DiscoveredStation &st)
{
    return core_test::info_requests(st.inst);
}

// Answers the dialogs that open through the modal function, recording title and text.
struct Answers {
    struct Shown {
        QString title;
        QString text;
        QDialog *dlg; // valid inside the answer only, unless the window keeps the dialog
        QObject *parent;
    };
    std::vector<Shown> shown;
    std::function<int(QDialog *)> answer = [](QDialog *) { return int(QDialog::Rejected); };

    Answers()
    {
        UiSetModalHook([this](QDialog *dlg) {
            const auto *box = qobject_cast<QMessageBox *>(dlg);
            shown.push_back({dlg->windowTitle(), box ? box->text() : QString(), dlg, dlg->parent()});
            return answer(dlg);
        });
    }
    ~Answers() { UiSetModalHook(nullptr); }
};

class WdtMain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_work = new test_util::TempDir("vexa_wdt_main");
        s_work->write("cfg_center.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configs>\n    <Devs>cfg-a,cfg-b</Devs>\n</Configs>\n");
        s_radio = new sim::SimRadio();
        ASSERT_TRUE(s_radio->ok());
        setenv("VEXA_RADIO_PORT", s_radio->port_path().c_str(), 1);
        core_test::inject_loopback_adapter();
        s_ports = core_test::DiscoveryPorts::free();
        s_start = new CAppStartup(app_test::StartOptions(s_ports, "vexa_test_wdt_main", s_work->dir()));
        ASSERT_EQ(s_start->Start(qApp, QStringLiteral("zh_CN")), 0);
        ASSERT_NE(s_start->MainWindow(), nullptr);
        // The Chinese start-up also gives Qt's own buttons their Chinese texts.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QString::fromUtf8("确定"));
    }
    static void TearDownTestSuite()
    {
        delete s_start;
        s_start = nullptr;
        delete s_radio;
        s_radio = nullptr;
        delete s_work;
        s_work = nullptr;
    }

    CWdtMain *Main() const { return s_start->MainWindow(); }
    template <class T>
    T *Child(const char *name) const
    {
        T *w = Main()->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTimer *Tick() const { return Main()->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly); }
    // Lets n ticks of the window pass.
    void WaitTicks(int n) const
    {
        QSignalSpy ticks(Tick(), &QTimer::timeout);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= n; }, kTickBound));
        QCoreApplication::processEvents();
    }
    // Starts stations, waits until discovery has connected every one, then one tick: they are in
    // the table by then.
    std::vector<std::unique_ptr<DiscoveredStation>> Stations(const std::vector<Report> &reports)
    {
        std::vector<std::unique_ptr<DiscoveredStation>> sts;
        for (const Report &r : reports) {
            sts.push_back(std::make_unique<DiscoveredStation>("main", s_ports));
            sts.back()->inst.set_info_reply(core_test::info_reply_of(r));
        }
        for (const auto &st : sts)
            EXPECT_NE(st->wait_found(), nullptr) << st->name;
        WaitTicks(1);
        return sts;
    }
    int RowOf(const std::string &name) const
    {
        ModelDevMgr *model = Main()->GetTable()->GetModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->GetDevAt(model->index(row, 0))->m_name == name)
                return row;
        return -1;
    }
    QString Cell(const std::string &name, int id) const
    {
        ModelDevMgr *model = Main()->GetTable()->GetModel();
        return model->index(RowOf(name), model->GetShowCols()->indexOf(id)).data().toString();
    }

    static inline test_util::TempDir *s_work = nullptr;
    static inline sim::SimRadio *s_radio = nullptr;
    static inline core_test::DiscoveryPorts s_ports;
    static inline CAppStartup *s_start = nullptr;
};

const Report kRunning = {12.6f, 35.2f, uint8_t(0x03 | (8 << 3)), 0, GEO_SIP, 2, 2, 0, 310};
const Report kIdle = {12.1f, 31.5f, 0x00, 0, GEO_MT, 0, 0, 0, 0};
const Report kLowVolt = {10.9f, 41.0f, 0x04, 1u << 28, GEO_CSAMT, 6, 0, 0, 0};

TEST_F(WdtMain, StartsWithTheConfiguredStations)
{
    EXPECT_FALSE(s_start->IsEnglish());
    EXPECT_EQ(Main()->windowTitle(), QStringLiteral("VEXACenter-V2.9.8"));
    EXPECT_TRUE(Main()->isVisible());
    // Start-up returns with the window on the screen and the splash gone.
    ASSERT_NE(Main()->windowHandle(), nullptr);
    EXPECT_TRUE(Main()->windowHandle()->isExposed());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QSplashScreen *>(top) != nullptr && top->isVisible());
    CDevMgr *mgr = CDevMgr::Instance();
    EXPECT_EQ(mgr->GetDevNames(), (QStringList{QStringLiteral("cfg-a"), QStringLiteral("cfg-b")}));
    EXPECT_FALSE(mgr->GetDev(0)->IsOnline());
    EXPECT_EQ(Child<QGroupBox>("grpDevMgr")->title(), QString::fromUtf8("采集站，共2台"));
    EXPECT_EQ(*Main()->GetTable()->GetModel()->GetShowCols(), DefaultDevMgrCols());
    EXPECT_EQ(Main()->GetTable()->GetModel()->rowCount(), 2);
    for (const char *hidden : {"btnUpdateInfo", "btnAviAMT", "btnAcqSelfCheck"})
        EXPECT_TRUE(Child<QPushButton>(hidden)->isHidden()) << hidden;
    EXPECT_FALSE(Child<QPushButton>("btnAcqTEM")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>("edtNetValid")->isReadOnly());
    // The simulated radio module was found at start-up.
    WaitTicks(1);
    EXPECT_EQ(Child<QLineEdit>("edtNetValid")->text(), QString::fromUtf8("以太网, ZigBee"));
    EXPECT_TRUE(Child<QLineEdit>("edtNetValid")->styleSheet().isEmpty());
    EXPECT_TRUE(QDir(QString::fromStdString(s_work->path("logger.d"))).exists());
}

TEST_F(WdtMain, FoundStationsAreShownAndPolled)
{
    const auto sts = Stations({kRunning, kLowVolt});
    for (const auto &st : sts)
        EXPECT_GE(RowOf(st->name), 0) << st->name << " within a tick of being found";
    EXPECT_EQ(Child<QGroupBox>("grpDevMgr")->title(), QString::fromUtf8("采集站，共4台"));
    // The next ticks ask them; their replies reach the table.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Cell(sts[0]->name, ModelDevMgr::COL_TASK_STATE).startsWith(QString::fromUtf8("SIP采集执行中")) &&
                   !Cell(sts[1]->name, ModelDevMgr::COL_ALARM).isEmpty();
        },
        kTickBound));
    EXPECT_EQ(Cell(sts[0]->name, ModelDevMgr::COL_GPS_SAT), QStringLiteral("8"));
    EXPECT_EQ(Cell(sts[0]->name, ModelDevMgr::COL_NET_TYPE), QString::fromUtf8("以太网"));
    for (const auto &st : sts) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return InfoRequests(*st).size() >= 2; }, kTickBound)) << st->name;
        const std::vector<sim::Request> reqs = InfoRequests(*st);
        EXPECT_EQ(asked_blocks(reqs[0]), (std::set<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(asked_blocks(reqs.back()), (std::set<int>{0, 1, 3}));
    }
}

TEST_F(WdtMain, NoPollingWhileTheStationManagerIsOpen)
{
    const auto sts = Stations({kIdle});
    const CDevPtr dev = CDevMgr::Instance()->FindDev(QString::fromStdString(sts[0]->name));
    ASSERT_NE(dev, nullptr);
    // A get info waiting for its reply when the dialog opens.
    sim::Faults hold;
    hold.hold = true;
    sts[0]->inst.set_faults(hold);
    const size_t before = InfoRequests(*sts[0]).size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return InfoRequests(*sts[0]).size() > before; }, kTickBound));
    // A second one sent behind it (no tick polls a station the job serves); both wait.
    auto waiting = MakePollInfoCmd(dev);
    g_job_get_info->AddCmd(waiting, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return InfoRequests(*sts[0]).size() == before + 2; }, kTickBound));

    Answers answers;
    size_t asked_while_open = 0;
    answers.answer = [&](QDialog *dlg) {
        EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("设置显示设备"));
        EXPECT_EQ(dlg->parent(), nullptr);
        EXPECT_FALSE(Main()->IsPollingInfo());
        EXPECT_EQ(waiting->GetErrCode(), ERR_JOB_ABORTED);
        const size_t open_at = InfoRequests(*sts[0]).size();
        WaitTicks(2);
        asked_while_open = InfoRequests(*sts[0]).size() - open_at;
        return int(QDialog::Accepted);
    };
    Child<QPushButton>("btnMgrStation")->click();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(asked_while_open, 0u);
    EXPECT_TRUE(Main()->IsPollingInfo());
    sts[0]->inst.set_faults(sim::Faults());
    sts[0]->inst.release();
    const size_t after = InfoRequests(*sts[0]).size();
    WaitTicks(2);
    EXPECT_GT(InfoRequests(*sts[0]).size(), after) << "polling again";
}

TEST_F(WdtMain, ButtonsOpenTheirDialogs)
{
    struct Row {
        const char *button;
        const char *title; // null: nothing opens yet
        bool window_parent;
    } rows[] = {
        {"btnShowSet", "设置显示项", false},       {"btnConfigStation", "配置仪器", false},
        {"btnDownload", "文件传输", false},        {"btnUpdateServer", "仪器服务升级", false},
        {"btnDevInfo", "仪器信息", false},         {"btnCliCmd", "CLI调试", true},
        {"btnConvertFiles", "文件转换", true},
    };
    // The method buttons and Stop Task: test_wdt_main_enter.cpp.
    Answers answers;
    for (const Row &r : rows) {
        answers.shown.clear();
        Child<QPushButton>(r.button)->click();
        if (!r.title) {
            EXPECT_TRUE(answers.shown.empty()) << r.button;
            continue;
        }
        ASSERT_EQ(answers.shown.size(), 1u) << r.button;
        EXPECT_EQ(answers.shown[0].title, QString::fromUtf8(r.title)) << r.button;
        EXPECT_EQ(answers.shown[0].parent == Main(), r.window_parent) << r.button;
    }
    // One console for the whole run.
    answers.shown.clear();
    Child<QPushButton>("btnCliCmd")->click();
    Child<QPushButton>("btnCliCmd")->click();
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[0].dlg, answers.shown[1].dlg);
}

TEST_F(WdtMain, UpdateInfoAndSelfCheckOfCheckedStations)
{
    const auto sts = Stations({kRunning, kIdle});
    CDevMgr *mgr = CDevMgr::Instance();
    std::vector<CDevPtr> all;
    mgr->GetDevs(all);
    const CDevPtr running = mgr->FindDev(QString::fromStdString(sts[0]->name));
    const CDevPtr idle = mgr->FindDev(QString::fromStdString(sts[1]->name));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return running->m_info->m_cfg_valid.load() && idle->m_info->m_cfg_valid.load(); }, kTickBound));
    auto check_only = [&](const std::vector<CDevPtr> &devs) {
        for (const CDevPtr &d : all)
            d->m_checked = 0;
        for (const CDevPtr &d : devs)
            d->m_checked = 1;
    };

    Answers answers;
    check_only({});
    Child<QPushButton>("btnUpdateInfo")->click();
    EXPECT_TRUE(Main()->GetSelfCheckDevs().empty());
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[0].title, QString::fromUtf8("更新提示"));
    EXPECT_EQ(answers.shown[0].text, QString::fromUtf8("无选中的设备！"));
    EXPECT_EQ(answers.shown[1].title, QString::fromUtf8("仪器自检提示"));
    EXPECT_EQ(answers.shown[1].text, QString::fromUtf8("无选中的设备！"));

    // The chooser: GPS and base only; cancelled first, then accepted.
    check_only({idle, mgr->FindDev(QStringLiteral("cfg-a"))});
    answers.shown.clear();
    bool accept = false;
    answers.answer = [&](QDialog *dlg) {
        auto *chooser = qobject_cast<DlgChooseDevInfoUpdated *>(dlg);
        EXPECT_NE(chooser, nullptr);
        if (!chooser)
            return int(QDialog::Rejected);
        EXPECT_EQ(dlg->parent(), nullptr);
        dlg->findChild<QCheckBox *>(QStringLiteral("chkSystemInfo"))->setChecked(false);
        return int(accept ? QDialog::Accepted : QDialog::Rejected);
    };
    // No events run between the clicks and the checks, so no tick polls meanwhile: what the job
    // holds and what the station receives comes from the update.
    g_job_get_info->WaitFinished();
    Child<QPushButton>("btnUpdateInfo")->click();
    EXPECT_FALSE(g_job_get_info->HasCmdOfDev(QString::fromStdString(sts[1]->name))) << "cancelled";
    sts[1]->inst.clear_record();
    accept = true;
    Child<QPushButton>("btnUpdateInfo")->click();
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[0].dlg, answers.shown[1].dlg) << "one chooser for the run";
    ASSERT_TRUE(sts[1]->inst.wait_requests(1, test_util::kWait));
    EXPECT_EQ(asked_blocks(sts[1]->inst.snapshot().requests[0]), (std::set<int>{1, 3}));

    // Every box unchecked is allowed: the station is asked for no block.
    answers.answer = [&](QDialog *dlg) {
        for (QCheckBox *box : dlg->findChildren<QCheckBox *>())
            box->setChecked(false);
        return int(QDialog::Accepted);
    };
    g_job_get_info->WaitFinished();
    sts[1]->inst.clear_record();
    Child<QPushButton>("btnUpdateInfo")->click();
    ASSERT_TRUE(sts[1]->inst.wait_requests(1, test_util::kWait));
    EXPECT_EQ(asked_blocks(sts[1]->inst.snapshot().requests[0]), std::set<int>{});

    // Self-check: the running station is named, the idle one goes to the dialog.
    check_only({running, idle});
    answers.shown.clear();
    DlgSelfCheck *self_check = nullptr;
    answers.answer = [&](QDialog *dlg) {
        if (auto *d = qobject_cast<DlgSelfCheck *>(dlg))
            self_check = d;
        return int(QDialog::Rejected);
    };
    Child<QPushButton>("btnAcqSelfCheck")->click();
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[0].title, QString::fromUtf8("仪器自检提示"));
    EXPECT_EQ(answers.shown[0].text,
              QString::fromUtf8("无法切换仪器%1，请先停止任务！").arg(QString::fromStdString(sts[0]->name)));
    ASSERT_NE(self_check, nullptr);
    EXPECT_EQ(self_check->windowTitle(), QString::fromUtf8("仪器自检"));
    EXPECT_EQ(self_check->GetDevs(), std::vector<CDevPtr>{idle});
    for (const CDevPtr &d : all)
        d->m_checked = 1;
}

TEST_F(WdtMain, PictureWithThreeStations)
{
    const auto sts = Stations({kRunning, kIdle, kLowVolt});
    // The stations of the earlier cases leave the list, as the station manager would take them out.
    CDevMgr *mgr = CDevMgr::Instance();
    QStringList others = mgr->GetDevNames();
    for (const auto &st : sts)
        others.removeAll(QString::fromStdString(st->name));
    mgr->RemoveDevs(others);
    Main()->GetTable()->onRefresh();
    Main()->UpdateStCount();
    ASSERT_EQ(Main()->GetTable()->GetModel()->rowCount(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &st : sts)
                if (Cell(st->name, ModelDevMgr::COL_GPS_LOCK).isEmpty())
                    return false;
            return true;
        },
        kTickBound));
    WaitTicks(1);
    // On a 1280x800 field laptop, less a title bar: the default columns fit without a scroll bar.
    const QSize before = Main()->size();
    Main()->resize(1280, 770);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Main()->GetTable()->horizontalScrollBar()->isVisible());
    const QPixmap shot = Main()->grab();
    Main()->resize(before);
    ASSERT_FALSE(shot.isNull());
    std::unique_ptr<test_util::TempDir> tmp;
    QString dir = qEnvironmentVariable("VEXA_SHOT_DIR");
    if (dir.isEmpty()) {
        tmp = std::make_unique<test_util::TempDir>("vexa_main_shot");
        dir = QString::fromStdString(tmp->dir());
    }
    const QString file = QDir(dir).filePath(QStringLiteral("main_window.png"));
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

// The form is 862 pixels tall; the offscreen screen is 800x600, smaller than a field laptop's.
TEST_F(WdtMain, OpensWithinTheScreen)
{
    const QRect free = Main()->screen()->availableGeometry();
    ASSERT_LT(free.height(), 862);
    EXPECT_TRUE(free.contains(Main()->geometry())) << free.width() << "x" << free.height() << " holds "
                                                  << Main()->width() << "x" << Main()->height() << "+"
                                                  << Main()->x() << "+" << Main()->y();
    // Every button of the right-hand column is inside the window.
    for (const QPushButton *b : Main()->findChildren<QPushButton *>()) {
        if (b->isVisibleTo(Main())) {
            EXPECT_TRUE(Main()->rect().contains(QRect(b->mapTo(Main(), QPoint(0, 0)), b->size())))
                << b->objectName().toStdString();
        }
    }
}

// Last: shut-down.
TEST_F(WdtMain, ZzShutdownEndsTheJobThreads)
{
    s_start->Shutdown();
    EXPECT_EQ(s_start->MainWindow(), nullptr);
    std::istringstream in(test_util::cli_output("thread"));
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.find(" cmd send "), std::string::npos) << line;
        EXPECT_EQ(line.find("  timer "), std::string::npos) << line;
    }
    QDirIterator logs(QString::fromStdString(s_work->path("logger.d")), QDir::Files);
    int files = 0;
    while (logs.hasNext()) {
        const std::string text = test_util::TempDir::read(logs.next().toStdString());
        EXPECT_EQ(text.find("ASSERT INFO"), std::string::npos);
        ++files;
    }
    EXPECT_GE(files, 1);
}

} // namespace
