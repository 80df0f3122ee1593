// Test fixture for the radio layers above the frame layer: one host over the simulated XBee module
// with its four frame threads, the end-node list, the ZigBEE address type and the receive-packet
// handler, and a capture of the command frames the reassembled packets carry. Each test gets fresh
// lists; the address layer is emptied between tests.
#pragma once

#include "fake_addr.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/tlv.h"
#include "link/tty.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "link/zig_frame.h"
#include "link/zig_pack.h"
#include "sim/sim_radio.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zigtest {

using Bytes = std::vector<uint8_t>;

using test_util::eventually;
constexpr int kWaitMs = int(test_util::kWait.count());

inline std::atomic<u64> &fake_ms()
{
    static std::atomic<u64> ms{1000000};
    return ms;
}
inline u64 fake_clock()
{
    return fake_ms().load();
}

// A simulated radio node, with its address as bytes too.
struct Node {
    sim::SimNode sim;
    u8 addr64[ZIG_ADDR64_LEN];

    Node(const std::string &ni, uint64_t addr, uint16_t addr16, uint8_t rssi = 40)
    {
        sim.ni = ni;
        sim.addr64 = addr;
        sim.addr16 = addr16;
        sim.rssi = rssi;
        for (int i = 0; i < ZIG_ADDR64_LEN; ++i)
            addr64[i] = static_cast<u8>(addr >> (8 * (ZIG_ADDR64_LEN - 1 - i)));
    }
};

// RF payload of one fragment.
inline Bytes frag(u16 id, u8 index_byte, const Bytes &bytes)
{
    Bytes rf{static_cast<u8>(id >> 8), static_cast<u8>(id), index_byte};
    rf.insert(rf.end(), bytes.begin(), bytes.end());
    return rf;
}

// Bytes that differ from position to position, so that a misjoined block shows.
inline Bytes pattern(size_t n, u8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<u8>(seed + i * 7 + i / 251);
    return b;
}

// A whole command frame of code `code` carrying `param` in byte parameter 1.
inline Bytes command_frame(u8 code, const Bytes &param)
{
    cmd_t *cmd = cmd_new(nullptr, code, 7, 0);
    cmd_set_bytes(cmd, 1, param.data(), static_cast<uint32_t>(param.size()));
    cmd_fill_head(cmd);
    Bytes out(cmd_sizeof(cmd));
    cmd_to_data(cmd, out.data());
    cmd_free(cmd);
    return out;
}

// Frame data of a local AT response.
inline Bytes at_response(const char *letters, u8 status, const Bytes &value)
{
    Bytes d{ZIG_FT_AT_RESPONSE, 1, static_cast<u8>(letters[0]), static_cast<u8>(letters[1]), status};
    d.insert(d.end(), value.begin(), value.end());
    return d;
}

// Stands in for the AT-command layer: node discovery responses go to their handler.
inline void nd_dispatch(u8, const u8 *data, u16 len, zig_host *host)
{
    if (len >= 4 && data[1] == 'N' && data[2] == 'D')
        zig_nd_response(host, data[3], data + 4, static_cast<u16>(len - 4));
}

class HostTest : public ::testing::Test {
protected:
    // The centre's module: node identifier "W01".
    static constexpr uint64_t kHostAddr = 0x0013A20040000001ull;

    void SetUp() override
    {
        thread_init();
        dev_addr_init();
        zig_addr_type_regist();
        zig_frame_init();
        zig_frame_handler_regist(ZIG_FT_RX_PACKET, zig_frame_process_rx);
        zig_frame_handler_regist(ZIG_FT_AT_RESPONSE, nd_dispatch);
        zig_frame_handler_regist(ZIG_FT_NODE_IDENT, zig_frame_process_node_ident);
        zig_frame_handler_regist(ZIG_FT_ROUTE_INFO, zig_frame_process_route);
        zig_end_list_init();
        fake::RecvCapture::instance().install();
        fake::RecvCapture::instance().clear();

        radio = std::make_unique<sim::SimRadio>();
        ASSERT_TRUE(radio->ok());
        port = tty_open(radio->port_path().c_str());
        ASSERT_NE(port, TTY_INVALID);
        static int next_id = 0;
        host = zig_host_new(port, next_id++);
        std::strcpy(host->ni, "W01");
        Node self("W01", kHostAddr, 0x0000);
        std::memcpy(host->addr64, self.addr64, ZIG_ADDR64_LEN);
        host->server = true;
    }

    void TearDown() override
    {
        if (pack_threads)
            zig_pack_threads_stop();
        if (host) {
            zig_frame_threads_stop(host);
            zig_host_free(host);
        }
        tty_close(port);
        fake::RecvCapture::instance().clear();
        dev_addr_deinit();
        zig_end_list_deinit();
        zig_frame_deinit();
        zig_frame_set_clock(nullptr);
    }

    void start() { ASSERT_EQ(zig_frame_threads_start(host), 0); }
    void start_pack_threads()
    {
        ASSERT_EQ(zig_pack_threads_start(host), 0);
        pack_threads = true;
    }

    // The node as discovery would have made it known on this host.
    zig_end *known(const Node &n) { return zig_end_for_host(host, n.sim.ni.c_str(), n.addr64, n.sim.addr16); }

    // The same without the centre's connect request (as if the host were an instrument's).
    zig_end *known_quiet(const Node &n)
    {
        const bool server = host->server;
        host->server = false;
        zig_end *end = known(n);
        host->server = server;
        return end;
    }

    // Frame data of a node discovery response value for the node: with_rssi adds the 4 optional
    // bytes and the signal byte.
    static Bytes nd_value(const Node &n, const std::string &ni, bool with_rssi = true, u8 device_type = 1)
    {
        Bytes v{static_cast<u8>(n.sim.addr16 >> 8), static_cast<u8>(n.sim.addr16)};
        v.insert(v.end(), n.addr64, n.addr64 + ZIG_ADDR64_LEN);
        v.insert(v.end(), ni.begin(), ni.end());
        v.push_back(0);
        v.insert(v.end(), {0xFF, 0xFE, device_type, 0x00, 0xC1, 0x05, 0x10, 0x1E});
        if (with_rssi) {
            v.insert(v.end(), {0, 0, 0, 0});
            v.push_back(n.sim.rssi);
        }
        return v;
    }

    std::vector<Bytes> rf_payloads() const
    {
        std::vector<Bytes> out;
        for (const sim::SimFrame &f : radio->frames_of_type(sim::xbee::kTxRequest))
            out.push_back(f.rf_payload());
        return out;
    }

    std::unique_ptr<sim::SimRadio> radio;
    tty_t port = TTY_INVALID;
    zig_host *host = nullptr;
    bool pack_threads = false;
};

} // namespace zigtest
