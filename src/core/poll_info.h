// What the main window asks of the stations: the periodic "get info" of each 1 s tick, the
// on-demand information update, and the choice of the stations a self-check may start on. The
// window's slots call these so that the choices run, and are tested, without widgets.
//
// GUI thread only (the station manager's thread): they read the manager's list in use and the
// valid flags of the stations' records, which "Cmd_Recv" sets (a stale flag costs one more block).
#ifndef VEXA_CORE_POLL_INFO_H
#define VEXA_CORE_POLL_INFO_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cmd_tx_get_info.h"
#include "core/station/dev.h"

class CCmdsSent;
class CDevMgr;
class CItfCmdInfo;
class CJob;

enum : uint32_t {
    // The status block's task type of a self-check; a station running it may be self-checked again.
    DEV_TASK_SELF_CHECK = 7,
};

// The get info one tick sends to a station: status, GPS and system blocks always, the configuration
// and version blocks only while the station's record lacks them; a poll (CCmdTxGetInfo::SetPoll),
// and a periodic one (CCmd::SetPeriodic).
CCmdTxGetInfoPtr MakePollInfoCmd(const CDevPtr &dev);

// One tick's poll: nothing when the manager's list in use is empty or when other work fills the
// registry's window (CCmdsSent::CanSendMore of job: requests in flight, promised and kept slots of
// other jobs; the test is made once per tick, not per station). The window held by the poll's own
// requests skips no tick: their slots come back to job's queue, so the stations that have answered
// are queued behind the slow ones and sent as those slots free. Otherwise a MakePollInfoCmd for
// every online station that no global job holds a command for and whose poll is due
// (CDev::IsPollDue at now_ms, a monotonic clock), each with sink as its sink, appended at the tail
// of job in list order. While a press works (CPollHold), what is queued leaves one station's place
// of the window to the press; once presses have worked a poll time-out without a break, a station
// for which a press alone holds commands is polled (if due) however full the window, its poll going behind the press's requests and beside the press's
// request to it, so that a long press leaves no row unpolled throughout. Returns the number queued. on_queue, when given, sees
// each request just before it is queued (a check of the requests' ends can then track every one,
// however soon it ends).
int PollDevInfo(CDevMgr *mgr, CCmdsSent *reg, CJob *job, CItfCmdInfo *sink, uint64_t now_ms,
                const std::function<void(const CCmdPtr &)> &on_queue = nullptr);
// The same at plat_mono_ms().
int PollDevInfo(CDevMgr *mgr, CCmdsSent *reg, CJob *job, CItfCmdInfo *sink);

// An operator's press at work while one lives (a start, a stop, a switch of method, from the asks
// before it to the polls after it). The periodic poll goes on meanwhile, for every station the
// press is not sending to (those are busy in its jobs), but its requests leave one station's place
// of the window to the press (CCmdsSent::PressBegin): polls to stations that have just stopped
// answering would otherwise hold every place for a poll's time-out in front of the press's own
// requests. Holds nest; any thread. Only a press (core/press.h) takes one.
class CPollHold {
public:
    ~CPollHold();
    CPollHold(const CPollHold &) = delete;
    CPollHold &operator=(const CPollHold &) = delete;

private:
    friend class CPress;
    CPollHold();
};

// Which blocks an on-demand update asks for (the chooser's four boxes).
struct InfoUpdateBlocks {
    bool sys = false;
    bool gps = false;
    bool ver = false;
    bool status = false;
};

// The on-demand update: one get info with the chosen blocks for every online station of devs, with
// sink as its sink, appended at the tail of job; not awaited. Returns the number queued.
int QueueInfoUpdate(const std::vector<CDevPtr> &devs, const InfoUpdateBlocks &blocks, CJob *job,
                    CItfCmdInfo *sink);

// The self-check's stations among devs (the checked ones): those online with a valid configuration
// block whose status block shows no task, or a self-check, go into ok; those running another task
// into busy. Stations offline or not yet configured are in neither.
void ChooseSelfCheckDevs(const std::vector<CDevPtr> &devs, std::vector<CDevPtr> *ok,
                         std::vector<CDevPtr> *busy);

#endif
