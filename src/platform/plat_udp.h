// UDP datagram sockets of the host: open, options, bind, send to an address and a bounded receive,
// for discovery and the station notifications. Addresses and ports are in network byte order, as
// the system keeps them in a socket address, so callers never need the system's headers.
#pragma once
#include <cstddef>
#include <cstdint>

// A UDP socket (close-on-exec), or -1 with the system error in *err.
int plat_udp_open(int *err);
void plat_udp_close(int fd);  // ignores -1

// 0, or -1 with the system error in *err.
int plat_udp_set_broadcast(int fd, int *err);
// Lets several sockets of the host share a port; each socket bound to 0.0.0.0 then gets its own
// copy of every broadcast datagram.
int plat_udp_set_reuseaddr(int fd, int *err);
int plat_udp_bind(int fd, uint32_t addr_be, uint16_t port_be, int *err);
// The port the socket is bound to (network order), 0 when unknown.
uint16_t plat_udp_local_port(int fd);

// One datagram (count may be 0). Bytes sent, or -1 with *err.
int plat_udp_send_to(int fd, const void *bytes, size_t count, uint32_t addr_be, uint16_t port_be, int *err);

// Makes every wait for a datagram on fd return at once, now and from now on (the socket takes no
// more): lets another thread end a receiver blocked in plat_udp_recv_from, which then closes fd.
void plat_udp_shut_reads(int fd);
// The same for a thread's stop hook: arg points to the socket's descriptor.
void plat_udp_shut_reads_hook(void *arg);

// Waits up to timeout_ms (< 0: without limit) for one datagram and copies at most size bytes of it
// (a longer datagram is cut, never an error); the sender's address and port go to from_addr_be and
// from_port_be when not null. The datagram's byte count copied, 0 for an empty one; -1 with *err
// set, EAGAIN when the time ran out.
int plat_udp_recv_from(int fd, void *buf, size_t size, int timeout_ms, uint32_t *from_addr_be,
                       uint16_t *from_port_be, int *err);

// Errors after which the same socket may simply receive again: interrupted or timed-out waits,
// momentary lack of buffers, and ICMP reports of an earlier send that the system delivers late.
bool plat_udp_err_transient(int err);

// Dotted text of addr into buf (at least 16 bytes); returns buf.
const char *plat_udp_ip_text(uint32_t addr_be, char *buf, size_t size);
uint16_t plat_udp_port_be(uint16_t port);
uint16_t plat_udp_port_host(uint16_t port_be);
const char *plat_udp_strerror(int err, char *buf, size_t size);
