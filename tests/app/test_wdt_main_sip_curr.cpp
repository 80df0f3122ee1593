// What each SIP measurement keeps of its own when the other's run is about: the array survey entered
// again without the station that measured its current holds the current its run measured, or none,
// never one made up from the page; the single-station dialog that has run nothing, stopping the
// survey's run on its station, saves none of the survey's record or electrodes. Driven from the main
// window with the dialogs' own buttons; the first centre (a process of its own, as in the other
// main-window tests of the SIP measurements) only starts and is killed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "processing/format_srs.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kCurr = 0;           // "SIP-1": the current-measuring station
constexpr float kDriven = 10.0f;   // amperes the transmitter drives; the page says its default, 5

TEST(SipCurrCentre, FirstCentreStarts)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipCurr as the centre it kills";
    const std::unique_ptr<CAppStartup> start = StartFirstCentre("vexa_test_sip_curr_first");
    ASSERT_NE(start, nullptr);
    StayUntilKilled();
}

class WdtMainSipCurr : public SipOwnSuite {
protected:
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 200;
        StartCentres("SipCurrCentre.FirstCentreStarts", "vexa_test_wdt_main_sip_curr", [] { return true; }, timing,
                     1);
        // The current station measures the current the transmitter drives, whatever the page says.
        sim::SpectGrowth grow;
        grow.shape = [](const std::vector<sim::Tlv> &params) {
            sim::SipParams p = sim::SipParams::parse(params);
            p.curr_value = kDriven;
            return sim::sip_spectra(p, sim::SipGround{});
        };
        grow.step_ms = timing.block_ms;
        s_acq[kCurr]->set_spect_growth(sim::kCodeSipStart, grow);
    }
    // The current amplitude of harmonic 0 in each result row (-1: the row was computed from none).
    static std::vector<float> CurrentOfRows(CGeoMeasSip *meas)
    {
        std::vector<float> out;
        CResult *res = meas->GetResult();
        for (int ch = 0; ch < res->GetChNum(); ++ch) {
            const ResItem it = res->GetResItem(ch, 0, 0);
            out.push_back(it.stat[RES_I_AMP].count > 0 ? it.stat[RES_I_AMP].value : -1.0f);
        }
        return out;
    }
};

// Item: the survey runs on SIP-1..3 with SIP-1 measuring the current (10 A driven; the page's current
// field, unused, says 5) and is stopped. "Array SIP" is entered again with SIP-2 and SIP-3 ticked
// only. The survey's rows of SIP-2 and SIP-3 keep the current the run measured (or show none), and
// "Save results" writes that current (or none), never the 5 A the page's disabled field holds.
TEST_F(WdtMainSipCurr, SurveyEnteredWithoutItsCurrentStationKeepsTheMeasuredCurrent)
{
    CGeoMeasSip *array = Main()->GetMeasSip();
    const std::string curr_name = s_sts[kCurr]->name;
    std::vector<float> run_rows;
    size_t rows_of_curr = 0;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            auto *by_station = dlg->findChild<QRadioButton *>(QStringLiteral("rdCurrStationName"));
            auto *station = dlg->findChild<QComboBox *>(QStringLiteral("cmbCurrStationName"));
            ASSERT_NE(by_station, nullptr);
            ASSERT_NE(station, nullptr);
            by_station->click();
            station->setCurrentIndex(station->findText(QString::fromStdString(curr_name)));
            Button(dlg, "btnStartAcqSip")->click();
            ASSERT_EQ(array->GetGeoAcqCurrIdx(), array->FindGeoAcqIdx(curr_name));
            EXPECT_TRUE(TickUntil(dlg, [&] {
                for (int ch = 0; ch < array->GetResult()->GetChNum(); ++ch)
                    if (array->GetResult()->GetResItem(ch, 0, 0).stat[RES_I_AMP].count < 2)
                        return false;
                return array->GetResult()->GetChNum() > 0;
            }));
            Button(dlg, "btnStopAcq")->click();
            run_rows = CurrentOfRows(array);
            rows_of_curr = Computed(array, array->FindGeoAcqIdx(curr_name)).size();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    const sim::SipParams sent =
        sim::SipParams::parse(s_sts[kCurr]->inst.snapshot().requests_of(sim::kCodeSipStart).back().frame.params);
    ASSERT_EQ(sent.curr_by_station, 1);
    ASSERT_EQ(sent.curr_station, curr_name);
    ASSERT_FALSE(run_rows.empty());
    for (float a : run_rows)
        ASSERT_NEAR(a, kDriven, 0.05f * kDriven) << "the run's rows computed with the measured current";

    const std::string srs = s_work->path("curr.SRS");
    std::vector<float> again;
    Check({1, 2});
    {
        Answers answers;
        answers.paths = {srs};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            QTest::qWait(300);
            again = CurrentOfRows(array);
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "the SRS file was offered";
    }
    ASSERT_EQ(again.size(), run_rows.size() - rows_of_curr);
    for (size_t r = 0; r < again.size(); ++r)
        EXPECT_TRUE(again[r] == run_rows[r + rows_of_curr] || again[r] < 0.0f)
            << "row " << r << " shows a current of " << again[r] << " A where the run measured "
            << run_rows[r + rows_of_curr];

    FILE *f = std::fopen(srs.c_str(), "rb");
    ASSERT_NE(f, nullptr) << srs;
    CFormatSRS back;
    ASSERT_TRUE(back.Read(f));
    std::fclose(f);
    for (int b = 0; b < back.m_spect_curr.DoGetCalNumUsed(); ++b) {
        const SpectItem it = back.m_spect_curr.DoGetItemOf(0, 0, 0, b);
        if (!it.m_valid)
            continue;
        EXPECT_NEAR(it.GetAmp(), kDriven, 0.05f * kDriven)
            << "the SRS holds a current of " << it.GetAmp() << " A in block " << b << ", not the run's";
    }
}

} // namespace

namespace {

using namespace sip_own;

// Item: the survey runs on SIP-1..3, its dialog closed (the survey goes on). SIP-3 alone, "Single-
// station SIP" (which has run nothing in this centre), "Stop": the survey's run on SIP-3 ends and the
// dialog saves its results ("File saved."). The single-station file holds nothing of the survey's
// run: not SIP-3's record as the survey started it, nor its rows at the survey's electrodes.
TEST_F(WdtMainSipCurr, SingleStationStopOverTheSurveySavesNoneOfTheSurveysLayout)
{
    constexpr int kShared = 2;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(Main()->GetMeasSip()); }));
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    const sim::SipParams survey =
        sim::SipParams::parse(s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeSipStart).back().frame.params);
    ASSERT_EQ(s_acq[kShared]->status().job_state, sim::kJobRunning) << "the survey goes on";
    std::vector<float> survey_m;
    for (size_t c = 0; c < survey.ch_type.size(); ++c)
        if (survey.ch_type[c] == SIP_CH_ELECTRIC)
            survey_m.push_back(survey.first_pole + survey.mn * float(survey.site_no[c]));

    const std::string d = s_work->path("dax_stop.SRS");
    Check({kShared});
    {
        Answers answers;
        answers.paths = {d};
        answers.on_dialog = [&](QDialog *dd) {
            auto *dlg = qobject_cast<DlgDaxMain *>(dd);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStopAcq")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
        ASSERT_EQ(s_acq[kShared]->status().job_state, sim::kJobIdle);
        if (!answers.paths.empty())
            return;  // nothing saved: nothing of another run either
        EXPECT_TRUE(std::find(answers.boxes.begin(), answers.boxes.end(), QStringLiteral("文件保存成功！")) !=
                    answers.boxes.end());
    }
    FILE *f = std::fopen(d.c_str(), "rb");
    ASSERT_NE(f, nullptr) << d;
    CFormatSRS back;
    ASSERT_TRUE(back.Read(f));
    std::fclose(f);
    for (const SipPrmCh &r : back.m_vt_prm_dev) {
        std::vector<uint8_t> types;
        std::vector<int16_t> sites;
        for (size_t c = 0; c < survey.ch_type.size(); ++c) {
            types.push_back(uint8_t(r.ch_type[c]));
            sites.push_back(r.site_no[c]);
        }
        EXPECT_FALSE(types == survey.ch_type && sites == survey.site_no)
            << "the single-station file holds SIP-3's record as the survey started it";
    }
    for (int r = 0; r < back.m_res.GetChNum(); ++r)
        EXPECT_EQ(std::count(survey_m.begin(), survey_m.end(), back.m_res.GetChInfo(r).m_pos), 0)
            << "the single-station file has a row at the survey's electrode M " << back.m_res.GetChInfo(r).m_pos;
}

} // namespace
