// Test sockets for the UDP endpoints on loopback: a port nobody holds, a port held so that a bind
// on it fails, and a peer socket on a loopback address of our choice (an instrument's network card)
// that sends to and reads from the centre. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace net_test {

// A port of the type (SOCK_DGRAM, SOCK_STREAM) that nobody holds right now on any address (TCP:
// nothing listens there either). Tests use it on 127.0.0.1 and on stations' own 127.0.x.y, where
// other test programs' stations listen too: a port free on 127.0.0.1 alone may be taken there. The
// socket is bound only to ask the kernel for the port: it never listens, receives or sends.
// n such ports, each different: all are held until the last is known, since a port let go may be
// handed out again at once.
inline std::vector<uint16_t> free_ports(size_t n, int type = SOCK_DGRAM)
{
    std::vector<int> held;
    std::vector<uint16_t> ports;
    while (ports.size() < n) {
        const int fd = socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        held.push_back(fd);
        ports.push_back(ntohs(a.sin_port));
    }
    for (int fd : held)
        close(fd);
    return ports;
}

inline uint16_t free_port(int type = SOCK_DGRAM) { return free_ports(1, type)[0]; }

// A UDP port held on every address without SO_REUSEADDR, so that a bind on it fails while held.
class HeldPort {
public:
    HeldPort()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~HeldPort() { close(m_fd); }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A UDP socket bound to ip (any free port) that talks to loopback ports; reads wait up to 10 s.
class UdpPeer {
public:
    using Bytes = std::vector<uint8_t>;

    explicit UdpPeer(const char *ip = "127.0.0.1")
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &a.sin_addr);
        bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        timeval tv{10, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpPeer() { close(m_fd); }
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    void send(const Bytes &b, uint16_t port) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // One datagram; empty when none came in time.
    Bytes recv() const
    {
        Bytes b(512);
        ssize_t n = ::recv(m_fd, b.data(), b.size(), 0);
        b.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return b;
    }

private:
    int m_fd = -1;
};

}  // namespace net_test
