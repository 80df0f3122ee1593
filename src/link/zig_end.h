// A radio end node: an instrument's or a router's module that the centre's module can reach.
// This record holds what the frame layer needs: the node's identity, its state (offline, online,
// connected) and its delivery statistics; the node list, discovery and the device-address binding
// build on it.
//
// The state is read lock-free by every radio thread; state changes and the statistics are guarded by
// the record's own lock, which is innermost (only the log is taken under it).
#pragma once
#include "foundation/cobj.h"
#include "foundation/ex_types.h"

#include <atomic>
#include <ctime>

struct CSem;
struct zig_host;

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

struct zig_end {
    char ni[ZIG_NI_MAX + 1];    // node identifier; may be empty
    u8 addr64[ZIG_ADDR64_LEN];  // all 0xFF until known
    u16 addr16;                 // ZIG_ADDR16_UNKNOWN until known
    zig_host *host;             // the module that reaches it; null until one does
    std::atomic<u8> state;
    u8 prev_state;              // lock
    CSem *lock;
    zig_end_stats stats;        // lock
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
