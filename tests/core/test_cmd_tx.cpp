// Requests to instruments: the request bytes, the reply and time-out table, relaying, re-sending
// and send failures on the fake transport; then end to end against simulated stations over TCP.
// Replies reach the commands through test routines registered for the test codes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/cmd_tx.h"
#include "core/fake_addr_dev.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/tlv.h"
#include "sim/sim_instrument.h"

using core_test::FakeDev;
using test_util::kWait;

namespace {

constexpr uint8_t kCode = 77;       // replies routed to the request
constexpr uint8_t kCodeTcp = 78;    // the simulated station answers it
constexpr uint8_t kCodeSilent = 79; // the simulated station never answers it
constexpr uint8_t kTagValue = 5;    // s32 the probe reads from a reply
// Used by the tests that let a time-out really happen. It has to stay below kWaitMs, or Wait would
// run out before the command's own time-out is reported.
constexpr uint32_t kShortTimeoutMs = 600;

// count() drops the unit, so the number is right only while kWait is counted in milliseconds.
const int kWaitMs = int(kWait.count());

// A request that reads tag 5 from its reply (refusing a reply without it) and counts the reads.
class ProbeCmd : public CCmdTx {
public:
    ProbeCmd(const std::string &target, dev_addr_dev *addr, uint8_t code, uint32_t timeout_ms = CMD_TX_TIMEOUT_MS)
        : CCmdTx(QString::fromStdString(target), addr, code, QStringLiteral("probe")), m_timeout(timeout_ms)
    {
    }
    // Overrides the time-out per object, so a test can pass kShortTimeoutMs and reach the time-out
    // path quickly.
    uint32_t GetTimeoutMs() const override { return m_timeout; }
    // Runs for a reply whose result is 0 or absent. A non-zero return turns the request into
    // RESP_ERR with that value as its error code.
    uint16_t DoGetDataFromResp(const cmd_t *resp) override
    {
        // Counted before the tag check, so a refused reply still shows as one read; ReplyTable
        // relies on this to tell "refused" from "not looked at".
        ++reads;
        // Checked explicitly because cmd_get_s32 falls back to 0 here, which would make a missing
        // tag look like a real value of 0.
        if (!cmd_param_contain(resp, kTagValue))
            return ERR_PARAM_ERROR;
        value = cmd_get_s32(resp, kTagValue, 0);
        return 0;
    }
    int reads = 0;  // under the command's lock
    int32_t value = 0;

private:
    uint32_t m_timeout;
};
typedef std::shared_ptr<ProbeCmd> ProbePtr;

// Test routines: hand a reply or a time-out to the request with that key, as the in-flight registry
// will for jobs.
struct Routes {
    // Guards cmds: tests add from their own thread while replies and time-outs are looked up from
    // the command threads.
    std::mutex m;
    // Nothing is erased, so a probe stays alive after its test ends, and a delivery that comes
    // late still finds a valid object. Adding the same key again replaces the entry.
    std::map<CmdKey, CCmdTxPtr> cmds;

    // Never destroyed: the command threads may still deliver while the program exits.
    static Routes &get()
    {
        static Routes *r = new Routes;
        return *r;
    }
    // Files the command under the key it has at this moment. After its index changes it must be
    // added again, or the reply to the new index finds nothing.
    void add(const CCmdTxPtr &c)
    {
        std::lock_guard<std::mutex> g(m);
        cmds[c->GetKeyLocked()] = c;
    }
    // Rebuilds the key from the record's device, code and index. It serves both a reply and the
    // request record handed over on a time-out, since both carry the same three values.
    CCmdTxPtr find(const cmd_t *c)
    {
        CmdKey k;
        k.addr = c->dev;
        k.code = cmd_get_code(c);
        k.idx = cmd_get_idx(c);
        std::lock_guard<std::mutex> g(m);
        auto it = cmds.find(k);
        // Returns a shared_ptr copy, so the command stays valid after m is released and ProcResp
        // or ProcOT runs without this lock held.
        return it == cmds.end() ? nullptr : it->second;
    }
};

// A reply whose key is not registered is ignored, and the return value is 0 either way.
int on_resp(cmd_t *resp)
{
    if (CCmdTxPtr c = Routes::get().find(resp))
        c->ProcResp(resp);
    return 0;
}

// There is no reply to hand over here, so the lookup uses the request record itself.
void on_overtime(cmd_t *req)
{
    if (CCmdTxPtr c = Routes::get().find(req))
        c->ProcOT();
}

class Env : public ::testing::Environment {
public:
    // googletest runs this once before the first test, so the routines for the three codes are in
    // place before a request is sent.
    void SetUp() override
    {
        core_test::start_library();
        for (uint8_t code : {kCode, kCodeTcp, kCodeSilent})
            cmd_routine_regist_resp(code, on_resp, on_overtime);
    }
};
// Being initialised at namespace scope, this registers the environment before the tests are run.
// googletest takes ownership of the object, so it must not be deleted here.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Registers the probe before the caller can send it, so even an immediate reply finds its command.
// A caller that later changes the index has to call Routes::add itself.
ProbePtr make_probe(const std::string &target, dev_addr_dev *addr, uint8_t code = kCode,
                    uint32_t timeout_ms = CMD_TX_TIMEOUT_MS)
{
    ProbePtr c = std::make_shared<ProbeCmd>(target, addr, code, timeout_ms);
    Routes::get().add(c);
    return c;
}

// A reply record as the command layer hands it over, for calls that bypass the reader.
cmd_t *reply_record(CCmdTx &c, uint16_t result)
{
    // Taking device, code and index from the command makes the record match that request exactly.
    // The caller owns the record and frees it with cmd_free after ProcResp returns.
    CmdKey k = c.GetKeyLocked();
    cmd_t *r = cmd_new(k.addr, uint8_t(k.code), uint16_t(k.idx), 0);
    // cmd_new is given the plain request code; the flag is what marks the record as a response.
    r->head.code |= CMD_RESP_FLAG;
    cmd_set_result(r, result);
    return r;
}

struct Finished {
    bool ok;
    uint16_t err;
};
class Recorder : public CItfCmdInfo {
public:
    // The error code is read inside the callback, so the tests also prove that it is already set
    // when the sink is told. The lock is needed because completion can come from another thread
    // than the test's.
    void OnCmdFinished(CCmd *cmd, bool ok) override
    {
        std::lock_guard<std::mutex> g(m);
        finished.push_back({ok, cmd->GetErrCodeNoLock()});
    }
    // Returns a copy and leaves the list as it is, so a later call shows the earlier completions
    // too. Expecting a size of 1 therefore means one completion since the Recorder was made.
    std::vector<Finished> take()
    {
        std::lock_guard<std::mutex> g(m);
        return finished;
    }
    std::mutex m;
    std::vector<Finished> finished;
};

TEST(CmdTxTest, NewRequestTakesTheEntrysNextIndex)
{
    FakeDev st("idx");
    ProbePtr a = make_probe(st.name(), st.dev), b = make_probe(st.name(), st.dev);
    CmdKey ka = a->GetKeyLocked(), kb = b->GetKeyLocked();
    EXPECT_EQ(ka.addr, st.dev);
    EXPECT_EQ(ka.code, kCode);
    // Index 0 is what a request without an address entry gets, as checked below, so an addressed
    // one must differ from it.
    EXPECT_NE(ka.idx, 0u);
    EXPECT_EQ(kb.idx, ka.idx + 1);
    EXPECT_EQ(a->GetStateNoLock(), CMD_TX_STATE_IDLE);
    EXPECT_TRUE(a->IsRemote());

    // Built directly instead of through make_probe, so this request without an entry is not put
    // into Routes.
    ProbeCmd unaddressed("nowhere", nullptr, kCode);
    EXPECT_EQ(unaddressed.GetKeyLocked().idx, 0u);
}

// Pins the order of parameters in the body: s8, s16, s32, bool, float, int, bytes, then the target
// name, with ascending tags inside a map. Neither the order of the Set calls nor the overall tag
// order decides.
TEST(CmdTxTest, RequestBytesFollowTheMapOrder)
{
    const std::string kAlias = "far-station";
    struct Row {
        const char *what;
        bool relayed;
        // Plain function pointers, so the lambdas cannot capture; the alias is passed to expect as
        // an argument instead.
        void (*set)(CCmdTx &);
        std::vector<sim::Tlv> (*expect)(const std::string &alias);
    } rows[] = {
        {"no parameters", false, [](CCmdTx &) {}, [](const std::string &) { return std::vector<sim::Tlv>{}; }},
        {"s8 3, bool 0, s8 1", false,
         [](CCmdTx &c) {
             c.SetParamS8(3, -5);
             c.SetParamBool(0, false);
             c.SetParamS8(1, 7);
         },
         [](const std::string &) {
             return std::vector<sim::Tlv>{sim::Tlv::s8(1, 7), sim::Tlv::s8(3, -5), sim::Tlv::u8(0, 0)};
         }},
        {"every map, tags falling across them", false,
         [](CCmdTx &c) {
             // The zero byte in the middle shows that the length is taken from the argument and
             // the value is not cut off like a string.
             const uint8_t blob[] = {0xDE, 0xAD, 0x00, 0x01};
             c.SetParamBytes(3, blob, sizeof(blob));
             c.SetParamInt(4, -2);
             c.SetParamFloat(5, 1.5f);
             c.SetParamBool(6, true);
             // Four different bytes, so a wrong byte order would show in the frame; 513 (0x0201)
             // does the same for s16 in the last row.
             c.SetParamS32(7, 0x01020304);
             c.SetParamS16(8, -300);
             c.SetParamS8(9, 1);
             c.SetParamS8(0, 2);
             c.SetParamS8(9, 4);  // overwrites
         },
         [](const std::string &) {
             // Nearly the reverse of the calls above: tags 0 and 9 come first because they are s8,
             // and tag 3 comes last because it is bytes. Tag 9 appears once, with the later value
             // 4.
             return std::vector<sim::Tlv>{sim::Tlv::s8(0, 2),        sim::Tlv::s8(9, 4),
                                          sim::Tlv::s16(8, -300),    sim::Tlv::s32(7, 0x01020304),
                                          sim::Tlv::u8(6, 1),        sim::Tlv::f32(5, 1.5f),
                                          sim::Tlv::s32(4, -2),      sim::Tlv::raw(3, {0xDE, 0xAD, 0x00, 0x01})};
         }},
        {"relayed, no parameters", true, [](CCmdTx &) {},
         [](const std::string &alias) { return std::vector<sim::Tlv>{sim::Tlv::str(TLV_TAG_TARGET_NAME, alias)}; }},
        {"relayed, target name last", true, [](CCmdTx &c) { c.SetParamS16(2, 513); },
         [](const std::string &alias) {
             return std::vector<sim::Tlv>{sim::Tlv::s16(2, 513), sim::Tlv::str(TLV_TAG_TARGET_NAME, alias)};
         }},
    };
    for (const Row &r : rows) {
        // A new device for each row, so frames() holds nothing but this row's request.
        FakeDev st("bytes");
        std::string target = st.name();
        if (r.relayed) {
            // A target that differs from the entry's own name and is registered as its alias makes
            // the request a relayed one.
            target = kAlias + "-" + st.name();
            dev_addr_alias_add(st.dev, target.c_str());
        }
        ProbePtr c = make_probe(target, st.dev);
        r.set(*c);
        EXPECT_EQ(c->IsRelayed(), r.relayed) << r.what;
        ASSERT_EQ(c->Send(), 0) << r.what;
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_REQ_DOING) << r.what;

        // The expected frame is built by the simulator's own encoder, and comparing raw bytes
        // checks the framing as well as the parameters.
        sim::Frame want;
        want.index = c->GetIdx();
        want.code = kCode;
        want.params = r.expect(target);
        std::vector<sim::RxFrame> got = st.frames();
        ASSERT_EQ(got.size(), 1u) << r.what;
        EXPECT_EQ(got[0].raw, sim::frame_encode(want)) << r.what;
        EXPECT_EQ(got[0].frame.pkt_type, CMD_TX_PKT_TYPE) << r.what;
    }
}

TEST(CmdTxTest, MixedMapBodyIsTagOneThenThreeThenZero)
{
    FakeDev st("body");
    ProbePtr c = make_probe(st.name(), st.dev);
    c->SetParamS8(3, 3);
    c->SetParamBool(0, false);
    c->SetParamS8(1, 1);
    ASSERT_EQ(c->Send(), 0);
    std::vector<uint8_t> raw = st.addr().sent();
    // One leading byte, a 10-byte header, 9 bytes of body (three items of 3 bytes) and one
    // trailing byte make 21. The body is thus what lies between offset 11 and the last byte.
    ASSERT_EQ(raw.size(), 1u + 10u + 9u + 1u);
    // Each item is tag, length, value.
    std::vector<uint8_t> body(raw.begin() + 11, raw.end() - 1);
    // Written out by hand, so this check does not lean on sim::frame_encode as the table above
    // does. It reads as s8 tag 1 = 1, s8 tag 3 = 3, bool tag 0 = 0.
    EXPECT_EQ(body, (std::vector<uint8_t>{1, 1, 1, 3, 1, 3, 0, 1, 0}));
}

// A missing result tag counts as result 0. A non-zero result becomes the error code and the
// parameters are not read. Of the relayed rows, only the alias-gone result costs the entry its
// alias; result 7 keeps it.
TEST(CmdTxTest, ReplyTable)
{
    struct Row {
        const char *what;
        bool relayed;
        std::vector<sim::Tlv> params;
        CmdTxState state;
        uint16_t err;
        int reads;          // calls of DoGetDataFromResp
        bool alias_kept;
    } rows[] = {
        {"result 7", false, {sim::Tlv::u16(sim::kTagResult, 7), sim::Tlv::s32(kTagValue, 9)}, CMD_TX_STATE_RESP_ERR, 7, 0,
         true},
        {"no tag 125", false, {sim::Tlv::s32(kTagValue, 1234)}, CMD_TX_STATE_RESP_OK, 0, 1, true},
        {"result 0, parameters refused", false, {sim::Tlv::u16(sim::kTagResult, 0)}, CMD_TX_STATE_RESP_ERR,
         ERR_PARAM_ERROR, 1, true},
        {"relayed, result 38", true, {sim::Tlv::u16(sim::kTagResult, CMD_TX_RESULT_ALIAS_GONE)}, CMD_TX_STATE_RESP_ERR,
         CMD_TX_RESULT_ALIAS_GONE, 0, false},
        {"relayed, result 7", true, {sim::Tlv::u16(sim::kTagResult, 7)}, CMD_TX_STATE_RESP_ERR, 7, 0, true},
        {"relayed, ok", true, {sim::Tlv::s32(kTagValue, -1)}, CMD_TX_STATE_RESP_OK, 0, 1, true},
    };
    for (const Row &r : rows) {
        FakeDev st("reply");
        std::string target = r.relayed ? "alias-" + st.name() : st.name();
        if (r.relayed)
            dev_addr_alias_add(st.dev, target.c_str());
        Recorder sink;
        ProbePtr c = make_probe(target, st.dev);
        c->SetItfCmdInfo(&sink);
        ASSERT_EQ(c->Send(), 0) << r.what;
        std::vector<sim::RxFrame> sent = st.frames();
        ASSERT_EQ(sent.size(), 1u) << r.what;

        // The reply is built from the frame that was sent, so it carries the same index and finds
        // its way back through on_resp.
        st.inject(FakeDev::reply_to(sent[0].frame, r.params));
        const bool ok = r.state == CMD_TX_STATE_RESP_OK;
        EXPECT_EQ(c->Wait(kWaitMs), ok ? CMD_WAIT_OK : CMD_WAIT_FAILED) << r.what;
        EXPECT_EQ(c->GetState(), r.state) << r.what;
        EXPECT_EQ(c->GetErrCode(), r.err) << r.what;
        // reads and value are written under the command's lock on another thread, so they are read
        // under it too. value is copied out for the check after Unlock.
        c->Lock();
        EXPECT_EQ(c->reads, r.reads) << r.what;
        int32_t value = c->value;
        c->Unlock();
        if (r.state == CMD_TX_STATE_RESP_OK) {
            // In both rows that end in RESP_OK the value tag is the last parameter, so back() is
            // the number the probe must have read.
            EXPECT_EQ(value, r.params.back().as_s32()) << r.what;
        }
        std::vector<Finished> f = sink.take();
        ASSERT_EQ(f.size(), 1u) << r.what;
        EXPECT_EQ(f[0].ok, ok) << r.what;
        EXPECT_EQ(f[0].err, r.err) << r.what;
        if (r.relayed) {
            EXPECT_EQ(dev_addr_has_alias(st.dev, target.c_str()), r.alias_kept) << r.what;
        }
    }
}

TEST(CmdTxTest, ResultThirtyEightDropsTheAliasEvenWhenNotWaiting)
{
    FakeDev st("late38");
    std::string target = "alias-" + st.name();
    dev_addr_alias_add(st.dev, target.c_str());
    ProbePtr c = make_probe(target, st.dev);
    ASSERT_EQ(c->Send(), 0);
    // Takes the request out of REQ_DOING, so the reply that follows arrives in a state that no
    // longer expects one.
    c->CancelLocked();
    cmd_t *reply = reply_record(*c, CMD_TX_RESULT_ALIAS_GONE);
    // The alias is dropped whatever the state, while the state and the error code keep what the
    // cancel set. The return value is 0 although the reply did not complete the request.
    EXPECT_EQ(c->ProcResp(reply), 0);
    cmd_free(reply);
    EXPECT_FALSE(dev_addr_has_alias(st.dev, target.c_str()));
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(c->GetErrCode(), ERR_JOB_ABORTED);
}

TEST(CmdTxTest, LateReplyOrTimeoutChangesNothing)
{
    auto &log = test_util::LogCapture::get();

    // Cancelled while waiting: the reply still comes through the reader and the routine.
    {
        FakeDev st("late6");
        ProbePtr c = make_probe(st.name(), st.dev);
        ASSERT_EQ(c->Send(), 0);
        c->CancelLocked();
        // Wait uses up the outcome it reports. Collecting the cancel here is what lets the Wait(0)
        // at the end of the block prove that no second completion came.
        EXPECT_EQ(c->Wait(0), CMD_WAIT_FAILED);
        // The log is shared with the other tests, so only growth of the count means anything. The
        // number in the message is the state: 6 is cancelled, 5 overtime, 3 answered.
        size_t before = log.count("receive cmd response in wrong state 6!");
        st.inject(FakeDev::reply_to(st.frames().at(0).frame, {sim::Tlv::s32(kTagValue, 5)}));
        // The line is logged on another thread, so the test polls for it. The direct calls further
        // down log before they return and can be checked for exactly one more line.
        EXPECT_TRUE(test_util::eventually([&] { return log.count("receive cmd response in wrong state 6!") > before; }));
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_CANCELLED);
        EXPECT_EQ(c->GetErrCode(), ERR_JOB_ABORTED);
        c->Lock();
        EXPECT_EQ(c->reads, 0);
        c->Unlock();
        EXPECT_EQ(c->Wait(0), CMD_WAIT_TIMEOUT);  // no second completion
    }
    // Timed out: the pending record is gone, so a late reply can only come from a job's mix-up.
    {
        FakeDev st("late5");
        ProbePtr c = make_probe(st.name(), st.dev, kCode, kShortTimeoutMs);
        ASSERT_EQ(c->Send(), 0);
        EXPECT_EQ(c->Wait(kWaitMs), CMD_WAIT_FAILED);
        ASSERT_EQ(c->GetState(), CMD_TX_STATE_OVERTIME);
        size_t before = log.count("receive cmd response in wrong state 5!");
        cmd_t *reply = reply_record(*c, 0);
        cmd_set_s32(reply, kTagValue, 5);
        EXPECT_EQ(c->ProcResp(reply), 0);
        cmd_free(reply);
        EXPECT_EQ(log.count("receive cmd response in wrong state 5!"), before + 1);
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_OVERTIME);
        // A time-out leaves the error code at 0, and the late reply must not change that either.
        EXPECT_EQ(c->GetErrCode(), 0);
        EXPECT_EQ(c->Wait(0), CMD_WAIT_TIMEOUT);
    }
    // A time-out after the reply.
    {
        FakeDev st("late3");
        ProbePtr c = make_probe(st.name(), st.dev);
        ASSERT_EQ(c->Send(), 0);
        st.inject(FakeDev::reply_to(st.frames().at(0).frame, {sim::Tlv::s32(kTagValue, 5)}));
        ASSERT_EQ(c->Wait(kWaitMs), CMD_WAIT_OK);
        size_t before = log.count("receive cmd overtime in wrong state 3!");
        // Called directly, because the reply has already completed this request; the late time-out
        // must not turn the success into a failure.
        EXPECT_EQ(c->ProcOT(), 0);
        EXPECT_EQ(log.count("receive cmd overtime in wrong state 3!"), before + 1);
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_RESP_OK);
        EXPECT_FALSE(c->IsFailed());
    }
}

TEST(CmdTxTest, RelayedTimeoutDropsAliasAndKeepsErrorZero)
{
    FakeDev st("relay-ot");
    std::string target = "alias-" + st.name();
    dev_addr_alias_add(st.dev, target.c_str());
    Recorder sink;
    ProbePtr c = make_probe(target, st.dev, kCode, kShortTimeoutMs);
    c->SetItfCmdInfo(&sink);
    ASSERT_EQ(c->Send(), 0);
    EXPECT_EQ(c->Wait(kWaitMs), CMD_WAIT_FAILED);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_OVERTIME);
    // With error code 0, a time-out can be told from other failures only by the state, so callers
    // must not take 0 to mean success.
    EXPECT_EQ(c->GetErrCode(), 0);
    EXPECT_FALSE(dev_addr_has_alias(st.dev, target.c_str()));
    std::vector<Finished> f = sink.take();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_FALSE(f[0].ok);

    // A direct request's time-out leaves the entry's aliases alone.
    FakeDev direct("direct-ot");
    // Registered for another name than the target, so the entry has an alias that a wrong clean-up
    // would remove.
    dev_addr_alias_add(direct.dev, ("other-" + direct.name()).c_str());
    ProbePtr d = make_probe(direct.name(), direct.dev, kCode, kShortTimeoutMs);
    ASSERT_EQ(d->Send(), 0);
    EXPECT_EQ(d->Wait(kWaitMs), CMD_WAIT_FAILED);
    EXPECT_EQ(d->GetState(), CMD_TX_STATE_OVERTIME);
    EXPECT_TRUE(dev_addr_has_alias(direct.dev, ("other-" + direct.name()).c_str()));
}

TEST(CmdTxTest, ResendAfterReplyStartsAFreshExecution)
{
    FakeDev st("resend");
    ProbePtr c = make_probe(st.name(), st.dev);
    ASSERT_EQ(c->Send(), 0);
    st.inject(FakeDev::reply_to(st.frames().at(0).frame, {sim::Tlv::s32(kTagValue, 1)}));
    ASSERT_EQ(c->Wait(kWaitMs), CMD_WAIT_OK);
    ASSERT_EQ(c->GetState(), CMD_TX_STATE_RESP_OK);

    uint16_t first = c->GetIdx();
    // No Rearm is needed here: Send itself starts the new execution after a finished one. The new
    // index changes the key, so the probe has to be added to Routes again.
    c->NewIdx();
    Routes::get().add(c);
    ASSERT_EQ(c->Send(), 0);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_REQ_DOING);
    EXPECT_FALSE(c->IsDone());
    std::vector<sim::RxFrame> sent = st.frames();
    ASSERT_EQ(sent.size(), 2u);
    // The cast lets the expected index wrap as a 16-bit counter does: after 65535 comes 0.
    EXPECT_EQ(sent[1].frame.index, uint16_t(first + 1));

    // A different result from the first reply, so a leftover outcome of the first execution could
    // not pass the checks below.
    st.inject(FakeDev::reply_to(sent[1].frame, {sim::Tlv::u16(sim::kTagResult, 9)}));
    EXPECT_EQ(c->Wait(kWaitMs), CMD_WAIT_FAILED);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_RESP_ERR);
    EXPECT_EQ(c->GetErrCode(), 9);
}

// The two helpers nothing in the program calls: an index from another entry, and the state idle.
TEST(CmdTxTest, IndexFromAGivenEntryAndStateIdle)
{
    FakeDev own("idx-own"), other("idx-other");
    ProbePtr c = make_probe(own.name(), own.dev);
    // Reading the next index also uses it up. If this returns n, the following request for an
    // index gets n + 1, which is how the checks below see whether a counter was moved.
    const uint16_t own_next = dev_addr_next_cmd_idx(own.dev);
    const uint16_t other_next = dev_addr_next_cmd_idx(other.dev);
    c->NewIdxFrom(other.dev);
    EXPECT_EQ(c->GetIdx(), uint16_t(other_next + 1));
    EXPECT_EQ(c->GetKeyLocked().addr, own.dev) << "the entry the request goes to stays";
    EXPECT_EQ(dev_addr_next_cmd_idx(own.dev), uint16_t(own_next + 1)) << "its own entry's counter untouched";

    // The key now joins its own device with an index from the other entry's counter, so it must be
    // registered anew for the reply to be found.
    Routes::get().add(c);
    ASSERT_EQ(c->Send(), 0);
    own.inject(FakeDev::reply_to(own.frames().at(0).frame, {sim::Tlv::s32(kTagValue, 4)}));
    ASSERT_EQ(c->Wait(kWaitMs), CMD_WAIT_OK);
    EXPECT_EQ(own.frames().at(0).frame.index, uint16_t(other_next + 1));
    ASSERT_EQ(c->GetState(), CMD_TX_STATE_RESP_OK);
    c->SetIdle();
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_IDLE);
    // The earlier Wait already consumed the success. SetIdle changes the state alone and neither
    // restores that outcome nor adds a new one.
    EXPECT_EQ(c->Wait(0), CMD_WAIT_TIMEOUT) << "the outcome itself is not touched";
}

TEST(CmdTxTest, CancelledBeforeItsSendStaysCancelledUntilQueuedAgain)
{
    // A job's send thread may still hold a command that a clear has just cancelled and whose waiter
    // has been woken: the late send must neither go out nor turn the outcome back into a success.
    FakeDev st("cancel-send");
    ProbePtr c = make_probe(st.name(), st.dev);
    c->CancelLocked();
    ASSERT_EQ(c->Wait(kWaitMs), CMD_WAIT_FAILED);
    // The refusal comes before anything reaches the transport, which the empty frame list below
    // confirms.
    EXPECT_EQ(c->Send(), ERR_JOB_ABORTED);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(c->GetErrCode(), ERR_JOB_ABORTED);
    EXPECT_TRUE(c->IsFailed());
    EXPECT_TRUE(st.frames().empty());

    // Queued again, it is a fresh execution.
    c->Rearm();
    // Registered again after Rearm so that Routes holds the key the request has now.
    Routes::get().add(c);
    ASSERT_EQ(c->Send(), 0);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_REQ_DOING);
    ASSERT_EQ(st.frames().size(), 1u);
    st.inject(FakeDev::reply_to(st.frames().at(0).frame, {sim::Tlv::s32(kTagValue, 1)}));
    EXPECT_EQ(c->Wait(kWaitMs), CMD_WAIT_OK);
}

TEST(CmdTxTest, PendingCancelOutlivesARequeue)
{
    // A job that clears a request while its send still runs leaves the cancel to the send thread.
    // Queued again in between, the request must not go out as a second execution behind the send
    // that is still running; once the cancel is done, queueing it again starts afresh.
    FakeDev st("pending");
    ProbePtr c = make_probe(st.name(), st.dev);
    Recorder sink;
    c->SetItfCmdInfo(&sink);
    c->SetCancelPending();
    // Rearm must not clear a pending cancel, so the Send after it is still refused.
    c->Rearm();
    EXPECT_TRUE(c->IsCancelPending());
    EXPECT_EQ(c->Send(), ERR_JOB_ABORTED);
    EXPECT_TRUE(st.frames().empty());
    // The refused Send reports nothing to the sink. Completion is left to FinishPendingCancel, so
    // the sink is told once and not twice.
    EXPECT_TRUE(sink.take().empty());

    c->FinishPendingCancel();
    EXPECT_FALSE(c->IsCancelPending());
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_CANCELLED);
    EXPECT_EQ(c->GetErrCode(), ERR_JOB_ABORTED);
    EXPECT_EQ(c->Wait(0), CMD_WAIT_FAILED);
    ASSERT_EQ(sink.take().size(), 1u);

    // With the pending cancel finished, the same call now does reset the request and Send goes
    // through.
    c->Rearm();
    EXPECT_EQ(c->Send(), 0);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_REQ_DOING);
    EXPECT_EQ(st.frames().size(), 1u);
}

TEST(CmdTxDeathTest, ResendWhileWaitingBreaksTheInvariant)
{
    // The library runs threads, and a plain fork would carry over only the calling one. This style
    // starts the test program anew for the child, which then runs the statement from a clean
    // start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FakeDev st("twice");
            ProbePtr c = make_probe(st.name(), st.dev);
            c->Send();
            c->Send();
        },
        "m_state != CMD_TX_STATE_REQ_DOING");
}

TEST(CmdTxTest, SendFailureFinishesAtOnce)
{
    struct Row {
        const char *what;
        // Sets up the failure on the device before the request is made; the row without an entry
        // needs no setup, as its probe gets a null address.
        void (*prepare)(FakeDev &);
        bool no_entry;
        uint16_t err;
    } rows[] = {
        {"no connected address", [](FakeDev &d) { d.addr().set_connected(false); }, false, CMD_ERR_NO_ADDR},
        {"frame not taken whole", [](FakeDev &d) { d.addr().set_send_result(3); }, false, ERR_CMD_SEND_FAILED},
        {"no address entry", [](FakeDev &) {}, true, CMD_ERR_NO_ADDR},
    };
    for (const Row &r : rows) {
        FakeDev st("fail");
        r.prepare(st);
        Recorder sink;
        ProbePtr c = make_probe(st.name(), r.no_entry ? nullptr : st.dev);
        c->SetItfCmdInfo(&sink);
        EXPECT_EQ(c->Send(), r.err) << r.what;
        EXPECT_EQ(c->GetState(), CMD_TX_STATE_SEND_FAILED) << r.what;
        EXPECT_EQ(c->GetErrCode(), r.err) << r.what;
        // A zero wait is enough, since the outcome is already there when Send returns; no reply or
        // time-out is awaited.
        EXPECT_EQ(c->Wait(0), CMD_WAIT_FAILED) << r.what;
        std::vector<Finished> f = sink.take();
        ASSERT_EQ(f.size(), 1u) << r.what;
        EXPECT_FALSE(f[0].ok) << r.what;
        // A failed request can be sent again once the way is clear.
        st.addr().set_connected(true);
        st.addr().set_send_result(-1);
        // The address is given at construction, so a probe made without an entry has nothing to
        // recover to and is left out.
        if (!r.no_entry) {
            // Not added to Routes under the new index, because this part checks only the send and
            // injects no reply.
            c->NewIdx();
            EXPECT_EQ(c->Send(), 0) << r.what;
            EXPECT_EQ(c->GetState(), CMD_TX_STATE_REQ_DOING) << r.what;
            EXPECT_EQ(c->GetErrCode(), 0) << r.what;
        }
    }
}

// --- end to end over TCP -----------------------------------------------------------------------

struct Station {
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;

    explicit Station(const std::string &name) : inst(name)
    {
        // The constructor uses EXPECT because googletest's ASSERT macros return from the function,
        // which a constructor does not allow. The station must be started before its port is read
        // below.
        EXPECT_EQ(inst.start(), 0);
        dev = dev_addr_mgr_add_own(name.c_str(), DEV_CLASS_INSTRUMENT);
        CObj *v = sock_addr_new_text("127.0.0.1", inst.port(), SOCK_MODE_CLIENT);
        dev_addr_item *item = dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, v, true);
        // The caller still owns v after the add and frees it here, while the item goes on being
        // used.
        cobj_free(v);
        // Checked without waiting: the connection has to be up when dev_addr_add returns, since
        // the tests send straight away.
        EXPECT_TRUE(dev_addr_item_connected(item));
    }
};

TEST(CmdTxEndToEnd, StationAnswersAndTheReplyIsRead)
{
    Station st("e2e-answer");
    st.inst.set_handler(kCodeTcp, [](const sim::Request &req, sim::Reply &reply) {
        // Echo the s8 tag 0 back, scaled, so the reply depends on what the request carried.
        const sim::Tlv *t = req.frame.find(0);
        reply.set_result(0);
        // The cast to int8_t restores the sign of the raw byte. A request with 3 yields 300; one
        // without tag 0 would yield -1, so the value read proves that the parameter arrived.
        reply.params.push_back(sim::Tlv::s32(kTagValue, t ? int32_t(int8_t(t->as_u8())) * 100 : -1));
    });
    ProbePtr c = make_probe("e2e-answer", st.dev, kCodeTcp);
    c->SetParamS8(0, 3);
    ASSERT_EQ(c->Send(), 0);
    ASSERT_EQ(c->Wait(kWaitMs), CMD_WAIT_OK);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_RESP_OK);
    EXPECT_EQ(c->GetErrCode(), 0);
    c->Lock();
    EXPECT_EQ(c->value, 300);
    c->Unlock();

    sim::Record rec = st.inst.snapshot();
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].frame.code, kCodeTcp);
    EXPECT_EQ(rec.requests[0].frame.index, c->GetIdx());
    EXPECT_EQ(rec.requests[0].frame.pkt_type, CMD_TX_PKT_TYPE);
    // A direct request carries no target name; that tag is added only for a relayed one.
    EXPECT_EQ(rec.requests[0].frame.find(TLV_TAG_TARGET_NAME), nullptr);
}

TEST(CmdTxEndToEnd, SilentStationEndsInOvertime)
{
    Station st("e2e-silent");
    // The station receives and records the request but sends nothing back, so the end must come
    // from the command's own time-out.
    st.inst.set_handler(kCodeSilent, [](const sim::Request &, sim::Reply &r) { r.action = sim::Reply::Action::Drop; });
    Recorder sink;
    ProbePtr c = make_probe("e2e-silent", st.dev, kCodeSilent, kShortTimeoutMs);
    c->SetItfCmdInfo(&sink);
    ASSERT_EQ(c->Send(), 0);
    EXPECT_EQ(c->Wait(kWaitMs), CMD_WAIT_FAILED);
    EXPECT_EQ(c->GetState(), CMD_TX_STATE_OVERTIME);
    EXPECT_EQ(c->GetErrCode(), 0);
    // One recorded request shows both that it reached the station and that the time-out did not
    // send it again.
    EXPECT_EQ(st.inst.snapshot().requests.size(), 1u);
    std::vector<Finished> f = sink.take();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_FALSE(f[0].ok);
}

}  // namespace
