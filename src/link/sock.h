// TCP transport: the address type "ETHERNET" of the device-address layer, client connections to
// instruments and to the cloud relay, all served by one libevent event base on the thread
// "Sock Recv", which feeds received bytes to the frame reader; and the small socket utilities.
//
// A connection's bufferevent is owned by the address value that holds it. Senders reach it only
// under the address's send lock; the close handlers run without the bufferevent's lock (deferred,
// unlocked callbacks) and take the send lock before they detach and free it, so a sender never
// sees a freed bufferevent and the two paths never wait on each other's locks in opposite order.
// The reader checks under the address's receive lock that a chunk belongs to the current
// connection, and every swap of the connection happens under that lock too.
// Lock order: address send lock, receive lock, then the bufferevent's lock.
#ifndef VEXA_LINK_SOCK_H
#define VEXA_LINK_SOCK_H

#include <atomic>
#include <cstdint>

#include "foundation/cobj.h"

struct bufferevent;
struct dev_addr_dev;
struct dev_addr_item;

enum : uint32_t {
    SOCK_MAX_DATA_LEN = 102400,     // largest block one send may carry
    SOCK_PORT_STATION = 55657,      // instruments found by discovery
    SOCK_PORT_RELAY = 55660,        // the cloud relay
    SOCK_MODE_ACCEPTED = 0,
    SOCK_MODE_CLIENT = 1,           // a connection the centre opens
    // The kernel would try for about two minutes, stalling discovery's receiver or the log-on.
    SOCK_CONNECT_TIMEOUT_MS = 5000,
    // Back-pressure: a sender waits while this much is still queued for the wire ...
    SOCK_OUT_HIGH_WATER = 1024 * 1024,
    // ... and gives the write up as failed when the peer has taken nothing for this long.
    SOCK_SEND_STALL_MS = 30000,
    SOCK_IP_TEXT_SIZE = 16,
    SOCK_LISTEN_MAX = 2,            // listeners running at once, one event base each
    // The self-reconnecting relay loop: connect attempts this far apart, a look at the connection
    // this often once it stands, and a relay silent this long is taken for gone.
    SOCK_CLOUD_RETRY_MS = 10000,
    SOCK_CLOUD_CHECK_MS = 5000,
    SOCK_CLOUD_READ_TIMEOUT_S = 30,
};

// The ETHERNET address value (item kind "AddrSock"). Equal when family, IPv4 address and mode agree
// and, for mode 1, the port too. Duplicated by a plain copy (socket and bufferevent included) and
// freed without closing anything: the address the layer keeps is the one that owns the connection.
struct sock_addr {
    std::atomic<int> sock;  // -1: not connected; read by any thread
    uint8_t mode;           // SOCK_MODE_*
    uint8_t reserved;       // always 0
    uint16_t family;        // AF_INET as the system numbers it
    uint16_t port;          // network byte order
    uint32_t addr;          // IPv4, network byte order
    bufferevent *bev;       // none when not connected; under the address's send lock
};
extern const CObjType sock_addr_type;

// New value (the caller owns it), not connected. From the address as a socket address holds it, or
// from a dotted text and a host-order port (null when the text is no IPv4 address).
CObj *sock_addr_new(uint32_t addr_be, uint16_t port_be, uint8_t mode);
CObj *sock_addr_new_text(const char *ip, uint16_t port, uint8_t mode);
// The record inside an ETHERNET value (lent), null for another kind.
sock_addr *sock_addr_get(CObj *value);
// Dotted text of the IPv4 address into buf of at least SOCK_IP_TEXT_SIZE bytes; returns buf.
char *sock_addr_ip_text(const sock_addr *sa, char *buf);
uint16_t sock_addr_port(const sock_addr *sa);  // host order

// Registers "ETHERNET", ignores SIGPIPE, switches libevent to pthread locking, creates the event
// base and starts "Sock Recv". Run once by the library start-up; a second call does nothing.
void socket_init();
// Fills the ETHERNET slot of the device-address layer.
void addr_sock_type_regist();

// ETHERNET connect: frees the value's previous connection, then connects (bounded by
// SOCK_CONNECT_TIMEOUT_MS) and attaches a new bufferevent. Runs under the item's connect lock, on
// the caller's thread (discovery's receiver, the relay log-on); never with the manager lock held.
// The send and receive locks are taken only to swap the connection, never across the connect:
// "Sock Recv" takes them for every connection it serves.
void addr_sock_connect(dev_addr_item *item, CObj *value);
// ETHERNET send, under the address's send lock: writes what the socket takes at once when nothing
// is queued before it, queues the rest for "Sock Recv" to write, and returns count, or the bytes
// taken before a failure (0 without a connection). Waits while the
// connection has SOCK_OUT_HIGH_WATER bytes queued; a connection closed meanwhile or a peer that
// takes nothing for SOCK_SEND_STALL_MS ends the wait as a failed write.
int addr_sock_send(CObj *value, const uint8_t *bytes, uint32_t count);
// Replaces the stall limit of addr_sock_send (tests; 0 restores SOCK_SEND_STALL_MS).
void sock_set_send_stall_ms(uint32_t ms);

// Connects to ip:port (bounded) and makes the device dev_name (class 14) reachable over it: the
// connection lands on the device's ETHERNET address for that endpoint. No change notification on
// close. Null when the connection cannot be made. For the cloud relay.
dev_addr_dev *socket_connect_dev(const char *ip, uint16_t port, const char *dev_name);

// Facilities the application does not start.

// Listens on 0.0.0.0 at port for instruments that call the centre, on the thread "sock <port> listen"
// with one of the SOCK_LISTEN_MAX listener event bases. Each accepted connection gets a device named
// "<peer IP>:<peer port>" of class 0 with an ETHERNET address of mode 0 holding the connection; its
// frames go to the command layer like those of any other address, and its close drops the connection
// without a change notification. Returns 0 once it listens; ERR_SOCK_LISTEN_FAILED when the port
// cannot be listened on or both listener bases are in use (the thread has then ended); or the error
// of the thread start. Runs until thread_stop names the thread; connections it accepted stay on its
// event base, which the next listener there serves again.
uint16_t sock_server_start(uint16_t port);

// The self-reconnecting relay loop on the thread "connect <ip>:<port>": connects to ip:port every
// SOCK_CLOUD_RETRY_MS until it succeeds, makes the device "<ip>:<port>" (class 14) reachable over the
// connection (a relay silent for SOCK_CLOUD_READ_TIMEOUT_S is dropped), sets the relay-connected flag,
// then looks every SOCK_CLOUD_CHECK_MS and connects again once the connection has gone. Runs until
// thread_stop names the thread. Returns the result of the thread start.
uint16_t socket_connect_cloud_start(const char *ip, uint16_t port);
// Whether the relay loop's connection stands now.
bool socket_cloud_connected();
// Replaces the relay loop's periods (tests; 0 restores the defaults).
void sock_set_cloud_periods(uint32_t retry_ms, uint32_t check_ms);

// One datagram to ip:port (broadcast addresses allowed): the bytes sent, or -1 after a log line.
int socket_send_udp(const char *ip, uint16_t port, const uint8_t *bytes, int count);
// A TCP connection to ip:port (bounded by SOCK_CONNECT_TIMEOUT_MS) for plain transfers: the socket,
// which the caller closes with plat_sock_close, or -1 after a log line.
int socket_connect(const char *ip, uint16_t port);
// Sends every byte on such a socket: count, or -1 after a log line when the peer closed or took
// nothing for the send stall limit.
int socket_send(int fd, const uint8_t *bytes, int count);
// Waits at most timeout_ms (< 0: without limit) for bytes and reads what is there, at most size:
// the count, 0 when the peer closed, -1 when the time ran out or the socket failed (logged).
int socket_recv(int fd, uint8_t *buf, int size, int timeout_ms);

// Physical address of the adapter of the index-th IPv4 address of the host (127.0.0.1 left out):
// its length, 0 when there is none or buf (size bytes) cannot hold it.
int socket_get_mac2(int index, uint8_t *buf, int size);
// Bytes as "%02x" joined by '-' into text; nothing is written unless size >= n * 3.
void socket_mac_to_str(const uint8_t *mac, int n, char *text, int size);

#endif
