// The radio host manager end to end against simulated radio modules on pseudo-terminals: the port
// scan, the centre module's identifier check, AT answers, node discovery with the connection
// handshake, a command to a station reachable only by radio, the console command "zig" and the
// shutdown of every host's threads.
#include "link/zig_host.h"

#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/dev_addr.h"
#include "link/tlv.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "link/zig_frame.h"
#include "link/zig_pack.h"
#include "sim/sim_radio.h"
#include "sim/sim_wire.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using test_util::cli_output;
using test_util::count_of;
using test_util::LogCapture;

// Generous: the sanitizer builds on a loaded 2-core machine are slow, and a silent port alone costs
// about a second of identifier checks.
constexpr std::chrono::milliseconds kWait(30000);
constexpr int kWaitMs = int(kWait.count());

template <class Pred> bool eventually(Pred pred)
{
    return test_util::eventually(pred, kWait, std::chrono::milliseconds(5));
}

std::string logged()
{
    return LogCapture::get().text();
}

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

u8 *addr64_of(uint64_t v, u8 *out)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<u8>(v >> (56 - 8 * i));
    return out;
}

zig_end *end_named(const char *ni)
{
    return zig_end_find(ni, nullptr);
}

// A pseudo-terminal nobody answers on.
struct SilentPort {
    int master = -1, slave = -1;
    std::string path;
    SilentPort()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        path = name;
    }
    ~SilentPort()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

// The instrument side of radio nodes behind a simulated module: answers the centre's connect packet
// with the accept byte, joins the fragments of data packets and answers every command frame with a
// response of the same code and index carrying result 0 and a text.
// It must outlive the radio whose hook it is (the hook runs on the radio's thread).
class SimNodes {
public:
    explicit SimNodes(sim::SimRadio &radio) : radio_(radio)
    {
        radio_.set_frame_hook([this](const sim::SimFrame &f) { on_frame(f); });
    }

    void add(const sim::SimNode &n)
    {
        std::lock_guard<std::mutex> g(mtx_);
        nodes_[n.addr64] = n;
        radio_.add_node(n);
    }
    std::vector<sim::Frame> requests() const
    {
        std::lock_guard<std::mutex> g(mtx_);
        return requests_;
    }
    std::set<uint64_t> connect_asked() const
    {
        std::lock_guard<std::mutex> g(mtx_);
        return connect_asked_;
    }

private:
    static constexpr uint16_t kControlId = 40002;

    void on_frame(const sim::SimFrame &f)
    {
        const Bytes rf = f.rf_payload();
        if (rf.size() < 4)
            return;
        uint64_t dest = 0;
        for (int i = 0; i < 8; ++i)
            dest = dest << 8 | f.data[2 + i];
        const uint16_t id = static_cast<uint16_t>(rf[0] << 8 | rf[1]);
        const uint8_t index = rf[2];
        sim::SimNode node;
        std::vector<sim::Frame> answers;
        {
            std::lock_guard<std::mutex> g(mtx_);
            auto it = nodes_.find(dest);
            if (it == nodes_.end())
                return;
            node = it->second;
            if (id == kControlId) {
                if (rf.size() == 4 && rf[3] == 'U')
                    connect_asked_.insert(dest);
            } else if (id < 40000) {
                auto &pack = packs_[{dest, id}];
                pack[index & 0x7F] = Bytes(rf.begin() + 3, rf.end());
                if (index & 0x80)
                    totals_[{dest, id}] = (index & 0x7F) + 1;
                auto total = totals_.find({dest, id});
                if (total == totals_.end() || pack.size() != total->second)
                    return;
                Bytes whole;
                for (auto &part : pack)
                    whole.insert(whole.end(), part.second.begin(), part.second.end());
                packs_.erase({dest, id});
                totals_.erase(total);
                std::vector<sim::RxFrame> frames;
                parsers_[dest].feed(whole.data(), whole.size(), &frames);
                for (const sim::RxFrame &rx : frames) {
                    requests_.push_back(rx.frame);
                    sim::Frame resp;
                    resp.response = true;
                    resp.code = rx.frame.code;
                    resp.index = rx.frame.index;
                    resp.params = {sim::Tlv::u16(sim::kTagResult, 0), sim::Tlv::str(1, "pong " + node.ni)};
                    answers.push_back(resp);
                }
            }
        }
        if (id == kControlId && rf.size() == 4 && rf[3] == 'U')
            radio_.send_rx_packet(node, {0x9C, 0x42, 0x80, 0xAA});
        for (const sim::Frame &resp : answers)
            send_data(node, sim::frame_encode(resp));
    }

    void send_data(const sim::SimNode &node, const Bytes &block)
    {
        const uint16_t id = next_id_++;
        const size_t frags = (block.size() + 252) / 253;
        for (size_t i = 0; i < frags; ++i) {
            const size_t from = i * 253, to = std::min(block.size(), from + 253);
            Bytes rf(3 + to - from);
            rf[0] = static_cast<uint8_t>(id >> 8);
            rf[1] = static_cast<uint8_t>(id);
            rf[2] = static_cast<uint8_t>(i | (i + 1 == frags ? 0x80 : 0));
            std::copy(block.begin() + from, block.begin() + to, rf.begin() + 3);
            radio_.send_rx_packet(node, rf);
        }
    }

    sim::SimRadio &radio_;
    mutable std::mutex mtx_;
    std::map<uint64_t, sim::SimNode> nodes_;
    std::map<std::pair<uint64_t, uint16_t>, std::map<int, Bytes>> packs_;
    std::map<std::pair<uint64_t, uint16_t>, size_t> totals_;
    std::map<uint64_t, sim::FrameParser> parsers_;
    std::vector<sim::Frame> requests_;
    std::set<uint64_t> connect_asked_;
    uint16_t next_id_ = 7;  // module thread only
};

// Responses to code 53 that "Cmd_Recv" matched to their request.
struct Matched {
    std::mutex mtx;
    std::vector<std::pair<uint16_t, std::string>> idx_text;
    std::vector<std::string> threads;
};
Matched g_matched;

int on_info_resp(cmd_t *resp)
{
    char text[64];
    cmd_get_str_copy(resp, 1, text, sizeof text);
    ThreadRec *self = thread_current();
    std::lock_guard<std::mutex> g(g_matched.mtx);
    g_matched.idx_text.emplace_back(cmd_get_idx(resp), text);
    g_matched.threads.emplace_back(self ? self->name : "");
    return 0;
}

class ZigHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clog_init(false);
        clog_add_sink("test", &LogCapture::write, nullptr);
        cli_init();
        thread_init();
        ex_err_init();
        dev_addr_init();
        cmd_init();
        cmd_routine_regist_resp(53, on_info_resp, nullptr);
    }

    void SetUp() override { zigbee_init(); }
    void TearDown() override
    {
        zigbee_deinit();
        unsetenv("VEXA_RADIO_PORT");
    }


    // Simulated modules and their nodes live in the fixture, so that they outlive the hosts that
    // talk to them (TearDown stops the hosts before the members go).
    sim::SimRadio *module(const char *ni)
    {
        radios_.push_back(std::make_unique<sim::SimRadio>());
        radios_.back()->set_at("NI", bytes_of(ni));
        return radios_.back().get();
    }
    SimNodes &nodes_of(sim::SimRadio *radio)
    {
        nodes_.push_back(std::make_unique<SimNodes>(*radio));
        return *nodes_.back();
    }

    // Radios go first: their threads, which run the nodes' hooks, are joined before the nodes go.
    std::vector<std::unique_ptr<SimNodes>> nodes_;
    std::vector<std::unique_ptr<sim::SimRadio>> radios_;

    // The server check gives the module's identifier a second to come back. A loaded machine can
    // starve the centre's threads that carry the answer for that long, and the module is turned
    // away with its answer unread, as the operator's next network scan would find it again. Such a
    // miss of a centre module is tried again; a refusal of the identifier that arrived is not.
    static size_t centre_answers()
    {
        return LogCapture::get().count("Zigbee node id:W") + LogCapture::get().count("Zigbee node id:w");
    }
    template <class Open> static zig_host *again_if_unanswered(Open open)
    {
        for (int tries = 0; tries < 5; ++tries) {
            const size_t answers = centre_answers();
            if (zig_host *host = open())
                return host;
            if (centre_answers() != answers)
                return nullptr;
        }
        return nullptr;
    }
    static zig_host *add_server(sim::SimRadio &radio)
    {
        return again_if_unanswered([&radio] { return zig_add_host_node(radio.port_path().c_str(), ZIG_BAUD, true); });
    }
    static zig_host *scan() { return again_if_unanswered([] { return zig_scan_host_port(); }); }

    // Opens the module as a host and waits for its identity (NI, SL, SH) to be known.
    static zig_host *open_ready(sim::SimRadio &radio, bool server)
    {
        zig_host *host = server ? add_server(radio) : zig_add_host_node(radio.port_path().c_str(), ZIG_BAUD, false);
        if (!host)
            return nullptr;
        zig_host_status st;
        const bool ready = eventually([&] {
            return zig_host_get_status(host, &st) && st.ni_answered && st.sl_answered && st.sh_answered;
        });
        return ready ? host : nullptr;
    }
};

// ---- Pure helpers ------------------------------------------------------------------------------

TEST(ZigHostHelpers, NtUnitsAreClampedAndRecorded)
{
    struct Row {
        u32 ms;
        u16 units;
        u32 recorded;
    } rows[] = {
        {10000, 98, 9800},           // 0x00 0x62 on the wire
        {1000, 32, 3200},            // below the module's minimum
        {2000000, 12000, 1200000},   // above its maximum
        {3400, 32, 3200},            // exactly the minimum
        {3500, 33, 3300},
        {100, 32, 3200},             // below the 200 ms the formula starts from
        {0xFFFFFFFF, 12000, 1200000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.ms);
        u32 recorded = 0;
        EXPECT_EQ(r.units, zig_nt_units(r.ms, &recorded));
        EXPECT_EQ(r.recorded, recorded);
    }
}

TEST(ZigHostHelpers, ModemStatusTexts)
{
    const std::pair<u8, const char *> rows[] = {
        {2, "Zigbee Join Network!"},
        {0, "Zigbee Hardware reset!"},
        {1, "Zigbee watchdog reset!"},
        {0x0B, "Zigbee modem status:0x0B!"},
        {0xFF, "Zigbee modem status:0xFF!"},
    };
    for (const auto &r : rows) {
        char text[40];
        zig_modem_status_text(r.first, text, sizeof text);
        EXPECT_STREQ(r.second, text);
    }
    char tiny[7];
    zig_modem_status_text(0x42, tiny, sizeof tiny);
    EXPECT_STREQ("Zigbee", tiny) << "cut, terminated";
}

TEST(ZigHostHelpers, IsDecoding)
{
    const u8 is[] = {0x01, 0x08, 0x1E, 0x01, 0x12, 0x34, 0x03, 0xFF};
    u16 digital = 0;
    double volts = 0;
    ASSERT_TRUE(zig_is_decode(is, sizeof is, &digital, &volts));
    EXPECT_EQ(0x1234, digital);
    EXPECT_NEAR(38.67, volts, 1e-9) << "full scale 1023 is 38.67 V";
    const u8 mid[] = {0x01, 0x08, 0x1E, 0x01, 0x00, 0x00, 0x02, 0x10};
    ASSERT_TRUE(zig_is_decode(mid, sizeof mid, &digital, &volts));
    EXPECT_NEAR(528 * 38.67 / 1023, volts, 1e-9);
    digital = 7;
    EXPECT_FALSE(zig_is_decode(is, 7, &digital, &volts)) << "too short to hold the analog sample";
    EXPECT_EQ(7, digital) << "nothing written";
}

// ---- Opening hosts ---------------------------------------------------------------------------------

// A pinned port that is not there is named in the log once; a present one is not.
TEST_F(ZigHost, ScanLogsAPinnedPortThatDoesNotExist)
{
    auto centre = module("W01");
    ASSERT_TRUE(centre->ok());
    const std::string missing = "/nonexistent/vexa-radio-" + std::to_string(getpid());
    setenv("VEXA_RADIO_PORT", (missing + ":" + centre->port_path()).c_str(), 1);
    std::string log;
    ASSERT_NE(nullptr, again_if_unanswered([&log] {
        const size_t from = logged().size();
        zig_host *host = zig_scan_host_port();
        log = logged().substr(from);
        return host;
    }));
    EXPECT_EQ(1u, test_util::count_of(log, "VEXA_RADIO_PORT names " + missing + ", which does not exist"));
    EXPECT_EQ(std::string::npos, log.find("VEXA_RADIO_PORT names " + centre->port_path())) << log;
}

TEST_F(ZigHost, ScanRejectsOtherModulesAndSilentPortsAndKeepsTheCentreModule)
{
    auto router = module("R05");
    SilentPort silent;
    auto centre = module("W01");
    ASSERT_TRUE(router->ok() && !silent.path.empty() && centre->ok());
    const std::string ports = router->port_path() + ":" + silent.path + ":" + centre->port_path();
    setenv("VEXA_RADIO_PORT", ports.c_str(), 1);

    zig_host *host = scan();
    ASSERT_NE(nullptr, host);
    EXPECT_EQ(centre->port_path(), zig_host_path(host));
    EXPECT_EQ(1u, zig_host_count());
    EXPECT_EQ(host, zig_host_first());
    EXPECT_GE(router->frames_of_type(sim::xbee::kAtCommand).size(), 1u) << "the router was asked its NI";
    EXPECT_NE(std::string::npos, logged().find("it is not COM for center zigbee module!"));

    // The two rejected attempts took the two ids before the accepted host's, and their threads are gone.
    zig_host_status st;
    ASSERT_TRUE(zig_host_get_status(host, &st));
    EXPECT_STREQ("W01", st.ni);
    const std::string threads = cli_output("thread");
    for (int id : {st.id - 2, st.id - 1}) {
        for (const char *fmt : {"Zig Port Rx(%d)", "Zig Frame Rx(%d)", "Zig Frame Tx(%d)", "Zig Frame Monitor(%d)"}) {
            char name[40];
            std::snprintf(name, sizeof name, fmt, id);
            EXPECT_EQ(std::string::npos, threads.find(name)) << name;
        }
    }
    EXPECT_EQ(1u, count_of(threads, "Zigbee infomation"));
    EXPECT_EQ(1u, count_of(threads, "Zig Pack Monitor"));

    // Only the accepted module keeps being talked to.
    const size_t router_frames = router->frame_count();
    zig_hosts_rediscover(10000);
    ASSERT_TRUE(centre->wait_until(
        [](const std::vector<sim::SimFrame> &fs) {
            for (const auto &f : fs)
                if (f.type() == sim::xbee::kAtCommand && f.data.size() >= 4 && f.data[2] == 'A' && f.data[3] == 'G')
                    return true;
            return false;
        },
        kWaitMs));
    EXPECT_EQ(router_frames, router->frame_count());
}

TEST_F(ZigHost, ServerCheckAcceptsALowerCaseWAndAClientWithoutAsking)
{
    auto lower = module("wbase");
    auto other = module("R07");
    zig_host *a = add_server(*lower);
    ASSERT_NE(nullptr, a);
    // A client host is never checked: another module's identifier does not matter.
    zig_host *b = zig_add_host_node(other->port_path().c_str(), ZIG_BAUD, false);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(2u, zig_host_count());
    EXPECT_EQ(nullptr, zig_add_host_node("/dev/vexa-no-such-port", ZIG_BAUD, false));
    EXPECT_EQ(2u, zig_host_count());

    // The information threads run on their own: NT comes first on a server, before any question.
    zig_host_status st;
    ASSERT_TRUE(eventually([&] { return zig_host_get_status(a, &st) && st.nt_ms != 0; }));
    EXPECT_TRUE(st.server);
    EXPECT_EQ(9800u, st.nt_ms) << "the information thread sent NT for 10000 ms";
    ASSERT_TRUE(eventually([&] { return zig_host_get_status(b, &st) && st.ni_answered; }));
    EXPECT_FALSE(st.server);
    EXPECT_EQ(0u, st.nt_ms) << "no NT on a client host";
}

// ---- AT answers ------------------------------------------------------------------------------------

TEST_F(ZigHost, LocalAnswersFillTheHostAndShortValuesChangeNothing)
{
    char ni[ZIG_NI_MAX + 1] = "x";
    EXPECT_FALSE(zig_host_first_ni(ni, sizeof ni)) << "no host yet";
    EXPECT_STREQ(ni, "");
    EXPECT_EQ(zig_host_first_voltage(), 0.0);

    auto radio = module("W10");
    zig_host *host = open_ready(*radio, true);
    ASSERT_NE(nullptr, host);
    zig_host_status st;
    ASSERT_TRUE(zig_host_get_status(host, &st));
    const u8 mac[] = {0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0xC3};
    EXPECT_EQ(Bytes(mac, mac + 8), Bytes(st.addr64, st.addr64 + 8)) << "SH is the high half, SL the low";
    EXPECT_NE(std::string::npos, cli_output("zig host").find("NI:W10 Mac:00:13:A2:00:40:A1:B2:C3 IP:FF:FE\n"));

    // IS with the simulated module's default value: digital 0x001E, raw analog 0x0210.
    ASSERT_EQ(0, zig_local_at(host, "IS", nullptr, 0));
    ASSERT_TRUE(eventually([&] { return zig_host_get_status(host, &st) && st.supply_v > 0; }));
    EXPECT_EQ(0x001E, st.digital);
    EXPECT_NEAR(528 * 38.67 / 1023, st.supply_v, 1e-9);

    // Answers too short for their fixed offsets are dropped; the earlier values stay.
    radio->set_at("SL", {0x01, 0x02});
    radio->set_at("IS", {0x01, 0x08, 0x1E, 0x01, 0x00});
    radio->set_at("FR", {}, 0);
    ASSERT_EQ(0, zig_local_at(host, "SL", nullptr, 0));
    ASSERT_EQ(0, zig_local_at(host, "IS", nullptr, 0));
    ASSERT_EQ(0, zig_send_reset(host));  // answered last: once it is in, the others were handled
    ASSERT_TRUE(eventually([&] { return zig_host_get_status(host, &st) && st.reset_answered; }));
    EXPECT_EQ(Bytes(mac, mac + 8), Bytes(st.addr64, st.addr64 + 8));
    EXPECT_NEAR(528 * 38.67 / 1023, st.supply_v, 1e-9);
    // The same, read through the first-host queries.
    EXPECT_NEAR(528 * 38.67 / 1023, zig_host_first_voltage(), 1e-9);
    EXPECT_TRUE(zig_host_first_reset());
    EXPECT_FALSE(zig_host_first_failed());
    ASSERT_TRUE(zig_host_first_ni(ni, sizeof ni));
    EXPECT_STREQ(ni, "W10");
    char small[3];
    ASSERT_TRUE(zig_host_first_ni(small, sizeof small));
    EXPECT_STREQ(small, "W1");

    // A failed NI clears the answered flag; a failed reset clears its flag.
    radio->set_at("NI", {}, 1);
    radio->set_at("FR", {}, 2);
    ASSERT_EQ(0, zig_send_ni(host));
    ASSERT_EQ(0, zig_send_reset(host));
    ASSERT_TRUE(eventually([&] { return zig_host_get_status(host, &st) && !st.reset_answered && !st.ni_answered; }));
    EXPECT_FALSE(zig_host_first_reset());

    // Modem status and an answer nobody handles are logged.
    radio->send_modem_status(2);
    radio->set_at("XX", {}, 3);
    ASSERT_EQ(0, zig_local_at(host, "XX", nullptr, 0));
    EXPECT_TRUE(eventually([] {
        const std::string log = logged();
        return log.find("Zigbee Join Network!") != std::string::npos &&
               log.find("No such AT cmd(XX) process fun!") != std::string::npos &&
               log.find("cmd (XX) failed! status:3") != std::string::npos;
    }));
}

TEST_F(ZigHost, NodeDiscoveryConnectsStationsButNotRouters)
{
    auto radio = module("W01");
    SimNodes &nodes = nodes_of(radio);
    const sim::SimNode s01{"S01", 0x0013A20040001001ULL, 0x1001, 40, 1};
    const sim::SimNode r02{"R02", 0x0013A20040001002ULL, 0x1002, 50, 1};
    nodes.add(s01);
    nodes.add(r02);
    ASSERT_NE(nullptr, add_server(*radio));

    // The information thread sets NT for 10000 ms (0x00 0x62) before it asks for discovery.
    ASSERT_TRUE(radio->wait_until(
        [](const std::vector<sim::SimFrame> &fs) {
            for (const auto &f : fs)
                if (f.type() == sim::xbee::kAtCommand && f.data.size() >= 4 && f.data[2] == 'N' && f.data[3] == 'D')
                    return true;
            return false;
        },
        kWaitMs));
    Bytes nt_value;
    for (const auto &f : radio->frames_of_type(sim::xbee::kAtCommand)) {
        if (f.data[2] == 'N' && f.data[3] == 'T')
            nt_value.assign(f.data.begin() + 4, f.data.end());
        if (f.data[2] == 'N' && f.data[3] == 'D')
            break;
    }
    EXPECT_EQ((Bytes{0x00, 0x62}), nt_value);

    ASSERT_TRUE(eventually([] { return end_named("S01") && zig_end_state(end_named("S01")) == ZIG_END_CONNECTED; }));
    ASSERT_TRUE(eventually([] { return end_named("R02") != nullptr; }));
    zig_end *router = end_named("R02");
    EXPECT_EQ(ZIG_END_ONLINE, zig_end_state(router));
    EXPECT_EQ(120 - 50, zig_end_info_get(router).signal_db);

    dev_addr_dev *station = dev_addr_find_dev_own("S01");
    ASSERT_NE(nullptr, station);
    EXPECT_TRUE(dev_addr_is_connected_by(station, DEV_ADDR_TYPE_ZIGBEE));
    dev_addr_dev *router_dev = dev_addr_find_dev_own("R02");
    ASSERT_NE(nullptr, router_dev);
    EXPECT_FALSE(dev_addr_is_connected_by(router_dev, DEV_ADDR_TYPE_ZIGBEE));
    EXPECT_EQ((std::set<uint64_t>{s01.addr64}), nodes.connect_asked()) << "no connect packet to the router";

    zig_host_status st;
    ASSERT_TRUE(zig_host_get_status(zig_host_first(), &st));
    EXPECT_TRUE(st.discovery_answered);
    EXPECT_NE(0, st.nd_req_time);
}

// The signal test renders routes on its own thread while the module's NI, SL and SH answers may
// rewrite the host's identity on "Zig Frame Rx": the text must name the module every time (and the
// thread-sanitizer build must see no race).
TEST_F(ZigHost, RouteTextWhileTheModuleIdentifierIsAnswered)
{
    auto radio = module("W30");
    SimNodes &nodes = nodes_of(radio);
    const sim::SimNode s01{"S01", 0x0013A20040003001ULL, 0x3001, 40, 1};
    nodes.add(s01);
    zig_host *host = open_ready(*radio, true);
    ASSERT_NE(nullptr, host);
    ASSERT_TRUE(eventually([&] { return end_named("S01") && end_named("S01")->host.load() == host; }));
    zig_end *s = end_named("S01");

    zig_host_status st;
    ASSERT_TRUE(zig_host_get_status(host, &st));
    u8 dest[8];
    addr64_of(s01.addr64, dest);
    Bytes record{ZIG_FT_ROUTE_INFO, 0x12, 0x28, 0, 0, 0, 1, 0, 0, 0};
    record.insert(record.end(), dest, dest + 8);          // destination
    record.insert(record.end(), st.addr64, st.addr64 + 8); // source: the centre's module
    record.insert(record.end(), st.addr64, st.addr64 + 8); // responder
    record.insert(record.end(), dest, dest + 8);          // receiver
    radio->send_frame(record);
    const auto text = [&] {
        char buf[64];
        zig_route_to_str(s, buf, sizeof buf);
        return std::string(buf);
    };
    ASSERT_TRUE(eventually([&] { return text() == "W30 -> S01(80dB)"; })) << text();

    // Nothing in the rendering loop may take the host's state lock (zig_host_get_status does): that
    // would order the reads after the answers and hide a race from the sanitizer.
    const u32 answers = st.rx_at;
    std::atomic<bool> asked{false};
    std::thread asker([&] {
        for (int i = 0; i < 100; ++i) {
            zig_send_ni(host);
            zig_local_at(host, "SL", nullptr, 0);
            zig_local_at(host, "SH", nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        asked = true;
    });
    int renders = 0;
    std::string wrong;
    while (!asked && wrong.empty()) {
        const std::string t = text();
        if (t != "W30 -> S01(80dB)")
            wrong = t;
        ++renders;
    }
    asker.join();
    EXPECT_EQ("", wrong);
    EXPECT_GT(renders, 0);
    EXPECT_TRUE(eventually([&] { return zig_host_get_status(host, &st) && st.rx_at >= answers + 300; }))
        << "every question was answered";
}

TEST_F(ZigHost, RemoteAnswersReachTheHandlerOfTheirLetters)
{
    auto radio = module("W20");
    SimNodes &nodes = nodes_of(radio);
    const sim::SimNode s21{"S21", 0x0013A20040002001ULL, 0x2001, 40, 1};
    nodes.add(s21);
    ASSERT_NE(nullptr, add_server(*radio));
    ASSERT_TRUE(eventually([] { return end_named("S21") && zig_end_state(end_named("S21")) == ZIG_END_CONNECTED; }));
    zig_end *end = end_named("S21");

    // Remote IS: samples and voltage on the node when its masks are the expected ones.
    radio->set_remote_at("IS", {0x01, 0x08, 0x1E, 0x01, 0x00, 0x05, 0x01, 0x00});
    ASSERT_EQ(0, ZigEndQueryPower(end));
    ASSERT_TRUE(eventually([&] { return zig_end_info_get(end).supply_v > 0; }));
    EXPECT_EQ(0x0005, zig_end_info_get(end).digital_samples);
    EXPECT_NEAR(256 * 38.67 / 1023, zig_end_info_get(end).supply_v, 1e-9);
    EXPECT_EQ(1u, zig_end_info_get(end).power_query_cnt);

    radio->set_remote_at("IS", {0x01, 0x08, 0x1C, 0x01, 0x00, 0x07, 0x02, 0x00});
    ASSERT_EQ(0, ZigEndQueryPower(end));
    ASSERT_TRUE(eventually([] {
        return logged().find("Zigbee Config Error, digital(0x081E-081C) angalo(0x01-0x01") != std::string::npos;
    }));
    EXPECT_EQ(0x0005, zig_end_info_get(end).digital_samples) << "a misconfigured node's samples are not taken";

    // A handler registered while running ("DB" of the signal test) gets the value.
    static std::atomic<int> db{-1};
    zig_remote_at_handler_regist("DB", [](zig_end *, u8 status, const u8 *value, u16 len) {
        if (status == 0 && len == 1)
            db = value[0];
    });
    radio->set_remote_at("DB", {0x2C});
    ASSERT_EQ(0, zig_end_send_remote_at(end, "DB"));
    EXPECT_TRUE(eventually([] { return db.load() == 0x2C; }));

    // Answers nobody handles, and answers from unknown nodes, are logged and dropped.
    ASSERT_EQ(0, zig_end_send_remote_at(end, "QQ"));
    Bytes stranger{0x97, 0x00};
    u8 a64[8];
    addr64_of(0x0013A200400FFFFFULL, a64);
    stranger.insert(stranger.end(), a64, a64 + 8);
    stranger.insert(stranger.end(), {0xFF, 0xFE, 'I', 'S', 0x00});
    radio->send_frame(stranger);
    EXPECT_TRUE(eventually([] {
        const std::string log = logged();
        return log.find("No such Remote AT cmd(QQ) process fun!") != std::string::npos &&
               log.find("No such end device!") != std::string::npos;
    }));
}

// ---- A station reachable only by radio -------------------------------------------------------------

TEST_F(ZigHost, RequestReachesTheRadioNodeAndItsReplyIsMatchedOnCmdRecv)
{
    auto radio = module("W30");
    SimNodes &nodes = nodes_of(radio);
    const sim::SimNode s31{"S31", 0x0013A20040003001ULL, 0x3001, 40, 1};
    nodes.add(s31);
    ASSERT_NE(nullptr, add_server(*radio));
    ASSERT_TRUE(eventually([] { return end_named("S31") && zig_end_state(end_named("S31")) == ZIG_END_CONNECTED; }));
    dev_addr_dev *dev = dev_addr_find_dev_own("S31");
    ASSERT_NE(nullptr, dev);
    ASSERT_FALSE(dev_addr_is_connected_by(dev, DEV_ADDR_TYPE_ETHERNET)) << "radio is the only way there";

    // Long enough to need two fragments each way.
    const std::string filler(300, 'x');
    cmd_t *req = cmd_new(dev, 53, dev_addr_next_cmd_idx(dev), 20000);
    const uint16_t idx = cmd_get_idx(req);
    cmd_set_str(req, 7, filler.c_str());
    ASSERT_EQ(0, cmd_send_req(req));

    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> g(g_matched.mtx);
        return !g_matched.idx_text.empty();
    }));
    const std::vector<sim::Frame> got = nodes.requests();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(53, got[0].code);
    EXPECT_EQ(idx, got[0].index);
    ASSERT_NE(nullptr, got[0].find(7));
    EXPECT_EQ(filler, got[0].find(7)->as_str());

    std::lock_guard<std::mutex> g(g_matched.mtx);
    ASSERT_EQ(1u, g_matched.idx_text.size());
    EXPECT_EQ(idx, g_matched.idx_text[0].first);
    EXPECT_EQ("pong S31", g_matched.idx_text[0].second);
    EXPECT_EQ("Cmd_Recv", g_matched.threads[0]);
}

// ---- Console and shutdown ----------------------------------------------------------------------------

TEST_F(ZigHost, ConsoleCountersClearToZero)
{
    EXPECT_EQ("No zigbee host device!\n", cli_output("zig"));
    EXPECT_EQ("No zigbee host device!\n", cli_output("zig host"));

    auto radio = module("W40");
    zig_host *host = open_ready(*radio, false);  // a client host: no NT, no discovery, quiet once known
    ASSERT_NE(nullptr, host);

    const std::string before = cli_output("zig");
    EXPECT_EQ(0u, before.find("Perf                          Count     \n" + std::string(52, '-') + "\n"));
    const char *names[] = {"Frag Send", "Frag Send OK", "Frag Send Failed", "Frag Send Retry", "Frag Send Timeout",
                           "Frag Send NULL", "Pack Recv UnFinished", "Pack Recv OK", "Pack Recv Failed",
                           "Pack Recv Timeout", "Rx Bytes", "Rx Frame", "Rx Frame Rx", "Rx Frame Tx Status",
                           "Rx Frame Tx OK", "Rx Frame Check Failed", "Rx Frame Unknown", "Rx AT Cmd", "Tx Bytes",
                           "Tx Frame", "Tx Frame Tx", "Tx AT Cmd", "Route Path", "Route Recv", "Route Path Del",
                           "Route Path Add"};
    auto value_of = [](const std::string &text, const char *name) {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "\n%-30s", name);
        const size_t at = text.find(prefix);
        return at == std::string::npos ? -1L : std::strtol(text.c_str() + at + std::strlen(prefix), nullptr, 10);
    };
    EXPECT_GE(value_of(before, "Rx AT Cmd"), 3) << before;
    EXPECT_GE(value_of(before, "Tx AT Cmd"), 3);
    EXPECT_GT(value_of(before, "Rx Bytes"), 0);
    EXPECT_EQ(4u, count_of(before, "\n\n")) << "four groups apart";

    EXPECT_EQ("Clear zigbee count info OK!\n", cli_output("zig clear"));
    const std::string after = cli_output("zig");
    for (const char *name : names)
        EXPECT_EQ(0, value_of(after, name)) << name;
    EXPECT_EQ("", cli_output("zig nonsense"));
}

TEST_F(ZigHost, DeinitStopsEveryThreadOfEveryHost)
{
    auto first = module("W50");
    auto second = module("W51");
    SimNodes &nodes = nodes_of(first);
    nodes.add(sim::SimNode{"S52", 0x0013A20040005001ULL, 0x5001, 40, 1});
    ASSERT_NE(nullptr, add_server(*first));
    ASSERT_NE(nullptr, add_server(*second));
    ASSERT_TRUE(eventually([] { return end_named("S52") && zig_end_state(end_named("S52")) == ZIG_END_CONNECTED; }));
    const std::string running = cli_output("thread");
    for (const char *name : {"Zigbee infomation", "Zig Pack Monitor", "Zig accept Monitor", "Zig Port Rx(",
                             "Zig Frame Rx(", "Zig Frame Tx(", "Zig Frame Monitor("})
        EXPECT_EQ(2u, count_of(running, name)) << name;

    zigbee_deinit();
    const std::string left = cli_output("thread");
    for (const char *name : {"Zigbee infomation", "Zig Pack Monitor", "Zig accept Monitor", "Zig Port Rx",
                             "Zig Frame Rx", "Zig Frame Tx", "Zig Frame Monitor"})
        EXPECT_EQ(std::string::npos, left.find(name)) << left;
    EXPECT_NE(std::string::npos, left.find("Cmd_Recv")) << "only the radio's threads went";
    EXPECT_FALSE(zig_host_exists());

    // Its nodes forget the freed host: a later command finds no way there instead of a freed module.
    zig_end *end = end_named("S52");
    EXPECT_EQ(nullptr, end->host.load());
    EXPECT_EQ(ZIG_END_OFFLINE, zig_end_state(end));
    dev_addr_dev *dev = dev_addr_find_dev_own("S52");
    ASSERT_NE(nullptr, dev);
    cmd_t *req = cmd_new(dev, 53, dev_addr_next_cmd_idx(dev), 0);
    EXPECT_EQ(CMD_ERR_NO_ADDR, cmd_send(req));
    cmd_free(req);
    const u8 byte = 0x55;
    EXPECT_GT(0, zig_frag_to_buf(end, &byte, 1, ZIG_PACK_DATA));
    zigbee_init();  // for TearDown
}

TEST_F(ZigHost, HostWhoseReaderGaveUpIsDroppedAndTheScanOpensItsPortAgain)
{
    sim::SimRadio *m = module("W60");
    zig_host *h = open_ready(*m, true);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(1u, zig_host_count());

    // Garbage past the reader's patience: it gives up on the port.
    Bytes bad = sim::xbee::wire({0x8A, 0x02});
    bad.back() ^= 0x5A;
    for (int i = 0; i <= ZIG_RX_FAIL_LIMIT + 1; ++i)
        m->send_raw(bad);
    ASSERT_TRUE(eventually([] { return !zig_host_exists(); })) << "a dead host stays listed";
    EXPECT_EQ(0u, zig_host_count());

    // The next scan finds the module again on the same port.
    setenv("VEXA_RADIO_PORT", m->port_path().c_str(), 1);
    zig_host *again = scan();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(1u, zig_host_count());
    EXPECT_EQ(again, zig_host_first());
    EXPECT_EQ(1u, count_of(cli_output("zig host"), "======================= ID:"));
}

TEST_F(ZigHost, RouteOfAHostThatWentIsNeverReadForTheNextHost)
{
    const uint64_t kNode = 0x0013A20040006001ULL;
    u8 node[8];
    addr64_of(kNode, node);
    auto ident = [&](sim::SimRadio &radio) {
        Bytes d{ZIG_FT_NODE_IDENT};
        d.insert(d.end(), node, node + 8);
        d.insert(d.end(), {0x60, 0x01, 0x02, 0xAB, 0xCD});
        d.insert(d.end(), 8, 0x11);
        d.insert(d.end(), {'S', '6', '1', 0});
        radio.send_frame(d);
    };

    sim::SimRadio *first = module("W61");
    zig_host *h1 = open_ready(*first, true);
    ASSERT_NE(nullptr, h1);
    ident(*first);
    ASSERT_TRUE(eventually([] { return end_named("S61") != nullptr; }));
    zig_end *end = end_named("S61");
    zig_host_status st;
    ASSERT_TRUE(zig_host_get_status(h1, &st));
    Bytes rec{ZIG_FT_ROUTE_INFO, 0x12, 0x28, 0, 0, 0, 1, 0, 0, 0};
    rec.insert(rec.end(), node, node + 8);                     // destination
    rec.insert(rec.end(), st.addr64, st.addr64 + 8);           // source: the module
    rec.insert(rec.end(), st.addr64, st.addr64 + 8);           // responder: the module
    rec.insert(rec.end(), node, node + 8);                     // receiver: the node
    first->send_frame(rec);
    char text[128];
    ASSERT_TRUE(eventually([&] {
        zig_route_to_str(end, text, sizeof text);
        return std::string(text) != "X";
    }));

    zigbee_deinit();
    zigbee_init();
    sim::SimRadio *second = module("W62");
    zig_host *h2 = open_ready(*second, true);
    ASSERT_NE(nullptr, h2);
    ident(*second);
    ASSERT_TRUE(eventually([&] { return end->host.load() == h2; }));
    zig_route_to_str(end, text, sizeof text);
    EXPECT_STREQ("X", text) << "the new host has traced no route yet";
}

TEST_F(ZigHost, DeinitWaitsForASenderWaitingInsideTheHost)
{
    sim::SimRadio *m = module("W63");
    m->set_default_tx_status(sim::SimRadio::kSilent);
    zig_host *h = open_ready(*m, true);
    ASSERT_NE(nullptr, h);
    u8 addr[8];
    zig_end *end = zig_end_list_get_or_add(h, "S63", addr64_of(0x0013A20040006301ULL, addr), 0x6301);
    set_end_state(end, ZIG_END_CONNECTED);
    const u8 byte = 0x42;
    for (int i = 0; i < ZIG_TX_SLOTS; ++i)
        ASSERT_EQ(1, zig_frag_to_buf(end, &byte, 1, ZIG_PACK_DATA));

    std::atomic<int> result{1};
    std::thread sender([&] { result = zig_frag_to_buf(end, &byte, 1, ZIG_PACK_DATA); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // into its wait for a slot
    EXPECT_EQ(1, result.load());
    zigbee_deinit();
    sender.join();
    EXPECT_GT(0, result.load()) << "no slot came free: the sender is told the frame did not go out";
    zigbee_init();  // for TearDown
}

} // namespace
