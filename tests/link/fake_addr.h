// Test fixtures for the instrument link: an address type that records every byte sent through it
// and can be switched connected / online / offline, and a capture of the frames the reader hands
// to the command layer. Header-only; any test of the link or above may use them.
//
//   fake::register_type(5, "FAKE_A", 199);
//   dev_addr_dev *dev = dev_addr_mgr_add("st01", 13);
//   fake::Addr a(5);                     // its state is shared with the copy the layer keeps
//   dev_addr_item *item = a.attach(dev); // not connected yet
//   a.set_connected(true);
//   cmd_send(cmd);  ...  a.sent()
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "link/cmd.h"
#include "link/dev_addr.h"

namespace fake {

struct State {
    std::mutex m;
    bool connected = false;
    bool online_idle = false;
    bool connect_succeeds = true;
    int connects = 0;
    // -1: accept every byte; >= 0: accept (and record) that many; below -1: a transport error code.
    int send_result = -1;
    int max_len = 2048;
    std::vector<uint8_t> sent;
    std::vector<std::vector<uint8_t>> writes;  // one per send call
};

// Payload of the value item ("AddrFake"); copies share the state.
struct Value {
    int id;
    std::shared_ptr<State> st;
};

inline State &state_of(CObj *v) { return *static_cast<Value *>(v->payload)->st; }

inline CObj *value_dup(const CObj *o);
inline void value_free(void *p) { delete static_cast<Value *>(p); }
inline int value_compare(const void *a, const void *b)
{
    int x = static_cast<const Value *>(a)->id, y = static_cast<const Value *>(b)->id;
    return x < y ? -1 : (x > y ? 1 : 0);
}
inline const CObjType &value_type()
{
    static const CObjType t = {"AddrFake", sizeof(Value), 0,       nullptr, value_dup,
                               value_free, value_compare, nullptr, nullptr};
    return t;
}
inline CObj *value_dup(const CObj *o)
{
    return cobj_new(new Value(*static_cast<const Value *>(o->payload)), &value_type());
}

inline void op_connect(dev_addr_item *, CObj *v)
{
    State &s = state_of(v);
    std::lock_guard<std::mutex> g(s.m);
    ++s.connects;
    if (s.connect_succeeds) {
        s.connected = true;
        s.online_idle = false;
    }
}
inline int op_send(CObj *v, const uint8_t *bytes, uint32_t n)
{
    State &s = state_of(v);
    std::lock_guard<std::mutex> g(s.m);
    uint32_t take = s.send_result >= 0 ? std::min<uint32_t>(n, uint32_t(s.send_result)) : (s.send_result == -1 ? n : 0);
    s.sent.insert(s.sent.end(), bytes, bytes + take);
    s.writes.emplace_back(bytes, bytes + take);
    return s.send_result == -1 ? int(n) : s.send_result;
}
inline bool op_is_connected(CObj *v)
{
    State &s = state_of(v);
    std::lock_guard<std::mutex> g(s.m);
    return s.connected;
}
inline bool op_is_online_idle(CObj *v)
{
    State &s = state_of(v);
    std::lock_guard<std::mutex> g(s.m);
    return s.online_idle;
}
inline bool op_matches_state(CObj *v, uint32_t flags)
{
    State &s = state_of(v);
    std::lock_guard<std::mutex> g(s.m);
    bool offline = !s.connected && !s.online_idle;
    return ((flags & DEV_ADDR_ST_OFFLINE) && offline) || ((flags & DEV_ADDR_ST_ONLINE) && s.online_idle) ||
           ((flags & DEV_ADDR_ST_CONNECTED) && s.connected);
}
inline void op_set_state(CObj *v, uint32_t flag)
{
    State &s = state_of(v);
    std::lock_guard<std::mutex> g(s.m);
    if (flag == DEV_ADDR_ST_OFFLINE) {
        s.connected = false;
        s.online_idle = false;
    } else if (flag == DEV_ADDR_ST_ONLINE) {
        s.connected = false;
        s.online_idle = true;
    } else if (flag == DEV_ADDR_ST_CONNECTED) {
        s.connected = true;
        s.online_idle = false;
    }
}
inline int op_max_data_len(CObj *v)
{
    State &s = state_of(v);
    std::lock_guard<std::mutex> g(s.m);
    return s.max_len;
}

// Starts the address layer once per process and fills a free slot with the fake type.
inline void register_type(uint8_t slot, const char *name, uint8_t priority)
{
    static std::once_flag once;
    std::call_once(once, [] { dev_addr_init(); });
    dev_addr_ops ops{};
    ops.connect = op_connect;
    ops.send = op_send;
    ops.is_connected = op_is_connected;
    ops.is_online_idle = op_is_online_idle;
    ops.matches_state = op_matches_state;
    ops.set_state = op_set_state;
    ops.max_data_len = op_max_data_len;
    dev_addr_type_regist(slot, name, priority, &ops);
}

// One address of the fake type in `slot`. Two Addr objects are distinct addresses (ids differ).
class Addr {
public:
    explicit Addr(uint8_t slot) : m_slot(slot), m_st(std::make_shared<State>()), m_id(next_id()) {}

    // A new value item for the layer (the caller owns it).
    CObj *value() const { return cobj_new(new Value{m_id, m_st}, &value_type()); }

    dev_addr_item *attach(dev_addr_dev *dev, bool connect = false) const
    {
        CObj *v = value();
        dev_addr_item *item = dev_addr_add(dev, m_slot, v, connect);
        cobj_free(v);
        return item;
    }

    void set_connected(bool on) { with([&](State &s) { s.connected = on; s.online_idle = false; }); }
    void set_online_idle() { with([](State &s) { s.connected = false; s.online_idle = true; }); }
    void set_connect_succeeds(bool on) { with([&](State &s) { s.connect_succeeds = on; }); }
    void set_send_result(int r) { with([&](State &s) { s.send_result = r; }); }
    void set_max_len(int n) { with([&](State &s) { s.max_len = n; }); }

    bool connected() const { return get([](State &s) { return s.connected; }); }
    int connects() const { return get([](State &s) { return s.connects; }); }
    std::vector<uint8_t> sent() const { return get([](State &s) { return s.sent; }); }
    std::vector<std::vector<uint8_t>> writes() const { return get([](State &s) { return s.writes; }); }
    void clear() { with([](State &s) { s.sent.clear(); s.writes.clear(); }); }

private:
    static int next_id()
    {
        static std::atomic<int> n{0};
        return ++n;
    }
    template <class F> void with(F f) const
    {
        std::lock_guard<std::mutex> g(m_st->m);
        f(*m_st);
    }
    template <class F> auto get(F f) const -> decltype(f(std::declval<State &>()))
    {
        std::lock_guard<std::mutex> g(m_st->m);
        return f(*m_st);
    }

    uint8_t m_slot;
    std::shared_ptr<State> m_st;
    int m_id;
};

// Takes every frame the reader hands over (install() replaces any other sink). Records stay
// owned here until take() hands them out or the capture is cleared.
class RecvCapture {
public:
    static RecvCapture &instance()
    {
        static RecvCapture c;
        return c;
    }
    void install() { cmd_set_recv_sink(&RecvCapture::sink); }

    // Hands the captured entries over ("CmdRecv" items; free with cobj_free).
    std::vector<CObj *> take()
    {
        std::lock_guard<std::mutex> g(m_m);
        std::vector<CObj *> out;
        out.swap(m_items);
        return out;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(m_m);
        return m_items.size();
    }
    // For transports that deliver on their own thread.
    bool wait_for(size_t n, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> g(m_m);
        return m_cv.wait_for(g, limit, [&] { return m_items.size() >= n; });
    }
    void clear()
    {
        for (CObj *o : take())
            cobj_free(o);
    }

    static cmd_t *cmd_of(CObj *entry) { return static_cast<cmd_recv_entry *>(entry->payload)->cmd; }

private:
    static void sink(CObj *entry)
    {
        RecvCapture &c = instance();
        std::lock_guard<std::mutex> g(c.m_m);
        c.m_items.push_back(entry);
        c.m_cv.notify_all();
    }
    std::mutex m_m;
    std::condition_variable m_cv;
    std::vector<CObj *> m_items;
};

}  // namespace fake
