// Replies through the whole result step of a request, as a job hands them over: the first byte picks
// the request (a plain one, direct or relayed; "get info", plain or as the poll; the spectra; the
// relay's password change; a relayed file count), the rest is the reply's TLV body. Each request is
// really sent first, through the command layer onto an address that only records the bytes, so that
// it waits for its reply. Then: the outcome is the reply's result or what the reader made of its
// parameters, the state, error code, completion and waiter agree with it, a result 38 and only that
// drops the relayed station's alias, a poll counts as answered whatever the result, and a second
// copy of the reply changes nothing.
// Run: ./fuzz_cmd_tx_resp [corpus dir] (seeds in fuzz/seeds/fuzz_cmd_tx_resp)
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/acq/cmd_tx_acq.h"
#include "core/cloud_proxy.h"
#include "core/cmd_tx.h"
#include "core/cmd_tx_get_info.h"
#include "core/file/cmd_trans.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/dev_addr.h"
#include "link/fake_addr.h"
#include "link/tlv.h"

namespace {

enum : uint8_t {
    kPlain = 0,
    kPlainRelayed = 1,
    kGetInfo = 2,
    kGetInfoPoll = 3,
    kGetSpect = 4,
    kPwd = 5,
    kFileCountRelayed = 6,
    kKinds = 7,
};
constexpr uint8_t kSlot = 31;
constexpr int kPlainCode = 77;
constexpr char kFar[] = "fuzz-far";  // the station only the relay reaches

// The request as it is, sent and freed at once: a reply time-out would leave it on the command
// layer's pending list for a minute after each input.
template <class C> class NoWait : public C {
public:
    using C::C;
    uint32_t GetTimeoutMs() const override { return 0; }
};

struct Sink : CItfCmdInfo {
    void OnCmdFinished(CCmd *, bool ok) override
    {
        ++finished;
        last_ok = ok;
    }
    int finished = 0;
    bool last_ok = false;
};

struct Rig {
    Rig() : relay_addr(kSlot), st_addr(kSlot), acq_addr(kSlot)
    {
        clog_set_level(CLOG_LV_ERR + 1);
        thread_init();
        cli_init();
        fake::register_type(kSlot, "FUZZ", DEV_ADDR_PRIO_ETHERNET);
        cmd_init();
        relay = dev_addr_mgr_add_own("fuzz-relay", DEV_CLASS_INSTRUMENT);
        relay_addr.attach(relay);
        relay_addr.set_connected(true);
        st = std::make_shared<CDev>(nullptr, "fuzz-st");
        st_addr.attach(st->GetAddr());
        st_addr.set_connected(true);
        acq_st = std::make_shared<CDev>(nullptr, "fuzz-acq");
        acq_st->BuildBoardsAndAcqs(1u << BOARD_TYPE_AD1282, 1u << GEO_SIP);
        acq_addr.attach(acq_st->GetAddr());
        acq_addr.set_connected(true);
    }
    void clear()
    {
        relay_addr.clear();
        st_addr.clear();
        acq_addr.clear();
    }

    fake::Addr relay_addr, st_addr, acq_addr;
    dev_addr_dev *relay = nullptr;
    std::shared_ptr<CDev> st;
    std::shared_ptr<CDev> acq_st;
};

void trap_unless(bool ok)
{
    if (!ok)
        __builtin_trap();
}

std::unique_ptr<CCmdTx> make(Rig &rig, uint8_t kind)
{
    switch (kind) {
    case kPlain:
        return std::make_unique<NoWait<CCmdTx>>(QStringLiteral("fuzz-st"), rig.st->GetAddr(), kPlainCode,
                                                QStringLiteral("fuzz"));
    case kPlainRelayed:
        return std::make_unique<NoWait<CCmdTx>>(QString::fromLatin1(kFar), rig.relay, kPlainCode, QStringLiteral("fuzz"));
    case kGetInfo:
    case kGetInfoPoll: {
        auto c = std::make_unique<NoWait<CCmdTxGetInfo>>(rig.st);
        if (kind == kGetInfoPoll)
            c->SetPoll();
        return c;
    }
    case kGetSpect: {
        CGeoAcqPtr acq = rig.acq_st->GetGeoAcq(GEO_SIP);
        trap_unless(acq != nullptr);
        return std::make_unique<NoWait<CCmdTxAcqGetSpect>>(acq);
    }
    case kPwd:
        return std::make_unique<NoWait<CCmdTxCloudPwdMgr>>(rig.relay, "user", "new");
    default:
        return std::make_unique<NoWait<CCmdTxTransFilecnt>>(QString::fromLatin1(kFar), rig.relay, QStringLiteral("/d"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig *rig = new Rig;
    if (size < 1 || size - 1 > 0xFFFF)  // a frame's body length is 16 bits
        return 0;
    const uint8_t kind = data[0] % kKinds;
    const bool relayed = kind == kPlainRelayed || kind == kFileCountRelayed;
    if (relayed)
        dev_addr_alias_add(rig->relay, kFar);
    rig->st->OnPollMissed();

    std::unique_ptr<CCmdTx> cmd = make(*rig, kind);
    Sink sink;
    cmd->SetItfCmdInfo(&sink);
    if (cmd->Send() != 0) {
        // Only a request that had nothing to ask (no spectrum block missing) stays unsent.
        trap_unless(kind == kGetSpect);
        rig->clear();
        return 0;
    }
    trap_unless(cmd->GetState() == CMD_TX_STATE_REQ_DOING && sink.finished == 0);
    rig->clear();

    const CmdKey key = cmd->GetKeyLocked();
    cmd_t *resp = cmd_new(key.addr, uint8_t(key.code), uint16_t(key.idx), 0);
    resp->head.code |= CMD_RESP_FLAG;
    resp->tlvp = tlvp_new();
    // The frame reader drops a body that does not parse; only those that do reach a request.
    if (tlvp_parse(resp->tlvp, data + 1, uint32_t(size - 1)) == 0) {
        const uint16_t result = cmd_get_result(resp);
        const uint16_t e = cmd->ProcResp(resp);
        const CmdTxState state = cmd->GetState();
        trap_unless(result == 0 || e == result);
        trap_unless(state == (e == 0 ? CMD_TX_STATE_RESP_OK : CMD_TX_STATE_RESP_ERR));
        trap_unless(cmd->GetErrCode() == e && cmd->IsFailed() == (e != 0));
        trap_unless(sink.finished == 1 && sink.last_ok == (e == 0));
        // A waiter wakes at the end, failed or not, and sleeps on through a chunk with more to come.
        const bool more = cmd->IsMorePending();
        trap_unless(!more || e == 0);
        trap_unless(cmd->Wait(0) == (more ? CMD_WAIT_TIMEOUT : e == 0 ? CMD_WAIT_OK : CMD_WAIT_FAILED));
        if (relayed)
            trap_unless(dev_addr_has_alias(rig->relay, kFar) == (result != CMD_TX_RESULT_ALIAS_GONE));
        if (kind == kGetInfo || kind == kGetInfoPoll)
            trap_unless((rig->st->GetPollMissed() == 0) == (kind == kGetInfoPoll));

        // A late copy of the reply finds the execution ended.
        trap_unless(cmd->ProcResp(resp) == 0);
        trap_unless(cmd->GetState() == state && cmd->GetErrCode() == e && sink.finished == 1);
    }
    cmd_free(resp);
    return 0;
}
