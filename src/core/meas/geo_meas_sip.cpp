#include "core/meas/geo_meas_sip.h"

#include <cstring>

#include "core/acq/geo_acq_sip.h"
#include "foundation/ex_assert.h"
#include "processing/pub_define.h"

CGeoMeasSip::CGeoMeasSip()
{
    SipPubInitPrmMeas(&m_param_meas);
    m_res = &m_res_sip;
}

CGeoMeasSip::~CGeoMeasSip() = default;

float CGeoMeasSip::GetPolePos(int n)
{
    return m_param_meas.first_pole + m_param_meas.mn * float(n);
}

void CGeoMeasSip::GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info)
{
    EX_ASSERT(idx_dev < GetGeoAcqCnt());
    const CGeoAcqPtr acq = GetGeoAcq(idx_dev);
    const AcqChInfo rec = acq->GetChInfo(idx_dev_ch);
    info->name = acq->GetDev() != nullptr ? acq->GetDev()->m_name : rec.name;
    info->idx_dev = idx_dev;
    info->idx_dev_ch = idx_dev_ch;
    info->site_no = GetChSiteNo(idx_dev, idx_dev_ch);
    info->mn = m_param_meas.mn;
    info->m_pos = rec.m_pos;
    info->ch_type = GetChType(idx_dev, idx_dev_ch);
}

QString CGeoMeasSip::GetProgressText(int idx_ch)
{
    const ResItem item = GetResult()->GetResItem(idx_ch, 0, 0);
    return tr("已计算%1次").arg(unsigned(item.stat[RES_APP].count));
}

void CGeoMeasSip::LoadParamFromGeoAcq()
{
    const auto sip = std::dynamic_pointer_cast<CGeoAcqSip>(GetGeoAcq(0));
    if (!sip)
        return;
    m_param_meas = sip->GetParamMeas();
    InitResult();
}

CGeoAcqPtr CGeoMeasSip::GetGeoAcqCurr()
{
    if (m_param_meas.curr_by_station != 1)
        return nullptr;
    char name[SIP_PRM_TEXT_SIZE + 1] = {};
    std::memcpy(name, m_param_meas.curr_station, SIP_PRM_TEXT_SIZE);
    return FindGeoAcq(name);
}

bool CGeoMeasSip::DoCalResult(CGeoAcq *acq)
{
    (void)acq;
    return false;
}

int CGeoMeasSip::GetHarmNum()
{
    return m_param_meas.harm_num > 0 ? m_param_meas.harm_num : 0;
}

float CGeoMeasSip::GetFreq(int idx_freq, int idx_harm)
{
    (void)idx_freq;
    if (!PubHarmOrderFits(m_param_meas.waveform, idx_harm))
        return 0.0f;
    return m_param_meas.base_freq * float(PubGetHarmOrder(m_param_meas.waveform, idx_harm));
}

int CGeoMeasSip::GetChType(int idx_dev, int idx_dev_ch)
{
    return ChRecord(idx_dev, idx_dev_ch).ch_type;
}

int CGeoMeasSip::GetChSiteNo(int idx_dev, int idx_dev_ch)
{
    return ChRecord(idx_dev, idx_dev_ch).site_no;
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
