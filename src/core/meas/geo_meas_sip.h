// The SIP measurement over stations (array SIP and single-station SIP "DAX"): its parameter block,
// the station that measures the transmitted current, the two results laid out over the stations'
// electric channels (one point per harmonic, and one per group of four harmonics, the composed
// result the spread-spectrum waveform shows), the electrode list and the SRS result file. The SRS
// file object is the working store: its block and its two results are the measurement's own, so
// each exists once. Each station's new spectra turn into result points (geo_meas_sip_cal.cpp).
//
// Threads: GUI thread only; the stations' arrays lock themselves, their records and common results
// are read through copies under their acquisition locks.
#ifndef VEXA_CORE_MEAS_GEO_MEAS_SIP_H
#define VEXA_CORE_MEAS_GEO_MEAS_SIP_H

#include <any>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/acq/attribution.h"
#include "core/meas/geo_meas.h"
#include "processing/format_srs.h"
#include "processing/result.h"
#include "processing/sip_prm.h"

class CGeoAcqSip;

enum : int {
    FILE_SPM_VER = 2,      // the SPM parameter file as written; 1 has no electrode list
    FILE_SPM_LIST_VER = 2, // its electrode list's own version
    SPM_MAX_RECORDS = 4096, // station records a file may hold (bounded by the bytes left as well)
};

enum : int {
    SIP_STACK_PLAIN = 0,     // stacking method: plain average
    SIP_STACK_COHERENCE = 1, // coherence-weighted (the default)
};

class CGeoMeasSip : public CGeoMeas {
    Q_OBJECT
public:
    // Default block (SipPubInitPrmMeas), empty results, single-frequency flag 0, coherence stacking.
    CGeoMeasSip();
    ~CGeoMeasSip() override;

    // --- CGeoMeas ---
    // The composed result for the spread-spectrum waveform unless the single-frequency flag is set;
    // else the per-harmonic result.
    CResult *GetResult() override;
    // first_pole + mn x n.
    float GetPolePos(int n) override;
    // Station name and indexes, site number, type and M position of the channel record (the station
    // record's mx when it holds coordinates), MN, and the station record's vd2ab.
    void GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info) override;
    // "已计算%1次": the samples of the first point's apparent resistivity of that result channel.
    QString GetProgressText(int idx_ch) override;
    // The block of the run it resumes (ResumeAgain: of its kind, the run its listed stations run or
    // hold), else the first station's whose last reply was taken (station 0's when none was; when
    // there is a SIP station 0), into the page; then InitResult.
    void LoadParamFromGeoAcq() override;
    // With the run's curr_by_station set: the station named curr_station (empty when none has that
    // name).
    CGeoAcqPtr GetGeoAcqCurr() override;
    // The page's block: what the next start sends.
    const void *GetParamMeas() override { return &m_page_prm; }
    // Computes the station's new blocks into both results (see the computation below); true. False,
    // nothing computed, while the current is a station's that is not in the list.
    bool DoCalResult(CGeoAcq *acq) override;
    int GetFreqNum() override { return 1; }
    // harm_num; a negative count lays out nothing.
    int GetHarmNum() override;
    // base_freq x the order of harmonic idx_harm for the waveform; 0 for a waveform or harmonic
    // whose order is not defined (a block from a station may carry anything).
    float GetFreq(int idx_freq, int idx_harm) override;
    // ch_type and site_no of the station's channel record.
    int GetChType(int idx_dev, int idx_dev_ch) override;
    int GetChSiteNo(int idx_dev, int idx_dev_ch) override;
    float GetDistMN() override { return Prm().mn; }
    // Lays out the composed result: the per-harmonic result's channels, harm_num / 4 points at
    // (4i + 2.5) x base_freq; forgets every station's taken blocks.
    void DoAfterInitResult() override;

    // --- block, stations, settings ---
    // The page's block, edited in place on the GUI thread: what the page shows and the next start
    // sends.
    SipPrmMeas *GetParamMeasSip() { return &m_page_prm; }
    // The block of the run whose results it holds (that run's start, resume or file): its results
    // are computed, shown and saved with it, whatever the page holds since. The page's while it
    // holds no run.
    const SipPrmMeas *GetRunParamSip() const { return m_run_held ? &m_srs.m_prm_meas : &m_page_prm; }
    // Station idx as a SIP object; empty out of range or for another kind of object.
    std::shared_ptr<CGeoAcqSip> GetGeoAcqSip(int idx) const;
    // Of the page's block: -1 without curr_by_station, else the index of the station named
    // curr_station (-1: none).
    int GetGeoAcqCurrIdx();
    // The channel a current-measuring station records the current on.
    int GetCurrCh() const;
    // Whether this is the single-station measurement (DAX), whose runs are the stations' runs with
    // the single-station layout; the array survey runs every other layout.
    void SetSingleStation(bool single) { m_single_station = single; }
    // The folder its record of its last start lives in (start_record.h): the working folder unless
    // set otherwise. GUI thread, before LoadParamFromGeoAcq.
    void SetRecordFolder(const std::string &folder) { m_record_folder = folder; }
    bool IsSingleStation() const { return m_single_station; }
    // A station whose own reported record has the layout of this measurement's kind (false while
    // it has reported none).
    bool IsOwnRun(const CGeoAcq &acq) const override;
    void SetSingleFreq(int single) { m_single_freq = single; }
    int GetSingleFreq() const { return m_single_freq; }
    // SIP_STACK_PLAIN or SIP_STACK_COHERENCE.
    void SetStackType(int type) { m_stack_type = type; }
    int GetStackType() const { return m_stack_type; }
    // The electrode coordinate list, written to the SPM and SRS files.
    void SetNameList(const std::vector<SipPolePoint> &list) { m_name_list = list; }
    const std::vector<SipPolePoint> &GetNameList() const { return m_name_list; }

    // Lays the results out again and computes them from every station's stored spectra but the
    // current-measuring station's; emits resultUpdated when a result changed.
    void RecalAllResults() override;
    // The record of station idx that this measurement measures with: the one it started or resumed
    // there with (its part's), else the station's own (for the survey its array layout, not the
    // single-station page's). A default record for a station that is no SIP object. Any thread.
    SipPrmCh RecordOf(int idx) const;
    // The station's record as this measurement's page laid it out: for the survey the station's
    // array layout (none of its channels where only the single-station run's is known), for the
    // single-station measurement the station's record. A default record for a station that is no
    // SIP object.
    SipPrmCh StationRecordOf(int idx) const;

    // --- the synthetic current ---
    // The computation's reference array, rebuilt: ch_num channels x 1 x harm_num x blocks holding
    // the current's sensor voltage (current x volt_to_curr) per harmonic for the block's waveform
    // and base-frequency row freq_idx (processing/sip_ref.h). The measurement's own, valid until
    // its next call; GUI thread. Null for a shape the array refuses.
    CSpectArray *MakeRefSpect(int ch_num, int harm_num, int blocks, float current, int freq_idx);
    // The same into ref, which the caller owns; false for a shape the array refuses.
    bool FillRefSpect(CSpectArray *ref, int ch_num, int harm_num, int blocks, float current, int freq_idx) const;

    // --- the result computation (geo_meas_sip_cal.cpp) ---
    // Each station keeps what it has taken: the first block not weighted yet, the stack blocks whose
    // weights are final and already in its points, and per point a running form of each statistic
    // (ResRunStat), so that an update reads and adds only the blocks not taken yet. A block taken
    // behind a newer one (a late current block rates an earlier block) rebuilds the points concerned
    // from every taken block, and a point whose phases spread over pi is computed from its whole
    // series through the processing's entry points (sip_spect2res.h); a reshaped station or current array (its reshape count moved) or
    // another current station starts the station again. A sensor ratio, base frequency or typed
    // current that is not a finite number above 0 leaves the station's points as they are, logged
    // once per station, as is an element whose quotient is not finite (left out of every statistic).
    //
    // The current station's array (with curr_by_station) or the synthetic current weighs the
    // station's new blocks, then its channels.
    void CalResultWithRef(CGeoAcq *acq, CGeoAcq *curr);
    void CalResultNoRef(CGeoAcq *acq, float current, float base_freq);
    // Rates and weights the station's blocks from its first block not weighted yet against
    // channel 3 of ref; returns the next start (also kept by the station).
    int WeightSpect(CGeoAcq *acq, CSpectArray *ref, int stack);
    // K of result channel r (first result) for the station record: layout SIP_ALL_GRADIENT takes
    // the record's M and N; others take x from mx / nx with use_coord, else from the poles (site x
    // mn past first_pole, N one mn further), and y = ay + vd2ab. Not a number for a geometry that
    // gives none (algo_geo_k).
    float GetKFactor(int idx_res_ch, const SipPrmCh &rec);
    // Every electric channel of station idx_dev into the first result and, for the spread-spectrum
    // waveform, the composed one.
    void CalChResults(int idx_dev, CGeoAcq *acq, CSpectArray *ref);

    // --- the SRS result file ---
    // Reads an SRS file into the working store (block, results, stations' records and positions,
    // spectra, electrode list): 0, or ERR_FILE_READ_FAILED when the file is refused (logged).
    int LoadResFromFile(FILE *f);
    // Whether the result holds what an SRS file must carry to be read again: an electric channel
    // and a harmonic (a file without would be refused by its reader).
    bool HasSrsResult();
    // Fills the working store from the stations (records, GPS positions, self-potential and ground
    // resistance of every result channel, the spectra of BuildResSpect, the electrode list) and
    // writes the SRS file into f, opened by the caller. False, with nothing written, without
    // HasSrsResult; false when an array could not be built or the write did not go through.
    bool SaveResToFile(FILE *f);
    // The file's voltage array (one channel per result channel, the stations' stored blocks) and
    // current array (channel 3 of the current-measuring station, or of the synthetic reference, in
    // amperes). False when a shape is refused.
    bool BuildResSpect();

    // --- the SPM parameter file (f opened by the caller) ---
    // Writes the file (FILE_SPM_VER): the block, the station count, each station's record in station
    // order and the electrode list. False when a write or the final flush did not go through.
    bool ExportParamFile(FILE *f);
    // Reads a file of version 1 or 2 into the block, the stations and the electrode list, whole or
    // not at all. Each station takes the record that names it (the stations' order in the file is
    // not the survey's) and keeps its own name; records of stations the survey does not list go to
    // nobody. Only a file that names none of the listed stations goes by position, and *note then
    // says so for the page to tell the operator. Once the file names some listed station, a listed
    // station it does not name takes nothing of it (its record, its block and a refused reply stay)
    // and *note names it for the page; a file that holds one name more often than the survey lists
    // it is refused with *note naming that station (translated; key empty). A station whose record has no coordinates
    // takes them from its site numbers. False, after one log line and with nothing taken, when a
    // station of the measurement acquires, or the file's version, its block, the station count
    // (negative, past SPM_MAX_RECORDS, or by position unlike the measurement's), a record or, in
    // version 2, the electrode list cannot be read whole (a file cut short). A value of the block, of a record or of the electrode
    // list that does not fit (SipPubCheckPrmMeas, SipPubCheckPrmCh and SipPubCheckPrmGeo on the
    // record as placed, a coordinate that is not finite; a harmonic count outside 1..SIP_MAX_HARM)
    // takes nothing either: false, with *key and *value naming it when given ("points[i].x" for the
    // list). A file of version 1 has no list and leaves the one held. A file taken ends the refused
    // reply (CGeoAcq::ClearReplyRefused) of every station that took a record of it.
    bool ImportParamFile(FILE *f, std::string *key = nullptr, std::string *value = nullptr, QString *note = nullptr);
    // The electrode list block alone (FILE_SPM_LIST_VER); the bytes written.
    static size_t WriteNameList(FILE *f, const std::vector<SipPolePoint> &list);
    // Replaces the electrode list with a list block of version 1 or 2 read whole; false, the list
    // unchanged and one log line, otherwise.
    bool ReadNameList(FILE *f);

protected:
    // The channel records and the station record (SipPrmCh).
    void KeepRecord(CGeoAcq &acq, MeasPart &part) const override;
    // The record and channel records the station reported of its own run.
    void KeepRunRecord(CGeoAcq &acq, MeasPart &part) const override;
    // The block and station record the station acknowledged this measurement's start with.
    void KeepStartedRun(CGeoAcq &acq, MeasPart &part) const override;
    // The station's reported start time, data file and layout are those of that start: no other
    // start has reached it since (the single-station page's record has another layout, and every
    // start of the survey another start time or an acknowledgement of its own).
    bool IsStartedRun(const CGeoAcq &acq, const MeasPart &part) const override;
    // The station's reported block is of the run it resumes (every value of the block): a station
    // left with an older run of the same kind holds blocks measured with another block, and gives
    // them to that run's resume only; nor one on that very record that the centre's record of its
    // last start does not name for it, or that is idle while another station runs it
    // (AttribResumeTakesStation). True while it resumes none.
    bool IsResumedRun(const CGeoAcq &acq) const override;
    // A run of its kind of layout: the one it started there, or the one it resumes.
    bool IsOwnParked(const CGeoAcq &acq, const MeasPart &part, const std::any &run, uint64_t epoch) const override;
    // Its record of the start about to be sent (answers unseen), then of how it was answered.
    void NoteStartSending() override;
    void NoteStartAnswered(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered) override;
    void KeepParkedRecord(CGeoAcq &acq, MeasPart &part, const std::any &run) const override;
    // Where this measurement holds no record of the station (it has neither started nor resumed
    // there since the centre started), the channels of RecordOf: for the survey the station's array
    // layout, never the single-station page's.
    AcqChInfo ChRecord(int idx_dev, int idx_dev_ch) const override;

private:
    SipPrmMeas &Prm() { return m_run_held ? m_srs.m_prm_meas : m_page_prm; }
    const SipPrmMeas &Prm() const { return m_run_held ? m_srs.m_prm_meas : m_page_prm; }
    void OnRunStarted() override;
    void BeforeClaim() override;
    // What this measurement knows of its runs over the station whose part this is.
    AttribMeasRun MeasRunOf(const CGeoAcq &acq, const MeasPart &part) const;
    // What is known of the station for the run resumed beside its record: the centre's record of
    // the last start, its name, and who is seen running that run.
    AttribResumeWitness WitnessOf(const CGeoAcq &acq) const;
    // The run of its kind its listed stations run or hold (m_resumed, AttribChooseResumed: afresh
    // when the list or the stations whose records are known are other than those it was chosen
    // over, else the run resumed unless they run another), which its results are then of; true when
    // that is another run than the one resumed before (what it took of that one is let go), false
    // when it is the same or none reports one.
    bool ResumeAgain();
    // The stations listed, each with whether its record is known.
    std::vector<AttribResumeHeard> HeardKey() const;
    int CurrIdxOf(const SipPrmMeas &prm);
    // Into part the channel records and station record of a run of meas and rec.
    void KeepRecordOfRun(CGeoAcq &acq, MeasPart &part, const SipPrmMeas &meas, const SipPrmCh &rec) const;

    SipPrmMeas m_page_prm{};
    // The results are of a run (or a file) whose block is the SRS object's; false: of none, and
    // the page's block stands for it.
    bool m_run_held = false;

    CFormatSRS m_srs;
    CSpectArray m_ref_spect;  // MakeRefSpect's
    int m_single_freq = 0;
    bool m_single_station = false;
    // The block of the run it resumes, as the station it came from reported it, and the stations
    // listed, with whether their records were known, when it was chosen.
    bool m_has_resumed = false;
    SipPrmMeas m_resumed{};
    std::vector<AttribResumeHeard> m_resumed_over;
    // Its record of its last start as read at LoadParamFromGeoAcq or written since (none: no
    // evidence), and while a start is sent, that start's and the one before it.
    std::string m_record_folder = ".";
    std::optional<AttribStartRecord> m_record;
    // Per listed station, what the last claim knew of it beside its record (WitnessOf).
    std::map<const CGeoAcq *, AttribResumeWitness> m_witness;
    bool m_record_sending = false;
    AttribStartRecord m_record_sent{};
    std::optional<AttribStartRecord> m_record_before;
    int m_stack_type = SIP_STACK_COHERENCE;
    // --- the result computation ---
    struct SipRun;
    struct SipChRun;
    // The station's taken-block state over its spectra u (SpectOf); a new one when it has none or
    // its arrays moved.
    SipRun &RunOf(CGeoAcq *acq, CSpectArray *u, CSpectArray *ref, bool synthetic);
    // The points of station channel ch in result res (index 0 first, 1 composed) with new blocks,
    // or rebuilt from every taken block.
    void CalChPoints(SipRun &run, CSpectArray *u, CSpectArray *i, int res_idx, int r, int ch, float k,
                     const std::vector<int> &new_u, const std::vector<int> &new_i, bool rebuild);
    bool ParamsUsable(CGeoAcq *acq, bool synthetic);
    // Per station: its taken-block state (shared_ptr: the type is the computation's own).
    std::map<const CGeoAcq *, std::shared_ptr<SipRun>> m_run;
    std::vector<SipPolePoint> m_name_list;
};

#endif
