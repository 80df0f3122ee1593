// Packets over the radio: a byte block (a command frame) is cut into numbered fragments of at most
// 253 bytes, each in its own transmit request behind a big-endian packet id and an index byte, and
// the fragments a node sends are collected per (node, packet id) until the block is whole. Two
// reserved ids carry the route probe and the one-byte control messages of the connection handshake:
// the centre sends 'U' to a node it wants connected, the node answers 0xAA, and any packet from a
// node marks it connected.
//
// Per host two threads: "Zig Pack Monitor" drops packs idle for more than 120 s, "Zig accept
// Monitor" answers the handshake on an instrument-side (client) host. Reassembly runs on the host's
// "Zig Frame Rx(%d)" thread; the pack list is shared with the monitor under the list's own lock.
#pragma once
#include "foundation/cobj.h"
#include "foundation/ex_types.h"

struct zig_end;
struct zig_host;

enum {
    // RF payload: packet id (2, big-endian), index byte, fragment bytes.
    ZIG_FRAG_HEAD = 3,
    ZIG_FRAG_DATA_MAX = 253,
    ZIG_FRAG_LAST = 0x80,
    ZIG_FRAG_INDEX_MASK = 0x7F,
    // Seven index bits: a block needing more fragments cannot be numbered.
    ZIG_FRAGS_MAX = ZIG_FRAG_INDEX_MASK + 1,
    ZIG_PACK_BLOCK_MAX = ZIG_FRAGS_MAX * ZIG_FRAG_DATA_MAX,

    // Packet ids: data packets count 0 .. ZIG_PACK_DATA_IDS - 1 per node.
    ZIG_PACK_DATA_IDS = 40000,
    ZIG_PACK_ID_PROBE = 40001,
    ZIG_PACK_ID_CONTROL = 40002,

    // Transmit request (frame type 0x10): type, frame id, 64-bit and 16-bit destination, radius,
    // options, then the RF payload.
    ZIG_TXREQ_HEAD = 14,
    ZIG_TX_OPT_NONE = 0x00,
    ZIG_TX_OPT_TRACE_ROUTE = 0x08,
    // Receive packet (frame type 0x90) after its type byte: 64-bit and 16-bit source, options.
    ZIG_RXPKT_HEAD = 11,

    // Handshake and probe bytes.
    ZIG_CTRL_CONNECT = 'U',
    ZIG_CTRL_ACCEPT = 0xAA,
    ZIG_PROBE_BYTE = 0xAA,

    ZIG_PACK_MONITOR_MS = 10000,
    ZIG_PACK_IDLE_MS = 120000,
    ZIG_ACCEPT_MONITOR_MS = 100,
};

static_assert(ZIG_TXREQ_HEAD + ZIG_FRAG_HEAD + ZIG_FRAG_DATA_MAX <= 274, "a fragment fits one transmit request");

enum ZigPackKind : u8 {
    ZIG_PACK_DATA = 0,
    ZIG_PACK_PROBE = 1,
    ZIG_PACK_CONTROL = 2,
};

#define ZIG_PACK_MONITOR_NAME "Zig Pack Monitor"
#define ZIG_ACCEPT_MONITOR_NAME "Zig accept Monitor"

// One received fragment (library item type "ZigFrag").
struct zig_frag {
    u8 index;  // bits 6-0 of the index byte
    bool last;
    u16 len;
    u8 data[ZIG_FRAG_DATA_MAX];
};

// One packet being collected (library item type "ZigPack"). Under the host's pack list lock.
struct zig_pack {
    u16 id;
    zig_end *end;                      // the sender; lent
    zig_frag *frags[ZIG_FRAGS_MAX];    // by index; owned
    u16 total;                         // ZIG_PACK_TOTAL_UNKNOWN until the last fragment arrives
    u16 count;                         // fragments held
    u64 time_ms;                       // frame-layer clock of the latest fragment
};

enum { ZIG_PACK_TOTAL_UNKNOWN = 255 };

extern const CObjType zig_frag_type;
extern const CObjType zig_pack_type;

// Cuts the block into fragments and queues one transmit request per fragment to the node's host:
// data packets (next id of the node, class 2), the control packet (class 2) and the route probe
// (class 3, trace-route option). Classes 2 wait for free transmit slots. Runs on the caller's thread
// (for data under the address's send lock). Returns len once every fragment is queued (0 for an
// empty block, which sends nothing); a negative error code otherwise: -ERR_COMM_ZIG_NO_ZIGBEE_DEV
// for a node without host, -ERR_COMM_ZIG_FRAME_LEN_ERROR for a block beyond ZIG_PACK_BLOCK_MAX
// (nothing queued), -ERR_PARAM_ERROR for an unknown kind, -ERR_COMM_ZIG_FRAME_WRITE_FAILED when the
// host stopped taking frames part-way (the peer drops the incomplete pack).
int zig_frag_to_buf(zig_end *end, const u8 *bytes, u32 len, u8 kind);

// Handler of receive packets (frame type 0x90); runs on the host's "Zig Frame Rx(%d)" thread. A
// fragment other than the last must carry ZIG_FRAG_DATA_MAX bytes, as every sender cuts them.
void zig_frame_process_rx(u8 type, const u8 *data, u16 len, zig_host *host);

// Drops the node's unfinished packs: it announced itself again, so its packet ids begin afresh and
// a new packet must not be joined with fragments of one from before.
void zig_pack_drop_node(zig_host *host, const zig_end *end);
// One pass of "Zig Pack Monitor": drops the packs whose latest fragment is more than 120 s old.
void zig_pack_monitor_step(zig_host *host);
// One pass of "Zig accept Monitor": answers a pending connect request with 0xAA.
void zig_accept_step(zig_host *host);

// Starts "Zig Pack Monitor" and "Zig accept Monitor" for an accepted host; 0 or the thread layer's
// code of the first that failed. ids (when not null, two entries) receive their registry ids.
u16 zig_pack_threads_start(zig_host *host, u32 *ids = nullptr);
// Stops both by name. The names are the same for every host and a stop ends the first started, so
// this suits a single host only; with several, stop each host's own through its ids.
void zig_pack_threads_stop();
// Stops the two threads whose ids zig_pack_threads_start gave, and sets the ids to THREAD_NO_ID.
void zig_pack_threads_stop_ids(u32 *ids);
