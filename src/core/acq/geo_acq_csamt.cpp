#include "core/acq/geo_acq_csamt.h"

#include "core/station/board.h"

CGeoAcqCsamt::CGeoAcqCsamt(CDev *dev) : CGeoAcq(dev)
{
}

const std::vector<AcqBoard> &CGeoAcqCsamt::GetAcqBoards() const
{
    static const std::vector<AcqBoard> kBoards = {{BOARD_TYPE_AK5576, 0}, {BOARD_TYPE_AD1282, 2}};
    return kBoards;
}
