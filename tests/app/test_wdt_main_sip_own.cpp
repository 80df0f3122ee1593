// The array SIP survey and the single-station measurement over stations they share, driven from the
// main window with the dialogs' own buttons: each one's saved files and common-results page hold its
// own runs only, also for a survey that a centre killed while it acquired left running and the
// centre started again reopened. Three simulated survey stations; the first centre runs in a process
// of its own (this program again, its child test selected) so that it can be killed.
#include "app/wdt_main.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_start.h"
#include "app_fixture.h"
#include "core/live_acq_station.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/model_comm_res.h"
#include "core/sim_station.h"
#include "core/station/dev_mgr.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "methods/sip/wdt_sip_res.h"
#include "processing/format_srs.h"
#include "processing/result.h"
#include "sim/sim_acq.h"
#include "sim/sim_info.h"
#include "sim/sim_survey.h"
#include "test_util.h"
#include "ui/ui_modal.h"
#include "views/wdt_comm_res.h"

namespace {

using core_test::DiscoveredStation;

const int kBound = int(test_util::kWait.count());
constexpr int kStations = 3;
constexpr int kShared = 2;  // "SIP-3": the station the single-station runs take
const char *const kChildEnv = "VEXA_SIP_OWN_CHILD";

// Answers every box (Yes, else OK) and the save dialogs with the paths queued; a method dialog is
// worked by on_dialog and then rejected.
class Answers {
public:
    std::vector<std::string> paths;
    std::vector<QString> boxes;
    std::function<void(QDialog *)> on_dialog;
    Answers()
    {
        UiSetModalHook([this](QDialog *dlg) { return Answer(dlg); });
    }
    ~Answers() { UiSetModalHook(nullptr); }

private:
    int Answer(QDialog *dlg)
    {
        if (auto *box = qobject_cast<QMessageBox *>(dlg)) {
            boxes.push_back(box->text());
            return (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        }
        if (auto *fd = qobject_cast<QFileDialog *>(dlg)) {
            if (paths.empty())
                return QDialog::Rejected;
            fd->selectFile(QString::fromStdString(paths.front()));
            paths.erase(paths.begin());
            return QDialog::Accepted;
        }
        if (on_dialog)
            on_dialog(dlg);
        return QDialog::Rejected;
    }
};

sim::SipParams StationParams(int i)
{
    sim::SipParams p;
    p.waveform = SIP_WAVE_SQUARE;
    p.harm_num = 3;
    p.base_freq = 0.25f;
    p.first_pole = 0.0f;
    p.vd2ab = 0.0f;
    p.ch_type = {1, 1, 0, 0, 0, 0};
    for (int c = 0; c < 6; ++c)
        p.site_no[size_t(c)] = int16_t(2 * i + c);
    return p;
}

QPushButton *Button(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(QString::fromLatin1(name));
}

// The results page's "Save results" (the common-results page has a save button of the same name).
QPushButton *SaveResults(QWidget *dlg)
{
    auto *page = dlg->findChild<WdtSipRes *>();
    return page ? Button(page, "btnSaveToFile") : nullptr;
}

// Every entry of v is s, and there is one.
bool All(const std::vector<QString> &v, const QString &s)
{
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](const QString &e) { return e == s; });
}
bool All(const std::vector<float> &v, float x)
{
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](float e) { return e == x; });
}

// What an SRS file holds of station idx_dev: its valid voltage items, and per result channel its
// ground resistance (-1 when the file says none).
struct SrsOf {
    int items = 0;
    std::vector<float> ground;
};
SrsOf ReadSrs(const std::string &path, int idx_dev)
{
    SrsOf out;
    FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return out;
    CFormatSRS srs;
    EXPECT_TRUE(srs.Read(f)) << path;
    std::fclose(f);
    for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
        if (srs.m_res.GetChInfo(r).idx_dev != idx_dev)
            continue;
        for (int h = 0; h < srs.m_spect_volt.DoGetBuffHarmNum(); ++h)
            for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
                out.items += srs.m_spect_volt.DoGetItemOf(r, 0, h, b).m_valid ? 1 : 0;
        if (size_t(r) < srs.m_groud_r.size())
            out.ground.push_back(srs.m_valid_groud_r[size_t(r)] ? srs.m_groud_r[size_t(r)] : -1.0f);
    }
    return out;
}

// The first centre, as its child process runs it: the array survey started over the three stations
// from its dialog, then it stays until it is killed.
TEST(SipOwnCentre, FirstCentreStartsTheSurvey)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipOwn as the centre it kills";
    const QStringList ports = qEnvironmentVariable(kChildEnv).split(QLatin1Char(','));
    ASSERT_EQ(ports.size(), 4);
    core_test::DiscoveryPorts p;
    p.bc = uint16_t(ports[0].toUInt());
    p.reply = uint16_t(ports[1].toUInt());
    p.dev = uint16_t(ports[2].toUInt());
    core_test::inject_loopback_adapter();
    CAppStartup start(app_test::StartOptions(p, "vexa_test_sip_own_first", ports[3].toStdString()));
    ASSERT_EQ(start.Start(qApp, QStringLiteral("zh_CN")), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            std::vector<CDevPtr> all;
            CDevMgr::Instance()->GetDevs(all);
            int built = 0;
            for (const CDevPtr &d : all)
                built += d->IsBuilt() ? 1 : 0;
            return built == kStations;
        },
        kBound));
    std::vector<CDevPtr> all;
    CDevMgr::Instance()->GetDevs(all);
    for (const CDevPtr &d : all)
        d->m_checked = 1;
    Answers answers;
    answers.on_dialog = [](QDialog *d) {
        auto *dlg = qobject_cast<DlgSipMain *>(d);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        Button(dlg, "btnStartAcqSip")->click();
        std::printf("started\n");
        std::fflush(stdout);
        for (;;)
            QTest::qWait(100);
    };
    start.MainWindow()->findChild<QPushButton *>(QStringLiteral("btnAcqSIP"))->click();
}

class WdtMainSipOwn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_work = new test_util::TempDir("vexa_wdt_main_sip_own");
        s_work->write("cfg_center.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configs/>\n");
        s_first = new test_util::TempDir("vexa_wdt_main_sip_own_first");
        s_first->write("cfg_center.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configs/>\n");
        setenv("VEXA_RADIO_PORT", s_work->path("no-radio").c_str(), 1);
        core_test::inject_loopback_adapter();
        s_ports = core_test::DiscoveryPorts::free();
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        timing.ground_res_ms = 300;
        timing.self_potential_ms = 300;
        for (int i = 0; i < kStations; ++i) {
            s_sts.push_back(new DiscoveredStation("own", s_ports));
            s_acq.push_back(new sim::AcqStation(s_sts.back()->inst));
            sim::CfgBlock cfg;
            cfg.board_mask = 3;
            cfg.method_mask = 0x0F;
            sim::InfoReply base;
            base.blocks[sim::kInfoTagCfg] = cfg.bytes();
            s_acq.back()->set_info(base);
            sim::serve_sip(*s_acq.back(), StationParams(i));
            sim::survey_sip(*s_acq.back(), timing, sim::SipGround{});
            sim::StatusBlock b = s_acq.back()->status();
            b.method = GEO_SIP;
            b.board = 1;
            b.dsp = 1;
            s_acq.back()->set_status(b);
        }

        // The first centre starts the survey and is killed while the stations acquire.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), QStringLiteral("%1,%2,%3,%4")
                                                       .arg(s_ports.bc)
                                                       .arg(s_ports.reply)
                                                       .arg(s_ports.dev)
                                                       .arg(QString::fromStdString(s_first->dir())));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SipOwnCentre.FirstCentreStartsTheSurvey")});
        ASSERT_TRUE(child.waitForStarted(kBound));
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(50);
                said += child.readAllStandardOutput();
                return said.contains("started\n") || child.state() == QProcess::NotRunning;
            },
            2 * kBound))
            << said.toStdString();
        ASSERT_TRUE(said.contains("started\n")) << said.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([] { return s_acq[0]->spect().blocks >= 2; }, kBound));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(kBound));
        for (int i = 0; i < kStations; ++i)
            ASSERT_EQ(s_acq[size_t(i)]->status().job_state, sim::kJobRunning) << "the survey goes on";

        // The centre started again.
        s_start = new CAppStartup(app_test::StartOptions(s_ports, "vexa_test_wdt_main_sip_own", s_work->dir()));
        ASSERT_EQ(s_start->Start(qApp, QStringLiteral("zh_CN")), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                for (int i = 0; i < kStations; ++i) {
                    const CDevPtr dev = Dev(i);
                    if (!dev || !dev->IsBuilt())
                        return false;
                }
                return true;
            },
            kBound));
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
        delete s_first;
        s_work = s_first = nullptr;
    }

    static CWdtMain *Main() { return s_start->MainWindow(); }
    static CDevPtr Dev(int i) { return CDevMgr::Instance()->FindDev(QString::fromStdString(s_sts[size_t(i)]->name)); }
    static void Check(const std::set<int> &which)
    {
        std::vector<CDevPtr> all;
        CDevMgr::Instance()->GetDevs(all);
        for (const CDevPtr &d : all)
            d->m_checked = 0;
        for (int i : which)
            Dev(i)->m_checked = 1;
    }
    static void Click(const char *button)
    {
        auto *b = Main()->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    // The dialog's own tick, each station's state asked first as the window's poll does, until pred.
    template <class Dlg>
    static bool TickUntil(Dlg *dlg, const std::function<bool()> &pred)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < kBound) {
            for (int i = 0; i < kStations; ++i)
                core_test::ask_info(Dev(i));
            dlg->onTimer1S();
            QTest::qWait(100);
        }
        return pred();
    }
    // Every point of meas's result computed from at least one block.
    static bool Filled(CGeoMeasSip *meas)
    {
        CResult *res = meas->GetResult();
        for (int ch = 0; ch < res->GetChNum(); ++ch)
            for (int h = 0; h < res->GetHarmNum(); ++h)
                if (res->GetResItem(ch, 0, h).stat[RES_APP].count < 1)
                    return false;
        return res->GetChNum() > 0;
    }
    // The ground column of the dialog's common-results page, row by row for station name.
    static std::vector<QString> PageGround(QDialog *dlg, const std::string &name)
    {
        return PageColumn(dlg, name, CModelCommRes::COL_GROUND);
    }
    static std::vector<QString> PageColumn(QDialog *dlg, const std::string &name, int col)
    {
        std::vector<QString> out;
        auto *page = dlg->findChild<CWdtCommRes *>();
        auto *view = page ? page->findChild<QTableView *>() : nullptr;
        EXPECT_NE(view, nullptr);
        if (!view)
            return out;
        QAbstractItemModel *m = view->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->data(m->index(r, CModelCommRes::COL_CH)).toString().startsWith(QString::fromStdString(name)))
                out.push_back(m->data(m->index(r, col)).toString());
        }
        return out;
    }
    // A ground-resistance run of the station i ends with these values on every channel.
    static void GroundScript(int i, float ohms)
    {
        sim::StartScript gr;
        gr.tasks = {sim::kTaskGroundRes};
        gr.run_ms = 300;
        gr.ends_with_res = true;
        gr.res.ground_mask = 0x3F;
        gr.res.ground.fill(ohms);
        s_acq[size_t(i)]->set_start_script(sim::kCodeStartGroundRes, gr);
    }

    static inline test_util::TempDir *s_work = nullptr;
    static inline test_util::TempDir *s_first = nullptr;
    static inline core_test::DiscoveryPorts s_ports;
    static inline CAppStartup *s_start = nullptr;
    static inline std::vector<DiscoveredStation *> s_sts;
    static inline std::vector<sim::AcqStation *> s_acq;
};

// Item: "Array SIP" reopens over the survey the killed centre left running, Stop saves A1; SIP-3
// alone, a single-station run, stopped and saved; "Array SIP" again, "Save results" A2: A2 holds
// SIP-3's spectra as A1 does.
TEST_F(WdtMainSipOwn, ResumedSurveyKeepsTheStationASingleStationRunTook)
{
    const std::string a1 = s_work->path("A1.SRS");
    const std::string a2 = s_work->path("A2.SRS");
    const std::string d1 = s_work->path("D1.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    CGeoMeasSip *dax = Main()->GetMeasDax();
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a1};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_TRUE(Button(dlg, "btnStopAcq")->isEnabled()) << "reopened over the running survey";
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(array); }));
            Button(dlg, "btnStopAcq")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A1 was offered";
    }
    Check({kShared});
    {
        Answers answers;
        answers.paths = {d1};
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
        EXPECT_TRUE(answers.paths.empty()) << "the single-station file was offered";
    }
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a2};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A2 was offered";
    }
    // The files number the stations in the survey's order.
    const int shared = array->FindGeoAcqIdx(s_sts[kShared]->name);
    ASSERT_GE(shared, 0);
    const SrsOf first = ReadSrs(a1, shared);
    const SrsOf second = ReadSrs(a2, shared);
    EXPECT_GT(first.items, 0);
    EXPECT_EQ(second.items, first.items) << "the survey's SIP-3 spectra after the single-station run";
    EXPECT_GT(ReadSrs(d1, 0).items, 0);
    for (int i = 0; i < kStations; ++i)
        EXPECT_EQ(ReadSrs(a2, i).items, ReadSrs(a1, i).items) << "station " << i << " of the survey";
}

// Item: the array measures grounding, its dialog closed; SIP-3 alone, "Single-station SIP", "Self
// potential" only: the single-station page and SRS show no grounding. The mirror: its grounding,
// then the array's self potential only: the array shows its own grounding of SIP-3, not the
// single-station one.
TEST_F(WdtMainSipOwn, CommonResultsStayWithTheirKindsStarter)
{
    const std::string d2 = s_work->path("D2.SRS");
    const std::string a3 = s_work->path("A3.SRS");
    const std::string name = s_sts[kShared]->name;
    for (int i = 0; i < kStations; ++i)
        GroundScript(i, 1470.0f);
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return All(PageGround(dlg, name), "1.47"); }))
                << "the array's grounding shown";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    GroundScript(kShared, 4321.0f);
    Check({kShared});
    {
        Answers answers;
        answers.paths = {d2};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSP")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                const std::vector<QString> dc = PageColumn(dlg, name, CModelCommRes::COL_DC);
                return !dc.empty() && !dc[0].isEmpty();
            })) << "its self potential shown";
            EXPECT_TRUE(All(PageGround(dlg, name), QString())) << "the array's grounding";
            SaveResults(dlg)->click();
            // Then its own grounding.
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return All(PageGround(dlg, name), "4.32"); }));
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    EXPECT_TRUE(All(ReadSrs(d2, 0).ground, -1.0f)) << "the single-station SRS holds no grounding";
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a3};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSP")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                for (int i = 0; i < kStations; ++i)
                    if (s_acq[size_t(i)]->status().job_state != sim::kJobIdle)
                        return false;
                return true;
            }));
            EXPECT_TRUE(All(PageGround(dlg, name), "1.47")) << "the array's own grounding";
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    const int shared = Main()->GetMeasSip()->FindGeoAcqIdx(name);
    ASSERT_GE(shared, 0);
    EXPECT_TRUE(All(ReadSrs(a3, shared).ground, 1470.0f)) << "the array's own grounding in its SRS";
}

} // namespace
