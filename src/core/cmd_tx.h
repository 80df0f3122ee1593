// Requests to instruments: a command that builds one request frame (packet type 2) with a TLV body,
// hands it to the command layer (link/cmd_routine.h), which keeps it pending with a reply time-out,
// and later takes the matching reply or the time-out. Every request kind derives from `CCmdTx`;
// simple ones are plain `CCmdTx` objects with their parameters set through the typed setters.
//
// A request for a station reached only through the cloud relay goes to the relay's address entry
// and names the station in tag 122; a reply with result 38, or the time-out of such a request,
// drops the station's alias from that entry.
#ifndef VEXA_CORE_CMD_TX_H
#define VEXA_CORE_CMD_TX_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QByteArray>

#include "core/cmd.h"

struct cmd_req_ticket;

// The life of one execution of a request.
enum CmdTxState : int {
    CMD_TX_STATE_IDLE = 0,         // constructed, or the start of a send
    CMD_TX_STATE_REQ_DOING = 1,    // sent, waiting for the reply
    CMD_TX_STATE_SEND_FAILED = 2,
    CMD_TX_STATE_RESP_OK = 3,
    CMD_TX_STATE_RESP_ERR = 4,     // non-zero result, or reply parameters refused
    CMD_TX_STATE_OVERTIME = 5,     // no reply in time, or the station lost its last address
    CMD_TX_STATE_CANCELLED = 6,
};

enum : uint32_t {
    CMD_TX_PKT_TYPE = 2,
    CMD_TX_TIMEOUT_MS = 60000,
    // Result code of a relay whose station is gone; not in the shared error table.
    CMD_TX_RESULT_ALIAS_GONE = 38,
};

class CCmdTx : public CCmd {
public:
    // With an address entry the index is the entry's next command index, otherwise 0.
    CCmdTx(const QString &target, dev_addr_dev *addr, int code, const QString &log_name);
    ~CCmdTx() override;

    // A job sends a request that is ready alone through Exec, and several at once through
    // BeginSend and EndSend.
    uint16_t Exec() override { return Send(); }
    int GetCode() const override { return m_code; }
    bool IsRemote() const override { return true; }
    CmdKey GetKey() const override;
    void NewIdx() override;
    void RenewIdxIfSpent() override;
    QString GetTargetName() const override { return m_target; }
    // On "Cmd_Recv" with the job's lock held (the command's lock is taken here).
    uint16_t ProcResp(const cmd_t *resp) override;
    // On "Cmd_OT_Proc" with the job's lock held. Overtime leaves the error code 0.
    uint16_t ProcOT() override;
    void Cancel() override;
    void Reset() override;
    bool IsWaitingNoLock() const override { return m_state == CMD_TX_STATE_REQ_DOING; }

    virtual dev_addr_dev *GetDevAddr() const { return m_addr; }
    virtual uint32_t GetTimeoutMs() const { return CMD_TX_TIMEOUT_MS; }
    // Writes the request's parameters; the base writes the seven maps (s8, s16, s32, bool, float,
    // int, bytes; ascending tags in each). Runs under the command's lock.
    virtual void DoSetDataToReq(cmd_t *req);
    // Takes a result-0 reply's parameters; 0 = accepted. Runs under the command's lock.
    virtual uint16_t DoGetDataFromResp(const cmd_t *resp);
    // Asked before a request is built: a request that cannot go out as it stands (a parameter no
    // frame can carry, a part its creator never set) returns the code it fails with, as a send that
    // never happened (state 2). Runs under the command's lock; the base accepts every request.
    virtual uint16_t DoCheckReq();

    // Builds the request and sends it through the command layer, holding the command's lock so that
    // an immediate reply waits for state 1. Returns 0 or the send error (then state 2, finished).
    // A request that is cancelled, or whose cancel is pending, is not sent: ERR_JOB_ABORTED.
    // Sending a request still waiting for its reply breaks the job machinery's invariant.
    uint16_t Send();
    // Send in two halves around the write, for a sender that writes several requests together
    // (cmd_req_write). BeginSend builds the request and files it with the command layer: 0 with
    // the command's lock held and *t filed, or the error with which the execution has already
    // ended (as Send), the lock released and *t empty. EndSend, after the ticket is settled with
    // the write's result, ends the send as Send would with that result and releases the lock.
    uint16_t BeginSend(cmd_req_ticket *t);
    void EndSend(uint16_t r);
    // Instead of the write and EndSend, for a request whose cancel was marked pending meanwhile:
    // drops the ticket, so the frame never leaves, and releases the lock; the pending cancel ends
    // the execution.
    void AbandonSend(cmd_req_ticket *t);
    // Ends this execution as a send that never happened (state 2 with err, finished failed), for the
    // in-flight registry when it refuses to register the request. Takes the command's lock.
    void FailUnsent(uint16_t err);

    // No lock: the creator sets every parameter before it queues the command. A tag set twice in
    // one map keeps the last value.
    void SetParamS8(uint8_t tag, int8_t v) { m_s8[tag] = v; }
    void SetParamS16(uint8_t tag, int16_t v) { m_s16[tag] = v; }
    void SetParamS32(uint8_t tag, int32_t v) { m_s32[tag] = v; }
    void SetParamBool(uint8_t tag, bool v) { m_bool[tag] = v; }
    void SetParamFloat(uint8_t tag, float v) { m_float[tag] = v; }
    void SetParamInt(uint8_t tag, int v) { m_int[tag] = v; }
    void SetParamBytes(uint8_t tag, const void *data, uint32_t len);

    // The index the next command index of the given entry (as NewIdx does with the command's own),
    // and the state idle. The program calls neither. Both take the lock.
    void NewIdxFrom(dev_addr_dev *entry);
    void SetIdle();

    // The address entry's name differs from the target name.
    bool IsRelayed() const;
    CmdTxState GetState() const;
    CmdTxState GetStateNoLock() const { return m_state; }
    uint16_t GetIdx() const;

private:
    void NewIdxNoLock(dev_addr_dev *entry);

    const int m_pkt_type = CMD_TX_PKT_TYPE;
    const QString m_target;
    const QByteArray m_target_utf8;  // what the address layer and the relay compare, made once
    CmdTxState m_state = CMD_TX_STATE_IDLE;
    dev_addr_dev *const m_addr;
    const int m_code;
    std::atomic<uint16_t> m_idx;
    bool m_idx_spent = false;  // an execution has used m_idx (a frame was handed over or refused)
    std::map<uint8_t, int8_t> m_s8;
    std::map<uint8_t, int16_t> m_s16;
    std::map<uint8_t, int32_t> m_s32;
    std::map<uint8_t, bool> m_bool;
    std::map<uint8_t, float> m_float;
    std::map<uint8_t, int> m_int;
    std::map<uint8_t, std::vector<uint8_t>> m_bytes;
};

typedef std::shared_ptr<CCmdTx> CCmdTxPtr;

#endif
