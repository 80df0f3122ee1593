/*
 * Keeps one record per radio node in a program-wide list and guards its identity, state and
 * counters. Lookups and additions run under the list lock; state moves, statistics and info
 * updates run under the record's own lock, taken second when both are needed. Hosts attach through
 * zig_end_list_get_or_add and detach through zig_end_host_gone, while senders pin a host with
 * zig_end_host_acquire and zig_host_release. zig_end_list_init must run first: until then lookups
 * find nothing and additions return null.
 */
#include "link/zig_end.h"

#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/ex_mem.h"
#include "foundation/ex_time.h"
#include "link/zig_frame.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

void zig_end_obj_free(void *payload)
{
    zig_end_free(static_cast<zig_end *>(payload));
}

int zig_end_obj_print(const void *payload, FILE *file)
{
    const auto *end = static_cast<const zig_end *>(payload);
    return std::fprintf(file, "%s(%d)", end->ni, end->state.load());
}

// The program-wide end-node list; its list lock guards it.
CList *g_ends = nullptr;

// Scoped hold of one record's lock, released on every return path. The node must not be null, so
// callers that accept null test for it before building one.
struct StatsLock {
    explicit StatsLock(zig_end *e) : end(e) { sem_down(end->lock); }
    ~StatsLock() { sem_up(end->lock); }
    zig_end *end;
};

// Scoped hold of the list lock. It dereferences g_ends through the list calls, so each user checks
// that the list exists first.
struct ListLock {
    ListLock() { list_lock(g_ends); }
    ~ListLock() { list_unlock(g_ends); }
};

zig_end *end_of(const CListNode *n)
{
    return static_cast<zig_end *>(n->item->payload);
}

// List lock held.
zig_end *find_locked(const char *ni, const u8 *addr64)
{
    // An empty name or an all-0xFF address is not used as a key; otherwise it would match every
    // record that still lacks that part of its identity.
    const bool by_ni = ni && ni[0];
    const bool by_addr = addr64 && zig_addr64_known(addr64);
    for (CListNode *n = g_ends->head; n; n = n->next) {
        zig_end *end = end_of(n);
        // Compares at most ZIG_NI_MAX characters because the stored name is cut to that length, so
        // a longer name still finds its own record. Both keys are tried on each record before
        // moving on: an early record with the address wins over a later one with the name.
        if (by_ni && std::strncmp(end->ni, ni, ZIG_NI_MAX) == 0)
            return end;
        if (by_addr && std::memcmp(end->addr64, addr64, ZIG_ADDR64_LEN) == 0)
            return end;
    }
    return nullptr;
}

} // namespace

const CObjType zig_end_type = {
    "ZigEnd", sizeof(zig_end), 0, zig_end_obj_print, nullptr, zig_end_obj_free, nullptr, nullptr, nullptr,
};

zig_end *zig_end_new(const char *ni, const u8 *addr64, u16 addr16)
{
    // The value-initialisation zeroes the whole record before the fields are set. That leaves a
    // NUL in the last byte of ni, which the strncpy calls never write, and starts the counters,
    // the host, the route and the next packet id at zero.
    auto *end = new (ex_malloc(sizeof(zig_end))) zig_end();
    if (ni)
        std::strncpy(end->ni, ni, ZIG_NI_MAX);
    if (addr64)
        std::memcpy(end->addr64, addr64, ZIG_ADDR64_LEN);
    else
        std::memset(end->addr64, 0xFF, ZIG_ADDR64_LEN);
    end->addr16 = addr16;
    end->state = ZIG_END_OFFLINE;
    end->prev_state = ZIG_END_OFFLINE;
    end->lock = sem_new_mutex();
    end->stats.avg_resp_s = ZIG_END_RESP_TIME_INIT_S;
    end->stats.last_resp_s = ZIG_END_RESP_TIME_INIT_S;
    return end;
}

void zig_end_free(zig_end *end)
{
    if (!end)
        return;
    sem_free(end->lock);
    // The record was built by placement new in ex_malloc memory, so its destructor is run by hand
    // before the memory goes back.
    end->~zig_end();
    ex_free(end);
}

u8 zig_end_state(const zig_end *end)
{
    return end ? end->state.load() : static_cast<u8>(ZIG_END_OFFLINE);
}

void set_end_state(zig_end *end, u8 state)
{
    if (!end)
        return;
    StatsLock hold(end);
    const u8 cur = end->state.load();
    // prev_state and connect_news change only on a real transition, so setting connected on a
    // connected node raises no second piece of news.
    if (cur != state) {
        end->prev_state = cur;
        end->state = state;
        if (state == ZIG_END_CONNECTED)
            end->connect_news = true;
    }
    CLOG_INFO("zig state, %s:%d->%d", end->ni, end->prev_state, state);
}

void set_end_state_changed(zig_end *end, u8 state)
{
    // A lock-free test spares the lock when nothing would change. The state is read again under
    // the lock, since another thread may have moved it in between.
    if (!end || end->state.load() == state)
        return;
    StatsLock hold(end);
    const u8 cur = end->state.load();
    if (cur == state)
        return;
    end->prev_state = cur;
    end->state = state;
    if (state == ZIG_END_CONNECTED)
        end->connect_news = true;
    CLOG_INFO("zig state, %s:%d->%d", end->ni, cur, state);
}

bool zig_end_take_connect_news(zig_end *end)
{
    // The exchange reads and clears in one step, so of two concurrent takers only one sees true
    // for the same move.
    return end != nullptr && end->connect_news.exchange(false);
}

bool zig_end_state_move(zig_end *end, u8 from, u8 to)
{
    if (!end || end->state.load() != from)
        return false;
    StatsLock hold(end);
    // This second test decides: of two threads trying the same move, the one that gets the lock
    // later finds the state already changed and returns false.
    if (end->state.load() != from)
        return false;
    end->prev_state = from;
    end->state = to;
    if (to == ZIG_END_CONNECTED)
        end->connect_news = true;
    CLOG_INFO("zig state, %s:%d->%d", end->ni, from, to);
    return true;
}

bool zig_end_is_online(const zig_end *end)
{
    const u8 s = zig_end_state(end);
    return s == ZIG_END_ONLINE || s == ZIG_END_CONNECTED;
}

const char *zig_end_name(const zig_end *end)
{
    return end ? end->ni : "";
}

zig_end_stats zig_end_stats_get(zig_end *end)
{
    StatsLock hold(end);
    // The return value is copied before hold is destroyed, so the snapshot is consistent across
    // fields.
    return end->stats;
}

void zig_end_note_delivered(zig_end *end, u32 resp_s)
{
    if (!end)
        return;
    StatsLock hold(end);
    zig_end_stats &s = end->stats;
    s.last_ok_time = ex_time_now();
    s.last_resp_s = resp_s;
    const double n = s.resp_samples;
    // Running mean over the samples so far. The initial 10 s has weight zero: a first response of
    // 4 s gives (0 * 10 + 4) / 1 = 4, and a second of 6 s gives (1 * 4 + 6) / 2 = 5. The sample
    // count must be raised after this line.
    s.avg_resp_s = (n * s.avg_resp_s + resp_s) / (n + 1);
    ++s.resp_samples;
    s.fail_streak = 0;
    ++s.ok_cnt;
}

void zig_end_note_failed(zig_end *end, u8 status, u8 module_retries)
{
    if (!end)
        return;
    StatsLock hold(end);
    zig_end_stats &s = end->stats;
    ++s.fail_cnt;
    // The streak is reset by a delivery or a discovery response, whereas fail_cnt keeps the total.
    ++s.fail_streak;
    s.last_fail_time = ex_time_now();
    s.last_status = status;
    s.last_tx_retries = module_retries;
}

void zig_end_note_final_failure(zig_end *end)
{
    if (!end)
        return;
    StatsLock hold(end);
    ++end->stats.final_fail_cnt;
}

void zig_end_set_last_status(zig_end *end, u8 status)
{
    if (!end)
        return;
    StatsLock hold(end);
    end->stats.last_status = status;
}

// ---- Traffic and discovery ---------------------------------------------------------------------

u16 zig_end_take_pack_id(zig_end *end, u16 id_count)
{
    StatsLock hold(end);
    const u16 id = end->next_pack_id;
    // id_count must not be zero. With 256, id 255 is followed by 0; the caller gets the value from
    // before the step.
    end->next_pack_id = static_cast<u16>((id + 1u) % id_count);
    return id;
}

void zig_end_note_sent(zig_end *end, u32 frags)
{
    StatsLock hold(end);
    ++end->info.packs_sent;
    end->info.frags_sent += frags;
}

void zig_end_note_received(zig_end *end)
{
    StatsLock hold(end);
    end->info.last_rx_time = ex_time_now();
}

void zig_end_note_discovered(zig_end *end, int signal_db)
{
    {
        // The inner block ends this hold before zig_end_state_move, which takes the same lock
        // itself. The move applies only to an offline node, so a connected one is not lowered to
        // online.
        StatsLock hold(end);
        end->info.seen_by_discovery = true;
        end->stats.fail_streak = 0;
        end->info.signal_db = signal_db;
    }
    zig_end_state_move(end, ZIG_END_OFFLINE, ZIG_END_ONLINE);
}

void zig_end_note_identified(zig_end *end)
{
    StatsLock hold(end);
    end->info.seen_by_ident = true;
    end->info.ident_time = ex_time_now();
    end->info.rediscover_cnt = 0;
}

void zig_end_note_rediscover(zig_end *end, bool clear_seen)
{
    StatsLock hold(end);
    ++end->info.rediscover_cnt;
    end->info.rediscover_time = ex_time_now();
    if (clear_seen)
        end->info.seen_by_discovery = false;
}

zig_end_info zig_end_info_get(zig_end *end)
{
    StatsLock hold(end);
    return end->info;
}

void zig_end_get_ni(zig_end *end, char *buf)
{
    StatsLock hold(end);
    // Copies the full array including its final NUL, whatever the length of the name.
    std::memcpy(buf, end->ni, ZIG_NI_MAX + 1);
}

void zig_end_get_addr(zig_end *end, u8 *addr64, u16 *addr16)
{
    StatsLock hold(end);
    std::memcpy(addr64, end->addr64, ZIG_ADDR64_LEN);
    *addr16 = end->addr16;
}

char *zig_addr64_to_str(const u8 *addr64, char *buf)
{
    for (int i = 0; i < ZIG_ADDR64_LEN; ++i)
        std::snprintf(buf + 3 * i, 4, i + 1 < ZIG_ADDR64_LEN ? "%02X:" : "%02X", addr64[i]);
    return buf;
}

bool zig_addr64_known(const u8 *addr64)
{
    for (int i = 0; i < ZIG_ADDR64_LEN; ++i) {
        if (addr64[i] != 0xFF)
            return true;
    }
    return false;
}

// ---- The end-node list -------------------------------------------------------------------------

void zig_end_list_init()
{
    if (!g_ends)
        g_ends = list_new();
}

void zig_end_list_deinit()
{
    list_free(g_ends);
    g_ends = nullptr;
}

zig_end *zig_end_find(const char *ni, const u8 *addr64)
{
    if (!g_ends)
        return nullptr;
    ListLock hold;
    return find_locked(ni, addr64);
}

zig_end *zig_end_find_on_host(const zig_host *host, const u8 *addr64)
{
    // An unknown address is refused here, as it would equal that of any record whose address has
    // not been learnt.
    if (!g_ends || !addr64 || !zig_addr64_known(addr64))
        return nullptr;
    ListLock hold;
    for (CListNode *n = g_ends->head; n; n = n->next) {
        zig_end *end = end_of(n);
        if (end->host.load() == host && std::memcmp(end->addr64, addr64, ZIG_ADDR64_LEN) == 0)
            return end;
    }
    return nullptr;
}

zig_end *zig_end_list_get_or_add(zig_host *host, const char *ni, const u8 *addr64, u16 addr16)
{
    if (!g_ends)
        return nullptr;
    const bool known = addr64 && zig_addr64_known(addr64);
    const bool named = ni && ni[0];
    // Held from the lookup to the append, so two threads reporting the same new node cannot both
    // add it.
    ListLock hold;
    zig_end *end = find_locked(ni, addr64);
    if (!end) {
        if (!named && !known)
            return nullptr;
        // Checked only after the lookup failed, so nodes already listed are still found and
        // updated when the list is full.
        if (list_count(g_ends) >= ZIG_END_MAX) {
            // Told once: a peer sending from ever new addresses would flood the log as well.
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                CLOG_WARN("zigbee end node list full (%d nodes): new nodes are dropped", int(ZIG_END_MAX));
            return nullptr;
        }
        end = zig_end_new(ni, known ? addr64 : nullptr, addr16);
        // From here the list item owns the record, and freeing the item ends in zig_end_free.
        list_push_back(g_ends, cobj_new(end, &zig_end_type));
    } else {
        // Written only when it differs: other threads read the identity for their log lines.
        const bool new_ni = ni && ni[0] && std::strncmp(end->ni, ni, ZIG_NI_MAX) != 0;
        const bool new_addr = known && std::memcmp(end->addr64, addr64, ZIG_ADDR64_LEN) != 0;
        if (new_ni || new_addr || end->addr16 != addr16) {
            // Readers such as zig_end_get_ni and zig_end_get_addr take only the record lock, so
            // the list lock alone would let them copy a half-written identity.
            StatsLock rec(end);
            if (new_ni)
                std::strncpy(end->ni, ni, ZIG_NI_MAX);
            if (new_addr)
                std::memcpy(end->addr64, addr64, ZIG_ADDR64_LEN);
            end->addr16 = addr16;
        }
    }
    end->host = host;
    return end;
}

void zig_end_unlink_route(const zig_route *route)
{
    if (!g_ends)
        return;
    ListLock hold;
    for (CListNode *n = g_ends->head; n; n = n->next) {
        zig_end *end = end_of(n);
        if (end->route == route)
            end->route = nullptr;
    }
}

void zig_end_host_failed(zig_host *host)
{
    if (!g_ends)
        return;
    ListLock hold;
    for (CListNode *n = g_ends->head; n; n = n->next) {
        zig_end *end = end_of(n);
        // The host link stays, unlike in zig_end_host_gone, so the node remains tied to this host.
        // Nodes already offline are skipped without a log line.
        if (end->host.load() == host)
            set_end_state_changed(end, ZIG_END_OFFLINE);
    }
}

void zig_end_host_gone(zig_host *host)
{
    if (!g_ends)
        return;
    ListLock hold;
    for (CListNode *n = g_ends->head; n; n = n->next) {
        zig_end *end = end_of(n);
        if (end->host.load() == host) {
            set_end_state_changed(end, ZIG_END_OFFLINE);
            end->host = nullptr;
        }
    }
}

zig_host *zig_end_host_acquire(zig_end *end)
{
    if (!end)
        return nullptr;
    if (!g_ends) {
        zig_host *host = end->host.load();
        // The count is raised before the pointer is handed out; each non-null result needs one
        // zig_host_release.
        if (host)
            ++host->users;
        return host;
    }
    // Under the list lock, as zig_end_host_gone clears the link: once that has run, nobody new holds
    // the host.
    ListLock hold;
    zig_host *host = end->host.load();
    if (host)
        ++host->users;
    return host;
}

void zig_host_release(zig_host *host)
{
    // Drops one hold and frees nothing itself; the caller must not use the host afterwards.
    if (host)
        --host->users;
}

u32 zig_end_count()
{
    if (!g_ends)
        return 0;
    ListLock hold;
    return list_count(g_ends);
}
