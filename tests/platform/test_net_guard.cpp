// The guard every test program carries: which addresses pass, and that a connect or send towards
// another one ends the program before anything leaves. The refused calls use sockets that could not
// send even without the guard (a UDP connect sends nothing; a send on an unconnected TCP socket
// fails), so a broken guard still sends nothing on a real network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>

#include "net_guard.h"

namespace {

sockaddr_storage v4(const char *ip, uint16_t port = 9)
{
    sockaddr_storage ss{};
    auto *in = reinterpret_cast<sockaddr_in *>(&ss);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET, ip, &in->sin_addr), 1) << ip;
    return ss;
}

sockaddr_storage v6(const char *ip)
{
    sockaddr_storage ss{};
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(9);
    EXPECT_EQ(inet_pton(AF_INET6, ip, &in6->sin6_addr), 1) << ip;
    return ss;
}

const sockaddr *sa(const sockaddr_storage &ss) { return reinterpret_cast<const sockaddr *>(&ss); }

// The one destination outside this host that the refusal tests name: a documentation address
// (192.0.2.0/24 is never routed), used only with calls that send nothing even without the guard.
constexpr const char *kOutside = "192.0.2.1";

std::string RefusalOf(const char *call) { return std::string("net guard: ") + call + " towards " + kOutside; }

// The addresses below are only classified: nothing is sent to them.
TEST(NetGuard, AllowsOnlyAddressesOfThisHost)
{
    struct Row {
        sockaddr_storage addr;
        socklen_t len;
        bool allowed;
    } rows[] = {
        {v4("127.0.0.1"), sizeof(sockaddr_in), true},
        {v4("127.0.55.1"), sizeof(sockaddr_in), true},
        {v4("127.255.255.255"), sizeof(sockaddr_in), true},  // loopback's broadcast
        {v4("0.0.0.0"), sizeof(sockaddr_in), true},
        {v4("192.168.1.255"), sizeof(sockaddr_in), false},   // an adapter's directed broadcast
        {v4("255.255.255.255"), sizeof(sockaddr_in), false},
        {v4("10.0.0.7"), sizeof(sockaddr_in), false},
        {v4("128.0.0.1"), sizeof(sockaddr_in), false},
        {v6("::1"), sizeof(sockaddr_in6), true},
        {v6("::"), sizeof(sockaddr_in6), true},
        {v6("::ffff:127.0.0.9"), sizeof(sockaddr_in6), true},
        {v6("::ffff:192.0.2.1"), sizeof(sockaddr_in6), false},
        {v6("fe80::1"), sizeof(sockaddr_in6), false},
        {v6("ff02::1"), sizeof(sockaddr_in6), false},
    };
    for (const Row &r : rows) {
        char text[INET6_ADDRSTRLEN] = "";
        const auto *a = sa(r.addr);
        inet_ntop(a->sa_family,
                  a->sa_family == AF_INET ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(a)->sin_addr)
                                          : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr),
                  text, sizeof text);
        EXPECT_EQ(net_guard_allows(a, r.len), r.allowed) << text;
    }
    sockaddr_storage unix_addr{};
    unix_addr.ss_family = AF_UNIX;
    EXPECT_TRUE(net_guard_allows(sa(unix_addr), sizeof unix_addr));
    sockaddr_storage packet{};
    packet.ss_family = AF_PACKET;
    EXPECT_FALSE(net_guard_allows(sa(packet), sizeof packet));
    EXPECT_TRUE(net_guard_allows(nullptr, 0));
}

TEST(NetGuard, LoopbackTrafficPasses)
{
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    sockaddr_storage any = v4("127.0.0.1", 0);
    ASSERT_EQ(bind(rx, sa(any), sizeof(sockaddr_in)), 0);
    sockaddr_storage at{};
    socklen_t at_len = sizeof at;
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr *>(&at), &at_len), 0);

    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(tx, 0);
    EXPECT_EQ(sendto(tx, "a", 1, 0, sa(at), at_len), 1);
    msghdr msg{};
    iovec iov{const_cast<char *>("b"), 1};
    msg.msg_name = &at;
    msg.msg_namelen = at_len;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    EXPECT_EQ(sendmsg(tx, &msg, 0), 1);
    ASSERT_EQ(connect(tx, sa(at), at_len), 0);
    EXPECT_EQ(send(tx, "c", 1, 0), 1);
    char buf[4];
    std::string got;
    for (int i = 0; i < 3; ++i) {
        const ssize_t n = recv(rx, buf, sizeof buf, 0);
        ASSERT_EQ(n, 1);
        got += buf[0];
    }
    EXPECT_EQ(got, "abc");
    close(tx);
    close(rx);
}

TEST(NetGuardDeathTest, OutsideLoopbackEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The guard ends the child before the call reaches the kernel.
    const sockaddr_storage lan = v4(kOutside);
    EXPECT_DEATH(
        {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            connect(fd, sa(lan), sizeof(sockaddr_in));
        },
        RefusalOf("connect"));
    EXPECT_DEATH(
        {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sendto(fd, "x", 1, MSG_NOSIGNAL, sa(lan), sizeof(sockaddr_in));
        },
        RefusalOf("sendto"));
    EXPECT_DEATH(
        {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            msghdr msg{};
            msg.msg_name = const_cast<sockaddr_storage *>(&lan);
            msg.msg_namelen = sizeof(sockaddr_in);
            sendmsg(fd, &msg, MSG_NOSIGNAL);
        },
        RefusalOf("sendmsg"));
}

// Libraries (libevent, Qt) reach connect through the dynamic symbol table, not through the
// program's own call; the guard must come first there too, whichever linker built the program.
TEST(NetGuardDeathTest, CallsFromSharedLibrariesAreGuarded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const sockaddr_storage lan = v4(kOutside);
    EXPECT_DEATH(
        {
            // libevent connects the socket it is given: a UDP one, whose connect sends nothing.
            event_base *base = event_base_new();
            bufferevent *bev = bufferevent_socket_new(base, socket(AF_INET, SOCK_DGRAM, 0), 0);
            sockaddr_storage to = lan;
            bufferevent_socket_connect(bev, reinterpret_cast<sockaddr *>(&to), sizeof(sockaddr_in));
        },
        RefusalOf("connect"));
}

}  // namespace
