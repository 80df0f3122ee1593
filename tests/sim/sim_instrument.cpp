/*
 * Runs a simulated station on loopback: one thread polls a wake pipe, a listening socket, a
 * discovery socket and the connections. Bytes pass from read_conn through the connection's parser
 * to dispatch, which lets a hook, a handler or default_reply fill the reply; emit_reply and
 * queue_write then apply the faults and queue timed segments for write_conn. While the loop runs,
 * other threads reach the connections by posting tasks through run_in_loop. The record, faults and
 * handlers are shared under m_mu, and m_cv wakes those waiting on them. start() comes first, since
 * it sets the address the other sockets bind to.
 */
#include "sim/sim_instrument.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kListenBacklog = 64;
constexpr size_t kReadChunk = 64 * 1024;
// Reads per connection per loop turn: a peer that floods us must not starve our own writes.
constexpr int kReadsPerTurn = 16;
// The content of a query is not looked at, so a longer datagram may be cut.
constexpr size_t kUdpQueryMax = 64;
// Order of the blocks within a reply; configuration goes before status although its tag is higher.
constexpr uint8_t kInfoBlockOrder[] = {kInfoTagSys, kInfoTagGps, kInfoTagVer, kInfoTagCfg, kInfoTagStatus};

// Gives the length of the zero-filled block that stands in for a requested block nobody
// configured.
size_t info_block_size(uint8_t tag)
{
    switch (tag) {
    case kInfoTagSys: return kInfoSysSize;
    case kInfoTagGps: return kInfoGpsSize;
    case kInfoTagVer: return kInfoVerSize;
    case kInfoTagStatus: return kInfoStatusSize;
    case kInfoTagCfg: return kInfoCfgSize;
    default: return 0;
    }
}

// The address comes in network byte order already, the port in host order.
sockaddr_in ipv4(uint32_t addr_be, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addr_be;
    return a;
}

// Binds a new socket of the type to addr:port; the port actually bound goes to *bound.
int bind_at(uint32_t addr_be, int type, uint16_t port, uint16_t *bound, int *fd_out)
{
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = ipv4(addr_be, port);
    socklen_t len = sizeof a;
    // getsockname overwrites the address with the one really bound, which turns a requested port 0
    // into the port the kernel picked.
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        (type == SOCK_STREAM && listen(fd, kListenBacklog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        // Saved first, because close() may change errno.
        int e = errno;
        close(fd);
        return e;
    }
    *bound = ntohs(a.sin_port);
    *fd_out = fd;
    return 0;
}

} // namespace

Instrument::Instrument(std::string name, uint16_t dev_class) : m_name(std::move(name)), m_class(dev_class) {}

Instrument::~Instrument()
{
    stop();
}

// Returns 0 or an errno value. The sockets and the pipe must exist before the thread starts, as
// loop() uses them without taking the lock.
int Instrument::start(uint16_t port)
{
    if (m_thread.joinable())
        return EALREADY;
    int pipefd[2];
    // Both ends are non-blocking: wake() must not stall on a full pipe, and the loop reads until
    // the pipe is empty.
    if (pipe2(pipefd, O_NONBLOCK | O_CLOEXEC) != 0)
        return errno;
    in_addr host{};
    if (inet_pton(AF_INET, m_host.c_str(), &host) != 1 || (ntohl(host.s_addr) >> 24) != 127)
        return EADDRNOTAVAIL;  // loopback only: a test never listens on a real network
    m_host_be = host.s_addr;
    int e = bind_at(m_host_be, SOCK_STREAM, port, &m_port, &m_listen_fd);
    if (e != 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return e;
    }
    m_wake_rd = pipefd[0];
    m_wake_wr = pipefd[1];
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_running = true;
        m_stop = false;
        m_loop_exited = false;
        // The other counters and the recorded requests carry over from an earlier run.
        m_rec.stats.open = 0;
    }
    m_thread = std::thread([this] { loop(); });
    std::lock_guard<std::mutex> lk(m_mu);
    m_loop_id = m_thread.get_id();
    return 0;
}

// Returns at once when the station is not started. The wake-up is needed because the loop may be
// asleep in ppoll with no timeout. Must not be called on the loop thread, which cannot join
// itself.
void Instrument::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_stop = true;
    }
    wake();
    m_thread.join();
    // Closed after the join, when the loop can no longer be polling them. The -1 also keeps
    // discovery off after a restart until start_discovery is called again.
    for (int *fd : {&m_listen_fd, &m_udp_fd, &m_udp_tx_fd, &m_wake_rd, &m_wake_wr}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    std::lock_guard<std::mutex> lk(m_mu);
    m_running = false;
}

int Instrument::start_discovery(uint16_t listen_port, uint16_t reply_port)
{
    // Queries are broadcasts: only a socket bound to 0.0.0.0 receives those; SO_REUSEADDR lets
    // several stations share the port, each getting its own copy. Answers leave from the
    // station's own address, as they would from its own network card.
    int fd = -1;
    int tx = -1;
    uint16_t bound = 0;
    uint16_t tx_port = 0;
    int e = bind_at(htonl(INADDR_ANY), SOCK_DGRAM, listen_port, &bound, &fd);
    if (e != 0)
        return e;
    e = bind_at(m_host_be, SOCK_DGRAM, 0, &tx_port, &tx);
    if (e != 0) {
        close(fd);
        return e;
    }
    m_udp_port = bound;
    // The exchange runs on the loop thread, so a descriptor is not closed while it is being
    // polled. A second call replaces the earlier pair.
    run_in_loop([this, fd, tx, reply_port] {
        if (m_udp_fd >= 0)
            close(m_udp_fd);
        if (m_udp_tx_fd >= 0)
            close(m_udp_tx_fd);
        m_udp_fd = fd;
        m_udp_tx_fd = tx;
        m_udp_reply_port = reply_port;
    });
    return 0;
}

int Instrument::connect_out(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    // Port 0 leaves the source port to the kernel while the address stays the station's own.
    sockaddr_in from = ipv4(m_host_be, 0);
    sockaddr_in to = ipv4(htonl(INADDR_LOOPBACK), port);
    socklen_t len = sizeof from;
    // The connect blocks, so a refusal comes back to the caller as an errno value. The socket
    // turns non-blocking afterwards, because read_conn reads until nothing is left and would
    // otherwise hang the loop.
    if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&from), &len) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    {
        // Stored before adopt() counts the connection, so a test woken by that count can already
        // ask for the port.
        std::lock_guard<std::mutex> lk(m_mu);
        m_out_port = ntohs(from.sin_port);
    }
    run_in_loop([this, fd] { adopt(fd); });
    return 0;
}

uint16_t Instrument::out_port() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_out_port;
}

// Both are changed on the loop thread, between two requests: a request's handler runs outside the
// lock, and an object that hands its handlers back as it goes away must not be called after that.
void Instrument::set_handler(uint8_t code, Handler h)
{
    // Capturing by reference works because run_in_loop returns after the task has run. An empty
    // handler removes the entry, which puts the code back on default_reply.
    run_in_loop([&] {
        std::lock_guard<std::mutex> lk(m_mu);
        if (h)
            m_handlers[code & kCodeMask] = std::move(h);
        else
            m_handlers.erase(code & kCodeMask);
    });
}

void Instrument::set_hook(Hook h)
{
    run_in_loop([&] {
        std::lock_guard<std::mutex> lk(m_mu);
        m_hook = std::move(h);
    });
}

void Instrument::set_info_reply(InfoReply info)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_info = std::move(info);
    // Restarts the status script, so the next status reply uses its first block.
    m_rec.stats.status_sent = 0;
}

void Instrument::set_faults(const Faults &f)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_faults = f;
    // 0 and 1 both mean one reply per write, and faults() reports 1 for either.
    if (m_faults.coalesce == 0)
        m_faults.coalesce = 1;
}

Faults Instrument::faults() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_faults;
}

// Ends the holding and sends what each connection kept back, oldest first. As one task on the loop
// thread it cannot interleave with a new reply.
void Instrument::release()
{
    run_in_loop([this] {
        Faults f;
        {
            std::lock_guard<std::mutex> lk(m_mu);
            m_faults.hold = false;
            f = m_faults;
        }
        for (auto &c : m_conns) {
            std::vector<std::vector<uint8_t>> held;
            held.swap(c->held);
            {
                std::lock_guard<std::mutex> lk(m_mu);
                m_rec.stats.held -= held.size();
            }
            // Split and coalescing still apply, and the general delay counts from now, not from
            // the request's arrival. A delay set for the reply's code is not used here.
            for (auto &bytes : held)
                emit_reply(*c, std::move(bytes), f, false, Clock::now());
        }
    });
}

void Instrument::close_connections()
{
    // A posted task runs before loop() builds its poll list, so removing connections here cannot
    // shift the indices of a list in use.
    run_in_loop([this] {
        for (auto &c : m_conns)
            c->dead = true;
        sweep();
    });
}

void Instrument::send_raw(const std::vector<uint8_t> &bytes)
{
    run_in_loop([this, bytes] {
        // A default Faults keeps the configured split and delay away from these bytes.
        for (auto &c : m_conns)
            queue_write(*c, bytes, Faults{}, Clock::now());
    });
}

void Instrument::send_frame(const Frame &f)
{
    std::vector<uint8_t> bytes = frame_encode(f);
    run_in_loop([this, bytes] {
        // Taken when the task runs. Split and delay apply, but hold and coalescing do not, since
        // those sit in emit_reply.
        const Faults f = faults();
        for (auto &c : m_conns)
            queue_write(*c, bytes, f, Clock::now());
    });
}

std::vector<Request> Record::requests_of(uint8_t code) const
{
    std::vector<Request> out;
    for (const Request &r : requests) {
        if (r.frame.code == code)
            out.push_back(r);
    }
    return out;
}

Record Instrument::snapshot() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_rec;
}

// Empties the two lists but not the counters: wait_requests counts from 0 again while stats go on.
void Instrument::clear_record()
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_rec.requests.clear();
    m_rec.responses.clear();
}

// pred runs with m_mu held, so it must keep to the Record it is given; calling snapshot() from it
// would lock the mutex twice. False means the time ran out with pred still false.
bool Instrument::wait_until(const std::function<bool(const Record &)> &pred, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, timeout, [&] { return pred(m_rec); });
}

bool Instrument::wait_requests(size_t n, std::chrono::milliseconds timeout)
{
    return wait_until([n](const Record &r) { return r.requests.size() >= n; }, timeout);
}

// Compares for equality, unlike wait_requests, so it can also wait for connections to close:
// wait_open(0).
bool Instrument::wait_open(size_t n, std::chrono::milliseconds timeout)
{
    return wait_until([n](const Record &r) { return r.stats.open == n; }, timeout);
}

void Instrument::wake()
{
    const uint8_t b = 1;
    // A full pipe already guarantees a wake-up.
    ssize_t r = write(m_wake_wr, &b, 1);
    (void)r;
}

// Runs fn on the loop thread and returns once it is done, so the caller must not hold m_mu. With
// no loop running fn is called directly, and so it is on the loop thread itself, which would
// otherwise wait for its own progress.
void Instrument::run_in_loop(std::function<void()> fn)
{
    std::unique_lock<std::mutex> lk(m_mu);
    if (!m_running || m_loop_exited || std::this_thread::get_id() == m_loop_id) {
        lk.unlock();
        fn();
        return;
    }
    m_tasks.push_back(std::move(fn));
    // Tickets follow queue order because both change under one lock. With 5 tasks posted so far,
    // the next gets ticket 6 and waits until m_tasks_done reaches 6.
    const uint64_t ticket = ++m_tasks_posted;
    lk.unlock();
    wake();
    lk.lock();
    m_cv.wait(lk, [&] { return m_tasks_done >= ticket; });
}

void Instrument::run_tasks()
{
    std::vector<std::function<void()>> tasks;
    {
        // Swapped out under the lock and run without it, as the tasks lock m_mu themselves.
        std::lock_guard<std::mutex> lk(m_mu);
        tasks.swap(m_tasks);
    }
    if (tasks.empty())
        return;
    for (auto &t : tasks)
        t();
    std::lock_guard<std::mutex> lk(m_mu);
    m_tasks_done += tasks.size();
    m_cv.notify_all();
}

void Instrument::loop()
{
    std::vector<pollfd> fds;
    for (;;) {
        run_tasks();
        {
            std::lock_guard<std::mutex> lk(m_mu);
            if (m_stop)
                break;
        }

        const auto now = Clock::now();
        // The earliest due reply, to the nanosecond: a millisecond wait would add up to a
        // millisecond to a delay of one.
        bool timed = false;
        Clock::duration wait{};
        fds.clear();
        fds.push_back({m_wake_rd, POLLIN, 0});
        fds.push_back({m_listen_fd, POLLIN, 0});
        fds.push_back({m_udp_fd, POLLIN, 0}); // a negative fd is ignored by poll
        for (auto &c : m_conns) {
            short ev = POLLIN;
            // Only the front segment counts: later ones wait behind it whatever their due time,
            // which keeps the bytes in order. POLLOUT is left out until it is due, since a
            // writable socket would otherwise wake the loop again and again.
            if (!c->out.empty()) {
                const auto due = c->out.front().due;
                if (due <= now) {
                    ev |= POLLOUT;
                } else if (!timed || due - now < wait) {
                    timed = true;
                    wait = due - now;
                }
            }
            fds.push_back({c->fd, ev, 0});
        }

        timespec ts{};
        if (timed) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        if (ppoll(fds.data(), fds.size(), timed ? &ts : nullptr, nullptr) < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            uint8_t buf[64];
            // Emptied completely, so several wake-ups cost one turn and no leftover byte ends the
            // next poll early.
            while (read(m_wake_rd, buf, sizeof buf) > 0) {
            }
        }
        if (fds[1].revents & POLLIN)
            accept_all();
        if (m_udp_fd >= 0 && (fds[2].revents & POLLIN))
            udp_query();
        // Connections accepted just now have no entry in fds yet; they are polled next turn.
        const size_t polled = fds.size() - 3;
        // Three fixed entries come first, so connection i is fds[i + 3]; accept_all appends at the
        // end and leaves these indices matching.
        for (size_t i = 0; i < polled; ++i) {
            Conn &c = *m_conns[i];
            // A hang-up or error is read as well: recv() delivers what is still buffered and then
            // reports the end.
            if ((fds[i + 3].revents & (POLLIN | POLLHUP | POLLERR)) && !read_conn(c))
                c.dead = true;
        }
        // Tried on every live connection, not just those polled as writable, so a reply made in
        // this turn can leave in this turn.
        for (auto &c : m_conns)
            if (!c->dead && !write_conn(*c))
                c->dead = true;
        sweep();
    }

    // Replies still queued or held are discarded together with their connections.
    for (auto &c : m_conns)
        c->dead = true;
    sweep();
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_loop_exited = true;
    }
    // Tasks posted before the exit became visible still have a waiter.
    run_tasks();
}

void Instrument::accept_all()
{
    for (;;) {
        int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        adopt(fd);
    }
}

// Takes ownership of fd, which sweep() closes later; it must already be non-blocking. Connections
// made by connect_out come through here too and count as accepted.
void Instrument::adopt(int fd)
{
    int one = 1;
    // Chunks of a split frame must leave as separate segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->id = m_next_id++;
    c->fd = fd;
    m_conns.push_back(std::move(c));
    std::lock_guard<std::mutex> lk(m_mu);
    ++m_rec.stats.accepted;
    ++m_rec.stats.open;
    m_cv.notify_all();
}

void Instrument::udp_query()
{
    for (;;) {
        uint8_t buf[kUdpQueryMax];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(m_udp_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0)
            return;
        uint8_t rec[kDiscoveryReplySize] = {};
        // A longer name is cut and a shorter one padded with zeros; a name that fills the field
        // has no terminator. The class follows low byte first: 0x0102 gives 02 01.
        std::memcpy(rec, m_name.data(), std::min(m_name.size(), kDiscoveryNameSize));
        rec[kDiscoveryNameSize] = static_cast<uint8_t>(m_class);
        rec[kDiscoveryNameSize + 1] = static_cast<uint8_t>(m_class >> 8);
        bool silent = false;
        {
            // Counted before answering, so a test that has the answer also sees the count.
            std::lock_guard<std::mutex> lk(m_mu);
            ++m_rec.stats.udp_queries;
            silent = m_faults.discovery_silent;
            m_cv.notify_all();
        }
        if (silent)
            continue;
        // The answer goes to the sender's address but to the configured reply port, not to the
        // port the query came from.
        from.sin_port = htons(m_udp_reply_port);
        sendto(m_udp_tx_fd, rec, sizeof rec, 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    }
}

// Returns false when the connection has to be closed. An empty receive buffer is no such case and
// ends the reading until the next poll.
bool Instrument::read_conn(Conn &c)
{
    // Runs on the station's thread only, which owns the buffer; left uninitialised, as recv fills it.
    if (!m_read_buf)
        m_read_buf.reset(new uint8_t[kReadChunk]);
    uint8_t *const buf = m_read_buf.get();
    std::vector<RxFrame> frames;
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        ssize_t n = recv(c.fd, buf, kReadChunk, 0);
        // Reply delays count from this moment, so the time a handler takes does not add to them.
        const auto arrived = Clock::now();
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

        // The parser's counters run for the life of the connection, so the growth over this feed
        // goes to the station's totals: 3 before and 5 after adds 2.
        const size_t s0 = c.parser.bad_start(), h0 = c.parser.bad_head(), b0 = c.parser.bad_body();
        frames.clear();
        c.parser.feed(buf, static_cast<size_t>(n), &frames);
        {
            std::lock_guard<std::mutex> lk(m_mu);
            Stats &st = m_rec.stats;
            st.bytes_in += static_cast<size_t>(n);
            st.bad_start += c.parser.bad_start() - s0;
            st.bad_head += c.parser.bad_head() - h0;
            st.bad_body += c.parser.bad_body() - b0;
            m_cv.notify_all();
        }
        for (RxFrame &rx : frames)
            if (!dispatch(c, std::move(rx), arrived))
                return false;
    }
    // The turn limit is reached after at most 16 x 64 KiB = 1 MiB; the next poll reports whatever
    // is left.
    return true;
}

bool Instrument::write_conn(Conn &c)
{
    const auto now = Clock::now();
    while (!c.out.empty() && c.out.front().due <= now) {
        Segment &s = c.out.front();
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising a
        // signal that would end the test process.
        ssize_t n = send(c.fd, s.bytes.data() + s.off, s.bytes.size() - s.off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // After a short send the segment stays in front: of 1000 bytes with 600 taken, the next
        // send starts at 600.
        s.off += static_cast<size_t>(n);
        if (s.off == s.bytes.size())
            c.out.pop_front();
    }
    return true;
}

// Closes and removes the dead connections. Their held replies leave the held count with them, as
// release() can no longer reach those.
void Instrument::sweep()
{
    size_t closed = 0, parked = 0;
    for (auto it = m_conns.begin(); it != m_conns.end();) {
        if ((*it)->dead) {
            close((*it)->fd);
            ++closed;
            parked += (*it)->held.size();
            it = m_conns.erase(it);
        } else {
            ++it;
        }
    }
    if (closed == 0)
        return;
    std::lock_guard<std::mutex> lk(m_mu);
    m_rec.stats.open -= closed;
    m_rec.stats.held -= parked;
    m_cv.notify_all();
}

void Instrument::emit_reply(Conn &c, std::vector<uint8_t> bytes, const Faults &f, bool may_hold,
                            Clock::time_point since)
{
    if (may_hold && f.hold) {
        c.held.push_back(std::move(bytes));
        std::lock_guard<std::mutex> lk(m_mu);
        ++m_rec.stats.held;
        m_cv.notify_all();
        return;
    }
    if (f.coalesce > 1) {
        // With coalesce at 3, two replies stay in the batch and the third sends all of them as one
        // write, timed by the third reply's arrival.
        c.batch.insert(c.batch.end(), bytes.begin(), bytes.end());
        if (++c.batch_n < f.coalesce)
            return;
        // The last reply is already part of the batch, so the swap loses nothing; what it leaves
        // behind is a duplicate to be cleared.
        bytes.swap(c.batch);
        c.batch.clear();
        c.batch_n = 0;
    }
    queue_write(c, std::move(bytes), f, since);
}

void Instrument::queue_write(Conn &c, std::vector<uint8_t> bytes, const Faults &f, Clock::time_point since)
{
    const auto due = since + std::chrono::milliseconds(f.delay_ms);
    size_t segments = 0;
    if (f.split == 0 || bytes.size() <= f.split) {
        c.out.push_back({std::move(bytes), 0, due});
        segments = 1;
    } else {
        // Ten bytes with a split of 4 become segments of 4, 4 and 2 bytes, due at once, after one
        // gap and after two gaps, on top of the delay.
        for (size_t off = 0; off < bytes.size(); off += f.split, ++segments) {
            const size_t end = std::min(bytes.size(), off + f.split);
            c.out.push_back({std::vector<uint8_t>(bytes.begin() + off, bytes.begin() + end), 0,
                             due + std::chrono::milliseconds(f.split_gap_ms) * segments});
        }
    }
    std::lock_guard<std::mutex> lk(m_mu);
    m_rec.stats.writes += segments;
    m_cv.notify_all();
}

// Returns false to have the connection closed; read_conn then drops the frames that came in the
// same read.
bool Instrument::dispatch(Conn &c, RxFrame &&rx, Clock::time_point arrived)
{
    Request req;
    req.conn = c.id;
    req.frame = std::move(rx.frame);
    req.raw = std::move(rx.raw);

    Handler handler;
    Hook hook;
    Faults f;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        // Counted only: a request with malformed parameters is still recorded and answered.
        if (!req.frame.params_ok)
            ++m_rec.stats.bad_params;
        // Waiters need the lock to look at the record, so they see the entry added below although
        // they are notified before it.
        m_cv.notify_all();
        if (req.frame.response) {
            m_rec.responses.push_back(std::move(req));
            return true;
        }
        m_rec.requests.push_back(req);
        auto it = m_handlers.find(req.frame.code);
        if (it != m_handlers.end())
            handler = it->second;
        hook = m_hook;
        f = m_faults;
        // Replaces the general delay in this copy and does not add to it: 50 ms in general and 200
        // ms for the code gives 200 ms.
        auto delay = f.code_delay_ms.find(req.frame.code);
        if (delay != f.code_delay_ms.end())
            f.delay_ms = delay->second;
    }

    Reply reply;
    // The hook goes first. If it returns false the handler or the default reply carries on with
    // the same reply object, including what the hook put into it.
    const bool hooked = hook && hook(req, reply);
    if (!hooked && handler)
        handler(req, reply);
    else if (!hooked)
        default_reply(req, reply);
    // Applied after the handler has run, so its effects remain though no answer leaves. It also
    // overrides a requested close.
    if (f.drop)
        reply.action = Reply::Action::Drop;
    if (reply.action == Reply::Action::Close)
        return false;

    Frame resp;
    // Packet type, index and code are echoed from the request, which lets the other side match the
    // reply to it.
    resp.pkt_type = req.frame.pkt_type;
    resp.result = reply.head_result;
    resp.index = req.frame.index;
    resp.response = true;
    resp.code = req.frame.code;
    resp.params = std::move(reply.params);
    std::vector<uint8_t> bytes = frame_encode(resp);
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (reply.action == Reply::Action::Drop || bytes.empty()) {
            ++m_rec.stats.dropped;
            m_cv.notify_all();
            return true;
        }
        // Counts replies made, including those that hold or coalescing then keeps back.
        ++m_rec.stats.replies;
    }
    emit_reply(c, std::move(bytes), f, true, arrived);
    return true;
}

// Echoes the text of a shell line and assembles a "get info" reply; for other codes the reply
// stays as it came in, with no items added.
void Instrument::default_reply(const Request &req, Reply &reply)
{
    const Frame &f = req.frame;
    if (f.code == kCodeShell) {
        const Tlv *line = f.find(0);
        reply.params.push_back(Tlv::str(0, line ? line->as_str() : std::string()));
        return;
    }
    if (f.code != kCodeGetInfo)
        return;

    const Tlv *status_flag = f.find(kInfoTagStatus);
    const bool status_asked = status_flag && status_flag->as_u8() != 0;
    InfoReply info;
    size_t status_n = 0;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        info = m_info;
        // Read before the increment, so the first status reply uses script index 0. Requests
        // without the status flag, or answered with an error result, do not advance the script.
        status_n = m_rec.stats.status_sent;
        if (info.result == 0 && status_asked) {
            ++m_rec.stats.status_sent;
            m_cv.notify_all();
        }
    }
    if (info.result != 0) {
        reply.set_result(info.result);
        return;
    }
    // Past its end the script stays on the last block: with 4 blocks, the reply of index 7 takes
    // block 3. The change is made to the local copy, not to m_info.
    if (!info.status_script.empty())
        info.blocks[kInfoTagStatus] = info.status_script[std::min(status_n, info.status_script.size() - 1)];
    if (info.send_proto)
        reply.params.push_back(Tlv::u16(kInfoTagProtoVer, info.proto));
    reply.params.push_back(Tlv::raw(kInfoTagSoftVer, {info.soft.begin(), info.soft.end()}));
    // A block is sent when its flag is present and not zero; without configured bytes it goes out
    // as zeros at full size.
    for (uint8_t tag : kInfoBlockOrder) {
        const Tlv *flag = f.find(tag);
        if (!flag || flag->as_u8() == 0)
            continue;
        auto it = info.blocks.find(tag);
        reply.params.push_back(Tlv::raw(tag, it != info.blocks.end() ? it->second
                                                                     : std::vector<uint8_t>(info_block_size(tag))));
    }
    reply.params.insert(reply.params.end(), info.extra.begin(), info.extra.end());
}

// Builds a complete information reply: the report supplies the changing values, the rest is fixed
// here or keeps the blocks' defaults.
InfoReply configured_info(const StationReport &r)
{
    SysBlock sys;
    // Sizes are in bytes; these values have few significant bits, so a float holds them exactly.
    sys.mem_total = 512.0f * 1024 * 1024;
    sys.mem_free = 300.0f * 1024 * 1024;
    sys.disk_total = 32.0f * 1024 * 1024 * 1024;
    sys.disk_free = 20.5f * 1024 * 1024 * 1024;
    sys.voltage = r.voltage;
    sys.temperature = r.temperature;
    GpsBlock gps;
    // Degrees and minutes in one number: 3012.3456 is 30 degrees and 12.3456 minutes, 11423.4567
    // is 114 degrees and 23.4567 minutes.
    gps.latitude = 3012.3456;
    gps.longitude = 11423.4567;
    gps.flags = r.gps_flags;
    gps.time = 1700000000;
    VerBlock ver;
    ver.soft = {{2, 1, 7}};
    ver.kernel = {{4, 9, 0}};
    ver.dsp = {{1, 0, 3}};
    StatusBlock st;
    st.alarm = r.alarm;
    st.method = r.method;
    st.task_type = r.task_type;
    st.job_state = r.job_state;
    st.error = r.error;
    st.task_time = r.task_time;
    CfgBlock cfg;
    // 3 sets the bits of both boards, and 0x0F offers methods 0 to 3.
    cfg.board_mask = 3;
    cfg.method_mask = 0x0F;
    InfoReply reply;
    reply.blocks[kInfoTagSys] = sys.bytes();
    reply.blocks[kInfoTagGps] = gps.bytes();
    reply.blocks[kInfoTagVer] = ver.bytes();
    reply.blocks[kInfoTagStatus] = st.bytes();
    reply.blocks[kInfoTagCfg] = cfg.bytes();
    return reply;
}

} // namespace sim
