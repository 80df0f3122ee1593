// TCP transport end to end: the whole library started by cutils_init, simulated stations on
// loopback, requests through the command layer and the frames the stations record.
#include "link/sock.h"

#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/tlv.h"
#include "platform/plat_sock.h"
#include "sim/sim_instrument.h"
#include "test_util.h"
#include "link/udp_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using std::chrono::milliseconds;

namespace {

using test_util::eventually;
using test_util::kWait;
using test_util::LogCapture;

constexpr uint8_t kCodeEcho = 70;    // the station answers with an empty reply
constexpr uint8_t kCodeSilent = 71;  // the station never answers
constexpr uint8_t kCodeBig = 72;     // the station answers with a large byte parameter
constexpr uint8_t kTagSeq = 1;
constexpr uint8_t kTagData = 2;
constexpr uint8_t kTagWho = 3;

// What came back for our requests: responses and time-outs by (device, code, index).
struct Outcome {
    bool timed_out = false;
    std::vector<uint8_t> data;
};
struct Replies {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::tuple<dev_addr_dev *, uint8_t, uint16_t>, Outcome> got;
    static Replies &get()
    {
        static Replies r;
        return r;
    }
    void put(const cmd_t *c, bool timed_out)
    {
        Outcome o;
        o.timed_out = timed_out;
        if (!timed_out) {
            const uint8_t *p = nullptr;
            uint32_t n = cmd_get_bytes_ref(c, kTagData, &p);
            o.data.assign(p, p + n);
        }
        std::lock_guard<std::mutex> g(m);
        got[{c->dev, cmd_get_code(c), cmd_get_idx(c)}] = std::move(o);
        cv.notify_all();
    }
    bool wait(dev_addr_dev *d, uint8_t code, uint16_t idx, Outcome *out, milliseconds limit = kWait)
    {
        std::unique_lock<std::mutex> g(m);
        auto key = std::make_tuple(d, code, idx);
        if (!cv.wait_for(g, limit, [&] { return got.count(key) != 0; }))
            return false;
        if (out != nullptr)
            *out = got[key];
        return true;
    }
};
int on_resp(cmd_t *resp)
{
    Replies::get().put(resp, false);
    return 0;
}
void on_timeout(cmd_t *req) { Replies::get().put(req, true); }

// Counted per device: a station of an earlier test that closes late must not count for this one.
std::mutex g_changes_m;
std::map<dev_addr_dev *, int> g_changes;
void on_change(dev_addr_dev *dev)
{
    std::lock_guard<std::mutex> g(g_changes_m);
    ++g_changes[dev];
}
int changes_of(dev_addr_dev *dev)
{
    std::lock_guard<std::mutex> g(g_changes_m);
    auto it = g_changes.find(dev);
    return it == g_changes.end() ? 0 : it->second;
}

class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        cutils_init(0);
        clog_add_sink("capture", &LogCapture::write, nullptr);
        for (uint8_t code : {kCodeEcho, kCodeSilent, kCodeBig})
            cmd_routine_regist_resp(code, on_resp, on_timeout);
        dev_addr_set_change_cb(on_change);
    }
    void TearDown() override { cutils_deinit(); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// One simulated station and the centre's device for it.
struct Station {
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;
    dev_addr_item *item = nullptr;

    explicit Station(const std::string &name) : inst(name)
    {
        EXPECT_EQ(inst.start(), 0);
        inst.set_handler(kCodeSilent, [](const sim::Request &, sim::Reply &r) { r.action = sim::Reply::Action::Drop; });
        dev = dev_addr_mgr_add_own(name.c_str(), DEV_CLASS_INSTRUMENT);
    }
    // As discovery does for every reply: find or add the address and connect it when needed.
    bool connect()
    {
        CObj *v = sock_addr_new_text("127.0.0.1", inst.port(), SOCK_MODE_CLIENT);
        item = dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, v, true);
        cobj_free(v);
        return dev_addr_item_connected(item);
    }
    uint16_t request(uint8_t code, uint32_t timeout_ms, const std::vector<uint8_t> &data = {})
    {
        cmd_t *c = cmd_new(dev, code, dev_addr_next_cmd_idx(dev), timeout_ms);
        if (!data.empty())
            cmd_set_bytes(c, kTagData, data.data(), uint32_t(data.size()));
        uint16_t idx = cmd_get_idx(c);
        EXPECT_EQ(cmd_send_req(c), 0) << "code " << int(code);
        return idx;
    }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

// The first half of a reply carrying n bytes: a reader fed with it is left inside a frame.
std::vector<uint8_t> half_reply(uint16_t index, size_t n)
{
    sim::Frame f;
    f.response = true;
    f.code = kCodeEcho;
    f.index = index;
    f.params.push_back(sim::Tlv::raw(kTagData, pattern(n, uint8_t(index))));
    std::vector<uint8_t> bytes = sim::frame_encode(f);
    bytes.resize(bytes.size() / 2);
    return bytes;
}

TEST(SockAddr, EqualityFollowsFamilyAddressModeAndClientPort)
{
    struct Row {
        const char *ip_a;
        uint16_t port_a;
        uint8_t mode_a;
        const char *ip_b;
        uint16_t port_b;
        uint8_t mode_b;
        bool equal;
    } rows[] = {
        {"10.0.0.5", 55657, 1, "10.0.0.5", 55657, 1, true},
        {"10.0.0.5", 55657, 1, "10.0.0.5", 55658, 1, false},
        {"10.0.0.5", 40001, 0, "10.0.0.5", 40002, 0, true},  // accepted: any source port
        {"10.0.0.5", 55657, 1, "10.0.0.6", 55657, 1, false},
        {"10.0.0.5", 55657, 1, "10.0.0.5", 55657, 0, false},
    };
    for (const Row &r : rows) {
        CObj *a = sock_addr_new_text(r.ip_a, r.port_a, r.mode_a);
        CObj *b = sock_addr_new_text(r.ip_b, r.port_b, r.mode_b);
        EXPECT_EQ(cobj_equal(a, b), r.equal) << r.ip_b << ":" << r.port_b << " mode " << int(r.mode_b);
        CObj *d = cobj_dup(a);
        EXPECT_TRUE(cobj_equal(a, d));
        EXPECT_EQ(sock_addr_get(d)->sock.load(), -1);
        cobj_free(a);
        cobj_free(b);
        cobj_free(d);
    }
    EXPECT_EQ(sock_addr_new_text("10.0.0", 1, 1), nullptr);
    CObj *v = sock_addr_new_text("192.168.1.20", 55657, 1);
    char ip[SOCK_IP_TEXT_SIZE];
    EXPECT_STREQ(sock_addr_ip_text(sock_addr_get(v), ip), "192.168.1.20");
    EXPECT_EQ(sock_addr_port(sock_addr_get(v)), 55657);
    cobj_free(v);
}

TEST(Sock, RefusedConnectLeavesTheAddressDownAndSendingGives900)
{
    uint16_t dead_port;
    {
        sim::Instrument gone("gone");
        ASSERT_EQ(gone.start(), 0);
        dead_port = gone.port();
    }
    dev_addr_dev *dev = dev_addr_mgr_add_own("st_refused", DEV_CLASS_INSTRUMENT);
    CObj *v = sock_addr_new_text("127.0.0.1", dead_port, SOCK_MODE_CLIENT);
    size_t before = LogCapture::get().count("connect to remote failed!Addr:127.0.0.1:" + std::to_string(dead_port));
    dev_addr_item *item = dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, v, true);
    EXPECT_FALSE(dev_addr_item_connected(item));
    EXPECT_FALSE(dev_addr_is_online(dev, nullptr));
    // Discovery asks again with its next reply: each attempt is told once.
    EXPECT_TRUE(dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, v, true) == item);
    cobj_free(v);
    EXPECT_EQ(LogCapture::get().count("connect to remote failed!Addr:127.0.0.1:" + std::to_string(dead_port)),
              before + 2);

    cmd_t *c = cmd_new(dev, kCodeEcho, dev_addr_next_cmd_idx(dev), 0);
    EXPECT_EQ(cmd_send(c), CMD_ERR_NO_ADDR);
    cmd_free(c);
    // A request that cannot be sent ends at once, without a time-out later.
    EXPECT_EQ(cmd_send_req(cmd_new(dev, kCodeEcho, dev_addr_next_cmd_idx(dev), 1000)), CMD_ERR_NO_ADDR);
}

TEST(Sock, RequestAndReplyRoundTripBothWaysWithLargeBodies)
{
    Station st("st_big");
    ASSERT_TRUE(st.connect());
    EXPECT_EQ(dev_addr_max_data_len(st.dev), int(SOCK_MAX_DATA_LEN));

    // 60 kB towards the station: queued in pieces of the write allowance, recorded whole.
    std::vector<uint8_t> out = pattern(60000, 3);
    uint16_t idx = st.request(kCodeEcho, 30000, out);
    ASSERT_TRUE(st.inst.wait_requests(1, kWait));
    sim::Record rec = st.inst.snapshot();
    ASSERT_EQ(rec.requests.size(), 1u);
    const sim::Tlv *got = rec.requests[0].frame.find(kTagData);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->value, out);
    EXPECT_EQ(rec.stats.bad_head + rec.stats.bad_body + rec.stats.bad_start, 0u);
    Outcome o;
    ASSERT_TRUE(Replies::get().wait(st.dev, kCodeEcho, idx, &o));
    EXPECT_FALSE(o.timed_out);

    // 60 kB back, delivered by the station in small pieces with gaps: the reader reassembles it.
    std::vector<uint8_t> back = pattern(60000, 99);
    st.inst.set_handler(kCodeBig, [&](const sim::Request &, sim::Reply &r) { r.params.push_back(sim::Tlv::raw(kTagData, back)); });
    sim::Faults f;
    f.split = 7000;
    f.split_gap_ms = 2;
    st.inst.set_faults(f);
    idx = st.request(kCodeBig, 30000);
    ASSERT_TRUE(Replies::get().wait(st.dev, kCodeBig, idx, &o));
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.data, back);
}

TEST(Sock, TwoThreadsSendingToOneStationDeliverWholeUnmixedFrames)
{
    Station st("st_mix");
    ASSERT_TRUE(st.connect());
    constexpr int kPerThread = 300;
    auto sender = [&](uint8_t who) {
        for (int i = 0; i < kPerThread; ++i) {
            cmd_t *c = cmd_new(st.dev, kCodeSilent, dev_addr_next_cmd_idx(st.dev), 0);
            cmd_set_u8(c, kTagWho, who);
            cmd_set_u32(c, kTagSeq, uint32_t(i));
            // Sizes vary so that frames straddle the transport's write pieces differently.
            std::vector<uint8_t> body(size_t(1 + (i * 997) % 9000), who);
            cmd_set_bytes(c, kTagData, body.data(), uint32_t(body.size()));
            EXPECT_EQ(cmd_send_req(c), 0);
        }
    };
    std::thread a(sender, uint8_t(0xA1)), b(sender, uint8_t(0xB2));
    a.join();
    b.join();
    ASSERT_TRUE(st.inst.wait_requests(2 * kPerThread, kWait));
    sim::Record rec = st.inst.snapshot();
    EXPECT_EQ(rec.stats.bad_head + rec.stats.bad_body + rec.stats.bad_start + rec.stats.bad_params, 0u);
    std::map<uint8_t, uint32_t> next_seq;
    for (const sim::Request &r : rec.requests) {
        const sim::Tlv *who = r.frame.find(kTagWho), *seq = r.frame.find(kTagSeq), *data = r.frame.find(kTagData);
        ASSERT_TRUE(who && seq && data);
        uint8_t w = who->as_u8();
        EXPECT_EQ(seq->as_u32(), next_seq[w]++) << "thread " << int(w);
        EXPECT_EQ(data->value, std::vector<uint8_t>(data->value.size(), w));
    }
    EXPECT_EQ(next_seq[0xA1], uint32_t(kPerThread));
    EXPECT_EQ(next_seq[0xB2], uint32_t(kPerThread));
}

TEST(Sock, PeerCloseDisconnectsExpiresPendingAndReconnectWorks)
{
    Station st("st_close");
    ASSERT_TRUE(st.connect());
    const int changes_before = changes_of(st.dev);
    // Waits far longer than the test: only the lost connection can end it.
    uint16_t idx = st.request(kCodeSilent, 600000);
    ASSERT_TRUE(st.inst.wait_requests(1, kWait));

    const std::string closed = "Connection(dev:st_close type:ETHERNET) closed.";
    const size_t closed_before = LogCapture::get().count(closed);
    st.inst.close_connections();
    ASSERT_TRUE(eventually([&] { return LogCapture::get().count(closed) == closed_before + 1; }));
    EXPECT_TRUE(eventually([&] { return !dev_addr_is_online(st.dev, nullptr); }));
    EXPECT_TRUE(eventually([&] { return changes_of(st.dev) == changes_before + 1; }));
    Outcome o;
    ASSERT_TRUE(Replies::get().wait(st.dev, kCodeSilent, idx, &o));
    EXPECT_TRUE(o.timed_out);

    // The next discovery reply reconnects the same address.
    ASSERT_TRUE(st.connect());
    EXPECT_TRUE(st.inst.wait_open(1, kWait));
    idx = st.request(kCodeEcho, 30000);
    ASSERT_TRUE(Replies::get().wait(st.dev, kCodeEcho, idx, &o));
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(st.inst.snapshot().stats.accepted, 2u);
}

// The station is connected again as soon as its close is told, mostly well before the next tick of
// the time-outs: the request its connection took ends all the same, long before its own time.
TEST(Sock, RequestLostWithTheConnectionEndsThoughTheStationIsConnectedAgainAtOnce)
{
    Station st("st_again");
    ASSERT_TRUE(st.connect());
    const uint16_t idx = st.request(kCodeSilent, 600000);
    ASSERT_TRUE(st.inst.wait_requests(1, kWait));
    const int changes = changes_of(st.dev);
    st.inst.close_connections();
    ASSERT_TRUE(eventually([&] { return changes_of(st.dev) == changes + 1; }));
    ASSERT_TRUE(st.connect());
    Outcome o;
    ASSERT_TRUE(Replies::get().wait(st.dev, kCodeSilent, idx, &o, milliseconds(5000)));
    EXPECT_TRUE(o.timed_out);

    // One sent over the new connection is not ended by the old loss: three ticks pass without it.
    const uint16_t later = st.request(kCodeSilent, 600000);
    EXPECT_FALSE(Replies::get().wait(st.dev, kCodeSilent, later, nullptr, milliseconds(3 * CMD_OT_TICK_MS)));
}

TEST(Sock, ReconnectDropsAPartialFrameOfTheOldStream)
{
    Station st("st_partial");
    ASSERT_TRUE(st.connect());
    ASSERT_TRUE(st.inst.wait_open(1, kWait));  // the station writes only to connections it accepted
    // Half a reply, then the station goes away: the reader is left inside a frame.
    st.inst.send_raw(half_reply(0x4242, 200));
    ASSERT_TRUE(eventually([&] {
        sem_down(st.item->recv_lock);
        bool inside = st.item->rs.state != CMD_RECV_HUNT;
        sem_up(st.item->recv_lock);
        return inside;
    }));
    st.inst.close_connections();
    ASSERT_TRUE(eventually([&] { return !dev_addr_is_online(st.dev, nullptr); }));

    ASSERT_TRUE(st.connect());
    uint16_t idx = st.request(kCodeEcho, 30000);
    Outcome o;
    ASSERT_TRUE(Replies::get().wait(st.dev, kCodeEcho, idx, &o));
    EXPECT_FALSE(o.timed_out);
}

TEST(Sock, RemoteConsoleRunsOverTheConnection)
{
    Station st("st_sh");
    ASSERT_TRUE(st.connect());
    CString *out = cstring_new();
    cli_exec("sh st_sh ls -l", out);
    EXPECT_STREQ(cstring_data(out), "ls -l ");
    cstring_free(out);
}

TEST(Sock, RelayConnectionByAddressAndLogOnAgain)
{
    Station st("relay");
    std::string name = "127.0.0.1:" + std::to_string(st.inst.port());
    dev_addr_dev *dev = socket_connect_dev("127.0.0.1", st.inst.port(), name.c_str());
    ASSERT_NE(dev, nullptr);
    const int changes_before = changes_of(dev);
    EXPECT_EQ(dev_addr_get_class(dev), DEV_CLASS_BY_IP);
    EXPECT_TRUE(dev_addr_is_online(dev, nullptr));
    st.dev = dev;
    uint16_t idx = st.request(kCodeEcho, 30000);
    ASSERT_TRUE(Replies::get().wait(dev, kCodeEcho, idx, nullptr));

    const std::string closed = "Connection(dev:" + name + " type:ETHERNET) closed.";
    const size_t closed_before = LogCapture::get().count(closed);
    st.inst.close_connections();
    ASSERT_TRUE(eventually([&] { return !dev_addr_is_online(dev, nullptr); }));
    EXPECT_TRUE(eventually([&] { return LogCapture::get().count(closed) == closed_before + 1; }));
    EXPECT_EQ(changes_of(dev), changes_before);  // the relay's close is not reported as a station change

    // Logging on again lands the new connection on the same device and address.
    EXPECT_EQ(socket_connect_dev("127.0.0.1", st.inst.port(), name.c_str()), dev);
    EXPECT_TRUE(dev_addr_is_online(dev, nullptr));
    idx = st.request(kCodeEcho, 30000);
    ASSERT_TRUE(Replies::get().wait(dev, kCodeEcho, idx, nullptr));

    st.inst.stop();
    EXPECT_EQ(socket_connect_dev("127.0.0.1", st.inst.port(), name.c_str()), nullptr);
    EXPECT_EQ(socket_connect_dev("not an address", 1, "x"), nullptr);
}

// A peer that accepts one connection and reads nothing, or reads at a steady pace (pace_bytes every
// pace_ms): the centre's queue fills to its high-water mark. It can write to the centre and close.
class RawPeer {
public:
    explicit RawPeer(size_t pace_bytes = 0, int pace_ms = 0) : m_pace_bytes(pace_bytes), m_pace_ms(pace_ms)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        listen(m_listen, 4);
        socklen_t len = sizeof(a);
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            int fd = accept(m_listen, nullptr, nullptr);
            {
                std::lock_guard<std::mutex> g(m_m);
                m_conn = fd;
            }
            m_cv.notify_all();
            if (m_pace_bytes == 0 || fd < 0)
                return;
            std::vector<uint8_t> buf(m_pace_bytes);
            while (!m_stop.load()) {
                if (recv(fd, buf.data(), buf.size(), MSG_DONTWAIT) > 0)
                    m_read += m_pace_bytes;
                std::this_thread::sleep_for(milliseconds(m_pace_ms));
            }
        });
    }
    ~RawPeer()
    {
        close_conn();
        close(m_listen);
    }
    uint16_t port() const { return m_port; }
    size_t bytes_read() const { return m_read.load(); }
    void send_bytes(const std::vector<uint8_t> &bytes)
    {
        int fd = wait_conn();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Ends the peer's direction only: a close with our bytes still unread would reset the
    // connection instead of ending it.
    void finish()
    {
        int fd = wait_conn();
        ASSERT_GE(fd, 0);
        shutdown(fd, SHUT_WR);
    }
    void close_conn()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_conn >= 0) {
            close(m_conn);
            m_conn = -1;
        }
    }

private:
    int wait_conn()
    {
        std::unique_lock<std::mutex> g(m_m);
        m_cv.wait_for(g, kWait, [&] { return m_conn >= 0; });
        return m_conn;
    }

    const size_t m_pace_bytes;
    const int m_pace_ms;
    int m_listen = -1;
    int m_conn = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_read{0};
    std::mutex m_m;
    std::condition_variable m_cv;
    std::thread m_thread;
};

// The centre's device for a raw peer, connected as discovery would connect it.
dev_addr_item *connect_raw(const char *name, const RawPeer &peer, dev_addr_dev **dev)
{
    *dev = dev_addr_mgr_add_own(name, DEV_CLASS_INSTRUMENT);
    CObj *v = sock_addr_new_text("127.0.0.1", peer.port(), SOCK_MODE_CLIENT);
    dev_addr_item *item = dev_addr_add(*dev, DEV_ADDR_TYPE_ETHERNET, v, true);
    cobj_free(v);
    return item;
}

// Sends frames of `body` bytes to dev from a thread until one fails or `frames` went out.
class Flood {
public:
    Flood(dev_addr_dev *dev, size_t body, int frames = -1)
        : m_thread([this, dev, body, frames] {
              std::vector<uint8_t> data(body, 0x5A);
              for (int i = 0; frames < 0 || i < frames; ++i) {
                  cmd_t *c = cmd_new(dev, kCodeSilent, dev_addr_next_cmd_idx(dev), 0);
                  cmd_set_bytes(c, kTagData, data.data(), uint32_t(data.size()));
                  uint16_t r = cmd_send_req(c);
                  if (r != 0) {
                      m_last = r;
                      break;
                  }
                  ++m_sent;
              }
              m_done = true;
          })
    {
    }
    ~Flood() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done.load(); }
    int sent() const { return m_sent.load(); }
    uint16_t last() const { return m_last.load(); }

private:
    std::atomic<int> m_sent{0};
    std::atomic<uint16_t> m_last{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST(Sock, SenderWaitingOnAFullQueueGivesUpWhenThePeerGoes)
{
    RawPeer peer;
    dev_addr_dev *dev = nullptr;
    ASSERT_TRUE(dev_addr_item_connected(connect_raw("st_deaf", peer, &dev)));

    const size_t body = 60000;
    const size_t waits_before = LogCapture::get().count("wait...");
    Flood flood(dev, body);
    // Well past the high-water mark and the kernel's buffers, the sender must be waiting.
    ASSERT_TRUE(eventually([&] { return LogCapture::get().count("wait...") > waits_before; }));
    int stuck = flood.sent();
    peer.close_conn();
    // Well before the stall limit: the wait must notice the closed connection.
    bool ended = eventually([&] { return flood.done(); }, milliseconds(SOCK_SEND_STALL_MS / 2));
    flood.join();
    EXPECT_TRUE(ended);
    EXPECT_GE(size_t(stuck + 1) * body, size_t(SOCK_OUT_HIGH_WATER));  // the wait began past the mark
    EXPECT_TRUE(flood.last() == ERR_CMD_SEND_FAILED || flood.last() == CMD_ERR_NO_ADDR) << flood.last();
    EXPECT_TRUE(eventually([&] { return !dev_addr_is_online(dev, nullptr); }));
}

TEST(Sock, DiscoveryReplyForAConnectedAddressIsNotHeldUpByAWaitingSender)
{
    RawPeer peer;
    dev_addr_dev *dev = nullptr;
    ASSERT_TRUE(dev_addr_item_connected(connect_raw("st_busy", peer, &dev)));
    const size_t waits_before = LogCapture::get().count("wait...");
    Flood flood(dev, 60000);
    ASSERT_TRUE(eventually([&] { return LogCapture::get().count("wait...") > waits_before; }));

    // The sender holds the address's send lock while it waits for room; discovery's receiver, which
    // serves every instrument's reconnection, must not wait with it.
    std::atomic<bool> returned{false};
    std::thread reply([&] {
        CObj *v = sock_addr_new_text("127.0.0.1", peer.port(), SOCK_MODE_CLIENT);
        dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, v, true);
        cobj_free(v);
        returned = true;
    });
    EXPECT_TRUE(eventually([&] { return returned.load(); }, milliseconds(3000)));
    EXPECT_FALSE(flood.done()) << "the sender was still waiting";
    peer.close_conn();
    reply.join();
    flood.join();
}

TEST(Sock, SlowReaderKeepsItsConnectionWhileItTakesBytes)
{
    // Far below the real limit, far above the peer's pauses between reads.
    constexpr uint32_t kStallMs = 300;
    sock_set_send_stall_ms(kStallMs);
    RawPeer peer(2048, 20);
    dev_addr_dev *dev = nullptr;
    dev_addr_item *item = connect_raw("st_slow", peer, &dev);
    ASSERT_TRUE(dev_addr_item_connected(item));
    // A small kernel buffer, so that the wait begins soon after the queue's high-water mark.
    const int sndbuf = 8192;
    setsockopt(sock_addr_get(dev_addr_item_value(item))->sock.load(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    const size_t waits_before = LogCapture::get().count("wait...");
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<int64_t> first_wait_ms{-1};
    std::thread watch([&] {
        if (eventually([&] { return LogCapture::get().count("wait...") > waits_before; }))
            first_wait_ms = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count();
    });
    // The queue's high-water mark and three frames more, each of which takes the peer twice the
    // stall limit to read, in pieces far apart less than the limit.
    constexpr int kFrames = int(SOCK_OUT_HIGH_WATER / 60000) + 4;
    Flood flood(dev, 60000, kFrames);
    flood.join();
    watch.join();
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count();
    sock_set_send_stall_ms(0);
    EXPECT_EQ(flood.last(), 0) << "given up after " << took << " ms";
    EXPECT_EQ(flood.sent(), kFrames);
    ASSERT_GE(first_wait_ms.load(), 0) << "the sender never waited";
    EXPECT_GT(took - first_wait_ms.load(), int64_t(2 * kStallMs)) << "waited too little to show anything";
    EXPECT_TRUE(dev_addr_is_online(dev, nullptr));
    peer.close_conn();
}

TEST(Sock, BytesOfAGivenUpConnectionAreNeverFed)
{
    sock_set_send_stall_ms(300);
    RawPeer peer;
    dev_addr_dev *dev = nullptr;
    dev_addr_item *item = connect_raw("st_given_up", peer, &dev);
    ASSERT_TRUE(dev_addr_item_connected(item));
    Flood flood(dev, 60000);
    flood.join();
    sock_set_send_stall_ms(0);
    ASSERT_EQ(flood.last(), ERR_CMD_SEND_FAILED);
    ASSERT_FALSE(dev_addr_item_connected(item));

    // The peer wakes up: half a reply, then it closes. The close handler runs after the bytes were
    // read, so once it has logged, whatever was going to be fed has been.
    const std::string closed = "Connection(dev:st_given_up type:ETHERNET) closed.";
    const size_t closed_before = LogCapture::get().count(closed);
    peer.send_bytes(half_reply(0x1717, 300));
    peer.finish();
    ASSERT_TRUE(eventually([&] { return LogCapture::get().count(closed) == closed_before + 1; }));
    sem_down(item->recv_lock);
    const uint8_t state = item->rs.state;
    sem_up(item->recv_lock);
    EXPECT_EQ(state, CMD_RECV_HUNT) << "the reader took bytes of a connection it had given up";
}

TEST(Sock, ClosingAndReconnectingDuringHeavySendingIsSafe)
{
    Station st("st_storm");
    ASSERT_TRUE(st.connect());
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0}, failed{0};
    auto blaster = [&](uint8_t who) {
        std::vector<uint8_t> body(20 * 1024, who);
        while (!stop) {
            cmd_t *c = cmd_new(st.dev, kCodeSilent, dev_addr_next_cmd_idx(st.dev), 0);
            cmd_set_bytes(c, kTagData, body.data(), uint32_t(body.size()));
            uint16_t r = cmd_send_req(c);
            if (r == 0)
                ++ok;
            else if (r == CMD_ERR_NO_ADDR || r == ERR_CMD_SEND_FAILED)
                ++failed;
            else
                ADD_FAILURE() << "unexpected send result " << r;
        }
    };
    std::thread t1(blaster, uint8_t(1)), t2(blaster, uint8_t(2)), t3(blaster, uint8_t(3));
    for (int round = 0; round < 8; ++round) {
        int before = ok.load();
        ASSERT_TRUE(eventually([&] { return ok.load() > before + 20; })) << "round " << round;
        st.inst.close_connections();
        eventually([&] { return !dev_addr_is_online(st.dev, nullptr); }, milliseconds(2000));
        st.connect();
    }
    stop = true;
    t1.join();
    t2.join();
    t3.join();

    // Whatever arrived arrived whole, and the station is still reachable afterwards.
    ASSERT_TRUE(eventually([&] { return st.connect(); }));
    sim::Record rec = st.inst.snapshot();
    EXPECT_EQ(rec.stats.bad_head + rec.stats.bad_params, 0u);
    uint16_t idx = st.request(kCodeEcho, 30000);
    ASSERT_TRUE(Replies::get().wait(st.dev, kCodeEcho, idx, nullptr));
}

TEST(SockUtil, MacText)
{
    const uint8_t mac[] = {0x00, 0x1A, 0xFF, 0x0b, 0x7c, 0x90};
    char text[18];
    socket_mac_to_str(mac, 6, text, sizeof(text));
    EXPECT_STREQ(text, "00-1a-ff-0b-7c-90");
    socket_mac_to_str(mac, 1, text, sizeof(text));
    EXPECT_STREQ(text, "00");
    // Too small for n * 3: nothing but an empty text.
    socket_mac_to_str(mac, 6, text, 17);
    EXPECT_STREQ(text, "");
}

TEST(SockUtil, AdapterAddressIsBoundedByTheCallersBuffer)
{
    EXPECT_EQ(socket_get_mac2(1000, nullptr, 0), 0);
    uint8_t mac[8] = {};
    int len = socket_get_mac2(0, mac, sizeof(mac));
    if (len == 0)
        GTEST_SKIP() << "no IPv4 adapter besides loopback with a physical address";
    EXPECT_EQ(len, 6);
    EXPECT_NE(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(6, 0));
    uint8_t small[2] = {0xEE, 0xEE};
    EXPECT_EQ(socket_get_mac2(0, small, sizeof(small)), 0);
    EXPECT_EQ(small[0], 0xEE);
}

// --- facilities the application does not start ----------------------------------------------

uint16_t free_tcp_port() { return net_test::free_port(SOCK_STREAM); }

std::string listen_thread(uint16_t port) { return "sock " + std::to_string(port) + " listen"; }

// Starts st on host and has it call in on port: the centre's device for it once it is online (its
// name in *name), or null.
dev_addr_dev *call_in(sim::Instrument &st, const std::string &host, uint16_t port, std::string *name)
{
    st.set_host(host);
    if (st.start() != 0 || st.connect_out(port) != 0)
        return nullptr;
    *name = host + ":" + std::to_string(st.out_port());
    dev_addr_dev *dev = nullptr;
    const bool online = eventually(
        [&] { return (dev = dev_addr_find_dev_own(name->c_str())) != nullptr && dev_addr_is_online(dev, nullptr); });
    return online ? dev : nullptr;
}

// An instrument that calls the centre: its connection becomes a device of its own, reached by
// requests like any other, and its close is seen.
TEST(SockListen, InstrumentCallingInIsReachedOverItsConnection)
{
    const uint16_t port = free_tcp_port();
    ASSERT_EQ(sock_server_start(port), ERR_OK);
    EXPECT_GE(LogCapture::get().count("start listening for client connections at port " + std::to_string(port) + "..."), 1u);
    EXPECT_NE(test_util::cli_output("thread").find(listen_thread(port)), std::string::npos);

    sim::Instrument st("caller");
    std::string name;
    dev_addr_dev *dev = call_in(st, "127.0.0.7", port, &name);
    ASSERT_NE(dev, nullptr);
    EXPECT_GE(LogCapture::get().count("Accept connect from:" + name + ", fd = "), 1u);
    EXPECT_EQ(dev_addr_get_class(dev), DEV_CLASS_NONE);
    dev_addr_item *item = dev_addr_get(dev, DEV_ADDR_TYPE_ETHERNET);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(sock_addr_get(dev_addr_item_value(item))->mode, SOCK_MODE_ACCEPTED);

    // A request to the instrument and its reply back over the accepted connection.
    cmd_t *c = cmd_new(dev, kCodeEcho, dev_addr_next_cmd_idx(dev), 30000);
    const uint16_t idx = cmd_get_idx(c);
    ASSERT_EQ(cmd_send_req(c), 0);
    ASSERT_TRUE(Replies::get().wait(dev, kCodeEcho, idx, nullptr));
    ASSERT_TRUE(st.wait_requests(1, kWait));
    EXPECT_EQ(st.snapshot().requests[0].frame.index, idx);

    const int changes_before = changes_of(dev);
    st.close_connections();
    ASSERT_TRUE(eventually([&] { return !dev_addr_is_online(dev, nullptr); }));
    EXPECT_EQ(changes_of(dev), changes_before);  // closed as a relay connection is: no notification

    thread_stop(listen_thread(port).c_str());
    EXPECT_GE(LogCapture::get().count("listen " + std::to_string(port) + " event_base_dispatch end!"), 1u);
    // The port is free again, and so is the listener base.
    ASSERT_EQ(sock_server_start(port), ERR_OK);
    thread_stop(listen_thread(port).c_str());
}

// A station the centre connected to is read on "Sock Recv", one that called in on its listener's
// thread: both at once, with bursts of large replies (more than one read holds), each reply arrives
// whole and unmixed with the other's bytes.
TEST(SockListen, LargeRepliesOnAnAcceptedAndAConnectedStationAtOnceArriveIntact)
{
    const uint16_t port = free_tcp_port();
    ASSERT_EQ(sock_server_start(port), ERR_OK);
    Station out("st_out_big");
    ASSERT_TRUE(out.connect());
    sim::Instrument in("caller_big");
    std::string name;
    dev_addr_dev *in_dev = call_in(in, "127.0.0.8", port, &name);
    ASSERT_NE(in_dev, nullptr);

    const std::vector<uint8_t> body_out = pattern(30000, 11);
    const std::vector<uint8_t> body_in = pattern(30000, 201);
    out.inst.set_handler(kCodeBig, [&](const sim::Request &, sim::Reply &r) { r.params.push_back(sim::Tlv::raw(kTagData, body_out)); });
    in.set_handler(kCodeBig, [&](const sim::Request &, sim::Reply &r) { r.params.push_back(sim::Tlv::raw(kTagData, body_in)); });

    constexpr int kEach = 12;
    std::vector<std::pair<dev_addr_dev *, uint16_t>> asked;
    for (int i = 0; i < kEach; ++i) {
        asked.emplace_back(out.dev, out.request(kCodeBig, 30000));
        cmd_t *c = cmd_new(in_dev, kCodeBig, dev_addr_next_cmd_idx(in_dev), 30000);
        asked.emplace_back(in_dev, cmd_get_idx(c));
        ASSERT_EQ(cmd_send_req(c), 0);
    }
    for (const auto &a : asked) {
        Outcome o;
        ASSERT_TRUE(Replies::get().wait(a.first, kCodeBig, a.second, &o));
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.data, a.first == out.dev ? body_out : body_in) << "index " << a.second;
    }
    thread_stop(listen_thread(port).c_str());
}

TEST(SockListen, BusyPortAndBothBasesInUseAreRefused)
{
    sim::Instrument holder("holder");  // listens on its port
    ASSERT_EQ(holder.start(), 0);
    EXPECT_EQ(sock_server_start(holder.port()), ERR_SOCK_LISTEN_FAILED);
    EXPECT_GE(LogCapture::get().count("listen failed !"), 1u);

    const std::vector<uint16_t> ports = net_test::free_ports(3, SOCK_STREAM);
    const uint16_t a = ports[0], b = ports[1], c = ports[2];
    ASSERT_EQ(sock_server_start(a), ERR_OK);
    ASSERT_EQ(sock_server_start(b), ERR_OK);
    EXPECT_EQ(sock_server_start(c), ERR_SOCK_LISTEN_FAILED);
    thread_stop(listen_thread(a).c_str());
    EXPECT_EQ(sock_server_start(c), ERR_OK);
    thread_stop(listen_thread(b).c_str());
    thread_stop(listen_thread(c).c_str());
}

// The relay loop keeps trying until the relay listens, and connects again once it is dropped.
TEST(SockCloud, RelayLoopConnectsRetriesAndReconnects)
{
    sock_set_cloud_periods(50, 20);
    const uint16_t port = free_tcp_port();
    const std::string name = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(socket_connect_cloud_start("127.0.0.1", port), ERR_OK);
    EXPECT_TRUE(eventually([&] { return LogCapture::get().count("connect cloud " + name + "...") >= 1; }));
    EXPECT_FALSE(socket_cloud_connected());

    Station relay("relay-loop");
    relay.inst.stop();
    ASSERT_EQ(relay.inst.start(port), 0);  // the relay comes up late, at the port the loop tries
    ASSERT_TRUE(eventually([] { return socket_cloud_connected(); }));
    EXPECT_GE(LogCapture::get().count("cloud " + name + " is connected!"), 1u);
    dev_addr_dev *dev = dev_addr_find_dev_own(name.c_str());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev_addr_get_class(dev), DEV_CLASS_BY_IP);
    relay.dev = dev;
    uint16_t idx = relay.request(kCodeEcho, 30000);
    ASSERT_TRUE(Replies::get().wait(dev, kCodeEcho, idx, nullptr));

    relay.inst.close_connections();
    ASSERT_TRUE(relay.inst.wait_until([](const sim::Record &r) { return r.stats.accepted == 2 && r.stats.open == 1; }, kWait));
    ASSERT_TRUE(eventually([&] { return socket_cloud_connected() && dev_addr_is_online(dev, nullptr); }));
    idx = relay.request(kCodeEcho, 30000);
    ASSERT_TRUE(Replies::get().wait(dev, kCodeEcho, idx, nullptr));

    thread_stop(("connect " + name).c_str());
    EXPECT_FALSE(socket_cloud_connected());
    relay.inst.close_connections();
    EXPECT_TRUE(eventually([&] { return !dev_addr_is_online(dev, nullptr); }));
    sock_set_cloud_periods(0, 0);
}

TEST(SockUtil, PlainConnectSendAndReceive)
{
    sim::Instrument st("plain");
    ASSERT_EQ(st.start(), 0);
    const int fd = socket_connect("127.0.0.1", st.port());
    ASSERT_GE(fd, 0);
    sim::Frame req;
    req.code = kCodeEcho;
    req.index = 42;
    const std::vector<uint8_t> bytes = sim::frame_encode(req);
    EXPECT_EQ(socket_send(fd, bytes.data(), int(bytes.size())), int(bytes.size()));

    sim::FrameParser parser;
    std::vector<sim::RxFrame> got;
    uint8_t buf[512];
    while (got.empty()) {
        const int n = socket_recv(fd, buf, int(sizeof buf), int(kWait.count()));
        ASSERT_GT(n, 0);
        parser.feed(buf, size_t(n), &got);
    }
    EXPECT_TRUE(got[0].frame.response);
    EXPECT_EQ(got[0].frame.index, 42);
    // Nothing more is coming: the wait ends with -1 and a log line.
    const size_t before = LogCapture::get().count("recv failed:");
    EXPECT_EQ(socket_recv(fd, buf, int(sizeof buf), 50), -1);
    EXPECT_EQ(LogCapture::get().count("recv failed:"), before + 1);
    st.close_connections();
    EXPECT_EQ(socket_recv(fd, buf, int(sizeof buf), int(kWait.count())), 0) << "the peer closed";
    plat_sock_close(fd);

    st.stop();
    EXPECT_EQ(socket_connect("127.0.0.1", st.port()), -1);
    EXPECT_GE(LogCapture::get().count("failed to connect 127.0.0.1:" + std::to_string(st.port())), 1u);
}

// Taking what the socket holds without waiting: nothing there is 0, not an end; a closed peer is -1
// without an error, once its bytes are taken.
TEST(SockUtil, ReceiveNowNeverWaitsAndTellsAnEndFromNothing)
{
    sim::Instrument st("plain_now");
    ASSERT_EQ(st.start(), 0);
    const int fd = socket_connect("127.0.0.1", st.port());
    ASSERT_GE(fd, 0);
    uint8_t buf[512];
    int err = -1;
    EXPECT_EQ(plat_sock_recv_now(fd, buf, sizeof buf, &err), 0);
    sim::Frame req;
    req.code = kCodeEcho;
    req.index = 43;
    const std::vector<uint8_t> bytes = sim::frame_encode(req);
    ASSERT_EQ(socket_send(fd, bytes.data(), int(bytes.size())), int(bytes.size()));
    ASSERT_TRUE(st.wait_requests(1, kWait));

    sim::FrameParser parser;
    std::vector<sim::RxFrame> got;
    ASSERT_TRUE(eventually([&] {
        const int n = plat_sock_recv_now(fd, buf, sizeof buf, &err);
        if (n > 0)
            parser.feed(buf, size_t(n), &got);
        return !got.empty();
    }));
    EXPECT_EQ(got[0].frame.index, 43);
    EXPECT_EQ(plat_sock_recv_now(fd, buf, sizeof buf, &err), 0);
    st.close_connections();
    ASSERT_TRUE(eventually([&] { return plat_sock_recv_now(fd, buf, sizeof buf, &err) == -1; }));
    EXPECT_EQ(err, 0);
    plat_sock_close(fd);
}

TEST(SockUtil, OneDatagram)
{
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr *>(&a), &len), 0);
    timeval tv{10, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

    const uint8_t data[] = {1, 2, 3, 0, 0xFF};
    EXPECT_EQ(socket_send_udp("127.0.0.1", ntohs(a.sin_port), data, int(sizeof data)), int(sizeof data));
    uint8_t buf[16];
    ASSERT_EQ(recv(rx, buf, sizeof buf, 0), ssize_t(sizeof data));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + sizeof data), std::vector<uint8_t>(data, data + sizeof data));
    close(rx);
    EXPECT_EQ(socket_send_udp("no address", 1, data, 1), -1);
}

} // namespace
