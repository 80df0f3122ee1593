// The CSAMT measurement: result channels from the stations' sent layouts, the layout operations of
// the parameter page on the working layouts, the block it loads from station 0, the CRS body it
// writes, the entry into the method and a start end to end with two discovered simulated stations,
// and the computation of resistivity and phase from spectra the tests store, against the values
// that csamt_expected.py (beside this file) works out on its own.
#include "core/meas/geo_meas_csamt.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "clx_files.h"
#include "core/acq/geo_acq_csamt.h"
#include "core/enter_mode.h"
#include "core/cmd_catalog.h"
#include "core/wait_watch.h"
#include "core/station/dev.h"
#include "foundation/err.h"
#include "foundation/ex_file.h"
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
    // The layouts as a start applies them; nothing is sent.
    t.meas.PrepareStart();
    t.meas.ApplyParamToAll();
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

// The page's block comes from a station whose reply was taken: the first station's reply refused,
// its block holds the centre's defaults and is passed over for the second's; with every reply
// refused, nothing is loaded.
TEST(GeoMeasCsamtLive, LoadingPassesOverAStationWhoseReplyIsRefused)
{
    sim::CsamtParams good;
    good.project = "LINE9";
    good.line_no = 505;
    sim::CsamtParams bad = good;
    bad.entries[0].frequency = -3.5f;
    csamt_test::CsamtStation a("csmpass", bad), b("csmpass", good);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    CGeoMeasCsamt meas;
    LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
    std::string key, value;
    ASSERT_TRUE(a.acq->GetReplyRefused(&key, &value));
    ASSERT_FALSE(b.acq->GetReplyRefused(&key, &value));
    meas.LoadParamFromGeoAcq();
    EXPECT_STREQ(meas.GetParamMeasEdit()->project_name, "LINE9");
    EXPECT_EQ(meas.GetParamMeasApplied()->line_no, 505);
    meas.ClearGeoAcqs();

    CGeoMeasCsamt alone;
    strcpy(alone.GetParamMeasEdit()->project_name, "TYPED");
    LoadDevsToMeas(&alone, {a.dev}, GEO_CSAMT);
    alone.LoadParamFromGeoAcq();
    EXPECT_STREQ(alone.GetParamMeasEdit()->project_name, "TYPED") << "the centre's defaults loaded as the station's";
    alone.ClearGeoAcqs();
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
    EXPECT_EQ(meas.StartAll().code, 0);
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

    // The start the station acknowledged told the centre the parameters it runs with: the next
    // entry asks neither station.
    LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_GET_PARAM), 1u);
    EXPECT_EQ(b.count(CMD_CODE_CSAMT_GET_PARAM), 1u);
    EXPECT_TRUE(b.acq->IsParamKnown());
    EXPECT_EQ(b.acq->GetParamMeas().line_no, 33);
    EXPECT_STREQ(b.acq->GetPrmChSent().coil_name[0], "H1");
    meas.ClearGeoAcqs();
}

// Two survey stations (as sim_instrument_main --csamt runs them), the coil on the first: the start
// walks the frequency table one entry at a time, twice, and then the stations end; every point is
// final and shows the layered ground's apparent resistivity and phase at its frequency.
TEST(GeoMeasCsamtLive, SurveyStationsWalkTheirTableToTheResults)
{
    sim::SurveyTiming timing;
    timing.block_ms = 60;
    sim::LayeredGround ground;
    ground.noise = 0.002;
    sim::CsamtParams rec[2];
    for (int i = 0; i < 2; ++i) {
        rec[i].harm_num = 3;
        rec[i].waveform = 1;
        rec[i].mn = 25.0f;
        rec[i].entries = {{24000, 1024.0f, 64, 10.0f}, {2400, 64.0f, 16, 10.0f}, {150, 4.0f, 8, 10.0f},
                          {150, 1.0f, 4, 10.0f}};
        rec[i].freq_num = 4;
        rec[i].e = {{0, uint16_t(2 * i), "K1"}, {1, uint16_t(2 * i + 1), "K1"}};
        rec[i].h.clear();
        if (i == 0)
            rec[i].h = {{5, "K1"}};
    }
    csamt_test::CsamtStation a("csmsv", rec[0]), b("csmsv", rec[1]);
    for (csamt_test::CsamtStation *st : {&a, &b}) {
        sim::survey_csamt(st->acq_sim, timing, ground);
        ASSERT_TRUE(st->found());
    }
    CGeoMeasCsamt meas;
    LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
    meas.LoadParamFromGeoAcq();
    ASSERT_EQ(meas.StartAll().code, 0);
    CCsamtRes *res = static_cast<CCsamtRes *>(meas.GetResult());
    ASSERT_EQ(res->GetChNum(), 4);
    meas.SetSpectPollAll(true);
    ASSERT_TRUE(test_util::eventually([&] {
        for (csamt_test::CsamtStation *st : {&a, &b})
            st->get_info();
        meas.PollResults(true);
        meas.DoCalResult(a.acq.get());
        meas.DoCalResult(b.acq.get());
        return res->IsAllValid();
    }));
    for (int ch = 0; ch < 4; ++ch) {
        for (int f = 0; f < 4; ++f) {
            for (int h = 0; h < 3; ++h) {
                const double hz = meas.GetFreq(f, h);
                SCOPED_TRACE(std::to_string(ch) + " at " + std::to_string(hz) + " Hz");
                const std::array<double, 2> want = ground.at(hz);
                const ResItem it = res->GetResItem(ch, f, h);
                EXPECT_EQ(it.stat[RES_APP].count, 2);
                EXPECT_NEAR(it.stat[RES_APP].value, want[0], want[0] * 0.01);
                EXPECT_NEAR(it.stat[RES_APP_PH].value, want[1], 0.005);
            }
        }
    }
    EXPECT_GT(res->GetResItem(0, 0, 0).stat[RES_APP].value, 2 * res->GetResItem(0, 2, 0).stat[RES_APP].value)
        << "the conductive second layer shows at the middle frequencies";
    for (csamt_test::CsamtStation *st : {&a, &b}) {
        st->get_info();
        EXPECT_EQ(st->acq_sim.status().job_state, sim::kJobIdle) << "the table was walked twice";
        EXPECT_EQ(st->acq_sim.spect().blocks, 8);
    }
    meas.ClearGeoAcqs();
}

// A survey walked to its results; the page then set up for another table and layout; then a start
// that starts nothing: every station refuses it, or the operator cancels it while the stations are
// asked what they hold. The applied block, the stations' sent layouts and blocks, the results and
// the CRS stay the run before's.
TEST(GeoMeasCsamtLive, AStartThatStartsNothingLeavesTheRunBefore)
{
    sim::SurveyTiming timing;
    timing.block_ms = 40;
    sim::CsamtParams rec[2];
    for (int i = 0; i < 2; ++i) {
        rec[i].harm_num = 2;
        rec[i].waveform = 1;
        rec[i].mn = 25.0f;
        rec[i].entries = {{2400, 64.0f, 16, 10.0f}, {150, 4.0f, 8, 10.0f}};
        rec[i].freq_num = 2;
        rec[i].e = {{0, uint16_t(2 * i), "K1"}, {1, uint16_t(2 * i + 1), "K1"}};
        rec[i].h.clear();
        if (i == 0)
            rec[i].h = {{5, "K1"}};
    }
    csamt_test::CsamtStation a("csmkeep", rec[0]), b("csmkeep", rec[1]);
    for (csamt_test::CsamtStation *st : {&a, &b}) {
        sim::survey_csamt(st->acq_sim, timing, sim::LayeredGround{});
        ASSERT_TRUE(st->found());
    }
    CGeoMeasCsamt meas;
    LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
    meas.LoadParamFromGeoAcq();
    ASSERT_EQ(meas.StartAll().code, 0);
    CCsamtRes *res = static_cast<CCsamtRes *>(meas.GetResult());
    meas.SetSpectPollAll(true);
    ASSERT_TRUE(test_util::eventually([&] {
        for (csamt_test::CsamtStation *st : {&a, &b})
            st->get_info();
        meas.PollResults(true);
        meas.DoCalResult(a.acq.get());
        meas.DoCalResult(b.acq.get());
        return res->IsAllValid();
    }));
    meas.SetSpectPollAll(false);
    auto crs = [&meas] {
        std::vector<uint8_t> bytes;
        if (FILE *f = std::tmpfile()) {
            EXPECT_TRUE(meas.SaveResToFile(f));
            std::rewind(f);
            for (int c; (c = std::fgetc(f)) != EOF;)
                bytes.push_back(uint8_t(c));
            std::fclose(f);
        }
        return bytes;
    };
    auto blocks = [](csamt_test::CsamtStation &st) {
        return st.acq->GetSpectArray().DoGetCalNumUsed();
    };
    const std::vector<uint8_t> crs_before = crs();
    ASSERT_FALSE(crs_before.empty());
    const CsamtPrmMeas applied = *meas.GetParamMeasApplied();
    const CsamtPrmCh sent_a = a.acq->GetPrmChSent();
    const int blocks_a = blocks(a);
    ASSERT_GT(blocks_a, 0);
    // The page set up for the next run: another table length, another layout.
    meas.GetParamMeasEdit()->freq_table.freq_num = 1;
    meas.GetParamMeasEdit()->harm_num = 1;
    CsamtPrmCh next = a.acq->GetPrmCh();
    next.ch_type[2] = CSAMT_CH_E;
    a.acq->SetPrmCh(next);

    struct Row {
        const char *what;
        bool refuse;
        uint64_t cancel_ms;
    } rows[] = {{"refused everywhere", true, 0}, {"cancelled while the stations are asked", false, 100}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (csamt_test::CsamtStation *st : {&a, &b}) {
            const bool refuse = row.refuse;
            st->st.inst.set_hook([refuse](const sim::Request &req, sim::Reply &reply) {
                if (!refuse || req.frame.code != CMD_CODE_CSAMT_START)
                    return false;
                reply.set_result(ERR_PARAM_ERROR);
                return true;
            });
            sim::Faults f;
            if (row.cancel_ms > 0)
                f.code_delay_ms[CMD_CODE_GET_INFO] = 500;
            st->st.inst.set_faults(f);
        }
        struct CancelAt : CWaitWatch {
            explicit CancelAt(uint64_t ms) : ms(ms) { old = wait_watch_set(this); }
            ~CancelAt() override { wait_watch_set(old); }
            bool OnWaitTick(const WaitWhat &, uint64_t elapsed) override { return ms > 0 && elapsed >= ms; }
            void OnWaitEnd() override {}
            uint64_t ms;
            CWaitWatch *old = nullptr;
        } cancel(row.cancel_ms);
        std::vector<CDevPtr> unseen;
        AcqRunReport r;
        {
            CWaitStep step(QStringLiteral("start"));
            r = meas.StartActiveAfterFetch(std::nullopt, [&meas] { meas.PrepareStart(); },
                                           [](CGeoAcq &acq, CCmdPtr *queued) { return acq.Start(false, queued); },
                                           AcqRunOpts::Start(20, 100), &unseen);
        }
        meas.TakeStarted(r.acked, unseen, r.Cut());
        EXPECT_TRUE(r.acked.empty());
        EXPECT_EQ(r.fails.size(), 2u);
        for (csamt_test::CsamtStation *st : {&a, &b}) {
            st->st.inst.set_hook({});
            st->st.inst.set_faults(sim::Faults());
        }
        EXPECT_EQ(meas.GetParamMeasApplied()->freq_table.freq_num, applied.freq_table.freq_num);
        EXPECT_EQ(meas.GetParamMeasApplied()->harm_num, applied.harm_num);
        EXPECT_EQ(std::memcmp(a.acq->GetPrmChSent().ch_type, sent_a.ch_type, sizeof sent_a.ch_type), 0)
            << "the sent layout is the next run's";
        EXPECT_EQ(blocks(a), blocks_a) << "the run's blocks were dropped";
        EXPECT_TRUE(res->IsAllValid());
        EXPECT_TRUE(crs() == crs_before) << "the CRS is no longer the run's";
    }
    meas.ClearGeoAcqs();
}

// --- resistivity and phase --------------------------------------------------------------------

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRel = 1e-4;
// The magnetic spectrum of every case, and the hand case's electric one (8 Hz, MN 20 m).
constexpr double kHAmp = 0.002;
constexpr double kHPh = 0.3;
constexpr double kEAmp = 2.529822e-3;
constexpr double kEPh = 0.3 + kPi / 4;

#define EXPECT_REL(got, want) EXPECT_NEAR(double(got), double(want), std::fabs(double(want)) * kRel)
// Angles compared by their difference within one turn: pi and -pi are one phase.
#define EXPECT_ANGLE(got, want)                                                                              \
    EXPECT_NEAR(std::remainder(double(got) - double(want), 2 * kPi), 0.0, std::fabs(double(want)) * kRel + 1e-6)

// A coil CLC whose calibration is cal_amp at cal_ph over the whole band (the file's scale included).
std::string coil_clc(double cal_amp, double cal_ph)
{
    const std::complex<double> v = std::polar(cal_amp, cal_ph) / -1000.0; // the coil header's HNOM 1000
    const std::complex<float> z(float(v.real()), float(v.imag()));
    return clx_test::File(true, {{0, 4.0f, {z}}, {0, 16.0f, {z}}});
}

// A line of stations made without a network, in the shape a start gives them: the block's entries
// with harm_num harmonics of the square wave (orders 1, 3, ...), MN 20 m, the layouts the test sets
// sent, the arrays shaped. Spectra go in through the arrays' own setters.
struct Line {
    explicit Line(int stations, std::vector<CsamtFreqItem> entries = {{2400, 8.0f, 8, 16.0f}}, int harm_num = 1,
                  const std::string &base = "csl")
        : layouts(size_t(stations), empty_layout()), results(&meas, &CGeoMeas::resultUpdated),
          all_ok(&meas, &CGeoMeas::resAllCalOk)
    {
        for (int i = 0; i < stations; ++i) {
            st.push_back(station(base + std::to_string(i), &devs));
            meas.AddGeoAcq(st.back());
        }
        CsamtPrmMeas *m = meas.GetParamMeasEdit();
        m->mn = 20.0f;
        m->waveform = 0;
        m->harm_num = harm_num;
        m->freq_table.freq_num = int(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            m->freq_table.items[i] = entries[i];
    }
    ~Line() { meas.ClearGeoAcqs(); }
    // The layouts become the sent ones and the block the applied one, as at a start.
    void start()
    {
        for (size_t i = 0; i < st.size(); ++i) {
            st[i]->SetPrmCh(layouts[i]);
            st[i]->ApplyParamDev();
        }
        meas.ApplyParamMeas();
        meas.ApplyParamToAll();
    }
    void put(int s, int ch, int f, int h, int block, double amp, double ph)
    {
        const std::complex<double> z = std::polar(amp, ph);
        st[size_t(s)]->GetSpectArray().DoSetSpectOf(ch, f, h, block, complex_t{z.real(), z.imag()}, 0);
    }
    // The station's spectra changed, as a 59 reply announces it; true when the result changed.
    bool update(int s)
    {
        const int before = results.count();
        emit st[size_t(s)]->spectUpdated(st[size_t(s)].get());
        return results.count() > before;
    }
    ResItem item(int k, int f = 0, int h = 0) { return meas.GetResult()->GetResItem(k, f, h); }
    std::string load_clc(const std::string &coil, const std::string &bytes)
    {
        const std::string path = dir.write(coil + ".CLC", bytes);
        EXPECT_TRUE(meas.GetMgrClx()->LoadFile(QString::fromStdString(path))) << coil;
        return path;
    }

    std::vector<CDevPtr> devs;
    std::vector<std::shared_ptr<CGeoAcqCsamt>> st;
    std::vector<CsamtPrmCh> layouts;
    CGeoMeasCsamt meas;
    QSignalSpy results;
    QSignalSpy all_ok;
    test_util::TempDir dir{"vexa_csamt_res"};
};

// Types 0 to 5 of a point from pairs with these values.
void expect_point(const ResItem &it, int count, double e_amp, double e_ph, double rho, double phi)
{
    for (int t = RES_E_AMP; t <= RES_H_PH; ++t)
        EXPECT_EQ(it.stat[t].count, count) << "type " << t;
    EXPECT_REL(it.stat[RES_E_AMP].value, e_amp);
    EXPECT_ANGLE(it.stat[RES_E_PH].value, e_ph);
    EXPECT_REL(it.stat[RES_H_AMP].value, kHAmp);
    EXPECT_ANGLE(it.stat[RES_H_PH].value, kHPh);
    EXPECT_REL(it.stat[RES_APP].value, rho);
    EXPECT_ANGLE(it.stat[RES_APP_PH].value, phi);
}

} // namespace

// The hand case at 8 Hz, without a calibration file and with a coil file of A 0.5 and phi_c 0.1:
// one block, then the second from the coil station's update.
TEST(GeoMeasCsamtResult, HandCaseWithAndWithoutCalibration)
{
    enum Clc { kNone, kHalf };
    const struct {
        Clc clc;
        double e_amp, e_ph;
    } rows[] = {
        {kNone, kEAmp, kEPh},
        {kHalf, 5.059644e-3, 0.985398},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.clc));
        Line line(2, {{2400, 8.0f, 8, 16.0f}}, 1, "hand" + std::to_string(int(row.clc)) + "-");
        set_e(&line.layouts[0], 0, "K1");
        set_h(&line.layouts[1], 2, "K1");
        line.start();
        if (row.clc == kHalf)
            line.load_clc("K1", coil_clc(0.5, 0.1));
        line.put(0, 0, 0, 0, 0, row.e_amp, row.e_ph);
        line.put(1, 2, 0, 0, 0, kHAmp, kHPh);
        EXPECT_TRUE(line.update(0));
        expect_point(line.item(0), 1, row.e_amp, row.e_ph, 100.0, kPi / 4);
        EXPECT_EQ(line.item(0).stat[RES_APP].err, 0.0f) << "err kept from the reset item";

        line.put(0, 0, 0, 0, 1, row.e_amp, row.e_ph);
        line.put(1, 2, 0, 0, 1, kHAmp, kHPh);
        EXPECT_TRUE(line.update(1)) << "the coil station's update serves the electric channel";
        const ResItem it = line.item(0);
        expect_point(it, 2, row.e_amp, row.e_ph, 100.0, kPi / 4);
        EXPECT_NEAR(it.stat[RES_APP].err, 0.0, 1e-3);
        EXPECT_TRUE(CCsamtRes::IsItemValid(it));
    }
}

// A point whose calibration has no value is not computed, nor is one of a dead electric channel:
// nothing stored, final or not, whatever blocks arrive, and one log line per coil or channel and
// layout. (A coil without a file is measured raw: the hand case above.)
TEST(GeoMeasCsamtResult, NoCalibrationValueLeavesThePointUncomputed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::complex<float> z(-1e-3f, 0.0f); // A 1 with the coil header's HNOM 1000
    const std::complex<float> zero(0.0f, 0.0f), nan_z(nan, nan);
    ClxFileHeader hnom0 = ClxMakeHeader(true, false);
    hnom0.HNOM = 0.0;
    ClxFileHeader hnom_nan = hnom0;
    hnom_nan.HNOM = std::numeric_limits<double>::quiet_NaN();
    ClxFileHeader tiny = hnom0;
    tiny.HNOM = 2e-6;
    ClxFileHeader hnom_inf = hnom0;
    hnom_inf.HNOM = std::numeric_limits<double>::infinity();
    const std::complex<float> denorm(std::numeric_limits<float>::denorm_min(), 0.0f);
    // Records no coil model comes near below 35 Hz (the item test's scattered coil).
    std::vector<clx_test::Rec> scattered;
    const float amp[] = {4.9f, 1.2f, 4.4f, 4.6f, 2.4f, 3.3f};
    const float ph[] = {-2.5f, -2.3f, 0.7f, -2.2f, -1.6f, 1.0f};
    const float at[] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f};
    for (int k = 0; k < 6; ++k)
        scattered.push_back({0, at[k], {std::polar(amp[k], ph[k])}});

    const std::string why_none = "(the file gives none)";
    const struct {
        const char *what;
        std::string clc; // empty: no file
        float freq;
        double e_amp;
        std::string logged;
    } rows[] = {
        {"dead coil", clx_test::File(true, {{0, 4.0f, {zero}}, {0, 16.0f, {zero}}}), 8.0f, kEAmp, why_none},
        {"zeros around f", clx_test::File(true, {{0, 2.0f, {z}}, {0, 4.0f, {zero}}, {0, 16.0f, {zero}}, {0, 64.0f, {z}}}),
         8.0f, kEAmp, why_none},
        {"NaN around f", clx_test::File(true, {{0, 2.0f, {z}}, {0, 4.0f, {nan_z}}, {0, 16.0f, {nan_z}}}), 8.0f, kEAmp,
         why_none},
        {"header only", clx_test::File(true, {}), 8.0f, kEAmp, why_none},
        {"model that does not fit", clx_test::File(true, scattered), 4.0f, kEAmp, why_none},
        {"HNOM 0", clx_test::Bytes(hnom0, {{0, 4.0f, {z}}, {0, 16.0f, {z}}}), 8.0f, kEAmp,
         "(its HNOM is no coil's (0 or below, or not a number))"},
        {"HNOM NaN", clx_test::Bytes(hnom_nan, {{0, 4.0f, {z}}, {0, 16.0f, {z}}}), 8.0f, kEAmp,
         "(its HNOM is no coil's (0 or below, or not a number))"},
        // |C| 1.4e-45 x 2e-6: no float holds it.
        {"modulus 0", clx_test::Bytes(tiny, {{0, 4.0f, {denorm}}, {0, 16.0f, {denorm}}}), 8.0f, kEAmp,
         "(its value is not finite or its modulus not above 0)"},
        // A scale of minus infinity turns the value into inf and NaN.
        {"HNOM infinite", clx_test::Bytes(hnom_inf, {{0, 4.0f, {z}}, {0, 16.0f, {z}}}), 8.0f, kEAmp,
         "(its value is not finite or its modulus not above 0)"},
        {"E = 0", "", 8.0f, 0.0, ""},
    };
    test_util::LogCapture &log = test_util::LogCapture::get();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        Line line(2, {{2400, row.freq, 8, 16.0f}}, 1, std::string("nocal-") + row.what + "-");
        set_e(&line.layouts[0], 0, "K1");
        set_h(&line.layouts[1], 2, "K1");
        line.start();
        if (!row.clc.empty())
            line.load_clc("K1", row.clc);
        for (int b = 0; b < 2; ++b) {
            line.put(0, 0, 0, 0, b, row.e_amp, kEPh);
            line.put(1, 2, 0, 0, b, kHAmp, kHPh);
            EXPECT_FALSE(line.update(b)) << "block " << b;
            for (int t = 0; t < TYPE_CNT; ++t)
                EXPECT_EQ(line.item(0).stat[t].count, 0) << "type " << t;
        }
        line.meas.RecalAllResults();
        EXPECT_EQ(line.item(0).stat[RES_APP].count, 0);
        char freq[16];
        std::snprintf(freq, sizeof freq, "%g", double(row.freq));
        const std::string text = row.clc.empty()
                                     ? "CSAMT: channel nocal-E = 0-0_1 has no electric amplitude at 8 Hz"
                                     : "CSAMT: the calibration of coil K1 has no value at " + std::string(freq) +
                                           " Hz " + row.logged + ": its points without one are not computed";
        EXPECT_EQ(log.count(text), 2u) << "once per coil or channel and layout, and the recomputation lays out anew: "
                                       << text;
        EXPECT_EQ(log.count("CSAMT point of"), 0u) << "never once per point";
    }
}

// A half-space of 100 ohm m and a two-layer ground (100 ohm m, 200 m, over 10 ohm m) at 1, 3, 8 and
// 24 Hz: entries of 1 and 8 Hz with their first and third harmonics.
TEST(GeoMeasCsamtResult, HalfSpaceAndTwoLayerGround)
{
    const struct {
        int f, h;
        double half_e;
        double two_e, two_ph, two_rho, two_deg;
    } rows[] = {
        {0, 0, 8.944272e-4, 3.163919e-4, 1.184047, 12.513, 50.65218},
        {0, 1, 1.549193e-3, 5.931653e-4, 1.240404, 14.6602, 53.88118},
        {1, 0, 2.529822e-3, 1.083218e-3, 1.305223, 18.3338, 57.59506},
        {1, 1, 4.381780e-3, 2.261043e-3, 1.381413, 26.6267, 61.96041},
    };
    Line line(2, {{2400, 1.0f, 8, 16.0f}, {2400, 8.0f, 8, 16.0f}}, 2);
    set_e(&line.layouts[0], 0, "K1");
    set_e(&line.layouts[0], 1, "K1");
    set_h(&line.layouts[1], 0, "K1");
    line.start();
    for (const auto &r : rows) {
        for (int b = 0; b < 2; ++b) {
            line.put(0, 0, r.f, r.h, b, r.half_e, kEPh);
            line.put(0, 1, r.f, r.h, b, r.two_e, r.two_ph);
            line.put(1, 0, r.f, r.h, b, kHAmp, kHPh);
        }
    }
    EXPECT_TRUE(line.update(1));
    for (const auto &r : rows) {
        SCOPED_TRACE(line.meas.GetFreq(r.f, r.h));
        expect_point(line.item(0, r.f, r.h), 2, r.half_e, kEPh, 100.0, kPi / 4);
        expect_point(line.item(1, r.f, r.h), 2, r.two_e, r.two_ph, r.two_rho, r.two_deg * kPi / 180);
    }
    EXPECT_EQ(line.all_ok.count(), 1);
}

// Two blocks: amplitudes, resistivity and phases as means with err = |first - mean|; phases of 3.1
// and -3.1 in either order meet at pi, not 0. The magnetic channel is on the electric station.
TEST(GeoMeasCsamtResult, TwoBlocksMeanAcrossThePhaseWrap)
{
    Line line(1);
    set_e(&line.layouts[0], 0, "K1");
    set_e(&line.layouts[0], 1, "K1");
    set_e(&line.layouts[0], 3, "K1");
    set_h(&line.layouts[0], 2, "K1");
    line.start();
    const double amps[2] = {kEAmp, 5.059644e-3};
    const double phases[2] = {3.1, -3.1};
    for (int b = 0; b < 2; ++b) {
        line.put(0, 0, 0, 0, b, amps[b], kEPh);
        line.put(0, 1, 0, 0, b, kEAmp, phases[b]);
        line.put(0, 3, 0, 0, b, kEAmp, phases[1 - b]);
        line.put(0, 2, 0, 0, b, kHAmp, 0.0);
    }
    EXPECT_TRUE(line.update(0));
    const ResItem a = line.item(0);
    EXPECT_REL(a.stat[RES_APP].value, 250.0);
    EXPECT_REL(a.stat[RES_APP].err, 150.0);
    EXPECT_REL(a.stat[RES_APP].err2, 106.066);
    EXPECT_REL(a.stat[RES_E_AMP].value, 3.794733e-3);
    EXPECT_REL(a.stat[RES_E_AMP].err, 1.264911e-3);
    EXPECT_REL(a.stat[RES_E_AMP].err2, 8.944271e-4);
    EXPECT_EQ(a.stat[RES_APP].count, 2);
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        const ResItem p = line.item(k);
        for (int t : {RES_E_PH, RES_APP_PH}) {
            EXPECT_ANGLE(p.stat[t].value, kPi);
            EXPECT_REL(p.stat[t].err, 0.0415927);
            EXPECT_REL(p.stat[t].err2, 0.0294104);
        }
    }
}

// Items pair by stack block; a point from two blocks is final until the next layout, and a
// calibration file then recomputes it.
TEST(GeoMeasCsamtResult, PairsByStackBlockAndFinalPoints)
{
    Line line(2);
    set_e(&line.layouts[0], 0, "K1");
    set_e(&line.layouts[0], 1, "K2");
    set_h(&line.layouts[1], 0, "K1");
    set_h(&line.layouts[1], 1, "K2");
    line.start();
    // Channel 0: one electric block and two magnetic ones.
    line.put(0, 0, 0, 0, 0, kEAmp, kEPh);
    line.put(1, 0, 0, 0, 0, kHAmp, kHPh);
    line.put(1, 0, 0, 0, 1, kHAmp, kHPh);
    // Channel 1: its electric block is the second, its magnetic one the first.
    line.put(0, 1, 0, 0, 1, 5.059644e-3, kEPh);
    line.put(1, 1, 0, 0, 0, kHAmp, kHPh);
    EXPECT_TRUE(line.update(0));
    expect_point(line.item(0), 1, kEAmp, kEPh, 100.0, kPi / 4);
    EXPECT_EQ(line.item(1).stat[RES_APP].count, 0) << "the first block of H with the second of E: two time windows";

    line.put(0, 0, 0, 0, 1, 5.059644e-3, kEPh);
    line.put(1, 1, 0, 0, 1, kHAmp, kHPh);
    EXPECT_TRUE(line.update(0));
    const ResItem fin = line.item(0);
    EXPECT_EQ(fin.stat[RES_APP].count, 2);
    EXPECT_REL(fin.stat[RES_APP].value, 250.0);
    expect_point(line.item(1), 1, 5.059644e-3, kEPh, 400.0, kPi / 4);

    // A final point is not read again, whatever the spectra become.
    line.put(0, 0, 0, 0, 0, 5.059644e-3, kEPh);
    line.put(1, 0, 0, 0, 0, 1.0, 0.0);
    line.put(0, 1, 0, 0, 0, kEAmp, kEPh);
    EXPECT_TRUE(line.update(1)) << "channel 1 is not final yet";
    const ResItem same_fin = line.item(0);
    EXPECT_EQ(memcmp(fin.stat, same_fin.stat, sizeof fin.stat), 0);
    EXPECT_EQ(line.item(1).stat[RES_APP].count, 2);
    EXPECT_REL(line.item(1).stat[RES_APP].value, 250.0);
    EXPECT_FALSE(line.update(0)) << "every point final: nothing stored, no update announced";
    EXPECT_FALSE(line.update(1));
    line.put(1, 0, 0, 0, 0, kHAmp, kHPh);

    // A coil file for K1 (A 0.5, phi_c 0.1) recomputes every point, final ones included.
    line.load_clc("K1", coil_clc(0.5, 0.1));
    line.meas.RecalAllResults();
    const ResItem re = line.item(0);
    EXPECT_EQ(re.stat[RES_APP].count, 2);
    EXPECT_REL(re.stat[RES_APP].value, 100.0);
    EXPECT_NEAR(re.stat[RES_APP].err, 0.0, 1e-3);
    EXPECT_ANGLE(re.stat[RES_APP_PH].value, kPi / 4 + 0.1);
}

// An electric channel whose compute coil no magnetic channel carries gets nothing; an empty compute
// coil pairs only with a magnetic channel whose coil name is empty too.
TEST(GeoMeasCsamtResult, UnmatchedAndEmptyCoilNames)
{
    Line line(2);
    set_e(&line.layouts[0], 0, "K9");
    set_e(&line.layouts[0], 1, "");
    set_h(&line.layouts[1], 0, "K1");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1)
            set_h(&line.layouts[1], 3, "");
        line.start();
        for (int b = 0; b < 2; ++b) {
            line.put(0, 0, 0, 0, b, kEAmp, kEPh);
            line.put(0, 1, 0, 0, b, kEAmp, kEPh);
            line.put(1, 0, 0, 0, b, 2 * kHAmp, kHPh);
            line.put(1, 3, 0, 0, b, kHAmp, kHPh);
        }
        line.update(0);
        line.update(1);
        EXPECT_EQ(line.item(0).stat[RES_APP].count, 0);
        if (round == 0) {
            EXPECT_EQ(line.item(1).stat[RES_APP].count, 0);
        } else {
            expect_point(line.item(1), 2, kEAmp, kEPh, 100.0, kPi / 4);
        }
    }
    int dev = -1, ch = -1;
    EXPECT_TRUE(line.meas.FindHCh("", &dev, &ch));
    EXPECT_EQ(dev, 1);
    EXPECT_EQ(ch, 3);
    EXPECT_FALSE(line.meas.FindHCh("K9", &dev, &ch));
}

// Pairs whose divisors or quotients are unusable store nothing and are logged once per point and
// layout; the program goes on. (A calibration without a value and a dead electric channel: above.)
TEST(GeoMeasCsamtResult, RefusedPairs)
{
    const struct {
        const char *what;
        float mn, freq;
        double h_amp, e_amp;
        const char *freq_text, *why;
    } rows[] = {
        {"mn0", 0.0f, 8.0f, kHAmp, kEAmp, "8", "MN not a finite number above 0"},
        {"h0", 20.0f, 8.0f, 0.0, kEAmp, "8", "|h| not a finite number above 0"},
        {"f0", 20.0f, 0.0f, kHAmp, kEAmp, "0", "frequency not a finite number above 0"},
        {"fneg", 20.0f, -1.0f, kHAmp, kEAmp, "-1", "frequency not a finite number above 0"},
        {"big", 20.0f, 8.0f, kHAmp, 1e300, "8", "a value not finite"},
    };
    test_util::LogCapture &log = test_util::LogCapture::get();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string base = std::string("ref-") + row.what + "-";
        Line line(2, {{2400, row.freq, 8, 16.0f}}, 1, base);
        line.meas.GetParamMeasEdit()->mn = row.mn;
        set_e(&line.layouts[0], 0, "K1");
        set_h(&line.layouts[1], 0, "K1");
        line.start();
        line.put(0, 0, 0, 0, 0, row.e_amp, kEPh);
        line.put(1, 0, 0, 0, 0, row.h_amp, kHPh);
        EXPECT_FALSE(line.update(0));
        line.put(0, 0, 0, 0, 1, row.e_amp, kEPh);
        line.put(1, 0, 0, 0, 1, row.h_amp, kHPh);
        EXPECT_FALSE(line.update(1));
        EXPECT_EQ(line.item(0).stat[RES_APP].count, 0);
        EXPECT_EQ(line.item(0).stat[RES_E_AMP].count, 0);
        const std::string text = "CSAMT point of " + base + "0_1, entry 0 harmonic 0 (" + row.freq_text +
                                 " Hz), refused: " + row.why;
        EXPECT_EQ(log.count(text), 1u) << text;
        EXPECT_EQ(line.all_ok.count(), 0) << "nothing stored, nothing announced";
    }
}

// A station whose array has another shape than the applied block is left out and never read past;
// the others are computed.
TEST(GeoMeasCsamtResult, StationHoldingAnotherShapeIsSkipped)
{
    // Entries of 8 and 16 Hz, two harmonics: 8, 24, 16 and 48 Hz.
    Line line(3, {{2400, 8.0f, 8, 16.0f}, {2400, 16.0f, 8, 16.0f}}, 2);
    set_e(&line.layouts[0], 0, "K1");
    set_e(&line.layouts[1], 0, "K1");
    set_h(&line.layouts[2], 0, "K1");
    line.start();
    // Every point of the array's own shape, both blocks.
    auto fill = [&](int s, double amp, double ph) {
        CSpectArray &a = line.st[size_t(s)]->GetSpectArray();
        for (int f = 0; f < a.DoGetBuffFreqNum(); ++f)
            for (int h = 0; h < a.DoGetBuffHarmNum(); ++h)
                for (int b = 0; b < 2; ++b)
                    line.put(s, 0, f, h, b, amp, ph);
    };
    fill(0, kEAmp, kEPh);
    fill(2, kHAmp, kHPh);
    // Station 1 answered a get-parameter with a one-entry table: the applied block's second entry
    // lies beyond its array.
    CSpectArray &small = line.st[1]->GetSpectArray();
    ASSERT_TRUE(small.DoInit(MAX_CH_NUM, 1, 1, 2, -1, GEO_CSAMT));
    fill(1, kEAmp, kEPh);
    EXPECT_FALSE(line.update(1));
    EXPECT_TRUE(line.update(2));
    EXPECT_EQ(line.item(0, 1, 1).stat[RES_APP].count, 2);
    for (int f = 0; f < 2; ++f)
        for (int h = 0; h < 2; ++h)
            EXPECT_EQ(line.item(1, f, h).stat[RES_APP].count, 0) << f << " " << h;

    // The coil station with a larger table: its items are not where the applied block's indexes
    // say, so nothing is read from it.
    ASSERT_TRUE(small.DoInit(MAX_CH_NUM, 2, 2, 2, -1, GEO_CSAMT));
    fill(1, kEAmp, kEPh);
    ASSERT_TRUE(line.st[2]->GetSpectArray().DoInit(MAX_CH_NUM, 3, 2, 2, -1, GEO_CSAMT));
    fill(2, kHAmp, kHPh);
    EXPECT_FALSE(line.update(1));
    EXPECT_FALSE(line.update(2));
    EXPECT_EQ(line.item(1).stat[RES_APP].count, 0);

    // Back in shape, the station's points are computed.
    ASSERT_TRUE(line.st[2]->GetSpectArray().DoInit(MAX_CH_NUM, 2, 2, 2, -1, GEO_CSAMT));
    fill(2, kHAmp, kHPh);
    EXPECT_TRUE(line.update(2));
    for (int f = 0; f < 2; ++f)
        for (int h = 0; h < 2; ++h)
            EXPECT_EQ(line.item(1, f, h).stat[RES_APP].count, 2) << f << " " << h;
    expect_point(line.item(1), 2, kEAmp, kEPh, 100.0, kPi / 4);
}

// A line stopped before its last frequency, saved as the results page saves it: the CRS reads back
// and its text export holds the measured entries only, no row of the initial values of an entry
// never measured (E and H 1000 mV, phases 57.3 degrees, 1 ohm m).
TEST(GeoMeasCsamtResult, CrsSavedAfterAStopExportsNoUnmeasuredRow)
{
    Line line(2, {{2400, 8.0f, 8, 16.0f}, {2400, 16.0f, 8, 16.0f}, {2400, 32.0f, 8, 16.0f}});
    set_e(&line.layouts[0], 0, "K1");
    set_h(&line.layouts[1], 0, "K1");
    line.start();
    // 8 Hz from two blocks, 16 Hz from one; the stop came before 32 Hz.
    for (int b = 0; b < 2; ++b) {
        line.put(0, 0, 0, 0, b, kEAmp, kEPh);
        line.put(1, 0, 0, 0, b, kHAmp, kHPh);
    }
    line.put(0, 0, 1, 0, 0, kEAmp, kEPh);
    line.put(1, 0, 1, 0, 0, kHAmp, kHPh);
    EXPECT_TRUE(line.update(1));
    ASSERT_EQ(line.item(0, 0).stat[RES_APP].count, 2);
    ASSERT_EQ(line.item(0, 1).stat[RES_APP].count, 1);
    ASSERT_EQ(line.item(0, 2).stat[RES_APP].count, 0);

    const std::string path = line.dir.path("stopped.CRS");
    ASSERT_TRUE(ex_file_save(path.c_str(), [&](FILE *f) { return line.meas.SaveResToFile(f); }));
    CFormatCRS crs;
    ASSERT_TRUE(crs.Open(path.c_str()));
    const std::string txt = line.dir.path("stopped_CRS.txt");
    ASSERT_TRUE(crs.ExportToFile(txt.c_str()));
    const std::string text = test_util::TempDir::read(txt);
    EXPECT_NE(text.find("\n8.00 "), std::string::npos) << text;
    EXPECT_NE(text.find("\n16.00 "), std::string::npos) << text;
    EXPECT_EQ(text.find("\n32.00 "), std::string::npos) << text;
    EXPECT_EQ(text.find("1000.000 "), std::string::npos) << text;
    EXPECT_EQ(text.find("57.3 "), std::string::npos) << text;
    // The 16 Hz point rests on one block: its spreads are no data either.
    const size_t at16 = text.find("\n16.00 ");
    ASSERT_NE(at16, std::string::npos);
    const std::string row16 = text.substr(at16 + 1, text.find('\n', at16 + 1) - at16 - 1);
    EXPECT_EQ(test_util::count_of(row16, "*"), 2u) << row16;
}

// resAllCalOk() comes once per layout, when every point is settled.
TEST(GeoMeasCsamtResult, AllCalOkOncePerLayout)
{
    {
        Line line(2);
        set_e(&line.layouts[0], 0, "K1");
        set_h(&line.layouts[1], 0, "K1");
        line.start();
        line.put(0, 0, 0, 0, 0, kEAmp, kEPh);
        line.put(1, 0, 0, 0, 0, kHAmp, kHPh);
        line.update(0);
        EXPECT_EQ(line.all_ok.count(), 0) << "one block: not final";
        line.put(0, 0, 0, 0, 1, kEAmp, kEPh);
        line.put(1, 0, 0, 0, 1, kHAmp, kHPh);
        line.update(1);
        EXPECT_EQ(line.all_ok.count(), 1);
        line.update(0);
        line.update(1);
        EXPECT_EQ(line.all_ok.count(), 1) << "not again on later updates";
        line.meas.RecalAllResults();
        EXPECT_EQ(line.all_ok.count(), 2) << "again for the new layout";
        EXPECT_EQ(line.results.count(), 3);
    }
    {
        // Entry 0: 8 Hz at 24 Hz sampling, so its third harmonic (24 Hz) lies above half the rate;
        // entry 1: 0 Hz, whose pairs are refused. Channel 1's coil is on no station.
        Line line(2, {{24, 8.0f, 8, 16.0f}, {2400, 0.0f, 8, 16.0f}}, 2);
        set_e(&line.layouts[0], 0, "K1");
        set_e(&line.layouts[0], 1, "K7");
        set_h(&line.layouts[1], 0, "K1");
        line.start();
        for (int b = 0; b < 2; ++b)
            for (int h = 0; h < 2; ++h) {
                line.put(0, 0, 1, h, b, kEAmp, kEPh);
                line.put(1, 0, 1, h, b, kHAmp, kHPh);
            }
        line.put(1, 0, 0, 0, 0, kHAmp, kHPh);
        line.put(1, 0, 0, 0, 1, kHAmp, kHPh);
        line.put(0, 0, 0, 0, 0, kEAmp, kEPh);
        line.update(0);
        EXPECT_EQ(line.all_ok.count(), 0);
        line.put(0, 0, 0, 0, 1, kEAmp, kEPh);
        line.update(0);
        EXPECT_EQ(line.all_ok.count(), 1);
        EXPECT_FALSE(line.meas.GetResult() == nullptr);
        EXPECT_FALSE(static_cast<CCsamtRes *>(line.meas.GetResult())->IsAllValid()) << "what the signal no longer waits for";
    }
}

// Reopening the dialog loads the block from station 0 again and shows the spectra still held.
TEST(GeoMeasCsamtResult, ReopeningRestoresTheResults)
{
    Line line(2);
    set_e(&line.layouts[0], 0, "K1");
    set_h(&line.layouts[1], 0, "K1");
    line.start();
    for (int b = 0; b < 2; ++b) {
        line.put(0, 0, 0, 0, b, kEAmp, kEPh);
        line.put(1, 0, 0, 0, b, kHAmp, kHPh);
    }
    line.update(1);
    const int before = line.results.count();
    line.meas.InitResult();
    EXPECT_EQ(line.item(0).stat[RES_APP].count, 0);
    line.meas.LoadParamFromGeoAcq();
    expect_point(line.item(0), 2, kEAmp, kEPh, 100.0, kPi / 4);
    EXPECT_EQ(line.results.count(), before + 1);
}

// The computation reads the arrays while "Cmd_Recv" stores blocks into both, as the 59 reply does
// (and an 80 reply reshapes one now and then); at the end every point is computed from the last
// blocks.
TEST(GeoMeasCsamtResult, ComputesWhileBlocksAreStored)
{
    const double half_e[2][2] = {{8.944272e-4, 1.549193e-3}, {2.529822e-3, 4.381780e-3}};
    Line line(2, {{2400, 1.0f, 8, 16.0f}, {2400, 8.0f, 8, 16.0f}}, 2);
    set_e(&line.layouts[0], 0, "K1");
    set_e(&line.layouts[0], 1, "K1");
    set_h(&line.layouts[1], 0, "K1");
    line.start();
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::thread recv([&] {
        // The stores begin once the computation runs, so that the two overlap.
        while (!reading.load())
            std::this_thread::yield();
        const int rounds = 40;
        for (int r = 0; r < rounds; ++r) {
            if (r == rounds / 2)
                line.st[0]->GetSpectArray().DoInit(MAX_CH_NUM, 1, 1, 2, -1, GEO_CSAMT);
            if (r == rounds / 2 + 2)
                line.st[0]->GetSpectArray().DoInit(MAX_CH_NUM, 2, 2, 2, 0x3, GEO_CSAMT);
            for (int s = 0; s < 2; ++s) {
                CSpectArray &a = line.st[size_t(s)]->GetSpectArray();
                const int per = a.DoGetItemNumEachBlock();
                for (int b = 0; b < 2; ++b)
                    for (int f = 0; f < 2; ++f) {
                        std::vector<complex_t> cpx;
                        for (int c = 0; c < per / 2; ++c)
                            for (int h = 0; h < 2; ++h) {
                                const std::complex<double> z =
                                    s == 0 ? std::polar(half_e[f][h], kEPh) : std::polar(kHAmp, kHPh);
                                cpx.push_back(complex_t{z.real(), z.imag()});
                            }
                        std::vector<u8> judges(cpx.size(), 0);
                        std::vector<u8> mask(size_t(a.DoGetBlockMaskLen()), 0);
                        const int n = f + 2 * b;
                        if (size_t(n / 8) >= mask.size() || cpx.empty())
                            continue;
                        mask[size_t(n / 8)] = u8(1u << (n % 8));
                        a.DoSetSpectOfMask(cpx.data(), judges.data(), u32(cpx.size()), mask.data(), int(mask.size()));
                    }
            }
        }
        done = true;
    });
    int passes = 0;
    while (!done.load()) {
        line.update(passes % 2);
        reading = true;
        if (++passes % 50 == 0)
            line.meas.RecalAllResults();
    }
    recv.join();
    line.meas.RecalAllResults();
    for (int f = 0; f < 2; ++f)
        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < 2; ++k)
                expect_point(line.item(k, f, h), 2, half_e[f][h], kEPh, 100.0, kPi / 4);
}
