/*
 * Recomputes the SIP results of a loaded SRS file from its stored voltage and current spectra, for
 * single sites or for runs of neighbouring sites merged into longer M-N spans. Attach must succeed
 * first: it checks that the parts of the file fit together, fixes the channel order and keeps a
 * pointer to the file, which must outlive its use here. Recalc and RecalcGroups only choose groups
 * of channels and hand them to Run. For each group Run sums the voltages into the work array
 * m_work, finds the geometric factor and computes the points, so m_work holds one group at a time.
 */
#include "processing/sip_res_recalc.h"

#include <algorithm>
#include <cmath>

#include "foundation/algo.h"
#include "foundation/clog.h"
#include "processing/format_srs.h"
#include "processing/result.h"
#include "processing/sip_spect2res.h"
#include "processing/spect_algo.h"

CSipResRecalc::CSipResRecalc() = default;
CSipResRecalc::~CSipResRecalc() = default;

// Checks up front all the indexes and counts that the later steps use without checking again.
bool CSipResRecalc::Attach(CFormatSRS *file)
{
    // Detached first, and attached again only after the last check, so after a refusal Run returns
    // false instead of working on the previous file.
    m_file = nullptr;
    m_order.clear();
    CResultSip &res = file->m_res;
    CSpectArray &volt = file->m_spect_volt;
    CSpectArray &curr = file->m_spect_curr;
    const int ch_num = res.GetChNum();
    const int harm = volt.DoGetBuffHarmNum();
    // Only this waveform has a second, composed result, in which several neighbouring harmonics
    // make up one point.
    const bool composed = file->m_prm_meas.waveform == SIP_WAVE_SPREAD_SPECTRUM;

    // Result channel c reads voltage line c at frequency 0, so there must be at least as many
    // lines as channels; extra lines do no harm.
    if (volt.DoGetBuffChNum() < ch_num || volt.DoGetBuffFreqNum() < 1) {
        CLOG_WARN("SRS re-processing refused: %d voltage lines for %d result channels", volt.DoGetBuffChNum(), ch_num);
        return false;
    }
    if (curr.DoGetBuffChNum() < 1 || curr.DoGetBuffFreqNum() < 1 || curr.DoGetBuffHarmNum() != harm) {
        CLOG_WARN("SRS re-processing refused: the current spectra (%d lines, %d harmonics) do not fit %d harmonics",
                  curr.DoGetBuffChNum(), curr.DoGetBuffHarmNum(), harm);
        return false;
    }
    // GetK indexes the station list and the six-channel coordinate arrays directly with these two
    // numbers, which come from the file.
    for (int c = 0; c < ch_num; ++c) {
        const ResChInfo info = res.GetChInfo(c);
        if (info.idx_dev < 0 || static_cast<size_t>(info.idx_dev) >= file->m_vt_prm_dev.size() ||
            info.idx_dev_ch < 0 || info.idx_dev_ch >= MAX_CH_NUM) {
            CLOG_WARN("SRS re-processing refused: result channel %d has no station record", c);
            return false;
        }
    }
    if (res.GetFreqNum() < 1 || res.GetHarmNum() > harm) {
        CLOG_WARN("SRS re-processing refused: %d result points over %d harmonics of spectra", res.GetHarmNum(), harm);
        return false;
    }
    int per_point = 1;
    if (composed) {
        // The test for points <= 0 stands before the remainder, which would otherwise divide by
        // zero.
        const int points = file->m_res_composed.GetHarmNum();
        if (points <= 0 || file->m_res_composed.GetFreqNum() < 1 || res.GetHarmNum() % points != 0) {
            CLOG_WARN("SRS re-processing refused: %d harmonics do not divide into %d composed points", res.GetHarmNum(),
                      points);
            return false;
        }
        // With 16 harmonics and 4 composed points this is 4, and point 2 is made from harmonics 8
        // to 11.
        per_point = res.GetHarmNum() / points;
    }

    // Site order, equal sites in file order (the channel count comes from the file: no quadratic
    // sort); a repeat goes to the end, the later repeats in front of the earlier ones.
    std::vector<int> idx(static_cast<size_t>(ch_num));
    std::vector<int> site(static_cast<size_t>(ch_num));
    for (int c = 0; c < ch_num; ++c) {
        idx[static_cast<size_t>(c)] = c;
        site[static_cast<size_t>(c)] = res.GetChInfo(c).site_no;
    }
    // Stability keeps equal sites in file order, so the first channel of a site in the file is the
    // one that keeps its place in the sequence.
    std::stable_sort(idx.begin(), idx.end(),
                     [&site](int a, int b) { return site[static_cast<size_t>(a)] < site[static_cast<size_t>(b)]; });
    std::vector<int> repeats;
    for (size_t i = 0; i < idx.size(); ++i) {
        if (i > 0 && site[static_cast<size_t>(idx[i])] == site[static_cast<size_t>(idx[i - 1])])
            repeats.push_back(idx[i]);
        else
            m_order.push_back(idx[i]);
    }
    // Channels 0 to 4 with sites 5, 3, 5, 3, 4 sort to 1, 3, 4, 0, 2; channels 3 and 2 are
    // repeats, and the order becomes 1, 4, 0, 2, 3. The repeats thus run from high to low sites,
    // so a window of two or more that includes one fails the consecutive-site test in
    // RecalcGroups.
    m_order.insert(m_order.end(), repeats.rbegin(), repeats.rend());

    m_composed = composed;
    m_harm_per_point = per_point;
    m_file = file;
    return true;
}

// Takes the place of the channel from the result's channel info, and A and B from the measurement.
// The caller passes mn because a merged group spans more than its first channel's own distance.
// The result may be unusable as a factor, which Run tests.
float CSipResRecalc::GetK(int idx_ch, float mn) const
{
    CResultSip &res = m_file->m_res;
    const ResChInfo info = res.GetChInfo(idx_ch);
    const SipPrmMeas &meas = m_file->m_prm_meas;
    const SipPrmCh &dev = m_file->m_vt_prm_dev[static_cast<size_t>(info.idx_dev)];
    const float ax = meas.ax;
    const float ay = meas.ay;
    float mx, my, nx, ny;
    if (meas.layout_type == SIP_ALL_GRADIENT) {
        mx = dev.mx[info.idx_dev_ch];
        my = dev.my[info.idx_dev_ch];
        nx = dev.nx[info.idx_dev_ch];
        ny = dev.ny[info.idx_dev_ch];
    } else {
        // A group of three 10 m spacings starting at 40 m has mn = 30, which puts N at 70 m. Both
        // electrodes lie on the station's line, vd2ab away from A.
        mx = info.m_pos;
        my = ay + info.vd2ab;
        nx = info.m_pos + mn;
        ny = my;
    }
    // Files of version 4 and below were written by instruments that took B as far away.
    if (meas.layout_type == SIP_POLE3_SOUNDING && m_file->GetVersion() <= 4)
        return algo_geo_k_pole(ax, ay, mx, my, nx, ny);
    return algo_geo_k(ax, ay, meas.bx, meas.by, mx, my, nx, ny);
}

// Shapes out and fills its channel infos and frequencies, which GetK's caller and CalcPoints read
// back from it. Because out is initialised before the file's results are read, it must not be one
// of them.
void CSipResRecalc::PrepareOut(bool composed, const std::vector<std::vector<int>> &groups, CResult *out)
{
    // Channel infos come from the plain result in both cases; only the point count and the
    // frequencies depend on composed.
    CResultSip &res = m_file->m_res;
    CResultSip &src = composed ? m_file->m_res_composed : m_file->m_res;
    const int points = src.GetHarmNum();
    out->Init(static_cast<int>(groups.size()), 1, points);
    const SipPrmMeas &meas = m_file->m_prm_meas;
    out->SetPosAB(meas.ax, meas.ay, meas.bx, meas.by);
    for (size_t g = 0; g < groups.size(); ++g) {
        // The first channel, the one with the lowest site, lends the group its site and M
        // position, and the M-N distances add up. Groups must not be empty.
        ResChInfo info = res.GetChInfo(groups[g].front());
        for (size_t j = 1; j < groups[g].size(); ++j)
            info.mn += res.GetChInfo(groups[g][j]).mn;
        out->SetChInfo(static_cast<int>(g), info);
    }
    for (int p = 0; p < points; ++p)
        out->SetFreq(0, p, src.GetFreq(0, p));
}

// Sums the voltages of the group's channels, harmonic by harmonic and block by block, into a
// one-channel array that CalcPoints can treat like a single station channel.
void CSipResRecalc::BuildWork(const std::vector<int> &group, bool reject_bad)
{
    CSpectArray &volt = m_file->m_spect_volt;
    const int harm = volt.DoGetBuffHarmNum();
    // Held over the whole loop because the items are read with the NoLock call; every break inside
    // leads down to the unlock.
    volt.DoLock();
    const int blocks = volt.DoGetCalNumUsedNoLock();
    m_work.DoInit(1, 1, harm, blocks, -1, volt.DoGetGeoType());
    for (int b = 0; b < blocks; ++b) {
        bool stop = false;
        for (int h = 0; h < harm && !stop; ++h) {
            SpectItem sum;
            sum.Init();
            sum.cpx = complex_t{0.0, 0.0};
            sum.judge = 0;
            double amp_sum = 0.0, ts_sum = 0.0, sp_sum = 0.0, ts_plain = 0.0, sp_plain = 0.0;
            bool all_ts = true, all_sp = true, rated = true;
            for (int c : group) {
                const SpectItem it = volt.DoGetItemOfNoLock(c, 0, h, b);
                // An invalid item always ends the block, a badly judged one only when reject_bad
                // is set. One such item in any channel or harmonic is enough.
                if (!it.m_valid || (reject_bad && it.judge != 0)) {
                    stop = true;
                    break;
                }
                // The sum is complex, so phase differences between the channels count, as they do
                // for voltages in series.
                sum.cpx.re += it.cpx.re;
                sum.cpx.im += it.cpx.im;
                // The first judgement other than 0 stays, so the sum is marked as soon as one
                // channel is.
                if (sum.judge == 0)
                    sum.judge = it.judge;
                const double amp = it.GetAmp();
                amp_sum += amp;
                // Coherences are weighted by amplitude: amplitudes 3 and 1 with coherences 0.9 and
                // 0.5 give (2.7 + 0.5) / 4 = 0.8, not the plain mean 0.7.
                ts_sum += amp * it.coh_ts;
                sp_sum += amp * it.coh_sp;
                ts_plain += it.coh_ts;
                sp_plain += it.coh_sp;
                // A coherence of 0 in one channel rules that kind out for the whole group. The
                // weight then comes from the other kind if all channels have it, else it is 1.
                all_ts = all_ts && it.coh_ts != 0.0f;
                all_sp = all_sp && it.coh_sp != 0.0f;
                rated = rated && it.coh_sp != SPECT_COH_NOT_RATED;
            }
            if (stop)
                break;
            // Channels of no amplitude cannot weigh their coherences: the plain mean stands in.
            const double n = static_cast<double>(group.size());
            sum.coh_ts = static_cast<float>(amp_sum > 0.0 ? ts_sum / amp_sum : ts_plain / n);
            sum.coh_sp = static_cast<float>(amp_sum > 0.0 ? sp_sum / amp_sum : sp_plain / n);
            // A block the live processing could not rate weighed nothing there: here neither, so that
            // it stays out of the spreads and counts as well.
            if (!rated)
                sum.weight = 0.0f;
            else
                sum.weight = all_ts ? SpectWeightOfCoh(sum.coh_ts) : all_sp ? SpectWeightOfCoh(sum.coh_sp) : 1.0f;
            sum.m_valid = true;
            // Stored at once, so a stop at harmonic 5 leaves harmonics 0 to 4 of the block behind;
            // the wipe below removes them.
            m_work.DoSetItemOfNoLock(0, 0, h, b, sum);
        }
        if (stop) {
            // The block is cut whole: a partly filled one would pair other harmonics than the rest.
            for (int h = 0; h < harm; ++h) {
                SpectItem none;
                none.Init();
                m_work.DoSetItemOfNoLock(0, 0, h, b, none);
            }
            // Later blocks are not summed either: if block 4 of 10 fails, the group rests on
            // blocks 0 to 3.
            break;
        }
    }
    volt.DoUnlock();
}

// Works in two passes, because the relation of a point needs the voltage-to-current ratios of
// another point, which must all exist first.
void CSipResRecalc::CalcPoints(bool composed, float k, int idx_out, CResult *out)
{
    const int points = out->GetHarmNum();
    const int per = composed ? m_harm_per_point : 1;
    CSpectArray *curr = &m_file->m_spect_curr;
    std::vector<std::vector<SpectItem>> z(static_cast<size_t>(points));
    std::vector<ResItem> items(static_cast<size_t>(points));
    std::vector<SpectItem> u;
    std::vector<SpectItem> i;
    for (int p = 0; p < points; ++p) {
        // Point p covers harmonics p * per to p * per + per - 1, the same range in voltage and
        // current.
        const int begin = p * per;
        SipComposeSpect(&m_work, 0, begin, per, &u);
        SipComposeSpect(curr, 0, begin, per, &i);
        SipComposeSpectRatio(&m_work, curr, 0, 0, begin, per, &z[static_cast<size_t>(p)]);
        ResItem &item = items[static_cast<size_t>(p)];
        item.Init();
        // The mark is taken from the voltage items only; the judgement of the current is not
        // looked at here.
        item.bad = static_cast<u8>(SpectItemsGetJudge(u));
        SipCalResItem(k, u, i, z[static_cast<size_t>(p)], &item);
    }
    for (int p = 0; p < points; ++p) {
        const size_t sp = static_cast<size_t>(p);
        // Each point is related to the next one, and the last to the first: at 1, 2 and 4 Hz the
        // frequency ratios are 2, 2 and 4. The ratios of the point in the numerator are passed
        // first. A single point is related to itself with ratio 1.
        if (p + 1 < points)
            SipCalResRelation(out->GetFreq(0, p + 1) / out->GetFreq(0, p), z[sp + 1], z[sp], &items[sp]);
        else
            SipCalResRelation(out->GetFreq(0, p) / out->GetFreq(0, 0), z[sp], z[0], &items[sp]);
        out->SetResItem(idx_out, 0, p, items[sp]);
    }
}

// Common end of both public calls. The refusals come before out is touched. An empty list of
// groups is no failure and still returns true.
bool CSipResRecalc::Run(bool composed, bool reject_bad, const std::vector<std::vector<int>> &groups, CResult *out)
{
    if (m_file == nullptr)
        return false;
    if (composed && !m_composed) {
        CLOG_WARN("SRS re-processing: the waveform %d has no composed result", m_file->m_prm_meas.waveform);
        return false;
    }
    PrepareOut(composed, groups, out);
    for (size_t g = 0; g < groups.size(); ++g) {
        BuildWork(groups[g], reject_bad);
        // Read from out and not from the file, since only there is mn the sum over the group.
        const ResChInfo info = out->GetChInfo(static_cast<int>(g));
        const float k = GetK(groups[g].front(), info.mn);
        // An unusable factor is logged but does not stop the run; the group still goes through
        // CalcPoints.
        if (!algo_geo_k_usable(k))
            CLOG_WARN("SRS re-processing: the electrodes of result channel %d (site %d) give no geometric factor, its "
                      "apparent resistivity is left out",
                      groups[g].front(), info.site_no);
        CalcPoints(composed, k, static_cast<int>(g), out);
    }
    return true;
}

// Makes each channel a group of its own, repeats included, so the output channels follow m_order.
bool CSipResRecalc::Recalc(bool composed, bool reject_bad, CResult *out)
{
    std::vector<std::vector<int>> groups;
    for (int c : m_order)
        groups.push_back({c});
    return Run(composed, reject_bad, groups, out);
}

bool CSipResRecalc::RecalcGroups(bool composed, bool reject_bad, int n, float step, CResult *out)
{
    if (m_file == nullptr || n < 1)
        return false;
    // The step is a fraction of the window: n = 4 with step 0.5 moves on by 2, and n = 3 by 2 as
    // well, since 1.5 rounds up. The minimum of 1 keeps the loop below moving when the product
    // rounds to 0 or less.
    const int advance = std::max(1, static_cast<int>(std::lround(n * static_cast<double>(step))));
    std::vector<std::vector<int>> groups;
    const int count = static_cast<int>(m_order.size());
    // Windows may overlap. Sites 1, 2, 3, 5, 6 with n = 2 and an advance of 1 give the groups 1-2,
    // 2-3 and 5-6; the window 3-5 has a gap and is dropped.
    for (int s = 0; s + n <= count; s += advance) {
        std::vector<int> group;
        int prev_site = 0;
        for (int j = 0; j < n; ++j) {
            const int c = m_order[static_cast<size_t>(s + j)];
            const int site = m_file->m_res.GetChInfo(c).site_no;
            // Widened: a site number from the file may be the largest int.
            if (j > 0 && static_cast<long long>(site) != static_cast<long long>(prev_site) + 1)
                break;
            group.push_back(c);
            prev_site = site;
        }
        // A window cut short by a gap is left out whole, so every output channel spans exactly n
        // sites.
        if (static_cast<int>(group.size()) == n)
            groups.push_back(group);
    }
    return Run(composed, reject_bad, groups, out);
}
