// Test fixture for jobs and the in-flight registry against simulated stations over TCP on loopback:
// the whole library started once per test program, and a station connected under a name of its own
// that answers echo requests with the result they ask for and never answers silent ones. Header-only.
//
//   core_test::start_tcp_library("vexa_job_log");
//   core_test::Station st("st");          // started and connected
//   job.AddCmd(st.echo(), true);  st.hold();  st.inst.wait_requests(1, test_util::kWait);
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "sim/sim_instrument.h"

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

// A simulated station connected over TCP under the name "<base>-<n>".
struct Station {
    explicit Station(const std::string &base) : name(base + "-" + std::to_string(++s_count)), inst(name)
    {
        inst.set_handler(kCodeEcho, [](const sim::Request &req, sim::Reply &reply) {
            const sim::Tlv *want = req.frame.find(kTagWantResult);
            if (want && want->as_u16() != 0)
                reply.set_result(want->as_u16());
        });
        inst.set_handler(kCodeSilent, [](const sim::Request &, sim::Reply &reply) {
            reply.action = sim::Reply::Action::Drop;
        });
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

}  // namespace core_test
