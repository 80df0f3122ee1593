#include "core/meas/geo_meas_csamt.h"

#include <cstring>
#include <vector>

#include "core/acq/geo_acq_csamt.h"
#include "foundation/ex_assert.h"
#include "processing/format_crs.h"

CGeoMeasCsamt::CGeoMeasCsamt() : m_mgr_clx(new CItemFileClx)
{
    CsamtPubInitPrmMeas(&m_param_meas);
    m_param_meas_edit = m_param_meas;
    m_res = &m_res_csamt;
}

CGeoMeasCsamt::~CGeoMeasCsamt() = default;

float CGeoMeasCsamt::GetPolePos(int n)
{
    return m_param_meas.first_pole + m_param_meas.mn * float(uint16_t(n));
}

void CGeoMeasCsamt::GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    const CGeoAcqPtr acq = GetGeoAcq(idx_dev);
    info->name = acq->GetDev() != nullptr ? acq->GetDev()->m_name : acq->GetChInfo(idx_dev_ch).name;
    info->idx_dev = idx_dev;
    info->idx_dev_ch = idx_dev_ch;
    info->site_no = GetChSiteNo(idx_dev, idx_dev_ch);
    info->mn = GetDistMN();
    info->m_pos = GetPolePos(info->site_no);
    info->vd2ab = m_param_meas.line_dist;
    info->ch_type = GetChType(idx_dev, idx_dev_ch);
}

QString CGeoMeasCsamt::GetProgressText(int idx_ch)
{
    return QStringLiteral("%1/%2").arg(m_res_csamt.GetValidFreqNum(idx_ch)).arg(GetFreqNum());
}

void CGeoMeasCsamt::LoadParamFromGeoAcq()
{
    const auto csamt = GetGeoAcqCsamt(0);
    if (!csamt)
        return;
    m_param_meas = csamt->GetParamMeas();
    m_param_meas_edit = m_param_meas;
    InitResult();
}

bool CGeoMeasCsamt::DoCalResult(CGeoAcq *acq)
{
    (void)acq;
    return false;
}

void CGeoMeasCsamt::ApplyParamMeas()
{
    m_param_meas = m_param_meas_edit;
}

int CGeoMeasCsamt::GetFreqNum()
{
    const int n = m_param_meas.freq_table.freq_num;
    return n < 0 ? 0 : (n > CSAMT_MAX_FREQ_NUM ? CSAMT_MAX_FREQ_NUM : n);
}

int CGeoMeasCsamt::GetHarmNum()
{
    return m_param_meas.harm_num > 0 ? m_param_meas.harm_num : 0;
}

float CGeoMeasCsamt::GetFreq(int idx_freq, int idx_harm)
{
    EX_ASSERT(idx_freq < m_param_meas.freq_table.freq_num);
    if (idx_freq < 0)
        return 0.0f;
    return CsamtPubGetHarmFreq(&m_param_meas, idx_freq, idx_harm);
}

int CGeoMeasCsamt::GetChType(int idx_dev, int idx_dev_ch)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    EX_ASSERT(idx_dev_ch < MAX_CH_NUM);
    const auto acq = GetGeoAcqCsamt(idx_dev);
    return acq && idx_dev_ch >= 0 ? acq->GetPrmChSent().ch_type[idx_dev_ch] : 0;
}

int CGeoMeasCsamt::GetChSiteNo(int idx_dev, int idx_dev_ch)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    EX_ASSERT(idx_dev_ch < MAX_CH_NUM);
    const auto acq = GetGeoAcqCsamt(idx_dev);
    // Kept as the unsigned 16-bit number it travels as.
    return acq && idx_dev_ch >= 0 ? int(uint16_t(acq->GetPrmChSent().site_no[idx_dev_ch])) : 0;
}

std::shared_ptr<CGeoAcqCsamt> CGeoMeasCsamt::GetGeoAcqCsamt(int i) const
{
    return std::dynamic_pointer_cast<CGeoAcqCsamt>(GetGeoAcq(i));
}

bool CGeoMeasCsamt::HasClx(const QString &coil) const
{
    return m_mgr_clx.DoFindByBaseName(coil) != nullptr;
}

bool CGeoMeasCsamt::HasCoilName(const QString &coil) const
{
    const QByteArray name = coil.toUtf8();
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const auto acq = GetGeoAcqCsamt(i);
        if (!acq)
            continue;
        const CsamtPrmCh ch = acq->GetPrmCh();
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (ch.ch_type[c] == CSAMT_CH_H && strncmp(ch.coil_name[c], name.constData(), CSAMT_COIL_NAME_SIZE) == 0 &&
                name.size() < CSAMT_COIL_NAME_SIZE)
                return true;
        }
    }
    return false;
}

void CGeoMeasCsamt::RenumberECh()
{
    int next = 0;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const auto acq = GetGeoAcqCsamt(i);
        if (!acq)
            continue;
        CsamtPrmCh ch = acq->GetPrmCh();
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (ch.ch_type[c] == CSAMT_CH_E)
                ch.site_no[c] = int16_t(next++);
        }
        acq->SetPrmCh(ch);
    }
}

void CGeoMeasCsamt::AssignCalCoils()
{
    std::vector<std::pair<std::shared_ptr<CGeoAcqCsamt>, CsamtPrmCh>> layouts;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        if (const auto acq = GetGeoAcqCsamt(i))
            layouts.emplace_back(acq, acq->GetPrmCh());
    }
    char current[CSAMT_COIL_NAME_SIZE] = "";
    bool found = false;
    for (const auto &l : layouts) {
        for (int c = 0; c < MAX_CH_NUM && !found; ++c) {
            if (l.second.ch_type[c] == CSAMT_CH_E && l.second.cal_coil_name[c][0] != '\0') {
                memcpy(current, l.second.cal_coil_name[c], CSAMT_COIL_NAME_SIZE);
                current[CSAMT_COIL_NAME_SIZE - 1] = '\0';
                found = true;
            }
        }
    }
    char next[CSAMT_COIL_NAME_SIZE];
    memcpy(next, current, sizeof(next));
    found = false;
    for (const auto &l : layouts) {
        for (int c = 0; c < MAX_CH_NUM && !found; ++c) {
            if (l.second.ch_type[c] == CSAMT_CH_H &&
                strncmp(l.second.coil_name[c], current, CSAMT_COIL_NAME_SIZE) != 0) {
                memcpy(next, l.second.coil_name[c], CSAMT_COIL_NAME_SIZE);
                next[CSAMT_COIL_NAME_SIZE - 1] = '\0';
                found = true;
            }
        }
    }
    for (auto &l : layouts) {
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (l.second.ch_type[c] == CSAMT_CH_E)
                memcpy(l.second.cal_coil_name[c], next, CSAMT_COIL_NAME_SIZE);
        }
        l.first->SetPrmCh(l.second);
    }
}

void CGeoMeasCsamt::RecalAllResults()
{
    InitResult();
}

bool CGeoMeasCsamt::SaveResToFile(FILE *f)
{
    std::vector<CsamtPrmCh> sent;
    for (int i = 0; i < GetGeoAcqCnt(); ++i) {
        const auto acq = GetGeoAcqCsamt(i);
        CsamtPrmCh ch;
        CsamtPubInitPrmCh(&ch);
        sent.push_back(acq ? acq->GetPrmChSent() : ch);
    }
    std::vector<const CsamtPrmCh *> chs;
    for (const CsamtPrmCh &ch : sent)
        chs.push_back(&ch);
    return FormatCrsWrite(f, &m_res_csamt, &m_param_meas, chs);
}
