// API frames of the XBee radio module (API mode 2, escaped) and the frame traffic of each opened
// module (a host): five priority queues and their writer, the reader and the dispatcher of received
// frames to handlers by frame type, and the bookkeeping of frames that wait for the module's delivery
// report (frame ids, 100 transmit slots, retries, the 20 s monitor).
//
// Per host four threads: "Zig Port Rx(%d)" reads and checks frames, "Zig Frame Rx(%d)" runs the
// handlers (one frame at a time, all handlers of a host on it), "Zig Frame Tx(%d)" writes,
// "Zig Frame Monitor(%d)" times out frames without a report.
//
// Locks: the queue lock guards the five queues and the slot waiters; the sent list's and the received
// list's own locks guard them. None is held while another is taken, except that an end node's own
// lock (innermost) and the log may be taken under any of them.
#pragma once
#include "foundation/cobj.h"
#include "foundation/ex_types.h"
#include "link/tty.h"
#include "link/zig_end.h"

#include <atomic>
#include <cstddef>

struct CList;
struct CSem;
struct zig_end;
struct zig_host;

// Wire format.
enum : u8 {
    ZIG_FRAME_DELIM = 0x7E,
    ZIG_FRAME_ESC = 0x7D,
    ZIG_FRAME_XON = 0x11,
    ZIG_FRAME_XOFF = 0x13,
    ZIG_FRAME_ESC_XOR = 0x20,
};

enum {
    // Frame data (type byte first) of a frame the centre sends.
    ZIG_FRAME_DATA_MAX = 276,
    // A received frame, delimiter to checksum, is at most this long.
    ZIG_RX_FRAME_MAX = 273,
    ZIG_RX_BUF_SIZE = 274,
    ZIG_RX_DATA_MAX = ZIG_RX_FRAME_MAX - 4,
    // Delimiter, then length, data and checksum each possibly escaped to two bytes.
    ZIG_FRAME_WIRE_MAX = 1 + 2 * (2 + ZIG_FRAME_DATA_MAX + 1),
};

// Frame types.
enum : u8 {
    ZIG_FT_AT_CMD = 0x08,
    ZIG_FT_TX_REQUEST = 0x10,
    ZIG_FT_EXPLICIT_TX = 0x11,
    ZIG_FT_REMOTE_AT = 0x17,
    ZIG_FT_AT_RESPONSE = 0x88,
    ZIG_FT_MODEM_STATUS = 0x8A,
    ZIG_FT_TX_STATUS = 0x8B,
    ZIG_FT_ROUTE_INFO = 0x8D,
    ZIG_FT_RX_PACKET = 0x90,
    ZIG_FT_NODE_IDENT = 0x95,
    ZIG_FT_REMOTE_AT_RESPONSE = 0x97,
};

// Transmit classes, served strictly in this order.
enum ZigTxClass : u8 {
    ZIG_TX_LOCAL_AT = 0,   // frame id as built
    ZIG_TX_REMOTE_AT = 1,  // id from the remote-AT counter; waits for 0x97; takes a slot
    ZIG_TX_DATA = 2,       // id from the data counter; waits for 0x8B; takes a slot
    ZIG_TX_PROBE = 3,      // id 0
    ZIG_TX_TEST = 4,       // id 0
    ZIG_TX_CLASSES = 5,
};

// Delivery statuses of the transmit status frame, and the remote AT status the layer acts on.
enum : u8 {
    ZIG_TX_ST_OK = 0x00,
    ZIG_TX_ST_MAC_ACK_FAIL = 0x01,
    ZIG_TX_ST_CCA_FAIL = 0x02,
    ZIG_TX_ST_NET_ACK_FAIL = 0x21,
    ZIG_TX_ST_NO_ROUTE = 0x25,
    ZIG_TX_ST_RESOURCE_ERR = 0x31,
    ZIG_TX_ST_INTERNAL_ERR = 0x32,
    ZIG_TX_ST_TOO_LARGE = 0x74,
    ZIG_TX_ST_INDIRECT_UNREQ = 0x75,
    ZIG_REMOTE_ST_TX_FAILURE = 0x04,
};

enum {
    ZIG_TX_SLOTS = 100,
    ZIG_MONITOR_PERIOD_MS = 500,
    ZIG_TIMEOVER_S = 20,
    ZIG_PAUSE_MS = 1000,
    // The reader gives up after more than this many failures without a good frame in between.
    ZIG_RX_FAIL_LIMIT = 10,
    // Retries after a failed report or a time-out: a fragment is written at most three times.
    ZIG_DATA_RETRY_MAX = 2,
    ZIG_REMOTE_AT_RETRY_MAX = 0,
    // The threads check their stop flags this often.
    ZIG_THREAD_POLL_MS = 100,
    ZIG_THREAD_NAME_MAX = 32,
};

// ---- Codec -------------------------------------------------------------------------------------

// 0xFF minus the low 8 bits of the sum of the frame data (0xFF for none).
u8 zig_frame_checksum(const u8 *data, size_t len);
bool zig_frame_needs_escape(u8 b);
// The wire form of frame data: delimiter, big-endian length, data, checksum, every byte after the
// delimiter escaped. Returns the bytes written; 0 when len exceeds ZIG_FRAME_DATA_MAX or out is short.
size_t zig_frame_encode(const u8 *data, size_t len, u8 *out, size_t cap);

enum ZigParseResult {
    ZIG_PARSE_MORE = 0,       // byte taken, no frame finished
    ZIG_PARSE_FRAME,          // a good frame: parser data/len hold it until the next byte
    ZIG_PARSE_CHECK_FAILED,   // a frame with a wrong checksum was dropped
    ZIG_PARSE_TOO_LONG,       // a length above ZIG_RX_DATA_MAX; the frame is skipped
    ZIG_PARSE_CUT,            // a delimiter inside a frame: the partial frame is dropped, a new one begins
};

// Byte-at-a-time reader of escaped API frames.
struct zig_frame_parser {
    u8 state;
    bool escaped;
    u16 len;
    u16 count;
    u8 data[ZIG_RX_DATA_MAX];
};

void zig_frame_parser_reset(zig_frame_parser *p);
ZigParseResult zig_frame_parse_byte(zig_frame_parser *p, u8 byte);

// Text of a delivery status for the log ("Unknown" for statuses without one).
const char *zig_tx_status_text(u8 status);

// ---- Frame buffers and hosts --------------------------------------------------------------------

// One frame on its way out (or a received frame on its way to the handlers).
struct zig_frame_buf {
    u8 cls;
    u8 data[ZIG_FRAME_DATA_MAX];
    u16 len;
    u8 frame_id;
    u64 write_ms;      // frame-layer clock when it was written
    u8 retry;          // delivery failures and time-outs so far
    zig_end *end;      // addressee; null for local commands
    zig_host *host;
    bool cancelled;    // dropped by the writer unwritten
};

// Library item kind "ZigFrameBuf".
extern const CObjType zig_frame_buf_type;

// Counters of a host, as the console command "zig" prints them.
struct zig_frame_counters {
    std::atomic<u32> rx_bytes{0};
    std::atomic<u32> rx_frame{0};
    std::atomic<u32> rx_frame_rx{0};
    std::atomic<u32> rx_frame_tx_status{0};
    std::atomic<u32> rx_frame_tx_ok{0};
    std::atomic<u32> rx_frame_check_failed{0};
    std::atomic<u32> rx_frame_unknown{0};
    std::atomic<u32> tx_bytes{0};
    std::atomic<u32> tx_frame{0};
    std::atomic<u32> frag_send_ok{0};
    std::atomic<u32> frag_send_failed{0};
    std::atomic<u32> frag_send_retry{0};
    std::atomic<u32> frag_send_timeout{0};
    std::atomic<u32> frag_send_null{0};
    // Fragmentation, reassembly and routes.
    std::atomic<u32> frag_send{0};
    std::atomic<u32> pack_recv_unfinished{0};
    std::atomic<u32> pack_recv_ok{0};
    std::atomic<u32> pack_recv_failed{0};
    std::atomic<u32> pack_recv_timeout{0};
    std::atomic<u32> route_path{0};
    std::atomic<u32> route_recv{0};
    std::atomic<u32> route_path_del{0};
    std::atomic<u32> route_path_add{0};
};

// One opened radio module: the members of the frame layer. The host manager adds its own.
struct zig_host {
    tty_t port;
    int id;

    CSem *queue_lock;
    CList *queues[ZIG_TX_CLASSES];
    CList *slot_waiters;          // queue_lock: frames queued from "Zig Frame Rx" waiting for a slot
    CSem *tx_event;               // one unit per queued frame
    CSem *rx_event;               // one unit per received frame
    CList *rx_frames;             // its own lock
    CList *sent;                  // its own lock: classes 1 and 2 written, waiting for their report
    CSem *tx_slots;               // ZIG_TX_SLOTS units

    std::atomic<bool> pause;      // an internal-error report asked the writer to wait
    // A hard failure of the port (set by the reader giving up or a failed write; a good write
    // clears what a write set).
    std::atomic<bool> port_failed;
    std::atomic<bool> reader_gone;  // the reader gave up: the host is of no further use
    std::atomic<bool> stopping;   // producers waiting for a slot give up
    std::atomic<int> users;       // senders inside the host (zig_end_host_acquire); it waits for them
    u8 next_id_remote_at;         // writer thread only
    u8 next_id_data;              // writer thread only
    bool write_err_logged;        // writer thread only
    bool write_stall_logged;      // writer thread only

    zig_frame_counters cnt;

    // Members of the layers above: packs and the connection handshake, end nodes and routes, and
    // the module's identity, which the host manager fills in before the host is used.
    bool server;                          // the centre's own module
    char ni[ZIG_NI_MAX + 1];              // the module's node identifier
    u8 addr64[ZIG_ADDR64_LEN];            // the module's 64-bit address
    u16 addr16;
    std::atomic<bool> discovery_answered; // a valid node discovery response arrived
    std::atomic<bool> accept;             // a client host was asked to connect by accept_end
    std::atomic<zig_end *> accept_end;
    CList *packs;                         // its own lock: "ZigPack" items being reassembled
    CList *routes;                        // its own lock (before each route's): "ZigRoutePath" items
};

// Handler of one frame type: the frame data after the type byte. Runs on "Zig Frame Rx(%d)".
typedef void (*zig_frame_handler)(u8 type, const u8 *data, u16 len, zig_host *host);
// Called with the host when its reader gives up or a write fails.
typedef void (*zig_err_proc)(zig_host *host);
// Milliseconds on a clock that never goes back.
typedef u64 (*zig_clock_fn)();

// Creates the frame-type handler table with the completion handlers of transmit status (0x8B) and
// remote AT responses (0x97). Call before any host is opened.
void zig_frame_init();
// Releases the table and the port-error hook; no host may run.
void zig_frame_deinit();
// Appends a handler for a frame type; handlers of one type run in registration order.
void zig_frame_handler_regist(u8 type, zig_frame_handler handler);
// The one port-error hook; installing a second is a broken invariant (assertion).
void zig_frame_set_err_proc(zig_err_proc proc);
// Replaces the clock of write times and time-outs (tests); null restores the monotonic clock.
void zig_frame_set_clock(zig_clock_fn clock);
u64 zig_frame_now_ms();

// A host record over an opened port (the record takes the port); threads not started.
zig_host *zig_host_new(tty_t port, int id);
// Frees the record with everything queued; its threads must be stopped. Does not close the port.
void zig_host_free(zig_host *host);

// Starts "Zig Port Rx(%d)" and "Zig Frame Rx(%d)", then "Zig Frame Monitor(%d)" and "Zig Frame Tx(%d)".
// 0, or the thread layer's code of the first that failed.
u16 zig_frame_threads_start(zig_host *host);
// Stops the four threads by name and waits for them.
void zig_frame_threads_stop(zig_host *host);
// The four thread names of a host, in start order (into buf of ZIG_THREAD_NAME_MAX).
void zig_frame_thread_name(const zig_host *host, int which, char *buf);

// Queues a copy of the frame data in its class. Classes 1 and 2 first take one of the host's slots,
// waiting while all are taken; called on the host's "Zig Frame Rx" thread (whose reports free the
// slots) it never waits: the frame is queued as soon as a slot comes free. Returns len, or 0 when the
// frame was not queued (no host, bad class, len < 2 or above ZIG_FRAME_DATA_MAX, host stopping).
int zig_buf_frame(zig_host *host, u8 cls, const u8 *data, u16 len, zig_end *end);
// Queues a sent frame again in its class; it keeps its slot. Takes the buffer.
void zig_buf_frame_re_send(zig_frame_buf *buf);

// Runs the handlers of one received frame's data (type byte first, at most ZIG_RX_DATA_MAX bytes) on
// the calling thread as the host's "Zig Frame Rx" runs them: frames they queue for a slot never wait.
// The frame threads do this for every frame read; tests and fuzzing use it on a host without a port.
void zig_frame_dispatch_data(zig_host *host, const u8 *data, u16 len);
