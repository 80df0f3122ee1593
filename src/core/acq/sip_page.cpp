#include "core/acq/sip_page.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QCoreApplication>
#include <QMap>

#include "core/acq/page_check.h"
#include "core/acq/sip_tables.h"
#include "core/cli_script.h"
#include "core/text_forms.h"
#include "foundation/algo.h"
#include "foundation/clog.h"
#include "processing/pub_define.h"
#include "processing/sip_ref.h"

namespace {

// B of the default layouts: far enough that it adds nothing measurable to the potentials.
constexpr float kFarB = 1000000.0f;
// A current electrode this close to a measuring one is taken to stand on it (m).
constexpr float kOnElectrodeTol = 0.001f;

// The integer part of v as text; a value past what an int holds (typed by hand) stays a number.
QString IntPart(double v)
{
    return QString::number(std::trunc(v), 'f', 0);
}

QString Tr(const char *text)
{
    return QCoreApplication::translate("WdtSipParam", text);
}

// Every channel of a station measures potential.
constexpr int kAllChannels = (1 << MAX_CH_NUM) - 1;

// A typed number into a field of the block, through the start's own check (PageNumberFits): text
// that is no number, or a number outside the field's range (above_zero: a spacing, a typed current),
// leaves the field as it was, so that no value nobody typed (the 0 such text reads as) and no value
// the start refuses reaches the block, a station or a file.
void StoreNumber(const QString &text, float *field, bool above_zero = false)
{
    PageNumberFits(text, above_zero, field);
}

// A typed name into its field of the block, which keeps its own when the text would not fit whole:
// the start refuses such a name by its field (PageNameField), and nothing stored meanwhile may be a
// name cut short.
void StoreName(const QString &text, char *field, size_t cap)
{
    if (FieldTakesText(field, cap, text))
        StoreFieldText(field, cap, text);
}

// The label of a name in a layout table or file: the table, its row counted from 1, the column.
QString CellLabel(const QString &table, int row, const QString &column)
{
    return Tr("%1第%2行的%3").arg(table).arg(row).arg(column);
}

// The refusal of a name its field of cap bytes does not take whole, by its label (PageNameField
// on a field that holds nothing yet); empty when it fits. Cut to its field, a name may become
// another's, and an electrode would take that one's position.
QString NameRefusal(const QString &label, const QString &text, size_t cap)
{
    const QByteArray empty(int(cap), '\0');
    return PageCheckFields({PageNameField(label, text, empty.constData(), cap)});
}

// The columns of the two layout tables, as their headers name them.
QString ChannelColumn(int c)
{
    static const char *const kNames[] = {"仪器号", "通道号", "M电极", "N电极"};
    return QCoreApplication::translate("TableDevPoleModel", kNames[c]);
}

QString PoleColumn()
{
    return QCoreApplication::translate("TablePoleModel", "电极");
}

// The refusal of the first name of a channel table row (station, channel, M, N) its field does not
// take whole, the row numbered row.
QString ChannelRowRefusal(const QStringList &cells, int row)
{
    const SipChPoleCfg c{};
    const size_t caps[] = {sizeof c.dev_name, sizeof c.ch_name, sizeof c.m_name, sizeof c.n_name};
    for (int i = 0; i < 4; ++i) {
        const QString refused =
            NameRefusal(CellLabel(Tr("仪器通道电极配置"), row, ChannelColumn(i)), cells.value(i).trimmed(), caps[i]);
        if (!refused.isEmpty())
            return refused;
    }
    return QString();
}

QString PoleRowRefusal(const QStringList &cells, int row)
{
    return NameRefusal(CellLabel(Tr("电极坐标配置"), row, PoleColumn()), cells.value(0).trimmed(),
                       sizeof SipPolePoint::name);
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
    v.proj_name = FieldToText(prm.project_name, sizeof prm.project_name);
    v.line_no = QString::number(prm.line_no);
    // A wave the list lacks (a fresh station's spread spectrum of 3 harmonics among them) is shown
    // as an item of its own: the list's first would be stored at the next save, a wave nobody chose.
    const QVector<SipWaveType> waves = SipWaveTypeList();
    v.wave_idx = SipWaveTypeIndex(waves, prm.waveform, prm.harm_num);
    if (v.wave_idx < 0) {
        v.wave_idx = waves.size();
        v.wave_held = SipWaveTypeHeld(prm.waveform, prm.harm_num);
    }
    v.base_freq_idx = SipValueIndex(SipBaseFreqList(), prm.base_freq);
    v.file_name = FieldToText(prm.file_name, sizeof prm.file_name);
    v.mn = FloatToText(prm.mn);
    v.first_pole = FloatToText(prm.first_pole);
    v.curr_by_station = prm.curr_by_station != 0;
    v.ui_ratio_idx = SipValueIndex(SipUiRatioList(), prm.volt_to_curr);
    v.curr_station = FieldToText(prm.curr_station, sizeof prm.curr_station);
    v.curr_value = FloatToText(prm.curr_value);
    return v;
}

bool SipPageLineIsNumber(const QString &line)
{
    int n = 0;
    return TextToInt(line, INT_MIN, INT_MAX, &n);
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

int64_t SipPageStartTime(uint32_t max_gps, int stations, float base_freq)
{
    int64_t t = int64_t(StartSoon(time_t(max_gps), stations));
    if (base_freq > 0.0f && base_freq < 1.0f) {
        const int64_t cycle_sec = int64_t(1.0 / double(base_freq) + 0.5);
        if (cycle_sec > 0 && t % cycle_sec != 0)
            t += cycle_sec - t % cycle_sec;
    }
    return t;
}

QString SipPageCheckStartTime(uint32_t max_gps, int stations, float base_freq)
{
    const int64_t t = SipPageStartTime(max_gps, stations, base_freq);
    if (StartTimeFits(t))
        return QString();
    return PageValueRefused(PageFieldName(Tr("启动时间")), TimeToText(time_t(t)));
}

SipWaveType SipPageWaveOf(int wave_idx, const SipWaveType &wave_held)
{
    const QVector<SipWaveType> waves = SipWaveTypeList();
    if (wave_idx == waves.size() && wave_held.harm_num > 0)
        return wave_held;
    return waves.value(wave_idx, waves.value(0));
}

bool SipPageCurrentDivides(float current, int wave_idx, int base_freq_idx, int ui_ratio_idx,
                           const SipWaveType &wave_held)
{
    const QVector<float> freqs = SipBaseFreqList();
    const float f = freqs.value(base_freq_idx, freqs.value(SIP_BASE_FREQ_START));
    const SipWaveType w = SipPageWaveOf(wave_idx, wave_held);
    const QVector<float> ratios = SipUiRatioList();
    const float ratio = ratios.value(ui_ratio_idx, ratios.value(0));
    return std::isfinite(1.0f / current) &&
           SipRefDivides(w.harm_num, w.waveform, current * ratio, sip_base_freq_index(f));
}

SipRateCycle SipPageRateCycle(float base_freq)
{
    SipRateCycle rc;
    if (!(base_freq > 0.0f))
        return rc;
    const double f = base_freq;
    const double x = 16.0 * f;
    double span = 1.0;
    if (x < 7.5) {
        rc.samplerate = 15;
        span = 32.0;
    } else if (x < 75.0) {
        rc.samplerate = 150;
        span = 8.0;
    } else {
        rc.samplerate = 2400;
    }
    const double period = 1.0 / f;
    rc.cycle_num = int32_t(span / period + 0.5);
    if (rc.cycle_num * period < span)
        ++rc.cycle_num;
    return rc;
}

void SipPageStoreValues(const SipPageValues &v, const QString &dist_ab, SipPrmMeas *prm)
{
    StoreName(v.proj_name, prm->project_name, sizeof prm->project_name);
    prm->layout_type = v.layout_type;
    // A line that is no whole number keeps the one held: the start refuses it by name.
    int line = 0;
    if (TextToInt(v.line_no, INT_MIN, INT_MAX, &line))
        prm->line_no = int32_t(line);
    StoreNumber(v.ax, &prm->ax);
    StoreNumber(v.bx, &prm->bx);
    if (v.layout_type == SIP_ALL_GRADIENT) {
        StoreNumber(v.ay, &prm->ay);
        StoreNumber(v.by, &prm->by);
    } else if (v.layout_type == SIP_MID_GRADIENT) {
        StoreNumber(dist_ab, &prm->ay);
        StoreNumber(dist_ab, &prm->by);
    } else {
        prm->ay = 0.0f;
        StoreNumber(v.by, &prm->by);
    }
    const QVector<float> freqs = SipBaseFreqList();
    const float f =
        SipListValueKeeping(freqs, v.base_freq_idx, prm->base_freq, freqs.value(SIP_BASE_FREQ_START));
    prm->base_freq = f;
    const SipWaveType w = SipPageWaveOf(v.wave_idx, v.wave_held);
    prm->waveform = w.waveform;
    const SipRateCycle rc = SipPageRateCycle(f);
    prm->samplerate = rc.samplerate;
    prm->cycle_num = rc.cycle_num;
    prm->harm_num = w.harm_num;
    StoreName(v.file_name, prm->file_name, sizeof prm->file_name);
    StoreNumber(v.mn, &prm->mn, true);
    StoreNumber(v.first_pole, &prm->first_pole);
    prm->curr_by_station = v.curr_by_station ? 1 : 0;
    StoreFieldText(prm->curr_station, sizeof prm->curr_station, v.curr_station);
    const QVector<float> ratios = SipUiRatioList();
    prm->volt_to_curr = SipListValueKeeping(ratios, v.ui_ratio_idx, prm->volt_to_curr, ratios.value(0));
    StoreNumber(v.curr_value, &prm->curr_value, true);
}

void SipPageSwitchCurrStation(QVector<SipPrmCh> *recs, int k, int curr_ch, int *idx_curr_last)
{
    if (k == *idx_curr_last)
        return;
    const int last = *idx_curr_last;
    if (last >= 0 && last < recs->size()) {
        for (int c = 0; c < MAX_CH_NUM; ++c)
            (*recs)[last].ch_type[c] = SIP_CH_ELECTRIC;
    }
    if (k >= 0 && k < recs->size()) {
        for (int c = 0; c < MAX_CH_NUM; ++c)
            (*recs)[k].ch_type[c] = SIP_CH_NONE;
        if (curr_ch >= 0 && curr_ch < MAX_CH_NUM)
            (*recs)[k].ch_type[curr_ch] = SIP_CH_CURRENT;
    }
    *idx_curr_last = k;
}

QString SipFieldText(const char *field, size_t size)
{
    return FieldToText(field, size).trimmed();
}

namespace {

// The first point named name; nullptr when none is.
const SipPolePoint *PointNamed(const QVector<SipPolePoint> &points, const QString &name)
{
    for (const SipPolePoint &p : points) {
        if (SipFieldText(p.name, sizeof p.name) == name)
            return &p;
    }
    return nullptr;
}

// The rows naming the station, in table order: the j-th places its channel j, the seventh on none.
QVector<const SipChPoleCfg *> RowsOf(const QVector<SipChPoleCfg> &ch_pole, const QString &name)
{
    QVector<const SipChPoleCfg *> rows;
    for (const SipChPoleCfg &row : ch_pole) {
        if (rows.size() >= MAX_CH_NUM)
            break;
        if (SipFieldText(row.dev_name, sizeof row.dev_name) == name)
            rows.append(&row);
    }
    return rows;
}

} // namespace

void SipPageFillChPolePos(SipPrmCh *rec, const QVector<SipChPoleCfg> &ch_pole, const QVector<SipPolePoint> &points)
{
    if (ch_pole.isEmpty() || points.isEmpty())
        return;
    const QVector<const SipChPoleCfg *> rows = RowsOf(ch_pole, SipFieldText(rec->name, sizeof rec->name));
    for (int j = 0; j < rows.size(); ++j) {
        const SipChPoleCfg &row = *rows[j];
        const SipPolePoint *m = PointNamed(points, SipFieldText(row.m_name, sizeof row.m_name));
        const SipPolePoint *n = PointNamed(points, SipFieldText(row.n_name, sizeof row.n_name));
        rec->mx[j] = m ? m->x : 0.0f;
        rec->my[j] = m ? m->y : 0.0f;
        rec->nx[j] = n ? n->x : 0.0f;
        rec->ny[j] = n ? n->y : 0.0f;
        // The coordinates now hold the layout's points: without the flag the station would place
        // its electrodes by their site numbers on a line instead, and every K would be wrong.
        rec->use_coord = 1;
    }
}

void SipPageSyncLayout(SipPrmMeas *prm, QVector<SipPrmCh> *recs, const QVector<SipChPoleCfg> &ch_pole,
                       const QVector<SipPolePoint> &points)
{
    if (prm->layout_type != SIP_ALL_GRADIENT)
        return;
    for (SipPrmCh &r : *recs) {
        r.vd2ab = 0.0f;
        SipPageFillChPolePos(&r, ch_pole, points);
    }
    prm->first_pole = points.isEmpty() ? 0.0f : points.first().x;
}

QString SipPageCheckValues(const SipPageValues &v, const QString &dist_ab, const QVector<SipPrmCh> &recs,
                           const SipPrmMeas &held, bool for_ip)
{
    const bool arb = v.layout_type == SIP_ALL_GRADIENT;
    QVector<PageField> fields;
    fields.append(PageNameField(Tr("工区:"), v.proj_name, held.project_name, sizeof held.project_name));
    fields.append(PageIntField(Tr(arb ? "区块号:" : "测线号:"), v.line_no, INT_MIN, INT_MAX));
    if (!v.curr_by_station)
        fields.append({Tr("电流(A)"), v.curr_value, true});
    fields.append({Tr("Ax(m):"), v.ax});
    if (arb)
        fields.append({Tr("  Ay(m):"), v.ay});
    fields.append({Tr("Bx(m):"), v.bx});
    if (arb || v.layout_type == SIP_POLE3_SOUNDING)
        fields.append({Tr("  By(m):"), v.by});
    // The arbitrary array places its electrodes from its tables: the line fields are hidden.
    if (!arb) {
        fields.append({Tr("电极距(m):"), v.mn, true});
        fields.append({Tr("  首电极坐标(m):"), v.first_pole});
        fields.append({Tr("  A点垂距(m):"), dist_ab});
    }
    fields.append(PageNameField(Tr("文件名:"), v.file_name, held.file_name, sizeof held.file_name));
    const QString refused = PageCheckFields(fields);
    if (!refused.isEmpty())
        return refused;
    // A current so small that a voltage over it is past a float gives no apparent resistivity.
    if (for_ip && !v.curr_by_station &&
        !SipPageCurrentDivides(TextFloatValue(v.curr_value), v.wave_idx, v.base_freq_idx, v.ui_ratio_idx,
                               v.wave_held))
        return PageValueRefused(PageFieldName(Tr("电流(A)")), v.curr_value);
    // Records from a parameter file or an instrument may hold what no field lets through.
    for (const SipPrmCh &r : recs) {
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (r.ch_type[c] != SIP_CH_ELECTRIC)
                continue;
            for (const float x : {r.vd2ab, r.mx[c], r.my[c], r.nx[c], r.ny[c]}) {
                if (!std::isfinite(x))
                    return Tr("采集站%1第%2通道的电极位置不是有效的数字！")
                        .arg(SipFieldText(r.name, sizeof r.name))
                        .arg(c + 1);
            }
        }
    }
    // Ground resistance and self potential compute no apparent resistivity: a factor is not theirs.
    if (arb || !for_ip)
        return QString();
    // Positions that each fit may still give a channel no factor (N rounded onto M far along the
    // line, M on A): every apparent resistivity of the channel would be no number. The arbitrary
    // array's tables are checked the same way where it starts.
    SipPrmMeas prm;
    SipPubInitPrmMeas(&prm);
    SipPageStoreValues(v, dist_ab, &prm);
    for (const SipPrmCh &r : recs) {
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (r.ch_type[c] == SIP_CH_ELECTRIC && SipPubCheckGeo(c, &prm, &r, false) != ALGO_GEO_OK)
                return Tr("设备%1第%2通道的电极位置无法计算装置系数!")
                    .arg(SipFieldText(r.name, sizeof r.name), Tr("CH%1").arg(c + 1));
        }
    }
    return QString();
}

QString SipPageCheckParam(const SipPrmMeas &meas, const QVector<SipPrmCh> &recs, const QVector<SipPwCfg> &pw_cfg,
                          const QVector<SipPolePoint> &pw_point, const QVector<SipPolePoint> &pole_point,
                          const QVector<SipChPoleCfg> &ch_pole)
{
    if (meas.layout_type != SIP_ALL_GRADIENT)
        return QString();
    if (pw_cfg.isEmpty())
        return Tr("供电点配置为空!");
    if (pw_point.isEmpty())
        return Tr("供电点坐标配置为空!");
    if (pole_point.isEmpty())
        return Tr("电极坐标配置为空!");
    for (const SipChPoleCfg &row : ch_pole) {
        if (SipFieldText(row.m_name, sizeof row.m_name).isEmpty() || SipFieldText(row.n_name, sizeof row.n_name).isEmpty())
            return Tr("设备%1第%2通道电极未设置!")
                .arg(SipFieldText(row.dev_name, sizeof row.dev_name), SipFieldText(row.ch_name, sizeof row.ch_name));
    }
    // A measuring channel of a station the table gives no row for (a station that joined the survey
    // after the channels were imported) would keep the electrodes its record held from before.
    for (const SipPrmCh &rec : recs) {
        const QString name = SipFieldText(rec.name, sizeof rec.name);
        for (int j = RowsOf(ch_pole, name).size(); j < MAX_CH_NUM; ++j) {
            if (rec.ch_type[j] == SIP_CH_ELECTRIC)
                return Tr("设备%1第%2通道电极未设置!").arg(name, Tr("CH%1").arg(j + 1));
        }
    }
    // A name no point has would put its electrode at the origin without a word: K and every
    // apparent resistivity of the channel would be wrong.
    for (const SipChPoleCfg &row : ch_pole) {
        for (const QString &e : {SipFieldText(row.m_name, sizeof row.m_name), SipFieldText(row.n_name, sizeof row.n_name)}) {
            if (!PointNamed(pole_point, e))
                return Tr("设备%1第%2通道电极%3不在电极坐标配置中!")
                    .arg(SipFieldText(row.dev_name, sizeof row.dev_name), SipFieldText(row.ch_name, sizeof row.ch_name), e);
        }
    }
    // Electrodes placed so that no factor exists (on A or B, M on N, on one equipotential) would
    // give every apparent resistivity of the channel as no number.
    for (SipPrmCh rec : recs) {
        SipPageFillChPolePos(&rec, ch_pole, pole_point);
        const QString name = SipFieldText(rec.name, sizeof rec.name);
        const QVector<const SipChPoleCfg *> rows = RowsOf(ch_pole, name);
        for (int j = 0; j < rows.size(); ++j) {
            if (rec.ch_type[j] == SIP_CH_ELECTRIC && SipPubCheckGeo(j, &meas, &rec, false) != ALGO_GEO_OK)
                return Tr("设备%1第%2通道的电极位置无法计算装置系数!").arg(name, SipFieldText(rows[j]->ch_name, sizeof rows[j]->ch_name));
        }
    }
    return QString();
}

bool SipCsvReadLines(const QString &path, QStringList *lines)
{
    lines->clear();
    QStringList read;
    if (cli_script_read(path, &read, SIP_CSV_MAX_BYTES, SIP_CSV_MAX_LINES) != CLI_SCRIPT_OK)
        return false;
    // A spreadsheet's "CSV (Macintosh)" ends its lines in a lone CR: kept inside a line, it would
    // join two rows into one whose further fields no import reads.
    QStringList out;
    for (const QString &line : read) {
        out += line.split(QLatin1Char('\r'));
        if (out.size() > int(SIP_CSV_MAX_LINES)) {
            CLOG_WARN("file %s is over %u lines", path.toUtf8().constData(), unsigned(SIP_CSV_MAX_LINES));
            return false;
        }
    }
    *lines = out;
    return true;
}

namespace {

// The fields of a line at sep, quotes read as SipCsvSplit says.
QStringList SplitAt(const QString &line, QChar sep, bool *closed)
{
    QStringList out;
    QString field;
    bool in_quotes = false;
    bool was_quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (in_quotes) {
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                field += line[++i];
            else
                in_quotes = false;
        } else if (c == sep) {
            out.append(field);
            field.clear();
            was_quoted = false;
        } else if (c == QLatin1Char('"') && !was_quoted && field.trimmed().isEmpty()) {
            // Only a field that begins with a quote is quoted: blanks before it are padding.
            field.clear();
            in_quotes = true;
            was_quoted = true;
        } else {
            field += c;
        }
    }
    out.append(field);
    *closed = !in_quotes;
    return out;
}

} // namespace

QStringList SipCsvSplit(const QString &line, bool *closed)
{
    bool whole = true;
    QStringList out = SplitAt(line, QLatin1Char(','), &whole);
    // A spreadsheet saving "Text (Tab delimited)" separates by tabs; a line with a comma outside
    // quotes is a comma line whose tabs are padding.
    if (out.size() == 1 && line.contains(QLatin1Char('\t')))
        out = SplitAt(line, QLatin1Char('\t'), &whole);
    if (closed)
        *closed = whole;
    return out;
}

QStringList SipCsvFields(const QString &line, bool *closed)
{
    QStringList f = SipCsvSplit(line, closed);
    for (QString &s : f)
        s = s.trimmed();
    while (!f.isEmpty() && f.last().isEmpty())
        f.removeLast();
    return f;
}

SipPolePoint SipPolePointOf(const QStringList &row, const SipPolePoint *held)
{
    SipPolePoint p = held ? *held : SipPolePoint{};
    StoreName(row.value(0).trimmed(), p.name, sizeof p.name);
    StoreNumber(row.value(1).trimmed(), &p.x);
    StoreNumber(row.value(2).trimmed(), &p.y);
    return p;
}

QString SipPageCheckPoleTexts(const QVector<QStringList> &rows, const QVector<SipChPoleCfg> &ch_pole)
{
    for (const QStringList &row : rows) {
        const QString name = row.value(0).trimmed();
        const bool used = std::any_of(ch_pole.begin(), ch_pole.end(), [&name](const SipChPoleCfg &c) {
            return SipFieldText(c.m_name, sizeof c.m_name) == name || SipFieldText(c.n_name, sizeof c.n_name) == name;
        });
        if (name.isEmpty() || !used)
            continue;
        // A coordinate that is no number would place the electrode at 0 without a word.
        const QString refused = PageCheckFields({
            {Tr("电极%1的%2").arg(name, QStringLiteral("X(m)")), row.value(1).trimmed()},
            {Tr("电极%1的%2").arg(name, QStringLiteral("Y(m)")), row.value(2).trimmed()},
        });
        if (!refused.isEmpty())
            return refused;
    }
    return QString();
}

SipChPoleCfg SipChPoleCfgOf(const QStringList &row, const SipChPoleCfg *held)
{
    SipChPoleCfg c = held ? *held : SipChPoleCfg{};
    StoreName(row.value(0).trimmed(), c.dev_name, sizeof c.dev_name);
    StoreName(row.value(1).trimmed(), c.ch_name, sizeof c.ch_name);
    StoreName(row.value(2).trimmed(), c.m_name, sizeof c.m_name);
    StoreName(row.value(3).trimmed(), c.n_name, sizeof c.n_name);
    return c;
}

QString SipPageCheckTableNames(const QVector<QStringList> &ch_rows, const QVector<QStringList> &pole_rows)
{
    for (int r = 0; r < ch_rows.size(); ++r) {
        const QString refused = ChannelRowRefusal(ch_rows[r], r + 1);
        if (!refused.isEmpty())
            return refused;
    }
    for (int r = 0; r < pole_rows.size(); ++r) {
        const QString refused = PoleRowRefusal(pole_rows[r], r + 1);
        if (!refused.isEmpty())
            return refused;
    }
    return QString();
}

namespace {

// One data line of a layout file: its number in the file (from 1) and its fields.
struct CsvRow {
    int line = 0;
    QStringList cells;
};

bool HoldsDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// The first line of a file is the columns' heading when each column read holds a word: no digit,
// and nothing a number reader takes ("nan", "inf"); for files whose every data line carries a
// number (a coordinate, a channel). With names (each column's own names in either language), when
// each column read is one of its names or its name as the page shows it, in any case: the pair
// file's lines are names only, and a pair named without digits is a pair, not a heading.
bool IsHeading(const QStringList &cells, const QStringList &columns, const QVector<QStringList> &names)
{
    const int cols = columns.size();
    if (cells.size() < cols)
        return false;
    for (int c = 0; c < cols; ++c) {
        if (!names.isEmpty()) {
            const QStringList own = names.value(c) + QStringList{columns[c]};
            if (!own.contains(cells[c], Qt::CaseInsensitive))
                return false;
            continue;
        }
        bool number = false;
        cells[c].toDouble(&number);
        if (cells[c].isEmpty() || number || HoldsDigit(cells[c]))
            return false;
    }
    return true;
}

// Whether a field holds what no name or number of a table is: a control character (a NUL would cut
// a stored name short, making it another's), or U+FFFD, a byte the file's encoding does not map.
bool HoldsUnreadable(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) {
        const ushort c = ch.unicode();
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || ch == QChar(QChar::ReplacementCharacter);
    });
}

// The data lines of a file, blank lines and the heading (IsHeading, by heading_names when given)
// left out: the refusal of the first line with a field holding a character no name or number has,
// short of the columns, or with one of them empty, or (exact) with a further field holding text.
QString CsvRows(const QStringList &lines, const QString &table, const QStringList &columns, bool exact,
                QVector<CsvRow> *rows, const QVector<QStringList> &heading_names = QVector<QStringList>())
{
    const int cols = columns.size();
    bool first = true;
    for (int l = 0; l < lines.size(); ++l) {
        bool closed = true;
        const QStringList f = SipCsvFields(lines[l], &closed);
        if (f.isEmpty())
            continue;
        // A quote left open took the rest of the line into one field: the columns after it are lost.
        if (!closed)
            return Tr("%1的引号没有结束！").arg(CellLabel(table, l + 1, columns.value(f.size() - 1, Tr("第%1列").arg(f.size()))));
        for (int c = 0; c < f.size(); ++c) {
            if (HoldsUnreadable(f[c]))
                return Tr("%1含有无法识别的字符！")
                    .arg(CellLabel(table, l + 1, c < cols ? columns[c] : Tr("第%1列").arg(c + 1)));
        }
        const bool heading = first && IsHeading(f, columns, heading_names);
        first = false;
        if (heading)
            continue;
        for (int c = 0; c < cols; ++c) {
            if (c >= f.size() || f[c].isEmpty())
                return Tr("%1为空！").arg(CellLabel(table, l + 1, columns[c]));
        }
        // A field more than the table has would be dropped without a word: the line is no row of it.
        for (int c = cols; exact && c < f.size(); ++c) {
            if (!f[c].isEmpty())
                return Tr("%1第%2行多出一列：“%3”！").arg(table).arg(l + 1).arg(f[c]);
        }
        rows->append({l + 1, f.mid(0, cols)});
    }
    return QString();
}

// The refusal of a name an earlier line of the file gave already (*seen holds each name's line);
// empty, and the name noted with its line, for the first.
QString Duplicate(QMap<QString, int> *seen, const QString &label, const QString &name, int line)
{
    const auto at = seen->constFind(name);
    if (at != seen->constEnd())
        return Tr("%1：“%2”与第%3行重复！").arg(label, name).arg(at.value());
    seen->insert(name, line);
    return QString();
}

// The refusal of a row's x or y that is no number, by the name and the coordinate.
QString CoordinateRefusal(const QString &what, const QStringList &cells)
{
    return PageCheckFields({
        {what.arg(cells[0], QStringLiteral("X(m)")), cells[1]},
        {what.arg(cells[0], QStringLiteral("Y(m)")), cells[2]},
    });
}

// The channel a table cell names: "CH1" to "CH6" in any case (or as the page writes it), from 0;
// -1 for another text.
int ChannelOf(const QString &text)
{
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        const QString name = QStringLiteral("CH%1").arg(c + 1);
        if (text.compare(name, Qt::CaseInsensitive) == 0 || text == Tr("CH%1").arg(c + 1))
            return c;
    }
    return -1;
}

} // namespace

QString SipCsvPwCfg(const QStringList &lines, QVector<SipPwCfg> *out, QStringList *names)
{
    const QString table = Tr("供电点配置");
    const QStringList columns = {Tr("供电点"), Tr("A电极"), Tr("B电极")};
    QVector<CsvRow> rows;
    // The names in both languages, whichever the page shows: a heading written under either stays
    // a heading, and so does the one a crew writes for a pair and its two points.
    const QVector<QStringList> heading = {
        {QString::fromUtf8("供电点"), QStringLiteral("Current point"), QStringLiteral("Pair")},
        {QString::fromUtf8("A电极"), QStringLiteral("A electrode"), QStringLiteral("A")},
        {QString::fromUtf8("B电极"), QStringLiteral("B electrode"), QStringLiteral("B")},
    };
    const QString bad_line = CsvRows(lines, table, columns, false, &rows, heading);
    if (!bad_line.isEmpty())
        return bad_line;
    QVector<SipPwCfg> pairs;
    QStringList shown;
    QMap<QString, int> seen;
    for (const CsvRow &row : rows) {
        SipPwCfg c{};
        char *const fields[] = {c.pw_name, c.a_name, c.b_name};
        const size_t caps[] = {sizeof c.pw_name, sizeof c.a_name, sizeof c.b_name};
        for (int i = 0; i < 3; ++i) {
            const QString refused = NameRefusal(CellLabel(table, row.line, columns[i]), row.cells[i], caps[i]);
            if (!refused.isEmpty())
                return refused;
            StoreName(row.cells[i], fields[i], caps[i]);
        }
        // Two pairs of one name: the list would offer both, and which one a choice took nobody knows.
        const QString twice = Duplicate(&seen, CellLabel(table, row.line, columns[0]), row.cells[0], row.line);
        if (!twice.isEmpty())
            return twice;
        pairs.append(c);
        shown.append(SipCsvSplit(lines[row.line - 1]).value(0));
    }
    *out = pairs;
    *names = shown;
    return QString();
}

QString SipCsvPairsPlaced(const QVector<SipPwCfg> &pairs, const QVector<SipPolePoint> &points)
{
    for (const SipPwCfg &pair : pairs) {
        const struct {
            const char *name;
            size_t cap;
            const char *column;
        } ends[] = {{pair.a_name, sizeof pair.a_name, "A电极"}, {pair.b_name, sizeof pair.b_name, "B电极"}};
        for (const auto &e : ends) {
            const QString name = SipFieldText(e.name, e.cap);
            if (!PointNamed(points, name))
                return Tr("%1缺少%2：供电点%3的%4！")
                    .arg(Tr("供电点坐标配置"), name, SipFieldText(pair.pw_name, sizeof pair.pw_name), Tr(e.column));
        }
    }
    return QString();
}

QString SipCsvPoints(const QStringList &lines, const QVector<SipPwCfg> &pairs, QVector<SipPolePoint> *out)
{
    const QString table = Tr("供电点坐标配置");
    QVector<CsvRow> rows;
    const QString bad_line = CsvRows(lines, table, {Tr("供电点"), QStringLiteral("X(m)"), QStringLiteral("Y(m)")}, false, &rows);
    if (!bad_line.isEmpty())
        return bad_line;
    QVector<SipPolePoint> points;
    QMap<QString, int> seen;
    for (const CsvRow &row : rows) {
        const QString label = CellLabel(table, row.line, Tr("供电点"));
        const QString long_name = NameRefusal(label, row.cells[0], sizeof SipPolePoint::name);
        if (!long_name.isEmpty())
            return long_name;
        // A coordinate that is no number would place the current electrode at 0 without a word.
        const QString refused = CoordinateRefusal(Tr("供电点%1的%2"), row.cells);
        if (!refused.isEmpty())
            return refused;
        // A pair takes the first point of its name: a second one would be dropped without a word.
        const QString twice = Duplicate(&seen, label, row.cells[0], row.line);
        if (!twice.isEmpty())
            return twice;
        points.append(SipPolePointOf(row.cells));
    }
    // A pair placed from a file that lacks one of its points would keep that electrode where the
    // page had it, from another file.
    const QString lacking = SipCsvPairsPlaced(pairs, points);
    if (!lacking.isEmpty())
        return lacking;
    *out = points;
    return QString();
}

QString SipCsvPoleRows(const QStringList &lines, const QVector<SipChPoleCfg> &ch_pole, QVector<QStringList> *rows)
{
    const QString table = Tr("电极坐标配置");
    QVector<CsvRow> data;
    const QString bad_line = CsvRows(lines, table, {PoleColumn(), QStringLiteral("X(m)"), QStringLiteral("Y(m)")}, true, &data);
    if (!bad_line.isEmpty())
        return bad_line;
    QVector<QStringList> kept;
    QVector<SipPolePoint> points;
    QMap<QString, int> seen;
    for (const CsvRow &row : data) {
        const QString long_name = PoleRowRefusal(row.cells, row.line);
        if (!long_name.isEmpty())
            return long_name;
        // A coordinate that is no number would place the electrode at 0 without a word.
        const QString refused = CoordinateRefusal(Tr("电极%1的%2"), row.cells);
        if (!refused.isEmpty())
            return refused;
        // A channel takes the first electrode of its name: a second one would be dropped unsaid.
        const QString twice = Duplicate(&seen, CellLabel(table, row.line, PoleColumn()), row.cells[0], row.line);
        if (!twice.isEmpty())
            return twice;
        kept.append(row.cells);
        points.append(SipPolePointOf(row.cells));
    }
    // An electrode a channel names that the file lacks would place that channel at the origin.
    for (const SipChPoleCfg &c : ch_pole) {
        const struct {
            const char *name;
            size_t cap;
            int column;
        } ends[] = {{c.m_name, sizeof c.m_name, 2}, {c.n_name, sizeof c.n_name, 3}};
        for (const auto &e : ends) {
            const QString name = SipFieldText(e.name, e.cap);
            if (!name.isEmpty() && !PointNamed(points, name))
                return Tr("%1缺少%2：采集站%3第%4通道的%5！")
                    .arg(table, name, SipFieldText(c.dev_name, sizeof c.dev_name),
                         SipFieldText(c.ch_name, sizeof c.ch_name), ChannelColumn(e.column));
        }
    }
    *rows = kept;
    return QString();
}

QString SipCsvChannelRows(const QStringList &lines, const QStringList &stations, QVector<QStringList> *rows,
                          const QVector<int> &measuring)
{
    const QString table = Tr("仪器通道电极配置");
    const QStringList columns = {ChannelColumn(0), ChannelColumn(1), ChannelColumn(2), ChannelColumn(3)};
    QVector<CsvRow> data;
    const QString bad_line = CsvRows(lines, table, columns, true, &data);
    if (!bad_line.isEmpty())
        return bad_line;
    // The survey's stations by name, each once: the table has six rows for each, and the channels
    // each of them measures potential on.
    QStringList names;
    QVector<int> needs;
    for (int i = 0; i < stations.size(); ++i) {
        const QString &s = stations[i];
        const int mask = measuring.value(i, kAllChannels);
        const int at = names.indexOf(s);
        if (s.isEmpty())
            continue;
        if (at >= 0) {
            needs[at] |= mask;
            continue;
        }
        names.append(s);
        needs.append(mask);
    }
    QVector<QVector<int>> line_of(names.size(), QVector<int>(MAX_CH_NUM, 0));
    QVector<QVector<QStringList>> cells(names.size(), QVector<QStringList>(MAX_CH_NUM));
    for (const CsvRow &row : data) {
        const QString long_name = ChannelRowRefusal(row.cells, row.line);
        if (!long_name.isEmpty())
            return long_name;
        // A row of a station the survey lacks would reach no station; the survey's own would keep
        // the electrodes it held.
        const int s = names.indexOf(row.cells[0]);
        if (s < 0)
            return Tr("%1：“%2”不是本测量的采集站！").arg(CellLabel(table, row.line, columns[0]), row.cells[0]);
        const int ch = ChannelOf(row.cells[1]);
        if (ch < 0)
            return Tr("%1：“%2”不是通道CH1～CH6！").arg(CellLabel(table, row.line, columns[1]), row.cells[1]);
        if (line_of[s][ch] != 0)
            return Tr("%1：“%2”与第%3行重复！")
                .arg(CellLabel(table, row.line, columns[1]), row.cells[1])
                .arg(line_of[s][ch]);
        line_of[s][ch] = row.line;
        cells[s][ch] = row.cells;
    }
    QVector<QStringList> taken;
    for (int s = 0; s < names.size(); ++s) {
        // A station measuring no potential (the one measuring the current) needs no electrodes and
        // may be left out; once given, it is given whole, as the table places its rows by order.
        if (needs[s] == 0 && std::all_of(line_of[s].begin(), line_of[s].end(), [](int l) { return l == 0; }))
            continue;
        for (int ch = 0; ch < MAX_CH_NUM; ++ch) {
            // A channel the file leaves out would keep the electrodes it held from another file.
            if (line_of[s][ch] == 0)
                return Tr("%1缺少采集站%2的%3！").arg(table, names[s], Tr("CH%1").arg(ch + 1));
            taken.append({names[s], Tr("CH%1").arg(ch + 1), cells[s][ch][2], cells[s][ch][3]});
        }
    }
    *rows = taken;
    return QString();
}
