/*
 * Fills the requests sent to a station for its acquisition and decodes the replies into the shared
 * acquisition object. Each command follows the same path: DoSetDataToReq writes the fields from
 * the object's current state, and DoGetDataFromResp checks the reply and hands what it brought
 * back to that object. The fetches of common results and of spectra also remember what they asked
 * for, and read the reply against that memory, so a request has to be built before its reply is
 * decoded. Raw series fetches set their own pace through a hold time, and spectra fetches say
 * whether another round is worthwhile.
 */
#include "core/acq/cmd_tx_acq.h"

#include <algorithm>
#include <cmath>

#include <QString>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "platform/plat_clock.h"
#include "processing/pub_define.h"
#include "processing/spect_array.h"

namespace {

constexpr uint32_t kResWordSize = 4;

// Reads the values of the set bits 0-5 of mask, in ascending order, from the little-endian words of
// tag into the words at first + bit; a bit without a value keeps its word. Returns the bits that
// got a value.
uint32_t read_res_values(const cmd_t *resp, uint8_t tag, uint32_t mask, uint32_t *words, int first)
{
    // For mask 0b101001 and 8 bytes sent, got is 2: bits 0 and 3 take the two words, the result is
    // 0b001001, and the word of bit 5 keeps its old value.
    uint8_t buf[ACQ_RET_VALUES_SIZE];
    // Integer division drops a trailing partial word, so a cut value is treated as not arrived.
    const uint32_t got = cmd_get_bytes(resp, tag, buf, sizeof buf) / kResWordSize;
    uint32_t arrived = 0;
    uint32_t next = 0;
    for (int j = 0; j < ACQ_RES_VALUE_NUM && next < got; ++j) {
        if (!((mask >> j) & 1))
            continue;
        // The reply packs its values without gaps, so next counts values read while j counts
        // channels; using j for both would misplace every value after the first clear bit.
        words[first + j] = byte_order::get_le32(buf + kResWordSize * next++);
        arrived |= 1u << j;
    }
    return arrived;
}

// The mask word a reply leaves: its mask, less the bits 0-5 whose values did not arrive, so that
// the next poll asks for those again.
uint32_t stored_mask(uint32_t mask, uint32_t arrived)
{
    // Bits from 6 up stand outside value_bits and pass through unchanged. With mask 0x4F and
    // arrived 0x07, the bits to clear are 0x38 and the result is 0x47: bit 3 is lost, bit 6 stays.
    const uint32_t value_bits = (1u << ACQ_RES_VALUE_NUM) - 1;
    return mask & ~(value_bits & ~arrived);
}

}  // namespace

// --- CCmdTxAcq ---------------------------------------------------------------------------------

namespace {

// An object without a station (tests of the object alone) makes requests that reach nobody.
QString target_of(const CDevPtr &dev)
{
    return dev ? QString::fromStdString(dev->m_name) : QString();
}

dev_addr_dev *addr_of(const CDevPtr &dev)
{
    return dev ? dev->GetAddr() : nullptr;
}

}  // namespace

// Takes the station from the acquisition object, so acq must not be null here, while the station
// it gives may be.
CCmdTxAcq::CCmdTxAcq(int code, const std::shared_ptr<CGeoAcq> &acq, const char *log_name)
    : CCmdTxAcq(code, acq, acq->GetDev(), log_name)
{
}

// The base is built before m_dev, which is why its name and address come from the parameter and
// not from the member.
CCmdTxAcq::CCmdTxAcq(int code, const std::shared_ptr<CGeoAcq> &acq, const std::shared_ptr<CDev> &dev,
                     const char *log_name)
    : CCmdTx(target_of(dev), addr_of(dev), code, QString::fromLatin1(log_name)), m_acq(acq), m_dev(dev)
{
}

// --- parameters --------------------------------------------------------------------------------

CCmdTxAcqSetParam::CCmdTxAcqSetParam(int code, const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcq(code, acq, CMD_LOG_SET_PARAM) {}

void CCmdTxAcqSetParam::DoSetDataToReq(cmd_t *req)
{
    m_acq->EncodeParam(req);
    CCmdTx::DoSetDataToReq(req);
}

CCmdTxAcqGetParam::CCmdTxAcqGetParam(int code, const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcq(code, acq, CMD_LOG_GET_PARAM) {}

// The result of the decoding becomes the result of the command, so parameters the object refuses
// make the request fail.
uint16_t CCmdTxAcqGetParam::DoGetDataFromResp(const cmd_t *resp)
{
    return m_acq->DecodeParamChecked(resp);
}

// --- starts ------------------------------------------------------------------------------------

CCmdTxAcqStart::CCmdTxAcqStart(int code, const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcq(code, acq, CMD_LOG_START_ACQ) {}

// The command code picks the fields. A code that matches no branch gets none here, and a derived
// start that needs others writes them before calling this method, as the test start does.
void CCmdTxAcqStart::DoSetDataToReq(cmd_t *req)
{
    const int code = GetCode();
    if (code == CMD_CODE_ACQ_START_GROUND_RES) {
        // A local copy, so that the presence flag of the selection and the bytes it guards come
        // from one reading.
        const AcqCommPrm p = m_acq->GetCommPrm();
        cmd_set_u32(req, ACQ_GR_TAG_WORD_A, p.gr_word_a);
        cmd_set_float(req, ACQ_GR_TAG_VALUE_B, p.gr_value_b);
        cmd_set_u32(req, ACQ_GR_TAG_WORD_C, p.gr_word_c);
        cmd_set_bool(req, ACQ_GR_TAG_FLAG_D, p.gr_flag_d != 0);
        cmd_set_bool(req, ACQ_GR_TAG_MODE, p.gr_mode != 0);
        // A selection withdrawn after the start was queued: the instrument gets none rather than
        // one made up here.
        if (p.ch_sel_present)
            cmd_set_bytes(req, ACQ_GR_TAG_CH_SEL, p.ch_sel, sizeof p.ch_sel);
    } else if (code == CMD_CODE_ACQ_START_SELF_POTENTIAL) {
        const AcqCommPrm p = m_acq->GetCommPrm();
        cmd_set_int(req, ACQ_SP_TAG_START_TIME, p.sp_start_time);
        cmd_set_u32(req, ACQ_SP_TAG_WORD_E, p.sp_word_e);
        cmd_set_u32(req, ACQ_SP_TAG_WORD_F, p.sp_word_f);
        cmd_set_bool(req, ACQ_SP_TAG_FLAG_G, p.sp_flag_g != 0);
    } else if (code == m_acq->GetCmdCodeStart()) {
        m_acq->EncodeParam(req);
    }
    CCmdTx::DoSetDataToReq(req);
}

CCmdTxAcqStartTest::CCmdTxAcqStartTest(const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcqStart(CMD_CODE_ACQ_START_TEST, acq) {}

void CCmdTxAcqStartTest::DoSetDataToReq(cmd_t *req)
{
    // The lock is held for as long as p is read, since p points into the acquisition object rather
    // than to a copy.
    m_acq->Lock();
    const AcqChPrm *p = m_acq->GetTestPrm();
    if (p) {
        // The channel count also sets the length of the per-channel byte arrays below (save list,
        // input, attenuation), so each must hold at least n bytes.
        const uint8_t n = p->ch_num;
        cmd_set_u8(req, ACQ_TEST_TAG_CH_NUM, n);
        cmd_set_u8(req, ACQ_TEST_TAG_STAGE_NUM, p->stage_num);
        cmd_set_u32(req, ACQ_TEST_TAG_BASE_RATE, p->base_rate);
        cmd_set_u32(req, ACQ_TEST_TAG_SAMPLE_RATE, p->sample_rate);
        cmd_set_u8(req, ACQ_TEST_TAG_NOTCH, p->dsp_notch);
        cmd_set_bool(req, ACQ_TEST_TAG_TIMED, p->timed != 0);
        cmd_set_bool(req, ACQ_TEST_TAG_SAVE_LIST_PRESENT, p->extra_present != 0);
        if (p->timed) {
            cmd_set_int(req, ACQ_TEST_TAG_START_TIME, p->start_time);
            cmd_set_int(req, ACQ_TEST_TAG_END_TIME, p->end_time);
        }
        cmd_set_bool(req, ACQ_TEST_TAG_SAVE, p->save != 0);
        if (p->save)
            cmd_set_str(req, ACQ_TEST_TAG_FILE_NAME, p->file_name);
        if (p->extra_present) {
            // The start time goes in once, whichever flag brought it.
            if (!cmd_param_contain(req, ACQ_TEST_TAG_START_TIME))
                cmd_set_int(req, ACQ_TEST_TAG_START_TIME, p->start_time);
            cmd_set_bytes(req, ACQ_TEST_TAG_SAVE_LIST, p->extra, n);
        }
        cmd_set_float(req, ACQ_TEST_TAG_CAL_FREQ, p->cal_freq);
        cmd_set_bytes(req, ACQ_TEST_TAG_INPUT, p->input, n);
        cmd_set_bytes(req, ACQ_TEST_TAG_ATT, p->att, n);
        // One byte per channel and stage: 4 channels with 3 stages send 12 bytes.
        cmd_set_bytes(req, ACQ_TEST_TAG_GAIN, p->gain, uint32_t(n) * p->stage_num);
    }
    m_acq->Unlock();
    CCmdTxAcqStart::DoSetDataToReq(req);
}

// The test and self-check starts inherit this handler, so the code passed on is what tells the
// acquisition object which start was answered. The time goes with it because statuses are placed
// against the moment the start left.
uint16_t CCmdTxAcqStart::DoGetDataFromResp(const cmd_t *resp)
{
    m_acq->OnStartAcked(GetCode(), WrittenMs());
    return CCmdTxAcq::DoGetDataFromResp(resp);
}

CCmdTxAcqStartSelfCheck::CCmdTxAcqStartSelfCheck(const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcqStart(CMD_CODE_ACQ_START_SELF_CHECK, acq) {}

void CCmdTxAcqStartSelfCheck::DoSetDataToReq(cmd_t *req)
{
    m_acq->Lock();
    const SelfCheckPrm *p = m_acq->GetSelfCheckPrm();
    cmd_set_u8(req, ACQ_SC_TAG_MODE, uint8_t(p->input_mode));
    // Only the fields of the chosen input mode are sent; a mode not listed sends the mode byte
    // alone.
    switch (p->input_mode) {
    case SELF_CHECK_SHORTED:
        cmd_set_bool(req, ACQ_SC_TAG_NOISE_CHECK, p->noise_check != 0);
        break;
    case SELF_CHECK_OPEN:
        cmd_set_float(req, ACQ_SC_TAG_CAL_FREQ, p->cal_freq);
        cmd_set_bool(req, ACQ_SC_TAG_CAL_CHECK, p->cal_check != 0);
        cmd_set_bool(req, ACQ_SC_TAG_GAIN_CHECK, p->gain_check != 0);
        cmd_set_u8(req, ACQ_SC_TAG_ATT_NUM, p->att_num);
        // A null list is sent with length 0, so that att_num bytes are not read through a null
        // pointer.
        cmd_set_bytes(req, ACQ_SC_TAG_ATT_LIST, p->att_list, p->att_list ? p->att_num : 0);
        break;
    case SELF_CHECK_EXT_SIGNAL:
        cmd_set_float(req, ACQ_SC_TAG_EXT_FREQ, p->ext_freq);
        cmd_set_float(req, ACQ_SC_TAG_EXT_AMP, p->ext_amp);
        cmd_set_bool(req, ACQ_SC_TAG_ATT_CHECK, p->att_check != 0);
        cmd_set_bool(req, ACQ_SC_TAG_THD_CHECK, p->thd_check != 0);
        cmd_set_bool(req, ACQ_SC_TAG_CROSSTALK_CHECK, p->crosstalk_check != 0);
        cmd_set_u8(req, ACQ_SC_TAG_CROSSTALK_CH, p->crosstalk_ch);
        cmd_set_float(req, ACQ_SC_TAG_EXT_RES, p->ext_res);
        break;
    default:
        break;
    }
    m_acq->Unlock();
}

// --- common results ----------------------------------------------------------------------------

CCmdTxAcqGetRet::CCmdTxAcqGetRet(const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcq(CMD_CODE_ACQ_GET_RET, acq, CMD_LOG_GET_RET) {}

void CCmdTxAcqGetRet::DoSetDataToReq(cmd_t *req)
{
    // Nothing is missing for an object without a station: the request asks for nothing.
    uint64_t reports = 0;
    uint64_t asked_ms = 0;
    // One call gives the status with its report index and asking time, so the three belong
    // together. The same snapshot then decides what to ask and what counts as held when the reply
    // is merged.
    const DevStatus st = m_dev ? m_dev->m_info->GetStatus(&reports, &asked_ms) : DevStatus();
    m_acq->Lock();
    m_acq->RetAskNoLock(st, reports, asked_ms, m_asked);
    // Epoch and report are kept from the moment of asking and returned with the reply, which lets
    // the values be placed by when they were requested rather than by when they came.
    m_epoch = m_acq->RetEpochNoLock();
    m_report = reports;
    m_held[ACQ_RET_ASK_SELF_CHECK] = st.SelfCheckMask();
    m_held[ACQ_RET_ASK_VOLT] = st.VoltageMask();
    m_held[ACQ_RET_ASK_GROUND] = st.GroundResMask();
    cmd_set_s32(req, ACQ_RET_REQ_SELF_CHECK, int32_t(m_asked[ACQ_RET_ASK_SELF_CHECK]));
    cmd_set_s32(req, ACQ_RET_REQ_VOLT, int32_t(m_asked[ACQ_RET_ASK_VOLT]));
    cmd_set_s32(req, ACQ_RET_REQ_GROUND, int32_t(m_asked[ACQ_RET_ASK_GROUND]));
    m_acq->Unlock();
    CCmdTx::DoSetDataToReq(req);
}

uint16_t CCmdTxAcqGetRet::DoGetDataFromResp(const cmd_t *resp)
{
    const uint32_t m1 = uint32_t(cmd_get_s32(resp, ACQ_RET_TAG_SELF_CHECK_MASK, 0));
    const uint32_t m2 = uint32_t(cmd_get_s32(resp, ACQ_RET_TAG_VOLT_MASK, 0));
    const uint32_t m3 = uint32_t(cmd_get_s32(resp, ACQ_RET_TAG_GROUND_MASK, 0));
    m_acq->Lock();
    uint32_t *w = m_acq->GetCommRes()->words;
    uint32_t arrived[ACQ_RET_ASK_NUM] = {};
    // A mask word takes what arrived; the values the request did not ask for, which the station
    // still held, stay (asking for part of a mask must not drop the rest).
    auto store = [&](int ask, int word, uint32_t mask, uint32_t got) {
        // Bits the reply's mask does not name are not counted as arrived.
        arrived[ask] = got & mask;
        // Old bits survive only where the station held them at the request and they were not asked
        // for. With old word 0x0F, held 0x0F, asked 0x03, mask 0x03 and got 0x01, 0x0C stays and
        // 0x01 is added, giving 0x0D: channel 1 arrived short and is open to be asked for again.
        w[word] = (w[word] & m_held[ask] & ~m_asked[ask]) | stored_mask(mask, got);
    };
    // A zero mask leaves the stored word of that kind as it was, and its arrived entry stays 0.
    if (m1 != 0)
        store(ACQ_RET_ASK_SELF_CHECK, ACQ_RES_SELF_CHECK_MASK, m1,
              read_res_values(resp, ACQ_RET_TAG_SELF_CHECK, m1, w, ACQ_RES_SELF_CHECK));
    if (m2 != 0) {
        const uint32_t ac = read_res_values(resp, ACQ_RET_TAG_AC, m2, w, ACQ_RES_AC);
        const uint32_t dc = read_res_values(resp, ACQ_RET_TAG_DC, m2, w, ACQ_RES_DC);
        // Both voltages share one mask, so a channel counts as arrived only when its ac and its dc
        // value came; with one of them missing the pair is asked for again.
        store(ACQ_RET_ASK_VOLT, ACQ_RES_VOLT_MASK, m2, ac & dc);
    }
    if (m3 != 0)
        store(ACQ_RET_ASK_GROUND, ACQ_RES_GROUND_MASK, m3, read_res_values(resp, ACQ_RET_TAG_GROUND, m3, w, ACQ_RES_GROUND));
    m_acq->RetArrivedNoLock(arrived, m_epoch, m_report);
    m_acq->Unlock();
    // Emitted after the unlock, so a slot called directly can take the object's lock itself.
    if (m1 != 0 || m2 != 0 || m3 != 0)
        emit m_acq->commResUpdated(m_acq.get());
    return 0;
}

// --- spectra -----------------------------------------------------------------------------------

CCmdTxAcqGetSpect::CCmdTxAcqGetSpect(const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcq(CMD_CODE_ACQ_GET_SPECT, acq, CMD_LOG_GET_SPECT) {}

void CCmdTxAcqGetSpect::DoSetDataToReq(cmd_t *req)
{
    // Both are reset before anything is asked: after a refused reply m_stored is still 0, which
    // ends the rounds, and an empty m_asked makes any block named in a reply unasked for.
    m_stored = 0;
    m_asked.clear();
    DevBlob blob = m_dev ? m_dev->m_info->GetBlob() : DevBlob();
    CSpectArray &spect = m_acq->GetSpectArray();
    const int items = spect.DoGetItemNumEachBlock();
    // An array reshaped to no values per block since the poll was queued has nothing to ask for.
    const int len = items > 0 ? spect.DoGetBlockMaskLen() : 0;
    int kept = 0;
    if (len > 0) {
        // Blocks one request may ask for, so that the reply stays within the byte limit. With a
        // limit of 64000 bytes, 100 values a block and 16 bytes a value it would be 40. A block
        // larger than the limit still gives 1, or it could not be fetched at all.
        const int per_req = std::max(1, int(ACQ_SPECT_REQ_BYTES / (uint32_t(items) * ACQ_SPECT_VALUE_SIZE)));
        m_asked.assign(size_t(len), 0);
        kept = spect.DoGetMaskOfAmong(false, blob.data, int(blob.len), m_asked.data(), len, per_req);
    }
    // The blob belongs to this method and is freed once the mask is made, whether or not there was
    // anything to ask for.
    DevBlobFree(&blob);
    cmd_set_u32(req, ACQ_SPECT_TAG_MASK_LEN, uint32_t(len));
    if (len > 0)
        cmd_set_bytes(req, ACQ_SPECT_TAG_MASK, m_asked.data(), uint32_t(len));
    cmd_set_u32(req, ACQ_SPECT_TAG_COUNT, uint32_t(kept) * uint32_t(items));
    CCmdTx::DoSetDataToReq(req);
}

uint16_t CCmdTxAcqGetSpect::DoGetDataFromResp(const cmd_t *resp)
{
    const uint32_t size = cmd_get_u32(resp, ACQ_SPECT_TAG_MASK_LEN, 0);
    if (size == 0)
        return 0;
    const uint8_t *mask = nullptr;
    if (cmd_get_bytes_ref(resp, ACQ_SPECT_TAG_MASK, &mask) < size) {
        CLOG_WARN("spect reply refused: mask of %u bytes announced, fewer sent", unsigned(size));
        return ERR_PARAM_ERROR;
    }
    // Only blocks this request asked for: anything else is not this reply's to store, and may lie
    // beyond what the array holds.
    for (uint32_t i = 0; i < size; ++i) {
        // Bytes past the end of the asked mask count as 0, so a longer reply mask passes only if
        // its extra bytes are empty. Asked 0x0C and answered 0x0E leaves 0x02 and is refused;
        // answered 0x04, a part of what was asked, passes.
        const uint8_t asked = i < m_asked.size() ? m_asked[i] : 0;
        if (mask[i] & ~asked) {
            CLOG_WARN("spect reply refused: byte %u of its mask names blocks not asked for", unsigned(i));
            return ERR_PARAM_ERROR;
        }
    }
    CSpectArray &spect = m_acq->GetSpectArray();
    const long long blocks = PubCountBits(mask, int(size), 1);
    const long long need = blocks * spect.DoGetItemNumEachBlock();
    const uint32_t n = cmd_get_u32(resp, ACQ_SPECT_TAG_COUNT, 0);
    const uint8_t *values = nullptr;
    const uint8_t *judges = nullptr;
    const uint32_t values_len = cmd_get_bytes_ref(resp, ACQ_SPECT_TAG_VALUES, &values);
    const uint32_t judges_len = cmd_get_bytes_ref(resp, ACQ_SPECT_TAG_JUDGES, &judges);
    // The count must match the mask exactly, and the bytes must really be there, before n sizes
    // the vector and bounds the reads below. For 3 blocks of 40 values, n must be 120 with at
    // least 120 judges. The 64-bit product keeps a huge n from wrapping to a small length.
    if (n != need || uint64_t(values_len) < uint64_t(n) * ACQ_SPECT_VALUE_SIZE || judges_len < n) {
        CLOG_WARN("spect reply refused: %u values (%u value bytes, %u judges) for %lld blocks of %lld",
                  unsigned(n), unsigned(values_len), unsigned(judges_len), blocks, blocks ? need / blocks : 0);
        return ERR_PARAM_ERROR;
    }
    if (n == 0)
        return 0;
    // All values are decoded and checked before the array is touched, so one bad value refuses the
    // whole reply and leaves no part of it stored.
    std::vector<complex_t> cpx(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *v = values + size_t(i) * ACQ_SPECT_VALUE_SIZE;
        cpx[i].re = byte_order::bits_double(byte_order::get_le64(v));
        cpx[i].im = byte_order::bits_double(byte_order::get_le64(v + 8));
        // A value that is not a number would reach the statistics of the processing as one.
        if (!std::isfinite(cpx[i].re) || !std::isfinite(cpx[i].im)) {
            CLOG_WARN("spect reply refused: value %u is not finite", unsigned(i));
            return ERR_PARAM_ERROR;
        }
    }
    const int stored = spect.DoSetSpectOfMask(cpx.data(), judges, n, mask, int(size));
    if (stored < 0)
        return ERR_PARAM_ERROR;
    m_stored = stored;
    emit m_acq->spectUpdated(m_acq.get());
    return 0;
}

bool CCmdTxAcqGetSpect::HasMore()
{
    // Another round needs progress in the last one: a station that answers with no blocks would
    // otherwise be asked for the same missing ones without end.
    return m_stored > 0 && m_acq->HasMissingSpect();
}

// --- raw time series ---------------------------------------------------------------------------

CCmdTxAcqGetRaw::CCmdTxAcqGetRaw(const std::shared_ptr<CGeoAcq> &acq) : CCmdTxAcq(CMD_CODE_ACQ_GET_RAW, acq, CMD_LOG_GET_TS) {}

void CCmdTxAcqGetRaw::DoSetDataToReq(cmd_t *req)
{
    m_acq->PutRawReq(req);
    CCmdTx::DoSetDataToReq(req);
}

uint16_t CCmdTxAcqGetRaw::DoGetDataFromResp(const cmd_t *resp)
{
    const uint16_t e = m_acq->GetDataRawFromCmd(resp);
    // Caught up, the next request waits in the queue for the station to gather a request's worth.
    const uint32_t pause = e == 0 ? m_acq->GetRawPauseMs() : 0;
    // Set after every reply, so a hold from an earlier one does not linger: an error or a zero
    // pause clears it. At clock 10000 with a pause of 500, the next request waits until 10500.
    SetHoldUntil(pause > 0 ? plat_mono_ms() + pause : 0);
    return e;
}

bool IsRawStreamCmd(const CCmd &cmd)
{
    // The pointer form of the cast gives null for another kind of command instead of throwing.
    return dynamic_cast<const CCmdTxAcqGetRaw *>(&cmd) != nullptr;
}

// --- self-check function status ----------------------------------------------------------------

CCmdTxSelfCheckGetFunStatus::CCmdTxSelfCheckGetFunStatus(const std::shared_ptr<CGeoAcq> &acq)
    : CCmdTxAcq(CMD_CODE_SELF_CHECK_GET_FUN, acq, CMD_LOG_GET_SELFCHECK)
{
}

uint16_t CCmdTxSelfCheckGetFunStatus::DoGetDataFromResp(const cmd_t *resp)
{
    return m_acq->GetSelfCheckFunStatus(resp);
}
