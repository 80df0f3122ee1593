// Device-address layer: one entry per device (instrument, relay server, radio node), each with any
// number of addresses of different transport types, and the choice of the connected address of the
// highest-priority type for every frame. Transports plug in through 32 type slots.
//
// Locks: the manager lock guards the device list (every lookup, address creation, the list and
// state functions). Per device: a lock for the command index and one for its aliases. Per address:
// a connect lock (one connect at a time, held across the transport's connect, which may block), a
// send lock (one frame at a time; send lock before the receive lock and the transport's own locks)
// and a receive lock (one parser). Address lists are published lock-free: addresses are only ever
// inserted at the front, so a walk in progress stays valid while discovery inserts.
#ifndef VEXA_LINK_DEV_ADDR_H
#define VEXA_LINK_DEV_ADDR_H

#include <atomic>
#include <cstdint>

#include "foundation/clist.h"
#include "foundation/cobj.h"
#include "foundation/csem.h"
#include "link/cmd.h"

enum : uint32_t {
    DEV_ADDR_TYPE_NUM = 32,
    DEV_ADDR_TYPE_ETHERNET = 1,   // registered by the TCP transport
    DEV_ADDR_TYPE_ZIGBEE = 2,     // registered by the radio
    DEV_ADDR_PRIO_ETHERNET = 199,
    DEV_ADDR_PRIO_ZIGBEE = 198,
    DEV_ADDR_CLASS_NUM = 32,
    DEV_ADDR_ERR_NO_ADDR = 900,   // returned negated by the send and block-size functions
};

// What dev_addr_send_joined returns, sending nothing, when the best address is no byte stream.
enum : int { DEV_ADDR_NOT_STREAM = -1 - int(DEV_ADDR_ERR_NO_ADDR) };

// Device classes.
enum : uint16_t {
    DEV_CLASS_NONE = 0,        // stations, radio nodes
    DEV_CLASS_CENTRE = 5,      // this program
    DEV_CLASS_INSTRUMENT = 13, // found by discovery
    DEV_CLASS_BY_IP = 14,      // connected by IP address (the cloud relay)
};

// State flags of matches_state / set_state.
enum : uint32_t {
    DEV_ADDR_ST_OFFLINE = 1,
    DEV_ADDR_ST_ONLINE = 2,     // reachable, not connected
    DEV_ADDR_ST_CONNECTED = 4,
};

struct dev_addr_item;

// Operations of a transport type, in this order; any may be null. They receive the address's
// value item (whose kind the type defines).
struct dev_addr_ops {
    // (Re)establishes the connection; runs under the connect lock only, so that a connect that
    // blocks holds up neither senders nor the transport's receiving thread. Takes the send and
    // receive locks itself for as long as it swaps connections.
    void (*connect)(dev_addr_item *item, CObj *value);
    void *unused2;
    int (*send)(CObj *value, const uint8_t *bytes, uint32_t count);  // bytes accepted or < 0
    bool (*is_connected)(CObj *value);
    bool (*is_online_idle)(CObj *value);                 // reachable but not connected
    int (*reserved)(CObj *value);
    bool (*matches_state)(CObj *value, uint32_t flags);
    void (*set_state)(CObj *value, uint32_t flag);
    int (*max_data_len)(CObj *value);                     // largest block one send may carry
    void *unused10;
};

struct dev_addr_type {
    char *name;         // own copy; null for an empty slot
    uint8_t index;
    uint8_t priority;   // higher wins; 0 is never chosen
    dev_addr_ops ops;
    // The transport carries a byte stream, so frames may go back to back in one send
    // (dev_addr_send_joined); a datagram transport would take such a run for one frame.
    std::atomic<bool> stream;
};

struct dev_addr_dev {
    char *name;
    std::atomic<uint16_t> dev_class;
    CList *aliases;                      // "str" items, under the list's own lock
    CSem *lock;                          // command index
    uint16_t cmd_idx;
    std::atomic<dev_addr_item *> addrs;  // newest first; items are never removed
    // Times a closed connection left it without any connected address: a request that went out
    // before such a loss gets no reply, even when the device is connected again at once.
    std::atomic<uint32_t> losses;
};

struct dev_addr_item {
    dev_addr_type *type;
    CObj *value;            // owned
    CSem *connect_lock;
    CSem *send_lock;
    CSem *recv_lock;
    cmd_recv_state rs;      // under recv_lock
    dev_addr_dev *dev;
    dev_addr_item *next;    // fixed before the item is published
};

// Device and address records in the layer's lists.
extern const CObjType dev_addr_dev_type;  // "Addr"

typedef void (*dev_addr_change_cb)(dev_addr_dev *dev);
typedef void (*dev_addr_connect_cb)(dev_addr_dev *dev);

// --- start-up --------------------------------------------------------------------------------
void dev_addr_init();
void dev_addr_deinit();
// Fills slot `index`: name (copied, replacing an earlier one), priority and the operations.
// Run by the transports at start-up, before any frame is sent.
void dev_addr_type_regist(uint8_t index, const char *name, uint8_t priority, const dev_addr_ops *ops);
dev_addr_type *dev_addr_type_get(uint8_t index);  // null outside 0-31
// Marks the type as a byte stream (see dev_addr_type); a new registration clears the mark.
void dev_addr_type_set_stream(uint8_t index, bool stream);

// --- devices ---------------------------------------------------------------------------------
// Finds a device as dev_addr_find_dev (alias first) or creates it; a found one takes `cls` unless 0.
dev_addr_dev *dev_addr_mgr_add(const char *name, uint16_t cls);
// The same by the device's own name only: for discovery and the radio, which must never land a
// found address on a device through one of its aliases.
dev_addr_dev *dev_addr_mgr_add_own(const char *name, uint16_t cls);
// First device holding `name` as an alias, else the device so named; null when none.
dev_addr_dev *dev_addr_find_dev(const char *name);
dev_addr_dev *dev_addr_find_dev_own(const char *name);
const char *dev_addr_dev_name(const dev_addr_dev *dev);  // lent; lives as long as the process
uint16_t dev_addr_get_class(const dev_addr_dev *dev);
// 1, 2, ..., 0xFFFF, 1, ...; never 0.
uint16_t dev_addr_next_cmd_idx(dev_addr_dev *dev);

void dev_addr_alias_add(dev_addr_dev *dev, const char *name);
void dev_addr_alias_del(dev_addr_dev *dev, const char *name);
void dev_addr_alias_clear(dev_addr_dev *dev);
bool dev_addr_has_alias(dev_addr_dev *dev, const char *name);

// Some address is connected and `name` is null, empty, the device's name or one of its aliases.
bool dev_addr_is_online(dev_addr_dev *dev, const char *name);
bool dev_addr_is_online_by_name(const char *name);
// New lists of "str" items: per device chosen, its aliases and then its name.
CList *dev_addr_list_all();
CList *dev_addr_list_online();
CList *dev_addr_list_online_idle();
void dev_addr_list_free(CList *list);
// Sets every address whose matches_state(filter) holds (every address for 0) offline.
void dev_addr_set_state_all(uint32_t filter);

// The change callback runs with the manager lock held: it must not call back into this layer.
void dev_addr_set_change_cb(dev_addr_change_cb cb);
// Reports that a connection of the item's device closed or failed (TCP transport); counts a loss
// when the device has no connected address left.
void dev_addr_notify_change(dev_addr_item *item);
uint32_t dev_addr_losses(const dev_addr_dev *dev);
// The connect callback runs each time an address of a device becomes connected, on the thread that
// connected it, outside every lock of this layer and of its callers: it may call into the layer.
void dev_addr_set_connect_cb(dev_addr_connect_cb cb);
// Reports that the item's address is now connected. The layer's own connects report themselves; a
// transport that hands an address a connection it made calls this, holding no lock.
void dev_addr_notify_connect(dev_addr_item *item);

void dev_addr_accept_class(uint16_t cls);  // classes outside 0-31 are ignored
bool dev_addr_is_class_accepted(uint16_t cls);
void dev_addr_set_local_class(uint16_t cls);
uint16_t dev_addr_get_local_class();

// --- addresses -------------------------------------------------------------------------------
// Finds the device's address of that type equal to `value` or adds one holding a duplicate of it;
// with `connect` set, connects it when it is not connected (outside the manager lock, under the
// address's connect lock; a connected address is left alone without waiting for any lock). Null
// for an empty type slot.
dev_addr_item *dev_addr_add(dev_addr_dev *dev, uint8_t type, const CObj *value, bool connect);
// As dev_addr_add, but a new address takes `value`; when an equal address exists `value` stays the
// caller's.
dev_addr_item *dev_addr_add_takeover(dev_addr_dev *dev, uint8_t type, CObj *value, bool connect);
// Connects the device's address of that type if needed (one must exist); true when connected.
bool dev_addr_connect_type(dev_addr_dev *dev, uint8_t type);
CObj *dev_addr_item_value(dev_addr_item *item);
dev_addr_dev *dev_addr_item_dev(dev_addr_item *item);
// First address of that type equal to `value` (any when null).
dev_addr_item *dev_addr_find(dev_addr_dev *dev, uint8_t type, const CObj *value);
dev_addr_item *dev_addr_get(dev_addr_dev *dev, uint8_t type);
dev_addr_item *dev_addr_find_connected(dev_addr_dev *dev, uint8_t type);
bool dev_addr_is_connected_by(dev_addr_dev *dev, uint8_t type);
bool dev_addr_item_connected(dev_addr_item *item);
// The connected address of the highest priority; the newest wins a tie.
dev_addr_item *dev_addr_best_addr(dev_addr_dev *dev);
// Over the best address under its send lock: bytes accepted, or -900 without a connected address.
int dev_addr_send(dev_addr_dev *dev, const uint8_t *bytes, uint32_t count);
// Several frames back to back in one send, over the best address only when its type carries a byte
// stream: bytes accepted, -900 without a connected address, or DEV_ADDR_NOT_STREAM (nothing sent)
// over another type.
int dev_addr_send_joined(dev_addr_dev *dev, const uint8_t *bytes, uint32_t count);
// Largest block for the best address (1 when its type does not say), -900 without one.
int dev_addr_max_data_len(dev_addr_dev *dev);

#endif
