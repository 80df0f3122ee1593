// Whose data a station's runs produced. The acquisition objects and the measurements only record
// what the centre saw of each station (the starts it sent and how they were answered, the statuses
// the station reported, the values and blocks fetched and the run they came from); every decision
// of whose spectra, whose common results and which run a resume takes is one of the pure functions
// below, over that record alone. The rules:
//
// Starts. A measurement takes a station's spectra, or one kind of its common results, only where the
// station acknowledged its start. A refused start takes nothing and leaves the other measurement's
// part as it was; a start whose answer the centre did not see (no answer in time, a cancelled wait)
// takes nothing, and what the station measures after it is nobody's.
//
// Records. A station's own record tells whose run it runs when no start of this centre does (after
// a restart, after its parameters were read again): the single-station layout is the single-station
// measurement's, any other the survey's. Two runs are one run only where their records are one (every
// value of the block, and the station's channel layout); a coincidence of start times or of values
// is never evidence.
//
// Spectra. A measurement fills from a station's array while its own acknowledged start, its resume or
// its "Get results" holds the station; another taking the station leaves it a copy. Blocks set aside
// while nobody held the station go, with the run they were shaped for, to that run's measurement:
// the one whose acknowledged start began it (that very start, not an earlier one of the same block),
// or, before it has started here, the one resuming that run. A method start whose answer the centre
// did not see leaves the array of no run: what it stores until the station's parameters are read
// again is set aside for nobody. A start fetches first the blocks of a run nobody holds where the
// array is shaped for the run the station reports.
//
// Resume. After a restart a measurement resumes the run its listed stations are running (busy, with
// its layout, now or when the centre saw them last); where none runs, the run its stations hold, told
// apart by their records: the latest start time, then the run most of them hold, then the records'
// own order, never the order of the list. A station holding another run gives its blocks to that
// run's resume only. The choice is made afresh, as if every station had been heard at once, whenever
// the list or the stations whose records are known change (a station that answers late or comes
// back in reach): the order they were heard in decides nothing. Between those changes it is looked
// at again at every claim: a station seen running moves it to the run they are running, but the run
// resumed is never dropped for one the same stations merely hold. The stations' records cannot tell
// apart two runs under one file name without GPS time: the centre's own record of the measurement's
// last start (which stations acknowledged it, kept in its working folder across the restart) can.
// Where it speaks of the run resumed, that run is the one the stations it names hold (first among
// the runs held), and another station the start concerned on the same record is not that run's;
// where its answers were never seen and the start repeated the record of the one before it, only
// stations seen running it are (a station that did not take it may hold the run before on that
// very record); a start of a record of its own leaves them to the stations' records. Of a station
// the start did not concern (another station's single-station run) it tells nothing, and the
// stations' records decide. While a listed station runs the run resumed, a station idle on the same
// record is not that run's either. Where nothing tells the runs apart, the data are missing, never
// merged; a record missing, damaged or another folder's is no evidence.
//
// Common results, kind by kind, of a run a measurement's acknowledged start began on selected
// channels:
//   - a channel whose bit appeared after the start (the station did not hold it, or dropped it
//     since), or whose value seen before the start changed while it ran, is the run's;
//   - a station that acknowledged the start and, asked after that, shows itself idle with the
//     kind's task as its last and values of the selected channels held, ran it and ended by itself
//     though no status showed it running; statuses are placed by when their asks left the centre,
//     so a reply to an ask made or sent before the start tells nothing of the run whenever it came;
//   - once the centre saw the station run the kind's task and then end by itself, the values the
//     station reports for the selected channels are the run's, whether or not they equal what it
//     held before (a station of fixed resolution on unchanged ground gives the very value again);
//     a changed value fetched within ATTRIB_END_WAIT_REPORTS reports after the end replaces it (a
//     station may store its values a report after showing idle);
//   - what the station held at the start, and what a stopped run (a stop, another task, a start of
//     another kind) did not newly report, are not the run's; a stop whose answer the centre did not
//     see stops the run unless a status asked after it shows the run still going;
//   - the station running again after the end, or a start of the kind, ends what the run takes.
// What these rules cannot attribute is missing: shown empty, saved as missing, never another's.
//
// No locks, no threads, no clock: the recorders change only the record they are given and the rules
// change nothing; the callers hold whatever guards the records they pass.
#ifndef VEXA_CORE_ACQ_ATTRIBUTION_H
#define VEXA_CORE_ACQ_ATTRIBUTION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/acq/acq_comm.h"
#include "processing/sip_prm.h"

enum : int {
    // Reports after a run's seen end within which a changed value replaces the one fetched.
    ATTRIB_END_WAIT_REPORTS = 2,
    // Events one start's record keeps; a run that outlasts them takes nothing more.
    ATTRIB_EVENTS_MAX = 64,
    // Value rows of a kind of common results (ground resistance 1, ac and dc voltages 2).
    ATTRIB_ROWS_MAX = 2,
};

// ---------------------------------------------------------------- starts

// How a station answered a measurement's start (of its acquisition or of a kind of common
// measurement).
enum class AttribStart : uint8_t {
    Acked,       // it acknowledged the start
    Refused,     // it refused it, or was sent nothing (unticked, out of reach, its held data not fetched)
    Unanswered,  // no answer in time, or the operator cancelled the wait: it may have taken it
};
// The measurement takes the station's spectra, or the kind's results, from this start.
bool AttribStartTakes(AttribStart how);
// What the station measures from now on is nobody's: the start may have been taken unseen.
bool AttribStartUnseen(AttribStart how);
// A press that no station acknowledged and whose starts the operator's Cancel caught none of after
// they had left (refused everywhere, cancelled before any start left, nothing sent, or unanswered
// by silent stations) started nothing the measurement holds: the run before keeps its spectra,
// records and values everywhere, and what a station may have taken unseen is nobody's. A start a
// Cancel caught on its way reached an answering station, which runs it though its answer came too
// late: the press started a run, and what the run before left anywhere is not that run's. acked:
// the stations that acknowledged it; cut: those whose start left before the Cancel.
bool AttribPressKeepsRunBefore(size_t acked, size_t cut);
// What a press of a kind of common measurement leaves a listed station's part of that kind. A press
// that started something shows that run: the run's values where the station acknowledged it, missing
// everywhere else (refused, unanswered, or sent nothing because it was unticked or out of reach),
// since what a station held of the run before is not this run's. A press that started nothing
// keeps the run before everywhere. acked and cut: as AttribPressKeepsRunBefore.
enum class AttribCommPart : uint8_t { Keeps, Takes, Misses };
AttribCommPart AttribCommAfterStart(AttribStart how, size_t acked, size_t cut);

// ---------------------------------------------------------------- common results: the evidence

// A status report as the common runs read it.
struct AttribStatus {
    uint64_t report = 0;    // its index among the station's reports (CDevInfo::GetStatus)
    uint64_t asked_ms = 0;  // when its request left (plat_mono_ms)
    bool running = false;   // not task-idle
    uint32_t task = 0;      // the task type it shows
    uint32_t held[ACQ_RET_ASK_NUM] = {};  // per ACQ_RET_ASK_*: the values the station holds
};

// One thing the centre saw after a start of a kind of common measurement was sent.
struct AttribCommEvent {
    enum Type : uint8_t {
        Status,      // a status report (report, ms: asked at, task, held)
        StopAcked,   // a stop, or a start of another task, acknowledged
        StopUnsure,  // a stop, or a start of another task, that may have been taken unseen (ms: sent before)
        Fetched,     // values arrived (report: the one their request was made at, got, values)
    };
    enum Task : uint8_t { Idle, Kind, Other };
    Type type = Status;
    Task task = Idle;
    uint64_t report = 0;
    uint64_t ms = 0;
    uint32_t held = 0;  // the kind's mask
    bool of_kind = false;  // idle, and the task it last ran is the kind's (its record of a run)
    uint32_t got = 0;
    uint32_t values[ATTRIB_ROWS_MAX][ACQ_RES_VALUE_NUM] = {};  // the kind's rows, as words
};

// One start of a kind of common measurement on one station, from its sending on.
struct AttribCommRun {
    bool started = false;  // a start was sent
    AcqCommKind kind = ACQ_COMM_GROUND;
    uint64_t start_report = 0;  // reports up to this one predate it
    uint32_t sel = 0;           // the channels it asked to measure
    // The channels the station held when it was sent (with those the run before may still have
    // reported), those whose values the centre had fetched and still held as current, and theirs.
    uint32_t held_at_start = 0;
    uint32_t seen_at_start = 0;
    uint32_t at_start[ATTRIB_ROWS_MAX][ACQ_RES_VALUE_NUM] = {};
    bool seen_running = false;  // the polls of its press saw the station run it
    bool claimed = false;       // a measurement's part takes what it measures
    // When the start left the centre and when its acknowledgement arrived (plat_mono_ms; 0: not
    // known). A status is placed by when its own ask left: one asked before the start left tells
    // nothing of the run, whenever its reply came.
    uint64_t sent_ms = 0;
    uint64_t acked_ms = 0;
    std::vector<AttribCommEvent> events;
    bool overflow = false;  // more happened than the record keeps
};

// What the centre saw of one station's common results.
struct AttribComm {
    uint64_t report = 0;  // the last status report seen
    // Counts every look at the station's status (a report, or the centre's own edit of it), which
    // orders what the centre saw.
    uint64_t seen = 0;
    uint32_t held[ACQ_RET_ASK_NUM] = {};  // what it showed held
    // Per value (ACQ_RET_ASK_*, channel): when the request that last brought it was made (the look
    // and the report it went by; 0: never), and the last look that showed the value not held.
    uint64_t fetched_seen[ACQ_RET_ASK_NUM][ACQ_RES_VALUE_NUM] = {};
    uint64_t fetched[ACQ_RET_ASK_NUM][ACQ_RES_VALUE_NUM] = {};
    uint64_t dropped[ACQ_RET_ASK_NUM][ACQ_RES_VALUE_NUM] = {};
    // Per kind: the start followed (acknowledged, or sent unanswered) and the one sent since whose
    // answer has not come.
    AttribCommRun run[ACQ_COMM_KIND_NUM];
    AttribCommRun sent[ACQ_COMM_KIND_NUM];
};

// ---------------------------------------------------------------- common results: recording
// The handlers' only way to change the record: each appends what was seen.

// A look at the station's status: what it holds, and for a report newer than the last, how its
// runs go.
void AttribSeeStatus(AttribComm *ev, const AttribStatus &st);
// A start of kind is about to be sent, asking to measure sel; stored: the centre's common results.
void AttribSeeStartSent(AttribComm *ev, AcqCommKind kind, uint32_t sel, const AcqCommRes &stored);
// The station acknowledged (or may have taken unseen, sent before unsure_ms; 0: acknowledged) a
// start of code: the start of that kind sent last is followed from now on; any other start stops
// the runs of the kinds it is not. An acknowledged start may say when it left (sent_ms) and when
// its acknowledgement arrived (acked_ms).
void AttribSeeStartAnswered(AttribComm *ev, int code, uint64_t unsure_ms, uint64_t sent_ms = 0,
                            uint64_t acked_ms = 0);
// A measurement's part takes (claimed) or no longer takes what the kind's run followed measures, or
// (of_sent) what the start of the kind sent, whose answer has not come, will measure.
void AttribSeeClaim(AttribComm *ev, AcqCommKind kind, bool of_sent, bool claimed);
// A stop acknowledged, or sent before unsure_ms without an answer seen.
void AttribSeeStop(AttribComm *ev, uint64_t unsure_ms);
// The polls of a press saw the station run the kind's start.
void AttribSeeRunning(AttribComm *ev, AcqCommKind kind);
// A get-results reply to a request made at look seen, going by report: per ACQ_RET_ASK_* the values
// that arrived, with the centre's common results as they now stand.
void AttribSeeFetched(AttribComm *ev, uint64_t seen, uint64_t report, const uint32_t arrived[ACQ_RET_ASK_NUM],
                      const AcqCommRes &stored);

// ---------------------------------------------------------------- common results: the rules

// What the rules make of a run's record so far.
struct AttribCommVerdict {
    bool seen_running = false;  // the station was seen running the kind's task
    bool stopped = false;       // a stop, another task, or an unanswered stop not yet shown refused
    bool ended = false;         // seen running, then idle by itself
    uint64_t end_report = 0;    // the report that showed the end
    bool over = false;          // the station ran again after the end: the run takes nothing more
    uint32_t fetched_after_end = 0;  // selected channels fetched by requests made after the end
};
AttribCommVerdict AttribCommJudge(const AttribCommRun &run);

// The rules, one each.
// A status that predates the start tells nothing of the run: reported before it was sent, or
// asked before it left, whenever the reply came.
bool AttribStatusPredates(const AttribCommRun &run, const AttribCommEvent &st);
// The status was asked after the start's acknowledgement arrived (or either is not known): the
// station had taken the start when it answered. One asked between the start leaving and its
// acknowledgement may have been read before the start, so idle there is no end of the run.
bool AttribAfterAck(const AttribCommRun &run, const AttribCommEvent &st);
// The station ran the acknowledged start though no status showed it running: asked after the
// acknowledgement arrived, it shows itself idle, its last task the kind's, holding values of the
// channels the run asked for (a run shorter than a round of the polls).
bool AttribRanUnseen(const AttribCommRun &run, const AttribCommEvent &st);
// The status shows the station running the run's own task.
bool AttribRunsTask(const AttribCommEvent &st);
// The run ended by itself: seen running its task, then idle, with no stop, other task or unanswered
// stop (not shown refused) before.
bool AttribEndedByItself(const AttribCommVerdict &v);
// A fetch of that request's report came after the run's seen end, before the station ran again.
bool AttribFetchedAfterEnd(const AttribCommVerdict &v, uint64_t report);
// A fetch after the end that replaces what an earlier one after the end gave: within the wait.
bool AttribWithinEndWait(const AttribCommVerdict &v, uint64_t report);
// Channel ch was newly reported during the run, given newly (the bits that appeared, or whose
// values changed, since the start).
bool AttribNewlyReported(const AttribCommRun &run, uint32_t newly, int ch);

// The run's values of its kind: the channels it measured and their words; what it cannot be told
// to have measured is left out (missing).
struct AttribCommTaken {
    uint32_t mask = 0;
    uint32_t values[ATTRIB_ROWS_MAX][ACQ_RES_VALUE_NUM] = {};
};
AttribCommTaken AttribCommOfRun(const AttribCommRun &run);
// The channels a run the next start of its kind replaces may still have reported: those it asked
// for and had not given after its end.
uint32_t AttribCommOwed(const AttribCommRun &run);
// Per ACQ_RET_ASK_*, the values a get-results request asks for now: those the station holds that
// the centre lacks, holds from before the station dropped them, or holds from before the seen end
// of a followed run (and, within the wait after it, from before the last report). held: what the
// status the request goes by shows held; stored: the masks of the centre's common results.
void AttribRetAsk(const AttribComm &ev, const uint32_t held[ACQ_RET_ASK_NUM], const uint32_t stored[ACQ_RET_ASK_NUM],
                  uint32_t ask[ACQ_RET_ASK_NUM]);

// ---------------------------------------------------------------- spectra and the resumed run

// A run as a station reports it: the block and the station record it runs with.
struct SipStationRun {
    SipPrmMeas meas;
    SipPrmCh rec;
};

// One run by their records: every value of the block (SipPrmMeasSame) and the record's layout
// (channel types and electrode numbers). Blocks of the one are blocks of the other.
bool AttribSameRun(const SipStationRun &a, const SipStationRun &b);
// The station, read again, reports the run a start it acknowledged began: that start's start time,
// data file, layout type and channel layout.
bool AttribReportsStartedRun(const SipStationRun &started, const SipStationRun &reported);
// The record is of the measurement's kind: the single-station layout for the single-station
// measurement, any other for the survey.
bool AttribOwnKind(const SipPrmCh &rec, bool single);
// A resume of the run whose block is resumed takes a station that reports block reported: every
// value of the block (runs may share a start time and a file and differ in the current, the
// electrodes or the frequency).
bool AttribResumeTakes(const SipPrmMeas &resumed, const SipPrmMeas &reported);

// The centre's own word on a measurement's last start, written to its working folder when the start
// was about to be sent (answered false: which stations took it is not known) and again when the
// answers came, and read back after a restart. Where the stations' records are one (no GPS time, the
// same file name), it is what tells the runs apart.
struct AttribStartRecord {
    bool single = false;         // of the single-station measurement, else of the survey
    std::string file_name;       // the block's data file name
    int32_t start_time = 0;      // the block's start time
    int64_t sent_ms = 0;         // when the centre sent it (wall clock)
    bool answered = false;       // the answers came: acked names the stations that acknowledged it
    std::vector<std::string> acked;
    // The stations the start concerned: every station of the measurement's list, ticked or not, in
    // reach or not. Of a station it does not list the record tells nothing.
    std::vector<std::string> listed;
    // Its file name and start time are those of the measurement's start before it (the record
    // before): a station that did not take it may hold that run on a record identical to this one.
    bool repeats = false;
};
// The record is of the run whose block is run, of the measurement's kind: its file name and start
// time. null: no record (none, damaged, another folder's): it speaks of no run.
bool AttribRecordSpeaks(const AttribStartRecord *record, bool single, const SipPrmMeas &run);
// The record speaks of the run and lists the station: what it says of that station is evidence.
bool AttribRecordConcerns(const AttribStartRecord *record, bool single, const SipPrmMeas &run,
                          const std::string &station);
// The record speaks of the run and names the station as one that acknowledged its start.
bool AttribRecordNames(const AttribStartRecord *record, bool single, const SipPrmMeas &run,
                       const std::string &station);
// The record of a start that started nothing (acked by none), from the record before it (null:
// none) and the record of that start as sent: with no answer unseen, the record before; where a
// station's answer was not seen (unanswered), it may hold the new start unseen, and which stations
// did is unknown: the start as sent, its answers unseen. The record to keep (none: no record).
std::optional<AttribStartRecord> AttribRecordAfterNothingStarted(const AttribStartRecord *before,
                                                                 const AttribStartRecord &sent, bool unanswered);
// What is known of one listed station for the resume, beside its record.
struct AttribResumeWitness {
    const AttribStartRecord *record = nullptr;  // the centre's record, null where it is no evidence
    std::string station;                        // its name
    bool running = false;     // it is seen acquiring the run it reports
    bool others_run = false;  // another listed station is seen acquiring the run resumed
};
// The record of a start about to be sent (sent, its answers unseen) notes whether it repeats the
// measurement's start before it (before: its record; null: none): the same file name and start time.
AttribStartRecord AttribRecordOfSending(const AttribStartRecord *before, AttribStartRecord sent);
// A resume of the run whose block is resumed takes the station that reports block reported: the
// same run by its record, and where the centre's record speaks of that run and lists the station, a
// station it names; with its answers unseen, only one seen acquiring it where the start repeats the
// one before (a station that did not take it may hold the run before on an identical record),
// else any, as the stations' records tell. Where the record tells nothing of the station, a station
// idle on the run while another runs it is not that run's.
bool AttribResumeTakesStation(bool single, const SipPrmMeas &resumed, const SipPrmMeas &reported,
                              const AttribResumeWitness &w);

// What a measurement knows of its runs over one station.
struct AttribMeasRun {
    bool single = false;        // the single-station measurement
    bool started_here = false;  // it has started an acquisition since the centre started
    // The run its last acknowledged start began there, and the method starts acknowledged then.
    bool has_started = false;
    SipStationRun started{};
    uint64_t started_epoch = 0;
    // Before it has started here: the block of the run it resumes, and what is known of the
    // station for it.
    bool has_resumed = false;
    SipPrmMeas resumed{};
    AttribResumeWitness witness{};
};

// A claim (a resume, "Get results") takes a station's live array: nobody holds it (taken false), the
// station's own record is of the measurement's kind, and its run is the one the measurement's
// acknowledged start began there or, before it has started here, the one it resumes.
bool AttribClaimsLive(bool taken, bool own_kind, bool started_here, bool reports_started, bool reports_resumed);
// Blocks set aside with run, shaped after epoch method starts had been acknowledged there, are the
// measurement's: of its kind, and the run its acknowledged start began there after that very start,
// or before it has started here the run it resumes, shaped before this centre saw any start there.
bool AttribParkedIsOwn(const SipStationRun &run, uint64_t epoch, const AttribMeasRun &m);
// A start fetches first the blocks of a run nobody holds (taken false) where the station's
// parameters are known and the array is shaped for the run the station reports.
bool AttribFetchesUnheld(bool taken, bool param_known, bool shaped_for_reported);

// A station runs the run it reports: its status shows it acquiring now, or the last report that
// showed it acquiring (acq_seen_report; 0: none) came after the run was reported (reported_report).
bool AttribSeenAcquiring(bool acquiring_now, uint64_t acq_seen_report, uint64_t reported_report);
// A listed station as the choice of the run resumed sees it: which one, and whether its record is
// known.
struct AttribResumeHeard {
    uintptr_t station = 0;
    bool known = false;
};
// The choice of the run resumed is made afresh: none made yet (chosen false), or the list or the
// stations whose records are known differ from those it was made over (in any order).
bool AttribResumeAfresh(bool chosen, const std::vector<AttribResumeHeard> &over,
                        const std::vector<AttribResumeHeard> &now);
// A listed station's run, for the choice of the run a resume takes.
struct AttribResumeCandidate {
    SipPrmMeas meas;       // the block it reports (of the measurement's kind)
    bool running = false;  // seen acquiring while it reported that run
    bool named = false;    // the centre's record of the last start names it for that run
};
// The run resumed: the index of a candidate whose block it is; none for no candidate. Among the
// runs its stations run (else hold), the run of the operator's last start, by the stations the
// centre's record names, comes first: a station clock gone back gives no older run a later start
// time that wins. resumed: the
// block of the run resumed now, chosen over these very stations and records known (nullptr: choose
// afresh, AttribResumeAfresh); it stays (none, or a candidate of its block) unless the stations run another
// and none of them runs it.
std::optional<size_t> AttribChooseResumed(const std::vector<AttribResumeCandidate> &candidates,
                                          const SipPrmMeas *resumed = nullptr);
// The records' own order of two blocks (start time first): a total order that no list gives.
bool AttribRunBefore(const SipPrmMeas &a, const SipPrmMeas &b);

#endif
