/*
 * Builds the KEL start and info requests from the acquisition object's current parameters and
 * writes what a reply brings back into that object. The time-series start carries state from
 * request to reply.
 */
#include "core/acq/cmd_tx_kel.h"

#include <cstring>

#include "core/acq/geo_acq_kel.h"
#include "core/cmd_catalog.h"
#include "link/tlv.h"
#include "processing/kel_param.h"

CCmdTxAcqStartKelTs::CCmdTxAcqStartKelTs(const std::shared_ptr<CGeoAcqKel> &acq)
    : CCmdTxAcqStart(CMD_CODE_KEL_START_TS, acq), m_kel(acq)
{
}

void CCmdTxAcqStartKelTs::DoSetDataToReq(cmd_t *req)
{
    const KelSurveyBlock survey = m_kel->GetSurveyBlock();
    // A name that fills FILE has no terminating zero, so the length stops at the array's size.
    m_file.assign(survey.FILE, strnlen(survey.FILE, sizeof survey.FILE));
    // The instrument takes the block and nothing else: the typed maps stay out.
    m_acq->EncodeParam(req);
}

uint16_t CCmdTxAcqStartKelTs::DoGetDataFromResp(const cmd_t *resp)
{
    (void)resp;
    // Uses the name saved at build time, since the object's block may have changed while the
    // request was out.
    m_kel->SetLastFileName(m_file);
    return 0;
}

CCmdTxAcqStartKelCalCoil::CCmdTxAcqStartKelCalCoil(const std::shared_ptr<CGeoAcqKel> &acq)
    : CCmdTxAcqStart(CMD_CODE_KEL_START_CAL_COIL, acq), m_kel(acq)
{
}

void CCmdTxAcqStartKelCalCoil::DoSetDataToReq(cmd_t *req)
{
    const KelCoilCalBlock cal = m_kel->GetCoilCalBlock();
    uint8_t body[KEL_COIL_CAL_BLOCK_SIZE];
    KelCoilCalEncode(&cal, body);
    cmd_set_bytes(req, KEL_TAG_COIL_CAL_BLOCK, body, sizeof body);
    cmd_set_u32(req, KEL_TAG_CAL_CYCLES, static_cast<uint32_t>(m_kel->GetCoilCalCycles()));
}

CCmdTxKelGetInfo::CCmdTxKelGetInfo(const std::shared_ptr<CGeoAcqKel> &acq)
    : CCmdTxAcq(CMD_CODE_KEL_GET_INFO, acq, CMD_LOG_GET_KEL_INFO), m_kel(acq)
{
}

uint16_t CCmdTxKelGetInfo::DoGetDataFromResp(const cmd_t *resp)
{
    // Any nonzero byte, 2 as well as 1, sets the flag; a reply without the tag clears it.
    m_kel->SetCalibrated(cmd_get_u8(resp, KEL_TAG_CALIBRATED, 0) != 0);
    return 0;
}
