#include "core/meas/geo_meas_csamt.h"

#include "core/acq/geo_acq_csamt.h"
#include "foundation/ex_assert.h"

CGeoMeasCsamt::CGeoMeasCsamt()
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
    const auto csamt = std::dynamic_pointer_cast<CGeoAcqCsamt>(GetGeoAcq(0));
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
    return ChRecord(idx_dev, idx_dev_ch).ch_type;
}

int CGeoMeasCsamt::GetChSiteNo(int idx_dev, int idx_dev_ch)
{
    return ChRecord(idx_dev, idx_dev_ch).site_no;
}

void CGeoMeasCsamt::RecalAllResults()
{
    InitResult();
}
