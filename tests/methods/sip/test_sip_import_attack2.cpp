// What enters the array SIP page besides its layout files' lines: a parameter file the program
// wrote, imported over the same stations listed in another order, and a station's parameter answer
// refused for its values, over which the operator presses nothing but the start.
#include "sip_ways_in.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace sip_ways_in;

// Each station's site numbers as it holds them.
std::vector<std::vector<int>> SitesOf(sip_test::ThreeStations &three)
{
    std::vector<std::vector<int>> out;
    for (auto &st : three.s) {
        const SipPrmCh rec = st.acq->GetParamDev();
        out.emplace_back(rec.site_no, rec.site_no + MAX_CH_NUM);
    }
    return out;
}

// The program's own parameter file of a survey of three stations, each at its own six sites, imported
// on the page of a survey of the same three stations entered in another order (the second first).
// The file names each station with its record: the import gives each station the record the file
// holds under its name, or refuses the file and changes nothing. Seen: "参数导入成功！", and the
// records go by position: the second station takes the first's sites (0 to 5) and the first the
// second's, so every channel of both is placed at the other's electrodes and its factor and
// apparent resistivities are another channel's.
TEST(SipImportAttack2, AParameterFileGivesEachStationItsOwnRecord)
{
    test_util::TempDir tmp("vexa_sip_import_attack2_order");
    sip_test::ThreeStations three("sipspmorder");
    ASSERT_TRUE(three.Found());
    for (int i = 0; i < 3; ++i) {
        sim::SipParams own;
        own.site_no = {int16_t(6 * i), int16_t(6 * i + 1), int16_t(6 * i + 2), int16_t(6 * i + 3), int16_t(6 * i + 4),
                       int16_t(6 * i + 5)};
        three.s[i].acq_sim.set_params(own.tlvs());
    }
    ASSERT_EQ(three.meas.GetParamAll(true), 0);
    three.meas.LoadParamFromGeoAcq();
    const std::vector<std::vector<int>> own = SitesOf(three);
    ASSERT_EQ(own[1], (std::vector<int>{6, 7, 8, 9, 10, 11}));
    const std::string path = tmp.write("survey.SPM", SpmOf(three.meas, tmp).toStdString());
    three.meas.ClearGeoAcqs();

    // The same stations, the second entered first.
    for (int i : {1, 0, 2})
        three.meas.AddGeoAcq(three.s[i].acq);
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    std::vector<QString> boxes;
    {
        FileAndBoxes files(path);
        Child<QPushButton>(*param, "btnImportPrm")->click();
        boxes = files.boxes;
    }
    ASSERT_EQ(boxes.size(), 1u);
    // Taken or refused, every station holds its own sites: the file's record of its name, or the
    // one it held.
    const std::vector<std::vector<int>> after = SitesOf(three);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(after[size_t(i)], own[size_t(i)])
            << three.s[i].dev->m_name << " after \"" << boxes[0].toStdString() << "\"";
    dlg.reject();
}

} // namespace
