// An acquisition object for tests that stands in for the methods: its parameter block is the SIP
// measurement record (set 91, get 90, start 92), carried by the SIP codec, and a measurement shapes
// its spectrum array as the SIP method does (6 channels, 1 frequency, the block's harmonics, 2
// stack blocks, the channel mask of the object, method 2). Runs on the 1 kHz board (DSP type 2),
// else the 10 kHz one (DSP type 1). Header-only.
//
//   auto acq = std::make_shared<core_test::GeoAcqTest>(dev.get());
//   acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
//   SipPrmMeas m;  SipPubInitPrmMeas(&m);  m.harm_num = 3;  acq->SetParamMeas(&m);
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/acq/meas_part.h"
#include "core/meas/geo_meas.h"
#include "core/cmd_catalog.h"
#include "core/station/board.h"
#include "foundation/byte_order.h"
#include "link/sip_prm_codec.h"
#include "processing/sip_prm.h"

namespace core_test {

class GeoAcqTest : public CGeoAcq {
public:
    static constexpr int kGeoType = 2;  // SIP
    static constexpr int kFreqNum = 1;
    static constexpr int kCalNum = 2;

    explicit GeoAcqTest(CDev *dev) : CGeoAcq(dev) { SipPubInitPrmMeas(&m_prm); }

    // As a method's page resets its test record.
    using CGeoAcq::InitTestPrm;

    // The channels a measurement shapes the array with (bit ch: channel ch carries values).
    std::atomic<int> ch_mask{0x3F};
    // The station's stream rate in Hz when set; the board's otherwise.
    std::atomic<uint32_t> raw_rate{0};
    uint32_t GetRawRateNoLock() const override
    {
        const uint32_t r = raw_rate.load();
        return r != 0 ? r : CGeoAcq::GetRawRateNoLock();
    }

    const std::vector<AcqBoard> &GetAcqBoards() const override
    {
        static const std::vector<AcqBoard> boards = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
        return boards;
    }
    void SetParamMeas(const void *meas) override
    {
        const SipPrmMeas *m = static_cast<const SipPrmMeas *>(meas);
        GetSpectArray().DoInit(MAX_CH_NUM, kFreqNum, m->harm_num, kCalNum, ch_mask.load(), kGeoType);
    }
    void EncodeParam(cmd_t *req) override
    {
        Lock();
        sip_prm_to_cmd(req, &m_prm);
        Unlock();
    }
    uint16_t DecodeParam(const cmd_t *resp) override
    {
        Lock();
        const int r = sip_prm_from_cmd(resp, &m_prm);
        Unlock();
        return uint16_t(r);
    }
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_SIP_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_SIP_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_SIP_START; }

    // The parameter block, under the object's lock.
    SipPrmMeas GetPrm() const
    {
        Lock();
        const SipPrmMeas p = m_prm;
        Unlock();
        return p;
    }
    void SetPrm(const SipPrmMeas &p)
    {
        Lock();
        m_prm = p;
        Unlock();
    }

    // Channel record idx, as a method fills them from its blocks.
    void SetChRecord(int idx, const AcqChInfo &info) { SetChInfo(idx, info); }

private:
    SipPrmMeas m_prm;  // under the object's lock
};

// A channel record as a method fills it.
inline AcqChInfo ch_record(const std::string &name, int ch, int type, int site, float m, float n)
{
    AcqChInfo info;
    info.name = name;
    info.ch_idx = ch;
    info.ch_type = type;
    info.site_no = site;
    info.m_pos = m;
    info.n_pos = n;
    return info;
}

// One word of the common results (a float as its bits), written under the object's lock as a reply
// would.
inline void set_res_word(CGeoAcq &acq, int word, uint32_t value)
{
    acq.Lock();
    acq.GetCommRes()->words[word] = value;
    acq.Unlock();
}
inline void set_res_value(CGeoAcq &acq, int word, float value)
{
    set_res_word(acq, word, byte_order::float_bits(value));
}

// What the object holds of both kinds of common results becomes meas's own, as if its own ground-
// resistance and self-potential runs had measured them there.
inline void own_comm_res(const CGeoMeas &meas, CGeoAcq &acq)
{
    acq.Lock();
    const AcqCommRes held = *acq.GetCommRes();
    acq.Unlock();
    const std::shared_ptr<MeasPart> part = meas.PartOf(acq);
    std::lock_guard<std::mutex> hold(part->lock);
    part->started[ACQ_COMM_GROUND] = part->started[ACQ_COMM_VOLT] = true;
    part->comm = held;
}

}  // namespace core_test
