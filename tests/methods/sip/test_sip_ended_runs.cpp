// An array or single-station SIP run measured and stopped: whatever is then typed in its dialog or
// pressed, the results the run measured, its rows and its file stay as the run left them.
#include "sip_ways_in.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace sip_ways_in;

// The array survey after its run ended, mid-gradient and arbitrary, and the single-station survey
// after its run ended: the page set up for the next run (a field typed, an electrode, a current point
// or a channel's electrodes typed or imported anew) changes nothing of the run that ended: not its
// rows, not its saved file (the electrode list the SRS carries among them).
TEST(SipEndedRuns, AnEndedArrayRunKeepsItsResultsWhateverIsTypedOrPressed)
{
    for (const bool arb : {false, true}) {
        SCOPED_TRACE(arb ? "arbitrary" : "mid-gradient");
        sip_test::ThreeStations three(arb ? "sipendarb" : "sipended");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_ended_sweep");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        StartArraySurvey(three, dlg, *param, arb, tmp);
        UiSetModalHook(nullptr);
        ASSERT_TRUE(three.meas.HasBusyDev());
        MeasureThenStop(three.meas, {&three.s[0], &three.s[1], &three.s[2]}, dlg, [&] {
            YesToAll yes;
            dlg.onBtnStopAcq();
        });
        if (arb) {
            // The next run's electrodes imported: other coordinates of the same names.
            const QByteArray poles = "E1,5,0\nE2,25,0.5\nE3,45,1\n";
            view_test::Dialogs d;
            d.answers = {view_test::Dialogs::Choose(tmp.write("next.csv", poles.toStdString())),
                         view_test::Dialogs::Return(QMessageBox::Ok)};
            EXPECT_EQ(SrsDiff(three.meas, [&] {
                          Child<QPushButton>(*param, "btnImportChannelPoleCfg")->click();
                          param->UpdateParam(true);
                      }),
                      "")
                << "the next run's electrodes imported: the ended run's saved SRS changed";
            EXPECT_TRUE(d.answers.empty());
        }
        ExpectEndedRunKept(dlg, three.meas, [&] {
            size_t n = 0;
            for (auto &st : three.s)
                n += Changing(st);
            return n;
        }, tmp, arb ? "array SIP, arbitrary, ended" : "array SIP, ended");
        dlg.reject();
    }
}

TEST(SipEndedRuns, AnEndedSingleStationRunKeepsItsResultsWhateverIsTypedOrPressed)
{
    sip_test::SipStation st("daxended");
    ASSERT_TRUE(st.found());
    test_util::TempDir tmp("vexa_dax_ended_sweep");
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *param = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(param, nullptr);
    StartSingleStation(dlg, *param);
    ASSERT_TRUE(meas.HasBusyDev());
    MeasureThenStop(meas, {&st}, dlg, [&] {
        YesToAll yes;
        dlg.onBtnStopAcq();
    });
    ExpectEndedRunKept(dlg, meas, [&] { return Changing(st); }, tmp, "DAX, ended");
    dlg.reject();
    meas.ClearGeoAcqs();
}

}  // namespace
