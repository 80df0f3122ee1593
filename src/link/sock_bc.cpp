#include "link/sock_bc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/clog.h"
#include "foundation/cobj.h"
#include "foundation/err.h"
#include "foundation/ex_file.h"
#include "foundation/thread.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "platform/plat_netif.h"
#include "platform/plat_udp.h"

namespace {

constexpr int kPollMs = 100;           // stop checks of the receiver
constexpr size_t kThreadNameMax = 96;

// Shared by both threads and released by the last one that ends.
struct BcSettings {
    char *name;
    uint32_t period_ms;
    uint16_t bc_port;
    uint16_t reply_port;
    uint16_t dev_port;
    std::atomic<int> users;
};

void settings_release(BcSettings *s)
{
    if (s->users.fetch_sub(1) == 1) {
        delete[] s->name;
        delete s;
    }
}

const char *etext(int err, char *buf, size_t size) { return plat_udp_strerror(err, buf, size); }

void query_adapter(const BcSettings &s, const PlatNetif &ni)
{
    char buf[128];
    int err = 0;
    int fd = plat_udp_open(&err);
    if (fd < 0) {
        CLOG_ERR("create bc send socket failed:%s", etext(err, buf, sizeof buf));
        return;
    }
    if (plat_udp_set_broadcast(fd, &err) != 0 || plat_udp_set_reuseaddr(fd, &err) != 0) {
        CLOG_ERR("setsockopt failed:%s", etext(err, buf, sizeof buf));
        plat_udp_close(fd);
        return;
    }
    const uint8_t none = 0;
    // An unreachable network or a down adapter is the next cycle's business: the result is not used.
    (void)plat_udp_send_to(fd, &none, 0, sock_bc_addr(ni.addr_be, ni.mask_be), plat_udp_port_be(s.bc_port), &err);
    plat_udp_close(fd);
}

uint16_t sock_broadcast(ThreadRec *rec)
{
    BcSettings *s = static_cast<BcSettings *>(thread_get_arg(rec));
    PlatNetif list[PLAT_NETIF_MAX];
    do {
        int err = 0;
        int n = plat_netif_list(list, PLAT_NETIF_MAX, &err);
        if (n < 0) {
            char buf[128];
            CLOG_ERR("get adapters failed:%s", etext(err, buf, sizeof buf));
        }
        for (int i = 0; i < n; ++i) {
            if (std::strncmp(list[i].desc, SOCK_BC_SKIP_DESC, sizeof SOCK_BC_SKIP_DESC - 1) == 0)
                continue;
            query_adapter(*s, list[i]);
        }
    } while (!thread_sleep_ms(rec, s->period_ms));
    settings_release(s);
    return 0;
}

// Gives the device of an accepted answer its ETHERNET address and connects it if needed.
void on_reply(const BcSettings &s, const uint8_t *data, size_t len, uint32_t from_be)
{
    char name[SOCK_BC_NAME_SIZE + 1];
    uint16_t cls = 0;
    char ip[SOCK_IP_TEXT_SIZE];
    plat_udp_ip_text(from_be, ip, sizeof ip);
    if (!sock_bc_parse_reply(data, len, name, &cls)) {
        CLOG_DEBUG("discovery answer of %zu bytes from %s ignored", len, ip);
        return;
    }
    if (!dev_addr_is_class_accepted(cls))
        return;
    CObj *value = sock_addr_new(from_be, plat_udp_port_be(s.dev_port), SOCK_MODE_CLIENT);
    if (value == nullptr)
        return;
    // The name is the device's identity, whatever address it answers from: the same name at a
    // second address is either the instrument moving or two instruments named alike.
    dev_addr_dev *dev = dev_addr_mgr_add_own(name, cls);
    if (dev == nullptr) {
        cobj_free(value);
        return;
    }
    if (dev_addr_get(dev, DEV_ADDR_TYPE_ETHERNET) != nullptr && dev_addr_find(dev, DEV_ADDR_TYPE_ETHERNET, value) == nullptr)
        CLOG_WARN("device %s answered discovery from a further address %s", name, ip);
    dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, value, true);
    cobj_free(value);
}

// A UDP socket bound to 0.0.0.0:port, sharing the port with others when reuse is set. On a failure
// it is logged, *code gets its error and the socket (or -1) is still returned, for the caller to close.
int open_bound(uint16_t port, bool reuse, uint16_t *code)
{
    char buf[128];
    int err = 0;
    int fd = plat_udp_open(&err);
    if (fd < 0) {
        CLOG_ERR("socket open failed:%s", etext(err, buf, sizeof buf));
        *code = ERR_SOCK_OPEN_FAILED;
    } else if (reuse && plat_udp_set_reuseaddr(fd, &err) != 0) {
        CLOG_ERR("set sockopt failed:%s", etext(err, buf, sizeof buf));
        *code = ERR_SOCK_SET_OPT_FAILED;
    } else if (plat_udp_bind(fd, 0, plat_udp_port_be(port), &err) != 0) {
        CLOG_ERR("Bind port:%d failed:%s", port, etext(err, buf, sizeof buf));
        *code = ERR_SOCK_BIND_FAILED;
    }
    return fd;
}

uint16_t sock_bc_resp_th_cb(ThreadRec *rec)
{
    BcSettings *s = static_cast<BcSettings *>(thread_get_arg(rec));
    char buf[128];
    int err = 0;
    uint16_t code = ERR_OK;
    int fd = open_bound(s->reply_port, true, &code);
    // The wait below has no limit: a stop ends it through the socket.
    thread_set_stop_hook(rec, plat_udp_shut_reads_hook, &fd);
    while (code == ERR_OK && !thread_should_stop(rec)) {
        // Zeroed for each datagram, so a short one never reads bytes of the one before.
        uint8_t data[SOCK_BC_REPLY_SIZE] = {};
        uint32_t from = 0;
        int n = plat_udp_recv_from(fd, data, sizeof data, -1, &from, nullptr, &err);
        if (n >= 0) {
            on_reply(*s, data, static_cast<size_t>(n), from);
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK)
            continue;
        CLOG_ERR("recvfrom failed:%s", etext(err, buf, sizeof buf));
        if (!plat_udp_err_transient(err))
            break;
    }
    thread_set_stop_hook(rec, nullptr, nullptr);
    plat_udp_close(fd);
    settings_release(s);
    return code;
}

// The instrument's side. Only its own thread uses it; freed when the thread ends.
struct BcAnswerer {
    uint16_t listen_port;
    uint16_t reply_port;
    uint8_t record[SOCK_BC_REPLY_SIZE];
};

void answer_query(int fd, const BcAnswerer &a, uint32_t from_be)
{
    int err = 0;
    const int n = plat_udp_send_to(fd, a.record, sizeof a.record, from_be, plat_udp_port_be(a.reply_port), &err);
    if (n < int(sizeof a.record)) {
        char buf[128];
        CLOG_ERR("sendto failed:%s", etext(n < 0 ? err : EMSGSIZE, buf, sizeof buf));
    }
}

uint16_t sock_bc_rx_th_cb(ThreadRec *rec)
{
    BcAnswerer *a = static_cast<BcAnswerer *>(thread_get_arg(rec));
    char buf[128];
    int err = 0;
    uint16_t code = ERR_OK;
    int fd = open_bound(a->listen_port, false, &code);
    while (code == ERR_OK && !thread_should_stop(rec)) {
        uint8_t query[SOCK_BC_QUERY_MAX];
        uint32_t from = 0;
        int n = plat_udp_recv_from(fd, query, sizeof query, kPollMs, &from, nullptr, &err);
        if (n >= 0) {
            answer_query(fd, *a, from);
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK)
            continue;
        // The instrument must keep answering: report and go on.
        CLOG_ERR("recvfrom failed:%s", etext(err, buf, sizeof buf));
        ex_assert_report("ret >= 0", clog_src_name(__FILE__), __LINE__);
        thread_sleep_ms(rec, kPollMs);
    }
    plat_udp_close(fd);
    delete a;
    return code;
}

} // namespace

void sock_bc_build_reply(const char *dev_name, uint16_t dev_class, uint8_t *out)
{
    std::memset(out, 0, SOCK_BC_REPLY_SIZE);
    if (dev_name != nullptr)
        std::memcpy(out, dev_name, strnlen(dev_name, SOCK_BC_NAME_SIZE));
    out[SOCK_BC_OFF_CLASS] = static_cast<uint8_t>(dev_class);
    out[SOCK_BC_OFF_CLASS + 1] = static_cast<uint8_t>(dev_class >> 8);
}

uint16_t socket_bc_rx_start(const char *name, uint16_t listen_port, uint16_t reply_port, const char *dev_name,
                            uint16_t dev_class)
{
    BcAnswerer *a = new (std::nothrow) BcAnswerer;
    if (a == nullptr)
        return ERR_TH_CREATE_FAILED;
    a->listen_port = listen_port;
    a->reply_port = reply_port;
    sock_bc_build_reply(dev_name, dev_class, a->record);
    char th[kThreadNameMax];
    std::snprintf(th, sizeof th, "sock_bc_rx(%s)", name != nullptr ? name : "");
    const uint16_t r = thread_new(th, sock_bc_rx_th_cb, a);
    if (r != ERR_OK)
        delete a;  // the entry never runs
    return r;
}

uint32_t sock_bc_addr(uint32_t addr_be, uint32_t mask_be) { return ~mask_be | (addr_be & mask_be); }

bool sock_bc_parse_reply(const uint8_t *data, size_t len, char *name, uint16_t *cls)
{
    if (data == nullptr || len < SOCK_BC_REPLY_MIN)
        return false;
    size_t n = 0;
    while (n < SOCK_BC_NAME_SIZE && data[n] != 0)
        ++n;
    if (n == 0) {
        std::snprintf(name, SOCK_BC_NAME_SIZE + 1, "%s", SOCK_BC_NO_NAME);
    } else {
        std::memcpy(name, data, n);
        name[n] = '\0';
    }
    *cls = static_cast<uint16_t>(data[SOCK_BC_OFF_CLASS] | data[SOCK_BC_OFF_CLASS + 1] << 8);
    return true;
}

uint16_t socket_bc_tx_start(const char *name, uint16_t bc_port, uint16_t reply_port, uint16_t dev_port)
{
    if (name == nullptr)
        name = "";
    BcSettings *s = new (std::nothrow) BcSettings;
    char *own = new (std::nothrow) char[std::strlen(name) + 1];
    if (s == nullptr || own == nullptr) {
        delete s;
        delete[] own;
        return ERR_TH_CREATE_FAILED;
    }
    std::strcpy(own, name);
    s->name = own;
    s->period_ms = SOCK_BC_PERIOD_MS;
    s->bc_port = bc_port;
    s->reply_port = reply_port;
    s->dev_port = dev_port;
    s->users = 2;

    char th[kThreadNameMax];
    std::snprintf(th, sizeof th, "sock_bc_resp(%s)", s->name);
    if (thread_new(th, sock_bc_resp_th_cb, s) != ERR_OK)
        settings_release(s);  // the entry never runs
    std::snprintf(th, sizeof th, "sock_bc_tx(%s)", s->name);
    uint16_t r = thread_new(th, sock_broadcast, s);
    if (r != ERR_OK)
        settings_release(s);
    CLOG_INFO("Socket port: %d  %d %d", bc_port, reply_port, dev_port);
    return r;
}
