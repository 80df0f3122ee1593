// TCP sockets of the host: process set-up, a connect bounded in time, closing, IPv4 text forms and
// the physical address of a local adapter. Addresses and ports are passed as the system keeps them
// in a socket address (network byte order), so callers never need the system's headers.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int PLAT_SOCK_INVALID = -1;

// Ignores SIGPIPE for the whole process: a write to a socket the peer has closed must come back as
// an error instead of ending the program. Any number of calls.
void plat_sock_init();

// A TCP socket connected to addr:port within timeout_ms, non-blocking and close-on-exec, with
// Nagle's delay off (requests are small and wait for their replies). PLAT_SOCK_INVALID on failure,
// with the system error in *err (ETIMEDOUT when the time ran out); *stage tells whether creating
// (0) or connecting (1) failed. Blocks the caller at most timeout_ms.
int plat_sock_connect_tcp(uint32_t addr_be, uint16_t port_be, int timeout_ms, int *err, int *stage);
// Null-safe for PLAT_SOCK_INVALID.
void plat_sock_close(int fd);

// Turns Nagle's delay off on a connected socket (one that was accepted).
void plat_sock_set_nodelay(int fd);
// Fills buf (size bytes, enough for any socket address) with the IPv4 address 0.0.0.0 at port, as
// the system's bind takes it; its length, or 0 when buf is too small.
int plat_sock_any_addr(uint16_t port, void *buf, size_t size);
// The IPv4 address and port (network order) of a socket address of len bytes, as the system gives
// it for an accepted peer; zeros for another family.
void plat_sock_peer(const void *addr, int len, uint32_t *addr_be, uint16_t *port_be);

// Plain transfers on a connected socket, blocking or not. Sends every byte, waiting for room at most
// timeout_ms at a time: count, or -1 with *err (ETIMEDOUT when the peer took nothing for that long;
// a closed peer gives EPIPE, never a signal).
int plat_sock_send(int fd, const void *bytes, size_t count, int timeout_ms, int *err);
// Sends what the socket takes now, without waiting: the bytes taken (0 when it has no room), or -1
// with *err. A closed peer gives EPIPE, never a signal.
int plat_sock_send_now(int fd, const void *bytes, size_t count, int *err);
// Waits at most timeout_ms (< 0: without limit) for bytes and takes what is there, at most size:
// the count, 0 when the peer closed, or -1 with *err (ETIMEDOUT when nothing came in time).
int plat_sock_recv(int fd, void *buf, size_t size, int timeout_ms, int *err);
// Takes what the socket holds now, at most size, without waiting: the count, 0 when nothing is
// there, or -1 when the peer closed (*err = 0) or the socket failed (*err).
int plat_sock_recv_now(int fd, void *buf, size_t size, int *err);

// Dotted text of addr into buf (at least 16 bytes).
void plat_sock_ip_text(uint32_t addr_be, char *buf, size_t size);
// Parses a dotted IPv4 text; false when it is not one.
bool plat_sock_ip_parse(const char *text, uint32_t *addr_be);
uint16_t plat_sock_port_be(uint16_t port);
uint16_t plat_sock_port_host(uint16_t port_be);

// The system's text for an error number (thread-safe; copied into buf).
const char *plat_sock_strerror(int err, char *buf, size_t size);

// Physical address of the adapter behind the index-th IPv4 address of the host, 127.0.0.1 left
// out and the others numbered from 0 in the system's order. Copies at most size bytes and returns
// the adapter's address length, 0 when there is no such entry or it has no physical address, -1
// when the address table cannot be read.
int plat_sock_get_mac(int index, uint8_t *buf, size_t size);
