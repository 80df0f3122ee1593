// The SIP method's acquisition object (array SIP and single-station SIP alike).
#ifndef VEXA_CORE_ACQ_GEO_ACQ_SIP_H
#define VEXA_CORE_ACQ_GEO_ACQ_SIP_H

#include "core/acq/geo_acq.h"

class CGeoAcqSip : public CGeoAcq {
    Q_OBJECT
public:
    explicit CGeoAcqSip(CDev *dev);

    // The 1 kHz board with DSP type 2, else the 10 kHz board with DSP type 1.
    const std::vector<AcqBoard> &GetAcqBoards() const override;
};

#endif
