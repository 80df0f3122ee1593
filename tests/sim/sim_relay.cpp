/*
 * Plays a relay between a centre and simulated instruments. A request that carries the target tag
 * goes through forward, which sends it on over a TCP connection kept per route and copies back the
 * result and items; the log-on, connect and password requests are answered from tables. Those
 * tables and the routes are shared between the test's thread and the relay's thread under m_mu,
 * which forward releases while it waits for an instrument. The byte helpers build and split the
 * arrays that the list and connect replies carry.
 */
#include "sim/sim_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace sim {

namespace {
// Requests and replies number their items separately, so a value means different things by
// direction: 0 is the user in a request and the count in a reply, and 1 is the password or the
// names.
constexpr uint8_t kTagUser = 0;
constexpr uint8_t kTagPassword = 1;
constexpr uint8_t kTagNewPassword = 2;
constexpr uint8_t kTagCount = 0;
constexpr uint8_t kTagNames = 1;
constexpr uint8_t kTagStates = 2;
constexpr uint8_t kTagTimes = 3;
constexpr uint8_t kTagStatus = 4;

std::string str_of(const Request &req, uint8_t tag)
{
    // A missing item reads as an empty string, so a handler cannot tell it from an item sent
    // empty.
    const Tlv *t = req.frame.find(tag);
    return t ? t->as_str() : std::string();
}

// A blocking TCP connection to host:port, or -1.
int dial(const std::string &host, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Only a dotted IPv4 address is accepted; a host name fails here because nothing looks it up.
    if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The connect has no time limit of its own; kRelayForwardWait covers only the wait in
    // exchange.
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and waits for the response of its index and code; false on any failure.
bool exchange(int fd, const std::vector<uint8_t> &bytes, uint16_t index, uint8_t code, Frame *got)
{
    // send may take only part of the buffer, so the loop goes on from off until all bytes are out.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE would
    // end the test program.
    for (size_t off = 0; off < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += size_t(n);
    }
    FrameParser parser;
    // The deadline is set once, so frames that do not match cannot stretch the wait.
    const auto until = std::chrono::steady_clock::now() + kRelayForwardWait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // The cast drops fractions of a millisecond, so 0.4 ms left counts as 0 and ends the wait.
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the top, where the deadline decides.
        if (poll(&p, 1, int(left.count())) <= 0)
            continue;
        uint8_t buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        std::vector<RxFrame> frames;
        parser.feed(buf, size_t(n), &frames);
        for (RxFrame &rx : frames) {
            // Other frames on the connection are skipped, as the index and code tie a response to
            // this request.
            if (rx.frame.response && rx.frame.index == index && rx.frame.code == code) {
                *got = std::move(rx.frame);
                return true;
            }
        }
    }
}
} // namespace

// An empty name still adds its NUL, so the number of NULs equals the number of names: "A" and "B1"
// give 41 00 42 31 00.
std::vector<uint8_t> relay_names(const std::vector<std::string> &names)
{
    std::vector<uint8_t> out;
    for (const std::string &n : names) {
        out.insert(out.end(), n.begin(), n.end());
        out.push_back(0);
    }
    return out;
}

// Low byte first whatever the host's byte order: 0x1234 gives 34 12.
std::vector<uint8_t> relay_le16(const std::vector<uint16_t> &v)
{
    std::vector<uint8_t> out;
    for (uint16_t x : v) {
        out.push_back(uint8_t(x));
        out.push_back(uint8_t(x >> 8));
    }
    return out;
}

// Shifts of 0, 8, 16 and 24 put the low byte first: 0x01020304 gives 04 03 02 01.
std::vector<uint8_t> relay_le32(const std::vector<uint32_t> &v)
{
    std::vector<uint8_t> out;
    for (uint32_t x : v)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(x >> (8 * i)));
    return out;
}

std::vector<std::string> relay_split_names(const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(char(bytes[i]));
        }
    }
    // After a final NUL cur is empty, so a well-formed block gains no extra name; 41 00 42 still
    // gives "A" and "B".
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

Relay::Relay() : inst("relay", kRelayClass)
{
    reset_handlers();
    // The hook sees the target tag first: forward returns false without it, which leaves the
    // request to the relay's own handlers.
    inst.set_hook([this](const Request &q, Reply &r) { return forward(q, r); });
}

void Relay::reset_handlers()
{
    inst.set_handler(kRelayCodeList, [this](const Request &q, Reply &r) { on_list(q, r); });
    inst.set_handler(kRelayCodeConnect, [this](const Request &q, Reply &r) { on_connect(q, r); });
    inst.set_handler(kRelayCodePwd, [this](const Request &q, Reply &r) { on_pwd(q, r); });
}

Relay::~Relay()
{
    // Stopping comes before the closes because forward uses these descriptors on the relay's
    // thread without holding m_mu.
    stop();
    for (auto &r : m_routes)
        if (r.second.fd >= 0)
            close(r.second.fd);
}

void Relay::add_route(const std::string &name, const std::string &host, uint16_t port)
{
    std::lock_guard<std::mutex> g(m_mu);
    Route &r = m_routes[name];
    if (r.fd >= 0)
        close(r.fd);
    // A route set again starts afresh: no connection, and index 0, so its next request goes out as
    // index 1.
    r = Route();
    r.host = host;
    r.port = port;
}

bool Relay::forward(const Request &req, Reply &reply)
{
    const Tlv *target = req.frame.find(kTagTarget);
    if (target == nullptr)
        return false;
    const std::string name = target->as_str();
    Route r;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_routes.find(name);
        if (it == m_routes.end()) {
            reply.set_result(kRelayResultGone);
            return true;
        }
        // Works on a copy so that m_mu is free during the exchange; otherwise every setter would
        // block until the instrument answered.
        r = it->second;
    }
    const int kept_fd = r.fd;
    // The instrument sees a request of the relay's own, without the station's name.
    Frame out = req.frame;
    out.params.clear();
    for (const Tlv &t : req.frame.params)
        if (t.tag != kTagTarget)
            out.params.push_back(t);
    // The index runs from 1 to 65535 and wraps from 0xFFFF to 1, so 0 is never sent.
    r.index = r.index == 0xFFFF ? 1 : uint16_t(r.index + 1);
    out.index = r.index;
    const std::vector<uint8_t> bytes = frame_encode(out);
    Frame got;
    bool ok = false;
    // A kept connection the instrument has closed gets one fresh try.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        if (r.fd < 0)
            r.fd = dial(r.host, r.port);
        if (r.fd >= 0)
            ok = exchange(r.fd, bytes, out.index, out.code, &got);
        if (!ok && r.fd >= 0) {
            // Closing after a failure makes the next attempt dial again and keeps a late response
            // from reaching a later request. Each attempt has its own wait of 5000 ms, so an
            // instrument that accepts but stays silent gets the same bytes twice and holds this
            // thread for about 10 s.
            close(r.fd);
            r.fd = -1;
        }
    }
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_routes.find(name);
        // The route may have been replaced while the lock was free. The connection and index are
        // stored only if host, port and descriptor are still those copied; otherwise no route
        // would own the new connection, so it is closed.
        if (it != m_routes.end() && it->second.host == r.host && it->second.port == r.port && it->second.fd == kept_fd) {
            it->second.fd = r.fd;
            it->second.index = r.index;
        } else if (r.fd >= 0) {
            close(r.fd);
        }
    }
    if (!ok) {
        reply.set_result(kRelayResultGone);
        return true;
    }
    reply.head_result = got.result;
    reply.params = std::move(got.params);
    return true;
}

namespace {

constexpr int kHostTries = 64;

std::string random_relay_host()
{
    static std::mutex mu;
    // One generator serves all relays in the program, and the mutex is needed because drawing from
    // it changes its state.
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> g(mu);
    std::uniform_int_distribution<int> second(100, 199), third(0, 255), fourth(1, 254);
    return "127." + std::to_string(second(gen)) + "." + std::to_string(third(gen)) + "." +
           std::to_string(fourth(gen));
}

} // namespace

int Relay::start()
{
    // Starting from EADDRINUSE lets the loop run the first time. Only that error leads to another
    // address; success or a different error ends the loop at once, and 64 busy addresses return
    // EADDRINUSE.
    int e = EADDRINUSE;
    for (int i = 0; i < kHostTries && e == EADDRINUSE; ++i) {
        inst.set_host(random_relay_host());
        e = inst.start(kRelayPort);
    }
    return e;
}

std::string relay_free_host()
{
    for (int i = 0; i < kHostTries; ++i) {
        const std::string host = random_relay_host();
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kRelayPort);
        inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        // A successful bind shows that nobody holds the port at this address. The socket is closed
        // again, so the address is not reserved and the answer holds only for that moment.
        const bool free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(fd);
        if (free)
            return host;
    }
    // Reached when no socket can be made or all 64 tries were taken. The address lies outside the
    // range start() draws from, so no relay started that way listens there.
    return "127.0.0.1";
}
void Relay::stop() { inst.stop(); }

void Relay::add_user(const std::string &user, const std::string &password)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_users[user] = password;
}

void Relay::set_stations(std::vector<RelayStation> list)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_stations = std::move(list);
}

void Relay::set_connect_status(const std::string &name, uint16_t status)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_connect_status[name] = status;
}

void Relay::set_pwd_result(uint32_t result)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_pwd_result = result;
}

std::string Relay::password_of(const std::string &user)
{
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_users.find(user);
    // An unknown user and one with an empty password both give an empty string.
    return it == m_users.end() ? std::string() : it->second;
}

std::vector<Tlv> Relay::list_items(uint32_t status)
{
    // Takes m_mu itself, and the mutex is not recursive, so a caller must not hold it. The three
    // arrays are filled in one pass, so entry i of each belongs to the same station.
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> names;
    std::vector<uint32_t> times;
    std::vector<uint16_t> states;
    for (const RelayStation &s : m_stations) {
        names.push_back(s.name);
        times.push_back(s.online_time);
        states.push_back(s.state);
    }
    return {Tlv::u32(kTagCount, uint32_t(names.size())), Tlv::u32(kTagStatus, status),
            Tlv::raw(kTagNames, relay_names(names)), Tlv::raw(kTagTimes, relay_le32(times)),
            Tlv::raw(kTagStates, relay_le16(states))};
}

void Relay::on_list(const Request &req, Reply &reply)
{
    const std::string user = str_of(req, kTagUser);
    const std::string pwd = str_of(req, kTagPassword);
    uint32_t status;
    {
        // The lock ends with this block because list_items takes it again. An unknown user and a
        // wrong password give the same status 0.
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_users.find(user);
        status = (it != m_users.end() && it->second == pwd) ? 1 : 0;
    }
    if (status == 0) {
        reply.params = {Tlv::u32(kTagCount, 0), Tlv::u32(kTagStatus, 0)};
        return;
    }
    reply.params = list_items(status);
}

void Relay::on_connect(const Request &req, Reply &reply)
{
    const Tlv *names_tlv = req.frame.find(kTagNames);
    std::vector<std::string> names = names_tlv ? relay_split_names(names_tlv->value) : std::vector<std::string>();
    std::vector<uint16_t> statuses;
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Statuses follow the order of the names sent, repeats included. For "A" and "B" with only
        // B set to 5, the count is 2 and the states are 00 00 05 00.
        for (const std::string &n : names) {
            auto it = m_connect_status.find(n);
            statuses.push_back(it == m_connect_status.end() ? 0 : it->second);
        }
    }
    reply.params = {Tlv::u32(kTagCount, uint32_t(names.size())), Tlv::raw(kTagNames, relay_names(names)),
                    Tlv::raw(kTagStates, relay_le16(statuses))};
}

void Relay::on_pwd(const Request &req, Reply &reply)
{
    const std::string user = str_of(req, kTagUser);
    const std::string pwd = str_of(req, kTagNewPassword);
    std::lock_guard<std::mutex> g(m_mu);
    // The password changes only for a known user and only while the set result is 1. The reply
    // carries m_pwd_result in either case, in the item with tag 0.
    if (m_pwd_result == 1 && m_users.count(user))
        m_users[user] = pwd;
    reply.params = {Tlv::u32(kTagCount, m_pwd_result)};
}

} // namespace sim
