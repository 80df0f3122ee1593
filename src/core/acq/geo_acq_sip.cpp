#include "core/acq/geo_acq_sip.h"

#include <any>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/acq/sip_tables.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "link/sip_prm_codec.h"
#include "processing/pub_define.h"

namespace {

constexpr int kFreqNum = 1;
constexpr int kSipMethod = 2;  // the spectrum array's method code of SIP

} // namespace

CGeoAcqSip::CGeoAcqSip(CDev *dev) : CGeoAcq(dev), m_dev_name(dev ? dev->m_name : std::string())
{
    SipPubInitPrmMeas(&m_param_meas);
    SipPubInitPrmCh(&m_param_dev);
    std::snprintf(m_param_dev.name, sizeof m_param_dev.name, "%s", m_dev_name.c_str());
}

const std::vector<AcqBoard> &CGeoAcqSip::GetAcqBoards() const
{
    static const std::vector<AcqBoard> kBoards = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
    return kBoards;
}

void CGeoAcqSip::UpdateChInfo()
{
    Lock();
    const SipPrmMeas meas = m_param_meas;
    const SipPrmCh rec = m_param_dev;
    Unlock();
    for (int i = 0; i < MAX_CH_NUM; ++i)
        SetChInfo(i, ChInfoOf(meas, rec, i, m_dev_name));
}

AcqChInfo CGeoAcqSip::ChInfoOf(const SipPrmMeas &meas, const SipPrmCh &rec, int ch, const std::string &name)
{
    AcqChInfo info;
    info.site_no = rec.site_no[ch];
    info.ch_type = rec.ch_type[ch];
    if (rec.use_coord != 0) {
        info.m_pos = rec.mx[ch];
        info.n_pos = rec.nx[ch];
    } else {
        info.m_pos = PubGetPolePos(meas.first_pole, meas.mn, rec.site_no[ch]);
        info.n_pos = info.m_pos + meas.mn;
    }
    info.name = name;
    info.ch_idx = ch;
    return info;
}

bool CGeoAcqSip::GetChLayout(std::vector<AcqChInfo> *out) const
{
    const SipPrmCh rec = GetParamDev();
    // Array and single-station SIP name their potentials by electrode number alone.
    FillChLayout(rec.ch_type, rec.site_no, 0, 0, out);
    return true;
}

uint32_t CGeoAcqSip::GetRawRateNoLock() const
{
    return m_param_meas.samplerate > 0 ? uint32_t(m_param_meas.samplerate) : CGeoAcq::GetRawRateNoLock();
}

void CGeoAcqSip::ReshapeSpect(const SipPrmMeas &block, const SipPrmCh &record)
{
    const int mask = PubArrToMask(record.ch_type, MAX_CH_NUM);
    const bool shaped = GetSpectArray().DoInit(MAX_CH_NUM, kFreqNum, block.harm_num, SIP_STACK_BLOCKS, mask, kSipMethod);
    SetSpectRun(shaped ? std::any(SipStationRun{block, record}) : std::any());
}

void CGeoAcqSip::SetParamMeas(const void *meas)
{
    const SipPrmMeas *prm_meas = static_cast<const SipPrmMeas *>(meas);
    EX_ASSERT(prm_meas != NULL);
    {
        std::lock_guard<std::mutex> hold(m_reshape);
        Lock();
        m_param_meas = *prm_meas;
        const SipPrmCh rec = m_param_dev;
        Unlock();
        ReshapeSpect(*prm_meas, rec);
    }
    UpdateChInfo();
}

SipPrmMeas CGeoAcqSip::GetParamMeas() const
{
    Lock();
    const SipPrmMeas p = m_param_meas;
    Unlock();
    return p;
}

void CGeoAcqSip::SetParamMeasToSend(const void *meas)
{
    EX_ASSERT(meas != nullptr);
    CopyParamMeas(*static_cast<const SipPrmMeas *>(meas));
}

void CGeoAcqSip::OnMethodStartAcked()
{
    Lock();
    NoteRunReportedNoLock();
    m_reported = true;
    m_reported_meas = m_param_meas;
    m_reported_dev = m_param_dev;
    Unlock();
}

void CGeoAcqSip::OnParamUnknown()
{
    Lock();
    m_reported = false;
    Unlock();
}

bool CGeoAcqSip::GetReported(SipPrmMeas *meas, SipPrmCh *rec) const
{
    Lock();
    const bool known = m_reported;
    *meas = m_reported_meas;
    *rec = m_reported_dev;
    Unlock();
    return known;
}

std::any CGeoAcqSip::ReportedRun() const
{
    SipStationRun run;
    if (!GetReported(&run.meas, &run.rec))
        return {};
    return run;
}

bool CGeoAcqSip::IsSameRun(const std::any &a, const std::any &b) const
{
    const SipStationRun *x = std::any_cast<SipStationRun>(&a);
    const SipStationRun *y = std::any_cast<SipStationRun>(&b);
    return x && y && AttribSameRun(*x, *y);
}

void CGeoAcqSip::CopyParamMeas(const SipPrmMeas &meas)
{
    Lock();
    m_param_meas = meas;
    Unlock();
    UpdateChInfo();
}

SipPrmCh CGeoAcqSip::GetParamDev() const
{
    Lock();
    const SipPrmCh p = m_param_dev;
    Unlock();
    return p;
}

void CGeoAcqSip::SetParamDev(const SipPrmCh &prm)
{
    Lock();
    m_param_dev = prm;
    m_array_dev = prm;
    m_has_array = true;
    m_dax_wrote = false;
    Unlock();
    UpdateChInfo();
}

void CGeoAcqSip::SetParamDevDax(const SipPrmCh &prm)
{
    Lock();
    m_param_dev = prm;
    m_dax_wrote = true;
    Unlock();
    UpdateChInfo();
}

SipArrayRecord CGeoAcqSip::GetParamDevArray(SipPrmCh *out) const
{
    Lock();
    SipArrayRecord kind = SIP_ARRAY_OWN;
    *out = m_param_dev;
    if (m_dax_wrote && m_has_array) {
        *out = m_array_dev;
        kind = SIP_ARRAY_RESTORED;
    } else if (m_dax_wrote) {
        kind = SIP_ARRAY_DAX_ONLY;
    }
    Unlock();
    return kind;
}

void CGeoAcqSip::UpdatePosByPole()
{
    Lock();
    if (m_param_dev.use_coord == 0)
        SipPrmChSetPosByPole(m_param_meas.first_pole, m_param_meas.mn, &m_param_dev);
    Unlock();
}

void CGeoAcqSip::EncodeParam(cmd_t *req)
{
    Lock();
    const SipPrmMeas meas = m_param_meas;
    const SipPrmCh rec = m_param_dev;
    Unlock();
    sip_prm_to_cmd(req, &meas);
    // A record whose channel count the codec cannot carry goes out without its channel block.
    if (sip_ch_to_cmd(req, &rec) != 0)
        CLOG_WARN("SIP station record of %s not sent: channel count %d", m_dev_name.c_str(), rec.ch_num);
}

uint16_t CGeoAcqSip::DecodeParam(const cmd_t *resp)
{
    std::lock_guard<std::mutex> hold(m_reshape);
    Lock();
    SipPrmMeas meas = m_param_meas;
    const SipPrmCh held = m_param_dev;
    Unlock();
    SipPrmCh rec = held;
    sip_prm_from_cmd(resp, &meas);
    const int ch = sip_ch_from_cmd(resp, &rec);
    // What the station holds enters the page and goes back to the stations at the next start: a
    // value no block may hold (as the parameter file's import judges it) leaves the block as it was.
    std::string key;
    std::string value;
    if (ch != 0) {
        key = "the channel block";
        value = std::to_string(ch);
    } else if (SipPubCheckPrmMeas(meas, &key, &value, false) && SipListsOffer(meas, &key, &value)) {
        // The station carries no coordinates: those held belong to the layout they were set for, and
        // another layout (the single-station page's record against the survey's, say) takes its
        // positions from its site numbers. Placed before the check: a spacing and sites that each
        // fit may still put an electrode past a float.
        bool same_layout = rec.ch_num == held.ch_num;
        for (int i = 0; same_layout && i < rec.ch_num && i < MAX_CH_NUM; ++i)
            same_layout = rec.ch_type[i] == held.ch_type[i] && rec.site_no[i] == held.site_no[i];
        if (!same_layout)
            rec.use_coord = 0;
        if (rec.use_coord == 0)
            SipPrmChSetPosByPole(meas.first_pole, meas.mn, &rec);
        SipPubCheckPrmCh(rec, 0, &key, &value);
    }
    if (!key.empty()) {
        // Kept, so that the pages tell it and send none of the centre's values as the station's.
        Lock();
        NoteReplyRefusedNoLock(key, value);
        Unlock();
        CLOG_WARN("SIP parameters of %s refused: %s = %s", m_dev_name.c_str(), key.c_str(), value.c_str());
        return ERR_PARAM_ERROR;
    }
    // The reshape below drops the blocks: the measurement whose part they are keeps them.
    DetachSpect();
    Lock();
    m_param_meas = meas;
    m_param_dev = rec;
    NoteReplyTakenNoLock();
    NoteRunReportedNoLock();
    m_reported = true;
    m_reported_meas = meas;
    m_reported_dev = rec;
    // After a DAX start the station answers with DAX's record: the array layout stays apart. A
    // station whose record has DAX's layout from before (another session) has no array layout known.
    if (!m_dax_wrote && SipPrmChIsSingleLayout(&rec)) {
        m_dax_wrote = true;
    } else if (!m_dax_wrote) {
        m_array_dev = rec;
        m_has_array = true;
    }
    Unlock();
    ReshapeSpect(meas, rec);
    UpdateChInfo();
    return 0;
}

std::vector<SipPolePoint> CGeoAcqSip::GetPolePoints() const
{
    Lock();
    std::vector<SipPolePoint> out = m_pole_points;
    Unlock();
    return out;
}

void CGeoAcqSip::SetPolePoints(const std::vector<SipPolePoint> &points)
{
    Lock();
    m_pole_points = points;
    Unlock();
}

std::vector<SipChPoleCfg> CGeoAcqSip::GetChPoleCfgs() const
{
    Lock();
    std::vector<SipChPoleCfg> out = m_ch_pole_cfgs;
    Unlock();
    return out;
}

void CGeoAcqSip::SetChPoleCfgs(const std::vector<SipChPoleCfg> &cfgs)
{
    Lock();
    m_ch_pole_cfgs = cfgs;
    Unlock();
}
