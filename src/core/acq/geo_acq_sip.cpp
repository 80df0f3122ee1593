#include "core/acq/geo_acq_sip.h"

#include "core/station/board.h"

CGeoAcqSip::CGeoAcqSip(CDev *dev) : CGeoAcq(dev)
{
}

const std::vector<AcqBoard> &CGeoAcqSip::GetAcqBoards() const
{
    static const std::vector<AcqBoard> kBoards = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
    return kBoards;
}
