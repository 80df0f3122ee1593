// A discovered simulated station with its acquisition side scripted, the discovery that finds it, and
// the test environment of the library with the global jobs, shared by the tests of the acquisition
// object and of the measurement.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "sim/sim_acq.h"
#include "sim_station.h"
#include "test_util.h"

namespace core_test {

// The library, the in-flight registry and the global jobs, once for the program:
//   const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);
class GlobalJobsEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        start_library();
        CCmdsSent::Instance();
        CreateGlobalJobs();
    }
};

// The operator's patience in a press where a station that falls silent may cost the press one poll
// time-out: a press that costs one ends with a whole time-out to spare for its own steps (its asks,
// starts and polls, several times their idle length on a loaded machine), while one that costs two,
// one after the other, lasts longer than this and is cancelled.
constexpr uint64_t kPressPatienceMs = 2 * POLL_INFO_TIMEOUT_MS;

// Discovery for the whole program, on ports of its own.
inline const DiscoveryPorts &live_ports()
{
    static const DiscoveryPorts p = DiscoveryPorts::free();
    static Discovery discovery(p);
    return p;
}

// The requests of that code a station received, in arrival order.
inline std::vector<sim::Request> requests_of(const DiscoveredStation &st, int code)
{
    return st.inst.snapshot().requests_of(uint8_t(code));
}

// The value of one tag in a request; empty when absent.
inline std::vector<uint8_t> tag_value(const sim::Request &r, uint8_t tag)
{
    for (const sim::Tlv &t : r.frame.params) {
        if (t.tag == tag)
            return t.value;
    }
    return {};
}

// One "get info" for the station's status block and spectrum block mask, as the main window's
// periodic poll asks; awaited.
inline void ask_info(const std::shared_ptr<CDev> &dev)
{
    auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
    cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
    g_job_get_info->AddCmd(cmd, true);
    ASSERT_EQ(cmd->Wait(int(test_util::kWait.count())), CMD_WAIT_OK);
}

// Known to the centre as a station with a test object on the 1 kHz board.
struct LiveAcqStation {
    explicit LiveAcqStation(const char *base) : st(base, live_ports()), acq_sim(st.inst)
    {
        acq_sim.set_start_task(CMD_CODE_SIP_START, sim::kTaskAcq);
        acq_sim.set_param_codes(CMD_CODE_SIP_SET_PARAM, CMD_CODE_SIP_GET_PARAM);
    }
    // Waits for discovery; false when the station was not found in time.
    bool found()
    {
        if (!st.wait_found())
            return false;
        dev = std::make_shared<CDev>(nullptr, st.name);
        acq = std::make_shared<GeoAcqTest>(dev.get());
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
        return true;
    }
    // One "get info" for the status block and the spectrum block mask, as the main window asks.
    void get_info() { ask_info(dev); }
    size_t received(int code) const
    {
        size_t n = 0;
        for (const sim::Request &r : st.inst.snapshot().requests)
            n += r.frame.code == code;
        return n;
    }
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const sim::Request &r : st.inst.snapshot().requests)
            out.push_back(r.frame.code);
        return out;
    }
    void hold(bool on)
    {
        sim::Faults f = st.inst.faults();
        f.hold = on;
        st.inst.set_faults(f);
        if (!on)
            st.inst.release();
    }
    ~LiveAcqStation()
    {
        if (acq)
            acq->ClearDevCmds();
    }

    DiscoveredStation st;
    sim::AcqStation acq_sim;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

// The tags of a request in ascending order: the command's typed maps decide their order on the wire.
inline std::vector<int> sorted_tags(const sim::Frame &f)
{
    std::vector<int> tags;
    for (const sim::Tlv &t : f.params)
        tags.push_back(t.tag);
    std::sort(tags.begin(), tags.end());
    return tags;
}

// What an acquisition object may have in flight when its owner lets go of it.
enum class InFlight { RawStream, GetParam };

inline const char *to_string(InFlight what)
{
    return what == InFlight::RawStream ? "raw stream" : "get parameter";
}

// Starts what on acq with the station's replies parked; returns once the request has arrived. The
// raw stream needs a working folder of the test's own.
inline void start_held(LiveAcqStation &live, CGeoAcq &acq, InFlight what)
{
    live.hold(true);
    const int code = what == InFlight::RawStream ? int(CMD_CODE_ACQ_GET_RAW) : int(acq.GetCmdCodeGetParam());
    ASSERT_EQ(what == InFlight::RawStream ? acq.StartMonitorRaw(true) : acq.GetParam(false), 0);
    ASSERT_TRUE(test_util::eventually([&] { return live.received(code) == 1; }));
}

// After its owner let go of an object with a request in flight: the object is freed while the
// reply is still parked (its commands were cancelled; the sending thread may hold its share a moment
// longer), the late reply reaches nothing, and the station goes on answering.
inline void expect_dropped_cleanly(LiveAcqStation &live, const std::weak_ptr<CGeoAcq> &gone)
{
    // Well under the request timeout, after which any command would let go.
    EXPECT_TRUE(test_util::eventually([&] { return gone.expired(); }, std::chrono::seconds(10)))
        << "a cancelled command kept its object";
    live.hold(false);
    // Answered after the late reply on the one connection, and handled after it on "Cmd_Recv".
    live.get_info();
    EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(live.st.name)));
    EXPECT_LE(live.received(CMD_CODE_ACQ_GET_RAW), 1u) << "the stream went on after its object was dropped";
}

}  // namespace core_test
