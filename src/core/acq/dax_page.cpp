#include "core/acq/dax_page.h"

#include <climits>
#include <cmath>
#include <memory>

#include <QCoreApplication>

#include "core/acq/geo_acq.h"
#include "core/acq/geo_acq_sip.h"
#include "core/acq/page_check.h"
#include "core/acq/sip_page.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"
#include "core/text_forms.h"
#include "foundation/algo.h"

namespace {

void TakeRecords(CGeoMeasSip *meas, QVector<SipPrmCh> *recs)
{
    recs->clear();
    for (int i = 0; i < meas->GetGeoAcqCnt(); ++i) {
        const std::shared_ptr<CGeoAcqSip> acq = meas->GetGeoAcqSip(i);
        SipPrmCh rec{};
        if (acq)
            rec = acq->GetParamDev();
        else
            SipPubInitPrmCh(&rec);
        recs->append(rec);
    }
}

QString StationName(CGeoMeasSip *meas, int i)
{
    if (i >= meas->GetGeoAcqCnt())
        return QString();
    const CGeoAcqPtr acq = meas->GetGeoAcq(i);
    const CDevPtr dev = acq ? acq->GetDev() : nullptr;
    return dev ? QString::fromStdString(dev->m_name) : QString();
}

QString Tr(const char *text)
{
    return QCoreApplication::translate("WdtDaxParam", text);
}

// The measuring point as the page shows it: the shortest text from six digits on that stores the
// block's first electrode again (point - 2 MN); the sum's own digits where none does (the save then
// keeps the block's first electrode for this very text).
QString PointText(float first_pole, float mn)
{
    const float point = first_pole + 2.0f * mn;
    for (int digits = 6; digits <= 9; ++digits) {
        const QString text = QString::number(static_cast<double>(point), 'g', digits);
        float back = 0.0f;
        if (TextToFloat(text, &back) && back - 2.0f * mn == first_pole)
            return text;
    }
    return FloatToText(point);
}

// Whether every electrode the single-station layout places around a point (SipPrmChInitSingle: M
// and N of each channel, from two spacings before the point on) is a float: the station's record
// holds them all, and its results are computed with those of the measuring channels.
bool ElectrodesFit(float point, float mn)
{
    SipPrmCh rec{};
    SipPrmChInitSingle(false, point, mn, &rec);
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        if (!std::isfinite(rec.mx[c]) || !std::isfinite(rec.nx[c]))
            return false;
    }
    return true;
}

// The first electrode a point and spacing store (point - 2 MN) when the page shows that very point
// for it again and the layout around it fits (ElectrodesFit); false when the sum is past a float or
// too coarse for the point (a spacing of 1e8 m holds no point at -3 m), or an electrode of the
// layout is past a float.
bool PointStores(float point, float mn, float *first)
{
    const float f = point - 2.0f * mn;
    float back = 0.0f;
    if (!std::isfinite(f) || !TextToFloat(PointText(f, mn), &back) || back != point || !ElectrodesFit(point, mn))
        return false;
    *first = f;
    return true;
}

// The refusal of a point the block cannot hold with that spacing.
QString PointRefused(const QString &point)
{
    return PageValueRefused(PageFieldName(Tr("首电极坐标(m):")), point);
}

} // namespace

DaxPageValues DaxPageLoad(CGeoMeasSip *meas, QVector<SipPrmCh> *recs)
{
    const SipPrmMeas &prm = *meas->GetParamMeasSip();
    const SipPageValues s = SipPageLoadValues(prm);
    DaxPageValues v;
    v.ax = s.ax;
    v.bx = s.bx;
    v.ay = FloatToText(prm.ay);
    v.by = FloatToText(prm.by);
    v.proj_name = s.proj_name;
    v.line_no = s.line_no;
    v.wave_idx = s.wave_idx;
    v.wave_held = s.wave_held;
    v.base_freq_idx = s.base_freq_idx;
    v.file_name = s.file_name;
    v.mn = s.mn;
    v.point = PointText(prm.first_pole, prm.mn);
    v.curr_value = s.curr_value;
    TakeRecords(meas, recs);
    if (!recs->isEmpty()) {
        const SipPrmCh &r = recs->first();
        v.has_station = true;
        v.dist_ab = FloatToText(r.vd2ab);
        v.ch_mode = r.ch_type[DAX_SECOND_CH] == SIP_CH_ELECTRIC ? DAX_CH_DUAL : DAX_CH_SINGLE;
    }
    return v;
}

bool DaxPageSave(CGeoMeasSip *meas, const DaxPageValues &v, QVector<SipPrmCh> *recs)
{
    const int n = meas->GetGeoAcqCnt();
    if (recs->size() != n)
        TakeRecords(meas, recs);
    SipPrmMeas *prm = meas->GetParamMeasSip();
    const QVector<float> freqs = SipBaseFreqList();
    const float f = freqs.value(v.base_freq_idx, freqs.value(SIP_BASE_FREQ_START));
    const int64_t start = SipPageStartTime(meas->GetMaxGpsTime(), n, f);

    SipPageValues s;
    s.layout_type = SIP_MID_GRADIENT;
    s.ax = v.ax;
    s.bx = v.bx;
    s.proj_name = v.proj_name;
    s.line_no = v.line_no;
    s.wave_idx = v.wave_idx;
    s.wave_held = v.wave_held;
    s.base_freq_idx = v.base_freq_idx;
    s.file_name = v.file_name;
    s.mn = v.mn;
    s.curr_by_station = false;
    s.ui_ratio_idx = SIP_UI_RATIO_START;
    s.curr_station = StationName(meas, 0);
    s.curr_value = v.curr_value;
    // A and B of a single point are set on the line by hand; their distances off it stay as loaded,
    // but for a station's refused reply, whose block holds the centre's: then they are the page's,
    // a text that is no number keeping the block's (the start refuses it by name).
    float ay = prm->ay;
    float by = prm->by;
    if (v.off_line_open) {
        float typed_off = 0.0f;
        if (TextToFloat(v.ay, &typed_off))
            ay = typed_off;
        if (TextToFloat(v.by, &typed_off))
            by = typed_off;
    }
    // A point, spacing or distance typed as no number keeps what the block and records hold.
    const float held_first = prm->first_pole;
    const float held_mn = prm->mn;
    float point = held_first + 2.0f * held_mn;
    SipPageStoreValues(s, v.dist_ab, prm);
    prm->ay = ay;
    prm->by = by;
    // A start time past the instruments' seconds keeps the block's: the start refuses it.
    if (StartTimeFits(start))
        prm->start_time = int32_t(start);
    const float mn = prm->mn;
    float typed = 0.0f;
    if (TextToFloat(v.point, &typed))
        point = typed;
    // The point is the first electrode and two spacings, a sum coarser than the first electrode
    // where it reaches a larger power of two: the point as the block shows it, with the spacing
    // held, keeps the block's own first electrode rather than the sum's, so that a save of the page
    // as loaded moves nothing.
    const bool as_shown = mn == held_mn && v.point == PointText(held_first, held_mn);
    float first = held_first;
    const bool stored = as_shown ? ElectrodesFit(point, mn) : PointStores(point, mn, &first);
    if (!stored) {
        // The pair does not fit the block: it keeps its spacing and first electrode, and the
        // records stay around the point it holds.
        prm->mn = held_mn;
        first = held_first;
        point = held_first + 2.0f * held_mn;
    }
    prm->first_pole = first;
    const float rec_mn = prm->mn;
    // A block whose own pair places an electrode past a float leaves the records' electrodes as
    // they are rather than write that into them.
    const bool place = ElectrodesFit(point, rec_mn);

    float dist_ab = 0.0f;
    const bool dist_typed = TextToFloat(v.dist_ab, &dist_ab);
    for (SipPrmCh &r : *recs) {
        if (dist_typed)
            r.vd2ab = dist_ab;
        if (place)
            SipPrmChInitSingle(v.ch_mode != DAX_CH_DUAL, point, rec_mn, &r);
    }
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<CGeoAcqSip> acq = meas->GetGeoAcqSip(i);
        if (!acq)
            continue;
        acq->CopyParamMeas(*prm);
        acq->SetParamDevDax((*recs)[i]);
        DaxPageSetCommChannels(acq.get(), v.ch_mode);
    }
    return stored;
}

void DaxPageSetCommChannels(CGeoAcq *acq, int ch_mode)
{
    AcqCommPrm c = acq->GetCommPrm();
    c.gr_mode = 1;
    for (int i = 0; i < GEO_ACQ_CH_NUM; ++i)
        c.ch_sel[i] = (i == DAX_MEAS_CH || (i == DAX_SECOND_CH && ch_mode == DAX_CH_DUAL)) ? 1 : 0;
    c.ch_sel_present = 1;
    acq->SetCommPrm(c);
}

QString DaxPageFileName(const QString &proj, const QString &line, float base_freq, float point)
{
    // The mid-gradient form names its first electrode's position: here the measuring point.
    return SipPageFileName(proj, line, base_freq, SIP_MID_GRADIENT, point, 0.0f);
}

QString DaxPageStepPoint(const QString &point, const QString &mn, int step, QString *next)
{
    const QString refused = PageCheckFields({
        {Tr("首电极坐标(m):"), point},
        {Tr("电极距(m):"), mn, true},
    });
    if (!refused.isEmpty())
        return refused;
    float p = 0.0f, d = 0.0f;
    TextToFloat(point, &p);
    TextToFloat(mn, &d);
    const float stepped = p + float(step) * d;
    // A point at the float's end steps past any number.
    if (!std::isfinite(stepped))
        return PageCheckFields({{Tr("首电极坐标(m):"), FloatToText(stepped)}});
    float first = 0.0f;
    if (!PointStores(stepped, d, &first))
        return PointRefused(FloatToText(stepped));
    *next = FloatToText(stepped);
    return QString();
}

QString DaxPageCheckValues(const DaxPageValues &v, CGeoMeasSip *meas, bool for_ip)
{
    // The names against the block they are saved into: one its field still reads as goes back as its
    // bytes; without a measurement, against a fresh block's.
    SipPrmMeas fresh;
    SipPubInitPrmMeas(&fresh);
    const SipPrmMeas &names = meas ? *meas->GetParamMeasSip() : fresh;
    const QString refused = PageCheckFields({
        PageNameField(Tr("工区:"), v.proj_name, names.project_name, sizeof names.project_name),
        PageIntField(Tr("测线:"), v.line_no, INT_MIN, INT_MAX),
        {Tr("电流大小(A):"), v.curr_value, true},
        {Tr("Ax(m):"), v.ax},
        {Tr("Bx(m):"), v.bx},
        {Tr("电极距(m):"), v.mn, true},
        {Tr("首电极坐标(m):"), v.point},
        {Tr("A点垂距(m):"), v.dist_ab},
        PageNameField(Tr("文件名:"), v.file_name, names.file_name, sizeof names.file_name),
    });
    if (!refused.isEmpty())
        return refused;
    // The distances off the line go out as typed only while the page takes them (DaxPageSave).
    if (v.off_line_open) {
        const QString off = PageCheckFields({{Tr("Ay(m):"), v.ay}, {Tr("By(m):"), v.by}});
        if (!off.isEmpty())
            return off;
    }
    // A current so small that a voltage over it is past a float gives no apparent resistivity.
    if (for_ip && !SipPageCurrentDivides(TextFloatValue(v.curr_value), v.wave_idx, v.base_freq_idx, SIP_UI_RATIO_START,
                               v.wave_held))
        return PageValueRefused(PageFieldName(Tr("电流大小(A):")), v.curr_value);
    if (!meas)
        return QString();
    // The point as the block shows it stores itself; another must store with the spacing typed.
    // Either way every electrode placed around it must fit.
    float point = 0.0f, mn = 0.0f, first = 0.0f;
    TextToFloat(v.point, &point);
    TextToFloat(v.mn, &mn);
    const SipPrmMeas &held = *meas->GetParamMeasSip();
    const bool as_shown = mn == held.mn && v.point == PointText(held.first_pole, held.mn);
    if (!(as_shown ? ElectrodesFit(point, mn) : PointStores(point, mn, &first)))
        return PointRefused(v.point);
    if (!for_ip)
        return QString();
    // Electrodes that each fit may still give a measuring channel no factor (N rounded onto M far
    // along the line, M on A): every apparent resistivity would be no number. Placed as the save
    // places them, A and B on the line with the distances off it that the save stores.
    SipPrmMeas prm = held;
    prm.layout_type = SIP_MID_GRADIENT;
    TextToFloat(v.ax, &prm.ax);
    TextToFloat(v.bx, &prm.bx);
    if (v.off_line_open) {
        TextToFloat(v.ay, &prm.ay);
        TextToFloat(v.by, &prm.by);
    }
    prm.mn = mn;
    SipPrmCh rec{};
    TextToFloat(v.dist_ab, &rec.vd2ab);
    SipPrmChInitSingle(v.ch_mode != DAX_CH_DUAL, point, mn, &rec);
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        if (rec.ch_type[c] == SIP_CH_ELECTRIC && SipPubCheckGeo(c, &prm, &rec, false) != ALGO_GEO_OK)
            return Tr("设备%1第%2通道的电极位置无法计算装置系数!")
                .arg(StationName(meas, 0), Tr("CH%1").arg(c + 1));
    }
    return QString();
}
