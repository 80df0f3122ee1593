// The KEL method's acquisition object, in one of its two modes: AMT (method slot 0) or MT (slot 1).
// The mode's sample-rate setting (the time block's MTSR byte: 0 for the AMT rates) decides which
// board it runs on.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_KEL_H
#define VEXA_CORE_ACQ_GEO_ACQ_KEL_H

#include <atomic>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"

class CGeoAcqKel : public CGeoAcq {
    Q_OBJECT
public:
    CGeoAcqKel(CDev *dev, bool is_amt);

    // MTSR 0 (AMT rates): the 10 kHz board only; otherwise the 1 kHz board before the 10 kHz one.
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
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_KEL_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_KEL_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_KEL_START_TS; }

    bool IsAmt() const { return m_is_amt; }
    bool IsAmtRate() const { return m_mtsr.load() == 0; }

private:
    const bool m_is_amt;
    std::atomic<uint8_t> m_mtsr;  // the time block's MTSR
};

#endif
