/*
 * Cuts outgoing byte blocks into numbered radio fragments and rebuilds incoming ones for the
 * command layer. To send, the caller's thread holds the node's host and queues one transmit
 * request per fragment. To receive, the frame reader finds the pack by node and packet id, stores
 * the fragment and, once no index is missing, joins the bytes for cmd_receive. Unfinished packs
 * sit in the host's list, shared with the idle monitor under the list lock, which is released
 * before a block is delivered. A connect request reaches the accept monitor thread through the
 * host's accept_end and accept fields.
 */
#include "link/zig_pack.h"

#include "foundation/byte_order.h"
#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_mem.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "link/zig_frame.h"

#include <cstring>
#include <new>

using namespace byte_order;

namespace {

void frag_free(void *payload)
{
    ex_free(payload);
}

// Walks every slot instead of the first count ones, because fragments may arrive out of order and
// leave gaps.
void pack_free(void *payload)
{
    auto *pack = static_cast<zig_pack *>(payload);
    if (!pack)
        return;
    for (zig_frag *f : pack->frags)
        ex_free(f);
    ex_free(pack);
}

// Each node counts its own packet ids, so two nodes can be sending the same id at once; only id
// and sender together identify a pack.
struct PackKey {
    u16 id;
    const zig_end *end;
};

bool pack_matches(const CObj *item, void *user)
{
    const auto *pack = static_cast<const zig_pack *>(item->payload);
    const auto *key = static_cast<const PackKey *>(user);
    return pack->id == key->id && pack->end == key->end;
}

// Stores one fragment; pack list lock held. A fragment that would let a pack complete with a hole is
// dropped: a duplicate index, an index at or above a known total, a second and different last one.
void pack_store(zig_pack *pack, u8 index_byte, const u8 *bytes, u16 len)
{
    // An index byte of 0x83 gives index 3 with the last flag set.
    const u8 index = index_byte & ZIG_FRAG_INDEX_MASK;
    const bool last = (index_byte & ZIG_FRAG_LAST) != 0;
    // The first copy of an index wins, so count rises once per slot and stays equal to the number
    // of slots filled.
    if (pack->frags[index])
        return;
    if (pack->total != ZIG_PACK_TOTAL_UNKNOWN && (last || index >= pack->total)) {
        CLOG_WARN("zigbee pack %d: stray fragment %d beyond total %d dropped", pack->id, index, pack->total);
        return;
    }
    if (last) {
        // A last fragment with index 2 makes the total 3. The highest index, 127, gives 128, so a
        // real total cannot equal ZIG_PACK_TOTAL_UNKNOWN (255).
        pack->total = static_cast<u16>(index + 1);
        // Fragments held beyond the end a stray sent before the true last one arrived.
        for (int i = index + 1; i < ZIG_FRAGS_MAX; ++i) {
            if (pack->frags[i]) {
                ex_free(pack->frags[i]);
                pack->frags[i] = nullptr;
                // Completion is judged by count alone. With 0 and 4 held and last index 2
                // arriving, slot 4 is freed and count goes from 2 to 1, then back to 2 of 3;
                // without the decrement it would reach 3 and the join would read the empty slot 1.
                --pack->count;
            }
        }
    }
    auto *frag = static_cast<zig_frag *>(ex_malloc(sizeof(zig_frag)));
    frag->index = index;
    frag->last = last;
    frag->len = len;
    // The caller has already limited len to ZIG_FRAG_DATA_MAX, the size of data; nothing here
    // checks it again.
    std::memcpy(frag->data, bytes, len);
    pack->frags[index] = frag;
    ++pack->count;
}

// The joined bytes of a complete pack (new, the caller frees); *len receives their number.
u8 *pack_join(const zig_pack *pack, u32 *len)
{
    // Needs every slot below total to be filled, which holds once count equals total. The first
    // pass sizes the buffer, the second copies in index order whatever the order of arrival.
    u32 n = 0;
    for (u16 i = 0; i < pack->total; ++i)
        n += pack->frags[i]->len;
    // A pack made of one empty last fragment has n = 0. The caller recognises a finished block by
    // its pointer and not its length, so a buffer is requested even then.
    auto *out = static_cast<u8 *>(ex_malloc(n ? n : 1));
    u32 at = 0;
    for (u16 i = 0; i < pack->total; ++i) {
        std::memcpy(out + at, pack->frags[i]->data, pack->frags[i]->len);
        at += pack->frags[i]->len;
    }
    *len = n;
    return out;
}

zig_host *host_of(ThreadRec *rec)
{
    return static_cast<zig_host *>(thread_get_arg(rec));
}

u16 pack_monitor_thread(ThreadRec *rec)
{
    zig_host *host = host_of(rec);
    // Sleeping comes first, so the first pass runs one period after the start; a nonzero result
    // from the sleep ends the thread.
    while (!thread_sleep_ms(rec, ZIG_PACK_MONITOR_MS))
        zig_pack_monitor_step(host);
    return 0;
}

u16 accept_monitor_thread(ThreadRec *rec)
{
    zig_host *host = host_of(rec);
    while (!thread_sleep_ms(rec, ZIG_ACCEPT_MONITOR_MS))
        zig_accept_step(host);
    return 0;
}

} // namespace

const CObjType zig_frag_type = {
    "ZigFrag", sizeof(zig_frag), 0, nullptr, nullptr, frag_free, nullptr, nullptr, nullptr,
};

// pack_free is the release function here because freeing only the record would leave its fragments
// allocated.
const CObjType zig_pack_type = {
    "ZigPack", sizeof(zig_pack), 0, nullptr, nullptr, pack_free, nullptr, nullptr, nullptr,
};

namespace {

int frag_to_buf(zig_host *host, zig_end *end, const u8 *bytes, u32 len, u8 kind)
{
    // Relies on ZIG_PACK_CONTROL being the highest kind.
    if (kind > ZIG_PACK_CONTROL)
        return -ERR_PARAM_ERROR;
    if (len == 0)
        return 0;
    if (!bytes)
        return -ERR_PARAM_ERROR;
    // Rounds up: 253 bytes give 505 / 253 = 1 fragment, 254 give 506 / 253 = 2.
    const u32 frags = (len + ZIG_FRAG_DATA_MAX - 1) / ZIG_FRAG_DATA_MAX;
    if (frags > ZIG_FRAGS_MAX) {
        // The index would run into the last-fragment bit and the peer would join garbage.
        CLOG_ERR("zigbee block of %u bytes needs %u fragments, at most %d", static_cast<unsigned>(len),
                 static_cast<unsigned>(frags), static_cast<int>(ZIG_FRAGS_MAX));
        return -ERR_COMM_ZIG_FRAME_LEN_ERROR;
    }

    // These defaults are the control packet's; the data and probe branches replace what differs.
    u16 id = ZIG_PACK_ID_CONTROL;
    u8 cls = ZIG_TX_DATA;
    u8 options = ZIG_TX_OPT_NONE;
    if (kind == ZIG_PACK_DATA) {
        // Taken after the length checks, so a refused block uses up no id. All fragments of the
        // block share this one.
        id = zig_end_take_pack_id(end, ZIG_PACK_DATA_IDS);
        zig_end_note_sent(end, frags);
        host->cnt.frag_send += frags;
    } else if (kind == ZIG_PACK_PROBE) {
        id = ZIG_PACK_ID_PROBE;
        cls = ZIG_TX_PROBE;
        options = ZIG_TX_OPT_TRACE_ROUTE;
    }

    // Holds the largest request, 14 + 3 + 253 = 270 bytes. The header and packet id are written
    // once; the loop changes only the index byte and the data.
    u8 frame[ZIG_TXREQ_HEAD + ZIG_FRAG_HEAD + ZIG_FRAG_DATA_MAX];
    u16 dest16 = ZIG_ADDR16_UNKNOWN;
    frame[0] = ZIG_FT_TX_REQUEST;
    frame[1] = 0;
    zig_end_get_addr(end, frame + 2, &dest16);
    put_be16(frame + 10, dest16);
    frame[12] = 0; // broadcast radius: the network's maximum
    frame[13] = options;
    put_be16(frame + ZIG_TXREQ_HEAD, id);

    for (u32 i = 0, at = 0; i < frags; ++i, at += ZIG_FRAG_DATA_MAX) {
        const u32 n = len - at < u32{ZIG_FRAG_DATA_MAX} ? len - at : u32{ZIG_FRAG_DATA_MAX};
        // A block of 600 bytes goes out as 253, 253 and 94 bytes with index bytes 0x00, 0x01 and
        // 0x82. A single fragment carries 0x80.
        frame[ZIG_TXREQ_HEAD + 2] = static_cast<u8>(i | (i + 1 == frags ? u32{ZIG_FRAG_LAST} : 0u));
        std::memcpy(frame + ZIG_TXREQ_HEAD + ZIG_FRAG_HEAD, bytes + at, n);
        const u16 flen = static_cast<u16>(ZIG_TXREQ_HEAD + ZIG_FRAG_HEAD + n);
        // Fragments queued before the failure are not taken back, so the peer may hold part of a
        // block reported here as failed.
        if (zig_buf_frame(host, cls, frame, flen, end) != flen)
            return -ERR_COMM_ZIG_FRAME_WRITE_FAILED;
    }
    return static_cast<int>(len);
}

} // namespace

int zig_frag_to_buf(zig_end *end, const u8 *bytes, u32 len, u8 kind)
{
    // Held while the fragments are queued: a sender may wait here for slots while the host goes.
    zig_host *host = zig_end_host_acquire(end);
    if (!host)
        return -ERR_COMM_ZIG_NO_ZIGBEE_DEV;
    // The work sits in a function of its own so that each of its early returns still passes the
    // release below.
    const int rc = frag_to_buf(host, end, bytes, len, kind);
    zig_host_release(host);
    return rc;
}

void zig_frame_process_rx(u8, const u8 *data, u16 len, zig_host *host)
{
    host->cnt.rx_frame_rx++;
    // Also protects the subtraction for n: a length of 13 would give -1, which becomes 65535 as a
    // u16. At exactly 14 the fragment is empty.
    if (len < ZIG_RXPKT_HEAD + ZIG_FRAG_HEAD)
        return;
    const u8 *src64 = data;
    const u16 src16 = get_be16(data + 8);
    const u8 *rf = data + ZIG_RXPKT_HEAD;
    const u16 id = get_be16(rf);
    const u8 index_byte = rf[2];
    const u8 *bytes = rf + ZIG_FRAG_HEAD;
    const u16 n = static_cast<u16>(len - ZIG_RXPKT_HEAD - ZIG_FRAG_HEAD);

    // The centre talks only to nodes it has discovered; an instrument learns its peers from them.
    if (host->server && !zig_end_find(nullptr, src64)) {
        CLOG_WARN("#### discard a zigbee msg! @@@@@@");
        return;
    }
    zig_end *end = zig_end_for_host(host, nullptr, src64, src16);
    if (!end)
        return;

    if (id != ZIG_PACK_ID_PROBE) {
        if (n > ZIG_FRAG_DATA_MAX || (!(index_byte & ZIG_FRAG_LAST) && n != ZIG_FRAG_DATA_MAX)) {
            // A sender fills every fragment but the last: anything else is no fragment of a block
            // this protocol cuts, and joining it would shift every byte after it.
            CLOG_WARN("zigbee fragment %d of %d bytes from %s dropped", index_byte, n, zig_end_name(end));
        } else {
            // joined and accept are decided under the list lock and acted on after it is released.
            u8 *joined = nullptr;
            u32 joined_len = 0;
            bool accept = false;
            const u64 now = zig_frame_now_ms();
            PackKey key{id, end};

            list_lock(host->packs);
            CListIter it;
            list_iter_find_if(&it, host->packs, pack_matches, &key);
            zig_pack *pack = nullptr;
            if (list_iter_end(&it)) {
                host->cnt.pack_recv_unfinished++;
                // The empty parentheses zero the record; pack_store depends on null slots and a
                // count of 0.
                pack = new (ex_malloc(sizeof(zig_pack))) zig_pack();
                pack->id = id;
                pack->end = end;
                pack->total = ZIG_PACK_TOTAL_UNKNOWN;
                // The iterator must point at the new item, since a pack of one fragment completes
                // at once and is erased through it below.
                list_iter_set(&it, host->packs, list_push_back(host->packs, cobj_new(pack, &zig_pack_type)));
            } else {
                pack = static_cast<zig_pack *>(list_iter_item(&it)->payload);
            }
            // Refreshed before the fragment is stored, so even a duplicate that pack_store drops
            // restarts the idle time.
            pack->time_ms = now;
            // Any packet from a node proves the connection.
            set_end_state_changed(end, ZIG_END_CONNECTED);
            pack_store(pack, index_byte, bytes, n);
            // While the total is unknown it reads 255, which count cannot reach with 128 slots.
            if (pack->count == pack->total) {
                host->cnt.pack_recv_ok++;
                host->cnt.pack_recv_unfinished--;
                // Control packs never go to the command layer. Only a single 'U' on a client host
                // asks for an answer; on a server the node's reply has done its work by marking it
                // connected above.
                if (id != ZIG_PACK_ID_CONTROL)
                    joined = pack_join(pack, &joined_len);
                else if (!host->server && pack->total == 1 && pack->frags[0]->len == 1 &&
                         pack->frags[0]->data[0] == ZIG_CTRL_CONNECT)
                    accept = true;
                // Has to follow the join and the control byte test, which read the fragments this
                // gives up.
                list_iter_erase(&it);
            }
            list_unlock(host->packs);

            // The station may now be reached on its own: the connect callback drops a relay's claim
            // on its name before its reply is dispatched, and needs the pack list lock released.
            dev_addr_item *item = end->item.load();
            if (item && zig_end_take_connect_news(end))
                dev_addr_notify_connect(item);
            if (joined) {
                // Outside the pack list lock: the frame reader takes the address's receive lock.
                if (item)
                    cmd_receive(item, joined, joined_len);
                else
                    CLOG_WARN("end need set dev addr");
                // The buffer ends here, so cmd_receive has it only for the length of the call.
                ex_free(joined);
            }
            if (accept) {
                // The node is stored before the flag, because the accept monitor tests the flag
                // first and then loads the node; the other order could send the answer to an
                // earlier node.
                host->accept_end = end;
                host->accept = true;
            }
        }
    }
    // Probes and fragments dropped for their length get here too, so they also count as traffic
    // from the node.
    zig_end_note_received(end);
}

void zig_pack_drop_node(zig_host *host, const zig_end *end)
{
    if (!host || !end)
        return;
    list_lock(host->packs);
    CListIter it;
    for (list_iter_begin(&it, host->packs); !list_iter_end(&it); list_iter_next(&it)) {
        const auto *pack = static_cast<const zig_pack *>(list_iter_item(&it)->payload);
        if (pack->end != end)
            continue;
        CLOG_WARN("zigbee pack %d of %s dropped with %d fragments: the node started again", pack->id,
                  zig_end_name(end), pack->count);
        list_iter_erase(&it);
        // A pack counts as unfinished from its first fragment and moves to exactly one of ok,
        // failed or timeout when it leaves the list.
        host->cnt.pack_recv_unfinished--;
        host->cnt.pack_recv_failed++;
    }
    list_unlock(host->packs);
}

void zig_pack_monitor_step(zig_host *host)
{
    const u64 now = zig_frame_now_ms();
    list_lock(host->packs);
    CListIter it;
    for (list_iter_begin(&it, host->packs); !list_iter_end(&it); list_iter_next(&it)) {
        const auto *pack = static_cast<const zig_pack *>(list_iter_item(&it)->payload);
        // The clock is read before the lock is taken, so a fragment may be stamped later than now.
        // With now 5000 and a stamp of 5003 the unsigned difference would wrap to a huge age and
        // drop a fresh pack; the first test prevents that. An age of exactly 120000 ms is kept.
        if (now <= pack->time_ms || now - pack->time_ms <= ZIG_PACK_IDLE_MS)
            continue;
        CLOG_WARN("zigbee pack %d of %s timed out with %d fragments", pack->id, zig_end_name(pack->end),
                  pack->count);
        list_iter_erase(&it);
        host->cnt.pack_recv_unfinished--;
        host->cnt.pack_recv_timeout++;
    }
    list_unlock(host->packs);
}

void zig_accept_step(zig_host *host)
{
    // Reads and clears the flag in one step, so a request arriving after this point sets it again
    // for the next pass.
    if (!host->accept.exchange(false))
        return;
    const u8 answer = ZIG_CTRL_ACCEPT;
    zig_frag_to_buf(host->accept_end.load(), &answer, 1, ZIG_PACK_CONTROL);
}

u16 zig_pack_threads_start(zig_host *host, u32 *ids)
{
    u32 own[2];
    u32 *out = ids ? ids : own;
    // Set before the first start, so that if that one fails the caller's second entry is still
    // valid for zig_pack_threads_stop_ids.
    out[1] = THREAD_NO_ID;
    if (const u16 rc = thread_new_id(ZIG_PACK_MONITOR_NAME, pack_monitor_thread, host, &out[0]))
        return rc;
    // If this start fails, the pack monitor is already running and its id is in out[0]; the caller
    // has to stop it.
    return thread_new_id(ZIG_ACCEPT_MONITOR_NAME, accept_monitor_thread, host, &out[1]);
}

void zig_pack_threads_stop()
{
    thread_stop(ZIG_PACK_MONITOR_NAME);
    thread_stop(ZIG_ACCEPT_MONITOR_NAME);
}

void zig_pack_threads_stop_ids(u32 *ids)
{
    for (int i = 0; i < 2; ++i) {
        // Entries without a thread are skipped and each entry is reset afterwards, so a partly
        // failed start or a second call is handled.
        if (ids[i] != THREAD_NO_ID)
            thread_remove(ids[i]);
        ids[i] = THREAD_NO_ID;
    }
}
