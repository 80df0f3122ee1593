// One station's acquisition object for one survey method: the board and DSP configuration it runs
// on, everything the centre sends to or receives from the station in that method apart from the
// method's own parameter block (test record, self-check settings, common-measurement parameters,
// common results, spectrum array, channel records, raw stream state, polling flags), and the
// commands that carry them, queued on the global job "geo acq". A station (core/station/dev.h)
// makes one per method it offers from its configuration block and gives each the first board of
// the object's preference list that it has; the method subclasses (core/acq/geo_acq_kel.h, _sip.h,
// _csamt.h) add their parameter block and the virtual operations below.
//
// Objects are made on "Cmd_Recv" by the get-info reply (no parent, no slots, no timers); the senders
// and polling tests run on the GUI thread, requests on the job's send thread and replies on
// "Cmd_Recv". Signals are emitted on "Cmd_Recv" with no acquisition lock held; receivers in the GUI
// thread get them queued. Lock order: job, command, the station's lock, this object's lock, then
// the station information record's lock; the spectrum array's lock is never taken inside this
// object's lock.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_H
#define VEXA_CORE_ACQ_GEO_ACQ_H

#include <any>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "core/acq/attribution.h"
#include "core/cmd.h"
#include "core/station/acq_ch_prm.h"
#include "processing/spect_array.h"

class CBoard;
class CDev;
class CJob;
struct CSem;
struct DevStatus;
struct MeasPart;
struct cmd_t;

enum : int {
    GEO_ACQ_DSP_TYPE_NONE = 4,  // no board attached
    GEO_ACQ_TEST_SPAN_S = 86400, // the test record's default: one day from the instrument's now
    GEO_ACQ_CH_NUM = 6,          // channel records, channel selection bytes
    GEO_ACQ_FUN_FLAG_NUM = 3,    // self-check function flags
    GEO_ACQ_RAW_PER_REQ = 64,    // raw samples asked for per request
};

#define GEO_ACQ_TEST_FILE_NAME "test"
// The raw spool: one file in the working folder for every station; one stream at a time holds it.
#define GEO_ACQ_RAW_FILE_NAME "test.dat"

enum : int {
    GEO_ACQ_RAW_SAMPLE_BYTES = 4,   // a spooled sample: the 24-bit count as a signed 32-bit word
    GEO_ACQ_RAW_WIDTH_MAX = 4,      // bytes of one sample in a reply
    // The pause of a stream that has caught up with the station's live edge before it asks again:
    // the time the station takes for one request's samples, within these bounds (a radio or field
    // link must not carry a request per sample; the monitor must not lag its 100 ms tick by much).
    GEO_ACQ_RAW_PAUSE_MIN_MS = 20,
    GEO_ACQ_RAW_PAUSE_MAX_MS = 200,
};

// Task types the start senders write into the station's status block.
enum GeoAcqTask : uint32_t {
    GEO_ACQ_TASK_ACQ = 2,
    GEO_ACQ_TASK_AUTO_GAIN = 3,  // the station's own, before a KEL acquisition with automatic gain
    GEO_ACQ_TASK_GROUND_RES = 4,
    GEO_ACQ_TASK_SELF_POTENTIAL = 5,
    GEO_ACQ_TASK_TEST = 6,
    GEO_ACQ_TASK_SELF_CHECK = 7,
    GEO_ACQ_TASK_CAL_BOX = 21,
    GEO_ACQ_TASK_CAL_COIL = 22,
};

class CGeoAcq;
using CGeoAcqPtr = std::shared_ptr<CGeoAcq>;

// One entry of a board preference list: a board type and the DSP type to run it with.
struct AcqBoard {
    int board_type;
    int dsp_type;
    bool operator==(const AcqBoard &o) const { return board_type == o.board_type && dsp_type == o.dsp_type; }
};

// The parameters of the two common measurements: ground resistance (start 60) and self potential
// (start 61). Their words are the instrument's; the centre only sends them.
struct AcqCommPrm {
    uint32_t gr_word_a = 2400;
    float gr_value_b = 75.0f;
    uint32_t gr_word_c = 75;
    uint8_t gr_flag_d = 1;
    uint8_t gr_mode = 0;                     // 1 single-station method, 0 array method
    uint8_t ch_sel_present = 0;              // the methods supply a selection before a start
    uint8_t ch_sel[GEO_ACQ_CH_NUM] = {};     // 1 = measure the channel
    int32_t sp_start_time = 0;               // seconds of GPS time
    uint32_t sp_word_e = 10;
    uint32_t sp_word_f = 15;
    uint8_t sp_flag_g = 0;
};

// What a channel record measures (the SIP and CSAMT layouts number them alike).
enum AcqChType : int {
    ACQ_CH_NONE = 0,
    ACQ_CH_ELECTRIC = 1,
    ACQ_CH_MAGNETIC = 2,
    ACQ_CH_CURRENT = 3,
};

// One channel record: where the channel's electrodes lie and what it measures.
struct AcqChInfo {
    int site_no = 0;
    float m_pos = 0.0f;  // metres
    float n_pos = 0.0f;
    int ch_type = 0;     // AcqChType
    char component = 0;  // 'x', 'y' or 'z' where the method names the field's direction; else 0
    std::string name;    // station name
    int ch_idx = 0;      // 0 to 5
};

// Held by shared pointers (the station and every user make it with make_shared): each command it
// queues holds a share of it, and of its station, until the command has ended, so the object
// outlives every request and reply made for it.
class CGeoAcq : public QObject, public std::enable_shared_from_this<CGeoAcq> {
    Q_OBJECT
public:
    // The station is not owned (it holds this object through a CGeoAcqPtr); a station held by a
    // shared pointer is remembered weakly, any other as none.
    explicit CGeoAcq(CDev *dev);
    ~CGeoAcq() override;

    // --- what each method implements ---
    // Make the station-level block that was edited the one that is sent.
    virtual void ApplyParamDev() {}
    // Rebuild the six channel records from the method's blocks.
    virtual void UpdateChInfo() {}
    // Take the running measurement's block and reshape the spectrum array to it.
    virtual void SetParamMeas(const void *meas) = 0;
    // The station acknowledged the method's start with the block and record this object holds.
    virtual void OnMethodStartAcked() {}
    // The part that fills from the array keeps a copy of it as it stands, and nobody fills from it
    // any more: before the array is reshaped for a block or record the station reports, which ends
    // the run it held; with no part holding it, what it holds of the run the station reported is
    // set aside (TakeParked). Any thread; never inside this object's lock.
    void DetachSpect();
    // The station's parameters are no longer known (OnStartUnanswered).
    virtual void OnParamUnknown() {}
    // The run the station reports (for SIP its block and record), which tells whose blocks the
    // array holds while no measurement holds it; empty while not known, and in a method whose
    // array no two measurements share. IsSameRun compares two of them. Take the lock themselves.
    virtual std::any ReportedRun() const { return {}; }
    // Whether the station runs the method's acquisition, as its status shows it now or showed it
    // after the run it reports was reported (the evidence of the run it is running after a
    // restart). Takes the lock, then the station information lock.
    bool SeenAcquiring() const;
    virtual bool IsSameRun(const std::any &a, const std::any &b) const
    {
        (void)a;
        (void)b;
        return false;
    }
    // The run (as ReportedRun gives one) the array has just been shaped for: what it holds from now
    // on is that run's blocks, of the runs begun since the method's last acknowledged start
    // (MethodStarts). Takes the lock.
    void SetSpectRun(const std::any &run);
    // The method starts the station has acknowledged to this object: a run begun by the n-th is
    // told from one begun before it, whatever their blocks. Takes the lock.
    uint64_t MethodStarts() const;
    // Take the block a start sends, leaving the array to the measurement that holds it until the
    // station has acknowledged the start; a method whose array no other measurement shares reshapes.
    virtual void SetParamMeasToSend(const void *meas) { SetParamMeas(meas); }
    // The boards this method can use, most preferred first; the station attaches the first it has.
    virtual const std::vector<AcqBoard> &GetAcqBoards() const = 0;
    // The method's parameter block into a request (set parameter, method start); on the send thread.
    virtual void EncodeParam(cmd_t *req) = 0;
    // The block from a get-parameter reply; 0 = accepted. On "Cmd_Recv".
    virtual uint16_t DecodeParam(const cmd_t *resp) = 0;
    virtual uint8_t GetCmdCodeGetParam() = 0;
    virtual uint8_t GetCmdCodeSetParam() = 0;
    virtual uint8_t GetCmdCodeStart() = 0;

    // --- board ---
    // Attaches the board the station chose (shared: it stays valid as long as this object, also
    // after the station rebuilt its boards), makes the test record for it and takes its attenuation
    // choices into the self-check settings. Once per object: a second board breaks an invariant.
    void SetBoard(const std::shared_ptr<CBoard> &board, int dsp_type);
    // Null until a board is attached.
    std::shared_ptr<CBoard> GetBoard() const;
    // GEO_ACQ_DSP_TYPE_NONE until a board is attached.
    int GetDspType() const;
    // The board's base rate divided by each divisor of the DSP type, lowest first; none (and a log
    // line) without a board.
    std::vector<uint32_t> GetSampleRates() const;

    // --- access ---
    // A share of the station; empty without one or once it is gone.
    std::shared_ptr<CDev> GetDev() const { return m_dev.lock(); }
    void Lock() const;
    void Unlock() const;
    // The test record (null before a board is attached), the self-check settings and the common
    // results: the caller holds the lock while it reads or writes them.
    AcqChPrm *GetTestPrm() const { return m_test_prm; }
    SelfCheckPrm *GetSelfCheckPrm() { return &m_self_check; }
    AcqCommRes *GetCommRes() { return &m_comm_res; }
    // The common-measurement parameters, copied under the lock (the GUI writes them).
    AcqCommPrm GetCommPrm() const;
    void SetCommPrm(const AcqCommPrm &prm);
    // Copy of channel record idx (0-5).
    AcqChInfo GetChInfo(int idx) const;
    // The six channels as the method lays the station out (type, and the electric channels' numbers
    // along the line), for the views that name a station's channels; false, out untouched, for a
    // method that lays out none (the instrument's own channels stand).
    virtual bool GetChLayout(std::vector<AcqChInfo> *out) const;
    // The spectrum array (its own lock guards it).
    CSpectArray &GetSpectArray() { return m_spect; }
    // --- whose part the spectra and common results fill (core/acq/meas_part.h) ---
    // part takes the station's spectra: the part that held them keeps a copy of the array as it now
    // stands, and part's spectra are the array from here on. GUI thread.
    // With no part holding the array and park set, the blocks it holds of the run the station
    // reports are set aside first for the measurement whose run it is (TakeParked): after a
    // restart, or once the measurement that held them let them go, a start must not lose them.
    void TakeSpect(const std::shared_ptr<MeasPart> &part, bool park = true);
    // The blocks set aside of a run mine chooses (merged into one array), and that run; null when
    // none. mine is given the run and the method starts acknowledged when the array was shaped for
    // it (MethodStarts). GUI thread.
    std::shared_ptr<CSpectArray> TakeParked(const std::function<bool(const std::any &, uint64_t)> &mine,
                                            std::any *run);
    // part no longer fills from the array (it started over the station without it): nobody does,
    // unless another part holds it. GUI thread.
    void ReleaseSpect(const MeasPart *part);
    // Whether the blocks the array stores are part's: it took them last, or no part holds them.
    bool SpectGoesTo(const MeasPart *part) const;
    // Whether a part (of a measurement that still exists) has taken the spectra.
    bool IsSpectTaken() const;
    // part claims the run of that kind of common measurement the station acknowledged (or, for a
    // press that does not wait for the answers, the start just sent): part's values of the kind
    // start empty and fill with what the record gives the run (core/acq/attribution.h).
    // seen_running: the polls of the press saw the station run it. The part that claimed the kind
    // before keeps what it has. GUI thread.
    void TakeCommKind(const std::shared_ptr<MeasPart> &part, AcqCommKind kind, bool seen_running);
    // What a press fetches before it starts the station (core/acq/acq_fetch.h), on the status the
    // centre has, each taking the lock itself. GUI thread.
    // Whether a start of that common kind sends anything: a ground-resistance start without a
    // channel selection does not (and nothing need be fetched for it).
    bool CommStartSends(AcqCommKind kind) const;
    // Whether the station holds common results the centre lacks, or holds only from before the
    // station dropped them or before the end of a run whose values are to be fetched anew.
    bool NeedsHeldRet();
    // Whether the station holds blocks the array lacks, where a measurement holds the array or the
    // array is shaped for the run the station reports (a run no part holds: after a restart, or
    // once its measurement let the station go, its blocks are set aside for that measurement when
    // a start takes the array, TakeSpect). Also for an object of the station other than the one a
    // start goes through: the start may empty its blocks too.
    bool NeedsHeldSpect();
    // The station acknowledged a start of code. A common run of the kind code starts is over:
    // nothing the station reports of that kind from now on is its. A run of another kind that a
    // status showed ending by itself keeps its claim on the values it left, fetched or not yet;
    // one not seen to end was cut short by the new task. The method's own start also tells what
    // record the station runs with now (OnMethodStartAcked). sent_ms: when the start left (0: not
    // known); a status asked before then tells nothing of the run it began. On "Cmd_Recv".
    void OnStartAcked(int code, uint64_t sent_ms = 0);
    // A start of code was sent that the station may have taken without the centre seeing its
    // answer (no answer in time, or the operator cancelled the wait): whatever the station measures
    // from now on is nobody's. A common run of the kind code starts ends as for an acknowledged
    // start (a start of the same kind, taken or refused, cannot be told from the run going on); a
    // run of another kind is stopped until a status asked after now shows it still going (the
    // station refused the start). For the method's own start, the part that held the spectra keeps
    // a copy of them as they stand (with none holding them, they are set aside), the array is of no
    // known run until the station's parameters are read again, and only then does its record tell
    // whose run it runs. GUI thread.
    void OnStartUnanswered(int code);
    // The kind's run the station acknowledged last has ended by itself: seen running and then idle,
    // or, asked after its acknowledgement, idle with what that run leaves though no status showed
    // it running (core/acq/attribution.h). Takes the lock. Any thread.
    bool CommRunEnded(AcqCommKind kind);
    // A status report of the station has arrived: the record of the common runs learns it as it
    // comes, so that a run seen going and then idle has ended by itself whether or not a result
    // poll runs. Takes the lock, then the station information lock. Any thread.
    void ObserveStatus();
    // The station acknowledged a stop (or may have taken one the centre saw no answer to): the runs
    // of common measurements followed did not end by themselves. Any thread.
    void OnStopAcked();
    // The part no longer takes what the station reports of kind (its measurement started the kind
    // anew without this station): an earlier run's claim into it ends.
    void DropCommClaim(AcqCommKind kind, const MeasPart *part);
    // A stop sent before now_ms (plat_mono_ms) whose answer the centre did not see.
    void OnStopUnanswered(uint64_t now_ms);
    // --- the get-results poll (the caller holds the lock) ---
    // Per mask (ACQ_RET_ASK_*) what a get-results request asks for now: what the station holds and
    // the centre lacks, or holds only from before the station dropped it or from before the end of
    // a run whose values are to be fetched anew. st is the station's status as its reports-th report
    // brought it (CDevInfo::GetStatus); it is also the evidence of how the common runs go.
    void RetAskNoLock(const DevStatus &st, uint64_t reports, uint64_t asked_ms, uint32_t ask[ACQ_RET_ASK_NUM]);
    // When the request just asked for (RetAskNoLock) was made, which it carries to RetArrivedNoLock
    // with the report it went by.
    uint64_t RetEpochNoLock() const { return m_ask_seen; }
    // A reply to a request made at epoch, going by report, brought the values of arrived (per mask):
    // the record learns them, and the part that claimed a run gets what the record gives that run
    // (core/acq/attribution.h).
    void RetArrivedNoLock(const uint32_t arrived[ACQ_RET_ASK_NUM], uint64_t epoch, uint64_t report);
    // The owner station's checked flag; false without a station.
    bool IsDevChecked() const;
    void SetSpectPoll(bool on) { m_spect_poll = on ? 1 : 0; }
    void SetRetPoll(bool on) { m_ret_poll = on ? 1 : 0; }
    bool GetRetPoll() const { return m_ret_poll.load() != 0; }
    bool GetSpectPoll() const { return m_spect_poll.load() != 0; }
    // The self-check function flags := the flag tags 0-2 of a code-93 reply (1, 1, 0 when absent).
    // Returns 0.
    uint16_t GetSelfCheckFunStatus(const cmd_t *resp);
    // Copies of the three flags.
    std::vector<uint8_t> GetSelfCheckFunFlags() const;
    // DecodeParam; on 0 the parameters are known. Another result is returned unchanged.
    uint16_t DecodeParamChecked(const cmd_t *resp);
    bool IsParamKnown() const { return m_param_known.load() != 0; }

    // --- raw stream and its spool "test.dat" (core/acq/geo_acq_raw.cpp) ---
    // Record k of the spool is sample index k: the board's C channel samples, each a signed 32-bit
    // little-endian word, at byte k x 4 x C. All of them need the board (an invariant).
    // Opens the spool, new_stream: created empty; else kept and written at its record positions
    // (created when missing); then queues the get-raw command on "geo acq" without waiting and
    // returns what the queueing returned (see SendCmd). A spool that cannot be opened is logged by
    // the file layer; the stream then runs without writing anything. While another object's spool
    // is open nothing is opened or queued: ERR_ACQ_ALREADY_START. GUI thread.
    uint16_t StartMonitorRaw(bool new_stream);
    // Closes the spool under the lock (another object may open it then), then removes every command
    // of the station from "geo acq"; the next start queues a new get-raw command.
    void StopMonitorRaw();
    // Raw start := next index := index, and every channel reads again from index. Takes the lock.
    void SetRawStart(uint32_t index);
    // Every board channel's read position := position. Takes the lock.
    void ResetRawChPos(uint32_t position);
    uint32_t GetRawStart() const;
    // The station's current sample index as its last raw reply gave it (a count, not a rate).
    uint32_t GetRawTotal() const;
    // The samples per second of the stream (GetRawRateNoLock); 0 unknown. Takes the lock.
    uint32_t GetRawRate() const;
    // Whether the stream still runs: its get-raw command is queued or awaits its reply on "geo acq".
    // A refused reply, an overtime or a removal of the station's commands ends it.
    bool IsMonitorRawLive() const;
    // The index the next get-raw request asks for.
    uint32_t GetRawNext() const;
    bool IsRawFileOpen() const;
    // Tag 0 u32 the next sample index, tag 1 u32 the samples per request, under the lock; returns 0.
    // The request of the get-raw command, on the job's send thread.
    uint16_t PutRawReq(cmd_t *req);
    // The reply of the get-raw command on "Cmd_Recv": 0 accepted (written to the spool), or
    // ERR_PARAM_ERROR, which ends the stream: another index or channel count, a sample width outside
    // 1-4, more samples than asked for, or fewer sample bytes than announced (nothing written).
    uint16_t GetDataRawFromCmd(const cmd_t *resp);
    // How long the stream waits after its last accepted reply before it asks again: 0 while it is
    // behind the live edge (the reply filled the request, or the station holds samples past it),
    // else GetRawPauseFor(the station's rate). Takes the lock.
    uint32_t GetRawPauseMs() const;
    // The time rate_hz takes for one request's samples, within GEO_ACQ_RAW_PAUSE_MIN_MS and
    // GEO_ACQ_RAW_PAUSE_MAX_MS; an unknown rate (0) waits the shortest.
    static uint32_t GetRawPauseFor(uint32_t rate_hz);
    // The station's samples per second on the stream: the first rate of the board (0 without one).
    // Methods whose parameters carry the rate give that. Lock held.
    virtual uint32_t GetRawRateNoLock() const;
    // Writes n records of the reply's samples (each width bytes, least significant first) from
    // record index on, flushes, and moves the next index past them. Without a spool nothing
    // happens, the next index included. samples holds n x C x width bytes. Lock held.
    void WriteRaw(const uint8_t *samples, uint32_t index, uint32_t n, int width);
    // Reads up to capacity samples of one channel, in volts, from its read position on; writes the
    // record it started at into first and moves the position past what it read. Returns the
    // samples read: 0 without a spool (first untouched), at or past the last record, or for a
    // channel the board lacks. The caller holds the lock (the monitor reads several channels under
    // one hold).
    int ReadRawCh(uint32_t ch, float *out, int capacity, uint32_t *first);

    // --- senders: each queues at the tail of "geo acq" and, with wait, blocks until the command
    // has ended; see SendCmd for what they return. The starts first write their task type into the
    // station's status block. With queued, the command queued (if any) goes there, for a caller
    // that waits for several at once. ---
    // Nothing queued without a test record (no board): ERR_PARAM_ERROR.
    uint16_t StartTest(bool wait, CCmdPtr *queued = nullptr);
    uint16_t StartSelfCheck(bool wait, CCmdPtr *queued = nullptr);
    // Nothing queued without a channel selection: ERR_PARAM_ERROR.
    uint16_t StartGroundRes(bool wait, CCmdPtr *queued = nullptr);
    uint16_t StartSelfPotential(bool wait, CCmdPtr *queued = nullptr);
    // The method's start; the station's block mask is emptied first, so the coming acquisition's
    // spectra are not asked for before a get-info reply brings its mask.
    uint16_t Start(bool wait, CCmdPtr *queued = nullptr);
    uint16_t SetParam(bool wait, CCmdPtr *queued = nullptr);
    uint16_t GetParam(bool wait, CCmdPtr *queued = nullptr);
    // With wait: returns after the last block of the round.
    uint16_t SendGetSpect(bool wait, CCmdPtr *queued = nullptr);
    uint16_t SendGetRet(bool wait, CCmdPtr *queued = nullptr);
    uint16_t SendGetSelfCheckStatus(bool wait);
    // Removes every command of the station from "geo acq" but its raw stream (the monitor's, which
    // it ends itself, so that it goes on showing the station across the stop), then queues the stop.
    uint16_t Stop(bool wait, CCmdPtr *queued = nullptr);
    // Every command of the station, its raw stream included.
    void ClearDevCmds();
    // Cancels (33) the commands made for this object that "geo acq" still holds, a send in progress
    // included (it ends on its own share of the object); the station's other commands stay. For an
    // object its owner drops (a rebuild of the station, a measurement let go of).
    void ClearOwnCmds();

    // --- polling tests (GUI thread; the job's lock before, never inside, this object's lock) ---
    bool NeedGetSpect(int ch_num, int freq_num, int harm_num);
    // Whether the next get-spectra request would ask for a block: the station's mask names it for
    // the array's method and the array does not hold it full. Grows the array to the stack blocks
    // the mask names. Takes the station information lock, then the array's.
    bool HasMissingSpect();
    bool NeedGetRet();
    // The get-spectra or get-results request is queued or awaits its reply on "geo acq".
    bool IsGetSpectPending();
    bool IsGetRetPending();

    // The station's last parameter reply was refused for a value (the method's DecodeParam): the
    // first key refused and its value as text. It stands until a reply is taken, or until the
    // operator's own values replace what the station was to be sent (ClearReplyRefused): meanwhile
    // its blocks hold nothing it reported, only what they held before (the centre's defaults for a
    // station never read). False when none stands. Takes the lock.
    bool GetReplyRefused(std::string *key, std::string *value) const;
    void ClearReplyRefused();

signals:
    void spectUpdated(CGeoAcq *acq);
    // A measurement's part keeps a copy of the array from now on (another took the station, or
    // the array is reshaped): blocks that came just before, whose announcement found the array
    // already handed over, are computed from that copy.
    void spectKept(CGeoAcq *acq);
    void commResUpdated(CGeoAcq *acq);

protected:
    // Lock held: the reply just decoded was refused for key = value (GetReplyRefused), or was taken.
    void NoteReplyRefusedNoLock(const std::string &key, const std::string &value);
    void NoteReplyTakenNoLock() { m_reply_refused = false; }
    bool ReplyRefusedNoLock(std::string *key, std::string *value) const;
    // Channel record idx (0-5) := info, under the lock; the methods fill them from their blocks.
    void SetChInfo(int idx, const AcqChInfo &info);
    // The run the station reports has just been reported (SeenAcquiring counts from here). Lock held.
    void NoteRunReportedNoLock() { m_run_reported_report = m_comm_ev.report; }
    // out := the six channels of a method's layout arrays (type and site number of each), the electric
    // and magnetic ones with the method's components (0: none named).
    static void FillChLayout(const int32_t *types, const int16_t *sites, char e_comp, char h_comp,
                             std::vector<AcqChInfo> *out);
    // Queues cmd at the tail of "geo acq" unless that very command is still queued or awaiting its
    // reply there (refused: ERR_CMD_TASK_ALREAY_START); checked and queued under the job's lock.
    // Without wait 0; with wait the outcome of the command: 0, its own code, ERR_CMD_REQ_TIMEOUT
    // for an overtime, ERR_JOB_ABORTED for a cancel. Without the job: ERR_STATE_NOT_OK.
    uint16_t SendCmd(const CCmdPtr &cmd, bool wait, CCmdPtr *queued = nullptr);
    // The owner station's task type := task (nothing without a station).
    void WriteTaskType(uint32_t task);
    // An acquisition start cmd (Start's or a method's own): task type 2 and an empty block mask
    // first, then SendCmd.
    uint16_t StartAcq(const CCmdPtr &cmd, bool wait, CCmdPtr *queued);
    // New test record sized by the board: its base rate, the first sample rate, one day from the
    // instrument's now (the wall clock 8 hours back), file name "test". Lock held. Without a board
    // it is refused with a log line and the record stays as it was.
    void InitTestPrm();
    std::vector<uint32_t> SampleRatesNoLock() const;

private:
    // Under the lock: the refused reply (GetReplyRefused).
    bool m_reply_refused = false;
    std::string m_refused_key;
    std::string m_refused_value;
    // Lock held.
    void ResetRawChPosNoLock(uint32_t position);
    void CloseRawFileNoLock();

    // The recurring command of slot, made when the slot holds none that still lives: a command is
    // kept alive by the job while it is queued or sent and by its waiters, and holds this object,
    // so the object keeps its commands weakly. Takes the lock.
    // Empty for an object no shared pointer holds (it could not lend its commands a share).
    CCmdPtr Recurring(std::weak_ptr<CCmd> &slot, const std::function<CCmdPtr(const CGeoAcqPtr &)> &make);
    // A share of this object; empty when no shared pointer holds it.
    std::shared_ptr<CGeoAcq> Share() { return weak_from_this().lock(); }

    const std::weak_ptr<CDev> m_dev;
    AcqChPrm *m_test_prm = nullptr;
    SelfCheckPrm m_self_check;
    AcqCommPrm m_comm_prm;
    uint8_t m_fun_flags[GEO_ACQ_FUN_FLAG_NUM] = {1, 1, 0};
    CSpectArray m_spect;
    AcqCommRes m_comm_res;
    // Whose parts the array and each kind of common results fill; weak: the measurements own
    // them, and a station whose taker is gone is nobody's. Under the lock.
    std::weak_ptr<MeasPart> m_spect_part;
    // Copies of the array taken while no part held it, each with the run the station reported of
    // it (see TakeSpect); one per run, the oldest dropped past a few. Under the lock.
    struct Parked {
        std::shared_ptr<CSpectArray> spect;
        std::any run;
        uint64_t epoch = 0;  // MethodStarts when the array was shaped for run
    };
    std::vector<Parked> m_parked;
    // The run the array is shaped for (see SetSpectRun), and the method starts acknowledged then;
    // under the lock.
    std::any m_spect_run;
    uint64_t m_spect_epoch = 0;
    uint64_t m_method_starts = 0;
    // Sets aside a copy of what the array holds, with the run it is shaped for. Never inside the lock.
    void ParkUnheld();
    // The run the array is shaped for, empty when none is known.
    std::any SpectRun() const;
    // What the centre saw of the station's common results and of the runs that make them, and the
    // parts of the measurements that claimed those runs (weak: the measurements own them), for the
    // run each kind follows and for the start of each kind sent whose answer has not come. When the
    // last get-results request was made. Under the lock.
    AttribComm m_comm_ev;
    std::weak_ptr<MeasPart> m_comm_part[ACQ_COMM_KIND_NUM];
    std::weak_ptr<MeasPart> m_comm_sent_part[ACQ_COMM_KIND_NUM];
    uint64_t m_ask_seen = 0;
    // The last report that showed the station acquiring, and the last report seen when the run it
    // reports was reported. Under the lock.
    uint64_t m_acq_seen_report = 0;
    uint64_t m_run_reported_report = 0;
    // RetAskNoLock over the station's status as it stands; false without a station. Takes the lock.
    bool RetAskNow(uint32_t ask[ACQ_RET_ASK_NUM]);
    // The record learns the status of a report (each report once); under the lock.
    void SeeStatusNoLock(const DevStatus &st, uint64_t reports, uint64_t asked_ms);
    // The same over the station's status as it stands; under the lock.
    void SeeStatusNowNoLock();
    // A start of code acknowledged (unsure_ms 0) or maybe taken unseen by unsure_ms: see
    // OnStartAcked and OnStartUnanswered; under the lock.
    void SeeStartAnsweredNoLock(int code, uint64_t unsure_ms, uint64_t sent_ms = 0, uint64_t acked_ms = 0);
    // The part that claimed kind's run gets what the record gives that run; under the lock (the
    // part's lock inside it).
    void FillPartNoLock(AcqCommKind kind);
    // Before a start of kind is sent: what the station holds of it now. Takes the lock.
    void NoteCommStart(AcqCommKind kind);
    AcqChInfo m_ch_info[GEO_ACQ_CH_NUM];
    CSem *m_lock;
    // Raw stream state, under the lock.
    uint32_t m_raw_start = 0;
    uint32_t m_raw_next = 0;
    uint32_t m_raw_per_req = GEO_ACQ_RAW_PER_REQ;
    uint32_t m_raw_total = 0;
    bool m_raw_behind = true;  // the last accepted reply left samples to fetch at once
    FILE *m_raw_file = nullptr;
    std::map<uint32_t, uint32_t> m_raw_ch_pos;  // channel -> next record to read; absent: 0
    std::atomic<uint8_t> m_spect_poll{0};
    std::atomic<uint8_t> m_ret_poll{0};
    // The recurring commands (see Recurring), under the lock.
    std::weak_ptr<CCmd> m_cmd_start_test;
    std::weak_ptr<CCmd> m_cmd_start_self_check;
    std::weak_ptr<CCmd> m_cmd_start_ground_res;
    std::weak_ptr<CCmd> m_cmd_start_self_potential;
    std::weak_ptr<CCmd> m_cmd_stop;
    std::weak_ptr<CCmd> m_cmd_get_spect;
    std::weak_ptr<CCmd> m_cmd_get_ret;
    std::weak_ptr<CCmd> m_cmd_get_raw;
    std::weak_ptr<CCmd> m_cmd_self_check_status;
    std::atomic<uint8_t> m_param_known{0};
    std::shared_ptr<CBoard> m_board;
    int m_dsp_type = GEO_ACQ_DSP_TYPE_NONE;
};

#endif
