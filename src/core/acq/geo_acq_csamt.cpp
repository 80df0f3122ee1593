#include "core/acq/geo_acq_csamt.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "link/csamt_prm_codec.h"
#include "link/tlv.h"

namespace {

// The channels a new station records: the fourth and fifth, electric.
constexpr int kDefaultECh[] = {3, 4};
// Stack blocks the array keeps per frequency and harmonic.
constexpr int kStackBlocks = 2;

// The field of the first coil name longer than the limit; null when there is none.
const char *long_coil_name(const CsamtPrmCh &ch)
{
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        if (strnlen(ch.coil_name[i], CSAMT_COIL_NAME_SIZE) > CSAMT_COIL_NAME_LIMIT)
            return "coil_name";
        if (strnlen(ch.cal_coil_name[i], CSAMT_COIL_NAME_SIZE) > CSAMT_COIL_NAME_LIMIT)
            return "cal_coil_name";
    }
    return nullptr;
}

// An electric channel's site is counted from 0 (the layout's cells show it one up).
const char *bad_site(const CsamtPrmCh &ch)
{
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        if (ch.ch_type[i] == CSAMT_CH_E && ch.site_no[i] < 0)
            return "site_no";
    }
    return nullptr;
}

} // namespace

CGeoAcqCsamt::CGeoAcqCsamt(CDev *dev) : CGeoAcq(dev)
{
    CsamtPubInitPrmMeas(&m_prm_meas);
    CsamtPubInitPrmCh(&m_prm_ch_sent);
    for (int ch : kDefaultECh)
        m_prm_ch_sent.ch_type[ch] = CSAMT_CH_E;
    m_prm_ch = m_prm_ch_sent;
}

void CGeoAcqCsamt::ApplyParamDev()
{
    Lock();
    m_prm_ch_sent = m_prm_ch;
    Unlock();
}

bool CGeoAcqCsamt::GetChLayout(std::vector<AcqChInfo> *out) const
{
    const CsamtPrmCh sent = GetPrmChSent();
    // The field along the line and the one across it, as the results name them ("ex", "hy").
    FillChLayout(sent.ch_type, sent.site_no, 'x', 'y', out);
    return true;
}

uint32_t CGeoAcqCsamt::GetRawRateNoLock() const
{
    const CsamtFreqTable &table = m_prm_meas.freq_table;
    const int num = std::clamp<int>(table.freq_num, 0, CSAMT_MAX_FREQ_NUM);
    double at = double(ex_time_now_minus8h()) - double(m_prm_meas.start_time);
    for (int i = 0; i < num && at >= 0.0; ++i) {
        const double span = CsamtPubGetTimeOf(&table, i);
        if (at < span)
            return table.items[i].samplerate > 0 ? uint32_t(table.items[i].samplerate) : CGeoAcq::GetRawRateNoLock();
        at -= span;
    }
    return CGeoAcq::GetRawRateNoLock();
}

void CGeoAcqCsamt::SetParamMeas(const void *prm_meas)
{
    EX_ASSERT(prm_meas != nullptr);
    const CsamtPrmMeas &prm = *static_cast<const CsamtPrmMeas *>(prm_meas);
    Lock();
    m_prm_meas = prm;
    const CsamtPrmCh sent = m_prm_ch_sent;
    Unlock();
    ReshapeSpect(prm, sent);
}

void CGeoAcqCsamt::SetParamMeasToSend(const void *prm_meas)
{
    EX_ASSERT(prm_meas != nullptr);
    Lock();
    m_prm_meas = *static_cast<const CsamtPrmMeas *>(prm_meas);
    Unlock();
}

void CGeoAcqCsamt::GiveBackSent(const CsamtPrmMeas &meas, const CsamtPrmCh &sent)
{
    Lock();
    m_prm_meas = meas;
    m_prm_ch_sent = sent;
    Unlock();
}

void CGeoAcqCsamt::ReshapeSpect(const CsamtPrmMeas &meas, const CsamtPrmCh &sent)
{
    int mask = 0;
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        if (sent.ch_type[i] != CSAMT_CH_NONE)
            mask |= 1 << i;
    }
    GetSpectArray().DoInit(MAX_CH_NUM, meas.freq_table.freq_num, meas.harm_num, kStackBlocks, mask, GEO_CSAMT);
}

const std::vector<AcqBoard> &CGeoAcqCsamt::GetAcqBoards() const
{
    static const std::vector<AcqBoard> kBoards = {{BOARD_TYPE_AK5576, 0}, {BOARD_TYPE_AD1282, 2}};
    return kBoards;
}

std::string CGeoAcqCsamt::DevName() const
{
    const CDevPtr dev = GetDev();
    return dev ? dev->m_name : std::string("?");
}

void CGeoAcqCsamt::EncodeParam(cmd_t *req)
{
    Lock();
    const CsamtPrmMeas meas = m_prm_meas;
    const CsamtPrmCh sent = m_prm_ch_sent;
    Unlock();
    if (const int rc = csamt_prm_to_cmd(req, &meas))
        CLOG_ERR("station %s: CSAMT measurement block not encoded (%d)", DevName().c_str(), rc);
    if (const int rc = csamt_ch_to_cmd(req, &sent))
        CLOG_ERR("station %s: CSAMT channel layout not encoded (%d)", DevName().c_str(), rc);
}

uint16_t CGeoAcqCsamt::DecodeParam(const cmd_t *resp)
{
    // Number tags the reply leaves out keep the values held.
    CsamtPrmMeas meas = GetParamMeas();
    CsamtPrmCh ch;
    CsamtPubInitPrmCh(&ch);
    const char *bad = nullptr;
    if (!cmd_param_contain(resp, CSAMT_TAG_PROJECT_NAME))
        bad = "project_name missing";
    else if (!cmd_param_contain(resp, CSAMT_TAG_FILE_NAME))
        bad = "file_name missing";
    else if (const int rc = csamt_prm_from_cmd(resp, &meas))
        bad = rc == ERR_PARAM_ERROR ? "freq_num" : "freq_table";
    else if (const char *field = CsamtPubBadField(&meas))
        bad = field;
    else if (csamt_ch_from_cmd(resp, &ch) != 0)
        bad = "channel layout";
    else if ((bad = long_coil_name(ch)) == nullptr)
        bad = bad_site(ch);
    // The values a frequency table file must hold, as its import checks them.
    std::string key, value;
    if (bad == nullptr && !CsamtPubCheckValues(&meas, &key, &value)) {
        CLOG_WARN("station %s: CSAMT parameters refused (%s = %s); the station's block and layout kept",
                  DevName().c_str(), key.c_str(), value.c_str());
    } else if (bad != nullptr) {
        key = bad;
        CLOG_WARN("station %s: CSAMT parameters refused (%s); the station's block and layout kept", DevName().c_str(),
                  bad);
    } else {
        key.clear();
    }
    if (!key.empty()) {
        // Kept apart, so that the page shows none of the centre's values as the station's and a
        // start does not send them to it as its own.
        Lock();
        NoteReplyRefusedNoLock(key, value);
        Unlock();
        return ERR_PARAM_ERROR;
    }
    Lock();
    NoteReplyTakenNoLock();
    m_prm_meas = meas;
    m_prm_ch_sent = ch;
    m_prm_ch = ch;
    Unlock();
    ReshapeSpect(meas, ch);
    return 0;
}

CsamtPrmMeas CGeoAcqCsamt::GetParamMeas() const
{
    Lock();
    const CsamtPrmMeas p = m_prm_meas;
    Unlock();
    return p;
}

CsamtPrmCh CGeoAcqCsamt::GetPrmCh() const
{
    Lock();
    const CsamtPrmCh p = m_prm_ch;
    Unlock();
    return p;
}

void CGeoAcqCsamt::SetPrmCh(const CsamtPrmCh &prm)
{
    Lock();
    m_prm_ch = prm;
    Unlock();
}

CsamtPrmCh CGeoAcqCsamt::GetPrmChSent() const
{
    Lock();
    const CsamtPrmCh p = m_prm_ch_sent;
    Unlock();
    return p;
}
