// The raw time-series stream of an acquisition object and its spool "test.dat": the get-raw
// command's request and reply, the writer on "Cmd_Recv" and the monitor's reader on the GUI thread,
// both under the acquisition lock because they share one file handle. The spool has one name for
// every station, so one stream at a time holds it: a second stream is refused while another object's
// spool is open, and two writers never share the file.
#include "core/acq/geo_acq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/acq/cmd_tx_acq.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/station/board.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "platform/plat_file.h"
#include "processing/pub_define.h"

namespace {

constexpr uint32_t kRawIndexNone = 0xFFFFFFFFu;

// The object whose spool is open, if any. Its lock is taken inside an acquisition lock and nothing
// is taken inside it.
std::mutex g_spool_mu;
const CGeoAcq *g_spool_writer = nullptr;

// True when the spool is free or already this object's; it is this object's afterwards.
bool ClaimSpool(const CGeoAcq *acq)
{
    std::lock_guard<std::mutex> g(g_spool_mu);
    if (g_spool_writer != nullptr && g_spool_writer != acq)
        return false;
    g_spool_writer = acq;
    return true;
}

void ReleaseSpool(const CGeoAcq *acq)
{
    std::lock_guard<std::mutex> g(g_spool_mu);
    if (g_spool_writer == acq)
        g_spool_writer = nullptr;
}

// Byte offset of a record: 64-bit, since index x record size passes 4 GiB within a day's stream.
long RecordOffset(uint32_t record, int ch_num)
{
    return static_cast<long>(static_cast<uint64_t>(record) * GEO_ACQ_RAW_SAMPLE_BYTES * uint64_t(ch_num));
}

}  // namespace

uint16_t CGeoAcq::StartMonitorRaw(bool new_stream)
{
    Lock();
    EX_ASSERT(m_board != NULL);
    CloseRawFileNoLock();
    if (!ClaimSpool(this)) {
        Unlock();
        CLOG_WARN("%s not opened: another station's stream writes it", GEO_ACQ_RAW_FILE_NAME);
        return ERR_ACQ_ALREADY_START;
    }
    // A resumed stream must land at its record positions: "a" modes write at the end whatever the
    // seek, so the kept file is opened for update and only made when it is missing.
    // A link at the name would have the stream written wherever it points.
    const bool keep = !new_stream;
    m_raw_behind = true;
    m_raw_file = plat_file_open_spool(GEO_ACQ_RAW_FILE_NAME, keep);
    if (!m_raw_file) {
        CLOG_ERR("file %s(mode: %s) open failed: %s", GEO_ACQ_RAW_FILE_NAME, keep ? "rb+" : "wb+",
                 std::strerror(errno));
        ReleaseSpool(this);
    }
    Unlock();
    const CCmdPtr cmd =
        Recurring(m_cmd_get_raw, [](const CGeoAcqPtr &acq) -> CCmdPtr { return std::make_shared<CCmdTxAcqGetRaw>(acq); });
    // A new start asks at once, whatever pause the stream's last reply left.
    if (cmd)
        cmd->SetHoldUntil(0);
    return SendCmd(cmd, false);
}

void CGeoAcq::StopMonitorRaw()
{
    Lock();
    CloseRawFileNoLock();
    Unlock();
    ClearDevCmds();
    // A request whose send had begun stays listed until its send thread ends it, and could not be
    // queued again before: a start right after this one makes a new command (the old one's reply
    // finds no key).
    Lock();
    m_cmd_get_raw.reset();
    Unlock();
}

void CGeoAcq::CloseRawFileNoLock()
{
    if (m_raw_file) {
        std::fclose(m_raw_file);
        m_raw_file = nullptr;
    }
    ReleaseSpool(this);
}

void CGeoAcq::SetRawStart(uint32_t index)
{
    Lock();
    m_raw_start = index;
    m_raw_next = index;
    ResetRawChPosNoLock(index);
    Unlock();
}

void CGeoAcq::ResetRawChPos(uint32_t position)
{
    Lock();
    ResetRawChPosNoLock(position);
    Unlock();
}

void CGeoAcq::ResetRawChPosNoLock(uint32_t position)
{
    EX_ASSERT(m_board != NULL);
    const int ch_num = m_board->GetChCnt();
    for (int ch = 0; ch < ch_num; ++ch)
        m_raw_ch_pos[uint32_t(ch)] = position;
}

uint32_t CGeoAcq::GetRawStart() const
{
    Lock();
    const uint32_t v = m_raw_start;
    Unlock();
    return v;
}

uint32_t CGeoAcq::GetRawTotal() const
{
    Lock();
    const uint32_t v = m_raw_total;
    Unlock();
    return v;
}

uint32_t CGeoAcq::GetRawRate() const
{
    Lock();
    const uint32_t v = GetRawRateNoLock();
    Unlock();
    return v;
}

bool CGeoAcq::IsMonitorRawLive() const
{
    Lock();
    const CCmdPtr cmd = m_cmd_get_raw.lock();
    Unlock();
    return cmd && g_job_geo_acq && g_job_geo_acq->HasCmdLocked(cmd.get());
}

uint32_t CGeoAcq::GetRawNext() const
{
    Lock();
    const uint32_t v = m_raw_next;
    Unlock();
    return v;
}

bool CGeoAcq::IsRawFileOpen() const
{
    Lock();
    const bool open = m_raw_file != nullptr;
    Unlock();
    return open;
}

uint16_t CGeoAcq::PutRawReq(cmd_t *req)
{
    Lock();
    cmd_set_u32(req, ACQ_RAW_REQ_INDEX, m_raw_next);
    cmd_set_u32(req, ACQ_RAW_REQ_COUNT, m_raw_per_req);
    Unlock();
    return 0;
}

uint16_t CGeoAcq::GetDataRawFromCmd(const cmd_t *resp)
{
    Lock();
    EX_ASSERT(m_board != NULL);
    const uint32_t index = cmd_get_u32(resp, ACQ_RAW_TAG_INDEX, kRawIndexNone);
    if (index != m_raw_next) {
        Unlock();
        CLOG_WARN("raw reply for index %u refused: %u asked for", index, m_raw_next);
        return ERR_PARAM_ERROR;
    }
    const uint32_t start = cmd_get_u32(resp, ACQ_RAW_TAG_START, 0);
    const uint32_t n = cmd_get_u32(resp, ACQ_RAW_TAG_COUNT, 0);
    const int width = cmd_get_u8(resp, ACQ_RAW_TAG_WIDTH, 0);
    const int ch_num = cmd_get_u8(resp, ACQ_RAW_TAG_CH_NUM, 0);
    m_raw_total = cmd_get_u32(resp, ACQ_RAW_TAG_TOTAL, 0);
    const int board_ch = m_board->GetChCnt();
    uint16_t result = 0;
    if (ch_num != board_ch || (n > 0 && (width < 1 || width > GEO_ACQ_RAW_WIDTH_MAX))) {
        CLOG_WARN("raw reply refused: %d channels (board %d), %d bytes a sample", ch_num, board_ch, width);
        result = ERR_PARAM_ERROR;
    } else if (n > m_raw_per_req) {
        CLOG_WARN("raw reply refused: %u samples, %u asked for", n, m_raw_per_req);
        result = ERR_PARAM_ERROR;
    } else if (n > 0) {
        // A full reply, or a station that holds more: the stream is behind the live edge.
        m_raw_behind = n == m_raw_per_req || index + n < m_raw_total;
        const uint8_t *samples = nullptr;
        const uint32_t len = cmd_get_bytes_ref(resp, ACQ_RAW_TAG_SAMPLES, &samples);
        const uint64_t need = uint64_t(n) * uint64_t(board_ch) * uint64_t(width);
        if (!samples) {
            CLOG_ERR("data ptr is NULL in GetDataRawFromCmd!data length=%d", int(n));
            result = ERR_PARAM_ERROR;
        } else if (len < need) {
            CLOG_WARN("raw reply refused: %u sample bytes, %llu announced", len, static_cast<unsigned long long>(need));
            result = ERR_PARAM_ERROR;
        } else {
            WriteRaw(samples, index, n, width);
        }
    } else if (start < m_raw_next) {
        // The station restarted its stream lower down: follow it, and let every channel read again.
        m_raw_start = start;
        m_raw_next = start;
        ResetRawChPosNoLock(start);
        m_raw_behind = true;
    } else {
        m_raw_behind = m_raw_next < m_raw_total;
    }
    Unlock();
    return result;
}

uint32_t CGeoAcq::GetRawPauseMs() const
{
    Lock();
    const bool behind = m_raw_behind;
    const uint32_t rate = GetRawRateNoLock();
    Unlock();
    return behind ? 0 : GetRawPauseFor(rate);
}

uint32_t CGeoAcq::GetRawPauseFor(uint32_t rate_hz)
{
    if (rate_hz == 0)
        return GEO_ACQ_RAW_PAUSE_MIN_MS;
    const uint64_t ms = uint64_t(GEO_ACQ_RAW_PER_REQ) * 1000u / rate_hz;
    return uint32_t(std::clamp<uint64_t>(ms, GEO_ACQ_RAW_PAUSE_MIN_MS, GEO_ACQ_RAW_PAUSE_MAX_MS));
}

uint32_t CGeoAcq::GetRawRateNoLock() const
{
    const std::vector<uint32_t> rates = m_board ? SampleRatesNoLock() : std::vector<uint32_t>();
    return rates.empty() ? 0 : rates.front();
}

void CGeoAcq::WriteRaw(const uint8_t *samples, uint32_t index, uint32_t n, int width)
{
    EX_ASSERT(m_board != NULL);
    if (!m_raw_file)
        return;
    const int ch_num = m_board->GetChCnt();
    const size_t count = size_t(n) * size_t(ch_num);
    std::vector<uint8_t> out(count * GEO_ACQ_RAW_SAMPLE_BYTES);
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = PubInt24FromBytes(reinterpret_cast<const char *>(samples + i * size_t(width)), width);
        byte_order::put_le32(out.data() + i * GEO_ACQ_RAW_SAMPLE_BYTES, static_cast<uint32_t>(v));
    }
    if (ex_fseek_set(m_raw_file, RecordOffset(index, ch_num)) == 0) {
        ex_fwrite(m_raw_file, out.data(), out.size());
        // The reader sizes the file on this handle: every record written must be counted.
        std::fflush(m_raw_file);
    }
    m_raw_next = index + n;
}

int CGeoAcq::ReadRawCh(uint32_t ch, float *out, int capacity, uint32_t *first)
{
    EX_ASSERT(m_board != NULL);
    const uint32_t pos = m_raw_ch_pos[ch];
    if (!m_raw_file)
        return 0;
    const int ch_num = m_board->GetChCnt();
    if (ch >= uint32_t(ch_num) || capacity <= 0) {
        *first = pos;
        return 0;
    }
    const long size = ex_fsize(m_raw_file);
    const uint64_t records = size > 0 ? uint64_t(size) / (uint64_t(GEO_ACQ_RAW_SAMPLE_BYTES) * uint64_t(ch_num)) : 0;
    int n = 0;
    if (pos < records) {
        n = int(std::min<uint64_t>(uint64_t(capacity), records - pos));
        const size_t rec_bytes = size_t(GEO_ACQ_RAW_SAMPLE_BYTES) * size_t(ch_num);
        std::vector<uint8_t> buf(size_t(n) * rec_bytes);
        size_t got = 0;
        if (ex_fseek_set(m_raw_file, RecordOffset(pos, ch_num)) == 0)
            got = ex_fread(m_raw_file, buf.data(), buf.size());
        n = int(got / rec_bytes);
        for (int i = 0; i < n; ++i) {
            const uint8_t *p = buf.data() + size_t(i) * rec_bytes + size_t(ch) * GEO_ACQ_RAW_SAMPLE_BYTES;
            out[i] = PubAdcToVolt(static_cast<int32_t>(byte_order::get_le32(p)));
        }
    }
    *first = pos;
    m_raw_ch_pos[ch] = pos + uint32_t(n);
    return n;
}
