// Entering the survey methods and stopping tasks from the main window as the program starts it
// (start-up in-process, once, with free discovery ports and a working folder of its own). Three
// simulated stations are found by discovery; the third goes offline once the centre knows its
// configuration. Boxes and dialogs are answered through the modal hook.
#include "app/wdt_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app_start.h"
#include "app_fixture.h"
#include "app/dlg_aviation_survey.h"
#include "core/cmd_catalog.h"
#include "core/config/cfg_xml.h"
#include "core/enter_mode.h"
#include "core/live_acq_station.h"
#include "core/sim_station.h"
#include "core/station/dev_mgr.h"
#include "methods/csamt/dlg_csamt_main.h"
#include "methods/kel/dlg_kel_main.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "processing/result.h"
#include "sim/sim_acq.h"
#include "sim/sim_info.h"
#include "test_util.h"
#include "ui/qt_print.h"
#include "ui/ui_modal.h"

namespace {

using core_test::DiscoveredStation;

const int kBound = int(test_util::kWait.count());
constexpr int kOffline = 2;

// What a station reports: method, job state, board and DSP type.
struct Status {
    int32_t method;
    uint8_t job_state;
    uint32_t board;
    uint32_t dsp;
};
// MT on the 1 kHz board with DSP type 2: what the MT object runs on.
const Status kInMt = {GEO_MT, 0, 0, 2};
const Status kSipIdle = {GEO_SIP, 0, 1, 1};
const Status kCsamtBusy = {GEO_CSAMT, 2, 1, 0};

// A message box or dialog as it opened.
struct Shown {
    QString title;
    QString text;          // message boxes only
    bool is_box;
    bool wait_cursor;      // the wait cursor was still up
    QString dlg_class;     // dialogs only
    std::vector<std::string> devs;  // the stations a method dialog was given
};

class Answers {
public:
    // The button the question (Yes / No) and the stop box (OK / Cancel) are answered with.
    int question = QMessageBox::Yes;
    int stop = QMessageBox::Ok;
    std::vector<Shown> shown;
    // Sees each message box before it is answered.
    std::function<void(QMessageBox *)> on_box;
    // Works a dialog (a method's, or a file dialog it opens) before it is rejected, as an operator would.
    std::function<void(QDialog *)> on_dialog;

    Answers()
    {
        UiSetModalHook([this](QDialog *dlg) { return Answer(dlg); });
    }
    ~Answers() { UiSetModalHook(nullptr); }

    std::vector<Shown> Boxes() const
    {
        std::vector<Shown> out;
        for (const Shown &s : shown)
            if (s.is_box)
                out.push_back(s);
        return out;
    }
    std::vector<Shown> Dialogs() const
    {
        std::vector<Shown> out;
        for (const Shown &s : shown)
            if (!s.is_box)
                out.push_back(s);
        return out;
    }

private:
    int Answer(QDialog *dlg)
    {
        Shown s;
        s.title = dlg->windowTitle();
        s.wait_cursor = QApplication::overrideCursor() != nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(dlg)) {
            s.is_box = true;
            s.text = box->text();
            shown.push_back(s);
            if (on_box)
                on_box(box);
            // By their buttons, which do not change with the language.
            if (box->standardButtons() & QMessageBox::Yes)
                return question;
            if (box->standardButtons() & QMessageBox::Cancel)
                return stop;
            return QMessageBox::Ok;
        }
        s.is_box = false;
        s.dlg_class = QString::fromLatin1(dlg->metaObject()->className());
        if (auto *kel = qobject_cast<DlgKelMain *>(dlg))
            for (const CDevPtr &d : kel->GetDevList())
                s.devs.push_back(d->m_name);
        if (auto *avi = qobject_cast<DlgAviationSurvey *>(dlg))
            for (const CDevPtr &d : avi->GetDevs())
                s.devs.push_back(d->m_name);
        shown.push_back(s);
        if (on_dialog)
            on_dialog(dlg);
        return QDialog::Rejected;
    }
};

class WdtMainEnter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_work = new test_util::TempDir("vexa_wdt_main_enter");
        s_work->write("cfg_center.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configs/>\n");
        // No radio module: nothing to scan.
        setenv("VEXA_RADIO_PORT", s_work->path("no-radio").c_str(), 1);
        core_test::inject_loopback_adapter();
        s_ports = core_test::DiscoveryPorts::free();
        s_start = new CAppStartup(app_test::StartOptions(s_ports, "vexa_test_wdt_main_enter", s_work->dir()));
        ASSERT_EQ(s_start->Start(qApp, QStringLiteral("zh_CN")), 0);
        for (int i = 0; i < 3; ++i) {
            s_sts.push_back(new DiscoveredStation("enter", s_ports));
            s_acq.push_back(new sim::AcqStation(s_sts.back()->inst));
            sim::CfgBlock cfg;
            cfg.board_mask = 3;
            cfg.method_mask = 0x0F;
            sim::InfoReply base;
            base.blocks[sim::kInfoTagCfg] = cfg.bytes();
            s_acq.back()->set_info(base);
            s_acq.back()->set_param_codes(CMD_CODE_SIP_SET_PARAM, CMD_CODE_SIP_GET_PARAM);
        }
        // Every station in the table and built; then the third goes offline.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                for (DiscoveredStation *st : s_sts) {
                    const CDevPtr dev = CDevMgr::Instance()->FindDev(QString::fromStdString(st->name));
                    if (!dev || !dev->IsBuilt())
                        return false;
                }
                return true;
            },
            kBound));
        s_sts[kOffline]->inst.stop();
        ASSERT_TRUE(QTest::qWaitFor([] { return !Dev(kOffline)->IsOnline(); }, kBound));
    }
    static void TearDownTestSuite()
    {
        delete s_start;
        s_start = nullptr;
        for (sim::AcqStation *a : s_acq)
            delete a;
        for (DiscoveredStation *st : s_sts)
            delete st;
        s_acq.clear();
        s_sts.clear();
        delete s_work;
        s_work = nullptr;
    }
    void SetUp() override
    {
        for (int i = 0; i < kOffline; ++i) {
            s_acq[size_t(i)]->set_switch(sim::SwitchScript());
            s_sts[size_t(i)]->inst.clear_record();
        }
    }

    static CWdtMain *Main() { return s_start->MainWindow(); }
    static CDevPtr Dev(int i) { return CDevMgr::Instance()->FindDev(QString::fromStdString(s_sts[size_t(i)]->name)); }
    static std::string Name(int i) { return s_sts[size_t(i)]->name; }
    static sim::Instrument &Inst(int i) { return s_sts[size_t(i)]->inst; }

    // Station i reports the status, and the centre has seen it.
    static void Report(int i, const Status &s)
    {
        sim::StatusBlock b;
        b.method = s.method;
        b.job_state = s.job_state;
        b.board = s.board;
        b.dsp = s.dsp;
        s_acq[size_t(i)]->set_status(b);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const DevStatus st = Dev(i)->m_info->GetStatus();
                return st.Method() == s.method && st.JobState() == s.job_state && st.BoardType() == s.board &&
                       st.DspType() == s.dsp && Dev(i)->GetGeoType() == s.method;
            },
            kBound))
            << Name(i);
    }
    // Ticks exactly the stations given.
    static void Check(const std::set<int> &which)
    {
        std::vector<CDevPtr> all;
        CDevMgr::Instance()->GetDevs(all);
        for (const CDevPtr &d : all)
            d->m_checked = 0;
        for (int i : which)
            Dev(i)->m_checked = 1;
    }
    static std::vector<sim::Request> Requests(int i, uint8_t code)
    {
        std::vector<sim::Request> out;
        for (const sim::Request &r : Inst(i).snapshot().requests)
            if (r.frame.code == code)
                out.push_back(r);
        return out;
    }
    static void Click(const char *button)
    {
        if (std::string(button) == "on_btnAviAMT_clicked") {
            // Hidden in the window: the slot is called directly.
            ASSERT_TRUE(QMetaObject::invokeMethod(Main(), button, Qt::DirectConnection));
            return;
        }
        auto *b = Main()->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    static QString Devs() { return GetCfgCenter()->GetString(QString::fromLatin1(CFG_KEY_DEVS), QString()); }
    // The periodic get info runs again: station 0 gets one asking for blocks 0, 1 and 3.
    static void ExpectPollingResumed()
    {
        EXPECT_TRUE(Main()->IsPollingInfo());
        Inst(0).clear_record();
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                for (const sim::Request &r : core_test::info_requests(Inst(0)))
                    if (core_test::asked_blocks(r) == std::set<int>{0, 1, 3})
                        return true;
                return false;
            },
            kBound));
    }

    static inline test_util::TempDir *s_work = nullptr;
    static inline core_test::DiscoveryPorts s_ports;
    static inline CAppStartup *s_start = nullptr;
    static inline std::vector<DiscoveredStation *> s_sts;
    static inline std::vector<sim::AcqStation *> s_acq;
};

TEST_F(WdtMainEnter, EntriesOfTheMultiStationMethods)
{
    const QString kSwitchTitle = QString::fromUtf8("模式切换提示");
    const QString kEnterTitle = QString::fromUtf8("模式进入提示");
    auto question = [](int n) { return QString::fromUtf8("有%1台仪器无法进入测量模式，是否继续进入？").arg(n); };
    struct Row {
        const char *what;
        const char *slot;
        Status st0, st1;
        int answer;                       // to the question
        std::vector<QString> boxes;       // titles then texts, in order
        std::vector<QString> texts;
        const char *dialog;               // the method dialog that opens, or none
        std::vector<int> entered;
        std::vector<int> switched;        // stations that get 50
        int8_t dsp_tag;                   // tag 2 of the 50s
    };
    const Row rows[] = {
        {"two enter, the offline one stays out; Yes", "btnAcqKEL", kInMt, kSipIdle, QMessageBox::Yes,
         {kEnterTitle}, {question(1)}, "DlgKelMain", {0, 1}, {1}, 2},
        {"No opens nothing and leaves Devs", "btnAcqKEL", kInMt, kSipIdle, QMessageBox::No,
         {kEnterTitle}, {question(1)}, nullptr, {}, {1}, 2},
        {"a station busy in another method gets the busy box", "btnAcqKEL", kInMt, kCsamtBusy, QMessageBox::Yes,
         {kSwitchTitle, kEnterTitle},
         {QString::fromUtf8("无法切换仪器%1，请先停止任务！").arg(QString::fromStdString(Name(1))), question(2)},
         "DlgKelMain", {0}, {}, 0},
        {"the aviation survey sends 3 as tag 2", "on_btnAviAMT_clicked", kInMt, kSipIdle, QMessageBox::Yes,
         {kEnterTitle}, {question(1)}, "DlgAviationSurvey", {0, 1}, {0, 1}, SWITCH_BOARD_DSP_AVIATION},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Report(0, row.st0);
        Report(1, row.st1);
        Check({0, 1, kOffline});
        GetCfgCenter()->SaveString(QString::fromLatin1(CFG_KEY_DEVS), QStringLiteral("before"));
        Inst(0).clear_record();
        Inst(1).clear_record();
        Answers answers;
        answers.question = row.answer;
        Click(row.slot);

        const std::vector<Shown> boxes = answers.Boxes();
        ASSERT_EQ(boxes.size(), row.boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].title, row.boxes[i]);
            EXPECT_EQ(boxes[i].text, row.texts[i]);
            EXPECT_FALSE(boxes[i].wait_cursor) << "boxes come after the wait cursor";
        }
        const std::vector<Shown> dialogs = answers.Dialogs();
        // In the order of the table, which is the order the stations were found in.
        std::vector<std::string> names;
        std::vector<CDevPtr> listed;
        CDevMgr::Instance()->GetDevs(listed);
        for (const CDevPtr &d : listed)
            for (int i : row.entered)
                if (d->m_name == Name(i))
                    names.push_back(d->m_name);
        if (row.dialog) {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].dlg_class, QString::fromLatin1(row.dialog));
            EXPECT_EQ(dialogs[0].devs, names);
            QStringList joined;
            for (const std::string &n : names)
                joined << QString::fromStdString(n);
            EXPECT_EQ(Devs().toStdString(), joined.join(QLatin1Char(',')).toStdString());
        } else {
            EXPECT_TRUE(dialogs.empty());
            EXPECT_EQ(Devs().toStdString(), "before");
        }
        for (int i = 0; i < 2; ++i) {
            const auto sent = Requests(i, CMD_CODE_SWITCH_BOARD);
            const bool switched = std::count(row.switched.begin(), row.switched.end(), i) > 0;
            EXPECT_EQ(sent.size(), size_t(switched)) << Name(i);
            if (switched && !sent.empty()) {
                ASSERT_NE(sent[0].frame.find(SWITCH_BOARD_TAG_DSP), nullptr);
                EXPECT_EQ(int8_t(sent[0].frame.find(SWITCH_BOARD_TAG_DSP)->as_u8()), row.dsp_tag);
            }
        }
        // A station that entered without a switch is still polled for its task state.
        bool polled = false;
        for (const sim::Request &r : core_test::info_requests(Inst(0)))
            polled = polled || core_test::asked_blocks(r) == std::set<int>{3};
        EXPECT_TRUE(polled);
        EXPECT_TRUE(Main()->IsPollingInfo());
    }
    ExpectPollingResumed();
}

TEST_F(WdtMainEnter, NoStationChecked)
{
    for (const char *slot : {"btnAcqSIP", "btnAcqKEL", "btnAcqAMT", "btnAcqCSAMT", "on_btnAviAMT_clicked"}) {
        SCOPED_TRACE(slot);
        Check({});
        Answers answers;
        Click(slot);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].title, QString::fromUtf8("模式切换提示"));
        EXPECT_EQ(answers.shown[0].text, QString::fromUtf8("无选中的设备！"));
        EXPECT_TRUE(Main()->IsPollingInfo());
    }
    ExpectPollingResumed();
}

TEST_F(WdtMainEnter, SingleStationEntry)
{
    const QString one = QString::fromUtf8("请选择一台设备！");
    struct Row {
        const char *what;
        std::set<int> checked;
        Status st0;
        QString text;          // of the one box, or empty
        bool enters;
    } rows[] = {
        {"none checked", {}, kInMt, one, false},
        {"two checked", {0, 1}, kInMt, one, false},
        {"one busy in another method", {0}, kCsamtBusy,
         QString::fromUtf8("无法切换仪器%1，请先停止任务！").arg(QString::fromStdString(Name(0))), false},
        {"one idle station", {0}, kInMt, QString(), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Report(0, row.st0);
        Check(row.checked);
        Answers answers;
        Click("btnAcqDAX");
        const std::vector<Shown> boxes = answers.Boxes();
        if (row.text.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, QString::fromUtf8("模式切换提示"));
            EXPECT_EQ(boxes[0].text, row.text);
            EXPECT_FALSE(boxes[0].wait_cursor) << "the cursor is restored before the box";
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        const std::vector<Shown> dialogs = answers.Dialogs();
        ASSERT_EQ(dialogs.size(), size_t(row.enters));
        if (row.enters) {
            EXPECT_EQ(dialogs[0].dlg_class, QStringLiteral("DlgDaxMain"));
            ASSERT_EQ(Main()->GetMeasDax()->GetGeoAcqCnt(), 1);
            EXPECT_EQ(Main()->GetMeasDax()->GetGeoAcq(0).get(), Dev(0)->GetGeoAcq(GEO_SIP).get());
            EXPECT_EQ(Devs().toStdString(), Name(0));
        }
    }
}

TEST_F(WdtMainEnter, LateSwitchEndsWithTheNewMethodsObjectInTheMeasurement)
{
    Report(1, kInMt);
    sim::SwitchScript late;
    late.apply_ms = 1200;
    late.busy_ms = 300;
    s_acq[1]->set_switch(late);
    Check({1});
    Answers answers;
    Click("btnAcqSIP");
    ASSERT_EQ(answers.Dialogs().size(), 1u);
    EXPECT_EQ(Requests(1, CMD_CODE_SWITCH_BOARD).size(), 1u);
    CGeoMeasSip *meas = Main()->GetMeasSip();
    ASSERT_EQ(meas->GetGeoAcqCnt(), 1);
    EXPECT_EQ(meas->GetGeoAcq(0).get(), Dev(1)->GetGeoAcq(GEO_SIP).get());
    EXPECT_EQ(Dev(1)->GetGeoType(), GEO_SIP);
    EXPECT_FALSE(Dev(1)->IsSwitching());
}

TEST_F(WdtMainEnter, ArraySipRecomputesOnlyForAnotherSetOfStations)
{
    // The results are laid out again only when they are recomputed: a frequency written into the
    // per-harmonic result stays until then.
    CGeoMeasSip *meas = Main()->GetMeasSip();
    meas->SetSingleFreq(1);
    auto enter = [&](const std::set<int> &which) {
        Check(which);
        Answers answers;
        Click("btnAcqSIP");
        ASSERT_EQ(answers.Dialogs().size(), 1u);
        EXPECT_EQ(answers.Dialogs()[0].dlg_class, QStringLiteral("DlgSipMain"));
    };
    Report(0, kSipIdle);
    Report(1, kSipIdle);
    enter({0, 1});
    ASSERT_GT(meas->GetResult()->GetHarmNum(), 0);
    constexpr float kMark = 12345.0f;
    meas->GetResult()->SetFreq(0, 0, kMark);
    enter({0, 1});
    EXPECT_EQ(meas->GetResult()->GetFreq(0, 0), kMark) << "same stations: not recomputed";
    enter({0});
    EXPECT_NE(meas->GetResult()->GetFreq(0, 0), kMark) << "another set: recomputed";
    meas->SetSingleFreq(0);
}

// The question before a method entry and the stop question as the operator sees them, in Chinese and
// in English: every text shown whole, the English ones with no Chinese left; a picture of each.
TEST_F(WdtMainEnter, BoxesReadableInBothLanguages)
{
    Report(0, kInMt);
    Report(1, kSipIdle);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        app_test::English en(english);
        Answers answers;
        answers.question = QMessageBox::No;
        answers.stop = QMessageBox::Cancel;
        answers.on_box = [&](QMessageBox *box) {
            app_test::ExpectReadableShown(box, english,
                                          QStringLiteral("box_%1_%2.png")
                                              .arg(answers.shown.size())
                                              .arg(english ? QStringLiteral("en") : QStringLiteral("zh")));
        };
        Check({0, 1, kOffline});
        Click("btnAcqKEL");
        Check({0, 1});
        Click("btnStopTask");
        const std::vector<Shown> boxes = answers.Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        if (english) {
            EXPECT_EQ(boxes[0].title, QStringLiteral("Entering the method"));
            EXPECT_EQ(boxes[0].text, QStringLiteral("1 instrument(s) cannot enter the measurement mode. Go on without them?"));
            EXPECT_EQ(boxes[1].title, QStringLiteral("Stop task"));
            EXPECT_EQ(boxes[1].text, QStringLiteral("2 instrument(s) selected. Stop their tasks?"));
        }
        EXPECT_TRUE(answers.Dialogs().empty()) << "No and Cancel: nothing opens";
    }
    ExpectPollingResumed();
}

TEST_F(WdtMainEnter, StopTask)
{
    struct Row {
        const char *what;
        std::set<int> checked;
        int answer;
        std::vector<int> stopped;
    } rows[] = {
        {"Cancel sends nothing", {0, 1}, QMessageBox::Cancel, {}},
        {"none checked still asks", {}, QMessageBox::Ok, {}},
        {"OK stops every checked station, the offline one failing at once and told", {0, 1, kOffline},
         QMessageBox::Ok, {0, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Report(0, {GEO_SIP, 2, 1, 1});
        Report(1, {GEO_CSAMT, 2, 1, 0});
        Check(row.checked);
        Inst(0).clear_record();
        Inst(1).clear_record();
        Answers answers;
        answers.stop = row.answer;
        QElapsedTimer took;
        took.start();
        Click("btnStopTask");
        EXPECT_LT(took.elapsed(), 20000) << "no stop waits for an overtime";
        const bool offline = row.answer == QMessageBox::Ok && row.checked.count(kOffline) > 0;
        ASSERT_EQ(answers.shown.size(), offline ? 2u : 1u);
        EXPECT_EQ(answers.shown[0].title, QString::fromUtf8("停止任务提示"));
        EXPECT_EQ(answers.shown[0].text,
                  QString::fromUtf8("选中%1台仪器，确认停止所选仪器的任务？").arg(row.checked.size()));
        if (offline) {
            // Only the station that could not be stopped is named.
            EXPECT_EQ(answers.shown[1].title, QString::fromUtf8("停止任务提示"));
            EXPECT_TRUE(answers.shown[1].text.contains(QString::fromStdString(Name(kOffline))))
                << answers.shown[1].text.toStdString();
            EXPECT_FALSE(answers.shown[1].text.contains(QString::fromStdString(Name(0))));
            EXPECT_FALSE(answers.shown[1].text.contains(QString::fromStdString(Name(1))));
        }
        for (int i = 0; i < 2; ++i) {
            const bool stopped = std::count(row.stopped.begin(), row.stopped.end(), i) > 0;
            EXPECT_EQ(Requests(i, CMD_CODE_TASK_STOP).size(), size_t(stopped)) << Name(i);
            if (stopped) {
                EXPECT_EQ(s_acq[size_t(i)]->status().job_state, sim::kJobIdle);
            }
        }
    }
}

// The array SIP dialog over the two stations as the operator drives it: the page typed for a
// three-harmonic square wave at 5 A.
void TypeSipPage(DlgSipMain *dlg)
{
    auto *wave = dlg->findChild<QComboBox *>(QStringLiteral("cmbSigType"));
    ASSERT_NE(wave, nullptr);
    const int i = wave->findText(QString::fromUtf8("三阶方波"));
    ASSERT_GE(i, 0);
    wave->setCurrentIndex(i);
    dlg->findChild<QRadioButton *>(QStringLiteral("rdCurrValue"))->click();
    auto *amps = dlg->findChild<QLineEdit *>(QStringLiteral("edtCurrValue"));
    ASSERT_NE(amps, nullptr);
    amps->selectAll();
    QTest::keyClick(amps, Qt::Key_Backspace);
    QTest::keyClicks(amps, QStringLiteral("5"));
}

// An array SIP survey started from its dialog, the dialog left by Escape while both stations acquire,
// then "Array SIP" pressed again with the same stations: the dialog opens over the running survey
// (no switch, no poll until idle, nothing set or started), shows it running, holds the results
// measured before the close and goes on measuring; its Stop stops both and offers the save.
TEST_F(WdtMainEnter, ArraySipReopensOverItsRunningSurvey)
{
    for (int i = 0; i < 2; ++i) {
        s_acq[size_t(i)]->set_start_task(CMD_CODE_SIP_START, sim::kTaskAcq);
        Report(i, kSipIdle);
    }
    Check({0, 1});
    CGeoMeasSip *meas = Main()->GetMeasSip();
    // Both stations hold blocks of the same spectra on every channel, three harmonics each.
    auto HoldSpectra = [](int blocks) {
        sim::SpectScript sp;
        sp.harm_num = 3;
        sp.blocks = blocks;
        sp.ch_mask = 0x3F;
        sp.same_every_block = true;
        sp.amp.assign(6 * 3, 1e-3);
        for (int i = 0; i < 2; ++i)
            s_acq[size_t(i)]->set_spect(sp);
    };
    auto item = [&] { return meas->GetResult()->GetResItem(0, 0, 0); };
    auto counted = [&] { return meas->GetResult()->GetChNum() > 0 ? item().stat[RES_APP_PH].count : -1; };
    // The dialog's own tick, until the first channel's point has taken n blocks; each station's
    // state asked first, as the window's periodic poll does, so a loaded machine does not wait on it.
    auto tick_until = [&](DlgSipMain *dlg, int n) {
        QElapsedTimer t;
        t.start();
        while (counted() < n && t.elapsed() < 2 * kBound) {
            for (int i = 0; i < 2; ++i)
                core_test::ask_info(Dev(i));
            dlg->onTimer1S();
            QTest::qWait(200);
        }
        return counted() == n;
    };
    auto button = [](QDialog *dlg, const char *name) {
        return dlg->findChild<QPushButton *>(QString::fromLatin1(name));
    };
    ResItem measured{};
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            TypeSipPage(dlg);
            button(dlg, "btnStartAcqSip")->click();
            ASSERT_TRUE(meas->HasBusyDev());
            HoldSpectra(2);
            EXPECT_TRUE(tick_until(dlg, 2));
            measured = item();
            QTest::keyClick(dlg, Qt::Key_Escape);
            EXPECT_FALSE(dlg->isVisible());
        };
        Click("btnAcqSIP");
        ASSERT_EQ(answers.Dialogs().size(), 1u);
    }
    ASSERT_EQ(measured.stat[RES_APP_PH].count, 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(Dev(i)->IsTaskIdle()) << Name(i);
        ASSERT_FALSE(Dev(i)->GetGeoAcq(GEO_SIP)->GetSpectPoll()) << "the close turned polling off";
        Inst(i).clear_record();
    }

    QElapsedTimer took;
    took.start();
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            if (!dlg)
                return;  // the save offer after the stop
            // Polling the running stations until idle would take 16 polls of 500 ms.
            EXPECT_LT(took.elapsed(), 7000) << "the entry polled the running stations until idle";
            dlg->show();
            EXPECT_FALSE(button(dlg, "btnStartAcqSip")->isEnabled());
            EXPECT_FALSE(button(dlg, "btnStartAcqGroudR")->isEnabled());
            EXPECT_TRUE(button(dlg, "btnStopAcq")->isEnabled());
            EXPECT_EQ(item().stat[RES_APP_PH].count, measured.stat[RES_APP_PH].count);
            EXPECT_EQ(item().stat[RES_APP_PH].value, measured.stat[RES_APP_PH].value);
            HoldSpectra(4);
            EXPECT_TRUE(tick_until(dlg, 4)) << "the results go on in the reopened dialog";
            button(dlg, "btnStopAcq")->click();
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(Dev(i)->IsTaskIdle()) << Name(i);
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        const std::vector<Shown> dialogs = answers.Dialogs();
        ASSERT_EQ(dialogs.size(), 2u) << "the dialog over the running survey, then the save offer";
        EXPECT_EQ(dialogs[0].dlg_class, QStringLiteral("DlgSipMain"));
        EXPECT_EQ(dialogs[1].dlg_class, QStringLiteral("QFileDialog"));
        EXPECT_TRUE(answers.Boxes().empty());
    }
    for (int i = 0; i < 2; ++i) {
        for (uint8_t code : {uint8_t(CMD_CODE_SWITCH_BOARD), uint8_t(CMD_CODE_SIP_SET_PARAM), uint8_t(CMD_CODE_SIP_START)})
            EXPECT_EQ(Requests(i, code).size(), 0u) << Name(i) << " code " << int(code);
        EXPECT_EQ(Requests(i, CMD_CODE_TASK_STOP).size(), 1u) << Name(i);
    }
    HoldSpectra(0);
}

// No checked station can enter: a box names each and why, whatever the method; the stations busy
// with another method keep their own box.
TEST_F(WdtMainEnter, NoStationEntersSaysWhichAndWhy)
{
    const QString offline = QString::fromUtf8("仪器%1：离线").arg(QString::fromStdString(Name(kOffline)));
    for (const char *slot : {"btnAcqSIP", "btnAcqCSAMT", "btnAcqKEL", "btnAcqDAX"}) {
        SCOPED_TRACE(slot);
        Check({kOffline});
        Answers answers;
        Click(slot);
        const std::vector<Shown> boxes = answers.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QString::fromUtf8("模式切换提示"));
        EXPECT_EQ(boxes[0].text, QString::fromUtf8("没有仪器能进入测量模式：\n") + offline);
        EXPECT_FALSE(boxes[0].wait_cursor);
        EXPECT_TRUE(answers.Dialogs().empty());
    }
    // Busy in another method and offline: the busy box, then the other one.
    Report(0, kCsamtBusy);
    Check({0, kOffline});
    Answers answers;
    Click("btnAcqSIP");
    const std::vector<Shown> boxes = answers.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("无法切换仪器%1，请先停止任务！").arg(QString::fromStdString(Name(0))));
    EXPECT_EQ(boxes[1].text, QString::fromUtf8("没有仪器能进入测量模式：\n") + offline);
    Report(0, kInMt);
}

}  // namespace
