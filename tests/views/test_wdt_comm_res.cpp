// The common results page: binding (one refresh per signal of the bound measurement, the station
// choice and the calibrate button following the stations), saving the common-result file through
// the file dialog, and the channel calibration end to end with a discovered simulated station: the
// question, the self-potential start it sends (61) and the results that come back through 58.
// Boxes and the file dialog are answered through the modal hook. Pictures in Chinese and English.
#include "views/wdt_comm_res.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "core/live_acq_station.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/model_comm_res.h"
#include "core/meas/sip_run.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "sim/sim_acq.h"
#include "ui/qt_print.h"
#include "ui/ui_modal.h"
#include "modal_answers.h"
#include "plot_fixture.h"
#include "widget_shot.h"

namespace {

using core_test::GeoAcqTest;
using core_test::ch_record;
using core_test::set_res_value;
using core_test::set_res_word;
using Live = core_test::LiveAcqStation;
using view_test::Dialogs;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station on the fake transport (online, idle, nothing answers) or offline (no address).
struct OfflineOr {
    explicit OfflineOr(bool online, const char *base) : fake(base)
    {
        dev = std::make_shared<CDev>(nullptr, online ? fake.name() : fake.name() + "-off");
        acq = std::make_shared<GeoAcqTest>(dev.get());
    }
    core_test::FakeDev fake;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

struct Page {
    // A spy on the table's refreshes (layoutChanged, which the tester does not see).
    static std::unique_ptr<QSignalSpy> Refreshes(QAbstractItemModel *model)
    {
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
        return std::make_unique<QSignalSpy>(model, &QAbstractItemModel::layoutChanged);
    }

    Page() : cmb(page.findChild<QComboBox *>(QStringLiteral("cmbStations"))),
             calibrate(page.findChild<QPushButton *>(QStringLiteral("btnCalibrateCh"))),
             save(page.findChild<QPushButton *>(QStringLiteral("btnSaveToFile"))),
             table(page.findChild<QTableView *>(QStringLiteral("tbCommRes")))
    {
        EXPECT_TRUE(cmb && calibrate && save && table);
    }
    QString cell(int row, int col) const { return page.Model()->index(row, col).data().toString(); }
    QStringList stations() const
    {
        QStringList out;
        for (int i = 0; i < cmb->count(); ++i)
            out << cmb->itemText(i);
        return out;
    }

    CWdtCommRes page;
    QComboBox *cmb;
    QPushButton *calibrate;
    QPushButton *save;
    QTableView *table;
};

TEST(WdtCommRes, MeasurementWithoutStationsSavesTheHeaderOnly)
{
    core_test::start_library();
    test_util::TempDir dir("vexa_comm_res_page");
    Page p;
    Dialogs dialogs;
    // Unbound: nothing to choose, calibrate or save.
    p.page.show();
    EXPECT_EQ(p.cmb->count(), 0);
    EXPECT_FALSE(p.calibrate->isEnabled());
    p.save->click();
    EXPECT_TRUE(dialogs.seen.empty());

    CGeoMeasSip meas;
    p.page.SetGeoMeas(&meas);
    EXPECT_EQ(p.cmb->count(), 0);
    EXPECT_FALSE(p.calibrate->isEnabled());
    EXPECT_EQ(p.table->model()->rowCount(), 0);

    const std::string path = dir.path("empty.txt");
    dialogs.answers = {Dialogs::Choose(path), Dialogs::Return(QMessageBox::Ok)};
    p.save->click();
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8("保存自电数据"));
    EXPECT_EQ(dialogs.seen[0].accept_mode, QFileDialog::AcceptSave);
    EXPECT_EQ(dialogs.seen[0].filters, QStringList(QString::fromUtf8("自电文件 (*.txt)")));
    EXPECT_EQ(dialogs.seen[0].proposed, QDir::currentPath() + QStringLiteral("/sp101.txt"));
    EXPECT_EQ(dialogs.seen[1].title, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.seen[1].text, QStringLiteral("文件保存成功！"));
    EXPECT_EQ(dialogs.seen[1].icon, QMessageBox::Information);
    EXPECT_EQ(test_util::TempDir::read(path),
              "site_no   MN/2(m)       station_ch    groud_r(KΩ)  ac(mV)        dc(mV)        \n");

    // Cancelled: nothing more; a folder or a device in the file's place (the device replaced at the
    // operator's word): warned, not praised, and left as they were.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.path("a_folder.txt"))));
    ASSERT_EQ(mkfifo(dir.path("a_fifo.txt").c_str(), 0600), 0);
    const struct {
        std::string path;
        bool asked;
        QString warning;
    } failures[] = {
        {dir.path("a_folder.txt"), false, QStringLiteral("文件%1写入失败！").arg(QString::fromStdString(dir.path("a_folder.txt")))},
        {dir.path("a_fifo.txt"), true, QStringLiteral("文件%1写入失败！").arg(QString::fromStdString(dir.path("a_fifo.txt")))},
    };
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    p.save->click();
    EXPECT_EQ(dialogs.seen.size(), 1u);
    for (const auto &f : failures) {
        dialogs.seen.clear();
        dialogs.answers = {Dialogs::Choose(f.path), Dialogs::Return(QMessageBox::Ok)};
        if (f.asked)
            dialogs.answers.insert(dialogs.answers.begin() + 1, Dialogs::Return(QMessageBox::Yes));
        p.save->click();
        ASSERT_EQ(dialogs.seen.size(), f.asked ? 3u : 2u) << f.path;
        EXPECT_EQ(dialogs.seen.back().text, f.warning);
        EXPECT_EQ(dialogs.seen.back().title, QStringLiteral("提示"));
        EXPECT_EQ(dialogs.seen.back().icon, QMessageBox::Warning);
    }
}

TEST(WdtCommRes, BindingRefreshesOncePerSignalAndFollowsTheStations)
{
    core_test::start_library();
    OfflineOr on1(true, "cpa"), off(false, "cpb"), on2(true, "cpc");
    on1.acq->SetChRecord(0, ch_record("P1", 0, 1, 0, 0, 10));
    CGeoMeasSip meas;
    for (OfflineOr *s : {&on1, &off, &on2})
        meas.AddGeoAcq(s->acq);
    Page p;
    const std::unique_ptr<QSignalSpy> spy = Page::Refreshes(p.page.Model());
    QSignalSpy &refresh = *spy;

    p.page.SetGeoMeas(&meas);
    p.page.SetGeoMeas(&meas);
    EXPECT_EQ(refresh.count(), 2);
    EXPECT_EQ(p.stations(), QStringList({QString::fromStdString(on1.dev->m_name), QString::fromStdString(off.dev->m_name),
                                         QString::fromStdString(on2.dev->m_name)}));
    EXPECT_EQ(p.table->model()->rowCount(), 1);
    // Rebinding the same measurement kept one connection.
    refresh.clear();
    emit meas.commResUpdated(on1.acq.get());
    EXPECT_EQ(refresh.count(), 1);

    // The button follows the choice: idle and online only.
    const bool enabled[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        p.cmb->setCurrentIndex(i);
        EXPECT_EQ(p.calibrate->isEnabled(), enabled[i]) << i;
    }
    on2.dev->SetTaskIdle(false);
    p.page.SetGeoMeas(&meas);
    EXPECT_EQ(p.cmb->currentIndex(), 2) << "the choice stays while in range";
    EXPECT_FALSE(p.calibrate->isEnabled()) << "busy";
    // A click on an offline or busy station asks nothing (no dialog is expected).
    Dialogs dialogs;
    p.page.onBtnCalibrateCh();
    p.cmb->setCurrentIndex(1);
    p.page.onBtnCalibrateCh();
    EXPECT_TRUE(dialogs.seen.empty());

    // Another measurement takes the connection; its shorter list brings the choice back to the first.
    p.cmb->setCurrentIndex(2);
    CGeoMeasSip other;
    other.AddGeoAcq(off.acq);
    p.page.SetGeoMeas(&other);
    EXPECT_EQ(p.cmb->currentIndex(), 0);
    EXPECT_EQ(p.stations(), QStringList(QString::fromStdString(off.dev->m_name)));
    EXPECT_FALSE(p.calibrate->isEnabled());
    refresh.clear();
    emit meas.commResUpdated(on1.acq.get());
    EXPECT_EQ(refresh.count(), 0);
    emit other.commResUpdated(off.acq.get());
    EXPECT_EQ(refresh.count(), 1);

    // A show takes what the measurement holds now.
    other.AddGeoAcq(on1.acq);
    p.page.show();
    EXPECT_EQ(p.cmb->count(), 2);
    EXPECT_EQ(p.table->model()->rowCount(), 1);
    p.page.hide();
}

TEST(WdtCommRes, CalibrationAsksThenStartsAndResultsComeBackThrough58)
{
    Live l("cal");
    ASSERT_TRUE(l.found());
    l.acq->SetChRecord(0, ch_record("P1", 0, 1, 0, 10.0f, 30.0f));
    l.acq->SetChRecord(1, ch_record("P1", 1, 3, 0, 0.0f, 0.0f));
    l.acq->SetChRecord(2, ch_record("P1", 2, 2, 0, 0.0f, 0.0f));
    set_res_word(*l.acq, ACQ_RES_VOLT_MASK, 0x1);
    set_res_value(*l.acq, ACQ_RES_AC + 0, 0.002f);
    set_res_value(*l.acq, ACQ_RES_DC + 0, 0.001f);
    set_res_word(*l.acq, ACQ_RES_GROUND_MASK, 0x1);
    set_res_value(*l.acq, ACQ_RES_GROUND + 0, 1500.0f);
    CGeoMeasSip meas;
    meas.AddGeoAcq(l.acq);
    // The last calibration's values and a grounding, measured by this measurement's runs.
    core_test::own_comm_res(meas, *l.acq);
    Page p;
    p.page.SetGeoMeas(&meas);
    ASSERT_EQ(p.table->model()->rowCount(), 2);
    EXPECT_EQ(p.cell(0, 3), QStringLiteral("1.00"));
    EXPECT_EQ(p.cell(1, 1), QStringLiteral("I"));
    ASSERT_TRUE(p.calibrate->isEnabled());

    // Only Yes goes on: No, Escape and closing the box send nothing.
    Dialogs dialogs;
    const struct {
        const char *what;
        Dialogs::Answer answer;
    } refusals[] = {
        {"No", Dialogs::Return(QMessageBox::No)},
        {"Escape", [](QDialog *d) {
             EXPECT_EQ(qobject_cast<QMessageBox *>(d)->defaultButton(), qobject_cast<QMessageBox *>(d)->button(QMessageBox::No));
             QTest::keyClick(d, Qt::Key_Escape);
             return d->result();
         }},
        {"closed", [](QDialog *d) {
             d->close();
             return d->result();
         }},
        {"nothing", Dialogs::Return(QDialog::Rejected)},
    };
    for (const auto &r : refusals) {
        dialogs.seen.clear();
        dialogs.answers = {r.answer};
        p.calibrate->click();
        ASSERT_EQ(dialogs.seen.size(), 1u) << r.what;
        EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("警告"));
        EXPECT_EQ(dialogs.seen[0].text, QStringLiteral("本次测量会覆盖仪器中的校准文件！是否需要继续校准？"));
        EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(l.received(sim::kCodeStartSelfPotential), 0u) << r.what;
        EXPECT_EQ(p.cell(0, 3), QStringLiteral("1.00")) << r.what;
    }

    auto yes = [](QDialog *d) {
        qobject_cast<QMessageBox *>(d)->button(QMessageBox::Yes)->click();
        return d->result();
    };
    // A calibration the station refuses started nothing: the page keeps the values it showed.
    l.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != sim::kCodeStartSelfPotential)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    dialogs.seen.clear();
    dialogs.answers = {yes, Dialogs::Return(QMessageBox::Ok)};
    p.calibrate->click();
    l.st.inst.set_hook({});
    ASSERT_EQ(l.received(sim::kCodeStartSelfPotential), 1u) << "the refused start was not sent";
    EXPECT_EQ(p.cell(0, 3), QStringLiteral("1.00")) << "a refused calibration emptied the values of the run before";
    EXPECT_EQ(p.cell(0, 5), QStringLiteral("1.50"));

    dialogs.answers = {yes};
    p.calibrate->click();
    ASSERT_EQ(l.received(sim::kCodeStartSelfPotential), 2u) << "the start was awaited";
    for (const sim::Request &r : l.st.inst.snapshot().requests) {
        if (r.frame.code != sim::kCodeStartSelfPotential)
            continue;
        ASSERT_NE(r.frame.find(0), nullptr);
        ASSERT_NE(r.frame.find(3), nullptr);
        EXPECT_EQ(r.frame.find(0)->as_s32(-1), 0) << "start at once";
        EXPECT_EQ(r.frame.find(3)->as_u8(), 1) << "calibrate";
    }
    // The old dc and ac values are gone; the ground resistance stays.
    EXPECT_EQ(p.cell(0, 3), QString());
    EXPECT_EQ(p.cell(0, 4), QString());
    EXPECT_EQ(p.cell(0, 5), QStringLiteral("1.50"));

    // The station's report names new results: still empty until 58 brings them.
    sim::CommResScript res;
    res.volt_mask = 0x1;
    res.ac = {0.5f};
    res.dc = {-0.25f};
    l.acq_sim.set_comm_res(res);
    l.get_info();
    EXPECT_EQ(p.cell(0, 3), QString());
    EXPECT_FALSE(l.dev->IsTaskIdle()) << "the station runs the calibration";
    const std::unique_ptr<QSignalSpy> spy = Page::Refreshes(p.page.Model());
    QSignalSpy &refresh = *spy;
    EXPECT_EQ(meas.PollResults(true), 0);
    EXPECT_EQ(l.received(sim::kCodeGetRet), 1u) << "polling switched on by the calibration";
    ASSERT_TRUE(test_util::eventually([&] {
        QCoreApplication::processEvents();
        return refresh.count() >= 1;
    }));
    EXPECT_EQ(p.cell(0, 3), QStringLiteral("-250.00"));
    EXPECT_EQ(p.cell(0, 4), QStringLiteral("500.00"));
    p.page.SetGeoMeas(&meas);
    EXPECT_FALSE(p.calibrate->isEnabled()) << "busy now";

    test_util::TempDir dir("vexa_comm_res_cal");
    const std::string path = dir.path("sp.txt");
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Choose(path), Dialogs::Return(QMessageBox::Ok)};
    p.save->click();
    EXPECT_EQ(test_util::TempDir::read(path),
              "site_no   MN/2(m)       station_ch    groud_r(KΩ)  ac(mV)        dc(mV)        \n"
              "1         20.000        P1_0          1.50          500.00        -250.00       \n");
}

// A calibration that does not start: the station refuses it, or the operator cancels while its start
// waits for the answer. Either is told once, in a box naming the station, as every other start that
// fails is; the page keeps the values it showed.
TEST(WdtCommRes, ACalibrationThatDoesNotStartIsTold)
{
    Live l("calfail");
    ASSERT_TRUE(l.found());
    l.acq->SetChRecord(0, ch_record("P1", 0, 1, 0, 10.0f, 30.0f));
    set_res_word(*l.acq, ACQ_RES_VOLT_MASK, 0x1);
    set_res_value(*l.acq, ACQ_RES_AC + 0, 0.002f);
    set_res_value(*l.acq, ACQ_RES_DC + 0, 0.001f);
    CGeoMeasSip meas;
    meas.AddGeoAcq(l.acq);
    core_test::own_comm_res(meas, *l.acq);
    Page p;
    p.page.SetGeoMeas(&meas);
    ASSERT_TRUE(p.calibrate->isEnabled());
    const QString name = QString::fromStdString(l.dev->m_name);

    struct CancelOnceSent : CWaitWatch {
        explicit CancelOnceSent(Live &l) : l(l) { old = wait_watch_set(this); }
        ~CancelOnceSent() override { wait_watch_set(old); }
        bool OnWaitTick(const WaitWhat &, uint64_t) override
        {
            return l.received(sim::kCodeStartSelfPotential) > 0;
        }
        void OnWaitEnd() override {}
        Live &l;
        CWaitWatch *old = nullptr;
    };
    struct Row {
        const char *what;
        bool refuse;  // else the answer comes late and the operator cancels
    } rows[] = {{"refused by the station", true}, {"cancelled while its start waits", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const size_t sent = l.received(sim::kCodeStartSelfPotential);
        const bool refuse = row.refuse;
        l.st.inst.set_hook([refuse](const sim::Request &req, sim::Reply &reply) {
            if (!refuse || req.frame.code != sim::kCodeStartSelfPotential)
                return false;
            reply.set_result(ERR_PARAM_ERROR);
            return true;
        });
        sim::Faults f;
        if (!row.refuse)
            f.code_delay_ms[sim::kCodeStartSelfPotential] = 2000;
        l.st.inst.set_faults(f);
        Dialogs dialogs;
        dialogs.answers = {[](QDialog *d) {
                               qobject_cast<QMessageBox *>(d)->button(QMessageBox::Yes)->click();
                               return d->result();
                           },
                           Dialogs::Return(QMessageBox::Ok)};
        const uint32_t task = l.dev->GetTaskType();
        {
            std::unique_ptr<CancelOnceSent> cancel;
            if (!row.refuse)
                cancel = std::make_unique<CancelOnceSent>(l);
            p.calibrate->click();
        }
        l.st.inst.set_hook({});
        l.st.inst.set_faults(sim::Faults());
        ASSERT_EQ(l.received(sim::kCodeStartSelfPotential), sent + 1) << "the start was not sent";
        EXPECT_EQ(dialogs.seen.size(), 2u) << "a calibration that did not start is told nowhere";
        if (dialogs.seen.size() == 2u) {
            EXPECT_EQ(dialogs.seen[1].icon, QMessageBox::Warning);
            EXPECT_TRUE(dialogs.seen[1].text.contains(name)) << dialogs.seen[1].text.toStdString();
        }
        EXPECT_EQ(p.cell(0, 3), QStringLiteral("1.00")) << "the page lost the values of the run before";
        // An idle station whose type reads as the calibration's would read as one that has ended.
        EXPECT_EQ(l.dev->GetTaskType(), task) << "the start that did not begin kept its task type";
    }
}

// A calibration over a station that holds the last calibration's values: whichever of the status
// reply and the result poll comes first in each tick, whether the station empties its values at the
// start or keeps them until the new ones, and whether the centre had fetched the old ones, the page
// shows the old values never again after the start, and the new calibration's once it has ended.
TEST(WdtCommRes, CalibrationShowsOnlyItsOwnValuesWhateverTheOrderOfReplies)
{
    struct Row {
        bool status_first;
        bool clears;
        bool fetched_before;
    };
    std::vector<Row> rows;
    for (int b = 0; b < 8; ++b)
        rows.push_back({(b & 1) != 0, (b & 2) != 0, (b & 4) != 0});
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << "status first " << r.status_first << ", clears " << r.clears
                                          << ", fetched before " << r.fetched_before);
        Live l("calord");
        ASSERT_TRUE(l.found());
        l.acq->SetChRecord(0, ch_record("P1", 0, 1, 0, 10.0f, 30.0f));
        sim::CommResScript old;
        old.volt_mask = 0x1;
        old.ac = {0.002f};
        old.dc = {0.001f};
        l.acq_sim.set_comm_res(old);
        sim::StartScript cal;
        cal.tasks = {GEO_ACQ_TASK_SELF_POTENTIAL};
        cal.run_ms = 400;
        cal.ends_with_res = true;
        cal.clears_res = r.clears;
        cal.res.volt_mask = 0x1;
        cal.res.ac = {0.5f};
        cal.res.dc = {-0.25f};
        l.acq_sim.set_start_script(sim::kCodeStartSelfPotential, cal);
        CGeoMeasSip meas;
        meas.AddGeoAcq(l.acq);
        l.get_info();
        if (r.fetched_before) {
            meas.SetRetPollAll(true);
            meas.PollResults(true);
            l.acq->Lock();
            const uint32_t held = l.acq->GetCommRes()->words[ACQ_RES_VOLT_MASK];
            l.acq->Unlock();
            ASSERT_EQ(held, 0x1u) << "the centre holds the old calibration";
            meas.SetRetPollAll(false);
        }
        Page p;
        p.page.SetGeoMeas(&meas);
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QMessageBox::Yes)};
        p.calibrate->click();
        ASSERT_EQ(l.received(sim::kCodeStartSelfPotential), 1u);
        QStringList shown;
        const bool ended = test_util::eventually([&] {
            if (r.status_first)
                l.get_info();
            meas.PollResults(true);
            if (!r.status_first)
                l.get_info();
            QCoreApplication::processEvents();
            shown << p.cell(0, 3);
            return l.acq_sim.status().job_state == sim::kJobIdle && p.cell(0, 3) == QStringLiteral("-250.00");
        });
        EXPECT_TRUE(ended) << "the new calibration's dc never shown; shown: "
                           << shown.join(QStringLiteral(",")).toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("1.00"))) << "the old calibration's dc shown as the new one's";
        EXPECT_EQ(p.cell(0, 4), QStringLiteral("500.00"));
    }
}

// The survey's self-potential run ends while its dialog is closed: the main window's status poll
// sees it end, its values not fetched yet. The operator then calibrates the station's channels from
// the single-station dialog's Channels tab, on a station that empties its values when a start comes;
// the calibration first asks what the station holds, and the station refuses that ask once (busy).
// A start of the survey or the single-station measurement sends nothing then, as the station would
// drop a run's values the centre has not fetched: the calibration must not either, and the survey,
// polled again, must show its own run's dc and ac, never missing.
TEST(WdtCommRes, ACalibrationLeavesTheOtherMeasurementsUnfetchedValues)
{
    Live l("calsteal");
    ASSERT_TRUE(l.found());
    l.acq->SetChRecord(0, ch_record("P1", 0, 1, 0, 10.0f, 30.0f));
    CGeoMeasSip survey;
    CGeoMeasSip dax;
    dax.SetSingleStation(true);
    survey.AddGeoAcq(l.acq);
    dax.AddGeoAcq(l.acq);
    l.get_info();
    sim::StartScript sp;
    sp.tasks = {GEO_ACQ_TASK_SELF_POTENTIAL};
    sp.run_ms = 300;
    sp.ends_with_res = true;
    sp.res.volt_mask = 0x1;
    sp.res.ac = {0.7f};
    sp.res.dc = {-0.35f};
    l.acq_sim.set_start_script(sim::kCodeStartSelfPotential, sp);
    const AcqRunReport run = SipRunStart(survey, SipStartKind::SelfPotential, AcqRunOpts::Start(20, 150));
    ASSERT_TRUE(run.Ok());
    // The dialog closes; only the status poll sees the run end.
    SipRunClose(survey);
    ASSERT_TRUE(test_util::eventually([&] {
        l.get_info();
        return l.acq_sim.status().job_state == sim::kJobIdle;
    }));
    l.get_info();

    sim::StartScript cal = sp;
    cal.run_ms = 400;
    cal.clears_res = true;
    cal.res.ac = {0.5f};
    cal.res.dc = {-0.25f};
    l.acq_sim.set_start_script(sim::kCodeStartSelfPotential, cal);
    auto refused = std::make_shared<int>(0);
    l.st.inst.set_hook([refused](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != sim::kCodeGetRet || *refused > 0)
            return false;
        ++*refused;
        reply.set_result(6);
        return true;
    });
    {
        Page p;
        p.page.SetGeoMeas(&dax);
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QMessageBox::Yes), Dialogs::Return(QMessageBox::Ok)};
        p.calibrate->click();
        // The start is not sent, and the operator is told so, naming the station.
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_TRUE(dialogs.seen[1].text.contains(QString::fromUtf8("未发送"))) << dialogs.seen[1].text.toStdString();
        EXPECT_TRUE(dialogs.seen[1].text.contains(QString::fromStdString(l.dev->m_name)));
    }
    l.st.inst.set_hook({});
    EXPECT_EQ(*refused, 1) << "the calibration did not ask what the station holds";
    const bool sent = l.received(sim::kCodeStartSelfPotential) == 2;
    EXPECT_FALSE(sent) << "the calibration went out over values it could not fetch";
    test_util::eventually([&] {
        l.get_info();
        return l.acq_sim.status().job_state == sim::kJobIdle;
    });
    dax.SetRetPollAll(false);

    // "Array SIP" again, "Get results".
    SipRunPollOnce(survey);
    test_util::eventually([&] {
        l.get_info();
        survey.PollResults(true);
        QCoreApplication::processEvents();
        return (survey.CommResOf(*l.acq).words[ACQ_RES_VOLT_MASK] & 0x1u) != 0;
    });
    const AcqCommRes mine = survey.CommResOf(*l.acq);
    ASSERT_EQ(mine.words[ACQ_RES_VOLT_MASK] & 0x1u, 0x1u)
        << "the survey's self potential of channel 0 is missing after the calibration "
        << (sent ? "went out over its unfetched values" : "was held back");
    EXPECT_EQ(mine.Float(ACQ_RES_DC), -0.35f);
    EXPECT_EQ(mine.Float(ACQ_RES_AC), 0.7f);
    SipRunClose(survey);
}

// The page as an operator sees it, filled from two stations, in both languages.
void ShotOfThePage(const char *file)
{
    OfflineOr a(true, "shota"), b(false, "shotb");
    a.acq->SetChRecord(0, ch_record("ST01", 0, 1, 0, 0, 10));
    a.acq->SetChRecord(1, ch_record("ST01", 1, 1, 1, 10, 20));
    a.acq->SetChRecord(3, ch_record("ST01", 3, 3, 0, 0, 0));
    b.acq->SetChRecord(0, ch_record("ST02", 0, 1, 2, 20, 30));
    set_res_word(*a.acq, ACQ_RES_VOLT_MASK, 0x3);
    set_res_value(*a.acq, ACQ_RES_DC + 0, 0.0123f);
    set_res_value(*a.acq, ACQ_RES_AC + 0, 0.0045f);
    set_res_value(*a.acq, ACQ_RES_DC + 1, -0.0031f);
    set_res_value(*a.acq, ACQ_RES_AC + 1, 0.0012f);
    set_res_word(*a.acq, ACQ_RES_GROUND_MASK, 0x3);
    set_res_value(*a.acq, ACQ_RES_GROUND + 0, 2300.0f);
    set_res_value(*a.acq, ACQ_RES_GROUND + 1, -25000.0f);
    CGeoMeasSip meas;
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    core_test::own_comm_res(meas, *a.acq);
    Page p;
    p.page.resize(778, 260);
    p.page.SetGeoMeas(&meas);
    p.page.show();
    test_util::SaveWidgetShot(p.page, QString::fromLatin1(file));
    p.page.hide();
}

// The box of a calibration the station refused, as the operator sees it.
void ShotOfTheRefusedCalibration(const char *file)
{
    Live l("calshot");
    ASSERT_TRUE(l.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(l.acq);
    Page p;
    p.page.SetGeoMeas(&meas);
    l.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != sim::kCodeStartSelfPotential)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    Dialogs dialogs;
    dialogs.answers = {Dialogs::Return(QMessageBox::Yes), [file](QDialog *d) {
                           test_util::SaveWidgetShot(*d, QString::fromLatin1(file));
                           return int(QMessageBox::Ok);
                       }};
    p.calibrate->click();
    l.st.inst.set_hook({});
    EXPECT_EQ(dialogs.seen.size(), 2u);
}

TEST(WdtCommRes, Pictures)
{
    core_test::start_library();
    ShotOfThePage("comm_res_zh.png");
    ShotOfTheRefusedCalibration("comm_res_cal_refused_zh.png");
    views_test::English en;
    ShotOfThePage("comm_res_en.png");
    ShotOfTheRefusedCalibration("comm_res_cal_refused_en.png");
}

}  // namespace
