// What the start-up and main-window benchmarks share: failing loudly (a benchmark that cannot set
// itself up has no figure to give), free ports, and the host's adapters replaced by loopback so
// that the centre's discovery never reaches a real network, and the removal of a working folder.
// Header-only.
#pragma once

#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/udp_peer.h"
#include "platform/plat_netif.h"
#include "bench_counts.h"

namespace bench_app {

// sys: a system call failed, errno tells why.
[[noreturn]] inline void Fail(const char *what, bool sys = false)
{
    if (sys)
        std::fprintf(stderr, "%s: %s (%s)\n", program_invocation_short_name, what, std::strerror(errno));
    else
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::exit(1);
}

// A folder of its own under TMPDIR (else /tmp) named after stem; the benchmark fails without one.
inline std::string MakeTempFolder(const char *stem)
{
    std::string dir = bench_counts::TempFolder(stem);
    if (dir.empty())
        Fail("no working folder", true);
    return dir;
}

// Removes dir and everything in it (the benchmark's working folder); symbolic links are removed,
// never followed.
inline void RemoveTree(const std::string &dir)
{
    if (dir.empty())
        return;
    auto remove_one = [](const char *path, const struct stat *, int, FTW *) {
        std::remove(path);
        return 0;  // on with the rest: what cannot go stays, and is all that stays
    };
    nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

inline void InjectLoopbackAdapter()
{
    PlatNetif lo;
    if (!plat_netif_make(&lo, "lo", "Loopback", "127.0.0.1", "255.0.0.0"))
        Fail("no loopback adapter");
    plat_netif_inject(&lo, 1);
}

} // namespace bench_app
