// Test fixtures for the command core: the whole library started once per test program with the log
// captured (test_util::LogCapture), and a device entry on the fake transport "FAKEADDR"
// (tests/link/fake_addr.h) whose sent frames a test reads back with the simulator's own codec and
// into which it injects replies through the frame reader. Header-only.
//
//   core_test::start_library();
//   core_test::FakeDev st("st");           // connected, unique device name
//   cmd->Send();  st.frames()[0] ...  st.inject(reply_frame);
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/fake_addr.h"
#include "sim/sim_wire.h"
#include "test_util.h"

namespace core_test {

constexpr uint8_t kFakeSlot = 7;

// cutils_init (log in a temporary folder, captured), and the fake transport in its slot.
inline void start_library()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const std::string dir = ::testing::TempDir() + "vexa_core_log/";
        clog_set_dir(dir.c_str());
        cutils_init(0);
        clog_add_sink("capture", &test_util::LogCapture::write, nullptr);
        fake::register_type(kFakeSlot, "FAKEADDR", DEV_ADDR_PRIO_ETHERNET);
    });
}

// A device entry named "<base>-<n>" with one connected FAKEADDR address.
class FakeDev {
public:
    explicit FakeDev(const std::string &base) : m_addr(kFakeSlot)
    {
        static int n = 0;
        m_name = base + "-" + std::to_string(++n);
        dev = dev_addr_mgr_add_own(m_name.c_str(), DEV_CLASS_INSTRUMENT);
        item = m_addr.attach(dev);
        m_addr.set_connected(true);
    }
    const std::string &name() const { return m_name; }
    fake::Addr &addr() { return m_addr; }

    // Every frame sent so far, decoded by the simulator's codec; raw holds the exact bytes.
    std::vector<sim::RxFrame> frames() const
    {
        sim::FrameParser p;
        std::vector<sim::RxFrame> out;
        std::vector<uint8_t> bytes = m_addr.sent();
        p.feed(bytes.data(), bytes.size(), &out);
        return out;
    }
    // Feeds a frame to the reader as the transport's receiving thread would.
    void inject(const sim::Frame &f)
    {
        std::vector<uint8_t> bytes = sim::frame_encode(f);
        cmd_receive(item, bytes.data(), uint32_t(bytes.size()));
    }
    // The reply to a request frame: same packet type, index and code, response flag, given items.
    static sim::Frame reply_to(const sim::Frame &req, std::vector<sim::Tlv> params)
    {
        sim::Frame r;
        r.pkt_type = req.pkt_type;
        r.index = req.index;
        r.code = req.code;
        r.response = true;
        r.params = std::move(params);
        return r;
    }

    dev_addr_dev *dev = nullptr;
    dev_addr_item *item = nullptr;

private:
    std::string m_name;
    fake::Addr m_addr;
};

}  // namespace core_test
