// A parameter file of the stations of yesterday's survey, imported over today's list, which holds
// one more station whose answer was refused and which the operator unticked.
#include "sip_refusal_attack.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace sip_ways_in;
using namespace sip_refusal_attack;

// Yesterday's file names stations a and b (sites 12-17 and 0-5). Today c is listed too; its answer is
// refused (777 harmonics) and it is unticked. The file names its stations: a and b take their own
// records, c (which the file does not name) keeps its refusal, and the start sends a and b their own
// sites. Seen: the whole file refused for not naming c.
TEST(SpmPartialAttack, AFileNamingTheTickedStationsGoesToThemBesideAnUntickedRefusedOne)
{
    sip_test::ThreeStations three("spmpart");
    ASSERT_TRUE(three.Found());
    const std::vector<int16_t> sites[2] = {{12, 13, 14, 15, 16, 17}, {0, 1, 2, 3, 4, 5}};
    CGeoMeasSip yesterday;
    for (int i = 0; i < 2; ++i) {
        sim::SipParams own;
        own.project = "SURVEY7";
        own.line_no = 505;
        own.first_pole = 500.0f;
        own.mn = 40.0f;
        own.site_no = sites[i];
        three.s[i].acq_sim.set_params(own.tlvs());
        three.s[i].set_gps(1000 + uint32_t(i));
        ASSERT_EQ(three.s[i].acq->GetParam(true), 0);
        yesterday.AddGeoAcq(three.s[i].acq);
    }
    yesterday.LoadParamFromGeoAcq();
    test_util::TempDir tmp("vexa_spm_partial_attack");
    const std::string path = tmp.path("yesterday.SPM");
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(yesterday.ExportParamFile(f));
        fclose(f);
    }
    yesterday.ClearGeoAcqs();

    sim::SipParams bad;
    bad.harm_num = 777;
    three.s[2].acq_sim.set_params(bad.tlvs());
    ASSERT_EQ(three.s[2].acq->GetParam(true), ERR_PARAM_ERROR);
    three.s[2].dev->m_checked = 0;
    // Today's survey: the stations read afresh hold the centre's layout until the file comes.
    for (int i = 0; i < 2; ++i) {
        SipPrmCh rec;
        SipPubInitPrmCh(&rec);
        std::snprintf(rec.name, sizeof rec.name, "%s", three.s[i].dev->m_name.c_str());
        three.s[i].acq->SetParamDev(rec);
    }
    std::string key, value;
    QString note;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const bool taken = three.meas.ImportParamFile(f, &key, &value, &note);
    fclose(f);
    EXPECT_TRUE(taken) << "refused: " << note.toStdString() << " " << key << " " << value;
    std::string k, v;
    EXPECT_TRUE(three.s[2].acq->GetReplyRefused(&k, &v)) << "c's refusal stands";
    if (taken) {
        for (int i = 0; i < 2; ++i) {
            const SipPrmCh rec = three.s[i].acq->GetParamDev();
            EXPECT_EQ(std::vector<int16_t>(rec.site_no, rec.site_no + 6), sites[i]) << three.s[i].st.name;
        }
        Boxes boxes;
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        dlg.onBtnStartAcqSip();
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(three.s[i].count(CMD_CODE_SIP_START), 1u) << three.s[i].st.name << "; " << boxes.Said();
            const sim::SipParams p = sim::SipParams::parse(three.s[i].requests(CMD_CODE_SIP_START).back().frame.params);
            EXPECT_EQ(p.site_no, sites[i]) << three.s[i].st.name;
        }
        EXPECT_EQ(three.s[2].count(CMD_CODE_SIP_START), 0u);
        dlg.onBtnStopAcq();
        dlg.reject();
    }
    three.s[2].dev->m_checked = 1;
}

} // namespace
