/*
 * Moves one complete measurement result between memory and a binary stream, and prints it as text.
 * Read takes the blocks in the order Write lays them down, because each starts where the one
 * before ended, and it sizes the channel vectors only once m_res has told its channel count. Read
 * and LoadFromSmt both end in FinishResults, which ties each result channel to a station record.
 * The exports print from the same public members, through helpers that turn volts, ohms and
 * radians into the units shown. A caller that fills the members directly must keep the station
 * vectors equal in length, and the channel vectors as long as m_res has channels.
 */
#include "processing/format_srs.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>

#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "processing/format_smt.h"
#include "processing/proc_assert.h"
#include "processing/pub_define.h"
#include "processing/sip_point_list.h"

namespace {

// The smallest station record a file can hold (version, empty name, ch_num, vd2ab): the bytes left
// bound the station count before it sizes anything.
constexpr long kMinStationBytes = 16;
// LoadFromSmt copies this many values out of arrays of MAX_CH_NUM, so it must not exceed
// MAX_CH_NUM.
constexpr int kSmtChannels = 6;
constexpr int kCurrChannelNo = 4; // the current station's current channel, as the label prints it
constexpr float kHalfPi = static_cast<float>(M_PI / 2);
constexpr float kPi = static_cast<float>(M_PI);

// Indexed by layout_type, so the order is fixed by the stored numbers. A number past the end, such
// as 4, is printed as a number by ExportAll.
const char *const kLayoutNames[] = {"SIP_MID_GRADIENT", "SIP_POLE3_SOUNDING", "SIP_POLE4_SOUNDING",
                                    "SIP_ALL_GRADIENT"};

// A fixed text field as printf takes it, also when a record lacks its NUL.
int text_len(const char *field, size_t size)
{
    // The precision of %.*s must be an int, hence the cast. A field without a NUL gives its full
    // size.
    return static_cast<int>(strnlen(field, size));
}

// Electrode coordinates from the site numbers, for a record that does not carry its own.
void fill_coords(SipPrmCh *dev, const SipPrmMeas &meas)
{
    // Coordinates already present win over the site numbers. Setting the flag at the end makes a
    // second call on the same record do nothing, so MakeChInfo can call this again on a record
    // Read has completed.
    if (dev->use_coord != 0)
        return;
    // The count may come straight from a file, so it is brought into 0 to MAX_CH_NUM before it
    // bounds the loop over the fixed arrays.
    const int ch_num = dev->ch_num < 0 ? 0 : dev->ch_num > MAX_CH_NUM ? MAX_CH_NUM : dev->ch_num;
    for (int c = 0; c < ch_num; ++c) {
        // Electrode M follows from the site number and N lies one MN spacing further on, both on
        // the line y = 0. With M at 100 and a spacing of 20, N is at 120.
        dev->mx[c] = PubGetPolePos(meas.first_pole, meas.mn, dev->site_no[c]);
        dev->my[c] = 0.0f;
        dev->nx[c] = dev->mx[c] + meas.mn;
        dev->ny[c] = 0.0f;
    }
    SipPrmChPlaceUnused(meas.first_pole, dev);
    dev->use_coord = 1;
}

// Folds a phase into [-pi/2, pi/2]; true when it was turned by pi.
bool fold_phase(float *ph)
{
    // 2.0 rad is above 1.571, so it becomes 2.0 - 3.142 = -1.142 and the result is true. At most
    // one turn is made, so the input must lie within 3/2 pi of zero to land in the range. A NaN
    // fails both comparisons and comes back unchanged with false.
    if (*ph > kHalfPi) {
        *ph -= kPi;
        return true;
    }
    if (*ph < -kHalfPi) {
        *ph += kPi;
        return true;
    }
    return false;
}

} // namespace

CFormatSRS::CFormatSRS()
{
    // Makes the text fields empty and the numbers 0, so that an export before any read prints
    // defined values.
    memset(&m_prm_meas, 0, sizeof(m_prm_meas));
}

CFormatSRS::~CFormatSRS() = default;

void CFormatSRS::SetPrmMeas(const SipPrmMeas &prm)
{
    m_prm_meas = prm;
}

void CFormatSRS::SetPrmDev(int idx_dev, const SipPrmCh &prm)
{
    // The station vector is not grown here: the record must already exist through Read,
    // LoadFromSmt or a direct fill. The new record is stored as given, without coordinates worked
    // out from its site numbers.
    PROC_ASSERT(idx_dev >= 0 && static_cast<size_t>(idx_dev) < m_vt_prm_dev.size(),
                "idx_dev>=0 && idx_dev<m_vt_prm_dev.size()");
    m_vt_prm_dev[static_cast<size_t>(idx_dev)] = prm;
}

void CFormatSRS::SetSpectCurr(const CSpectArray &spect)
{
    m_spect_curr = spect;
}

void CFormatSRS::SetSpectVolt(const CSpectArray &spect)
{
    m_spect_volt = spect;
}

float CFormatSRS::GetComposedFreq(float base_freq, int i)
{
    // Neighbouring values lie four base frequencies apart: with a base of 1 Hz, i = 0 gives 2.5 Hz
    // and i = 1 gives 6.5 Hz.
    return (4.0f * static_cast<float>(i) + 2.5f) * base_freq;
}

void CFormatSRS::ClearFile()
{
    m_vt_prm_dev.clear();
    m_gps_lon.clear();
    m_gps_lat.clear();
    m_gps_alti.clear();
    m_vt_pw_point.clear();
    m_valid_sp.clear();
    m_sp_ac.clear();
    m_sp_dc.clear();
    m_valid_groud_r.clear();
    m_groud_r.clear();
}

bool CFormatSRS::Read(FILE *f)
{
    // The fallback 0 is below the lowest version accepted, so a stream too short to hold a version
    // is refused by the range check.
    const s32 version = ex_fread_s32(f, 0);
    const u32 acq_num = ex_fread_u32(f, 0);
    if (version < 1 || version > SRS_FILE_VER) {
        CLOG_WARN("SRS file refused: version %d", version);
        return false;
    }
    // One object reads file after file (the conversion tool, the measurement's working store): a
    // part an older version lacks must read as absent, not as the previous file's. The spectra and
    // results are replaced whole by their own readers.
    ClearFile();
    // Set before the remaining blocks because the version decides below which of them are present.
    m_version = version;
    if (!SipPubReadPrmMeas(f, &m_prm_meas))
        return false;
    // Measured after the measurement block, so it covers just what the stations and later blocks
    // can occupy. With 1600 bytes left, at most 100 stations pass.
    const long left = ex_fbytes_left(f);
    // The fixed limit is tested first, so the cast to long sees only small counts and cannot turn
    // negative where long has 32 bits.
    if (acq_num > SRS_MAX_STATIONS || static_cast<long>(acq_num) > left / kMinStationBytes) {
        CLOG_WARN("SRS file refused: %u stations (at most %d, %ld bytes left)", acq_num, SRS_MAX_STATIONS, left);
        return false;
    }
    m_vt_prm_dev.resize(acq_num);
    // Zeros stand for the positions a version 1 file does not carry. The three vectors must match
    // the station count even then, since Write asserts it.
    m_gps_lon.assign(acq_num, 0.0);
    m_gps_lat.assign(acq_num, 0.0);
    m_gps_alti.assign(acq_num, 0.0f);
    for (u32 i = 0; i < acq_num; ++i) {
        SipPrmCh &dev = m_vt_prm_dev[i];
        if (!SipPubReadPrmCh(f, &dev))
            return false;
        if (m_version >= 2) {
            m_gps_lon[i] = ex_fread_double(f, 0.0);
            m_gps_lat[i] = ex_fread_double(f, 0.0);
            m_gps_alti[i] = ex_fread_float(f, 0.0f);
        }
        // Needs the first pole and MN spacing, so the measurement block has to be read before the
        // stations.
        fill_coords(&dev, m_prm_meas);
    }

    if (m_version >= 4) {
        if (!SipPubReadPointList(f, INT32_MIN, SRS_PW_LIST_VER, &m_vt_pw_point, "SRS supply-point list"))
            return false;
    }

    if (!m_spect_curr.DoRead(f) || !m_spect_volt.DoRead(f) || !m_res.Read(f) || !m_res_composed.Read(f))
        return false;

    // The channel count is known only now that m_res has been read. Every channel starts as not
    // valid, which is how a version 1 file leaves it.
    const size_t ch_num = static_cast<size_t>(m_res.GetChNum());
    m_valid_sp.assign(ch_num, false);
    m_sp_ac.assign(ch_num, 0.0f);
    m_sp_dc.assign(ch_num, 0.0f);
    m_valid_groud_r.assign(ch_num, false);
    m_groud_r.assign(ch_num, 0.0f);
    if (m_version >= 2) {
        const u32 n = ex_fread_u32(f, 0);
        // The values carry no channel number of their own and are matched to result channels by
        // position, so a differing count would leave them without a meaning.
        if (n != ch_num) {
            CLOG_WARN("SRS file refused: %u channel values for %zu result channels", n, ch_num);
            return false;
        }
        for (size_t c = 0; c < ch_num; ++c) {
            // The order within a channel is flag, AC, DC, flag, resistance, as Write puts it. The
            // fallbacks are the not-valid flag and the zeros assigned above.
            m_valid_sp[c] = ex_fread_u8(f, 0) != 0;
            m_sp_ac[c] = ex_fread_float(f, m_sp_ac[c]);
            m_sp_dc[c] = ex_fread_float(f, m_sp_dc[c]);
            m_valid_groud_r[c] = ex_fread_u8(f, 0) != 0;
            m_groud_r[c] = ex_fread_float(f, m_groud_r[c]);
        }
    }
    return FinishResults();
}

bool CFormatSRS::FinishResults()
{
    CResultSip *const results[] = {&m_res, &m_res_composed};
    for (CResultSip *res : results) {
        res->SetPosAB(m_prm_meas.ax, m_prm_meas.ay, m_prm_meas.bx, m_prm_meas.by);
        for (int c = 0; c < res->GetChNum(); ++c) {
            ResChInfo info = res->GetChInfo(c);
            // The index comes from the result block and is used on the station vector next, so
            // both ends are checked. Channels before the refused one have already been updated.
            if (info.idx_dev < 0 || static_cast<size_t>(info.idx_dev) >= m_vt_prm_dev.size()) {
                CLOG_WARN("SRS file refused: result channel %d names station %d of %zu", c, info.idx_dev,
                          m_vt_prm_dev.size());
                return false;
            }
            const SipPrmCh &dev = m_vt_prm_dev[static_cast<size_t>(info.idx_dev)];
            // The name comes from the station record, so that exports label a channel as its
            // station is named. The length is bounded because the field may lack its NUL.
            info.name.assign(dev.name, strnlen(dev.name, sizeof(dev.name)));
            info.reserved = m_prm_meas.line_no;
            res->SetChInfo(c, info);
        }
    }
    return true;
}

bool CFormatSRS::Write(FILE *f)
{
    // The loops below index every vector by these two counts, so the lengths are checked before
    // the first byte goes out.
    const size_t acq_num = m_vt_prm_dev.size();
    PROC_ASSERT(m_gps_lon.size() == acq_num, "m_gps_lon.size() == acq_num");
    PROC_ASSERT(m_gps_lat.size() == acq_num, "m_gps_lat.size() == acq_num");
    PROC_ASSERT(m_gps_alti.size() == acq_num, "m_gps_alti.size() == acq_num");
    const size_t ch_num = static_cast<size_t>(m_res.GetChNum());
    PROC_ASSERT(m_valid_sp.size() == ch_num, "m_valid_sp.size() == ch_num");
    PROC_ASSERT(m_sp_ac.size() == ch_num, "m_sp_ac.size() == ch_num");
    PROC_ASSERT(m_sp_dc.size() == ch_num, "m_sp_dc.size() == ch_num");
    PROC_ASSERT(m_valid_groud_r.size() == ch_num, "m_valid_groud_r.size() == ch_num");
    PROC_ASSERT(m_groud_r.size() == ch_num, "m_groud_r.size() == ch_num");
    // The reader refuses a spectrum block without a shape: such a file would never open again.
    for (CSpectArray *spect : {&m_spect_curr, &m_spect_volt}) {
        if (spect->DoGetBuffChNum() <= 0 || spect->DoGetBuffFreqNum() <= 0 || spect->DoGetBuffHarmNum() <= 0) {
            CLOG_WARN("SRS file not written: a spectrum array has the shape %d ch x %d freq x %d harm",
                      spect->DoGetBuffChNum(), spect->DoGetBuffFreqNum(), spect->DoGetBuffHarmNum());
            return false;
        }
    }

    // The current version goes out whatever m_version says. An older file that was read and is
    // saved again thus gains the newer parts, holding their absent values.
    ex_fwrite_s32(f, SRS_FILE_VER);
    ex_fwrite_u32(f, static_cast<u32>(acq_num));
    SipPubWritePrmMeas(f, &m_prm_meas);
    for (size_t i = 0; i < acq_num; ++i) {
        SipPubWritePrmCh(f, &m_vt_prm_dev[i]);
        ex_fwrite_double(f, m_gps_lon[i]);
        ex_fwrite_double(f, m_gps_lat[i]);
        ex_fwrite_float(f, m_gps_alti[i]);
    }
    SipPubWritePointList(f, SRS_PW_LIST_VER, m_vt_pw_point);
    // From here each call stands left of "&& ok", so later blocks are still attempted after a
    // failure while the failure is remembered.
    bool ok = m_spect_curr.DoWrite(f);
    ok = m_spect_volt.DoWrite(f) && ok;
    ok = m_res.Write(f) && ok;
    ok = m_res_composed.Write(f) && ok;
    // Repeats the channel count of m_res, which Read compares before it takes the values.
    ex_fwrite_u32(f, static_cast<u32>(ch_num));
    for (size_t c = 0; c < ch_num; ++c) {
        ex_fwrite_u8(f, m_valid_sp[c] ? 1 : 0);
        ex_fwrite_float(f, m_sp_ac[c]);
        ex_fwrite_float(f, m_sp_dc[c]);
        ex_fwrite_u8(f, m_valid_groud_r[c] ? 1 : 0);
        ex_fwrite_float(f, m_groud_r[c]);
    }
    // A failed write leaves the stream's error flag set, whichever field it hit.
    return fflush(f) == 0 && ok && !ferror(f);
}

bool CFormatSRS::Export(FILE *f)
{
    return m_export_res_only ? ExportResOnly(f) : ExportAll(f);
}

bool CFormatSRS::ExportAll(FILE *f)
{
    const SipPrmMeas &p = m_prm_meas;
    CFormatOut out(f);
    out.Printf("file name: %.*s\n", text_len(p.file_name, sizeof p.file_name), p.file_name);
    out.Printf("project name: %.*s\n", text_len(p.project_name, sizeof p.project_name), p.project_name);
    out.Printf("line no: %d\n", p.line_no);
    out.Printf("power A position: %f\n", static_cast<double>(p.ax));
    out.Printf("power B position: %f\n", static_cast<double>(p.bx));
    if (p.layout_type >= 0 && p.layout_type < static_cast<int>(sizeof kLayoutNames / sizeof kLayoutNames[0]))
        out.Printf("layout type: %s\n", kLayoutNames[p.layout_type]);
    else
        out.Printf("layout type: %d\n", p.layout_type);
    out.Printf("MN(m): %f\n", static_cast<double>(p.mn));
    out.Printf("first pole position: %f\n", static_cast<double>(p.first_pole));
    char when[EX_DATETIME_TEXT_SIZE];
    ex_time_format(static_cast<time_t>(p.start_time), when);
    out.Printf("start time: %s\n", when);
    out.Printf("harmonic number: %d\n", p.harm_num);
    // An empty name means there is no text for this waveform, and the number is printed instead.
    const char *wave = FormatWaveformName(p.waveform, true);
    if (*wave)
        out.Printf("waveform: %s\n", wave);
    else
        out.Printf("waveform: %d\n", p.waveform);
    out.Printf("base frequency: %f\n", static_cast<double>(p.base_freq));
    out.Printf("start time: %s\n", when);
    out.Printf("samplerate:%d\n", p.samplerate);
    if (p.curr_by_station) {
        out.Printf("electric current station: %.*s\n", text_len(p.curr_station, sizeof p.curr_station),
                   p.curr_station);
        // The stored factor is in V/A: 0.05 is printed as 50 mV/A.
        out.Printf("voltage to electric current：%fmV/A\n", static_cast<double>(p.volt_to_curr * 1000.0f));
    } else {
        out.Printf("electric current value: %fA\n", static_cast<double>(p.curr_value));
    }
    if (p.waveform == SIP_WAVE_SPREAD_SPECTRUM) {
        out.Printf("\nresult for composed frequency\n");
        ExportResTable(out, m_res_composed);
    }
    out.Printf("\nresult for signal frequency\n");
    ExportResTable(out, m_res);

    char label[SIP_PRM_TEXT_SIZE + 64];
    snprintf(label, sizeof label, "dev_ch=%.*s_%d", text_len(p.curr_station, sizeof p.curr_station), p.curr_station,
             kCurrChannelNo);
    // The current spectrum has a single line, so one label is enough.
    std::vector<std::string> labels{label};
    out.Printf("\ncurrent spectrum\n");
    out.Printf("amp unit: A\n");
    out.Printf("ph unit: mrad\n");
    // The dumps write to the stream themselves: what is gathered goes first.
    if (!out.Finish())
        return false;
    m_spect_curr.DoPrint(f, &labels);

    // One label per result channel, in channel order, because the voltage spectrum's lines are in
    // that order. Station channels and sites count from 0 in memory and from 1 in the text.
    labels.clear();
    for (int c = 0; c < m_res.GetChNum(); ++c) {
        const ResChInfo info = m_res.GetChInfo(c);
        snprintf(label, sizeof label, "dev_ch=%s_%d, site_no=%d, m_pos=%f", info.name.c_str(), info.idx_dev_ch + 1,
                 info.site_no + 1, static_cast<double>(info.m_pos));
        labels.emplace_back(label);
    }
    // The output object is used again after Finish, and this heading must in turn be flushed
    // before the next dump writes to the stream directly.
    out.Printf("\nvoltage spectrum\n");
    out.Printf("amp unit: V\n");
    out.Printf("ph unit: mrad\n");
    if (!out.Finish())
        return false;
    m_spect_volt.DoPrint(f, &labels);
    // The last dump bypassed the output object, so its success can only be seen on the stream
    // itself.
    return fflush(f) == 0 && !ferror(f);
}

namespace {

// The self-potential and grounding-resistance columns of channel c; "*" where no valid value is held.
struct SpTexts {
    char ac[32] = "*";
    char dc[32] = "*";
    char groud_r[32] = "*";
};

// The vectors are public and filled from outside, so each length is checked before indexing, and a
// missing entry shows as "*". AC and DC appear together or not at all, as they share one flag.
// 0.0123 V is shown as 12.30 mV, and 2500 ohm as 2.50 kiloohm.
SpTexts sp_texts(const CFormatSRS &srs, size_t c)
{
    SpTexts t;
    if (c < srs.m_valid_sp.size() && srs.m_valid_sp[c] && c < srs.m_sp_ac.size() && c < srs.m_sp_dc.size()) {
        snprintf(t.ac, sizeof t.ac, "%.2f", static_cast<double>(srs.m_sp_ac[c] * 1000.0f));
        snprintf(t.dc, sizeof t.dc, "%.2f", static_cast<double>(srs.m_sp_dc[c] * 1000.0f));
    }
    if (c < srs.m_valid_groud_r.size() && srs.m_valid_groud_r[c] && c < srs.m_groud_r.size())
        snprintf(t.groud_r, sizeof t.groud_r, "%.2f", static_cast<double>(srs.m_groud_r[c] / 1000.0f));
    return t;
}

// The columns both result exports share, as the result tables and plots show them; R_PH tells
// that CP was turned by pi to be shown.
struct Shown {
    double app_err, cp, cp_err, fs, fs_err;
    int r_ph;
};

Shown shown(const ResItem &it)
{
    const StatValue &cp = it.stat[RES_CP];
    const StatValue &fs = it.stat[RES_FS];
    // Folding works on a copy whose value is then dropped: only whether it was turned is wanted. A
    // CP of 3.0 rad gives R_PH 1, one of 1.0 rad gives 0.
    float folded = cp.value;
    Shown v;
    v.app_err = static_cast<double>(ResAppErrToShow(it.stat[RES_APP]));
    v.cp = static_cast<double>(ResValueToShow(cp.value, RES_CP));
    v.cp_err = static_cast<double>(ResErrToShow(cp.err2, RES_CP));
    v.fs = static_cast<double>(ResValueToShow(fs.value, RES_FS));
    v.fs_err = static_cast<double>(ResErrToShow(fs.err2, RES_FS));
    v.r_ph = fold_phase(&folded) ? 1 : 0;
    return v;
}

std::string dev_ch_text(const ResChInfo &info)
{
    char text[SIP_PRM_TEXT_SIZE + 16];
    snprintf(text, sizeof text, "%s_%d", info.name.c_str(), info.idx_dev_ch + 1);
    return text;
}

} // namespace

void CFormatSRS::ExportResTable(CFormatOut &out, CResultSip &res)
{
    // A result without a frequency has nothing to print against (a file may carry one).
    if (res.GetFreqNum() < 1)
        return;
    // The harmonics are the points of the single frequency 0, hence the fixed 0 in the lookups.
    // One table is printed per harmonic, and the loop ends early once output has failed.
    for (int h = 0; h < res.GetHarmNum() && out.Ok(); ++h) {
        out.Printf("%dth frequency: %fHz\n", h + 1, static_cast<double>(res.GetFreq(0, h)));
        // printf pads by bytes, not characters. In UTF-8 the App heading has 10 bytes but 8
        // characters, so a width of 16 shows as 14 columns and lines up with the 14 of the values
        // below.
        out.Printf("%10s%14s%14s%16s%14s%14s%11s%11s%10s%10s%6s%6s%14s%14s%14s\n", "site_no", "m_pos(m)", "VD2AB(m)",
                   "App(Ω·m)", "Err(%)", "CP(mrad)", "Err(mrad)", "FS(%)", "Err(%)", "Dev_ch", "R_PH", "IsBad",
                   "sp_ac(mV)", "sp_dc(mV)", "GroudR(KΩ)");
        for (int c = 0; c < res.GetChNum(); ++c) {
            const ResItem it = res.GetResItem(c, 0, h);
            const StatValue &app = it.stat[RES_APP];
            // No value was gathered for this channel at this harmonic, so its row is left out. The
            // heading stays even if no row follows.
            if (app.count == 0)
                continue;
            const ResChInfo info = res.GetChInfo(c);
            const Shown v = shown(it);
            const SpTexts sp = sp_texts(*this, static_cast<size_t>(c));
            out.Printf("%10d%14.3f%14.3f%14.3E%14.2f%14.1f%11.1f%11.1f%10.2f%10s%6d%6d%14s%14s%14s\n",
                       info.site_no + 1, static_cast<double>(info.m_pos), static_cast<double>(info.vd2ab),
                       static_cast<double>(app.value), v.app_err, v.cp, v.cp_err, v.fs, v.fs_err,
                       dev_ch_text(info).c_str(), v.r_ph, it.bad ? 1 : 0, sp.ac, sp.dc, sp.groud_r);
        }
        out.Printf("\n");
    }
}

void CFormatSRS::ExportResList(CFormatOut &out, CResultSip &res)
{
    // The heading is printed before the frequency check, so an empty result still gives a titled
    // list, whereas ExportResTable prints nothing for one.
    out.Printf("%10s%14s%10s%14s%16s%14s%14s%11s%14s%11s%11s%10s%10s%6s%14s%14s%14s\n", "iFreq", "freq(Hz)", "iSeq",
               "m_pos(m)", "App(Ω·m)", "Err(%)", "PH(mrad)", "Err(mrad)", "CP(mrad)", "Err(mrad)", "FS(%)", "Err(%)",
               "Dev_ch", "R_PH", "sp_ac(mV)", "sp_dc(mV)", "GroudR(KΩ)");
    if (res.GetFreqNum() < 1)
        return;
    // The channel is the outer loop here, so a channel's frequencies stand together, and the texts
    // that depend on the channel alone are built once.
    for (int c = 0; c < res.GetChNum() && out.Ok(); ++c) {
        const ResChInfo info = res.GetChInfo(c);
        const std::string dev_ch = dev_ch_text(info);
        const SpTexts sp = sp_texts(*this, static_cast<size_t>(c));
        for (int i = 0; i < res.GetHarmNum(); ++i) {
            const ResItem it = res.GetResItem(c, 0, i);
            const StatValue &app = it.stat[RES_APP];
            if (app.count == 0)
                continue;
            float ph = it.stat[RES_APP_PH].value;
            // The return value is not used: the R_PH column speaks of CP, not of this phase.
            fold_phase(&ph);
            const Shown v = shown(it);
            // The index in the first column counts from 0, unlike the table's harmonic number. The
            // phase and its error go from rad to mrad, 0.05 becoming 50.0.
            out.Printf("%10d%14.3f%10d%14.3f%14.3E%14.2f%14.1f%11.1f%14.1f%11.1f%11.1f%10.2f%10s%6d%14s%14s%14s\n", i,
                       static_cast<double>(res.GetFreq(0, i)), info.site_no + 1, static_cast<double>(info.m_pos),
                       static_cast<double>(app.value), v.app_err, static_cast<double>(ph * 1000.0f),
                       static_cast<double>(it.stat[RES_APP_PH].err2 * 1000.0f), v.cp, v.cp_err, v.fs, v.fs_err,
                       dev_ch.c_str(), v.r_ph, sp.ac, sp.dc, sp.groud_r);
        }
    }
}

bool CFormatSRS::ExportResOnly(FILE *f)
{
    CFormatOut out(f);
    // Both lists are printed whatever the waveform, unlike in ExportAll, which leaves the composed
    // results out for other waveforms.
    out.Printf("\nresult for composed frequency\n");
    ExportResList(out, m_res_composed);
    out.Printf("\nresult for signal frequency\n");
    ExportResList(out, m_res);
    return out.Finish();
}

ResChInfo CFormatSRS::MakeChInfo(const SipPrmCh &dev, int idx_dev_ch) const
{
    PROC_ASSERT(idx_dev_ch >= 0 && idx_dev_ch < MAX_CH_NUM, "idx_dev_ch>=0 && idx_dev_ch<MAX_CH_NUM");
    // The coordinates are worked out on a copy, so the caller's record keeps its own state.
    SipPrmCh copy = dev;
    fill_coords(&copy, m_prm_meas);
    ResChInfo info;
    info.name.assign(copy.name, strnlen(copy.name, sizeof(copy.name)));
    // An index into m_vt_prm_dev, by which FinishResults later finds the name. It fits the single
    // station LoadFromSmt sets up.
    info.idx_dev = 0;
    info.idx_dev_ch = idx_dev_ch;
    info.site_no = copy.site_no[idx_dev_ch];
    info.mn = m_prm_meas.mn;
    info.m_pos = copy.mx[idx_dev_ch]; // fill_coords has given the record its coordinates
    info.vd2ab = copy.vd2ab;
    info.ch_type = SIP_CH_ELECTRIC;
    return info;
}

bool CFormatSRS::LoadFromSmt(CFormatSmt &smt)
{
    // Refers to the parameters inside smt, so the check below runs before any member changes. It
    // divides the limit by the channel count instead of multiplying the harmonics, which could
    // overflow: the product of channels and harmonics then stays within RES_MAX_ITEMS.
    const SipPrmMeas &meas = smt.GetPrmMeas();
    // The harmonic count comes from a file: it sizes both results.
    if (meas.harm_num < 0 || meas.harm_num > RES_MAX_ITEMS / kSmtChannels) {
        CLOG_WARN("SRS frame refused: %d harmonics", meas.harm_num);
        return false;
    }
    // Must come before MakeChInfo, which takes the MN spacing and first pole from this member.
    m_prm_meas = meas;
    const SmtStationValues &st = smt.GetStation();
    m_vt_prm_dev.assign(1, smt.GetPrmCh());
    m_gps_lon.assign(1, st.gps_lon);
    m_gps_lat.assign(1, st.gps_lat);
    m_gps_alti.assign(1, st.gps_alt);
    m_vt_pw_point.clear();

    m_res.Init(kSmtChannels, 1, meas.harm_num);
    // The division rounds down, so 10 harmonics give 2 composed frequencies and fewer than 4 give
    // none. The loop that sets their frequencies uses the same quotient.
    m_res_composed.Init(kSmtChannels, 1, meas.harm_num / 4);
    for (int c = 0; c < kSmtChannels; ++c) {
        const ResChInfo info = MakeChInfo(m_vt_prm_dev[0], c);
        m_res.SetChInfo(c, info);
        m_res_composed.SetChInfo(c, info);
    }
    for (int j = 0; j < meas.harm_num; ++j) {
        // A harmonic whose order does not fit gets order 0 and so a frequency of 0 Hz, but keeps
        // its place in the result. For a base of 0.5 Hz, order 3 gives 1.5 Hz.
        const float order =
            PubHarmOrderFits(meas.waveform, j) ? static_cast<float>(PubGetHarmOrder(meas.waveform, j)) : 0.0f;
        m_res.SetFreq(0, j, meas.base_freq * order);
    }
    for (int i = 0; i < meas.harm_num / 4; ++i)
        m_res_composed.SetFreq(0, i, GetComposedFreq(meas.base_freq, i));

    // A file before version 3 carries no station values: its masks stay 0.
    m_valid_sp.assign(kSmtChannels, false);
    m_valid_groud_r.assign(kSmtChannels, false);
    for (int c = 0; c < kSmtChannels; ++c) {
        // Bit c belongs to channel c counted from 0: a mask of 5 marks the first and third
        // channels.
        m_valid_sp[static_cast<size_t>(c)] = PubBitGet(st.mask_sp, c) != 0;
        m_valid_groud_r[static_cast<size_t>(c)] = PubBitGet(st.mask_groud_r, c) != 0;
    }
    // The values are taken for all six channels whatever the masks say. The flags decide whether
    // sp_texts shows them.
    m_sp_ac.assign(st.sp_ac, st.sp_ac + kSmtChannels);
    m_sp_dc.assign(st.sp_dc, st.sp_dc + kSmtChannels);
    m_groud_r.assign(st.groud_r, st.groud_r + kSmtChannels);
    // Adds the A and B positions and the line number. Its station check passes, since every
    // channel names station 0 and one station is held.
    return FinishResults();
}
