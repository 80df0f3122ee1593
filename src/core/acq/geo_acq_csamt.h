// The CSAMT method's acquisition object.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H
#define VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"

class CGeoAcqCsamt : public CGeoAcq {
    Q_OBJECT
public:
    explicit CGeoAcqCsamt(CDev *dev);

    // The 10 kHz board with DSP type 0, else the 1 kHz board with DSP type 2.
    const std::vector<AcqBoard> &GetAcqBoards() const override;

    // The method's parameter block and its measurement block are not held yet: nothing is encoded,
    // a reply is taken without reading it and a measurement reshapes nothing.
    void SetParamMeas(const void *meas) override { (void)meas; }
    void EncodeParam(cmd_t *req) override { (void)req; }
    uint16_t DecodeParam(const cmd_t *resp) override
    {
        (void)resp;
        return 0;
    }
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_CSAMT_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_CSAMT_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_CSAMT_START; }
};

#endif
