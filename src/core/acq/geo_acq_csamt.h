// The CSAMT method's acquisition object.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H
#define VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H

#include "core/acq/geo_acq.h"

class CGeoAcqCsamt : public CGeoAcq {
    Q_OBJECT
public:
    explicit CGeoAcqCsamt(CDev *dev);

    // The 10 kHz board with DSP type 0, else the 1 kHz board with DSP type 2.
    const std::vector<AcqBoard> &GetAcqBoards() const override;
};

#endif
