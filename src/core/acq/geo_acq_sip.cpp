#include "core/acq/geo_acq_sip.h"

#include "core/station/board.h"

CGeoAcqSip::CGeoAcqSip(CDev *dev) : CGeoAcq(dev)
{
    SipPubInitPrmMeas(&m_param_meas);
}

void CGeoAcqSip::SetParamMeas(const void *meas)
{
    Lock();
    m_param_meas = *static_cast<const SipPrmMeas *>(meas);
    Unlock();
}

SipPrmMeas CGeoAcqSip::GetParamMeas() const
{
    Lock();
    const SipPrmMeas p = m_param_meas;
    Unlock();
    return p;
}

const std::vector<AcqBoard> &CGeoAcqSip::GetAcqBoards() const
{
    static const std::vector<AcqBoard> kBoards = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
    return kBoards;
}
