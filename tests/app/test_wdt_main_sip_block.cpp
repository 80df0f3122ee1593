// A survey whose stations ended by themselves while no centre watched; in the centre started again,
// its first station is taken by a single-station run with a waveform and current of its own before
// "Array SIP" is opened for the first time: "Get results" brings the survey back with the
// measurement block its stations ran with, never the single-station run's. Driven from the main
// window with the dialogs' own buttons; the first centre runs in a process of its own (this program
// again, its child test selected) so that it can be killed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "processing/sip_prm.h"
#include "sim/sim_sip.h"
#include "sim/sim_survey.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kStacks = 4;  // every run ends by itself with this many blocks

sim::SurveyTiming Timing()
{
    sim::SurveyTiming t;
    t.block_ms = 150;
    t.sip_stacks = kStacks;
    return t;
}

// The first centre, as its child process runs it: the array survey started over the three stations,
// then it stays until it is killed.
TEST(SipBlockCentre, FirstCentreStartsTheSurvey)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipBlock as the centre it kills";
    FirstCentreStartsTheSurvey("vexa_test_sip_block_first");
}

class WdtMainSipBlock : public SipOwnSuite {
protected:
    // The last SIP start station i took, decoded from the wire.
    static sim::SipParams Started(int i)
    {
        return sim::SipParams::parse(s_sts[size_t(i)]->inst.snapshot().requests_of(sim::kCodeSipStart).back().frame.params);
    }
    // Killed once every station has ended the survey's run, idle and holding its blocks.
    static void SetUpTestSuite()
    {
        StartCentres("SipBlockCentre.FirstCentreStartsTheSurvey", "vexa_test_wdt_main_sip_block",
                     [] {
                         return std::all_of(s_acq.begin(), s_acq.end(), [](sim::AcqStation *st) {
                             return st->status().job_state == sim::kJobIdle && st->spect().blocks == kStacks;
                         });
                     },
                     Timing(), 0);
    }
};

// Item: the station the centre lists first (the survey's station 0) alone, "Single-station SIP",
// the three-harmonic multi-frequency wave at 10 A, "Start", to its end; then "Array SIP", opened for
// the first time in this centre, "Get results", "Save results" (A): the survey's block, its SRS's
// block, and the frequencies and resistivities of its rows of another station are those of the
// survey's run that the other stations ran (the start the wire carried), not the single-station
// run's.
TEST_F(WdtMainSipBlock, SurveyBroughtBackKeepsItsOwnBlock)
{
    std::vector<CDevPtr> listed;
    CDevMgr::Instance()->GetDevs(listed);
    ASSERT_EQ(listed.size(), size_t(kStations));
    int first = -1;
    for (int i = 0; i < kStations; ++i)
        if (Dev(i) == listed[0])
            first = i;
    ASSERT_GE(first, 0);
    const int other = (first + 1) % kStations;
    const sim::SipParams survey = Started(other);

    CGeoMeasSip *dax = Main()->GetMeasDax();
    Check({first});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            auto *wave = dlg->findChild<QComboBox *>(QStringLiteral("cmbSigType"));
            auto *curr = dlg->findChild<QLineEdit *>(QStringLiteral("edtCurrValue"));
            ASSERT_NE(wave, nullptr);
            ASSERT_NE(curr, nullptr);
            wave->setCurrentIndex(1);  // three-harmonic multi-frequency wave
            curr->selectAll();
            QTest::keyClicks(curr, QStringLiteral("10"));
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                return s_acq[size_t(first)]->status().job_state == sim::kJobIdle && Filled(dax);
            })) << "the single-station run ended";
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    const sim::SipParams single = Started(first);
    ASSERT_EQ(s_sts[size_t(first)]->inst.snapshot().requests_of(sim::kCodeSipStart).size(), 2u);
    ASSERT_NE(single.waveform, survey.waveform) << "the single-station run's own wave";
    ASSERT_NE(single.curr_value, survey.curr_value) << "the single-station run's own current";
    ASSERT_EQ(single.harm_num, survey.harm_num);

    const std::string a = s_work->path("A.SRS");
    CGeoMeasSip *array = Main()->GetMeasSip();
    const auto idx = [&](int i) { return array->FindGeoAcqIdx(s_sts[size_t(i)]->name); };
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {a};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            EXPECT_EQ(idx(first), 0) << "the survey's station 0";
            Button(dlg, "btnStartGetResult")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                for (int i = 0; i < kStations; ++i)
                    if (i != first && !ComputedFrom(array, idx(i), kStacks))
                        return false;
                return true;
            })) << "the survey's blocks of its other stations computed";
            SaveResults(dlg)->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "A was offered";
    }
    const SipPrmMeas &prm = *array->GetParamMeasSip();
    EXPECT_EQ(prm.waveform, survey.waveform) << "the survey's block has the single-station run's wave";
    EXPECT_EQ(prm.curr_value, survey.curr_value) << "the survey's block has the single-station run's current";

    FILE *f = std::fopen(a.c_str(), "rb");
    ASSERT_NE(f, nullptr) << a;
    CFormatSRS srs;
    ASSERT_TRUE(srs.Read(f));
    std::fclose(f);
    EXPECT_EQ(srs.m_prm_meas.waveform, survey.waveform) << "the survey's SRS has the single-station run's wave";
    EXPECT_EQ(srs.m_prm_meas.curr_value, survey.curr_value) << "the survey's SRS has the single-station run's current";
    // The square wave's harmonics are the odd multiples of the base frequency.
    int rows = 0;
    for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
        if (srs.m_res.GetChInfo(r).idx_dev != idx(other))
            continue;
        ++rows;
        for (int h = 0; h < srs.m_res.GetHarmNum(); ++h) {
            const double f_run = survey.base_freq * float(2 * h + 1);
            EXPECT_FLOAT_EQ(srs.m_res.GetFreq(0, h), float(f_run)) << "row " << r << ", harmonic " << h;
            // The ground's resistivity at the run's frequency, within its scatter.
            const double rho = sim::SipGround{}.rho_at(f_run);
            EXPECT_EQ(srs.m_res.GetResItem(r, 0, h).stat[RES_APP].count, kStacks) << "row " << r << ", harmonic " << h;
            EXPECT_NEAR(srs.m_res.GetResItem(r, 0, h).stat[RES_APP].value, rho, 0.05 * rho)
                << "row " << r << ", harmonic " << h;
        }
    }
    EXPECT_GT(rows, 0) << "station " << other << " in the survey's SRS";
}

} // namespace
