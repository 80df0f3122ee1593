#include "link/sock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <memory>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <event2/thread.h>

#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "platform/plat_clock.h"
#include "platform/plat_sock.h"
#include "platform/plat_udp.h"

namespace {

constexpr uint16_t kFamilyInet = 2;            // AF_INET on every system this runs on
constexpr int kReadChunk = 64 * 1024;
// The library reads 16 KiB at most per wake-up by default; the read callback takes the rest.
constexpr size_t kMaxSingleRead = 4 * kReadChunk;
// What the library takes per read at most, whatever the single-read limit: it asks the kernel how
// much it holds (FIONREAD) and reads that, up to this.
constexpr size_t kLibReadMax = 4096;
constexpr uint32_t kLoopRetryMs = 100;         // pause after a failed dispatch before the next
constexpr int kSendWaitMs = 1;
constexpr int kErrTextSize = 128;
// Callbacks run deferred and without the bufferevent's lock so that a close handler may take the
// address's send lock (send lock before bufferevent lock on every path).
constexpr int kBevOptions =
    BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE | BEV_OPT_DEFER_CALLBACKS | BEV_OPT_UNLOCK_CALLBACKS;

constexpr size_t kThreadNameMax = 64;
constexpr size_t kDevNameMax = 32;             // "255.255.255.255:65535"

event_base *g_base = nullptr;
std::atomic<bool> g_inited{false};
std::atomic<uint32_t> g_stall_ms{SOCK_SEND_STALL_MS};

// The listener event bases, made by socket_init and kept for the process; a base is in use while a
// listener runs on it.
event_base *g_listen_base[SOCK_LISTEN_MAX] = {};
std::mutex g_listen_mtx;
bool g_listen_used[SOCK_LISTEN_MAX] = {};  // g_listen_mtx

std::atomic<bool> g_cloud_connected{false};
std::atomic<uint32_t> g_cloud_retry_ms{SOCK_CLOUD_RETRY_MS};
std::atomic<uint32_t> g_cloud_check_ms{SOCK_CLOUD_CHECK_MS};

sock_addr *sa_of(CObj *value) { return sock_addr_get(value); }

const char *err_text(int err, char *buf) { return plat_sock_strerror(err, buf, kErrTextSize); }

// --- value kind "AddrSock" -------------------------------------------------------------------

sock_addr *sa_alloc()
{
    auto *sa = new sock_addr;
    sa->sock.store(-1);
    sa->mode = SOCK_MODE_CLIENT;
    sa->reserved = 0;
    sa->family = kFamilyInet;
    sa->port = 0;
    sa->addr = 0;
    sa->bev = nullptr;
    return sa;
}

CObj *sa_dup(const CObj *obj)
{
    const auto *src = static_cast<const sock_addr *>(obj->payload);
    sock_addr *sa = sa_alloc();
    sa->sock.store(src->sock.load());
    sa->mode = src->mode;
    sa->reserved = src->reserved;
    sa->family = src->family;
    sa->port = src->port;
    sa->addr = src->addr;
    sa->bev = src->bev;
    return cobj_new(sa, &sock_addr_type);
}

void sa_free(void *p) { delete static_cast<sock_addr *>(p); }

template <class T> int cmp3(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

int sa_compare(const void *a, const void *b)
{
    const auto *x = static_cast<const sock_addr *>(a);
    const auto *y = static_cast<const sock_addr *>(b);
    if (int c = cmp3(x->family, y->family))
        return c;
    if (int c = cmp3(x->addr, y->addr))
        return c;
    if (int c = cmp3(x->mode, y->mode))
        return c;
    // An accepted connection is the same peer whatever port it came from.
    return x->mode != SOCK_MODE_ACCEPTED ? cmp3(x->port, y->port) : 0;
}

int sa_print(const void *p, FILE *f)
{
    const auto *sa = static_cast<const sock_addr *>(p);
    char ip[SOCK_IP_TEXT_SIZE];
    return fprintf(f, "%s:%d fd=%d", sock_addr_ip_text(sa, ip), int(sock_addr_port(sa)), sa->sock.load());
}

// --- ETHERNET operations -----------------------------------------------------------------------

bool op_is_connected(CObj *value)
{
    sock_addr *sa = sa_of(value);
    return sa != nullptr && sa->sock.load() != -1;
}
bool op_is_online_idle(CObj *) { return false; }
int op_reserved(CObj *value)
{
    sock_addr *sa = sa_of(value);
    return sa != nullptr ? sa->reserved : 0;
}
bool op_matches_state(CObj *value, uint32_t flags)
{
    return (flags & DEV_ADDR_ST_CONNECTED) != 0 && op_is_connected(value);
}
void op_set_state(CObj *, uint32_t) {}
int op_max_data_len(CObj *) { return int(SOCK_MAX_DATA_LEN); }

// --- libevent glue -----------------------------------------------------------------------------

void event_log_print(int severity, const char *msg) { CLOG_INFO("[LIBEVENT:%d]%s", severity, msg); }

void stop_loop_cb(evutil_socket_t, short, void *arg)
{
    event_base_loopbreak(static_cast<event_base *>(arg));
}

// Called by a stop under the thread's wake lock: an activation only queues the event, and the loop
// sees it even when it is not yet dispatching (a break asked then would be forgotten).
void stop_hook(void *ev)
{
    event_active(static_cast<event *>(ev), EV_READ, 0);
}

// Runs base on the calling thread until the thread is asked to stop or the loop is broken. The
// loop sleeps while nothing happens: a stop wakes it through the thread's stop hook.
void run_base(ThreadRec *rec, event_base *base, bool until_break)
{
    event *stop = event_new(base, -1, 0, stop_loop_cb, base);
    thread_set_stop_hook(rec, stop_hook, stop);
    while (!thread_should_stop(rec)) {
        if (event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY) < 0)
            thread_sleep_ms(rec, kLoopRetryMs);
        if (until_break && event_base_got_break(base) && !thread_should_stop(rec))
            break;
    }
    thread_set_stop_hook(rec, nullptr, nullptr);
    event_free(stop);
}

// One base serves every connection.
uint16_t sock_recv_fun(ThreadRec *rec)
{
    run_base(rec, g_base, false);
    return 0;
}

// Bytes of a connection that has been replaced or given up are not fed: they would land in the
// reader of the address's current stream. Receive lock held: a reconnect swaps the connection and
// clears the reader under it, so no chunk checked here can reach the reader after that.
bool is_current(sock_addr *sa, bufferevent *bev) { return sa->bev == bev && sa->sock.load() != -1; }

void sock_read_cb(bufferevent *bev, void *arg)
{
    auto *item = static_cast<dev_addr_item *>(arg);
    sock_addr *sa = sa_of(dev_addr_item_value(item));
    evbuffer *in = bufferevent_get_input(bev);
    // "Sock Recv" and every listener thread read here, each into a buffer of its own. Freed when
    // its own thread ends, never under a thread that still reads.
    thread_local std::unique_ptr<uint8_t[]> chunk;
    if (!chunk)
        chunk.reset(new uint8_t[kReadChunk]);
    // Less than a full read of the library's is all the kernel held when it read: a read of the
    // socket once that is drained would only fail with EAGAIN, a system call per reply for nothing.
    // What came in since wakes the loop again.
    const bool kernel_may_hold_more = evbuffer_get_length(in) >= kLibReadMax;
    for (;;) {
        sem_down(item->recv_lock);
        if (!is_current(sa, bev)) {
            evbuffer_drain(in, evbuffer_get_length(in));
            sem_up(item->recv_lock);
            return;
        }
        int n = evbuffer_remove(in, chunk.get(), kReadChunk);
        bool more = n > 0;
        if (n <= 0 && kernel_may_hold_more) {
            // The library takes at most 4 KiB per read and round of its loop: a 20 KiB reply would
            // take five rounds. The rest of what the kernel holds is taken here; an end or an error
            // is left in the socket for the library's next read to report.
            int err = 0;
            n = plat_sock_recv_now(bufferevent_getfd(bev), chunk.get(), size_t(kReadChunk), &err);
            more = n == kReadChunk;
        }
        if (n > 0)
            cmd_receive_locked(item, chunk.get(), uint32_t(n));
        sem_up(item->recv_lock);
        if (!more)
            return;
    }
}

// Makes (bev, fd) the address's connection, or none for (nullptr, -1), and starts its reader afresh:
// a partial frame of the old stream must not swallow the first bytes of the new one. Returns the
// connection it replaced (the caller frees it outside the locks).
bufferevent *swap_conn(dev_addr_item *item, bufferevent *bev, int fd, int *old_fd)
{
    sock_addr *sa = sa_of(dev_addr_item_value(item));
    sem_down(item->send_lock);
    sem_down(item->recv_lock);
    bufferevent *old = sa->bev;
    int prev = sa->sock.exchange(fd);
    sa->bev = bev;
    cmd_recv_state_clear(&item->rs);
    sem_up(item->recv_lock);
    sem_up(item->send_lock);
    if (old_fd != nullptr)
        *old_fd = prev;
    return old;
}

// Detaches bev from the address if it is still the address's connection and frees it. True when it
// was. Runs on "Sock Recv", the one thread that drains every connection: it must never wait for the
// send lock while a sender holding it waits for room on the address's current connection (a close
// of a connection a reconnect has just replaced comes late, after the new one took over). So it
// waits for the send lock only in short steps, and only while bev is current: marked given up, the
// current connection's waiting sender leaves within a step; one that is no longer current belongs
// to the reconnect that swapped it out, which frees it.
bool drop_conn(dev_addr_item *item, bufferevent *bev)
{
    sock_addr *sa = sa_of(dev_addr_item_value(item));
    int fd = bufferevent_getfd(bev);
    for (;;) {
        sem_down(item->recv_lock);
        bool current = sa->bev == bev;
        sem_up(item->recv_lock);
        if (!current)
            return false;
        int expected = fd;
        sa->sock.compare_exchange_strong(expected, -1);
        if (sem_down_timeout(item->send_lock, kSendWaitMs) == 0)
            break;
    }
    sem_down(item->recv_lock);
    bool current = sa->bev == bev;
    if (current) {
        sa->bev = nullptr;
        sa->sock.store(-1);
    }
    sem_up(item->recv_lock);
    sem_up(item->send_lock);
    if (current)
        bufferevent_free(bev);
    return current;
}

const char *type_name(const dev_addr_item *item)
{
    return item->type != nullptr && item->type->name != nullptr ? item->type->name : "Undefined";
}

void conn_eventcb(bufferevent *bev, short events, void *arg)
{
    auto *item = static_cast<dev_addr_item *>(arg);
    char eb[kErrTextSize];
    if (events & BEV_EVENT_EOF) {
        CLOG_INFO("Connection(dev:%s type:%s) closed.", dev_addr_dev_name(item->dev), type_name(item));
    } else if (events & BEV_EVENT_ERROR) {
        CLOG_ERR("Got an error on the connection: %s", err_text(EVUTIL_SOCKET_ERROR(), eb));
    } else {
        CLOG_INFO("conn_eventcb other");
        return;
    }
    if (drop_conn(item, bev))
        dev_addr_notify_change(item);
}

void relay_eventcb(bufferevent *bev, short events, void *arg)
{
    auto *item = static_cast<dev_addr_item *>(arg);
    const char *name = dev_addr_dev_name(item->dev);
    char eb[kErrTextSize];
    if (events & BEV_EVENT_EOF) {
        CLOG_INFO("Connection(dev:%s type:%s) closed.", name, type_name(item));
    } else if (events & BEV_EVENT_ERROR) {
        CLOG_ERR("Got an error on the connection %s: %s", name, err_text(EVUTIL_SOCKET_ERROR(), eb));
    } else if (events & BEV_EVENT_TIMEOUT) {
        CLOG_ERR("timeout on the connection %s!", name);
    } else {
        CLOG_WARN("conn_eventcb other");
        return;
    }
    drop_conn(item, bev);
}

// Connects within the bound; logs like the library's socket wrapper and connect.
int connect_fd(const sock_addr *sa, int *err)
{
    int stage = 0;
    int fd = plat_sock_connect_tcp(sa->addr, sa->port, int(SOCK_CONNECT_TIMEOUT_MS), err, &stage);
    if (fd < 0 && stage == 0)
        CLOG_ERR("socket open failed:%d", *err);
    return fd;
}

bufferevent *bev_on(event_base *base, int fd)
{
    bufferevent *bev = base != nullptr ? bufferevent_socket_new(base, fd, kBevOptions) : nullptr;
    if (bev != nullptr)
        bufferevent_set_max_single_read(bev, kMaxSingleRead);
    return bev;
}

bufferevent *new_bev(int fd)
{
    bufferevent *bev = bev_on(g_base, fd);
    if (bev == nullptr) {
        CLOG_ERR("bufferevent socket new failed!");
        ex_assert_report("bev != NULL", clog_src_name(__FILE__), __LINE__);
    }
    return bev;
}

// Makes the connected (bev, fd) the connection of dev's ETHERNET address for value's endpoint, with
// the reader and the close handler event_cb, and starts it. The device's existing address for that
// endpoint takes the connection when there is one (a log-on again to the same relay, a peer that
// calls again from the same port). Null, with bev freed, when no address could be made.
dev_addr_item *attach_conn(dev_addr_dev *dev, CObj *value, bufferevent *bev, int fd, bufferevent_event_cb event_cb)
{
    sock_addr *sa = sa_of(value);
    sa->sock.store(fd);
    sa->bev = bev;
    dev_addr_item *item = dev != nullptr ? dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, value, false) : nullptr;
    if (item == nullptr) {
        bufferevent_free(bev);
        return nullptr;
    }
    bufferevent *old = swap_conn(item, bev, fd, nullptr);
    if (old != nullptr && old != bev)
        bufferevent_free(old);
    bufferevent_setcb(bev, sock_read_cb, nullptr, event_cb, item);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
    dev_addr_notify_connect(item);
    return item;
}

// "<ip>:<port>", the name of a device known by its endpoint.
void endpoint_name(const sock_addr *sa, char *buf, size_t size)
{
    char ip[SOCK_IP_TEXT_SIZE];
    std::snprintf(buf, size, "%s:%d", sock_addr_ip_text(sa, ip), int(sock_addr_port(sa)));
}

// --- listener ----------------------------------------------------------------------------------

struct Listener {
    uint16_t port;
    int slot;          // -1 until a base is taken
    uint16_t result;   // what the starter returns, set before started is raised
    CSem *started;     // raised once: listening, or given up
};

int take_listen_slot()
{
    std::lock_guard<std::mutex> lk(g_listen_mtx);
    for (int i = 0; i < int(SOCK_LISTEN_MAX); ++i) {
        if (g_listen_base[i] != nullptr && !g_listen_used[i]) {
            g_listen_used[i] = true;
            return i;
        }
    }
    return -1;
}

void give_listen_slot(int slot)
{
    std::lock_guard<std::mutex> lk(g_listen_mtx);
    g_listen_used[slot] = false;
}

void listener_cb(evconnlistener *lev, evutil_socket_t fd, sockaddr *peer, int peer_len, void *)
{
    event_base *base = evconnlistener_get_base(lev);
    bufferevent *bev = bev_on(base, fd);
    if (bev == nullptr) {
        CLOG_ERR("Error constructing bufferevent!");
        plat_sock_close(fd);
        event_base_loopbreak(base);
        return;
    }
    plat_sock_set_nodelay(fd);
    uint32_t addr_be = 0;
    uint16_t port_be = 0;
    plat_sock_peer(peer, peer_len, &addr_be, &port_be);
    CObj *value = sock_addr_new(addr_be, port_be, SOCK_MODE_ACCEPTED);
    char name[kDevNameMax];
    endpoint_name(sa_of(value), name, sizeof name);
    CLOG_INFO("Accept connect from:%s, fd = %d.", name, int(fd));
    attach_conn(dev_addr_mgr_add(name, DEV_CLASS_NONE), value, bev, fd, relay_eventcb);
    cobj_free(value);
}

uint16_t sock_server_accept_fun(ThreadRec *rec)
{
    auto *l = static_cast<Listener *>(thread_get_arg(rec));
    l->slot = take_listen_slot();
    if (l->slot < 0) {
        ex_assert_report("g_listen_cnt < MAX_LISTEN_NUM", clog_src_name(__FILE__), __LINE__);
        l->result = ERR_SOCK_LISTEN_FAILED;
        sem_up(l->started);
        return ERR_SOCK_LISTEN_FAILED;
    }
    event_base *base = g_listen_base[l->slot];
    const uint16_t port = l->port;
    CLOG_INFO("start listening for client connections at port %d...", int(port));
    sockaddr_storage where{};
    const int where_len = plat_sock_any_addr(port, &where, sizeof where);
    evconnlistener *lev = evconnlistener_new_bind(base, listener_cb, nullptr,
                                                  LEV_OPT_REUSEABLE | LEV_OPT_CLOSE_ON_FREE | LEV_OPT_CLOSE_ON_EXEC,
                                                  -1, reinterpret_cast<sockaddr *>(&where), where_len);
    if (lev == nullptr) {
        CLOG_ERR("listen failed !\n");
        give_listen_slot(l->slot);
        l->result = ERR_SOCK_LISTEN_FAILED;
        sem_up(l->started);
        return ERR_SOCK_LISTEN_FAILED;
    }
    const int slot = l->slot;
    l->result = ERR_OK;
    sem_up(l->started);  // l is the starter's again from here on
    CLOG_INFO("listen %d event_base_dispatch...", int(port));
    run_base(rec, base, true);
    CLOG_INFO("listen %d event_base_dispatch end!", int(port));
    evconnlistener_free(lev);
    give_listen_slot(slot);
    return ERR_OK;
}

// --- relay loop --------------------------------------------------------------------------------

struct CloudTarget {
    char ip[SOCK_IP_TEXT_SIZE];
    uint16_t port;
};

// Connects once; the relay's item with its new connection, or null (the caller tries again later,
// or ends the loop when *fatal is set).
dev_addr_item *cloud_connect(const CObj *proto, const char *name, bool *fatal)
{
    CObj *value = cobj_dup(proto);
    int err = 0;
    int fd = connect_fd(sa_of(value), &err);
    if (fd < 0) {
        cobj_free(value);
        return nullptr;
    }
    CLOG_INFO("cloud %s is connected!", name);
    bufferevent *bev = bev_on(g_base, fd);
    if (bev == nullptr) {
        CLOG_ERR("Error constructing bufferevent!");
        plat_sock_close(fd);
        cobj_free(value);
        *fatal = true;
        return nullptr;
    }
    const timeval read_limit{SOCK_CLOUD_READ_TIMEOUT_S, 0};
    bufferevent_set_timeouts(bev, &read_limit, nullptr);
    dev_addr_item *item = attach_conn(dev_addr_mgr_add(name, DEV_CLASS_BY_IP), value, bev, fd, relay_eventcb);
    cobj_free(value);
    return item;
}

uint16_t cb_socket_connect_cloud(ThreadRec *rec)
{
    auto *t = static_cast<CloudTarget *>(thread_get_arg(rec));
    CObj *proto = sock_addr_new_text(t->ip, t->port, SOCK_MODE_CLIENT);
    char name[kDevNameMax];
    std::snprintf(name, sizeof name, "%s:%d", t->ip, int(t->port));
    delete t;
    if (proto == nullptr)
        return ERR_PARAM_ERROR;
    CLOG_INFO("connect cloud %s...", name);
    dev_addr_item *item = nullptr;
    bool fatal = false;
    while (!thread_should_stop(rec)) {
        if (item == nullptr || !dev_addr_item_connected(item)) {
            g_cloud_connected.store(false);
            item = cloud_connect(proto, name, &fatal);
            if (fatal)
                break;
            if (item == nullptr) {
                thread_sleep_ms(rec, g_cloud_retry_ms.load());
                continue;
            }
            g_cloud_connected.store(true);
        }
        thread_sleep_ms(rec, g_cloud_check_ms.load());
    }
    g_cloud_connected.store(false);
    cobj_free(proto);
    return ERR_OK;
}

} // namespace

const CObjType sock_addr_type = {"AddrSock", sizeof(sock_addr), 0, sa_print, sa_dup, sa_free, sa_compare,
                                 nullptr,    nullptr};

CObj *sock_addr_new(uint32_t addr_be, uint16_t port_be, uint8_t mode)
{
    sock_addr *sa = sa_alloc();
    sa->addr = addr_be;
    sa->port = port_be;
    sa->mode = mode;
    return cobj_new(sa, &sock_addr_type);
}

CObj *sock_addr_new_text(const char *ip, uint16_t port, uint8_t mode)
{
    uint32_t addr = 0;
    if (!plat_sock_ip_parse(ip, &addr))
        return nullptr;
    return sock_addr_new(addr, plat_sock_port_be(port), mode);
}

sock_addr *sock_addr_get(CObj *value)
{
    if (value == nullptr || value->type != &sock_addr_type)
        return nullptr;
    return static_cast<sock_addr *>(value->payload);
}

char *sock_addr_ip_text(const sock_addr *sa, char *buf)
{
    plat_sock_ip_text(sa->addr, buf, SOCK_IP_TEXT_SIZE);
    return buf;
}

uint16_t sock_addr_port(const sock_addr *sa) { return plat_sock_port_host(sa->port); }

void addr_sock_type_regist()
{
    dev_addr_ops ops{};
    ops.connect = addr_sock_connect;
    ops.send = addr_sock_send;
    ops.is_connected = op_is_connected;
    ops.is_online_idle = op_is_online_idle;
    ops.reserved = op_reserved;
    ops.matches_state = op_matches_state;
    ops.set_state = op_set_state;
    ops.max_data_len = op_max_data_len;
    dev_addr_type_regist(DEV_ADDR_TYPE_ETHERNET, "ETHERNET", DEV_ADDR_PRIO_ETHERNET, &ops);
    dev_addr_type_set_stream(DEV_ADDR_TYPE_ETHERNET, true);
}

void socket_init()
{
    if (g_inited.exchange(true))
        return;
    plat_sock_init();
    addr_sock_type_regist();
    event_set_log_callback(event_log_print);
    if (evthread_use_pthreads() != 0)
        CLOG_ERR("evthread_use_pthreads failed!");
    g_base = event_base_new();
    if (g_base == nullptr) {
        CLOG_ERR("connect event base new failed!");
        ex_assert_report("g_base != NULL", clog_src_name(__FILE__), __LINE__);
        return;
    }
    if (thread_new("Sock Recv", sock_recv_fun, nullptr) != 0)
        CLOG_ERR("failed to start sock_recv_fun thread!");
    for (event_base *&b : g_listen_base) {
        b = event_base_new();
        if (b == nullptr) {
            CLOG_ERR("listen event base new failed!");
            ex_assert_report("g_listen_base != NULL", clog_src_name(__FILE__), __LINE__);
        }
    }
}

void addr_sock_connect(dev_addr_item *item, CObj *value)
{
    sock_addr *sa = sa_of(value);
    if (item == nullptr || sa == nullptr)
        return;
    // The old connection goes first and its socket is closed only by freeing its bufferevent: a
    // socket closed by hand could have its number reused by the new connection below, which the
    // late close-on-free would then cut.
    int old_fd = -1;
    bufferevent *old = swap_conn(item, nullptr, -1, &old_fd);
    if (old != nullptr)
        bufferevent_free(old);
    else
        plat_sock_close(old_fd);

    // No lock is held across the connect: it may take seconds.
    char ip[SOCK_IP_TEXT_SIZE];
    char eb[kErrTextSize];
    sock_addr_ip_text(sa, ip);
    int err = 0;
    int fd = connect_fd(sa, &err);
    if (fd < 0) {
        CLOG_ERR("connect to remote failed!Addr:%s:%d, reason:%s\n", ip, int(sock_addr_port(sa)), err_text(err, eb));
        return;
    }
    CLOG_INFO("connect to remote Addr:%s:%d, fd = %d Addr:0x%0X", ip, int(sock_addr_port(sa)), fd,
              unsigned(sa->addr));
    bufferevent *bev = new_bev(fd);
    if (bev == nullptr) {
        plat_sock_close(fd);
        return;
    }
    bufferevent_setcb(bev, sock_read_cb, nullptr, conn_eventcb, item);
    swap_conn(item, bev, fd, nullptr);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
}

int addr_sock_send(CObj *value, const uint8_t *bytes, uint32_t count)
{
    sock_addr *sa = sa_of(value);
    if (sa == nullptr || sa->bev == nullptr || sa->sock.load() == -1)
        return 0;
    bufferevent *bev = sa->bev;
    evbuffer *out = bufferevent_get_output(bev);
    uint32_t done = 0;
    bool told_wait = false;
    // Restarted by every write: a peer that keeps taking bytes, however slowly, is not stalled.
    uint64_t stall_since = 0;
    while (done < count) {
        bufferevent_lock(bev);
        size_t queued = evbuffer_get_length(out);
        ev_ssize_t allow = bufferevent_get_max_to_write(bev);
        ev_ssize_t room = queued < SOCK_OUT_HIGH_WATER ? ev_ssize_t(SOCK_OUT_HIGH_WATER - queued) : 0;
        if (room < allow)
            allow = room;
        if (allow <= 0) {
            // The lock must be free while we wait: "Sock Recv" needs it to drain the buffer.
            bufferevent_unlock(bev);
            if (!told_wait) {
                CLOG_DEBUG("wait...");
                told_wait = true;
            }
            uint64_t now = plat_mono_ms();
            if (stall_since == 0)
                stall_since = now;
            bool dead = sa->sock.load() == -1;
            if (dead || now - stall_since >= g_stall_ms.load()) {
                char eb[kErrTextSize];
                CLOG_ERR("bufferevent_write  failed: %s", err_text(dead ? EPIPE : ETIMEDOUT, eb));
                sa->sock.store(-1);
                return int(done);
            }
            ex_sleep_ms(kSendWaitMs);
            continue;
        }
        uint32_t n = count - done;
        if (ev_ssize_t(n) > allow)
            n = uint32_t(allow);
        int err = 0;
        int r = 0;
        if (queued == 0) {
            // Nothing queued before these bytes: the sender writes them itself, which spares
            // handing them to "Sock Recv" (a wake-up of that thread and a copy). Only what the
            // socket does not take now goes through the output buffer, behind them.
            const int fd = bufferevent_getfd(bev);
            int w = fd >= 0 ? plat_sock_send_now(fd, bytes + done, n, &err) : 0;
            if (w < 0) {
                r = -1;
                n = 0;
            } else if (uint32_t(w) < n) {
                r = bufferevent_write(bev, bytes + done + w, n - uint32_t(w));
                err = errno;
                if (r != 0)
                    n = uint32_t(w);  // on the wire already
            }
        } else {
            r = bufferevent_write(bev, bytes + done, n);
            err = errno;
            if (r != 0)
                n = 0;
        }
        bufferevent_unlock(bev);
        if (r != 0) {
            char eb[kErrTextSize];
            CLOG_ERR("bufferevent_write  failed: %s", err_text(err, eb));
            sa->sock.store(-1);
            return int(done + n);
        }
        done += n;
        stall_since = 0;
    }
    return int(count);
}

void sock_set_send_stall_ms(uint32_t ms) { g_stall_ms.store(ms != 0 ? ms : uint32_t(SOCK_SEND_STALL_MS)); }

dev_addr_dev *socket_connect_dev(const char *ip, uint16_t port, const char *dev_name)
{
    CObj *value = sock_addr_new_text(ip, port, SOCK_MODE_CLIENT);
    if (value == nullptr || dev_name == nullptr) {
        CLOG_WARN("failed to connect %s:%d!", ip != nullptr ? ip : "(null)", int(port));
        cobj_free(value);
        return nullptr;
    }
    sock_addr *sa = sa_of(value);
    int err = 0;
    int fd = connect_fd(sa, &err);
    if (fd < 0) {
        CLOG_WARN("failed to connect %s:%d!", ip, int(port));
        cobj_free(value);
        return nullptr;
    }
    CLOG_INFO("success to connect %s:%d!", ip, int(port));
    bufferevent *bev = new_bev(fd);
    if (bev == nullptr) {
        plat_sock_close(fd);
        cobj_free(value);
        return nullptr;
    }
    // The entry of that very name: a device holding the name as an alias is somebody else.
    dev_addr_dev *dev = dev_addr_mgr_add_own(dev_name, DEV_CLASS_BY_IP);
    dev_addr_item *item = attach_conn(dev, value, bev, fd, relay_eventcb);
    cobj_free(value);  // the address holds its own copy
    return item != nullptr ? dev : nullptr;
}

uint16_t sock_server_start(uint16_t port)
{
    Listener l{port, -1, ERR_SOCK_LISTEN_FAILED, sem_new(0)};
    if (l.started == nullptr)
        return ERR_SEM_CREATE_FAILED;
    char th[kThreadNameMax];
    std::snprintf(th, sizeof th, "sock %d listen", int(port));
    uint16_t r = thread_new(th, sock_server_accept_fun, &l);
    // The thread reports once it listens or has given up; until then it uses l.
    if (r == ERR_OK) {
        sem_down(l.started);
        r = l.result;
    }
    sem_free(l.started);
    return r;
}

uint16_t socket_connect_cloud_start(const char *ip, uint16_t port)
{
    auto *t = new CloudTarget{};
    std::snprintf(t->ip, sizeof t->ip, "%s", ip != nullptr ? ip : "");
    t->port = port;
    char th[kThreadNameMax];
    std::snprintf(th, sizeof th, "connect %s:%d", t->ip, int(port));
    const uint16_t r = thread_new(th, cb_socket_connect_cloud, t);
    if (r != ERR_OK)
        delete t;  // the entry never runs
    return r;
}

bool socket_cloud_connected() { return g_cloud_connected.load(); }

void sock_set_cloud_periods(uint32_t retry_ms, uint32_t check_ms)
{
    g_cloud_retry_ms.store(retry_ms != 0 ? retry_ms : uint32_t(SOCK_CLOUD_RETRY_MS));
    g_cloud_check_ms.store(check_ms != 0 ? check_ms : uint32_t(SOCK_CLOUD_CHECK_MS));
}

int socket_send_udp(const char *ip, uint16_t port, const uint8_t *bytes, int count)
{
    char eb[kErrTextSize];
    int err = 0;
    uint32_t addr = 0;
    if (ip == nullptr || !plat_sock_ip_parse(ip, &addr) || count < 0) {
        CLOG_ERR("ret=%d, sendto failed:%s", -1, err_text(EINVAL, eb));
        return -1;
    }
    int fd = plat_udp_open(&err);
    if (fd < 0) {
        CLOG_ERR("create bc send socket failed:%s", err_text(err, eb));
        return -1;
    }
    (void)plat_udp_set_broadcast(fd, &err);  // refused only where no broadcast is wanted anyway
    int ret = plat_udp_send_to(fd, bytes, size_t(count), addr, plat_udp_port_be(port), &err);
    if (ret != count)
        CLOG_ERR("ret=%d, sendto failed:%s", ret, err_text(ret < 0 ? err : EMSGSIZE, eb));
    plat_udp_close(fd);
    return ret;
}

int socket_connect(const char *ip, uint16_t port)
{
    uint32_t addr = 0;
    if (ip == nullptr || !plat_sock_ip_parse(ip, &addr)) {
        CLOG_ERR("failed to connect %s:%d", ip != nullptr ? ip : "(null)", int(port));
        return -1;
    }
    int err = 0;
    int stage = 0;
    int fd = plat_sock_connect_tcp(addr, plat_sock_port_be(port), int(SOCK_CONNECT_TIMEOUT_MS), &err, &stage);
    if (fd < 0) {
        if (stage == 0)
            CLOG_ERR("failed Socket!");
        else
            CLOG_ERR("failed to connect %s:%d", ip, int(port));
    }
    return fd;
}

int socket_send(int fd, const uint8_t *bytes, int count)
{
    int err = 0;
    int n = count >= 0 ? plat_sock_send(fd, bytes, size_t(count), int(g_stall_ms.load()), &err) : -1;
    if (n < 0) {
        char eb[kErrTextSize];
        CLOG_ERR("send failed:%s", err_text(count >= 0 ? err : EINVAL, eb));
    }
    return n;
}

int socket_recv(int fd, uint8_t *buf, int size, int timeout_ms)
{
    int err = 0;
    int n = size >= 0 ? plat_sock_recv(fd, buf, size_t(size), timeout_ms, &err) : -1;
    if (n < 0) {
        char eb[kErrTextSize];
        CLOG_ERR("recv failed:%s", err_text(size >= 0 ? err : EINVAL, eb));
    }
    return n;
}

int socket_get_mac2(int index, uint8_t *buf, int size)
{
    uint8_t mac[32];
    int len = plat_sock_get_mac(index, mac, sizeof(mac));
    if (len < 0) {
        CLOG_ERR("Unable to read IP table from system\n");
        return 0;
    }
    if (len == 0)
        return 0;
    if (buf == nullptr || size < len) {
        ex_assert_report("buff_len >= phys_addr_len", clog_src_name(__FILE__), __LINE__);
        return 0;
    }
    std::memcpy(buf, mac, size_t(len));
    return len;
}

void socket_mac_to_str(const uint8_t *mac, int n, char *text, int size)
{
    if (text == nullptr || size <= 0)
        return;
    if (mac == nullptr || n < 0 || size < n * 3) {
        ex_assert_report("max_str_len >= mac_len*3", clog_src_name(__FILE__), __LINE__);
        text[0] = '\0';
        return;
    }
    static const char hex[] = "0123456789abcdef";
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text[pos++] = '-';
        text[pos++] = hex[mac[i] >> 4];
        text[pos++] = hex[mac[i] & 0x0F];
    }
    text[pos] = '\0';
}
