// The SIP method's acquisition object (array SIP and single-station SIP alike).
#ifndef VEXA_CORE_ACQ_GEO_ACQ_SIP_H
#define VEXA_CORE_ACQ_GEO_ACQ_SIP_H

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "processing/sip_prm.h"

class CGeoAcqSip : public CGeoAcq {
    Q_OBJECT
public:
    explicit CGeoAcqSip(CDev *dev);

    // The 1 kHz board with DSP type 2, else the 10 kHz board with DSP type 1.
    const std::vector<AcqBoard> &GetAcqBoards() const override;

    // The measurement block a measurement applied last (SipPubInitPrmMeas until then); the method's own
    // parameter block is not held yet: nothing is encoded, a reply is taken without reading it and a
    // measurement reshapes nothing.
    void SetParamMeas(const void *meas) override;
    // A copy of the measurement block, under the lock.
    SipPrmMeas GetParamMeas() const;
    void EncodeParam(cmd_t *req) override { (void)req; }
    uint16_t DecodeParam(const cmd_t *resp) override
    {
        (void)resp;
        return 0;
    }
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_SIP_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_SIP_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_SIP_START; }

private:
    SipPrmMeas m_param_meas{};  // under the lock
};

#endif
