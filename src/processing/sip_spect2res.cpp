/*
 * Turns spectra into the statistics of result points in three stages. Harmonics are first composed
 * into one series of blocks, either straight from the arrays under their locks or from series
 * already extracted; voltage is then divided by current; last, SipCalResItem fills the statistics
 * of a single point and SipCalResRelation those that need a high and a low frequency. Series are
 * paired by position alone, so dropping an element shifts the later ones. For that reason
 * non-finite values travel on as placeholders and are removed only in stat_of, just before the
 * statistics are taken.
 */
#include "processing/sip_spect2res.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/algo.h"
#include "processing/proc_assert.h"
#include "processing/spect_algo.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
// algo_phase_unwrap's limit on what it takes for an angle.
constexpr float kPhaseLimit = 1E4f;

// Composes one position of several series: the column holds one element of each.
class Composer {
public:
    // The buffers are sized once and reused for each position, so every element must be set again
    // before Compose; n must be at least 1 because element 0 supplies the output's other fields.
    explicit Composer(int n) : m_column(static_cast<size_t>(n)), m_amp(static_cast<size_t>(n)), m_ph(static_cast<size_t>(n)) {}

    SpectItem &operator[](int s) { return m_column[static_cast<size_t>(s)]; }

    // False when an element has weight 0: the position is left out.
    bool Compose(SpectItem *out)
    {
        bool finite = true;
        for (size_t s = 0; s < m_column.size(); ++s) {
            // The scan does not stop at a non-finite element, so a weight of 0 further along still
            // drops the whole position. On this return out is left unwritten.
            if (m_column[s].weight == 0.0f)
                return false;
            m_amp[s] = m_column[s].GetAmp();
            m_ph[s] = m_column[s].GetPh();
            finite = finite && std::isfinite(m_amp[s]) && std::isfinite(m_ph[s]);
        }
        *out = m_column[0];
        out->m_valid = true;
        // A non-finite element yields NaN and true, not false: the position is kept as a
        // placeholder and the means below never see the bad value.
        if (!finite) {
            out->cpx = complex_t{kNaN, kNaN};
            return true;
        }
        const int n = static_cast<int>(m_column.size());
        // Modulus and phase are averaged separately, so phase spread does not shrink the
        // amplitude: two elements of modulus 1 at phases 0 and pi/2 give modulus 1 at pi/4, where
        // a complex mean would give about 0.71.
        complex_polar(&out->cpx, algo_mean(m_amp.data(), n), algo_phase_mean(m_ph.data(), n));
        return true;
    }

private:
    std::vector<SpectItem> m_column;
    std::vector<float> m_amp;
    std::vector<float> m_ph;
};

SpectItem divide(const SpectItem &u, const SpectItem &i)
{
    // Starting from a copy of u is what carries the voltage's weight and coherences into the
    // ratio; the current's own are not used.
    SpectItem r = u;
    complex_div(&u.cpx, &i.cpx, &r.cpx);
    r.m_valid = true;
    r.judge = 0;
    return r;
}

// Composes harmonics [begin, begin + num) of frequency 0 block by block: of the voltage channel alone,
// or of its ratio to the current channel when spect_i is given. A block is taken when every item it
// needs has arrived.
void compose_blocks(CSpectArray *spect_u, CSpectArray *spect_i, int idx_ch_u, int idx_ch_i, int begin, int num,
                    std::vector<SpectItem> *out)
{
    out->clear();
    Composer composer(num);
    // Held for the whole loop, because the block counts and the items are read through NoLock
    // calls and must belong to the same state of the arrays.
    SpectLockPair lock(spect_u, spect_i);
    int blocks = spect_u->DoGetCalNumUsedNoLock();
    if (spect_i)
        blocks = std::min(blocks, spect_i->DoGetCalNumUsedNoLock());
    for (int k = 0; k < blocks; ++k) {
        bool arrived = true;
        for (int h = 0; h < num && arrived; ++h) {
            const SpectItem u = spect_u->DoGetItemOfNoLock(idx_ch_u, 0, begin + h, k);
            if (!spect_i) {
                // The item is stored before its validity is known, which is harmless: Compose runs
                // only if arrived is still true after the last harmonic.
                composer[h] = u;
                arrived = u.m_valid;
                continue;
            }
            const SpectItem i = spect_i->DoGetItemOfNoLock(idx_ch_i, 0, begin + h, k);
            arrived = u.m_valid && i.m_valid;
            if (arrived)
                composer[h] = divide(u, i);
        }
        SpectItem c;
        // A skipped block leaves no gap: if block 1 of 0, 1, 2 is missing, block 2 lands at
        // position 1, so a position in out is not a block number.
        if (arrived && composer.Compose(&c))
            out->push_back(c);
    }
}

void assert_harm_range(int harm_idx_begin, int harm_num_composed)
{
    PROC_ASSERT(harm_idx_begin >= 0, "harm_idx_begin>=0");
    PROC_ASSERT(harm_num_composed > 0, "harm_num_composed>0");
}

// A statistic of the values that are finite numbers and, with weights, weigh a positive finite
// amount: the weighted means below ResCalStat stop on a zero weight sum and the phase means on a
// value that is no angle.
StatValue stat_of(const std::vector<float> &values, bool phase, const std::vector<float> *weights)
{
    std::vector<float> v;
    std::vector<float> w;
    v.reserve(values.size());
    if (weights)
        w.reserve(values.size());
    // Value and weight are kept or dropped together so that v and w stay parallel; weights must be
    // at least as long as values. Values {2, NaN, 4} with weights {1, 1, 0} leave {2} and {1}.
    for (size_t k = 0; k < values.size(); ++k) {
        if (!std::isfinite(values[k]))
            continue;
        if (weights) {
            const float wk = (*weights)[k];
            // Written as a negation so that a NaN weight, for which every comparison is false, is
            // dropped as well.
            if (!(wk > 0.0f) || !std::isfinite(wk))
                continue;
            w.push_back(wk);
        }
        v.push_back(values[k]);
    }
    return ResCalStat(v, phase, weights ? &w : nullptr);
}

} // namespace

float SipPhaseRelation(float ph_low, float ph_high, float ratio_h2l)
{
    if (!std::isfinite(ph_low) || !std::isfinite(ph_high))
        return kNaNf;
    const float low_unwrapped = algo_phase_unwrap(ph_high, ph_low);
    // A trial of the quotient, used only to judge its size; the returned value comes from
    // algo_phase_h2l. With low 0.1, high 0.2 and ratio 3 it is (0.2 - 0.3) / 2 = -0.05, while a
    // ratio of 1.000001 brings it to about 1e5 and the result is NaN.
    const float x = (ph_high - ratio_h2l * low_unwrapped) / (ratio_h2l - 1.0f);
    if (!(std::fabs(x) < kPhaseLimit))
        return kNaNf;
    return algo_phase_h2l(ph_low, ph_high, ratio_h2l);
}

void SipComposeHarmItems(const std::vector<SpectItem> *arr, int arr_num, std::vector<SpectItem> *out)
{
    PROC_ASSERT(arr_num > 0, "arr_num > 0");
    // Elements past the shortest series are ignored. As items are matched by index only, the
    // caller must supply series whose equal positions mean the same block.
    size_t m = arr[0].size();
    for (int s = 1; s < arr_num; ++s)
        m = std::min(m, arr[s].size());
    out->clear();
    out->reserve(m);
    Composer composer(arr_num);
    for (size_t k = 0; k < m; ++k) {
        for (int s = 0; s < arr_num; ++s)
            composer[s] = arr[s][k];
        SpectItem c;
        if (composer.Compose(&c))
            out->push_back(c);
    }
}

void SipComposeSpect(CSpectArray *spect, int idx_ch, int harm_idx_begin, int harm_num_composed,
                     std::vector<SpectItem> *out)
{
    assert_harm_range(harm_idx_begin, harm_num_composed);
    PROC_ASSERT(harm_idx_begin + harm_num_composed <= spect->DoGetBuffHarmNum(),
                "harm_idx_begin+harm_num_composed <= spect->DoGetBuffHarmNum()");
    compose_blocks(spect, nullptr, idx_ch, 0, harm_idx_begin, harm_num_composed, out);
}

void SipComposeSpectRatio(CSpectArray *spect_u, CSpectArray *spect_i, int idx_ch_u, int idx_ch_i,
                          int harm_idx_begin, int harm_num_composed, std::vector<SpectItem> *out)
{
    assert_harm_range(harm_idx_begin, harm_num_composed);
    // With equal harmonic counts, the range check on spect_u below covers spect_i too.
    PROC_ASSERT(spect_u->DoGetBuffHarmNum() == spect_i->DoGetBuffHarmNum(),
                "spect_u->DoGetBuffHarmNum()==spect_i->DoGetBuffHarmNum()");
    PROC_ASSERT(harm_idx_begin + harm_num_composed <= spect_u->DoGetBuffHarmNum(),
                "harm_idx_begin+harm_num_composed <= spect_u->DoGetBuffHarmNum()");
    compose_blocks(spect_u, spect_i, idx_ch_u, idx_ch_i, harm_idx_begin, harm_num_composed, out);
}

void SipSpectDivide(const std::vector<SpectItem> &u, const std::vector<SpectItem> &i, std::vector<SpectItem> *out)
{
    const size_t n = std::min(u.size(), i.size());
    out->resize(n);
    // Weights are not looked at here, so an element of weight 0 keeps its position and is dropped
    // later by stat_of.
    for (size_t k = 0; k < n; ++k)
        (*out)[k] = divide(u[k], i[k]);
}

void SipGetWeights(const std::vector<SpectItem> &items, std::vector<float> *vt_weight)
{
    PROC_ASSERT(vt_weight != nullptr, "vt_weight != NULL");
    vt_weight->resize(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        (*vt_weight)[k] = items[k].weight;
}

void SipGetAmpOrPh(const std::vector<SpectItem> &items, int mode, std::vector<float> *out)
{
    PROC_ASSERT(mode == SIP_VALUE_AMP || mode == SIP_VALUE_PH, "0");
    out->resize(items.size());
    // The reference is the first finite phase and stays fixed, so leading NaNs do not spoil it and
    // errors do not build up along the series. Phases 3.1 and -3.1 come out as 3.1 and about 3.18,
    // which keeps their mean near pi instead of 0.
    bool have_refer = false;
    float refer = 0.0f;
    for (size_t k = 0; k < items.size(); ++k) {
        if (mode == SIP_VALUE_AMP) {
            (*out)[k] = items[k].GetAmp();
            continue;
        }
        float ph = items[k].GetPh();
        if (std::isfinite(ph)) {
            if (have_refer)
                ph = algo_phase_unwrap(refer, ph);
            else
                refer = ph;
            have_refer = true;
        }
        (*out)[k] = ph;
    }
}

void SipCalResItem(float k, const std::vector<SpectItem> &u, const std::vector<SpectItem> &i,
                   const std::vector<SpectItem> &z, ResItem *item)
{
    std::vector<float> values;
    std::vector<float> weights;

    // The same two vectors serve each statistic in turn, so the order matters: weights holds u's
    // values until it is refilled from z below, and the current statistics in between pass none.
    SipGetWeights(u, &weights);
    SipGetAmpOrPh(u, SIP_VALUE_AMP, &values);
    item->stat[RES_E_AMP] = stat_of(values, false, &weights);
    SipGetAmpOrPh(u, SIP_VALUE_PH, &values);
    item->stat[RES_E_PH] = stat_of(values, true, &weights);

    SipGetAmpOrPh(i, SIP_VALUE_AMP, &values);
    item->stat[RES_I_AMP] = stat_of(values, false, nullptr);
    SipGetAmpOrPh(i, SIP_VALUE_PH, &values);
    item->stat[RES_I_PH] = stat_of(values, true, nullptr);

    SipGetWeights(z, &weights);
    // Without a geometric factor the point has no apparent resistivity: a factor of 0 would show
    // one of 0 as a value.
    if (algo_geo_k_usable(k)) {
        // RES_APP is written only inside this branch; otherwise it keeps what the caller's item
        // held, so the item must come in reset.
        SipGetAmpOrPh(z, SIP_VALUE_AMP, &values);
        for (float &v : values)
            v *= k;
        item->stat[RES_APP] = stat_of(values, false, &weights);
    }
    // The phase is taken from z without k, so it is computed even where the resistivity is left
    // out.
    SipGetAmpOrPh(z, SIP_VALUE_PH, &values);
    item->stat[RES_APP_PH] = stat_of(values, true, &weights);
}

void SipCalResRelation(float ratio_h2l, const std::vector<SpectItem> &zh, const std::vector<SpectItem> &zl,
                       ResItem *item)
{
    const std::vector<float> none;
    // The negated test also catches a NaN ratio. A ratio of exactly 1 would make the divisor R - 1
    // zero.
    if (!(ratio_h2l > 1.0f) || !std::isfinite(ratio_h2l)) {
        item->stat[RES_CP] = ResCalStat(none, true);
        item->stat[RES_FS] = ResCalStat(none, false);
        return;
    }
    std::vector<float> ph_h;
    std::vector<float> ph_l;
    std::vector<float> amp_h;
    std::vector<float> amp_l;
    std::vector<float> weights;
    SipGetAmpOrPh(zh, SIP_VALUE_PH, &ph_h);
    SipGetAmpOrPh(zl, SIP_VALUE_PH, &ph_l);
    SipGetAmpOrPh(zh, SIP_VALUE_AMP, &amp_h);
    SipGetAmpOrPh(zl, SIP_VALUE_AMP, &amp_l);
    SipGetWeights(zl, &weights);

    const size_t n = std::min(zh.size(), zl.size());
    // stat_of reads one weight per value, so the weights of zl are cut to the paired length when
    // zl is the longer series.
    weights.resize(n);
    std::vector<float> cp(n);
    std::vector<float> fs(n);
    for (size_t k = 0; k < n; ++k) {
        // ph_l and ph_h were unwrapped against separate references and may differ by whole turns;
        // SipPhaseRelation brings the low phase next to the high one before combining them.
        cp[k] = SipPhaseRelation(ph_l[k], ph_h[k], ratio_h2l);
        // A low amplitude of 2 and a high one of 1.9 give 0.05, a fraction and not a percentage.
        fs[k] = algo_rel_diff(amp_l[k], amp_h[k]);
    }
    // Each call filters its own values, so a pair whose phase relation is NaN can still count in
    // the frequency effect, and the two counts may differ.
    item->stat[RES_CP] = stat_of(cp, true, &weights);
    item->stat[RES_FS] = stat_of(fs, false, &weights);
}
