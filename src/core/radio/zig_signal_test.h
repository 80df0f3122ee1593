// The ZigBee signal test behind its dialog: the nodes reached over the radio, the figures of each
// (requests sent, answers received, requests lost, current and average strength), the test state,
// the wait for the one outstanding "DB" request, the route update and node search with their
// timeouts, and the handler of the "DB" answers.
//
// Threads: everything runs on the GUI thread except the answer handler, which runs on the radio
// stack's receive thread. The reply wait and the figures have a lock each; the two are never held
// together. The state and the selected index are atomics: the handler acts only in the testing
// state, and while a test runs the node list is neither rebuilt nor re-selected.
#ifndef VEXA_CORE_RADIO_ZIG_SIGNAL_TEST_H
#define VEXA_CORE_RADIO_ZIG_SIGNAL_TEST_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ex_types.h"

struct CSem;
struct zig_end;

enum : int {
    ZIG_SIGNAL_TICK_MS = 100,
    ZIG_SIGNAL_REPLY_WAIT_MS = 5000,
    ZIG_SIGNAL_SEND_EVERY_TICKS = 5,
    ZIG_SIGNAL_ROUTE_WAIT_S = 5,
    ZIG_SIGNAL_SEARCH_WAIT_S = 10,
    ZIG_SIGNAL_ROUTE_TEXT_MAX = 1000,
};

#define ZIG_SIGNAL_AT "DB"

enum ZigSignalState : int {
    ZIG_SIGNAL_IDLE = 0,
    ZIG_SIGNAL_TESTING = 1,
    ZIG_SIGNAL_ROUTE_UPDATE = 2,
    ZIG_SIGNAL_NODE_SEARCH = 3,
};

struct SignalTestInfo {
    int32_t sent = 0;
    int32_t received = 0;
    int32_t lost = 0;
    float current = 0.0f; // dB; -1 after a loss
    float average = 0.0f; // dB, running mean of the answers received
};

class CZigSignalTest {
public:
    // The latest test made receives the answers until it ends.
    CZigSignalTest();
    ~CZigSignalTest();
    CZigSignalTest(const CZigSignalTest &) = delete;
    CZigSignalTest &operator=(const CZigSignalTest &) = delete;

    // Registers the "DB" handler with the radio layer unless the layer has one already (the layer's
    // table is made anew by zigbee_init).
    static void RegisterHandler();
    // The answer handler: the node's strength is stored, and the test that is running counts it.
    // Radio receive thread.
    static void OnDbAnswer(zig_end *end, u8 status, const u8 *value, u16 len);

    // The nodes: one per device entry with a ZigBEE address, in the address layer's order. Not
    // while testing.
    void LoadNodes();
    // One entry per node, all 0, current = the node's last known strength.
    void InitInfos();
    int NodeCount() const { return int(m_ends.size()); }
    zig_end *Node(int idx) const;
    // The node's identifier and last known strength.
    std::string NodeName(int idx) const;
    int NodeSignal(int idx) const;
    int GetSel() const { return m_sel.load(); }
    // -1 for none; ignored while a test runs.
    void SetSel(int idx);
    zig_end *SelNode() const { return Node(GetSel()); }
    int GetState() const { return m_state.load(); }
    // Copy of the figures of node idx (zeros for none), under the figures lock.
    SignalTestInfo GetInfo(int idx) const;
    int GetReplyWait() const;
    int64_t GetTicks() const { return m_ticks; }

    // Idle only, with a node selected: clears its figures, sends the first request, state 1.
    // False when nothing was started.
    bool StartTest();
    // Reply wait -1, state 0 from any state.
    void StopTest();
    // Idle only, with a node selected: the node's route is traced anew (state 2) or the node
    // searched for anew (state 3). False when nothing was sent.
    bool UpdateRoute();
    bool SearchNode();
    // n + (the selected node's request time - now), at least 0; 0 without a node.
    int RemainSeconds(int n) const;
    // The route text of the selected node, "" without one.
    std::string RouteText() const;
    // One 100 ms step of the state in force.
    void Tick();

    // Seconds since 1970, for the route and search timeouts. Tests inject their own.
    void SetClock(std::function<time_t()> clock) { m_clock = std::move(clock); }

private:
    void SendTestData();
    void OnRecvTimeout();
    void OnSignalStrength(zig_end *end, float db);

    std::vector<zig_end *> m_ends;        // lent: records live until the radio layer ends
    std::vector<SignalTestInfo> m_infos;  // figures lock
    std::atomic<int> m_sel{-1};
    std::atomic<int> m_state{ZIG_SIGNAL_IDLE};
    int m_reply_wait = -1;                // wait lock
    // The request a stopped test left waiting: its answer is the stopped test's, not the next
    // one's, so it is swallowed when it comes; given up after the reply wait like any request.
    // Wait lock.
    zig_end *m_stale_end = nullptr;
    int m_stale = 0;
    int m_stale_wait = -1;
    int64_t m_ticks = 0;                  // ticks in state 1; GUI thread
    CSem *m_wait_lock;
    CSem *m_info_lock;
    std::function<time_t()> m_clock;
};

#endif
