// The settings file as the centre finds it at start, with its data limits edited by hand into values
// no limit can have: "nan", "-5" and "1e400". None is taken: each limit keeps its default and the log
// names the file and the key; an IP survey over a simulated station whose blocks agree shows every
// point within its limits. A program of its own: the centre reads its settings file once.
#include <gtest/gtest.h>

#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include "core/cmd_catalog.h"
#include "core/config/cfg_xml.h"
#include "core/meas/geo_meas_sip.h"
#include "core/sip_station.h"
#include "methods/sip/dlg_sip_main.h"
#include "methods/sip/sip_refusals.h"
#include "methods/sip/wdt_sip_param.h"
#include "methods/sip/wdt_sip_res.h"
#include "processing/data_limit.h"
#include "test_util.h"
#include "ui/ui_modal.h"
#include "ui/ui_wait_window.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

TEST(SipSettingsFile, LimitsThatAreNoNumberAboveZeroAreNotTakenAndTheRunPasses)
{
    // The global environment captures the log.
    test_util::WorkDir work("vexa_sip_settings");
    work.write("cfg_center.xml",
               "<Configs><SIPThreshold>"
               "<app_err_valid>TRUE</app_err_valid><app_err_value>nan</app_err_value>"
               "<cp_err_valid>TRUE</cp_err_valid><cp_err_value>-5</cp_err_value>"
               "<fs_err_valid>TRUE</fs_err_valid><fs_err_value>1e400</fs_err_value>"
               "</SIPThreshold></Configs>");
    test_util::LogCapture::get().clear();

    sip_test::SipStation st("sipcfg");
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    DlgSipMain dlg;
    dlg.SetGeoMeas(&meas);
    dlg.resize(1280, 760);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    // Each limit as it would be without the file.
    auto *res = dlg.findChild<WdtSipRes *>();
    ASSERT_NE(res, nullptr);
    const DataLimit fresh;
    const DataLimit *held = res->GetDataLimit();
    EXPECT_EQ(held->GetRatioValid(DATA_LIMIT_APP), fresh.GetRatioValid(DATA_LIMIT_APP));
    EXPECT_EQ(held->GetRatioValue(DATA_LIMIT_APP), fresh.GetRatioValue(DATA_LIMIT_APP));
    EXPECT_EQ(held->GetErrValid(DATA_LIMIT_CP), fresh.GetErrValid(DATA_LIMIT_CP));
    EXPECT_EQ(held->GetErrValue(DATA_LIMIT_CP), fresh.GetErrValue(DATA_LIMIT_CP));
    EXPECT_EQ(held->GetErrValid(DATA_LIMIT_FS), fresh.GetErrValid(DATA_LIMIT_FS));
    EXPECT_EQ(held->GetErrValue(DATA_LIMIT_FS), fresh.GetErrValue(DATA_LIMIT_FS));
    const std::string file = GetCfgCenter()->FileName().toStdString();
    for (const char *said : {"app_err_value = \"nan\"", "cp_err_value = \"-5\"", "fs_err_value = \"1e400\""}) {
        EXPECT_EQ(test_util::LogCapture::get().count(said), 1u) << said << "\n" << test_util::LogCapture::get().text();
    }
    EXPECT_EQ(test_util::LogCapture::get().count("settings file " + file), 3u) << test_util::LogCapture::get().text();

    // An IP survey of one station whose three blocks agree: no error, every point passes.
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    UiSetModalHook([](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QDialog::Rejected);
    });
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    auto edit = [&](const char *name) { return param->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    param->findChild<QRadioButton *>(QStringLiteral("rdCurrValue"))->click();
    sip_refusal_test::Type(edit("edtLineNo"), QStringLiteral("7"));
    sip_refusal_test::Type(edit("edtCurrValue"), QStringLiteral("5"));
    sip_refusal_test::Type(edit("edtMN"), QStringLiteral("20"));
    ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();
    dlg.onBtnStartAcqSip();
    ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u);
    const int harm = meas.GetParamMeasSip()->harm_num;
    sim::SpectScript sp;
    sp.harm_num = harm;
    sp.blocks = 3;
    sp.same_every_block = true;
    sp.amp.assign(size_t(6 * harm), 1e-3);
    st.acq_sim.set_spect(sp);
    const bool computed = QTest::qWaitFor(
        [&] {
            st.get_info();
            dlg.onTimer1S();
            for (int ch = 0; ch < 6; ++ch) {
                if (meas.GetResult()->GetResItem(ch, 0, 0).stat[RES_APP].count < 3)
                    return false;
            }
            return true;
        },
        int(test_util::kWait.count()));
    ASSERT_TRUE(computed);
    auto *rate = res->findChild<QLabel *>(QStringLiteral("lbPassRate"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rate->text() == QString::fromUtf8("  合格率：100.0%"); },
                                int(test_util::kWait.count())))
        << rate->text().toStdString();
    dlg.onBtnStopAcq();
    UiSetModalHook(nullptr);
    UiSetWaitHook(nullptr);
    dlg.reject();
    meas.ClearGeoAcqs();
}

}  // namespace
