/*
 * Rates stack blocks against a reference channel and turns the rating into stacking weights. The
 * coherence pass compares the harmonics of a block with those of the same reference block and
 * stores the result, or a mark for blocks it cannot rate, in the items. The weight pass must run
 * after it, since it reads the stored coherences and that mark. Both passes hold the array locks
 * from start to end and so use the access methods that take no lock.
 */
#include "processing/spect_algo.h"

#include <algorithm>
#include <cmath>

#include "processing/proc_assert.h"
#include "processing/spect_array.h"

namespace {

// The weight curve's knees and values.
constexpr long double kCohFloor = 0.01L;
constexpr long double kCohLinear = 0.5L;
constexpr long double kCohSteep = 0.9L;
// The pieces join at the knees: 2e-8 x 0.01 = 2e-10, 2e-8 x 0.5 = 10^(3.75 - 11.75) = 1e-8, and
// 10^(6.75 - 11.75) = 10^(45 - 50) = 1e-5. Changing one constant alone opens a jump.
constexpr long double kWeightFloor = 2e-10L;
constexpr long double kWeightLinear = 2e-8L;
// Equal to the curve's value at a coherence of 0.5.
constexpr float kWeightNotANumber = 1e-8f;

// Every harmonic of (ch, freq, cal) holds a value. The caller holds the array's lock.
bool harmonics_arrived(const CSpectArray &a, int idx_ch, int idx_freq, int idx_cal, int harm_num)
{
    for (int h = 0; h < harm_num; ++h) {
        if (!a.DoGetItemOfNoLock(idx_ch, idx_freq, h, idx_cal).m_valid)
            return false;
    }
    return true;
}

// The caller sizes out to the harmonic count, and that size decides how many harmonics are read.
// The array's lock must be held.
void load_harmonics(const CSpectArray &a, int idx_ch, int idx_freq, int idx_cal, std::vector<complex_t> *out)
{
    for (size_t h = 0; h < out->size(); ++h)
        (*out)[h] = a.DoGetItemOfNoLock(idx_ch, idx_freq, static_cast<int>(h), idx_cal).cpx;
}

void store_coh_sp(CSpectArray *a, int idx_ch, int idx_freq, int idx_cal, int harm_num, float coh)
{
    for (int h = 0; h < harm_num; ++h) {
        // The item is read, changed and written back whole, so value, judge and weight stay as
        // they were.
        SpectItem it = a->DoGetItemOfNoLock(idx_ch, idx_freq, h, idx_cal);
        it.coh_sp = coh;
        a->DoSetItemOfNoLock(idx_ch, idx_freq, h, idx_cal, it);
    }
}

// The instruments deliver single-precision spectra: the parts are rounded to float so that a value
// carried in double compares as the instrument sent it; the sums run in extended precision.
float coherence_of(const complex_t *x, const complex_t *y, size_t n)
{
    // For x = (1, 1) and y = (2, 2) the cross sum is 4 and the powers are 2 and 8: 16 / 16 = 1.
    // With y = (1, -1) the cross sum cancels and the result is 0. A single non-zero harmonic gives
    // 1 whatever its value, so the figure says something only from two harmonics on.
    long double cross_re = 0.0L;
    long double cross_im = 0.0L;
    long double power_x = 0.0L;
    long double power_y = 0.0L;
    for (size_t k = 0; k < n; ++k) {
        const long double xr = static_cast<float>(x[k].re);
        const long double xi = static_cast<float>(x[k].im);
        const long double yr = static_cast<float>(y[k].re);
        const long double yi = static_cast<float>(y[k].im);
        // x conj(y)
        cross_re += xr * yr + xi * yi;
        cross_im += xi * yr - xr * yi;
        power_x += xr * xr + xi * xi;
        power_y += yr * yr + yi * yi;
    }
    // A series of zeros makes this 0 and the quotient 0 / 0, not a number, which SpectWeightOfCoh
    // maps to its own small weight.
    const double denominator = static_cast<double>(power_x * power_y);
    return static_cast<float>((cross_re * cross_re + cross_im * cross_im) / denominator);
}

} // namespace

// Dropping a reference equal to cal keeps one thread from taking the same mutex twice.
SpectLockPair::SpectLockPair(CSpectArray *cal, CSpectArray *ref) : m_cal(cal), m_ref(ref == cal ? nullptr : ref)
{
    m_cal->DoLock();
    if (m_ref)
        m_ref->DoLock();
}

SpectLockPair::~SpectLockPair()
{
    // Released in the reverse of the order taken.
    if (m_ref)
        m_ref->DoUnlock();
    m_cal->DoUnlock();
}

float SpectWeightOfCoh(float coh)
{
    // This test has to come first: comparisons with a value that is not a number are false, so it
    // would fall through to the last branch.
    if (std::isnan(coh))
        return kWeightNotANumber;
    const long double c = coh;
    // Examples: 0.7 gives 10^(5.25 - 11.75), about 3.2e-7; 0.95 gives 10^-2.5, about 3.2e-3; 1
    // gives 1. Blocks of high coherence thus outweigh the others by orders of magnitude.
    long double w;
    if (c <= kCohFloor)
        w = kWeightFloor;
    else if (c <= kCohLinear)
        w = kWeightLinear * c;
    else if (c <= kCohSteep)
        w = std::pow(10.0L, 7.5L * c - 11.75L);
    else
        w = std::pow(10.0L, 50.0L * c - 50.0L);
    return static_cast<float>(w);
}

float SpectAlgoCoherence(const std::vector<complex_t> *vt_cal, const std::vector<complex_t> *vt_ref)
{
    PROC_ASSERT(vt_cal != nullptr && vt_ref != nullptr, "vt_cal!=NULL && vt_ref!=NULL");
    PROC_ASSERT(vt_cal->size() == vt_ref->size(), "vt_cal->size() == vt_ref->size()");
    // Without this an empty pair would divide 0 by 0.
    if (vt_cal->empty())
        return 0.0f;
    return coherence_of(vt_cal->data(), vt_ref->data(), vt_cal->size());
}

int SpectAlgoCohWithRef(CSpectArray *spect_cal, CSpectArray *spect_ref, int idx_ch_ref, int idx_cal_start)
{
    PROC_ASSERT(spect_cal != nullptr, "spect_cal != NULL");
    PROC_ASSERT(spect_ref != nullptr, "spect_ref != NULL");
    PROC_ASSERT(spect_cal != spect_ref, "spect_cal != spect_ref");
    PROC_ASSERT(idx_cal_start >= 0, "idx_cal_start >= 0");
    SpectLockPair lock(spect_cal, spect_ref);
    const int ch_num = spect_cal->DoGetBuffChNum();
    const int freq_num = spect_cal->DoGetBuffFreqNum();
    const int harm_num = spect_cal->DoGetBuffHarmNum();
    PROC_ASSERT(spect_ref->DoGetBuffFreqNum() >= freq_num && spect_ref->DoGetBuffHarmNum() >= harm_num,
                "spect_ref holds spect_cal's frequencies and harmonics");
    PROC_ASSERT(idx_ch_ref >= 0 && idx_ch_ref < spect_ref->DoGetBuffChNum(), "idx_ch_ref < spect_ref->DoGetBuffChNum()");

    const int used = spect_cal->DoGetCalNumUsedNoLock();
    // Blocks from end up to used have no reference block yet. The loop still visits them so that
    // they receive the mark.
    const int end = std::min(used, spect_ref->DoGetCalNumUsedNoLock());
    std::vector<complex_t> x(static_cast<size_t>(harm_num));
    std::vector<complex_t> y(static_cast<size_t>(harm_num));
    int first_not_rated = -1;
    for (int k = idx_cal_start; k < used; ++k) {
        bool block_rated = k < end;
        for (int j = 0; j < freq_num; ++j) {
            const bool ref_arrived = k < end && harmonics_arrived(*spect_ref, idx_ch_ref, j, k, harm_num);
            // DoIsBlockFull looks at the channels in the valid mask alone, so a channel that is
            // masked out does not hold back the returned start, although its own items are still
            // marked as not rated.
            block_rated = block_rated && ref_arrived && spect_cal->DoIsBlockFull(j, k);
            // The reference harmonics are loaded once per frequency and compared with all channels
            // of the block.
            if (ref_arrived)
                load_harmonics(*spect_ref, idx_ch_ref, j, k, &y);
            for (int i = 0; i < ch_num; ++i) {
                float coh = SPECT_COH_NOT_RATED;
                if (ref_arrived && harmonics_arrived(*spect_cal, i, j, k, harm_num)) {
                    load_harmonics(*spect_cal, i, j, k, &x);
                    coh = coherence_of(x.data(), y.data(), x.size());
                }
                store_coh_sp(spect_cal, i, j, k, harm_num, coh);
            }
        }
        // If block 2 of blocks 0 to 4 is incomplete, blocks 3 and 4 are still rated but 2 is
        // returned. The next pass starts there and rates 3 and 4 once more.
        if (!block_rated && first_not_rated < 0)
            first_not_rated = k;
    }
    // With no gap the next pass begins after the last used block. A start already beyond that is
    // returned unchanged rather than moved back.
    return first_not_rated >= 0 ? first_not_rated : std::max(idx_cal_start, used);
}

int SpectAlgoWeight(CSpectArray *spect_cal, int idx_cal_start, int idx_cal_end, int type)
{
    PROC_ASSERT(spect_cal != nullptr, "spect_cal != NULL");
    PROC_ASSERT(type == SPECT_WEIGHT_PLAIN || type == SPECT_WEIGHT_COH_SP || type == SPECT_WEIGHT_COH_TS, "0");
    SpectLockPair lock(spect_cal, nullptr);
    const int cal_num = spect_cal->DoGetCalNumUsedNoLock();
    // An end of -1 passes even for an empty array; the loop then does nothing and 0 is returned.
    PROC_ASSERT(cal_num > idx_cal_end, "cal_num>idx_cal_end");
    const int ch_num = spect_cal->DoGetBuffChNum();
    const int freq_num = spect_cal->DoGetBuffFreqNum();
    const int harm_num = spect_cal->DoGetBuffHarmNum();
    for (int k = idx_cal_start; k <= idx_cal_end; ++k) {
        for (int i = 0; i < ch_num; ++i) {
            for (int j = 0; j < freq_num; ++j) {
                for (int h = 0; h < harm_num; ++h) {
                    SpectItem it = spect_cal->DoGetItemOfNoLock(i, j, h, k);
                    // An exact comparison works because the mark is stored as this very constant,
                    // not computed. It is tested before the type, so an unrated block gets 0 under
                    // plain stacking too.
                    if (it.coh_sp == SPECT_COH_NOT_RATED)
                        it.weight = 0.0f;
                    else if (type == SPECT_WEIGHT_PLAIN)
                        it.weight = 1.0f;
                    else
                        it.weight = SpectWeightOfCoh(type == SPECT_WEIGHT_COH_SP ? it.coh_sp : it.coh_ts);
                    spect_cal->DoSetItemOfNoLock(i, j, h, k, it);
                }
            }
        }
    }
    return idx_cal_end + 1;
}
