// The executable's own connect/sendto/sendmsg/sendmmsg come first in symbol lookup, so every call
// from the program and its libraries (libevent, Qt) passes here; the next definition (a sanitizer's
// interceptor or the C library's) does the work.
#include "net_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each wrapper at the bottom finds the next definition of its own name, hands the destination to
// check, then forwards its arguments unchanged. check asks net_guard_allows for the verdict; a
// refusal prints and aborts, so the forwarding line is not reached. The only lasting state is one
// cached function pointer per wrapper.
constexpr uint32_t kLoopbackNet = 0x7f000000;  // 127.0.0.0/8
constexpr uint32_t kLoopbackMask = 0xff000000;

template <class Fn>
Fn next_symbol(const char *name)
{
    // RTLD_NEXT searches only the objects loaded after this one; an ordinary lookup could return
    // the wrapper itself, which would then call itself without end.
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) {
        std::fprintf(stderr, "net guard: no %s below the guard\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(sym);
}

// Everything after the early return dereferences addr, which relies on net_guard_allows accepting
// null.
void check(const char *call, const struct sockaddr *addr, socklen_t len)
{
    if (net_guard_allows(addr, len))
        return;
    // The "?" remains for a refused family that is neither IPv4 nor IPv6, such as AF_PACKET.
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(addr)->sin_addr, text, sizeof text);
    else if (addr->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr, text, sizeof text);
    std::fprintf(stderr, "net guard: %s towards %s (family %d) leaves loopback; tests stay on 127.0.0.0/8\n",
                 call, text, int(addr->sa_family));
    std::fflush(stderr);
    std::abort();
}

}  // namespace

bool net_guard_allows(const struct sockaddr *addr, socklen_t len)
{
    if (addr == nullptr)
        return true;
    if (len < socklen_t(sizeof(sa_family_t)))
        return true;  // the call fails with EINVAL before anything is sent
    switch (addr->sa_family) {
    case AF_UNSPEC:
    case AF_UNIX:
    case AF_NETLINK:
        return true;
    case AF_INET: {
        // The memcpy reads a whole sockaddr_in, so a shorter len has to leave before it.
        if (len < socklen_t(sizeof(sockaddr_in)))
            return true;
        sockaddr_in in;
        std::memcpy(&in, addr, sizeof in);
        const uint32_t ip = ntohl(in.sin_addr.s_addr);
        // Linux delivers a datagram or connection aimed at 0.0.0.0 to this host itself.
        return ip == INADDR_ANY || (ip & kLoopbackMask) == kLoopbackNet;
    }
    case AF_INET6: {
        if (len < socklen_t(sizeof(sockaddr_in6)))
            return true;
        sockaddr_in6 in6;
        std::memcpy(&in6, addr, sizeof in6);
        const in6_addr &a = in6.sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            uint32_t v4;
            std::memcpy(&v4, &a.s6_addr[12], sizeof v4);
            const uint32_t ip = ntohl(v4);
            return ip == INADDR_ANY || (ip & kLoopbackMask) == kLoopbackNet;
        }
        return false;
    }
    default:
        // An unlisted family is refused until it gets a case above.
        return false;
    }
}

extern "C" {

int connect(int fd, const struct sockaddr *addr, socklen_t len)
{
    using Fn = int (*)(int, const struct sockaddr *, socklen_t);
    // Initialised once, on the first call, even when threads race.
    static const Fn next = next_symbol<Fn>("connect");
    check("connect", addr, len);
    return next(fd, addr, len);
}

ssize_t sendto(int fd, const void *buf, size_t n, int flags, const struct sockaddr *addr, socklen_t len)
{
    using Fn = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
    static const Fn next = next_symbol<Fn>("sendto");
    check("sendto", addr, len);
    return next(fd, buf, n, flags, addr, len);
}

ssize_t sendmsg(int fd, const struct msghdr *msg, int flags)
{
    using Fn = ssize_t (*)(int, const struct msghdr *, int);
    static const Fn next = next_symbol<Fn>("sendmsg");
    // A null msg has no address to read and goes straight on to the next definition.
    if (msg != nullptr)
        check("sendmsg", static_cast<const struct sockaddr *>(msg->msg_name), msg->msg_namelen);
    return next(fd, msg, flags);
}

int sendmmsg(int fd, struct mmsghdr *vec, unsigned int n, int flags)
{
    using Fn = int (*)(int, struct mmsghdr *, unsigned int, int);
    static const Fn next = next_symbol<Fn>("sendmmsg");
    // All destinations are checked before the batch is forwarded, so one refused entry stops the
    // earlier ones too.
    for (unsigned int i = 0; vec != nullptr && i < n; ++i)
        check("sendmmsg", static_cast<const struct sockaddr *>(vec[i].msg_hdr.msg_name), vec[i].msg_hdr.msg_namelen);
    return next(fd, vec, n, flags);
}

}  // extern "C"
