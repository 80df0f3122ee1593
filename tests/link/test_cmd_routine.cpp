// The command layer end to end against an in-process peer: requests from the peer, responses
// matched to our requests, expiry on the 500 ms ticks, routine lookup and the console command "sh".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/dev_addr.h"
#include "link/loop_peer.h"
#include "test_util.h"
#include "link/tlv.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 10s;          // bound for conditions that normally hold within a tick or two
constexpr uint8_t kCodeProbe = 99;   // never answered: its timeout marks a tick
constexpr uint8_t kTagVal = 1;

// What the handlers saw, in the order they ran.
struct Event {
    char kind;  // 'R' response, 'T' timeout, 'D' completion of a response we built
    uint8_t code;
    uint16_t idx;
    const dev_addr_dev *dev;
    uint16_t val;  // u16 tag 1 of a response
};

class Recorder {
public:
    void add(const Event &e)
    {
        std::lock_guard<std::mutex> g(m_m);
        m_ev.push_back(e);
        m_cv.notify_all();
    }
    std::vector<Event> all()
    {
        std::lock_guard<std::mutex> g(m_m);
        return m_ev;
    }
    std::vector<Event> of(char kind, uint8_t code)
    {
        std::vector<Event> out;
        for (const Event &e : all())
            if (e.kind == kind && e.code == code)
                out.push_back(e);
        return out;
    }
    bool wait_for(char kind, uint8_t code, size_t n, std::chrono::milliseconds limit = kWait)
    {
        std::unique_lock<std::mutex> g(m_m);
        return m_cv.wait_for(g, limit, [&] {
            return size_t(std::count_if(m_ev.begin(), m_ev.end(),
                                        [&](const Event &e) { return e.kind == kind && e.code == code; })) >= n;
        });
    }
    bool wait_pred(const std::function<bool(const std::vector<Event> &)> &pred, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> g(m_m);
        return m_cv.wait_for(g, limit, [&] { return pred(m_ev); });
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_m);
        m_ev.clear();
    }

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    std::vector<Event> m_ev;
};

Recorder g_rec;

int on_resp(cmd_t *r)
{
    g_rec.add({'R', cmd_get_code(r), cmd_get_idx(r), r->dev, cmd_get_u16(r, kTagVal, 0)});
    return 0;
}
void on_ot(cmd_t *q) { g_rec.add({'T', cmd_get_code(q), cmd_get_idx(q), q->dev, 0}); }
int on_resp_default(cmd_t *r)
{
    g_rec.add({'R', cmd_get_code(r), cmd_get_idx(r), r->dev, 0xDEF});
    return 0;
}
void on_ot_default(cmd_t *q) { g_rec.add({'T', cmd_get_code(q), cmd_get_idx(q), q->dev, 0xDEF}); }

// All lines logged, for the texts the layer reports.
test_util::LogCapture &log_text()
{
    return test_util::LogCapture::get();
}

std::string unique_name(const char *stem)
{
    static int n = 0;
    return std::string(stem) + std::to_string(++n);
}

uint16_t send_req(dev_addr_dev *dev, uint8_t code, uint32_t timeout_ms, uint16_t *result = nullptr)
{
    const uint16_t idx = dev_addr_next_cmd_idx(dev);
    const uint16_t r = cmd_send_req(cmd_new(dev, code, idx, timeout_ms));
    if (result != nullptr)
        *result = r;
    else
        EXPECT_EQ(r, 0);
    return idx;
}

// A response of (code, idx) from the peer of dev that no request of ours may take: the layer must say
// it discarded it.
void expect_discarded(loop::Peer &peer, dev_addr_dev *dev, uint8_t code, uint16_t idx)
{
    sim::Frame f;
    f.response = true;
    f.code = code;
    f.index = idx;
    peer.send(f);
    const std::string line = "discard resp cmd, dev:" + std::string(dev_addr_dev_name(dev)) +
                             " code:" + std::to_string(code) + ", cmd_idx:" + std::to_string(idx);
    EXPECT_TRUE(test_util::LogCapture::get().wait_for(line)) << line;
}

sim::Frame peer_request(uint8_t code, uint16_t idx)
{
    sim::Frame f;
    f.pkt_type = 5;
    f.code = code;
    f.index = idx;
    return f;
}

class CmdRoutine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        thread_init();
        cli_init();
        loop::register_type();
        clog_set_dir(::testing::TempDir().c_str());
        clog_init(false);
        clog_add_sink("test", &test_util::LogCapture::write, nullptr);
    }

    void SetUp() override
    {
        g_rec.clear();
        cmd_init();
        m_dev = dev_addr_mgr_add(unique_name("st").c_str(), DEV_CLASS_INSTRUMENT);
    }
    void TearDown() override
    {
        cmd_set_resp_observer(nullptr);
        cmd_deinit();
    }

    // Returns right after a tick of "Cmd_OT_Check": a silent request of 500 ms expires at the
    // first tick after it was sent.
    void sync_to_tick(dev_addr_dev *dev)
    {
        const size_t before = g_rec.of('T', kCodeProbe).size();
        send_req(dev, kCodeProbe, CMD_OT_TICK_MS);
        ASSERT_TRUE(g_rec.wait_for('T', kCodeProbe, before + 1));
    }

    static std::string sh(const std::string &line) { return test_util::cli_output(line.c_str()); }

    dev_addr_dev *m_dev = nullptr;
};

// --- requests from the peer -------------------------------------------------------------------

std::vector<Event> *g_observed = nullptr;
std::mutex g_observed_m;

void observe(const cmd_t *resp)
{
    std::lock_guard<std::mutex> g(g_observed_m);
    if (g_observed)
        g_observed->push_back({'O', cmd_get_code(resp), cmd_get_idx(resp), resp->dev, cmd_get_head_result(resp)});
}

void done_cb(cmd_t *req, cmd_t *resp)
{
    // The pair belongs together: same device, index and code.
    const bool pair = req->dev == resp->dev && cmd_get_idx(req) == cmd_get_idx(resp) &&
                      cmd_get_code(req) == cmd_get_code(resp) && cmd_is_resp(resp) && !cmd_is_resp(req);
    g_rec.add({'D', cmd_get_code(req), cmd_get_idx(req), req->dev, uint16_t(pair ? 1 : 0)});
}

int req_answer(const cmd_t *, cmd_t *resp)
{
    cmd_set_u16(resp, kTagVal, 0x1234);
    cmd_set_done_cb(resp, done_cb);
    return 1;
}

int req_silent(const cmd_t *, cmd_t *resp)
{
    cmd_set_done_cb(resp, done_cb);
    return 0;
}

TEST_F(CmdRoutine, RequestsFromPeerAnsweredKeptOrRefused)
{
    std::vector<Event> observed;
    {
        std::lock_guard<std::mutex> g(g_observed_m);
        g_observed = &observed;
    }
    cmd_set_resp_observer(observe);
    cmd_routine_regist_req(20, req_answer);
    cmd_routine_regist_req(21, req_silent);
    loop::Peer peer(m_dev);

    // Dispatch is in arrival order, so once the answer to the last has come nothing else was sent.
    peer.send(peer_request(22, 7));  // no routine
    peer.send(peer_request(21, 8));  // handler keeps its response
    peer.send(peer_request(20, 9));  // answered
    ASSERT_TRUE(g_rec.wait_for('D', 20, 1));
    ASSERT_TRUE(peer.wait_received(1, kWait));
    ASSERT_TRUE(peer.wait_idle(kWait));

    const std::vector<sim::Frame> got = peer.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].response);
    EXPECT_EQ(got[0].code, 20);
    EXPECT_EQ(got[0].index, 9);
    EXPECT_EQ(got[0].pkt_type, 5);  // copied from the request
    EXPECT_EQ(got[0].result, 0);
    ASSERT_NE(got[0].find(kTagVal), nullptr);
    EXPECT_EQ(got[0].find(kTagVal)->as_u16(), 0x1234);

    // Completion runs for the kept response and for the sent one, never for the refused request.
    const std::vector<Event> done21 = g_rec.of('D', 21), done20 = g_rec.of('D', 20);
    ASSERT_EQ(done21.size(), 1u);
    ASSERT_EQ(done20.size(), 1u);
    EXPECT_EQ(done21[0].idx, 8);
    EXPECT_EQ(done21[0].val, 1);
    EXPECT_EQ(done20[0].val, 1);
    EXPECT_TRUE(g_rec.of('D', 22).empty());

    EXPECT_TRUE(log_text().has("Cmd Code:22 Routine Not Found"));
    {
        std::lock_guard<std::mutex> g(g_observed_m);
        g_observed = nullptr;
        ASSERT_EQ(observed.size(), 3u);
        EXPECT_EQ(observed[0].code, 22);
        EXPECT_EQ(observed[0].val, 1);  // result byte of the refusal
        EXPECT_EQ(observed[1].val, 0);
        EXPECT_EQ(observed[2].val, 0);
    }
}

// A request routine whose response cannot be sent does not report completion.
TEST_F(CmdRoutine, ResponseThatCannotBeSentSkipsCompletion)
{
    cmd_routine_regist_req(20, req_answer);
    loop::Peer peer(m_dev);
    peer.set_send_result(4);  // the transport takes only part of the frame
    peer.send(peer_request(20, 3));
    EXPECT_TRUE(log_text().wait_for("cmd send data failed: 4"));
    peer.set_send_result(-1);
    peer.send(peer_request(20, 4));
    ASSERT_TRUE(g_rec.wait_for('D', 20, 1));
    const std::vector<Event> done = g_rec.of('D', 20);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].idx, 4);
}

// --- responses to our requests --------------------------------------------------------------------

TEST_F(CmdRoutine, ResponsesMatchDeviceIndexAndCode)
{
    cmd_routine_regist_resp(30, on_resp, on_ot);
    cmd_routine_regist_resp(31, on_resp, on_ot);
    loop::Peer peer(m_dev);
    // The reply carries the request's index in tag 1; the first request's reply comes last.
    peer.on(30, [](const sim::Frame &req, loop::Plan &p) {
        p.params.push_back(sim::Tlv::u16(kTagVal, req.index));
        p.delay_ms = req.index % 2 ? 300 : 0;
    });
    peer.on(31, [](const sim::Frame &, loop::Plan &p) { p.copies = 2; });

    sim::Frame stray;
    stray.response = true;
    stray.code = 30;
    stray.index = 999;
    peer.send(stray);
    const uint16_t a = send_req(m_dev, 30, 5000);
    const uint16_t b = send_req(m_dev, 30, 5000);
    const uint16_t c = send_req(m_dev, 31, 5000);
    ASSERT_TRUE(g_rec.wait_for('R', 30, 2));
    ASSERT_TRUE(g_rec.wait_for('R', 31, 1));
    ASSERT_TRUE(peer.wait_idle(kWait));
    // The duplicate of 31 and the stray came before the sync request's answer.
    peer.on(32, [](const sim::Frame &, loop::Plan &) {});
    cmd_routine_regist_resp(32, on_resp, on_ot);
    send_req(m_dev, 32, 5000);
    ASSERT_TRUE(g_rec.wait_for('R', 32, 1));

    std::map<uint16_t, uint16_t> val_of;
    for (const Event &e : g_rec.of('R', 30)) {
        EXPECT_EQ(e.dev, m_dev);
        val_of[e.idx] = e.val;
    }
    EXPECT_EQ(val_of.size(), 2u);
    EXPECT_EQ(val_of[a], a);
    EXPECT_EQ(val_of[b], b);
    EXPECT_EQ(g_rec.of('R', 31).size(), 1u);
    EXPECT_EQ(g_rec.of('R', 31)[0].idx, c);
    EXPECT_TRUE(g_rec.of('T', 30).empty());
    EXPECT_TRUE(g_rec.of('T', 31).empty());
    const std::string dup = "discard resp cmd, dev:" + std::string(dev_addr_dev_name(m_dev)) +
                            " code:31, cmd_idx:" + std::to_string(c);
    EXPECT_TRUE(log_text().has(dup)) << dup;
    const std::string stray_line =
        "discard resp cmd, dev:" + std::string(dev_addr_dev_name(m_dev)) + " code:30, cmd_idx:999";
    EXPECT_TRUE(log_text().has(stray_line)) << stray_line;
}

TEST_F(CmdRoutine, ResponseBeforeMarkedSentIsHandledOnce)
{
    cmd_routine_regist_resp(33, on_resp, on_ot);
    cmd_routine_regist_resp(kCodeProbe, on_resp, on_ot);
    loop::Peer peer(m_dev);
    peer.on(33, [](const sim::Frame &, loop::Plan &) {});
    // The transport's send does not return until the response has been handled.
    bool handled_inside_send = false;
    peer.set_after_send([&] { handled_inside_send = g_rec.wait_for('R', 33, 1); });
    send_req(m_dev, 33, CMD_OT_TICK_MS);
    peer.set_after_send(nullptr);
    EXPECT_TRUE(handled_inside_send);

    // Had the entry stayed pending it would expire no later than this probe, sent after it.
    sync_to_tick(m_dev);
    EXPECT_EQ(g_rec.of('R', 33).size(), 1u);
    EXPECT_TRUE(g_rec.of('T', 33).empty());
}

TEST_F(CmdRoutine, SendFailureDropsTheRequest)
{
    cmd_routine_regist_resp(34, on_resp, on_ot);
    cmd_routine_regist_resp(kCodeProbe, on_resp, on_ot);
    loop::Peer peer(m_dev);
    struct Case {
        int transport;
        uint16_t expect;
    } cases[] = {
        {5, ERR_CMD_SEND_FAILED},                    // part of the frame only
        {-int(DEV_ADDR_ERR_NO_ADDR), DEV_ADDR_ERR_NO_ADDR},
    };
    std::vector<uint16_t> failed;
    for (const Case &c : cases) {
        peer.set_send_result(c.transport);
        uint16_t r = 0;
        failed.push_back(send_req(m_dev, 34, CMD_OT_TICK_MS, &r));
        EXPECT_EQ(r, c.expect);
    }
    dev_addr_dev *gone = dev_addr_mgr_add(unique_name("gone").c_str(), DEV_CLASS_INSTRUMENT);
    uint16_t r = 0;
    send_req(gone, 34, CMD_OT_TICK_MS, &r);
    EXPECT_EQ(r, DEV_ADDR_ERR_NO_ADDR);

    peer.set_send_result(-1);
    sync_to_tick(m_dev);
    sync_to_tick(m_dev);
    EXPECT_TRUE(g_rec.of('T', 34).empty());

    // Nothing of them is left to match: a late answer finds no request.
    for (uint16_t idx : failed)
        expect_discarded(peer, m_dev, 34, idx);
    EXPECT_TRUE(g_rec.of('R', 34).empty());
}

TEST_F(CmdRoutine, FiledRequestsOfAStationLeaveInOneWriteAndFailTogether)
{
    cmd_routine_regist_resp(36, on_resp, on_ot);
    dev_addr_dev *other = dev_addr_mgr_add(unique_name("other").c_str(), DEV_CLASS_INSTRUMENT);
    loop::Peer a(m_dev), b(other);
    a.on(36, [](const sim::Frame &, loop::Plan &) {});
    b.on(36, [](const sim::Frame &, loop::Plan &) {});
    std::atomic<size_t> a_writes{0}, b_writes{0};
    a.set_after_send([&] { ++a_writes; });
    b.set_after_send([&] { ++b_writes; });
    struct Case {
        const char *what;
        bool stream;     // the transport carries a byte stream
        int a_result;    // what a's transport answers; -1 takes every byte
        size_t writes;   // to a
        uint16_t a_err;  // of each of a's three requests
    } cases[] = {
        {"joined", true, -1, 1, 0},
        // Part of the run was taken: any of its frames may have been cut.
        {"joined, cut short", true, int(CMD_FRAME_MIN) + 5, 1, ERR_CMD_SEND_FAILED},
        {"no stream: one by one", false, -1, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dev_addr_type_set_stream(loop::kSlot, c.stream);
        a.set_send_result(c.a_result);
        g_rec.clear();
        a_writes = 0;
        b_writes = 0;
        dev_addr_dev *to[] = {m_dev, m_dev, m_dev, other};
        cmd_req_ticket t[4];
        uint16_t idx[4];
        uint16_t res[4] = {99, 99, 99, 99};
        for (int i = 0; i < 4; ++i) {
            idx[i] = dev_addr_next_cmd_idx(to[i]);
            ASSERT_EQ(cmd_req_file(cmd_new(to[i], 36, idx[i], 60000), &t[i]), 0);
        }
        cmd_req_write(t, 4, res);
        for (int i = 0; i < 4; ++i)
            cmd_req_settle(&t[i], res[i]);
        EXPECT_EQ(a_writes.load(), c.writes);
        EXPECT_EQ(b_writes.load(), 1u);
        EXPECT_EQ(std::vector<uint16_t>(res, res + 3), std::vector<uint16_t>(3, c.a_err));
        EXPECT_EQ(res[3], 0);
        const size_t answered = c.a_err == 0 ? 4 : 1;
        ASSERT_TRUE(g_rec.wait_for('R', 36, answered));
        if (c.a_err != 0) {
            // Nothing of a failed run stays pending.
            a.set_send_result(-1);
            for (int i = 0; i < 3; ++i)
                expect_discarded(a, m_dev, 36, idx[i]);
        }
        EXPECT_TRUE(a.wait_idle(kWait));
        EXPECT_EQ(g_rec.of('R', 36).size(), answered);
    }
    dev_addr_type_set_stream(loop::kSlot, false);
}

TEST_F(CmdRoutine, ResponseOfAnotherDeviceIsNotOurs)
{
    cmd_routine_regist_resp(35, on_resp, on_ot);
    loop::Peer peer(m_dev);
    dev_addr_dev *other = dev_addr_mgr_add(unique_name("other").c_str(), DEV_CLASS_INSTRUMENT);
    loop::Peer other_peer(other);
    const uint16_t idx = send_req(m_dev, 35, 60000);

    // Same code and index, but from the other device.
    expect_discarded(other_peer, other, 35, idx);
    EXPECT_TRUE(g_rec.of('R', 35).empty());

    sim::Frame f;
    f.response = true;
    f.code = 35;
    f.index = idx;
    peer.send(f);
    ASSERT_TRUE(g_rec.wait_for('R', 35, 1));
    const std::vector<Event> got = g_rec.of('R', 35);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].dev, m_dev);
    EXPECT_EQ(got[0].idx, idx);
}

// --- expiry ---------------------------------------------------------------------------------------

TEST_F(CmdRoutine, RequestsExpireOnTheirTick)
{
    for (uint8_t code : {uint8_t(41), uint8_t(42), uint8_t(43), uint8_t(44), kCodeProbe})
        cmd_routine_regist_resp(code, on_resp, on_ot);
    loop::Peer peer(m_dev);
    peer.on(44, [](const sim::Frame &, loop::Plan &) {});  // answered, but nobody waits

    sync_to_tick(m_dev);
    // Sent in the reverse of the expected expiry order: the same tick would keep list order.
    send_req(m_dev, 41, 1001);
    send_req(m_dev, 42, 1000);
    send_req(m_dev, 43, 500);
    const uint16_t none = send_req(m_dev, 44, 0);
    ASSERT_TRUE(g_rec.wait_for('T', 41, 1));
    ASSERT_TRUE(peer.wait_idle(kWait));

    std::vector<uint8_t> order;
    for (const Event &e : g_rec.all())
        if (e.kind == 'T' && e.code != kCodeProbe)
            order.push_back(e.code);
    EXPECT_EQ(order, (std::vector<uint8_t>{43, 42, 41}));
    // Timeout 0: the reply found nothing waiting.
    EXPECT_TRUE(g_rec.of('R', 44).empty());
    const std::string line = "discard resp cmd, dev:" + std::string(dev_addr_dev_name(m_dev)) +
                             " code:44, cmd_idx:" + std::to_string(none);
    EXPECT_TRUE(log_text().wait_for(line)) << line;
    EXPECT_TRUE(log_text().has("timeout cmd, dev:" + std::string(dev_addr_dev_name(m_dev)) + " code:43"));
}

TEST_F(CmdRoutine, DeinitEndsWaitingRequestsAsTimeouts)
{
    // Their senders wait for an outcome: a layer that goes away must still give them one.
    cmd_routine_regist_resp(61, on_resp, on_ot);
    loop::Peer peer(m_dev);
    const uint16_t first = send_req(m_dev, 61, 60000), second = send_req(m_dev, 61, 60000);
    ASSERT_TRUE(peer.wait_idle(kWait));
    cmd_deinit();
    std::vector<Event> ends = g_rec.of('T', 61);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].idx, first);
    EXPECT_EQ(ends[1].idx, second);
    EXPECT_TRUE(g_rec.of('R', 61).empty());
}

TEST_F(CmdRoutine, DeviceGoingOfflineExpiresItsRequestsAtTheNextTick)
{
    cmd_routine_regist_resp(50, on_resp, on_ot);
    cmd_routine_regist_resp(kCodeProbe, on_resp, on_ot);
    loop::Peer peer(m_dev);
    dev_addr_dev *other = dev_addr_mgr_add(unique_name("st").c_str(), DEV_CLASS_INSTRUMENT);
    loop::Peer other_peer(other);

    send_req(m_dev, 50, 60000);
    send_req(m_dev, 50, 60000);
    send_req(other, 50, 60000);
    peer.set_connected(false);
    // Far below the 60 s they would otherwise wait.
    ASSERT_TRUE(g_rec.wait_for('T', 50, 2, 3s));
    for (const Event &e : g_rec.of('T', 50))
        EXPECT_EQ(e.dev, m_dev);
    // The other device is still connected: a later tick passes without expiring its request.
    sync_to_tick(other);
    EXPECT_EQ(g_rec.of('T', 50).size(), 2u);
}

// Replies race the expiry of their requests; each request ends exactly once.
TEST_F(CmdRoutine, StressResponseOrTimeoutNeverBoth)
{
    constexpr uint8_t kCode = 60, kSync = 61;
    cmd_routine_regist_resp(kCode, on_resp, on_ot);
    cmd_routine_regist_resp(kSync, on_resp, on_ot);
    loop::Peer peer(m_dev);
    peer.on(kCode, [](const sim::Frame &req, loop::Plan &p) {
        p.delay_ms = (req.index * 7919u) % 650;
        p.copies = req.index % 5 == 0 ? 2 : 1;
    });
    peer.on(kSync, [](const sim::Frame &, loop::Plan &) {});

    std::vector<uint16_t> sent;
    constexpr int kRounds = 6, kPerRound = 40;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i)
            sent.push_back(send_req(m_dev, kCode, CMD_OT_TICK_MS));
        const size_t want = sent.size();
        ASSERT_TRUE(g_rec.wait_pred(
            [&](const std::vector<Event> &ev) {
                return size_t(std::count_if(ev.begin(), ev.end(), [&](const Event &e) { return e.code == kCode; })) >=
                       want;
            },
            20s));
    }
    // Let every late reply and duplicate reach "Cmd_Recv", then let it finish them.
    ASSERT_TRUE(peer.wait_idle(kWait));
    send_req(m_dev, kSync, 5000);
    ASSERT_TRUE(g_rec.wait_for('R', kSync, 1));

    std::map<uint16_t, int> outcomes;
    int responses = 0, timeouts = 0;
    for (const Event &e : g_rec.all()) {
        if (e.code != kCode)
            continue;
        ++outcomes[e.idx];
        (e.kind == 'R' ? responses : timeouts)++;
    }
    ASSERT_EQ(outcomes.size(), sent.size());
    for (uint16_t idx : sent)
        EXPECT_EQ(outcomes[idx], 1) << "index " << idx;
    // Both ends of the race were exercised.
    EXPECT_GT(responses, 0);
    EXPECT_GT(timeouts, 0);
}

// --- routine tables -------------------------------------------------------------------------------

TEST_F(CmdRoutine, OwnRoutineBeforeDefault)
{
    cmd_routine_regist_resp(70, on_resp, nullptr);
    cmd_routine_regist_resp(CMD_CODE_DEFAULT, on_resp_default, on_ot_default);
    loop::Peer peer(m_dev);
    peer.on(70, [](const sim::Frame &, loop::Plan &) {});
    peer.on(71, [](const sim::Frame &, loop::Plan &) {});

    send_req(m_dev, 70, 5000);
    send_req(m_dev, 71, 5000);
    send_req(m_dev, 72, CMD_OT_TICK_MS);  // silent
    send_req(m_dev, 73, CMD_OT_TICK_MS);  // silent
    // Each end awaited by itself: on a loaded machine a reply may come after the silent ones' tick.
    ASSERT_TRUE(g_rec.wait_for('T', 73, 1));
    ASSERT_TRUE(g_rec.wait_for('T', 72, 1));
    ASSERT_TRUE(g_rec.wait_for('R', 70, 1));
    ASSERT_TRUE(g_rec.wait_for('R', 71, 1));
    ASSERT_EQ(g_rec.of('R', 70).size(), 1u);
    EXPECT_EQ(g_rec.of('R', 70)[0].val, 0);  // its own handler, not the default's
    ASSERT_EQ(g_rec.of('R', 71).size(), 1u);
    EXPECT_EQ(g_rec.of('R', 71)[0].val, 0xDEF);
    ASSERT_EQ(g_rec.of('T', 72).size(), 1u);
    EXPECT_EQ(g_rec.of('T', 72)[0].val, 0xDEF);

    cmd_routine r{};
    ASSERT_TRUE(cmd_routine_find(cmd_routine_resp_table(), 70, &r));
    EXPECT_EQ(r.code, 70);
    ASSERT_TRUE(cmd_routine_find(cmd_routine_resp_table(), 127, &r));
    EXPECT_EQ(r.code, CMD_CODE_DEFAULT);
    EXPECT_FALSE(cmd_routine_find(cmd_routine_req_table(), 70, &r));
}

void stderr_sink(const char *text) { fputs(text, stderr); }

using CmdRoutineDeathTest = CmdRoutine;

TEST_F(CmdRoutineDeathTest, RegistrationOverAnExistingRoutineEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            clog_add_sink("stderr", stderr_sink, nullptr);
            cmd_routine_regist_req(5, req_answer);
            cmd_routine_regist_req(5, req_silent);
        },
        ::testing::ExitedWithCode(255), "Cmd code:5 already exist proc func!");
    EXPECT_EXIT(
        {
            clog_add_sink("stderr", stderr_sink, nullptr);
            cmd_routine_regist_resp(CMD_CODE_DEFAULT, on_resp, on_ot);
            cmd_routine_regist_resp(6, on_resp, on_ot);
        },
        ::testing::ExitedWithCode(255), "Cmd code:6 already exist proc func!");
    // Code 1 is the layer's own.
    EXPECT_EXIT(
        {
            clog_add_sink("stderr", stderr_sink, nullptr);
            cmd_routine_regist_resp(CMD_CODE_REMOTE_CLI, on_resp, on_ot);
        },
        ::testing::ExitedWithCode(255), "Cmd code:1 already exist proc func!");
}

// --- remote console -------------------------------------------------------------------------------

TEST_F(CmdRoutine, ShRefusesBeforeSending)
{
    const std::string name = dev_addr_dev_name(m_dev);  // no connected address
    const std::string long_arg(CMD_REMOTE_CLI_LINE_MAX, 'x');
    dev_addr_dev *near = dev_addr_mgr_add(unique_name("near").c_str(), DEV_CLASS_INSTRUMENT);
    loop::Peer peer(near);
    struct Case {
        std::string line, out;
    } cases[] = {
        {"sh", "Param Error!, Usage: sh ni cli_cmd argv...\n"},
        {"sh " + name, "Param Error!, Usage: sh ni cli_cmd argv...\n"},
        {"sh nosuch_dev ls", "No such device:nosuch_dev\n"},
        {"sh " + name + " ls", "Send Cmd to remote dev failed, return code:900\n"},
        {"sh " + std::string(dev_addr_dev_name(near)) + " " + long_arg,
         "Param Error!, command line longer than 511 bytes\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sh(c.line), c.out) << c.line;
    ASSERT_TRUE(peer.wait_idle(kWait));
    EXPECT_TRUE(peer.received().empty());  // the too-long line never left
}

TEST_F(CmdRoutine, ShRunsTheLineOnTheStation)
{
    loop::Peer peer(m_dev);
    dev_addr_alias_add(m_dev, "relay_alias");
    peer.on(CMD_CODE_REMOTE_CLI, [](const sim::Frame &req, loop::Plan &p) {
        const sim::Tlv *line = req.find(CMD_TAG_CLI_LINE);
        const sim::Tlv *target = req.find(CMD_TAG_TARGET_NAME);
        std::string text = "line[" + (line ? line->as_str() : "?") + "] to[" + (target ? target->as_str() : "?") + "]";
        if (line && line->as_str() == "fail ")
            p.head_result = 5;
        // The output arrives without its NUL: it ends at its length.
        p.params.push_back(sim::Tlv::raw(CMD_TAG_CLI_LINE, std::vector<uint8_t>(text.begin(), text.end())));
    });
    const std::string name = dev_addr_dev_name(m_dev);
    struct Case {
        std::string line, out;
    } cases[] = {
        {"sh " + name + " ls -l", "line[ls -l ] to[" + name + "]"},
        {"sh relay_alias uptime", "line[uptime ] to[relay_alias]"},
        {"sh " + name + " fail", "line[fail ] to[" + name + "]Remote cmd exe error, return code:5!\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sh(c.line), c.out) << c.line;

    const std::vector<sim::Frame> got = peer.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, CMD_CODE_REMOTE_CLI);
    EXPECT_FALSE(got[0].response);
    EXPECT_NE(got[0].index, got[1].index);
}

TEST_F(CmdRoutine, ShTimesOutAndALateReplyTouchesNothing)
{
    loop::Peer peer(m_dev);  // never answers code 1
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sh("sh " + std::string(dev_addr_dev_name(m_dev)) + " sleep 100"), "Remote cmd exe timeout!\n");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(CMD_REMOTE_CLI_TIMEOUT_MS - 50));
    const std::vector<sim::Frame> got = peer.received();
    ASSERT_EQ(got.size(), 1u);
    const std::string name = dev_addr_dev_name(m_dev);
    // Code 1 has no timeout routine: its pending entry expires on its own.
    ASSERT_TRUE(log_text().wait_for("timeout cmd, dev:" + name + " code:1, cmd_id:" +
                                             std::to_string(got[0].index)));
    EXPECT_TRUE(log_text().wait_for("No such cmd(1) timeout routine!"));

    // The console buffer is gone; the late reply must leave it alone (ASan) and is dropped.
    sim::Frame late;
    late.response = true;
    late.code = CMD_CODE_REMOTE_CLI;
    late.index = got[0].index;
    late.params.push_back(sim::Tlv::str(CMD_TAG_CLI_LINE, "too late"));
    peer.send(late);
    EXPECT_TRUE(log_text().wait_for("discard resp cmd, dev:" + name + " code:1, cmd_idx:" +
                                             std::to_string(got[0].index)));

    // The next "sh" gets its own output only.
    peer.on(CMD_CODE_REMOTE_CLI, [](const sim::Frame &, loop::Plan &p) {
        p.params.push_back(sim::Tlv::str(CMD_TAG_CLI_LINE, "fresh"));
    });
    EXPECT_EQ(sh("sh " + name + " echo"), "fresh");
}

}  // namespace
