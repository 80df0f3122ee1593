// A simulated station found by discovery whose get-info reply carries a configuration block and a
// job state, for the tests that send stations their power-on configuration. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/cmd_tx_get_info.h"
#include "core/live_acq_station.h"
#include "core/station/dev_mgr.h"

namespace core_test {

// The 26-byte block a station reports for c, laid out as the instrument lays it out.
inline std::vector<uint8_t> cfg_bytes(const sim::DevConfig &c)
{
    std::vector<uint8_t> b(sim::kInfoCfgSize, 0);
    auto le32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[off + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = c.gps_antenna;
    le32(1, uint32_t(int32_t(c.default_method)));
    b[5] = c.power_on_acq;
    b[6] = uint8_t(c.reserved6);
    b[7] = uint8_t(c.reserved7);
    le32(13, c.board_mask);
    le32(17, c.method_mask);
    le32(21, uint32_t(c.reserved21));
    return b;
}

struct CfgStation {
    // Reports the simulator's own configuration (what its "config dev" replies carry) and job state.
    explicit CfgStation(const char *base, uint8_t job_state = sim::kJobIdle) : st(base, live_ports()), acq(st.inst)
    {
        report(sim::DevConfig(), job_state);
    }
    // What the station's next get-info reply carries.
    void report(const sim::DevConfig &c, uint8_t job_state)
    {
        sim::InfoReply info;
        info.blocks[sim::kInfoTagCfg] = cfg_bytes(c);
        acq.set_info(info);
        sim::StatusBlock s;
        s.job_state = job_state;
        acq.set_status(s);
    }
    // Waits for discovery; the station is then made, by mgr when given (joining its list in use).
    bool found(CDevMgr *mgr = nullptr)
    {
        if (!st.wait_found())
            return false;
        dev = mgr ? mgr->AddDev(QString::fromStdString(st.name)) : std::make_shared<CDev>(nullptr, st.name);
        return true;
    }
    // One "get info" for the status and configuration blocks, as the main window's poll asks.
    bool get_info()
    {
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
        cmd->SetParamS8(GET_INFO_TAG_CFG, 1);
        g_job_get_info->AddCmd(cmd, true);
        return cmd->Wait(int(test_util::kWait.count())) == CMD_WAIT_OK;
    }
    // The "config dev" requests received so far.
    std::vector<sim::Frame> configs() const
    {
        std::vector<sim::Frame> out;
        for (const sim::Request &r : st.inst.snapshot().requests) {
            if (r.frame.code == CMD_CODE_CONFIG_DEV)
                out.push_back(r.frame);
        }
        return out;
    }

    DiscoveredStation st;
    sim::AcqStation acq;
    CDevPtr dev;
};

}  // namespace core_test
