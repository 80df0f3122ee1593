// The CSAMT measurement: result channels from the stations' sent layouts, the layout operations of
// the parameter page on the working layouts, the block it loads from station 0, the CRS body it
// writes, and the entry into the method and a start end to end with two discovered simulated
// stations.
#include "core/meas/geo_meas_csamt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clx_files.h"
#include "core/acq/geo_acq_csamt.h"
#include "core/enter_mode.h"
#include "core/station/dev.h"
#include "foundation/err.h"
#include "processing/format_crs.h"
#include "csamt_station.h"
#include "live_acq_station.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

std::shared_ptr<CGeoAcqCsamt> station(const std::string &name, std::vector<CDevPtr> *keep)
{
    CDevPtr dev = std::make_shared<CDev>(nullptr, name);
    dev->BuildBoardsAndAcqs(3, 1u << GEO_CSAMT);
    keep->push_back(dev);
    return std::dynamic_pointer_cast<CGeoAcqCsamt>(dev->GetGeoAcq(GEO_CSAMT));
}

// Channel c of the layout := an electric channel computed with coil, or a magnetic one carrying it.
void set_e(CsamtPrmCh *ch, int c, const char *cal_coil = "", int16_t site = 0)
{
    ch->ch_type[c] = CSAMT_CH_E;
    ch->site_no[c] = site;
    snprintf(ch->cal_coil_name[c], CSAMT_COIL_NAME_SIZE, "%s", cal_coil);
}
void set_h(CsamtPrmCh *ch, int c, const char *coil)
{
    ch->ch_type[c] = CSAMT_CH_H;
    snprintf(ch->coil_name[c], CSAMT_COIL_NAME_SIZE, "%s", coil);
}
CsamtPrmCh empty_layout()
{
    CsamtPrmCh ch;
    CsamtPubInitPrmCh(&ch);
    return ch;
}

bool same(const CsamtPrmMeas &a, const CsamtPrmMeas &b) { return memcmp(&a, &b, sizeof a) == 0; }
bool same(const CsamtPrmCh &a, const CsamtPrmCh &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Two stations with edited working layouts and a block of two entries and two harmonics.
struct Two {
    Two()
    {
        a = station("csm-a", &devs);
        b = station("csm-b", &devs);
        meas.AddGeoAcq(a);
        meas.AddGeoAcq(b);
        CsamtPrmMeas *m = meas.GetParamMeasEdit();
        m->mn = 10.0f;
        m->first_pole = 100.0f;
        m->line_dist = 3000.0f;
        m->harm_num = 2;
        m->freq_table.freq_num = 2;
        m->freq_table.items[0] = {2400, 8.0f, 8, 16.0f};
        m->freq_table.items[1] = {24000, 512.0f, 8, 16.0f};
    }
    ~Two() { meas.ClearGeoAcqs(); }
    std::vector<CDevPtr> devs;
    std::shared_ptr<CGeoAcqCsamt> a, b;
    CGeoMeasCsamt meas;
};

} // namespace

TEST(GeoMeasCsamt, ResultChannelsComeFromTheSentLayoutsInStationAndChannelOrder)
{
    Two t;
    CsamtPrmCh la = empty_layout(), lb = empty_layout();
    set_e(&la, 4, "", 3);
    set_e(&la, 1, "", 2);
    set_h(&la, 0, "K1");
    set_e(&lb, 0, "", 5);
    t.a->SetPrmCh(la);
    t.b->SetPrmCh(lb);
    t.meas.ApplyParamMeas();
    t.meas.InitResult();
    EXPECT_EQ(t.meas.GetResult()->GetChNum(), 4) << "the working layouts count only once applied";

    for (const auto &acq : {t.a, t.b})
        acq->ApplyParamDev();
    t.meas.InitResult();
    CResult *res = t.meas.GetResult();
    ASSERT_EQ(res->GetChNum(), 3);
    const struct {
        int dev, ch, site;
        const char *name;
    } want[] = {{0, 1, 2, "csm-a"}, {0, 4, 3, "csm-a"}, {1, 0, 5, "csm-b"}};
    for (int k = 0; k < 3; ++k) {
        const ResChInfo info = res->GetChInfo(k);
        EXPECT_EQ(info.idx_dev, want[k].dev) << k;
        EXPECT_EQ(info.idx_dev_ch, want[k].ch) << k;
        EXPECT_EQ(info.site_no, want[k].site) << k;
        EXPECT_EQ(info.name, want[k].name) << k;
        EXPECT_FLOAT_EQ(info.m_pos, 100.0f + 10.0f * float(want[k].site)) << k;
        EXPECT_FLOAT_EQ(info.mn, 10.0f);
        EXPECT_FLOAT_EQ(info.vd2ab, 3000.0f);
        EXPECT_EQ(info.ch_type, CSAMT_CH_E);
    }
    EXPECT_EQ(t.meas.GetChType(0, 0), CSAMT_CH_H);
    EXPECT_EQ(t.meas.GetChType(1, 3), CSAMT_CH_NONE);
    EXPECT_EQ(res->GetFreqNum(), 2);
    EXPECT_EQ(res->GetHarmNum(), 2);
    EXPECT_FLOAT_EQ(res->GetFreq(1, 1), 512.0f * 3) << "square wave: the second harmonic is the third order";
}

TEST(GeoMeasCsamt, PolePositionsAndProgress)
{
    Two t;
    t.meas.GetParamMeasEdit()->freq_table.freq_num = 20;
    t.meas.GetParamMeasEdit()->harm_num = 1;
    t.meas.ApplyParamMeas();
    EXPECT_FLOAT_EQ(t.meas.GetPolePos(0), 100.0f);
    EXPECT_FLOAT_EQ(t.meas.GetPolePos(7), 170.0f);
    EXPECT_FLOAT_EQ(t.meas.GetPolePos(-1), 100.0f + 10.0f * 65535) << "taken as unsigned 16-bit";

    t.meas.InitResult();
    ASSERT_EQ(t.meas.GetResult()->GetChNum(), 4);
    ResItem done;
    done.Init();
    done.stat[RES_APP].count = 2;
    done.stat[RES_APP_PH].count = 2;
    for (int f : {0, 4, 19})
        t.meas.GetResult()->SetResItem(1, f, 0, done);
    ResItem half = done;
    half.stat[RES_APP_PH].count = 1;
    t.meas.GetResult()->SetResItem(1, 5, 0, half);
    EXPECT_EQ(t.meas.GetProgressText(1), QStringLiteral("3/20"));
    EXPECT_EQ(t.meas.GetProgressText(0), QStringLiteral("0/20"));
}

TEST(GeoMeasCsamt, CalCoilsMoveTogetherFromCoilToCoil)
{
    Two t;
    CsamtPrmCh la = empty_layout(), lb = empty_layout();
    set_e(&la, 3);
    set_e(&la, 4);
    set_h(&la, 0, "A");
    set_e(&lb, 2);
    set_h(&lb, 1, "A");
    set_h(&lb, 5, "B");
    t.a->SetPrmCh(la);
    t.b->SetPrmCh(lb);
    for (const char *want : {"A", "B", "A"}) {
        t.meas.AssignCalCoils();
        EXPECT_STREQ(t.a->GetPrmCh().cal_coil_name[3], want);
        EXPECT_STREQ(t.a->GetPrmCh().cal_coil_name[4], want);
        EXPECT_STREQ(t.b->GetPrmCh().cal_coil_name[2], want);
        EXPECT_STREQ(t.b->GetPrmCh().cal_coil_name[1], "") << "a magnetic channel keeps its compute coil empty";
    }
    EXPECT_TRUE(same(t.a->GetPrmChSent(), t.b->GetPrmChSent())) << "the sent layouts stay the defaults";

    // With one coil on the line every channel stays on it.
    lb.ch_type[5] = CSAMT_CH_NONE;
    t.b->SetPrmCh(lb);
    t.meas.AssignCalCoils();
    t.meas.AssignCalCoils();
    EXPECT_STREQ(t.a->GetPrmCh().cal_coil_name[3], "A");
    EXPECT_STREQ(t.b->GetPrmCh().cal_coil_name[2], "A");
}

TEST(GeoMeasCsamt, RenumberAndCoilNames)
{
    Two t;
    CsamtPrmCh lb = t.b->GetPrmCh();
    lb.site_no[3] = 40;
    // A name on a channel that is not magnetic does not count.
    snprintf(lb.coil_name[3], CSAMT_COIL_NAME_SIZE, "X1");
    set_h(&lb, 0, "Y1");
    t.b->SetPrmCh(lb);
    t.meas.RenumberECh();
    EXPECT_EQ(t.a->GetPrmCh().site_no[3], 0);
    EXPECT_EQ(t.a->GetPrmCh().site_no[4], 1);
    EXPECT_EQ(t.b->GetPrmCh().site_no[3], 2);
    EXPECT_EQ(t.b->GetPrmCh().site_no[4], 3);
    EXPECT_EQ(t.b->GetPrmChSent().site_no[3], 0) << "only the working layouts";

    EXPECT_TRUE(t.meas.HasCoilName(QStringLiteral("Y1")));
    EXPECT_FALSE(t.meas.HasCoilName(QStringLiteral("X1")));
    EXPECT_FALSE(t.meas.HasCoilName(QStringLiteral("y1")));
    EXPECT_FALSE(t.meas.HasCoilName(QStringLiteral("Y1 ")));
}

TEST(GeoMeasCsamt, CalibrationFilesByBaseName)
{
    CGeoMeasCsamt meas;
    test_util::TempDir dir("vexa_csamt_clx");
    const std::string path = dir.write("K7.CLC", clx_test::File(true, {{0, 10.0f, {{1.0f, 0.0f}}}}));
    ASSERT_TRUE(meas.GetMgrClx()->LoadFile(QString::fromStdString(path)));
    EXPECT_TRUE(meas.HasClx(QStringLiteral("k7")));
    EXPECT_FALSE(meas.HasClx(QStringLiteral("K7.CLC")));
    EXPECT_FALSE(meas.HasClx(QStringLiteral("K8")));
}

TEST(GeoMeasCsamt, LoadingWithoutStationsChangesNothing)
{
    CGeoMeasCsamt meas;
    strcpy(meas.GetParamMeasEdit()->project_name, "EDIT");
    meas.GetParamMeasApplied()->line_no = 77;
    const CsamtPrmMeas applied = *meas.GetParamMeasApplied();
    const CsamtPrmMeas edit = *meas.GetParamMeasEdit();
    meas.GetResult()->Init(2, 1, 1);
    meas.LoadParamFromGeoAcq();
    EXPECT_TRUE(same(*meas.GetParamMeasApplied(), applied));
    EXPECT_TRUE(same(*meas.GetParamMeasEdit(), edit));
    EXPECT_EQ(meas.GetResult()->GetChNum(), 2);
    EXPECT_EQ(meas.GetGeoAcqCsamt(0), nullptr);

    std::vector<CDevPtr> devs;
    auto acq = station("csm-load", &devs);
    CsamtPrmMeas m = acq->GetParamMeas();
    strcpy(m.project_name, "FROMSTATION");
    acq->SetParamMeas(&m);
    meas.AddGeoAcq(acq);
    meas.LoadParamFromGeoAcq();
    EXPECT_TRUE(same(*meas.GetParamMeasApplied(), m));
    EXPECT_TRUE(same(*meas.GetParamMeasEdit(), m));
    EXPECT_EQ(meas.GetResult()->GetChNum(), 2) << "channels 3 and 4 of the new station";
    meas.ClearGeoAcqs();
}

TEST(GeoMeasCsamt, CrsBodyReadsBackAndAFullDiskFails)
{
    Two t;
    CsamtPrmCh lb = empty_layout();
    set_e(&lb, 2, "K1", 9);
    set_h(&lb, 5, "K1");
    t.b->SetPrmCh(lb);
    t.meas.StartAll(false); // no station is online: the layouts are applied, nothing is sent
    ASSERT_EQ(t.meas.GetResult()->GetChNum(), 3);
    ResItem it;
    it.Init();
    it.stat[RES_APP].value = 123.5f;
    it.stat[RES_APP].count = 2;
    t.meas.GetResult()->SetResItem(2, 1, 1, it);

    test_util::TempDir dir("vexa_csamt_crs");
    const std::string path = dir.path("r.CRS");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(t.meas.SaveResToFile(f));
    fclose(f);

    CCsamtRes res;
    CsamtPrmMeas m;
    memset(&m, 0, sizeof m); // the table's unused entries are not in the file
    std::vector<CsamtPrmCh> chs;
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(FormatCrsRead(f, &res, &m, &chs, true));
    fclose(f);
    EXPECT_TRUE(same(m, *t.meas.GetParamMeasApplied()));
    ASSERT_EQ(chs.size(), 2u);
    EXPECT_TRUE(same(chs[0], t.a->GetPrmChSent()));
    EXPECT_TRUE(same(chs[1], lb));
    ASSERT_EQ(res.GetChNum(), 3);
    EXPECT_FLOAT_EQ(res.GetResItem(2, 1, 1).stat[RES_APP].value, 123.5f);

    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(t.meas.SaveResToFile(full));
    fclose(full);
}

// Entering the method with two discovered stations, one of which answers a reply it must refuse,
// then a start.
TEST(GeoMeasCsamtLive, EnterLoadsEachStationOnceThenStartSendsBlockAndLayout)
{
    sim::CsamtParams good;
    good.project = "LINE9";
    sim::CsamtParams bad;
    bad.waveform = 4;
    csamt_test::CsamtStation a("csmlive", good), b("csmlive", bad);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    test_util::LogCapture &log = test_util::LogCapture::get();

    CGeoMeasCsamt meas;
    LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_GET_PARAM), 1u);
    EXPECT_EQ(b.count(CMD_CODE_CSAMT_GET_PARAM), 1u);
    EXPECT_TRUE(a.acq->IsParamKnown());
    EXPECT_FALSE(b.acq->IsParamKnown());
    EXPECT_STREQ(a.acq->GetParamMeas().project_name, "LINE9");
    EXPECT_EQ(log.count(b.st.name + ": CSAMT parameters refused (waveform"), 1u);
    EXPECT_STREQ(b.acq->GetParamMeas().project_name, "aaa") << "the refused station keeps its defaults";
    EXPECT_EQ(b.acq->GetPrmChSent().ch_type[3], CSAMT_CH_E);

    meas.LoadParamFromGeoAcq();
    EXPECT_STREQ(meas.GetParamMeasEdit()->project_name, "LINE9");
    // Station a: E on 0 and 2; station b: the defaults, E on 3 and 4.
    ASSERT_EQ(meas.GetResult()->GetChNum(), 4);
    EXPECT_EQ(meas.GetResult()->GetChInfo(1).idx_dev_ch, 2);
    EXPECT_EQ(meas.GetResult()->GetChInfo(2).idx_dev, 1);
    EXPECT_EQ(meas.GetResult()->GetChInfo(2).idx_dev_ch, 3);

    CsamtPrmCh lb = b.acq->GetPrmCh();
    set_h(&lb, 0, "H1");
    b.acq->SetPrmCh(lb);
    meas.GetParamMeasEdit()->line_no = 33;
    EXPECT_EQ(meas.StartAll(true), 0);
    std::vector<int> want;
    for (int tag = 40; tag <= 53; ++tag)
        if (tag != 52) // no such tag
            want.push_back(tag);
    for (int tag = 70; tag <= 78; ++tag)
        want.push_back(tag);
    for (csamt_test::CsamtStation *st : {&a, &b}) {
        const std::vector<sim::Request> starts = st->requests(CMD_CODE_CSAMT_START);
        ASSERT_EQ(starts.size(), 1u) << st->st.name;
        std::vector<int> tags = core_test::sorted_tags(starts[0].frame);
        tags.erase(std::remove_if(tags.begin(), tags.end(), [](int tag) { return tag < 40 || tag > 78; }),
                   tags.end());
        EXPECT_EQ(tags, want) << st->st.name;
        EXPECT_EQ(core_test::tag_value(starts[0], 41), sim::Tlv::s32(41, 33).value);
        // The table of station a's two entries, 16 little-endian bytes each.
        std::vector<uint8_t> table;
        for (const sim::Tlv &tlv : good.tlvs())
            if (tlv.tag == 51)
                table = tlv.value;
        EXPECT_EQ(core_test::tag_value(starts[0], 51), table);
    }
    EXPECT_EQ(core_test::tag_value(b.requests(CMD_CODE_CSAMT_START)[0], 76), (std::vector<uint8_t>{0}));
    EXPECT_EQ(core_test::tag_value(b.requests(CMD_CODE_CSAMT_START)[0], 71), (std::vector<uint8_t>{3, 4}));

    // The next entry asks only the station whose parameters are still unknown; it now answers the
    // set its start kept.
    LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_GET_PARAM), 1u);
    EXPECT_EQ(b.count(CMD_CODE_CSAMT_GET_PARAM), 2u);
    EXPECT_TRUE(b.acq->IsParamKnown());
    EXPECT_EQ(b.acq->GetParamMeas().line_no, 33);
    EXPECT_STREQ(b.acq->GetPrmChSent().coil_name[0], "H1");
    meas.ClearGeoAcqs();
}
