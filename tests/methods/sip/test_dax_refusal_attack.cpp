// The single-station page after a refused answer, typed whole: what the start sends of the values
// the page does not show.
#include "sip_refusal_attack.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace sip_ways_in;
using namespace sip_refusal_attack;

// A single station answers with 777 harmonics (refused) and its current electrodes 50 m off the
// line (A and B at y 50, which the page does not show and the single-station start sends as loaded).
// The operator types every field the page shows and starts. The page typed whole replaces the
// refused answer only for what it holds: A's and B's distances off the line go out as the station's
// own, or the start is refused; the centre's own default (the line itself) is no value the operator
// gave, and every geometric factor of the run would be computed with it.
TEST(SipRefusalAttack, TheSingleStationPageTypedWholeSendsNoDistanceOffTheLineItNeverShowed)
{
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        sip_test::SipStation st(english ? "daxayen" : "daxayzh");
        ASSERT_TRUE(st.found());
        sim::SipParams own;
        own.project = "SURVEY7";
        own.line_no = 505;
        own.ay = 50.0f;
        own.by = 50.0f;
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
            const std::vector<sim::Request> starts = st.requests(CMD_CODE_SIP_START);
            if (starts.empty()) {
                EXPECT_FALSE(boxes.told.isEmpty()) << "a start that sends nothing says why";
            } else {
                const sim::SipParams p = sim::SipParams::parse(starts.back().frame.params);
                EXPECT_EQ(p.project, "P118");
                EXPECT_EQ(p.ay, 50.0f) << "A's distance off the line sent is none the station held or the page showed";
                EXPECT_EQ(p.by, 50.0f) << "B's distance off the line sent is none the station held or the page showed";
                dlg.onBtnStopAcq();
            }
            dlg.reject();
        }
        meas.ClearGeoAcqs();
    }
}

// A's and B's distances off the line on the single-station page: read-only, showing the station's
// own, while its reply is taken; open while it stands refused, where the page typed whole needs both
// as numbers (one that is no number is refused by name and lifts nothing) and sends them as typed;
// read-only again once the start lifted the refusal, showing what went out.
TEST(SipRefusalAttack, TheDistancesOffTheLineOpenOnlyForARefusedReplyAndGoOutAsTyped)
{
    sip_test::SipStation st("daxoffline");
    ASSERT_TRUE(st.found());
    sim::SipParams own;
    own.project = "SURVEY7";
    own.line_no = 505;
    own.ay = 50.0f;
    own.by = 60.0f;
    own.ch_type = {0, 0, 1, 0, 0, 0};
    own.site_no = {0, 0, 7, 0, 0, 0};
    st.acq_sim.set_params(own.tlvs());
    st.set_gps(1000);
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    Boxes boxes;
    {
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        for (const auto &f : {std::make_pair("edtPosAy", "50"), std::make_pair("edtPosBy", "60")}) {
            auto *e = Child<QLineEdit>(dlg, f.first);
            EXPECT_TRUE(e->isReadOnly()) << f.first;
            EXPECT_EQ(e->text(), QString::fromLatin1(f.second)) << f.first;
        }
        dlg.reject();
    }

    own.harm_num = 777;
    st.acq_sim.set_params(own.tlvs());
    ASSERT_EQ(st.acq->GetParam(true), ERR_PARAM_ERROR);
    meas.LoadParamFromGeoAcq();
    {
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        auto *ay = Child<QLineEdit>(dlg, "edtPosAy");
        auto *by = Child<QLineEdit>(dlg, "edtPosBy");
        EXPECT_FALSE(ay->isReadOnly());
        EXPECT_FALSE(by->isReadOnly());
        TypeDaxPageWhole(dlg);
        Type(ay, QStringLiteral("12.5"));
        Type(by, QStringLiteral("abc"));
        boxes.told.clear();
        dlg.onBtnStartAcqSip();
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u);
        ASSERT_EQ(boxes.told.size(), 1) << boxes.Said();
        EXPECT_TRUE(boxes.told[0].contains(QStringLiteral("abc"))) << boxes.Said();
        std::string k, v;
        EXPECT_TRUE(st.acq->GetReplyRefused(&k, &v)) << "a distance that is no number lifts nothing";
        EXPECT_FALSE(by->isReadOnly());

        Type(by, QStringLiteral("-7"));
        boxes.told.clear();
        dlg.onBtnStartAcqSip();
        ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u) << boxes.Said();
        const sim::SipParams p = sim::SipParams::parse(st.requests(CMD_CODE_SIP_START).back().frame.params);
        EXPECT_EQ(p.ay, 12.5f);
        EXPECT_EQ(p.by, -7.0f);
        EXPECT_TRUE(ay->isReadOnly());
        EXPECT_EQ(ay->text(), QStringLiteral("12.5"));
        EXPECT_EQ(by->text(), QStringLiteral("-7"));
        dlg.onBtnStopAcq();
        dlg.reject();
    }
    meas.ClearGeoAcqs();
}

} // namespace
