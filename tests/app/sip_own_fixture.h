// What the main-window tests of the array SIP survey and the single-station measurement over shared
// stations have in common: three simulated survey stations, a first centre that runs in a process of
// its own (this program again, its child test selected) and is killed while the stations go on, the
// centre then started again in this process, the boxes and save dialogs answered, and the saved SRS
// files read back. Header-only; one suite per program, since a program starts one centre.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_start.h"
#include "app/wdt_main.h"
#include "app_fixture.h"
#include "core/live_acq_station.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/model_comm_res.h"
#include "core/sim_station.h"
#include "core/station/dev_mgr.h"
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

namespace sip_own {

using core_test::DiscoveredStation;

const int kBound = int(test_util::kWait.count());
constexpr int kStations = 3;
// The first centre's ports, folder and the name of the station the single-station runs take, as
// "bc,reply,dev,folder,name".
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

inline sim::SipParams StationParams(int i)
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

inline QPushButton *Button(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(QString::fromLatin1(name));
}

// The results page's "Save results" (the common-results page has a save button of the same name).
inline QPushButton *SaveResults(QWidget *dlg)
{
    auto *page = dlg->findChild<WdtSipRes *>();
    return page ? Button(page, "btnSaveToFile") : nullptr;
}

// Every entry of v is s, and there is one.
inline bool All(const std::vector<QString> &v, const QString &s)
{
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](const QString &e) { return e == s; });
}
inline bool All(const std::vector<float> &v, float x)
{
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](float e) { return e == x; });
}

// The entries of v, for a failure's message.
inline std::string Shown(const std::vector<QString> &v)
{
    QStringList all;
    for (const QString &e : v)
        all << QStringLiteral("\"%1\"").arg(e);
    return all.join(QLatin1Char(' ')).toStdString();
}
template <class T>
std::string Shown(const std::vector<T> &v)
{
    std::string all;
    for (const T &e : v)
        all += (all.empty() ? "" : " ") + std::to_string(e);
    return all;
}

// What an SRS file holds of station idx_dev: its valid voltage items, and per result channel its
// ground resistance (-1 when the file says none) and M position.
struct SrsOf {
    int items = 0;
    std::vector<float> ground;
    std::vector<float> m_pos;
};
inline SrsOf ReadSrs(const std::string &path, int idx_dev)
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
        out.m_pos.push_back(srs.m_res.GetChInfo(r).m_pos);
        for (int h = 0; h < srs.m_spect_volt.DoGetBuffHarmNum(); ++h)
            for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
                out.items += srs.m_spect_volt.DoGetItemOf(r, 0, h, b).m_valid ? 1 : 0;
        if (size_t(r) < srs.m_groud_r.size())
            out.ground.push_back(srs.m_valid_groud_r[size_t(r)] ? srs.m_groud_r[size_t(r)] : -1.0f);
    }
    return out;
}

// In the child process: the first centre started on the environment's ports and folder, once every
// station is built, with all of them ticked. Null (a failure reported) when that did not happen.
inline std::unique_ptr<CAppStartup> StartFirstCentre(const char *key)
{
    const QStringList env = qEnvironmentVariable(kChildEnv).split(QLatin1Char(','));
    EXPECT_EQ(env.size(), 5);
    if (env.size() != 5)
        return nullptr;
    core_test::DiscoveryPorts p;
    p.bc = uint16_t(env[0].toUInt());
    p.reply = uint16_t(env[1].toUInt());
    p.dev = uint16_t(env[2].toUInt());
    core_test::inject_loopback_adapter();
    auto start = std::make_unique<CAppStartup>(app_test::StartOptions(p, key, env[3].toStdString()));
    EXPECT_EQ(start->Start(qApp, QStringLiteral("zh_CN")), 0);
    const bool built = QTest::qWaitFor(
        [] {
            std::vector<CDevPtr> all;
            CDevMgr::Instance()->GetDevs(all);
            int n = 0;
            for (const CDevPtr &d : all)
                n += d->IsBuilt() ? 1 : 0;
            return n == kStations;
        },
        kBound);
    EXPECT_TRUE(built);
    if (!built)
        return nullptr;
    std::vector<CDevPtr> all;
    CDevMgr::Instance()->GetDevs(all);
    for (const CDevPtr &d : all)
        d->m_checked = 1;
    return start;
}

// In the child process: the folder it works in.
inline std::string ChildFolder()
{
    return qEnvironmentVariable(kChildEnv).section(QLatin1Char(','), 3, 3).toStdString();
}

// In the child process: the name of the station the single-station runs take.
inline std::string SharedName()
{
    return qEnvironmentVariable(kChildEnv).section(QLatin1Char(','), 4).toStdString();
}

// In the child process: tells the test that the first centre has done its part, then stays until
// it is killed.
[[noreturn]] inline void StayUntilKilled()
{
    std::printf("started\n");
    std::fflush(stdout);
    for (;;)
        QTest::qWait(100);
}

// The first centre as a child process runs it (key: its single-instance key): the array survey
// started over the three stations from its dialog, then it stays until it is killed.
inline void FirstCentreStartsTheSurvey(const char *key)
{
    const std::unique_ptr<CAppStartup> start = StartFirstCentre(key);
    ASSERT_NE(start, nullptr);
    Answers answers;
    answers.on_dialog = [](QDialog *d) {
        auto *dlg = qobject_cast<DlgSipMain *>(d);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        Button(dlg, "btnStartAcqSip")->click();
        StayUntilKilled();
    };
    start->MainWindow()->findChild<QPushButton *>(QStringLiteral("btnAcqSIP"))->click();
}

// The rerun's marks in the working folder both centres share: written by the first centre once its
// first run is stopped, and by the test once the station that is to refuse the rerun does so.
inline const char *const kStoppedMark = "first_run_stopped";
inline const char *const kRerunMark = "rerun_may_go";

// The first centre as a child process runs it (key: its single-instance key): the survey started over
// the three stations from its dialog, computed, stopped; then, once the test says so, started again
// under the same file name (the dialog's "overwrite" answered); it stays until it is killed.
inline void FirstCentreRunsTwice(const char *key)
{
    const std::unique_ptr<CAppStartup> start = StartFirstCentre(key);
    ASSERT_NE(start, nullptr);
    const QString folder = QString::fromStdString(ChildFolder()) + QLatin1Char('/');
    CGeoMeasSip *meas = start->MainWindow()->GetMeasSip();
    const auto computed = [meas] {
        CResult *res = meas->GetResult();
        for (int ch = 0; ch < res->GetChNum(); ++ch)
            for (int h = 0; h < res->GetHarmNum(); ++h)
                if (res->GetResItem(ch, 0, h).stat[RES_APP].count < 1)
                    return false;
        return res->GetChNum() > 0;
    };
    Answers answers;
    answers.on_dialog = [&](QDialog *d) {
        auto *dlg = qobject_cast<DlgSipMain *>(d);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        Button(dlg, "btnStartAcqSip")->click();
        QElapsedTimer t;
        t.start();
        while (!computed() && t.elapsed() < kBound) {
            dlg->onTimer1S();
            QTest::qWait(100);
        }
        ASSERT_TRUE(computed()) << "the first run computed";
        Button(dlg, "btnStopAcq")->click();
        QFile mark(folder + QLatin1String(kStoppedMark));
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
        mark.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folder + QLatin1String(kRerunMark)); }, kBound));
        std::printf("started\n");
        std::fflush(stdout);
        Button(dlg, "btnStartAcqSip")->click();
        StayUntilKilled();
    };
    start->MainWindow()->findChild<QPushButton *>(QStringLiteral("btnAcqSIP"))->click();
}

// The suite's stations and centres; a program's one fixture derives from it and calls StartCentres
// from its SetUpTestSuite.
class SipOwnSuite : public ::testing::Test {
protected:
    // The stations made (station `shared` is the one single-station runs take), the child test
    // child_test run as the first centre until it says "started" and kill_when holds, the child
    // killed, and the centre started again here with the key. prepare (when given) scripts the
    // stations once they are made, before the first centre starts.
    // same_folder: the first centre works in the folder the second one does (its own records read
    // back after the restart), else in one of its own.
    static void StartCentres(const char *child_test, const char *key, const std::function<bool()> &kill_when,
                             const sim::SurveyTiming &timing, int shared,
                             const std::function<void()> &prepare = nullptr, bool same_folder = false)
    {
        s_work = new test_util::TempDir("vexa_wdt_main_sip_own");
        s_work->write("cfg_center.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configs/>\n");
        s_first = new test_util::TempDir("vexa_wdt_main_sip_own_first");
        s_first->write("cfg_center.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configs/>\n");
        setenv("VEXA_RADIO_PORT", s_work->path("no-radio").c_str(), 1);
        core_test::inject_loopback_adapter();
        s_ports = core_test::DiscoveryPorts::free();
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

        if (prepare)
            prepare();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), QStringLiteral("%1,%2,%3,%4,%5")
                                                       .arg(s_ports.bc)
                                                       .arg(s_ports.reply)
                                                       .arg(s_ports.dev)
                                                       .arg(QString::fromStdString(same_folder ? s_work->dir()
                                                                                               : s_first->dir()))
                                                       .arg(QString::fromStdString(s_sts[size_t(shared)]->name)));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=%1").arg(QLatin1String(child_test))});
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
        ASSERT_TRUE(QTest::qWaitFor(kill_when, kBound));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(kBound));
        s_child_said = (said + child.readAllStandardOutput() + child.readAllStandardError()).toStdString();

        s_start = new CAppStartup(app_test::StartOptions(s_ports, key, s_work->dir()));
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
        delete s_watch;
        s_watch = nullptr;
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

    // A prepare for StartCentres: from the moment the first centre's first run is stopped, station i
    // refuses every SIP start, its answer coming delay_ms late, and the rerun may go.
    static void RefuseTheRerun(int i, int delay_ms)
    {
        s_watch = new QTimer(qApp);
        QObject::connect(s_watch, &QTimer::timeout, [i, delay_ms] {
            if (!QFile::exists(QString::fromStdString(s_work->path(kStoppedMark))) ||
                QFile::exists(QString::fromStdString(s_work->path(kRerunMark))))
                return;
            sim::StartScript refuse;
            refuse.refuse = 6;
            s_acq[size_t(i)]->set_start_script(sim::kCodeSipStart, refuse);
            sim::Faults late = s_sts[size_t(i)]->inst.faults();
            late.code_delay_ms[sim::kCodeSipStart] = delay_ms;
            s_sts[size_t(i)]->inst.set_faults(late);
            s_work->write(kRerunMark, "");
        });
        s_watch->start(20);
    }

    // "Array SIP" reopened over the three stations after a rerun that station left_out did not take:
    // the others computed, left_out's rows empty, and the SRS saved to path without its blocks.
    static void ReopenedSurveyLeavesOut(int left_out, const std::string &path)
    {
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
                EXPECT_TRUE(TickUntil(dlg,
                                      [&] {
                                          for (int i = 0; i < kStations; ++i)
                                              if (i != left_out && !computed(Computed(array, idx(i))))
                                                  return false;
                                          return true;
                                      }))
                    << "the rerun's stations computed";
                // Polled on until the others bring blocks again: whatever the one left out holds has
                // been asked for by then.
                std::vector<std::vector<unsigned>> before;
                for (int i = 0; i < kStations; ++i)
                    before.push_back(Computed(array, idx(i)));
                EXPECT_TRUE(TickUntil(dlg, [&] {
                    for (int i = 0; i < kStations; ++i) {
                        const std::vector<unsigned> now = Computed(array, idx(i));
                        if (i != left_out && (now.empty() || now[0] <= before[size_t(i)][0]))
                            return false;
                    }
                    return true;
                })) << "the rerun's stations computed on";
                refused_rows = Computed(array, idx(left_out));
                SaveResults(dlg)->click();
                QTest::keyClick(dlg, Qt::Key_Escape);
            };
            Click("btnAcqSIP");
            EXPECT_TRUE(answers.paths.empty()) << "the SRS was offered";
        }
        EXPECT_FALSE(refused_rows.empty());
        EXPECT_TRUE(std::all_of(refused_rows.begin(), refused_rows.end(), [](unsigned n) { return n == 0; }))
            << "first-run blocks of the station left out computed into the rerun: " << Shown(refused_rows);
        ASSERT_GE(idx(left_out), 0);
        EXPECT_EQ(ReadSrs(path, idx(left_out)).items, 0) << "the rerun's SRS holds first-run blocks of the one left out";
        for (int i = 0; i < kStations; ++i)
            if (i != left_out)
                EXPECT_GT(ReadSrs(path, idx(i)).items, 0) << "station " << i << " of the rerun";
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
            // (A survey entered over part of the stations: the others are not the station manager's
            // while its dialog is open.)
            for (int i = 0; i < kStations; ++i) {
                if (const CDevPtr dev = Dev(i))
                    core_test::ask_info(dev);
            }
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
    // Every point of the rows of meas's station idx_dev computed from at least `blocks` blocks. A
    // station's array holds a fetched block before the block is computed: the computation follows on
    // the window's thread, so what a save holds of the rows is this, not the array's count.
    static bool ComputedFrom(CGeoMeasSip *meas, int idx_dev, int blocks)
    {
        CResult *res = meas->GetResult();
        bool rows = false;
        for (int ch = 0; ch < res->GetChNum(); ++ch) {
            if (res->GetChInfo(ch).idx_dev != idx_dev)
                continue;
            rows = true;
            for (int h = 0; h < res->GetHarmNum(); ++h)
                if (res->GetResItem(ch, 0, h).stat[RES_APP].count < blocks)
                    return false;
        }
        return rows && res->GetHarmNum() > 0;
    }
    // The counts of the Results list's rows ("Computed N times") of meas's station idx_dev.
    static std::vector<unsigned> Computed(CGeoMeasSip *meas, int idx_dev)
    {
        std::vector<unsigned> out;
        CResult *res = meas->GetResult();
        for (int ch = 0; ch < res->GetChNum(); ++ch) {
            if (res->GetChInfo(ch).idx_dev == idx_dev)
                out.push_back(unsigned(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
        }
        return out;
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
    static inline QTimer *s_watch = nullptr;
    static inline core_test::DiscoveryPorts s_ports;
    static inline CAppStartup *s_start = nullptr;
    // What the first centre wrote, for a failure's message.
    static inline std::string s_child_said;
    static inline std::vector<DiscoveredStation *> s_sts;
    static inline std::vector<sim::AcqStation *> s_acq;
};

} // namespace sip_own
