// One measurement carried out by a list of stations at once: their acquisition objects, the
// measurement's parameter block applied to all of them, the starts and the stop sent together, the
// polls of the spectra and common results, the result container laid out over their channels, and
// the common-result text file. The methods' measurements (core/meas/geo_meas_sip.h, _csamt.h) add
// their block, their result container and the virtual operations below.
//
// Threads: every operation runs on the GUI thread. The stations' signals come from "Cmd_Recv" and
// reach the slots through automatic, hence queued, connections. With wait, a call blocks for the
// requests it queued itself (never for the rest of "geo acq", which other stations share) and
// returns their outcome only; a call that queued nothing returns its refusal at once. The starts
// and the stop then poll, with the until-idle timer job (at most 16 x 500 ms), only the stations
// whose request ended well.
// Locks: each station's acquisition lock for a copy or a write only, never two at once.
#ifndef VEXA_CORE_MEAS_GEO_MEAS_H
#define VEXA_CORE_MEAS_GEO_MEAS_H

#include <any>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QVector>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq.h"
#include "core/station/dev.h"

class CResult;
struct MeasPart;
struct ResChInfo;

enum : int {
    GEO_MEAS_IDLE_POLL_MS = 500,  // the until-idle polls after a start or a stop
    GEO_MEAS_IDLE_POLL_NUM = 16,
    GEO_MEAS_SP_START_DELAY_S = 5,     // a self-potential start: after the latest GPS time ...
    GEO_MEAS_SP_PER_STATION_S = 2,     // ... and this much per station of the list
};

// The common-result text file's header line.
#define GEO_MEAS_COMM_RES_HEADER_FMT "%-10s%-14s%-14s%-14s%-14s%-14s\n"

class CGeoMeas : public QObject {
    Q_OBJECT
public:
    // No result container, no station.
    CGeoMeas();
    ~CGeoMeas() override;

    // --- what each method implements ---
    // The container the views show; the base's needs m_res (an invariant).
    virtual CResult *GetResult();
    // Position (m) of pole or point n along the line.
    virtual float GetPolePos(int n) = 0;
    // The result channel record of a station's channel (0-5).
    virtual void GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info) = 0;
    virtual QString GetProgressText(int idx_ch) = 0;
    // The measurement block from the stations' acquisition objects, then InitResult.
    virtual void LoadParamFromGeoAcq() = 0;
    // The station that measures the source current, polled first; empty in the base.
    virtual CGeoAcqPtr GetGeoAcqCurr();
    // The block handed to every station's SetParamMeas; null in the base.
    virtual const void *GetParamMeas();
    // Results from that station's spectra; true when a result changed. false in the base.
    virtual bool DoCalResult(CGeoAcq *acq);
    // The edited block becomes the applied one; first step of StartAll. Nothing in the base.
    virtual void ApplyParamMeas();
    virtual int GetFreqNum() = 0;
    virtual int GetHarmNum() = 0;
    virtual float GetFreq(int idx_freq, int idx_harm) = 0;
    // 1: the channel yields results.
    virtual int GetChType(int idx_dev, int idx_dev_ch) = 0;
    virtual int GetChSiteNo(int idx_dev, int idx_dev_ch) = 0;
    virtual float GetDistMN() = 0;
    // Finishes the layout after InitResult; nothing in the base.
    virtual void DoAfterInitResult();
    // What PrepareStart changes that the run before's results, rows and file are made from (the
    // applied block, the stations' sent layouts): kept first, and given back by TakeStarted when
    // the press started nothing. Nothing in the base, whose measurements hold their runs' records
    // in their parts.
    virtual void KeepBeforeStart();
    virtual void GiveBackBeforeStart();
    // The start PrepareStart made ready is about to be sent; then (TakeStarted) how the stations
    // answered it: acked took it, unanswered may have taken it unseen. For the measurement's own
    // record of its starts across a restart; nothing in the base.
    virtual void NoteStartSending();
    virtual void NoteStartAnswered(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered);

    // --- station list ---
    int GetGeoAcqCnt() const { return m_vt_geo_acq.size(); }
    // Empty outside 0 to count - 1.
    CGeoAcqPtr GetGeoAcq(int idx) const;
    // -1 when absent (the same object).
    int IndexOf(const CGeoAcq *acq) const;
    // The first station whose device has that name, or empty / -1.
    CGeoAcqPtr FindGeoAcq(const std::string &name) const;
    int FindGeoAcqIdx(const std::string &name) const;
    // Appends the station unless the same object is in the list, and connects its spectra and
    // common-result signals to the slots below.
    void AddGeoAcq(const CGeoAcqPtr &acq);
    // Disconnects every station's signals, then empties the list.
    void ClearGeoAcqs();
    // Replaces the list without connecting anything (a view's private copy of a measurement).
    void SetGeoAcqs(const QVector<CGeoAcqPtr> &list);
    // A copy of the list, in station order (the views hold their own share of the objects).
    void GetGeoAcqs(QVector<CGeoAcqPtr> &out) const { out = m_vt_geo_acq; }

    // --- what this measurement holds of each station (core/acq/meas_part.h) ---
    // Its part of station acq, made on first use (a station made later at the same address gets
    // a new one). Parts outlive the station list: a list entered again finds them. Any thread.
    std::shared_ptr<MeasPart> PartOf(const CGeoAcq &acq) const;
    // This measurement takes the station's spectra (its acknowledged start, or a claim): the other
    // measurement's part keeps a copy of what it held, and this one's part holds the station's
    // array and the record it has now. GUI thread.
    void TakeStation(CGeoAcq &acq);
    // The station acknowledged this measurement's start of that kind of common measurement on acq
    // (its part's values of the kind start empty and fill with what the run is seen to produce);
    // seen_running: the polls after the start saw it running. GUI thread.
    void TakeCommKind(CGeoAcq &acq, AcqCommKind kind, bool seen_running);
    // Its start of that kind did not reach acq: its part holds nothing of the kind there.
    void MissCommKind(CGeoAcq &acq, AcqCommKind kind);
    // Whether the blocks station acq stores now are this measurement's: it took the station last.
    // A station nobody has taken since the centre started is nobody's until a start, a resume or
    // "Get results" takes it.
    bool OwnsSpect(const CGeoAcq &acq) const;
    // The spectra of station acq as this measurement's results and files know them: its part's
    // (the station's array while it holds the station, else the copy kept); empty where it has none.
    std::shared_ptr<CSpectArray> SpectOf(CGeoAcq *acq) const;
    // The common results of station acq as this measurement's pages and files know them, kind by
    // kind: its part's for a kind it has started there, else none (mask 0). The self-check words
    // are the station's. Any thread.
    AcqCommRes CommResOf(CGeoAcq &acq) const;
    // After a start of that kind on the active stations: those in acked are this measurement's
    // runs of the kind from now on (those in running were seen running), every other listed one
    // (unticked and out of reach too) holds nothing of the kind, and what those in unanswered
    // measure is nobody's
    // (CGeoAcq::OnStartUnanswered). With none acked and none of cut (the stations of unanswered
    // whose start left before the operator cancelled) the press started nothing: every part keeps
    // what it held of the kind.
    void TakeCommStarted(AcqCommKind kind, const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &running,
                         const std::vector<CDevPtr> &unanswered, const std::vector<CDevPtr> &cut);
    // After the start of an acquisition on the active stations: those in acked are taken, every
    // other station this measurement has held (in its list or not) holds nothing of this run, what
    // those in unanswered measure is nobody's; then the results are laid out again. A start the
    // operator's Cancel caught after it left (cut, some of unanswered) reached its station: the
    // press started a run though none acked it, and its results and file hold nothing of any
    // station but those that acked. With none acked and none cut the press started nothing: the
    // parts, their records and the results stay as they were (a part whose station may have taken
    // the start unseen keeps a copy of what it held).
    void TakeStarted(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered,
                     const std::vector<CDevPtr> &cut);
    // Channel ch's record of station acq as this measurement measures with it (ChRecord); the
    // station's own for a station not in the list.
    AcqChInfo ChRecordOf(const CGeoAcq &acq, int ch) const;
    // A resume over stations still acquiring, or "Get results", before this measurement has
    // started in this centre: it is about to fetch and show what the stations hold, so it takes the
    // online stations that no measurement has taken and whose own record is the run it resumes (a
    // survey the centre started before it was started again; the run chosen anew, BeforeClaim, when
    // the list changed since), with the record the station reported; the other measurement taking
    // one later leaves it a copy. Once it has started here, its run is the
    // one it started: a station that run did not take stays out, and one it took that no
    // measurement holds now comes back when its record is read again reporting that very run
    // (IsStartedRun). When it took any, the results are laid out and computed again
    // (RecalAllResults). True when it took any. GUI thread.
    bool ClaimStations();
    // Whether the record station acq reported is one this measurement runs; every record in the
    // base, whose methods are not shared by two measurements.
    virtual bool IsOwnRun(const CGeoAcq &acq) const;
    // Lays the results out again and computes them from what each station holds of this
    // measurement; the base: InitResult, then DoCalResult of every station.
    virtual void RecalAllResults();

    // --- parameters and results ---
    // The block to every station (active or not), which this measurement takes whatever the
    // stations answer, then InitResult. A start takes only the stations that acknowledged it
    // (PrepareStart, the sends, then TakeStarted).
    void ApplyParamToAll();
    // Get parameters of every online station whose parameters are not known yet.
    uint16_t GetParamAll(bool wait);
    // Set parameters on every active station.
    uint16_t SetParamAll(bool wait);
    uint16_t GetParamOfDev(int idx, bool wait);
    // The block to the station, which this measurement takes, then its set parameters.
    uint16_t SetParamOfDev(int idx, bool wait);
    // (station, channel) pairs whose GetChType is 1.
    int GetResChCnt();
    // Lays the first result (m_res) out over the result channels, frequencies and harmonics, then
    // DoAfterInitResult.
    void InitResult();

    // --- polling flags and stored results ---
    void SetSpectPollAll(bool on);   // active stations
    void SetRetPollAll(bool on);     // online stations

    // --- starting, polling ---
    // The method's start over the active stations, the press the dialogs run: what each station
    // holds fetched first (StartActiveAfterFetch, with PrepareStart between the fetches and the
    // sends), then the measurement takes what each station did (TakeStarted). The stop is the
    // dialogs' own (core/meas/sip_run.h, core/acq/acq_run.h). GUI thread.
    AcqRunReport StartAll(const AcqRunOpts &opts = AcqRunOpts::Start(GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM));
    // The same for a common start of kind (ground resistance, self potential: PrepareSelfPotential
    // first), then TakeCommStarted. GUI thread.
    AcqRunReport StartCommAll(AcqCommKind kind,
                              const AcqRunOpts &opts = AcqRunOpts::Start(GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM));
    // StartAll's steps before its sends: the edited block applied, each station's sent layout from
    // its working one and the block to every station, which takes none (TakeStarted does, once the
    // stations answered). For a dialog that then sends the starts itself (core/acq/acq_run.h).
    void PrepareStart();
    // The stations that are ticked and online, in list order.
    std::vector<CGeoAcqPtr> GetActiveGeoAcqs() const;
    // The report of a press over the active stations, with each ticked station gone offline added
    // as not answering, in list order: it was sent nothing, yet it has not done its part, and
    // leaving it out would read as success. StartAll and StartCommAll report so; a stop adds it.
    AcqRunReport WithOffline(const AcqRunReport &sent) const;
    // The shared press (core/acq/acq_run.h) over the active stations: send(acq, queued) queues each
    // station's request without waiting; then the wait and the polls until want. GUI thread.
    AcqRunReport RunActive(const std::function<uint16_t(CGeoAcq &acq, CCmdPtr *queued)> &send, AcqWant want,
                           const AcqRunOpts &opts) const;
    // A start over the active stations that first fetches what each holds of a run, all at once
    // (core/acq/acq_fetch.h; comm: a common start of that kind). A station whose fetch failed would
    // lose what it holds to the new run: it is sent nothing and told as not sent, with the fetch's
    // outcome, and costs no second wait. prepare runs between the fetches and the sends, and only
    // when some station is to be sent the start: a cancel during the fetch, or a fetch that failed
    // everywhere, sends and prepares nothing (each station told as not sent). unseen (when given):
    // the stations sent the start that may have taken it without the centre seeing their answer.
    // GUI thread.
    AcqRunReport StartActiveAfterFetch(std::optional<AcqCommKind> comm, const std::function<void()> &prepare,
                                       const std::function<uint16_t(CGeoAcq &acq, CCmdPtr *queued)> &send,
                                       const AcqRunOpts &opts, std::vector<CDevPtr> *unseen) const;
    // What a self-potential start does before it sends: every active station gets the same start
    // time (the latest GPS time of the list, 2 s per station of the list and 5 s) and the flag value
    // in its common parameters. A start time the instruments' seconds cannot hold stores nothing:
    // ERR_ACQ_START_TIME_NOT_CORRECT, else 0.
    uint16_t PrepareSelfPotential(uint8_t value);
    // The current-measuring station first, then the others in list order: spectra and common
    // results each station still lacks.
    uint16_t PollResults(bool wait);
    // Whether a station holds blocks a poll of spectra would fetch now. GUI thread.
    bool HasSpectToFetch();
    // After a stop: what the stations measured since the last poll is the run's too, fetched
    // (waiting) before anything saves, in a few rounds of PollResults (a refused round is tried
    // again, a cancelled one ends them). The stations whose blocks are still not all in are added
    // to report as failed (refused with the last code, or cancelled), so that the stop is not told
    // as done. GUI thread.
    void FetchAfterStop(AcqRunReport *report = nullptr);
    // The largest GPS time (seconds) over the list; 0 for an empty list.
    uint32_t GetMaxGpsTime() const;
    // Some station of the list is not task-idle.
    bool HasBusyDev() const;

    // Writes the common-result text (C numeric locale) into a file the caller opened: a header,
    // then per station and channel record of type 1 one row.
    void SaveCommResFile(FILE *f);
    // The same text.
    std::string CommResText();

    // Ticked and online.
    static bool IsActive(const CGeoAcq &acq);

signals:
    void commResUpdated(CGeoAcq *acq);
    void resultUpdated();
    void resAllCalOk();

public slots:
    void onCalResult(CGeoAcq *geo_acq);
    // Computes acq's rows again from the copy its part now keeps.
    void onSpectKept(CGeoAcq *geo_acq);
    void onCommResUpdated(CGeoAcq *geo_acq);

protected:
    // Copy of the channel record of station idx_dev's channel idx_dev_ch (both in range: asserts),
    // as this measurement measures with it: the one its part keeps, else the station's own.
    virtual AcqChInfo ChRecord(int idx_dev, int idx_dev_ch) const;
    // Into part the record the station has now: the channel records; a method adds its own record.
    // Reads the station first, then writes the part under the part's lock (never the station's
    // lock inside the part's).
    // A SIP start began a run: some station acknowledged it, or received it before the operator's
    // Cancel (before the results are laid out again).
    virtual void OnRunStarted();
    // Before a resume or "Get results" of a measurement not started here takes stations: the run it
    // resumes, chosen where none is yet or the list changed since. Nothing in the base.
    virtual void BeforeClaim() {}
    virtual void KeepRecord(CGeoAcq &acq, MeasPart &part) const;
    // The same with the record the station reported of its own run (a claim after a restart); the
    // record it has now in the base.
    virtual void KeepRunRecord(CGeoAcq &acq, MeasPart &part) const;
    // Into part.run what the start the station has just acknowledged sent it; nothing in the base,
    // whose stations are never shared.
    virtual void KeepStartedRun(CGeoAcq &acq, MeasPart &part) const;
    // Whether the station reports, read again, the run part.run keeps (its start time, file and
    // layout): false in the base, and while either is unknown.
    virtual bool IsStartedRun(const CGeoAcq &acq, const MeasPart &part) const;
    // Before it has started here: whether the run the station reports is the one this measurement
    // resumes (LoadParamFromGeoAcq took its block from it); true in the base.
    virtual bool IsResumedRun(const CGeoAcq &acq) const;
    // Whether blocks a station set aside of run (CGeoAcq::TakeParked) are of this measurement's run:
    // the one it started there (part.run, shaped after that very start: epoch), or before it has
    // started here the one it resumes (shaped before this centre saw any start there). None in the
    // base, whose stations are never shared. Called under the station's lock: it asks no station
    // anything.
    virtual bool IsOwnParked(const CGeoAcq &acq, const MeasPart &part, const std::any &run, uint64_t epoch) const;
    // It has started an acquisition since the centre started.
    bool StartedHere() const { return m_started_here; }
    // Into part the record of run, whose set-aside blocks it took; nothing in the base.
    virtual void KeepParkedRecord(CGeoAcq &acq, MeasPart &part, const std::any &run) const;
    // Every station's part lets go of its spectra and the record it took with them (the run they
    // are of is no longer the one this measurement resumes): a station's array it filled from is
    // nobody's. GUI thread.
    void LetGoOfSpectra();

    // Set by the subclass, which owns it.
    CResult *m_res = nullptr;

private:
    // The requests one call queued, with their stations, and the first refusal of a sender that
    // queued nothing.
    struct Sent {
        std::vector<CCmdPtr> cmds;
        std::vector<CDevPtr> devs;
        uint16_t refused = 0;
        // A sender's result r and the command it queued (empty when it queued none).
        void Take(uint16_t r, const CCmdPtr &cmd, const CDevPtr &dev);
        // Waits for every command through the press (CPress::WaitAll); the first refusal, else the
        // first failed outcome, else 0 (ERR_JOB_ABORTED when cancelled and nothing failed before).
        // The stations of the commands that ended well go to answered. A cancel ends the wait there
        // (what is still awaited withdrawn) and sets cancelled: the caller sends nothing more.
        uint16_t Wait(std::vector<CDevPtr> *answered = nullptr) const;
        mutable bool cancelled = false;
        // Per command after Wait: CPress::OutcomeAfter (ERR_CMD_REQ_TIMEOUT for a silent station).
        mutable std::vector<uint16_t> outcomes;
    };
    // TakeStation; with apply the measurement's block goes to the station between the take and the
    // record kept.
    void Take(CGeoAcq &acq, bool apply);
    // Every part whose station still exists, with its station, taken under the lock so that the
    // caller works on them without it.
    std::vector<std::pair<CGeoAcqPtr, std::shared_ptr<MeasPart>>> LiveParts() const;
    // PollResults leaving out the stations of skip; with wait, the stations whose request went
    // unanswered are added to silent (when given).
    uint16_t PollResultsBut(bool wait, const std::vector<CDevPtr> &skip, std::vector<CDevPtr> *silent);
    // Whether acq's station is one of devs.
    static bool InList(const std::vector<CDevPtr> &devs, const CGeoAcq &acq);
    // How acq's station answered a start whose stations that acknowledged it are acked and whose
    // answer the centre did not see are unanswered (any other: refused, or sent nothing).
    static AttribStart StartOf(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered,
                               const CGeoAcq &acq);

    QVector<CGeoAcqPtr> m_vt_geo_acq;
    // The parts, per station (the weak pointer tells a station made later at the same address).
    mutable std::mutex m_parts_lock;
    mutable std::map<const CGeoAcq *, std::pair<std::weak_ptr<CGeoAcq>, std::shared_ptr<MeasPart>>> m_parts;
    // It has started an acquisition since the centre started (TakeStarted).
    bool m_started_here = false;
    // PrepareStart ran since the last TakeStarted: a press that started nothing gives back what it
    // changed.
    bool m_prepared = false;
};

// --- the global "geo acq" job and the until-idle timer job ---
// Cancels and drops every command of "geo acq" but the raw streams of the monitors.
void ClearGeoAcqJob();
// Blocks until "geo acq" holds nothing; its error.
uint16_t WaitGeoAcqJob();
// Polls the stations with "get info" every period_ms, at most count times (a measurement's 500 ms
// x 16 by default), until each one's task-idle state equals wanted (0 after a start, 1 after a
// stop), and waits for that: the until-idle timer job's outcome, ERR_STATE_NOT_OK when a station
// answered but never turned. With failed, the stations whose polls did not end well or that never
// turned are appended to it, and with codes their outcomes. GUI thread.
// ran: a station for which it holds is done as well (CJobTimerUntilTaskIdle::SetAlsoDone).
uint16_t PollDevsUntilIdle(uint8_t wanted, const std::vector<CDevPtr> &devs,
                           uint32_t period_ms = GEO_MEAS_IDLE_POLL_MS, int count = GEO_MEAS_IDLE_POLL_NUM,
                           std::vector<CDevPtr> *failed = nullptr, std::vector<uint16_t> *codes = nullptr,
                           const std::function<bool(const CDev &)> &ran = nullptr);
// The same for the stations ticked in the station manager's list.
uint16_t PollCheckedDevsUntilIdle(uint8_t wanted);

#endif
