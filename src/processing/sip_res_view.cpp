/*
 * Reads a result point by point and turns it into what a page can draw or print: a frequency list,
 * two kinds of curve, a pass share and current figures. The functions keep no state between calls
 * and may be called in any order. Those that take a result answer a null one with empty vectors or
 * zeros, except that a typed-in current is still reported. A statistic's count decides whether it
 * is used, so a point that was never computed is skipped rather than drawn as 0.
 */
#include "processing/sip_res_view.h"

#include <algorithm>
#include <cmath>

#include "processing/data_limit.h"
#include "processing/pub_define.h"
#include "processing/result.h"
#include "processing/sip_prm.h"

namespace {

bool Finite(const StatValue &v)
{
    return std::isfinite(v.value) && std::isfinite(v.err) && std::isfinite(v.err2);
}

void Clear(std::vector<double> *x, std::vector<double> *y, std::vector<double> *err)
{
    x->clear();
    y->clear();
    err->clear();
}

// The item of (ch, f, h) when the result has that channel; a reset item otherwise.
ResItem ItemOrZero(CResult *res, int ch, int f, int h)
{
    // The count of 0 set here is what callers test, so an index outside the result reads the same
    // as a statistic never computed.
    ResItem it;
    it.bad = 0;
    for (StatValue &v : it.stat)
        v = StatValue{0.0f, 0.0f, 0.0f, 0};
    if (res && ch >= 0 && ch < res->GetChNum() && f >= 0 && f < res->GetFreqNum() && h >= 0 && h < res->GetHarmNum())
        it = res->GetResItem(ch, f, h);
    return it;
}

} // namespace

std::vector<float> SipResFreqList(CResult *res)
{
    std::vector<float> v;
    if (!res)
        return v;
    const int fn = res->GetFreqNum(), hn = res->GetHarmNum();
    // A negative count is raised to 0 first; converted to size_t as it is, it would ask for a huge
    // vector.
    v.resize(size_t(std::max(0, fn)) * size_t(std::max(0, hn)));
    for (int f = 0; f < fn; ++f)
        for (int h = 0; h < hn; ++h)
            v[size_t(h + f * hn)] = res->GetFreq(f, h);
    return v;
}

void SipSpaceCurve(CResult *res, const SipPrmMeas &prm, int idx_freq, int idx_harm, int type,
                   std::vector<double> *x, std::vector<double> *y, std::vector<double> *err)
{
    Clear(x, y, err);
    if (!res || type < 0 || type >= TYPE_CNT || idx_freq < 0 || idx_freq >= res->GetFreqNum() ||
        idx_harm < 0 || idx_harm >= res->GetHarmNum())
        return;
    const int n = res->GetChNum();
    for (int c = 0; c < n; ++c) {
        const StatValue v = res->GetResItem(c, idx_freq, idx_harm).stat[type];
        // Skipping adds to none of the three vectors, so they stay equally long, but a position in
        // them is not a channel number once a channel has been left out.
        if (v.count == 0)
            continue;
        x->push_back(PubGetPolePos(prm.first_pole, prm.mn, res->GetChInfo(c).site_no));
        y->push_back(ResValueToShow(v.value, type));
        err->push_back(ResErrToShow(v.err2, type));
    }
}

void SipFreqCurve(CResult *res, int ch, int type, std::vector<double> *x, std::vector<double> *y,
                  std::vector<double> *err)
{
    Clear(x, y, err);
    if (!res || type < 0 || type >= TYPE_CNT || ch < 0 || ch >= res->GetChNum())
        return;
    for (int f = 0; f < res->GetFreqNum(); ++f)
        for (int h = 0; h < res->GetHarmNum(); ++h) {
            const StatValue v = res->GetResItem(ch, f, h).stat[type];
            if (v.count == 0)
                continue;
            x->push_back(res->GetFreq(f, h));
            y->push_back(ResValueToShow(v.value, type));
            err->push_back(ResErrToShow(v.err2, type));
        }
}

bool SipChannelPasses(const ResItem &first, const DataLimit &limit)
{
    // Tested ahead of the limits because a reset item holds finite zeros, which the finiteness
    // test alone would let through.
    if (first.stat[RES_APP].count <= 0)
        return false;
    const struct {
        int stat, item;
    } judged[] = {{RES_APP, DATA_LIMIT_APP}, {RES_CP, DATA_LIMIT_CP}, {RES_FS, DATA_LIMIT_FS}};
    // One failing statistic rejects the channel. Finiteness is tested first, so CheckValue never
    // receives a NaN or an infinity.
    for (const auto &j : judged)
        if (!Finite(first.stat[j.stat]) || !limit.CheckValue(first.stat[j.stat], j.item))
            return false;
    return true;
}

double SipPassRate(CResult *res, const DataLimit &limit)
{
    if (!res || res->GetChNum() <= 0 || res->GetFreqNum() <= 0 || res->GetHarmNum() <= 0)
        return 0.0;
    const int n = res->GetChNum();
    int pass = 0;
    for (int c = 0; c < n; ++c)
        pass += SipChannelPasses(res->GetResItem(c, 0, 0), limit) ? 1 : 0;
    // Channels without a computed resistivity stay in the divisor: 3 passing out of 4, the fourth
    // never computed, gives 75.
    return double(pass) / double(n) * 100.0;
}

bool SipSplitFreqIndex(int k, int harm_num, int *idx_freq, int *idx_harm)
{
    *idx_freq = 0;
    *idx_harm = 0;
    // Undoes the h + f * hn layout of SipResFreqList: with 4 harmonics, position 9 is frequency 2,
    // harmonic 1. There is no upper limit on k here, so the caller has to compare the frequency
    // index with the result.
    if (harm_num <= 0 || k < 0)
        return false;
    *idx_freq = k / harm_num;
    *idx_harm = k % harm_num;
    return true;
}

SipCurrFields SipCurrentFields(CResult *res, const SipPrmMeas &prm, int curr_ch, int idx_freq, int idx_harm)
{
    SipCurrFields out;
    const StatValue sel = ItemOrZero(res, curr_ch, idx_freq, idx_harm).stat[RES_I_AMP];
    if (sel.count > 0) {
        // The statistic is a current, so multiplying by volt_to_curr leads back to the sensor
        // voltage: 0.5 with a ratio of 0.1 gives 50 mV.
        out.sig_amp_mv = double(sel.value) * double(prm.volt_to_curr) * 1000.0;
        out.sig_amp_std_mv = double(sel.err) * double(prm.volt_to_curr) * 1000.0;
    }
    // The current shown comes from point (0, 0) whatever frequency is selected; only the two
    // voltage fields follow idx_freq and idx_harm.
    if (prm.curr_by_station) {
        // Already in amperes through the sensor ratio: the very current the resistivities are
        // computed with, and the one a typed-in current of the same size shows.
        const StatValue first = ItemOrZero(res, curr_ch, 0, 0).stat[RES_I_AMP];
        if (first.count > 0)
            out.current_a = double(first.value);
    } else {
        out.current_a = prm.curr_value;
    }
    return out;
}
