// A station of a field test or benchmark: discovered on a loopback address of its own, with a
// configuration that offers every method, answering the SIP codes, whose station object builds its
// boards and objects from what it reports (as the main window's poll builds them); every start and
// switch of method it receives is noted with the moment it arrived, and its requests are counted by
// code as they come (a count costs the same however many requests came before: a press test makes
// thousands). A test that gives the station a hook of its own calls Note from it, or Hook() again
// afterwards. Header-only; the global jobs and the program's discovery (core_test::GlobalJobsEnv,
// live_ports) must be running.
//
//   core_test::FieldStation st;  ASSERT_TRUE(st.Found());  st.SetRoundTrip(250, false);
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/live_acq_station.h"
#include "core/station/dev.h"
#include "foundation/err.h"
#include "sim/sim_acq.h"
#include "sim/sim_info.h"
#include "sim/sim_survey.h"
#include "test_util.h"

namespace core_test {

constexpr uint32_t kFieldBoards = 3;

struct FieldStation {
    FieldStation() : st("field", core_test::live_ports()), acq_sim(st.inst)
    {
        sim::serve_sip(acq_sim, sim::SipParams{});
        sim::CfgBlock c;
        c.board_mask = kFieldBoards;
        c.method_mask = 0x0F;
        sim::InfoReply base;
        base.blocks[sim::kInfoTagCfg] = c.bytes();
        acq_sim.set_info(base);
        Hook();
    }
    // The instrument's thread runs the hook, which writes the members below: it ends before they go.
    ~FieldStation() { st.inst.stop(); }
    FieldStation(const FieldStation &) = delete;
    FieldStation &operator=(const FieldStation &) = delete;

    // The station's own hook: notes every request, refuses refuse_code.
    void Hook()
    {
        st.inst.set_hook([this](const sim::Request &req, sim::Reply &reply) {
            Note(req);
            if (req.frame.code != refuse_code.load())
                return false;
            reply.set_result(ERR_PARAM_ERROR);
            return true;
        });
    }
    // Notes a request as received now; from the instrument's thread.
    void Note(const sim::Request &req)
    {
        ++requests;
        std::lock_guard<std::mutex> hold(mu);
        const auto now = std::chrono::steady_clock::now();
        const int code = int(req.frame.code);
        if (code == CMD_CODE_SIP_START || code == CMD_CODE_SWITCH_BOARD || code == CMD_CODE_ACQ_START_GROUND_RES ||
            code == CMD_CODE_ACQ_START_SELF_POTENTIAL)
            arrived[code].push_back(now);
        every.emplace_back(code, now);
        ++counts[code];
    }
    bool Found()
    {
        if (!st.wait_found())
            return false;
        dev = std::make_shared<CDev>(nullptr, st.name);
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        for (uint8_t tag : {GET_INFO_TAG_SYS, GET_INFO_TAG_STATUS, GET_INFO_TAG_CFG})
            cmd->SetParamS8(tag, int8_t(GET_INFO_FLAG_ASK));
        g_job_get_info->AddCmd(cmd, true);
        if (cmd->Wait(int(test_util::kWait.count())) != CMD_WAIT_OK)
            return false;
        acq = std::dynamic_pointer_cast<CGeoAcqSip>(dev->GetGeoAcq(GEO_SIP));
        return acq != nullptr && dev->GetGeoAcq(GEO_MT) != nullptr;
    }
    std::vector<std::chrono::steady_clock::time_point> Arrived(int code)
    {
        std::lock_guard<std::mutex> hold(mu);
        return arrived[code];
    }
    // The requests of that code it has received (Forget leaves the count).
    size_t Count(int code)
    {
        std::lock_guard<std::mutex> hold(mu);
        const auto it = counts.find(code);
        return it == counts.end() ? 0 : it->second;
    }
    // Every request it received since the last Forget: its code and when it arrived.
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> Every()
    {
        std::lock_guard<std::mutex> hold(mu);
        return every;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> hold(mu);
        arrived.clear();
        every.clear();
    }
    void SetRoundTrip(int delay_ms, bool silent)
    {
        sim::Faults f = st.inst.faults();
        f.delay_ms = delay_ms;
        f.drop = silent;
        st.inst.set_faults(f);
    }

    core_test::DiscoveredStation st;
    sim::AcqStation acq_sim;
    CDevPtr dev;
    std::shared_ptr<CGeoAcqSip> acq;
    // Every request it has received.
    std::atomic<size_t> requests{0};
    // The code it refuses (with ERR_PARAM_ERROR); 0: none.
    std::atomic<int> refuse_code{0};
    std::mutex mu;
    std::map<int, std::vector<std::chrono::steady_clock::time_point>> arrived;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> every;
    std::map<int, size_t> counts;
};

}  // namespace core_test
