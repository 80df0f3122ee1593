// A simulated XBee ZigBee module in API mode 2 on the master side of a pseudo-terminal. The centre
// opens the slave path as its serial port. The module answers local and remote AT commands with
// scripted values, answers transmit requests with delivery statuses scripted per frame id, and
// delivers RF payloads from simulated end nodes. Its frame reader and escaper are written from the
// wire format alone and share nothing with src/link.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

namespace xbee {
constexpr uint8_t kDelim = 0x7E;
constexpr uint8_t kEscape = 0x7D;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kEscXor = 0x20;

constexpr uint8_t kAtCommand = 0x08;
constexpr uint8_t kTxRequest = 0x10;
constexpr uint8_t kExplicitTx = 0x11;
constexpr uint8_t kRemoteAt = 0x17;
constexpr uint8_t kAtResponse = 0x88;
constexpr uint8_t kModemStatus = 0x8A;
constexpr uint8_t kTxStatus = 0x8B;
constexpr uint8_t kRxPacket = 0x90;
constexpr uint8_t kNodeIdent = 0x95;
constexpr uint8_t kRemoteAtResponse = 0x97;
constexpr uint8_t kRouteInfo = 0x8D;
constexpr uint8_t kRouteEventTrace = 0x12;

// 0xFF minus the low byte of the sum of the frame data.
uint8_t checksum(const std::vector<uint8_t> &data);
// Delimiter, length, data and checksum, every byte after the delimiter escaped.
std::vector<uint8_t> wire(const std::vector<uint8_t> &data);
// Frame data of a trace-route record (0x8D): event, length, timestamp (4), ACK time-out count,
// transmit blocked count, reserved, then destination, source, responder and receiver (8 each,
// big-endian): the hop from responder to receiver on the way to destination.
std::vector<uint8_t> route_record(uint64_t dest, uint64_t source, uint64_t responder, uint64_t receiver);

} // namespace xbee

// A radio node the module can hear.
struct SimNode {
    std::string ni;            // node identifier
    uint64_t addr64 = 0;
    uint16_t addr16 = 0xFFFE;
    uint8_t rssi = 40;         // received signal strength byte of a discovery answer
    uint8_t device_type = 1;   // 0 coordinator, 1 router, 2 end device
};

// A frame the module received from the centre.
struct SimFrame {
    std::vector<uint8_t> data;  // frame data, beginning with the frame type
    uint64_t at_ms = 0;         // steady clock of the arrival
    uint8_t type() const { return data.empty() ? 0 : data[0]; }
    uint8_t frame_id() const { return data.size() > 1 ? data[1] : 0; }
    // RF payload of a transmit request (after the 14 header bytes); empty for other types.
    std::vector<uint8_t> rf_payload() const;
};

class SimRadio {
public:
    // No answer at all to a transmit request (the module lost it).
    static constexpr int kSilent = -1;

    SimRadio();
    ~SimRadio();
    SimRadio(const SimRadio &) = delete;
    SimRadio &operator=(const SimRadio &) = delete;

    bool ok() const { return master_ >= 0; }
    // The serial device the centre opens.
    const std::string &port_path() const { return path_; }

    // Value of a local AT query (status 0). Defaults: NI "WCENTER", SH, SL, IS, TP.
    void set_at(const std::string &cmd, std::vector<uint8_t> value, uint8_t status = 0);
    // Value and status of a remote AT command, for every node.
    void set_remote_at(const std::string &cmd, std::vector<uint8_t> value, uint8_t status = 0);
    // The same for one node only; it takes precedence over the value for every node.
    void set_remote_at_of(uint64_t addr64, const std::string &cmd, std::vector<uint8_t> value, uint8_t status = 0);
    // No answer at all to remote AT commands (the request or its answer was lost).
    void set_remote_at_silent(bool silent) { remote_silent_ = silent; }
    // Answers to remote cmd requests are kept back (cmd empty: none) until release_remote_at sends
    // them (late answers) or drops them (lost answers).
    void hold_remote_at(const std::string &cmd);
    size_t held_remote_at() const;
    // Sends (or with send false drops) the answers kept back, in order; returns how many.
    size_t release_remote_at(bool send = true);
    // Nodes answering "ND" (one response each) and addressable by transmit requests.
    void add_node(const SimNode &node);

    // Delivery statuses for the transmit requests carrying frame_id, one used per request in order;
    // after they run out the default applies. kSilent sends no transmit status.
    void script_tx_status(uint8_t frame_id, std::vector<int> statuses);
    void set_default_tx_status(int status);
    // Called on the module's thread for every frame received, after the module's own answer.
    void set_frame_hook(std::function<void(const SimFrame &)> hook);

    // Frames towards the centre.
    void send_frame(const std::vector<uint8_t> &data);
    void send_raw(const std::vector<uint8_t> &bytes);
    void send_tx_status(uint8_t frame_id, uint8_t status, uint8_t retries = 0, uint16_t dest16 = 0xFFFE);
    void send_rx_packet(const SimNode &from, const std::vector<uint8_t> &rf_payload);
    void send_modem_status(uint8_t status);

    // Everything received so far, in arrival order.
    std::vector<SimFrame> frames() const;
    std::vector<SimFrame> frames_of_type(uint8_t type) const;
    size_t frame_count() const;
    // Waits until pred(frames) holds or timeout_ms passes; true when it held.
    bool wait_until(const std::function<bool(const std::vector<SimFrame> &)> &pred, int timeout_ms) const;
    bool wait_frames_of_type(uint8_t type, size_t n, int timeout_ms) const;
    // Frames with a bad checksum or an impossible length seen by the module.
    uint32_t bad_frames() const { return bad_frames_.load(); }

    // Closes the master side: the centre's port hangs up.
    void hang_up();

    // Holds CTS off for ms, as a module whose buffers are full does: the centre's port takes no byte
    // until then. Returns at once.
    void hold_cts_for(int ms);
    // Reads the centre's bytes no faster than bytes_per_s (0: as fast as they come), as a serial line
    // at that rate would deliver them.
    void set_line_rate(uint32_t bytes_per_s) { line_rate_ = bytes_per_s; }

private:
    void run();
    void feed(uint8_t b);
    void on_frame(const std::vector<uint8_t> &data);
    void answer_at(const std::vector<uint8_t> &data);
    void answer_remote_at(const std::vector<uint8_t> &data);
    void answer_tx(const std::vector<uint8_t> &data);
    void write_all(const std::vector<uint8_t> &bytes);
    const SimNode *node_by_addr64(uint64_t addr) const; // caller holds mtx_

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::thread thread_;
    std::thread cts_thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> line_rate_{0};
    std::atomic<bool> remote_silent_{false};
    std::atomic<uint32_t> bad_frames_{0};

    // Reader state, module thread only.
    enum class St { Hunt, LenHi, LenLo, Data, Sum } st_ = St::Hunt;
    bool esc_ = false;
    size_t want_ = 0;
    std::vector<uint8_t> cur_;

    mutable std::mutex mtx_;
    mutable std::condition_variable cv_;
    std::vector<SimFrame> frames_;
    std::map<std::string, std::pair<std::vector<uint8_t>, uint8_t>> at_;
    std::map<std::string, std::pair<std::vector<uint8_t>, uint8_t>> remote_at_;
    std::map<std::pair<uint64_t, std::string>, std::pair<std::vector<uint8_t>, uint8_t>> remote_at_of_;
    std::string remote_hold_;
    std::vector<std::vector<uint8_t>> remote_held_;
    std::vector<SimNode> nodes_;
    std::map<uint8_t, std::vector<int>> tx_script_;
    int tx_default_ = 0;
    std::function<void(const SimFrame &)> hook_;

    std::mutex write_mtx_;
};

} // namespace sim
