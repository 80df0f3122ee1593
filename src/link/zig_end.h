// A radio end node: an instrument's or a router's module that the centre's module can reach.
// The record holds the node's identity, its state (offline, online, connected), its delivery
// statistics, its traffic and discovery data; the program-wide end-node list finds nodes by node
// identifier or 64-bit address. Records are never removed while the program runs, so a pointer to
// one (in a frame buffer, an address value, a route hop) stays valid until zig_end_list_deinit.
//
// The state is read lock-free by every radio thread; state changes, the statistics and the info
// block are guarded by the record's own lock, which is innermost (only the log is taken under it).
// The list lock guards the list and every change of a record's identity (node identifier,
// addresses, host); it is taken before a record's lock.
#pragma once
#include "foundation/cobj.h"
#include "foundation/ex_types.h"

#include <atomic>
#include <ctime>

struct CSem;
struct dev_addr_item;
struct zig_host;
struct zig_route;

enum ZigEndState : u8 {
    ZIG_END_OFFLINE = 0,
    ZIG_END_ONLINE = 1,     // known to be reachable
    ZIG_END_CONNECTED = 2,  // it has sent something back
};

enum {
    ZIG_NI_MAX = 20,
    ZIG_ADDR64_LEN = 8,
    ZIG_ADDR16_UNKNOWN = 0xFFFE,
    // Response times start pessimistic until the first delivery is measured.
    ZIG_END_RESP_TIME_INIT_S = 10,
    // "00:13:A2:00:40:A1:B2:01" and its NUL.
    ZIG_ADDR64_TEXT_SIZE = 3 * ZIG_ADDR64_LEN,
    // The signal in dB is this minus the received signal strength byte.
    ZIG_SIGNAL_BASE_DB = 120,
    // Records are never freed while the program runs: peers' packets may not add them without end.
    ZIG_END_MAX = 1024,
};

// Delivery statistics, kept by the frame layer from the module's transmit reports.
struct zig_end_stats {
    u8 last_status;        // delivery status of the last report
    time_t last_fail_time; // wall clock, 0 = never
    time_t last_ok_time;
    u8 last_tx_retries;    // the module's own retry count of the last failed delivery
    u32 fail_cnt;          // failed reports
    u32 fail_streak;       // failed reports since the last success
    u32 ok_cnt;
    u32 final_fail_cnt;    // fragments given up after their last retry
    double avg_resp_s;     // running mean of the response times
    u32 last_resp_s;
    u32 resp_samples;
};

// Traffic, discovery and remote sample data.
struct zig_end_info {
    u32 packs_sent;            // data packets
    u32 frags_sent;            // their fragments
    time_t last_rx_time;       // wall clock of the latest packet received, 0 = never
    int signal_db;             // from the latest discovery response, 0 = not measured
    bool seen_by_discovery;
    bool seen_by_ident;
    time_t ident_time;
    u32 rediscover_cnt;        // rediscoveries and route probes since the last identification
    time_t rediscover_time;
    u16 digital_samples;       // remote IS
    double supply_v;
    time_t power_query_time;
    u32 power_query_cnt;
};

struct zig_end {
    char ni[ZIG_NI_MAX + 1];    // node identifier; may be empty (list lock and record lock to change)
    u8 addr64[ZIG_ADDR64_LEN];  // all 0xFF until known (list lock and record lock to change)
    u16 addr16;                 // ZIG_ADDR16_UNKNOWN until known
    std::atomic<zig_host *> host;             // the module that reaches it; null until one does
    std::atomic<dev_addr_item *> item;        // the ZigBEE address of its device entry; null until bound
    zig_route *route;           // the host's route list lock: its traced route, or null
    std::atomic<u8> state;
    std::atomic<bool> connect_news{false};  // became connected since the news was last taken
    u8 prev_state;              // lock
    CSem *lock;
    zig_end_stats stats;        // lock
    u16 next_pack_id;           // lock
    zig_end_info info;          // lock
};

// Library item kind "ZigEnd"; freeing the item frees the record.
extern const CObjType zig_end_type;

// New offline node. ni may be null (empty), addr64 null (unknown). Caller owns it.
zig_end *zig_end_new(const char *ni, const u8 *addr64, u16 addr16);
void zig_end_free(zig_end *end);

u8 zig_end_state(const zig_end *end);
// Sets the state; logs "zig state, %s:%d->%d" even when nothing changes. Null is ignored.
void set_end_state(zig_end *end, u8 state);
// The same, but only when the state differs (no log otherwise).
void set_end_state_changed(zig_end *end, u8 state);
// True once after each move to connected, whoever made it: the move may happen under locks that the
// address layer's connect callback must not run under, so it is reported later, by the taker.
bool zig_end_take_connect_news(zig_end *end);
// Moves the node from `from` to `to` only if it is in `from` (one atomic step); true when it moved.
bool zig_end_state_move(zig_end *end, u8 from, u8 to);
// Online or connected.
bool zig_end_is_online(const zig_end *end);
// Node identifier for log lines ("" for null).
const char *zig_end_name(const zig_end *end);

// A copy taken under the lock.
zig_end_stats zig_end_stats_get(zig_end *end);
// A delivery report with status 0 after resp_s seconds.
void zig_end_note_delivered(zig_end *end, u32 resp_s);
// A failed delivery report.
void zig_end_note_failed(zig_end *end, u8 status, u8 module_retries);
// A fragment given up after its last retry.
void zig_end_note_final_failure(zig_end *end);
void zig_end_set_last_status(zig_end *end, u8 status);

// ---- Traffic and discovery --------------------------------------------------------------------

// The next data packet id, which then advances modulo id_count.
u16 zig_end_take_pack_id(zig_end *end, u16 id_count);
// A data packet of frags fragments queued to the node.
void zig_end_note_sent(zig_end *end, u32 frags);
// A packet from the node arrived now.
void zig_end_note_received(zig_end *end);
// A node discovery response: seen by discovery, failure streak cleared, signal stored; an offline
// node becomes online.
void zig_end_note_discovered(zig_end *end, int signal_db);
// A node identification frame: seen by identification now, rediscovery attempts cleared.
void zig_end_note_identified(zig_end *end);
// A rediscovery (clears seen-by-discovery) or a route probe (keeps it): attempts + 1, time now.
void zig_end_note_rediscover(zig_end *end, bool clear_seen);
// A copy taken under the lock.
zig_end_info zig_end_info_get(zig_end *end);

// The node identifier, copied under the record's lock into buf of ZIG_NI_MAX + 1 bytes.
void zig_end_get_ni(zig_end *end, char *buf);
// The node's addresses, copied under the record's lock (a discovery may be changing them).
void zig_end_get_addr(zig_end *end, u8 *addr64, u16 *addr16);

// Eight "%02X" joined by ':' into buf of ZIG_ADDR64_TEXT_SIZE bytes; returns buf.
char *zig_addr64_to_str(const u8 *addr64, char *buf);
// Not all 0xFF.
bool zig_addr64_known(const u8 *addr64);

// ---- The end-node list ------------------------------------------------------------------------

// Creates the program-wide list. A second call does nothing.
void zig_end_list_init();
// Frees the list and every record; no radio thread may run and nothing may hold a record.
void zig_end_list_deinit();
// The first record (in creation order) whose node identifier equals a non-empty ni, or whose
// 64-bit address equals a known addr64. Either may be null. Lent; null when none.
zig_end *zig_end_find(const char *ni, const u8 *addr64);
// The record of that known 64-bit address reached through host; null when none.
zig_end *zig_end_find_on_host(const zig_host *host, const u8 *addr64);
// Finds the record as zig_end_find or appends a new one, then makes it the host's: a non-empty ni
// replaces the record's, a known addr64 and addr16 replace its addresses. Lent. Null, with nothing
// added, when neither an ni nor a known addr64 is given (such a record could never be found again)
// or when the list holds ZIG_END_MAX records.
zig_end *zig_end_list_get_or_add(zig_host *host, const char *ni, const u8 *addr64, u16 addr16);
// Unlinks the route from every record that holds it (the route is being freed; the host's route
// list lock is held).
void zig_end_unlink_route(const zig_route *route);
// Port-error hook: every node reached through the failed host goes offline.
void zig_end_host_failed(zig_host *host);
// The host is being freed: every node reached through it goes offline and forgets it, so that a
// later send to such a node finds no host instead of a freed one.
void zig_end_host_gone(zig_host *host);
// The node's host, held for a sender until zig_host_release (null when it has none): a host whose
// nodes were told it is gone is freed only once every holder has released it.
zig_host *zig_end_host_acquire(zig_end *end);
void zig_host_release(zig_host *host);
// Number of records (tests and the console).
u32 zig_end_count();
