// The requests an acquisition object (core/acq/geo_acq.h) sends to its station: the method's
// parameter block (set and get), the starts (method acquisition, test, self-check, ground resistance,
// self potential) and the reads that poll results: common results, spectra, raw time series and the
// self-check function status. Each holds a share of the object it serves and of its station for as
// long as the command lives (the object keeps its recurring commands weakly), builds its request
// from that object on the job's send thread and stores its reply into it on "Cmd_Recv"; both run
// with the command's lock held (and the job's on the reply path). Lock order inside them: acquisition lock, then the station information
// lock; the spectrum array's lock is taken alone.
#ifndef VEXA_CORE_ACQ_CMD_TX_ACQ_H
#define VEXA_CORE_ACQ_CMD_TX_ACQ_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/cmd_tx.h"

class CDev;
class CGeoAcq;

// Parameter tags of the requests and replies.
enum : uint8_t {
    // Start of a ground-resistance measurement (60).
    ACQ_GR_TAG_WORD_A = 0,
    ACQ_GR_TAG_VALUE_B = 1,
    ACQ_GR_TAG_WORD_C = 2,
    ACQ_GR_TAG_FLAG_D = 3,
    ACQ_GR_TAG_MODE = 4,
    ACQ_GR_TAG_CH_SEL = 5,
    // Start of a self-potential measurement (61).
    ACQ_SP_TAG_START_TIME = 0,
    ACQ_SP_TAG_WORD_E = 1,
    ACQ_SP_TAG_WORD_F = 2,
    ACQ_SP_TAG_FLAG_G = 3,
    // Start of a test acquisition (55).
    ACQ_TEST_TAG_BASE_RATE = 0,
    ACQ_TEST_TAG_NOTCH = 1,
    ACQ_TEST_TAG_TIMED = 2,
    ACQ_TEST_TAG_START_TIME = 3,
    ACQ_TEST_TAG_END_TIME = 4,
    ACQ_TEST_TAG_SAVE = 5,
    ACQ_TEST_TAG_FILE_NAME = 6,
    ACQ_TEST_TAG_CAL_FREQ = 7,
    ACQ_TEST_TAG_CH_NUM = 8,
    ACQ_TEST_TAG_STAGE_NUM = 9,
    ACQ_TEST_TAG_INPUT = 10,
    ACQ_TEST_TAG_ATT = 11,
    ACQ_TEST_TAG_GAIN = 12,
    ACQ_TEST_TAG_SAMPLE_RATE = 13,
    ACQ_TEST_TAG_SAVE_LIST_PRESENT = 14,
    ACQ_TEST_TAG_SAVE_LIST = 15,
    // Start of a self-check (57).
    ACQ_SC_TAG_MODE = 0,
    ACQ_SC_TAG_CAL_FREQ = 1,
    ACQ_SC_TAG_CAL_CHECK = 2,
    ACQ_SC_TAG_GAIN_CHECK = 3,
    ACQ_SC_TAG_ATT_NUM = 4,
    ACQ_SC_TAG_ATT_LIST = 5,
    ACQ_SC_TAG_EXT_FREQ = 6,
    ACQ_SC_TAG_EXT_AMP = 7,
    ACQ_SC_TAG_ATT_CHECK = 8,
    ACQ_SC_TAG_THD_CHECK = 9,
    ACQ_SC_TAG_CROSSTALK_CHECK = 10,
    ACQ_SC_TAG_CROSSTALK_CH = 11,
    ACQ_SC_TAG_EXT_RES = 12,
    ACQ_SC_TAG_NOISE_CHECK = 13,
    // Get common results (58): the request's three missing masks, the reply's masks and values.
    ACQ_RET_REQ_SELF_CHECK = 0,
    ACQ_RET_REQ_VOLT = 1,
    ACQ_RET_REQ_GROUND = 2,
    ACQ_RET_TAG_SELF_CHECK_MASK = 0,
    ACQ_RET_TAG_SELF_CHECK = 1,
    ACQ_RET_TAG_VOLT_MASK = 2,
    ACQ_RET_TAG_AC = 3,
    ACQ_RET_TAG_DC = 4,
    ACQ_RET_TAG_GROUND_MASK = 5,
    ACQ_RET_TAG_GROUND = 6,
    // Get spectra (59), request and reply alike.
    ACQ_SPECT_TAG_MASK = 0,
    ACQ_SPECT_TAG_MASK_LEN = 1,
    ACQ_SPECT_TAG_COUNT = 2,
    ACQ_SPECT_TAG_VALUES = 3,
    ACQ_SPECT_TAG_JUDGES = 4,
    // Get raw time series (52): the request's first index and count; the reply's tags.
    ACQ_RAW_REQ_INDEX = 0,
    ACQ_RAW_REQ_COUNT = 1,
    ACQ_RAW_TAG_INDEX = 0,      // u32, absent: all bits set
    ACQ_RAW_TAG_START = 1,      // u32, where the station's stream starts (a reply without samples)
    ACQ_RAW_TAG_COUNT = 2,      // u32, samples per channel
    ACQ_RAW_TAG_WIDTH = 3,      // u8, bytes per sample
    ACQ_RAW_TAG_UNUSED = 4,     // u8, read by nobody
    ACQ_RAW_TAG_SAMPLES = 5,    // bytes, count x channels x width
    ACQ_RAW_TAG_CH_NUM = 6,     // u8
    ACQ_RAW_TAG_TOTAL = 7,      // u32, samples the station holds
};

enum : uint32_t {
    // A request asks for about this many bytes of spectral values.
    ACQ_SPECT_REQ_BYTES = 256,
    // One complex value on the wire: two little-endian doubles, real then imaginary.
    ACQ_SPECT_VALUE_SIZE = 16,
    // Bytes of the value strings of a results reply: six 4-byte values.
    ACQ_RET_VALUES_SIZE = 24,
};

// Base of the family: a request to the station of the acquisition object, with the given code and
// log name (the target name is the station's name, the address its device-address entry).
class CCmdTxAcq : public CCmdTx {
public:
    CCmdTxAcq(int code, const std::shared_ptr<CGeoAcq> &acq, const char *log_name);
    CGeoAcq *GetGeoAcq() const { return m_acq.get(); }

protected:
    CCmdTxAcq(int code, const std::shared_ptr<CGeoAcq> &acq, const std::shared_ptr<CDev> &dev, const char *log_name);

    const std::shared_ptr<CGeoAcq> m_acq;
    // The object's station when the command was made; empty for an object without one.
    const std::shared_ptr<CDev> m_dev;
};

// The method's parameter block (its set code); no reply data.
class CCmdTxAcqSetParam : public CCmdTxAcq {
public:
    CCmdTxAcqSetParam(int code, const std::shared_ptr<CGeoAcq> &acq);
    void DoSetDataToReq(cmd_t *req) override;
};

// Reads the method's parameter block back (its get code); a block the method refuses fails the
// command with the method's result.
class CCmdTxAcqGetParam : public CCmdTxAcq {
public:
    CCmdTxAcqGetParam(int code, const std::shared_ptr<CGeoAcq> &acq);
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
};

// A start: ground resistance (60) and self potential (61) from the common-measurement parameters,
// the method's start code with its parameter block, any other code with nothing of its own.
class CCmdTxAcqStart : public CCmdTxAcq {
public:
    CCmdTxAcqStart(int code, const std::shared_ptr<CGeoAcq> &acq);
    void DoSetDataToReq(cmd_t *req) override;
    // An acknowledged start ends the common runs the station ran before (CGeoAcq::OnStartAcked).
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
};

// The test acquisition (55) from the test record; an object without one has nothing to send (its
// sender queues nothing).
class CCmdTxAcqStartTest : public CCmdTxAcqStart {
public:
    explicit CCmdTxAcqStartTest(const std::shared_ptr<CGeoAcq> &acq);
    void DoSetDataToReq(cmd_t *req) override;
};

// The self-check start (57): the input mode and the fields of that mode only.
class CCmdTxAcqStartSelfCheck : public CCmdTxAcqStart {
public:
    explicit CCmdTxAcqStartSelfCheck(const std::shared_ptr<CGeoAcq> &acq);
    void DoSetDataToReq(cmd_t *req) override;
};

// The common results (58): asks for what the station holds and the centre does not, stores what
// comes back and signals commResUpdated.
class CCmdTxAcqGetRet : public CCmdTxAcq {
public:
    explicit CCmdTxAcqGetRet(const std::shared_ptr<CGeoAcq> &acq);
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

private:
    // What the last request asked for and what the station held then, per mask (ACQ_RET_ASK_*);
    // written with the request, read with its reply (the command's lock held in both).
    uint32_t m_asked[ACQ_RET_ASK_NUM] = {};
    uint32_t m_held[ACQ_RET_ASK_NUM] = {};
    uint64_t m_epoch = 0;   // CGeoAcq::RetEpochNoLock when the request was made
    uint64_t m_report = 0;  // the station's report the request went by
};

// The spectra (59): asks for at most about 256 bytes of the blocks the station holds and the array
// lacks; a reply stores only blocks that were asked for, whole and finite, and signals
// spectUpdated. While blocks are missing it goes back at the head of its job for the next ones.
class CCmdTxAcqGetSpect : public CCmdTxAcq {
public:
    explicit CCmdTxAcqGetSpect(const std::shared_ptr<CGeoAcq> &acq);
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
    // After a reply that stored blocks: whether blocks are still missing. A reply that stored none
    // ends the round; the next poll asks again.
    bool HasMore() override;
    bool IsRequeueAtTail() override { return false; }

private:
    std::vector<uint8_t> m_asked;  // the mask of the request in flight; under the command's lock
    int m_stored = 0;              // blocks the last reply stored
};

// The raw time series (52): the spool's request and reply; always more, queued again at the tail,
// so the stream runs until the station's commands are removed or a reply is refused.
class CCmdTxAcqGetRaw : public CCmdTxAcq {
public:
    explicit CCmdTxAcqGetRaw(const std::shared_ptr<CGeoAcq> &acq);
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
    bool HasMore() override { return true; }
    bool IsRequeueAtTail() override { return true; }
};
// Whether cmd is a raw stream's get-raw command: the monitor's own, which it alone ends. Any thread;
// takes no lock (a job's match may call it under the job's lock).
bool IsRawStreamCmd(const CCmd &cmd);

// The self-check function status (93): three flags into the object.
class CCmdTxSelfCheckGetFunStatus : public CCmdTxAcq {
public:
    explicit CCmdTxSelfCheckGetFunStatus(const std::shared_ptr<CGeoAcq> &acq);
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
};

#endif
