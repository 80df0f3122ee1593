// The numbers behind the SIP results page: the space and frequency curves, the pass rate and the
// current fields, on results set by hand.
#include "processing/sip_res_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "processing/data_limit.h"
#include "processing/result.h"
#include "processing/sip_prm.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = 3.14159265f;

// ch_num channels on sites 2c, one frequency row of harm_num harmonics at 1, 3, 5 ... Hz, every
// statistic counted 4 times: resistivity 100 + c + h, CP 0.001 x (c + 1), FS 0.01, current 1.5 / (h+1).
void Fill(CResult *res, int ch_num, int harm_num)
{
    res->Init(ch_num, 1, harm_num);
    for (int h = 0; h < harm_num; ++h)
        res->SetFreq(0, h, float(2 * h + 1));
    for (int c = 0; c < ch_num; ++c) {
        ResChInfo info;
        info.site_no = 2 * c;
        res->SetChInfo(c, info);
        for (int h = 0; h < harm_num; ++h) {
            ResItem it;
            it.Init();
            for (StatValue &v : it.stat)
                v.count = 4;
            it.stat[RES_APP] = {100.0f + float(c + h), 1.0f, 0.2f, 4};
            it.stat[RES_CP] = {0.001f * float(c + 1), 0.0001f, 0.0002f, 4};
            it.stat[RES_FS] = {0.01f, 0.001f, 0.001f, 4};
            it.stat[RES_I_AMP] = {1.5f / float(h + 1), 0.01f, 0.005f, 4};
            res->SetResItem(c, 0, h, it);
        }
    }
}

SipPrmMeas Prm()
{
    SipPrmMeas prm;
    std::memset(&prm, 0, sizeof prm);
    prm.first_pole = 5.0f;
    prm.mn = 10.0f;
    prm.harm_num = 3;
    prm.volt_to_curr = 2.0f;
    prm.curr_value = 7.5f;
    return prm;
}

void SetStat(CResult *res, int c, int f, int h, int type, StatValue v)
{
    ResItem it = res->GetResItem(c, f, h);
    it.stat[type] = v;
    res->SetResItem(c, f, h, it);
}

TEST(SipResView, SpaceCurveLeavesUncomputedOutAndScales)
{
    CResult res;
    Fill(&res, 4, 3);
    SetStat(&res, 1, 0, 2, RES_APP, {55.0f, 1.0f, 1.0f, 0}); // never computed at harmonic 2
    // CP just beyond +pi/2 folds back to a small negative angle before the mrad factor.
    SetStat(&res, 3, 0, 2, RES_CP, {kPi / 2 + 0.01f, 0.0f, 0.003f, 4});
    const SipPrmMeas prm = Prm();
    std::vector<double> x, y, err;

    SipSpaceCurve(&res, prm, 0, 2, RES_APP, &x, &y, &err);
    EXPECT_EQ(x, (std::vector<double>{5.0, 45.0, 65.0})); // sites 0, 4, 6; site 2 left out
    ASSERT_EQ(y.size(), 3u);
    EXPECT_FLOAT_EQ(float(y[1]), 104.0f);
    EXPECT_FLOAT_EQ(float(err[1]), 0.2f); // err2, not err

    SipSpaceCurve(&res, prm, 0, 2, RES_CP, &x, &y, &err);
    ASSERT_EQ(y.size(), 4u);
    EXPECT_NEAR(y[0], 1.0, 1e-4);
    EXPECT_NEAR(y[3], (0.01 - kPi / 2) * 1000.0, 1.0);
    EXPECT_LT(y[3], 0.0);
    EXPECT_NEAR(err[3], 3.0, 1e-3);

    // Out of the result: nothing, the vectors cleared.
    SipSpaceCurve(&res, prm, 1, 0, RES_APP, &x, &y, &err);
    EXPECT_TRUE(x.empty() && y.empty() && err.empty());
    SipSpaceCurve(nullptr, prm, 0, 0, RES_APP, &x, &y, &err);
    EXPECT_TRUE(x.empty());
}

TEST(SipResView, FrequenciesInHarmonicOrderAndFrequencyCurveAscending)
{
    CResult res;
    Fill(&res, 2, 3);
    EXPECT_EQ(SipResFreqList(&res), (std::vector<float>{1.0f, 3.0f, 5.0f}));
    SetStat(&res, 1, 0, 1, RES_FS, {0.5f, 0.0f, 0.0f, 0});
    std::vector<double> x, y, err;
    SipFreqCurve(&res, 0, RES_FS, &x, &y, &err);
    EXPECT_EQ(x, (std::vector<double>{1.0, 3.0, 5.0}));
    EXPECT_NEAR(y[0], 1.0, 1e-5); // per cent
    SipFreqCurve(&res, 1, RES_FS, &x, &y, &err);
    EXPECT_EQ(x, (std::vector<double>{1.0, 5.0}));
    SipFreqCurve(&res, 2, RES_FS, &x, &y, &err);
    EXPECT_TRUE(x.empty());
}

TEST(SipResView, PassRate)
{
    DataLimit lim;
    lim.SetMax(DATA_LIMIT_APP, 101.5f); // channels 0 and 1 within, channel 2 (102) out
    CResult res;
    Fill(&res, 3, 1);
    EXPECT_NEAR(SipPassRate(&res, lim), 200.0 / 3.0, 1e-9);
    const struct {
        const char *what;
        int type;
        StatValue v;
    } broken[] = {
        {"NaN error", RES_CP, {0.001f, 0.0f, kNaN, 4}},
        {"infinite value", RES_FS, {std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 4}},
        {"NaN resistivity", RES_APP, {kNaN, 0.0f, 0.0f, 4}},
        {"never computed", RES_APP, {1.0f, 0.0f, 0.0f, 0}},
    };
    for (const auto &b : broken) {
        CResult r;
        Fill(&r, 3, 1);
        SetStat(&r, 0, 0, 0, b.type, b.v);
        EXPECT_NEAR(SipPassRate(&r, lim), 100.0 / 3.0, 1e-9) << b.what;
    }
    // A result laid out with no block yet, and none at all.
    CResult empty;
    empty.Init(3, 1, 1);
    EXPECT_EQ(SipPassRate(&empty, lim), 0.0);
    CResult none;
    EXPECT_EQ(SipPassRate(&none, lim), 0.0);
    EXPECT_EQ(SipPassRate(nullptr, lim), 0.0);
}

TEST(SipResView, CurrentFields)
{
    CResult res;
    Fill(&res, 4, 3);
    SipPrmMeas prm = Prm();
    struct Row {
        const char *what;
        int ch_num;
        bool by_station;
        double amp, std, current;
    } rows[] = {
        // Harmonic 1 chosen: 0.75 A x 2 V/A in mV; the current from (0, 0), in A as computed.
        {"current station", 4, true, 1500.0, 20.0, 1.5},
        {"typed current", 4, false, 1500.0, 20.0, 7.5},
        {"fewer than four channels", 3, true, 0.0, 0.0, 0.0},
        {"fewer than four channels, typed", 3, false, 0.0, 0.0, 7.5},
    };
    for (const Row &r : rows) {
        CResult res2;
        Fill(&res2, r.ch_num, 3);
        prm.curr_by_station = r.by_station ? 1 : 0;
        const SipCurrFields f = SipCurrentFields(&res2, prm, 3, 0, 1);
        EXPECT_NEAR(f.sig_amp_mv, r.amp, 1e-3) << r.what;
        EXPECT_NEAR(f.sig_amp_std_mv, r.std, 1e-3) << r.what;
        EXPECT_NEAR(f.current_a, r.current, 1e-5) << r.what;
    }
    // The channel present but never computed reads 0, not the reset value 1.
    SetStat(&res, 3, 0, 0, RES_I_AMP, {1.0f, 0.0f, 0.0f, 0});
    prm.curr_by_station = 1;
    EXPECT_EQ(SipCurrentFields(&res, prm, 3, 0, 0).sig_amp_mv, 0.0);
    EXPECT_EQ(SipCurrentFields(&res, prm, 3, 0, 0).current_a, 0.0);
}

TEST(SipResView, SplitFreqIndex)
{
    int f = -1, h = -1;
    EXPECT_TRUE(SipSplitFreqIndex(7, 3, &f, &h));
    EXPECT_EQ(f, 2);
    EXPECT_EQ(h, 1);
    EXPECT_FALSE(SipSplitFreqIndex(7, 0, &f, &h));
    EXPECT_EQ(f, 0);
    EXPECT_EQ(h, 0);
}

} // namespace
