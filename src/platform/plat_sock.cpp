/*
 * Wraps the system's IPv4 TCP calls so that failures come back as return values, usually with an
 * error number. A connection is opened non-blocking and finished by polling against a deadline.
 * The transfer functions pass MSG_DONTWAIT, so they act alike on blocking and non-blocking
 * descriptors; the waiting pair sleeps in poll and tries again, the other pair returns 0 at once.
 * The remaining functions convert addresses and error numbers and look up an adapter's hardware
 * address. No state is kept here between calls, though plat_sock_init changes the signal handling
 * of the whole process.
 */
#include "platform/plat_sock.h"

#include "platform/plat_netif.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the non-blocking connect to finish; 0 or the system error.
int finish_connect(int fd, int timeout_ms)
{
    // The end is fixed once, so an interrupted poll resumes with the remainder only: with 500 ms
    // allowed and a signal after 200, the next poll gets 300. A timeout of 0 or less gives
    // ETIMEDOUT without polling.
    const int64_t end = now_ms() + timeout_ms;
    for (;;) {
        int64_t left = end - now_ms();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, int(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ETIMEDOUT;
        // Poll also wakes for a refused or unreachable peer, so waking proves nothing. SO_ERROR
        // holds the outcome: 0 when connected, otherwise the error, such as ECONNREFUSED.
        int soerr = 0;
        socklen_t len = sizeof(soerr);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0)
            return errno;
        return soerr;
    }
}

} // namespace

void plat_sock_init()
{
    // The sends below already pass MSG_NOSIGNAL; this covers writes made to a socket by other
    // means, such as write().
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

int plat_sock_connect_tcp(uint32_t addr_be, uint16_t port_be, int timeout_ms, int *err, int *stage)
{
    int dummy_err = 0, dummy_stage = 0;
    if (err == nullptr)
        err = &dummy_err;
    if (stage == nullptr)
        stage = &dummy_stage;
    *err = 0;
    *stage = 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        return PLAT_SOCK_INVALID;
    }
    *stage = 1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = port_be;
    sa.sin_addr.s_addr = addr_be;
    int r = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    int e = 0;
    // An immediate success leaves e at 0 and skips the wait. After EINTR the attempt goes on in
    // the kernel just as after EINPROGRESS, so both wait for its result instead of calling connect
    // again.
    if (r != 0) {
        e = errno;
        if (e == EINPROGRESS || e == EINTR)
            e = finish_connect(fd, timeout_ms);
    }
    if (e != 0) {
        // The error was saved in e beforehand, because close may overwrite errno.
        close(fd);
        *err = e;
        return PLAT_SOCK_INVALID;
    }
    return fd;
}

void plat_sock_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

namespace {

// Waits for the events on fd, at most timeout_ms (< 0: without limit); 0, or ETIMEDOUT or the error.
int wait_fd(int fd, short events, int timeout_ms)
{
    for (;;) {
        // POLLERR and POLLHUP are reported even though not asked for, so 0 means that the next
        // call will not block, not that it will succeed.
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, timeout_ms);
        if (n > 0)
            return 0;
        if (n == 0)
            return ETIMEDOUT;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

int plat_sock_send(int fd, const void *bytes, size_t count, int timeout_ms, int *err)
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    size_t done = 0;
    while (done < count) {
        // The socket may take only part: if 600 of 1000 bytes go, the next round offers 400 from
        // offset 600.
        ssize_t n = send(fd, p + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        int e = n < 0 ? errno : EPIPE;
        // A full send buffer waits for room; a successful wait leaves e at 0 and the loop sends
        // again. Each such wait gets the whole timeout_ms, so the call in total may last longer.
        if (e == EAGAIN || e == EWOULDBLOCK)
            e = wait_fd(fd, POLLOUT, timeout_ms);
        else if (e == EINTR)
            e = 0;
        if (e != 0) {
            *err = e;
            return -1;
        }
    }
    return int(done);
}

int plat_sock_send_now(int fd, const void *bytes, size_t count, int *err)
{
    for (;;) {
        ssize_t n = send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return int(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR) {
            *err = errno;
            return -1;
        }
    }
}

int plat_sock_recv(int fd, void *buf, size_t size, int timeout_ms, int *err)
{
    for (;;) {
        int e = wait_fd(fd, POLLIN, timeout_ms);
        if (e != 0) {
            *err = e;
            return -1;
        }
        // Readiness can vanish between poll and recv; MSG_DONTWAIT turns that into EAGAIN and
        // another wait instead of a blocked thread.
        ssize_t n = recv(fd, buf, size, MSG_DONTWAIT);
        if (n >= 0)
            return int(n);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *err = errno;
            return -1;
        }
    }
}

int plat_sock_recv_now(int fd, void *buf, size_t size, int *err)
{
    for (;;) {
        ssize_t n = recv(fd, buf, size, MSG_DONTWAIT);
        if (n > 0)
            return int(n);
        // 0 already stands for "nothing there", so a closed peer becomes -1 with a zero error,
        // unlike in plat_sock_recv. Size must be above 0, since an empty read also returns 0.
        if (n == 0) {
            *err = 0;
            return -1;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR) {
            *err = errno;
            return -1;
        }
    }
}

void plat_sock_set_nodelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

int plat_sock_any_addr(uint16_t port, void *buf, size_t size)
{
    if (buf == nullptr || size < sizeof(sockaddr_in))
        return 0;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    std::memcpy(buf, &sa, sizeof(sa));
    return int(sizeof(sa));
}

void plat_sock_peer(const void *addr, int len, uint32_t *addr_be, uint16_t *port_be)
{
    *addr_be = 0;
    *port_be = 0;
    sockaddr_in sa;
    if (addr == nullptr || len < int(sizeof(sa)))
        return;
    // Copied rather than cast, as the caller's bytes need not be aligned for a sockaddr_in.
    std::memcpy(&sa, addr, sizeof(sa));
    if (sa.sin_family != AF_INET)
        return;
    *addr_be = sa.sin_addr.s_addr;
    *port_be = sa.sin_port;
}

void plat_sock_ip_text(uint32_t addr_be, char *buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return;
    in_addr a;
    a.s_addr = addr_be;
    if (inet_ntop(AF_INET, &a, buf, socklen_t(size)) == nullptr)
        buf[0] = '\0';
}

bool plat_sock_ip_parse(const char *text, uint32_t *addr_be)
{
    if (text == nullptr || addr_be == nullptr)
        return false;
    in_addr a;
    if (inet_pton(AF_INET, text, &a) != 1)
        return false;
    *addr_be = a.s_addr;
    return true;
}

uint16_t plat_sock_port_be(uint16_t port) { return htons(port); }
uint16_t plat_sock_port_host(uint16_t port_be) { return ntohs(port_be); }

const char *plat_sock_strerror(int err, char *buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return "";
    // The GNU strerror_r may return a static text instead of filling buf.
    const char *s = strerror_r(err, buf, size);
    if (s != buf) {
        std::strncpy(buf, s, size - 1);
        buf[size - 1] = '\0';
    }
    return buf;
}

int plat_sock_get_mac(int index, uint8_t *buf, size_t size)
{
    int injected_len = 0;
    // Asked first, so that an injected list hides the real adapters completely.
    if (plat_netif_injected_mac(index, buf, size, &injected_len))
        return injected_len;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    const char *name = nullptr;
    int n = 0;
    for (ifaddrs *it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (reinterpret_cast<sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr == loopback)
            continue;
        if (n++ == index) {
            name = it->ifa_name;
            break;
        }
    }
    int len = 0;
    if (name != nullptr) {
        ifreq req;
        std::memset(&req, 0, sizeof(req));
        std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            if (ioctl(fd, SIOCGIFHWADDR, &req) == 0) {
                const size_t hw_len = 6; // every adapter that carries IPv4 here is Ethernet-like
                const auto *hw = reinterpret_cast<const uint8_t *>(req.ifr_hwaddr.sa_data);
                // An address of all zeros counts as none and leaves the length at 0.
                bool any = false;
                for (size_t i = 0; i < hw_len; ++i)
                    any = any || hw[i] != 0;
                if (any) {
                    // The full length is returned even when less is copied: a size of 4 copies 4
                    // bytes and returns 6, and a null buf just asks for the length.
                    if (buf != nullptr)
                        std::memcpy(buf, hw, size < hw_len ? size : hw_len);
                    len = int(hw_len);
                }
            }
            close(fd);
        }
    }
    freeifaddrs(list);
    return len;
}
