// The KEL method's own requests (core/acq/geo_acq_kel.h sends them): the time-series start with
// nothing but the KEL parameter block, the coil calibration start and the KEL info read. Like every
// acquisition request each holds a share of the object it serves and of its station while it lives.
// The box calibration start (67) is a plain CCmdTxAcqStart with its cycles in the i32 map.
#ifndef VEXA_CORE_ACQ_CMD_TX_KEL_H
#define VEXA_CORE_ACQ_CMD_TX_KEL_H

#include <memory>
#include <string>

#include "core/acq/cmd_tx_acq.h"

class CGeoAcqKel;

// 66: the KEL parameter TLVs of EncodeParam only (the typed maps are not added).
class CCmdTxAcqStartKelTs : public CCmdTxAcqStart {
public:
    explicit CCmdTxAcqStartKelTs(const std::shared_ptr<CGeoAcqKel> &acq);
    void DoSetDataToReq(cmd_t *req) override;
    // Accepted: the file name sent becomes the one the station last recorded under.
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

private:
    const std::shared_ptr<CGeoAcqKel> m_kel;
    // The FILE of the request built last; under the command's lock.
    std::string m_file;
};

// 68: TLV 0 the 31-byte coil calibration block, TLV 1 the cycles (u32), copied from the object when
// the request is built.
class CCmdTxAcqStartKelCalCoil : public CCmdTxAcqStart {
public:
    explicit CCmdTxAcqStartKelCalCoil(const std::shared_ptr<CGeoAcqKel> &acq);
    void DoSetDataToReq(cmd_t *req) override;

private:
    const std::shared_ptr<CGeoAcqKel> m_kel;
};

// 72: the reply's TLV 0 (one byte, 0 when absent) becomes the object's calibrated flag.
class CCmdTxKelGetInfo : public CCmdTxAcq {
public:
    explicit CCmdTxKelGetInfo(const std::shared_ptr<CGeoAcqKel> &acq);
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

private:
    const std::shared_ptr<CGeoAcqKel> m_kel;
};

#endif
