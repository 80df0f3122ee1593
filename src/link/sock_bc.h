// Discovery of instruments on the local network: every 2 s an empty UDP datagram goes to the
// directed broadcast address of each adapter; each instrument answers with its name and device
// class, and an answer of an accepted class gives the device of that name an ETHERNET address at
// the sender's IP address, connected at once. Every answer also reconnects a closed address, so
// discovery is what reconnects instruments on the LAN.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    SOCK_BC_PORT = 55655,          // queries
    SOCK_BC_REPLY_PORT = 55656,    // answers, to the querying host
    SOCK_BC_PERIOD_MS = 2000,
    SOCK_BC_NAME_SIZE = 32,
    SOCK_BC_OFF_CLASS = 32,        // u16 little-endian
    SOCK_BC_REPLY_SIZE = 36,       // name, class, 2 spare bytes
    SOCK_BC_REPLY_MIN = 34,        // name and class: anything shorter is no answer
    SOCK_BC_QUERY_MAX = 32,        // what the instrument's side reads of a query
};

#define SOCK_BC_SKIP_DESC "Bluetooth"   // adapters whose description starts so are never queried
#define SOCK_BC_NO_NAME "Undefined"     // the device of an answer with an empty name

// Starts the answer receiver on "sock_bc_resp(<name>)", then the sender on "sock_bc_tx(<name>)".
// Returns the result of the second thread start. Both run until thread_stop names them (the
// program never stops them). The receiver needs the device-address layer and the ETHERNET type.
uint16_t socket_bc_tx_start(const char *name, uint16_t bc_port, uint16_t reply_port, uint16_t dev_port);

// The instrument's side, which the centre never starts: on "sock_bc_rx(<name>)" it binds 0.0.0.0 at
// listen_port and answers every query (a datagram of up to 32 bytes) with the 36-byte record of
// dev_name and dev_class, sent to the querying address at reply_port. Returns the result of the
// thread start. The thread runs until thread_stop names it, or ends with ERR_SOCK_OPEN_FAILED,
// ERR_SOCK_BIND_FAILED when its socket cannot be opened or bound.
uint16_t socket_bc_rx_start(const char *name, uint16_t listen_port, uint16_t reply_port, const char *dev_name,
                            uint16_t dev_class);

// The answer record: dev_name (at most 32 bytes of it, NUL-padded), the class little-endian and two
// zero spare bytes, into out (SOCK_BC_REPLY_SIZE bytes).
void sock_bc_build_reply(const char *dev_name, uint16_t dev_class, uint8_t *out);

// The directed broadcast address of an adapter: (NOT mask) OR (address AND mask), network order.
uint32_t sock_bc_addr(uint32_t addr_be, uint32_t mask_be);

// Reads an answer of len bytes: the name (bytes of the name field up to the first NUL, all 32 when
// there is none; SOCK_BC_NO_NAME when empty) into name (at least SOCK_BC_NAME_SIZE + 1 bytes) and
// the class. False, with nothing written, for an answer shorter than SOCK_BC_REPLY_MIN.
bool sock_bc_parse_reply(const uint8_t *data, size_t len, char *name, uint16_t *cls);
