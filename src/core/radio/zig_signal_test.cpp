/*
 * Measures the radio link to one selected ZigBee node by sending it "DB" requests and keeping
 * count of answers, losses and strength. Work starts with LoadNodes, then InitInfos, then SetSel,
 * because StartTest refuses an index without a figures entry. From there Tick drives everything:
 * it runs down the waits, books losses, sends the next request and ends route updates and node
 * searches. Answers come in through OnDbAnswer on the radio thread, which stores the strength in
 * the node and passes it to the active test.
 */
#include "core/radio/zig_signal_test.h"

#include <set>

#include "foundation/clog.h"
#include "foundation/clist.h"
#include "foundation/cobj.h"
#include "foundation/csem.h"
#include "foundation/ex_time.h"
#include "link/dev_addr.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "link/zig_host.h"

namespace {

// The test that receives the answers. Its lock is held while the handler hands an answer over, so
// a test is never destroyed under the handler; it is taken before the wait or the figures lock.
CZigSignalTest *g_active = nullptr;

CSem *ActiveLock()
{
    // Made on the first call, which C++11 guarantees happens once even if two threads arrive
    // together. It is not freed here, so it outlasts the tests that use it.
    static CSem *const lock = sem_new_mutex();
    return lock;
}

// The module reports the level as a positive number; larger results mean a stronger signal.
float LevelToDb(u8 level)
{
    return float(ZIG_SIGNAL_BASE_DB - int(level));
}

} // namespace

CZigSignalTest::CZigSignalTest()
    : m_wait_lock(sem_new_mutex()), m_info_lock(sem_new_mutex()), m_clock([] { return time_t(ex_time_now()); })
{
    sem_down(ActiveLock());
    g_active = this;
    sem_up(ActiveLock());
}

CZigSignalTest::~CZigSignalTest()
{
    // Waits for a handler that is just handing an answer over; once g_active is cleared, no later
    // answer can reach the two locks freed below.
    sem_down(ActiveLock());
    // A newer test may have taken the place already, and its registration must stay.
    if (g_active == this)
        g_active = nullptr;
    sem_up(ActiveLock());
    sem_free(m_wait_lock);
    sem_free(m_info_lock);
}

void CZigSignalTest::RegisterHandler()
{
    if (!zig_remote_at_handler_has(ZIG_SIGNAL_AT))
        zig_remote_at_handler_regist(ZIG_SIGNAL_AT, &CZigSignalTest::OnDbAnswer);
}

void CZigSignalTest::OnDbAnswer(zig_end *end, u8 status, const u8 *value, u16 len)
{
    // A failed or empty answer does not reach the test: its wait keeps running and the request
    // ends as lost.
    if (status != 0) {
        CLOG_ERR("failed to do remote DB cmd! status=%d", int(status));
        return;
    }
    if (len < 1 || value == nullptr) {
        CLOG_WARN("remote DB answer of %s without a level ignored", zig_end_name(end));
        return;
    }
    const float db = LevelToDb(value[0]);
    // The node's lock is released before the active lock is taken, so the handler does not nest
    // the two.
    sem_down(end->lock);
    end->info.signal_db = int(db);
    sem_up(end->lock);
    CLOG_ERR("end rssi_db = %.0fdB", double(db));
    sem_down(ActiveLock());
    if (g_active)
        g_active->OnSignalStrength(end, db);
    sem_up(ActiveLock());
}

void CZigSignalTest::OnSignalStrength(zig_end *end, float db)
{
    const int sel = m_sel.load();
    sem_down(m_wait_lock);
    // Checked before the state, so a leftover answer is used up even when no test runs. With
    // m_stale at 1, the node's first answer is dropped and clears the record; its second one
    // counts.
    if (end == m_stale_end && m_stale > 0) {
        if (--m_stale == 0) {
            m_stale_end = nullptr;
            m_stale_wait = -1;
        }
        sem_up(m_wait_lock);
        return;
    }
    if (m_state.load() != ZIG_SIGNAL_TESTING || sel < 0 || size_t(sel) >= m_ends.size() || m_ends[size_t(sel)] != end) {
        sem_up(m_wait_lock);
        return;
    }
    // Ends the wait before the figures are touched, so Tick cannot book this request as timed out
    // any more.
    m_reply_wait = -1;
    sem_up(m_wait_lock);
    sem_down(m_info_lock);
    if (size_t(sel) < m_infos.size()) {
        SignalTestInfo &info = m_infos[size_t(sel)];
        info.current = db;
        // The old count weighs the old mean, so received goes up only afterwards. With 2 answers
        // averaging -60 and a new -66, the result is (2 * -60 - 66) / 3 = -62.
        info.average = (float(info.received) * info.average + db) / float(info.received + 1);
        ++info.received;
    }
    sem_up(m_info_lock);
}

void CZigSignalTest::LoadNodes()
{
    if (GetState() == ZIG_SIGNAL_TESTING)
        return;
    // Cleared before the list is fetched, so a missing list leaves no nodes. The selected index is
    // kept as it is; Node checks it against the new size.
    m_ends.clear();
    CList *names = dev_addr_list_all();
    if (names == nullptr)
        return;
    // The list names a device once per alias and once by its name: one node per device.
    std::set<dev_addr_dev *> seen;
    for (CListNode *n = names->head; n != nullptr; n = n->next) {
        dev_addr_dev *dev = dev_addr_find_dev(cobj_str_get(n->item));
        if (dev == nullptr || !seen.insert(dev).second)
            continue;
        dev_addr_item *item = dev_addr_find(dev, DEV_ADDR_TYPE_ZIGBEE, nullptr);
        if (item == nullptr)
            continue;
        if (zig_end *end = zig_addr_get_end(dev_addr_item_value(item)))
            m_ends.push_back(end);
    }
    dev_addr_list_free(names);
}

void CZigSignalTest::InitInfos()
{
    if (GetState() == ZIG_SIGNAL_TESTING)
        return;
    // Built outside the lock, since NodeSignal calls into the radio layer; the lock covers just
    // the swap, and the old figures are released after it. Run it after LoadNodes so that both
    // vectors share their indices.
    std::vector<SignalTestInfo> infos(m_ends.size());
    for (size_t i = 0; i < m_ends.size(); ++i)
        infos[i].current = float(NodeSignal(int(i)));
    sem_down(m_info_lock);
    m_infos.swap(infos);
    sem_up(m_info_lock);
}

zig_end *CZigSignalTest::Node(int idx) const
{
    return idx >= 0 && size_t(idx) < m_ends.size() ? m_ends[size_t(idx)] : nullptr;
}

std::string CZigSignalTest::NodeName(int idx) const
{
    zig_end *end = Node(idx);
    if (end == nullptr)
        return std::string();
    char ni[ZIG_NI_MAX + 1];
    zig_end_get_ni(end, ni);
    return ni;
}

int CZigSignalTest::NodeSignal(int idx) const
{
    zig_end *end = Node(idx);
    return end ? zig_end_info_get(end).signal_db : 0;
}

void CZigSignalTest::SetSel(int idx)
{
    if (GetState() == ZIG_SIGNAL_TESTING)
        return;
    // An index outside the list is stored as -1, which makes SelNode return null.
    m_sel.store(Node(idx) ? idx : -1);
}

SignalTestInfo CZigSignalTest::GetInfo(int idx) const
{
    SignalTestInfo info;
    sem_down(m_info_lock);
    if (idx >= 0 && size_t(idx) < m_infos.size())
        info = m_infos[size_t(idx)];
    sem_up(m_info_lock);
    return info;
}

// Milliseconds left for the outstanding request, or -1 when none is waited for. The lock is needed
// because the radio thread resets the value.
int CZigSignalTest::GetReplyWait() const
{
    sem_down(m_wait_lock);
    const int w = m_reply_wait;
    sem_up(m_wait_lock);
    return w;
}

void CZigSignalTest::SendTestData()
{
    zig_end *end = SelNode();
    if (end == nullptr)
        return;
    // Armed before the send: the answer may arrive while the send is still running and set the
    // wait to -1. Arming afterwards would wait for a request already answered.
    sem_down(m_wait_lock);
    m_reply_wait = ZIG_SIGNAL_REPLY_WAIT_MS;
    sem_up(m_wait_lock);
    CLOG_ERR("send DB cmd!");
    // A failed send counts as sent: it is given up after the reply wait like a silent one.
    zig_end_send_remote_at(end, ZIG_SIGNAL_AT);
    sem_down(m_info_lock);
    if (size_t(GetSel()) < m_infos.size())
        ++m_infos[size_t(GetSel())].sent;
    sem_up(m_info_lock);
}

bool CZigSignalTest::StartTest()
{
    if (GetState() != ZIG_SIGNAL_IDLE || SelNode() == nullptr || size_t(GetSel()) >= m_infos.size())
        return false;
    sem_down(m_info_lock);
    // Also drops the last known strength InitInfos had put in current, which reads 0 until the
    // first answer.
    m_infos[size_t(GetSel())] = SignalTestInfo();
    sem_up(m_info_lock);
    // Testing before the first request leaves: the radio's thread may hand over its answer before
    // the send returns, and an answer outside a test is only stored.
    m_state.store(ZIG_SIGNAL_TESTING);
    SendTestData();
    return true;
}

void CZigSignalTest::StopTest()
{
    // Held across the check and the hand-over, so a racing answer either has ended the wait
    // already, leaving nothing stale, or finds the stale record complete.
    sem_down(m_wait_lock);
    zig_end *end = SelNode();
    if (GetState() == ZIG_SIGNAL_TESTING && m_reply_wait > 0 && end != nullptr) {
        // One node is remembered at a time. Two tests stopped on the same node with requests
        // waiting give m_stale 2; a different node starts again at 1.
        if (end != m_stale_end)
            m_stale = 0;
        m_stale_end = end;
        ++m_stale;
        // The stale request keeps the rest of its own wait: with 3200 ms left, Tick gives it up
        // after 32 steps.
        m_stale_wait = m_reply_wait;
    }
    m_reply_wait = -1;
    sem_up(m_wait_lock);
    // Stored last, because the check above needs the testing state to recognise a waiting request.
    m_state.store(ZIG_SIGNAL_IDLE);
}

bool CZigSignalTest::UpdateRoute()
{
    zig_end *end = SelNode();
    if (GetState() != ZIG_SIGNAL_IDLE || end == nullptr)
        return false;
    zig_end_route_probe(end);
    m_state.store(ZIG_SIGNAL_ROUTE_UPDATE);
    return true;
}

bool CZigSignalTest::SearchNode()
{
    zig_end *end = SelNode();
    if (GetState() != ZIG_SIGNAL_IDLE || end == nullptr)
        return false;
    zig_end_rediscover(end);
    m_state.store(ZIG_SIGNAL_NODE_SEARCH);
    return true;
}

int CZigSignalTest::RemainSeconds(int n) const
{
    zig_end *end = SelNode();
    if (end == nullptr)
        return 0;
    const time_t asked = zig_end_info_get(end).rediscover_time;
    // With n = 5 and a request at 1000, a clock of 1003 leaves 2 seconds and 1005 leaves 0. A
    // clock set back yields more than n.
    const long long left = n + (static_cast<long long>(asked) - static_cast<long long>(m_clock()));
    return left > 0 ? int(left) : 0;
}

std::string CZigSignalTest::RouteText() const
{
    zig_end *end = SelNode();
    if (end == nullptr)
        return std::string();
    char text[ZIG_SIGNAL_ROUTE_TEXT_MAX + 1];
    zig_route_to_str(end, text, sizeof text);
    return text;
}

// Books one loss; the average stays untouched because it covers answers only.
void CZigSignalTest::OnRecvTimeout()
{
    const int sel = GetSel();
    sem_down(m_info_lock);
    if (sel >= 0 && size_t(sel) < m_infos.size()) {
        ++m_infos[size_t(sel)].lost;
        m_infos[size_t(sel)].current = -1.0f;
    }
    sem_up(m_info_lock);
}

void CZigSignalTest::Tick()
{
    sem_down(m_wait_lock);
    // Runs in every state, since a stopped test leaves the state idle while its request is still
    // waited for.
    if (m_stale_wait > 0) {
        m_stale_wait -= ZIG_SIGNAL_TICK_MS;
        if (m_stale_wait <= 0) {
            m_stale_end = nullptr;
            m_stale = 0;
            m_stale_wait = -1;
        }
    }
    sem_up(m_wait_lock);
    switch (GetState()) {
    case ZIG_SIGNAL_TESTING: {
        bool timed_out = false;
        sem_down(m_wait_lock);
        if (m_reply_wait > 0) {
            // A wait of 5000 ms has 100 left after 49 ticks, so the 50th reports the timeout.
            if (m_reply_wait <= ZIG_SIGNAL_TICK_MS) {
                m_reply_wait = -1;
                timed_out = true;
            } else {
                m_reply_wait -= ZIG_SIGNAL_TICK_MS;
            }
        }
        sem_up(m_wait_lock);
        // Called after the wait lock is released, as OnRecvTimeout takes the figures lock.
        if (timed_out)
            OnRecvTimeout();
        // Every fifth tick, or 500 ms, may send. The count runs on from one test to the next, so
        // the first such check comes 1 to 5 ticks after a start.
        if (++m_ticks % ZIG_SIGNAL_SEND_EVERY_TICKS != 0)
            break;
        const int sel = GetSel();
        bool send = false;
        sem_down(m_info_lock);
        if (sel >= 0 && size_t(sel) < m_infos.size()) {
            SignalTestInfo &info = m_infos[size_t(sel)];
            // An answer that came after its request was given up was counted twice.
            if (info.received + info.lost >= info.sent) {
                // With sent 1, lost 1 and a late answer making received 1, lost goes back to 1 - 1
                // = 0. While a request is open, as with sent 1 and the others 0, the sum is too
                // small and this turn is skipped.
                info.lost = info.sent - info.received;
                send = true;
            }
        }
        sem_up(m_info_lock);
        // Sent outside the figures lock, because SendTestData takes that lock itself.
        if (send)
            SendTestData();
        break;
    }
    case ZIG_SIGNAL_ROUTE_UPDATE: {
        zig_end *end = SelNode();
        // A complete route counts only while the node has a host; otherwise the update lasts until
        // its time runs out.
        if (end == nullptr || (end->host.load() != nullptr && zig_route_is_complete(end)) ||
            RemainSeconds(ZIG_SIGNAL_ROUTE_WAIT_S) == 0)
            m_state.store(ZIG_SIGNAL_IDLE);
        break;
    }
    case ZIG_SIGNAL_NODE_SEARCH: {
        zig_end *end = SelNode();
        if (end == nullptr || zig_end_is_online(end) || RemainSeconds(ZIG_SIGNAL_SEARCH_WAIT_S) == 0)
            m_state.store(ZIG_SIGNAL_IDLE);
        break;
    }
    default:
        break;
    }
}
