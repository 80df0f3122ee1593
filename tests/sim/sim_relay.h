// A simulated cloud relay for end-to-end tests: a sim::Instrument of class 14 that answers the
// relay's own codes from tables a test sets (users, the station list, a connect status per name, the
// outcome of a password change), and forwards every request naming a station in tag 122 to the
// simulated instrument routed under that name, over a TCP client of its own, answering with that
// instrument's reply under the request's index and code. The centre reaches a relay at a fixed port,
// so each relay listens on that port at a loopback address chosen when it starts, one that nothing
// else holds (another test program, a second test run beside this one); the centre's log-on then
// connects to it as it would to the real relay.
//
// Written from the wire layout of the three codes (u32 counts in network order; names each followed
// by a NUL; arrays of little-endian u16/u32 inside byte items), never from src/.
#pragma once

#include "sim/sim_instrument.h"

#include <cstdint>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr uint16_t kRelayPort = 55660;
constexpr uint8_t kRelayCodeConnect = 100;
constexpr uint8_t kRelayCodeList = 102;
constexpr uint8_t kRelayCodePwd = 106;
constexpr uint16_t kRelayClass = 14;
// Result of a relayed request whose station the relay does not reach.
constexpr uint16_t kRelayResultGone = 38;
constexpr std::chrono::milliseconds kRelayForwardWait(5000);

struct RelayStation {
    std::string name;
    uint32_t online_time = 0;
    uint16_t state = 0;
};

class Relay {
public:
    Relay();
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Listens at kRelayPort on a free loopback address (127.100.0.1 to 127.199.255.254, tried at
    // random). 0 or errno.
    int start();
    // The address it listens at, once started.
    const std::string &host() const { return inst.host(); }
    void stop();

    // Puts the relay's own handlers back after a test replaced one.
    void reset_handlers();

    // Log-on status for a user with the right password is 1, else 0.
    void add_user(const std::string &user, const std::string &password);
    void set_stations(std::vector<RelayStation> list);
    // Connect status a name gets (default 0, connected).
    void set_connect_status(const std::string &name, uint16_t status);
    // Result of the next password changes (default 1); a change with result 1 updates the user.
    void set_pwd_result(uint32_t result);
    std::string password_of(const std::string &user);
    // Requests for name (tag 122) go to the instrument listening at host:port; without a route, or
    // when it does not answer within kRelayForwardWait, the reply carries kRelayResultGone.
    void add_route(const std::string &name, const std::string &host, uint16_t port);

    // The reply items of a list request, as the handler would build them (for hand-made variants).
    std::vector<Tlv> list_items(uint32_t status);

    Instrument inst;

private:
    void on_list(const Request &req, Reply &reply);
    void on_connect(const Request &req, Reply &reply);
    void on_pwd(const Request &req, Reply &reply);
    // On the relay's thread, which it blocks until the instrument answers.
    bool forward(const Request &req, Reply &reply);

    struct Route {
        std::string host;
        uint16_t port = 0;
        int fd = -1;                  // the relay's connection, made on the first request
        uint16_t index = 0;
    };

    std::mutex m_mu;
    std::map<std::string, std::string> m_users;
    std::vector<RelayStation> m_stations;
    std::map<std::string, uint16_t> m_connect_status;
    uint32_t m_pwd_result = 1;
    std::map<std::string, Route> m_routes;  // touched on the relay's thread, set under m_mu
};

// A loopback address at which nothing listens on kRelayPort, for a log-on that must find no relay.
std::string relay_free_host();

// Bytes of names each followed by a NUL; little-endian arrays.
std::vector<uint8_t> relay_names(const std::vector<std::string> &names);
std::vector<uint8_t> relay_le16(const std::vector<uint16_t> &v);
std::vector<uint8_t> relay_le32(const std::vector<uint32_t> &v);
// Names out of a byte item (a missing last NUL ends at the end of the bytes).
std::vector<std::string> relay_split_names(const std::vector<uint8_t> &bytes);

} // namespace sim
