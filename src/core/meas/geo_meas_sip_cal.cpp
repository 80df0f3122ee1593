// The SIP result computation: a station's new stack blocks, weighted against the transmitted current,
// become the points of its electric channels. Every block enters a point once, through the running
// statistics each station keeps; see geo_meas_sip.h for when a point is rebuilt instead.
#include <algorithm>
#include <cmath>

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "foundation/algo.h"
#include "foundation/clog.h"
#include "foundation/ex_assert.h"
#include "processing/pub_define.h"
#include "processing/sip_ref.h"
#include "processing/sip_spect2res.h"
#include "processing/spect_algo.h"

namespace {

constexpr int kComposedHarm = 4;
constexpr int kResNum = 2; // the first result and the composed one

bool PositiveFinite(float x)
{
    return std::isfinite(x) && x > 0.0f;
}

// The statistics of a point and whether each is a phase and weighted, as SipCalResItem and
// SipCalResRelation take them.
struct StatKind {
    int type;
    bool phase;
    bool weighted;
};
constexpr StatKind kKinds[] = {
    {RES_E_AMP, false, true}, {RES_E_PH, true, true},   {RES_I_AMP, false, false}, {RES_I_PH, true, false},
    {RES_APP, false, true},   {RES_APP_PH, true, true}, {RES_CP, true, true},      {RES_FS, false, true},
};

// One block's composed element of harmonics [b, b + n) of channel ch, of u alone or of u / i; false
// when an item has not arrived or the composition leaves the block out (weight 0). Locks held.
bool ComposeAt(CSpectArray *u, CSpectArray *i, int ch_u, int ch_i, int b, int n, int blk,
               std::vector<std::vector<SpectItem>> *cols, std::vector<SpectItem> *out, SpectItem *elem)
{
    // Columns 0 .. n - 1 take the harmonics; n and n + 1 are scratch for the quotient, so that a
    // block allocates nothing once the columns have their size.
    cols->resize(size_t(n) + 2);
    std::vector<SpectItem> &su = (*cols)[size_t(n)];
    std::vector<SpectItem> &si = (*cols)[size_t(n) + 1];
    for (int h = 0; h < n; ++h) {
        const SpectItem iu = u->DoGetItemOfNoLock(ch_u, 0, b + h, blk);
        if (!iu.m_valid)
            return false;
        std::vector<SpectItem> &col = (*cols)[size_t(h)];
        if (!i) {
            col.assign(1, iu);
            continue;
        }
        const SpectItem ii = i->DoGetItemOfNoLock(ch_i, 0, b + h, blk);
        if (!ii.m_valid)
            return false;
        su.assign(1, iu);
        si.assign(1, ii);
        SipSpectDivide(su, si, &col);
    }
    SipComposeHarmItems(cols->data(), n, out);
    if (out->empty())
        return false;
    *elem = (*out)[0];
    return true;
}

} // namespace

// One point's running statistics.
struct CGeoMeasSip::SipChRun {
    struct Point {
        ResRunStat st[TYPE_CNT];
        u8 bad = 0;
        // The first finite phase of the point's quotient series: the relation takes every phase
        // unwrapped to it, as the whole series has them (its float steps depend on the turn).
        bool has_ph0 = false;
        float ph0 = 0.0f;
        float Unwrapped(float ph)
        {
            if (!std::isfinite(ph))
                return ph;
            if (!has_ph0) {
                has_ph0 = true;
                ph0 = ph;
                return ph;
            }
            return algo_phase_unwrap(ph0, ph);
        }
    };
    std::vector<Point> pts[kResNum];
    std::vector<int> taken; // stack blocks in the points, ascending
};

struct CGeoMeasSip::SipRun {
    // The station it belongs to: a station object made later at the same address is another one.
    std::weak_ptr<CGeoAcq> owner;
    const CSpectArray *u = nullptr; // the station's array or the copy kept of it (SpectOf)
    unsigned reshape_u = 0;
    const CSpectArray *ref = nullptr; // the current station's array; null for the synthetic current
    unsigned reshape_ref = 0;
    int weight_next = 0;
    int scanned = 0;    // stack blocks the last weighting pass looked at: each rated or marked
    int rated_from = 0; // where the last pass began: every block below was rated before, and taken
    std::vector<int> curr_taken; // current blocks in the points' current statistics
    int curr_scan_end = 0;       // current blocks looked at
    std::vector<int> curr_holes; // of those, the ones not complete then: a late one may still come
    SipChRun ch[MAX_CH_NUM];
    bool logged_params = false;
    bool logged_quotient = false;
    bool logged_shape = false;
};

CGeoMeasSip::SipRun &CGeoMeasSip::RunOf(CGeoAcq *acq, CSpectArray *u, CSpectArray *ref, bool synthetic)
{
    std::shared_ptr<SipRun> &run = m_run[acq];
    const unsigned reshape_u = u->DoGetReshapeCount();
    const CSpectArray *ref_id = synthetic ? nullptr : ref;
    const unsigned reshape_ref = synthetic ? 0u : ref->DoGetReshapeCount();
    const CGeoAcqPtr owner = GetGeoAcq(IndexOf(acq));
    if (!run || run->owner.lock() != owner || run->u != u || run->reshape_u != reshape_u || run->ref != ref_id ||
        run->reshape_ref != reshape_ref) {
        const bool logged = run && run->logged_params && run->owner.lock() == owner;
        run = std::make_shared<SipRun>();
        run->owner = owner;
        run->u = u;
        run->reshape_u = reshape_u;
        run->ref = ref_id;
        run->reshape_ref = reshape_ref;
        run->logged_params = logged;
    }
    return *run;
}

bool CGeoMeasSip::DoCalResult(CGeoAcq *acq)
{
    EX_ASSERT(acq != nullptr);
    const CGeoAcqPtr curr = GetGeoAcqCurr();
    if (!curr && Prm().curr_by_station != 0) {
        // The station that measures the current is not in the list: no current, no result (the
        // typed one is no measurement).
        return false;
    } else if (!curr) {
        CalResultNoRef(acq, Prm().curr_value, Prm().base_freq);
    } else if (curr.get() == acq) {
        // New current blocks can complete points of every station.
        for (int k = 0; k < GetGeoAcqCnt(); ++k) {
            const CGeoAcqPtr other = GetGeoAcq(k);
            if (other && other != curr)
                CalResultWithRef(other.get(), curr.get());
        }
    } else {
        CalResultWithRef(acq, curr.get());
    }
    return true;
}

bool CGeoMeasSip::ParamsUsable(CGeoAcq *acq, bool synthetic)
{
    if (PositiveFinite(Prm().volt_to_curr) && PositiveFinite(Prm().base_freq) &&
        (!synthetic || PositiveFinite(Prm().curr_value)))
        return true;
    std::shared_ptr<SipRun> &run = m_run[acq];
    const CGeoAcqPtr owner = GetGeoAcq(IndexOf(acq));
    if (!run || run->owner.lock() != owner) {
        run = std::make_shared<SipRun>();
        run->owner = owner;
    }
    if (!run->logged_params) {
        run->logged_params = true;
        CLOG_WARN("SIP station %d: sensor ratio %g, base frequency %g or current %g is no number above 0, "
                  "its points are left as they are",
                  IndexOf(acq), double(Prm().volt_to_curr), double(Prm().base_freq), double(Prm().curr_value));
    }
    return false;
}

void CGeoMeasSip::CalResultWithRef(CGeoAcq *acq, CGeoAcq *curr)
{
    if (!ParamsUsable(acq, false))
        return;
    const std::shared_ptr<CSpectArray> u = SpectOf(acq);
    const std::shared_ptr<CSpectArray> ref = SpectOf(curr);
    if (!u || !ref)
        return;
    RunOf(acq, u.get(), ref.get(), false);
    WeightSpect(acq, ref.get(), m_stack_type);
    CalChResults(IndexOf(acq), acq, ref.get());
}

void CGeoMeasSip::CalResultNoRef(CGeoAcq *acq, float current, float base_freq)
{
    if (!ParamsUsable(acq, true))
        return;
    const std::shared_ptr<CSpectArray> u = SpectOf(acq);
    if (!u)
        return;
    CSpectArray &spect = *u;
    spect.DoLock();
    const int harm = spect.DoGetBuffHarmNum();
    spect.DoUnlock();
    CSpectArray *ref = MakeRefSpect(MAX_CH_NUM, harm, spect.DoGetBuffCalNum(), current, sip_base_freq_index(base_freq));
    if (!ref)
        return;
    RunOf(acq, u.get(), ref, true);
    WeightSpect(acq, ref, m_stack_type);
    CalChResults(IndexOf(acq), acq, ref);
}

int CGeoMeasSip::WeightSpect(CGeoAcq *acq, CSpectArray *ref, int stack)
{
    SipRun &run = *m_run[acq];
    const std::shared_ptr<CSpectArray> u = SpectOf(acq);
    if (!u)
        return run.weight_next;
    CSpectArray *spect = u.get();
    EX_ASSERT(spect != ref);
    // Blocks stored after this count are rated by the next update: reading which blocks are rated
    // below it is then exact.
    const int used = spect->DoGetCalNumUsed();
    {
        SpectLockPair lock(spect, ref);
        if (spect->DoGetBuffFreqNum() < 1 || ref->DoGetBuffFreqNum() < 1 || ref->DoGetBuffChNum() <= SIP_CURR_CH ||
            ref->DoGetBuffHarmNum() < spect->DoGetBuffHarmNum())
            return run.weight_next;
    }
    const int start = std::min(run.weight_next, used);
    run.rated_from = start;
    const int end = SpectAlgoCohWithRef(spect, ref, SIP_CURR_CH, start);
    if (used > start)
        SpectAlgoWeight(spect, start, used - 1, stack == SIP_STACK_PLAIN ? SPECT_WEIGHT_PLAIN : SPECT_WEIGHT_COH_SP);
    run.weight_next = std::min(end, used);
    run.scanned = std::max(run.scanned, used);
    return run.weight_next;
}

float CGeoMeasSip::GetKFactor(int idx_res_ch, const SipPrmCh &rec)
{
    const ResChInfo info = m_srs.m_res.GetChInfo(idx_res_ch);
    const int ch = info.idx_dev_ch;
    EX_ASSERT(ch >= 0 && ch < MAX_CH_NUM);
    const SipPrmMeas &p = Prm();
    float mx, my, nx, ny;
    if (p.layout_type == SIP_ALL_GRADIENT) {
        mx = rec.mx[ch];
        my = rec.my[ch];
        nx = rec.nx[ch];
        ny = rec.ny[ch];
    } else {
        if (rec.use_coord != 0) {
            mx = rec.mx[ch];
            nx = rec.nx[ch];
        } else {
            mx = PubGetPolePos(p.first_pole, p.mn, info.site_no);
            nx = mx + p.mn;
        }
        my = ny = p.ay + info.vd2ab;
    }
    return algo_geo_k(p.ax, p.ay, p.bx, p.by, mx, my, nx, ny);
}

void CGeoMeasSip::CalChResults(int idx_dev, CGeoAcq *acq, CSpectArray *ref)
{
    const std::shared_ptr<CGeoAcqSip> sip = GetGeoAcqSip(idx_dev);
    if (!sip)
        return;
    SipRun &run = *m_run[acq];
    const std::shared_ptr<CSpectArray> u_share = SpectOf(acq);
    if (!u_share)
        return;
    CSpectArray *u = u_share.get();
    const SipPrmCh rec = RecordOf(idx_dev);
    const int harm = m_srs.m_res.GetHarmNum();
    const bool composed = Prm().waveform == SIP_WAVE_SPREAD_SPECTRUM && m_srs.m_res_composed.GetHarmNum() > 0;

    int used_i = 0;
    {
        SpectLockPair lock(u, ref);
        const bool fits = u->DoGetBuffHarmNum() == harm && ref->DoGetBuffHarmNum() == harm && harm > 0 &&
                          u->DoGetBuffFreqNum() >= 1 && ref->DoGetBuffFreqNum() >= 1 &&
                          ref->DoGetBuffChNum() > SIP_CURR_CH;
        if (!fits) {
            if (!run.logged_shape) {
                run.logged_shape = true;
                CLOG_WARN("SIP station %d: its spectra (%d harmonics) do not fit the result's %d harmonics",
                          idx_dev, u->DoGetBuffHarmNum(), harm);
            }
            return;
        }
        used_i = ref->DoGetCalNumUsedNoLock();
    }

    // New current blocks: every harmonic of the current channel arrived. Only the blocks not looked
    // at yet and the holes left behind are read, so an update costs the same however many it holds.
    std::vector<int> new_i;
    bool late_i = false;
    {
        ref->DoLock();
        auto full = [&](int b) {
            for (int h = 0; h < harm; ++h) {
                if (!ref->DoGetItemOfNoLock(SIP_CURR_CH, 0, h, b).m_valid)
                    return false;
            }
            return true;
        };
        std::vector<int> holes;
        for (int b : run.curr_holes) {
            if (b >= used_i || !full(b)) {
                holes.push_back(b);
                continue;
            }
            late_i = late_i || (!run.curr_taken.empty() && b < run.curr_taken.back());
            new_i.push_back(b);
        }
        for (int b = run.curr_scan_end; b < used_i; ++b) {
            if (full(b))
                new_i.push_back(b);
            else
                holes.push_back(b);
        }
        run.curr_scan_end = std::max(run.curr_scan_end, used_i);
        run.curr_holes.swap(holes);
        ref->DoUnlock();
    }
    for (int b : new_i)
        run.curr_taken.insert(std::upper_bound(run.curr_taken.begin(), run.curr_taken.end(), b), b);

    const int ch_num = std::min<int>(std::max(rec.ch_num, 0), MAX_CH_NUM);
    for (int ch = 0; ch < ch_num; ++ch) {
        if (rec.ch_type[ch] != SIP_CH_ELECTRIC)
            continue;
        const int r = m_srs.m_res.FindCh(idx_dev, ch);
        if (r < 0 || ch >= u->DoGetBuffChNum())
            continue;
        SipChRun &cr = run.ch[ch];
        // New voltage blocks: rated (weights final) and below what the weighting pass looked at, where
        // a block without a rating was marked.
        std::vector<int> new_u;
        bool late_u = false;
        {
            u->DoLock();
            const int limit = std::min(run.scanned, u->DoGetCalNumUsedNoLock());
            for (int b = run.rated_from; b < limit; ++b) {
                if (std::binary_search(cr.taken.begin(), cr.taken.end(), b))
                    continue;
                const SpectItem it = u->DoGetItemOfNoLock(ch, 0, 0, b);
                if (!it.m_valid || it.coh_sp == SPECT_COH_NOT_RATED || !(it.weight > 0.0f))
                    continue;
                late_u = late_u || (!cr.taken.empty() && b < cr.taken.back());
                new_u.push_back(b);
            }
            u->DoUnlock();
        }
        for (int b : new_u)
            cr.taken.insert(std::upper_bound(cr.taken.begin(), cr.taken.end(), b), b);
        if (new_u.empty() && new_i.empty())
            continue;
        const float k = GetKFactor(r, rec);
        const bool rebuild = late_u || late_i;
        CalChPoints(run, u, ref, 0, r, ch, k, new_u, new_i, rebuild);
        if (composed)
            CalChPoints(run, u, ref, 1, r, ch, k, new_u, new_i, rebuild);
    }
}

void CGeoMeasSip::CalChPoints(SipRun &run, CSpectArray *u, CSpectArray *i, int res_idx, int r, int ch, float k,
                              const std::vector<int> &new_u, const std::vector<int> &new_i, bool rebuild)
{
    CResultSip &res = res_idx == 0 ? m_srs.m_res : m_srs.m_res_composed;
    const int per = res_idx == 0 ? 1 : kComposedHarm;
    const int point_num = res.GetHarmNum();
    SipChRun &cr = run.ch[ch];
    std::vector<SipChRun::Point> &pts = cr.pts[res_idx];
    if (int(pts.size()) != point_num) {
        pts.assign(size_t(point_num), SipChRun::Point{});
        rebuild = true;
    }
    const float to_amps = 1.0f / Prm().volt_to_curr;
    const float to_ohms = Prm().volt_to_curr;
    const bool use_k = algo_geo_k_usable(k);

    std::vector<std::vector<SpectItem>> cols;
    std::vector<SpectItem> out;
    std::vector<float> freq(static_cast<size_t>(point_num));
    for (int p = 0; p < point_num; ++p)
        freq[size_t(p)] = res.GetFreq(0, p);

    if (rebuild) {
        for (SipChRun::Point &pt : pts)
            pt.has_ph0 = false;
    }
    SpectLockPair lock(u, i);
    // The quotients of every point at the blocks read: each serves its own point and the relation
    // of the one before.
    const std::vector<int> &blocks_u = rebuild ? cr.taken : new_u;
    const std::vector<int> &blocks_i = rebuild ? run.curr_taken : new_i;
    const size_t nb = blocks_u.size();
    std::vector<SpectItem> zs(size_t(point_num) * nb);
    std::vector<char> z_ok(size_t(point_num) * nb, 0);
    for (int p = 0; p < point_num; ++p) {
        for (size_t j = 0; j < nb; ++j) {
            SpectItem &z = zs[size_t(p) * nb + j];
            if (ComposeAt(u, i, ch, SIP_CURR_CH, p * per, per, blocks_u[j], &cols, &out, &z)) {
                z.Scale(to_ohms);
                z_ok[size_t(p) * nb + j] = 1;
            }
        }
    }
    for (int p = 0; p < point_num; ++p) {
        SipChRun::Point &pt = pts[size_t(p)];
        const bool last = p + 1 == point_num;
        const int other = last ? 0 : p + 1;
        // CP and FS relate this point to the next, the last to the first, the higher frequency first.
        const float ratio = last ? freq[size_t(p)] / freq[0] : freq[size_t(other)] / freq[size_t(p)];
        const bool relate = std::isfinite(ratio) && ratio > 1.0f;

        if (rebuild) {
            for (const StatKind &kd : kKinds)
                pt.st[kd.type].Reset(kd.phase, kd.weighted);
            pt.bad = 0;
        }
        for (int blk : blocks_i) {
            SpectItem c;
            if (!ComposeAt(i, nullptr, SIP_CURR_CH, 0, p * per, per, blk, &cols, &out, &c))
                continue;
            c.Scale(to_amps);
            pt.st[RES_I_AMP].Add(c.GetAmp(), 1.0f);
            pt.st[RES_I_PH].Add(c.GetPh(), 1.0f);
        }
        for (size_t j = 0; j < nb; ++j) {
            const int blk = blocks_u[j];
            SpectItem e;
            if (ComposeAt(u, nullptr, ch, 0, p * per, per, blk, &cols, &out, &e)) {
                if (pt.bad == 0)
                    pt.bad = e.judge;
                pt.st[RES_E_AMP].Add(e.GetAmp(), e.weight);
                pt.st[RES_E_PH].Add(e.GetPh(), e.weight);
            }
            if (!z_ok[size_t(p) * nb + j])
                continue;
            const SpectItem &z = zs[size_t(p) * nb + j];
            const float amp = z.GetAmp();
            const float ph = z.GetPh();
            if ((!std::isfinite(amp) || !std::isfinite(ph)) && !run.logged_quotient) {
                run.logged_quotient = true;
                CLOG_WARN("SIP station channel %d: a quotient over the current is not finite (a zero current "
                          "spectrum?), left out", ch);
            }
            if (use_k)
                pt.st[RES_APP].Add(k * amp, z.weight);
            pt.st[RES_APP_PH].Add(ph, z.weight);
            const float ph_z = pt.Unwrapped(ph);
            if (!relate || !z_ok[size_t(other) * nb + j])
                continue;
            const SpectItem &zo = zs[size_t(other) * nb + j];
            const float ph_zo = pts[size_t(other)].Unwrapped(zo.GetPh());
            const SpectItem &zh = last ? z : zo;
            const SpectItem &zl = last ? zo : z;
            pt.st[RES_CP].Add(last ? SipPhaseRelation(ph_zo, ph_z, ratio) : SipPhaseRelation(ph_z, ph_zo, ratio),
                              zl.weight);
            pt.st[RES_FS].Add(algo_rel_diff(zl.GetAmp(), zh.GetAmp()), zl.weight);
        }

        ResItem item;
        item.Init();
        item.bad = pt.bad;
        for (const StatKind &kd : kKinds)
            item.stat[kd.type] = pt.st[kd.type].Get();
        bool all_fit = true;
        for (const StatKind &kd : kKinds)
            all_fit = all_fit && pt.st[kd.type].Fits();
        if (!all_fit) {
            // Phases spread over pi: the whole series through the entry points.
            std::vector<SpectItem> su, sc, sz, so;
            SpectItem e;
            for (int blk : run.curr_taken) {
                if (ComposeAt(i, nullptr, SIP_CURR_CH, 0, p * per, per, blk, &cols, &out, &e)) {
                    e.Scale(to_amps);
                    sc.push_back(e);
                }
            }
            for (int blk : cr.taken) {
                if (ComposeAt(u, nullptr, ch, 0, p * per, per, blk, &cols, &out, &e))
                    su.push_back(e);
                if (ComposeAt(u, i, ch, SIP_CURR_CH, p * per, per, blk, &cols, &out, &e)) {
                    e.Scale(to_ohms);
                    sz.push_back(e);
                }
                if (ComposeAt(u, i, ch, SIP_CURR_CH, other * per, per, blk, &cols, &out, &e)) {
                    e.Scale(to_ohms);
                    so.push_back(e);
                }
            }
            SipCalResItem(k, su, sc, sz, &item);
            if (last)
                SipCalResRelation(ratio, sz, so, &item);
            else
                SipCalResRelation(ratio, so, sz, &item);
        }
        res.SetResItem(r, 0, p, item);
    }
}
