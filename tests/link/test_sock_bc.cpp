// Discovery end to end on loopback: the sender queries the broadcast address of an injected
// loopback adapter (127.0.0.1/8 -> 127.255.255.255) at test ports, simulated stations answer, and
// the receiver finds, connects and reconnects them over TCP. Forged answers from test sockets cover
// what an instrument could send wrong.
#include "link/sock_bc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/clog.h"
#include "foundation/cstring.h"
#include "foundation/thread.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/udp_peer.h"
#include "platform/plat_netif.h"
#include "sim/sim_instrument.h"
#include "sim/sim_wire.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using net_test::free_port;
using net_test::HeldPort;
using net_test::UdpPeer;
using std::chrono::milliseconds;
using test_util::eventually;
using test_util::kWait;
using test_util::LogCapture;

constexpr uint16_t kClassStation = DEV_CLASS_INSTRUMENT;

uint32_t ip_be(const char *text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

std::string ip_text(uint32_t be)
{
    char buf[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = be;
    return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

// A forged instrument answer: name field, class little-endian, cut to len bytes.
Bytes answer(const std::string &name, uint16_t cls, size_t len = SOCK_BC_REPLY_SIZE)
{
    Bytes b(SOCK_BC_REPLY_SIZE, 0);
    std::memcpy(b.data(), name.data(), std::min(name.size(), size_t{SOCK_BC_NAME_SIZE}));
    b[32] = static_cast<uint8_t>(cls);
    b[33] = static_cast<uint8_t>(cls >> 8);
    b.resize(len);
    return b;
}

class SockBc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clog_set_dir(::testing::TempDir().c_str());
        cutils_init(0);
        clog_add_sink("capture", &LogCapture::write, nullptr);
        dev_addr_accept_class(kClassStation);
    }

    void SetUp() override
    {
        inject_loopback();
        m_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::vector<uint16_t> udp = net_test::free_ports(2, SOCK_DGRAM);
        m_bc_port = udp[0];
        m_reply_port = udp[1];
    }
    void TearDown() override
    {
        if (m_started) {
            thread_stop(("sock_bc_tx(" + m_name + ")").c_str());
            thread_stop(("sock_bc_resp(" + m_name + ")").c_str());
        }
        thread_stop(("sock_bc_rx(" + m_name + ")").c_str());
        plat_netif_inject(nullptr, -1);
    }

    static void inject_loopback()
    {
        PlatNetif lo;
        ASSERT_TRUE(plat_netif_make(&lo, "lo", "Loopback", "127.0.0.1", "255.0.0.0"));
        plat_netif_inject(&lo, 1);
    }
    void start(uint16_t dev_port)
    {
        ASSERT_EQ(socket_bc_tx_start(m_name.c_str(), m_bc_port, m_reply_port, dev_port), 0);
        m_started = true;
    }
    // Names fit the 32-byte name field of an answer.
    static std::string unique(const char *base)
    {
        static int n = 0;
        return "bc" + std::to_string(++n) + "-" + base;
    }

    static bool connected(dev_addr_dev *dev) { return dev != nullptr && dev_addr_is_connected_by(dev, DEV_ADDR_TYPE_ETHERNET); }
    static dev_addr_dev *wait_dev(const std::string &name)
    {
        dev_addr_dev *dev = nullptr;
        eventually([&] { return (dev = dev_addr_find_dev_own(name.c_str())) != nullptr; });
        return dev;
    }
    // The ETHERNET address of dev at ip and port, null when it has none.
    static dev_addr_item *addr_at(dev_addr_dev *dev, const char *ip, uint16_t port)
    {
        CObj *v = sock_addr_new_text(ip, port, SOCK_MODE_CLIENT);
        dev_addr_item *item = dev_addr_find(dev, DEV_ADDR_TYPE_ETHERNET, v);
        cobj_free(v);
        return item;
    }
    // The station is found under its name and class, connected to its TCP side at 127.0.0.1.
    static void expect_found_and_connected(sim::Instrument &st, dev_addr_dev **out)
    {
        dev_addr_dev *dev = wait_dev(st.name());
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev_addr_get_class(dev), kClassStation);
        ASSERT_TRUE(eventually([&] { return connected(dev); }));
        ASSERT_TRUE(st.wait_open(1, kWait));
        EXPECT_NE(addr_at(dev, "127.0.0.1", st.port()), nullptr);
        *out = dev;
    }
    // A request frame through the device's best address; the station that records it is the one
    // the device really talks to.
    static int send_probe(dev_addr_dev *dev, uint16_t index)
    {
        sim::Frame f;
        f.code = 70;
        f.index = index;
        Bytes raw = sim::frame_encode(f);
        return dev_addr_send(dev, raw.data(), static_cast<uint32_t>(raw.size()));
    }

    std::string m_name;
    uint16_t m_bc_port = 0;
    uint16_t m_reply_port = 0;
    bool m_started = false;
};

TEST(SockBcAddr, DirectedBroadcastTable)
{
    struct Row {
        const char *addr;
        const char *mask;
        const char *bc;
    } rows[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.255"},
        {"10.1.2.3", "255.0.0.0", "10.255.255.255"},
        {"172.16.5.4", "255.255.240.0", "172.16.15.255"},
        {"192.168.7.130", "255.255.255.128", "192.168.7.255"},
        {"192.168.7.20", "255.255.255.128", "192.168.7.127"},
        {"127.0.0.1", "255.0.0.0", "127.255.255.255"},
        {"192.168.1.10", "255.255.255.255", "192.168.1.10"},
        {"0.0.0.0", "0.0.0.0", "255.255.255.255"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ip_text(sock_bc_addr(ip_be(r.addr), ip_be(r.mask))), r.bc) << r.addr << "/" << r.mask;
}

TEST(SockBcAddr, AnswerParsingTable)
{
    const std::string n32(32, 'Z');
    struct Row {
        const char *what;
        Bytes bytes;
        bool ok;
        std::string name;
        uint16_t cls;
    } rows[] = {
        {"whole answer", answer("st01", 13), true, "st01", 13},
        {"class little-endian", answer("st01", 0x0D00), true, "st01", 0x0D00},
        {"without the spare bytes", answer("st02", 13, 34), true, "st02", 13},
        {"name filling its field", answer(n32, 13), true, n32, 13},
        {"empty name", answer("", 13), true, "Undefined", 13},
        {"class cut off", answer("st03", 13, 33), false, "", 0},
        {"20 bytes", answer("st04", 13, 20), false, "", 0},
        {"empty datagram", Bytes(), false, "", 0},
    };
    for (const Row &r : rows) {
        char name[SOCK_BC_NAME_SIZE + 1] = "untouched";
        uint16_t cls = 0xFFFF;
        ASSERT_EQ(sock_bc_parse_reply(r.bytes.data(), r.bytes.size(), name, &cls), r.ok) << r.what;
        EXPECT_EQ(name, r.ok ? r.name : std::string("untouched")) << r.what;
        EXPECT_EQ(cls, r.ok ? r.cls : 0xFFFF) << r.what;
    }
}

TEST(SockBcAddr, AnswerRecordReadsBack)
{
    const std::string n32(32, 'Q');
    struct Row {
        std::string name;
        uint16_t cls;
        std::string read_as;
    } rows[] = {{"st01", 13, "st01"}, {"", 13, "Undefined"}, {"x", 0x0D0E, "x"}, {n32 + "cut", 14, n32}};
    for (const Row &r : rows) {
        uint8_t rec[SOCK_BC_REPLY_SIZE + 1];
        rec[SOCK_BC_REPLY_SIZE] = 0xEE;
        sock_bc_build_reply(r.name.c_str(), r.cls, rec);
        EXPECT_EQ(rec[SOCK_BC_REPLY_SIZE], 0xEE) << "36 bytes, no more";
        EXPECT_EQ(rec[34] | rec[35], 0) << "spare bytes";
        char name[SOCK_BC_NAME_SIZE + 1];
        uint16_t cls = 0;
        ASSERT_TRUE(sock_bc_parse_reply(rec, SOCK_BC_REPLY_SIZE, name, &cls));
        EXPECT_EQ(name, r.read_as);
        EXPECT_EQ(cls, r.cls);
    }
}

// The sender as a station sees it: which addresses it queries, with what, in which order.
TEST_F(SockBc, QueriesEachAdapterButBluetooth)
{
    // Order matters: loopback delivers during the send, so once the broadcast of the last adapter is
    // here, the datagrams for the adapters listed before it are here too, or were never sent.
    PlatNetif list[3];
    ASSERT_TRUE(plat_netif_make(&list[0], "bnep0", "Bluetooth Device (Personal Area Network)", "127.0.0.2", "255.255.255.255"));
    ASSERT_TRUE(plat_netif_make(&list[1], "eth1", "eth1", "127.0.0.3", "255.255.255.255"));
    ASSERT_TRUE(plat_netif_make(&list[2], "lo", "Loopback", "127.0.0.1", "255.0.0.0"));
    plat_netif_inject(list, 3);

    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(rx, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    timeval tv{5, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_bc_port);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    start(free_port(SOCK_STREAM));
    std::vector<std::string> dests;
    // Bounded in time and count: queries to a wrong address keep coming every period and would
    // otherwise keep this loop going for ever.
    const auto until = std::chrono::steady_clock::now() + test_util::kWait;
    while ((dests.empty() || dests.back() != "127.255.255.255") && dests.size() < 16 &&
           std::chrono::steady_clock::now() < until) {
        uint8_t buf[64];
        char ctl[256];
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = ctl;
        msg.msg_controllen = sizeof ctl;
        ssize_t n = recvmsg(rx, &msg, 0);
        ASSERT_EQ(n, 0) << "queries are empty datagrams";
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                dests.push_back(ip_text(reinterpret_cast<in_pktinfo *>(CMSG_DATA(c))->ipi_addr.s_addr));
        }
    }
    close(rx);
    EXPECT_EQ(dests, (std::vector<std::string>{"127.0.0.3", "127.255.255.255"}));

    CString *out = cstring_new();
    thread_cli_show(nullptr, out);
    std::string listing = cstring_data(out);
    cstring_free(out);
    size_t resp = listing.find("sock_bc_resp(" + m_name + ")");
    size_t tx = listing.find("sock_bc_tx(" + m_name + ")");
    ASSERT_NE(resp, std::string::npos);
    ASSERT_NE(tx, std::string::npos);
    EXPECT_LT(resp, tx) << "the receiver starts first";
}

TEST_F(SockBc, StationDiscoveredAndConnected)
{
    sim::Instrument st(unique("st"));
    ASSERT_EQ(st.start(), 0);
    ASSERT_EQ(st.start_discovery(m_bc_port, m_reply_port), 0);
    start(st.port());

    dev_addr_dev *dev = nullptr;
    ASSERT_NO_FATAL_FAILURE(expect_found_and_connected(st, &dev));

    ASSERT_GT(send_probe(dev, 1), 0);
    ASSERT_TRUE(st.wait_requests(1, kWait));
    EXPECT_EQ(st.snapshot().requests[0].frame.index, 1);
    EXPECT_GE(LogCapture::get().count("Socket port: " + std::to_string(m_bc_port) + "  " + std::to_string(m_reply_port) +
                                      " " + std::to_string(st.port())),
              1u);

    // Later answers leave the connection alone: still the one the station accepted.
    const size_t queries = st.snapshot().stats.udp_queries;
    ASSERT_TRUE(st.wait_until([&](const sim::Record &r) { return r.stats.udp_queries > queries + 1; }, kWait));
    EXPECT_EQ(st.snapshot().stats.accepted, 1u);
}

TEST_F(SockBc, DiscoveredNameThatIsARelayAliasGetsItsOwnEntry)
{
    // The cloud relay lists a station of that very name: its LAN address must not join the relay's
    // entry, re-class it or take over the relay's traffic.
    sim::Instrument st(unique("st"));
    const std::string relay_name = unique("relay:55660");
    dev_addr_dev *relay = dev_addr_mgr_add(relay_name.c_str(), DEV_CLASS_BY_IP);
    ASSERT_NE(relay, nullptr);
    dev_addr_alias_add(relay, st.name().c_str());
    ASSERT_EQ(st.start(), 0);
    ASSERT_EQ(st.start_discovery(m_bc_port, m_reply_port), 0);
    start(st.port());

    dev_addr_dev *dev = wait_dev(st.name());
    ASSERT_NE(dev, nullptr);
    EXPECT_NE(dev, relay);
    EXPECT_STREQ(dev_addr_dev_name(dev), st.name().c_str());
    ASSERT_TRUE(eventually([&] { return connected(dev); }));
    EXPECT_EQ(dev_addr_get(relay, DEV_ADDR_TYPE_ETHERNET), nullptr);
    EXPECT_EQ(dev_addr_get_class(relay), DEV_CLASS_BY_IP);
    // Routing by the name still goes through the relay, as long as it lists the station.
    EXPECT_EQ(dev_addr_find_dev(st.name().c_str()), relay);
}

TEST_F(SockBc, DroppedConnectionReconnectedByNextAnswer)
{
    sim::Instrument st(unique("st"));
    ASSERT_EQ(st.start(), 0);
    ASSERT_EQ(st.start_discovery(m_bc_port, m_reply_port), 0);
    start(st.port());
    dev_addr_dev *dev = wait_dev(st.name());
    ASSERT_TRUE(eventually([&] { return connected(dev); }));
    ASSERT_TRUE(st.wait_open(1, kWait));

    st.close_connections();
    ASSERT_TRUE(eventually([&] { return !connected(dev); })) << "the close was not noticed";
    ASSERT_TRUE(st.wait_until([](const sim::Record &r) { return r.stats.accepted == 2 && r.stats.open == 1; }, kWait));
    ASSERT_TRUE(eventually([&] { return connected(dev); }));
    ASSERT_GT(send_probe(dev, 2), 0);
    ASSERT_TRUE(st.wait_requests(1, kWait));
}

TEST_F(SockBc, MovedInstrumentReachedAtItsNewAddress)
{
    // The instrument first answered from 127.0.0.1 (a forged answer: this station does not answer
    // queries, so it stays connected but silent)...
    const std::string name = unique("st");
    sim::Instrument old_card(name);
    ASSERT_EQ(old_card.start(), 0);
    const uint16_t port = old_card.port();
    start(port);
    UdpPeer first("127.0.0.1");
    dev_addr_dev *dev = nullptr;
    ASSERT_TRUE(eventually([&] {
        first.send(answer(name, kClassStation), m_reply_port);  // until the receiver is bound
        return connected(dev = dev_addr_find_dev_own(name.c_str()));
    }));
    ASSERT_TRUE(old_card.wait_open(1, kWait));

    // ... then it answers from 127.0.0.2, at the same device port.
    sim::Instrument new_card(name);
    new_card.set_host("127.0.0.2");
    ASSERT_EQ(new_card.start(port), 0);
    ASSERT_EQ(new_card.start_discovery(m_bc_port, m_reply_port), 0);
    ASSERT_TRUE(new_card.wait_open(1, kWait));
    ASSERT_TRUE(eventually([&] { return dev_addr_item_connected(addr_at(dev, "127.0.0.2", port)); }));
    EXPECT_TRUE(dev_addr_item_connected(addr_at(dev, "127.0.0.1", port)));
    EXPECT_GE(LogCapture::get().count("device " + name + " answered discovery from a further address 127.0.0.2"), 1u);

    EXPECT_EQ(dev_addr_best_addr(dev), addr_at(dev, "127.0.0.2", port));
    ASSERT_GT(send_probe(dev, 3), 0);
    ASSERT_TRUE(new_card.wait_requests(1, kWait));
    EXPECT_TRUE(old_card.snapshot().requests.empty());
}

// Forged answers: what is ignored, what is kept, and nothing of one datagram leaking into the next.
TEST_F(SockBc, AnswersIgnoredAndKept)
{
    const uint16_t closed_port = free_port(SOCK_STREAM);  // connects are refused at once
    start(closed_port);
    UdpPeer a("127.0.0.1");
    UdpPeer b("127.0.0.2");
    const std::string ready = unique("ready");
    ASSERT_TRUE(eventually([&] {
        a.send(answer(ready, kClassStation), m_reply_port);
        return dev_addr_find_dev_own(ready.c_str()) != nullptr;
    }));

    std::string n32 = unique("long-name-");
    n32.resize(SOCK_BC_NAME_SIZE, 'x');
    const std::string cls12 = unique("cls12"), cls40 = unique("cls40"), cls_hi = unique("cls-hi");
    const std::string short20 = unique("s20"), s34 = unique("s34"), barrier = unique("barrier");
    // The 36-byte answer leaves a class of 13 at bytes 32-33 for a reader that keeps its buffer.
    a.send(answer(n32, kClassStation), m_reply_port);
    a.send(answer(short20, kClassStation, 20), m_reply_port);
    a.send(answer(s34, kClassStation, 34), m_reply_port);
    a.send(answer(cls12, 12), m_reply_port);
    a.send(answer(cls40, 40), m_reply_port);
    a.send(answer(cls_hi, 0x0D00 | kClassStation), m_reply_port);
    a.send(answer("", kClassStation), m_reply_port);
    b.send(answer("", kClassStation), m_reply_port);
    b.send(answer(barrier, kClassStation), m_reply_port);
    ASSERT_NE(wait_dev(barrier), nullptr);

    EXPECT_NE(dev_addr_find_dev_own(n32.c_str()), nullptr);
    EXPECT_NE(dev_addr_find_dev_own(s34.c_str()), nullptr);
    for (const std::string &n : {short20, cls12, cls40, cls_hi})
        EXPECT_EQ(dev_addr_find_dev_own(n.c_str()), nullptr) << n;
    CList *all = dev_addr_list_all();
    for (CListNode *n = all->head; n != nullptr; n = n->next) {
        std::string s = cobj_str_get(n->item);
        EXPECT_TRUE(s.rfind(short20, 0) != 0) << "a name grown from stale bytes: " << s;
    }
    dev_addr_list_free(all);

    // Nameless answers from two hosts: one device, one address per host.
    dev_addr_dev *undef = dev_addr_find_dev_own("Undefined");
    ASSERT_NE(undef, nullptr);
    EXPECT_NE(addr_at(undef, "127.0.0.1", closed_port), nullptr);
    EXPECT_NE(addr_at(undef, "127.0.0.2", closed_port), nullptr);
    EXPECT_GE(LogCapture::get().count("connect to remote failed!"), 1u);
}

// The instrument's own side of discovery, answering the centre's sender: the station is found and
// connected over TCP (the simulated station stands for its TCP side only).
TEST_F(SockBc, InstrumentSideAnswersTheCentresQueries)
{
    sim::Instrument st(unique("st"));
    ASSERT_EQ(st.start(), 0);
    ASSERT_EQ(socket_bc_rx_start(m_name.c_str(), m_bc_port, m_reply_port, st.name().c_str(), kClassStation), 0);
    start(st.port());

    dev_addr_dev *dev = nullptr;
    ASSERT_NO_FATAL_FAILURE(expect_found_and_connected(st, &dev));
    EXPECT_EQ(st.snapshot().stats.udp_queries, 0u) << "the answers came from the instrument side under test";
    EXPECT_NE(test_util::cli_output("thread").find("sock_bc_rx(" + m_name + ")"), std::string::npos);
}

TEST_F(SockBc, InstrumentSideReportsABusyListenPort)
{
    HeldPort held;
    ASSERT_EQ(socket_bc_rx_start(m_name.c_str(), held.port(), m_reply_port, "st", kClassStation), 0);
    EXPECT_TRUE(eventually([&] { return LogCapture::get().count("Bind port:" + std::to_string(held.port()) + " failed:") >= 1; }));
    // The thread ended with its code: no longer listed.
    EXPECT_TRUE(eventually([&] { return test_util::cli_output("thread").find("sock_bc_rx(" + m_name + ")") == std::string::npos; }));
}

TEST_F(SockBc, ReceiverReportsABusyReplyPort)
{
    // A held port: the receiver's bind fails and only that thread ends.
    HeldPort held;
    m_reply_port = held.port();
    start(free_port(SOCK_STREAM));
    EXPECT_TRUE(eventually([&] { return LogCapture::get().count("Bind port:" + std::to_string(m_reply_port) + " failed:") >= 1; }));
}

} // namespace
