/*
 * Reads the records of a time series recording and, from its samples on disk, writes a binary copy
 * or a text export. Read takes the two records and notes the position behind them; the samples are
 * not loaded. Write and Export reopen m_path and seek to that position, so the path, the offset
 * and the frequency table must belong to the same file. Both then walk the table in order on one
 * stream, because an entry's sample count is all that tells where the next entry's rows begin.
 */
#include "processing/format_cmt.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"

namespace {

// With six channels a row is 24 bytes, so a chunk is 1048576 / 24 = 43690 whole rows, or 1048560
// bytes.
constexpr size_t kRowBytes = MAX_CH_NUM * 4;
// Rows moved per read: about 1 MiB.
constexpr size_t kChunkRows = (1u << 20) / kRowBytes;

// A buffer for the rows behind offset in src: a chunk, or less when the file holds less (a short
// file should not pay for a large buffer). At least one row.
std::vector<uint8_t> row_buffer(FILE *src, long offset)
{
    const long size = ex_fsize(src);
    const long left = size > offset ? size - offset : 0;
    const size_t rows = static_cast<size_t>(left) / kRowBytes;
    // With 100 bytes left this is 4 rows, or 96 bytes. The minimum of one row matters to the loops
    // in Write and Export: with an empty buffer they would ask for 0 bytes, get them and never
    // advance.
    return std::vector<uint8_t>((rows < 1 ? 1 : (rows < kChunkRows ? rows : kChunkRows)) * kRowBytes);
}

} // namespace

int FormatCsamtFreqNum(const CsamtPrmMeas &prm)
{
    const int n = prm.freq_table.freq_num;
    return n < 0 ? 0 : (n > CSAMT_MAX_FREQ_NUM ? CSAMT_MAX_FREQ_NUM : n);
}

void FormatCsamtHead(CFormatOut &out, const CsamtPrmMeas &prm)
{
    char when[EX_DATETIME_TEXT_SIZE];
    out.Printf("file name: %s\n", prm.file_name);
    out.Printf("project name: %s\n", prm.project_name);
    out.Printf("line no: %d\n", prm.line_no);
    out.Printf("line distance from AB: %f\n", static_cast<double>(prm.line_dist));
    out.Printf("power A position: %f\n", static_cast<double>(prm.a_pos));
    out.Printf("power B position: %f\n", static_cast<double>(prm.b_pos));
    out.Printf("MN(m): %f\n", static_cast<double>(prm.mn));
    out.Printf("first pole position: %f\n", static_cast<double>(prm.first_pole));
    out.Printf("start time: %s\n", ex_time_format(static_cast<time_t>(prm.start_time), when));
    out.Printf("harmonic number: %d\n", prm.harm_num);
    out.Printf("waveform: %s\n", FormatWaveformName(prm.waveform, false));
    out.Printf("frequency number: %d\n", prm.freq_table.freq_num);
    for (int i = 0; i < FormatCsamtFreqNum(prm); ++i) {
        const CsamtFreqItem &it = prm.freq_table.items[i];
        out.Printf("F%d: samplerate=%d, frequncey=%f, cycle_num=%d\n", i + 1, it.samplerate,
                   static_cast<double>(it.frequency), it.cycle_num);
    }
}

CFormatCMT::CFormatCMT()
{
    memset(&m_prm_meas, 0, sizeof(m_prm_meas));
    CsamtPubInitPrmCh(&m_prm_ch);
}

bool CFormatCMT::Read(FILE *f)
{
    // The record readers fill only what the file names (the first ch_num channels): one object reads
    // file after file, and a channel a file leaves out must read as unused, not as the previous file's.
    memset(&m_prm_meas, 0, sizeof(m_prm_meas));
    CsamtPubInitPrmCh(&m_prm_ch);
    m_data_offset = 0;
    if (!CsamtPubReadPrmMeas(f, &m_prm_meas) || !CsamtPubReadPrmCh(f, &m_prm_ch))
        return false;
    // The channel block varies in length with the channels it names, so the position is asked of
    // the stream, not computed.
    m_data_offset = ex_ftell(f);
    return m_data_offset >= 0;
}

bool CFormatCMT::Write(FILE *f)
{
    // Opened before anything is written, so a source that does not open leaves f untouched. f must
    // be a different file, as the samples are read while it is written.
    FILE *src = ex_fopen_read(m_path.c_str());
    if (!src)
        return false;
    CsamtPubWritePrmMeas(f, &m_prm_meas);
    CsamtPubWritePrmCh(f, &m_prm_ch);
    bool ok = !ferror(f) && ex_fseek_set(src, m_data_offset) == 0;
    std::vector<uint8_t> buf = row_buffer(src, m_data_offset);
    for (int i = 0; ok && i < FormatCsamtFreqNum(m_prm_meas); ++i) {
        // Counted in 64 bits: 100000000 samples make 2400000000 bytes, more than a 32-bit int
        // holds. A count of 0 or less copies nothing.
        int64_t left = static_cast<int64_t>(CsamtPubGetSamplesOf(&m_prm_meas.freq_table, i)) * kRowBytes;
        while (ok && left > 0) {
            const size_t want = left < static_cast<int64_t>(buf.size()) ? static_cast<size_t>(left) : buf.size();
            // The bytes move unchanged, so no byte order conversion is needed. A short read skips
            // the write and ends both loops.
            ok = fread(buf.data(), 1, want, src) == want && fwrite(buf.data(), 1, want, f) == want;
            left -= static_cast<int64_t>(want);
        }
    }
    fclose(src);
    return fflush(f) == 0 && ok && !ferror(f);
}

bool CFormatCMT::Export(FILE *f)
{
    FILE *src = ex_fopen_read(m_path.c_str());
    if (!src)
        return false;
    CFormatOut out(f);
    FormatCsamtHead(out, m_prm_meas);
    out.Printf("ch_num:%d\n", MAX_CH_NUM);
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        switch (m_prm_ch.ch_type[c]) {
        case CSAMT_CH_E:
            out.Printf("ch%d: ch_type=E, site_no=%d, cal_coil_name=%s\n", c + 1, m_prm_ch.site_no[c] + 1,
                       m_prm_ch.cal_coil_name[c]);
            break;
        case CSAMT_CH_H:
            out.Printf("ch%d: ch_type=H, coil_name=%s\n", c + 1, m_prm_ch.coil_name[c]);
            break;
        case CSAMT_CH_NONE:
            out.Printf("ch%d: ch_type=Invalid\n", c + 1);
            break;
        default:
            out.Printf("ch%d: ch_type=unknown(%d)\n", c + 1, m_prm_ch.ch_type[c]);
            break;
        }
    }
    out.Printf("\n");

    // Rows stop at the first one the file does not hold whole: what came before is exported.
    bool whole = ex_fseek_set(src, m_data_offset) == 0;
    std::vector<uint8_t> buf = row_buffer(src, m_data_offset);
    for (int i = 0; whole && out.Ok() && i < FormatCsamtFreqNum(m_prm_meas); ++i) {
        const CsamtFreqItem &it = m_prm_meas.freq_table.items[i];
        const int n = CsamtPubGetSamplesOf(&m_prm_meas.freq_table, i);
        out.Printf("F%d: samplerate=%d, frequncey=%f, cycle_num=%d, samples=%d\n", i + 1, it.samplerate,
                   static_cast<double>(it.frequency), it.cycle_num, n);
        FormatSampleTitles(out);
        // row advances in the inner loop and restarts for each entry. With a full buffer, 50000
        // samples are read as 43690 and then 6310 rows.
        for (int row = 0; whole && out.Ok() && row < n;) {
            const size_t room = buf.size() / kRowBytes;
            const size_t want = static_cast<size_t>(n - row) < room ? static_cast<size_t>(n - row) : room;
            // The division drops the bytes of an incomplete last row: 100 bytes give 4 rows. Fewer
            // rows than wanted clear whole below, which ends the later entries too.
            const size_t got = fread(buf.data(), 1, want * kRowBytes, src) / kRowBytes;
            for (size_t k = 0; k < got; ++k) {
                float volts[MAX_CH_NUM];
                for (int c = 0; c < MAX_CH_NUM; ++c)
                    volts[c] = byte_order::bits_float(byte_order::get_le32(&buf[k * kRowBytes + c * 4]));
                FormatSampleRow(out, ++row, volts);
            }
            whole = got == want;
        }
    }
    fclose(src);
    return out.Finish();
}
