/*
 * Connects radio nodes to the generic device-address layer and keeps, for each host, the routes
 * that route records describe. Discovery answers and node announcements both pass through
 * zig_end_for_host, which finds or adds the node, registers its address and may queue the connect
 * packet. Route records build a list of hops per destination, which the text and completeness
 * calls read after resolving the hops' nodes again. The list lock of host->routes is taken before
 * a route's own lock, and a route pointer is good only while that list lock is held. Calls that
 * start from a node acquire its host first and release it last.
 */
#include "link/zig_addr.h"

#include "foundation/byte_order.h"
#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_mem.h"
#include "foundation/ex_time.h"
#include "link/dev_addr.h"
#include "link/zig_frame.h"
#include "link/zig_host.h"
#include "link/zig_pack.h"

#include <cstdarg>
#include <cstring>

using namespace byte_order;

namespace {

// Local AT command frame: type, frame id, two letters, value.
constexpr u8 kLocalAtFrameId = 1;
constexpr int kLocalAtHead = 4;

// The payload is the zig_end pointer itself, not a pointer to a stored copy, so each address value
// refers to the one shared node.
zig_end *end_of_value(const CObj *value)
{
    return value ? static_cast<zig_end *>(value->payload) : nullptr;
}

// Duplicates the wrapper only; both objects then carry the same node pointer.
CObj *value_dup(const CObj *obj)
{
    return cobj_new(obj->payload, &zig_addr_value_type);
}

// Orders by node identity: two values are equal only when they name the same zig_end. The integers
// avoid a relational comparison of unrelated pointers, which the language leaves unspecified.
int value_compare(const void *a, const void *b)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int value_print(const void *payload, FILE *file)
{
    return std::fprintf(file, "%s", zig_end_name(static_cast<const zig_end *>(payload)));
}

// ---- Address operations ----

void op_connect(dev_addr_item *, CObj *value)
{
    const u8 connect = ZIG_CTRL_CONNECT;
    zig_frag_to_buf(end_of_value(value), &connect, 1, ZIG_PACK_CONTROL);
}

int op_send(CObj *value, const uint8_t *bytes, uint32_t count)
{
    return zig_frag_to_buf(end_of_value(value), bytes, count, ZIG_PACK_DATA);
}

bool op_is_connected(CObj *value)
{
    return zig_end_state(end_of_value(value)) == ZIG_END_CONNECTED;
}

bool op_is_online_idle(CObj *value)
{
    return zig_end_state(end_of_value(value)) == ZIG_END_ONLINE;
}

// The flags form a set and one hit is enough: ONLINE|CONNECTED matches a node in either state, and
// 0 matches none.
bool op_matches_state(CObj *value, uint32_t flags)
{
    const u8 s = zig_end_state(end_of_value(value));
    return ((flags & DEV_ADDR_ST_OFFLINE) && s == ZIG_END_OFFLINE) ||
           ((flags & DEV_ADDR_ST_ONLINE) && s == ZIG_END_ONLINE) ||
           ((flags & DEV_ADDR_ST_CONNECTED) && s == ZIG_END_CONNECTED);
}

// Takes exactly one flag, unlike op_matches_state: a combination such as ONLINE|CONNECTED equals
// none of the three and changes nothing.
void op_set_state(CObj *value, uint32_t flag)
{
    zig_end *end = end_of_value(value);
    if (flag == DEV_ADDR_ST_OFFLINE)
        set_end_state_changed(end, ZIG_END_OFFLINE);
    else if (flag == DEV_ADDR_ST_ONLINE)
        set_end_state_changed(end, ZIG_END_ONLINE);
    else if (flag == DEV_ADDR_ST_CONNECTED)
        set_end_state_changed(end, ZIG_END_CONNECTED);
}

int op_max_data_len(CObj *)
{
    return ZIG_ADDR_MAX_DATA_LEN;
}

bool is_router_name(const char *ni)
{
    return ni[0] == 'R' || ni[0] == 'r';
}

// A node identifier field of at most `avail` bytes, cut at its NUL and at ZIG_NI_MAX characters.
// Returns the field's length before the cut, or -1 when no NUL lies within avail.
int read_ni(const u8 *field, size_t avail, char *out)
{
    // The search stops at avail, so an unterminated field is never read past its end. The copy is
    // cut separately, which lets the returned length still lead to whatever follows a name longer
    // than ZIG_NI_MAX.
    const void *nul = std::memchr(field, 0, avail);
    const size_t n = nul ? static_cast<size_t>(static_cast<const u8 *>(nul) - field) : avail;
    const size_t keep = n < size_t{ZIG_NI_MAX} ? n : size_t{ZIG_NI_MAX};
    std::memcpy(out, field, keep);
    out[keep] = '\0';
    return nul ? static_cast<int>(n) : -1;
}

// The node's host for a local command about it (see zig_end_host_acquire).
void local_at_for(zig_end *end, const char *letters, const char *value);

void local_at(zig_host *host, const char *letters, const char *value)
{
    if (!host)
        return;
    u8 frame[kLocalAtHead + ZIG_NI_MAX];
    // The same limit sizes the frame buffer, so the value always fits. It is sent without its NUL:
    // "ND" with "R1" gives type, id, 'N', 'D', 'R', '1', a frame of 6 bytes.
    const size_t n = value ? strnlen(value, ZIG_NI_MAX) : 0;
    frame[0] = ZIG_FT_AT_CMD;
    frame[1] = kLocalAtFrameId;
    frame[2] = static_cast<u8>(letters[0]);
    frame[3] = static_cast<u8>(letters[1]);
    std::memcpy(frame + kLocalAtHead, value, n);
    zig_buf_frame(host, ZIG_TX_LOCAL_AT, frame, static_cast<u16>(kLocalAtHead + n), nullptr);
}

// Holds the host from before the frame is built until zig_buf_frame has returned. A node without a
// host sends nothing.
void local_at_for(zig_end *end, const char *letters, const char *value)
{
    zig_host *host = zig_end_host_acquire(end);
    local_at(host, letters, value);
    zig_host_release(host);
}

// ---- Routes ----

void hop_free(void *payload)
{
    ex_free(payload);
}

// Frees the hops and the lock before the record that holds their pointers. The nodes behind the
// hops are not owned by the route and stay.
void route_free(void *payload)
{
    auto *route = static_cast<zig_route *>(payload);
    if (!route)
        return;
    list_free(route->hops);
    sem_free(route->lock);
    ex_free(route);
}

// The address is the lasting key; the node pointer is only a lookup result and is null while the
// host does not know that address. route_refresh fills it in later.
zig_route_hop *hop_new(zig_host *host, const u8 *addr64)
{
    auto *hop = static_cast<zig_route_hop *>(ex_malloc(sizeof(zig_route_hop)));
    std::memcpy(hop->addr64, addr64, ZIG_ADDR64_LEN);
    hop->end = zig_end_find_on_host(host, addr64);
    return hop;
}

zig_route_hop *hop_at(const CObj *item)
{
    return static_cast<zig_route_hop *>(item->payload);
}

bool hop_is(const CObj *item, void *addr64)
{
    return std::memcmp(static_cast<const zig_route_hop *>(item->payload)->addr64, addr64, ZIG_ADDR64_LEN) == 0;
}

bool route_dest_is(const CObj *item, void *addr64)
{
    return std::memcmp(static_cast<const zig_route *>(item->payload)->dest, addr64, ZIG_ADDR64_LEN) == 0;
}

// Route list lock held.
zig_route *route_find(zig_host *host, const u8 *dest)
{
    CObj *item = list_find_if(host->routes, route_dest_is, const_cast<u8 *>(dest));
    return item ? static_cast<zig_route *>(item->payload) : nullptr;
}

// Links the node to its route and resolves every hop's node again. Route list lock held.
zig_route *route_refresh(zig_host *host, zig_end *end)
{
    // The link on the node serves as a cache, so the list is searched only while it is empty.
    // Whoever removes a route must therefore clear the links to it first.
    if (!end->route) {
        u8 addr64[ZIG_ADDR64_LEN];
        u16 addr16;
        zig_end_get_addr(end, addr64, &addr16);
        end->route = route_find(host, addr64);
    }
    zig_route *route = end->route;
    if (!route)
        return nullptr;
    sem_down(route->lock);
    // Nodes can become known after their hop was recorded, and a hop's pointer may be out of date,
    // so each one is looked up afresh by address before anybody reads it.
    for (CListNode *n = route->hops->head; n; n = n->next) {
        zig_route_hop *hop = hop_at(n->item);
        hop->end = zig_end_find_on_host(host, hop->addr64);
    }
    sem_up(route->lock);
    return route;
}

// Appends to text of size bytes at *at, never past its end.
void append(char *text, size_t size, size_t *at, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void append(char *text, size_t size, size_t *at, const char *fmt, ...)
{
    // Room for one character and the NUL is the least that is useful; once the text is full,
    // further calls do nothing.
    if (*at + 1 >= size)
        return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text + *at, size - *at, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote. With size 10, *at 7 and 5
    // characters to add, 2 are written and 12 is cut to 9, the place of the NUL.
    if (n > 0)
        *at = *at + static_cast<size_t>(n) < size ? *at + static_cast<size_t>(n) : size - 1;
}

} // namespace

const CObjType zig_addr_value_type = {
    "AddrZigBEE", sizeof(zig_end *), 1, value_print, value_dup, nullptr, value_compare, nullptr, nullptr,
};

const CObjType zig_route_type = {
    "ZigRoutePath", sizeof(zig_route), 0, nullptr, nullptr, route_free, nullptr, nullptr, nullptr,
};

const CObjType zig_route_hop_type = {
    "ZigRoutePoint", sizeof(zig_route_hop), 0, nullptr, nullptr, hop_free, nullptr, nullptr, nullptr,
};

void zig_addr_type_regist()
{
    // The empty braces null every operation that is not assigned below.
    dev_addr_ops ops{};
    ops.connect = op_connect;
    ops.send = op_send;
    ops.is_connected = op_is_connected;
    ops.is_online_idle = op_is_online_idle;
    ops.matches_state = op_matches_state;
    ops.set_state = op_set_state;
    ops.max_data_len = op_max_data_len;
    dev_addr_type_regist(DEV_ADDR_TYPE_ZIGBEE, "ZigBEE", DEV_ADDR_PRIO_ZIGBEE, &ops);
}

zig_end *zig_addr_get_end(const CObj *value)
{
    if (value == nullptr || value->type != &zig_addr_value_type)
        return nullptr;
    return end_of_value(value);
}

zig_end *zig_end_for_host(zig_host *host, const char *ni, const u8 *addr64, u16 addr16)
{
    zig_end *end = zig_end_list_get_or_add(host, ni, addr64, addr16);
    if (!end)
        return nullptr;
    // Holds either the node identifier or the address as text, so it takes the size of the longer
    // one.
    char name[ZIG_ADDR64_TEXT_SIZE > ZIG_NI_MAX + 1 ? ZIG_ADDR64_TEXT_SIZE : ZIG_NI_MAX + 1];
    zig_end_get_ni(end, name);
    const bool named = name[0] != '\0';
    // A node without an identifier is registered under its 64-bit address, so it still gets a
    // device of its own. It is not connected from here, as the condition below asks for a real
    // name.
    if (!named) {
        u8 a64[ZIG_ADDR64_LEN];
        u16 a16;
        zig_end_get_addr(end, a64, &a16);
        zig_addr64_to_str(a64, name);
    }
    dev_addr_dev *dev = dev_addr_mgr_add_own(name, DEV_CLASS_NONE);
    if (!dev)
        return end;
    // Instruments are connected at once with the 'U' packet, routers never. A connected node needs
    // nothing. The packet is queued here rather than through the address's connect: this runs on
    // "Zig Frame Rx", which must never wait for a lock whose holder may be waiting for the transmit
    // slots that only this thread frees; queued from it, the packet never waits for a slot either.
    const bool connect = host->server && named && !is_router_name(name) &&
                         zig_end_state(end) != ZIG_END_CONNECTED;
    // A stack wrapper is enough for both calls below. It borrows the node, and op_connect uses
    // nothing but the node taken from it, which is why a null item may be passed.
    CObj value;
    cobj_init(&value, end, &zig_addr_value_type);
    if (dev_addr_item *item = dev_addr_add(dev, DEV_ADDR_TYPE_ZIGBEE, &value, false))
        end->item = item;
    if (connect)
        op_connect(nullptr, &value);
    return end;
}

void zig_nd_response(zig_host *host, u8 status, const u8 *value, u16 len)
{
    if (status != 0) {
        CLOG_ERR("node Discover error, code:%d", status);
        return;
    }
    // The shortest answer accepted is the head, an empty identifier's NUL and the tail. Checking
    // this first keeps the fixed-offset address reads below inside the value.
    if (!value || len < ZIG_ND_HEAD + 1 + ZIG_ND_TAIL) {
        CLOG_WARN("node discovery response of %d bytes dropped", len);
        return;
    }
    const u16 addr16 = get_be16(value);
    const u8 *addr64 = value + 2;
    // The module's own address is not a remote node and must not be added as one.
    if (std::memcmp(addr64, host->addr64, ZIG_ADDR64_LEN) == 0)
        return;
    char ni[ZIG_NI_MAX + 1];
    const int ni_len = read_ni(value + ZIG_ND_HEAD, len - ZIG_ND_HEAD, ni);
    // Checked again now that the identifier's real length is known: the tail must fit after its
    // NUL, or the device type below would be read beyond the value.
    if (ni_len < 0 || len - ZIG_ND_HEAD - ni_len - 1 < ZIG_ND_TAIL) {
        CLOG_WARN("node discovery response of %d bytes dropped", len);
        return;
    }
    CLOG_WARN("node_id = %s", ni);
    if (ni[0] == '\0') {
        CLOG_WARN("****receive empty node id!");
        return;
    }
    // Uses the length before the cut, so the tail is found even when the copy in ni was shortened.
    const u8 *tail = value + ZIG_ND_HEAD + ni_len + 1;
    if (tail[ZIG_ND_DEVICE_TYPE] == ZIG_ND_DEV_COORDINATOR)
        return;
    // Taking the identifier out leaves a length that depends only on the layout. Just two such
    // lengths carry a signal byte at the end; with any other, the last byte means something else
    // and the signal is noted as 0.
    const int extra = len - ni_len;
    const int signal = (extra == ZIG_ND_RSSI_LONG || extra == ZIG_ND_RSSI_SHORT) ? ZIG_SIGNAL_BASE_DB - value[len - 1] : 0;
    if (zig_end *end = zig_end_for_host(host, ni, addr64, addr16))
        zig_end_note_discovered(end, signal);
    // Reached only by a well-formed, named answer from a node other than the coordinator and this
    // module; the early returns above leave the flag as it was.
    host->discovery_answered = true;
}

void zig_frame_process_node_ident(u8, const u8 *data, u16 len, zig_host *host)
{
    if (!host->server) {
        CLOG_INFO("It's Zigbee Client, discard this frame");
        return;
    }
    if (len < ZIG_NIDENT_NI)
        return;
    char ni[ZIG_NI_MAX + 1];
    // The result is ignored on purpose of the layout: nothing after the identifier is read here,
    // so one that runs to the end of the frame without a NUL is accepted as well.
    read_ni(data + ZIG_NIDENT_NI, len - ZIG_NIDENT_NI, ni);
    CLOG_INFO("Discover a node by node ident, NI:%s", ni);
    zig_end *end = zig_end_for_host(host, ni, data, get_be16(data + ZIG_ADDR64_LEN));
    if (!end)
        return;
    // A node announces itself when it joins, after a restart too: its packet ids begin again.
    zig_pack_drop_node(host, end);
    zig_end_note_identified(end);
    set_end_state(end, ZIG_END_ONLINE);
}

void zig_frame_process_route(u8, const u8 *data, u16 len, zig_host *host)
{
    if (!host->server)
        return;
    CLOG_INFO("recv a route record!");
    if (len < ZIG_ROUTE_LEN || data[0] != ZIG_ROUTE_EVENT_TRACE)
        return;
    const u8 *dest = data + ZIG_ROUTE_DEST;
    const u8 *resp = data + ZIG_ROUTE_RESP;
    const u8 *recv = data + ZIG_ROUTE_RECV;

    // Held over the search, the insertion and the hop update, so no other thread can add the same
    // destination twice or remove the route in between.
    list_lock(host->routes);
    zig_route *route = route_find(host, dest);
    // The limit applies to new destinations only; records for a route already in the list go on
    // being handled when it is full.
    if (!route && list_count(host->routes) >= ZIG_END_MAX) {
        // One route per node at most: more destinations than nodes are none of ours.
        CLOG_WARN("route list full (%d routes): route record dropped", int(ZIG_END_MAX));
        list_unlock(host->routes);
        return;
    }
    if (!route) {
        route = static_cast<zig_route *>(ex_malloc(sizeof(zig_route)));
        std::memcpy(route->dest, dest, ZIG_ADDR64_LEN);
        route->records = 0;
        route->time = 0;
        route->lock = sem_new_mutex();
        route->hops = list_new();
        // The first responder starts the list, so the hop list is never empty and the check below
        // matches at once. A first record with response A and receiver B therefore gives A, B.
        list_push_back(route->hops, cobj_new(hop_new(host, resp), &zig_route_hop_type));
        list_push_back(host->routes, cobj_new(route, &zig_route_type));
        host->cnt.route_path++;
        if (zig_end *end = zig_end_find_on_host(host, dest))
            end->route = route;
    }

    sem_down(route->lock);
    host->cnt.route_recv++;
    char text[ZIG_ADDR64_TEXT_SIZE];
    CLOG_INFO("Rx route sour:%s\n", zig_addr64_to_str(data + ZIG_ROUTE_SRC, text));
    CLOG_INFO("Rx route dest:%s\n", zig_addr64_to_str(dest, text));
    CLOG_INFO("Rx route resp:%s\n", zig_addr64_to_str(resp, text));
    CLOG_INFO("Rx route recv:%s\n", zig_addr64_to_str(recv, text));
    // Records must chain: after A, B, one with response B and receiver C extends the route to A,
    // B, C, while one with response D does not follow on and is only logged.
    const zig_route_hop *last = hop_at(list_last(route->hops));
    if (std::memcmp(last->addr64, resp, ZIG_ADDR64_LEN) == 0) {
        // A receiver already on the route is a repeated record or a loop, and a route longer than
        // any the network can have is neither: each would only grow the list.
        if (list_find_if(route->hops, hop_is, const_cast<u8 *>(recv)))
            CLOG_WARN("route hop %s repeated, ignored", zig_addr64_to_str(recv, text));
        else if (list_count(route->hops) >= ZIG_ROUTE_HOPS_MAX)
            CLOG_WARN("route to %s longer than %d hops, ignored", zig_addr64_to_str(dest, text),
                      int(ZIG_ROUTE_HOPS_MAX));
        else
            list_push_back(route->hops, cobj_new(hop_new(host, recv), &zig_route_hop_type));
    } else {
        CLOG_ERR("last route addr:%s", zig_addr64_to_str(last->addr64, text));
        CLOG_ERR("response addr:%s", zig_addr64_to_str(resp, text));
    }
    CLOG_RAW(CLOG_LV_INFO, "*\n");
    // Counted and time-stamped even when no hop was added, so these fields tell of records
    // received, not of the route's length.
    ++route->records;
    host->cnt.route_path_add++;
    route->time = ex_time_now();
    sem_up(route->lock);
    list_unlock(host->routes);
}

void zig_route_to_str(zig_end *end, char *text, size_t size)
{
    if (!text || size == 0)
        return;
    text[0] = '\0';
    size_t at = 0;
    zig_host *host = zig_end_host_acquire(end);
    if (!host) {
        append(text, size, &at, "X");
        return;
    }
    // The module's identity as its manager holds it: an NI or SL/SH answer on "Zig Frame Rx" may be
    // rewriting it while the signal test renders. A host the manager does not know has no such
    // writer.
    zig_host_status self;
    // Taken before the route locks. When the manager has no status for the host, the fields are
    // copied directly, and the NUL is set by hand because the copy takes the array as it is.
    if (!zig_host_get_status(host, &self)) {
        std::memcpy(self.ni, host->ni, sizeof self.ni);
        self.ni[ZIG_NI_MAX] = '\0';
        std::memcpy(self.addr64, host->addr64, ZIG_ADDR64_LEN);
    }
    list_lock(host->routes);
    zig_route *route = route_refresh(host, end);
    if (!route) {
        append(text, size, &at, "X");
    } else {
        sem_down(route->lock);
        for (CListNode *n = route->hops->head; n; n = n->next) {
            const zig_route_hop *hop = hop_at(n->item);
            // A known node is printed with its signal, this module by name alone and an unknown
            // address as "?". Hops A at -40, this module M and the target T at -52 give "A(-40dB)
            // -> M -> T(-52dB)". The arrow is left out only after the target, so an unfinished
            // route ends in one.
            if (hop->end) {
                char ni[ZIG_NI_MAX + 1];
                zig_end_get_ni(hop->end, ni);
                append(text, size, &at, "%s(%ddB)", ni, zig_end_info_get(hop->end).signal_db);
                if (hop->end != end)
                    append(text, size, &at, " -> ");
            } else if (std::memcmp(hop->addr64, self.addr64, ZIG_ADDR64_LEN) == 0) {
                append(text, size, &at, "%s -> ", self.ni);
            } else {
                append(text, size, &at, "? -> ");
            }
        }
        sem_up(route->lock);
    }
    list_unlock(host->routes);
    zig_host_release(host);
}

bool zig_route_is_complete(zig_end *end)
{
    zig_host *host = zig_end_host_acquire(end);
    EX_ASSERT(host != NULL);
    if (!host)
        return false;
    bool complete = false;
    list_lock(host->routes);
    if (zig_route *route = route_refresh(host, end)) {
        sem_down(route->lock);
        const CObj *last = list_last(route->hops);
        // Complete means that the last receiver recorded is the node itself: A, B, T is complete
        // for T, while A, B is not. It relies on route_refresh having just resolved the hop's
        // node.
        complete = last && hop_at(last)->end == end;
        sem_up(route->lock);
    }
    list_unlock(host->routes);
    zig_host_release(host);
    return complete;
}

void zig_end_drop_route(zig_end *end)
{
    zig_host *host = zig_end_host_acquire(end);
    if (!host)
        return;
    u8 addr64[ZIG_ADDR64_LEN];
    u16 addr16;
    zig_end_get_addr(end, addr64, &addr16);
    list_lock(host->routes);
    zig_route *route = end->route ? end->route : route_find(host, addr64);
    if (route) {
        // Must come before the erase: nodes keep plain pointers to the route, and these would
        // dangle once the list frees it.
        zig_end_unlink_route(route);
        CListIter it;
        for (list_iter_begin(&it, host->routes); !list_iter_end(&it); list_iter_next(&it)) {
            // Compares the pointer, not the address, so exactly the route just unlinked goes. The
            // loop ends there and the iterator is not used after the erase.
            if (list_iter_item(&it)->payload == route) {
                list_iter_erase(&it);
                host->cnt.route_path_del++;
                break;
            }
        }
    }
    // Also done when no route was found, so the next route_refresh searches the list again.
    end->route = nullptr;
    list_unlock(host->routes);
    zig_host_release(host);
}

void zig_host_routes_clear(zig_host *host)
{
    if (!host)
        return;
    list_lock(host->routes);
    // All links are cleared before any route goes, under the one lock, so no reader that takes the
    // list lock can meet a node pointing at a freed route. The deletion counter is not touched,
    // unlike in zig_end_drop_route.
    for (CListNode *n = host->routes->head; n; n = n->next)
        zig_end_unlink_route(static_cast<const zig_route *>(n->item->payload));
    list_clear(host->routes, true);
    list_unlock(host->routes);
}

void zig_end_rediscover(zig_end *end)
{
    if (!end)
        return;
    if (zig_end_state(end) != ZIG_END_OFFLINE)
        set_end_state(end, ZIG_END_OFFLINE);
    // Before the request: the module's answer may be handled on "Zig Frame Rx" before this thread
    // goes on, and clearing afterwards would erase that it was seen.
    zig_end_note_rediscover(end, true);
    char ni[ZIG_NI_MAX + 1];
    zig_end_get_ni(end, ni);
    local_at_for(end, "ND", ni);
}

void zig_end_route_probe(zig_end *end)
{
    if (!end || !end->host.load())
        return;
    // The old hops go first, so the records that follow start a new list instead of being checked
    // against the previous path's last hop.
    zig_end_drop_route(end);
    const u8 probe = ZIG_PROBE_BYTE;
    zig_frag_to_buf(end, &probe, 1, ZIG_PACK_PROBE);
    zig_end_note_rediscover(end, false);
}

void zig_end_route_discover(zig_end *end)
{
    if (!end)
        return;
    // Both the old route and the rediscovery note are dealt with before the command is queued, so
    // a quick answer meets the fresh state and is not wiped by this thread afterwards.
    zig_end_drop_route(end);
    zig_end_note_rediscover(end, false);
    char ni[ZIG_NI_MAX + 1];
    zig_end_get_ni(end, ni);
    local_at_for(end, "DN", ni);
}
