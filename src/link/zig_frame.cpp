/*
 * Carries escaped API frames between a serial port and the rest of the program, with four threads
 * per host. Outgoing data is copied into one of five queues, written by the transmit thread and,
 * for the two classes that take a slot, kept on the sent list until a report, a time-out or the
 * loss of the node settles it. Incoming bytes run through the parser, and good frames pass over a
 * list to a second thread that calls the handlers. A slot stays with its frame through re-sends,
 * so each path that ends such a frame must give the slot back exactly once.
 */
#include "link/zig_frame.h"

#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_mem.h"
#include "foundation/thread.h"
#include "link/zig_end.h"
#include "platform/plat_clock.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

// Hands one received frame to the handlers of its type and frees it.
static void zig_frame_dispatch(zig_host *host, zig_frame_buf *buf);

namespace {

// The order follows the bytes of a frame on the wire. PS_HUNT is zero and discards everything up
// to the next delimiter.
enum ParserState : u8 { PS_HUNT = 0, PS_LEN_HI, PS_LEN_LO, PS_DATA, PS_SUM };

// The values index both kThreadFormats and the entry table in zig_frame_threads_start, and they
// fix the start and stop order. A change here has to be made in all three places.
enum ThreadIndex { TH_PORT_RX = 0, TH_FRAME_RX, TH_MONITOR, TH_FRAME_TX, TH_COUNT };

const char *const kThreadFormats[TH_COUNT] = {
    "Zig Port Rx(%d)", "Zig Frame Rx(%d)", "Zig Frame Monitor(%d)", "Zig Frame Tx(%d)",
};

// Bytes taken from the port per read; each is still parsed on its own.
constexpr size_t kReadChunk = 256;
constexpr u8 kHandlersPerType = 8;

// Small enough to be copied whole, which lets the dispatcher call the handlers without holding the
// lock.
struct HandlerEntry {
    zig_frame_handler fns[kHandlersPerType];
    u8 count;
};

// Null until zig_frame_init has run. Registration does nothing in that state, and the dispatcher
// then treats every type as unhandled.
CSem *g_handler_lock = nullptr;
HandlerEntry g_handlers[256];
std::atomic<zig_err_proc> g_ZigErrProc{nullptr};
std::atomic<zig_clock_fn> g_clock{nullptr};

// The host whose "Zig Frame Rx" runs on this thread: its producers must never wait for a slot,
// because only this thread's reports free them.
thread_local zig_host *tl_rx_host = nullptr;

void frame_buf_free(void *payload)
{
    ex_free(payload);
}

// Copies the data, so the caller may reuse its memory at once. There is no length check here:
// callers keep len within ZIG_FRAME_DATA_MAX (276), and received frames are capped lower, at 269.
zig_frame_buf *buf_new(zig_host *host, u8 cls, const u8 *data, u16 len, zig_end *end)
{
    auto *buf = static_cast<zig_frame_buf *>(ex_malloc(sizeof(zig_frame_buf)));
    buf->cls = cls;
    if (len > 0)
        std::memcpy(buf->data, data, len);
    buf->len = len;
    buf->end = end;
    buf->host = host;
    return buf;
}

// Takes no lock itself. The caller holds the lock that guards the list, and ownership of the
// buffer passes to the list item.
void push_buf(CList *list, zig_frame_buf *buf)
{
    list_push_back(list, cobj_new(buf, &zig_frame_buf_type));
}

// Unwraps an item taken from a list, keeping the buffer.
zig_frame_buf *unwrap(CObj *obj)
{
    // Null passes through, so popping an empty list and unwrapping the result gives null to the
    // caller.
    if (!obj)
        return nullptr;
    auto *buf = static_cast<zig_frame_buf *>(obj->payload);
    // The payload is detached first, so that freeing the item cannot take the buffer with it.
    obj->payload = nullptr;
    cobj_free(obj);
    return buf;
}

// The single test for which classes are counted against tx_slots. The writer also uses it to
// decide what goes on the sent list, so both must stay tied to the same classes.
bool takes_slot(u8 cls)
{
    return cls == ZIG_TX_REMOTE_AT || cls == ZIG_TX_DATA;
}

// Gives a slot back; a frame queued from the dispatcher while all slots were taken gets it at once.
void slot_release(zig_host *host)
{
    // The look at the waiters and the raising of tx_slots happen under one lock, the same one
    // zig_buf_frame holds while it tries for a slot and parks a frame. Otherwise a frame could be
    // parked just after this look found nobody, and would miss the free slot.
    sem_down(host->queue_lock);
    if (zig_frame_buf *waiter = unwrap(list_pop_front(host->slot_waiters))) {
        // The slot passes straight to the waiter: tx_slots is not raised, because the slot is in
        // use again at once.
        push_buf(host->queues[waiter->cls], waiter);
        sem_up(host->queue_lock);
        sem_up(host->tx_event);
        return;
    }
    sem_up(host->tx_slots);
    sem_up(host->queue_lock);
}

void call_err_proc(zig_host *host)
{
    if (zig_err_proc proc = g_ZigErrProc.load())
        proc(host);
}

struct SentMatch {
    u8 cls;
    u8 frame_id;
};

// The id alone is not enough, since remote AT and data frames count their ids separately: both
// classes can have a frame with id 5 outstanding.
bool sent_matches(const CObj *item, void *user)
{
    const auto *buf = static_cast<const zig_frame_buf *>(item->payload);
    const auto *m = static_cast<const SentMatch *>(user);
    return buf->cls == m->cls && buf->frame_id == m->frame_id;
}

// The newest sent frame of that class and id, taken off the sent list; null when there is none.
// Ids wrap every 255 frames and a frame whose report was lost waits 20 s: an older entry with the
// same id is such a frame, never the one this report is for.
zig_frame_buf *sent_take(zig_host *host, u8 cls, u8 frame_id)
{
    SentMatch m{cls, frame_id};
    // Search and removal share one hold of the lock, so a report and the monitor cannot both take
    // the same frame.
    list_lock(host->sent);
    CListIter it;
    for (list_iter_rbegin(&it, host->sent); !list_iter_end(&it); list_iter_prev(&it)) {
        if (sent_matches(list_iter_item(&it), &m))
            break;
    }
    zig_frame_buf *buf = unwrap(list_iter_take(&it));
    list_unlock(host->sent);
    return buf;
}

// Takes this very buffer off the sent list; false when it is not there (a report or the monitor
// took it first, and it is theirs now).
bool sent_take_buf(zig_host *host, const zig_frame_buf *buf)
{
    list_lock(host->sent);
    CListIter it;
    for (list_iter_begin(&it, host->sent); !list_iter_end(&it); list_iter_next(&it)) {
        // Compares the address only and does not look inside buf, because another thread may own
        // it by now.
        if (list_iter_item(&it)->payload == buf)
            break;
    }
    const bool found = !list_iter_end(&it);
    if (found)
        unwrap(list_iter_take(&it));
    list_unlock(host->sent);
    return found;
}

// Puts a frame back at the head of its queue: it goes out before the frames queued after it.
void requeue_front(zig_host *host, zig_frame_buf *buf)
{
    sem_down(host->queue_lock);
    list_push_front(host->queues[buf->cls], cobj_new(buf, &zig_frame_buf_type));
    sem_up(host->queue_lock);
    sem_up(host->tx_event);
}

// Whole seconds, rounded down: 2999 ms gives 2. A clock reading at or before the write time gives
// 0 instead of a huge unsigned difference.
u32 elapsed_s(const zig_frame_buf *buf, u64 now)
{
    return now > buf->write_ms ? static_cast<u32>((now - buf->write_ms) / 1000) : 0;
}

// Transmit status: frame id, 16-bit destination (2), module retry count, delivery status, discovery.
void on_tx_status(u8, const u8 *data, u16 len, zig_host *host)
{
    host->cnt.rx_frame_tx_status++;
    if (len < 5)
        return;
    const u8 frame_id = data[0];
    const u8 module_retries = data[3];
    const u8 status = data[4];
    // From here the buffer belongs to this function. Each path below either queues it again,
    // keeping its slot, or releases the slot and frees it.
    zig_frame_buf *buf = sent_take(host, ZIG_TX_DATA, frame_id);
    if (!buf) {
        host->cnt.frag_send_null++;
        return;
    }
    zig_end *end = buf->end;
    const u64 now = zig_frame_now_ms();
    if (status == ZIG_TX_ST_OK) {
        // One is added so that a delivery within the first second counts as 1 and not as 0.
        zig_end_note_delivered(end, elapsed_s(buf, now) + 1);
        host->cnt.rx_frame_tx_ok++;
        host->cnt.frag_send_ok++;
        zig_end_state_move(end, ZIG_END_OFFLINE, ZIG_END_ONLINE);
    } else {
        zig_end_note_failed(end, status, module_retries);
        CLOG_WARN("Zigbee Frag Tx failed, end:%s, elapse:%dS, status:0x%02X Retry cnt:%d, failed times:%d reason:%s",
                  zig_end_name(end), static_cast<int>(elapsed_s(buf, now)), status, module_retries, buf->retry + 1,
                  zig_tx_status_text(status));
        if (status == ZIG_TX_ST_RESOURCE_ERR || status == ZIG_TX_ST_INTERNAL_ERR) {
            // The module ran short of buffers: not the link's fault, so no retry is used up.
            host->pause = true;
            // The pause flag is raised before the frame is queued, so the request is already in
            // place when the writer can take this frame. The slot stays with the frame.
            zig_end_set_last_status(end, status);
            zig_buf_frame_re_send(buf);
            return;
        }
        if (status == ZIG_TX_ST_TOO_LARGE)
            CLOG_WARN("payload if too large! size=%d", buf->len);
        // With ZIG_DATA_RETRY_MAX at 2, the first and second failures raise retry to 1 and 2 and
        // queue the frame again. The third makes it 3 and ends the frame, after three writes.
        // Time-outs found by the monitor add to the same count.
        ++buf->retry;
        if (buf->retry <= ZIG_DATA_RETRY_MAX) {
            host->cnt.frag_send_retry++;
            zig_buf_frame_re_send(buf);
            return;
        }
        zig_end_note_final_failure(end);
        set_end_state_changed(end, ZIG_END_OFFLINE);
        // Counted last: whoever watches the counter then also sees the node offline.
        host->cnt.frag_send_failed++;
    }
    // Reached on success and on the final failure. A failure with retries left has returned above
    // without recording its status.
    zig_end_set_last_status(end, status);
    slot_release(host);
    frame_buf_free(buf);
}

// Remote AT response: frame id, 64-bit source (8), 16-bit source (2), command (2), status, value.
void on_remote_at_done(u8, const u8 *data, u16 len, zig_host *host)
{
    // Counted from the frame id, the source addresses fill bytes 1 to 10, the command 11 and 12,
    // and the status 13. A response without a value therefore has exactly 14 bytes.
    if (len < 14)
        return;
    const u8 frame_id = data[0];
    const char c0 = static_cast<char>(data[11]);
    const char c1 = static_cast<char>(data[12]);
    const u8 status = data[13];
    zig_frame_buf *buf = sent_take(host, ZIG_TX_REMOTE_AT, frame_id);
    if (!buf) {
        CLOG_WARN("find remote sent failed! status:0x%02X, cmd:%c%c, id:%d", status, c0, c1, frame_id);
        return;
    }
    if (status == 0) {
        zig_end_state_move(buf->end, ZIG_END_OFFLINE, ZIG_END_ONLINE);
    } else {
        CLOG_WARN("Zigbee remote %c%c failed, end:%s, status:0x%02X, elapse: %dS, retry:%d, id:%d", c0, c1,
                  zig_end_name(buf->end), status, static_cast<int>(elapsed_s(buf, zig_frame_now_ms())), buf->retry,
                  frame_id);
        if (status == ZIG_REMOTE_ST_TX_FAILURE) {
            ++buf->retry;
            CLOG_WARN("Zigbee remote cmd failed max times:%d", buf->retry);
        }
    }
    // Any report ends a remote AT frame, whether good or bad. The raised retry count above only
    // feeds the log, and nothing is queued again.
    slot_release(host);
    frame_buf_free(buf);
}

zig_host *host_of(ThreadRec *rec)
{
    return static_cast<zig_host *>(thread_get_arg(rec));
}

// Turns the byte stream into frames and counts failures since the last good one. A read that
// brings no bytes changes nothing, so a quiet line does not end the thread.
u16 port_rx_thread(ThreadRec *rec)
{
    zig_host *host = host_of(rec);
    if (host->port == TTY_INVALID) {
        CLOG_ERR("Serial port not open, exist!");
        return 0;
    }
    // Lives outside the loop because a frame may start in one chunk and end in a later one.
    zig_frame_parser parser;
    zig_frame_parser_reset(&parser);
    u8 chunk[kReadChunk];
    int failures = 0;
    while (!thread_should_stop(rec)) {
        const int n = tty_read_wait(host->port, chunk, sizeof chunk, ZIG_THREAD_POLL_MS);
        if (n < 0) {
            ++failures;
        } else {
            host->cnt.rx_bytes += static_cast<u32>(n);
            for (int i = 0; i < n; ++i) {
                switch (zig_frame_parse_byte(&parser, chunk[i])) {
                case ZIG_PARSE_FRAME: {
                    host->cnt.rx_frame++;
                    // The frame is copied because the parser reuses its data for the next one.
                    // Class 0 and the null end mean nothing for a received frame.
                    zig_frame_buf *buf = buf_new(host, 0, parser.data, parser.len, nullptr);
                    list_lock(host->rx_frames);
                    push_buf(host->rx_frames, buf);
                    list_unlock(host->rx_frames);
                    sem_up(host->rx_event);
                    failures = 0;
                    break;
                }
                case ZIG_PARSE_CHECK_FAILED:
                    host->cnt.rx_frame++;
                    host->cnt.rx_frame_check_failed++;
                    CLOG_ERR("\n\n\ncheck failed!!!!\n\n\n");
                    ++failures;
                    break;
                case ZIG_PARSE_TOO_LONG:
                    // The 4 stands for the delimiter, two length bytes and the checksum: a length
                    // field of 270 is logged as a frame of 274 bytes.
                    CLOG_ERR("Zigbee recv error, buf is small then recv size(%d %d)", parser.len + 4,
                             static_cast<int>(ZIG_RX_BUF_SIZE));
                    ++failures;
                    break;
                case ZIG_PARSE_CUT:
                    ++failures;
                    break;
                case ZIG_PARSE_MORE:
                    break;
                }
            }
        }
        // Tested after the whole chunk, so a good frame later in the same chunk still clears the
        // count. With the limit at 10, the eleventh failure in a row ends the reader.
        if (failures > ZIG_RX_FAIL_LIMIT) {
            CLOG_ERR("Zigbee Read Failed, exit!");
            // Both flags are set before the hook is called, so the hook sees the final state.
            // While reader_gone is set, the writer does not clear port_failed after a good write.
            host->port_failed = true;
            host->reader_gone = true;
            call_err_proc(host);
            return 0;
        }
    }
    return 0;
}

u16 frame_rx_thread(ThreadRec *rec)
{
    zig_host *host = host_of(rec);
    if (host->port == TTY_INVALID) {
        CLOG_ERR("Serial port not open, exist!");
        return 0;
    }
    tl_rx_host = host;
    for (;;) {
        const int rc = thread_wait_sem(rec, host->rx_event, ZIG_THREAD_POLL_MS);
        if (rc == THREAD_WAIT_STOPPED || thread_should_stop(rec))
            break;
        if (rc != 0)
            continue;
        // The lock covers only the pop. The port reader can go on adding frames while a slow
        // handler runs.
        list_lock(host->rx_frames);
        zig_frame_buf *buf = unwrap(list_pop_front(host->rx_frames));
        list_unlock(host->rx_frames);
        if (buf)
            zig_frame_dispatch(host, buf);
    }
    tl_rx_host = nullptr;
    return 0;
}

// Scans the queues from class 0 upwards, so a class is served only when those before it are empty.
// One remote AT frame overtakes fifty waiting data frames.
zig_frame_buf *next_to_send(zig_host *host)
{
    sem_down(host->queue_lock);
    zig_frame_buf *buf = nullptr;
    for (CList *q : host->queues) {
        if ((buf = unwrap(list_pop_front(q))) != nullptr)
            break;
    }
    sem_up(host->queue_lock);
    return buf;
}

// The counter starts at zero and is raised first, so the first id is 1. After 255 the byte wraps
// to 0 and is moved on to 1.
u8 next_frame_id(u8 *counter)
{
    // Frame id 0 would ask the module not to report.
    if (++*counter == 0)
        *counter = 1;
    return *counter;
}

// The only thread that writes to the port. It handles one frame per unit of tx_event: drop it if
// cancelled, pause if asked, stamp an id, record it as sent, then write.
u16 frame_tx_thread(ThreadRec *rec)
{
    zig_host *host = host_of(rec);
    u8 wire[ZIG_FRAME_WIRE_MAX];
    for (;;) {
        const int rc = thread_wait_sem(rec, host->tx_event, ZIG_THREAD_POLL_MS);
        if (rc == THREAD_WAIT_STOPPED || thread_should_stop(rec))
            break;
        if (rc != 0)
            continue;
        zig_frame_buf *buf = next_to_send(host);
        if (!buf)
            continue;
        // Counts every frame taken from a queue, so a re-send counts again and a cancelled frame
        // counts too.
        host->cnt.tx_frame++;
        const bool slot = takes_slot(buf->cls);
        if (buf->cancelled) {
            // Its slot would be lost for good otherwise.
            if (slot)
                slot_release(host);
            frame_buf_free(buf);
            continue;
        }
        // Reading and clearing are one step: each request causes one sleep, and a request raised
        // during the sleep is kept for the next frame.
        if (host->pause.exchange(false)) {
            CLOG_WARN("Host leak free buf, sleep 1000 ms");
            if (thread_sleep_ms(rec, ZIG_PAUSE_MS)) {
                // A stop came during the sleep. The frame is on no list at this point, so its slot
                // and buffer have to be released here.
                if (slot)
                    slot_release(host);
                frame_buf_free(buf);
                break;
            }
        }
        // Remote AT and data frames get a fresh id on every write, also when sent again. A late
        // report for the earlier write then carries an id this frame no longer has.
        switch (buf->cls) {
        case ZIG_TX_REMOTE_AT:
            buf->frame_id = next_frame_id(&host->next_id_remote_at);
            break;
        case ZIG_TX_DATA:
            buf->frame_id = next_frame_id(&host->next_id_data);
            break;
        case ZIG_TX_LOCAL_AT:
            buf->frame_id = buf->data[1];
            break;
        default:
            buf->frame_id = 0;
            break;
        }
        // Byte 1 is overwritten for every class, which is why zig_buf_frame refuses data shorter
        // than two bytes.
        buf->data[1] = buf->frame_id;
        const size_t n = zig_frame_encode(buf->data, buf->len, wire, sizeof wire);
        if (slot) {
            // On the sent list before the first byte leaves: the module's report may beat the
            // return of the write.
            buf->write_ms = zig_frame_now_ms();
            list_lock(host->sent);
            push_buf(host->sent, buf);
            list_unlock(host->sent);
        }
        const long written = tty_write(host->port, wire, n);
        if (written == TTY_WRITE_STALLED) {
            // The module holds CTS off while its buffers are full: the line is sound and the frame
            // goes out again first. A cut copy on the line is dropped by the module at the next
            // delimiter and can have no report.
            if (!host->write_stall_logged) {
                CLOG_WARN("zigbee write stalled for %d ms, type:%d id:%d written again",
                          static_cast<int>(TTY_WRITE_STALL_MS), buf->cls, buf->frame_id);
                host->write_stall_logged = true;
            }
            // A frame with a slot may be queued again only if it is still on the sent list. If it
            // is gone, whoever took it decides its fate, and queuing it here would put one buffer
            // in two places.
            if (!slot || sent_take_buf(host, buf))
                requeue_front(host, buf);
            continue;
        }
        host->write_stall_logged = false;
        if (written < 0) {
            if (!host->write_err_logged) {
                CLOG_ERR("zigbee write error=%s%d\n", "tty_write:", static_cast<int>(written));
                host->write_err_logged = true;
            }
            // A frame with a slot stays on the sent list after a failed write. The monitor sees
            // this flag, sets its node offline and then drops the frame.
            host->port_failed = true;
            call_err_proc(host);
        } else {
            // The port works again: nothing is to be set offline for it any longer.
            host->write_err_logged = false;
            if (!host->reader_gone.load())
                host->port_failed = false;
            host->cnt.tx_bytes += static_cast<u32>(written);
        }
        // Only frames without a slot still belong to the writer here. The others are on the sent
        // list, or already with whoever took them from it.
        if (!slot)
            frame_buf_free(buf);
    }
    return 0;
}

bool end_connected(const zig_frame_buf *buf)
{
    return zig_end_state(buf->end) == ZIG_END_CONNECTED;
}

// Works in three passes: collect the overdue frames, retry or give up on each, then drop the
// frames of nodes that are not connected. Slots are released and frames queued only while the sent
// list's lock is not held, because both take the queue lock.
void monitor_step(zig_host *host)
{
    const u64 now = zig_frame_now_ms();
    // A private list, so the overdue frames can be handled after the sent list is unlocked.
    CList *timed_out = list_new();

    list_lock(host->sent);
    const bool failed = host->port_failed.load();
    CListIter it;
    for (list_iter_begin(&it, host->sent); !list_iter_end(&it); list_iter_next(&it)) {
        auto *buf = static_cast<zig_frame_buf *>(list_iter_item(&it)->payload);
        if (failed)
            set_end_state_changed(buf->end, ZIG_END_OFFLINE);
        // The middle test keeps the unsigned subtraction from wrapping. The limit itself is not
        // overdue: 20000 ms still waits, 20001 ms has timed out.
        if (!end_connected(buf) || now <= buf->write_ms || now - buf->write_ms <= ZIG_TIMEOVER_S * 1000ull)
            continue;
        CLOG_WARN("Frame Timeover! end:%s,type:%d id:%d cost:%d time_over:%d,failed cnt:%d", zig_end_name(buf->end),
                  buf->cls, buf->frame_id, static_cast<int>(elapsed_s(buf, now)), static_cast<int>(ZIG_TIMEOVER_S),
                  buf->retry);
        list_push_back(timed_out, list_iter_take(&it));
        host->cnt.frag_send_timeout++;
    }
    list_unlock(host->sent);

    while (zig_frame_buf *buf = unwrap(list_pop_front(timed_out))) {
        ++buf->retry;
        // A remote AT frame has no retries, so its first time-out makes retry 1, above 0, and sets
        // the node offline. A data frame is given up at its third failure or time-out.
        const u8 limit = buf->cls == ZIG_TX_DATA ? ZIG_DATA_RETRY_MAX : ZIG_REMOTE_AT_RETRY_MAX;
        if (buf->retry > limit) {
            set_end_state_changed(buf->end, ZIG_END_OFFLINE);
            host->cnt.frag_send_failed++;
            slot_release(host);
            frame_buf_free(buf);
        } else {
            zig_buf_frame_re_send(buf);
        }
    }
    list_free(timed_out);

    // Frames of nodes that are no longer connected wait for nothing any more.
    int released = 0;
    // A separate pass, because nodes may have gone offline above, through a failed port or a frame
    // given up.
    list_lock(host->sent);
    for (list_iter_begin(&it, host->sent); !list_iter_end(&it); list_iter_next(&it)) {
        auto *buf = static_cast<zig_frame_buf *>(list_iter_item(&it)->payload);
        if (end_connected(buf))
            continue;
        list_iter_erase(&it);
        ++released;
    }
    list_unlock(host->sent);
    // One slot for each frame dropped. This waits until the list is unlocked because slot_release
    // takes the queue lock.
    for (int i = 0; i < released; ++i)
        slot_release(host);
}

// The sleep doubles as the stop check: a nonzero result ends the thread.
u16 monitor_thread(ThreadRec *rec)
{
    zig_host *host = host_of(rec);
    while (!thread_sleep_ms(rec, ZIG_MONITOR_PERIOD_MS))
        monitor_step(host);
    return 0;
}

} // namespace

// Ties queued items to frame_buf_free, which zig_host_free relies on for buffers still in its
// lists.
const CObjType zig_frame_buf_type = {
    "ZigFrameBuf", sizeof(zig_frame_buf), 0, nullptr, nullptr, frame_buf_free, nullptr, nullptr, nullptr,
};

// ---- Codec ---------------------------------------------------------------------------------------

u8 zig_frame_checksum(const u8 *data, size_t len)
{
    // Data 08 01 02 sums to 0x0B and gives 0xF4. Adding the checksum to the sum always brings the
    // low byte to 0xFF.
    unsigned sum = 0;
    for (size_t i = 0; i < len; ++i)
        sum += data[i];
    return static_cast<u8>(0xFF - (sum & 0xFF));
}

// These four values have a meaning of their own on the line, as delimiter, escape mark or software
// flow control, so they may not appear as plain data.
bool zig_frame_needs_escape(u8 b)
{
    return b == ZIG_FRAME_DELIM || b == ZIG_FRAME_ESC || b == ZIG_FRAME_XON || b == ZIG_FRAME_XOFF;
}

// Data 08 7E goes out as 7E 00 02 08 7D 5E 79: the 7E inside becomes 7D followed by 7E xor 20, and
// the checksum 79 is taken over the data before escaping. The length field also counts bytes
// before escaping.
size_t zig_frame_encode(const u8 *data, size_t len, u8 *out, size_t cap)
{
    if (len > ZIG_FRAME_DATA_MAX || (len > 0 && !data) || !out)
        return 0;
    size_t n = 0;
    bool room = true;
    auto put = [&](u8 b) {
        // Once the output is full, further bytes are dropped and the final result is 0, so a
        // caller is not given the length of a cut frame.
        if (n >= cap) {
            room = false;
            return;
        }
        out[n++] = b;
    };
    auto put_escaped = [&](u8 b) {
        if (zig_frame_needs_escape(b)) {
            put(ZIG_FRAME_ESC);
            put(static_cast<u8>(b ^ ZIG_FRAME_ESC_XOR));
        } else {
            put(b);
        }
    };
    put(ZIG_FRAME_DELIM);
    // The length can need escaping as well: 17 data bytes give a low length byte of 0x11, sent as
    // 7D 31.
    put_escaped(static_cast<u8>(len >> 8));
    put_escaped(static_cast<u8>(len));
    for (size_t i = 0; i < len; ++i)
        put_escaped(data[i]);
    put_escaped(zig_frame_checksum(data, len));
    return room ? n : 0;
}

// The data array is left as it is, since only its first count bytes have meaning.
void zig_frame_parser_reset(zig_frame_parser *p)
{
    p->state = PS_HUNT;
    p->escaped = false;
    p->len = 0;
    p->count = 0;
}

ZigParseResult zig_frame_parse_byte(zig_frame_parser *p, u8 b)
{
    // In escaped mode a bare delimiter only ever starts a frame: one inside a frame means bytes were
    // lost, and waiting for the old frame's length would swallow the new one too.
    if (b == ZIG_FRAME_DELIM) {
        // Only a frame already begun counts as cut. A delimiter met while hunting is the normal
        // start.
        const bool cut = p->state != PS_HUNT;
        zig_frame_parser_reset(p);
        p->state = PS_LEN_HI;
        return cut ? ZIG_PARSE_CUT : ZIG_PARSE_MORE;
    }
    if (p->state == PS_HUNT)
        return ZIG_PARSE_MORE;
    // The mark only sets a flag and is not counted as data. A second 7D right after it is the
    // escaped byte itself and decodes to 5D.
    if (b == ZIG_FRAME_ESC && !p->escaped) {
        p->escaped = true;
        return ZIG_PARSE_MORE;
    }
    // Decoding comes before the state switch, so length, data and checksum are all handled as
    // plain bytes.
    if (p->escaped) {
        b ^= ZIG_FRAME_ESC_XOR;
        p->escaped = false;
    }
    switch (p->state) {
    case PS_LEN_HI:
        p->len = static_cast<u16>(b << 8);
        p->state = PS_LEN_LO;
        return ZIG_PARSE_MORE;
    case PS_LEN_LO:
        p->len = static_cast<u16>(p->len | b);
        if (p->len > ZIG_RX_DATA_MAX) {
            // The rest of the oversized frame is discarded in the hunting state until the next
            // delimiter. This check also keeps the writes to data within the array.
            p->state = PS_HUNT;
            return ZIG_PARSE_TOO_LONG;
        }
        p->count = 0;
        // An empty frame has to skip PS_DATA, which stores a byte before it compares the counts
        // and would miss a length of 0. Its only valid checksum is 0xFF.
        p->state = p->len == 0 ? PS_SUM : PS_DATA;
        return ZIG_PARSE_MORE;
    case PS_DATA:
        p->data[p->count++] = b;
        if (p->count == p->len)
            p->state = PS_SUM;
        return ZIG_PARSE_MORE;
    case PS_SUM:
        // The parser is ready for the next frame whatever the result, while data and len stay
        // readable for the caller.
        p->state = PS_HUNT;
        return zig_frame_checksum(p->data, p->len) == b ? ZIG_PARSE_FRAME : ZIG_PARSE_CHECK_FAILED;
    default:
        p->state = PS_HUNT;
        return ZIG_PARSE_MORE;
    }
}

const char *zig_tx_status_text(u8 status)
{
    switch (status) {
    case ZIG_TX_ST_OK:
        return "Tx_OK";
    case ZIG_TX_ST_MAC_ACK_FAIL:
        return "Mac ack fail";
    case ZIG_TX_ST_CCA_FAIL:
        return "CCA fail";
    case ZIG_TX_ST_NET_ACK_FAIL:
        return "Network ack fail";
    case ZIG_TX_ST_NO_ROUTE:
        return "Route not found";
    case ZIG_TX_ST_RESOURCE_ERR:
        return "internal resource error(0x31)";
    case ZIG_TX_ST_INTERNAL_ERR:
        return "internal error(0x32)";
    case ZIG_TX_ST_TOO_LARGE:
        return "Data payload too large";
    case ZIG_TX_ST_INDIRECT_UNREQ:
        return "Indirect mess unrequest";
    default:
        return "Unknown";
    }
}

// ---- Handler table, hook, clock -------------------------------------------------------------------

void zig_frame_init()
{
    // A repeated call keeps the existing lock. Clearing the table then prevents the two built-in
    // handlers from being registered twice, but also removes those added by others.
    if (!g_handler_lock)
        g_handler_lock = sem_new_mutex();
    std::memset(g_handlers, 0, sizeof g_handlers);
    zig_frame_handler_regist(ZIG_FT_TX_STATUS, on_tx_status);
    zig_frame_handler_regist(ZIG_FT_REMOTE_AT_RESPONSE, on_remote_at_done);
}

void zig_frame_deinit()
{
    std::memset(g_handlers, 0, sizeof g_handlers);
    sem_free(g_handler_lock);
    g_handler_lock = nullptr;
    // Clearing the hook lets a later zig_frame_set_err_proc pass its assertion.
    g_ZigErrProc = nullptr;
}

void zig_frame_handler_regist(u8 type, zig_frame_handler handler)
{
    if (!handler || !g_handler_lock)
        return;
    sem_down(g_handler_lock);
    // The type is a byte and the table has 256 entries, so every type is a valid index.
    HandlerEntry &e = g_handlers[type];
    // A fixed handful per type: each layer of the radio stack registers one.
    EX_ASSERT(e.count < kHandlersPerType);
    e.fns[e.count++] = handler;
    sem_up(g_handler_lock);
}

void zig_frame_set_err_proc(zig_err_proc proc)
{
    EX_ASSERT(g_ZigErrProc == NULL);
    g_ZigErrProc = proc;
}

void zig_frame_set_clock(zig_clock_fn clock)
{
    g_clock = clock;
}

u64 zig_frame_now_ms()
{
    if (zig_clock_fn clock = g_clock.load())
        return clock();
    return plat_mono_ms();
}

// ---- Hosts ---------------------------------------------------------------------------------------

zig_host *zig_host_new(tty_t port, int id)
{
    // Value initialisation zeroes the members not set below, among them the id counters, the flags
    // and the port state.
    auto *host = new (ex_malloc(sizeof(zig_host))) zig_host();
    host->port = port;
    host->id = id;
    host->queue_lock = sem_new_mutex();
    for (CList *&q : host->queues)
        q = list_new();
    host->slot_waiters = list_new();
    // Both event semaphores start empty because nothing is queued yet, while tx_slots starts with
    // all its units.
    host->tx_event = sem_new(0);
    host->rx_event = sem_new(0);
    host->rx_frames = list_new();
    host->sent = list_new();
    host->tx_slots = sem_new(ZIG_TX_SLOTS);
    std::memset(host->addr64, 0xFF, sizeof host->addr64);
    host->addr16 = ZIG_ADDR16_UNKNOWN;
    host->packs = list_new();
    host->routes = list_new();
    return host;
}

void zig_host_free(zig_host *host)
{
    if (!host)
        return;
    for (CList *q : host->queues)
        list_free(q);
    list_free(host->slot_waiters);
    list_free(host->rx_frames);
    list_free(host->sent);
    list_free(host->packs);
    list_free(host->routes);
    sem_free(host->queue_lock);
    sem_free(host->tx_event);
    sem_free(host->rx_event);
    sem_free(host->tx_slots);
    // The record was built by placement new in memory from ex_malloc, so it needs an explicit
    // destructor call before ex_free.
    host->~zig_host();
    ex_free(host);
}

void zig_frame_thread_name(const zig_host *host, int which, char *buf)
{
    if (which < 0 || which >= TH_COUNT) {
        buf[0] = '\0';
        return;
    }
    std::snprintf(buf, ZIG_THREAD_NAME_MAX, kThreadFormats[which], host->id);
}

u16 zig_frame_threads_start(zig_host *host)
{
    // Must keep the order of ThreadIndex, since the same index picks the thread's name.
    static const ThreadEntry entries[TH_COUNT] = {port_rx_thread, frame_rx_thread, monitor_thread, frame_tx_thread};
    // Cleared first, so that a host started again after a stop accepts frames that need a slot.
    host->stopping = false;
    for (int i = 0; i < TH_COUNT; ++i) {
        char name[ZIG_THREAD_NAME_MAX];
        zig_frame_thread_name(host, i, name);
        // Threads already started are left running when a later one fails, so stopping them falls
        // to the caller.
        if (const u16 rc = thread_new(name, entries[i], host))
            return rc;
    }
    return ERR_OK;
}

void zig_frame_threads_stop(zig_host *host)
{
    // Set before any thread is stopped: producers waiting for a slot notice it within one poll
    // period, even though no thread may be left to free one.
    host->stopping = true;
    for (int i = 0; i < TH_COUNT; ++i) {
        char name[ZIG_THREAD_NAME_MAX];
        zig_frame_thread_name(host, i, name);
        thread_stop(name);
    }
}

int zig_buf_frame(zig_host *host, u8 cls, const u8 *data, u16 len, zig_end *end)
{
    // Two bytes are the least a frame needs, the type and the frame id that the writer fills in.
    if (!host || cls >= ZIG_TX_CLASSES || !data || len < 2 || len > ZIG_FRAME_DATA_MAX)
        return 0;
    zig_frame_buf *buf = buf_new(host, cls, data, len, end);
    if (takes_slot(cls)) {
        if (tl_rx_host == host) {
            sem_down(host->queue_lock);
            // A failed try and the parking of the frame form one step under the queue lock, which
            // pairs with slot_release.
            const bool got = sem_try_down(host->tx_slots);
            if (!got)
                push_buf(host->slot_waiters, buf);
            sem_up(host->queue_lock);
            // The parked frame counts as accepted. slot_release will queue it and wake the writer,
            // so nothing more is done here.
            if (!got)
                return len;
        } else {
            for (;;) {
                // Checked before each wait of at most 100 ms, so a stopping host does not hold its
                // callers for long.
                if (host->stopping) {
                    frame_buf_free(buf);
                    return 0;
                }
                if (sem_down_timeout(host->tx_slots, ZIG_THREAD_POLL_MS) == 0)
                    break;
            }
        }
    }
    // The slot is taken before the frame is queued, so frames of a slot class found in the queues
    // already own one.
    sem_down(host->queue_lock);
    push_buf(host->queues[cls], buf);
    sem_up(host->queue_lock);
    sem_up(host->tx_event);
    return len;
}

void zig_buf_frame_re_send(zig_frame_buf *buf)
{
    if (!buf)
        return;
    zig_host *host = buf->host;
    CLOG_INFO("resend remote data! type:%d, id:%d", buf->cls, buf->frame_id);
    sem_down(host->queue_lock);
    // Goes to the tail, behind frames already waiting in its class, unlike requeue_front. tx_slots
    // is not touched, as the frame still holds its slot.
    push_buf(host->queues[buf->cls], buf);
    sem_up(host->queue_lock);
    sem_up(host->tx_event);
}

void zig_frame_dispatch_data(zig_host *host, const u8 *data, u16 len)
{
    if (!host || (len > 0 && !data) || len > ZIG_RX_DATA_MAX)
        return;
    // The previous value is put back afterwards, so a call made from inside a handler leaves the
    // outer thread's mark intact.
    zig_host *const outer = tl_rx_host;
    tl_rx_host = host;
    zig_frame_dispatch(host, buf_new(host, 0, data, len, nullptr));
    tl_rx_host = outer;
}

static void zig_frame_dispatch(zig_host *host, zig_frame_buf *buf)
{
    if (buf->len == 0) {
        // A valid frame without even a type byte: nothing can handle it.
        host->cnt.rx_frame_unknown++;
        CLOG_WARN("No such frame(0x%x) process func!", 0);
        frame_buf_free(buf);
        return;
    }
    const u8 type = buf->data[0];
    // Works on a copy taken under the lock. A handler may then register another without blocking
    // on the lock, and the addition takes effect with the next frame.
    HandlerEntry e{};
    if (g_handler_lock) {
        sem_down(g_handler_lock);
        e = g_handlers[type];
        sem_up(g_handler_lock);
    }
    if (e.count == 0) {
        host->cnt.rx_frame_unknown++;
        CLOG_WARN("No such frame(0x%x) process func!", type);
    }
    // All handlers get the same bytes without the type, and the buffer is freed after the last one
    // returns. A handler that needs the data later has to copy it.
    for (u8 i = 0; i < e.count; ++i)
        e.fns[i](type, buf->data + 1, static_cast<u16>(buf->len - 1), host);
    frame_buf_free(buf);
}
