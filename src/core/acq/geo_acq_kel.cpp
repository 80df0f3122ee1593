/*
 * Keeps one station's KEL acquisition parameters, exchanges them with the instrument as tagged
 * commands, and sends the starts for acquisition and calibration. The values begin as table
 * defaults, are edited block by block through the setters, go out through EncodeParam and are
 * replaced as a whole by DecodeParam when a reply passes its checks. The acquisition lock guards
 * the blocks, the last file name and the refused reply, while flags, minutes and cycle counts are
 * loaded and stored individually. m_mtsr repeats the time block's MTSR and is stored wherever that
 * block is, so the two must change together. The senders share ownership of this object with the
 * commands they build, so it has to be owned by a shared_ptr before they are used.
 */
#include "core/acq/geo_acq_kel.h"

#include <cstring>
#include <string>

#include "core/acq/cmd_tx_kel.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/station/config_dev.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/tlv.h"
#include "processing/tbl_file.h"

namespace {

// Starting cycle counts for the two calibrations. They are fixed here, not read from the table,
// and LoadDefaultParam puts them in place.
constexpr int32_t kBoxCalCycles = 6;
constexpr int32_t kCoilCalCycles = 10;
// The instrument's duration of an automatic MT acquisition when its reply names none.
constexpr float kAumtMinutesAbsent = 30.0f;

// The blocks are compared field by field: padding bytes carry nothing and may differ.
bool same(const KelSurveyBlock &a, const KelSurveyBlock &b)
{
    // Text is compared over the full field width, so two names that read the same but differ in
    // the bytes after the NUL count as different. The two lengths are compared by their bits: a
    // NaN equals an identical NaN, while 0.0 and -0.0 differ.
    return memcmp(a.SRVY, b.SRVY, KEL_STR_SIZE) == 0 && memcmp(a.SITE, b.SITE, KEL_STR_SIZE) == 0 &&
           memcmp(a.FILE, b.FILE, KEL_STR_SIZE) == 0 && a.coil_id == b.coil_id &&
           memcmp(a.HXSN, b.HXSN, KEL_STR_SIZE) == 0 && memcmp(a.HYSN, b.HYSN, KEL_STR_SIZE) == 0 &&
           memcmp(a.HZSN, b.HZSN, KEL_STR_SIZE) == 0 && memcmp(&a.EXLN, &b.EXLN, sizeof a.EXLN) == 0 &&
           memcmp(&a.EYLN, &b.EYLN, sizeof a.EYLN) == 0;
}

bool same(const KelGainBlock &a, const KelGainBlock &b)
{
    // reserved_value is compared by its bits, so a NaN in it does not make an unchanged block look
    // new each time.
    return a.EGN == b.EGN && a.HGN == b.HGN && a.HATT == b.HATT && a.LFRQ == b.LFRQ && a.sample_rate == b.sample_rate &&
           memcmp(&a.reserved_value, &b.reserved_value, sizeof a.reserved_value) == 0 &&
           memcmp(a.reserved_bytes, b.reserved_bytes, KEL_CH_NUM) == 0 && memcmp(a.gain1, b.gain1, KEL_CH_NUM) == 0 &&
           memcmp(a.gain2, b.gain2, KEL_CH_NUM) == 0 && memcmp(a.att, b.att, KEL_CH_NUM) == 0;
}

bool same(const KelTimeBlock &a, const KelTimeBlock &b)
{
    return a.MTSR == b.MTSR && a.STIM == b.STIM && a.ETIM == b.ETIM && a.smp_high == b.smp_high &&
           a.smp_mid == b.smp_mid && a.HSMP == b.HSMP;
}

bool same(const KelFilterBlock &a, const KelFilterBlock &b)
{
    // The three angles are compared by their bits, like the lengths of the survey block.
    return a.LPFR == b.LPFR && a.NREF == b.NREF && a.TCHN == b.TCHN && memcmp(&a.EAZM, &b.EAZM, sizeof a.EAZM) == 0 &&
           memcmp(&a.HAZM, &b.HAZM, sizeof a.HAZM) == 0 && memcmp(&a.DECL, &b.DECL, sizeof a.DECL) == 0;
}

// A text field into a request: a field the GUI filled to the brim still goes out with its NUL
// within the field.
void put_text(cmd_t *req, uint8_t tag, const char (&field)[KEL_STR_SIZE])
{
    // Works on a copy because the block is const and must keep its last byte. If the field holds
    // KEL_STR_SIZE characters and no NUL, the last one is dropped from the request only.
    char text[KEL_STR_SIZE];
    memcpy(text, field, KEL_STR_SIZE);
    text[KEL_STR_SIZE - 1] = '\0';
    cmd_set_str(req, tag, text);
}

// A text field of the block from a reply: at most 8 characters and the NUL; absent keeps it.
void get_text(const cmd_t *resp, uint8_t tag, char (&field)[KEL_STR_SIZE])
{
    cmd_get_str_copy(resp, tag, field, KEL_STR_SIZE);
}

// A byte array of the block from a reply: only a value of exactly its length replaces it, so a
// short value never leaves half of the old one behind.
void get_bytes(const cmd_t *resp, uint8_t tag, uint8_t (&field)[KEL_CH_NUM])
{
    // The array reference in the signature fixes the destination at KEL_CH_NUM bytes, so the
    // length test also bounds the copy.
    const uint8_t *p = nullptr;
    if (cmd_get_bytes_ref(resp, tag, &p) == KEL_CH_NUM)
        memcpy(field, p, KEL_CH_NUM);
}

} // namespace

CGeoAcqKel::CGeoAcqKel(CDev *dev, bool is_amt) : CGeoAcq(dev), m_is_amt(is_amt)
{
    // Needs m_is_amt, which the initializer list has set by now, to choose the defaults.
    LoadDefaultParam();
}

void CGeoAcqKel::LoadDefaultParam()
{
    CTblFile tbl;
    tbl.Init(m_is_amt);
    bool auth = false;
    bool aumt = false;
    float minutes = 0.0f;
    Lock();
    // These three belong to no block, so they are read into locals and stored one by one below.
    tbl.ReadAuthGroup(&auth, &aumt, &minutes);
    tbl.ReadSurveyGroup(&m_survey);
    tbl.ReadTimeGroup(&m_time_block);
    tbl.ReadGainGroup(&m_gain);
    tbl.ReadFilterGroup(&m_filter);
    // Derived from the survey block, so it must follow ReadSurveyGroup. Later changes of the
    // survey block do not reach it; only SetCoilCalBlock does.
    KelCoilCalFromSurvey(&m_coil_cal, &m_survey);
    m_mtsr.store(m_time_block.MTSR);
    m_auth.store(auth);
    m_aumt.store(aumt);
    m_time.store(minutes);
    m_box_cal_cycles.store(kBoxCalCycles);
    m_coil_cal_cycles.store(kCoilCalCycles);
    Unlock();
}

const std::vector<AcqBoard> &CGeoAcqKel::GetAcqBoards() const
{
    // Each entry pairs a board with its DSP type, in order of preference. The lists are static
    // because the caller gets a reference, which must outlive the call.
    static const std::vector<AcqBoard> kMt = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
    static const std::vector<AcqBoard> kAmt = {{BOARD_TYPE_AK5576, 0}};
    return IsAmtRate() ? kAmt : kMt;
}

void CGeoAcqKel::EncodeParam(cmd_t *req)
{
    // Held until the last tag is written, so no setter or reply can change a block halfway and the
    // request carries blocks that belong together.
    Lock();
    cmd_set_bool(req, KEL_TAG_AUTH, m_auth.load());
    cmd_set_bool(req, KEL_TAG_AUMT, m_aumt.load());
    cmd_set_float(req, KEL_TAG_TIME, m_time.load());

    const KelSurveyBlock &s = m_survey;
    put_text(req, KEL_TAG_SRVY, s.SRVY);
    put_text(req, KEL_TAG_SITE, s.SITE);
    put_text(req, KEL_TAG_FILE, s.FILE);
    // The cast keeps the bit pattern: a coil_id of 200 goes out as -56, the same byte, and
    // DecodeParam reads it back unsigned as 200.
    cmd_set_s8(req, KEL_TAG_COIL_ID, static_cast<int8_t>(s.coil_id));
    put_text(req, KEL_TAG_HXSN, s.HXSN);
    put_text(req, KEL_TAG_HYSN, s.HYSN);
    put_text(req, KEL_TAG_HZSN, s.HZSN);
    cmd_set_float(req, KEL_TAG_EXLN, s.EXLN);
    cmd_set_float(req, KEL_TAG_EYLN, s.EYLN);

    const KelTimeBlock &t = m_time_block;
    cmd_set_u8(req, KEL_TAG_MTSR, t.MTSR);
    cmd_set_s32(req, KEL_TAG_STIM, t.STIM);
    cmd_set_s32(req, KEL_TAG_ETIM, t.ETIM);
    cmd_set_u8(req, KEL_TAG_SMP_HIGH, t.smp_high);
    cmd_set_u8(req, KEL_TAG_SMP_MID, t.smp_mid);
    cmd_set_u16(req, KEL_TAG_HSMP, t.HSMP);

    const KelGainBlock &g = m_gain;
    cmd_set_u8(req, KEL_TAG_EGN, g.EGN);
    cmd_set_u8(req, KEL_TAG_HGN, g.HGN);
    cmd_set_u8(req, KEL_TAG_HATT, g.HATT);
    cmd_set_u8(req, KEL_TAG_LFRQ, g.LFRQ);
    cmd_set_u32(req, KEL_TAG_SAMPLE_RATE, g.sample_rate);
    cmd_set_double(req, KEL_TAG_RESERVED_VALUE, g.reserved_value);
    // The byte arrays go out at exactly KEL_CH_NUM bytes, the one length get_bytes accepts on the
    // way back.
    cmd_set_bytes(req, KEL_TAG_RESERVED_BYTES, g.reserved_bytes, KEL_CH_NUM);
    cmd_set_bytes(req, KEL_TAG_GAIN1, g.gain1, KEL_CH_NUM);
    cmd_set_bytes(req, KEL_TAG_GAIN2, g.gain2, KEL_CH_NUM);
    cmd_set_bytes(req, KEL_TAG_ATT, g.att, KEL_CH_NUM);

    const KelFilterBlock &f = m_filter;
    cmd_set_u8(req, KEL_TAG_LPFR, f.LPFR);
    cmd_set_u8(req, KEL_TAG_NREF, f.NREF);
    cmd_set_u8(req, KEL_TAG_TCHN, f.TCHN);
    cmd_set_float(req, KEL_TAG_EAZM, f.EAZM);
    cmd_set_float(req, KEL_TAG_HAZM, f.HAZM);
    cmd_set_float(req, KEL_TAG_DECL, f.DECL);
    Unlock();
}

uint16_t CGeoAcqKel::DecodeParam(const cmd_t *resp)
{
    // Decoded over copies, under the lock throughout so that no write of the page falls between
    // the copies and the store: a reply is taken whole or not at all.
    Lock();
    // The copies start from the blocks held, and each getter below takes the present value as its
    // default, so a tag the reply leaves out keeps what the station had.
    KelParam p = {};
    p.survey = m_survey;
    p.time = m_time_block;
    p.gain = m_gain;
    p.filter = m_filter;
    // Unlike the block fields, these three do not fall back on the held values: a reply without
    // them clears both flags and sets 30 minutes.
    p.AUTH = cmd_get_bool(resp, KEL_TAG_AUTH, false) ? 1 : 0;
    p.AUMT = cmd_get_bool(resp, KEL_TAG_AUMT, false) ? 1 : 0;
    p.TIME = cmd_get_float(resp, KEL_TAG_TIME, kAumtMinutesAbsent);

    KelSurveyBlock &s = p.survey;
    get_text(resp, KEL_TAG_SRVY, s.SRVY);
    get_text(resp, KEL_TAG_SITE, s.SITE);
    get_text(resp, KEL_TAG_FILE, s.FILE);
    // One byte on the wire, kept as its unsigned value.
    s.coil_id = cmd_get_u8(resp, KEL_TAG_COIL_ID, static_cast<uint8_t>(s.coil_id));
    get_text(resp, KEL_TAG_HXSN, s.HXSN);
    get_text(resp, KEL_TAG_HYSN, s.HYSN);
    get_text(resp, KEL_TAG_HZSN, s.HZSN);
    s.EXLN = cmd_get_float(resp, KEL_TAG_EXLN, s.EXLN);
    s.EYLN = cmd_get_float(resp, KEL_TAG_EYLN, s.EYLN);

    KelTimeBlock &t = p.time;
    t.MTSR = cmd_get_u8(resp, KEL_TAG_MTSR, t.MTSR);
    t.STIM = cmd_get_s32(resp, KEL_TAG_STIM, t.STIM);
    t.ETIM = cmd_get_s32(resp, KEL_TAG_ETIM, t.ETIM);
    t.smp_high = cmd_get_u8(resp, KEL_TAG_SMP_HIGH, t.smp_high);
    t.smp_mid = cmd_get_u8(resp, KEL_TAG_SMP_MID, t.smp_mid);
    t.HSMP = cmd_get_u16(resp, KEL_TAG_HSMP, t.HSMP);

    KelGainBlock &g = p.gain;
    g.EGN = cmd_get_u8(resp, KEL_TAG_EGN, g.EGN);
    g.HGN = cmd_get_u8(resp, KEL_TAG_HGN, g.HGN);
    g.HATT = cmd_get_u8(resp, KEL_TAG_HATT, g.HATT);
    g.LFRQ = cmd_get_u8(resp, KEL_TAG_LFRQ, g.LFRQ);
    g.sample_rate = cmd_get_u32(resp, KEL_TAG_SAMPLE_RATE, g.sample_rate);
    g.reserved_value = cmd_get_double(resp, KEL_TAG_RESERVED_VALUE, g.reserved_value);
    get_bytes(resp, KEL_TAG_RESERVED_BYTES, g.reserved_bytes);
    get_bytes(resp, KEL_TAG_GAIN1, g.gain1);
    get_bytes(resp, KEL_TAG_GAIN2, g.gain2);
    get_bytes(resp, KEL_TAG_ATT, g.att);

    KelFilterBlock &f = p.filter;
    f.LPFR = cmd_get_u8(resp, KEL_TAG_LPFR, f.LPFR);
    f.NREF = cmd_get_u8(resp, KEL_TAG_NREF, f.NREF);
    f.TCHN = cmd_get_u8(resp, KEL_TAG_TCHN, f.TCHN);
    f.EAZM = cmd_get_float(resp, KEL_TAG_EAZM, f.EAZM);
    f.HAZM = cmd_get_float(resp, KEL_TAG_HAZM, f.HAZM);
    f.DECL = cmd_get_float(resp, KEL_TAG_DECL, f.DECL);

    // What the station holds enters the page and goes back at the next set or start: a value its
    // field cannot hold (as a TBL import judges it) leaves every block as it was.
    std::string key;
    std::string value;
    if (!KelParamCheckValues(p, &key, &value)) {
        // Kept apart, so that the page shows none of it as the station's and a store of the page
        // sends back the station's own values for those the operator does not type.
        NoteReplyRefusedNoLock(key, value);
        // Holds the reply merged over the station's blocks, so fields the reply left out show the
        // held values here. It is stored in the same locked section as the refusal, so
        // GetReplyRefused finds the two matching.
        m_refused_reply = p;
        // Let go before the device lookup and the log line, which need only the local key and
        // value.
        Unlock();
        const CDevPtr dev = GetDev();
        CLOG_WARN("KEL parameters of %s refused: %s = %s; the station's blocks kept", dev ? dev->m_name.c_str() : "?",
                  key.c_str(), value.c_str());
        return ERR_PARAM_ERROR;
    }

    NoteReplyTakenNoLock();
    // Everything from here to the unlock is one change to whoever takes the lock. The coil
    // calibration block is not part of a reply and stays as it is.
    m_auth.store(p.AUTH != 0);
    m_aumt.store(p.AUMT != 0);
    m_time.store(p.TIME);
    m_survey = p.survey;
    // s refers to p.survey, so this is the reply's name, or the held one when the tag is absent.
    // strnlen stops at the field's end in case no NUL is found. A name set through SetLastFileName
    // is overwritten.
    m_last_file.assign(s.FILE, strnlen(s.FILE, sizeof s.FILE));
    m_time_block = p.time;
    m_mtsr.store(t.MTSR);
    m_gain = p.gain;
    m_filter = p.filter;
    Unlock();
    return 0;
}

bool CGeoAcqKel::GetReplyRefused(std::string *key, std::string *value, KelParam *reply) const
{
    Lock();
    const bool refused = ReplyRefusedNoLock(key, value);
    // reply may be null, and is left untouched when no refusal stands.
    if (refused && reply)
        *reply = m_refused_reply;
    Unlock();
    return refused;
}

// --- blocks ------------------------------------------------------------------------------------

namespace {

template <class Block> Block copy_locked(const CGeoAcq &acq, const Block &block)
{
    // The caller binds the reference before the lock is taken, but the block is read only after
    // it, so the copy cannot be half old and half new.
    acq.Lock();
    const Block copy = block;
    acq.Unlock();
    return copy;
}

// held := block under the lock when some field differs; then replaced runs, still under the lock.
template <class Block, class Then = void (*)()>
void replace_locked(const CGeoAcq &acq, Block *held, const Block &block, Then replaced = [] {})
{
    acq.Lock();
    // An equal block changes nothing and skips the follow-up too.
    if (!same(*held, block)) {
        *held = block;
        // Runs after the assignment, so it reads the new values from the held block.
        replaced();
    }
    acq.Unlock();
}

} // namespace

// Each getter locks for itself. Two calls in a row may fall on either side of a reply, so their
// blocks need not come from the same one.
KelSurveyBlock CGeoAcqKel::GetSurveyBlock() const { return copy_locked(*this, m_survey); }
KelGainBlock CGeoAcqKel::GetGainBlock() const { return copy_locked(*this, m_gain); }
KelTimeBlock CGeoAcqKel::GetTimeBlock() const { return copy_locked(*this, m_time_block); }
KelFilterBlock CGeoAcqKel::GetFilterBlock() const { return copy_locked(*this, m_filter); }
KelCoilCalBlock CGeoAcqKel::GetCoilCalBlock() const { return copy_locked(*this, m_coil_cal); }

void CGeoAcqKel::SetSurveyBlock(const KelSurveyBlock &block)
{
    replace_locked(*this, &m_survey, block);
}

void CGeoAcqKel::SetGainBlock(const KelGainBlock &block)
{
    replace_locked(*this, &m_gain, block);
}

void CGeoAcqKel::SetTimeBlock(const KelTimeBlock &block)
{
    // m_mtsr is stored in the same locked section as the block, so under the lock the two agree.
    replace_locked(*this, &m_time_block, block, [this] { m_mtsr.store(m_time_block.MTSR); });
}

void CGeoAcqKel::SetFilterBlock(const KelFilterBlock &block)
{
    replace_locked(*this, &m_filter, block);
}

void CGeoAcqKel::SetCoilCalBlock(const KelCoilCalBlock &block)
{
    // Stored without a comparison, as nothing else hangs on whether it changed. EncodeParam does
    // not send this block.
    Lock();
    m_coil_cal = block;
    Unlock();
}

void CGeoAcqKel::SetAumt(bool on, float minutes)
{
    // The minutes are stored even when the mode is switched off, and EncodeParam sends both either
    // way.
    m_aumt.store(on);
    m_time.store(minutes);
}

// --- senders -----------------------------------------------------------------------------------

std::shared_ptr<CGeoAcqKel> CGeoAcqKel::ShareKel()
{
    // Null when no shared_ptr owns the object, as during construction. The cast keeps a null
    // pointer null, so each sender tests the result before building a command.
    return std::static_pointer_cast<CGeoAcqKel>(weak_from_this().lock());
}

uint16_t CGeoAcqKel::SendCmdGetParam(bool wait, CCmdPtr *queued)
{
    return GetParam(wait, queued);
}

uint16_t CGeoAcqKel::SendCmdSetParam(bool wait, CCmdPtr *queued)
{
    return SetParam(wait, queued);
}

uint16_t CGeoAcqKel::SendCmdStartTs(bool wait, CCmdPtr *queued)
{
    const std::shared_ptr<CGeoAcqKel> self = ShareKel();
    // Without an owner no command is built, and StartAcq is given null and decides the result.
    return StartAcq(self ? std::make_shared<CCmdTxAcqStartKelTs>(self) : nullptr, wait, queued);
}

uint16_t CGeoAcqKel::SendCmdStartCalBox(bool wait, CCmdPtr *queued)
{
    const std::shared_ptr<CGeoAcqKel> self = ShareKel();
    std::shared_ptr<CCmdTxAcqStart> cmd;
    if (self) {
        cmd = std::make_shared<CCmdTxAcqStart>(CMD_CODE_KEL_START_CAL_BOX, self);
        // The count is read now, so a later change does not reach a command already built.
        cmd->SetParamS32(KEL_TAG_CAL_CYCLES, GetBoxCalCycles());
    }
    // Written before the command is handed over, so the task type is already in place while it is
    // being sent. It is written even when there is no command.
    WriteTaskType(GEO_ACQ_TASK_CAL_BOX);
    return SendCmd(cmd, wait, queued);
}

uint16_t CGeoAcqKel::SendCmdStartCalCoil(bool wait, CCmdPtr *queued)
{
    const std::shared_ptr<CGeoAcqKel> self = ShareKel();
    // Set ahead of the send, as for the box calibration.
    WriteTaskType(GEO_ACQ_TASK_CAL_COIL);
    return SendCmd(self ? std::make_shared<CCmdTxAcqStartKelCalCoil>(self) : nullptr, wait, queued);
}

uint16_t CGeoAcqKel::SendCmdGetKelInfo(bool wait, CCmdPtr *queued)
{
    const std::shared_ptr<CGeoAcqKel> self = ShareKel();
    return SendCmd(self ? std::make_shared<CCmdTxKelGetInfo>(self) : nullptr, wait, queued);
}

namespace {

// The power-on settings a configuration block would hold with the ones chosen; no gain keeps its own.
DevCfgInfo WantedConfig(const DevCfgInfo &cfg, bool power_on_acq, std::optional<bool> auto_gain)
{
    // Starts from the whole block, so settings other than these two pass through unchanged.
    DevCfgInfo wanted = cfg;
    wanted.SetPowerOnAcq(power_on_acq ? 1 : 0);
    if (auto_gain)
        wanted.SetPowerOnAutoGain(*auto_gain ? 1 : 0);
    return wanted;
}

} // namespace

bool CGeoAcqKel::ConfigWanted(bool power_on_acq, std::optional<bool> auto_gain) const
{
    const std::shared_ptr<CDev> dev = GetDev();
    if (!dev)
        return false;
    const DevCfgInfo cfg = dev->m_info->GetCfgInfo();
    const DevCfgInfo wanted = WantedConfig(cfg, power_on_acq, auto_gain);
    // Only the two power-on settings count. With acquisition 1 and gain 0 held, asking for true
    // and no gain gives 1 and 0 again, so false; asking for true and gain true gives 1 and 1, so
    // true.
    return wanted.PowerOnAcq() != cfg.PowerOnAcq() || wanted.PowerOnAutoGain() != cfg.PowerOnAutoGain();
}

uint16_t CGeoAcqKel::ApplyConfig(bool power_on_acq, std::optional<bool> auto_gain)
{
    const std::shared_ptr<CDev> dev = GetDev();
    if (!dev)
        return ERR_STATE_NOT_OK;
    // Settings that already match count as success, and no request is sent.
    if (!ConfigWanted(power_on_acq, auto_gain))
        return 0;
    // The request carries the antenna and the default method too: a block never received would send
    // zeros for them, which nobody chose.
    if (!dev->m_info->m_cfg_valid.load())
        return ERR_STATE_NOT_OK;
    // Reads the block again after the validity test, so the request is built on what is held now.
    const DevCfgInfo wanted = WantedConfig(dev->m_info->GetCfgInfo(), power_on_acq, auto_gain);
    const std::shared_ptr<CCmdTxConfigDev> cmd = MakeCmdConfigDev(dev, wanted);
    // Taken from wanted, not from auto_gain, which may be empty; the block's own gain setting then
    // goes out.
    cmd->SetAutoGain(wanted.PowerOnAutoGain() != 0);
    // Waits for the command, so the caller gets its result and no queued handle.
    return SendCmd(cmd, true);
}

std::string CGeoAcqKel::GetLastFileName() const
{
    // A string must not be copied while another thread assigns it, so the copy is made under the
    // lock and returned after it.
    Lock();
    const std::string name = m_last_file;
    Unlock();
    return name;
}

void CGeoAcqKel::SetLastFileName(const std::string &name)
{
    Lock();
    m_last_file = name;
    Unlock();
}

uint16_t CGeoAcqKel::StartTask(uint32_t task_type, bool wait, CCmdPtr *queued)
{
    uint16_t err = 0;
    switch (task_type) {
    case GEO_ACQ_TASK_ACQ:
        err = SendCmdStartTs(wait, queued);
        break;
    case GEO_ACQ_TASK_CAL_BOX:
        err = SendCmdStartCalBox(wait, queued);
        break;
    case GEO_ACQ_TASK_CAL_COIL:
        // The coil response is measured against the box's own calibration.
        if (!IsCalibrated()) {
            // Leaves through the common end, so this refusal is logged like a failed send.
            err = ERR_STATE_NOT_OK;
            break;
        }
        err = SendCmdStartCalCoil(wait, queued);
        break;
    case GEO_ACQ_TASK_TEST:
        err = StartTest(wait, queued);
        break;
    default:
        // A task type with no start here sends nothing, logs nothing and returns 0, so 0 alone
        // does not prove that a task was started.
        return 0;
    }
    if (err != 0) {
        // The device may be gone by now; the log then shows "?" for its name.
        const CDevPtr dev = GetDev();
        CLOG_WARN("task %u on %s not started: %u", unsigned(task_type), dev ? dev->m_name.c_str() : "?",
                  unsigned(err));
    }
    return err;
}
