/*
 * Stores, checks and times the CSAMT parameter records. A table read from a file passes the field
 * reader, then the range check, then the value check, on copies that replace the caller's record
 * only at the end. The timing functions build on one another: rate, cycles and frequency give a
 * sample count, that count and k give the gap, and recording time plus gap gives the totals used
 * for the remaining time. Table edits and sums clamp freq_num first, so that a damaged count
 * cannot lead them outside the fixed array. The coil presets are a separate constant table
 * searched by id or by value.
 */
#include "processing/csamt_prm.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/clog.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "processing/proc_assert.h"
#include "processing/prm_io.h"
#include "processing/pub_define.h"
#include "processing/format.h"
#include "platform/plat_file.h"

#include <vector>

void CsamtPubInitPrmMeas(CsamtPrmMeas *prm)
{
    // Clearing the whole buffer first leaves nothing of an earlier, longer name behind the new
    // terminator.
    memset(prm->project_name, 0, sizeof(prm->project_name));
    strcpy(prm->project_name, "aaa");
    prm->line_no = 101;
    prm->line_dist = 6000.0f;
    prm->a_pos = -1000.0f;
    prm->b_pos = 1000.0f;
    prm->mn = 20.0f;
    prm->first_pole = 0.0f;
    prm->start_time = static_cast<int32_t>(ex_time_now_minus8h());
    memset(prm->file_name, 0, sizeof(prm->file_name));
    strcpy(prm->file_name, "test");
    prm->harm_num = 2;
    prm->waveform = SIP_WAVE_SQUARE;
    prm->freq_table.freq_num = 0;
}

void CsamtPubInitPrmCh(CsamtPrmCh *prm)
{
    memset(prm, 0, sizeof(*prm));
}

namespace {

// The interval after an entry: k x samples / kGapDivisor seconds on top of the minimum.
constexpr int64_t kGapDivisor = 10000;
constexpr float kGapMinS = 16.0f;
// Up to this rate the recording itself counts towards the interval.
constexpr int32_t kGapRateLimit = 2400;
// An absolute tolerance has to stay well below the smallest values it separates: 0.0001 and
// 0.00002 in the rows below differ by 0.00008, 80 times this.
constexpr double kPresetTol = 1e-6;

// Invented nominal values, one row per coil type id: the five TBL values, then two further values
// that nothing reads.
const PubCoilPreset kCoilPresets[PUB_COIL_PRESET_NUM] = {
    {0, {100.0, 1.0, 1.0, 10000.0, 0.0, 1.0, 10400.0}},
    {1, {300.0, 1.0, 0.0001, 400.0, 0.0, 0.0001, 1000.0}},
    {2, {50.0, 2.0, 1.0, 10000.0, 0.0, 1.0, 10400.0}},
    {3, {20.0, 5.0, 10.0, 20000.0, 0.0, 10.0, 24000.0}},
    {4, {800.0, 1.0, 0.00002, 200.0, 0.0, 0.00002, 400.0}},
    {5, {150.0, 1.0, 0.5, 12000.0, 0.0, 0.5, 12000.0}},
    {6, {500.0, 2.0, 0.0005, 500.0, 0.0, 0.0005, 1000.0}},
};

// Brings any stored count into the range of the items array: -3 gives 0, 200 gives 128.
int clamp_freq_num(int32_t n)
{
    return n < 0 ? 0 : (n > CSAMT_MAX_FREQ_NUM ? CSAMT_MAX_FREQ_NUM : n);
}

} // namespace

size_t CsamtPubWritePrmMeas(FILE *f, const CsamtPrmMeas *prm)
{
    // A table out of its range is written as the entries it can hold, so that the file reads back.
    const int freq_num = clamp_freq_num(prm->freq_table.freq_num);
    // The version goes first because the reader decides on it before it takes any field. The
    // fields after it must keep the order of CsamtPubReadPrmMeas, and a field added here must also
    // be counted in ftb_size, or CsamtFtbWrite reports a short write.
    size_t n = ex_fwrite_s32(f, CSAMT_FILE_VER);
    n += PrmWriteText(f, prm->project_name, sizeof(prm->project_name));
    n += ex_fwrite_s32(f, prm->line_no);
    n += ex_fwrite_float(f, prm->line_dist);
    n += ex_fwrite_float(f, prm->a_pos);
    n += ex_fwrite_float(f, prm->b_pos);
    n += ex_fwrite_float(f, prm->mn);
    n += ex_fwrite_float(f, prm->first_pole);
    n += ex_fwrite_s32(f, prm->start_time);
    n += PrmWriteText(f, prm->file_name, sizeof(prm->file_name));
    n += ex_fwrite_s32(f, prm->harm_num);
    n += ex_fwrite_s32(f, prm->waveform);
    n += ex_fwrite_s32(f, freq_num);
    for (int i = 0; i < freq_num; ++i) {
        const CsamtFreqItem &it = prm->freq_table.items[i];
        n += ex_fwrite_s32(f, it.samplerate);
        n += ex_fwrite_float(f, it.frequency);
        n += ex_fwrite_s32(f, it.cycle_num);
        n += ex_fwrite_float(f, it.gap);
    }
    return n;
}

bool CsamtPubReadPrmMeas(FILE *f, CsamtPrmMeas *prm)
{
    PrmReader rd(f, "CSAMT measurement record");
    int32_t ver;
    // The chain stops at the first field that fails, with the earlier ones already stored in *prm;
    // a caller that must keep its record whole reads into a copy, as CsamtFtbRead does. The count
    // is range-checked as the last link, before the loop below uses it to index items.
    if (!rd.Version(&ver, CSAMT_FILE_VER) ||
        !rd.Text(prm->project_name, sizeof(prm->project_name), "project_name") ||
        !rd.S32(&prm->line_no, "line_no") || !rd.F32(&prm->line_dist, "line_dist") ||
        !rd.F32(&prm->a_pos, "a_pos") || !rd.F32(&prm->b_pos, "b_pos") || !rd.F32(&prm->mn, "mn") ||
        !rd.F32(&prm->first_pole, "first_pole") || !rd.S32(&prm->start_time, "start_time") ||
        !rd.Text(prm->file_name, sizeof(prm->file_name), "file_name") ||
        !rd.S32(&prm->harm_num, "harm_num") || !rd.S32(&prm->waveform, "waveform") ||
        !rd.Count(&prm->freq_table.freq_num, 0, CSAMT_MAX_FREQ_NUM, "freq_num"))
        return false;
    for (int i = 0; i < prm->freq_table.freq_num; ++i) {
        CsamtFreqItem &it = prm->freq_table.items[i];
        if (!rd.S32(&it.samplerate, "a samplerate") || !rd.F32(&it.frequency, "a frequency") ||
            !rd.S32(&it.cycle_num, "a cycle_num") || !rd.F32(&it.gap, "a gap"))
            return false;
    }
    return true;
}

const char *CsamtPubBadField(const CsamtPrmMeas *prm)
{
    // The count is tested first, and CsamtFtbRead relies on this whole function passing before it
    // looks at single entries.
    if (prm->freq_table.freq_num < 0 || prm->freq_table.freq_num > CSAMT_MAX_FREQ_NUM)
        return "freq_num";
    if (prm->harm_num < 0 || prm->harm_num > CSAMT_MAX_HARM)
        return "harm_num";
    if (prm->waveform < SIP_WAVE_SQUARE || prm->waveform > SIP_WAVE_DOUBLE_FREQ)
        return "waveform";
    // A buffer filled to its last byte without a NUL would let string functions run on into the
    // fields behind it.
    if (memchr(prm->project_name, 0, sizeof(prm->project_name)) == nullptr)
        return "project_name";
    if (memchr(prm->file_name, 0, sizeof(prm->file_name)) == nullptr)
        return "file_name";
    return nullptr;
}

namespace {

// Bytes of the file form of the block, as the writer lays it out.
size_t ftb_size(const CsamtPrmMeas *prm)
{
    // Limiting the length to one below the buffer size and adding the NUL caps a name at 256
    // bytes, even when its buffer holds no terminator.
    const size_t names = strnlen(prm->project_name, sizeof(prm->project_name) - 1) + 1 +
                         strnlen(prm->file_name, sizeof(prm->file_name) - 1) + 1;
    // The fixed part is 52 bytes: 44 for the numbers and 4 for each text beside its characters and
    // NUL. With the names "aaa" and "test" and no entries the block takes 52 + 4 + 5 = 61 bytes;
    // each entry adds 16.
    return 4 + 4 + 7 * 4 + 4 + 3 * 4 + names + size_t(clamp_freq_num(prm->freq_table.freq_num)) * 16;
}

} // namespace

bool CsamtFtbWrite(FILE *f, const CsamtPrmMeas *prm)
{
    // A stream may accept bytes into its buffer and fail only when they go out, as on a full disk,
    // so the byte count alone proves nothing. The flush comes first in the condition below and
    // therefore runs even after a short count.
    const bool whole = CsamtPubWritePrmMeas(f, prm) == ftb_size(prm);
    return fflush(f) == 0 && whole && ferror(f) == 0;
}

bool CsamtPubCheckValues(const CsamtPrmMeas *prm, std::string *key, std::string *value)
{
    // Fills both outputs without a null test, so callers must pass real strings; they stay
    // untouched when every value fits. Nine significant digits are enough to tell any two floats
    // apart.
    auto refuse = [&](const std::string &name, double v) {
        char text[64];
        snprintf(text, sizeof(text), "%.9g", v);
        *key = name;
        *value = text;
        return false;
    };
    const struct {
        const char *name;
        float v;
        bool above_zero;
    } floats[] = {
        {"line_dist", prm->line_dist, false}, {"a_pos", prm->a_pos, false}, {"b_pos", prm->b_pos, false},
        {"mn", prm->mn, true},                {"first_pole", prm->first_pole, false},
    };
    for (const auto &f : floats) {
        // Writing the test as not above 0 refuses an electrode spacing of exactly 0 as well as a
        // negative one; the other distances and positions may take either sign.
        if (!std::isfinite(f.v) || (f.above_zero && !(f.v > 0.0f)))
            return refuse(f.name, double(f.v));
    }
    for (int i = 0; i < clamp_freq_num(prm->freq_table.freq_num); ++i) {
        const CsamtFreqItem &it = prm->freq_table.items[i];
        // Builds the prefix of the key, so a negative gap in the fourth entry is reported as
        // "items[3].gap".
        const std::string at = "items[" + std::to_string(i) + "].";
        if (it.samplerate <= 0)
            return refuse(at + "samplerate", double(it.samplerate));
        if (!std::isfinite(it.frequency) || !(it.frequency > 0.0f))
            return refuse(at + "frequency", double(it.frequency));
        if (it.cycle_num <= 0)
            return refuse(at + "cycle_num", double(it.cycle_num));
        if (!std::isfinite(it.gap) || it.gap < 0.0f)
            return refuse(at + "gap", double(it.gap));
    }
    return true;
}

bool CsamtFtbRead(FILE *f, CsamtPrmMeas *prm, std::string *key, std::string *value)
{
    // The copy starts from the caller's record because the reader fills only the entries that
    // freq_num counts; the slots after them keep what the record held before.
    CsamtPrmMeas tmp = *prm;
    if (!CsamtPubReadPrmMeas(f, &tmp))
        return false; // the reader logged why
    // Values the reader takes but that would size arrays or leave 0 Hz frequencies later.
    if (const char *bad = CsamtPubBadField(&tmp)) {
        CLOG_WARN("frequency table refused: %s out of range", bad);
        // The names here must be spelled exactly as CsamtPubBadField returns them, since strcmp
        // picks the row whose number is reported.
        const struct {
            const char *name;
            int32_t v;
        } ints[] = {{"harm_num", tmp.harm_num}, {"waveform", tmp.waveform}, {"freq_num", tmp.freq_table.freq_num}};
        for (const auto &i : ints) {
            if (strcmp(bad, i.name) != 0)
                continue;
            if (key)
                *key = bad;
            if (value)
                *value = std::to_string(i.v);
        }
        return false;
    }
    // A value no page stores and no start measures with is named by its key.
    std::string k, v;
    // This runs after the range check, so the clamped loop inside covers every entry the table
    // claims. Local strings take the result because key and value may be null, while the check
    // writes to both.
    if (!CsamtPubCheckValues(&tmp, &k, &v)) {
        CLOG_WARN("frequency table refused: %s = %s does not fit its field", k.c_str(), v.c_str());
        if (key)
            *key = k;
        if (value)
            *value = v;
        return false;
    }
    *prm = tmp;
    return true;
}

bool CsamtFtbImport(const char *path, CsamtPrmMeas *prm, std::string *key, std::string *value)
{
    std::vector<uint8_t> bytes;
    // The size limit keeps a file of another kind from being loaded whole. An empty file is turned
    // away here too, before a memory stream is opened on a buffer of no bytes.
    const int rc = plat_file_read_regular(path, CSAMT_FTB_MAX_BYTES, &bytes);
    if (rc != 0 || bytes.empty()) {
        CLOG_WARN("FTB file %s not imported: %s", path,
                  rc == PLAT_FILE_NOT_REGULAR ? "not a regular file"
                  : rc == PLAT_FILE_TOO_LARGE ? "larger than a frequency table"
                  : rc != 0                   ? "cannot be read"
                                              : "empty");
        return false;
    }
    // The stream reads straight from the vector's memory, so bytes must stay alive and unchanged
    // until fclose.
    FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f)
        return false;
    // A second copy is needed although CsamtFtbRead makes its own: that function replaces its
    // target as soon as the block is sound, before the trailing bytes are checked here.
    CsamtPrmMeas read = *prm;
    bool ok = CsamtFtbRead(f, &read, key, value);
    // The writer leaves nothing after the table: bytes there are entries freq_num does not count, or
    // a file of another kind, and reading up to them would take part of it.
    const long end = ftell(f);
    // The position was taken before fclose ends the stream. A failed ftell gives -1 and is tested
    // before the cast, which would turn it into a huge size.
    if (ok && (end < 0 || size_t(end) != bytes.size())) {
        CLOG_WARN("FTB file %s not imported: %zu bytes after its table of %d entries", path,
                  end < 0 ? bytes.size() : bytes.size() - size_t(end), read.freq_table.freq_num);
        ok = false;
    }
    fclose(f);
    if (ok)
        *prm = read;
    return ok;
}

bool CsamtFtbExport(const char *path, const CsamtPrmMeas *prm)
{
    if (ex_file_save(path, [prm](FILE *f) { return CsamtFtbWrite(f, prm); }))
        return true;
    CLOG_WARN("FTB file %s not written whole", path);
    return false;
}

size_t CsamtPubWritePrmCh(FILE *f, const CsamtPrmCh *prm)
{
    size_t n = ex_fwrite_s32(f, CSAMT_FILE_VER);
    // The count stands before the channels so that the reader knows how many follow; it takes
    // fewer than six and leaves the remaining slots as they were.
    n += ex_fwrite_s32(f, MAX_CH_NUM);
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        n += ex_fwrite_s32(f, prm->ch_type[i]);
        n += ex_fwrite_s16(f, prm->site_no[i]);
        n += PrmWriteText(f, prm->coil_name[i], sizeof(prm->coil_name[i]));
        n += PrmWriteText(f, prm->cal_coil_name[i], sizeof(prm->cal_coil_name[i]));
    }
    return n;
}

bool CsamtPubReadPrmCh(FILE *f, CsamtPrmCh *prm)
{
    PrmReader rd(f, "CSAMT station record");
    int32_t ver, ch_num;
    if (!rd.Version(&ver, CSAMT_FILE_VER) || !rd.Count(&ch_num, 0, MAX_CH_NUM, "ch_num"))
        return false;
    for (int i = 0; i < ch_num; ++i) {
        if (!rd.S32(&prm->ch_type[i], "a ch_type") || !rd.S16(&prm->site_no[i], "a site_no") ||
            !rd.Text(prm->coil_name[i], sizeof(prm->coil_name[i]), "a coil_name", true) ||
            !rd.Text(prm->cal_coil_name[i], sizeof(prm->cal_coil_name[i]), "a cal_coil_name", true))
            return false;
    }
    return true;
}

bool CsamtPubPolesFit(float first_pole, float mn, const CsamtPrmCh *ch)
{
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        if (ch->ch_type[c] != CSAMT_CH_E)
            continue;
        // Both sums are tested because M can be finite while N is not: 3e38 + 1e38 exceeds the
        // float range of about 3.4e38. Site numbers of channels that are not electric play no
        // part.
        const float m = PubGetPolePos(first_pole, mn, ch->site_no[c]);
        if (!std::isfinite(m) || !std::isfinite(m + mn))
            return false;
    }
    return true;
}

int CsamtPubGetSamples(const CsamtFreqItem *item)
{
    // The product of rate and cycles is formed in 64 bits, as two large 32-bit values would
    // overflow. Adding 0.5 before the truncating cast rounds to the nearest count: 100 Hz with 2
    // cycles at 30 Hz gives 6.67 + 0.5 = 7.17, so 7 samples. The range test below must precede the
    // cast, which is undefined for a value an int cannot hold.
    const double n = static_cast<double>(static_cast<int64_t>(item->samplerate) * item->cycle_num) /
                         static_cast<double>(item->frequency) + 0.5;
    // Also refuses the NaN and the infinities of a frequency of 0.
    if (!(n >= 0.0 && n < static_cast<double>(INT32_MAX)))
        return 0;
    return static_cast<int>(n);
}

namespace {

bool freq_usable(const CsamtFreqItem *item)
{
    return std::isfinite(item->frequency) && item->frequency > 0.0f;
}

} // namespace

double CsamtPubGetTimeNoGap(const CsamtFreqItem *item)
{
    if (!freq_usable(item))
        return 0.0;
    return static_cast<double>(item->cycle_num) / static_cast<double>(item->frequency);
}

double CsamtPubGetTime(const CsamtFreqItem *item)
{
    // An entry whose frequency is unusable still adds its gap here, since only the recording part
    // becomes 0.
    return CsamtPubGetTimeNoGap(item) + static_cast<double>(item->gap);
}

int CsamtPubGetSamplesOf(const CsamtFreqTable *table, int idx)
{
    return CsamtPubGetSamples(&table->items[idx]);
}

double CsamtPubGetTimeOf(const CsamtFreqTable *table, int idx)
{
    return CsamtPubGetTime(&table->items[idx]);
}

double CsamtPubGetTotalTime(const CsamtFreqTable *table)
{
    double sum = 0.0;
    for (int i = 0; i < clamp_freq_num(table->freq_num); ++i)
        sum += CsamtPubGetTimeOf(table, i);
    return sum;
}

double CsamtPubGetTimeOfFirst(const CsamtFreqTable *table, int n)
{
    const int num = clamp_freq_num(table->freq_num);
    double sum = 0.0;
    // Each entry is rounded on its own, so the sum can differ from the table's total: two entries
    // of 10.4 s give 20 here and 20.8 in CsamtPubGetTotalTime. A count of 0 or below gives 0.
    for (int i = 0; i < n && i < num; ++i)
        sum += std::floor(CsamtPubGetTimeOf(table, i) + 0.5);
    return sum;
}

uint32_t CsamtPubGetTotalSecs(const CsamtFreqTable *table)
{
    const double secs = std::trunc(CsamtPubGetTotalTime(table));
    // The value must be brought into range before the cast, because converting a double outside
    // the range of uint32_t is undefined. Negative sums become 0 and an infinite one the maximum.
    if (!(secs > 0.0)) // NaN too
        return 0;
    if (secs >= static_cast<double>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(secs);
}

CsamtStartCheck CsamtPubCheckStart(const CsamtFreqTable *table, int *bad_idx)
{
    const int n = clamp_freq_num(table->freq_num);
    if (n <= 0)
        return CSAMT_START_EMPTY;
    for (int i = 0; i < n; ++i) {
        const CsamtFreqItem &item = table->items[i];
        // An entry of no frequency or no cycles records nothing and gives no result.
        CsamtStartCheck bad = CSAMT_START_OK;
        // The order of the chain decides which reason is reported: a frequency of 0 also leaves no
        // samples, yet comes back as a bad frequency. The last test compares cycles with 10 x
        // frequency and so needs no division; at 24000 Hz sampling and 100 Hz, 1000 cycles pass
        // and 1001 are refused.
        if (!std::isfinite(item.frequency) || !(item.frequency > 0.0f))
            bad = CSAMT_START_BAD_FREQ;
        else if (item.cycle_num <= 0)
            bad = CSAMT_START_BAD_CYCLES;
        // A frequency far below its rate records more samples than an entry counts (or a rate
        // not above 0 records none): the table would show 0 and the stations record nothing.
        else if (CsamtPubGetSamples(&item) <= 0)
            bad = CSAMT_START_BAD_SAMPLES;
        else if (item.samplerate == CSAMT_FAST_RATE &&
                 static_cast<double>(item.cycle_num) > CSAMT_FAST_MAX_SECS * static_cast<double>(item.frequency))
            bad = CSAMT_START_TOO_LONG;
        if (bad != CSAMT_START_OK) {
            if (bad_idx != nullptr)
                *bad_idx = i;
            return bad;
        }
    }
    return CSAMT_START_OK;
}

int64_t CsamtPubGetLeftSecs(const CsamtFreqTable *table, bool busy, int64_t now_gps, int64_t start_time)
{
    if (!busy)
        return 0;
    // Before any station has a GPS fix its time reads 0, and the elapsed time would read as every second
    // since 1970 before the start: nothing of the table is known to have passed.
    if (now_gps <= 0)
        return static_cast<int64_t>(CsamtPubGetTotalSecs(table));
    // Signed 64-bit arithmetic lets the difference go below 0 instead of wrapping. For a table of
    // 600 s started at 1000, a time of 1250 leaves 350, 1700 leaves 0, and 990, before the start,
    // gives 610.
    const int64_t left = static_cast<int64_t>(CsamtPubGetTotalSecs(table)) - (now_gps - start_time);
    return left > 0 ? left : 0;
}

bool CsamtPubFreqAppend(CsamtFreqTable *table, const CsamtFreqItem &item)
{
    // The clamped count is the row just past the last entry. On a full table that row is 128, and
    // the insert refuses it before anything moves.
    return CsamtPubFreqInsert(table, clamp_freq_num(table->freq_num), item);
}

bool CsamtPubFreqInsert(CsamtFreqTable *table, int row, const CsamtFreqItem &item)
{
    const int num = clamp_freq_num(table->freq_num);
    if (num >= CSAMT_MAX_FREQ_NUM || row < 0 || row > num)
        return false;
    // The ranges overlap, which memmove allows and memcpy does not. With 5 entries and row 2,
    // entries 2 to 4 move to 3 to 5; the full-table test above guarantees the extra slot. The new
    // item is copied after the move, so it must not refer to one of the rows being moved.
    memmove(&table->items[row + 1], &table->items[row], size_t(num - row) * sizeof(CsamtFreqItem));
    table->items[row] = item;
    table->freq_num = num + 1;
    return true;
}

bool CsamtPubFreqDelete(CsamtFreqTable *table, int row)
{
    const int num = clamp_freq_num(table->freq_num);
    if (row < 0 || row >= num)
        return false;
    // With 5 entries and row 2, entries 3 and 4 move up one place; deleting the last row moves 0
    // bytes. The slot freed at the end keeps its old content, which the lower count hides.
    memmove(&table->items[row], &table->items[row + 1], size_t(num - row - 1) * sizeof(CsamtFreqItem));
    table->freq_num = num - 1;
    return true;
}

void CsamtPubFreqClear(CsamtFreqTable *table)
{
    // Only the count changes; the old entries stay in the array until they are overwritten.
    table->freq_num = 0;
}

CsamtFreqItem CsamtPubNewFreqItem(int k)
{
    CsamtFreqItem item = {150, 1.0f, 256, 0.0f};
    CsamtPubCalGapTime(k, &item);
    return item;
}

void CsamtPubCalGapAll(int k, CsamtFreqTable *table)
{
    for (int i = 0; i < clamp_freq_num(table->freq_num); ++i)
        CsamtPubCalGapTime(k, &table->items[i]);
}

float CsamtPubGetHarmFreq(const CsamtPrmMeas *prm, int idx_freq, int idx_harm)
{
    // The index is also held below the array size, since freq_num may itself be out of range in a
    // record that was never checked.
    PROC_ASSERT(idx_freq >= 0 && idx_freq < prm->freq_table.freq_num && idx_freq < CSAMT_MAX_FREQ_NUM,
                "idx_freq < prm_meas->freq_table.freq_num");
    if (!PubHarmOrderFits(prm->waveform, idx_harm))
        return 0.0f;
    return prm->freq_table.items[idx_freq].frequency * static_cast<float>(PubGetHarmOrder(prm->waveform, idx_harm));
}

bool CsamtPubIsHarmValid(const CsamtPrmMeas *prm, int idx_freq, int idx_harm)
{
    PROC_ASSERT(idx_freq >= 0 && idx_freq < prm->freq_table.freq_num && idx_freq < CSAMT_MAX_FREQ_NUM,
                "idx_freq < prm_meas->freq_table.freq_num");
    // This test cannot be left to CsamtPubGetHarmFreq: it returns 0 Hz for an order that does not
    // fit, and 0 would pass the comparison below as a valid harmonic.
    if (!PubHarmOrderFits(prm->waveform, idx_harm))
        return false;
    return CsamtPubGetHarmFreq(prm, idx_freq, idx_harm) <= prm->freq_table.items[idx_freq].samplerate * 0.5;
}

int64_t CsamtPubGetGapBase(int k, const CsamtFreqItem *item)
{
    // Widening k first makes the product 64-bit. For 38400 samples and k = 3 it is 115200, and the
    // division drops the fraction: 11, not 11.52.
    return static_cast<int64_t>(k) * CsamtPubGetSamples(item) / kGapDivisor;
}

void CsamtPubCalGapTime(int k, CsamtFreqItem *item)
{
    if (!freq_usable(item)) {
        item->gap = 0.0f;
        return;
    }
    const double t = static_cast<double>(CsamtPubGetGapBase(k, item));
    // Above the limit the recording time is not subtracted. An entry of 24000 Hz, 100 Hz and 1000
    // cycles has 240000 samples, so k = 1 gives 24 + 16 = 40 s.
    if (item->samplerate > kGapRateLimit) {
        item->gap = static_cast<float>(t + kGapMinS);
        return;
    }
    // Here the recording already counts as waiting. The default entry of CsamtPubNewFreqItem has
    // 38400 samples and lasts 256 s: k = 100 gives an interval of 384 and a gap of 384 - 256 + 16
    // = 144 s, while k = 50 gives 192, less than the recording, and the gap stays at 16 s.
    const double s = CsamtPubGetTimeNoGap(item);
    item->gap = t > s ? static_cast<float>(t - s + kGapMinS) : kGapMinS;
}

uint32_t PubNextPow2(uint32_t v)
{
    // Doubling from 1 takes 5 to 8 and leaves 8 at 8. For v above 2^31 the shift pushes the single
    // bit out and p becomes 0; without the test for 0 the loop would never end.
    uint32_t p = 1;
    while (p < v && p != 0)
        p <<= 1;
    return p;
}

int PubCountTrailingZeros(uint32_t v)
{
    EX_ASSERT(v != 0);
    // Shifts until the lowest set bit arrives at the bottom: 12, binary 1100, gives 2. The bound
    // of 32 ends the loop should execution continue past the assertion with v at 0.
    int n = 0;
    while ((v & 1u) == 0 && n < 32) {
        v >>= 1;
        ++n;
    }
    return n;
}

void PubCoilPresetGet(PubCoilPreset *out, int id)
{
    // The search stops at the last row without comparing its id, so an unknown id such as 9 yields
    // the row with id 6. A caller can notice this by comparing the id in *out with the one it
    // asked for.
    int row = 0;
    while (row < PUB_COIL_PRESET_NUM - 1 && kCoilPresets[row].id != id)
        ++row;
    *out = kCoilPresets[row];
}

int PubCoilPresetFind(double hnom, double hamp, double ccmn, double ccmx, double cphc)
{
    // The order must match the first five columns of the preset rows, as the comparison goes by
    // position. A NaN argument matches no row, because its difference is never within the
    // tolerance.
    const double v[PUB_COIL_PRESET_KEYS] = {hnom, hamp, ccmn, ccmx, cphc};
    for (const PubCoilPreset &row : kCoilPresets) {
        bool all = true;
        for (int i = 0; i < PUB_COIL_PRESET_KEYS && all; ++i)
            all = std::fabs(row.values[i] - v[i]) <= kPresetTol;
        if (all)
            return row.id;
    }
    return PUB_COIL_PRESET_NONE;
}
