#include "core/meas/geo_meas_sip.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "core/acq/geo_acq_sip.h"
#include "core/acq/meas_part.h"
#include "core/acq/sip_tables.h"
#include "core/meas/start_record.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "platform/plat_clock.h"
#include "processing/prm_io.h"
#include "processing/pub_define.h"
#include "processing/sip_point_list.h"
#include "processing/sip_ref.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

constexpr int kComposedHarm = 4;  // harmonics that make one composed point
constexpr int kSipMethod = 2;     // the spectrum array's method code of SIP
constexpr int kAllChannels = -1;

// A fixed text field as a string, also when the field lacks its NUL.
std::string FieldText(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

std::string FloatText(float v)
{
    char text[64];
    snprintf(text, sizeof(text), "%.9g", double(v));
    return text;
}

// A station name of a record as compared: trimmed, as the page and the tables compare names.
std::string TrimmedName(const char *field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size))).trimmed().toStdString();
}

QString TrSpm(const char *text)
{
    return QCoreApplication::translate("CGeoMeasSip", text);
}

// Which of the file's records each listed station takes (*from, by station): the record that names
// it, the k-th station of a name taking the k-th record of that name. A file that names none of the
// listed stations (another crew's, or records without names) goes by position, *by_position set:
// the count is then the caller's to check. Once the file names any listed station, a listed station
// it does not name (or names fewer times than the survey lists it) takes nothing and keeps what it
// holds, *from -1 and its name in *unnamed: position would put one station's layout on another. A
// name the file gives more often than the survey lists it refuses the file by that name. Records of
// stations the survey does not list go to nobody. Empty when matched.
QString MatchSpmRecords(const std::vector<SipPrmCh> &records, const std::vector<std::string> &names,
                        std::vector<int> *from, bool *by_position, QStringList *unnamed)
{
    unnamed->clear();
    std::vector<std::string> named(records.size());
    for (size_t r = 0; r < records.size(); ++r)
        named[r] = TrimmedName(records[r].name, sizeof records[r].name);
    const bool any = std::any_of(names.begin(), names.end(), [&named](const std::string &n) {
        return !n.empty() && std::find(named.begin(), named.end(), n) != named.end();
    });
    from->assign(names.size(), -1);
    *by_position = !any;
    if (!any) {
        for (size_t i = 0; i < names.size() && i < records.size(); ++i)
            (*from)[i] = int(i);
        return QString();
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const long listed_before = std::count(names.begin(), names.begin() + long(i), names[i]);
        long seen = 0;
        for (size_t r = 0; r < named.size() && (*from)[i] < 0; ++r) {
            if (named[r] == names[i] && seen++ == listed_before)
                (*from)[i] = int(r);
        }
        if ((*from)[i] < 0 && !unnamed->contains(QString::fromStdString(names[i])))
            unnamed->append(QString::fromStdString(names[i]));
    }
    for (const std::string &n : named) {
        const auto listed = std::count(names.begin(), names.end(), n);
        if (listed > 0 && std::count(named.begin(), named.end(), n) > listed)
            return TrSpm("文件中采集站%1的记录不止一条！").arg(QString::fromStdString(n));
    }
    return QString();
}

} // namespace

CGeoMeasSip::CGeoMeasSip()
{
    // The file object starts zeroed; the measurement starts from the defaults.
    SipPubInitPrmMeas(&m_srs.m_prm_meas);
    SipPubInitPrmMeas(&m_page_prm);
    m_res = &m_srs.m_res;
}

CGeoMeasSip::~CGeoMeasSip() = default;

CResult *CGeoMeasSip::GetResult()
{
    // A spread-spectrum run of fewer harmonics than one composed point takes (the default block's
    // three) has its per-harmonic result alone.
    if (Prm().waveform == SIP_WAVE_SPREAD_SPECTRUM && m_single_freq == 0 && m_srs.m_res_composed.GetHarmNum() > 0)
        return &m_srs.m_res_composed;
    return m_res;
}

float CGeoMeasSip::GetPolePos(int n)
{
    return PubGetPolePos(Prm().first_pole, Prm().mn, n);
}

void CGeoMeasSip::GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    const CGeoAcqPtr acq = GetGeoAcq(idx_dev);
    const AcqChInfo rec = ChRecord(idx_dev, idx_dev_ch);
    info->name = acq->GetDev() != nullptr ? acq->GetDev()->m_name : rec.name;
    info->idx_dev = idx_dev;
    info->idx_dev_ch = idx_dev_ch;
    info->site_no = GetChSiteNo(idx_dev, idx_dev_ch);
    info->mn = Prm().mn;
    info->m_pos = rec.m_pos;
    info->vd2ab = 0.0f;
    if (const std::shared_ptr<CGeoAcqSip> sip = GetGeoAcqSip(idx_dev)) {
        const SipPrmCh dev = RecordOf(idx_dev);
        info->vd2ab = dev.vd2ab;
        if (dev.use_coord != 0)
            info->m_pos = dev.mx[idx_dev_ch];
    }
    info->ch_type = GetChType(idx_dev, idx_dev_ch);
}

SipPrmCh CGeoMeasSip::RecordOf(int idx_dev) const
{
    SipPrmCh rec;
    SipPubInitPrmCh(&rec);
    const std::shared_ptr<CGeoAcqSip> sip = GetGeoAcqSip(idx_dev);
    if (!sip)
        return rec;
    const std::shared_ptr<MeasPart> part = PartOf(*sip);
    {
        std::lock_guard<std::mutex> hold(part->lock);
        if (const SipPrmCh *kept = std::any_cast<SipPrmCh>(&part->record))
            return *kept;
    }
    return StationRecordOf(idx_dev);
}

SipPrmCh CGeoMeasSip::StationRecordOf(int idx_dev) const
{
    SipPrmCh rec;
    SipPubInitPrmCh(&rec);
    const std::shared_ptr<CGeoAcqSip> sip = GetGeoAcqSip(idx_dev);
    if (!sip)
        return rec;
    if (m_single_station) {
        // Never the survey's layout: the single-station page's record, else none of its channels.
        const SipPrmCh dev = sip->GetParamDev();
        if (SipPrmChIsSingleLayout(&dev))
            return dev;
        std::memcpy(rec.name, dev.name, sizeof rec.name);
        for (int c = 0; c < MAX_CH_NUM; ++c)
            rec.ch_type[c] = SIP_CH_NONE;
        return rec;
    }
    // Never the other measurement's record: the survey reads the station's array layout, and lays
    // out none of its channels where the only record known is the single-station run's.
    SipPrmCh array;
    if (sip->GetParamDevArray(&array) != SIP_ARRAY_DAX_ONLY)
        return array;
    std::memcpy(rec.name, array.name, sizeof rec.name);
    for (int c = 0; c < MAX_CH_NUM; ++c)
        rec.ch_type[c] = SIP_CH_NONE;
    return rec;
}

void CGeoMeasSip::KeepRecord(CGeoAcq &acq, MeasPart &part) const
{
    CGeoMeas::KeepRecord(acq, part);
    const auto *sip = dynamic_cast<const CGeoAcqSip *>(&acq);
    if (!sip)
        return;
    const SipPrmCh rec = sip->GetParamDev();
    std::lock_guard<std::mutex> hold(part.lock);
    part.record = rec;
}

void CGeoMeasSip::KeepRunRecord(CGeoAcq &acq, MeasPart &part) const
{
    const auto *sip = dynamic_cast<const CGeoAcqSip *>(&acq);
    SipPrmMeas meas;
    SipPrmCh rec;
    if (!sip || !sip->GetReported(&meas, &rec)) {
        KeepRecord(acq, part);
        return;
    }
    KeepRecordOfRun(acq, part, meas, rec);
}

void CGeoMeasSip::KeepRecordOfRun(CGeoAcq &acq, MeasPart &part, const SipPrmMeas &meas, const SipPrmCh &rec) const
{
    const std::string name = acq.GetDev() ? acq.GetDev()->m_name : std::string();
    AcqChInfo ch[GEO_ACQ_CH_NUM];
    for (int i = 0; i < GEO_ACQ_CH_NUM; ++i)
        ch[i] = CGeoAcqSip::ChInfoOf(meas, rec, i, name);
    std::lock_guard<std::mutex> hold(part.lock);
    std::copy(std::begin(ch), std::end(ch), std::begin(part.ch));
    part.has_record = true;
    part.record = rec;
}

void CGeoMeasSip::KeepStartedRun(CGeoAcq &acq, MeasPart &part) const
{
    const auto *sip = dynamic_cast<const CGeoAcqSip *>(&acq);
    SipStationRun run;
    const bool known = sip && sip->GetReported(&run.meas, &run.rec);
    std::lock_guard<std::mutex> hold(part.lock);
    if (known)
        part.run = run;
    else
        part.run.reset();
}

bool CGeoMeasSip::IsStartedRun(const CGeoAcq &acq, const MeasPart &part) const
{
    const auto *sip = dynamic_cast<const CGeoAcqSip *>(&acq);
    SipStationRun reported;
    if (!sip || !sip->GetReported(&reported.meas, &reported.rec))
        return false;
    std::lock_guard<std::mutex> hold(part.lock);
    const SipStationRun *started = std::any_cast<SipStationRun>(&part.run);
    return started && AttribReportsStartedRun(*started, reported);
}

AttribMeasRun CGeoMeasSip::MeasRunOf(const CGeoAcq &acq, const MeasPart &part) const
{
    AttribMeasRun m;
    m.single = m_single_station;
    m.started_here = StartedHere();
    {
        std::lock_guard<std::mutex> hold(part.lock);
        if (const SipStationRun *started = std::any_cast<SipStationRun>(&part.run)) {
            m.has_started = true;
            m.started = *started;
        }
        m.started_epoch = part.run_epoch;
    }
    m.has_resumed = m_has_resumed;
    m.resumed = m_resumed;
    // Looked up, never asked of the stations: this runs under the station's lock.
    if (m.has_resumed && !m.started_here) {
        const auto it = m_witness.find(&acq);
        if (it != m_witness.end())
            m.witness = it->second;
        else
            m.witness.record = m_record ? &*m_record : nullptr;
    }
    return m;
}

AttribResumeWitness CGeoMeasSip::WitnessOf(const CGeoAcq &acq) const
{
    AttribResumeWitness w;
    w.record = m_record ? &*m_record : nullptr;
    w.station = acq.GetDev() ? acq.GetDev()->m_name : std::string();
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const std::shared_ptr<CGeoAcqSip> sip = GetGeoAcqSip(i);
        SipPrmMeas meas;
        SipPrmCh rec;
        if (!sip || !sip->GetReported(&meas, &rec) || !sip->SeenAcquiring())
            continue;
        if (sip.get() == &acq)
            w.running = true;
        else if (AttribOwnKind(rec, m_single_station) && AttribResumeTakes(m_resumed, meas))
            w.others_run = true;
    }
    return w;
}

bool CGeoMeasSip::IsOwnParked(const CGeoAcq &acq, const MeasPart &part, const std::any &run, uint64_t epoch) const
{
    const SipStationRun *of = std::any_cast<SipStationRun>(&run);
    return of && AttribParkedIsOwn(*of, epoch, MeasRunOf(acq, part));
}

void CGeoMeasSip::NoteStartSending()
{
    AttribStartRecord sent;
    sent.single = m_single_station;
    sent.file_name = FieldText(m_page_prm.file_name, sizeof m_page_prm.file_name);
    sent.start_time = m_page_prm.start_time;
    sent.sent_ms = plat_wall_us() / 1000;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const CGeoAcqPtr acq = GetGeoAcq(i);
        if (acq && acq->GetDev())
            sent.listed.push_back(acq->GetDev()->m_name);
    }
    // The start before, as a restart would find it when none is held since this centre started.
    if (!m_record)
        m_record = start_record_read(m_record_folder, m_single_station);
    sent = AttribRecordOfSending(m_record ? &*m_record : nullptr, sent);
    m_record_before = m_record;
    m_record_sent = sent;
    m_record_sending = true;
    m_record = sent;
    // Written before any station can take it: a centre killed while the answers come finds a start
    // whose answers it never saw, never the run before's stations named for it. Unwritten, the
    // record before would name them: none is then safer.
    if (!start_record_write(m_record_folder, sent))
        start_record_remove(m_record_folder, m_single_station);
}

void CGeoMeasSip::NoteStartAnswered(const std::vector<CDevPtr> &acked, const std::vector<CDevPtr> &unanswered)
{
    if (!m_record_sending)
        return;
    m_record_sending = false;
    auto names = [](const std::vector<CDevPtr> &devs) {
        std::vector<std::string> out;
        for (const CDevPtr &dev : devs) {
            if (dev)
                out.push_back(dev->m_name);
        }
        return out;
    };
    std::optional<AttribStartRecord> keep;
    if (!acked.empty()) {
        keep = m_record_sent;
        keep->answered = true;
        keep->acked = names(acked);
    } else {
        keep = AttribRecordAfterNothingStarted(m_record_before ? &*m_record_before : nullptr, m_record_sent,
                                               !unanswered.empty());
    }
    if (!keep) {
        start_record_remove(m_record_folder, m_single_station);
        m_record.reset();
        return;
    }
    // Unwritten, the record of the start with its answers unseen stays, which names nobody.
    if (start_record_write(m_record_folder, *keep))
        m_record = keep;
}

void CGeoMeasSip::KeepParkedRecord(CGeoAcq &acq, MeasPart &part, const std::any &run) const
{
    const SipStationRun *of = std::any_cast<SipStationRun>(&run);
    if (of)
        KeepRecordOfRun(acq, part, of->meas, of->rec);
}

bool CGeoMeasSip::IsResumedRun(const CGeoAcq &acq) const
{
    const auto *sip = dynamic_cast<const CGeoAcqSip *>(&acq);
    SipPrmMeas meas;
    SipPrmCh rec;
    if (!m_has_resumed || !sip || !sip->GetReported(&meas, &rec))
        return true;
    return AttribResumeTakesStation(m_single_station, m_resumed, meas, WitnessOf(acq));
}

AcqChInfo CGeoMeasSip::ChRecord(int idx_dev, int idx_dev_ch) const
{
    const std::shared_ptr<CGeoAcqSip> sip = GetGeoAcqSip(idx_dev);
    if (!sip)
        return CGeoMeas::ChRecord(idx_dev, idx_dev_ch);
    {
        const std::shared_ptr<MeasPart> part = PartOf(*sip);
        std::lock_guard<std::mutex> hold(part->lock);
        if (part->has_record)
            return part->ch[idx_dev_ch];
    }
    const std::string name = sip->GetDev() ? sip->GetDev()->m_name : std::string();
    return CGeoAcqSip::ChInfoOf(sip->GetParamMeas(), RecordOf(idx_dev), idx_dev_ch, name);
}

bool CGeoMeasSip::IsOwnRun(const CGeoAcq &acq) const
{
    const auto *sip = dynamic_cast<const CGeoAcqSip *>(&acq);
    SipPrmMeas meas;
    SipPrmCh rec;
    if (!sip || !sip->GetReported(&meas, &rec))
        return false;
    return AttribOwnKind(rec, m_single_station);
}

QString CGeoMeasSip::GetProgressText(int idx_ch)
{
    const ResItem item = GetResult()->GetResItem(idx_ch, 0, 0);
    return tr("已计算%1次").arg(unsigned(item.stat[RES_APP].count));
}

std::vector<AttribResumeHeard> CGeoMeasSip::HeardKey() const
{
    std::vector<AttribResumeHeard> key;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const CGeoAcqPtr acq = GetGeoAcq(i);
        const std::shared_ptr<CGeoAcqSip> sip = std::dynamic_pointer_cast<CGeoAcqSip>(acq);
        SipPrmMeas meas;
        SipPrmCh rec;
        key.push_back({reinterpret_cast<uintptr_t>(acq.get()), sip && sip->GetReported(&meas, &rec)});
    }
    return key;
}

bool CGeoMeasSip::ResumeAgain()
{
    // Chosen afresh, as if all had been heard at once, when the list or the stations whose records
    // are known changed; else the run resumed stays unless its stations run another.
    const std::vector<AttribResumeHeard> heard = HeardKey();
    const bool afresh = AttribResumeAfresh(m_has_resumed, m_resumed_over, heard);
    m_resumed_over = heard;
    // The runs of this measurement's kind its stations report: never the other measurement's block
    // for this one's results.
    std::vector<AttribResumeCandidate> runs;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const std::shared_ptr<CGeoAcqSip> own = GetGeoAcqSip(i);
        AttribResumeCandidate c;
        SipPrmCh record;
        if (own && own->GetReported(&c.meas, &record) && AttribOwnKind(record, m_single_station)) {
            c.running = own->SeenAcquiring();
            c.named = AttribRecordNames(m_record ? &*m_record : nullptr, m_single_station, c.meas,
                                        own->GetDev() ? own->GetDev()->m_name : std::string());
            runs.push_back(c);
        }
    }
    const std::optional<size_t> at = AttribChooseResumed(runs, afresh ? nullptr : &m_resumed);
    if (!at)
        return false;
    const SipPrmMeas &chosen = runs[*at].meas;
    if (m_has_resumed && AttribResumeTakes(m_resumed, chosen))
        return false;
    const bool had = m_has_resumed;
    const SipPrmMeas before = m_resumed;
    m_resumed = chosen;
    m_has_resumed = true;
    m_srs.m_prm_meas = m_resumed;
    // The stations keep no electrode list: the one the centre holds is the best known.
    m_srs.m_vt_pw_point = m_name_list;
    m_run_held = true;
    if (had) {
        // What it took of the run it resumed before is that run's, never this one's; the page
        // follows unless the operator has set it up since.
        LetGoOfSpectra();
        if (SipPrmMeasSame(m_page_prm, before))
            m_page_prm = m_resumed;
    }
    return true;
}

void CGeoMeasSip::BeforeClaim()
{
    // Its stations had not told their run when the dialog was first made (a late answer, a
    // cancelled wait, a station out of reach), they were seen running since, or the list is another
    // since the run was chosen (a first entry over part of the stations, a station ticked later):
    // what it takes now is computed and saved with the block of the run they report.
    if (ResumeAgain())
        InitResult();
    // What the claim's look at the blocks set aside needs of the stations, asked before it holds
    // any station's lock.
    m_witness.clear();
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const CGeoAcqPtr acq = GetGeoAcq(i);
        if (acq)
            m_witness[acq.get()] = WitnessOf(*acq);
    }
}

void CGeoMeasSip::LoadParamFromGeoAcq()
{
    m_has_resumed = false;
    // What the centre wrote of its last start before a restart: evidence beside the stations'
    // records (none where missing, damaged or another folder's).
    if (!StartedHere() && !m_record_sending)
        m_record = start_record_read(m_record_folder, m_single_station);
    if (ResumeAgain()) {
        // Its results are the resumed run's; the page starts from it.
        m_page_prm = m_resumed;
        InitResult();
        return;
    }
    // A station whose reply was refused holds the centre's defaults, not the survey: the page starts
    // from the first station that holds what it reported.
    std::shared_ptr<CGeoAcqSip> sip = GetGeoAcqSip(0);
    if (!sip)
        return;
    std::string key, value;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const std::shared_ptr<CGeoAcqSip> held = GetGeoAcqSip(i);
        if (held && !held->GetReplyRefused(&key, &value)) {
            sip = held;
            break;
        }
    }
    m_page_prm = sip->GetParamMeas();
    InitResult();
}

CGeoAcqPtr CGeoMeasSip::GetGeoAcqCurr()
{
    return GetGeoAcq(CurrIdxOf(Prm()));
}

int CGeoMeasSip::GetGeoAcqCurrIdx()
{
    return CurrIdxOf(m_page_prm);
}

int CGeoMeasSip::CurrIdxOf(const SipPrmMeas &prm)
{
    if (prm.curr_by_station == 0)
        return -1;
    return FindGeoAcqIdx(FieldText(prm.curr_station, sizeof prm.curr_station));
}

void CGeoMeasSip::OnRunStarted()
{
    // The stations that took the start run with what the page sent; the results to come are theirs.
    m_run_held = true;
    m_srs.m_prm_meas = m_page_prm;
    m_srs.m_vt_pw_point = m_name_list;
}

int CGeoMeasSip::GetCurrCh() const
{
    return SIP_CURR_CH;
}

std::shared_ptr<CGeoAcqSip> CGeoMeasSip::GetGeoAcqSip(int idx) const
{
    return std::dynamic_pointer_cast<CGeoAcqSip>(GetGeoAcq(idx));
}

int CGeoMeasSip::GetHarmNum()
{
    return Prm().harm_num > 0 ? Prm().harm_num : 0;
}

float CGeoMeasSip::GetFreq(int idx_freq, int idx_harm)
{
    (void)idx_freq;
    if (!PubHarmOrderFits(Prm().waveform, idx_harm))
        return 0.0f;
    return Prm().base_freq * float(PubGetHarmOrder(Prm().waveform, idx_harm));
}

int CGeoMeasSip::GetChType(int idx_dev, int idx_dev_ch)
{
    return ChRecord(idx_dev, idx_dev_ch).ch_type;
}

int CGeoMeasSip::GetChSiteNo(int idx_dev, int idx_dev_ch)
{
    return ChRecord(idx_dev, idx_dev_ch).site_no;
}

void CGeoMeasSip::DoAfterInitResult()
{
    m_run.clear();
    CResultSip &first = m_srs.m_res;
    CResultSip &composed = m_srs.m_res_composed;
    // From the first result's shape: a layout it refused lays out no composed point either.
    const int n = first.GetHarmNum() / kComposedHarm;
    const int ch_num = first.GetChNum();
    composed.Init(ch_num, first.GetFreqNum(), n);
    for (int c = 0; c < ch_num; ++c)
        composed.SetChInfo(c, first.GetChInfo(c));
    for (int f = 0; f < first.GetFreqNum(); ++f) {
        for (int i = 0; i < n; ++i)
            composed.SetFreq(f, i, CFormatSRS::GetComposedFreq(Prm().base_freq, i));
    }
}

void CGeoMeasSip::RecalAllResults()
{
    InitResult();
    const CGeoAcqPtr curr = GetGeoAcqCurr();
    bool changed = false;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const CGeoAcqPtr acq = GetGeoAcq(i);
        if (acq != curr)
            changed = DoCalResult(acq.get()) || changed;
    }
    if (changed)
        emit resultUpdated();
}

CSpectArray *CGeoMeasSip::MakeRefSpect(int ch_num, int harm_num, int blocks, float current, int freq_idx)
{
    return FillRefSpect(&m_ref_spect, ch_num, harm_num, blocks, current, freq_idx) ? &m_ref_spect : nullptr;
}

bool CGeoMeasSip::FillRefSpect(CSpectArray *ref, int ch_num, int harm_num, int blocks, float current,
                               int freq_idx) const
{
    const SipPrmMeas &p = Prm();
    return SipRefFill(ref, ch_num, harm_num, blocks, p.waveform, current * p.volt_to_curr, freq_idx);
}

// --- the SRS result file -----------------------------------------------------------------------

int CGeoMeasSip::LoadResFromFile(FILE *f)
{
    if (!m_srs.Read(f))
        return ERR_FILE_READ_FAILED;
    // Its results are the file's, with the file's block, which the page shows.
    m_run_held = true;
    m_page_prm = m_srs.m_prm_meas;
    return 0;
}

bool CGeoMeasSip::BuildResSpect()
{
    CResultSip &res = m_srs.m_res;
    const int ch_num = res.GetChNum();
    const int harm_num = res.GetHarmNum();

    // One copy of each station's array: the stations go on storing blocks meanwhile.
    std::vector<std::unique_ptr<CSpectArray>> snaps(static_cast<size_t>(GetGeoAcqCnt()));
    auto snap_of = [&](int idx_dev) -> CSpectArray * {
        const CGeoAcqPtr acq = GetGeoAcq(idx_dev);
        if (!acq)
            return nullptr;
        std::unique_ptr<CSpectArray> &s = snaps[size_t(idx_dev)];
        if (!s) {
            // What this measurement measured: never the blocks of another one's run on the station.
            const std::shared_ptr<CSpectArray> own = SpectOf(acq.get());
            if (!own)
                return nullptr;
            s.reset(new CSpectArray);
            *s = *own;
        }
        return s.get();
    };
    int blocks = 0;
    for (int r = 0; r < ch_num; ++r) {
        if (CSpectArray *s = snap_of(res.GetChInfo(r).idx_dev))
            blocks = std::max(blocks, s->DoGetCalNumUsedNoLock());
    }

    CSpectArray &volt = m_srs.m_spect_volt;
    if (!volt.DoInit(ch_num, 1, harm_num, blocks, kAllChannels, kSipMethod))
        return false;
    for (int r = 0; r < ch_num; ++r) {
        const ResChInfo info = res.GetChInfo(r);
        CSpectArray *s = snap_of(info.idx_dev);
        if (!s || info.idx_dev_ch < 0 || info.idx_dev_ch >= s->DoGetBuffChNum() || s->DoGetBuffFreqNum() < 1)
            continue;
        const int harm = std::min(harm_num, s->DoGetBuffHarmNum());
        const int used = s->DoGetCalNumUsedNoLock();
        for (int h = 0; h < harm; ++h) {
            for (int b = 0; b < used; ++b) {
                const SpectItem it = s->DoGetItemOfNoLock(info.idx_dev_ch, 0, h, b);
                if (it.m_valid)
                    volt.DoSetSpectOf(r, 0, h, b, it.cpx, it.judge);
            }
        }
    }

    // The sensor ratio turns the sensor's volts into amperes: at or below 0, or not a number, it
    // gives no current (an infinite or NaN one), and the file holds none.
    if (!std::isfinite(Prm().volt_to_curr) || !(Prm().volt_to_curr > 0.0f)) {
        CLOG_WARN("SRS current not computed: a sensor ratio of %g V/A gives no amperes", double(Prm().volt_to_curr));
        return m_srs.m_spect_curr.DoInit(1, 1, harm_num, 0, kAllChannels, kSipMethod);
    }

    // The current: the current-measuring station's channel 3, or the synthetic current, built here
    // and not in the computation's array: a save runs on a worker while the computations go on.
    const int curr_idx = CurrIdxOf(Prm());
    CSpectArray *src = nullptr;
    CSpectArray synthetic;
    if (curr_idx >= 0) {
        src = snap_of(curr_idx);
    } else if (Prm().curr_by_station != 0) {
        // The current station is not in the list: the file holds no current.
        src = nullptr;
    } else if (FillRefSpect(&synthetic, MAX_CH_NUM, harm_num, blocks, Prm().curr_value,
                            sip_base_freq_index(Prm().base_freq))) {
        src = &synthetic;
    } else {
        return false;
    }
    // A current station that never measured for this measurement: the file holds no current.
    if (!src)
        return m_srs.m_spect_curr.DoInit(1, 1, harm_num, 0, kAllChannels, kSipMethod);
    const int used = src->DoGetCalNumUsedNoLock();
    CSpectArray &curr = m_srs.m_spect_curr;
    if (!curr.DoInit(1, 1, harm_num, used, kAllChannels, kSipMethod))
        return false;
    if (src->DoGetBuffChNum() <= SIP_CURR_CH || src->DoGetBuffFreqNum() < 1)
        return true;
    const int harm = std::min(harm_num, src->DoGetBuffHarmNum());
    const float to_amps = 1.0f / Prm().volt_to_curr;
    for (int h = 0; h < harm; ++h) {
        for (int b = 0; b < used; ++b) {
            SpectItem it = src->DoGetItemOfNoLock(SIP_CURR_CH, 0, h, b);
            if (!it.m_valid)
                continue;
            it.Scale(to_amps);
            curr.DoSetSpectOf(0, 0, h, b, it.cpx, it.judge);
        }
    }
    return true;
}

bool CGeoMeasSip::HasSrsResult()
{
    return m_srs.m_res.GetChNum() > 0 && m_srs.m_res.GetHarmNum() > 0;
}

bool CGeoMeasSip::SaveResToFile(FILE *f)
{
    if (!HasSrsResult()) {
        CLOG_WARN("SRS file not written: the result has %d electric channels and %d harmonics",
                  m_srs.m_res.GetChNum(), m_srs.m_res.GetHarmNum());
        return false;
    }
    const size_t acq_num = size_t(GetGeoAcqCnt());
    m_srs.m_vt_prm_dev.resize(acq_num);
    m_srs.m_gps_lon.resize(acq_num);
    m_srs.m_gps_lat.resize(acq_num);
    m_srs.m_gps_alti.resize(acq_num);
    for (size_t i = 0; i < acq_num; ++i) {
        const CGeoAcqPtr acq = GetGeoAcq(int(i));
        m_srs.SetPrmDev(int(i), RecordOf(int(i)));
        const CDevPtr dev = acq->GetDev();
        const DevGpsInfo gps = dev ? dev->m_info->GetGpsInfo() : DevGpsInfo{};
        m_srs.m_gps_lon[i] = gps.Longitude();
        m_srs.m_gps_lat[i] = gps.Latitude();
        m_srs.m_gps_alti[i] = gps.Height();
    }

    CResultSip &res = m_srs.m_res;
    m_srs.m_valid_sp.clear();
    m_srs.m_sp_ac.clear();
    m_srs.m_sp_dc.clear();
    m_srs.m_valid_groud_r.clear();
    m_srs.m_groud_r.clear();
    for (int r = 0; r < res.GetChNum(); ++r) {
        const ResChInfo info = res.GetChInfo(r);
        const CGeoAcqPtr acq = GetGeoAcq(info.idx_dev);
        const AcqCommRes comm = acq ? CommResOf(*acq) : AcqCommRes{};
        const int c = info.idx_dev_ch;
        const bool in_range = c >= 0 && c < ACQ_RES_VALUE_NUM;
        const bool has_sp = in_range && ((comm.words[ACQ_RES_VOLT_MASK] >> c) & 1u) != 0;
        const bool has_gr = in_range && ((comm.words[ACQ_RES_GROUND_MASK] >> c) & 1u) != 0;
        m_srs.m_valid_sp.push_back(has_sp);
        m_srs.m_sp_ac.push_back(in_range ? comm.Float(ACQ_RES_AC + c) : 0.0f);
        m_srs.m_sp_dc.push_back(in_range ? comm.Float(ACQ_RES_DC + c) : 0.0f);
        m_srs.m_valid_groud_r.push_back(has_gr);
        m_srs.m_groud_r.push_back(in_range ? comm.Float(ACQ_RES_GROUND + c) : 0.0f);
    }
    if (!BuildResSpect()) {
        CLOG_WARN("SRS file not written: its spectra could not be built");
        return false;
    }
    // The file's block and electrode list are the run's; with no run, the page's stand for them.
    if (!m_run_held) {
        m_srs.m_prm_meas = m_page_prm;
        m_srs.m_vt_pw_point = m_name_list;
    }
    return m_srs.Write(f);
}

// ---------------------------------------------------------------- the SPM parameter file

bool CGeoMeasSip::ExportParamFile(FILE *f)
{
    ex_fwrite_s32(f, FILE_SPM_VER);
    SipPubWritePrmMeas(f, &m_page_prm);
    const int n = GetGeoAcqCnt();
    ex_fwrite_s32(f, n);
    for (int i = 0; i < n; ++i) {
        SipPrmCh rec;
        // This measurement's layout of the station, never the other's that the station was last
        // given; a default record for a station that is no SIP object keeps the records in step
        // with the count a reader checks.
        rec = StationRecordOf(i);
        SipPubWritePrmCh(f, &rec);
    }
    WriteNameList(f, m_name_list);
    // A failed write leaves the stream's error flag set, whichever field it hit.
    return fflush(f) == 0 && !ferror(f);
}

bool CGeoMeasSip::ImportParamFile(FILE *f, std::string *key, std::string *value, QString *note)
{
    if (note)
        note->clear();
    // A running acquisition keeps the parameters it was started with: its results and the file it
    // ends in are computed from them.
    if (HasBusyDev()) {
        CLOG_WARN("SPM file refused: a station of the measurement acquires");
        return false;
    }
    // A value no page stores and no start measures with is refused by its key before anything is
    // taken: the block, the stations and the list keep what they held.
    auto bad = [&](const std::string &k, const std::string &v) {
        CLOG_WARN("SPM file refused: %s = %s does not fit its field", k.c_str(), v.c_str());
        if (key)
            *key = k;
        if (value)
            *value = v;
        return false;
    };
    PrmReader rd(f, "SPM file");
    int32_t version = 0;
    if (!rd.Version(&version, FILE_SPM_VER))
        return false;
    SipPrmMeas block;
    if (!SipPubReadPrmMeas(f, &block))
        return false;
    // The harmonic count sizes every station's spectra and both results.
    if (block.harm_num < 1 || block.harm_num > SIP_MAX_HARM) {
        CLOG_WARN("SPM file refused: harm_num %d outside 1 to %d", block.harm_num, SIP_MAX_HARM);
        if (key)
            *key = "harm_num";
        if (value)
            *value = std::to_string(block.harm_num);
        return false;
    }
    std::string k, v;
    if (!SipPubCheckPrmMeas(block, &k, &v) || !SipListsOffer(block, &k, &v))
        return bad(k, v);

    const int n = GetGeoAcqCnt();
    int32_t count = 0;
    if (!rd.S32(&count, "the station count")) {
        return false;
    }
    // A count past what any survey lists is no file of stations: nothing is allocated for it.
    if (count < 0 || count > SPM_MAX_RECORDS) {
        CLOG_WARN("SPM file refused: %d station records", count);
        return false;
    }
    std::vector<std::shared_ptr<CGeoAcqSip>> stations(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        stations[static_cast<size_t>(i)] = GetGeoAcqSip(i);
        if (!stations[static_cast<size_t>(i)]) {
            CLOG_WARN("SPM file refused: station %d is no SIP station", i);
            return false;
        }
    }
    // Every record is read before any is taken, so a file cut inside them changes no station.
    // Grown record by record: a count the bytes do not hold ends at the first record cut short.
    std::vector<SipPrmCh> records;
    for (int32_t r = 0; r < count; ++r) {
        SipPrmCh rec;
        if (!SipPubReadPrmCh(f, &rec))
            return false;
        records.push_back(rec);
    }
    std::vector<std::string> names(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const SipPrmCh own = stations[static_cast<size_t>(i)]->GetParamDev();
        names[static_cast<size_t>(i)] = TrimmedName(own.name, sizeof own.name);
    }
    std::vector<int> taken_from;
    bool by_position = false;
    QStringList unnamed;
    const QString unmatched = MatchSpmRecords(records, names, &taken_from, &by_position, &unnamed);
    if (!unmatched.isEmpty()) {
        CLOG_WARN("SPM file refused: %s", unmatched.toUtf8().constData());
        if (note)
            *note = unmatched;
        return false;
    }
    if (by_position && count != n) {
        CLOG_WARN("SPM file refused: %d station records for %d stations", count, n);
        return false;
    }
    for (int r : taken_from) {
        if (r < 0)
            continue;
        const size_t i = static_cast<size_t>(r);
        // Checked as the stations will hold it: a record without coordinates is placed by its sites
        // first, which may put an electrode past a float or give a channel no geometric factor.
        if (records[i].use_coord == 0)
            SipPrmChSetPosByPole(block.first_pole, block.mn, &records[i]);
        if (!SipPubCheckPrmCh(records[i], r, &k, &v) || !SipPubCheckPrmGeo(block, records[i], r, &k, &v))
            return bad(k, v);
    }
    // The list ends a file of version 2: one that does not read whole (cut short, logged by its
    // reader) is a file cut short, and nothing of it is taken; one that reads whole places no
    // electrode at a coordinate that is no number. A file of version 1 has none and keeps the list.
    std::vector<SipPolePoint> list;
    const bool list_read = version > 1;
    if (list_read) {
        if (!SipPubReadPointList(f, 1, FILE_SPM_LIST_VER, &list, "SPM electrode list"))
            return false;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = "points[" + std::to_string(i) + "].";
            if (!std::isfinite(list[i].x))
                return bad(at + "x", FloatText(list[i].x));
            if (!std::isfinite(list[i].y))
                return bad(at + "y", FloatText(list[i].y));
        }
    }
    m_page_prm = block;
    for (size_t i = 0; i < stations.size(); ++i) {
        // A station the file does not name keeps its record, its block and a refused reply.
        if (taken_from[i] < 0)
            continue;
        CGeoAcqSip &sip = *stations[i];
        // A station keeps its own name, whichever record it took.
        SipPrmCh rec = records[static_cast<size_t>(taken_from[i])];
        const SipPrmCh own = sip.GetParamDev();
        memcpy(rec.name, own.name, sizeof(rec.name));
        sip.SetParamDev(rec);
        sip.CopyParamMeas(block);
        // What the station is sent from now on is the operator's file, not the centre's defaults.
        sip.ClearReplyRefused();
    }
    if (list_read)
        m_name_list = std::move(list);
    if (note) {
        if (by_position)
            *note = TrSpm("文件中没有本测量的采集站名：各采集站按顺序取用了文件中的记录。");
        else if (!unnamed.isEmpty())
            *note = TrSpm("文件中没有采集站%1的记录：这些采集站保留各自的参数。").arg(unnamed.join(QStringLiteral(", ")));
        else
            *note = QString();
    }
    return true;
}

size_t CGeoMeasSip::WriteNameList(FILE *f, const std::vector<SipPolePoint> &list)
{
    return SipPubWritePointList(f, FILE_SPM_LIST_VER, list);
}

bool CGeoMeasSip::ReadNameList(FILE *f)
{
    std::vector<SipPolePoint> list;
    if (!SipPubReadPointList(f, 1, FILE_SPM_LIST_VER, &list, "SPM electrode list"))
        return false;
    m_name_list = std::move(list);
    return true;
}
