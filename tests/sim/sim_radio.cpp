/*
 * Plays a radio module at the far end of a pseudo-terminal. One thread started by the constructor
 * reads the master side, decodes bytes into frames, files each frame, answers it from scripted
 * tables and then calls the hook, while other threads fill those tables and wait on the filed
 * frames. mtx_ guards the tables, the filed frames and the hook, and write_mtx_ keeps outgoing
 * frames whole. Answers are built under mtx_ but sent after it is released, because a write can
 * block. Both threads have to be joined before the descriptors they use are closed.
 */
#include "sim/sim_radio.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

namespace {

// The module refuses API frames longer than this.
constexpr size_t kMaxFrameData = 512;

uint64_t steady_ms()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void put_be64(std::vector<uint8_t> &v, uint64_t x)
{
    for (int i = 7; i >= 0; --i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void put_be16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// Reads eight bytes from at without a range check, so the caller must have made sure that v holds
// at + 8 bytes.
uint64_t get_be64(const std::vector<uint8_t> &v, size_t at)
{
    uint64_t x = 0;
    for (size_t i = 0; i < 8; ++i)
        x = (x << 8) | v[at + i];
    return x;
}

} // namespace

namespace xbee {

// The receiver repeats this sum over the unescaped data. For 08 01 4E 49 the sum is A0, so the
// checksum is 5F.
uint8_t checksum(const std::vector<uint8_t> &data)
{
    unsigned sum = 0;
    for (uint8_t b : data)
        sum += b;
    return static_cast<uint8_t>(0xFF - (sum & 0xFF));
}

// The length 39 is the seven zero bytes plus four addresses of eight bytes, so the whole record
// takes 42 bytes.
std::vector<uint8_t> route_record(uint64_t dest, uint64_t source, uint64_t responder, uint64_t receiver)
{
    // Type, event, length of what follows it (39), timestamp, the two counts, reserved.
    std::vector<uint8_t> d{kRouteInfo, kRouteEventTrace, 39, 0, 0, 0, 0, 0, 0, 0};
    for (uint64_t a : {dest, source, responder, receiver})
        put_be64(d, a);
    return d;
}

// Length and checksum are worked out on the plain data, and escaping comes last, so an escaped
// byte still counts as one in the length. The delimiter goes into out directly and stays
// unescaped. Example: data 8A 11 has length 00 02 and checksum 64, and travels as 7E 00 02 8A 7D
// 31 64.
std::vector<uint8_t> wire(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> plain;
    put_be16(plain, static_cast<uint16_t>(data.size()));
    plain.insert(plain.end(), data.begin(), data.end());
    plain.push_back(checksum(data));
    std::vector<uint8_t> out{kDelim};
    for (uint8_t b : plain) {
        if (b == kDelim || b == kEscape || b == kXon || b == kXoff) {
            out.push_back(kEscape);
            out.push_back(static_cast<uint8_t>(b ^ kEscXor));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

} // namespace xbee

// A request of exactly 14 bytes has an empty payload, which looks the same as the result for a
// short frame or another type. An explicit transmit request also counts as another type here.
std::vector<uint8_t> SimFrame::rf_payload() const
{
    constexpr size_t kTxHeader = 14;
    if (type() != xbee::kTxRequest || data.size() < kTxHeader)
        return {};
    return std::vector<uint8_t>(data.begin() + kTxHeader, data.end());
}

SimRadio::SimRadio()
{
    char name[256] = {};
    // On failure ok() turns false and no thread is started, which is why the destructor tests
    // joinable() and the descriptors. On success the slave stays open here too, so the line does
    // not hang up when the other program has not opened it yet or closes it.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    path_ = name;
    // Raw from the start: an echoing slave would send the module's own frames back to it.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);

    set_at("NI", {'W', 'C', 'E', 'N', 'T', 'E', 'R'});
    set_at("SH", {0x00, 0x13, 0xA2, 0x00});
    set_at("SL", {0x40, 0xA1, 0xB2, 0xC3});
    set_at("IS", {0x01, 0x08, 0x1E, 0x01, 0x00, 0x1E, 0x02, 0x10});
    set_at("TP", {0x00, 0x1C});
    // Started last, since the thread uses master_ and the default answers as soon as it runs.
    thread_ = std::thread([this] { run(); });
}

SimRadio::~SimRadio()
{
    // Both loops watch stop_, and both threads use the descriptors, so they are joined before
    // anything is closed.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (cts_thread_.joinable())
        cts_thread_.join();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

// The threads are joined before write_mtx_ is taken, since the module thread may itself need that
// lock to finish an answer. The lock then keeps a write on another thread from losing its
// descriptor midway; later writes see master_ at -1 and do nothing. Must not be called from the
// frame hook, which runs on the thread joined here.
void SimRadio::hang_up()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (cts_thread_.joinable())
        cts_thread_.join();
    std::lock_guard<std::mutex> w(write_mtx_);
    // Both ends of ours go, so only the centre's descriptor remains on a dead line.
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void SimRadio::hold_cts_for(int ms)
{
    // A hold still running is waited out first: assigning to a std::thread that is still joinable
    // would end the program.
    if (cts_thread_.joinable())
        cts_thread_.join();
    // On a pseudo-terminal, suspended output is what a held CTS is on a serial line: the writer's
    // side takes nothing, non-blocking writes fail with EAGAIN and poll reports no room.
    tcflow(slave_, TCOOFF);
    cts_thread_ = std::thread([this, ms] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Sleeps in short steps so that a stop ends a long hold within milliseconds. Output is
        // resumed in either case.
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (slave_ >= 0)
            tcflow(slave_, TCOON);
    });
}

void SimRadio::set_at(const std::string &cmd, std::vector<uint8_t> value, uint8_t status)
{
    std::lock_guard<std::mutex> g(mtx_);
    at_[cmd] = {std::move(value), status};
}

void SimRadio::set_remote_at(const std::string &cmd, std::vector<uint8_t> value, uint8_t status)
{
    std::lock_guard<std::mutex> g(mtx_);
    remote_at_[cmd] = {std::move(value), status};
}

void SimRadio::set_remote_at_of(uint64_t addr64, const std::string &cmd, std::vector<uint8_t> value, uint8_t status)
{
    std::lock_guard<std::mutex> g(mtx_);
    remote_at_of_[{addr64, cmd}] = {std::move(value), status};
}

void SimRadio::hold_remote_at(const std::string &cmd)
{
    std::lock_guard<std::mutex> g(mtx_);
    // Affects only answers built from now on. Those already kept back stay until
    // release_remote_at.
    remote_hold_ = cmd;
}

size_t SimRadio::held_remote_at() const
{
    std::lock_guard<std::mutex> g(mtx_);
    return remote_held_.size();
}

size_t SimRadio::release_remote_at(bool send)
{
    std::vector<std::vector<uint8_t>> held;
    {
        std::lock_guard<std::mutex> g(mtx_);
        // Taken out under the lock and sent without it, so a blocked write does not stall the
        // module thread or a waiting test. The hold itself stays in force, so later answers to the
        // same command are kept back again.
        held.swap(remote_held_);
    }
    for (const auto &d : held) {
        if (send)
            send_frame(d);
    }
    return held.size();
}

void SimRadio::add_node(const SimNode &node)
{
    std::lock_guard<std::mutex> g(mtx_);
    nodes_.push_back(node);
}

void SimRadio::script_tx_status(uint8_t frame_id, std::vector<int> statuses)
{
    std::lock_guard<std::mutex> g(mtx_);
    auto &q = tx_script_[frame_id];
    // Repeated calls for one frame id add to what is left of its list; they do not replace it.
    q.insert(q.end(), statuses.begin(), statuses.end());
}

void SimRadio::set_default_tx_status(int status)
{
    std::lock_guard<std::mutex> g(mtx_);
    tx_default_ = status;
}

void SimRadio::set_frame_hook(std::function<void(const SimFrame &)> hook)
{
    std::lock_guard<std::mutex> g(mtx_);
    hook_ = std::move(hook);
}

void SimRadio::write_all(const std::vector<uint8_t> &bytes)
{
    // Held for the whole buffer, because the module thread and the test's threads both send and a
    // partial write must not let another frame in between.
    std::lock_guard<std::mutex> w(write_mtx_);
    size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Any other failure drops the rest of the bytes without telling the caller.
            return;
        }
    }
}

void SimRadio::send_frame(const std::vector<uint8_t> &data)
{
    write_all(xbee::wire(data));
}

void SimRadio::send_raw(const std::vector<uint8_t> &bytes)
{
    write_all(bytes);
}

void SimRadio::send_tx_status(uint8_t frame_id, uint8_t status, uint8_t retries, uint16_t dest16)
{
    std::vector<uint8_t> d{xbee::kTxStatus, frame_id};
    put_be16(d, dest16);
    d.push_back(retries);
    d.push_back(status);
    d.push_back(0x00); // discovery status: no discovery overhead
    send_frame(d);
}

void SimRadio::send_rx_packet(const SimNode &from, const std::vector<uint8_t> &rf_payload)
{
    std::vector<uint8_t> d{xbee::kRxPacket};
    put_be64(d, from.addr64);
    put_be16(d, from.addr16);
    d.push_back(0x01); // receive options: acknowledged
    d.insert(d.end(), rf_payload.begin(), rf_payload.end());
    send_frame(d);
}

void SimRadio::send_modem_status(uint8_t status)
{
    send_frame({xbee::kModemStatus, status});
}

std::vector<SimFrame> SimRadio::frames() const
{
    std::lock_guard<std::mutex> g(mtx_);
    return frames_;
}

std::vector<SimFrame> SimRadio::frames_of_type(uint8_t type) const
{
    std::vector<SimFrame> out;
    // frames() returns a copy, so the filter runs without the lock while new frames may still
    // arrive.
    for (const SimFrame &f : frames())
        if (f.type() == type)
            out.push_back(f);
    return out;
}

size_t SimRadio::frame_count() const
{
    std::lock_guard<std::mutex> g(mtx_);
    return frames_.size();
}

// pred is tested at once, so frames received before the call count too. It runs with mtx_ held and
// must work on its argument alone: calling frames() or frame_count() from it would deadlock.
bool SimRadio::wait_until(const std::function<bool(const std::vector<SimFrame> &)> &pred, int timeout_ms) const
{
    std::unique_lock<std::mutex> g(mtx_);
    return cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return pred(frames_); });
}

bool SimRadio::wait_frames_of_type(uint8_t type, size_t n, int timeout_ms) const
{
    // n is the total since the start, not the number of new frames. To wait for one more, pass the
    // present count plus one.
    return wait_until(
        [&](const std::vector<SimFrame> &fs) {
            size_t c = 0;
            for (const SimFrame &f : fs)
                c += f.type() == type;
            return c >= n;
        },
        timeout_ms);
}

void SimRadio::run()
{
    uint8_t buf[512];
    // Paced reading: bytes taken since the line became busy, and when it did.
    uint64_t paced_bytes = 0;
    uint64_t paced_since = 0;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The time-out bounds how long a stop can go unnoticed on a quiet line.
        const int rc = ::poll(&p, 1, 50);
        if (rc <= 0 || !(p.revents & POLLIN))
            continue;
        // Loaded once per round, so the test for zero and the divisions below see the same value
        // even if another thread changes the rate.
        const uint32_t rate = line_rate_.load();
        // At a line rate, a few milliseconds' worth at a time.
        const size_t want = rate ? std::max<size_t>(1, std::min<size_t>(sizeof buf, rate / 200)) : sizeof buf;
        const ssize_t n = ::read(master_, buf, want);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i)
            feed(buf[i]);
        if (!rate) {
            paced_bytes = 0;
            continue;
        }
        const uint64_t now = steady_ms();
        // An idle line starts the count again; a busy one delivers no faster than the rate.
        if (paced_bytes == 0 || now > paced_since + paced_bytes * 1000 / rate + 50) {
            paced_since = now;
            paced_bytes = 0;
        }
        paced_bytes += static_cast<uint64_t>(n);
        // Reckoned from the start of the busy stretch and not per read, so rounding to whole
        // milliseconds does not add up.
        const uint64_t due = paced_since + paced_bytes * 1000 / rate;
        if (due > now)
            std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
    }
}

// Takes one byte through Hunt, LenHi, LenLo, Data and Sum. All state is in members, so a frame or
// an escape pair may be split over several reads. The order of the tests matters: delimiter and
// flow control are recognised raw, before unescaping, so 7D 31 gives a data byte 11 and is not
// taken for XON.
void SimRadio::feed(uint8_t b)
{
    // An unescaped delimiter always starts a frame: in API mode 2 it cannot occur inside one.
    if (b == xbee::kDelim) {
        // A delimiter outside Hunt means the previous frame was cut short, which counts as bad.
        // Bytes seen while hunting are dropped uncounted.
        if (st_ != St::Hunt)
            ++bad_frames_;
        st_ = St::LenHi;
        esc_ = false;
        cur_.clear();
        return;
    }
    if (st_ == St::Hunt)
        return;
    // In escaped mode XON and XOFF only ever travel escaped: a raw one is flow control, never data,
    // so the frame it stood in is lost.
    if (b == xbee::kXon || b == xbee::kXoff) {
        ++bad_frames_;
        st_ = St::Hunt;
        return;
    }
    if (b == xbee::kEscape) {
        esc_ = true;
        return;
    }
    if (esc_) {
        b ^= xbee::kEscXor;
        esc_ = false;
    }
    switch (st_) {
    case St::LenHi:
        want_ = static_cast<size_t>(b) << 8;
        st_ = St::LenLo;
        break;
    case St::LenLo:
        want_ |= b;
        // Zero has to be refused here: Data compares the size after adding a byte, so it would
        // never match a length of 0.
        if (want_ == 0 || want_ > kMaxFrameData) {
            ++bad_frames_;
            st_ = St::Hunt;
        } else {
            st_ = St::Data;
        }
        break;
    case St::Data:
        cur_.push_back(b);
        if (cur_.size() == want_)
            st_ = St::Sum;
        break;
    case St::Sum:
        // Set before the checksum is judged, so the reader looks for the next delimiter whether
        // the frame is good or bad.
        st_ = St::Hunt;
        if (xbee::checksum(cur_) != b) {
            ++bad_frames_;
            break;
        }
        on_frame(cur_);
        break;
    case St::Hunt:
        break;
    }
}

void SimRadio::on_frame(const std::vector<uint8_t> &data)
{
    SimFrame f;
    f.data = data;
    f.at_ms = steady_ms();
    // Filed before it is answered: a test that has seen the answer's effect finds the frame too.
    {
        std::lock_guard<std::mutex> g(mtx_);
        frames_.push_back(f);
    }
    cv_.notify_all();
    switch (f.type()) {
    case xbee::kAtCommand:
        answer_at(data);
        break;
    case xbee::kRemoteAt:
        answer_remote_at(data);
        break;
    case xbee::kTxRequest:
    case xbee::kExplicitTx:
        answer_tx(data);
        break;
    default:
        break;
    }
    std::function<void(const SimFrame &)> hook;
    {
        std::lock_guard<std::mutex> g(mtx_);
        // Copied so that it runs without mtx_ held; the hook may then call methods that lock it,
        // such as frames() or set_at().
        hook = hook_;
    }
    if (hook)
        hook(f);
}

void SimRadio::answer_at(const std::vector<uint8_t> &data)
{
    // Needs type, id and two command letters. A shorter frame goes unanswered but has already been
    // filed.
    if (data.size() < 4)
        return;
    const uint8_t id = data[1];
    const std::string cmd{static_cast<char>(data[2]), static_cast<char>(data[3])};
    const bool query = data.size() == 4;
    std::vector<std::vector<uint8_t>> answers;
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (cmd == "ND") {
            // One answer per node; with a node identifier as value only that node answers.
            const std::string want = query ? std::string() : std::string(data.begin() + 4, data.end());
            // If no node matches, no answer is sent at all. ND is built from nodes_ alone, so a
            // value set for it with set_at is not used.
            for (const SimNode &n : nodes_) {
                if (!want.empty() && n.ni != want)
                    continue;
                std::vector<uint8_t> d{xbee::kAtResponse, id, 'N', 'D', 0x00};
                put_be16(d, n.addr16);
                put_be64(d, n.addr64);
                d.insert(d.end(), n.ni.begin(), n.ni.end());
                d.push_back(0x00);
                put_be16(d, 0xFFFE);       // parent
                d.push_back(n.device_type);
                d.push_back(0x00);         // status
                put_be16(d, 0xC105);       // profile
                put_be16(d, 0x101E);       // manufacturer
                d.insert(d.end(), {0x00, 0x00, 0x00, 0x00}); // device type identifier
                d.push_back(n.rssi);
                answers.push_back(std::move(d));
            }
        } else {
            std::vector<uint8_t> d{xbee::kAtResponse, id, data[2], data[3]};
            const auto it = at_.find(cmd);
            if (it != at_.end()) {
                // A command carrying a value gets the scripted status without data, and the stored
                // value stays as it was. A command that was never scripted gets status 0.
                d.push_back(it->second.second);
                if (query)
                    d.insert(d.end(), it->second.first.begin(), it->second.first.end());
            } else {
                d.push_back(0x00);
            }
            answers.push_back(std::move(d));
        }
    }
    // Frame id 0 asks the module for no answer.
    if (id == 0)
        return;
    for (const auto &a : answers)
        send_frame(a);
    // The command's own answer goes first, then the modem status. With frame id 0 neither is sent.
    if (cmd == "FR")
        send_modem_status(0x00);
}

const SimNode *SimRadio::node_by_addr64(uint64_t addr) const
{
    // Where two nodes share an address, the first one added wins. The pointer is good only while
    // mtx_ is held, since add_node may move the elements.
    for (const SimNode &n : nodes_)
        if (n.addr64 == addr)
            return &n;
    return nullptr;
}

void SimRadio::answer_remote_at(const std::vector<uint8_t> &data)
{
    // 0x17, id, 64-bit (8), 16-bit (2), options, command (2), value
    if (data.size() < 15)
        return;
    const uint8_t id = data[1];
    const uint64_t dest = get_be64(data, 2);
    const std::string cmd{static_cast<char>(data[13]), static_cast<char>(data[14])};
    std::vector<uint8_t> d{xbee::kRemoteAtResponse, id};
    {
        std::lock_guard<std::mutex> g(mtx_);
        const SimNode *n = node_by_addr64(dest);
        put_be64(d, dest);
        put_be16(d, n ? n->addr16 : 0xFFFE);
        d.push_back(data[13]);
        d.push_back(data[14]);
        const std::pair<std::vector<uint8_t>, uint8_t> *answer = nullptr;
        const auto own = remote_at_of_.find({dest, cmd});
        const auto all = remote_at_.find(cmd);
        if (own != remote_at_of_.end())
            answer = &own->second;
        else if (all != remote_at_.end())
            answer = &all->second;
        // An unknown address fails even if a value was scripted for it, so a node must be added
        // before its scripted answers are used.
        if (!n) {
            d.push_back(0x04); // transmission failure: nobody there
        } else if (answer) {
            d.push_back(answer->second);
            d.insert(d.end(), answer->first.begin(), answer->first.end());
        } else {
            d.push_back(0x00);
        }
        // Only an answer that would have been sent is kept back. It is stored complete with its
        // frame id, so a late release still matches the original request.
        if (id != 0 && !remote_silent_ && !remote_hold_.empty() && remote_hold_ == cmd) {
            remote_held_.push_back(d);
            return;
        }
    }
    if (id != 0 && !remote_silent_)
        send_frame(d);
}

void SimRadio::answer_tx(const std::vector<uint8_t> &data)
{
    // Type, id and the two addresses take 12 bytes, and both kinds of transmit request begin with
    // them.
    if (data.size() < 12)
        return;
    const uint8_t id = data[1];
    int status;
    uint16_t dest16 = 0xFFFE;
    {
        std::lock_guard<std::mutex> g(mtx_);
        status = tx_default_;
        auto it = tx_script_.find(id);
        if (it != tx_script_.end() && !it->second.empty()) {
            // Each request uses up one entry, kSilent included. With {kSilent, 0} scripted for id
            // 5, the first request gets no status, the second gets 0 and the third gets the
            // default.
            status = it->second.front();
            it->second.erase(it->second.begin());
        }
        // Only the reported 16-bit address depends on the node being known; the status comes from
        // the script either way.
        if (const SimNode *n = node_by_addr64(get_be64(data, 2)))
            dest16 = n->addr16;
    }
    // kSilent is compared as an int, before the cast, which would turn -1 into the ordinary status
    // byte 0xFF.
    if (id != 0 && status != kSilent)
        send_tx_status(id, static_cast<uint8_t>(status), 0, dest16);
}

} // namespace sim
