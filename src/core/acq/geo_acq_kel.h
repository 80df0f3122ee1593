// The KEL method's acquisition object, in one of its two modes: AMT (method slot 0) or MT (slot 1).
// The mode's sample-rate setting (the time block's MTSR byte: 0 for the AMT rates) decides which
// board it runs on.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_KEL_H
#define VEXA_CORE_ACQ_GEO_ACQ_KEL_H

#include <atomic>

#include "core/acq/geo_acq.h"

class CGeoAcqKel : public CGeoAcq {
    Q_OBJECT
public:
    CGeoAcqKel(CDev *dev, bool is_amt);

    // MTSR 0 (AMT rates): the 10 kHz board only; otherwise the 1 kHz board before the 10 kHz one.
    const std::vector<AcqBoard> &GetAcqBoards() const override;

    bool IsAmt() const { return m_is_amt; }
    bool IsAmtRate() const { return m_mtsr.load() == 0; }

private:
    const bool m_is_amt;
    std::atomic<uint8_t> m_mtsr;  // the time block's MTSR
};

#endif
