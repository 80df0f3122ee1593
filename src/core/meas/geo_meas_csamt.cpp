#include "core/meas/geo_meas_csamt.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/acq/geo_acq_csamt.h"
#include "foundation/algo.h"
#include "foundation/clog.h"
#include "foundation/ex_assert.h"
#include "processing/format_crs.h"
#include "processing/pub_define.h"
#include "processing/spect_array.h"

namespace {

// Cagniard's units: E in mV/km from volts over metres, H from the coil's volts, and the constant
// of rho = (E / H)^2 / (5 f) that these units leave.
constexpr double kMilli = 1000.0;
constexpr double kCagniard = 5.0;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kPi = 3.14159265358979323846;
// A point is computed from at most this many stack blocks valid in both channels.
constexpr int kPairsMax = 2;

bool same_coil(const char *a, const char *b)
{
    return strncmp(a, b, CSAMT_COIL_NAME_SIZE) == 0;
}

// Usable as a divisor: finite and above 0.
bool divisor_ok(double x)
{
    return std::isfinite(x) && x > 0.0;
}

struct PairIn {
    double e_amp, h_amp;
    float e_ph, h_ph;
};

// Why a pair is refused when its electric channel gave no amplitude (0, or not a number): a dead
// channel, logged once per channel and layout rather than per point.
const char kNoE[] = "|e| not above 0";

// The point from n (1 or 2) pairs into item, with a calibration that has a value (finite, its
// amplitude above 0); null when stored, else why the pairs are refused.
const char *compose_point(const PairIn *pairs, int n, double mn, double freq, float cal_amp, float cal_ph,
                          ResItem *item)
{
    if (!divisor_ok(freq))
        return "frequency not a finite number above 0";
    if (!divisor_ok(mn))
        return "MN not a finite number above 0";
    double v[kPairsMax][TYPE_CNT] = {};
    for (int j = 0; j < n; ++j) {
        const PairIn &p = pairs[j];
        if (!divisor_ok(p.h_amp))
            return "|h| not a finite number above 0";
        // E = 0 would store a resistivity of 0 and a phase of H alone as a final point.
        if (!(p.e_amp > 0.0))
            return kNoE;
        const double e = p.e_amp * kMilli / (mn / kMilli);
        const double h = p.h_amp * kMilli / cal_amp;
        const double ratio = e / h;
        v[j][RES_E_AMP] = p.e_amp;
        v[j][RES_E_PH] = p.e_ph;
        v[j][RES_H_AMP] = p.h_amp;
        v[j][RES_H_PH] = p.h_ph;
        v[j][RES_APP] = ratio * ratio / (kCagniard * freq);
        v[j][RES_APP_PH] = algo_phase_diff(p.e_ph, algo_phase_diff(p.h_ph, cal_ph));
        // Stored as floats: a value beyond them would turn the plots and the file into nonsense.
        for (int t = RES_E_AMP; t <= RES_H_PH; ++t) {
            if (!std::isfinite(v[j][t]) || std::fabs(v[j][t]) > double(FLT_MAX))
                return "a value not finite";
        }
    }
    for (int t = RES_E_AMP; t <= RES_H_PH; ++t) {
        StatValue &s = item->stat[t];
        s.count = n;
        const float x0 = static_cast<float>(v[0][t]);
        if (n == 1) {
            s.value = x0;
            continue;
        }
        const bool phase = t == RES_E_PH || t == RES_APP_PH || t == RES_H_PH;
        if (phase) {
            s.value = algo_phase_mean2(x0, static_cast<float>(v[1][t]));
            s.err = std::fabs(algo_phase_diff(x0, s.value));
        } else {
            const double mean = (v[0][t] + v[1][t]) * 0.5;
            s.value = static_cast<float>(mean);
            s.err = static_cast<float>(std::fabs(v[0][t] - mean));
        }
        s.err2 = static_cast<float>(s.err / kSqrt2);
    }
    return nullptr;
}

// The first magnetic channel carrying coil among the layouts (null for a station of another method).
bool find_h_ch(const std::vector<const CsamtPrmCh *> &layouts, const char *coil, int *dev, int *ch)
{
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (!layouts[i])
            continue;
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (layouts[i]->ch_type[c] == CSAMT_CH_H && same_coil(layouts[i]->coil_name[c], coil)) {
                *dev = static_cast<int>(i);
                *ch = c;
                return true;
            }
        }
    }
    return false;
}

} // namespace

// One computation pass. Layouts and result records are read once; a channel's spectra are copied
// under one hold of its array's lock when a point first needs them, after the array's shape is
// checked against the result's, so that every index read lies inside the copy.
struct CGeoMeasCsamt::Pass {
    struct Copy {
        bool read = false;
        int cal = 0;
        std::vector<SpectItem> items; // (freq x harm_num + harm) x cal + block
    };
    struct Rec {
        int dev = -1;
        int ch = 0;
        float mn = 0.0f;
        std::string name;
    };

    explicit Pass(CGeoMeasCsamt *m) : meas(m)
    {
        freq_num = m->m_res_csamt.GetFreqNum();
        harm_num = m->m_res_csamt.GetHarmNum();
        ch_num = m->m_res_csamt.GetChNum();
        const int n = m->GetGeoAcqCnt();
        acqs.resize(size_t(n));
        sent.resize(size_t(n));
        layouts.resize(size_t(n), nullptr);
        skipped.assign(size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            acqs[size_t(i)] = m->GetGeoAcqCsamt(i);
            if (acqs[size_t(i)]) {
                sent[size_t(i)] = acqs[size_t(i)]->GetPrmChSent();
                layouts[size_t(i)] = &sent[size_t(i)];
            }
        }
        // A result laid out by another hand than InitResult gets fresh marks.
        const size_t items = size_t(ch_num) * size_t(freq_num) * size_t(harm_num);
        if (m->m_refused.size() != items)
            m->m_refused.assign(items, 0);
    }
    // The result is laid out for the applied block: its frequencies are the block's.
    bool Usable() const
    {
        return freq_num == meas->GetFreqNum() && harm_num == meas->GetHarmNum() && freq_num > 0 && harm_num > 0;
    }
    const CsamtPrmCh *Layout(int dev) const
    {
        return dev >= 0 && size_t(dev) < layouts.size() ? layouts[size_t(dev)] : nullptr;
    }
    const Rec &RecOf(int k)
    {
        if (recs.empty()) {
            recs.resize(size_t(ch_num));
            for (int i = 0; i < ch_num; ++i) {
                const ResChInfo info = meas->m_res_csamt.GetChInfo(i);
                recs[size_t(i)] = {info.idx_dev, info.idx_dev_ch, info.mn, info.name};
            }
        }
        return recs[size_t(k)];
    }
    // The channel's spectra; null when the station's array has another shape (the station is
    // then left for the rest of the pass).
    const Copy *Spectra(int dev, int ch)
    {
        if (skipped[size_t(dev)])
            return nullptr;
        if (copies.empty())
            copies.resize(acqs.size() * MAX_CH_NUM);
        Copy &c = copies[size_t(dev) * MAX_CH_NUM + size_t(ch)];
        if (c.read)
            return &c;
        CSpectArray &a = acqs[size_t(dev)]->GetSpectArray();
        a.DoLock();
        const bool shape = a.DoGetBuffChNum() == MAX_CH_NUM && a.DoGetBuffFreqNum() == freq_num &&
                           a.DoGetBuffHarmNum() == harm_num;
        if (shape) {
            c.cal = a.DoGetCalNumUsedNoLock();
            c.items.resize(size_t(freq_num) * size_t(harm_num) * size_t(c.cal));
            size_t i = 0;
            for (int f = 0; f < freq_num; ++f)
                for (int h = 0; h < harm_num; ++h)
                    for (int k = 0; k < c.cal; ++k)
                        c.items[i++] = a.DoGetItemOfNoLock(ch, f, h, k);
        }
        a.DoUnlock();
        if (!shape) {
            skipped[size_t(dev)] = 1;
            return nullptr;
        }
        c.read = true;
        return &c;
    }
    // The result items of channel k as they are now (freq x harm_num + harm), every item of the
    // pass's shape present (reset ones where the result has none).
    std::vector<ResItem> &ChItems(int k)
    {
        meas->m_res_csamt.GetChItems(k, &items);
        const size_t n = size_t(freq_num) * size_t(harm_num);
        if (items.size() != n) {
            ResItem reset;
            reset.Init();
            items.assign(n, reset);
        }
        return items;
    }
    const SpectItem &Item(const Copy &c, int f, int h, int k) const
    {
        return c.items[(size_t(f) * size_t(harm_num) + size_t(h)) * size_t(c.cal) + size_t(k)];
    }

    CGeoMeasCsamt *meas;
    int freq_num = 0;
    int harm_num = 0;
    int ch_num = 0;
    std::vector<std::shared_ptr<CGeoAcqCsamt>> acqs;
    std::vector<CsamtPrmCh> sent;
    std::vector<const CsamtPrmCh *> layouts;
    std::vector<uint8_t> skipped;
    std::vector<Copy> copies;
    std::vector<Rec> recs;
    // ChItems' buffer, reused channel after channel.
    std::vector<ResItem> items;
};

CGeoMeasCsamt::CGeoMeasCsamt() : m_mgr_clx(new CItemFileClx)
{
    CsamtPubInitPrmMeas(&m_param_meas);
    m_param_meas_edit = m_param_meas;
    m_res = &m_res_csamt;
}

CGeoMeasCsamt::~CGeoMeasCsamt() = default;

float CGeoMeasCsamt::GetPolePos(int n)
{
    return PubGetPolePos(m_param_meas.first_pole, m_param_meas.mn, n);
}

void CGeoMeasCsamt::GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    const CGeoAcqPtr acq = GetGeoAcq(idx_dev);
    info->name = acq->GetDev() != nullptr ? acq->GetDev()->m_name : acq->GetChInfo(idx_dev_ch).name;
    info->idx_dev = idx_dev;
    info->idx_dev_ch = idx_dev_ch;
    info->site_no = GetChSiteNo(idx_dev, idx_dev_ch);
    info->mn = GetDistMN();
    info->m_pos = GetPolePos(info->site_no);
    info->vd2ab = m_param_meas.line_dist;
    info->ch_type = GetChType(idx_dev, idx_dev_ch);
}

QString CGeoMeasCsamt::GetProgressText(int idx_ch)
{
    return QStringLiteral("%1/%2").arg(m_res_csamt.GetValidFreqNum(idx_ch)).arg(GetFreqNum());
}

void CGeoMeasCsamt::LoadParamFromGeoAcq()
{
    std::shared_ptr<CGeoAcqCsamt> csamt;
    std::string key, value;
    for (int i = 0; i < GetGeoAcqCnt() && !csamt; ++i) {
        csamt = GetGeoAcqCsamt(i);
        if (csamt && csamt->GetReplyRefused(&key, &value))
            csamt.reset();
    }
    if (!csamt)
        return;
    m_param_meas = csamt->GetParamMeas();
    m_param_meas_edit = m_param_meas;
    RecalAllResults();
}

bool CGeoMeasCsamt::DoCalResult(CGeoAcq *acq)
{
    const int dev = IndexOf(acq);
    if (dev < 0)
        return false;
    Pass pass(this);
    const CsamtPrmCh *own = pass.Layout(dev);
    if (!own || !pass.Usable())
        return false;
    bool stored = false;
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        if (own->ch_type[c] != CSAMT_CH_E)
            continue;
        // A layout that a reply changed after the result was laid out may name a channel it lacks.
        const int k = m_res_csamt.FindCh(dev, c);
        int dev_h = -1, ch_h = -1;
        if (k >= 0 && find_h_ch(pass.layouts, own->cal_coil_name[c], &dev_h, &ch_h))
            stored = CalChannel(pass, k, dev, c, dev_h, ch_h) || stored;
    }
    // This station's coils serve electric channels of other stations too.
    for (int p = 0; p < MAX_CH_NUM; ++p) {
        if (own->ch_type[p] != CSAMT_CH_H)
            continue;
        for (int k = 0; k < pass.ch_num; ++k) {
            const Pass::Rec &rec = pass.RecOf(k);
            const CsamtPrmCh *e = pass.Layout(rec.dev);
            if (e && rec.ch >= 0 && rec.ch < MAX_CH_NUM && same_coil(e->cal_coil_name[rec.ch], own->coil_name[p]))
                stored = CalChannel(pass, k, rec.dev, rec.ch, dev, p) || stored;
        }
    }
    if (stored && !m_all_ok_sent && AllSettled(pass)) {
        m_all_ok_sent = true;
        emit resAllCalOk();
    }
    return stored;
}

void CGeoMeasCsamt::DoAfterInitResult()
{
    m_refused.assign(size_t(m_res_csamt.GetChNum()) * size_t(m_res_csamt.GetFreqNum()) *
                         size_t(m_res_csamt.GetHarmNum()),
                     0);
    m_all_ok_sent = false;
    m_cal_none_logged.clear();
    m_e_none_logged.clear();
}

bool CGeoMeasCsamt::CalChannel(Pass &pass, int k, int dev_e, int ch_e, int dev_h, int ch_h)
{
    bool stored = false;
    // The channel's points in one read: a station's coil serves every channel of the line, and
    // a lock per point would cost more than the points left to compute.
    std::vector<ResItem> &items = pass.ChItems(k);
    for (int f = 0; f < pass.freq_num; ++f) {
        for (int h = 0; h < pass.harm_num; ++h) {
            // Final points cost this one test and nothing more.
            const ResItem &item = items[size_t(f) * size_t(pass.harm_num) + size_t(h)];
            if (CCsamtRes::IsItemValid(item))
                continue;
            if (pass.skipped[size_t(dev_e)] || pass.skipped[size_t(dev_h)])
                return stored;
            stored = CalPoint(pass, k, f, h, dev_e, ch_e, dev_h, ch_h, item) || stored;
        }
    }
    return stored;
}

bool CGeoMeasCsamt::CalPoint(Pass &pass, int k, int f, int h, int dev_e, int ch_e, int dev_h, int ch_h, ResItem item)
{
    const Pass::Copy *e = pass.Spectra(dev_e, ch_e);
    const Pass::Copy *m = e ? pass.Spectra(dev_h, ch_h) : nullptr;
    if (!e || !m)
        return false;
    // Pairs of one stack block: items of different blocks are different time windows.
    PairIn pairs[kPairsMax];
    int n = 0;
    const int blocks = std::min(e->cal, m->cal);
    for (int b = 0; b < blocks && n < kPairsMax; ++b) {
        const SpectItem &ie = pass.Item(*e, f, h, b);
        const SpectItem &ih = pass.Item(*m, f, h, b);
        if (!ie.m_valid || !ih.m_valid)
            continue;
        pairs[n++] = {complex_abs(&ie.cpx), complex_abs(&ih.cpx), ie.GetPh(), ih.GetPh()};
    }
    if (n == 0)
        return false;
    const float freq = CsamtPubGetHarmFreq(&m_param_meas, f, h);
    float cal_amp = 1.0f, cal_ph = 0.0f;
    const Pass::Rec &rec = pass.RecOf(k);
    uint8_t &mark = m_refused[size_t(m_res_csamt.GetIndexOf(k, f, h))];
    // A point whose coil calibration has no value is not computed: the raw coil voltage would give a
    // resistivity far off, stored as final. The calibration logs it, once per coil.
    if (divisor_ok(freq) && !CalValue(pass.layouts[size_t(dev_h)]->coil_name[ch_h], freq, &cal_amp, &cal_ph)) {
        mark = 1;
        return false;
    }
    const char *why = compose_point(pairs, n, rec.mn, freq, cal_amp, cal_ph, &item);
    if (why) {
        if (why == kNoE) {
            if (m_e_none_logged.insert(k).second)
                CLOG_WARN("CSAMT: channel %s_%d has no electric amplitude at %g Hz (entry %d harmonic %d): its points "
                          "without one are not computed",
                          rec.name.c_str(), ch_e + 1, double(freq), f, h);
        } else if (!mark) {
            CLOG_WARN("CSAMT point of %s_%d, entry %d harmonic %d (%g Hz), refused: %s", rec.name.c_str(), ch_e + 1,
                      f, h, double(freq), why);
        }
        mark = 1;
        return false;
    }
    m_res_csamt.SetResItem(k, f, h, item);
    return true;
}

bool CGeoMeasCsamt::AllSettled(Pass &pass)
{
    for (int k = 0; k < pass.ch_num; ++k) {
        const Pass::Rec &rec = pass.RecOf(k);
        const CsamtPrmCh *e = pass.Layout(rec.dev);
        int dev_h = -1, ch_h = -1;
        // Nothing can compute a channel whose station or coil is gone.
        if (!e || rec.ch < 0 || rec.ch >= MAX_CH_NUM || !find_h_ch(pass.layouts, e->cal_coil_name[rec.ch], &dev_h, &ch_h))
            continue;
        const std::vector<ResItem> &items = pass.ChItems(k);
        for (int f = 0; f < pass.freq_num; ++f) {
            for (int h = 0; h < pass.harm_num; ++h) {
                if (CCsamtRes::IsItemValid(items[size_t(f) * size_t(pass.harm_num) + size_t(h)]) ||
                    !CsamtPubIsHarmValid(&m_param_meas, f, h) || m_refused[size_t(m_res_csamt.GetIndexOf(k, f, h))])
                    continue;
                return false;
            }
        }
    }
    return true;
}

bool CGeoMeasCsamt::CalValue(const char *coil, float freq, float *amp, float *phase)
{
    *amp = 1.0f;
    *phase = 0.0f;
    char name[CSAMT_COIL_NAME_SIZE];
    memcpy(name, coil, sizeof name);
    name[CSAMT_COIL_NAME_SIZE - 1] = '\0';
    auto *clx = qobject_cast<CItemFileClx *>(m_mgr_clx.DoFindByBaseName(QString::fromUtf8(name)));
    // A coil without a calibration file: its raw voltage, as measured.
    if (!clx)
        return true;
    const char *why = nullptr;
    std::complex<double> v;
    if (!clx->IsCoil()) {
        // Scaled as a box's, a coil's response would be off by its HNOM.
        why = "its HNOM is no coil's (0 or below, or not a number)";
    } else if (!clx->DoGetCalValue(0, -1, freq, &v)) {
        why = "the file gives none";
    } else {
        const std::complex<double> c = v * clx->GetScale();
        const float a = static_cast<float>(std::abs(c));
        double ph = std::arg(c);
        if (ph <= -kPi)
            ph += 2.0 * kPi;
        if (divisor_ok(a) && std::isfinite(ph)) {
            *amp = a;
            *phase = static_cast<float>(ph);
            return true;
        }
        why = "its value is not finite or its modulus not above 0";
    }
    if (m_cal_none_logged.insert(name).second) {
        CLOG_WARN("CSAMT: the calibration of coil %s has no value at %g Hz (%s): its points without one are not "
                  "computed",
                  name, double(freq), why);
    }
    return false;
}

bool CGeoMeasCsamt::FindHCh(const char *coil, int *idx_dev_h, int *idx_ch_h) const
{
    std::vector<CsamtPrmCh> sent(static_cast<size_t>(GetGeoAcqCnt()));
    std::vector<const CsamtPrmCh *> layouts(sent.size(), nullptr);
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        if (const auto acq = GetGeoAcqCsamt(i)) {
            sent[size_t(i)] = acq->GetPrmChSent();
            layouts[size_t(i)] = &sent[size_t(i)];
        }
    }
    return find_h_ch(layouts, coil, idx_dev_h, idx_ch_h);
}

bool CGeoMeasCsamt::GetHCal(int idx_freq, int idx_harm, CGeoAcqCsamt *acq_h, int idx_ch_dev_h, float *amp,
                            float *phase)
{
    EX_ASSERT(idx_ch_dev_h < MAX_CH_NUM && idx_ch_dev_h > -1);
    EX_ASSERT(acq_h != NULL);
    const CsamtPrmCh sent = acq_h->GetPrmChSent();
    return CalValue(sent.coil_name[idx_ch_dev_h], CsamtPubGetHarmFreq(&m_param_meas, idx_freq, idx_harm), amp, phase);
}

bool CGeoMeasCsamt::CalCsamtPoint(int idx_freq, int idx_harm, CGeoAcqCsamt *acq_e, int idx_ch_e, CGeoAcqCsamt *acq_h,
                                  int idx_ch_h)
{
    Pass pass(this);
    const int dev_e = IndexOf(acq_e);
    const int dev_h = IndexOf(acq_h);
    if (!pass.Usable() || dev_e < 0 || dev_h < 0 || !pass.Layout(dev_e) || !pass.Layout(dev_h) || idx_ch_e < 0 ||
        idx_ch_e >= MAX_CH_NUM || idx_ch_h < 0 || idx_ch_h >= MAX_CH_NUM || idx_freq < 0 ||
        idx_freq >= pass.freq_num || idx_harm < 0 || idx_harm >= pass.harm_num)
        return false;
    const int k = m_res_csamt.FindCh(dev_e, idx_ch_e);
    if (k < 0)
        return false;
    return CalPoint(pass, k, idx_freq, idx_harm, dev_e, idx_ch_e, dev_h, idx_ch_h,
                    m_res_csamt.GetResItem(k, idx_freq, idx_harm));
}

void CGeoMeasCsamt::ApplyParamMeas()
{
    m_param_meas = m_param_meas_edit;
}

void CGeoMeasCsamt::KeepBeforeStart()
{
    m_before_start = BeforeStart();
    m_before_start.kept = true;
    m_before_start.meas = m_param_meas;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        if (const std::shared_ptr<CGeoAcqCsamt> acq = GetGeoAcqCsamt(i))
            m_before_start.sent.emplace_back(acq, acq->GetParamMeas(), acq->GetPrmChSent());
    }
}

void CGeoMeasCsamt::GiveBackBeforeStart()
{
    if (!m_before_start.kept)
        return;
    m_param_meas = m_before_start.meas;
    for (const auto &s : m_before_start.sent) {
        if (const std::shared_ptr<CGeoAcqCsamt> acq = std::get<0>(s).lock())
            acq->GiveBackSent(std::get<1>(s), std::get<2>(s));
    }
    m_before_start = BeforeStart();
}

int CGeoMeasCsamt::GetFreqNum()
{
    const int n = m_param_meas.freq_table.freq_num;
    return n < 0 ? 0 : (n > CSAMT_MAX_FREQ_NUM ? CSAMT_MAX_FREQ_NUM : n);
}

int CGeoMeasCsamt::GetHarmNum()
{
    return m_param_meas.harm_num > 0 ? m_param_meas.harm_num : 0;
}

float CGeoMeasCsamt::GetFreq(int idx_freq, int idx_harm)
{
    EX_ASSERT(idx_freq < m_param_meas.freq_table.freq_num);
    if (idx_freq < 0)
        return 0.0f;
    return CsamtPubGetHarmFreq(&m_param_meas, idx_freq, idx_harm);
}

int CGeoMeasCsamt::GetChType(int idx_dev, int idx_dev_ch)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    EX_ASSERT(idx_dev_ch < MAX_CH_NUM);
    const auto acq = GetGeoAcqCsamt(idx_dev);
    return acq && idx_dev_ch >= 0 ? acq->GetPrmChSent().ch_type[idx_dev_ch] : 0;
}

int CGeoMeasCsamt::GetChSiteNo(int idx_dev, int idx_dev_ch)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    EX_ASSERT(idx_dev_ch < MAX_CH_NUM);
    const auto acq = GetGeoAcqCsamt(idx_dev);
    // Kept as the unsigned 16-bit number it travels as.
    return acq && idx_dev_ch >= 0 ? int(uint16_t(acq->GetPrmChSent().site_no[idx_dev_ch])) : 0;
}

std::shared_ptr<CGeoAcqCsamt> CGeoMeasCsamt::GetGeoAcqCsamt(int i) const
{
    return std::dynamic_pointer_cast<CGeoAcqCsamt>(GetGeoAcq(i));
}

bool CGeoMeasCsamt::HasClx(const QString &coil) const
{
    return m_mgr_clx.DoFindByBaseName(coil) != nullptr;
}

bool CGeoMeasCsamt::HasCoilName(const QString &coil) const
{
    const QByteArray name = coil.toUtf8();
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const auto acq = GetGeoAcqCsamt(i);
        if (!acq)
            continue;
        const CsamtPrmCh ch = acq->GetPrmCh();
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (ch.ch_type[c] == CSAMT_CH_H && strncmp(ch.coil_name[c], name.constData(), CSAMT_COIL_NAME_SIZE) == 0 &&
                name.size() < CSAMT_COIL_NAME_SIZE)
                return true;
        }
    }
    return false;
}

void CGeoMeasCsamt::RenumberECh()
{
    int next = 0;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const auto acq = GetGeoAcqCsamt(i);
        if (!acq)
            continue;
        CsamtPrmCh ch = acq->GetPrmCh();
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (ch.ch_type[c] == CSAMT_CH_E)
                ch.site_no[c] = int16_t(next++);
        }
        acq->SetPrmCh(ch);
    }
}

void CGeoMeasCsamt::AssignCalCoils()
{
    std::vector<std::pair<std::shared_ptr<CGeoAcqCsamt>, CsamtPrmCh>> layouts;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        if (const auto acq = GetGeoAcqCsamt(i))
            layouts.emplace_back(acq, acq->GetPrmCh());
    }
    char current[CSAMT_COIL_NAME_SIZE] = "";
    bool found = false;
    for (const auto &l : layouts) {
        for (int c = 0; c < MAX_CH_NUM && !found; ++c) {
            if (l.second.ch_type[c] == CSAMT_CH_E && l.second.cal_coil_name[c][0] != '\0') {
                memcpy(current, l.second.cal_coil_name[c], CSAMT_COIL_NAME_SIZE);
                current[CSAMT_COIL_NAME_SIZE - 1] = '\0';
                found = true;
            }
        }
    }
    char next[CSAMT_COIL_NAME_SIZE];
    memcpy(next, current, sizeof(next));
    found = false;
    for (const auto &l : layouts) {
        for (int c = 0; c < MAX_CH_NUM && !found; ++c) {
            if (l.second.ch_type[c] == CSAMT_CH_H &&
                strncmp(l.second.coil_name[c], current, CSAMT_COIL_NAME_SIZE) != 0) {
                memcpy(next, l.second.coil_name[c], CSAMT_COIL_NAME_SIZE);
                next[CSAMT_COIL_NAME_SIZE - 1] = '\0';
                found = true;
            }
        }
    }
    for (auto &l : layouts) {
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (l.second.ch_type[c] == CSAMT_CH_E)
                memcpy(l.second.cal_coil_name[c], next, CSAMT_COIL_NAME_SIZE);
        }
        l.first->SetPrmCh(l.second);
    }
}

void CGeoMeasCsamt::RecalAllResults()
{
    InitResult();
    bool stored = false;
    for (int i = 0; i < GetGeoAcqCnt(); ++i)
        stored = DoCalResult(GetGeoAcq(i).get()) || stored;
    if (stored)
        emit resultUpdated();
}

bool CGeoMeasCsamt::SaveResToFile(FILE *f)
{
    std::vector<CsamtPrmCh> sent;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const auto acq = GetGeoAcqCsamt(i);
        CsamtPrmCh ch;
        CsamtPubInitPrmCh(&ch);
        sent.push_back(acq ? acq->GetPrmChSent() : ch);
    }
    std::vector<const CsamtPrmCh *> chs;
    for (const CsamtPrmCh &ch : sent)
        chs.push_back(&ch);
    return FormatCrsWrite(f, &m_res_csamt, &m_param_meas, chs);
}
