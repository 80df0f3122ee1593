// Every typed field of the KEL pages against simulated stations: each field the page shows is found
// (not listed), typed with each text that is no number or time, left, and each button that sends is
// pressed. A field that cannot be sent must be refused by one box naming it and the text, with
// nothing reaching the station and the text still in the field. Free text (names, probe numbers) is
// sent as typed. Time texts follow TZ=Asia/Shanghai (set by the build).
#include "methods/kel/dlg_kel_main.h"
#include "methods/kel/dlg_kel_set_param.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "core/acq/geo_acq_kel.h"
#include "core/cmd_catalog.h"
#include "core/live_acq_station.h"
#include "methods/kel/kel_station.h"
#include "processing/kel_schedule.h"
#include "ui/field_sweep.h"
#include "ui/silent_waits.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using kel_test::child;
using kel_test::KelStation;
using kel_test::kAmtAndMt;

const QString kStart = QStringLiteral("2026/12/20 10:00:00");
const QString kStop = QStringLiteral("2026/12/20 11:00:00");

// Names, probe numbers and file names are free text: they go out as typed, empty included.
bool FreeText(const field_sweep::Field &f)
{
    static const QSet<QString> kFree = {
        QStringLiteral("edtProjName"), QStringLiteral("edtPointName"), QStringLiteral("edtFileName"),
        QStringLiteral("edtCoilHx"),   QStringLiteral("edtCoilHy"),    QStringLiteral("edtCoilHz"),
        QStringLiteral("edtDataSaveName"),
    };
    return kFree.contains(f.name);
}

// Every outcome judged, and a line a trial for the run's log: page, field, text, result.
void Expect(const char *page, const std::vector<field_sweep::Outcome> &outcomes, size_t fields_at_least)
{
    QSet<QString> fields;
    for (const field_sweep::Outcome &o : outcomes) {
        fields.insert(o.field);
        EXPECT_TRUE(o.ok) << page << ": " << o.Describe();
        std::printf("[sweep] %s | %s | \"%s\" | %s | %s\n", page, o.field.toUtf8().constData(),
                    o.text.toUtf8().constData(), o.button.toUtf8().constData(),
                    o.allowed ? "sent as typed" : o.ok ? "refused by name" : "NOT REFUSED");
    }
    EXPECT_GE(size_t(fields.size()), fields_at_least) << page << ": fields were not found";
}

size_t Requests(const KelStation &a)
{
    return a.st.inst.snapshot().requests.size();
}

// The parameter page on its own: "Set parameters" and the TBL export, on the AMT page with automatic
// MT on (its duration goes out) and on the MT page.
TEST(KelFieldSweep, ParameterPageRefusesEveryFieldThatIsNoNumberOrTime)
{
    test_util::WorkDir work("vexa_kel_sweep_param");
    for (const bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        QElapsedTimer clock;
        clock.start();
        KelStation a(amt ? "kelswa" : "kelswm", kAmtAndMt, amt ? GEO_AMT : GEO_MT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(amt);
        dlg.SetDev(a.dev);
        // The band values are typed only with the custom density.
        child<QComboBox>(dlg, "cmbFrequency")->setCurrentIndex(KEL_FREQ_PRESET_CUSTOM);
        if (amt)
            child<QCheckBox>(dlg, "cbAutoMt")->setChecked(true);
        QLineEdit *start = child<QLineEdit>(dlg, "edtStartTime");
        QLineEdit *stop = child<QLineEdit>(dlg, "edtStopTime");

        field_sweep::Page page;
        page.root = &dlg;
        page.buttons = {child<QPushButton>(dlg, "btnSetParam"), child<QPushButton>(dlg, "btnOutputTbl")};
        page.sent = [&a] { return Requests(a); };
        page.before = [&] {
            start->setText(kStart);
            stop->setText(kStop);
        };
        page.allowed = [](const field_sweep::Field &f, const QString &) { return FreeText(f); };
        page.more = [](const field_sweep::Field &f) {
            // A run of automatic MT must last some minutes.
            return f.name == QStringLiteral("edtAcqTime") ? QStringList{QStringLiteral("-5"), QStringLiteral("0")}
                                                          : QStringList();
        };
        const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
        // Ex and Ey lengths, start, stop, the three band values, and the AMT duration.
        Expect(amt ? "AMT parameters" : "MT parameters", outcomes, amt ? 14u : 13u);
        std::printf("[sweep] %s parameter page: %zu presses in %lld ms\n", amt ? "AMT" : "MT", outcomes.size(),
                    static_cast<long long>(clock.elapsed()));
    }
}

// The KEL dialog's start for each task: the time series with its parameter page, the box and coil
// calibrations with their cycles, and the acquisition test with its synchronised start and stop.
TEST(KelFieldSweep, EveryTaskStartRefusesEveryFieldThatIsNoNumberOrTime)
{
    test_util::WorkDir work("vexa_kel_sweep_main");
    QElapsedTimer clock;
    clock.start();
    KelStation a("kelswt", kAmtAndMt);
    ASSERT_TRUE(a.found());
    a.mt->SetCalibrated(true);
    DlgKelMain dlg(false);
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
        {0, "MT time-series start", 6, {}},
        {1, "KEL box calibration", 1, {QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("-5")}},
        {2, "KEL coil calibration", 1, {QStringLiteral("0"), QStringLiteral("11"), QStringLiteral("-5")}},
        {3, "KEL acquisition test", 2, {}},
    };
    for (const Task &t : tasks) {
        SCOPED_TRACE(t.name);
        child<QComboBox>(dlg, "cmbTaskType")->setCurrentIndex(t.item);
        if (t.item == 0)
            child<QComboBox>(*param, "cmbFrequency")->setCurrentIndex(KEL_FREQ_PRESET_CUSTOM);
        if (t.item == 3)
            child<QComboBox>(dlg, "cmbAcqType")->setCurrentIndex(1);  // GPS synchronised: times typed

        field_sweep::Page page;
        page.root = &dlg;
        page.buttons = {start_button};
        page.sent = [&a] { return Requests(a); };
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
                    e->setText(QString::fromLatin1(name) == QLatin1String("edtStartTime") ? kStart : kStop);
            }
        };
        // Free text is tried with "Set parameters" on its own page; here a start would go out.
        page.leave = [](const field_sweep::Field &f) { return FreeText(f); };
        page.more = [&t](const field_sweep::Field &f) {
            return f.name == QStringLiteral("edtCycleNum") ? t.cycles_out : QStringList();
        };
        const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
        Expect(t.name, outcomes, t.fields);
        idle();
        EXPECT_TRUE(a.dev->IsTaskIdle());
    }
    std::printf("[sweep] KEL dialog starts: %lld ms\n", static_cast<long long>(clock.elapsed()));
    dlg.close();
}

}  // namespace
