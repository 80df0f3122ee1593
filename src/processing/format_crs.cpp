#include "processing/format_crs.h"

#include <algorithm>
#include <cstring>

#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "processing/format_cmt.h"
#include "processing/pub_define.h"

namespace {

// The smallest channel block a file can hold: its version and a channel count of 0.
constexpr long kMinChBlockBytes = 8;

// The statistics of an export row, in column order after the frequency, with their formats and
// whether the column shows the value or the spread.
struct CrsColumn {
    int type;
    bool err;
    const char *fmt;
};
const CrsColumn kCrsColumns[] = {
    {RES_E_AMP, false, "%-14.3f"}, {RES_E_PH, false, "%-14.1f"}, {RES_H_AMP, false, "%-14.3f"},
    {RES_H_PH, false, "%-14.1f"},  {RES_APP, false, "%-14.3E"},  {RES_APP, true, "%-14.2E"},
    {RES_APP_PH, false, "%-14.1f"}, {RES_APP_PH, true, "%-14.2f"},
};
// A spread rests on two samples at least, as the result tables have it.
constexpr u32 kErrMinCount = 2;
// What a column holds where nothing was computed.
const char kMissing[] = "*";

// One row of an item: each column as every form shows it, or kMissing where its statistic has no
// count (a spread fewer than two). No row when no statistic of it has a count: an entry never
// measured is no data.
void print_row(CFormatOut &out, float freq, const ResItem &it)
{
    bool any = false;
    for (const CrsColumn &c : kCrsColumns)
        any = any || it.stat[c.type].count != 0;
    if (!any)
        return;
    out.Printf("%-14.2f", static_cast<double>(freq));
    for (const CrsColumn &c : kCrsColumns) {
        const StatValue &s = it.stat[c.type];
        const u32 count = static_cast<u32>(s.count);
        if (count == 0 || (c.err && count < kErrMinCount)) {
            out.Printf("%-14s", kMissing);
            continue;
        }
        const float v = c.err ? ResErrToShow(s.err2, c.type) : ResValueToShow(s.value, c.type);
        out.Printf(c.fmt, static_cast<double>(v));
    }
    out.Printf("\n");
}

} // namespace

bool FormatCrsWrite(FILE *f, CCsamtRes *res, const CsamtPrmMeas *prm, const std::vector<const CsamtPrmCh *> &chs)
{
    ex_fwrite_s32(f, CRS_FILE_VER);
    ex_fwrite_u32(f, static_cast<u32>(chs.size()));
    CsamtPubWritePrmMeas(f, prm);
    for (const CsamtPrmCh *ch : chs)
        CsamtPubWritePrmCh(f, ch);
    const bool ok = res->Write(f);
    return fflush(f) == 0 && ok && !ferror(f);
}

bool FormatCrsRead(FILE *f, CCsamtRes *res, CsamtPrmMeas *prm, std::vector<CsamtPrmCh> *chs, bool allow_resize)
{
    if (ex_fread_s32(f, 0) != CRS_FILE_VER)
        return false;
    const u32 count = ex_fread_u32(f, 0);
    if (count != chs->size()) {
        if (!allow_resize)
            return false;
        const long left = ex_fbytes_left(f);
        if (count > CRS_MAX_STATIONS || static_cast<long>(count) > left / kMinChBlockBytes) {
            CLOG_WARN("CRS file refused: %u stations (at most %d, %ld bytes left)", count, CRS_MAX_STATIONS, left);
            return false;
        }
        CsamtPrmCh zero;
        memset(&zero, 0, sizeof(zero));
        chs->assign(count, zero);
    }
    if (!CsamtPubReadPrmMeas(f, prm))
        return false;
    for (CsamtPrmCh &ch : *chs) {
        if (!CsamtPubReadPrmCh(f, &ch))
            return false;
    }
    return res->Read(f);
}

void FormatCrsSortedFreqs(const CsamtPrmMeas &prm, bool highest_first, std::vector<CrsFreqEntry> *out)
{
    CsamtListValidHarms(prm, out);
    // Only valid harmonics are here, so no frequency is NaN and the order is strict.
    std::stable_sort(out->begin(), out->end(), [highest_first](const CrsFreqEntry &a, const CrsFreqEntry &b) {
        return highest_first ? a.freq > b.freq : a.freq < b.freq;
    });
}

CFormatCRS::CFormatCRS()
{
    memset(&m_prm_meas, 0, sizeof(m_prm_meas));
}

CFormatCRS::~CFormatCRS() = default;

bool CFormatCRS::Read(FILE *f)
{
    // The station records would be reused by a file of the same station count, and their reader
    // fills only the channels the file names: one object reads file after file, so each starts from
    // zeroed records. The result is replaced whole by its own reader.
    memset(&m_prm_meas, 0, sizeof(m_prm_meas));
    m_prm_chs.clear();
    return FormatCrsRead(f, &m_res, &m_prm_meas, &m_prm_chs, true);
}

bool CFormatCRS::Write(FILE *f)
{
    std::vector<const CsamtPrmCh *> chs;
    for (const CsamtPrmCh &ch : m_prm_chs)
        chs.push_back(&ch);
    return FormatCrsWrite(f, &m_res, &m_prm_meas, chs);
}

bool CFormatCRS::Export(FILE *f)
{
    CFormatOut out(f);
    FormatCsamtHead(out, m_prm_meas);
    out.Printf("\n");
    std::vector<CrsFreqEntry> freqs;
    FormatCrsSortedFreqs(m_prm_meas, true, &freqs);
    for (int c = 0; c < m_res.GetChNum() && out.Ok(); ++c) {
        if (m_res.GetValidFreqNum(c) == 0)
            continue;
        const ResChInfo info = m_res.GetChInfo(c);
        // A result channel may name a station or channel the file holds no block for.
        const char *coil = "";
        if (info.idx_dev >= 0 && static_cast<size_t>(info.idx_dev) < m_prm_chs.size() && info.idx_dev_ch >= 0 &&
            info.idx_dev_ch < MAX_CH_NUM)
            coil = m_prm_chs[static_cast<size_t>(info.idx_dev)].cal_coil_name[info.idx_dev_ch];
        out.Printf("site no: %d\n", info.site_no + 1);
        out.Printf("pole m position: %f\n",
                   static_cast<double>(PubGetPolePos(m_prm_meas.first_pole, m_prm_meas.mn, info.site_no)));
        out.Printf("coil name: %.*s\n", static_cast<int>(strnlen(coil, CSAMT_COIL_NAME_SIZE)), coil);
        out.Printf("%-14s%-14s%-14s%-14s%-14s%-14s%-14s%-14s%-14s\n", "freq(Hz)", "E(mV)", "E_Ph(°)", "H(mV)",
                   "H_Ph(°)", "App(Ω·m)", "App_Std", "App_Ph(°)", "App_Ph_Std");
        for (const CrsFreqEntry &e : freqs)
            print_row(out, e.freq, m_res.GetResItem(c, e.idx_freq, e.idx_harm));
        out.Printf("\n");
    }
    return out.Finish();
}
