// A guard linked into every test program, test peer and benchmark: connect, sendto, sendmsg and
// sendmmsg towards an address outside loopback end the process with a message, so that a test run
// which would reach the machine's real networks (on a field laptop, the instruments' network) fails
// instead. Local sockets (Unix, netlink) pass.
#pragma once

#include <sys/socket.h>

// True when a datagram or connection to addr stays on this host: 127.0.0.0/8, 0.0.0.0, ::1, ::,
// an IPv4-mapped loopback address, or a family that is no network's (Unix, netlink, unspecified). A
// null address (a connected socket's send) passes.
bool net_guard_allows(const struct sockaddr *addr, socklen_t len);
