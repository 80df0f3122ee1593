// An operator's press: a start, a stop, a switch of method, a single station's start, from what it
// asks of every station first to the polls after it. Every press lives as one CPress on the thread
// that runs it, and each of its steps queues and waits through it, so that no press can leave out
// one of the things a press needs. The rules:
//
// Urgency. What a press queues goes into the window of requests in flight ahead of every request
// queued outside a press; the periodic poll never stands in front of it, and while a press works
// the poll keeps only one station's place of the window, so that polls to stations that have just
// gone silent cannot hold every place for a poll's time-out.
//
// One round. What a start, a stop or a switch asks of every station first (its status, what it
// holds) it asks of all of them at once, through the same window as the starts, each ask timed from
// its sending; the stations that answered then start together. A start costs one round of the
// window, not one round trip per station.
//
// Silence. A station is silent once nothing has been heard from it (no reply of any kind reached
// the window from its address) for a poll's time-out since the last request to it left: the
// press's own, or the poll its ask waits behind.
// The press leaves a silent station out there and then: it costs the press one time-out in all,
// however many steps it had left, and its requests' overtimes are not waited for.
//
// Cancel. Once the operator has cancelled one of the press's waits, the press sends nothing more:
// whatever a later step would queue ends cancelled, unsent. Each station is reported as what
// happened to it (answered, refused, silent, not sent), and a press that started nothing leaves the
// page, the results and the file of the run before as they were.
//
// Reports. What a press reports and saves is what each station did, whenever its reports arrive: a
// station's status counts from the moment its ask left the centre, never from the moment the
// request was made, and a station that acknowledged its start and is next seen idle with that run's
// values (or its record of the run) ran it. A run's file and results hold only blocks and values of
// that run.
//
//   CPress press;
//   ... queue the requests of a step (job->AddCmd: they are the press's) ...
//   std::vector<bool> left, cut;
//   const bool ended = press.WaitAll(job, cmds, &left, &cut);
//   if (!ended || press.Cancelled()) { send nothing more }
//
// Per thread (the GUI thread for the operator's presses). Presses nest: an inner one is part of the
// outer one, and a Cancel in either holds for both.
#ifndef VEXA_CORE_PRESS_H
#define VEXA_CORE_PRESS_H

#include <cstdint>
#include <vector>

#include "core/cmd.h"
#include "core/job.h"
#include "core/poll_info.h"

class CCmdsSent;
struct dev_addr_dev;

class CPress {
public:
    CPress();
    ~CPress();
    CPress(const CPress &) = delete;
    CPress &operator=(const CPress &) = delete;

    // Whether the operator has cancelled a wait of this press (or of the activity it is part of):
    // the press then sends nothing more.
    bool Cancelled() const;
    // The same for the activity of the calling thread's waits (a press, or the step a caller named
    // around its waits): what sends for a press without holding it (a timer's polls) asks this.
    static bool CancelledOnThread();
    // Whether a press works on the calling thread.
    static bool Active();

    // Waits for cmds, which the press queued in job (job_wait_cmds): a command whose station has
    // gone silent (Silent, a poll's time-out) is withdrawn and counts as ended, with (*cut)[i] set.
    // False when the operator cancelled: every command still awaited is withdrawn, and (*left)[i]
    // tells whether its request may have left before. left and cut may be null.
    bool WaitAll(CJob *job, const std::vector<CCmdPtr> &cmds, std::vector<bool> *left = nullptr,
                 std::vector<bool> *cut = nullptr) const;

    // The same wait for one command: its outcome as job_wait_cmd tells it (0, the station's own
    // code, ERR_JOB_ABORTED for the operator's cancel), and ERR_CMD_REQ_TIMEOUT for a station cut
    // for silence as for an overtime: either way the station did not answer.
    uint16_t Wait(CJob *job, const CCmdPtr &cmd) const;
    // The outcome of cmd after WaitAll (ended: whether it returned true; cut: (*cut)[i]), told the
    // same way.
    static uint16_t OutcomeAfter(const CCmdPtr &cmd, bool ended, bool cut);

    // The one test of a silent station: the press's last request to the station at addr left at
    // left_ms (0: none has left yet, never silent), and reg has heard nothing from that address
    // since, for silent_ms, read on the monotonic clock at the call.
    static bool Silent(CCmdsSent *reg, dev_addr_dev *addr, uint64_t left_ms, uint32_t silent_ms);

private:
    // In this order: the urgency first, so that the hold's end never finds the press's requests
    // queued as plain ones.
    CJobPressScope m_urgent;
    CPollHold m_hold;
};

#endif
