// The anchor of a round trip on a link benchmark: one plain blocking connection to a simulated
// station, a request frame written whole and its reply read back. What it measures is the station's
// delay as the station actually keeps it, plus what loopback and the station itself cost: the least
// a request can take, whatever the centre's threads do.
#pragma once

#include "sim/sim_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace bench_plain {

// A blocking TCP connection to 127.0.0.1:port without Nagle's delay; -1 when refused.
inline int ConnectLoopback(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Client {
public:
    explicit Client(uint16_t port) : m_fd(ConnectLoopback(port)) {}
    ~Client()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Seconds of one request frame written whole and its reply read; negative when the station did
    // not answer.
    double RoundTrip(const std::vector<uint8_t> &request)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t off = 0; off < request.size();) {
            const ssize_t w = m_fd < 0 ? -1 : write(m_fd, request.data() + off, request.size() - off);
            if (w <= 0)
                return -1;
            off += size_t(w);
        }
        std::vector<sim::RxFrame> got;
        uint8_t buf[4096];
        while (got.empty()) {
            const ssize_t r = read(m_fd, buf, sizeof(buf));
            if (r <= 0)
                return -1;
            m_parser.feed(buf, size_t(r), &got);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Adds n round trips of request; false when the station did not answer.
    bool Sample(int n, const std::vector<uint8_t> &request, std::vector<double> *out)
    {
        for (int i = 0; i < n; ++i) {
            const double t = RoundTrip(request);
            if (t < 0)
                return false;
            out->push_back(t);
        }
        return true;
    }

private:
    sim::FrameParser m_parser;
    int m_fd = -1;
};

} // namespace bench_plain
