// Starts simulated stations on 127.0.0.1 for manual runs and benchmarks, until SIGINT or SIGTERM.
//   sim_instrument_main NAME[:CLASS[:PORT[:UDP_PORT:REPLY_PORT]]] ...
// Prints one line "NAME PORT" per station (and "NAME udp UDP_PORT" when discovery is on).
#include "sim/sim_instrument.h"

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kDefaultClass = 13;

bool parse_u16(const std::string &s, uint16_t *out)
{
    char *end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v > 0xFFFF)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

void usage()
{
    std::fprintf(stderr, "usage: sim_instrument_main NAME[:CLASS[:PORT[:UDP_PORT:REPLY_PORT]]] ...\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        usage();
        return 2;
    }
    // Block the stop signals before any station thread exists, so only sigwait sees them.
    sigset_t stop_sigs;
    sigemptyset(&stop_sigs);
    sigaddset(&stop_sigs, SIGINT);
    sigaddset(&stop_sigs, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_sigs, nullptr);

    std::vector<std::unique_ptr<sim::Instrument>> stations;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> f;
        std::stringstream ss(argv[i]);
        for (std::string part; std::getline(ss, part, ':');)
            f.push_back(part);
        uint16_t cls = kDefaultClass, port = 0, udp = 0, reply = 0;
        const bool ok = !f.empty() && !f[0].empty() && f.size() != 4 && f.size() <= 5 &&
                        (f.size() < 2 || parse_u16(f[1], &cls)) && (f.size() < 3 || parse_u16(f[2], &port)) &&
                        (f.size() < 5 || (parse_u16(f[3], &udp) && parse_u16(f[4], &reply)));
        if (!ok) {
            usage();
            return 2;
        }
        auto st = std::make_unique<sim::Instrument>(f[0], cls);
        if (int e = st->start(port)) {
            std::fprintf(stderr, "%s: cannot listen on port %u: %s\n", f[0].c_str(), port, std::strerror(e));
            return 1;
        }
        std::printf("%s %u\n", f[0].c_str(), st->port());
        if (f.size() == 5) {
            if (int e = st->start_discovery(udp, reply)) {
                std::fprintf(stderr, "%s: cannot bind udp port %u: %s\n", f[0].c_str(), udp, std::strerror(e));
                return 1;
            }
            std::printf("%s udp %u\n", f[0].c_str(), st->discovery_port());
        }
        stations.push_back(std::move(st));
    }
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_sigs, &sig);
    return 0;
}
