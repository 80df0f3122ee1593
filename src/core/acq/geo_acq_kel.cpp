#include "core/acq/geo_acq_kel.h"

#include "core/station/board.h"

namespace {

// MTSR of the mode's default time block until the KEL parameter block holds it.
constexpr uint8_t kMtsrAmt = 0;
constexpr uint8_t kMtsrMt = 1;

} // namespace

CGeoAcqKel::CGeoAcqKel(CDev *dev, bool is_amt) : CGeoAcq(dev), m_is_amt(is_amt), m_mtsr(is_amt ? kMtsrAmt : kMtsrMt)
{
}

const std::vector<AcqBoard> &CGeoAcqKel::GetAcqBoards() const
{
    static const std::vector<AcqBoard> kMt = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
    static const std::vector<AcqBoard> kAmt = {{BOARD_TYPE_AK5576, 0}};
    return IsAmtRate() ? kAmt : kMt;
}
