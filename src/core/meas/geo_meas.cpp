#include "core/meas/geo_meas.h"

#include <algorithm>
#include <any>
#include <iterator>
#include <memory>
#include <mutex>

#include <QByteArray>

#include "core/acq/acq_fetch.h"
#include "core/acq/cmd_tx_acq.h"
#include "core/acq/meas_part.h"
#include "core/cmd_catalog.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/meas/meas_hold.h"
#include "core/poll_info.h"
#include "core/press.h"
#include "core/station/board.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "platform/plat_clock.h"
#include "processing/result.h"

namespace {

// printf's "%-<width>s": left-justified, padded with spaces to width bytes, never cut.
std::string PadRight(std::string text, size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// "%.<prec>f" in the C numeric locale, whatever the process locale says.
std::string Fixed(double value, int prec)
{
    return QByteArray::number(value, 'f', prec).toStdString();
}

}  // namespace

void CGeoMeas::Sent::Take(uint16_t r, const CCmdPtr &cmd, const CDevPtr &dev)
{
    if (cmd) {
        cmds.push_back(cmd);
        devs.push_back(dev);
    } else if (r != 0 && refused == 0) {
        refused = r;
    }
}

uint16_t CGeoMeas::Sent::Wait(std::vector<CDevPtr> *answered) const
{
    // A step of the press it runs in (or a press of its own): a station gone silent is cut after a
    // poll's time-out, not waited for over each request's overtime, and a cancel withdraws what is
    // still awaited without marking the shared job aborted for its other callers.
    const CPress press;
    std::vector<bool> cut;
    const bool ended = press.WaitAll(g_job_geo_acq, cmds, nullptr, &cut);
    cancelled = !ended;
    outcomes.assign(cmds.size(), 0);
    uint16_t first = refused;
    for (size_t i = 0; i < cmds.size(); ++i) {
        const uint16_t r = CPress::OutcomeAfter(cmds[i], ended, cut[i]);
        outcomes[i] = r;
        if (r == 0 && answered && devs[i])
            answered->push_back(devs[i]);
        if (r != 0 && r != ERR_JOB_ABORTED && first == 0)
            first = r;
    }
    if (!ended && first == 0)
        first = uint16_t(ERR_JOB_ABORTED);
    return first;
}

CGeoMeas::CGeoMeas() = default;

CGeoMeas::~CGeoMeas() = default;

// --- virtual defaults --------------------------------------------------------------------------

CResult *CGeoMeas::GetResult()
{
    EX_ASSERT(m_res != NULL);
    return m_res;
}

CGeoAcqPtr CGeoMeas::GetGeoAcqCurr()
{
    return nullptr;
}

const void *CGeoMeas::GetParamMeas()
{
    return nullptr;
}

bool CGeoMeas::DoCalResult(CGeoAcq *acq)
{
    (void)acq;
    return false;
}

void CGeoMeas::ApplyParamMeas()
{
}

void CGeoMeas::KeepBeforeStart() {}

void CGeoMeas::GiveBackBeforeStart() {}

void CGeoMeas::NoteStartSending() {}

void CGeoMeas::NoteStartAnswered(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered)
{
    (void)acked;
    (void)unanswered;
}

void CGeoMeas::DoAfterInitResult()
{
}

// --- station list ------------------------------------------------------------------------------

CGeoAcqPtr CGeoMeas::GetGeoAcq(int idx) const
{
    if (idx < 0 || idx >= m_vt_geo_acq.size())
        return nullptr;
    return m_vt_geo_acq[idx];
}

int CGeoMeas::IndexOf(const CGeoAcq *acq) const
{
    for (int i = 0; i < m_vt_geo_acq.size(); ++i) {
        if (m_vt_geo_acq[i].get() == acq)
            return i;
    }
    return -1;
}

CGeoAcqPtr CGeoMeas::FindGeoAcq(const std::string &name) const
{
    return GetGeoAcq(FindGeoAcqIdx(name));
}

int CGeoMeas::FindGeoAcqIdx(const std::string &name) const
{
    for (int i = 0; i < m_vt_geo_acq.size(); ++i) {
        const CDevPtr dev = m_vt_geo_acq[i]->GetDev();
        if (dev && dev->m_name == name)
            return i;
    }
    return -1;
}

void CGeoMeas::AddGeoAcq(const CGeoAcqPtr &acq)
{
    if (!acq || IndexOf(acq.get()) >= 0)
        return;
    m_vt_geo_acq.append(acq);
    connect(acq.get(), &CGeoAcq::spectUpdated, this, &CGeoMeas::onCalResult);
    connect(acq.get(), &CGeoAcq::spectKept, this, &CGeoMeas::onSpectKept, Qt::QueuedConnection);
    connect(acq.get(), &CGeoAcq::commResUpdated, this, &CGeoMeas::onCommResUpdated);
}

void CGeoMeas::ClearGeoAcqs()
{
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        disconnect(acq.get(), &CGeoAcq::spectUpdated, this, &CGeoMeas::onCalResult);
        disconnect(acq.get(), &CGeoAcq::spectKept, this, &CGeoMeas::onSpectKept);
        disconnect(acq.get(), &CGeoAcq::commResUpdated, this, &CGeoMeas::onCommResUpdated);
        // What the measurement queued for it is no longer anybody's to wait for.
        acq->ClearOwnCmds();
    }
    m_vt_geo_acq.clear();
}

void CGeoMeas::SetGeoAcqs(const QVector<CGeoAcqPtr> &list)
{
    m_vt_geo_acq = list;
}

AcqChInfo CGeoMeas::ChRecord(int idx_dev, int idx_dev_ch) const
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    EX_ASSERT(idx_dev_ch < GEO_ACQ_CH_NUM);
    const CGeoAcq &acq = *m_vt_geo_acq[idx_dev];
    const std::shared_ptr<MeasPart> part = PartOf(acq);
    {
        std::lock_guard<std::mutex> hold(part->lock);
        if (part->has_record)
            return part->ch[idx_dev_ch];
    }
    return acq.GetChInfo(idx_dev_ch);
}

void CGeoMeas::KeepRecord(CGeoAcq &acq, MeasPart &part) const
{
    AcqChInfo ch[GEO_ACQ_CH_NUM];
    for (int i = 0; i < GEO_ACQ_CH_NUM; ++i)
        ch[i] = acq.GetChInfo(i);
    std::lock_guard<std::mutex> hold(part.lock);
    std::copy(std::begin(ch), std::end(ch), std::begin(part.ch));
    part.has_record = true;
}

void CGeoMeas::KeepRunRecord(CGeoAcq &acq, MeasPart &part) const
{
    KeepRecord(acq, part);
}

void CGeoMeas::KeepStartedRun(CGeoAcq &acq, MeasPart &part) const
{
    (void)acq;
    (void)part;
}

bool CGeoMeas::IsStartedRun(const CGeoAcq &acq, const MeasPart &part) const
{
    (void)acq;
    (void)part;
    return false;
}

bool CGeoMeas::IsResumedRun(const CGeoAcq &acq) const
{
    (void)acq;
    return true;
}

bool CGeoMeas::IsActive(const CGeoAcq &acq)
{
    const CDevPtr dev = acq.GetDev();
    return dev && acq.IsDevChecked() && dev->IsOnline();
}

static bool IsOnlineAcq(const CGeoAcq &acq)
{
    const CDevPtr dev = acq.GetDev();
    return dev && dev->IsOnline();
}

// --- parameters and results --------------------------------------------------------------------

std::shared_ptr<MeasPart> CGeoMeas::PartOf(const CGeoAcq &acq) const
{
    const std::shared_ptr<CGeoAcq> self = std::const_pointer_cast<CGeoAcq>(acq.weak_from_this().lock());
    std::lock_guard<std::mutex> hold(m_parts_lock);
    auto &slot = m_parts[&acq];
    // A station made later at the address of one that is gone starts with a part of its own.
    if (!slot.second || slot.first.lock() != self) {
        slot.first = self;
        slot.second = std::make_shared<MeasPart>();
    }
    return slot.second;
}

void CGeoMeas::TakeStation(CGeoAcq &acq)
{
    Take(acq, false);
}

void CGeoMeas::Take(CGeoAcq &acq, bool apply)
{
    const std::shared_ptr<MeasPart> part = PartOf(acq);
    // Before the block reshapes the array: the part that held it keeps it as it stands.
    acq.TakeSpect(part);
    if (apply)
        acq.SetParamMeas(GetParamMeas());
    KeepRecord(acq, *part);
}

void CGeoMeas::TakeCommKind(CGeoAcq &acq, AcqCommKind kind, bool seen_running)
{
    acq.TakeCommKind(PartOf(acq), kind, seen_running);
}

void CGeoMeas::MissCommKind(CGeoAcq &acq, AcqCommKind kind)
{
    const std::shared_ptr<MeasPart> part = PartOf(acq);
    // An earlier run of the kind that still owed values must not write them into the part the new
    // run left empty here.
    acq.DropCommClaim(kind, part.get());
    std::lock_guard<std::mutex> hold(part->lock);
    part->started[kind] = true;
    part->comm.words[kind == ACQ_COMM_GROUND ? ACQ_RES_GROUND_MASK : ACQ_RES_VOLT_MASK] = 0;
}

bool CGeoMeas::IsOwnRun(const CGeoAcq &acq) const
{
    (void)acq;
    return true;
}

bool CGeoMeas::OwnsSpect(const CGeoAcq &acq) const
{
    return acq.IsSpectTaken() && acq.SpectGoesTo(PartOf(acq).get());
}

std::shared_ptr<CSpectArray> CGeoMeas::SpectOf(CGeoAcq *acq) const
{
    const std::shared_ptr<MeasPart> part = PartOf(*acq);
    std::lock_guard<std::mutex> hold(part->lock);
    return part->spect;
}

AcqCommRes CGeoMeas::CommResOf(CGeoAcq &acq) const
{
    acq.Lock();
    const AcqCommRes live = *acq.GetCommRes();
    acq.Unlock();
    const std::shared_ptr<MeasPart> part = PartOf(acq);
    AcqCommRes res;
    std::lock_guard<std::mutex> hold(part->lock);
    for (int w = ACQ_RES_SELF_CHECK_MASK; w < ACQ_RES_VOLT_MASK; ++w)
        res.words[w] = live.words[w];
    const struct {
        AcqCommKind kind;
        int from, to;
    } kinds[] = {{ACQ_COMM_VOLT, ACQ_RES_VOLT_MASK, ACQ_RES_GROUND_MASK},
                 {ACQ_COMM_GROUND, ACQ_RES_GROUND_MASK, ACQ_RES_WORD_NUM}};
    for (const auto &k : kinds) {
        if (!part->started[k.kind])
            continue;
        for (int w = k.from; w < k.to; ++w)
            res.words[w] = part->comm.words[w];
    }
    return res;
}

AcqChInfo CGeoMeas::ChRecordOf(const CGeoAcq &acq, int ch) const
{
    const int idx = IndexOf(&acq);
    return idx < 0 ? acq.GetChInfo(ch) : ChRecord(idx, ch);
}

AttribStart CGeoMeas::StartOf(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered,
                              const CGeoAcq &acq)
{
    return InList(acked, acq) ? AttribStart::Acked
           : InList(unanswered, acq) ? AttribStart::Unanswered
                                     : AttribStart::Refused;
}

bool CGeoMeas::InList(const std::vector<CDevPtr> &devs, const CGeoAcq &acq)
{
    const CDevPtr dev = acq.GetDev();
    return dev && std::find(devs.begin(), devs.end(), dev) != devs.end();
}

void CGeoMeas::TakeCommStarted(AcqCommKind kind, const std::vector<CDevPtr> &acked,
                               const std::vector<CDevPtr> &running, const std::vector<CDevPtr> &unanswered,
                               const std::vector<CDevPtr> &cut)
{
    const int code = kind == ACQ_COMM_GROUND ? CMD_CODE_ACQ_START_GROUND_RES : CMD_CODE_ACQ_START_SELF_POTENTIAL;
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        const AttribStart how = StartOf(acked, unanswered, *acq);
        if (AttribStartUnseen(how))
            acq->OnStartUnanswered(code);
        switch (AttribCommAfterStart(how, acked.size(), cut.size())) {
        case AttribCommPart::Takes:
            TakeCommKind(*acq, kind, InList(running, *acq));
            break;
        case AttribCommPart::Misses:
            MissCommKind(*acq, kind);
            break;
        case AttribCommPart::Keeps:
            break;
        }
    }
}

void CGeoMeas::TakeStarted(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered,
                           const std::vector<CDevPtr> &cut)
{
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (AttribStartUnseen(StartOf(acked, unanswered, *acq)))
            acq->OnStartUnanswered(acq->GetCmdCodeStart());
        PartOf(*acq);
    }
    // A press that started nothing leaves the run before its parts, records and results: what a
    // station may have taken unseen is nobody's, and its part keeps a copy of what it held.
    const bool prepared = m_prepared;
    m_prepared = false;
    if (prepared)
        NoteStartAnswered(acked, unanswered);
    if (AttribPressKeepsRunBefore(acked.size(), cut.size())) {
        if (prepared)
            GiveBackBeforeStart();
        // A run a station may have begun unseen is not one this measurement resumes later.
        if (!unanswered.empty())
            m_started_here = true;
        return;
    }
    m_started_here = true;
    // Every station this measurement has held, in its list now or not: what one that did not take
    // this start holds is not this run's, so the part keeps only the record it was meant to run
    // with (its rows stand where the page put them, empty).
    const std::vector<std::pair<CGeoAcqPtr, std::shared_ptr<MeasPart>>> parts = LiveParts();
    for (const auto &p : parts) {
        CGeoAcq &acq = *p.first;
        const bool listed = IndexOf(&acq) >= 0;
        if (listed && AttribStartTakes(StartOf(acked, unanswered, acq))) {
            Take(acq, true);
            KeepStartedRun(acq, *p.second);
            const uint64_t epoch = acq.MethodStarts();
            std::lock_guard<std::mutex> hold(p.second->lock);
            p.second->run_epoch = epoch;
            continue;
        }
        acq.ReleaseSpect(p.second.get());
        {
            std::lock_guard<std::mutex> hold(p.second->lock);
            p.second->spect.reset();
            p.second->spect_missing = true;
            p.second->run.reset();
        }
        if (listed)
            KeepRecord(acq, *p.second);
    }
    // A run began even where none of its answers was seen: the results to come are of its block.
    OnRunStarted();
    InitResult();
}

void CGeoMeas::OnRunStarted()
{
}

bool CGeoMeas::ClaimStations()
{
    if (!m_started_here)
        BeforeClaim();
    bool took = false;
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        const CDevPtr dev = acq->GetDev();
        if (!dev || !dev->IsOnline())
            continue;
        const std::shared_ptr<MeasPart> part = PartOf(*acq);
        const bool live = AttribClaimsLive(acq->IsSpectTaken(), IsOwnRun(*acq), m_started_here,
                                           m_started_here && IsStartedRun(*acq, *part),
                                           !m_started_here && IsResumedRun(*acq));
        // Blocks of its run set aside while nobody held the station (a start after a restart, the
        // parameters read again) are its own, as is the copy it kept.
        std::any parked_run;
        const std::shared_ptr<CSpectArray> parked =
            acq->TakeParked([&](const std::any &run, uint64_t epoch) { return IsOwnParked(*acq, *part, run, epoch); },
                            &parked_run);
        if (live) {
            const std::shared_ptr<CSpectArray> kept = SpectOf(acq.get());
            acq->TakeSpect(part, false);
            KeepRunRecord(*acq, *part);
            // A fetch refused since brings nothing, and takes nothing away.
            for (const auto &more : {kept, parked}) {
                if (more && more.get() != &acq->GetSpectArray())
                    acq->GetSpectArray().DoFillFrom(*more);
            }
            took = true;
        } else if (parked) {
            // The array it fills from now stays its spectra; a copy it kept of another shape is
            // of a run before.
            const bool holds_live = acq->IsSpectTaken() && acq->SpectGoesTo(part.get());
            bool replace = false;
            {
                std::lock_guard<std::mutex> hold(part->lock);
                replace = !(part->spect && part->spect->DoFillFrom(*parked) >= 0) && !holds_live;
                if (replace) {
                    part->spect = parked;
                    part->spect_missing = false;
                }
            }
            if (replace)
                KeepParkedRecord(*acq, *part, parked_run);
            took = true;
        }
    }
    // Its rows stand where the records it took put them.
    if (took)
        RecalAllResults();
    return took;
}

std::vector<std::pair<CGeoAcqPtr, std::shared_ptr<MeasPart>>> CGeoMeas::LiveParts() const
{
    std::vector<std::pair<CGeoAcqPtr, std::shared_ptr<MeasPart>>> parts;
    std::lock_guard<std::mutex> hold(m_parts_lock);
    for (const auto &p : m_parts) {
        if (const CGeoAcqPtr acq = p.second.first.lock())
            parts.emplace_back(acq, p.second.second);
    }
    return parts;
}

void CGeoMeas::LetGoOfSpectra()
{
    const std::vector<std::pair<CGeoAcqPtr, std::shared_ptr<MeasPart>>> parts = LiveParts();
    for (const auto &p : parts) {
        p.first->ReleaseSpect(p.second.get());
        std::lock_guard<std::mutex> hold(p.second->lock);
        p.second->spect.reset();
        p.second->has_record = false;
        p.second->record.reset();
    }
}

bool CGeoMeas::IsOwnParked(const CGeoAcq &acq, const MeasPart &part, const std::any &run, uint64_t epoch) const
{
    (void)acq;
    (void)part;
    (void)run;
    (void)epoch;
    return false;
}

void CGeoMeas::KeepParkedRecord(CGeoAcq &acq, MeasPart &part, const std::any &run) const
{
    (void)acq;
    (void)part;
    (void)run;
}

void CGeoMeas::RecalAllResults()
{
    InitResult();
    bool changed = false;
    for (const CGeoAcqPtr &acq : m_vt_geo_acq)
        changed = (OwnsSpect(*acq) && DoCalResult(acq.get())) || changed;
    if (changed)
        emit resultUpdated();
}

void CGeoMeas::ApplyParamToAll()
{
    for (const CGeoAcqPtr &acq : m_vt_geo_acq)
        Take(*acq, true);
    InitResult();
}

uint16_t CGeoMeas::GetParamAll(bool wait)
{
    Sent sent;
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (IsOnlineAcq(*acq) && !acq->IsParamKnown()) {
            CCmdPtr cmd;
            sent.Take(acq->GetParam(false, &cmd), cmd, acq->GetDev());
        }
    }
    return wait ? sent.Wait() : sent.refused;
}

uint16_t CGeoMeas::SetParamAll(bool wait)
{
    Sent sent;
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (IsActive(*acq)) {
            CCmdPtr cmd;
            sent.Take(acq->SetParam(false, &cmd), cmd, acq->GetDev());
        }
    }
    return wait ? sent.Wait() : sent.refused;
}

uint16_t CGeoMeas::GetParamOfDev(int idx, bool wait)
{
    EX_ASSERT(idx > -1 && idx < GetGeoAcqCnt());
    const CGeoAcqPtr &acq = m_vt_geo_acq[idx];
    if (!IsOnlineAcq(*acq))
        return 0;
    return acq->GetParam(wait);
}

uint16_t CGeoMeas::SetParamOfDev(int idx, bool wait)
{
    EX_ASSERT(idx > -1 && idx < GetGeoAcqCnt());
    const CGeoAcqPtr &acq = m_vt_geo_acq[idx];
    if (!IsOnlineAcq(*acq))
        return 0;
    Take(*acq, true);
    return acq->SetParam(wait);
}

int CGeoMeas::GetResChCnt()
{
    int n = 0;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
            n += GetChType(i, ch) == 1;
    }
    return n;
}

void CGeoMeas::InitResult()
{
    // The first result, whichever one GetResult shows: the methods lay out the others after it.
    EX_ASSERT(m_res != NULL);
    CResult *res = m_res;
    int freq_num = GetFreqNum();
    int harm_num = GetHarmNum();
    const int ch_num = GetResChCnt();
    // The counts may come from a station's block: they must not size more than a result holds.
    if (uint64_t(ch_num) * uint64_t(freq_num) * uint64_t(harm_num) > uint64_t(RES_MAX_ITEMS)) {
        CLOG_WARN("result of %d channels x %d frequencies x %d harmonics refused", ch_num, freq_num, harm_num);
        freq_num = harm_num = 0;
    }
    res->Init(ch_num, freq_num, harm_num);
    int k = 0;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch) {
            if (GetChType(i, ch) != 1)
                continue;
            ResChInfo info;
            GetChInfo(i, ch, &info);
            res->SetChInfo(k++, info);
        }
    }
    for (int f = 0; f < freq_num; ++f) {
        for (int h = 0; h < harm_num; ++h)
            res->SetFreq(f, h, GetFreq(f, h));
    }
    DoAfterInitResult();
}

// --- polling flags and stored results ----------------------------------------------------------

void CGeoMeas::SetSpectPollAll(bool on)
{
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (IsActive(*acq))
            acq->SetSpectPoll(on);
    }
}

void CGeoMeas::SetRetPollAll(bool on)
{
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (IsOnlineAcq(*acq))
            acq->SetRetPoll(on);
    }
}

// --- starting, polling ---------------------------------------------------------------

void CGeoMeas::PrepareStart()
{
    KeepBeforeStart();
    m_prepared = true;
    ApplyParamMeas();
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        acq->ApplyParamDev();
        acq->SetParamMeasToSend(GetParamMeas());
    }
    NoteStartSending();
}

std::vector<CGeoAcqPtr> CGeoMeas::GetActiveGeoAcqs() const
{
    std::vector<CGeoAcqPtr> out;
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (IsActive(*acq))
            out.push_back(acq);
    }
    return out;
}

AcqRunReport CGeoMeas::RunActive(const std::function<uint16_t(CGeoAcq &, CCmdPtr *)> &send, AcqWant want,
                                 const AcqRunOpts &opts) const
{
    std::vector<CDevPtr> devs;
    std::vector<CGeoAcqPtr> acqs;
    for (const CGeoAcqPtr &acq : GetActiveGeoAcqs()) {
        devs.push_back(acq->GetDev());
        acqs.push_back(acq);
    }
    return AcqRun(
        devs,
        [&](const CDevPtr &dev, CCmdPtr *queued) -> uint16_t {
            for (size_t i = 0; i < devs.size(); ++i) {
                if (devs[i] == dev)
                    return send(*acqs[i], queued);
            }
            return uint16_t(ERR_STATE_NOT_OK);
        },
        want, opts);
}

AcqRunReport CGeoMeas::StartActiveAfterFetch(std::optional<AcqCommKind> comm, const std::function<void()> &prepare,
                                             const std::function<uint16_t(CGeoAcq &, CCmdPtr *)> &send,
                                             const AcqRunOpts &opts, std::vector<CDevPtr> *unseen) const
{
    if (unseen)
        unseen->clear();
    std::vector<AcqFetchItem> items;
    for (const CGeoAcqPtr &acq : GetActiveGeoAcqs())
        items.push_back({acq, comm, 0});
    // From the asks to the polls after the starts, one press: a cancel anywhere in it holds for the
    // rest.
    const CPress press;
    const bool fetched = AcqFetchHeldAll(&items);
    const bool any = std::any_of(items.begin(), items.end(), [](const AcqFetchItem &i) { return i.outcome == 0; });
    if (!fetched || !any) {
        // Cancelled, or no station gave up what it holds: nothing is sent and nothing is prepared,
        // so the run before keeps its page, results and file.
        AcqRunReport report;
        for (const AcqFetchItem &i : items) {
            const uint16_t code = fetched ? i.outcome : uint16_t(ERR_JOB_ABORTED);
            report.fails.push_back({i.acq->GetDev(), code, AcqFail::NotSent});
            if (report.code == 0)
                report.code = code;
        }
        return report;
    }
    std::map<const CGeoAcq *, uint16_t> unfetched;
    // Only a station the start was sent to may have taken it unseen: a ticked one offline is sent
    // nothing and keeps whatever runs it held.
    std::vector<CDevPtr> sent_to;
    for (const AcqFetchItem &i : items) {
        if (i.outcome != 0)
            unfetched[i.acq.get()] = i.outcome;
        else
            sent_to.push_back(i.acq->GetDev());
    }
    if (prepare)
        prepare();
    AcqRunOpts run_opts = opts;
    if (comm && !run_opts.ran) {
        // A grounding may end before the round of the polls over the field reaches its station:
        // seen idle again with what shows it ran, it started and is done.
        std::map<const CDev *, CGeoAcqPtr> of;
        for (const AcqFetchItem &i : items)
            of[i.acq->GetDev().get()] = i.acq;
        const AcqCommKind kind = *comm;
        run_opts.ran = [of, kind](const CDev &dev) {
            const auto it = of.find(&dev);
            return it != of.end() && it->second->CommRunEnded(kind);
        };
    }
    AcqRunReport report = RunActive(
        [&](CGeoAcq &acq, CCmdPtr *queued) -> uint16_t {
            const auto skip = unfetched.find(&acq);
            return skip != unfetched.end() ? skip->second : send(acq, queued);
        },
        ACQ_WANT_BUSY, run_opts);
    // Nothing left for them: they cannot have taken the start unseen.
    for (AcqDevFail &f : report.fails) {
        for (const auto &u : unfetched) {
            if (u.first->GetDev() == f.dev)
                f.how = AcqFail::NotSent;
        }
    }
    if (unseen) {
        for (const CDevPtr &dev : report.Unanswered()) {
            if (std::find(sent_to.begin(), sent_to.end(), dev) != sent_to.end())
                unseen->push_back(dev);
        }
    }
    return report;
}

AcqRunReport CGeoMeas::WithOffline(const AcqRunReport &sent) const
{
    AcqRunReport report = sent;
    report.fails.clear();
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const CGeoAcqPtr acq = GetGeoAcq(i);
        const CDevPtr dev = acq ? acq->GetDev() : nullptr;
        if (!dev)
            continue;
        bool told = false;
        for (const AcqDevFail &f : sent.fails) {
            if (f.dev == dev) {
                report.fails.push_back(f);
                told = true;
            }
        }
        // One that went offline while the press waited is already told.
        if (!told && acq->IsDevChecked() && !dev->IsOnline()) {
            report.fails.push_back({dev, uint16_t(ERR_CMD_REQ_TIMEOUT), AcqFail::NoAnswer});
            if (report.code == 0)
                report.code = uint16_t(ERR_CMD_REQ_TIMEOUT);
        }
    }
    return report;
}

AcqRunReport CGeoMeas::StartAll(const AcqRunOpts &opts)
{
    std::vector<CDevPtr> unseen;
    const AcqRunReport report =
        StartActiveAfterFetch(std::nullopt, [this] { PrepareStart(); },
                              [](CGeoAcq &acq, CCmdPtr *queued) { return acq.Start(false, queued); }, opts, &unseen);
    // Only the stations that acknowledged the start run it: the others keep what they held.
    TakeStarted(report.acked, unseen, report.Cut());
    return WithOffline(report);
}

AcqRunReport CGeoMeas::StartCommAll(AcqCommKind kind, const AcqRunOpts &opts)
{
    std::vector<CDevPtr> unseen;
    const AcqRunReport report = StartActiveAfterFetch(
        kind, nullptr,
        [kind](CGeoAcq &acq, CCmdPtr *queued) {
            return kind == ACQ_COMM_GROUND ? acq.StartGroundRes(false, queued) : acq.StartSelfPotential(false, queued);
        },
        opts, &unseen);
    TakeCommStarted(kind, report.acked, report.done, unseen, report.Cut());
    return WithOffline(report);
}

uint16_t CGeoMeas::PrepareSelfPotential(uint8_t value)
{
    const uint32_t gps = GetMaxGpsTime();
    const int64_t start = int64_t(gps) + int64_t(GEO_MEAS_SP_PER_STATION_S) * GetGeoAcqCnt() +
                          int64_t(GEO_MEAS_SP_START_DELAY_S);
    if (!StartTimeFits(start)) {
        CLOG_WARN("self potential start: GPS time %u gives the start time %lld, which the instruments cannot "
                  "hold; nothing sent",
                  gps, static_cast<long long>(start));
        return uint16_t(ERR_ACQ_START_TIME_NOT_CORRECT);
    }
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (!IsActive(*acq))
            continue;
        AcqCommPrm prm = acq->GetCommPrm();
        prm.sp_start_time = int32_t(start);
        prm.sp_flag_g = value;
        acq->SetCommPrm(prm);
    }
    return 0;
}

uint16_t CGeoMeas::PollResults(bool wait)
{
    return PollResultsBut(wait, {}, nullptr);
}

uint16_t CGeoMeas::PollResultsBut(bool wait, const std::vector<CDevPtr> &skip, std::vector<CDevPtr> *silent)
{
    const int freq_num = GetFreqNum();
    const int harm_num = GetHarmNum();
    const CGeoAcqPtr curr = GetGeoAcqCurr();
    std::vector<CGeoAcqPtr> order;
    if (curr)
        order.push_back(curr);
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (acq != curr)
            order.push_back(acq);
    }
    Sent sent;
    for (const CGeoAcqPtr &acq : order) {
        const std::shared_ptr<CBoard> board = acq->GetBoard();
        if (!board || InList(skip, *acq))
            continue;
        CCmdPtr cmd;
        if (acq->NeedGetSpect(board->GetChCnt(), freq_num, harm_num))
            sent.Take(acq->SendGetSpect(false, &cmd), cmd, acq->GetDev());
        cmd.reset();
        if (acq->NeedGetRet())
            sent.Take(acq->SendGetRet(false, &cmd), cmd, acq->GetDev());
    }
    if (!wait)
        return sent.refused;
    const uint16_t r = sent.Wait();
    if (silent) {
        for (size_t i = 0; i < sent.cmds.size(); ++i) {
            if (sent.devs[i] && sent.outcomes[i] == ERR_CMD_REQ_TIMEOUT &&
                std::find(silent->begin(), silent->end(), sent.devs[i]) == silent->end())
                silent->push_back(sent.devs[i]);
        }
    }
    return r;
}

bool CGeoMeas::HasSpectToFetch()
{
    const int freq_num = GetFreqNum();
    const int harm_num = GetHarmNum();
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        const std::shared_ptr<CBoard> board = acq->GetBoard();
        if (board && acq->NeedGetSpect(board->GetChCnt(), freq_num, harm_num))
            return true;
    }
    return false;
}

void CGeoMeas::FetchAfterStop(AcqRunReport *report)
{
    // One request carries a limited run of blocks; a station that did not stop keeps adding more.
    constexpr int kRounds = 4;
    // A station that answered none of the stop's polls, or a round of this fetch, is silent: asked
    // again it would cost the stop another poll time-out each round.
    std::vector<CDevPtr> silent;
    if (report) {
        for (const AcqDevFail &f : report->fails) {
            if (f.how == AcqFail::NoAnswer && f.dev)
                silent.push_back(f.dev);
        }
    }
    uint16_t last = 0;
    bool cancelled = false;
    for (int round = 0; round < kRounds && HasSpectToFetch(); ++round) {
        const uint16_t r = PollResultsBut(true, silent, &silent);
        if (r != 0 || last == 0)
            last = r;
        // A round's code is its first failure, which may be a silent station's time-out even when
        // the operator cancelled it.
        if (r == ERR_JOB_ABORTED || CPress::CancelledOnThread()) {
            cancelled = true;
            break;
        }
    }
    if (!report || (last == 0 && !cancelled))
        return;
    const int freq_num = GetFreqNum();
    const int harm_num = GetHarmNum();
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        const std::shared_ptr<CBoard> board = acq->GetBoard();
        const CDevPtr dev = acq->GetDev();
        if (!board || !dev || !acq->NeedGetSpect(board->GetChCnt(), freq_num, harm_num))
            continue;
        const bool told = std::any_of(report->fails.begin(), report->fails.end(),
                                      [&dev](const AcqDevFail &f) { return f.dev == dev; });
        if (told)
            continue;
        // A station cut for silence did not answer, whatever another station's fetch ended with;
        // one whose fetch the Cancel cut short keeps its blocks for "Get results".
        const bool unanswered = std::find(silent.begin(), silent.end(), dev) != silent.end();
        const uint16_t code = unanswered ? uint16_t(ERR_CMD_REQ_TIMEOUT) : cancelled ? uint16_t(ERR_JOB_ABORTED) : last;
        report->fails.push_back({dev, code, AcqFailOf(code, true)});
        if (report->code == 0)
            report->code = code;
    }
}

uint32_t CGeoMeas::GetMaxGpsTime() const
{
    uint32_t latest = 0;
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        if (const CDevPtr dev = acq->GetDev())
            latest = std::max(latest, dev->m_info->GetGpsInfo().Time());
    }
    return latest;
}

bool CGeoMeas::HasBusyDev() const
{
    for (const CGeoAcqPtr &acq : m_vt_geo_acq) {
        const CDevPtr dev = acq->GetDev();
        if (dev && !dev->IsTaskIdle())
            return true;
    }
    return false;
}

void CGeoMeas::onCalResult(CGeoAcq *geo_acq)
{
    // Blocks of another measurement's run are that one's to compute.
    if (MeasResultHeld(this, geo_acq) || !OwnsSpect(*geo_acq))
        return;
    if (DoCalResult(geo_acq))
        emit resultUpdated();
}

void CGeoMeas::onSpectKept(CGeoAcq *geo_acq)
{
    // Only a measurement whose part now holds a copy of its own has anything new to compute.
    if (IndexOf(geo_acq) < 0 || OwnsSpect(*geo_acq) || !SpectOf(geo_acq) || MeasResultHeld(this, geo_acq))
        return;
    if (DoCalResult(geo_acq))
        emit resultUpdated();
}

void CGeoMeas::onCommResUpdated(CGeoAcq *geo_acq)
{
    emit commResUpdated(geo_acq);
}

// --- the common-result text file ---------------------------------------------------------------

std::string CGeoMeas::CommResText()
{
    char head[256];
    std::snprintf(head, sizeof head, GEO_MEAS_COMM_RES_HEADER_FMT, "site_no", "MN/2(m)", "station_ch",
                  "groud_r(KΩ)", "ac(mV)", "dc(mV)");
    std::string text = head;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const AcqCommRes res = CommResOf(*m_vt_geo_acq[i]);
        const uint32_t ground_mask = res.words[ACQ_RES_GROUND_MASK];
        const uint32_t volt_mask = res.words[ACQ_RES_VOLT_MASK];
        for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch) {
            const AcqChInfo info = ChRecord(i, ch);
            if (info.ch_type != 1)
                continue;
            const bool has_ground = (ground_mask >> ch) & 1u;
            const bool has_volt = (volt_mask >> ch) & 1u;
            text += PadRight(std::to_string(info.site_no + 1), 10);
            text += PadRight(Fixed((info.m_pos + info.n_pos) / 2.0f, 3), 14);
            text += PadRight(info.name + "_" + std::to_string(info.ch_idx), 14);
            text += PadRight(has_ground ? Fixed(res.Float(ACQ_RES_GROUND + ch) / 1000.0f, 2) : "*", 14);
            text += PadRight(has_volt ? Fixed(res.Float(ACQ_RES_AC + ch) * 1000.0f, 2) : "*", 14);
            text += PadRight(has_volt ? Fixed(res.Float(ACQ_RES_DC + ch) * 1000.0f, 2) : "*", 14);
            text += "\n";
        }
    }
    return text;
}

void CGeoMeas::SaveCommResFile(FILE *f)
{
    const std::string text = CommResText();
    ex_fwrite(f, text.data(), text.size());
}

// --- the global jobs ---------------------------------------------------------------------------

void ClearGeoAcqJob()
{
    // A monitor's raw stream is the monitor's to end (the dialogs stop it before they close): a
    // start or a stop that cleared it would leave the monitor showing a stream that no longer runs.
    if (g_job_geo_acq)
        g_job_geo_acq->RemoveCmdsIf([](const CCmd &c) { return !IsRawStreamCmd(c); });
}

uint16_t WaitGeoAcqJob()
{
    return g_job_geo_acq ? g_job_geo_acq->WaitFinished() : 0;
}

uint16_t PollDevsUntilIdle(uint8_t wanted, const std::vector<CDevPtr> &devs, uint32_t period_ms, int count,
                           std::vector<CDevPtr> *failed, std::vector<uint16_t> *codes,
                           const std::function<bool(const CDev &)> &ran)
{
    if (!g_job_until_task_idle)
        return 0;
    g_job_until_task_idle->SetWanted(wanted);
    g_job_until_task_idle->SetAlsoDone(ran);
    const uint16_t r = g_job_until_task_idle->AddGetInfoTimers(devs, plat_mono_ms(), period_ms, count, failed, codes);
    g_job_until_task_idle->SetAlsoDone(nullptr);
    return r;
}

uint16_t PollCheckedDevsUntilIdle(uint8_t wanted)
{
    std::vector<CDevPtr> devs;
    CDevMgr::Instance()->GetCheckedDevs(devs);
    return PollDevsUntilIdle(wanted, devs);
}
