#include "core/station/config_dev.h"

#include <algorithm>
#include <cstring>

#include "core/enter_mode.h"
#include "core/job.h"

std::shared_ptr<CCmdTxConfigDev> MakeCmdConfigDev(const CDevPtr &dev, const DevCfgInfo &cfg)
{
    auto cmd = std::make_shared<CCmdTxConfigDev>(dev);
    cmd->SetParamBool(CFG_DEV_REQ_GPS_ANTENNA, cfg.GpsAntenna() != 0);
    cmd->SetParamS32(CFG_DEV_REQ_DEF_METHOD, static_cast<int32_t>(cfg.DefaultMethod()));
    cmd->SetParamBool(CFG_DEV_REQ_POWER_ON_ACQ, cfg.PowerOnAcq() != 0);
    return cmd;
}

ConfigDevChoice SendConfigDevs(const std::vector<CDevPtr> &devs, const std::vector<DevCfgInfo> &rows, CJob *job)
{
    ConfigDevChoice choice;
    const size_t n = std::min(devs.size(), rows.size());
    for (size_t i = 0; i < n; ++i) {
        const CDevPtr &dev = devs[i];
        if (!dev || !dev->m_checked || !dev->IsOnline())
            continue;
        // A "config dev" carries all three fields: from a block never received, the ones nobody
        // chose would be zeros replacing the station's own.
        if (!dev->m_info->m_cfg_valid.load()) {
            choice.no_config.push_back(dev);
            continue;
        }
        // A status never received reads as idle.
        if (!dev->m_info->m_status_valid.load()) {
            choice.no_status.push_back(dev);
            continue;
        }
        if (!dev->IsTaskIdle()) {
            choice.busy.push_back(dev);
            continue;
        }
        const DevCfgInfo now = dev->m_info->GetCfgInfo();
        if (std::memcmp(now.bytes, rows[i].bytes, DevCfgInfo::kSize) == 0)
            continue;
        const CCmdPtr cmd = MakeCmdConfigDev(dev, rows[i]);
        job->AddCmd(cmd, true);
        choice.sent.push_back(cmd);
    }
    return choice;
}

std::vector<ConfigDevFailure> WaitConfigDevs(const std::vector<CCmdPtr> &cmds, CJob *job)
{
    std::vector<ConfigDevFailure> failed;
    for (const CCmdPtr &cmd : cmds) {
        // Each ends on its own time-out at the latest; after a cancel the next waits end at once.
        const uint16_t code = job_wait_cmd(job, cmd, -1);
        if (code != 0)
            failed.push_back(ConfigDevFailure{cmd->GetTargetName().toStdString(), code});
    }
    return failed;
}
