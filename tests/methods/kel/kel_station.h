// What the tests of the dialogs working on KEL stations share: a discovered simulated station that
// answers the KEL codes and reports a method, the boxes a dialog opens answered and noted, and small
// look-ups of children and request tags. Header-only; widget tests with the global jobs
// (core_test::GlobalJobsEnv).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QTest>

#include "core/acq/geo_acq_kel.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/live_acq_station.h"
#include "ui/field_sweep.h"
#include "ui/ui_modal.h"

namespace kel_test {

constexpr uint32_t kAmtAndMt = (1u << GEO_AMT) | (1u << GEO_MT);
constexpr uint32_t kMtOnly = 1u << GEO_MT;

// A discovered station answering the KEL codes, reporting method (MT unless told) and idle.
struct KelStation {
    KelStation(const char *base, uint32_t methods, int32_t method = GEO_MT)
        : st(base, core_test::live_ports()), acq_sim(st.inst), methods(methods), method(method)
    {
        acq_sim.set_kel(sim::KelParams{});
        set_method(method);
    }
    // Found by discovery, its boards and objects built for both boards and its methods, its state
    // read once.
    bool found()
    {
        if (!st.wait_found())
            return false;
        dev = std::make_shared<CDev>(nullptr, st.name);
        dev->BuildBoardsAndAcqs(3, methods);
        dev->SetGeoType(method);
        mt = dev->GetGeoAcqKel(false);
        amt = dev->GetGeoAcqKel(true);
        get_info();
        return (method == GEO_AMT ? amt : mt) != nullptr;
    }
    // The main window's periodic "get info" brings the station's state; here the test asks.
    void get_info() { core_test::ask_info(dev); }
    void set_method(int32_t m)
    {
        sim::StatusBlock s = acq_sim.status();
        s.method = m;
        acq_sim.set_status(s);
    }
    std::vector<sim::Request> requests(int code) const { return core_test::requests_of(st, code); }
    size_t count(int code) const { return requests(code).size(); }
    ~KelStation()
    {
        for (const auto &acq : {mt, amt})
            if (acq)
                acq->ClearDevCmds();
    }

    core_test::DiscoveredStation st;
    sim::AcqStation acq_sim;
    const uint32_t methods;
    const int32_t method;
    CDevPtr dev;
    std::shared_ptr<CGeoAcqKel> mt, amt;
};

// Every box the dialog opens, answered with answer; while open, the GUI's events run on for wait_ms
// as they would in a real box's own loop.
struct Boxes {
    explicit Boxes(int answer = QMessageBox::Ok, int wait_ms = 0) : answer(answer)
    {
        UiSetModalHook([this, wait_ms](QDialog *dlg) {
            auto *box = qobject_cast<QMessageBox *>(dlg);
            texts.push_back(box ? box->windowTitle() + QStringLiteral("|") + box->text() : dlg->windowTitle());
            if (wait_ms > 0)
                QTest::qWait(wait_ms);
            return this->answer;
        });
    }
    ~Boxes() { UiSetModalHook(nullptr); }
    int answer;
    std::vector<QString> texts;
};

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

inline void press_start(QWidget &dlg)
{
    QPushButton *start = child<QPushButton>(dlg, "btnStartAcq");
    ASSERT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
}

// Stop pressed twice while the station answers the stop slowly: two clicks queued on the dialog's
// start button, then the events run until the stop has been answered and the button is back, and
// once more so that anything still queued is delivered.
inline void press_stop_twice_on_slow_station(KelStation &a, QWidget &dlg)
{
    sim::Faults slow = a.st.inst.faults();
    slow.code_delay_ms[CMD_CODE_TASK_STOP] = 400;
    a.st.inst.set_faults(slow);
    QPushButton *start = child<QPushButton>(dlg, "btnStartAcq");
    ASSERT_TRUE(QMetaObject::invokeMethod(start, "click", Qt::QueuedConnection));
    ASSERT_TRUE(QMetaObject::invokeMethod(start, "click", Qt::QueuedConnection));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.count(CMD_CODE_TASK_STOP) == 1 && start->isEnabled(); }, 10000));
    QCoreApplication::processEvents();
}

// The field sweep of the KEL pages (ui/field_sweep.h): the times a start and stop are set to before
// each trial, the fields that take free text, and every outcome judged with a line a trial for the
// run's log (page, field, text, result).
inline const QString &SweepStart()
{
    static const QString t = QStringLiteral("2026/12/20 10:00:00");
    return t;
}

inline const QString &SweepStop()
{
    static const QString t = QStringLiteral("2026/12/20 11:00:00");
    return t;
}

// Names, probe numbers and file names are free text: they go out as typed, empty included.
inline bool SweepFreeText(const field_sweep::Field &f)
{
    static const QSet<QString> kFree = {
        QStringLiteral("edtProjName"), QStringLiteral("edtPointName"), QStringLiteral("edtFileName"),
        QStringLiteral("edtCoilHx"),   QStringLiteral("edtCoilHy"),    QStringLiteral("edtCoilHz"),
        QStringLiteral("edtDataSaveName"),
    };
    return kFree.contains(f.name);
}

inline void ExpectSweep(const std::string &page, const std::vector<field_sweep::Outcome> &outcomes,
                        size_t fields_at_least)
{
    QSet<QString> fields;
    for (const field_sweep::Outcome &o : outcomes) {
        fields.insert(o.field);
        EXPECT_TRUE(o.ok) << page << ": " << o.Describe();
        const QString result = o.allowed   ? QStringLiteral("sent as typed")
                               : !o.ok     ? QStringLiteral("NOT REFUSED")
                               : o.typed != o.text && !o.typed.isEmpty()
                                   ? QStringLiteral("shown as \"%1\", taken as shown").arg(o.typed)
                                   : QStringLiteral("refused by name");
        std::printf("[sweep] %s | %s | \"%s\" | %s | %s\n", page.c_str(), o.field.toUtf8().constData(),
                    o.text.toUtf8().constData(), o.button.toUtf8().constData(), result.toUtf8().constData());
    }
    EXPECT_GE(size_t(fields.size()), fields_at_least) << page << ": fields were not found";
}

inline size_t SweepRequests(const KelStation &a)
{
    return a.st.inst.snapshot().requests.size();
}

using core_test::tag_value;

}  // namespace kel_test
