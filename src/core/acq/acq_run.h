// One press of a start, a stop or a calibration, for one station or for the many stations of a
// measurement: the sends, the wait for them, the polls until each station's task state turns, the
// task type put back where a start did not begin, and what the operator is told about the stations
// that failed. Every dialog that starts or stops stations runs its press through these calls, so
// each rule lives in one place:
//
//   AcqRunReport r = AcqRun(devs, sender, ACQ_WANT_BUSY, AcqRunOpts::Start());  // or AcqStop(devs)
//   if (!r.Ok()) { status bar: AcqRunStatusText(step, r); once, a box: AcqRunFailText(step, r); }
//
// Rules kept here: a station that did not answer one step is left out of the steps after it (one
// overtime, never the sum); the wait is for the requests this call queued only; the outcome of a
// station is told once, naming the station and why (refused, not sent, no answer, cancelled, never
// turned); a press that succeeded tells nothing. The waits show themselves and can be cancelled on
// a thread with a wait watch (core/wait_watch.h; the GUI thread's is ui/ui_wait_window.h): a cancel
// withdraws every request still waiting and ends the call at once with ERR_JOB_ABORTED.
//
// GUI thread. No widgets: the texts are translated in the context "CAcqRun".
#ifndef VEXA_CORE_ACQ_ACQ_RUN_H
#define VEXA_CORE_ACQ_ACQ_RUN_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "core/cmd.h"
#include "core/station/dev.h"

class CGeoAcq;
enum AcqCommKind : int;

class CJob;

// The polls of a dialog that starts one station: short, so its controls follow at once.
enum : int {
    ACQ_RUN_POLL_MS = 50,
    ACQ_RUN_POLL_NUM = 80,
};

// The task state the polls after a press wait for: busy after a start, idle after a stop (the
// wanted flag of PollDevsUntilIdle).
enum AcqWant : uint8_t {
    ACQ_WANT_BUSY = 0,
    ACQ_WANT_IDLE = 1,
};

// Why a station's part of a press failed.
enum class AcqFail {
    Refused,    // the station answered with a code of its own (or the send failed with one)
    NotSent,    // refused before anything left: the sender queued nothing
    NoAnswer,   // no reply within the command's time-out, or no reply to the polls
    Cancelled,  // the operator cancelled the wait
    NotTurned,  // answered every poll but never reached the wanted task state
    Switched,   // took its switch of method, then the operator cancelled the press before it entered
};

struct AcqDevFail {
    CDevPtr dev;
    uint16_t code = 0;  // the outcome (ERR_STATE_NOT_OK for NotTurned)
    AcqFail how = AcqFail::Refused;
};

struct AcqRunReport {
    // The first failure in list order; 0 when every station did its part.
    uint16_t code = 0;
    // Each station that failed, once, in list order.
    std::vector<AcqDevFail> fails;
    // The stations that did their part (sent, answered, turned), in list order.
    std::vector<CDevPtr> done;
    // The stations that answered the request itself with success, turned or not, in list order.
    // One whose polls the operator cancelled is here alone: it took the request, and is no failure.
    std::vector<CDevPtr> acked;
    // The operator cancelled a wait of the press (the requests' or the polls' after them): nothing
    // more was sent.
    bool cancelled = false;
    bool Ok() const { return code == 0 && fails.empty(); }
    // The operator cancelled a wait of the press (cancelled, or a station told as cancelled).
    bool Cancelled() const;
    // The stations that may have taken the request without the centre seeing them answer it (no
    // answer in time, or a cancelled wait), in list order.
    std::vector<CDevPtr> Unanswered() const;
    // Of those, the stations whose request had left when the operator cancelled the wait: an
    // answering station received it.
    std::vector<CDevPtr> Cut() const;
};

// One station's part of a press: queues its request without waiting and hands it back through
// queued, returning 0; or queues nothing and returns why (a refusal). Never waits itself.
using AcqSend = std::function<uint16_t(const CDevPtr &dev, CCmdPtr *queued)>;

struct AcqRunOpts {
    // The job the sender queues in; null: "geo acq", where the acquisition objects queue.
    CJob *job = nullptr;
    // The polls after the requests: every period_ms, at most count times (the dialogs of one
    // station poll 80 x 50 ms, a measurement 16 x 500 ms). count 0 polls nothing.
    uint32_t poll_period_ms = ACQ_RUN_POLL_MS;
    int poll_count = ACQ_RUN_POLL_NUM;
    // A start: a station whose request failed gets back the task type it had before the sender
    // wrote the new one, so that an idle station does not read as a finished task.
    bool start = false;
    // After a start: a station seen idle again that shows it ran the start (a task shorter than a
    // round of the polls over the field) has turned and ended; empty: only one seen busy has.
    // Called on the polls' thread.
    std::function<bool(const CDev &)> ran;
    static AcqRunOpts Start(uint32_t period_ms = ACQ_RUN_POLL_MS, int count = ACQ_RUN_POLL_NUM);
    static AcqRunOpts Stop(uint32_t period_ms = ACQ_RUN_POLL_MS, int count = ACQ_RUN_POLL_NUM);
};

// The press: sender for each station in list order (null stations skipped), then the wait for the
// requests queued, then the polls of the stations that answered until their task state is want.
// GUI thread; name the step around it with a CWaitStep for the progress window.
AcqRunReport AcqRun(const std::vector<CDevPtr> &devs, const AcqSend &send, AcqWant want, const AcqRunOpts &opts);

// A stop of each station's current acquisition object (its queued commands dropped, then 51), then
// the polls until idle. A station without an object is not sent (NotSent).
AcqRunReport AcqStop(const std::vector<CDevPtr> &devs, const AcqRunOpts &opts = AcqRunOpts::Stop());

// Before a start through acq: what its station holds of a run, fetched for that run, since the start
// may empty or overwrite it (core/acq/acq_fetch.h, for the one station; comm: a start of that common
// kind). 0 when all of it came, else the first failure, ERR_JOB_ABORTED for a cancel. A start must
// not follow a non-zero answer. GUI thread.
uint16_t AcqFetchHeld(CGeoAcq &acq, std::optional<AcqCommKind> comm = std::nullopt);

// A start on the one station of acq (a self-check, a KEL task, the aviation survey's test) after
// what the station holds of a run is fetched for that run (AcqFetchHeld): a station that does not
// give it up is not sent the start (NotSent). GUI thread.
AcqRunReport AcqStartAfterFetch(CGeoAcq &acq, const AcqSend &send, const AcqRunOpts &opts = AcqRunOpts::Start());

// How a waited outcome reads: 0 none; queued false means the sender refused before sending.
AcqFail AcqFailOf(uint16_t code, bool queued);

class CAcqRun {
    Q_DECLARE_TR_FUNCTIONS(CAcqRun)
public:
    // "no answer", "refused: <code's text>", ... for one station.
    static QString ReasonText(const AcqDevFail &fail);
    // The box text: "<step> did not succeed:" then one line per thing that happened, naming its
    // stations in list order: "<name>: <reason>", or "<name>、<name>... (<count>): <reason>".
    // Empty for a report that is Ok.
    static QString FailText(const QString &step, const AcqRunReport &report);
    // The status bar's one line: "<step> failed: <name> <reason>; ..." Empty for Ok.
    static QString StatusText(const QString &step, const AcqRunReport &report);
};

#endif
