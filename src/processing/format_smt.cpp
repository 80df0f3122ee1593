/*
 * Handles a recording of interleaved float rows, either held in memory or streamed from the file.
 * ReadHead parses the head for both ways and derives the row count; Read then fills m_rows, while
 * OpenRows keeps the stream open for ReadRows. Write, Export, GetChData and IsOverRange work on
 * the rows in memory and so need Read first; GetChDataOf and IsOverRangeOf take rows from the
 * caller. The two ways share the records, gains and station values, so starting one ends the
 * other: Read closes the stream, and ReadHead sets m_data_rows to 0.
 */
#include "processing/format_smt.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "processing/proc_assert.h"

namespace {

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
const char kMarker[] = "##";
constexpr size_t kMarkerLen = 2;
constexpr size_t kValueBytes = 4;
constexpr size_t kRowBytes = MAX_CH_NUM * kValueBytes;
constexpr int64_t kChunkRows = SMT_CHUNK_ROWS;
constexpr float kOverRange = 1.2f; // volts at the converter's input
constexpr float kMilli = 1000.0f;

const char *const kLayoutNames[] = {"SIP_MID_GRADIENT", "SIP_POLE3_SOUNDING", "SIP_POLE4_SOUNDING",
                                    "SIP_ALL_GRADIENT"};
const char *const kChTypeNames[] = {"N", "U", "H", "I"};

// N comes from the array itself, so the bound follows the table. A negative v is tested before the
// cast, which would turn it into a huge index; with four names, -1 and 4 both give other.
template <size_t N> const char *name_of(const char *const (&names)[N], int v, const char *other)
{
    return v >= 0 && static_cast<size_t>(v) < N ? names[v] : other;
}

bool read_s32(FILE *f, int32_t *v)
{
    uint8_t b[4];
    if (ex_fread(f, b, sizeof(b)) != sizeof(b))
        return false;
    *v = static_cast<int32_t>(byte_order::get_le32(b));
    return true;
}

// Up to want rows into dst in the file's order; returns the rows read whole. The bytes go straight
// into dst; a big-endian host then takes each value from its little-endian bytes where it lies.
size_t read_rows(FILE *f, float *dst, size_t want)
{
    uint8_t *bytes = reinterpret_cast<uint8_t *>(dst);
    // A whole row is the element size, so fread counts complete rows: 100 bytes left give 4,
    // although the odd 4 bytes may land in dst as well.
    const size_t got = fread(bytes, kRowBytes, want, f);
    if (!kHostLittleEndian) {
        for (size_t k = 0; k < got * MAX_CH_NUM; ++k)
            dst[k] = byte_order::bits_float(byte_order::get_le32(bytes + k * kValueBytes));
    }
    return got;
}

// Whether a row's channel idx_ch or the sum its converter input sees reaches the range. A value that
// is no number is no reading within the range either.
template <typename Sum> bool any_over_range(const float *rows, int idx_ch, int rows_num, Sum sum)
{
    for (int r = 0; r < rows_num; ++r) {
        const float *x = rows + static_cast<size_t>(r) * MAX_CH_NUM;
        // Written as a negated less-than so that NaN, for which the comparison is false, counts as
        // over range, as does a value equal to the limit.
        if (!(std::fabs(x[idx_ch]) < kOverRange) || !(std::fabs(sum(x)) < kOverRange))
            return true;
    }
    return false;
}

double milli(float v)
{
    return static_cast<double>(v * kMilli);
}

} // namespace

CFormatSmt::CFormatSmt()
{
    SipPubInitPrmCh(&m_prm_ch);
    SipPubInitPrmMeas(&m_prm_meas);
    for (float &g : m_gain)
        g = 1.0f;
    memset(&m_station, 0, sizeof(m_station));
}

CFormatSmt::~CFormatSmt() = default;

void CFormatSmt::FreeRows()
{
    m_rows.reset();
    m_capacity = 0;
    m_data_rows = 0;
}

// Makes room for rows without keeping the old ones. Storage is reused when it is large enough and
// at most about twice the need: a capacity of 1000 serves 500 to 1000 rows, while 499 or 1001
// allocate anew.
bool CFormatSmt::Reserve(int64_t rows)
{
    if (m_capacity >= rows && rows >= m_capacity / 2)
        return true;
    FreeRows();
    if (rows == 0)
        return true;
    m_rows.reset(new (std::nothrow) float[static_cast<size_t>(rows) * MAX_CH_NUM]);
    if (!m_rows)
        return false;
    m_capacity = rows;
    return true;
}

// Reads all that precedes the rows, leaving f at the first one, and sets *rows_out to the number
// of whole rows behind it. It stays 0 on failure.
bool CFormatSmt::ReadHead(FILE *f, int64_t *rows_out)
{
    // The storage stays for the next file; its rows do not.
    m_data_rows = 0;
    *rows_out = 0;
    memset(&m_station, 0, sizeof(m_station));
    for (float &g : m_gain)
        g = 1.0f;

    const long start = ex_ftell(f);
    char marker[kMarkerLen];
    if (start < 0 || ex_fread(f, marker, kMarkerLen) != kMarkerLen)
        return false;
    // A file without the marker carries no version and counts as version 1. Its first two bytes
    // already belong to the measurement record, hence the seek back to start.
    int32_t version = 1;
    if (memcmp(marker, kMarker, kMarkerLen) != 0) {
        if (ex_fseek_set(f, start) != 0)
            return false;
    } else if (!read_s32(f, &version)) {
        return false;
    }
    if (version > SMT_FILE_VER_MAX)
        version = SMT_FILE_VER_MAX;

    if (!SipPubReadPrmMeas(f, &m_prm_meas) || !SipPubReadPrmCh(f, &m_prm_ch))
        return false;
    // The head grows with the version: 2 adds the gains, 3 adds the station values behind them.
    // For a lower version the defaults set above stay.
    if (version >= 2) {
        uint8_t b[MAX_CH_NUM * kValueBytes];
        if (ex_fread(f, b, sizeof(b)) != sizeof(b))
            return false;
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            m_gain[c] = byte_order::bits_float(byte_order::get_le32(b + c * kValueBytes));
            // GetChDataOf divides by the gain, so 0 is refused, as are negative values; the
            // negated test catches NaN too.
            if (!(m_gain[c] > 0.0f)) {
                CLOG_WARN("SMT file refused: channel %d has the gain %g", c + 1, static_cast<double>(m_gain[c]));
                return false;
            }
        }
    }
    if (version >= 3) {
        SmtStationValues &s = m_station;
        s.gps_lon = ex_fread_double(f, 0.0);
        s.gps_lat = ex_fread_double(f, 0.0);
        s.gps_alt = ex_fread_float(f, 0.0f);
        s.mask_sp = ex_fread_s32(f, 0);
        s.mask_groud_r = ex_fread_s32(f, 0);
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            s.sp_ac[c] = ex_fread_float(f, 0.0f);
            s.sp_dc[c] = ex_fread_float(f, 0.0f);
            s.groud_r[c] = ex_fread_float(f, 0.0f);
        }
        // Checking the last field covers the block: a file that ends anywhere inside it cannot
        // supply this one whole.
        if (!read_s32(f, &s.start_time))
            return false;
    }

    const long size = ex_fsize(f);
    const long pos = ex_ftell(f);
    if (size < 0 || pos < 0)
        return false;
    // The row count is not stored but follows from the size: 2410 bytes left are 100 rows, and the
    // odd 10 are ignored. No bytes left is an empty recording, not an error.
    const int64_t rows = size > pos ? static_cast<int64_t>(size - pos) / static_cast<int64_t>(kRowBytes) : 0;
    if (rows > SMT_MAX_ROWS) {
        CLOG_WARN("SMT file refused: %lld rows, at most %d are read", static_cast<long long>(rows), SMT_MAX_ROWS);
        return false;
    }
    *rows_out = rows;
    return true;
}

bool CFormatSmt::Read(FILE *f)
{
    CloseRows();
    int64_t rows = 0;
    if (!ReadHead(f, &rows))
        return false;
    if (!Reserve(rows)) {
        CLOG_WARN("SMT file refused: no memory for %lld rows", static_cast<long long>(rows));
        return false;
    }

    while (m_data_rows < rows) {
        const int64_t want = rows - m_data_rows < kChunkRows ? rows - m_data_rows : kChunkRows;
        float *dst = &m_rows[static_cast<size_t>(m_data_rows) * MAX_CH_NUM];
        const size_t got = read_rows(f, dst, static_cast<size_t>(want));
        // Counted as the rows arrive, so after a short read m_data_rows covers the complete ones
        // although Read fails.
        m_data_rows += static_cast<int>(got);
        if (static_cast<int64_t>(got) < want)
            return false;
    }
    return true;
}

bool CFormatSmt::OpenRows(const char *path)
{
    CloseRows();
    m_size = 0;
    std::unique_ptr<FILE, FileCloser> f(ex_fopen(path, "rb"));
    if (!f)
        return false;
    const long size = ex_fsize(f.get());
    m_size = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    // Size and path are stored before the head is read and stay when it is refused; m_stream is
    // set after it, so ReadRows fails then.
    m_path = path;
    int64_t rows = 0;
    if (!ReadHead(f.get(), &rows))
        return false;
    m_stream = std::move(f);
    m_file_rows = static_cast<int>(rows);
    m_stream_left = m_file_rows;
    return true;
}

// Hands out the next rows in file order, as stored and not divided by the gain. rows needs space
// for rows_num * MAX_CH_NUM floats. Asking for more than is left reads nothing and fails.
bool CFormatSmt::ReadRows(int rows_num, float *rows)
{
    if (!m_stream || rows_num < 0 || rows_num > m_stream_left)
        return false;
    const size_t got = read_rows(m_stream.get(), rows, static_cast<size_t>(rows_num));
    m_stream_left -= static_cast<int>(got);
    return got == static_cast<size_t>(rows_num);
}

void CFormatSmt::CloseRows()
{
    m_stream.reset();
    m_file_rows = 0;
    m_stream_left = 0;
}

bool CFormatSmt::Write(FILE *f)
{
    ex_fwrite(f, kMarker, kMarkerLen);
    // The body below has gains but no station values, the layout ReadHead takes for version 2.
    ex_fwrite_s32(f, SMT_FILE_VER);
    SipPubWritePrmMeas(f, &m_prm_meas);
    SipPubWritePrmCh(f, &m_prm_ch);
    for (float g : m_gain)
        ex_fwrite_float(f, g);
    bool ok = !ferror(f);
    std::vector<uint8_t> buf(static_cast<size_t>(m_data_rows < kChunkRows ? m_data_rows : kChunkRows) * kRowBytes);
    for (int64_t row = 0; ok && row < m_data_rows;) {
        const int64_t n = m_data_rows - row < kChunkRows ? m_data_rows - row : kChunkRows;
        const float *src = &m_rows[static_cast<size_t>(row) * MAX_CH_NUM];
        for (size_t k = 0; k < static_cast<size_t>(n) * MAX_CH_NUM; ++k)
            byte_order::put_le32(&buf[k * kValueBytes], byte_order::float_bits(src[k]));
        const size_t bytes = static_cast<size_t>(n) * kRowBytes;
        ok = fwrite(buf.data(), 1, bytes, f) == bytes;
        row += n;
    }
    return fflush(f) == 0 && ok && !ferror(f);
}

bool CFormatSmt::GetChData(int idx_ch, int idx_begin_rows, int rows_num, float *out)
{
    PROC_ASSERT(idx_ch >= 0 && idx_ch < MAX_CH_NUM, "idx_ch < MAX_CH_NUM");
    // The sum is widened because two ints could overflow it: 2000000000 + 2000000000 does not fit
    // in 32 bits.
    PROC_ASSERT(idx_begin_rows >= 0 && rows_num >= 0 &&
                    static_cast<int64_t>(idx_begin_rows) + rows_num <= m_data_rows,
                "idx_begin_rows+rows_num <= m_data_rows");
    GetChDataOf(m_rows.get() + static_cast<size_t>(idx_begin_rows) * MAX_CH_NUM, idx_ch, rows_num, out);
    return true;
}

bool CFormatSmt::IsOverRange(int idx_ch, int idx_begin_rows, int rows_num)
{
    PROC_ASSERT(idx_ch >= 0 && idx_ch < MAX_CH_NUM, "idx_ch < MAX_CH_NUM");
    PROC_ASSERT(idx_begin_rows >= 0 && rows_num >= 0 &&
                    static_cast<int64_t>(idx_begin_rows) + rows_num <= m_data_rows,
                "idx_begin_rows+rows_num <= m_data_rows");
    return IsOverRangeOf(m_rows.get() + static_cast<size_t>(idx_begin_rows) * MAX_CH_NUM, idx_ch, rows_num);
}

void CFormatSmt::GetChDataOf(const float *rows, int idx_ch, int rows_num, float *out) const
{
    PROC_ASSERT(idx_ch >= 0 && idx_ch < MAX_CH_NUM, "idx_ch < MAX_CH_NUM");
    const float gain = m_gain[idx_ch];
    // Rows interleave the channels, so with six of them channel index 2 lies at 2, 8, 14 and so
    // on. A stored 3.0 at a gain of 2 gives 1.5.
    const float *p = rows + idx_ch;
    for (int k = 0; k < rows_num; ++k)
        out[k] = p[static_cast<size_t>(k) * MAX_CH_NUM] / gain;
}

// Tests the stored values, not divided by the gain, since the range applies at the converter's
// input.
bool CFormatSmt::IsOverRangeOf(const float *rows, int idx_ch, int rows_num)
{
    PROC_ASSERT(idx_ch >= 0 && idx_ch < MAX_CH_NUM, "idx_ch < MAX_CH_NUM");
    // Channels 1 and 2 see the sums of the channels stacked behind them at the converter, as do
    // channels 5 and 6.
    switch (idx_ch) {
    // With 0.5, 0.5 and 0.3 V on channels 1 to 3 no channel reaches 1.2 alone, but the sum of 1.3
    // puts channel 1 over range; channel 2 sees 0.8 and is not.
    case 0:
        return any_over_range(rows, 0, rows_num, [](const float *x) { return x[0] + x[1] + x[2]; });
    case 1:
        return any_over_range(rows, 1, rows_num, [](const float *x) { return x[1] + x[2]; });
    case 4:
        return any_over_range(rows, 4, rows_num, [](const float *x) { return x[3] + x[4]; });
    case 5:
        return any_over_range(rows, 5, rows_num, [](const float *x) { return x[3] + x[4] + x[5]; });
    default:
        return any_over_range(rows, idx_ch, rows_num, [idx_ch](const float *x) { return x[idx_ch]; });
    }
}

bool CFormatSmt::Export(FILE *f)
{
    const SipPrmMeas &m = m_prm_meas;
    const SipPrmCh &ch = m_prm_ch;
    const SmtStationValues &s = m_station;
    char when[EX_DATETIME_TEXT_SIZE];
    CFormatOut out(f);
    out.Printf("file name: %s\n", m.file_name);
    out.Printf("project name: %s\n", m.project_name);
    out.Printf("line no: %d\n", m.line_no);
    out.Printf("power A position: %f\n", static_cast<double>(m.ax));
    out.Printf("power B position: %f\n", static_cast<double>(m.bx));
    out.Printf("layout type: %s\n", name_of(kLayoutNames, m.layout_type, ""));
    out.Printf("MN(m): %f\n", static_cast<double>(m.mn));
    out.Printf("first pole position: %f\n", static_cast<double>(m.first_pole));
    out.Printf("harmonic number: %d\n", m.harm_num);
    out.Printf("waveform: %s\n", FormatWaveformName(m.waveform, true));
    out.Printf("base frequency: %f\n", static_cast<double>(m.base_freq));
    out.Printf("start time: %s\n", ex_time_format(static_cast<time_t>(s.start_time), when));
    out.Printf("samplerate:%d\n", m.samplerate);
    if (m.curr_by_station) {
        out.Printf("electric current station: %s\n", m.curr_station);
        out.Printf("voltage to electric current：%fmV/A\n", milli(m.volt_to_curr));
    } else {
        out.Printf("electric current value: %fA\n", static_cast<double>(m.curr_value));
    }
    out.Printf("number of channels:%d\n", MAX_CH_NUM);
    out.Printf("vertical distance from AB: %f\n", static_cast<double>(ch.vd2ab));
    out.Printf("gps longitude:%lf\n", s.gps_lon);
    out.Printf("gps latitude:%lf\n", s.gps_lat);
    out.Printf("gps altitude:%f\n", static_cast<double>(s.gps_alt));
    out.Printf("mask_sp:%d\n", s.mask_sp);
    out.Printf("mask groud_r:%d\n", s.mask_groud_r);
    // The channel table is printed for a block that names all channels; otherwise it is left out
    // and the samples still follow.
    if (ch.ch_num == MAX_CH_NUM) {
        out.Printf("station: %s\n", ch.name);
        out.Printf("%-12s", "ch_no");
        for (int c = 1; c <= MAX_CH_NUM; ++c)
            out.Printf("ch%-8d", c);
        out.Printf("\n%-12s", "ch_type: ");
        for (int c = 0; c < MAX_CH_NUM; ++c)
            out.Printf("%-10s", name_of(kChTypeNames, ch.ch_type[c], "unknown"));
        out.Printf("\n%-12s", "site_no: ");
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (ch.ch_type[c] == SIP_CH_ELECTRIC)
                out.Printf("%-10d", ch.site_no[c] + 1);
            else
                out.Printf("%-10s", "*");
        }
        out.Printf("\n%-12s", "sp_ac(mV):");
        for (float v : s.sp_ac)
            out.Printf("%-10.1E", milli(v));
        out.Printf("\n%-12s", "sp_dc(mV):");
        for (float v : s.sp_dc)
            out.Printf("%-10.1E", milli(v));
        // One wider than the other titles: Ω takes two bytes in UTF-8 and printf counts bytes, so
        // 13 gives 12 columns on screen.
        out.Printf("\n%-13s", "groud_r(Ω):");
        for (float v : s.groud_r)
            out.Printf("%-10.1E", static_cast<double>(v));
        out.Printf("\n");
    }
    out.Printf("number of samples: %d\n", m_data_rows);
    FormatSampleTitles(out);
    // Rows are handed over as stored, without dividing by the gain. After OpenRows there are none
    // in memory, and the loop does not run.
    for (int r = 0; r < m_data_rows && out.Ok(); ++r)
        FormatSampleRow(out, r + 1, &m_rows[static_cast<size_t>(r) * MAX_CH_NUM]);
    return out.Finish();
}
