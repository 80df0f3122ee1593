/*
 * Fills, checks, compares, lays out, stores and loads the two SIP parameter records, that of the
 * measurement and that of a station's channels, and derives the geometric factor from both. The
 * readers start from the defaults of the Init functions, so that fields an older file lacks have a
 * defined value. The checks stop at the first value that does not fit and hand back its key and
 * text through Refuse. Factor and geometry check take their electrodes from potential_electrodes,
 * so that both work on the same positions. No state is kept between calls: everything lives in the
 * caller's records.
 */
#include "processing/sip_prm.h"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/algo.h"
#include "foundation/clog.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "processing/prm_io.h"
#include "processing/pub_define.h"

void SipPubInitPrmMeas(SipPrmMeas *prm)
{
    // Zeroed first so that the unused tails of the text buffers never carry stale bytes.
    memset(prm, 0, sizeof(*prm));
    prm->line_no = 101;
    prm->ax = -1000.0f;
    prm->ay = 0.0f;
    prm->bx = 1000.0f;
    prm->by = 0.0f;
    prm->layout_type = SIP_MID_GRADIENT;
    prm->waveform = SIP_WAVE_SPREAD_SPECTRUM;
    prm->base_freq = 0.25f;
    prm->harm_num = 3;
    // The clock is read here, so records initialised at different times can differ in this field,
    // and SipPrmMeasSame then calls them different.
    prm->start_time = static_cast<int32_t>(ex_time_now_minus8h());
    strcpy(prm->file_name, "test");
    prm->samplerate = 15;
    prm->cycle_num = 8;
    prm->mn = 20.0f;
    prm->first_pole = 0.0f;
    prm->curr_by_station = 0;
    prm->volt_to_curr = 0.025f;
    prm->curr_value = 5.0f;
}

void SipPubInitPrmCh(SipPrmCh *prm)
{
    // The zeros also give use_coord, the site numbers and the coordinates their defaults, which
    // SipPubReadPrmCh relies on for records that end before the coordinates.
    memset(prm, 0, sizeof(*prm));
    prm->ch_num = MAX_CH_NUM;
    for (int i = 0; i < MAX_CH_NUM; ++i)
        prm->ch_type[i] = SIP_CH_ELECTRIC;
}

namespace {

std::string NumberText(double v)
{
    char text[64];
    // Nine significant digits tell any two floats apart, so the text shows the very value refused:
    // 0.1f gives 0.100000001.
    snprintf(text, sizeof(text), "%.9g", v);
    return text;
}

// Sets the key and the value's text of a value that does not fit; false.
bool Refuse(const std::string &name, double v, std::string *key, std::string *value)
{
    *key = name;
    *value = NumberText(v);
    return false;
}

} // namespace

// The floats are tested before the integers, each in table order; key and value are set only on a
// refusal. Without to_measure a float need only be finite, and samplerate and cycle_num may be 0,
// but harm_num must be at least 1 either way.
bool SipPubCheckPrmMeas(const SipPrmMeas &prm, std::string *key, std::string *value, bool to_measure)
{
    // Two of the above_zero flags depend on the record itself: mn is exempt in the arbitrary
    // layout, and curr_value once curr_by_station is set.
    const struct {
        const char *name;
        float v;
        bool above_zero;
    } floats[] = {
        {"ax", prm.ax, false},
        {"ay", prm.ay, false},
        {"bx", prm.bx, false},
        {"by", prm.by, false},
        {"base_freq", prm.base_freq, true},
        // The arbitrary layout places its electrodes by their coordinates: its spacing is no distance.
        {"mn", prm.mn, prm.layout_type != SIP_ALL_GRADIENT},
        {"first_pole", prm.first_pole, false},
        {"volt_to_curr", prm.volt_to_curr, true},
        {"curr_value", prm.curr_value, prm.curr_by_station == 0},
    };
    // With to_measure a base_freq of 1e-39 is refused although it is above 0: its reciprocal,
    // 1e39, is past the largest float, about 3.4e38.
    for (const auto &f : floats) {
        // A value that must be above 0 is divided by: its reciprocal must be a number too.
        if (!std::isfinite(f.v) || (to_measure && f.above_zero && !(f.v > 0.0f && std::isfinite(1.0f / f.v))))
            return Refuse(f.name, double(f.v), key, value);
    }
    const int32_t least = to_measure ? 1 : 0;
    const struct {
        const char *name;
        int32_t v;
        int32_t lo;
        int32_t hi;
    } ints[] = {
        {"layout_type", prm.layout_type, SIP_MID_GRADIENT, SIP_ALL_GRADIENT},
        {"waveform", prm.waveform, SIP_WAVE_SQUARE, SIP_WAVE_DOUBLE_FREQ},
        {"harm_num", prm.harm_num, 1, SIP_MAX_HARM},
        {"samplerate", prm.samplerate, least, INT32_MAX},
        {"cycle_num", prm.cycle_num, least, INT32_MAX},
    };
    for (const auto &i : ints) {
        if (i.v < i.lo || i.v > i.hi)
            return Refuse(i.name, double(i.v), key, value);
    }
    return true;
}

// The index idx serves only to name the record in the key: record 2 with a bad type on channel 3
// gives "records[2].ch_type[3]".
bool SipPubCheckPrmCh(const SipPrmCh &rec, int idx, std::string *key, std::string *value)
{
    const std::string at = "records[" + std::to_string(idx) + "].";
    if (!std::isfinite(rec.vd2ab))
        return Refuse(at + "vd2ab", double(rec.vd2ab), key, value);
    // The clamp keeps the loop inside the fixed arrays: a ch_num of -1 checks no channel, one
    // above MAX_CH_NUM checks MAX_CH_NUM of them.
    const int n = rec.ch_num < 0 ? 0 : (rec.ch_num > MAX_CH_NUM ? MAX_CH_NUM : rec.ch_num);
    for (int c = 0; c < n; ++c) {
        const std::string ch = "[" + std::to_string(c) + "]";
        if (rec.ch_type[c] < SIP_CH_NONE || rec.ch_type[c] > SIP_CH_CURRENT)
            return Refuse(at + "ch_type" + ch, double(rec.ch_type[c]), key, value);
        if (rec.site_no[c] < 0)
            return Refuse(at + "site_no" + ch, double(rec.site_no[c]), key, value);
        const struct {
            const char *name;
            float v;
        } coords[] = {{"mx", rec.mx[c]}, {"my", rec.my[c]}, {"nx", rec.nx[c]}, {"ny", rec.ny[c]}};
        for (const auto &p : coords) {
            if (!std::isfinite(p.v))
                return Refuse(at + p.name + ch, double(p.v), key, value);
        }
    }
    return true;
}

// Looks through all MAX_CH_NUM slots, whatever ch_num says, for the first whose type is not
// SIP_CH_NONE; from_end turns the order round, so that k = 0 is the last slot. The result is -1
// when no slot is in use, which a caller must test before indexing with it.
int SipPrmChUsedChIdx(const SipPrmCh *prm, bool from_end)
{
    for (int k = 0; k < MAX_CH_NUM; ++k) {
        const int i = from_end ? MAX_CH_NUM - 1 - k : k;
        if (prm->ch_type[i] != SIP_CH_NONE)
            return i;
    }
    return -1;
}

bool SipPrmChIsSiteDescending(const SipPrmCh *prm)
{
    const int first = SipPrmChUsedChIdx(prm, false);
    if (first < 0)
        return false;
    // Only the two outermost channels in use are compared: sites 9, 8, 7 descend, 7, 8, 9 do not,
    // and a single channel is compared with itself and gives false. The search from the end needs
    // no test for -1, since the one from the front has found a channel.
    return prm->site_no[SipPrmChUsedChIdx(prm, true)] < prm->site_no[first];
}

// Overwrites the coordinates of every slot from its site number, with N one mn beyond M and both
// on y = 0. The site numbers and channel types must be set before the call.
void SipPrmChSetPosByPole(float first_pole, float mn, SipPrmCh *prm)
{
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        prm->mx[i] = PubGetPolePos(first_pole, mn, prm->site_no[i]);
        prm->nx[i] = prm->mx[i] + mn;
        prm->my[i] = 0.0f;
        prm->ny[i] = 0.0f;
    }
    // Has to follow the loop, as it replaces positions the loop may have made not finite.
    SipPrmChPlaceUnused(first_pole, prm);
    prm->use_coord = 1;
}

void SipPrmChPlaceUnused(float first_pole, SipPrmCh *prm)
{
    // A channel that measures no potential has no electrodes: a site it keeps from before (the
    // current-measuring station's, say) may lie past every electrode and past a float, where the
    // record, and the parameter file written from it, could not hold it.
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        // One bad coordinate is enough to move both M and N to first_pole. An electric channel
        // keeps its value, so that SipPubCheckPrmCh can still refuse it.
        if (prm->ch_type[i] != SIP_CH_ELECTRIC && !(std::isfinite(prm->mx[i]) && std::isfinite(prm->nx[i])))
            prm->mx[i] = prm->nx[i] = first_pole;
    }
}

// Reads vd2ab from the record, so the caller sets it first; ch_num and the name are left as they
// are.
void SipPrmChInitSingle(bool ch3_off, float m_pos, float mn, SipPrmCh *prm)
{
    // Channel 2 is the measuring one: the layout is laid out around its M electrode.
    constexpr int kMeasCh = 2;
    constexpr int kCurrCh = 3;
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        // SipPrmChIsSingleLayout knows this layout by site numbers equal to the channel index, so
        // the two functions must change together.
        prm->site_no[i] = static_cast<int16_t>(i);
        // With m_pos 100 and mn 20, channel 0 gets 100 - 40 + 0 = 60, channel 2 gets 100 and
        // channel 3 gets 120; each N falls on the M of the next channel.
        prm->mx[i] = m_pos - static_cast<float>(kMeasCh) * mn + static_cast<float>(i) * mn;
        prm->nx[i] = prm->mx[i] + mn;
        prm->my[i] = prm->vd2ab;
        prm->ny[i] = prm->vd2ab;
        prm->ch_type[i] = SIP_CH_NONE;
    }
    prm->ch_type[kMeasCh] = SIP_CH_ELECTRIC;
    prm->ch_type[kCurrCh] = ch3_off ? SIP_CH_NONE : SIP_CH_ELECTRIC;
    prm->use_coord = 1;
}

// Compares field by field, so a field added to the record has to be added here too, or a change in
// it goes unnoticed.
bool SipPrmMeasSame(const SipPrmMeas &a, const SipPrmMeas &b)
{
    // Comparing bytes makes a NaN equal to an identical NaN, where == would call a record
    // different from its own copy; in turn 0.0 and -0.0 count as different.
    auto same = [](const auto &x, const auto &y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    // The comparison ends at the terminator, so leftover bytes behind a text make no difference.
    auto text = [](const char *x, const char *y) { return std::strncmp(x, y, SIP_PRM_TEXT_SIZE) == 0; };
    return text(a.project_name, b.project_name) && a.line_no == b.line_no && same(a.ax, b.ax) && same(a.ay, b.ay) &&
           same(a.bx, b.bx) && same(a.by, b.by) && a.layout_type == b.layout_type && a.waveform == b.waveform &&
           same(a.base_freq, b.base_freq) && a.harm_num == b.harm_num && a.start_time == b.start_time &&
           text(a.file_name, b.file_name) && a.samplerate == b.samplerate && a.cycle_num == b.cycle_num &&
           same(a.mn, b.mn) && same(a.first_pole, b.first_pole) && a.curr_by_station == b.curr_by_station &&
           text(a.curr_station, b.curr_station) && same(a.volt_to_curr, b.volt_to_curr) &&
           same(a.curr_value, b.curr_value);
}

// Judges by types and site numbers alone; the coordinates are not looked at.
bool SipPrmChIsSingleLayout(const SipPrmCh *prm)
{
    constexpr int kMeasCh = 2;
    constexpr int kSecondCh = 3;
    if (prm->ch_type[kMeasCh] != SIP_CH_ELECTRIC)
        return false;
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        if (prm->site_no[i] != i)
            return false;
        // Besides the measuring channel only channel 3 may be in use, and only as an electric one,
        // so both settings of ch3_off in SipPrmChInitSingle are recognised.
        if (i != kMeasCh && prm->ch_type[i] != SIP_CH_NONE && !(i == kSecondCh && prm->ch_type[i] == SIP_CH_ELECTRIC))
            return false;
    }
    return true;
}

namespace {

// Files written before version 3 carry no current sensitivity: their instruments used 125 mV/A.
constexpr int32_t kVerVoltToCurr = 3;
constexpr float kOldVoltToCurr = 0.125f;
// use_coord and the coordinates came with version 4.
constexpr int32_t kVerCoord = 4;

} // namespace

// The order of these writes is the file format, and SipPubReadPrmMeas must follow it field by
// field. The version written is the current one, whatever version the record was read from.
size_t SipPubWritePrmMeas(FILE *f, const SipPrmMeas *prm)
{
    size_t n = ex_fwrite_s32(f, SIP_TS_FILE_VER);
    n += PrmWriteText(f, prm->project_name, sizeof(prm->project_name));
    n += ex_fwrite_s32(f, prm->line_no);
    n += ex_fwrite_float(f, prm->ax);
    n += ex_fwrite_float(f, prm->ay);
    n += ex_fwrite_float(f, prm->bx);
    n += ex_fwrite_float(f, prm->by);
    n += ex_fwrite_s32(f, prm->layout_type);
    n += ex_fwrite_s32(f, prm->waveform);
    n += ex_fwrite_float(f, prm->base_freq);
    n += ex_fwrite_s32(f, prm->harm_num);
    n += ex_fwrite_s32(f, prm->start_time);
    n += PrmWriteText(f, prm->file_name, sizeof(prm->file_name));
    n += ex_fwrite_s32(f, prm->samplerate);
    n += ex_fwrite_s32(f, prm->cycle_num);
    n += ex_fwrite_float(f, prm->mn);
    n += ex_fwrite_float(f, prm->first_pole);
    n += ex_fwrite_u8(f, prm->curr_by_station);
    n += PrmWriteText(f, prm->curr_station, sizeof(prm->curr_station));
    n += ex_fwrite_float(f, prm->volt_to_curr);
    n += ex_fwrite_float(f, prm->curr_value);
    return n;
}

bool SipPubReadPrmMeas(FILE *f, SipPrmMeas *prm)
{
    // With the defaults in place first, a read that fails leaves a mix of fields already read and
    // defaults, so the record is of use only after true.
    SipPubInitPrmMeas(prm);
    PrmReader rd(f, "SIP measurement record");
    int32_t ver;
    // The || chain runs from left to right and ends at the first field that fails, which keeps the
    // reads in file order.
    if (!rd.Version(&ver, SIP_TS_FILE_VER) ||
        !rd.Text(prm->project_name, sizeof(prm->project_name), "project_name") ||
        !rd.S32(&prm->line_no, "line_no") || !rd.F32(&prm->ax, "ax") || !rd.F32(&prm->ay, "ay") ||
        !rd.F32(&prm->bx, "bx") || !rd.F32(&prm->by, "by") || !rd.S32(&prm->layout_type, "layout_type") ||
        !rd.S32(&prm->waveform, "waveform") || !rd.F32(&prm->base_freq, "base_freq") ||
        !rd.S32(&prm->harm_num, "harm_num") || !rd.S32(&prm->start_time, "start_time") ||
        !rd.Text(prm->file_name, sizeof(prm->file_name), "file_name") ||
        !rd.S32(&prm->samplerate, "samplerate") || !rd.S32(&prm->cycle_num, "cycle_num") ||
        !rd.F32(&prm->mn, "mn") || !rd.F32(&prm->first_pole, "first_pole") ||
        !rd.U8(&prm->curr_by_station, "curr_by_station") ||
        !rd.Text(prm->curr_station, sizeof(prm->curr_station), "curr_station"))
        return false;
    // The sensitivity stands before curr_value in the record, so the version is tested in
    // mid-record: a version 2 file goes on from curr_station straight to curr_value and gets 0.125
    // here, not the 0.025 of the defaults.
    if (ver < kVerVoltToCurr)
        prm->volt_to_curr = kOldVoltToCurr;
    else if (!rd.F32(&prm->volt_to_curr, "volt_to_curr"))
        return false;
    return rd.F32(&prm->curr_value, "curr_value");
}

size_t SipPubWritePrmCh(FILE *f, const SipPrmCh *prm)
{
    // A record out of its range is written as the channels it can hold, so that the file reads back.
    const int ch_num = prm->ch_num < 0 ? 0 : (prm->ch_num > MAX_CH_NUM ? MAX_CH_NUM : prm->ch_num);
    size_t n = ex_fwrite_s32(f, SIP_TS_FILE_VER);
    n += PrmWriteText(f, prm->name, sizeof(prm->name));
    // The clamped count is stored, not prm->ch_num, because both loops below write that many
    // channels and the reader runs its loops by it.
    n += ex_fwrite_s32(f, ch_num);
    n += ex_fwrite_float(f, prm->vd2ab);
    for (int i = 0; i < ch_num; ++i) {
        n += ex_fwrite_s32(f, prm->ch_type[i]);
        n += ex_fwrite_s16(f, prm->site_no[i]);
    }
    // Everything from here on belongs to version 4: a version 3 record ends after the types and
    // sites, which is why the coordinates form a second run instead of joining the first loop.
    n += ex_fwrite_u8(f, prm->use_coord);
    for (int i = 0; i < ch_num; ++i) {
        n += ex_fwrite_float(f, prm->mx[i]);
        n += ex_fwrite_float(f, prm->my[i]);
        n += ex_fwrite_float(f, prm->nx[i]);
        n += ex_fwrite_float(f, prm->ny[i]);
    }
    return n;
}

bool SipPubReadPrmCh(FILE *f, SipPrmCh *prm)
{
    SipPubInitPrmCh(prm);
    PrmReader rd(f, "SIP station record");
    int32_t ver;
    // The count is read with the bounds 0 to MAX_CH_NUM because the loops below index fixed arrays
    // with it. Slots from ch_num on keep their defaults, type electric and site 0, and functions
    // that look at all slots see them.
    if (!rd.Version(&ver, SIP_TS_FILE_VER) || !rd.Text(prm->name, sizeof(prm->name), "name") ||
        !rd.Count(&prm->ch_num, 0, MAX_CH_NUM, "ch_num") || !rd.F32(&prm->vd2ab, "vd2ab"))
        return false;
    for (int i = 0; i < prm->ch_num; ++i) {
        if (!rd.S32(&prm->ch_type[i], "a ch_type") || !rd.S16(&prm->site_no[i], "a site_no"))
            return false;
    }
    // An older record is complete at this point; use_coord and the coordinates stay 0 from
    // SipPubInitPrmCh.
    if (ver < kVerCoord)
        return true;
    if (!rd.U8(&prm->use_coord, "use_coord"))
        return false;
    for (int i = 0; i < prm->ch_num; ++i) {
        if (!rd.F32(&prm->mx[i], "an mx") || !rd.F32(&prm->my[i], "an my") || !rd.F32(&prm->nx[i], "an nx") ||
            !rd.F32(&prm->ny[i], "an ny"))
            return false;
    }
    return true;
}

namespace {

// M and N of station channel idx_dev_ch as SipPubCalK places them.
void potential_electrodes(int idx_dev_ch, const SipPrmMeas *meas, const SipPrmCh *ch, float *mx, float *my, float *nx,
                          float *ny)
{
    EX_ASSERT(idx_dev_ch >= 0 && idx_dev_ch < MAX_CH_NUM);
    // The arbitrary layout uses both electrodes as stored; the others take only mx from the
    // tables. With mx 100, ay 0, vd2ab 50 and mn 20, M is (100, 50) and N is (120, 50), whatever
    // my, nx and ny hold.
    if (meas->layout_type == SIP_ALL_GRADIENT) {
        *mx = ch->mx[idx_dev_ch];
        *my = ch->my[idx_dev_ch];
        *nx = ch->nx[idx_dev_ch];
        *ny = ch->ny[idx_dev_ch];
    } else {
        *mx = ch->mx[idx_dev_ch];
        *my = meas->ay + ch->vd2ab;
        *nx = *mx + meas->mn;
        *ny = *my;
    }
}

} // namespace

float SipPubCalK(int idx_dev_ch, const SipPrmMeas *meas, const SipPrmCh *ch, bool pole)
{
    float mx, my, nx, ny;
    potential_electrodes(idx_dev_ch, meas, ch, &mx, &my, &nx, &ny);
    CLOG_INFO("=====>idx_dev_ch=%d Ax=%.4f Ay=%.4f Bx=%.4f By=%.4f Mx=%f My=%f Nx=%f Ny=%f", idx_dev_ch, meas->ax,
              meas->ay, meas->bx, meas->by, mx, my, nx, ny);
    // The pole flag counts only in the SIP_POLE3_SOUNDING layout, where B then drops out of the
    // formula; in other layouts it changes nothing.
    if (pole && meas->layout_type == SIP_POLE3_SOUNDING)
        return algo_geo_k_pole(meas->ax, meas->ay, mx, my, nx, ny);
    return algo_geo_k(meas->ax, meas->ay, meas->bx, meas->by, mx, my, nx, ny);
}

// Chooses between pole and four-electrode form exactly as SipPubCalK does. The two conditions must
// stay alike, or the check would judge a different geometry from the one the factor is computed
// for.
int SipPubCheckGeo(int idx_dev_ch, const SipPrmMeas *meas, const SipPrmCh *ch, bool pole)
{
    float mx, my, nx, ny;
    potential_electrodes(idx_dev_ch, meas, ch, &mx, &my, &nx, &ny);
    if (pole && meas->layout_type == SIP_POLE3_SOUNDING)
        return algo_geo_check_pole(meas->ax, meas->ay, mx, my, nx, ny);
    return algo_geo_check(meas->ax, meas->ay, meas->bx, meas->by, mx, my, nx, ny);
}

bool SipPubCheckPrmGeo(const SipPrmMeas &meas, const SipPrmCh &rec, int idx, std::string *key, std::string *value)
{
    // The arbitrary layout's electrodes come from its tables, which its start checks by row.
    if (meas.layout_type == SIP_ALL_GRADIENT)
        return true;
    const std::string at = "records[" + std::to_string(idx) + "].";
    const int n = rec.ch_num < 0 ? 0 : (rec.ch_num > MAX_CH_NUM ? MAX_CH_NUM : rec.ch_num);
    for (int c = 0; c < n; ++c) {
        if (rec.ch_type[c] != SIP_CH_ELECTRIC)
            continue;
        // Passing false for pole means B is part of the check in every layout that gets here, the
        // SIP_POLE3_SOUNDING one included.
        const int fault = SipPubCheckGeo(c, &meas, &rec, false);
        if (fault == ALGO_GEO_OK)
            continue;
        // The check returns only a code, so the electrodes are worked out again to give the
        // refused value its text.
        float mx, my, nx, ny;
        potential_electrodes(c, &meas, &rec, &mx, &my, &nx, &ny);
        const std::string ch = "[" + std::to_string(c) + "]";
        // N is named where it is the electrode out of place, or the one that no float holds.
        const bool n_at_fault = fault == ALGO_GEO_N_AT_SOURCE || fault == ALGO_GEO_M_AT_N ||
                                (fault == ALGO_GEO_NOT_FINITE && std::isfinite(mx));
        // With mx 3e38 and mn 1e38 the sum passes the largest float: nx is infinite while mx is
        // finite, so a not-finite fault names nx. Faults not listed above are put down to mx.
        return n_at_fault ? Refuse(at + "nx" + ch, double(nx), key, value)
                          : Refuse(at + "mx" + ch, double(mx), key, value);
    }
    return true;
}
