// The SIP measurement: frequencies by waveform, the per-harmonic and composed results and which one
// is shown, the current-measuring station, the recomputation, the synthetic current and its tables,
// the result computation (geometric factors, grounds of known response, block by block against the
// whole-series computation, damaged inputs, blocks stored meanwhile), the SRS file it writes, and
// discovered stations with their own SIP objects: a start over three, and a result that fills as a
// station's blocks are polled.
#include "core/meas/geo_meas_sip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>

#include "core/acq/geo_acq_sip.h"
#include "core/geo_acq_test.h"
#include "core/meas/meas_hold.h"
#include "core/meas/model_comm_res.h"
#include "core/meas/sip_run.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "processing/format_srs.h"
#include "processing/pub_define.h"
#include "processing/sip_ref.h"
#include "processing/spect_fixture.h"
#include "sip_station.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station of its own name with a SIP object whose record has these channel types.
struct SipSt {
    SipSt(const char *name, std::vector<int> types)
        : dev(std::make_shared<CDev>(nullptr, name)), acq(std::make_shared<CGeoAcqSip>(dev.get()))
    {
        SipPrmCh r = acq->GetParamDev();
        for (int i = 0; i < MAX_CH_NUM; ++i) {
            r.ch_type[i] = types[size_t(i)];
            r.site_no[i] = int16_t(i);
        }
        r.vd2ab = 4.5f;
        acq->SetParamDev(r);
    }
    std::shared_ptr<CDev> dev;
    std::shared_ptr<CGeoAcqSip> acq;
};

void SetCurrStation(CGeoMeasSip *meas, const char *name)
{
    SipPrmMeas *p = meas->GetParamMeasSip();
    p->curr_by_station = 1;
    std::snprintf(p->curr_station, sizeof p->curr_station, "%s", name);
}

TEST(GeoMeasSip, FrequenciesOfTheWaveforms)
{
    CGeoMeasSip meas;
    SipPrmMeas *p = meas.GetParamMeasSip();
    const struct {
        int waveform;
        float base;
        std::vector<float> f;
    } rows[] = {
        {SIP_WAVE_SQUARE, 1.0f, {1, 3, 5}},
        {SIP_WAVE_SPREAD_SPECTRUM, 1.0f, {1, 2, 3}},
        {SIP_WAVE_PSEUDO_RANDOM, 0.5f, {0.5f, 1, 2}},
        {SIP_WAVE_DOUBLE_FREQ, 2.0f, {2, 18, 162}},
    };
    for (const auto &r : rows) {
        p->waveform = r.waveform;
        p->base_freq = r.base;
        p->harm_num = int(r.f.size());
        for (size_t h = 0; h < r.f.size(); ++h)
            EXPECT_FLOAT_EQ(meas.GetFreq(0, int(h)), r.f[h]) << r.waveform << " " << h;
    }
    EXPECT_EQ(meas.GetFreqNum(), 1);
    EXPECT_EQ(meas.GetCurrCh(), 3);
    p->first_pole = -20.0f;
    p->mn = 5.0f;
    EXPECT_FLOAT_EQ(meas.GetPolePos(4), 0.0f);
    EXPECT_FLOAT_EQ(meas.GetPolePos(-1), -20.0f + 5.0f * 65535) << "taken as unsigned 16-bit";
    EXPECT_FLOAT_EQ(meas.GetDistMN(), 5.0f);
}

// The composed result: the per-harmonic result's channels, a point per four harmonics at their
// centre; laid out for every waveform, shown for the spread spectrum unless one frequency is asked.
TEST(GeoMeasSip, PerHarmonicAndComposedResults)
{
    SipSt a("cmpa", {1, 0, 1, 3, 0, 0}), b("cmpb", {0, 0, 0, 0, 0, 1});
    CGeoMeasSip meas;
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    SipPrmMeas *p = meas.GetParamMeasSip();
    p->waveform = SIP_WAVE_SPREAD_SPECTRUM;
    p->base_freq = 0.5f;
    p->harm_num = 16;
    meas.ApplyParamToAll();

    CResult *composed = meas.GetResult();
    ASSERT_EQ(composed->GetChNum(), 3);
    ASSERT_EQ(composed->GetHarmNum(), 4);
    const float centres[] = {2.5f, 6.5f, 10.5f, 14.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(composed->GetFreq(0, i), centres[i] * 0.5f) << i;
    EXPECT_EQ(composed->GetChInfo(1).idx_dev_ch, 2);
    EXPECT_EQ(composed->GetChInfo(2).idx_dev, 1);
    EXPECT_EQ(composed->GetChInfo(2).name, "cmpb");

    meas.SetSingleFreq(1);
    CResult *first = meas.GetResult();
    ASSERT_NE(first, composed);
    EXPECT_EQ(first->GetChNum(), 3) << "the per-harmonic result is laid out too";
    EXPECT_EQ(first->GetHarmNum(), 16);
    EXPECT_FLOAT_EQ(first->GetFreq(0, 15), 8.0f);

    // Three harmonics compose no point: the per-harmonic result shows them; a block larger than a
    // result may hold lays out nothing.
    meas.SetSingleFreq(0);
    p->harm_num = 3;
    meas.InitResult();
    EXPECT_EQ(meas.GetResult(), first) << "no composed point: the harmonics themselves";
    EXPECT_EQ(meas.GetResult()->GetHarmNum(), 3);
    EXPECT_EQ(meas.GetResult()->GetChNum(), 3);
    p->harm_num = RES_MAX_ITEMS;
    meas.InitResult();
    EXPECT_EQ(meas.GetResult()->GetHarmNum(), 0);
    meas.SetSingleFreq(1);
    EXPECT_EQ(meas.GetResult()->GetHarmNum(), 0);

    // Which result shows: the composed one for the spread spectrum without the flag only.
    p->harm_num = 16;
    meas.InitResult();
    const struct {
        int waveform, single;
        bool composed;
    } rows[] = {{SIP_WAVE_SPREAD_SPECTRUM, 0, true}, {SIP_WAVE_SPREAD_SPECTRUM, 1, false},
                {SIP_WAVE_SQUARE, 0, false},          {SIP_WAVE_PSEUDO_RANDOM, 0, false},
                {SIP_WAVE_DOUBLE_FREQ, 0, false},     {SIP_WAVE_SQUARE, 1, false}};
    for (const auto &r : rows) {
        p->waveform = r.waveform;
        meas.SetSingleFreq(r.single);
        EXPECT_EQ(meas.GetResult() == composed, r.composed) << r.waveform << " " << r.single;
    }
}

TEST(GeoMeasSip, ChannelRecordsAndTheCurrentStation)
{
    SipSt a("cura", {1, 1, 0, 0, 0, 0}), b("curb", {0, 0, 0, 3, 0, 0});
    CGeoMeasSip meas;
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    SipPrmMeas *p = meas.GetParamMeasSip();
    p->first_pole = 100.0f;
    p->mn = 10.0f;
    meas.ApplyParamToAll();
    ResChInfo info;
    meas.GetChInfo(0, 1, &info);
    EXPECT_EQ(info.name, "cura");
    EXPECT_EQ(info.site_no, 1);
    EXPECT_FLOAT_EQ(info.m_pos, 110.0f);
    EXPECT_FLOAT_EQ(info.mn, 10.0f);
    EXPECT_FLOAT_EQ(info.vd2ab, 4.5f);
    EXPECT_EQ(info.ch_type, 1);
    // A record with coordinates gives its own M.
    SipPrmCh r = a.acq->GetParamDev();
    r.use_coord = 1;
    r.mx[1] = -7.0f;
    a.acq->SetParamDev(r);
    meas.GetChInfo(0, 1, &info);
    EXPECT_FLOAT_EQ(info.m_pos, 110.0f) << "the record it took the station with, whatever the page writes since";
    meas.ApplyParamToAll();
    meas.GetChInfo(0, 1, &info);
    EXPECT_FLOAT_EQ(info.m_pos, -7.0f) << "taken again: the station's record now";

    const struct {
        int by_station;
        const char *name;
        int idx;
    } rows[] = {{0, "curb", -1}, {1, "curb", 1}, {1, "cura", 0}, {1, "nobody", -1}, {1, "", -1}};
    for (const auto &row : rows) {
        SetCurrStation(&meas, row.name);
        p->curr_by_station = uint8_t(row.by_station);
        EXPECT_EQ(meas.GetGeoAcqCurrIdx(), row.idx) << row.name;
        EXPECT_EQ(meas.GetGeoAcqCurr(), meas.GetGeoAcq(row.idx)) << row.name;
    }
    EXPECT_EQ(meas.GetGeoAcqSip(1), b.acq);
    EXPECT_EQ(meas.GetGeoAcqSip(2), nullptr);
    auto other = std::make_shared<core_test::GeoAcqTest>(a.dev.get());
    meas.AddGeoAcq(other);
    EXPECT_EQ(meas.GetGeoAcqSip(2), nullptr) << "not a SIP object";

    // Station 0's block becomes the measurement's.
    SipPrmMeas m = a.acq->GetParamMeas();
    m.harm_num = 5;
    m.waveform = SIP_WAVE_SQUARE;
    a.acq->CopyParamMeas(m);
    meas.LoadParamFromGeoAcq();
    EXPECT_EQ(p->harm_num, 5);
    EXPECT_EQ(meas.GetResult()->GetHarmNum(), 5);
}

// A measurement whose computation counts the stations it is run for and reports a change.
class CountingMeas : public CGeoMeasSip {
public:
    std::vector<CGeoAcq *> calls;
    bool DoCalResult(CGeoAcq *acq) override
    {
        calls.push_back(acq);
        return true;
    }
};

TEST(GeoMeasSip, RecomputingLeavesTheCurrentStationOut)
{
    SipSt curr("rcurr", {0, 0, 0, 3, 0, 0}), volt("rvolt", {1, 0, 0, 0, 0, 0});
    CountingMeas meas;
    meas.AddGeoAcq(curr.acq);
    SetCurrStation(&meas, "rcurr");
    meas.GetParamMeasSip()->harm_num = 4;
    QSignalSpy spy(&meas, &CGeoMeas::resultUpdated);
    meas.RecalAllResults();
    EXPECT_TRUE(meas.calls.empty());
    EXPECT_EQ(spy.count(), 0) << "only the current station: nothing computed, nothing announced";

    meas.AddGeoAcq(volt.acq);
    meas.RecalAllResults();
    ASSERT_EQ(meas.calls.size(), 1u);
    EXPECT_EQ(meas.calls[0], volt.acq.get());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(meas.GetResult()->GetChNum(), 1) << "laid out again";
}

TEST(GeoMeasSip, SyntheticCurrentAndItsTables)
{
    const struct {
        float f;
        int k;
    } rows[] = {{0.00390625f, 0}, {0.0625f, 4}, {64.0f, 14}, {1.0f, 8}, {0.3f, 4}, {3.0f, 4}, {128.0f, 4}, {0.0f, 4}};
    for (const auto &r : rows)
        EXPECT_EQ(sip_base_freq_index(r.f), r.k) << r.f;

    // Corners and a few cells of the 1/16 Hz row.
    EXPECT_FLOAT_EQ(g_sip_ref_phase[0][0], -2828.95f);
    EXPECT_FLOAT_EQ(g_sip_ref_phase[0][15], 2188.37f);
    EXPECT_FLOAT_EQ(g_sip_ref_phase[14][0], 2661.32f);
    EXPECT_FLOAT_EQ(g_sip_ref_phase[14][15], -1761.73f);
    EXPECT_FLOAT_EQ(g_sip_ref_phase[4][0], 891.67f);
    EXPECT_FLOAT_EQ(g_sip_ref_phase[4][7], 2906.24f);
    EXPECT_FLOAT_EQ(g_sip_ref_phase[4][15], -1114.2f);
    EXPECT_FLOAT_EQ(g_sip_ref_amp[0][0], 0.3735f);
    EXPECT_FLOAT_EQ(g_sip_ref_amp[0][15], 0.1421f);
    EXPECT_FLOAT_EQ(g_sip_ref_amp[14][0], 0.3736f);
    EXPECT_FLOAT_EQ(g_sip_ref_amp[14][15], 0.1004f);
    EXPECT_FLOAT_EQ(g_sip_ref_amp[4][0], 0.375f);
    EXPECT_FLOAT_EQ(g_sip_ref_amp[4][10], 0.4147f);
    EXPECT_FLOAT_EQ(g_sip_ref_amp[10][12], 0.08935f);

    CGeoMeasSip meas;
    SipPrmMeas *p = meas.GetParamMeasSip();
    p->volt_to_curr = 0.025f;
    struct Want {
        int harm;
        float amp, ph;
    };
    const float x = 5.0f * 0.025f;
    const struct {
        int waveform, harm_num;
        float base;
        std::vector<Want> want;
    } refs[] = {
        {SIP_WAVE_SQUARE, 3, 1.0f, {{0, 0.125f, 0}, {1, 0.125f / 3, 0}, {2, 0.025f, 0}}},
        {SIP_WAVE_SPREAD_SPECTRUM, 16, 0.0625f, {{0, x * 0.375f, 0.89167f}, {15, x * 0.1443f, -1.1142f}}},
        {SIP_WAVE_SPREAD_SPECTRUM, 16, 64.0f, {{15, x * 0.1004f, -1.76173f}}},
        {SIP_WAVE_SPREAD_SPECTRUM, 15, 0.0625f, {{0, x, 0}, {14, x, 0}}},
        {SIP_WAVE_PSEUDO_RANDOM, 3, 0.0625f, {{0, x, 0}, {2, x, 0}}},
    };
    for (const auto &r : refs) {
        p->waveform = r.waveform;
        CSpectArray *ref = meas.MakeRefSpect(6, r.harm_num, 3, 5.0f, sip_base_freq_index(r.base));
        ASSERT_NE(ref, nullptr);
        EXPECT_TRUE(ref->DoIsSameSize(6, 1, r.harm_num));
        EXPECT_EQ(ref->DoGetCalNumUsed(), 3);
        for (const Want &w : r.want) {
            for (int ch : {0, 3, 5}) {
                for (int b : {0, 2}) {
                    const SpectItem it = ref->DoGetItemOf(ch, 0, w.harm, b);
                    EXPECT_TRUE(it.m_valid);
                    EXPECT_EQ(it.judge, 0);
                    EXPECT_FLOAT_EQ(it.weight, 1.0f);
                    EXPECT_NEAR(it.GetAmp(), w.amp, 1e-7) << r.waveform << " " << w.harm;
                    EXPECT_NEAR(it.GetPh(), w.ph, 1e-5) << r.waveform << " " << w.harm;
                }
            }
        }
    }
    // One array for the measurement's computation, rebuilt by each call.
    EXPECT_EQ(meas.MakeRefSpect(6, 2, 1, 1.0f, 0), meas.MakeRefSpect(1, 1, 1, 1.0f, 0));
}

// ---- The result computation ----
// Expected figures: tests/core/sip_result_check.py, whose output reads
//   K 0..20   157016.8        K site 5 151452.1        K site 17 107730.8        K coords  69371.9
//   100,102: 101.0000 1.0000 0.7071
//   harm 0     rho 92.7464 ph -41.942 cp 38.444 fs 2.0987
//   harm 15    rho 85.1838 ph -38.442 cp 42.175 fs 8.1541
//   comp 0     rho 90.4854 ph -44.878 cp 45.135 fs 3.3401
//   comp 1     rho 87.4631 ph -44.467 cp 48.944 fs 1.4604
//   comp 2     rho 86.1858 ph -41.712 cp 48.123 fs 0.8974
//   comp 3     rho 85.4124 ph -39.269 cp 46.046 fs 5.6064
//   const phase cp 20.000

// The channels a station's array delivers: those its record uses.
std::vector<int> DeliveredChannels(const CGeoAcqSip &acq)
{
    std::vector<int> out;
    const SipPrmCh rec = acq.GetParamDev();
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        if (rec.ch_type[c] != 0)
            out.push_back(c);
    }
    return out;
}

// A measurement over voltage stations (channel types as given) and, when asked, a current station,
// laid out for the waveform; blocks are stored as "get spect" replies store them.
struct CalRig {
    CalRig(int waveform, float base, int harm, int volt_stations, bool with_curr,
           std::vector<int> types = {1, 0, 0, 0, 0, 0})
        : curr("ccurr", {0, 0, 0, 3, 0, 0})
    {
        for (int s = 0; s < volt_stations; ++s) {
            volt.push_back(std::make_unique<SipSt>(("cvolt" + std::to_string(s)).c_str(), types));
            meas.AddGeoAcq(volt.back()->acq);
        }
        if (with_curr) {
            meas.AddGeoAcq(curr.acq);
            SetCurrStation(&meas, "ccurr");
        }
        SipPrmMeas *p = meas.GetParamMeasSip();
        p->waveform = waveform;
        p->base_freq = base;
        p->harm_num = harm;
        p->volt_to_curr = 0.025f;
        p->curr_value = 5.0f;
        meas.ApplyParamToAll();
    }
    CGeoAcqSip &V(int s) { return *volt[size_t(s)]->acq; }
    // The current of harmonic h in amperes, as the spread-spectrum tables of the 1/16 Hz row shape it.
    static complex_t Current(int h)
    {
        complex_t c;
        complex_polar(&c, 5.0 * g_sip_ref_amp[4][h % 16], g_sip_ref_phase[4][h % 16] / 1000.0);
        return c;
    }
    void StoreCurr(int blk, double scale = 1.0)
    {
        const float vtc = meas.GetParamMeasSip()->volt_to_curr;
        ASSERT_EQ(proc_test::store_block(curr.acq->GetSpectArray(), {3}, blk,
                                         [&](int, int h) {
                                             complex_t c = Current(h);
                                             complex_scale(&c, vtc * scale, &c);
                                             return c;
                                         }),
                  1);
    }
    // Voltage of channel ch, harmonic h: ground(h) x current / K, with the current the reference's.
    void StoreVolt(int s, int blk, const std::function<complex_t(int ch, int h)> &value)
    {
        ASSERT_EQ(proc_test::store_block(V(s).GetSpectArray(), DeliveredChannels(V(s)), blk, value), 1);
    }
    float K(int s, int ch)
    {
        return meas.GetKFactor(FirstRes().FindCh(s, ch), V(s).GetParamDev());
    }
    CResult &FirstRes() { return ResultOf(1); }
    CResult &Composed() { return ResultOf(0); }
    // The result shown with the single-frequency flag at single, the flag left as it was.
    CResult &ResultOf(int single)
    {
        const int was = meas.GetSingleFreq();
        meas.SetSingleFreq(single);
        CResult *r = meas.GetResult();
        meas.SetSingleFreq(was);
        return *r;
    }

    CGeoMeasSip meas;
    std::vector<std::unique_ptr<SipSt>> volt;
    SipSt curr;
};

// The value a complex ground of these parameters gives harmonic h: rho x current / K.
complex_t GroundVolt(std::complex<double> rho, complex_t current, float k)
{
    const std::complex<double> v = rho * std::complex<double>(current.re, current.im) / double(k);
    return complex_t{v.real(), v.imag()};
}

bool SameStat(const StatValue &a, const StatValue &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(GeoMeasSipCal, GeometricFactorByLayout)
{
    CalRig rig(SIP_WAVE_SQUARE, 1.0f, 3, 1, false, {1, 0, 0, 0, 0, 0});
    SipPrmMeas *p = rig.meas.GetParamMeasSip();
    SipPrmCh rec = rig.V(0).GetParamDev();
    rec.vd2ab = 0.0f;
    struct Row {
        const char *what;
        int layout;
        int use_coord;
        int site;
        float vd2ab, mx, my, nx, ny;
        double k;
        float first_pole = 0.0f;
    } rows[] = {
        {"site 5 of a 20 m line", SIP_MID_GRADIENT, 0, 5, 0, 0, 0, 0, 0, 151452.1},
        {"site 17", SIP_POLE4_SOUNDING, 0, 17, 0, 0, 0, 0, 0, 107730.8},
        {"the record's M and N", SIP_ALL_GRADIENT, 0, 5, 9, 0, 0, 20, 0, 157016.8},
        {"use_coord: nx apart from mx + mn", SIP_MID_GRADIENT, 1, 5, 40, 30, 0, 75, 0, 69371.9},
        {"M on A: no factor", SIP_ALL_GRADIENT, 0, 0, 0, -1000, 0, 20, 0, NAN},
        // Pole numbers are unsigned 16-bit, as the positions take them: pole -1 is 65535, M at 0 m
        // (not -1310720 m, where K would be about 1.8e14).
        {"pole -1 read as 65535", SIP_MID_GRADIENT, 0, -1, 0, 0, 0, 0, 0, 157016.8, -1310700.0f},
        {"pole -1 read as 65535, sounding", SIP_POLE3_SOUNDING, 0, -1, 0, 0, 0, 0, 0, 157016.8, -1310700.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        p->layout_type = r.layout;
        p->mn = 20.0f;
        p->first_pole = r.first_pole;
        rec.site_no[0] = int16_t(r.site);
        rec.vd2ab = r.vd2ab;
        rec.use_coord = uint8_t(r.use_coord);
        rec.mx[0] = r.mx;
        rec.my[0] = r.my;
        rec.nx[0] = r.nx;
        rec.ny[0] = r.ny;
        rig.V(0).SetParamDev(rec);
        rig.meas.ApplyParamToAll();
        const float k = rig.meas.GetKFactor(0, rec);
        if (std::isnan(r.k))
            EXPECT_TRUE(std::isnan(k)) << r.what;
        else
            EXPECT_NEAR(k, r.k, 0.1) << r.what;
        // The factor's M is the position the result shows for the channel.
        if (r.layout != SIP_ALL_GRADIENT && r.use_coord == 0) {
            EXPECT_FLOAT_EQ(rig.FirstRes().GetChInfo(0).m_pos, PubGetPolePos(p->first_pole, p->mn, r.site));
            EXPECT_FLOAT_EQ(rig.meas.GetPolePos(r.site), rig.FirstRes().GetChInfo(0).m_pos);
        }
    }
}

TEST(GeoMeasSipCal, TwoBlocksAndUpdates)
{
    // One harmonic of the square wave, plain stacking, the typed current (5 A through 0.025 V/A).
    CalRig rig(SIP_WAVE_SQUARE, 0.0625f, 1, 2, false);
    rig.meas.SetStackType(SIP_STACK_PLAIN);
    const float k = rig.K(0, 0);
    const complex_t i5{5.0, 0.0};
    int blk = 0;
    for (double rho : {100.0, 102.0}) {
        rig.StoreVolt(0, blk++, [&](int, int) { return GroundVolt(rho, i5, k); });
        EXPECT_TRUE(rig.meas.DoCalResult(&rig.V(0)));
    }
    CResult &res = rig.FirstRes();
    ASSERT_EQ(res.GetHarmNum(), 1) << "one harmonic, one point";
    const ResItem it = res.GetResItem(0, 0, 0);
    EXPECT_NEAR(it.stat[RES_APP].value, 101.0, 1e-4);
    EXPECT_NEAR(it.stat[RES_APP].err, 1.0, 1e-4);
    EXPECT_NEAR(it.stat[RES_APP].err2, 0.7071, 1e-4);
    EXPECT_EQ(it.stat[RES_APP].count, 2);
    EXPECT_NEAR(it.stat[RES_I_AMP].value, 5.0, 1e-5);
    EXPECT_EQ(it.stat[RES_I_AMP].count, 2);
    EXPECT_EQ(it.stat[RES_CP].count, 0) << "a single point relates to nothing";
    EXPECT_FLOAT_EQ(it.stat[RES_CP].value, 1.0f);
    EXPECT_EQ(it.stat[RES_FS].count, 0);
    for (int b = 0; b < 2; ++b)
        EXPECT_FLOAT_EQ(rig.V(0).GetSpectArray().DoGetItemOf(0, 0, 0, b).weight, 1.0f) << b;

    // An update without new blocks changes no point.
    EXPECT_TRUE(rig.meas.DoCalResult(&rig.V(0)));
    const ResItem again = res.GetResItem(0, 0, 0);
    EXPECT_EQ(again.bad, it.bad);
    for (int t = 0; t < TYPE_CNT; ++t)
        EXPECT_TRUE(SameStat(again.stat[t], it.stat[t])) << t;
    EXPECT_EQ(res.GetResItem(1, 0, 0).stat[RES_APP].count, 0) << "the other station computed nothing yet";
}

TEST(GeoMeasSipCal, CurrentBlockUpdatesEveryStation)
{
    CalRig rig(SIP_WAVE_SQUARE, 0.0625f, 3, 3, true);
    for (int s = 0; s < 3; ++s) {
        const float k = rig.K(s, 0);
        rig.StoreVolt(s, 0, [&](int, int h) { return GroundVolt(100.0, CalRig::Current(h), k); });
        rig.meas.DoCalResult(&rig.V(s));
    }
    CResult &res = rig.FirstRes();
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(res.GetResItem(s, 0, 0).stat[RES_APP].count, 0) << "no current yet";
    rig.StoreCurr(0);
    QSignalSpy spy(&rig.meas, &CGeoMeas::resultUpdated);
    emit rig.curr.acq->spectUpdated(rig.curr.acq.get());
    EXPECT_EQ(spy.count(), 1);
    for (int s = 0; s < 3; ++s) {
        for (int h = 0; h < 3; ++h) {
            const ResItem it = res.GetResItem(s, 0, h);
            EXPECT_EQ(it.stat[RES_APP].count, 1) << s << " " << h;
            EXPECT_NEAR(it.stat[RES_APP].value, 100.0, 1e-3) << s << " " << h;
        }
    }
}

TEST(GeoMeasSipCal, ResistiveAndConstantPhaseGround)
{
    const std::complex<double> rho100(100.0, 0.0);
    const std::complex<double> rho_cp = std::polar(100.0, -0.020);
    const struct {
        const char *what;
        int waveform;
        int harm;
        std::complex<double> rho;
        double ph, cp;
        std::vector<float> freqs; // of the first result's first points
    } rows[] = {
        {"square wave", SIP_WAVE_SQUARE, 3, rho100, 0, 0, {0.0625f, 0.1875f, 0.3125f}},
        {"spread spectrum, typed current", SIP_WAVE_SPREAD_SPECTRUM, 16, rho100, 0, 0, {0.0625f, 0.125f}},
        {"constant phase", SIP_WAVE_SPREAD_SPECTRUM, 16, rho_cp, -0.020, 0.020, {0.0625f}},
    };
    for (const auto &r : rows) {
        CalRig rig(r.waveform, 0.0625f, r.harm, 1, false);
        CSpectArray *ref = rig.meas.MakeRefSpect(6, r.harm, 1, 5.0f, sip_base_freq_index(0.0625f));
        ASSERT_NE(ref, nullptr);
        std::vector<complex_t> amps(size_t(r.harm));
        for (int h = 0; h < r.harm; ++h) {
            SpectItem it = ref->DoGetItemOf(3, 0, h, 0);
            it.Scale(1.0f / 0.025f);
            amps[size_t(h)] = it.cpx;
        }
        const float k = rig.K(0, 0);
        for (int b = 0; b < 3; ++b) {
            rig.StoreVolt(0, b, [&](int, int h) { return GroundVolt(r.rho, amps[size_t(h)], k); });
            rig.meas.DoCalResult(&rig.V(0));
        }
        std::vector<CResult *> results = {&rig.FirstRes()};
        if (r.waveform == SIP_WAVE_SPREAD_SPECTRUM)
            results.push_back(&rig.Composed());
        for (size_t f = 0; f < r.freqs.size(); ++f)
            EXPECT_FLOAT_EQ(rig.FirstRes().GetFreq(0, int(f)), r.freqs[f]) << r.what;
        for (CResult *res : results) {
            for (int pt = 0; pt < res->GetHarmNum(); ++pt) {
                const ResItem it = res->GetResItem(0, 0, pt);
                EXPECT_EQ(it.stat[RES_APP].count, 3) << r.what << " " << pt;
                EXPECT_NEAR(it.stat[RES_APP].value, 100.0, 1e-3) << r.what << " " << pt;
                EXPECT_NEAR(it.stat[RES_APP_PH].value, r.ph, 1e-6) << r.what << " " << pt;
                EXPECT_NEAR(it.stat[RES_CP].value, r.cp, 1e-6) << r.what << " " << pt;
                EXPECT_NEAR(it.stat[RES_FS].value, 0.0, 1e-6) << r.what << " " << pt;
                if (res == results[0]) {
                    EXPECT_NEAR(it.stat[RES_I_AMP].value, std::hypot(amps[size_t(pt)].re, amps[size_t(pt)].im), 1e-5)
                        << r.what << " " << pt;
                }
            }
        }
    }
}

TEST(GeoMeasSipCal, ColeColeGroundUnderACurrentStation)
{
    CalRig rig(SIP_WAVE_SPREAD_SPECTRUM, 0.0625f, 16, 1, true);
    auto pelton = [](int h) {
        const double w = 2 * M_PI * 0.0625 * (h + 1);
        const std::complex<double> iwt = std::complex<double>(0.0, w * 1.0);
        return 100.0 * (1.0 - 0.2 * (1.0 - 1.0 / (1.0 + std::pow(iwt, 0.5))));
    };
    const float k = rig.K(0, 0);
    for (int b = 0; b < 2; ++b) {
        rig.StoreCurr(b);
        rig.StoreVolt(0, b, [&](int, int h) { return GroundVolt(pelton(h), CalRig::Current(h), k); });
        rig.meas.DoCalResult(&rig.V(0));
    }
    const struct {
        const char *what;
        bool composed;
        int point;
        double rho, ph, cp, fs; // ohm-m, mrad, mrad, %
    } rows[] = {
        {"harmonic 0", false, 0, 92.7464, -41.942, 38.444, 2.0987},
        {"harmonic 15", false, 15, 85.1838, -38.442, 42.175, 8.1541},
        {"composed 0", true, 0, 90.4854, -44.878, 45.135, 3.3401},
        {"composed 1", true, 1, 87.4631, -44.467, 48.944, 1.4604},
        {"composed 2", true, 2, 86.1858, -41.712, 48.123, 0.8974},
        {"composed 3", true, 3, 85.4124, -39.269, 46.046, 5.6064},
    };
    auto near_rel = [](double got, double want) { return std::fabs(got - want) <= 1e-4 * std::fabs(want); };
    for (const auto &r : rows) {
        const ResItem it = (r.composed ? rig.Composed() : rig.FirstRes()).GetResItem(0, 0, r.point);
        EXPECT_EQ(it.stat[RES_APP].count, 2) << r.what;
        EXPECT_PRED2(near_rel, it.stat[RES_APP].value, r.rho) << r.what;
        EXPECT_PRED2(near_rel, it.stat[RES_APP_PH].value * 1e3, r.ph) << r.what;
        EXPECT_PRED2(near_rel, it.stat[RES_CP].value * 1e3, r.cp) << r.what;
        EXPECT_PRED2(near_rel, it.stat[RES_FS].value * 1e2, r.fs) << r.what;
    }
}

// Statistic a equals the whole series' b: values within 1e-6 relative (phases modulo a turn, a floor
// of 1e-7 rad for means near 0), errors within 1e-6 of the value (where the true error is 0) or of
// the error.
::testing::AssertionResult SameAsWhole(const ResItem &got, const ResItem &want)
{
    if (got.bad != want.bad)
        return ::testing::AssertionFailure() << "bad " << int(got.bad) << " vs " << int(want.bad);
    for (int t = 0; t < TYPE_CNT; ++t) {
        const StatValue &a = got.stat[t];
        const StatValue &b = want.stat[t];
        const bool phase = t == RES_E_PH || t == RES_APP_PH || t == RES_I_PH || t == RES_CP || t == RES_H_PH;
        double dv = double(a.value) - b.value;
        if (phase)
            dv = std::remainder(dv, 2 * M_PI);
        const double scale = std::max(std::fabs(double(b.value)), double(b.err));
        if (a.count != b.count || std::fabs(dv) > 1e-6 * std::fabs(b.value) + 1e-7 ||
            std::fabs(double(a.err) - b.err) > 1e-6 * scale + 1e-7 ||
            std::fabs(double(a.err2) - b.err2) > 1e-6 * scale + 1e-7)
            return ::testing::AssertionFailure()
                   << "type " << t << ": " << a.value << " " << a.err << " " << a.err2 << " (" << a.count << ") vs "
                   << b.value << " " << b.err << " " << b.err2 << " (" << b.count << ")";
    }
    return ::testing::AssertionSuccess();
}

// Every point of the station's channels against proc_test::SipDriver over copies of both arrays.
void ExpectWholeSeries(CalRig &rig, const std::vector<int> &channels, const char *step)
{
    for (int composed = 0; composed < 2; ++composed) {
        CResult &res = composed ? rig.Composed() : rig.FirstRes();
        std::vector<float> freq;
        for (int p = 0; p < res.GetHarmNum(); ++p)
            freq.push_back(res.GetFreq(0, p));
        for (int ch : channels) {
            CSpectArray u, i;
            u = rig.V(0).GetSpectArray();
            i = rig.curr.acq->GetSpectArray();
            proc_test::SipDriver driver;
            std::vector<std::vector<ResItem>> points;
            driver.Update(u, {ch}, i, SPECT_WEIGHT_COH_SP, rig.K(0, ch), freq, composed ? 4 : 1, &points);
            const int r = res.FindCh(0, ch);
            for (int p = 0; p < res.GetHarmNum(); ++p)
                EXPECT_TRUE(SameAsWhole(res.GetResItem(r, 0, p), points[0][size_t(p)]))
                    << step << ": channel " << ch << (composed ? " composed " : " point ") << p;
        }
    }
}

TEST(GeoMeasSipCal, IncrementalEqualsTheWholeSeries)
{
    // Channel 0 an ordinary ground, channel 1 phases scattered over every angle (the running form
    // gives way to the whole series), channel 4 a ground whose phase lies about +-pi.
    CalRig rig(SIP_WAVE_SPREAD_SPECTRUM, 0.125f, 8, 1, true, {1, 1, 0, 0, 1, 0});
    rig.meas.GetParamMeasSip()->volt_to_curr = 1.0f;
    rig.meas.InitResult();
    const std::vector<int> channels = {0, 1, 4};
    std::mt19937 gen(2026);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    std::vector<std::vector<complex_t>> currents;
    auto store_curr = [&](int b) {
        ASSERT_EQ(proc_test::store_block(rig.curr.acq->GetSpectArray(), {3}, b,
                                         [&](int, int h) { return currents[size_t(b)][size_t(h)]; }),
                  1);
    };
    auto store_volt = [&](int b) {
        rig.StoreVolt(0, b, [&](int ch, int h) {
            std::complex<double> rho = 100.0 * std::polar(1.0 + 0.03 * noise(gen), -0.02 * (h + 1) + 0.01 * noise(gen));
            if (ch == 1)
                rho = std::polar(50.0, angle(gen));
            if (ch == 4)
                rho = std::polar(80.0, M_PI + 0.01 * noise(gen));
            return GroundVolt(rho, currents[size_t(b)][size_t(h)], rig.K(0, ch));
        });
    };
    for (int b = 0; b < 16; ++b) {
        std::vector<complex_t> c(8);
        for (int h = 0; h < 8; ++h) {
            const complex_t base = CalRig::Current(h);
            c[size_t(h)] = complex_t{base.re * (1 + 0.01 * noise(gen)), base.im * (1 + 0.01 * noise(gen))};
        }
        currents.push_back(c);
    }

    const int late = 5;
    for (int b = 0; b < 12; ++b) {
        if (b != late)
            store_curr(b);
        store_volt(b);
        rig.meas.DoCalResult(b % 3 == 0 ? &rig.V(0) : rig.curr.acq.get());
        ExpectWholeSeries(rig, channels, ("block " + std::to_string(b)).c_str());
    }
    // The late current block rates block 5, behind blocks taken already.
    store_curr(late);
    rig.meas.DoCalResult(rig.curr.acq.get());
    ExpectWholeSeries(rig, channels, "late current block");
    EXPECT_EQ(rig.FirstRes().GetResItem(0, 0, 0).stat[RES_APP].count, 12);

    // A 90 reply reshapes the station's array: what it held is gone, the station starts again.
    rig.V(0).GetSpectArray().DoInit(MAX_CH_NUM, 1, 8, 2, PubArrToMask(rig.V(0).GetParamDev().ch_type, MAX_CH_NUM), 2);
    for (int b = 0; b < 4; ++b) {
        store_volt(b);
        rig.meas.DoCalResult(&rig.V(0));
    }
    ExpectWholeSeries(rig, channels, "reshaped");
    EXPECT_EQ(rig.FirstRes().GetResItem(0, 0, 0).stat[RES_APP].count, 4);
}

TEST(GeoMeasSipCal, MissingAndZeroCurrentAndAZeroSensorRatio)
{
    static const bool sink = clog_add_sink("capture", &test_util::LogCapture::write, nullptr) != nullptr;
    ASSERT_TRUE(sink);
    CalRig rig(SIP_WAVE_SQUARE, 0.0625f, 3, 1, true);
    const float k = rig.K(0, 0);
    for (int b = 0; b < 6; ++b) {
        if (b == 3)
            rig.StoreCurr(b, 0.0); // a zero current spectrum
        else if (b != 2)
            rig.StoreCurr(b); // block 2 of the current never comes
        rig.StoreVolt(0, b, [&](int, int h) { return GroundVolt(100.0, CalRig::Current(h), k); });
        rig.meas.DoCalResult(&rig.V(0));
    }
    rig.meas.DoCalResult(rig.curr.acq.get());
    CResult &res = rig.FirstRes();
    for (int p = 0; p < 3; ++p) {
        const ResItem it = res.GetResItem(0, 0, p);
        EXPECT_EQ(it.stat[RES_APP].count, 4) << "blocks 0, 1, 4, 5: " << p;
        EXPECT_NEAR(it.stat[RES_APP].value, 100.0, 1e-3) << p;
        for (int t = 0; t < TYPE_CNT; ++t) {
            EXPECT_TRUE(std::isfinite(it.stat[t].value) && std::isfinite(it.stat[t].err) &&
                        std::isfinite(it.stat[t].err2))
                << p << " " << t;
        }
    }
    const size_t quotient_lines = test_util::LogCapture::get().count("quotient over the current is not finite");
    EXPECT_GT(quotient_lines, 0u);
    rig.StoreCurr(6, 0.0);
    rig.StoreVolt(0, 6, [&](int, int h) { return GroundVolt(100.0, CalRig::Current(h), k); });
    rig.meas.DoCalResult(&rig.V(0));
    EXPECT_EQ(test_util::LogCapture::get().count("quotient over the current is not finite"), quotient_lines)
        << "logged once for the station";

    // A sensor ratio of 0 leaves the points as they are, logged once.
    const ResItem before = res.GetResItem(0, 0, 0);
    rig.meas.GetParamMeasSip()->volt_to_curr = 0.0f;
    for (int b = 7; b < 9; ++b) {
        rig.StoreCurr(b);
        rig.StoreVolt(0, b, [&](int, int h) { return GroundVolt(100.0, CalRig::Current(h), k); });
        EXPECT_TRUE(rig.meas.DoCalResult(&rig.V(0)));
    }
    const ResItem after = res.GetResItem(0, 0, 0);
    for (int t = 0; t < TYPE_CNT; ++t)
        EXPECT_TRUE(SameStat(before.stat[t], after.stat[t])) << t;
    const size_t param_lines = test_util::LogCapture::get().count("is no number above 0");
    EXPECT_GT(param_lines, 0u);
    EXPECT_EQ(param_lines, quotient_lines) << "one line per station, as many copies as the quotient's";
    // Typed current of no use, without a current station.
    CalRig typed(SIP_WAVE_SQUARE, 0.0625f, 3, 1, false);
    typed.meas.GetParamMeasSip()->curr_value = NAN;
    typed.StoreVolt(0, 0, [&](int, int) { return complex_t{1.0, 0.0}; });
    typed.meas.DoCalResult(&typed.V(0));
    EXPECT_EQ(typed.FirstRes().GetResItem(0, 0, 0).stat[RES_APP].count, 0);
    EXPECT_EQ(test_util::LogCapture::get().count("is no number above 0"), 2 * param_lines);
}

// Blocks stored by another thread while the GUI thread computes, as the receive thread stores them; what
// the points hold at the end is the whole series.
TEST(GeoMeasSipCal, BlocksStoredMeanwhile)
{
    CalRig rig(SIP_WAVE_SPREAD_SPECTRUM, 0.125f, 8, 1, true, {1, 0, 1, 0, 0, 0});
    rig.meas.GetParamMeasSip()->volt_to_curr = 1.0f;
    rig.meas.InitResult();
    const float k0 = rig.K(0, 0);
    const float k2 = rig.K(0, 2);
    constexpr int kBlocks = 40;
    std::atomic<bool> done{false};
    std::thread store([&] {
        for (int b = 0; b < kBlocks; ++b) {
            const double drift = 1.0 + 0.001 * b;
            proc_test::store_block(rig.curr.acq->GetSpectArray(), {3}, b, [&](int, int h) {
                complex_t c = CalRig::Current(h);
                complex_scale(&c, drift, &c);
                return c;
            });
            proc_test::store_block(rig.V(0).GetSpectArray(), {0, 2}, b, [&](int ch, int h) {
                complex_t c = CalRig::Current(h);
                complex_scale(&c, drift, &c);
                return GroundVolt(std::polar(100.0 + b % 3, -0.01 * h), c, ch == 0 ? k0 : k2);
            });
        }
        done = true;
    });
    while (!done) {
        rig.meas.DoCalResult(&rig.V(0));
        rig.meas.DoCalResult(rig.curr.acq.get());
    }
    store.join();
    rig.meas.DoCalResult(&rig.V(0));
    EXPECT_EQ(rig.FirstRes().GetResItem(0, 0, 0).stat[RES_APP].count, kBlocks);
    ExpectWholeSeries(rig, {0, 2}, "after the stores");
}

// ---- The SRS file ----

struct SaveRig {
    SaveRig() : a("srsa", {1, 0, 1, 0, 0, 0}), b("srsb", {0, 1, 0, 0, 0, 0}), c("srsc", {0, 0, 0, 3, 0, 0})
    {
        for (SipSt *s : {&a, &b, &c})
            meas.AddGeoAcq(s->acq);
        SipPrmMeas *p = meas.GetParamMeasSip();
        p->waveform = SIP_WAVE_SQUARE;
        p->harm_num = 3;
        p->curr_value = 5.0f;
        p->volt_to_curr = 0.025f;
        meas.ApplyParamToAll();
        // a: two stack blocks, b: one; c records the current on channel 3.
        Fill(a, {0, 2}, 2, 10.0);
        Fill(b, {1}, 1, 20.0);
        Fill(c, {3}, 2, 0.0);
        // Self potential of a's channels 0 and 2, ground resistance of a's 0 and b's 1.
        Comm(a, 0x5, 0x1, 0.5f);
        Comm(b, 0x0, 0x2, 2.0f);
        DevGpsInfo g{};
        byte_order::put_le64(g.bytes + 0, byte_order::double_bits(30.5));
        byte_order::put_le64(g.bytes + 8, byte_order::double_bits(104.25));
        byte_order::put_le32(g.bytes + 16, byte_order::float_bits(512.0f));
        b.dev->m_info->SetGpsInfo(g);
        SipPolePoint pt{};
        std::snprintf(pt.name, sizeof pt.name, "E7");
        pt.x = 70.0f;
        pt.y = -1.0f;
        meas.SetNameList({pt});
    }
    // Value of (channel, harmonic, block): base + 1 + ch + harm / 10 + block / 100, phase 1 rad
    // times the harmonic.
    static complex_t Value(double base, int ch, int h, int b)
    {
        const double amp = base + 1 + ch + h / 10.0 + b / 100.0;
        return {amp * std::cos(h), amp * std::sin(h)};
    }
    static void Fill(SipSt &s, std::vector<int> chs, int blocks, double base)
    {
        CSpectArray &spect = s.acq->GetSpectArray();
        for (int ch : chs) {
            for (int h = 0; h < 3; ++h) {
                for (int b = 0; b < blocks; ++b)
                    spect.DoSetSpectOf(ch, 0, h, b, Value(base, ch, h, b), u8(b == 1 ? 2 : 0));
            }
        }
    }
    // Common results that the measurement's own runs measured on the station.
    void Comm(SipSt &s, uint32_t volt, uint32_t ground, float scale)
    {
        s.acq->Lock();
        uint32_t *w = s.acq->GetCommRes()->words;
        w[ACQ_RES_VOLT_MASK] = volt;
        w[ACQ_RES_GROUND_MASK] = ground;
        for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
            w[ACQ_RES_AC + c] = byte_order::float_bits(scale * float(c + 1));
            w[ACQ_RES_DC + c] = byte_order::float_bits(-scale * float(c + 1));
            w[ACQ_RES_GROUND + c] = byte_order::float_bits(1000.0f * scale + float(c));
        }
        s.acq->Unlock();
        core_test::own_comm_res(meas, *s.acq);
    }
    // Saves into a file and reads it back.
    bool SaveAndRead(CFormatSRS *back)
    {
        const std::string path = dir.path("res.srs");
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        const bool ok = meas.SaveResToFile(f);
        std::fclose(f);
        f = std::fopen(path.c_str(), "rb");
        const bool read = back->Read(f);
        std::fclose(f);
        return ok && read;
    }

    test_util::TempDir dir{"vexa_sip_srs"};
    SipSt a, b, c;
    CGeoMeasSip meas;
};

TEST(GeoMeasSip, SavedResultsReadBack)
{
    SaveRig rig;
    SetCurrStation(&rig.meas, "srsc");
    CFormatSRS back;
    ASSERT_TRUE(rig.SaveAndRead(&back));

    EXPECT_EQ(back.m_prm_meas.harm_num, 3);
    ASSERT_EQ(back.m_vt_prm_dev.size(), 3u);
    EXPECT_STREQ(back.m_vt_prm_dev[1].name, "srsb");
    EXPECT_EQ(back.m_vt_prm_dev[2].ch_type[3], 3);
    EXPECT_FLOAT_EQ(back.m_vt_prm_dev[0].vd2ab, 4.5f);
    EXPECT_DOUBLE_EQ(back.m_gps_lat[1], 30.5);
    EXPECT_DOUBLE_EQ(back.m_gps_lon[1], 104.25);
    EXPECT_FLOAT_EQ(back.m_gps_alti[1], 512.0f);
    EXPECT_DOUBLE_EQ(back.m_gps_lat[0], 0.0);
    ASSERT_EQ(back.m_vt_pw_point.size(), 1u);
    EXPECT_STREQ(back.m_vt_pw_point[0].name, "E7");
    EXPECT_FLOAT_EQ(back.m_vt_pw_point[0].y, -1.0f);

    // Result channels a0, a2, b1: self potential and ground resistance by the masks' bits.
    ASSERT_EQ(back.m_res.GetChNum(), 3);
    EXPECT_EQ(back.m_res.GetChInfo(2).name, "srsb");
    const std::vector<bool> sp = {true, true, false}, gr = {true, false, true};
    EXPECT_EQ(back.m_valid_sp, sp);
    EXPECT_EQ(back.m_valid_groud_r, gr);
    EXPECT_FLOAT_EQ(back.m_sp_ac[1], 0.5f * 3);
    EXPECT_FLOAT_EQ(back.m_sp_dc[1], -0.5f * 3);
    EXPECT_FLOAT_EQ(back.m_groud_r[0], 500.0f);
    EXPECT_FLOAT_EQ(back.m_groud_r[2], 2001.0f);

    // Voltage: one channel per result channel, grown to the most blocks met, values and judges.
    CSpectArray &volt = back.m_spect_volt;
    ASSERT_TRUE(volt.DoIsSameSize(3, 1, 3));
    EXPECT_EQ(volt.DoGetCalNumUsed(), 2);
    const struct {
        int r, ch, b;
        double base;
        bool valid;
    } items[] = {{0, 0, 0, 10.0, true}, {1, 2, 1, 10.0, true}, {2, 1, 0, 20.0, true}, {2, 1, 1, 20.0, false}};
    for (const auto &it : items) {
        for (int h = 0; h < 3; ++h) {
            const SpectItem got = volt.DoGetItemOf(it.r, 0, h, it.b);
            ASSERT_EQ(got.m_valid, it.valid) << it.r << " " << h << " " << it.b;
            if (!it.valid)
                continue;
            const complex_t want = SaveRig::Value(it.base, it.ch, h, it.b);
            EXPECT_DOUBLE_EQ(got.cpx.re, want.re);
            EXPECT_DOUBLE_EQ(got.cpx.im, want.im);
            EXPECT_EQ(got.judge, it.b == 1 ? 2 : 0);
        }
    }
    // Current: the current station's channel 3 in amperes.
    CSpectArray &curr = back.m_spect_curr;
    ASSERT_TRUE(curr.DoIsSameSize(1, 1, 3));
    EXPECT_EQ(curr.DoGetCalNumUsed(), 2);
    for (int h = 0; h < 3; ++h) {
        const complex_t want = SaveRig::Value(0.0, 3, h, 1);
        EXPECT_NEAR(curr.DoGetItemOf(0, 0, h, 1).cpx.re, want.re / 0.025, 1e-4);
        EXPECT_NEAR(curr.DoGetItemOf(0, 0, h, 1).cpx.im, want.im / 0.025, 1e-4);
    }

    // The measurement reads its own file back.
    const std::string path = rig.dir.path("res.srs");
    CGeoMeasSip loaded;
    FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(loaded.LoadResFromFile(f), 0);
    std::fclose(f);
    EXPECT_EQ(loaded.GetParamMeasSip()->waveform, SIP_WAVE_SQUARE);
    EXPECT_EQ(loaded.GetResult()->GetChNum(), 3);
    const std::string junk = rig.dir.write("junk.srs", "not an SRS file");
    f = std::fopen(junk.c_str(), "rb");
    EXPECT_EQ(loaded.LoadResFromFile(f), ERR_FILE_READ_FAILED);
    std::fclose(f);
    // No SRS file at all: the working store keeps the measurement it held.
    EXPECT_EQ(loaded.GetParamMeasSip()->harm_num, 3);
    EXPECT_EQ(loaded.GetResult()->GetChNum(), 3);
}

// A sensor ratio at or below 0, or not a number, turns the sensor's volts into no current: the file
// holds none, measured or synthetic, where it held infinite or NaN amperes.
TEST(GeoMeasSip, SavedCurrentNeedsAUsableSensorRatio)
{
    const float ratios[] = {0.0f, -0.025f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (const char *curr_station : {"srsc", "nobody"}) {
        for (float ratio : ratios) {
            SCOPED_TRACE(std::string(curr_station) + " " + std::to_string(ratio));
            SaveRig rig;
            SetCurrStation(&rig.meas, curr_station);
            rig.meas.GetParamMeasSip()->volt_to_curr = ratio;
            CFormatSRS back;
            ASSERT_TRUE(rig.SaveAndRead(&back)) << "the voltages and the results are still saved";
            EXPECT_TRUE(back.m_spect_volt.DoIsSameSize(3, 1, 3));
            CSpectArray &curr = back.m_spect_curr;
            int valid = 0;
            for (int b = 0; b < curr.DoGetCalNumUsed(); ++b) {
                for (int h = 0; h < curr.DoGetBuffHarmNum(); ++h) {
                    const SpectItem it = curr.DoGetItemOf(0, 0, h, b);
                    valid += it.m_valid ? 1 : 0;
                    EXPECT_TRUE(std::isfinite(it.cpx.re) && std::isfinite(it.cpx.im)) << h << " " << b;
                }
            }
            EXPECT_EQ(valid, 0);
        }
    }
}

TEST(GeoMeasSip, SavedCurrentFromTheSyntheticCurrent)
{
    SaveRig rig;
    // The current is said to be a station's that is not in the list: none is saved, never the
    // typed one in its place.
    SetCurrStation(&rig.meas, "nobody");
    EXPECT_EQ(rig.meas.GetGeoAcqCurrIdx(), -1);
    {
        CFormatSRS none;
        ASSERT_TRUE(rig.SaveAndRead(&none));
        EXPECT_EQ(none.m_spect_curr.DoGetCalNumUsed(), 0) << "a current no station measured";
    }
    rig.meas.GetParamMeasSip()->curr_by_station = 0;
    CFormatSRS back;
    ASSERT_TRUE(rig.SaveAndRead(&back));
    CSpectArray &curr = back.m_spect_curr;
    ASSERT_TRUE(curr.DoIsSameSize(1, 1, 3));
    EXPECT_EQ(curr.DoGetCalNumUsed(), 2) << "as many blocks as the voltage";
    const float amps[] = {5.0f, 5.0f / 3, 1.0f};
    for (int h = 0; h < 3; ++h) {
        for (int b = 0; b < 2; ++b) {
            EXPECT_NEAR(curr.DoGetItemOf(0, 0, h, b).GetAmp(), amps[h], 1e-5) << h;
            EXPECT_NEAR(curr.DoGetItemOf(0, 0, h, b).GetPh(), 0.0, 1e-7);
        }
    }

    FILE *full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(rig.meas.SaveResToFile(full));
    std::fclose(full);
}

// A save runs on a worker while the GUI thread computes the other SIP measurement over the same
// stations: each saved file holds the saving measurement's own synthetic current and spectra.
TEST(GeoMeasSip, SaveOnAWorkerBesideTheOtherMeasurementsComputation)
{
    SaveRig rig;
    rig.meas.GetParamMeasSip()->curr_by_station = 0;  // the synthetic current
    CGeoMeasSip other;
    for (SipSt *st : {&rig.a, &rig.b, &rig.c})
        other.AddGeoAcq(st->acq);
    SipPrmMeas *p = other.GetParamMeasSip();
    *p = *rig.meas.GetParamMeasSip();
    p->curr_value = 1.0f;
    // The other measurement's run over the stations, with blocks of its own.
    other.ApplyParamToAll();
    SaveRig::Fill(rig.a, {0, 2}, 2, 30.0);
    SaveRig::Fill(rig.b, {1}, 2, 40.0);

    const float amps[] = {5.0f, 5.0f / 3, 1.0f};
    constexpr int kSaves = 300;
    int wrong = 0;
    for (int n = 0; n < kSaves; ++n) {
        const std::string path = rig.dir.path("worker.srs");
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::atomic<bool> done{false};
        bool saved = false;
        {
            const CMeasResultHold hold(&rig.meas);
            std::thread worker([&] {
                saved = rig.meas.SaveResToFile(f);
                done = true;
            });
            while (!done) {
                other.RecalAllResults();
                other.DoCalResult(rig.a.acq.get());
            }
            worker.join();
        }
        std::fclose(f);
        ASSERT_TRUE(saved);
        CFormatSRS back;
        f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(back.Read(f));
        std::fclose(f);
        CSpectArray &curr = back.m_spect_curr;
        ASSERT_TRUE(curr.DoIsSameSize(1, 1, 3));
        ASSERT_EQ(curr.DoGetCalNumUsed(), 2) << "as many blocks as the saving measurement's voltage";
        for (int h = 0; h < 3; ++h) {
            for (int b = 0; b < 2; ++b) {
                const SpectItem it = curr.DoGetItemOf(0, 0, h, b);
                wrong += it.m_valid && std::fabs(it.GetAmp() - amps[h]) < 1e-5 ? 0 : 1;
            }
        }
        const complex_t want = SaveRig::Value(10.0, 0, 1, 1);
        EXPECT_DOUBLE_EQ(back.m_spect_volt.DoGetItemOf(0, 0, 1, 1).cpx.re, want.re) << "the saving one's spectra";
    }
    EXPECT_EQ(wrong, 0) << "current items of the other measurement or of none";
    other.ClearGeoAcqs();
}

// ---- End to end: three discovered stations with their own SIP objects ----

sim::SipParams StationRecord(int i)
{
    sim::SipParams p;
    p.project = "own" + std::to_string(i);
    p.harm_num = 3 + i;
    p.vd2ab = 10.0f * float(i + 1);
    p.ch_type = {1, 1, 0, uint8_t(i == 2 ? 3 : 1), 0, 1};
    p.site_no = {int16_t(10 * i), int16_t(10 * i + 1), 0, int16_t(10 * i + 3), 0, int16_t(10 * i + 5)};
    return p;
}

std::vector<int> SortedTags(const sim::Frame &f)
{
    return core_test::sorted_tags(f);
}

TEST(GeoMeasSipLive, StationsDecodeStartAndStoreTheirBlocks)
{
    sip_test::SipStation s[3] = {sip_test::SipStation("sipe2a", StationRecord(0)),
                                 sip_test::SipStation("sipe2b", StationRecord(1)),
                                 sip_test::SipStation("sipe2c", StationRecord(2))};
    CGeoMeasSip meas;
    for (auto &st : s) {
        ASSERT_TRUE(st.found());
        meas.AddGeoAcq(st.acq);
    }

    // Each station's own record, decoded.
    ASSERT_EQ(meas.GetParamAll(true), 0);
    for (int i = 0; i < 3; ++i) {
        const sim::SipParams want = StationRecord(i);
        const SipPrmCh rec = s[i].acq->GetParamDev();
        EXPECT_TRUE(s[i].acq->IsParamKnown());
        EXPECT_STREQ(rec.name, s[i].st.name.c_str()) << "the name is the station's own";
        EXPECT_FLOAT_EQ(rec.vd2ab, want.vd2ab);
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            EXPECT_EQ(rec.ch_type[c], want.ch_type[size_t(c)]) << i << " " << c;
            EXPECT_EQ(rec.site_no[c], want.site_no[size_t(c)]) << i << " " << c;
        }
        EXPECT_EQ(s[i].acq->GetParamMeas().harm_num, want.harm_num);
        EXPECT_STREQ(s[i].acq->GetParamMeas().project_name, want.project.c_str());
        EXPECT_TRUE(s[i].acq->GetSpectArray().DoIsSameSize(6, 1, want.harm_num));
    }

    // The start carries the measurement's block and each station's record.
    SipPrmMeas *p = meas.GetParamMeasSip();
    std::snprintf(p->project_name, sizeof p->project_name, "survey");
    p->harm_num = 4;
    p->waveform = SIP_WAVE_SPREAD_SPECTRUM;
    p->base_freq = 0.125f;
    SetCurrStation(&meas, s[2].st.name.c_str());
    ASSERT_EQ(SipRunStart(meas, SipStartKind::Sip).code, 0);
    std::vector<int> tags;
    for (int t = 40; t <= 59; ++t)
        tags.push_back(t);
    for (int t = 80; t <= 83; ++t)
        tags.push_back(t);
    for (int i = 0; i < 3; ++i) {
        const std::vector<sim::Request> starts = s[i].requests(CMD_CODE_SIP_START);
        ASSERT_EQ(starts.size(), 1u) << i;
        EXPECT_EQ(SortedTags(starts[0].frame), tags);
        const sim::SipParams sent = sim::SipParams::parse(starts[0].frame.params);
        const sim::SipParams own = StationRecord(i);
        EXPECT_EQ(sent.project, "survey");
        EXPECT_EQ(sent.harm_num, 4);
        EXPECT_FLOAT_EQ(sent.base_freq, 0.125f);
        EXPECT_EQ(sent.curr_by_station, 1);
        EXPECT_EQ(sent.curr_station, s[2].st.name);
        EXPECT_EQ(sent.ch_type, own.ch_type);
        EXPECT_EQ(sent.site_no, own.site_no);
        EXPECT_FLOAT_EQ(sent.vd2ab, own.vd2ab);
    }
    // The next 90 answers what the station was started with.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s[i].acq->GetParam(true), 0);
        const SipPrmMeas got = s[i].acq->GetParamMeas();
        EXPECT_STREQ(got.project_name, "survey");
        EXPECT_EQ(got.harm_num, 4);
        EXPECT_EQ(s[i].acq->GetParamDev().ch_type[3], StationRecord(i).ch_type[3]);
    }
    EXPECT_EQ(meas.GetGeoAcqCurrIdx(), 2);
    EXPECT_EQ(meas.GetResult()->GetChNum(), 4 + 4 + 3) << "electric channels of the three records";

    // Spectra: the second stack block is held back at first, so the blocks arrive one by one.
    sim::SpectScript sp;
    sp.harm_num = 4;
    sp.blocks = 2;
    sp.same_every_block = true;
    sp.hidden = {1};
    sp.amp = std::vector<double>(6 * 4, 0.0);
    for (int k = 0; k < 6 * 4; ++k)
        sp.amp[size_t(k)] = 1.0 + k;
    for (int i = 0; i < 3; ++i) {
        sp.ch_mask = 0x2B;
        s[i].acq_sim.set_spect(sp);
        s[i].get_info();
    }
    meas.SetSpectPollAll(true);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(meas.PollResults(true), 0);
        for (int i = 0; i < 3; ++i) {
            CSpectArray &spect = s[i].acq->GetSpectArray();
            EXPECT_EQ(spect.DoGetCalNumUsed(), round) << i;
            for (int ch : {0, 1, 3, 5}) {
                const SpectItem it = spect.DoGetItemOf(ch, 0, 2, round - 1);
                EXPECT_TRUE(it.m_valid) << i << " " << ch;
                EXPECT_NEAR(it.GetAmp(), 1.0 + ch * 4 + 2, 1e-9);
            }
            EXPECT_FALSE(spect.DoIsValidOf(2, 0, 0, round - 1)) << "channel 2 is not in use";
        }
        sp.hidden.clear();
        for (auto &st : s) {
            st.acq_sim.set_spect(sp);
            st.get_info();
        }
    }
    meas.ClearGeoAcqs();
}

// Three survey stations (as sim_instrument_main --sip runs them), the third measuring the current on
// its fourth channel: from the start on they add stack blocks by themselves, and every electric
// channel of the other two shows the half-space's resistivity and phase at each harmonic; the stop
// ends the growth.
TEST(GeoMeasSipLive, SurveyStationsFromTheStartToTheResults)
{
    sim::SurveyTiming timing;
    timing.block_ms = 150;
    sim::SipGround ground;
    ground.noise = 0.002;
    sim::SipParams rec[3];
    for (int i = 0; i < 3; ++i) {
        rec[i].waveform = SIP_WAVE_PSEUDO_RANDOM;
        rec[i].harm_num = 5;
        rec[i].base_freq = 0.25f;
        rec[i].first_pole = -180.0f;
        rec[i].vd2ab = 0.0f;
        rec[i].ch_type = i == 2 ? std::vector<uint8_t>{0, 0, 0, SIP_CH_CURRENT, 0, 0} : std::vector<uint8_t>(6, 1);
        for (int c = 0; c < 6; ++c)
            rec[i].site_no[size_t(c)] = int16_t(6 * i + c);
    }
    sip_test::SipStation s[3] = {sip_test::SipStation("sipsv_a", rec[0]), sip_test::SipStation("sipsv_b", rec[1]),
                                 sip_test::SipStation("sipsv_c", rec[2])};
    CGeoMeasSip meas;
    for (auto &st : s) {
        sim::survey_sip(st.acq_sim, timing, ground);
        ASSERT_TRUE(st.found());
        meas.AddGeoAcq(st.acq);
    }
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    SetCurrStation(&meas, s[2].st.name.c_str());
    ASSERT_EQ(SipRunStart(meas, SipStartKind::Sip).code, 0);
    ASSERT_EQ(meas.GetResult()->GetChNum(), 12);
    meas.SetSpectPollAll(true);
    constexpr int kBlocks = 3;
    auto done = [&] {
        for (int ch = 0; ch < 12; ++ch)
            for (int h = 0; h < 5; ++h)
                if (meas.GetResult()->GetResItem(ch, 0, h).stat[RES_APP].count < kBlocks)
                    return false;
        return true;
    };
    ASSERT_TRUE(test_util::eventually([&] {
        for (auto &st : s)
            st.get_info();
        meas.PollResults(true);
        meas.DoCalResult(s[2].acq.get());
        return done();
    })) << "stack blocks keep coming while the stations acquire";
    for (int ch = 0; ch < 12; ++ch) {
        for (int h = 0; h < 5; ++h) {
            const ResItem it = meas.GetResult()->GetResItem(ch, 0, h);
            const double f = meas.GetFreq(0, h);
            EXPECT_NEAR(it.stat[RES_APP].value, ground.rho_at(f), ground.rho_at(f) * 0.01) << ch << " " << h;
            EXPECT_NEAR(it.stat[RES_APP_PH].value, ground.phase, 0.005) << ch << " " << h;
            EXPECT_NEAR(it.stat[RES_I_AMP].value, 5.0, 0.05) << ch << " " << h;
        }
    }
    EXPECT_GT(meas.GetResult()->GetResItem(0, 0, 0).stat[RES_APP].value,
              meas.GetResult()->GetResItem(0, 0, 4).stat[RES_APP].value)
        << "a ground with a phase is less resistive at higher frequencies";

    EXPECT_GT(s[0].acq_sim.raw().total, 0u) << "the raw stream grows while the station acquires";
    ASSERT_EQ(SipRunStop(meas).code, 0);
    const int held = s[0].acq_sim.spect().blocks;
    const uint32_t raw_held = s[0].acq_sim.raw().total;
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * timing.block_ms));
    s[0].get_info();
    EXPECT_EQ(s[0].acq_sim.spect().blocks, held) << "no block after the stop";
    EXPECT_EQ(s[0].acq_sim.raw().total, raw_held);
    EXPECT_EQ(s[0].acq_sim.status().job_state, sim::kJobIdle);
    meas.ClearGeoAcqs();
}

// Parameters read from a station after a measurement took its blocks (a later entry into a method)
// reshape the station's array: the measurement keeps the blocks it had.
TEST(GeoMeasSipLive, ParametersReadAgainLeaveTheMeasurementItsBlocks)
{
    sim::SipParams own;
    own.waveform = SIP_WAVE_SQUARE;
    own.harm_num = 3;
    own.ch_type = {1, 1, 0, 0, 0, 0};
    sip_test::SipStation st("sipreread", own);
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    meas.TakeStation(*st.acq);
    sim::SpectScript sp;
    sp.harm_num = 3;
    sp.blocks = 2;
    sp.ch_mask = 0x03;
    sp.same_every_block = true;
    sp.amp.assign(6 * 3, 1.0);
    st.acq_sim.set_spect(sp);
    st.get_info();
    meas.SetSpectPollAll(true);
    ASSERT_EQ(meas.PollResults(true), 0);
    const auto items = [&] {
        const std::shared_ptr<CSpectArray> u = meas.SpectOf(st.acq.get());
        return u ? u->DoGetCalNumUsed() : 0;
    };
    ASSERT_EQ(items(), 2);
    ASSERT_EQ(st.acq->GetParam(true), 0);
    EXPECT_EQ(items(), 2) << "the reshape for the parameters read dropped the measurement's blocks";
    meas.SetSpectPollAll(false);
}

TEST(GeoMeasSipLive, ResultFillsAsBlocksAreReleased)
{
    sim::SipParams own;
    own.waveform = SIP_WAVE_SQUARE;
    own.base_freq = 0.0625f;
    own.harm_num = 3;
    own.ch_type = {1, 1, 0, 0, 0, 0};
    own.vd2ab = 0.0f;
    sip_test::SipStation st("sipres", own);
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    ASSERT_EQ(meas.GetResult()->GetChNum(), 2);
    ASSERT_EQ(meas.GetResult()->GetHarmNum(), 3);

    // A resistive ground of 100 ohm-m under the typed 5 A of the square wave: U_h = 100 x I_h / K.
    const SipPrmCh rec = st.acq->GetParamDev();
    sim::SpectScript sp;
    sp.harm_num = 3;
    sp.blocks = 3;
    sp.ch_mask = 0x03;
    sp.same_every_block = true;
    sp.hidden = {1};
    sp.amp.assign(6 * 3, 1.0);
    for (int ch = 0; ch < 2; ++ch) {
        const float k = meas.GetKFactor(meas.GetResult()->FindCh(0, ch), rec);
        for (int h = 0; h < 3; ++h)
            sp.amp[size_t(ch * 3 + h)] = 100.0 * (5.0 / (2 * h + 1)) / k;
    }
    st.acq_sim.set_spect(sp);
    st.get_info();
    // The blocks are the measurement's: it took the station as its start does.
    meas.TakeStation(*st.acq);
    meas.SetSpectPollAll(true);
    QSignalSpy stored(st.acq.get(), &CGeoAcq::spectUpdated);
    ASSERT_EQ(meas.PollResults(true), 0);
    ASSERT_GE(stored.count(), 1);
    meas.DoCalResult(st.acq.get());
    for (int ch = 0; ch < 2; ++ch) {
        for (int p = 0; p < 3; ++p) {
            const ResItem it = meas.GetResult()->GetResItem(ch, 0, p);
            EXPECT_EQ(it.stat[RES_APP].count, 2) << "blocks 0 and 2: " << ch << " " << p;
            EXPECT_NEAR(it.stat[RES_APP].value, 100.0, 1e-3) << ch << " " << p;
            EXPECT_NEAR(it.stat[RES_I_AMP].value, 5.0 / (2 * p + 1), 1e-5);
        }
    }
    // Block 1 comes late, behind block 2.
    sp.hidden.clear();
    st.acq_sim.set_spect(sp);
    st.get_info();
    ASSERT_EQ(meas.PollResults(true), 0);
    meas.DoCalResult(st.acq.get());
    for (int ch = 0; ch < 2; ++ch) {
        const ResItem it = meas.GetResult()->GetResItem(ch, 0, 0);
        EXPECT_EQ(it.stat[RES_APP].count, 3) << ch;
        EXPECT_NEAR(it.stat[RES_APP].value, 100.0, 1e-3) << ch;
        EXPECT_NEAR(it.stat[RES_APP].err, 0.0, 1e-6 * 100.0) << ch;
        EXPECT_NEAR(it.stat[RES_APP_PH].value, 0.0, 1e-6) << ch;
    }
    meas.ClearGeoAcqs();
}

// The array survey and the single-station measurement share a station's SIP object. A run of one
// over that station changes nothing the other computed or saves: its rows keep their values and
// counts, through the signals the stations emit and a re-entry of the array, and its SRS holds its
// own spectra, never the other run's.
TEST(GeoMeasSipLive, ArrayAndSingleStationKeepTheirOwnSpectra)
{
    // The stations' signals reach the measurements through an event loop, as in the centre.
    int argc = 1;
    char arg0[] = "test_geo_meas_sip";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    sim::SurveyTiming timing;
    timing.block_ms = 120;
    timing.ground_res_ms = 150;
    sim::SipGround array_ground;
    array_ground.rho = 100.0;
    sim::SipGround dax_ground;
    dax_ground.rho = 700.0;
    sim::SipParams rec[3];
    for (int i = 0; i < 3; ++i) {
        rec[i].waveform = SIP_WAVE_SQUARE;
        rec[i].harm_num = 3;
        rec[i].base_freq = 0.25f;
        rec[i].first_pole = 0.0f;
        rec[i].vd2ab = 0.0f;
        rec[i].ch_type = {1, 1, 0, 0, 0, 0};
        for (int c = 0; c < 6; ++c)
            rec[i].site_no[size_t(c)] = int16_t(2 * i + c);
    }
    sip_test::SipStation s[3] = {sip_test::SipStation("sipown_a", rec[0]), sip_test::SipStation("sipown_b", rec[1]),
                                 sip_test::SipStation("sipown_c", rec[2])};
    CGeoMeasSip array;
    CGeoMeasSip dax;
    for (auto &st : s) {
        sim::survey_sip(st.acq_sim, timing, array_ground);
        ASSERT_TRUE(st.found());
    }
    auto enter_array = [&] {
        array.ClearGeoAcqs();
        for (auto &st : s)
            array.AddGeoAcq(st.acq);
    };
    enter_array();
    ASSERT_EQ(array.GetParamAll(true), 0);
    array.LoadParamFromGeoAcq();

    // Runs meas until every point of its result was computed from at least blocks blocks (the
    // stations' signals reach the measurements as the main window's event loop delivers them).
    auto run = [&](CGeoMeasSip &meas, int blocks) {
        ASSERT_EQ(SipRunStart(meas, SipStartKind::Sip).code, 0);
        meas.SetSpectPollAll(true);
        CResult *res = meas.GetResult();
        ASSERT_GT(res->GetChNum(), 0);
        ASSERT_TRUE(test_util::eventually([&] {
            for (auto &st : s)
                st.get_info();
            meas.PollResults(true);
            QCoreApplication::processEvents();
            for (int ch = 0; ch < res->GetChNum(); ++ch)
                for (int h = 0; h < res->GetHarmNum(); ++h)
                    if (res->GetResItem(ch, 0, h).stat[RES_APP].count < blocks)
                        return false;
            return true;
        }));
        ASSERT_EQ(SipRunStop(meas).code, 0);
        meas.SetSpectPollAll(false);
        // What the stop's last poll delivered.
        QCoreApplication::processEvents();
    };
    // Every item of the result channels of station idx_dev.
    auto rows_of = [](CGeoMeasSip &meas, int idx_dev) {
        std::vector<std::pair<unsigned, float>> out;
        CResult *res = meas.GetResult();
        for (int ch = 0; ch < res->GetChNum(); ++ch) {
            if (res->GetChInfo(ch).idx_dev != idx_dev)
                continue;
            for (int h = 0; h < res->GetHarmNum(); ++h) {
                const ResItem it = res->GetResItem(ch, 0, h);
                out.emplace_back(unsigned(it.stat[RES_APP].count), it.stat[RES_APP].value);
            }
        }
        return out;
    };
    // What the measurement's SRS holds of station idx_dev: the voltage spectra of its result
    // channels, its record's electrode numbers and its channels' ground resistances.
    using Saved = std::pair<std::vector<std::complex<double>>, std::vector<float>>;
    auto saved = [](CGeoMeasSip &meas, int idx_dev) {
        Saved out;
        FILE *f = std::tmpfile();
        EXPECT_NE(f, nullptr);
        if (!f)
            return out;
        EXPECT_TRUE(meas.SaveResToFile(f));
        std::rewind(f);
        CFormatSRS srs;
        EXPECT_TRUE(srs.Read(f));
        std::fclose(f);
        for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
            if (srs.m_res.GetChInfo(r).idx_dev != idx_dev)
                continue;
            for (int h = 0; h < srs.m_spect_volt.DoGetBuffHarmNum(); ++h) {
                for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b) {
                    const SpectItem it = srs.m_spect_volt.DoGetItemOf(r, 0, h, b);
                    if (it.m_valid)
                        out.first.emplace_back(it.cpx.re, it.cpx.im);
                }
            }
        }
        if (size_t(idx_dev) < srs.m_vt_prm_dev.size()) {
            for (int c = 0; c < MAX_CH_NUM; ++c)
                out.second.push_back(float(srs.m_vt_prm_dev[size_t(idx_dev)].site_no[c]));
        }
        for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
            if (srs.m_res.GetChInfo(r).idx_dev == idx_dev && size_t(r) < srs.m_groud_r.size())
                out.second.push_back(srs.m_valid_groud_r[size_t(r)] ? srs.m_groud_r[size_t(r)] : -1.0f);
        }
        return out;
    };
    // The ground resistance of the station's channels, until meas's page shows them measured.
    auto ground_res = [&](CGeoMeasSip &meas, sip_test::SipStation &st, float want_ch0) {
        for (int i = 0; i < meas.GetGeoAcqCnt(); ++i) {
            AcqCommPrm prm = meas.GetGeoAcq(i)->GetCommPrm();
            prm.ch_sel_present = 1;
            std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
            meas.GetGeoAcq(i)->SetCommPrm(prm);
        }
        const AcqRunReport r = SipRunStart(meas, SipStartKind::GroundRes);
        ASSERT_TRUE(r.Ok()) << r.code;
        // Until the run ends the station gives the results it held before.
        ASSERT_TRUE(test_util::eventually([&] {
            st.get_info();
            return st.acq_sim.status().job_state == sim::kJobIdle;
        }));
        ASSERT_TRUE(test_util::eventually([&] {
            st.get_info();
            meas.PollResults(true);
            QCoreApplication::processEvents();
            const AcqCommRes res = meas.CommResOf(*st.acq);
            return (res.words[ACQ_RES_GROUND_MASK] & 1u) != 0 && res.Float(ACQ_RES_GROUND) == want_ch0;
        }));
        meas.SetRetPollAll(false);
    };

    run(array, 2);
    ground_res(array, s[2], 850.0f);
    const auto array_rows = rows_of(array, 2);
    const Saved array_saved = saved(array, 2);
    ASSERT_FALSE(array_rows.empty());
    ASSERT_FALSE(array_saved.first.empty());
    ASSERT_EQ(array_saved.second.size(), size_t(MAX_CH_NUM + 2));
    EXPECT_EQ(array_saved.second[MAX_CH_NUM], 850.0f);
    const std::string array_comm = array.CommResText();
    EXPECT_NEAR(array_rows[0].second, array_ground.rho_at(array.GetFreq(0, 0)), 2.0);

    // The third station alone, further along the line over another ground; the array keeps its
    // share of the station meanwhile, as the main window's array measurement does.
    sim::survey_sip(s[2].acq_sim, timing, dax_ground);
    dax.AddGeoAcq(s[2].acq);
    dax.LoadParamFromGeoAcq();
    SipPrmCh single = s[2].acq->GetParamDev();
    single.use_coord = 0;
    single.site_no[0] = 20;
    single.site_no[1] = 21;
    s[2].acq->SetParamDevDax(single);
    // The station's electrodes in their new ground.
    sim::StartScript gr;
    gr.tasks = {GEO_ACQ_TASK_GROUND_RES};
    gr.run_ms = timing.ground_res_ms;
    gr.ends_with_res = true;
    // Another mask: the centre fetches a station's results when their masks change.
    gr.res.ground_mask = 0x0F;
    gr.res.ground.fill(4321.0f);
    s[2].acq_sim.set_start_script(sim::kCodeStartGroundRes, gr);
    ground_res(dax, s[2], 4321.0f);
    run(dax, 4);
    const auto dax_rows = rows_of(dax, 0);
    ASSERT_FALSE(dax_rows.empty());
    EXPECT_NEAR(dax_rows[0].second, dax_ground.rho_at(dax.GetFreq(0, 0)), 14.0);

    // The array entered again: its rows and its file are what its own run measured.
    enter_array();
    EXPECT_EQ(rows_of(array, 2), array_rows) << "the single-station run reached the array's results";
    EXPECT_EQ(saved(array, 2), array_saved) << "the array's SRS holds the single-station spectra, record or grounding";
    EXPECT_EQ(array.CommResText(), array_comm) << "the array's common results are the single-station ones";
    // The common-results page shows the same: the array's grounding at the array's position.
    CModelCommRes page;
    page.SetGeoMeas(&array);
    QVector<CGeoAcqPtr> list;
    array.GetGeoAcqs(list);
    page.SetGeoAcqs(list);
    std::vector<std::string> third;
    for (size_t row = 0; row < page.Rows().size(); ++row) {
        if (page.Rows()[row].first != 2)
            continue;
        for (int col : {int(CModelCommRes::COL_M_POS), int(CModelCommRes::COL_GROUND)})
            third.push_back(page.data(page.index(int(row), col)).toString().toStdString());
    }
    EXPECT_EQ(third, (std::vector<std::string>{"80", "0.85", "100", "1.21"}));
    array.RecalAllResults();
    EXPECT_EQ(rows_of(array, 2), array_rows) << "a recomputation takes the array's own blocks";

    // And the other way round: a new array run leaves the single-station results and file alone.
    const Saved dax_saved = saved(dax, 0);
    run(array, 1);
    EXPECT_EQ(rows_of(dax, 0), dax_rows) << "the array run reached the single-station results";
    EXPECT_EQ(saved(dax, 0), dax_saved);
    EXPECT_NE(rows_of(array, 2), array_rows) << "the new array run starts clean";
    array.ClearGeoAcqs();
    dax.ClearGeoAcqs();
}

} // namespace

namespace {

// A station's ground resistances that are no number (NaN, an infinity) are results no channel can
// have: the common-results page and the common-result file show them as they show a channel the
// run did not measure (empty, "*"), never as "nan" or "inf".
TEST(GeoMeasSipLive, GroundResistancesThatAreNoNumberAreMissing)
{
    int argc = 1;
    char arg0[] = "test_geo_meas_sip";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    sip_test::SipStation st("grbad");
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    sim::StartScript gr;
    gr.tasks = {GEO_ACQ_TASK_GROUND_RES};
    gr.run_ms = 150;
    gr.ends_with_res = true;
    gr.res.ground_mask = 0x07;
    gr.res.ground = {{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 850.0f, 0, 0, 0}};
    st.acq_sim.set_start_script(sim::kCodeStartGroundRes, gr);
    AcqCommPrm prm = st.acq->GetCommPrm();
    prm.ch_sel_present = 1;
    std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
    st.acq->SetCommPrm(prm);
    const AcqRunReport r = SipRunStart(meas, SipStartKind::GroundRes);
    ASSERT_TRUE(r.Ok()) << r.code;
    ASSERT_TRUE(test_util::eventually([&] {
        st.get_info();
        return st.acq_sim.status().job_state == sim::kJobIdle;
    }));
    // The run's results are in once the channel that measured a number shows it.
    ASSERT_TRUE(test_util::eventually([&] {
        st.get_info();
        meas.PollResults(true);
        QCoreApplication::processEvents();
        const AcqCommRes res = meas.CommResOf(*st.acq);
        return (res.words[ACQ_RES_GROUND_MASK] & 4u) != 0 && res.Float(ACQ_RES_GROUND + 2) == 850.0f;
    }));
    meas.SetRetPollAll(false);

    const std::string text = meas.CommResText();
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    CModelCommRes page;
    page.SetGeoMeas(&meas);
    QVector<CGeoAcqPtr> list;
    meas.GetGeoAcqs(list);
    page.SetGeoAcqs(list);
    for (int row = 0; row < page.rowCount(); ++row) {
        const QString shown = page.data(page.index(row, CModelCommRes::COL_GROUND)).toString();
        EXPECT_FALSE(shown.contains(QLatin1String("nan"), Qt::CaseInsensitive) ||
                     shown.contains(QLatin1String("inf"), Qt::CaseInsensitive))
            << "row " << row << " shows the ground resistance \"" << shown.toStdString() << "\"";
    }
    meas.ClearGeoAcqs();
}

} // namespace
