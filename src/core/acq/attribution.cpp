#include "core/acq/attribution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "foundation/byte_order.h"

namespace {

constexpr uint32_t kValueBits = (1u << ACQ_RES_VALUE_NUM) - 1;

bool Bit(uint32_t mask, int ch)
{
    return ((mask >> ch) & 1u) != 0;
}

int AskOf(AcqCommKind kind)
{
    return kind == ACQ_COMM_GROUND ? ACQ_RET_ASK_GROUND : ACQ_RET_ASK_VOLT;
}

uint32_t TaskOf(AcqCommKind kind)
{
    return kind == ACQ_COMM_GROUND ? GEO_ACQ_TASK_GROUND_RES : GEO_ACQ_TASK_SELF_POTENTIAL;
}

void CopyRows(AcqCommKind kind, const AcqCommRes &res, uint32_t out[ATTRIB_ROWS_MAX][ACQ_RES_VALUE_NUM])
{
    const AcqCommWords k = AcqCommWordsOf(kind);
    for (int r = 0; r < k.rows; ++r) {
        for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c)
            out[r][c] = res.words[k.first + r * ACQ_RES_VALUE_NUM + c];
    }
}

bool SameValue(AcqCommKind kind, const uint32_t a[ATTRIB_ROWS_MAX][ACQ_RES_VALUE_NUM],
               const uint32_t b[ATTRIB_ROWS_MAX][ACQ_RES_VALUE_NUM], int ch)
{
    for (int r = 0; r < AcqCommWordsOf(kind).rows; ++r) {
        if (a[r][ch] != b[r][ch])
            return false;
    }
    return true;
}

// A value that is no number is no result a channel can have.
bool Finite(AcqCommKind kind, const uint32_t v[ATTRIB_ROWS_MAX][ACQ_RES_VALUE_NUM], int ch)
{
    for (int r = 0; r < AcqCommWordsOf(kind).rows; ++r) {
        if (!std::isfinite(byte_order::bits_float(v[r][ch])))
            return false;
    }
    return true;
}

// The rules walked over a run's record in the order things were seen.
struct Fold {
    AttribCommVerdict v;
    // An unanswered stop awaits a status asked after unsure_ms.
    bool unsure = false;
    uint64_t unsure_ms = 0;
    // Channels newly reported since the start: bits that appeared, or values that changed.
    uint32_t newly = 0;
    AttribCommTaken taken;
};

void Append(AttribCommRun *run, const AttribCommEvent &e)
{
    if (run->events.size() >= size_t(ATTRIB_EVENTS_MAX)) {
        run->overflow = true;
        return;
    }
    run->events.push_back(e);
}

void TakeFetch(const AttribCommRun &run, const AttribCommEvent &e, Fold *f)
{
    const bool after_end = AttribFetchedAfterEnd(f->v, e.report);
    const AcqCommWords k = AcqCommWordsOf(run.kind);
    for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
        if (!Bit(e.got & run.sel, c))
            continue;
        if (after_end) {
            // The first value after the end is the run's; a later one replaces it within the wait.
            if (Bit(f->v.fetched_after_end, c) && !AttribWithinEndWait(f->v, e.report))
                continue;
            f->v.fetched_after_end |= 1u << c;
        } else {
            if (Bit(run.held_at_start & run.seen_at_start, c) && !SameValue(run.kind, run.at_start, e.values, c))
                f->newly |= 1u << c;
            if (!AttribNewlyReported(run, f->newly, c))
                continue;
        }
        if (!Finite(run.kind, e.values, c))
            continue;
        f->taken.mask |= 1u << c;
        for (int r = 0; r < k.rows; ++r)
            f->taken.values[r][c] = e.values[r][c];
    }
}

Fold FoldRun(const AttribCommRun &run)
{
    Fold f;
    f.v.seen_running = run.seen_running;
    f.newly = ~run.held_at_start & kValueBits;
    for (const AttribCommEvent &e : run.events) {
        switch (e.type) {
        case AttribCommEvent::Status:
            if (f.v.over || AttribStatusPredates(run, e))
                break;
            f.newly |= run.held_at_start & ~e.held & kValueBits;
            // The station runs a task again after the end (the kind again without a start from this
            // centre, a self-check that stores figures of its own, a start that may empty what it
            // held): what it reports from now on is not the ended run's.
            if (f.v.ended) {
                f.v.over = e.task != AttribCommEvent::Idle;
                break;
            }
            // Asked after the unanswered stop could have reached the station: still running the
            // task, the station refused it and the run goes on; anything else, the stop stands (a
            // station idle now may have taken it or ended by itself, which cannot be told apart).
            if (f.unsure && e.ms > f.unsure_ms) {
                f.unsure = false;
                if (AttribRunsTask(e))
                    f.v.stopped = false;
            }
            if (f.v.stopped)
                break;
            if (AttribRunsTask(e))
                f.v.seen_running = true;
            else if (e.task == AttribCommEvent::Other)
                f.v.stopped = true;
            else if ((f.v.seen_running && AttribAfterAck(run, e)) || AttribRanUnseen(run, e)) {
                f.v.seen_running = true;
                f.v.ended = true;
                f.v.end_report = e.report;
            }
            break;
        case AttribCommEvent::StopAcked:
            if (!f.v.ended) {
                f.v.stopped = true;
                f.unsure = false;
            }
            break;
        case AttribCommEvent::StopUnsure:
            if (!f.v.ended && (!f.v.stopped || f.unsure)) {
                f.v.stopped = true;
                f.unsure = true;
                f.unsure_ms = e.ms;
            }
            break;
        case AttribCommEvent::Fetched:
            if (!f.v.over)
                TakeFetch(run, e, &f);
            break;
        }
    }
    return f;
}

// A status worth keeping in a run's record: one that shows something the last kept one did not, or
// one that may tell whether an unanswered stop was taken.
bool StatusMatters(const AttribCommRun &run, const AttribCommEvent &e)
{
    if (AttribStatusPredates(run, e))
        return false;
    const Fold f = FoldRun(run);
    if (f.v.over)
        return false;
    if (f.unsure)
        return true;
    // Against the last one kept that tells of the run: one asked before the start left may have
    // been kept before the start's answer said when that was.
    for (auto it = run.events.rbegin(); it != run.events.rend(); ++it) {
        if (it->type == AttribCommEvent::Status && !AttribStatusPredates(run, *it))
            return it->task != e.task || it->held != e.held || it->of_kind != e.of_kind;
    }
    return true;
}

// Per channel of one mask: the values the station dropped after the centre fetched them.
uint32_t DroppedSinceFetched(const AttribComm &ev, int ask)
{
    uint32_t stale = 0;
    for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
        // (A value the centre holds without a fetch seen predates every report.)
        const uint64_t dropped = ev.dropped[ask][c];
        if (dropped != 0 && dropped >= ev.fetched_seen[ask][c])
            stale |= 1u << c;
    }
    return stale;
}

// The values of a followed run's selected channels the centre holds from before its end, or from
// before the last report while the wait after the end lasts.
uint32_t StaleOfRun(const AttribComm &ev, const AttribCommRun &run)
{
    if (!run.started || !run.claimed || run.overflow)
        return 0;
    const AttribCommVerdict v = AttribCommJudge(run);
    if (!v.ended || v.over)
        return 0;
    const int ask = AskOf(run.kind);
    uint32_t stale = 0;
    for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
        if (!Bit(run.sel, c))
            continue;
        const uint64_t got = ev.fetched[ask][c];
        if (got < v.end_report || (AttribWithinEndWait(v, got) && ev.report > got))
            stale |= 1u << c;
    }
    return stale;
}

uint32_t StaleOf(const AttribComm &ev, int ask)
{
    uint32_t stale = DroppedSinceFetched(ev, ask);
    for (int kind = 0; kind < ACQ_COMM_KIND_NUM; ++kind) {
        if (AskOf(AcqCommKind(kind)) == ask)
            stale |= StaleOfRun(ev, ev.run[kind]);
    }
    return stale;
}

int KindOfCode(int code)
{
    if (code == CMD_CODE_ACQ_START_GROUND_RES)
        return ACQ_COMM_GROUND;
    if (code == CMD_CODE_ACQ_START_SELF_POTENTIAL)
        return ACQ_COMM_VOLT;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- starts

bool AttribStartTakes(AttribStart how)
{
    return how == AttribStart::Acked;
}

bool AttribStartUnseen(AttribStart how)
{
    return how == AttribStart::Unanswered;
}

bool AttribPressKeepsRunBefore(size_t acked, size_t cut)
{
    return acked == 0 && cut == 0;
}

AttribCommPart AttribCommAfterStart(AttribStart how, size_t acked, size_t cut)
{
    if (AttribPressKeepsRunBefore(acked, cut))
        return AttribCommPart::Keeps;
    return AttribStartTakes(how) ? AttribCommPart::Takes : AttribCommPart::Misses;
}

// ---------------------------------------------------------------- common results: recording

void AttribSeeStatus(AttribComm *ev, const AttribStatus &st)
{
    ++ev->seen;
    for (int i = 0; i < ACQ_RET_ASK_NUM; ++i) {
        ev->held[i] = st.held[i] & kValueBits;
        for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
            if (!Bit(ev->held[i], c))
                ev->dropped[i][c] = ev->seen;
        }
    }
    // The runs learn from each report once.
    if (st.report <= ev->report)
        return;
    ev->report = st.report;
    for (int kind = 0; kind < ACQ_COMM_KIND_NUM; ++kind) {
        AttribCommEvent e;
        e.type = AttribCommEvent::Status;
        e.report = st.report;
        e.ms = st.asked_ms;
        e.task = !st.running ? AttribCommEvent::Idle
                 : st.task == TaskOf(AcqCommKind(kind)) ? AttribCommEvent::Kind
                                                        : AttribCommEvent::Other;
        e.held = ev->held[AskOf(AcqCommKind(kind))];
        e.of_kind = !st.running && st.task == TaskOf(AcqCommKind(kind));
        for (AttribCommRun *run : {&ev->run[kind], &ev->sent[kind]}) {
            if (run->started && StatusMatters(*run, e))
                Append(run, e);
        }
    }
}

void AttribSeeStartSent(AttribComm *ev, AcqCommKind kind, uint32_t sel, const AcqCommRes &stored)
{
    const int ask = AskOf(kind);
    AttribCommRun run;
    run.started = true;
    run.kind = kind;
    run.start_report = ev->report;
    run.sel = sel & kValueBits;
    run.held_at_start = ev->held[ask];
    run.seen_at_start = run.held_at_start & stored.words[AcqCommWordsOf(kind).mask] & ~StaleOf(*ev, ask) & kValueBits;
    CopyRows(kind, stored, run.at_start);
    ev->sent[kind] = run;
}


namespace {

// A stop the station acknowledged, or one it may have taken unseen (unsure_ms: since when).
void AppendStop(AttribCommRun *run, uint64_t report, uint64_t unsure_ms)
{
    AttribCommEvent e;
    e.type = unsure_ms != 0 ? AttribCommEvent::StopUnsure : AttribCommEvent::StopAcked;
    e.report = report;
    e.ms = unsure_ms;
    Append(run, e);
}

}  // namespace

void AttribSeeStartAnswered(AttribComm *ev, int code, uint64_t unsure_ms, uint64_t sent_ms, uint64_t acked_ms)
{
    const int started = KindOfCode(code);
    for (int kind = 0; kind < ACQ_COMM_KIND_NUM; ++kind) {
        AttribCommRun &run = ev->run[kind];
        if (kind == started) {
            // A start of the kind measures anew: what the station reports of it from now on is the
            // new run's, but for the channels the run before still had to report: those may come
            // from either, and count for the new run as held before it.
            AttribCommRun next = ev->sent[kind];
            if (!next.started) {
                next = AttribCommRun();
                next.started = true;
                next.kind = AcqCommKind(kind);
                next.start_report = ev->report;
                next.sel = kValueBits;
                next.held_at_start = ev->held[AskOf(AcqCommKind(kind))];
            }
            if (run.started && run.claimed)
                next.held_at_start |= AttribCommOwed(run);
            if (unsure_ms == 0) {
                next.sent_ms = sent_ms;
                next.acked_ms = acked_ms;
            }
            run = next;
            ev->sent[kind] = AttribCommRun();
            continue;
        }
        // Another task leaves the values of the kind as they are: those of a run seen to end stay
        // that run's, and a run not seen to end was cut short.
        if (!run.started)
            continue;
        AppendStop(&run, ev->report, unsure_ms);
    }
}

void AttribSeeClaim(AttribComm *ev, AcqCommKind kind, bool of_sent, bool claimed)
{
    AttribCommRun &run = of_sent ? ev->sent[kind] : ev->run[kind];
    run.claimed = claimed;
}

void AttribSeeStop(AttribComm *ev, uint64_t unsure_ms)
{
    for (AttribCommRun &run : ev->run) {
        if (!run.started)
            continue;
        AppendStop(&run, ev->report, unsure_ms);
    }
}

void AttribSeeRunning(AttribComm *ev, AcqCommKind kind)
{
    ev->run[kind].seen_running = true;
}

void AttribSeeFetched(AttribComm *ev, uint64_t seen, uint64_t report, const uint32_t arrived[ACQ_RET_ASK_NUM],
                      const AcqCommRes &stored)
{
    for (int i = 0; i < ACQ_RET_ASK_NUM; ++i) {
        for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
            if (!Bit(arrived[i], c))
                continue;
            ev->fetched_seen[i][c] = std::max(ev->fetched_seen[i][c], seen);
            ev->fetched[i][c] = std::max(ev->fetched[i][c], report);
        }
    }
    for (int kind = 0; kind < ACQ_COMM_KIND_NUM; ++kind) {
        AttribCommRun &run = ev->run[kind];
        const uint32_t got = arrived[AskOf(AcqCommKind(kind))] & kValueBits;
        if (!run.started || got == 0)
            continue;
        AttribCommEvent e;
        e.type = AttribCommEvent::Fetched;
        e.report = report;
        e.got = got;
        CopyRows(AcqCommKind(kind), stored, e.values);
        Append(&run, e);
    }
}

// ---------------------------------------------------------------- common results: the rules

bool AttribStatusPredates(const AttribCommRun &run, const AttribCommEvent &st)
{
    return st.report <= run.start_report || (run.sent_ms != 0 && st.ms != 0 && st.ms <= run.sent_ms);
}

bool AttribAfterAck(const AttribCommRun &run, const AttribCommEvent &st)
{
    return run.acked_ms == 0 || st.ms == 0 || st.ms > run.acked_ms;
}

bool AttribRanUnseen(const AttribCommRun &run, const AttribCommEvent &st)
{
    return run.acked_ms != 0 && st.ms > run.acked_ms && st.task == AttribCommEvent::Idle && st.of_kind &&
           (st.held & run.sel) != 0;
}

bool AttribRunsTask(const AttribCommEvent &st)
{
    return st.task == AttribCommEvent::Kind;
}

bool AttribEndedByItself(const AttribCommVerdict &v)
{
    return v.ended;
}

bool AttribFetchedAfterEnd(const AttribCommVerdict &v, uint64_t report)
{
    return AttribEndedByItself(v) && !v.over && report >= v.end_report;
}

bool AttribWithinEndWait(const AttribCommVerdict &v, uint64_t report)
{
    return AttribFetchedAfterEnd(v, report) && report < v.end_report + uint64_t(ATTRIB_END_WAIT_REPORTS);
}

bool AttribNewlyReported(const AttribCommRun &run, uint32_t newly, int ch)
{
    return Bit(run.sel, ch) && Bit(newly, ch);
}

AttribCommVerdict AttribCommJudge(const AttribCommRun &run)
{
    return FoldRun(run).v;
}

AttribCommTaken AttribCommOfRun(const AttribCommRun &run)
{
    if (!run.started)
        return AttribCommTaken();
    return FoldRun(run).taken;
}

uint32_t AttribCommOwed(const AttribCommRun &run)
{
    if (!run.started)
        return 0;
    const AttribCommVerdict v = AttribCommJudge(run);
    return v.ended ? run.sel & ~v.fetched_after_end : run.sel;
}

void AttribRetAsk(const AttribComm &ev, const uint32_t held[ACQ_RET_ASK_NUM], const uint32_t stored[ACQ_RET_ASK_NUM],
                  uint32_t ask[ACQ_RET_ASK_NUM])
{
    for (int i = 0; i < ACQ_RET_ASK_NUM; ++i)
        ask[i] = held[i] & (~stored[i] | StaleOf(ev, i));
}

// ---------------------------------------------------------------- spectra and the resumed run

bool AttribSameRun(const SipStationRun &a, const SipStationRun &b)
{
    if (!SipPrmMeasSame(a.meas, b.meas) || a.rec.ch_num != b.rec.ch_num)
        return false;
    for (int i = 0; i < a.rec.ch_num && i < MAX_CH_NUM; ++i) {
        if (a.rec.ch_type[i] != b.rec.ch_type[i] || a.rec.site_no[i] != b.rec.site_no[i])
            return false;
    }
    return true;
}

bool AttribReportsStartedRun(const SipStationRun &started, const SipStationRun &reported)
{
    const SipPrmMeas &a = started.meas;
    const SipPrmMeas &b = reported.meas;
    if (a.start_time != b.start_time || a.layout_type != b.layout_type ||
        std::strncmp(a.file_name, b.file_name, sizeof b.file_name) != 0 || started.rec.ch_num != reported.rec.ch_num)
        return false;
    for (int i = 0; i < reported.rec.ch_num && i < MAX_CH_NUM; ++i) {
        if (started.rec.ch_type[i] != reported.rec.ch_type[i] || started.rec.site_no[i] != reported.rec.site_no[i])
            return false;
    }
    return true;
}

bool AttribOwnKind(const SipPrmCh &rec, bool single)
{
    return SipPrmChIsSingleLayout(&rec) == single;
}

bool AttribResumeTakes(const SipPrmMeas &resumed, const SipPrmMeas &reported)
{
    return SipPrmMeasSame(resumed, reported);
}

bool AttribRecordSpeaks(const AttribStartRecord *record, bool single, const SipPrmMeas &run)
{
    return record && record->single == single && record->start_time == run.start_time &&
           record->file_name == std::string(run.file_name, strnlen(run.file_name, sizeof run.file_name));
}

bool AttribRecordConcerns(const AttribStartRecord *record, bool single, const SipPrmMeas &run,
                          const std::string &station)
{
    return AttribRecordSpeaks(record, single, run) &&
           std::find(record->listed.begin(), record->listed.end(), station) != record->listed.end();
}

bool AttribRecordNames(const AttribStartRecord *record, bool single, const SipPrmMeas &run,
                       const std::string &station)
{
    return AttribRecordConcerns(record, single, run, station) && record->answered &&
           std::find(record->acked.begin(), record->acked.end(), station) != record->acked.end();
}

AttribStartRecord AttribRecordOfSending(const AttribStartRecord *before, AttribStartRecord sent)
{
    sent.answered = false;
    sent.acked.clear();
    sent.repeats = before && before->single == sent.single && before->file_name == sent.file_name &&
                   before->start_time == sent.start_time;
    return sent;
}

std::optional<AttribStartRecord> AttribRecordAfterNothingStarted(const AttribStartRecord *before,
                                                                 const AttribStartRecord &sent, bool unanswered)
{
    if (unanswered)
        return sent;
    if (!before)
        return std::nullopt;
    return *before;
}

bool AttribResumeTakesStation(bool single, const SipPrmMeas &resumed, const SipPrmMeas &reported,
                              const AttribResumeWitness &w)
{
    if (!AttribResumeTakes(resumed, reported))
        return false;
    if (AttribRecordConcerns(w.record, single, resumed, w.station)) {
        if (w.record->answered)
            return AttribRecordNames(w.record, single, resumed, w.station);
        // Which stations took it is unknown: where no older run shares its record, a station
        // holding it took it.
        if (w.record->repeats)
            return w.running;
    }
    return w.running || !w.others_run;
}

bool AttribClaimsLive(bool taken, bool own_kind, bool started_here, bool reports_started, bool reports_resumed)
{
    return !taken && own_kind && (started_here ? reports_started : reports_resumed);
}

bool AttribParkedIsOwn(const SipStationRun &run, uint64_t epoch, const AttribMeasRun &m)
{
    if (!AttribOwnKind(run.rec, m.single))
        return false;
    if (m.started_here)
        return m.has_started && epoch == m.started_epoch && AttribReportsStartedRun(m.started, run);
    return epoch == 0 && m.has_resumed && AttribResumeTakesStation(m.single, m.resumed, run.meas, m.witness);
}

bool AttribFetchesUnheld(bool taken, bool param_known, bool shaped_for_reported)
{
    return !taken && param_known && shaped_for_reported;
}

bool AttribSeenAcquiring(bool acquiring_now, uint64_t acq_seen_report, uint64_t reported_report)
{
    return acquiring_now || (acq_seen_report != 0 && acq_seen_report >= reported_report);
}

namespace {

// -1, 0, 1 as a is before, the same as or after b.
template <class T> int Cmp(const T &a, const T &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

int CmpText(const char *a, const char *b)
{
    const int r = std::strncmp(a, b, SIP_PRM_TEXT_SIZE);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Floats by their bits: every value, NaN included, has its place.
int CmpBits(float a, float b)
{
    uint32_t x = 0;
    uint32_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return Cmp(x, y);
}

int CmpRun(const SipPrmMeas &a, const SipPrmMeas &b)
{
    const int steps[] = {
        Cmp(a.start_time, b.start_time),
        CmpText(a.file_name, b.file_name),
        CmpText(a.project_name, b.project_name),
        Cmp(a.line_no, b.line_no),
        CmpBits(a.ax, b.ax),
        CmpBits(a.ay, b.ay),
        CmpBits(a.bx, b.bx),
        CmpBits(a.by, b.by),
        Cmp(a.layout_type, b.layout_type),
        Cmp(a.waveform, b.waveform),
        CmpBits(a.base_freq, b.base_freq),
        Cmp(a.harm_num, b.harm_num),
        Cmp(a.samplerate, b.samplerate),
        Cmp(a.cycle_num, b.cycle_num),
        CmpBits(a.mn, b.mn),
        CmpBits(a.first_pole, b.first_pole),
        Cmp(a.curr_by_station, b.curr_by_station),
        CmpText(a.curr_station, b.curr_station),
        CmpBits(a.volt_to_curr, b.volt_to_curr),
        CmpBits(a.curr_value, b.curr_value),
    };
    for (int r : steps) {
        if (r != 0)
            return r;
    }
    return 0;
}

}  // namespace

bool AttribRunBefore(const SipPrmMeas &a, const SipPrmMeas &b)
{
    return CmpRun(a, b) < 0;
}

bool AttribResumeAfresh(bool chosen, const std::vector<AttribResumeHeard> &over,
                        const std::vector<AttribResumeHeard> &now)
{
    if (!chosen)
        return true;
    auto sorted = [](std::vector<AttribResumeHeard> v) {
        std::sort(v.begin(), v.end(), [](const AttribResumeHeard &a, const AttribResumeHeard &b) {
            return a.station < b.station || (a.station == b.station && a.known < b.known);
        });
        return v;
    };
    const std::vector<AttribResumeHeard> a = sorted(over);
    const std::vector<AttribResumeHeard> b = sorted(now);
    return !std::equal(a.begin(), a.end(), b.begin(), b.end(),
                       [](const AttribResumeHeard &x, const AttribResumeHeard &y) {
                           return x.station == y.station && x.known == y.known;
                       });
}

std::optional<size_t> AttribChooseResumed(const std::vector<AttribResumeCandidate> &candidates,
                                          const SipPrmMeas *resumed)
{
    // The runs its stations are running; where none runs, every run they hold.
    bool any_running = false;
    for (const AttribResumeCandidate &c : candidates)
        any_running = any_running || c.running;
    if (resumed) {
        // The run the operator is looking at gives way only to a run its stations are running.
        if (!any_running)
            return std::nullopt;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].running && AttribResumeTakes(*resumed, candidates[i].meas))
                return i;
        }
    }
    std::vector<size_t> pool;
    bool any_named = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].running || !any_running) {
            pool.push_back(i);
            any_named = any_named || candidates[i].named;
        }
    }
    // The operator's last start before any start time a station's clock gave.
    if (any_named)
        pool.erase(std::remove_if(pool.begin(), pool.end(), [&](size_t i) { return !candidates[i].named; }),
                   pool.end());
    auto holders = [&](size_t i) {
        size_t n = 0;
        for (size_t j : pool)
            n += AttribResumeTakes(candidates[i].meas, candidates[j].meas) ? 1 : 0;
        return n;
    };
    std::optional<size_t> best;
    for (size_t i : pool) {
        if (!best) {
            best = i;
            continue;
        }
        const SipPrmMeas &a = candidates[i].meas;
        const SipPrmMeas &b = candidates[*best].meas;
        if (AttribResumeTakes(a, b))
            continue;
        // The latest start; then the run most of them hold; then the records' own order.
        const int by_time = Cmp(a.start_time, b.start_time);
        const int by_holders = Cmp(holders(i), holders(*best));
        if (by_time > 0 || (by_time == 0 && (by_holders > 0 || (by_holders == 0 && AttribRunBefore(b, a)))))
            best = i;
    }
    return best;
}
