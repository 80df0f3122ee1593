/*
 * Carries a request through one execution: it is built from the stored parameters, filed, written
 * and settled, then ended by a reply, a time-out or a cancel. The command's lock is taken in
 * BeginSend and stays held over the write until EndSend or AbandonSend releases it. Replies and
 * time-outs change the state only while it is CMD_TX_STATE_REQ_DOING, so late ones are just
 * logged. An execution uses up the command index, which has to be renewed before the next one.
 */
#include "core/cmd_tx.h"

#include <cstring>

#include <QByteArray>

#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/dev_addr.h"
#include "link/tlv.h"
#include "platform/plat_clock.h"

namespace {

// Every parameter tag must reach the body once: a clash between two maps, or with a tag a
// subclass wrote itself, is a fault of the command's author.
template <class Map, class Setter> void write_map(cmd_t *req, const Map &map, Setter set)
{
    for (const auto &it : map) {
        // Tested before the write, as afterwards the tag would be found every time. With tag 7 in
        // both m_s8 and m_s32, the s8 value goes in first and the s32 pass trips here.
        EX_ASSERT(!cmd_param_contain(req, it.first));
        set(req, it.first, it.second);
    }
}

}  // namespace

CCmdTx::CCmdTx(const QString &target, dev_addr_dev *addr, int code, const QString &log_name)
    : CCmd(log_name),
      m_target(target),
      m_target_utf8(target.toUtf8()),
      m_addr(addr),
      m_code(code),
      m_idx(addr ? dev_addr_next_cmd_idx(addr) : 0)
{
}

CCmdTx::~CCmdTx() = default;

// Needs no lock, as the address and code are const and the index is atomic. A new index changes
// the key, so a key taken before a renewal no longer matches.
CmdKey CCmdTx::GetKey() const
{
    CmdKey k;
    k.addr = m_addr;
    k.code = m_code;
    k.idx = m_idx;
    return k;
}

// The caller holds the lock. Only the index comes from the given entry; the request still goes to
// m_addr.
void CCmdTx::NewIdxNoLock(dev_addr_dev *entry)
{
    m_idx = entry ? dev_addr_next_cmd_idx(entry) : 0;
    m_idx_spent = false;
}

void CCmdTx::NewIdx()
{
    Lock();
    NewIdxNoLock(m_addr);
    Unlock();
}

void CCmdTx::NewIdxFrom(dev_addr_dev *entry)
{
    Lock();
    NewIdxNoLock(entry);
    Unlock();
}

void CCmdTx::SetIdle()
{
    Lock();
    m_state = CMD_TX_STATE_IDLE;
    Unlock();
}

// An index drawn at construction but not yet used is kept, and two calls in a row draw at most one
// new index.
void CCmdTx::RenewIdxIfSpent()
{
    Lock();
    if (m_idx_spent)
        NewIdxNoLock(m_addr);
    Unlock();
}

void CCmdTx::SetParamBytes(uint8_t tag, const void *data, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Replaces an earlier value with a copy, so the caller's buffer may go afterwards. Null data
    // or zero length still stores the tag, with an empty value.
    m_bytes[tag] = (p && len) ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>();
}

bool CCmdTx::IsRelayed() const
{
    if (!m_addr)
        return false;
    return m_target_utf8 != dev_addr_dev_name(m_addr);
}

CmdTxState CCmdTx::GetState() const
{
    Lock();
    CmdTxState s = m_state;
    Unlock();
    return s;
}

uint16_t CCmdTx::GetIdx() const
{
    Lock();
    uint16_t i = m_idx;
    Unlock();
    return i;
}

void CCmdTx::Cancel()
{
    // Set before the base runs, so that IsWaitingNoLock is already false there.
    m_state = CMD_TX_STATE_CANCELLED;
    CCmd::Cancel();
}

// Takes no lock itself; BeginSend and FailUnsent call it with the lock held. Parameters and the
// spent mark survive, so the request can be sent again.
void CCmdTx::Reset()
{
    m_state = CMD_TX_STATE_IDLE;
    CCmd::Reset();
}

void CCmdTx::DoSetDataToReq(cmd_t *req)
{
    write_map(req, m_s8, [](cmd_t *c, uint8_t t, int8_t v) { cmd_set_s8(c, t, v); });
    write_map(req, m_s16, [](cmd_t *c, uint8_t t, int16_t v) { cmd_set_s16(c, t, v); });
    write_map(req, m_s32, [](cmd_t *c, uint8_t t, int32_t v) { cmd_set_s32(c, t, v); });
    write_map(req, m_bool, [](cmd_t *c, uint8_t t, bool v) { cmd_set_bool(c, t, v); });
    write_map(req, m_float, [](cmd_t *c, uint8_t t, float v) { cmd_set_float(c, t, v); });
    write_map(req, m_int, [](cmd_t *c, uint8_t t, int v) { cmd_set_int(c, t, v); });
    write_map(req, m_bytes, [](cmd_t *c, uint8_t t, const std::vector<uint8_t> &v) {
        cmd_set_bytes(c, t, v.data(), uint32_t(v.size()));
    });
}

uint16_t CCmdTx::DoGetDataFromResp(const cmd_t *resp)
{
    (void)resp;
    return 0;
}

uint16_t CCmdTx::DoCheckReq()
{
    return 0;
}

uint16_t CCmdTx::BeginSend(cmd_req_ticket *t)
{
    t->req = nullptr;
    t->seq = 0;
    Lock();
    if (IsCancelledNoLock() || IsCancelPending()) {
        // Cleared from its job between admission and this send: it stays cancelled.
        Unlock();
        return ERR_JOB_ABORTED;
    }
    // Has to come before Reset, which sets the state to idle and would hide a request still
    // waiting.
    EX_ASSERT(m_state != CMD_TX_STATE_REQ_DOING);
    Reset();
    // Marked ahead of the checks, so a refused send uses up its index too.
    m_idx_spent = true;

    uint16_t r = DoCheckReq();
    if (r != 0) {
        // Refused before a record exists: nothing reaches the command layer.
    } else if (!m_addr) {
        // A station without an address entry cannot be reached: the same as no connected address.
        r = CMD_ERR_NO_ADDR;
    } else {
        cmd_t *req = cmd_new(m_addr, uint8_t(m_code), m_idx, GetTimeoutMs());
        cmd_set_pkt_type(req, uint8_t(m_pkt_type));
        DoSetDataToReq(req);
        if (IsRelayed()) {
            cmd_set_str(req, TLV_TAG_TARGET_NAME, m_target_utf8.constData());
        }
        r = cmd_req_file(req, t);
    }
    // EndSend finishes the command and unlocks on an error; with 0 the lock stays held on return
    // and the caller must end the send.
    if (r != 0)
        EndSend(r);
    return r;
}

void CCmdTx::EndSend(uint16_t r)
{
    if (r != 0) {
        SetErrCodeNoLock(r);
        m_state = CMD_TX_STATE_SEND_FAILED;
        Finish(false);
    } else {
        m_state = CMD_TX_STATE_REQ_DOING;
        MarkWritten(plat_mono_ms());
    }
    Unlock();
}

// Leaves the state idle, as Reset set it, and does not call Finish.
void CCmdTx::AbandonSend(cmd_req_ticket *t)
{
    cmd_req_settle(t, ERR_JOB_ABORTED);
    Unlock();
}

uint16_t CCmdTx::Send()
{
    cmd_req_ticket t;
    uint16_t r = BeginSend(&t);
    if (r != 0)
        return r;
    cmd_req_write(&t, 1, &r);
    // The ticket is settled with the write's result while the lock is still held, because EndSend
    // gives it up.
    cmd_req_settle(&t, r);
    EndSend(r);
    return r;
}

void CCmdTx::FailUnsent(uint16_t err)
{
    Lock();
    if (IsCancelledNoLock() || IsCancelPending()) {
        Unlock();
        return;
    }
    EX_ASSERT(m_state != CMD_TX_STATE_REQ_DOING);
    Reset();
    m_idx_spent = true;
    SetErrCodeNoLock(err);
    m_state = CMD_TX_STATE_SEND_FAILED;
    Finish(false);
    Unlock();
}

// A reply with result 38 drops the alias even when the state is wrong, then fails a waiting
// request with error 38. The reply's parameters are read only when the result is 0, and a reply in
// a wrong state returns 0.
uint16_t CCmdTx::ProcResp(const cmd_t *resp)
{
    uint16_t result = cmd_get_result(resp);
    // The relay tells that it no longer reaches the station, whatever became of this request.
    if (result == CMD_TX_RESULT_ALIAS_GONE && m_addr)
        dev_addr_alias_del(m_addr, m_target_utf8.constData());

    uint16_t e = 0;
    Lock();
    if (m_state == CMD_TX_STATE_REQ_DOING) {
        e = result != 0 ? result : DoGetDataFromResp(resp);
        if (e != 0) {
            m_state = CMD_TX_STATE_RESP_ERR;
            SetErrCodeNoLock(e);
        } else {
            m_state = CMD_TX_STATE_RESP_OK;
        }
        Finish(e == 0);
    } else {
        CLOG_WARN("receive cmd response in wrong state %d!", int(m_state));
    }
    Unlock();
    return e;
}

uint16_t CCmdTx::ProcOT()
{
    // IsRelayed is false without an address entry, so m_addr cannot be null in the call below.
    if (IsRelayed())
        dev_addr_alias_del(m_addr, m_target_utf8.constData());

    Lock();
    if (m_state == CMD_TX_STATE_REQ_DOING) {
        m_state = CMD_TX_STATE_OVERTIME;
        Finish(false);
    } else {
        CLOG_WARN("receive cmd overtime in wrong state %d!", int(m_state));
    }
    Unlock();
    return 0;
}
