// The design's floor of the command path, for the link benchmarks: its threads and hand-overs with
// the project's own semaphores and no protocol work. A send thread, woken through a semaphore, writes
// request frames to a station; a receiving event loop reads the replies off a bufferevent, as "Sock
// Recv" does, cuts them into frames by their header's length and hands each to a dispatch thread, as
// "Cmd_Recv" is handed its replies; the dispatch thread does a reply's work (the caller's sink: a
// download writes the chunk to its file) and frees its slot. What the command path costs over this is
// its own: the parsing, the registry, the jobs and their locks.
#pragma once

#include "foundation/csem.h"
#include "sim/sim_wire.h"
#include "bench_plain_client.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace bench_floor {

// The bytes of the frame whose start byte and header are at p.
inline size_t FrameLength(const uint8_t *p)
{
    const size_t body = size_t(p[8]) << 8 | p[9];
    return 1 + sim::kHeadSize + body + (body != 0 ? 1 : 0);
}

// What a reply costs the dispatch thread: called with the reply's number (from 0) and its bytes.
using Sink = std::function<void(size_t n, const std::vector<uint8_t> &reply)>;

class Path {
public:
    // Replies per second of total requests to the station on port, inflight outstanding; requests
    // are taken in turn from requests. The caller hands each next request to the send thread once it
    // has been woken by a reply (a job's caller, as a round trip does) when caller_drives, else the
    // dispatch thread hands it on (a reply handler that queues the next request, as a download's
    // does). 0 when the station did not answer.
    double Run(uint16_t port, const std::vector<std::vector<uint8_t>> &requests, int inflight, int total,
               bool caller_drives, const Sink &sink = nullptr)
    {
        m_requests = &requests;
        m_sink = sink;
        m_total = total;
        m_inflight = inflight;
        m_fd = bench_plain::ConnectLoopback(port);
        double rate = 0;
        if (m_fd >= 0) {
            evutil_make_socket_nonblocking(m_fd);
            event_base *base = event_base_new();
            bufferevent *bev = bufferevent_socket_new(base, m_fd, 0);
            bufferevent_setcb(bev, on_read, nullptr, nullptr, this);
            bufferevent_enable(bev, EV_READ);
            std::thread receiver([base] { event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY); });
            std::thread sender([this] { send_loop(); });
            std::thread dispatcher([this, caller_drives] { dispatch_loop(caller_drives); });
            const auto t0 = std::chrono::steady_clock::now();
            int sent = 0;
            for (; sent < inflight && sent < total; ++sent)
                sem_up(m_to_send);
            bool ok = true;
            for (int i = 0; i < total && ok; ++i) {
                ok = sem_down_timeout(m_done, 60000) == 0;
                if (caller_drives && sent < total) {
                    sem_up(m_to_send);
                    ++sent;
                }
            }
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (ok)
                rate = total / secs;
            m_stop = true;
            sem_up(m_to_send);
            sem_up(m_to_dispatch);
            sender.join();
            dispatcher.join();
            event_base_loopbreak(base);
            receiver.join();
            bufferevent_free(bev);
            event_base_free(base);
        }
        if (m_fd >= 0)
            close(m_fd);
        return rate;
    }

    ~Path()
    {
        sem_free(m_to_send);
        sem_free(m_to_dispatch);
        sem_free(m_done);
        sem_free(m_lock);
    }

private:
    static void on_read(bufferevent *bev, void *arg)
    {
        auto *p = static_cast<Path *>(arg);
        evbuffer *in = bufferevent_get_input(bev);
        // As "Sock Recv" reads: what the library took, then, after a full read of its 4 KiB, the
        // rest of what the kernel holds straight off the socket.
        bool kernel_may_hold_more = evbuffer_get_length(in) >= 4096;
        static thread_local std::vector<uint8_t> chunk(64 * 1024);
        for (;;) {
            int n = evbuffer_remove(in, chunk.data(), chunk.size());
            if (n <= 0 && kernel_may_hold_more) {
                n = int(recv(bufferevent_getfd(bev), chunk.data(), chunk.size(), MSG_DONTWAIT));
                kernel_may_hold_more = n == int(chunk.size());
            }
            if (n <= 0)
                return;
            p->m_rx.insert(p->m_rx.end(), chunk.data(), chunk.data() + n);
            size_t at = 0;
            while (p->m_rx.size() - at >= 1 + sim::kHeadSize && p->m_rx.size() - at >= FrameLength(&p->m_rx[at])) {
                const size_t len = FrameLength(&p->m_rx[at]);
                std::vector<uint8_t> frame(p->m_rx.begin() + std::ptrdiff_t(at), p->m_rx.begin() + std::ptrdiff_t(at + len));
                at += len;
                sem_down(p->m_lock);
                p->m_replies.push_back(std::move(frame));
                sem_up(p->m_lock);
                sem_up(p->m_to_dispatch);
            }
            p->m_rx.erase(p->m_rx.begin(), p->m_rx.begin() + std::ptrdiff_t(at));
        }
    }

    void send_loop()
    {
        for (size_t i = 0;; ++i) {
            sem_down(m_to_send);
            if (m_stop)
                return;
            const std::vector<uint8_t> &req = (*m_requests)[i % m_requests->size()];
            if (send(m_fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size()))
                return;
        }
    }

    void dispatch_loop(bool caller_drives)
    {
        int sent_on = 0;  // requests this thread handed on, past the first window
        for (size_t n = 0;; ++n) {
            sem_down(m_to_dispatch);
            if (m_stop)
                return;
            sem_down(m_lock);
            std::vector<uint8_t> reply = std::move(m_replies.front());
            m_replies.pop_front();
            sem_up(m_lock);
            if (m_sink)
                m_sink(n, reply);
            if (!caller_drives && m_inflight + sent_on < m_total) {
                // The window's first requests came from the caller; each reply frees a slot.
                ++sent_on;
                sem_up(m_to_send);
            }
            sem_up(m_done);
        }
    }

    const std::vector<std::vector<uint8_t>> *m_requests = nullptr;
    Sink m_sink;
    int m_total = 0;
    int m_inflight = 0;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    CSem *m_to_send = sem_new(0);
    CSem *m_to_dispatch = sem_new(0);
    CSem *m_done = sem_new(0);
    CSem *m_lock = sem_new_mutex();
    std::vector<uint8_t> m_rx;                 // the receiving loop's bytes of a frame not yet whole
    std::deque<std::vector<uint8_t>> m_replies;  // m_lock
};

} // namespace bench_floor
