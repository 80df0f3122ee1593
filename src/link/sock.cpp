#include "link/sock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>

#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "platform/plat_clock.h"
#include "platform/plat_sock.h"

namespace {

constexpr uint16_t kFamilyInet = 2;            // AF_INET on every system this runs on
constexpr int kReadChunk = 64 * 1024;
constexpr int kLoopCheckUs = 100 * 1000;       // "Sock Recv" looks at its stop flag this often
constexpr int kSendWaitMs = 1;
constexpr int kErrTextSize = 128;
// Callbacks run deferred and without the bufferevent's lock so that a close handler may take the
// address's send lock (send lock before bufferevent lock on every path).
constexpr int kBevOptions =
    BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE | BEV_OPT_DEFER_CALLBACKS | BEV_OPT_UNLOCK_CALLBACKS;

event_base *g_base = nullptr;
std::atomic<bool> g_inited{false};
std::atomic<uint32_t> g_stall_ms{SOCK_SEND_STALL_MS};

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

void stop_check_cb(evutil_socket_t, short, void *arg)
{
    if (thread_should_stop(static_cast<ThreadRec *>(arg)))
        event_base_loopbreak(g_base);
}

// One base serves every connection. A periodic check keeps dispatch from returning on an empty base
// and lets the thread end when asked.
uint16_t sock_recv_fun(ThreadRec *rec)
{
    event *check = event_new(g_base, -1, EV_PERSIST, stop_check_cb, rec);
    timeval tv{0, kLoopCheckUs};
    event_add(check, &tv);
    while (!thread_should_stop(rec)) {
        if (event_base_dispatch(g_base) < 0)
            thread_sleep_ms(rec, kLoopCheckUs / 1000);
    }
    event_free(check);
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
    // Runs on "Sock Recv" only.
    static std::vector<uint8_t> chunk(kReadChunk);
    for (;;) {
        sem_down(item->recv_lock);
        if (!is_current(sa, bev)) {
            evbuffer_drain(in, evbuffer_get_length(in));
            sem_up(item->recv_lock);
            return;
        }
        int n = evbuffer_remove(in, chunk.data(), chunk.size());
        if (n > 0)
            cmd_receive_locked(item, chunk.data(), uint32_t(n));
        sem_up(item->recv_lock);
        if (n <= 0)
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

bufferevent *new_bev(int fd)
{
    bufferevent *bev = g_base != nullptr ? bufferevent_socket_new(g_base, fd, kBevOptions) : nullptr;
    if (bev == nullptr) {
        CLOG_ERR("bufferevent socket new failed!");
        ex_assert_report("bev != NULL", clog_src_name(__FILE__), __LINE__);
    }
    return bev;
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
        int r = bufferevent_write(bev, bytes + done, n);
        bufferevent_unlock(bev);
        if (r != 0) {
            char eb[kErrTextSize];
            CLOG_ERR("bufferevent_write  failed: %s", err_text(errno, eb));
            sa->sock.store(-1);
            return int(done);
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
    sa->sock.store(fd);
    sa->bev = bev;
    dev_addr_dev *dev = dev_addr_mgr_add(dev_name, DEV_CLASS_BY_IP);
    dev_addr_item *item = dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, value, false);
    cobj_free(value);  // the address holds its own copy
    if (item == nullptr) {
        bufferevent_free(bev);
        return nullptr;
    }
    // A log-on again to the same endpoint finds the earlier address, which then takes this connection.
    bufferevent *old = swap_conn(item, bev, fd, nullptr);
    if (old != nullptr && old != bev)
        bufferevent_free(old);
    bufferevent_setcb(bev, sock_read_cb, nullptr, relay_eventcb, item);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
    return dev;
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
