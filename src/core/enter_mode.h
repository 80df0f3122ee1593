// Switching stations into a survey method before its dialog opens, the part that needs no window:
// which checked stations may enter, which must be told to switch their board ("switch board", 50)
// and which are busy with another method's task; the 50 and "get device ini" (56) requests; and the
// switching marks that keep a late status reply from undoing the switch (CDev::SetSwitching). The
// main window (app/wdt_main.h) adds the wait cursor, the boxes, the poll flag and the settings.
//
// GUI thread only (the station manager's thread). The requests go on the job the caller names; the
// waits block the caller until the requests have ended (reply, overtime, failed send or cancel).
#ifndef VEXA_CORE_ENTER_MODE_H
#define VEXA_CORE_ENTER_MODE_H

#include <cstdint>
#include <utility>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/cmd.h"
#include "core/station/dev.h"

class CGeoMeas;
class CJob;

// The one-byte parameters of "switch board".
enum : uint8_t {
    SWITCH_BOARD_TAG_METHOD = 0,
    SWITCH_BOARD_TAG_BOARD = 1,
    SWITCH_BOARD_TAG_DSP = 2,
    // Tag 2 in the aviation survey, whatever the object's DSP type.
    SWITCH_BOARD_DSP_AVIATION = 3,
};

// Marks stations as being switched and clears every mark it set when it ends, on every path out of
// a switch. Not copyable.
class CDevSwitchMarks {
public:
    CDevSwitchMarks() = default;
    ~CDevSwitchMarks() { ClearAll(); }
    CDevSwitchMarks(const CDevSwitchMarks &) = delete;
    CDevSwitchMarks &operator=(const CDevSwitchMarks &) = delete;

    // Marks the station and makes the method its current one, in one step (CDev::StartSwitch).
    void Add(const CDevPtr &dev, int method);
    void ClearAll();

private:
    std::vector<CDevPtr> m_devs;
};

// Why a checked station cannot take part in a method at all (CanEnterMode).
enum class EnterOut : uint8_t {
    Offline,
    NoConfig,  // its configuration block not received yet
    NoObject,  // no acquisition object with a board for the method
};

// The checked stations sorted for one method, each list in checked order.
struct EnterModeChoice {
    std::vector<CDevPtr> enter;      // make the method current; they open the dialog
    std::vector<CDevPtr> to_switch;  // of those, the ones whose reports differ: they get 50
    // Of enter, the ones already busy with this method's task: they enter as they are (no switch,
    // no until-idle poll), so that the dialog opens over the survey they run.
    std::vector<CDevPtr> running;
    std::vector<CDevPtr> busy;       // running a task of another method: they stay out
    // Chosen to enter, but a step of the switch did not end well for them (no answer, a refusal,
    // never idle): left out of the steps after it and of enter (SwitchDevsToMode); fail_why holds
    // the same stations in the same order with their outcome.
    std::vector<CDevPtr> failed;
    std::vector<AcqDevFail> fail_why;
    // Those that could not take part at all, and why.
    std::vector<std::pair<CDevPtr, EnterOut>> out;
};

// Whether the station can take part in the method at all: online, its configuration block
// received, and an acquisition object for the method that has a board (an object without one, say
// AMT on a station with the 1 kHz board alone, has nothing to switch to).
bool CanEnterMode(CDev &dev, int method);

// Sorts the checked stations: those that cannot take part (CanEnterMode) go to out with the reason;
// a station whose status shows another method with a job state other than idle is busy; every
// other one is marked in marks and gets the method as its current one in one step
// (CDev::StartSwitch), so no reply in flight can turn it back, and enters. One whose status shows
// this method with a job state other than idle is running; any other joins to_switch when
// CDev::NeedModeSwitch says its reports differ.
EnterModeChoice ChooseEnterModeDevs(const std::vector<CDevPtr> &checked, int method, CDevSwitchMarks *marks);

// A plain "switch board" to each station, at the tail of job, no sink: tag 0 the method, tag 1 the
// board type of the station's object for the method, tag 2 that object's DSP type, or
// SWITCH_BOARD_DSP_AVIATION in the aviation survey. A station without such an object (or its
// board) gets none. Returns the commands queued, for WaitCmds.
std::vector<CCmdPtr> SendSwitchBoard(const std::vector<CDevPtr> &devs, int method, bool aviation, CJob *job);

// A "get device ini" for the object of the method of each station whose board has not yet received
// the device description, at the tail of job, no sink. The object is asked of the method rather than
// taken as the current one: a reply that reached the station before its switch must not decide
// which board is described. Returns the commands queued.
std::vector<CCmdPtr> SendGetDeviceIni(const std::vector<CDevPtr> &devs, int method, CJob *job);

// Blocks until each command, queued on job, has ended; their outcomes are left to the commands. On
// the GUI thread the wait shows itself (core/wait_watch.h) and a cancel withdraws what is left.
void WaitCmds(const std::vector<CCmdPtr> &cmds, CJob *job);

// The measurement's stations become the objects of the method of devs, in their order; then the
// parameters of those online whose parameters are not known yet are read, waiting for "geo acq".
// False when the operator cancelled the read: the measurement has the stations it had again, and
// nothing more is read. The reads are awaited through a press (core/press.h): a station silent for a
// poll's time-out is cut then. The stations whose read went unanswered (cut, or overtime) go to
// silent (when given); they stay in the measurement, their parameters unknown.
bool LoadDevsToMeas(CGeoMeas *meas, const std::vector<CDevPtr> &devs, int method,
                    std::vector<CDevPtr> *silent = nullptr);

// The whole switch of the checked stations, with the marks held until it ends: the choice
// (ChooseEnterModeDevs); for those whose reports differ, what the station holds of a run fetched
// through the object it measured with before, from all of them at once (core/acq/acq_fetch.h),
// since the switch may empty it: one that does not give it up gets that method back and moves to
// failed as not sent, unswitched;
// "switch board" to the others whose reports differ, on job, awaited, and only
// then the until-idle poll of them (PollDevsUntilIdle): a poll sent beside the switch could be
// answered with the old method; "get device ini" to those that enter, then, with poll_entered, the
// until-idle poll of all of them but the running ones, whose task goes on; the measurement, when
// given, loaded with them (the running ones keep their parameters and results; with none entering
// it keeps the stations and results it had, and so with a cancel while their parameters are read:
// LoadDevsToMeas). Each until-idle poll blocks for at most 16 x 500 ms and its replies, each timed
// out as a poll (POLL_INFO_TIMEOUT_MS). A station whose switch or poll did not end well moves from
// enter to failed and takes no part in the later steps, so a silent station costs
// one poll time-out, not one per step; one silent as its parameters are read moves to failed too. A cancel by the operator ends the switch there: nothing is sent
// after it, and every station still to enter moves to failed (ERR_JOB_ABORTED), those not yet
// sent their switch with the method they had. It runs as one press (core/press.h), its steps
// named functions in that order. Returns the choice.
EnterModeChoice SwitchDevsToMode(const std::vector<CDevPtr> &checked, int method, bool aviation, CGeoMeas *meas,
                                 CJob *job, bool poll_entered);

// Stops the task of each station that has a current acquisition object: every stop is sent first,
// then all are awaited at once and the stations that answered are polled until idle (AcqStop), so
// silent stations cost one overtime together. A station without an object (offline, never entered)
// is not sent. The outcome of each station.
AcqRunReport StopDevTasks(const std::vector<CDevPtr> &devs);

#endif
