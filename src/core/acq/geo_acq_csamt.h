// The CSAMT method's acquisition object.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H
#define VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "processing/csamt_prm.h"

class CGeoAcqCsamt : public CGeoAcq {
    Q_OBJECT
public:
    explicit CGeoAcqCsamt(CDev *dev);

    // The 10 kHz board with DSP type 0, else the 1 kHz board with DSP type 2.
    const std::vector<AcqBoard> &GetAcqBoards() const override;

    // The measurement block a measurement applied last (CsamtPubInitPrmMeas until then); the method's own
    // parameter block is not held yet: nothing is encoded, a reply is taken without reading it and a
    // measurement reshapes nothing.
    void SetParamMeas(const void *meas) override;
    // A copy of the measurement block, under the lock.
    CsamtPrmMeas GetParamMeas() const;
    void EncodeParam(cmd_t *req) override { (void)req; }
    uint16_t DecodeParam(const cmd_t *resp) override
    {
        (void)resp;
        return 0;
    }
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_CSAMT_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_CSAMT_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_CSAMT_START; }

private:
    CsamtPrmMeas m_param_meas{};  // under the lock
};

#endif
