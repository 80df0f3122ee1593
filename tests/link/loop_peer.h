// In-process loopback peer for tests of the command layer: an address type whose sends land in a
// simulated instrument running on its own thread. The peer reads the centre's frames with the
// simulator's own codec (tests/sim/sim_wire.h, independent of src/link), answers requests through
// a handler per code (answer, delay, drop or duplicate the reply), can send requests of its own,
// and delivers every byte through cmd_receive on its thread, as a transport's receiving thread does.
//
//   dev_addr_dev *dev = dev_addr_mgr_add("st01", DEV_CLASS_INSTRUMENT);
//   loop::Peer peer(dev);                        // connected address of the loop type
//   peer.on(53, [](const sim::Frame &req, loop::Plan &p) { p.params.push_back(...); });
//   cmd_send_req(cmd_new(dev, 53, dev_addr_next_cmd_idx(dev), 1000));
//
// A code without a handler is never answered (a silent instrument).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/cmd.h"
#include "link/dev_addr.h"
#include "sim/sim_wire.h"

namespace loop {

constexpr uint8_t kSlot = 9;          // address type slot of the loop transport
constexpr uint8_t kPriority = 199;

// What the peer does with one request. The reply copies the request's packet type, index and code.
struct Plan {
    int copies = 1;                   // 0 drops the request, 2 duplicates the reply
    uint32_t delay_ms = 0;            // before the first copy
    uint8_t head_result = 0;          // header result byte
    std::vector<sim::Tlv> params;
};
using Handler = std::function<void(const sim::Frame &req, Plan &plan)>;

// State shared by the peer and the value items the address layer keeps (they outlive the peer).
struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool connected = true;
    int send_result = -1;             // -1: accept every byte; otherwise returned as is
    std::deque<std::vector<uint8_t>> inbox;
    std::function<void()> after_send; // runs on the sender's thread, inside the send
};

struct Value {
    int id;
    std::shared_ptr<Shared> sh;
};

inline CObj *value_dup(const CObj *o);
inline void value_free(void *p) { delete static_cast<Value *>(p); }
inline int value_compare(const void *a, const void *b)
{
    int x = static_cast<const Value *>(a)->id, y = static_cast<const Value *>(b)->id;
    return x < y ? -1 : (x > y ? 1 : 0);
}
inline const CObjType &value_type()
{
    static const CObjType t = {"AddrLoop", sizeof(Value), 0,       nullptr, value_dup,
                               value_free, value_compare, nullptr, nullptr};
    return t;
}
inline CObj *value_dup(const CObj *o) { return cobj_new(new Value(*static_cast<const Value *>(o->payload)), &value_type()); }
inline Shared &shared_of(CObj *v) { return *static_cast<Value *>(v->payload)->sh; }

inline int op_send(CObj *v, const uint8_t *bytes, uint32_t n)
{
    Shared &s = shared_of(v);
    std::function<void()> hook;
    int r;
    {
        std::lock_guard<std::mutex> g(s.m);
        if (!s.connected)
            return -int(DEV_ADDR_ERR_NO_ADDR);
        r = s.send_result == -1 ? int(n) : s.send_result;
        if (r == int(n))
            s.inbox.emplace_back(bytes, bytes + n);
        hook = s.after_send;
    }
    s.cv.notify_all();
    if (hook)
        hook();
    return r;
}
inline bool op_is_connected(CObj *v)
{
    Shared &s = shared_of(v);
    std::lock_guard<std::mutex> g(s.m);
    return s.connected;
}

// Starts the address layer once per process and fills the loop type's slot.
inline void register_type()
{
    static std::once_flag once;
    std::call_once(once, [] {
        dev_addr_init();
        dev_addr_ops ops{};
        ops.send = op_send;
        ops.is_connected = op_is_connected;
        dev_addr_type_regist(kSlot, "LOOP", kPriority, &ops);
    });
}

class Peer {
public:
    explicit Peer(dev_addr_dev *dev) : m_sh(std::make_shared<Shared>())
    {
        register_type();
        static std::atomic<int> ids{0};
        CObj *v = cobj_new(new Value{++ids, m_sh}, &value_type());
        m_item = dev_addr_add(dev, kSlot, v, false);
        cobj_free(v);
        m_thread = std::thread([this] { run(); });
    }
    ~Peer()
    {
        {
            std::lock_guard<std::mutex> g(m_sh->m);
            m_stop = true;
            m_sh->connected = false;
            m_sh->after_send = nullptr;
        }
        m_sh->cv.notify_all();
        m_thread.join();
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    dev_addr_item *item() const { return m_item; }

    void on(uint8_t code, Handler h)
    {
        std::lock_guard<std::mutex> g(m_sh->m);
        m_handlers[code] = std::move(h);
    }
    void set_connected(bool on)
    {
        std::lock_guard<std::mutex> g(m_sh->m);
        m_sh->connected = on;
    }
    void set_send_result(int r)
    {
        std::lock_guard<std::mutex> g(m_sh->m);
        m_sh->send_result = r;
    }
    void set_after_send(std::function<void()> fn)
    {
        std::lock_guard<std::mutex> g(m_sh->m);
        m_sh->after_send = std::move(fn);
    }

    // Sends a frame to the centre from the peer's thread (a request, or a response nobody asked for).
    void send(const sim::Frame &f, uint32_t delay_ms = 0)
    {
        std::lock_guard<std::mutex> g(m_sh->m);
        schedule(sim::frame_encode(f), delay_ms);
        m_sh->cv.notify_all();
    }

    // Every frame the centre sent to the peer, in order.
    std::vector<sim::Frame> received()
    {
        std::lock_guard<std::mutex> g(m_sh->m);
        return m_received;
    }
    bool wait_received(size_t n, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> g(m_sh->m);
        return m_sh->cv.wait_for(g, limit, [&] { return m_received.size() >= n; });
    }

    // True once every received frame is parsed and every planned reply delivered.
    bool wait_idle(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> g(m_sh->m);
        return m_sh->cv.wait_for(g, limit, [&] { return m_sh->inbox.empty() && m_out.empty() && !m_delivering; });
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Out {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    // m_sh->m held.
    void schedule(std::vector<uint8_t> bytes, uint32_t delay_ms)
    {
        Out o{Clock::now() + std::chrono::milliseconds(delay_ms), std::move(bytes)};
        auto pos = m_out.begin();
        while (pos != m_out.end() && pos->due <= o.due)
            ++pos;
        m_out.insert(pos, std::move(o));
        ++m_out_gen;
    }

    // m_sh->m held.
    void on_frame(const sim::Frame &f)
    {
        m_received.push_back(f);
        if (f.response)
            return;
        auto h = m_handlers.find(f.code);
        if (h == m_handlers.end())
            return;
        Plan plan;
        h->second(f, plan);
        sim::Frame reply;
        reply.pkt_type = f.pkt_type;
        reply.index = f.index;
        reply.code = f.code;
        reply.response = true;
        reply.result = plan.head_result;
        reply.params = plan.params;
        const std::vector<uint8_t> bytes = sim::frame_encode(reply);
        for (int i = 0; i < plan.copies; ++i)
            schedule(bytes, plan.delay_ms);
    }

    void run()
    {
        std::unique_lock<std::mutex> g(m_sh->m);
        while (!m_stop) {
            while (!m_sh->inbox.empty()) {
                std::vector<uint8_t> chunk = std::move(m_sh->inbox.front());
                m_sh->inbox.pop_front();
                std::vector<sim::RxFrame> frames;
                m_parser.feed(chunk.data(), chunk.size(), &frames);
                for (const sim::RxFrame &rx : frames)
                    on_frame(rx.frame);
            }
            m_sh->cv.notify_all();  // wait_received
            if (!m_out.empty() && m_out.front().due <= Clock::now()) {
                std::vector<uint8_t> bytes = std::move(m_out.front().bytes);
                m_out.pop_front();
                m_delivering = true;
                g.unlock();
                cmd_receive(m_item, bytes.data(), uint32_t(bytes.size()));
                g.lock();
                m_delivering = false;
                continue;
            }
            const uint64_t gen = m_out_gen;
            auto ready = [&] { return m_stop || !m_sh->inbox.empty() || m_out_gen != gen; };
            if (m_out.empty())
                m_sh->cv.wait(g, ready);
            else
                m_sh->cv.wait_until(g, m_out.front().due, ready);
        }
    }

    std::shared_ptr<Shared> m_sh;
    dev_addr_item *m_item = nullptr;
    std::map<uint8_t, Handler> m_handlers;  // m_sh->m
    std::deque<Out> m_out;                  // m_sh->m; by due time
    uint64_t m_out_gen = 0;                 // m_sh->m; wakes the thread for a new earlier reply
    std::vector<sim::Frame> m_received;     // m_sh->m
    sim::FrameParser m_parser;              // peer thread
    bool m_stop = false;                    // m_sh->m
    bool m_delivering = false;              // m_sh->m
    std::thread m_thread;
};

}  // namespace loop
