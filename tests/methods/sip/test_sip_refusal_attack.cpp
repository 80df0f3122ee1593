// Refused station answers against the SIP pages' ways out, on the wire: what a start sends after the
// operator typed the single-station page whole, what the array page holds back once a refused
// station is ticked again, and where a parameter file's records go when it names more stations than
// are listed.
#include "sip_refusal_attack.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace sip_ways_in;
using namespace sip_refusal_attack;

// The single-station page typed whole and started; the run stopped; then the station is read again
// and its answer is refused once more (another project, 777 harmonics). An untouched start must send
// nothing the centre made up: what it sends is the page the operator typed, or it is refused.
TEST(SipRefusalAttack, AnAnswerRefusedAgainAfterTheTypedPageSendsNothingMadeUp)
{
    sip_test::SipStation st("daxagain");
    ASSERT_TRUE(st.found());
    sim::SipParams own;
    own.project = "SURVEY7";
    own.line_no = 505;
    own.ch_type = {0, 0, 1, 0, 0, 0};
    own.site_no = {0, 0, 7, 0, 0, 0};
    own.harm_num = 777;
    st.acq_sim.set_params(own.tlvs());
    st.set_gps(1000);
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), ERR_PARAM_ERROR);
    Boxes boxes;
    meas.LoadParamFromGeoAcq();
    {
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.resize(1280, 760);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        TypeDaxPageWhole(dlg);
        dlg.onBtnStartAcqSip();
        ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u) << boxes.Said();
        dlg.onBtnStopAcq();
        ASSERT_FALSE(meas.HasBusyDev());

        own.project = "OTHER9";
        own.line_no = 909;
        st.acq_sim.set_params(own.tlvs());
        ASSERT_EQ(st.acq->GetParam(true), ERR_PARAM_ERROR);
        boxes.told.clear();
        dlg.onBtnStartAcqSip();
        const std::vector<sim::Request> starts = st.requests(CMD_CODE_SIP_START);
        if (starts.size() == 1u) {
            EXPECT_FALSE(boxes.told.isEmpty()) << "a start that sends nothing says why";
        } else {
            ASSERT_EQ(starts.size(), 2u);
            const sim::SipParams p = sim::SipParams::parse(starts.back().frame.params);
            EXPECT_EQ(p.project, "P118");
            EXPECT_EQ(p.line_no, 606);
            EXPECT_EQ(p.mn, 40.0f);
            EXPECT_EQ(p.curr_value, 2.5f);
            EXPECT_NE(p.harm_num, 777);
            dlg.onBtnStopAcq();
        }
        dlg.reject();
    }
    meas.ClearGeoAcqs();
}

// The single-station page typed whole but for a current that is no number: the start is refused for
// the current, a real fault, and sends nothing. The operator closes the dialog and opens it again
// (the page reads the measurement afresh) and presses the start untouched: it is refused for the
// station's refused answer, or sends what the operator typed and the page shows, never the
// centre's project and line as the station's.
TEST(SipRefusalAttack, APageTypedWholeButRefusedSendsOnlyWhatWasTypedOnceReopened)
{
    sip_test::SipStation st("daxreopen");
    ASSERT_TRUE(st.found());
    sim::SipParams own;
    own.project = "SURVEY7";
    own.line_no = 505;
    own.ch_type = {0, 0, 1, 0, 0, 0};
    own.site_no = {0, 0, 7, 0, 0, 0};
    own.harm_num = 777;
    st.acq_sim.set_params(own.tlvs());
    st.set_gps(1000);
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), ERR_PARAM_ERROR);
    Boxes boxes;
    meas.LoadParamFromGeoAcq();
    {
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        TypeDaxPageWhole(dlg);
        Type(Child<QLineEdit>(dlg, "edtCurrValue"), QStringLiteral("abc"));
        dlg.onBtnStartAcqSip();
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u);
        ASSERT_EQ(boxes.told.size(), 1) << boxes.Said();
        EXPECT_TRUE(boxes.told[0].contains(QStringLiteral("abc"))) << boxes.Said();
        dlg.reject();
    }
    boxes.told.clear();
    {
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        const std::string shown = Child<QLineEdit>(dlg, "edtProjName")->text().toStdString();
        dlg.onBtnStartAcqSip();
        const std::vector<sim::Request> starts = st.requests(CMD_CODE_SIP_START);
        if (starts.empty()) {
            ASSERT_EQ(boxes.told.size(), 1) << "a start that sends nothing says why";
            EXPECT_TRUE(boxes.told[0].contains(QStringLiteral("777"))) << boxes.Said();
        } else {
            const sim::SipParams p = sim::SipParams::parse(starts.back().frame.params);
            EXPECT_EQ(shown, "P118");
            EXPECT_EQ(p.project, "P118");
            EXPECT_EQ(p.line_no, 606);
            EXPECT_EQ(p.mn, 40.0f);
            EXPECT_EQ(p.curr_value, 2.5f) << "the last current the page took";
            dlg.onBtnStopAcq();
        }
        dlg.reject();
    }
    meas.ClearGeoAcqs();
}


// The array page: the refused station unticked, the others start; the run stopped, the station is
// ticked again and the start pressed untouched: it would now reach the refused station, so it is
// refused in a box naming it and its value, and no station is sent a start. Unticked once more, the
// others start again with their own layouts.
TEST(SipRefusalAttack, ARefusedStationTickedAgainAfterAStartWithoutItIsHeldBackAgain)
{
    sip_test::ThreeStations three("sipretick");
    ASSERT_TRUE(three.Found());
    const std::vector<int16_t> sites[3] = {{12, 13, 14, 15, 16, 17}, {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}};
    for (int i = 0; i < 3; ++i) {
        sim::SipParams own;
        own.project = "SURVEY7";
        own.line_no = 505;
        own.first_pole = 500.0f;
        own.mn = 40.0f;
        own.ax = -1000.0f;
        own.bx = 3000.0f;
        own.site_no = sites[i];
        if (i == 1)
            own.harm_num = 777;
        three.s[i].acq_sim.set_params(own.tlvs());
        three.s[i].set_gps(1000 + uint32_t(i));
    }
    ASSERT_EQ(three.meas.GetParamAll(true), ERR_PARAM_ERROR);
    three.s[1].dev->m_checked = 0;
    three.meas.LoadParamFromGeoAcq();
    Boxes boxes;
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    const QString name = QString::fromStdString(three.s[1].dev->m_name);

    auto starts = [&](int i) { return three.s[i].count(CMD_CODE_SIP_START); };
    auto expect_others_started = [&](size_t n) {
        for (int i : {0, 2}) {
            ASSERT_EQ(starts(i), n) << three.s[i].st.name << "; told: " << boxes.Said();
            const sim::SipParams p = sim::SipParams::parse(three.s[i].requests(CMD_CODE_SIP_START).back().frame.params);
            EXPECT_EQ(p.project, "SURVEY7");
            EXPECT_EQ(p.site_no, sites[i]) << three.s[i].st.name;
        }
        EXPECT_EQ(starts(1), 0u);
    };

    dlg.onBtnStartAcqSip();
    expect_others_started(1);
    dlg.onBtnStopAcq();
    ASSERT_FALSE(three.meas.HasBusyDev());

    three.s[1].dev->m_checked = 1;
    boxes.told.clear();
    dlg.onBtnStartAcqSip();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(starts(i), i == 1 ? 0u : 1u) << three.s[i].st.name;
    ASSERT_EQ(boxes.told.size(), 1) << boxes.Said();
    EXPECT_TRUE(boxes.told[0].contains(name) && boxes.told[0].contains(QStringLiteral("777"))) << boxes.Said();

    three.s[1].dev->m_checked = 0;
    boxes.told.clear();
    dlg.onBtnStartAcqSip();
    expect_others_started(2);
    dlg.onBtnStopAcq();
    dlg.reject();
    three.s[1].dev->m_checked = 1;
}

// A refused station ticked: a ground-resistance or self-potential start reaches it (they send none
// of the SIP block) and stores the page as the SIP start does; the SIP start pressed next, untouched,
// would send the refused station the centre's block and layout: it is still refused in a box naming
// the station, and no station is sent a SIP start.
TEST(SipRefusalAttack, AGroundingOrSelfPotentialStartDoesNotEndARefusal)
{
    for (const bool ground : {true, false}) {
        SCOPED_TRACE(ground ? "ground resistance" : "self potential");
        sip_test::ThreeStations three(ground ? "sipgrthen" : "sipspthen");
        ASSERT_TRUE(three.Found());
        for (int i = 0; i < 3; ++i) {
            sim::SipParams own;
            own.project = "SURVEY7";
            own.line_no = 505;
            own.first_pole = 500.0f;
            own.mn = 40.0f;
            own.site_no = {int16_t(6 * i), int16_t(6 * i + 1), int16_t(6 * i + 2), int16_t(6 * i + 3),
                           int16_t(6 * i + 4), int16_t(6 * i + 5)};
            if (i == 2)
                own.harm_num = 777;
            three.s[i].acq_sim.set_params(own.tlvs());
            three.s[i].set_gps(1000 + uint32_t(i));
        }
        ASSERT_EQ(three.meas.GetParamAll(true), ERR_PARAM_ERROR);
        three.meas.LoadParamFromGeoAcq();
        Boxes boxes;
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        const int code = ground ? CMD_CODE_ACQ_START_GROUND_RES : CMD_CODE_ACQ_START_SELF_POTENTIAL;
        if (ground)
            dlg.onBtnStartAcqGroudR();
        else
            dlg.onBtnStartAcqSP();
        for (auto &st : three.s)
            ASSERT_EQ(st.count(code), 1u) << st.st.name << "; " << boxes.Said();
        dlg.onBtnStopAcq();
        ASSERT_FALSE(three.meas.HasBusyDev());
        boxes.told.clear();
        dlg.onBtnStartAcqSip();
        for (auto &st : three.s) {
            EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u) << st.st.name;
            EXPECT_EQ(st.count(CMD_CODE_SIP_SET_PARAM), 0u) << st.st.name;
        }
        ASSERT_EQ(boxes.told.size(), 1) << boxes.Said();
        EXPECT_TRUE(boxes.told[0].contains(QString::fromStdString(three.s[2].dev->m_name)) &&
                    boxes.told[0].contains(QStringLiteral("777")))
            << boxes.Said();
        dlg.reject();
    }
}

bool Refused(const CGeoAcq &acq)
{
    std::string k, v;
    return acq.GetReplyRefused(&k, &v);
}

void ExportTo(CGeoMeasSip &meas, const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(meas.ExportParamFile(f));
    fclose(f);
}

bool ImportFrom(CGeoMeasSip &meas, const std::string &path, std::string *key, QString *note)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return false;
    std::string value;
    const bool ok = meas.ImportParamFile(f, key, &value, note);
    fclose(f);
    return ok;
}

// A parameter file of three stations, each at its own sites, imported over a survey that lists two
// of them (in another order), one of whose answers was refused: each listed station takes the
// record of its own name, the third record goes to nobody, no note says "by position", and the
// refusal ends; the start then sends each station its own sites.
TEST(SipRefusalAttack, AFileOfMoreStationsThanListedGoesToTheStationsItNames)
{
    sip_test::ThreeStations three("spmsuper");
    ASSERT_TRUE(three.Found());
    const std::vector<int16_t> sites[3] = {{12, 13, 14, 15, 16, 17}, {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}};
    for (int i = 0; i < 3; ++i) {
        sim::SipParams own;
        own.project = "SURVEY7";
        own.line_no = 505;
        own.first_pole = 500.0f;
        own.mn = 40.0f;
        own.site_no = sites[i];
        three.s[i].acq_sim.set_params(own.tlvs());
        three.s[i].set_gps(1000 + uint32_t(i));
    }
    ASSERT_EQ(three.meas.GetParamAll(true), 0);
    three.meas.LoadParamFromGeoAcq();
    test_util::TempDir tmp("vexa_sip_refusal_attack_spm");
    const std::string path = tmp.path("three.SPM");
    ExportTo(three.meas, path);

    // The next day: stations c and a listed, a's answer refused.
    sim::SipParams bad;
    bad.harm_num = 777;
    three.s[0].acq_sim.set_params(bad.tlvs());
    CGeoMeasSip two;
    two.AddGeoAcq(three.s[2].acq);
    two.AddGeoAcq(three.s[0].acq);
    ASSERT_EQ(three.s[0].acq->GetParam(true), ERR_PARAM_ERROR);
    ASSERT_TRUE(Refused(*three.s[0].acq));
    std::string key;
    QString note;
    ASSERT_TRUE(ImportFrom(two, path, &key, &note)) << key << " " << note.toStdString();
    EXPECT_TRUE(note.isEmpty()) << note.toStdString();
    EXPECT_FALSE(Refused(*three.s[0].acq));
    for (int i : {2, 0}) {
        const SipPrmCh rec = three.s[i].acq->GetParamDev();
        EXPECT_EQ(std::vector<int16_t>(rec.site_no, rec.site_no + 6), sites[i]) << three.s[i].st.name;
        EXPECT_STREQ(rec.name, three.s[i].dev->m_name.c_str());
    }
    {
        Boxes boxes;
        DlgSipMain dlg;
        dlg.SetGeoMeas(&two);
        dlg.onBtnStartAcqSip();
        for (int i : {2, 0}) {
            ASSERT_EQ(three.s[i].count(CMD_CODE_SIP_START), 1u) << three.s[i].st.name << "; " << boxes.Said();
            const sim::SipParams p = sim::SipParams::parse(three.s[i].requests(CMD_CODE_SIP_START).back().frame.params);
            EXPECT_EQ(p.site_no, sites[i]) << three.s[i].st.name;
            EXPECT_EQ(p.project, "SURVEY7");
        }
        EXPECT_EQ(three.s[1].count(CMD_CODE_SIP_START), 0u);
        dlg.onBtnStopAcq();
        dlg.reject();
    }

    two.ClearGeoAcqs();
}

} // namespace
