// A station's MT/AMT parameter reply refused for a value the page does not show: the way out the page
// names ("type every parameter, or import a TBL file") on the wire.
#include "methods/kel/dlg_kel_main.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/cmd_catalog.h"
#include "core/live_acq_station.h"
#include "core/station/dev_mgr.h"
#include "methods/kel/dlg_kel_set_param.h"
#include "methods/kel/kel_station.h"
#include "processing/kel_param.h"
#include "test_util.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace kel_test;

// The station answers with an automatic-MT duration (TIME) that is no number, refused as it arrives.
// The MT page does not show the duration (only the AMT page does, under its automatic-MT box), and
// an MT set does not run automatic MT; nor does an AMT set with automatic MT unchecked. The operator
// types or chooses every field the page shows, as its warning asks ("type them all, or import a TBL
// file"), and presses "Set parameters": the page typed whole replaces the refused reply and the
// station is set, with the page as typed. In both modes and languages.
TEST(KelRefusalAttack, ThePageTypedWholeSetsAfterAReplyRefusedForAValueItDoesNotShow)
{
    test_util::WorkDir work("vexa_kel_refused_att");
    // MT; AMT with automatic MT checked and its duration typed; AMT with automatic MT unchecked.
    const struct {
        bool amt;
        bool auto_mt;
    } modes[] = {{false, false}, {true, true}, {true, false}};
    for (const auto &mode : modes) {
        const bool amt = mode.amt;
        for (const bool english : {false, true}) {
            const std::string tag = std::string(amt ? (mode.auto_mt ? "amt auto" : "amt manual") : "mt") +
                                    (english ? " en" : " zh");
            SCOPED_TRACE(tag);
            std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
            KelStation a(amt ? (english ? "kelattae" : "kelattaz") : (english ? "kelattme" : "kelattmz"), kAmtAndMt,
                         amt ? GEO_AMT : GEO_MT);
            sim::KelParams own;
            own.time = std::numeric_limits<float>::quiet_NaN();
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
            ASSERT_TRUE(said->isVisibleTo(page)) << "the reply is refused";

            const std::pair<const char *, const char *> typed[] = {
                {"edtProjName", "P118"},   {"edtPointName", "S7"},     {"edtFileName", "F118"},
                {"edtCoilHx", "HX1"},      {"edtCoilHy", "HY1"},       {"edtCoilHz", "HZ1"},
                {"edtExLen", "70"},        {"edtEyLen", "71"},         {"edtEazm", "33.5"},
                {"edtHazm", "-3"},         {"edtDecl", "-4.25"},       {"edtStartTime", "2026/12/20 08:00:00"},
                {"edtStopTime", "2026/12/21 08:00:00"}, {"edtHightFreq", "2"}, {"edtMidFreq", "8"},
                {"edtInterval", "60"}};
            for (const char *cmb : {"cmbInputMode", "cmbCoilType", "cmbEGain", "cmbHGain", "cmbHAtt", "cmbNotchFilter"})
                child<QComboBox>(*page, cmb)->setCurrentIndex(0);
            for (const auto &t : typed)
                child<QLineEdit>(*page, t.first)->setText(QString::fromLatin1(t.second));
            if (amt) {
                child<QCheckBox>(*page, "cbAutoMt")->setCheckState(mode.auto_mt ? Qt::Checked : Qt::Unchecked);
                if (mode.auto_mt)
                    child<QLineEdit>(*page, "edtAcqTime")->setText(QStringLiteral("30"));
            }
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            boxes.texts.clear();
            QTest::mouseClick(child<QPushButton>(*page, "btnSetParam"), Qt::LeftButton);
            const std::vector<sim::Request> sets = a.requests(CMD_CODE_KEL_SET_PARAM);
            EXPECT_EQ(sets.size(), 1u) << "the page typed whole is still refused: "
                                       << (boxes.texts.empty() ? std::string("(no box)")
                                                               : boxes.texts.front().toStdString())
                                       << "; the warning says: " << said->text().toStdString();
            if (!sets.empty()) {
                EXPECT_EQ(sets[0].frame.find(KEL_TAG_EXLN)->as_f32(), 70.0f);
                EXPECT_EQ(sets[0].frame.find(KEL_TAG_SRVY)->as_str(), "P118");
                // The duration typed with automatic MT; without it, never the refused one: the
                // duration the table readers give automatic MT off.
                ASSERT_NE(sets[0].frame.find(KEL_TAG_TIME), nullptr);
                EXPECT_EQ(sets[0].frame.find(KEL_TAG_TIME)->as_f32(), 30.0f);
                EXPECT_FALSE(said->isVisibleTo(page));
            }
            dlg.close();
            CDevMgr::Instance()->SetDevList({});
        }
    }
}

} // namespace
