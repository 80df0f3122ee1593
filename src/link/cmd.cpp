/*
 * Turns command records into checksummed frames for a device link and turns received bytes back
 * into records. On the way out, the head is filled from the record's TLV list, the frame is sized
 * and written to a buffer, and the buffer goes to the device address layer. On the way in, chunks
 * of any length drive a state machine kept per link, which hunts for a start byte, gathers the
 * head, gathers the body, then hands the record as an object to one process-wide sink. Filling the
 * head must come before sizing or writing, since both trust its length field.
 */
#include "link/cmd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/chash.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_mem.h"
#include "link/dev_addr.h"

using namespace byte_order;

namespace {

// Shared by every link. The release store and acquire load let the receiving thread see whatever
// was set up before the sink was installed.
std::atomic<cmd_recv_sink> g_recv_sink{nullptr};

// Header byte offsets (after the start byte).
enum : uint32_t {
    // In a whole frame each offset moves up by one for the start byte, so the length at 7 and 8
    // here sits at bytes 8 and 9 there. The two-byte fields are big-endian.
    H_TYPE = 0,
    H_RESULT = 1,
    H_IDX = 2,
    H_CODE = 4,
    H_RESERVED = 5,
    H_LEN = 7,
    H_SUM = 9,
};

uint8_t frame_checksum(const uint8_t *bytes, uint32_t n) { return uint8_t(calc_checksum(bytes, n)); }


// Written field by field, so neither struct padding nor the host's byte order reaches the wire.
// Must stay the mirror of head_from_bytes.
void head_to_bytes(const cmd_head_t &h, uint8_t *p)
{
    p[H_TYPE] = h.type;
    p[H_RESULT] = h.result;
    put_be16(p + H_IDX, h.idx);
    p[H_CODE] = h.code;
    put_be16(p + H_RESERVED, h.reserved);
    put_be16(p + H_LEN, h.len);
    p[H_SUM] = h.checksum;
}

cmd_head_t head_from_bytes(const uint8_t *p)
{
    cmd_head_t h{};
    h.type = p[H_TYPE];
    h.result = p[H_RESULT];
    h.idx = get_be16(p + H_IDX);
    h.code = p[H_CODE];
    h.reserved = get_be16(p + H_RESERVED);
    h.len = get_be16(p + H_LEN);
    h.checksum = p[H_SUM];
    return h;
}

// Callers set only some fields and leave the rest, such as tlvp, relying on ex_malloc to hand out
// zeroed memory.
cmd_t *cmd_alloc() { return static_cast<cmd_t *>(ex_malloc(sizeof(cmd_t))); }

// The record goes before the body because its values may point into it. The body came from plain
// malloc, so it goes back through free, and it is null for a frame without one.
void recv_entry_release(void *payload)
{
    auto *e = static_cast<cmd_recv_entry *>(payload);
    if (e == nullptr)
        return;
    cmd_free(e->cmd);
    free(e->body);
    ex_free(e);
}

// The record's byte strings refer into the body, which the entry frees after the record: a large
// value is not copied a second time on the thread that reads every link.
void deliver(cmd_recv_state *rs, dev_addr_dev *dev)
{
    cmd_t *cmd = cmd_alloc();
    cmd->dev = dev;
    cmd->head = head_from_bytes(rs->head);
    if (cmd->head.len != 0) {
        cmd->tlvp = tlvp_new();
        tlvp_parse_in_place(cmd->tlvp, rs->body, cmd->head.len);
    }
    auto *e = static_cast<cmd_recv_entry *>(ex_malloc(sizeof(cmd_recv_entry)));
    e->cmd = cmd;
    // Ownership of the body passes to the entry. The state's pointer is cleared below so that
    // cmd_recv_state_clear cannot free it a second time. body_size counts the trailing checksum
    // byte too.
    e->body = rs->body;
    e->body_size = rs->body_need;
    rs->body = nullptr;
    CObj *obj = cobj_new(e, &cmd_recv_type);
    cmd_recv_sink sink = g_recv_sink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        // The object now belongs to the sink. It runs on the feeding thread, and under the item's
        // recv_lock when the bytes came through cmd_receive, so a slow sink holds up that link.
        sink(obj);
    } else {
        CLOG_WARN("no receiver for cmd code:%d idx:%d, dropped", int(cmd_get_code(cmd)), int(cmd->head.idx));
        cobj_free(obj);
    }
}

// Ends a run of skipped bytes with its one line (the run may have spanned many chunks).
void log_skipped(cmd_recv_state *rs)
{
    if (rs->skipped == 0)
        return;
    CLOG_WARN("start byte error, we want:0x%02X but recv:0x%02X, %u bytes skipped", unsigned(CMD_START_BYTE),
              unsigned(rs->skip_first), unsigned(rs->skipped));
    rs->skipped = 0;
}

// The chunk is parsed in place: header bytes gather in the state, the body is allocated once per
// frame and filled by block copies that sum it on the way, so the cost per byte stays near a
// memcpy.
void recv_feed(cmd_recv_state *rs, dev_addr_dev *dev, const uint8_t *p, uint32_t n)
{
    uint32_t pos = 0;
    // A break below leaves only the switch, so the rest of the chunk is parsed on. A return means
    // the chunk is used up and rs keeps the position for the next call.
    while (pos < n) {
        switch (rs->state) {
        case CMD_RECV_HEAD: {
            // Takes what the head still lacks or what the chunk has left, whichever is less. With
            // 4 bytes held from the last chunk, only the remaining head bytes are copied and the
            // body stays in p.
            uint32_t take = CMD_HEAD_SIZE - rs->head_cnt;
            if (take > n - pos)
                take = n - pos;
            memcpy(rs->head + rs->head_cnt, p + pos, take);
            rs->head_cnt = uint8_t(rs->head_cnt + take);
            pos += take;
            if (rs->head_cnt < CMD_HEAD_SIZE)
                return;
            // The head is checked before its length is believed, so a damaged length does not
            // decide how much is allocated and awaited.
            uint8_t want = frame_checksum(rs->head, CMD_HEAD_SUM_SIZE);
            if (want != rs->head[H_SUM]) {
                CLOG_WARN("Cmd Check failed, head size:%d buf left:%d  we want:0x%02X, but result is 0x%02X",
                          int(CMD_HEAD_SIZE), int(n - pos), unsigned(want), unsigned(rs->head[H_SUM]));
                rs->state = CMD_RECV_HUNT;
                break;
            }
            rs->state = CMD_RECV_HEAD_OK;
            uint16_t len = get_be16(rs->head + H_LEN);
            if (len == 0) {
                rs->state = CMD_RECV_DONE;
                rs->body_need = 0;
                deliver(rs, dev);
                rs->state = CMD_RECV_HUNT;
                break;
            }
            // One more than the length, for the checksum byte that follows the body. A head with
            // length 0 has no such byte and was delivered above.
            rs->body_need = uint32_t(len) + 1;
            rs->body_got = 0;
            rs->body_sum = 0;
            rs->body = static_cast<uint8_t *>(malloc(rs->body_need));
            EX_ASSERT(rs->body != nullptr);
            rs->state = CMD_RECV_BODY;
            break;
        }
        case CMD_RECV_BODY: {
            uint32_t take = rs->body_need - rs->body_got;
            if (take > n - pos)
                take = n - pos;
            const uint32_t len = rs->body_need - 1;
            // The checksum byte itself is not summed.
            uint32_t summed = 0;
            // For a 5-byte body arriving as 3 and 3 bytes, the first pass sums 3. The second takes
            // 3 but sums only the 2 left, and the last byte is stored at index 5 unsummed. When
            // only the checksum byte is outstanding, summed stays 0.
            if (rs->body_got < len)
                summed = take < len - rs->body_got ? take : len - rs->body_got;
            rs->body_sum = uint8_t(rs->body_sum + copy_sum8(rs->body + rs->body_got, p + pos, summed));
            if (take > summed)
                rs->body[rs->body_got + summed] = p[pos + summed];
            rs->body_got += take;
            pos += take;
            if (rs->body_got < rs->body_need)
                return;
            // The running sum is inverted once at the end: bytes 01 02 sum to 03 and want FC. This
            // must agree with frame_checksum, which the sending side uses for the body.
            const uint8_t want = uint8_t(~rs->body_sum);
            if (want != rs->body[len]) {
                CLOG_WARN("Cmd Body Check failed, we want:0x%02X, but result is 0x%02X", unsigned(want),
                          unsigned(rs->body[len]));
                free(rs->body);
                rs->body = nullptr;
                rs->state = CMD_RECV_HUNT;
                break;
            }
            rs->state = CMD_RECV_DONE;
            deliver(rs, dev);
            rs->state = CMD_RECV_HUNT;
            break;
        }
        // Hunting for a start byte. Only the first byte of a skipped run is remembered, while the
        // count adds up across chunks until a start byte turns up.
        default: {
            const void *found = memchr(p + pos, int(CMD_START_BYTE), n - pos);
            const uint32_t end = found ? uint32_t(static_cast<const uint8_t *>(found) - p) : n;
            if (end > pos) {
                if (rs->skipped == 0)
                    rs->skip_first = p[pos];
                rs->skipped += end - pos;
                pos = end;
            }
            if (found == nullptr)
                return;
            // Steps over the start byte, which is not part of the head and not in its checksum.
            ++pos;
            log_skipped(rs);
            rs->head_cnt = 0;
            rs->state = CMD_RECV_HEAD;
            break;
        }
        }
    }
}

void log_hex(bool whole_frame, const uint8_t *bytes, uint32_t n)
{
    std::string s;
    // Each byte takes three characters, two digits and a space, and 64 leaves room for the
    // caption.
    s.reserve(64 + size_t(n) * 3);
    char tmp[64];
    if (whole_frame)
        snprintf(tmp, sizeof tmp, "\r\ncmd_len=%d, cmd: ", int(n));
    else
        snprintf(tmp, sizeof tmp, "\r\ndata_len=%d, data body: ", int(n));
    s += tmp;
    for (uint32_t i = 0; i < n; ++i) {
        snprintf(tmp, sizeof tmp, "%02X ", unsigned(bytes[i]));
        s += tmp;
    }
    s += "\r\n";
    CLOG_RAW(CLOG_LV_DEBUG, "%s", s.c_str());
}

}  // namespace

const CObjType cmd_recv_type = {
    "CmdRecv", sizeof(cmd_recv_entry), 0, nullptr, nullptr, recv_entry_release, nullptr, nullptr, nullptr,
};

void cmd_set_recv_sink(cmd_recv_sink sink) { g_recv_sink.store(sink, std::memory_order_release); }

// The device is borrowed: cmd_free does not release it. The record starts without a TLV list, and
// its length and checksum are filled in when it is sent.
cmd_t *cmd_new(dev_addr_dev *dev, uint8_t code, uint16_t idx, uint32_t timeout_ms)
{
    cmd_t *cmd = cmd_alloc();
    cmd->dev = dev;
    cmd->head.type = uint8_t(CMD_PKT_TYPE_CENTRE << CMD_PKT_TYPE_SHIFT);
    cmd->head.idx = idx;
    cmd->head.code = uint8_t(code & CMD_CODE_MASK);
    cmd->timeout_ms = timeout_ms;
    return cmd;
}

cmd_t *cmd_new_resp(const cmd_t *req)
{
    cmd_t *cmd = cmd_alloc();
    cmd->dev = req->dev;
    // The packet type only: the low bits of the peer's byte are not ours to echo.
    cmd->head.type = uint8_t(req->head.type & ~CMD_PKT_TYPE_LOW_MASK);
    // The request's index and code go back with the response flag added, so the peer can match the
    // reply to its request.
    cmd->head.idx = req->head.idx;
    cmd->head.code = uint8_t(cmd_get_code(req) | CMD_RESP_FLAG);
    return cmd;
}

// A deep copy of the TLV list, made by writing it out and parsing it again; the other fields, the
// device pointer included, are copied as they are.
cmd_t *cmd_copy(const cmd_t *src)
{
    cmd_t *cmd = cmd_alloc();
    *cmd = *src;
    cmd->tlvp = nullptr;
    if (src->tlvp != nullptr) {
        cmd->tlvp = tlvp_new();
        uint32_t n = tlvp_size(src->tlvp);
        auto *buf = static_cast<uint8_t *>(ex_malloc(n));
        tlv_to_data(src->tlvp, buf);
        // The copying parse is needed here, since buf is freed straight after; tlvp_parse_in_place
        // would leave the values pointing into it.
        tlvp_parse(cmd->tlvp, buf, n);
        ex_free(buf);
    }
    EX_ASSERT(cmd->tlvp != src->tlvp || src->tlvp == nullptr);
    EX_ASSERT(tlvp_size(cmd->tlvp) == tlvp_size(src->tlvp));
    return cmd;
}

void cmd_free(cmd_t *cmd)
{
    if (cmd == nullptr)
        return;
    tlvp_free(cmd->tlvp);
    ex_free(cmd);
}

void cmd_set_pkt_type(cmd_t *cmd, uint8_t type)
{
    cmd->head.type = uint8_t((cmd->head.type & CMD_PKT_TYPE_LOW_MASK) | ((type & 0x07) << CMD_PKT_TYPE_SHIFT));
}

uint8_t cmd_get_pkt_type(const cmd_t *cmd) { return uint8_t(cmd->head.type >> CMD_PKT_TYPE_SHIFT); }

// On an oversized body it returns before touching the head. Call it again after any change to the
// TLV list or the head, or the length and checksum go stale.
uint16_t cmd_fill_head(cmd_t *cmd)
{
    uint32_t len = tlvp_size(cmd->tlvp);
    if (len > CMD_BODY_MAX)
        return ERR_CMD_LENGTH_ERROR;
    cmd->head.len = uint16_t(len);
    uint8_t b[CMD_HEAD_SIZE];
    head_to_bytes(cmd->head, b);
    // A byte sum: the same whatever the byte order of the 16-bit fields.
    cmd->head.checksum = frame_checksum(b, CMD_HEAD_SUM_SIZE);
    return 0;
}

// Reads the head's length, not the list. A 5-byte body gives CMD_FRAME_MIN + 6, the extra one
// being the body checksum.
uint32_t cmd_sizeof(const cmd_t *cmd)
{
    return cmd->head.len == 0 ? CMD_FRAME_MIN : uint32_t(cmd->head.len) + CMD_FRAME_MIN + 1;
}

// buf must hold cmd_sizeof(cmd) bytes. The head's checksum is written as stored, while the body's
// is computed here.
void cmd_to_data(const cmd_t *cmd, uint8_t *buf)
{
    buf[0] = uint8_t(CMD_START_BYTE);
    head_to_bytes(cmd->head, buf + 1);
    if (cmd->head.len == 0)
        return;
    uint8_t *body = buf + CMD_FRAME_MIN;
    tlv_to_data(cmd->tlvp, body);
    body[cmd->head.len] = frame_checksum(body, cmd->head.len);
}

namespace {

// The 16-bit length would wrap and the peer would read the rest of the body as new frames.
uint16_t fill_head_checked(cmd_t *cmd)
{
    if (cmd_fill_head(cmd) == 0)
        return 0;
    CLOG_ERR("cmd code:%d body of %u bytes exceeds the frame", int(cmd_get_code(cmd)), unsigned(tlvp_size(cmd->tlvp)));
    return ERR_CMD_LENGTH_ERROR;
}

// What a send of size bytes that the transport answered with r returns.
uint16_t send_result(int r, uint32_t size)
{
    // Only a full send succeeds. A negative answer is returned as its positive code, so -5 becomes
    // 5, and a short count becomes ERR_CMD_SEND_FAILED.
    if (r == int(size))
        return 0;
    CLOG_ERR("cmd send data failed: %d", r);
    if (r < 0)
        return uint16_t(-r);
    return ERR_CMD_SEND_FAILED;
}

}  // namespace

uint16_t cmd_send(cmd_t *cmd)
{
    if (uint16_t e = fill_head_checked(cmd))
        return e;
    uint32_t size = cmd_sizeof(cmd);
    auto *buf = static_cast<uint8_t *>(malloc(size));
    EX_ASSERT(buf != nullptr);
    cmd_to_data(cmd, buf);
    int r = dev_addr_send(cmd->dev, buf, size);
    free(buf);
    return send_result(r, size);
}

// results needs n entries, and all records must share one device. A record too long for a frame
// keeps its own error and size 0, and the others still go out.
void cmd_send_joined(cmd_t *const *cmds, uint32_t n, uint16_t *results)
{
    if (n == 0)
        return;
    dev_addr_dev *const dev = cmds[0]->dev;
    std::vector<uint32_t> sizes(n, 0);
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        EX_ASSERT(cmds[i]->dev == dev);
        results[i] = fill_head_checked(cmds[i]);
        if (results[i] == 0) {
            sizes[i] = cmd_sizeof(cmds[i]);
            total += sizes[i];
        }
    }
    if (total == 0)
        return;
    // Every frame is written out before any leaves: once a frame is on the wire its reply may free
    // the record.
    auto *buf = static_cast<uint8_t *>(malloc(total));
    EX_ASSERT(buf != nullptr);
    uint32_t off = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Frames are packed without gaps: sizes 20, 0 and 30 land at offsets 0 and 20 with a total
        // of 50.
        if (sizes[i] != 0) {
            cmd_to_data(cmds[i], buf + off);
            off += sizes[i];
        }
    }
    const int r = n > 1 ? dev_addr_send_joined(dev, buf, total) : dev_addr_send(dev, buf, total);
    // A shortfall may have cut any frame of the run: none of them counts as sent.
    const uint16_t joined = r == DEV_ADDR_NOT_STREAM ? 0 : send_result(r, total);
    off = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (sizes[i] == 0)
            continue;
        // The device does not take joined frames, so each goes out alone with its own result. Only
        // sizes and buf are read here, since the records may already be gone.
        if (r == DEV_ADDR_NOT_STREAM)
            results[i] = send_result(dev_addr_send(dev, buf + off, sizes[i]), sizes[i]);
        else
            results[i] = joined;
        off += sizes[i];
    }
    free(buf);
}

void cmd_receive(dev_addr_item *item, const uint8_t *bytes, uint32_t count)
{
    if (item == nullptr || bytes == nullptr || count == 0)
        return;
    sem_down(item->recv_lock);
    recv_feed(&item->rs, item->dev, bytes, count);
    sem_up(item->recv_lock);
}

// For a caller that already holds recv_lock; taking it again here would block.
void cmd_receive_locked(dev_addr_item *item, const uint8_t *bytes, uint32_t count)
{
    if (item == nullptr || bytes == nullptr || count == 0)
        return;
    recv_feed(&item->rs, item->dev, bytes, count);
}

// Takes no lock, so the caller must keep feeding threads away from rs. The log call comes first
// because it also resets the skipped count.
void cmd_recv_state_clear(cmd_recv_state *rs)
{
    // Garbage the stream ended in is still told.
    log_skipped(rs);
    free(rs->body);
    rs->body = nullptr;
    rs->state = CMD_RECV_HUNT;
    rs->head_cnt = 0;
    rs->body_need = 0;
    rs->body_got = 0;
    rs->body_sum = 0;
}

void cmd_print_cmd(const cmd_t *cmd)
{
    // A shallow copy, so filling the head leaves the caller's record unchanged. The TLV list is
    // shared with it and must not be freed through tmp.
    cmd_t tmp = *cmd;
    if (cmd_fill_head(&tmp) != 0)
        return;
    uint32_t size = cmd_sizeof(&tmp);
    auto *buf = static_cast<uint8_t *>(ex_malloc(size));
    cmd_to_data(&tmp, buf);
    log_hex(true, buf, size);
    ex_free(buf);
}

void cmd_print_data_body(const uint8_t *body, uint32_t len) { log_hex(false, body, len); }
