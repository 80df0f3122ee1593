// A simulated acquisition station for end-to-end tests: a TCP server on 127.0.0.1 that speaks
// the command protocol through sim_wire, answers requests through a table of handlers per code,
// records what it receives, and can be made to misbehave (delay, hold, drop, close, garbage,
// split or coalesced replies). It can also answer UDP discovery queries.
//
// One thread per station runs every socket; handlers run on it. The public operations may be
// called from any thread; those that act on connections run on the station's thread and return
// when done.
#pragma once

#include "sim/sim_info.h"
#include "sim/sim_wire.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

constexpr size_t kDiscoveryNameSize = 32;
constexpr size_t kDiscoveryReplySize = 36;

// A frame the station received, in arrival order.
struct Request {
    int conn = 0;                         // connection id, counted from 1 per station
    Frame frame;
    std::vector<uint8_t> raw;             // the frame's exact bytes
};

// What a handler answers. The reply frame copies the request's packet type, index and code.
struct Reply {
    enum class Action { Send, Drop, Close };
    Action action = Action::Send;
    uint8_t head_result = 0;              // header result byte (read by the remote console)
    std::vector<Tlv> params;              // tag 125 carries the result of a command reply

    void set_result(uint16_t code) { params.push_back(Tlv::u16(kTagResult, code)); }
};

using Handler = std::function<void(const Request &req, Reply &reply)>;
// Runs before the handler of the request's code; true when it has answered (reply filled) and the
// handler is to be skipped.
using Hook = std::function<bool(const Request &req, Reply &reply)>;

// Misbehaviour, applied to each reply when it is produced.
struct Faults {
    // A reply leaves this long after its request arrived (a field network's round trip on top of
    // loopback's), timed by the loop's wait, never by a sleep that would hold other connections.
    int delay_ms = 0;
    // Per command code, in place of delay_ms for the replies to that code. Replies on one
    // connection still leave in order, so a delayed reply holds back those queued behind it.
    std::map<uint8_t, int> code_delay_ms;
    bool hold = false;                    // park replies until release()
    bool drop = false;                    // never answer (requests are still recorded)
    size_t split = 0;                     // write frames in chunks of this many bytes (0: whole)
    int split_gap_ms = 0;                 // pause between the chunks of one frame
    size_t coalesce = 1;                  // gather this many replies into one write
    bool discovery_silent = false;        // discovery queries are counted but not answered
};

// What the default "get info" handler answers: tags 6 and 5, then each block the request's s8
// flag tags 0-4 ask for (given bytes, or zeros of the block's size), then the extra items.
// Blocks are sent as given, shorter or longer than their size included.
struct InfoReply {
    bool send_proto = true;
    uint16_t proto = kInfoProtoVersion;
    std::array<uint8_t, 3> soft = {{2, 0, 1}};
    std::map<uint8_t, std::vector<uint8_t>> blocks;
    // When not empty, the n-th reply that carries the status block (counted from 0 since this reply
    // was set) takes entry n in place of blocks[3]; past the end the last entry stays.
    std::vector<std::vector<uint8_t>> status_script;
    std::vector<Tlv> extra;
    uint16_t result = 0;                  // tag 125 when not 0 (the blocks are then left out)
};

// The values a configured station reports in its system, GPS and status blocks.
struct StationReport {
    float voltage;
    float temperature;
    uint8_t gps_flags;   // the GPS block's flag byte (lock, leap second, satellites from bit 3)
    uint32_t alarm;
    int32_t method;      // 0 AMT, 1 MT, 2 SIP, 3 CSAMT
    uint32_t task_type;  // 2 an acquisition
    uint8_t job_state;   // 0 idle, 1 waiting, 2 running
    uint16_t error;
    uint32_t task_time;  // seconds
};

// Every block of a configured station (both boards, methods 0-3) with the report's values.
InfoReply configured_info(const StationReport &r);

struct Stats {
    size_t accepted = 0;                  // connections accepted so far
    size_t open = 0;                      // connections open now
    size_t bytes_in = 0;
    size_t bad_start = 0;                 // parser errors over every connection
    size_t bad_head = 0;
    size_t bad_body = 0;
    size_t bad_params = 0;                // frames whose body did not decode as TLV
    size_t replies = 0;                   // replies produced by handlers (sent or parked)
    size_t dropped = 0;
    size_t held = 0;                      // replies parked now
    size_t writes = 0;                    // write segments queued: one per chunk of a split
                                          // frame, one per coalesced batch
    size_t udp_queries = 0;
    size_t status_sent = 0;               // status blocks answered since the info reply was set
};

// Everything a test may wait on, read under the station's lock.
struct Record {
    std::vector<Request> requests;        // frames without the response flag
    std::vector<Request> responses;       // frames with it (answers to send_frame requests)
    Stats stats;

    // The requests of one code, in arrival order.
    std::vector<Request> requests_of(uint8_t code) const;
};

class Instrument {
public:
    Instrument(std::string name, uint16_t dev_class = 13);
    ~Instrument();
    Instrument(const Instrument &) = delete;
    Instrument &operator=(const Instrument &) = delete;

    // The station's own loopback address (default 127.0.0.1; any 127.x.y.z): it listens there and
    // answers discovery from there, so two stations can stand for one instrument that moved.
    // Call before start().
    void set_host(const std::string &ip) { m_host = ip; }
    const std::string &host() const { return m_host; }

    // Listens on the host address at the port (0: a free one) and starts the thread. 0 or an errno
    // (EADDRNOTAVAIL for a host outside 127.0.0.0/8).
    int start(uint16_t port = 0);
    // Closes every socket and joins the thread; parked replies are discarded.
    void stop();
    uint16_t port() const { return m_port; }
    const std::string &name() const { return m_name; }
    uint16_t dev_class() const { return m_class; }

    // Answers discovery queries arriving at 0.0.0.0:listen_port (0: a free one; broadcasts to
    // 127.255.255.255 included) with the 36-byte record, sent from the host address to the querying
    // address at reply_port. Call after start(). 0 or errno.
    int start_discovery(uint16_t listen_port, uint16_t reply_port);
    uint16_t discovery_port() const { return m_udp_port; }

    // Connects from the host address to 127.0.0.1:port, as an instrument that calls the centre, and
    // serves that connection like an accepted one (counted in accepted and open). Call after
    // start(). 0 or errno.
    int connect_out(uint16_t port);
    // The local port of the connection made by the last connect_out (0 before one).
    uint16_t out_port() const;

    // Handler for a code, replacing the current one; an empty function restores the default. It
    // takes effect between two requests: once this returns, the old handler is not running and is
    // never called again.
    void set_handler(uint8_t code, Handler h);
    // The hook every request passes before its code's handler (an empty function removes it); as
    // set_handler, between two requests.
    void set_hook(Hook h);
    void set_info_reply(InfoReply info);
    void set_faults(const Faults &f);
    Faults faults() const;

    // Sends the parked replies (delay, split and coalescing still apply) and stops holding.
    void release();
    // Closes every open connection, as an instrument that drops its side would.
    void close_connections();
    // Writes bytes as they are to every open connection (garbage, hand-made frames).
    void send_raw(const std::vector<uint8_t> &bytes);
    // Sends a frame to every open connection, as an instrument asking the centre something.
    void send_frame(const Frame &f);

    // What the station answers when no handler is set for the code (the get-info reply of
    // set_info_reply, the console's echo, else an empty reply): for a handler that changes the
    // state first and then answers as usual.
    void answer_default(const Request &req, Reply &reply) { default_reply(req, reply); }

    Record snapshot() const;
    void clear_record();
    // Waits until pred holds for the record, at most timeout; true when it held.
    bool wait_until(const std::function<bool(const Record &)> &pred, std::chrono::milliseconds timeout);
    bool wait_requests(size_t n, std::chrono::milliseconds timeout);
    bool wait_open(size_t n, std::chrono::milliseconds timeout);

private:
    struct Segment {
        std::vector<uint8_t> bytes;
        size_t off = 0;
        std::chrono::steady_clock::time_point due;
    };
    struct Conn {
        int id = 0;
        int fd = -1;
        FrameParser parser;
        std::deque<Segment> out;
        std::vector<uint8_t> batch;       // replies being coalesced
        size_t batch_n = 0;
        std::vector<std::vector<uint8_t>> held;
        bool dead = false;
    };
    using Clock = std::chrono::steady_clock;

    void loop();
    // Runs fn on the station's thread and waits for it (directly when that thread is not running
    // or is the caller).
    void run_in_loop(std::function<void()> fn);
    void run_tasks();
    void wake();
    void accept_all();
    void adopt(int fd);                   // serves a connected socket (non-blocking)
    void udp_query();
    bool read_conn(Conn &c);              // false when the connection is to be closed
    bool write_conn(Conn &c);
    void sweep();                         // closes and forgets connections marked dead
    // since: when the reply's delay starts (its request's arrival, or now for a released reply).
    void emit_reply(Conn &c, std::vector<uint8_t> bytes, const Faults &f, bool may_hold, Clock::time_point since);
    void queue_write(Conn &c, std::vector<uint8_t> bytes, const Faults &f, Clock::time_point since);
    bool dispatch(Conn &c, RxFrame &&rx, Clock::time_point arrived);
    void default_reply(const Request &req, Reply &reply);

    const std::string m_name;
    const uint16_t m_class;
    uint16_t m_port = 0;
    uint16_t m_udp_port = 0;
    uint16_t m_udp_reply_port = 0;
    uint16_t m_out_port = 0;              // m_mu
    std::string m_host = "127.0.0.1";
    uint32_t m_host_be = 0;
    int m_udp_tx_fd = -1;
    int m_listen_fd = -1;
    int m_udp_fd = -1;
    int m_wake_rd = -1;
    int m_wake_wr = -1;
    std::thread m_thread;

    // Owned by the loop thread.
    std::vector<std::unique_ptr<Conn>> m_conns;
    int m_next_id = 1;
    std::unique_ptr<uint8_t[]> m_read_buf;  // every connection's reads, made at the first

    mutable std::mutex m_mu;              // guards everything below
    std::condition_variable m_cv;         // record changed, or a posted task finished
    bool m_running = false;               // between start() and the end of stop()
    bool m_stop = false;
    bool m_loop_exited = false;
    std::thread::id m_loop_id;
    std::map<uint8_t, Handler> m_handlers;
    Hook m_hook;
    InfoReply m_info;
    Faults m_faults;
    Record m_rec;
    std::vector<std::function<void()>> m_tasks;
    uint64_t m_tasks_posted = 0;
    uint64_t m_tasks_done = 0;
};

} // namespace sim
