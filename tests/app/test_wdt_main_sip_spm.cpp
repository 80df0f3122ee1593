// What the array SIP survey and the single-station measurement keep of their own over a station they
// share, on paths the crew takes between runs: the single-station grounding of one channel, after
// which the page is turned to two channels; the survey's parameter file written while the
// single-station run goes on over one of its stations. Driven from the main window with the
// dialogs' own buttons; the first centre (a process of its own, as in the other main-window tests of
// the SIP measurements) only starts and is killed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/acq/dax_page.h"
#include "core/station/dev_info.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "processing/sip_prm.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kShared = 2;  // "SIP-3": the station the single-station runs take

// The first centre: started, then killed at once.
TEST(SipSpmCentre, FirstCentreStarts)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipSpm as the centre it kills";
    const std::unique_ptr<CAppStartup> start = StartFirstCentre("vexa_test_sip_spm_first");
    ASSERT_NE(start, nullptr);
    StayUntilKilled();
}

class WdtMainSipSpm : public SipOwnSuite {
protected:
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 300;
        StartCentres("SipSpmCentre.FirstCentreStarts", "vexa_test_wdt_main_sip_spm", [] { return true; }, timing,
                     kShared);
    }
    // The last SIP start station i took, decoded from the wire.
    static sim::SipParams Started(int i)
    {
        return sim::SipParams::parse(s_sts[size_t(i)]->inst.snapshot().requests_of(sim::kCodeSipStart).back().frame.params);
    }
    // n of the dialog's ticks, the stations' state asked first.
    template <class Dlg>
    static void Ticks(Dlg *dlg, int n)
    {
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < kStations; ++i)
                core_test::ask_info(Dev(i));
            dlg->onTimer1S();
            QTest::qWait(150);
        }
    }
    // The rows of the common-results text for station name's channel ch: its columns.
    static std::vector<std::string> TextRow(const std::string &path, const std::string &name, int ch)
    {
        std::ifstream in(path);
        std::string line;
        const std::string key = name + "_" + std::to_string(ch);
        while (std::getline(in, line)) {
            std::istringstream cols(line);
            std::vector<std::string> out;
            for (std::string c; cols >> c;)
                out.push_back(c);
            if (out.size() >= 3 && out[2] == key)
                return out;
        }
        return {};
    }
};

// Item: SIP-3 holds a grounding of 1.10 kOhm on every channel from before. "Single-station SIP" on
// one channel (CH3 only), "Ground resistance": the station measures channel 2 (0.22 kOhm) and keeps
// what it held on the others; the run ends by itself. The page is turned to two channels. The second
// channel was never measured by a run of this measurement: its grounding is missing on the
// Channels tab and in the common-results file ("Save"), never the 1.10 the station held before.
TEST_F(WdtMainSipSpm, GroundOfOneChannelLeavesTheOtherChannelsMissing)
{
    const std::string name = s_sts[kShared]->name;
    sim::CommResScript before;
    before.ground_mask = 0x3F;
    before.ground.fill(1100.0f);
    s_acq[kShared]->set_comm_res(before);

    sim::StartScript gr;
    gr.tasks = {sim::kTaskGroundRes};
    gr.run_ms = 2500;
    gr.ends_with_res = true;
    gr.res.ground_mask = 0x3F;  // the station reports all six: the unmeasured ones as it held them
    gr.res.ground.fill(1100.0f);
    gr.res.ground[DAX_MEAS_CH] = 220.0f;
    s_acq[kShared]->set_start_script(sim::kCodeStartGroundRes, gr);

    const std::string txt = s_work->path("sp_dax.txt");
    std::vector<QString> page_ch3;
    Check({kShared});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            auto *mode = dlg->findChild<QComboBox *>(QStringLiteral("cmbDaxChnnel"));
            ASSERT_NE(mode, nullptr);
            mode->setCurrentIndex(DAX_CH_SINGLE);
            Button(dlg, "btnStartAcqGroudR")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] {
                return s_acq[kShared]->status().job_state == sim::kJobIdle &&
                       All(PageGround(dlg, name), QStringLiteral("0.22"));
            })) << "the single-station grounding of channel 2 shown: " << Shown(PageGround(dlg, name));
            // A few more of the dialog's polls: everything the station holds fetched.
            Ticks(dlg, 5);
            mode->setCurrentIndex(DAX_CH_DUAL);
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    // The dialog opened again: the Channels tab and its "Save".
    {
        Answers answers;
        answers.paths = {txt};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Ticks(dlg, 2);
            page_ch3 = PageGround(dlg, name);
            auto *comm = dlg->findChild<CWdtCommRes *>();
            ASSERT_NE(comm, nullptr);
            Button(comm, "btnSaveToFile")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
        EXPECT_TRUE(answers.paths.empty()) << "the common-results file was offered";
    }
    // The start measured channel 2 alone (tag 5 of the start, one byte per channel), as the wire says.
    const std::vector<sim::Request> starts = s_sts[kShared]->inst.snapshot().requests_of(sim::kCodeStartGroundRes);
    ASSERT_EQ(starts.size(), 1u);
    std::vector<uint8_t> sel;
    for (const sim::Tlv &t : starts.back().frame.params)
        if (t.tag == 5)
            sel = t.value;
    EXPECT_EQ(sel, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0}));
    ASSERT_EQ(page_ch3.size(), 2u) << "two channels after the page was turned: " << Shown(page_ch3);
    EXPECT_EQ(page_ch3[0], QStringLiteral("0.22"));
    EXPECT_NE(page_ch3[1].toStdString(), "1.10") << "channel 3 shows the grounding the station held before";
    const std::vector<std::string> ch2 = TextRow(txt, name, DAX_MEAS_CH);
    const std::vector<std::string> ch3 = TextRow(txt, name, DAX_SECOND_CH);
    ASSERT_GE(ch2.size(), 4u) << txt;
    ASSERT_GE(ch3.size(), 4u) << txt;
    EXPECT_EQ(ch2[3], "0.22");
    EXPECT_EQ(ch3[3], "*") << "the file holds the grounding the station held before as this run's";
}

// Item: the survey runs on SIP-1..3 and is stopped. SIP-3 alone, "Single-station SIP", "Start"; the
// dialog is closed while it runs. "Array SIP" (its page shows the survey's own layout of SIP-3), and
// "Export parameters" while the single-station run goes on: the SPM file holds SIP-3's record as the
// survey ran it (the wire's start), never the single-station run's two-channel record.
TEST_F(WdtMainSipSpm, SurveyParameterFileWhileTheSingleStationRunsHoldsTheSurveysRecords)
{
    CGeoMeasSip *array = Main()->GetMeasSip();
    Check({0, 1, 2});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return Filled(array); }));
            Button(dlg, "btnStopAcq")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
    }
    const sim::SipParams survey = Started(kShared);

    Check({kShared});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStartAcqSip")->click();
            EXPECT_TRUE(TickUntil(dlg, [&] { return s_acq[kShared]->spect().blocks >= 1; }));
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
    const sim::SipParams single = Started(kShared);
    ASSERT_EQ(s_acq[kShared]->status().job_state, sim::kJobRunning) << "the single-station run goes on";
    ASSERT_NE(single.ch_type, survey.ch_type) << "the single-station run has a layout of its own";

    const std::string spm = s_work->path("survey.SPM");
    int shared_idx = -1;
    Check({0, 1, 2});
    {
        Answers answers;
        answers.paths = {spm};
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgSipMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            shared_idx = array->FindGeoAcqIdx(s_sts[kShared]->name);
            Button(dlg, "btnOutputPrm")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqSIP");
        EXPECT_TRUE(answers.paths.empty()) << "the SPM file was offered";
    }
    ASSERT_GE(shared_idx, 0);

    FILE *f = std::fopen(spm.c_str(), "rb");
    ASSERT_NE(f, nullptr) << spm;
    int32_t version = 0;
    ASSERT_EQ(std::fread(&version, sizeof version, 1, f), 1u);
    SipPrmMeas block;
    ASSERT_TRUE(SipPubReadPrmMeas(f, &block));
    int32_t n = 0;
    ASSERT_EQ(std::fread(&n, sizeof n, 1, f), 1u);
    ASSERT_EQ(n, kStations);
    std::vector<SipPrmCh> recs(static_cast<size_t>(n));
    for (SipPrmCh &r : recs)
        ASSERT_TRUE(SipPubReadPrmCh(f, &r));
    std::fclose(f);
    const SipPrmCh &rec = recs[size_t(shared_idx)];
    std::vector<uint8_t> types;
    std::vector<int16_t> sites;
    for (int c = 0; c < int(survey.ch_type.size()); ++c) {
        types.push_back(uint8_t(rec.ch_type[c]));
        sites.push_back(rec.site_no[c]);
    }
    EXPECT_EQ(types, survey.ch_type) << "the survey's SPM holds SIP-3's single-station channel types";
    EXPECT_EQ(sites, survey.site_no) << "the survey's SPM holds SIP-3's single-station electrode numbers";

    // The single-station run is ended.
    Check({kShared});
    {
        Answers answers;
        answers.on_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<DlgDaxMain *>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->show();
            Button(dlg, "btnStopAcq")->click();
            QTest::keyClick(dlg, Qt::Key_Escape);
        };
        Click("btnAcqDAX");
    }
}

} // namespace
