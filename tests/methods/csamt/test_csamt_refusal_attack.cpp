// A refused station answer on the CSAMT page when no other station's answer fills the page: typing
// the station's layout is not the page typed whole.
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "core/cmd_catalog.h"
#include "core/csamt_station.h"
#include "core/enter_mode.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/station/dev_mgr.h"
#include "methods/csamt/model_csamt_dev_lay.h"
#include "test_util.h"
#include "ui/ui_modal.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "widget_child.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using test_util::Child;

std::string Frequencies(const sim::CsamtParams &p)
{
    std::string s;
    for (const sim::CsamtEntry &e : p.entries)
        s += std::to_string(e.frequency) + " Hz/" + std::to_string(e.samplerate) + " ";
    return s;
}

// The only station of the survey (project SURVEY7, line 505, first electrode 500 m, spacing 40 m,
// 2400 Hz and 150 Hz) answers with a frequency of -3.5 Hz, refused: the page holds nothing of the
// survey but the centre's defaults. The operator does what the warning names, every channel of the
// station typed in the layout table (kind, site, compute coil), and the warning goes; nothing else of
// the page is typed. A start now would send the station the centre's project, line, electrodes and
// frequency table as the survey's: none of them is a value the operator gave or the station held.
// The start is refused in a box, or sends what the station holds, never the defaults. In both
// languages.
TEST(CsamtRefusalAttack, TheLayoutTypedAloneDoesNotSendTheCentresSurveyForTheOnlyStation)
{
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        sim::CsamtParams survey;
        survey.project = "SURVEY7";
        survey.line_no = 505;
        survey.first_pole = 500.0f;
        survey.mn = 40.0f;
        survey.waveform = 0;
        survey.harm_num = 2;
        survey.freq_num = 2;
        survey.entries = {{2400, 8.0f, 8, 0.0f}, {150, -3.5f, 256, 0.0f}};
        survey.e = {{3, 10, ""}, {4, 11, ""}};
        survey.h = {};
        csamt_test::CsamtStation a(english ? "csonlyen" : "csonlyzh", survey);
        ASSERT_TRUE(a.found());
        CDevMgr::Instance()->SetDevList({a.dev});
        CGeoMeasCsamt meas;
        LoadDevsToMeas(&meas, {a.dev}, GEO_CSAMT);
        meas.LoadParamFromGeoAcq();
        std::string key, value;
        ASSERT_TRUE(a.acq->GetReplyRefused(&key, &value)) << "the answer is refused";

        QStringList told;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box)
                return int(QDialog::Rejected);
            told << box->text();
            return (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        });
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        {
            DlgCsamtMain dlg(&meas, nullptr);
            dlg.setWindowState(Qt::WindowNoState);
            dlg.resize(1400, 760);
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            auto *warning = Child<QLabel>(&dlg, "lbReplyRefused");
            EXPECT_TRUE(warning->isVisible());
            const std::string shown_project = Child<QLineEdit>(&dlg, "edtProjName")->text().toStdString();
            const std::string shown_line = Child<QLineEdit>(&dlg, "edtProjLineName")->text().toStdString();

            auto *lay = Child<QTableView>(&dlg, "tbChPos")->model();
            const QString e_kind = ModelCsamtDevLay::tr("电道"), none = ModelCsamtDevLay::tr("无效");
            for (int row : {0, 1, 2, 5})
                EXPECT_TRUE(lay->setData(lay->index(row, ModelCsamtDevLay::COL_TYPE), none));
            for (int row : {3, 4}) {
                EXPECT_TRUE(lay->setData(lay->index(row, ModelCsamtDevLay::COL_TYPE), e_kind));
                EXPECT_TRUE(lay->setData(lay->index(row, ModelCsamtDevLay::COL_SITE), QString::number(row + 8)));
                EXPECT_TRUE(lay->setData(lay->index(row, ModelCsamtDevLay::COL_CAL_COIL), QString()));
            }
            told.clear();
            Child<QPushButton>(&dlg, "btnStartAcq")->click();
            const std::vector<sim::Request> starts = a.requests(CMD_CODE_CSAMT_START);
            if (starts.empty()) {
                EXPECT_FALSE(told.isEmpty()) << "a start that sends nothing says why";
            } else {
                const sim::CsamtParams p = sim::parse_csamt(starts.back().frame.params);
                ADD_FAILURE() << "the start sent the only station, whose answer was refused for " << key << " = "
                              << value << ", a survey nobody gave: project \"" << p.project << "\", line "
                              << p.line_no << ", first electrode " << p.first_pole << ", spacing " << p.mn
                              << ", frequencies " << Frequencies(p) << "(the page showed project \""
                              << shown_project << "\", line " << shown_line
                              << ", untouched; the station holds SURVEY7, 505, 500, 40)";
                Child<QPushButton>(&dlg, "btnStopAcq")->click();
            }
            dlg.reject();
        }
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        meas.ClearGeoAcqs();
        CDevMgr::Instance()->SetDevList({});
    }
}

} // namespace
