// Test fixtures for the core against simulated stations over TCP on loopback: the whole library
// started once per test program; a station connected under a name of its own (through the relay's
// connect, so its entry has the relay's class 14) that answers echo requests with the result they
// ask for and never answers silent ones; and stations found by discovery (class 13), each on its own
// loopback address. Header-only.
//
//   core_test::start_tcp_library("vexa_job_log");
//   core_test::Station st("st");          // started and connected
//   job.AddCmd(st.echo(), true);  st.hold();  st.inst.wait_requests(1, test_util::kWait);
//
//   static core_test::DiscoveryPorts ports = core_test::DiscoveryPorts::free();
//   static core_test::Discovery discovery(ports);     // not where the centre starts its own
//   core_test::DiscoveredStation st("st", ports);     // 127.0.0.N, answering queries
//   dev_addr_dev *dev = st.wait_found();
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/cutils.h"
#include "foundation/thread.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/sock_bc.h"
#include "link/udp_peer.h"
#include "platform/plat_netif.h"
#include "sim/sim_info.h"
#include "sim/sim_instrument.h"
#include "test_util.h"

namespace core_test {

constexpr uint8_t kCodeEcho = 20;     // answered with the result the request asks for in kTagWantResult
constexpr uint8_t kCodeSilent = 21;   // never answered
constexpr uint8_t kTagWantResult = 0;

// cutils_init with the log in the temporary folder log_folder, and the in-flight registry.
inline void start_tcp_library(const char *log_folder)
{
    static std::once_flag once;
    std::call_once(once, [log_folder] {
        static const std::string dir = ::testing::TempDir() + log_folder + "/";
        clog_set_dir(dir.c_str());
        cutils_init(0);
        CCmdsSent::Instance();
    });
}

// Hands the registry a reply with result 0 for the key, as the command layer's routine of code 0
// would: for replies that must come at a moment of the test's choosing.
inline void deliver_reply(CCmdsSent &reg, const CmdKey &key)
{
    cmd_t *resp = cmd_new(key.addr, uint8_t(key.code), uint16_t(key.idx), 0);
    resp->head.code |= CMD_RESP_FLAG;
    cmd_set_result(resp, 0);
    reg.OnResp(resp);
    cmd_free(resp);
}

// Echo requests get the result they ask for, silent ones no answer.
inline void answer_echo(sim::Instrument &inst)
{
    inst.set_handler(kCodeEcho, [](const sim::Request &req, sim::Reply &reply) {
        const sim::Tlv *want = req.frame.find(kTagWantResult);
        if (want && want->as_u16() != 0)
            reply.set_result(want->as_u16());
    });
    inst.set_handler(kCodeSilent, [](const sim::Request &, sim::Reply &reply) {
        reply.action = sim::Reply::Action::Drop;
    });
}

// A simulated station connected over TCP under the name "<base>-<n>".
struct Station {
    explicit Station(const std::string &base) : name(base + "-" + std::to_string(++s_count)), inst(name)
    {
        answer_echo(inst);
        EXPECT_EQ(inst.start(), 0);
        dev = socket_connect_dev("127.0.0.1", inst.port(), name.c_str());
        EXPECT_NE(dev, nullptr);
    }
    ~Station() { inst.stop(); }
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Replies are parked until inst.release().
    void hold()
    {
        sim::Faults f = inst.faults();
        f.hold = true;
        inst.set_faults(f);
    }
    void set_delay(int ms)
    {
        sim::Faults f = inst.faults();
        f.delay_ms = ms;
        inst.set_faults(f);
    }
    size_t received() const { return inst.snapshot().requests.size(); }
    // Codes of the requests received, in arrival order.
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const sim::Request &r : inst.snapshot().requests)
            out.push_back(r.frame.code);
        return out;
    }
    // A request this station answers with the given result.
    CCmdTxPtr echo(uint16_t result = 0, uint8_t code = kCodeEcho)
    {
        auto c = std::make_shared<CCmdTx>(QString::fromStdString(name), dev, code, QStringLiteral("echo"));
        if (result != 0)
            c->SetParamS16(kTagWantResult, int16_t(result));
        return c;
    }
    CCmdTxPtr silent() { return echo(0, kCodeSilent); }

    static inline int s_count = 0;
    std::string name;
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;
};

// The three ports of discovery: queries, answers, and the TCP port every station listens on.
struct DiscoveryPorts {
    uint16_t bc = 0;
    uint16_t reply = 0;
    uint16_t dev = 0;

    // Ports nobody holds right now.
    static DiscoveryPorts free()
    {
        DiscoveryPorts p;
        const std::vector<uint16_t> udp = net_test::free_ports(2, SOCK_DGRAM);
        p.bc = udp[0];
        p.reply = udp[1];
        p.dev = net_test::free_port(SOCK_STREAM);
        return p;
    }
};

// The host's adapters replaced by loopback (127.0.0.1/8): queries go to 127.255.255.255 and reach
// the stations' sockets on 0.0.0.0 only, never a real network.
inline void inject_loopback_adapter()
{
    PlatNetif lo;
    ASSERT_TRUE(plat_netif_make(&lo, "lo", "Loopback", "127.0.0.1", "255.0.0.0"));
    plat_netif_inject(&lo, 1);
}

// The centre's discovery on the given ports, accepting class 13, for a test program that does not
// start the centre itself; stopped at the end. Needs the library (start_tcp_library).
class Discovery {
public:
    explicit Discovery(const DiscoveryPorts &ports) : m_name("test" + std::to_string(++s_count))
    {
        inject_loopback_adapter();
        dev_addr_accept_class(DEV_CLASS_INSTRUMENT);
        EXPECT_EQ(socket_bc_tx_start(m_name.c_str(), ports.bc, ports.reply, ports.dev), 0);
    }
    ~Discovery()
    {
        thread_stop(("sock_bc_tx(" + m_name + ")").c_str());
        thread_stop(("sock_bc_resp(" + m_name + ")").c_str());
    }
    Discovery(const Discovery &) = delete;
    Discovery &operator=(const Discovery &) = delete;

private:
    static inline int s_count = 0;
    std::string m_name;
};

// A simulated instrument of class 13 named "<base>-d<n>" on its own loopback address 127.0.x.y (never
// 127.0.0.1) at the stations' port, answering discovery queries from there: whichever discovery
// listens on these ports finds it, and the centre reaches it at an IP address of its own.
struct DiscoveredStation {
    DiscoveredStation(const std::string &base, const DiscoveryPorts &ports)
        : index(++s_count), name(base + "-d" + std::to_string(index)), ip(ip_of(index)), inst(name)
    {
        inject_loopback_adapter();
        inst.set_host(ip);
        EXPECT_EQ(inst.start(ports.dev), 0) << ip << ":" << ports.dev;
        EXPECT_EQ(inst.start_discovery(ports.bc, ports.reply), 0);
    }
    ~DiscoveredStation() { inst.stop(); }
    DiscoveredStation(const DiscoveredStation &) = delete;
    DiscoveredStation &operator=(const DiscoveredStation &) = delete;

    // Its device entry once discovery has connected it over TCP (a query goes out every 2 s); null
    // when that did not happen in time.
    dev_addr_dev *wait_found() const
    {
        dev_addr_dev *dev = nullptr;
        const bool found = test_util::eventually([&] {
            dev = dev_addr_find_dev_own(name.c_str());
            return dev != nullptr && dev_addr_is_connected_by(dev, DEV_ADDR_TYPE_ETHERNET);
        });
        return found ? dev : nullptr;
    }

    static std::string ip_of(int n)
    {
        return "127.0." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250);
    }

    static inline int s_count = 0;
    const int index;
    const std::string name;
    const std::string ip;
    sim::Instrument inst;
};

// What a station reports to get info, in the fields the device table shows.
// What a configured simulated station reports (sim/sim_instrument.h).
using Report = sim::StationReport;
inline sim::InfoReply info_reply_of(const Report &r) { return sim::configured_info(r); }

// The get-info requests (code 53) a station received, in order.
inline std::vector<sim::Request> info_requests(const sim::Instrument &inst)
{
    std::vector<sim::Request> out;
    for (const sim::Request &r : inst.snapshot().requests)
        if (r.frame.code == sim::kCodeGetInfo)
            out.push_back(r);
    return out;
}

// The blocks a get-info request asks for (tags flagged 1).
inline std::set<int> asked_blocks(const sim::Request &req)
{
    std::set<int> tags;
    for (const sim::Tlv &t : req.frame.params)
        if (t.as_u8() == 1)
            tags.insert(t.tag);
    return tags;
}

}  // namespace core_test
