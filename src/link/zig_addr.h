// The radio as a transport of the device-address layer: the address type "ZigBEE" (slot 2, priority
// 198, blocks of at most 2048 bytes) whose value is a reference to an end node, the binding of end
// nodes to device entries (named by node identifier, or by 64-bit address when a node has none),
// the handlers that learn end nodes (node discovery responses, node identification frames), and the
// routes traced by the module's route information frames, rendered as text for the signal test.
//
// Handlers run on the host's "Zig Frame Rx(%d)" thread. Locks: the host's route list lock, then a
// route's own lock, then the end-node list lock or a record's lock; none of them is held while a
// frame is queued or a device entry is made.
#pragma once
#include "foundation/cobj.h"
#include "foundation/ex_types.h"
#include "link/zig_end.h"

#include <cstddef>
#include <ctime>

struct CList;
struct CSem;
struct zig_host;

enum {
    ZIG_ADDR_MAX_DATA_LEN = 2048,
    // Node discovery response value: 16-bit address, 64-bit address (high then low half), then the
    // node identifier with its NUL, then parent (2), device type, status, profile (2), manufacturer (2),
    // optionally 4 more bytes and the received signal strength byte.
    ZIG_ND_HEAD = 10,
    ZIG_ND_TAIL = 8,
    ZIG_ND_DEVICE_TYPE = 2,    // offset in the tail
    ZIG_ND_DEV_COORDINATOR = 0,
    ZIG_ND_RSSI_SHORT = 20,    // value length minus identifier length with only the signal byte
    ZIG_ND_RSSI_LONG = 24,     // with the 4 optional bytes and the signal byte
    // Node identification (0x95) after its type: 64-bit and 16-bit source, options, remote 16-bit
    // and 64-bit address, then the node identifier.
    ZIG_NIDENT_NI = 21,
    // Route information (0x8D) after its type: event, length, timestamp (4), ACK time-outs, blocked
    // transmissions, reserved, then destination, source, responder, receiver (8 each).
    ZIG_ROUTE_EVENT_TRACE = 0x12,
    ZIG_ROUTE_DEST = 9,
    ZIG_ROUTE_SRC = 17,
    ZIG_ROUTE_RESP = 25,
    ZIG_ROUTE_RECV = 33,
    ZIG_ROUTE_LEN = 41,
    // A traced route longer than this is no route the network can have (its radius is far less).
    ZIG_ROUTE_HOPS_MAX = 32,
};

// ---- The address type ---------------------------------------------------------------------------

// Value item "AddrZigBEE": the payload word is the end node; equal when it is the same node.
extern const CObjType zig_addr_value_type;

// Fills slot 2 with "ZigBEE": connect sends the 'U' control packet, send fragments a data packet,
// connected = state 2, online idle = state 1, block size 2048. Needs dev_addr_init.
void zig_addr_type_regist();
// The end node inside a ZigBEE value (lent), null for another kind.
zig_end *zig_addr_get_end(const CObj *value);

// Finds or creates the end node (see zig_end_list_get_or_add), makes it the host's, and gives it a
// device entry named by its node identifier (or its 64-bit address) holding a ZigBEE address. On the
// server host a node whose identifier does not begin with 'R' or 'r' (an instrument, not a router)
// is connected at once. Lent; null without an end-node list or address layer.
zig_end *zig_end_for_host(zig_host *host, const char *ni, const u8 *addr64, u16 addr16);

// ---- Learning end nodes ---------------------------------------------------------------------------

// Local "ND" response (status, value of len bytes).
void zig_nd_response(zig_host *host, u8 status, const u8 *value, u16 len);
// Handler of node identification frames (0x95); only the server host uses them.
void zig_frame_process_node_ident(u8 type, const u8 *data, u16 len, zig_host *host);

// ---- Routes ---------------------------------------------------------------------------------------

// One hop ("ZigRoutePoint"): the end node there, if the address is one, and the address.
struct zig_route_hop {
    zig_end *end;
    u8 addr64[ZIG_ADDR64_LEN];
};

// The route traced to one destination ("ZigRoutePath"), in the host's route list.
struct zig_route {
    u8 dest[ZIG_ADDR64_LEN];
    u8 records;        // route records received
    time_t time;       // of the latest
    CSem *lock;
    CList *hops;       // "ZigRoutePoint", in order from the centre's module
};

extern const CObjType zig_route_type;
extern const CObjType zig_route_hop_type;

// Handler of route information frames (0x8D); only the server host uses them. A receiver already on
// the route adds no hop, nor does a record beyond ZIG_ROUTE_HOPS_MAX hops or a new destination
// beyond ZIG_END_MAX routes.
void zig_frame_process_route(u8 type, const u8 *data, u16 len, zig_host *host);
// "W01 -> B(12dB) -> D(30dB)": the host's node identifier for a hop at the module, "name(signaldB)"
// for a hop at a known node, "?" for any other; " -> " after every hop but the node itself. "X" for a
// node without host or route. Always NUL-terminated within size. Any thread.
void zig_route_to_str(zig_end *end, char *text, size_t size);
// The node's route ends at the node itself. The node must have a host.
bool zig_route_is_complete(zig_end *end);
// Removes the node's route from its host's list.
void zig_end_drop_route(zig_end *end);
// Frees every route of the host, first unlinking each from the nodes that point at it (the host is
// being freed; a node may meet another host later and must not keep a route of this one).
void zig_host_routes_clear(zig_host *host);

// ---- Signal test ----------------------------------------------------------------------------------

// Sets a reachable node offline and asks the module to discover it again (local "ND" with its node
// identifier).
void zig_end_rediscover(zig_end *end);
// Drops the node's route and sends the probe packet with the trace-route option; the module answers
// with route information frames.
void zig_end_route_probe(zig_end *end);
// Drops the node's route and asks the module for a route discovery (local "DN").
void zig_end_route_discover(zig_end *end);
