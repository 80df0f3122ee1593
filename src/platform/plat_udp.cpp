/*
 * Wraps IPv4 datagram sockets in plain functions that return a value or -1 and hand the system
 * error to the caller through an optional pointer. A descriptor from plat_udp_open is passed to
 * every later call and no other state is kept. Sending retries after a signal, while receiving
 * waits once in poll and leaves it to the caller to go on, with plat_udp_err_transient sorting the
 * errors. plat_udp_shut_reads ends such a wait from another thread without closing the descriptor
 * under it.
 */
#include "platform/plat_udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Has to run straight after the failed call, before anything else can change errno.
int fail(int *err)
{
    if (err != nullptr)
        *err = errno;
    return -1;
}

int set_flag(int fd, int option, int *err)
{
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, option, &on, sizeof on) != 0)
        return fail(err);
    return 0;
}

// Takes both values already in network order and converts nothing; a port in host order must go
// through plat_udp_port_be first.
sockaddr_in make_addr(uint32_t addr_be, uint16_t port_be)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr_be;
    sa.sin_port = port_be;
    return sa;
}

} // namespace

int plat_udp_open(int *err)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(err);
    return fd;
}

void plat_udp_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int plat_udp_set_broadcast(int fd, int *err) { return set_flag(fd, SO_BROADCAST, err); }

int plat_udp_set_reuseaddr(int fd, int *err) { return set_flag(fd, SO_REUSEADDR, err); }

int plat_udp_bind(int fd, uint32_t addr_be, uint16_t port_be, int *err)
{
    sockaddr_in sa = make_addr(addr_be, port_be);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
        return fail(err);
    return 0;
}

uint16_t plat_udp_local_port(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return sa.sin_port;
}

int plat_udp_send_to(int fd, const void *bytes, size_t count, uint32_t addr_be, uint16_t port_be, int *err)
{
    sockaddr_in sa = make_addr(addr_be, port_be);
    ssize_t n;
    do {
        n = sendto(fd, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail(err);
    return static_cast<int>(n);
}

void plat_udp_shut_reads(int fd)
{
    // Refused with ENOTCONN on an unconnected socket, yet the socket is marked and its waits wake.
    (void)shutdown(fd, SHUT_RD);
}

void plat_udp_shut_reads_hook(void *arg)
{
    // arg is read when the hook runs, so the descriptor variable must still exist then.
    plat_udp_shut_reads(*static_cast<const int *>(arg));
}

int plat_udp_recv_from(int fd, void *buf, size_t size, int timeout_ms, uint32_t *from_addr_be,
                       uint16_t *from_port_be, int *err)
{
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0)
        return fail(err);
    if (r == 0) {
        // A timeout is not an error to poll and leaves errno unset, so the code is supplied by
        // hand; the same goes for POLLNVAL below.
        if (err != nullptr)
            *err = EAGAIN;
        return -1;
    }
    if ((p.revents & POLLNVAL) != 0) {
        if (err != nullptr)
            *err = EBADF;
        return -1;
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // MSG_DONTWAIT keeps the time limit: Linux may report a datagram and then drop it for a bad
    // checksum, and a blocking call would wait on. A pending socket error is also collected here.
    ssize_t n = recvfrom(fd, buf, size, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
    if (n < 0)
        return fail(err);
    if (from_addr_be != nullptr)
        *from_addr_be = from.sin_addr.s_addr;
    if (from_port_be != nullptr)
        *from_port_be = from.sin_port;
    return static_cast<int>(n);
}

bool plat_udp_err_transient(int err)
{
    switch (err) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since a repeated case label is an error.
    case EWOULDBLOCK:
#endif
    case ENOMEM:
    case ENOBUFS:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
        return true;
    default:
        return false;
    }
}

const char *plat_udp_ip_text(uint32_t addr_be, char *buf, size_t size)
{
    in_addr a{};
    a.s_addr = addr_be;
    if (inet_ntop(AF_INET, &a, buf, static_cast<socklen_t>(size)) == nullptr && size > 0)
        buf[0] = '\0';
    return buf;
}

uint16_t plat_udp_port_be(uint16_t port) { return htons(port); }

uint16_t plat_udp_port_host(uint16_t port_be) { return ntohs(port_be); }

const char *plat_udp_strerror(int err, char *buf, size_t size)
{
    // The XSI strerror_r fills buf; the GNU one may return a static text instead.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char *t = strerror_r(err, buf, size);
    // Copies a text held elsewhere into buf, cut to size, so the result never depends on which one
    // was used.
    if (t != buf)
        std::snprintf(buf, size, "%s", t);
#else
    if (strerror_r(err, buf, size) != 0)
        std::snprintf(buf, size, "error %d", err);
#endif
    return buf;
}
