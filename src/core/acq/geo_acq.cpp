#include "core/acq/geo_acq.h"

#include <iterator>
#include <memory>
#include <mutex>

#include <QString>

#include "core/acq/acq_comm.h"
#include "core/acq/cmd_tx_acq.h"
#include "core/acq/meas_part.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/press.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/station/dsp_prm.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "platform/plat_clock.h"
#include "processing/pub_define.h"

namespace {

constexpr uint8_t kFunFlagDefault[GEO_ACQ_FUN_FLAG_NUM] = {1, 1, 0};

}  // namespace

float AcqCommRes::Float(int word) const
{
    return byte_order::bits_float(words[word]);
}

CGeoAcq::CGeoAcq(CDev *dev) : m_dev(dev ? dev->weak_from_this() : std::weak_ptr<CDev>()), m_lock(sem_new_mutex())
{
    EX_ASSERT(m_lock != nullptr);
    SelfCheckPrmInit(&m_self_check);
    for (int i = 0; i < GEO_ACQ_CH_NUM; ++i)
        m_ch_info[i].ch_idx = i;
}

CGeoAcq::~CGeoAcq()
{
    CloseRawFileNoLock();
    AcqChPrmFree(m_test_prm);
    SelfCheckPrmFree(&m_self_check);
    sem_free(m_lock);
}

void CGeoAcq::Lock() const
{
    sem_down(m_lock);
}

void CGeoAcq::Unlock() const
{
    sem_up(m_lock);
}

bool CGeoAcq::GetReplyRefused(std::string *key, std::string *value) const
{
    Lock();
    const bool refused = ReplyRefusedNoLock(key, value);
    Unlock();
    return refused;
}

void CGeoAcq::ClearReplyRefused()
{
    Lock();
    m_reply_refused = false;
    Unlock();
}

void CGeoAcq::NoteReplyRefusedNoLock(const std::string &key, const std::string &value)
{
    m_reply_refused = true;
    m_refused_key = key;
    m_refused_value = value;
}

bool CGeoAcq::ReplyRefusedNoLock(std::string *key, std::string *value) const
{
    if (m_reply_refused) {
        *key = m_refused_key;
        *value = m_refused_value;
    }
    return m_reply_refused;
}

// --- whose part the spectra and common results fill ---------------------------------------------

namespace {

constexpr uint32_t kValueBits = (1u << ACQ_RES_VALUE_NUM) - 1;

}  // namespace

void CGeoAcq::TakeSpect(const std::shared_ptr<MeasPart> &part, bool park)
{
    Lock();
    const std::shared_ptr<MeasPart> prev = m_spect_part.lock();
    Unlock();
    if (!prev && park)
        ParkUnheld();
    if (prev && prev != part) {
        // Copied under the array's own lock, never inside this object's.
        auto keep = std::make_shared<CSpectArray>();
        *keep = m_spect;
        {
            std::lock_guard<std::mutex> hold(prev->lock);
            prev->spect = std::move(keep);
        }
        emit spectKept(this);
    }
    Lock();
    m_spect_part = part;
    Unlock();
    const CGeoAcqPtr self = Share();
    std::lock_guard<std::mutex> hold(part->lock);
    part->spect = self ? std::shared_ptr<CSpectArray>(self, &m_spect) : nullptr;
    part->spect_missing = false;
}

namespace {

// Runs set aside at most per station: a run nobody took back by then is an old one.
constexpr size_t kParkedMax = 4;

}  // namespace

void CGeoAcq::SetSpectRun(const std::any &run)
{
    Lock();
    m_spect_run = run;
    m_spect_epoch = m_method_starts;
    Unlock();
}

uint64_t CGeoAcq::MethodStarts() const
{
    Lock();
    const uint64_t n = m_method_starts;
    Unlock();
    return n;
}

std::any CGeoAcq::SpectRun() const
{
    Lock();
    std::any run = m_spect_run;
    Unlock();
    return run;
}

void CGeoAcq::ParkUnheld()
{
    // The run the array was shaped for, not the one the station reports now: a start it has just
    // acknowledged has not reshaped the array yet.
    Lock();
    const std::any run = m_spect_run;
    const uint64_t epoch = m_spect_epoch;
    Unlock();
    if (!run.has_value() || m_spect.DoGetItemNumOfValid(true) == 0)
        return;
    // Copied under the array's own lock, never inside this object's.
    auto keep = std::make_shared<CSpectArray>();
    *keep = m_spect;
    std::vector<Parked> same;
    Lock();
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        if (it->epoch == epoch && IsSameRun(it->run, run)) {
            same.push_back(std::move(*it));
            it = m_parked.erase(it);
        } else {
            ++it;
        }
    }
    Unlock();
    // The array may hold less of the run than was set aside before (read again, emptied since).
    for (const Parked &p : same)
        keep->DoFillFrom(*p.spect);
    Lock();
    m_parked.push_back({std::move(keep), run, epoch});
    const bool dropped = m_parked.size() > kParkedMax;
    if (dropped)
        m_parked.erase(m_parked.begin());
    Unlock();
    if (dropped)
        CLOG_WARN("blocks of an old run nobody took back are dropped");
}

std::shared_ptr<CSpectArray> CGeoAcq::TakeParked(const std::function<bool(const std::any &, uint64_t)> &mine,
                                                 std::any *run)
{
    // The test reads the station's own record (under this same lock, which is not recursive): it
    // runs on the runs taken out, and those not the caller's go back in front of any parked since.
    std::vector<Parked> all;
    Lock();
    all.swap(m_parked);
    Unlock();
    std::vector<Parked> found, kept;
    for (Parked &p : all)
        (mine(p.run, p.epoch) ? found : kept).push_back(std::move(p));
    Lock();
    m_parked.insert(m_parked.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    Unlock();
    if (found.empty())
        return nullptr;
    std::shared_ptr<CSpectArray> out = found.back().spect;
    if (run)
        *run = found.back().run;
    for (size_t i = 0; i + 1 < found.size(); ++i)
        out->DoFillFrom(*found[i].spect);
    return out;
}

void CGeoAcq::ReleaseSpect(const MeasPart *part)
{
    Lock();
    if (m_spect_part.lock().get() == part)
        m_spect_part.reset();
    Unlock();
}

bool CGeoAcq::SpectGoesTo(const MeasPart *part) const
{
    Lock();
    const std::shared_ptr<MeasPart> holder = m_spect_part.lock();
    const bool goes = !holder || holder.get() == part;
    Unlock();
    return goes;
}

bool CGeoAcq::IsSpectTaken() const
{
    Lock();
    const bool taken = !m_spect_part.expired();
    Unlock();
    return taken;
}

// Whose common results are whose is decided from the record alone (core/acq/attribution.h): the
// functions below only tell the record what the centre saw, and write into the part of the
// measurement that claimed a run what the record gives that run.

void CGeoAcq::SeeStatusNowNoLock()
{
    const CDevPtr dev = GetDev();
    if (!dev)
        return;
    uint64_t reports = 0;
    uint64_t asked_ms = 0;
    const DevStatus st = dev->m_info->GetStatus(&reports, &asked_ms);
    SeeStatusNoLock(st, reports, asked_ms);
}

void CGeoAcq::SeeStatusNoLock(const DevStatus &st, uint64_t reports, uint64_t asked_ms)
{
    AttribStatus seen;
    seen.report = reports;
    seen.asked_ms = asked_ms;
    seen.running = st.JobState() != DEV_JOB_IDLE;
    seen.task = st.TaskType();
    seen.held[ACQ_RET_ASK_SELF_CHECK] = st.SelfCheckMask();
    seen.held[ACQ_RET_ASK_VOLT] = st.VoltageMask();
    seen.held[ACQ_RET_ASK_GROUND] = st.GroundResMask();
    AttribSeeStatus(&m_comm_ev, seen);
    if (seen.running && seen.task == GEO_ACQ_TASK_ACQ)
        m_acq_seen_report = m_comm_ev.report;
}

bool CGeoAcq::SeenAcquiring() const
{
    const CDevPtr dev = GetDev();
    const DevStatus st = dev ? dev->m_info->GetStatus() : DevStatus();
    const bool now = dev && st.JobState() != DEV_JOB_IDLE && st.TaskType() == GEO_ACQ_TASK_ACQ;
    Lock();
    const bool seen = AttribSeenAcquiring(now, m_acq_seen_report, m_run_reported_report);
    Unlock();
    return seen;
}

void CGeoAcq::FillPartNoLock(AcqCommKind kind)
{
    const std::shared_ptr<MeasPart> part = m_comm_part[kind].lock();
    if (!part)
        return;
    const AttribCommTaken taken = AttribCommOfRun(m_comm_ev.run[kind]);
    const AcqCommWords k = AcqCommWordsOf(kind);
    std::lock_guard<std::mutex> hold(part->lock);
    uint32_t *to = part->comm.words;
    to[k.mask] = taken.mask;
    for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
        for (int r = 0; r < k.rows && ((taken.mask >> c) & 1u); ++r)
            to[k.first + r * ACQ_RES_VALUE_NUM + c] = taken.values[r][c];
    }
}

void CGeoAcq::NoteCommStart(AcqCommKind kind)
{
    Lock();
    // What the station holds as it is sent: the status asked just before, and the values fetched.
    SeeStatusNowNoLock();
    // A ground-resistance start names its channels; a self-potential start measures them all.
    uint32_t sel = kValueBits;
    if (kind == ACQ_COMM_GROUND && m_comm_prm.ch_sel_present) {
        sel = 0;
        for (int c = 0; c < GEO_ACQ_CH_NUM && c < ACQ_RES_VALUE_NUM; ++c)
            sel |= m_comm_prm.ch_sel[c] != 0 ? 1u << c : 0u;
    }
    AttribSeeStartSent(&m_comm_ev, kind, sel, m_comm_res);
    m_comm_sent_part[kind].reset();
    Unlock();
}

bool CGeoAcq::RetAskNow(uint32_t ask[ACQ_RET_ASK_NUM])
{
    const CDevPtr dev = GetDev();
    if (!dev)
        return false;
    Lock();
    uint64_t reports = 0;
    uint64_t asked_ms = 0;
    const DevStatus st = dev->m_info->GetStatus(&reports, &asked_ms);
    RetAskNoLock(st, reports, asked_ms, ask);
    Unlock();
    return true;
}

bool CGeoAcq::CommStartSends(AcqCommKind kind) const
{
    Lock();
    const bool sends = kind != ACQ_COMM_GROUND || m_comm_prm.ch_sel_present != 0;
    Unlock();
    return sends;
}

bool CGeoAcq::NeedsHeldRet()
{
    uint32_t ask[ACQ_RET_ASK_NUM];
    return RetAskNow(ask) && (ask[ACQ_RET_ASK_GROUND] | ask[ACQ_RET_ASK_VOLT]) != 0;
}

bool CGeoAcq::NeedsHeldSpect()
{
    // A run no part holds is fetched as well where the array is shaped for the run the station
    // reports: after a restart, or after its measurement let the station go, its blocks are set
    // aside for that measurement when a start takes the array (TakeSpect).
    const bool taken = IsSpectTaken();
    if (!taken && !AttribFetchesUnheld(taken, m_param_known.load() != 0, IsSameRun(SpectRun(), ReportedRun())))
        return false;
    return HasMissingSpect();
}

void CGeoAcq::TakeCommKind(const std::shared_ptr<MeasPart> &part, AcqCommKind kind, bool seen_running)
{
    const AcqCommWords k = AcqCommWordsOf(kind);
    Lock();
    // A press that did not wait for the answers claims the start sent; one that did, the run the
    // station acknowledged.
    const bool of_sent = m_comm_ev.sent[kind].started;
    (of_sent ? m_comm_sent_part : m_comm_part)[kind] = part;
    AttribSeeClaim(&m_comm_ev, kind, of_sent, true);
    if (seen_running && !of_sent)
        AttribSeeRunning(&m_comm_ev, kind);
    {
        std::lock_guard<std::mutex> hold(part->lock);
        part->started[kind] = true;
        part->comm.words[k.mask] = 0;
    }
    if (!of_sent)
        FillPartNoLock(kind);
    Unlock();
}

bool CGeoAcq::CommRunEnded(AcqCommKind kind)
{
    Lock();
    SeeStatusNowNoLock();
    const AttribCommVerdict v = AttribCommJudge(m_comm_ev.run[kind]);
    Unlock();
    return v.ended;
}

void CGeoAcq::ObserveStatus()
{
    Lock();
    SeeStatusNowNoLock();
    Unlock();
}

void CGeoAcq::SeeStartAnsweredNoLock(int code, uint64_t unsure_ms, uint64_t sent_ms, uint64_t acked_ms)
{
    // Every status reported before the answer first: the end of a run the station finished while
    // no result poll ran is known from the status poll alone.
    SeeStatusNowNoLock();
    AttribSeeStartAnswered(&m_comm_ev, code, unsure_ms, sent_ms, acked_ms);
    const int starts[ACQ_COMM_KIND_NUM] = {CMD_CODE_ACQ_START_GROUND_RES, CMD_CODE_ACQ_START_SELF_POTENTIAL};
    for (int kind = 0; kind < ACQ_COMM_KIND_NUM; ++kind) {
        if (code != starts[kind])
            continue;
        // The start sent is the run followed now: the part that claimed it, if any, takes it.
        m_comm_part[kind] = m_comm_sent_part[kind];
        m_comm_sent_part[kind].reset();
    }
}

void CGeoAcq::OnStartAcked(int code, uint64_t sent_ms)
{
    const uint64_t now_ms = plat_mono_ms();
    Lock();
    SeeStartAnsweredNoLock(code, 0, sent_ms, sent_ms != 0 ? now_ms : 0);
    Unlock();
    if (code == GetCmdCodeStart()) {
        // A run begins: blocks set aside from now on were shaped before it are never its own, even
        // where its block is the very same (stations without GPS time start every run at one time).
        Lock();
        ++m_method_starts;
        Unlock();
        // It runs with the parameters sent: nothing to read again, which would reshape the array.
        m_param_known = 1;
        OnMethodStartAcked();
    }
}

void CGeoAcq::DetachSpect()
{
    Lock();
    const std::shared_ptr<MeasPart> prev = m_spect_part.lock();
    m_spect_part.reset();
    Unlock();
    if (!prev)
        ParkUnheld();
    if (prev) {
        auto keep = std::make_shared<CSpectArray>();
        *keep = m_spect;
        {
            std::lock_guard<std::mutex> hold(prev->lock);
            prev->spect = std::move(keep);
        }
        emit spectKept(this);
    }
}

void CGeoAcq::OnStartUnanswered(int code)
{
    const uint64_t now_ms = plat_mono_ms();
    Lock();
    SeeStartAnsweredNoLock(code, now_ms);
    Unlock();
    // A ground-resistance or self-potential run leaves the blocks and the record as they are: only
    // the method's own start may have begun another run of them.
    if (code != GetCmdCodeStart())
        return;
    DetachSpect();
    // From here on the array is of no known run: the station may be running the start it took
    // unseen, with blocks numbered as the run before's, and whatever a poll stores before the
    // parameters are read again must never be set aside as the run the array was shaped for.
    SetSpectRun(std::any());
    m_param_known = 0;
    OnParamUnknown();
}

void CGeoAcq::DropCommClaim(AcqCommKind kind, const MeasPart *part)
{
    Lock();
    if (part && m_comm_part[kind].lock().get() == part) {
        m_comm_part[kind].reset();
        AttribSeeClaim(&m_comm_ev, kind, false, false);
    }
    if (part && m_comm_sent_part[kind].lock().get() == part) {
        m_comm_sent_part[kind].reset();
        AttribSeeClaim(&m_comm_ev, kind, true, false);
    }
    Unlock();
}

void CGeoAcq::OnStopAcked()
{
    Lock();
    AttribSeeStop(&m_comm_ev, 0);
    Unlock();
}

void CGeoAcq::OnStopUnanswered(uint64_t now_ms)
{
    Lock();
    AttribSeeStop(&m_comm_ev, now_ms);
    Unlock();
}

void CGeoAcq::RetAskNoLock(const DevStatus &st, uint64_t reports, uint64_t asked_ms, uint32_t ask[ACQ_RET_ASK_NUM])
{
    SeeStatusNoLock(st, reports, asked_ms);
    const uint32_t held[ACQ_RET_ASK_NUM] = {st.SelfCheckMask(), st.VoltageMask(), st.GroundResMask()};
    const uint32_t *w = m_comm_res.words;
    const uint32_t stored[ACQ_RET_ASK_NUM] = {w[ACQ_RES_SELF_CHECK_MASK], w[ACQ_RES_VOLT_MASK], w[ACQ_RES_GROUND_MASK]};
    AttribRetAsk(m_comm_ev, held, stored, ask);
    m_ask_seen = m_comm_ev.seen;
}

void CGeoAcq::RetArrivedNoLock(const uint32_t arrived[ACQ_RET_ASK_NUM], uint64_t epoch, uint64_t report)
{
    AttribSeeFetched(&m_comm_ev, epoch, report, arrived, m_comm_res);
    for (AcqCommKind kind : {ACQ_COMM_GROUND, ACQ_COMM_VOLT})
        FillPartNoLock(kind);
}

// --- board -------------------------------------------------------------------------------------

void CGeoAcq::SetBoard(const std::shared_ptr<CBoard> &board, int dsp_type)
{
    EX_ASSERT(board != nullptr);
    Lock();
    EX_ASSERT(m_board == NULL);
    m_board = board;
    m_dsp_type = dsp_type;
    InitTestPrm();
    const std::vector<uint8_t> att = m_board->GetAttList();
    SelfCheckPrmSetList(&m_self_check, static_cast<uint8_t>(att.size()), att.data());
    Unlock();
}

std::shared_ptr<CBoard> CGeoAcq::GetBoard() const
{
    Lock();
    std::shared_ptr<CBoard> board = m_board;
    Unlock();
    return board;
}

int CGeoAcq::GetDspType() const
{
    Lock();
    const int t = m_dsp_type;
    Unlock();
    return t;
}

std::vector<uint32_t> CGeoAcq::GetSampleRates() const
{
    Lock();
    std::vector<uint32_t> rates = SampleRatesNoLock();
    Unlock();
    return rates;
}

std::vector<uint32_t> CGeoAcq::SampleRatesNoLock() const
{
    std::vector<uint32_t> rates;
    if (!m_board) {
        CLOG_WARN("no sample rates: the acquisition object has no board");
        return rates;
    }
    const int n = dsp_prm_get_num(m_dsp_type);
    for (int i = 0; i < n; ++i)
        rates.push_back(m_board->GetBaseRate() / static_cast<uint32_t>(dsp_prm_get_div(m_dsp_type, i)));
    return rates;
}

void CGeoAcq::InitTestPrm()
{
    if (!m_board) {
        CLOG_WARN("test record not made: the acquisition object has no board");
        return;
    }
    AcqChPrmFree(m_test_prm);
    m_test_prm = AcqChPrmNew(static_cast<uint8_t>(m_board->GetChCnt()), static_cast<uint8_t>(m_board->GetGainStageCnt()));
    m_test_prm->base_rate = m_board->GetBaseRate();
    const std::vector<uint32_t> rates = SampleRatesNoLock();
    m_test_prm->sample_rate = rates.empty() ? 0 : rates.front();
    m_test_prm->dsp_notch = 0;
    m_test_prm->timed = 0;
    m_test_prm->start_time = static_cast<int32_t>(ex_time_now_minus8h());
    m_test_prm->end_time = m_test_prm->start_time + GEO_ACQ_TEST_SPAN_S;
    m_test_prm->save = 0;
    AcqChPrmSetName(m_test_prm, GEO_ACQ_TEST_FILE_NAME);
    m_test_prm->cal_freq = 0.0f;
    m_test_prm->extra_present = 0;
}

// --- access ------------------------------------------------------------------------------------

AcqCommPrm CGeoAcq::GetCommPrm() const
{
    Lock();
    const AcqCommPrm p = m_comm_prm;
    Unlock();
    return p;
}

void CGeoAcq::SetCommPrm(const AcqCommPrm &prm)
{
    Lock();
    m_comm_prm = prm;
    Unlock();
}

AcqChInfo CGeoAcq::GetChInfo(int idx) const
{
    EX_ASSERT(idx >= 0 && idx < GEO_ACQ_CH_NUM);
    Lock();
    AcqChInfo info = m_ch_info[idx];
    Unlock();
    return info;
}

bool CGeoAcq::GetChLayout(std::vector<AcqChInfo> *out) const
{
    (void)out;
    return false;
}

void CGeoAcq::FillChLayout(const int32_t *types, const int16_t *sites, char e_comp, char h_comp,
                           std::vector<AcqChInfo> *out)
{
    out->clear();
    for (int i = 0; i < GEO_ACQ_CH_NUM; ++i) {
        AcqChInfo info;
        info.ch_type = types[i];
        info.site_no = sites[i];
        info.component = info.ch_type == ACQ_CH_ELECTRIC ? e_comp : info.ch_type == ACQ_CH_MAGNETIC ? h_comp : 0;
        info.ch_idx = i;
        out->push_back(info);
    }
}

void CGeoAcq::SetChInfo(int idx, const AcqChInfo &info)
{
    EX_ASSERT(idx >= 0 && idx < GEO_ACQ_CH_NUM);
    Lock();
    m_ch_info[idx] = info;
    Unlock();
}

bool CGeoAcq::IsDevChecked() const
{
    const CDevPtr dev = GetDev();
    return dev != nullptr && dev->m_checked.load() != 0;
}

uint16_t CGeoAcq::GetSelfCheckFunStatus(const cmd_t *resp)
{
    Lock();
    for (int i = 0; i < GEO_ACQ_FUN_FLAG_NUM; ++i)
        m_fun_flags[i] = cmd_get_u8(resp, uint8_t(i), kFunFlagDefault[i]);
    Unlock();
    return 0;
}

std::vector<uint8_t> CGeoAcq::GetSelfCheckFunFlags() const
{
    Lock();
    std::vector<uint8_t> flags(m_fun_flags, m_fun_flags + GEO_ACQ_FUN_FLAG_NUM);
    Unlock();
    return flags;
}

uint16_t CGeoAcq::DecodeParamChecked(const cmd_t *resp)
{
    const uint16_t r = DecodeParam(resp);
    if (r == 0)
        m_param_known = 1;
    return r;
}

// --- senders -----------------------------------------------------------------------------------

CCmdPtr CGeoAcq::Recurring(std::weak_ptr<CCmd> &slot, const std::function<CCmdPtr(const CGeoAcqPtr &)> &make)
{
    const CGeoAcqPtr self = Share();
    if (!self)
        return nullptr;
    Lock();
    CCmdPtr cmd = slot.lock();
    if (!cmd) {
        cmd = make(self);
        slot = cmd;
    }
    Unlock();
    return cmd;
}

namespace {

// A maker of Recurring for a command class built from the object alone.
template <class Cmd> CCmdPtr MakeCmd(const CGeoAcqPtr &acq)
{
    return std::make_shared<Cmd>(acq);
}

// The same for the starts of the common measurements, which take their code.
template <int Code> CCmdPtr MakeStart(const CGeoAcqPtr &acq)
{
    return std::make_shared<CCmdTxAcqStart>(Code, acq);
}

}  // namespace

void CGeoAcq::ClearOwnCmds()
{
    if (!g_job_geo_acq)
        return;
    g_job_geo_acq->RemoveCmdsIf([this](const CCmd &cmd) {
        const auto *acq_cmd = dynamic_cast<const CCmdTxAcq *>(&cmd);
        return acq_cmd != nullptr && acq_cmd->GetGeoAcq() == this;
    });
}

uint16_t CGeoAcq::SendCmd(const CCmdPtr &cmd, bool wait, CCmdPtr *queued)
{
    CJob *job = g_job_geo_acq;
    if (!job)
        return ERR_STATE_NOT_OK;
    if (!cmd) {
        CLOG_WARN("command not queued: the acquisition object is not held by a shared pointer");
        return ERR_STATE_NOT_OK;
    }
    job->Lock();
    // A shared command still queued or awaiting its reply must not be sent again: the request
    // layer would see a request sent twice.
    if (job->HasCmd(cmd.get())) {
        job->Unlock();
        CLOG_INFO("%s to %s not queued: the previous one has not ended", cmd->GetLogName().toUtf8().constData(),
                  cmd->GetTargetName().toUtf8().constData());
        return ERR_CMD_TASK_ALREAY_START;
    }
    job->AddCmdNoLock(cmd, true);
    job->Unlock();
    if (queued)
        *queued = cmd;
    if (!wait)
        return 0;
    // In a press, its wait: a station gone silent is cut after a poll's time-out.
    if (CPress::Active()) {
        const CPress press;
        return press.Wait(job, cmd);
    }
    return job_wait_cmd(job, cmd, CMD_WAIT_FOREVER);
}

void CGeoAcq::WriteTaskType(uint32_t task)
{
    if (const CDevPtr dev = GetDev())
        dev->SetTaskType(task);
}

uint16_t CGeoAcq::StartTest(bool wait, CCmdPtr *queued)
{
    Lock();
    const bool has_record = m_test_prm != nullptr;
    Unlock();
    if (!has_record) {
        CLOG_WARN("test not started: no test parameters");
        return ERR_PARAM_ERROR;
    }
    WriteTaskType(GEO_ACQ_TASK_TEST);
    return SendCmd(Recurring(m_cmd_start_test, MakeCmd<CCmdTxAcqStartTest>), wait, queued);
}

uint16_t CGeoAcq::StartSelfCheck(bool wait, CCmdPtr *queued)
{
    WriteTaskType(GEO_ACQ_TASK_SELF_CHECK);
    return SendCmd(Recurring(m_cmd_start_self_check, MakeCmd<CCmdTxAcqStartSelfCheck>), wait, queued);
}

uint16_t CGeoAcq::StartGroundRes(bool wait, CCmdPtr *queued)
{
    Lock();
    const bool has_sel = m_comm_prm.ch_sel_present != 0;
    Unlock();
    if (!has_sel) {
        CLOG_WARN("ground resistance not started: no channel selection");
        return ERR_PARAM_ERROR;
    }
    NoteCommStart(ACQ_COMM_GROUND);
    WriteTaskType(GEO_ACQ_TASK_GROUND_RES);
    return SendCmd(Recurring(m_cmd_start_ground_res, MakeStart<CMD_CODE_ACQ_START_GROUND_RES>), wait, queued);
}

uint16_t CGeoAcq::StartSelfPotential(bool wait, CCmdPtr *queued)
{
    NoteCommStart(ACQ_COMM_VOLT);
    WriteTaskType(GEO_ACQ_TASK_SELF_POTENTIAL);
    return SendCmd(Recurring(m_cmd_start_self_potential, MakeStart<CMD_CODE_ACQ_START_SELF_POTENTIAL>), wait, queued);
}

uint16_t CGeoAcq::Start(bool wait, CCmdPtr *queued)
{
    const CGeoAcqPtr self = Share();
    return StartAcq(self ? std::make_shared<CCmdTxAcqStart>(GetCmdCodeStart(), self) : nullptr, wait, queued);
}

uint16_t CGeoAcq::StartAcq(const CCmdPtr &cmd, bool wait, CCmdPtr *queued)
{
    WriteTaskType(GEO_ACQ_TASK_ACQ);
    if (const CDevPtr dev = GetDev()) {
        DevBlob blob{};
        blob.method = uint32_t(dev->GetGeoType());
        dev->m_info->SetBlob(blob);
    }
    return SendCmd(cmd, wait, queued);
}

uint16_t CGeoAcq::SetParam(bool wait, CCmdPtr *queued)
{
    const CGeoAcqPtr self = Share();
    return SendCmd(self ? std::make_shared<CCmdTxAcqSetParam>(GetCmdCodeSetParam(), self) : nullptr, wait, queued);
}

uint16_t CGeoAcq::GetParam(bool wait, CCmdPtr *queued)
{
    const CGeoAcqPtr self = Share();
    return SendCmd(self ? std::make_shared<CCmdTxAcqGetParam>(GetCmdCodeGetParam(), self) : nullptr, wait, queued);
}

uint16_t CGeoAcq::SendGetSpect(bool wait, CCmdPtr *queued)
{
    return SendCmd(Recurring(m_cmd_get_spect, MakeCmd<CCmdTxAcqGetSpect>), wait, queued);
}

uint16_t CGeoAcq::SendGetRet(bool wait, CCmdPtr *queued)
{
    return SendCmd(Recurring(m_cmd_get_ret, MakeCmd<CCmdTxAcqGetRet>), wait, queued);
}

uint16_t CGeoAcq::SendGetSelfCheckStatus(bool wait)
{
    return SendCmd(Recurring(m_cmd_self_check_status, MakeCmd<CCmdTxSelfCheckGetFunStatus>), wait);
}

uint16_t CGeoAcq::Stop(bool wait, CCmdPtr *queued)
{
    const CDevPtr dev = GetDev();
    if (!dev) {
        CLOG_WARN("stop not queued: the acquisition object has no station");
        return ERR_STATE_NOT_OK;
    }
    if (g_job_geo_acq) {
        const QString name = QString::fromStdString(dev->m_name);
        g_job_geo_acq->RemoveCmdsIf(
            [&name](const CCmd &c) { return c.GetTargetName() == name && !IsRawStreamCmd(c); });
    }
    const std::weak_ptr<CGeoAcq> self = weak_from_this();
    Lock();
    CCmdPtr cmd = m_cmd_stop.lock();
    if (!cmd) {
        auto stop = std::make_shared<CCmdTxTaskStop>(dev);
        // A stop the station refuses leaves its run going: only one it took ends the run's claim.
        stop->OnAcked([self] {
            if (const CGeoAcqPtr acq = self.lock())
                acq->OnStopAcked();
        });
        cmd = stop;
        m_cmd_stop = cmd;
    }
    Unlock();
    return SendCmd(cmd, wait, queued);
}

void CGeoAcq::ClearDevCmds()
{
    const CDevPtr dev = GetDev();
    if (g_job_geo_acq && dev)
        g_job_geo_acq->RemoveCmdsOfDev(QString::fromStdString(dev->m_name));
}

// --- polling tests -----------------------------------------------------------------------------

bool CGeoAcq::NeedGetSpect(int ch_num, int freq_num, int harm_num)
{
    if (!m_spect_poll.load() || !m_spect.DoIsSameSize(ch_num, freq_num, harm_num))
        return false;
    if (!g_job_geo_acq || IsGetSpectPending())
        return false;
    return HasMissingSpect();
}

bool CGeoAcq::IsGetSpectPending()
{
    Lock();
    const CCmdPtr cmd = m_cmd_get_spect.lock();
    Unlock();
    return cmd && g_job_geo_acq && g_job_geo_acq->HasCmdLocked(cmd.get());
}

bool CGeoAcq::HasMissingSpect()
{
    const CDevPtr dev = GetDev();
    if (!dev)
        return false;
    DevBlob blob = dev->m_info->GetBlob();
    // The method is read under the array's lock: a measurement may reshape the array meanwhile.
    m_spect.DoLock();
    const int geo_type = m_spect.DoGetGeoType();
    m_spect.DoUnlock();
    bool missing = false;
    if (int(blob.method) == geo_type && blob.len > 0 && m_spect.DoGetItemNumEachBlock() > 0) {
        m_spect.DoReserveCalNum(m_spect.DoGetCalNumOfMask(blob.data, int(blob.len)));
        // What the next request would ask for: blocks the array can hold, does not hold full, and
        // the station names. A block beyond what the array may grow to is never asked for, so it
        // must not keep the poll going either.
        const int len = m_spect.DoGetBlockMaskLen();
        std::vector<uint8_t> lack(size_t(len), 0);
        missing = len > 0 && m_spect.DoGetMaskOfAmong(false, blob.data, int(blob.len), lack.data(), len, 1) > 0;
    }
    DevBlobFree(&blob);
    return missing;
}

bool CGeoAcq::IsGetRetPending()
{
    Lock();
    const CCmdPtr cmd = m_cmd_get_ret.lock();
    Unlock();
    return cmd && g_job_geo_acq && g_job_geo_acq->HasCmdLocked(cmd.get());
}

bool CGeoAcq::NeedGetRet()
{
    if (!m_ret_poll.load() || !g_job_geo_acq || IsGetRetPending())
        return false;
    uint32_t ask[ACQ_RET_ASK_NUM];
    return RetAskNow(ask) && (ask[0] | ask[1] | ask[2]) != 0;
}
