// Adapter listing: the system's list read in a network namespace of the test's own (made by a child
// process and gone with it, so no address outside it is touched), and the injected list of tests.
#include "platform/plat_netif.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::string ip_text(uint32_t be)
{
    char buf[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = be;
    return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

std::string mac_text(const PlatNetif &ni)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < ni.mac_len; ++i) {
        std::snprintf(b, sizeof b, i ? ":%02x" : "%02x", ni.mac[i]);
        s += b;
    }
    return s;
}

struct Seen {
    std::string addr, mask, mac, desc;
};

// Runs the listing in a fresh network namespace set up by script; name -> what was listed.
// Returns false (with why) when the namespace cannot be made here.
bool list_in_namespace(const char *script, std::map<std::string, Seen> *out, std::string *why)
{
    int pfd[2];
    if (pipe(pfd) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(pfd[0]);
        if (unshare(CLONE_NEWNET) != 0)
            _exit(2);
        if (std::system(script) != 0)
            _exit(3);
        PlatNetif list[PLAT_NETIF_MAX];
        int err = 0;
        int n = plat_netif_list(list, PLAT_NETIF_MAX, &err);
        FILE *f = fdopen(pfd[1], "w");
        for (int i = 0; i < n; ++i)
            std::fprintf(f, "%s %s %s %s %s\n", list[i].name, ip_text(list[i].addr_be).c_str(),
                         ip_text(list[i].mask_be).c_str(), mac_text(list[i]).c_str(), list[i].desc);
        std::fclose(f);
        _exit(n < 0 ? 4 : 0);
    }
    close(pfd[1]);
    FILE *f = fdopen(pfd[0], "r");
    char name[64], addr[32], mask[32], mac[64], desc[128];
    while (std::fscanf(f, "%63s %31s %31s %63s %127[^\n]", name, addr, mask, mac, desc) == 5)
        (*out)[name] = Seen{addr, mask, mac, desc};
    std::fclose(f);
    int status = 0;
    waitpid(pid, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 2 || code == 3) {
        *why = code == 2 ? "no permission for a network namespace" : "veth interfaces not available";
        return false;
    }
    EXPECT_EQ(code, 0) << "the listing failed";
    return true;
}

TEST(PlatNetif, SystemListInOwnNamespace)
{
    // va: up, known MAC, two addresses and a labelled alias (the first address counts);
    // vb: up without IPv4; vc: an address but down; lo: up, never an adapter.
    const char *script =
        "ip link set lo up && "
        "ip link add va type veth peer name vb && "
        "ip link set va address 02:00:00:00:77:01 && "
        "ip addr add 10.77.0.1/24 dev va && "
        "ip addr add 10.78.0.1/16 dev va && "
        "ip addr add 10.79.0.1/24 dev va label va:1 && "
        "ip link set va up && ip link set vb up && "
        "ip link add vc type veth peer name vd && "
        "ip addr add 10.80.0.1/24 dev vc";
    std::map<std::string, Seen> seen;
    std::string why;
    if (!list_in_namespace(script, &seen, &why))
        GTEST_SKIP() << why;

    ASSERT_EQ(seen.size(), 1u) << "only va qualifies";
    ASSERT_EQ(seen.count("va"), 1u);
    EXPECT_EQ(seen["va"].addr, "10.77.0.1");
    EXPECT_EQ(seen["va"].mask, "255.255.255.0");
    EXPECT_EQ(seen["va"].mac, "02:00:00:00:77:01");
    EXPECT_EQ(seen["va"].desc, "va");
}

TEST(PlatNetif, InjectedListReplacesTheSystemsUntilRestored)
{
    PlatNetif in[2];
    ASSERT_TRUE(plat_netif_make(&in[0], "lo", "Loopback", "127.0.0.1", "255.0.0.0"));
    ASSERT_TRUE(plat_netif_make(&in[1], "bt", "Bluetooth Device", "127.0.0.2", "255.255.255.255"));
    EXPECT_FALSE(plat_netif_make(&in[1], "x", "x", "::1", "255.0.0.0"));
    EXPECT_FALSE(plat_netif_make(&in[1], "x", "x", "127.0.0.1", "not a mask"));
    ASSERT_TRUE(plat_netif_make(&in[1], "bt", "Bluetooth Device", "127.0.0.2", "255.255.255.255"));
    plat_netif_inject(in, 2);

    PlatNetif out[PLAT_NETIF_MAX];
    int err = 0;
    ASSERT_EQ(plat_netif_list(out, PLAT_NETIF_MAX, &err), 2);
    EXPECT_STREQ(out[1].desc, "Bluetooth Device");
    EXPECT_EQ(ip_text(out[0].addr_be), "127.0.0.1");
    EXPECT_EQ(ip_text(out[0].mask_be), "255.0.0.0");
    EXPECT_EQ(plat_netif_list(out, 1, &err), 1) << "never more than the caller's room";

    plat_netif_inject(nullptr, -1);
    int n = plat_netif_list(out, PLAT_NETIF_MAX, &err);
    ASSERT_GE(n, 0);
    for (int i = 0; i < n; ++i)
        EXPECT_NE(ip_text(out[i].addr_be), "127.0.0.1") << "the system's list again, loopback left out";
}

} // namespace
