// Radio modules as the centre opens and keeps them: the host manager (open a port as a host, check
// that the centre's own module answers with an identifier beginning with 'W', scan the serial
// ports for it), the local (0x08) and remote (0x17) AT requests and the dispatch of their answers by
// command letters, modem status, the per-host thread "Zigbee infomation" and the console command
// "zig"; zigbee_init / zigbee_deinit bring the whole radio stack up and down.
//
// Every host runs seven threads: the frame layer's four, "Zig Pack Monitor", "Zig accept Monitor"
// and "Zigbee infomation". The last three have the same name for every host, so each host keeps the
// registry ids of its own and is stopped through them, never by name.
//
// Locks: the host list lock, then a host's own state lock; the AT handler tables have their own
// locks, never held while a handler runs. AT answers run on the host's "Zig Frame Rx(%d)" thread.
#pragma once
#include "foundation/ex_types.h"
#include "link/zig_end.h"

#include <cstddef>

struct CliArgs;
struct CString;
struct zig_host;

enum {
    ZIG_BAUD = 115200,
    // Local AT request: type, frame id 1 (the module answers), two letters, value.
    ZIG_LOCAL_AT_HEAD = 4,
    ZIG_LOCAL_AT_FRAME_ID = 1,
    // Remote AT request: type, frame id, 64-bit and 16-bit address, options 0x03, two letters, value.
    ZIG_REMOTE_AT_HEAD = 15,
    ZIG_REMOTE_AT_OPTIONS = 0x03,
    // Local AT response after its type: frame id, two letters, status, value.
    ZIG_AT_RESP_HEAD = 4,
    // Remote AT response after its type: frame id, 64-bit and 16-bit source, two letters, status, value.
    ZIG_REMOTE_AT_RESP_HEAD = 14,

    // The centre's module is told from others by the first letter of its node identifier.
    ZIG_SERVER_NI_CHECKS = 20,
    ZIG_SERVER_NI_CHECK_MS = 50,
    ZIG_INFO_PERIOD_MS = 60000,
    ZIG_ND_TIME_INIT_MS = 10000,
    // NT in units of 100 ms after a fixed 200 ms; the module takes 32 to 12000 (0x20 - 0x2EE0).
    ZIG_NT_BASE_MS = 200,
    ZIG_NT_UNIT_MS = 100,
    ZIG_NT_MIN = 32,
    ZIG_NT_MAX = 12000,
    ZIG_REDISCOVER_AG_WAIT_MS = 100,
    ZIG_REDISCOVER_NT_WAIT_MS = 20,

    // IS answer: sample sets, digital mask (2), analog mask, digital samples (2), analog sample (2).
    ZIG_IS_LEN = 8,
    ZIG_IS_DIGITAL_MASK = 0x081E,
    ZIG_IS_ANALOG_MASK = 0x01,

    // Digital output settings of the D0-D9 / P0-P9 commands.
    ZIG_DIO_LOW = 4,
    ZIG_DIO_HIGH = 5,
    ZIG_DIO_PINS = 20,
    ZIG_POWER_PIN = 11,  // "P1"

    // Explicit addressing test frame: 40 bytes ending in twenty 'Z'.
    ZIG_TEST_FRAME_LEN = 40,
    ZIG_TEST_FILL = 20,
};

// Modem statuses with a text of their own.
enum : u8 {
    ZIG_MODEM_HW_RESET = 0,
    ZIG_MODEM_WATCHDOG_RESET = 1,
    ZIG_MODEM_JOINED = 2,
};

#define ZIG_INFO_THREAD_NAME "Zigbee infomation"

// Handler of a local AT answer: the host, the status and the value (len bytes, lent for the call).
typedef void (*zig_local_at_fn)(zig_host *host, u8 status, const u8 *value, u16 len);
// Handler of a remote AT answer: the end node that answered.
typedef void (*zig_remote_at_fn)(zig_end *end, u8 status, const u8 *value, u16 len);

// ---- Pure helpers --------------------------------------------------------------------------------

// The NT units for a discovery time in ms ((ms - 200) / 100, at least 32, at most 12000); below
// 200 ms it is the minimum. *recorded_ms (when not null) gets the time the units stand for.
u16 zig_nt_units(u32 ms, u32 *recorded_ms);
// "Zigbee Join Network!", "Zigbee Hardware reset!", "Zigbee watchdog reset!", else
// "Zigbee modem status:0x%02X!", into buf (always NUL-terminated within size).
void zig_modem_status_text(u8 status, char *buf, size_t size);
// Digital samples and supply voltage (raw x 38.67 / 1023 V) of an IS answer; false when the value
// is shorter than ZIG_IS_LEN (nothing written).
bool zig_is_decode(const u8 *value, u16 len, u16 *digital, double *volts);

// ---- The layer -----------------------------------------------------------------------------------

// Registers the address type "ZigBEE", the frame handlers (transmit status, remote completion,
// receive packet, port-error hook, AT answers, modem status, node identification, route information),
// the AT handlers, the host list and the console command "zig", and the end-node list. Needs the
// thread registry, the console and the device-address layer. Call once before any host is opened;
// again only after zigbee_deinit.
void zigbee_init();
// Stops every thread of every host (through the ids kept in the host), takes their end nodes
// offline, frees the host records and closes their ports; releases the host list and the tables.
// End nodes stay: the device-address layer keeps references to them.
void zigbee_deinit();

// Opens the port at baud, 8N1 with RTS/CTS, and runs the four frame threads. Hosts whose reader gave
// up (an unplugged adapter, a line of garbage) have left the list of usable hosts by then and are
// freed first, closing their ports, so that a scan can open the same port again. A client host is
// accepted at once; a server host only when its module's node identifier begins with 'W' or 'w'
// within 20 checks of 50 ms, otherwise its threads are stopped, the port closed and null returned.
// An accepted host gets "Zig Pack Monitor", "Zig accept Monitor" and "Zigbee infomation" and joins
// the host list (which owns it). Blocks up to about 1 s. Any thread but a radio thread.
zig_host *zig_add_host_node(const char *path, int baud, bool server);
// Tries the candidate serial ports (plat_tty_candidates: the environment's or `configured` pinned
// ports first, else the USB, ACM and UART devices from the highest number down) as server hosts at
// 115200 until one is accepted. Null when none is. Blocks about 1 s per port that holds another device.
zig_host *zig_scan_host_port(const char *configured = nullptr);
bool zig_host_exists();
// The first host opened (lent; lives until zigbee_deinit), or null.
zig_host *zig_host_first();
u32 zig_host_count();
// For every host: "AG", 100 ms, NT for ms, 20 ms, "ND". Blocks its caller.
void zig_hosts_rediscover(u32 ms);
// Starts "Zigbee infomation" for a host of the list; ERR_TTY_OPEN_FAILED ("Serial not open
// successfull!") when its port is closed.
u16 ZigbeeInfoThreadStart(zig_host *host);

// ---- AT requests (0 or ERR_COMM_ZIG_SEND_AT_CMD_FAILED when the frame is not queued whole) ---------

u16 zig_local_at(zig_host *host, const char *letters, const u8 *value, u16 len);
u16 zig_send_ni(zig_host *host);
// Node discovery; with a node identifier only that node answers. Without one the time is recorded.
u16 zig_send_nd(zig_host *host, const char *ni);
u16 zig_send_dn(zig_host *host, const char *ni);
u16 zig_send_ag(zig_host *host);
u16 zig_send_nt(zig_host *host, u32 ms);
u16 zig_send_reset(zig_host *host);
u16 zig_send_fn(zig_host *host);
// D0-D9 / P0-P9 set to output low or high.
u16 zig_set_dio(zig_host *host, int pin, bool high);
u16 zig_power_switch(zig_host *host, bool on);

// Class 1: waits for a transmit slot like data. Needs the node's host.
u16 zig_remote_at(zig_end *end, const char *letters, const u8 *value, u16 len);
u16 zig_end_send_remote_at(zig_end *end, const char *letters);
u16 zig_end_set_dio(zig_end *end, int pin, bool high);
// Remote "IS": the answer stores the node's digital samples and supply voltage.
u16 ZigEndQueryPower(zig_end *end);
// Explicit addressing test frame (class 4) to the node; 0 or ERR_COMM_ZIG_FRAME_WRITE_FAILED.
u16 zig_send_test_frame(zig_end *end);

// Appends a remote handler (the signal test registers "DB" while running); any thread.
void zig_remote_at_handler_regist(const char *letters, zig_remote_at_fn fn);
// Whether the layer has a remote handler for the letters (false before zigbee_init).
bool zig_remote_at_handler_has(const char *letters);

// ---- What the manager knows of a host -----------------------------------------------------------

struct zig_host_status {
    int id;
    bool server;
    bool ni_answered, sl_answered, sh_answered, reset_answered, discovery_answered;
    bool port_failed;
    char ni[ZIG_NI_MAX + 1];
    u8 addr64[ZIG_ADDR64_LEN];
    u16 addr16;
    u32 nd_ms;          // node discovery time
    u32 nt_ms;          // the NT last sent, as the time it stands for; 0 before the first
    long nd_req_time;   // seconds since 1970 of the last node discovery request; 0 before it
    u16 digital;        // local IS
    double supply_v;
    u32 rx_at, tx_at;   // AT answers received, AT requests queued
};
// A copy taken under the host's state lock; false for a host the manager does not know.
bool zig_host_get_status(zig_host *host, zig_host_status *out);
const char *zig_host_path(zig_host *host);

// Read-only queries of the first host (zig_host_first): its module's supply voltage (local IS; 0
// before an answer), whether its port failed, whether its reset was answered, and its node identifier
// into buf (size bytes, always terminated). With no host: 0, false, false and "" (false returned).
double zig_host_first_voltage();
bool zig_host_first_failed();
bool zig_host_first_reset();
bool zig_host_first_ni(char *buf, size_t size);

// The console command "zig" (counters, "host", "clear").
int zig_cli(CliArgs *args, CString *out);
