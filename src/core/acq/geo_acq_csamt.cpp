#include "core/acq/geo_acq_csamt.h"

#include "core/station/board.h"

CGeoAcqCsamt::CGeoAcqCsamt(CDev *dev) : CGeoAcq(dev)
{
    CsamtPubInitPrmMeas(&m_param_meas);
}

void CGeoAcqCsamt::SetParamMeas(const void *meas)
{
    Lock();
    m_param_meas = *static_cast<const CsamtPrmMeas *>(meas);
    Unlock();
}

CsamtPrmMeas CGeoAcqCsamt::GetParamMeas() const
{
    Lock();
    const CsamtPrmMeas p = m_param_meas;
    Unlock();
    return p;
}

const std::vector<AcqBoard> &CGeoAcqCsamt::GetAcqBoards() const
{
    static const std::vector<AcqBoard> kBoards = {{BOARD_TYPE_AK5576, 0}, {BOARD_TYPE_AD1282, 2}};
    return kBoards;
}
