// A station's parameter answer refused for its values, as the CSAMT dialog receives it: the operator
// enters two stations that hold one survey, one of whose answers the centre refused, opens the
// dialog and presses nothing but the start.
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "core/cmd_catalog.h"
#include "core/csamt_station.h"
#include "core/enter_mode.h"
#include "core/geo_acq_test.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/station/dev_mgr.h"
#include "processing/csamt_prm.h"
#include "test_util.h"
#include "widget_child.h"
#include "ui/ui_modal.h"
#include "ui/ui_wait_window.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

sim::CsamtParams Survey7()
{
    sim::CsamtParams p;
    p.project = "SURVEY7";
    p.line_no = 505;
    p.first_pole = 500.0f;
    p.mn = 40.0f;
    p.waveform = 0;
    p.harm_num = 2;
    p.entries = {{2400, 8.0f, 8, 0.0f}, {150, 1.0f, 256, 0.0f}};
    p.freq_num = int16_t(p.entries.size());
    p.e = {{3, 0, ""}, {4, 1, ""}};
    p.h = {};
    return p;
}

// Two stations hold one survey (project SURVEY7, line 505, first electrode 500 m, spacing 40 m, two
// frequencies; the first station's electric channels at sites 10 and 11); the first answers its
// second frequency as -3.5 Hz, which no table holds, and its answer is refused as it arrives (the
// log says "CSAMT parameters refused"). The page is filled from that station. The operator must be
// told on the page which station and value were refused, and no start made without typing those
// values may send the centre's own defaults in place of the survey the stations hold: it sends the
// survey, or is refused in a box and sends nothing.
// Seen: nothing on screen; the page shows the centre's defaults (project "aaa", line 101, first
// electrode 0, spacing 20, no frequency) as the survey's; the start says only that the table is
// empty, and once the survey's own table is imported the start sends both stations "aaa", line 101,
// first electrode 0 and spacing 20, and the first station its channels at site 0.
TEST(CsamtReplyAttack, ARefusedAnswerIsToldAndTheCentresDefaultsAreNotSentForIt)
{
    test_util::TempDir tmp("vexa_csamt_reply_attack");
    sim::CsamtParams bad = Survey7();
    bad.entries[1].frequency = -3.5f;
    // The first station's electric channels at sites of its own along the line.
    bad.e = {{3, 10, ""}, {4, 11, ""}};
    csamt_test::CsamtStation a("csrefans", bad), b("csrefans", Survey7());
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    CDevMgr::Instance()->SetDevList({a.dev, b.dev});
    CGeoMeasCsamt meas;
    // As the main window enters the stations and opens the dialog.
    LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
    ASSERT_EQ(meas.GetGeoAcqCnt(), 2);
    ASSERT_EQ(std::string(b.acq->GetParamMeas().project_name), "SURVEY7") << "the second answer is taken";
    ASSERT_NE(std::string(a.acq->GetParamMeas().project_name), "SURVEY7") << "the first answer is refused";
    meas.LoadParamFromGeoAcq();

    QStringList told;
    UiSetModalHook([&told](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        if (box)
            told << box->text();
        if (box && (box->standardButtons() & QMessageBox::Yes))
            return int(QMessageBox::Yes);
        return box ? int(QMessageBox::Ok) : int(QDialog::Rejected);
    });
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    {
        DlgCsamtMain dlg(&meas, nullptr);
        dlg.resize(1280, 760);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QStringList shown = told;
        for (const QLabel *l : dlg.findChildren<QLabel *>()) {
            if (l->isVisible())
                shown << l->text();
        }
        const QString station = QString::fromStdString(a.dev->m_name);
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString &t) {
            return t.contains(station) && t.contains(QStringLiteral("-3.5"));
        })) << "nothing on the page or in a box names " << a.dev->m_name
            << " and its refused -3.5 Hz; the page shows project \""
            << test_util::Child<QLineEdit>(&dlg, "edtProjName")->text().toStdString() << "\", line \""
            << test_util::Child<QLineEdit>(&dlg, "edtProjLineName")->text().toStdString() << "\", first electrode "
            << test_util::Child<QLineEdit>(&dlg, "edtFirstPolePosX")->text().toStdString() << ", spacing "
            << test_util::Child<QLineEdit>(&dlg, "edtMNLen")->text().toStdString();

        // The untouched start.
        const int boxes_before = told.size();
        test_util::Child<QPushButton>(&dlg, "btnStartAcq")->click();
        const auto sent_checked = [&] {
            size_t starts = 0;
            for (csamt_test::CsamtStation *st : {&a, &b}) {
                std::vector<sim::Request> sent = st->requests(CMD_CODE_CSAMT_START);
                for (const sim::Request &q : st->requests(CMD_CODE_CSAMT_SET_PARAM))
                    sent.push_back(q);
                starts += sent.size();
                for (const sim::Request &q : sent) {
                    const sim::CsamtParams p = sim::parse_csamt(q.frame.params);
                    EXPECT_EQ(p.project, "SURVEY7") << "sent to " << st->st.name;
                    EXPECT_EQ(p.line_no, 505) << "sent to " << st->st.name;
                    EXPECT_EQ(p.first_pole, 500.0f) << "sent to " << st->st.name;
                    EXPECT_EQ(p.mn, 40.0f) << "sent to " << st->st.name;
                    const std::vector<sim::CsamtECh> &held = st == &a ? bad.e : Survey7().e;
                    std::string sent_sites, held_sites;
                    for (const sim::CsamtECh &c : p.e)
                        sent_sites += " CH" + std::to_string(c.idx) + "@" + std::to_string(c.site);
                    for (const sim::CsamtECh &c : held)
                        held_sites += " CH" + std::to_string(c.idx) + "@" + std::to_string(c.site);
                    EXPECT_EQ(sent_sites, held_sites) << "electric channels sent to " << st->st.name;
                }
            }
            return starts;
        };
        const size_t starts = sent_checked();

        if (starts == 0)
            EXPECT_GT(told.size(), boxes_before) << "a start that sends nothing says why";
        else
            test_util::Child<QPushButton>(&dlg, "btnStopAcq")->click();

        // The operator, told the table is empty, imports the survey's own table (the program's FTB
        // of the second station's block) and starts again, typing nothing.
        if (starts == 0) {
            const std::string ftb = tmp.path("survey.FTB");
            const CsamtPrmMeas held = b.acq->GetParamMeas();
            EXPECT_TRUE(CsamtFtbExport(ftb.c_str(), &held));
            UiSetModalHook([&told, &ftb](QDialog *d) {
                if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                    fd->selectFile(QString::fromStdString(ftb));
                    return int(QDialog::Accepted);
                }
                auto *box = qobject_cast<QMessageBox *>(d);
                if (box)
                    told << box->text();
                if (box && (box->standardButtons() & QMessageBox::Yes))
                    return int(QMessageBox::Yes);
                return box ? int(QMessageBox::Ok) : int(QDialog::Rejected);
            });
            test_util::Child<QPushButton>(&dlg, "btnImportFreqTabel")->click();
            const int boxes_then = told.size();
            test_util::Child<QPushButton>(&dlg, "btnStartAcq")->click();
            const size_t again = sent_checked();
            if (again == 0)
                EXPECT_GT(told.size(), boxes_then) << "a start that sends nothing says why";
            else
                test_util::Child<QPushButton>(&dlg, "btnStopAcq")->click();
        }
        dlg.reject();
    }
    UiSetModalHook(nullptr);
    UiSetWaitHook(nullptr);
    meas.ClearGeoAcqs();
    CDevMgr::Instance()->SetDevList({});
}

} // namespace
