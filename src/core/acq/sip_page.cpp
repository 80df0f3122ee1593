#include "core/acq/sip_page.h"

#include <cmath>
#include <cstring>

#include <QCoreApplication>

#include "core/acq/sip_tables.h"
#include "core/text_forms.h"
#include "foundation/algo.h"
#include "processing/pub_define.h"

namespace {

// B of the default layouts: far enough that it adds nothing measurable to the potentials.
constexpr float kFarB = 1000000.0f;
// A current electrode this close to a measuring one is taken to stand on it (m).
constexpr float kOnElectrodeTol = 0.001f;

// A fixed field of a block: up to its NUL or its end, whichever comes first.
QString FieldText(const char *field, size_t size)
{
    const void *nul = std::memchr(field, '\0', size);
    const size_t n = nul ? size_t(static_cast<const char *>(nul) - field) : size;
    return QString::fromUtf8(field, int(n));
}

// The integer part of v as text; a value past what an int holds (typed by hand) stays a number.
QString IntPart(double v)
{
    return QString::number(std::trunc(v), 'f', 0);
}

QString Tr(const char *text)
{
    return QCoreApplication::translate("WdtSipParam", text);
}

} // namespace

SipPageValues SipPageLoadValues(const SipPrmMeas &prm)
{
    SipPageValues v;
    v.layout_type = (prm.layout_type >= SIP_MID_GRADIENT && prm.layout_type <= SIP_ALL_GRADIENT) ? prm.layout_type : 0;
    v.ax = FloatToText(prm.ax);
    v.bx = FloatToText(prm.bx);
    v.ay = FloatToText(prm.ay);
    v.by = FloatToText(prm.by);
    v.proj_name = FieldText(prm.project_name, sizeof prm.project_name);
    v.line_no = QString::number(prm.line_no);
    v.wave_idx = SipWaveTypeIndex(SipWaveTypeList(), prm.waveform, prm.harm_num);
    v.base_freq_idx = SipValueIndex(SipBaseFreqList(), prm.base_freq);
    v.file_name = FieldText(prm.file_name, sizeof prm.file_name);
    v.mn = FloatToText(prm.mn);
    v.first_pole = FloatToText(prm.first_pole);
    v.curr_by_station = prm.curr_by_station != 0;
    v.ui_ratio_idx = SipValueIndex(SipUiRatioList(), prm.volt_to_curr);
    v.curr_station = FieldText(prm.curr_station, sizeof prm.curr_station);
    v.curr_value = FloatToText(prm.curr_value);
    return v;
}

QString SipPageFileName(const QString &proj, const QString &line, float base_freq, int layout_type,
                        float first_pole, float ax)
{
    QString name = proj + line;
    const double f = base_freq;
    if (f < 1.0)
        name += Tr("F%1").arg(IntPart(1.0 / f + 0.5));
    else
        name += Tr("H%1").arg(IntPart(f + 0.5));
    const double p = layout_type == SIP_MID_GRADIENT ? first_pole : ax;
    if (p >= 0.0)
        name += Tr("P%1").arg(IntPart(p + 0.5));
    else
        name += Tr("N%1").arg(IntPart(0.5 - p));
    name += Tr("S1");
    return name;
}

SipAbDefault SipPageDefaultAb(int layout_type, float dist_ab, float ax)
{
    SipAbDefault ab;
    ab.ay = dist_ab;
    ab.bx = ax + kFarB;
    ab.by = layout_type == SIP_POLE3_SOUNDING ? dist_ab + kFarB : dist_ab;
    return ab;
}

void SipPageNumberElectrodes(QVector<SipPrmCh> *recs, float first_pole, float mn)
{
    int counter = 0;
    for (SipPrmCh &r : *recs) {
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (r.ch_type[c] == SIP_CH_ELECTRIC)
                r.site_no[c] = int16_t(counter++);
        }
    }
    for (SipPrmCh &r : *recs)
        SipPrmChSetPosByPole(first_pole, mn, &r);
}

void SipPageApplyLineParam(QVector<SipPrmCh> *recs, bool is_dist_ab, float first_pole, float mn, float dist_ab)
{
    for (SipPrmCh &r : *recs) {
        if (is_dist_ab)
            r.vd2ab = dist_ab;
        else
            SipPrmChSetPosByPole(first_pole, mn, &r);
    }
}

bool SipPageIsOnElectrode(const QVector<SipPrmCh> &recs, float x)
{
    for (const SipPrmCh &r : recs) {
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (r.ch_type[c] != SIP_CH_ELECTRIC)
                continue;
            if (algo_in_range(r.mx[c], x, kOnElectrodeTol) || algo_in_range(r.nx[c], x, kOnElectrodeTol))
                return true;
        }
    }
    return false;
}

int SipPageRowCount(int stations, int curr_idx)
{
    const int shown = curr_idx >= 0 ? stations - 1 : stations;
    return shown > 0 ? shown * SIP_PAGE_CH_ROWS : 0;
}

int SipPageStationOfRow(int row, int stations, int curr_idx)
{
    if (row < 0)
        return -1;
    int s = row / SIP_PAGE_CH_ROWS;
    if (curr_idx >= 0 && s >= curr_idx)
        ++s;
    return s < stations ? s : -1;
}

bool SipPageIsSiteNoDuplicated(const QVector<SipPrmCh> &recs, int idx, int ch)
{
    const int s = recs[idx].site_no[ch];
    for (int i = 0; i < recs.size(); ++i) {
        for (int j = 0; j < MAX_CH_NUM; ++j) {
            if (i == idx && j == ch)
                continue;
            if (recs[i].ch_type[j] == SIP_CH_ELECTRIC && recs[i].site_no[j] == s)
                return true;
        }
    }
    return false;
}

SipSiteStore SipPageStoreSiteNo(SipPrmCh *rec, int ch, int typed, float first_pole, float mn)
{
    if (typed == rec->site_no[ch] + 1)
        return SIP_SITE_SAME;
    if (typed < SIP_PAGE_SITE_MIN || typed > SIP_PAGE_SITE_MAX)
        return SIP_SITE_REFUSED;
    rec->site_no[ch] = int16_t(typed - 1);
    rec->mx[ch] = PubGetPolePos(first_pole, mn, rec->site_no[ch]);
    rec->nx[ch] = rec->mx[ch] + mn;
    return SIP_SITE_STORED;
}
