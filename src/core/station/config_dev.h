// The power-on configuration of stations as an operator sends it: the "config dev" request built
// from a configuration block, the choice of the stations a table of blocks is sent to, and the wait
// for those requests with the failures it names. GUI thread (the waits block it), like its callers.
#ifndef VEXA_CORE_STATION_CONFIG_DEV_H
#define VEXA_CORE_STATION_CONFIG_DEV_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/station/cmd_tx_dev.h"
#include "core/station/dev.h"

class CJob;

// A "config dev" for dev carrying the three fields an operator edits, from cfg: the GPS antenna
// (tag 0), the method at power-on (tag 1) and the acquisition at power-on (tag 2). Not queued.
std::shared_ptr<CCmdTxConfigDev> MakeCmdConfigDev(const CDevPtr &dev, const DevCfgInfo &cfg);

struct ConfigDevChoice {
    std::vector<CCmdPtr> sent;  // queued, in the stations' order
    std::vector<CDevPtr> busy;  // checked and online, but running a task: left alone
    // Checked and online, but its configuration block was never received: its row holds no values
    // of the station's own, only the ones chosen in it, so nothing is sent. Left alone.
    std::vector<CDevPtr> no_config;
    // Checked and online with its block received, but its status never was: whether it runs a task
    // is not known. Left alone.
    std::vector<CDevPtr> no_status;
};

// Row i is the wanted block of station i (the sizes match, extra entries of either are ignored). A
// station that is not checked, or offline, is skipped; one whose configuration or status was never
// received, or a busy one, is listed; any other whose row differs from its stored block in any byte
// gets a "config dev" from its row at the tail of job.
ConfigDevChoice SendConfigDevs(const std::vector<CDevPtr> &devs, const std::vector<DevCfgInfo> &rows, CJob *job);

struct ConfigDevFailure {
    std::string name;  // UTF-8
    uint16_t code;     // the command's outcome: its own code, ERR_CMD_REQ_TIMEOUT, ERR_JOB_ABORTED
};

// Blocks until each of cmds (as SendConfigDevs queued them on job) has ended, each bounded by its
// own time-out, and names those that did not end well. Only these requests are waited for, never the
// job they share with other senders. On the GUI thread the wait shows itself (core/wait_watch.h):
// the operator's cancel withdraws what has not ended, each named with ERR_JOB_ABORTED.
class CJob;
std::vector<ConfigDevFailure> WaitConfigDevs(const std::vector<CCmdPtr> &cmds, CJob *job);

#endif
