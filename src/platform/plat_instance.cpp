/*
 * Holds a per-user name by binding a Unix socket that never listens: the bound descriptor is
 * itself the lock, and closing it gives the name back.
 */
#include "platform/plat_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

int plat_instance_take(const char *key)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Abstract name: a leading NUL, then "<key>.<uid>" (one lock per user, as a session would hold).
    const int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "%s.%u", key, unsigned(getuid()));
    if (n < 0 || size_t(n) >= sizeof addr.sun_path - 1)
        return PLAT_INSTANCE_NONE;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return PLAT_INSTANCE_NONE;
    // Counts the leading NUL and the n name bytes only, because in an abstract address trailing
    // zeros would become part of the name.
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
    if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0) {
        close(fd);
        return PLAT_INSTANCE_NONE;
    }
    return fd;
}

void plat_instance_release(int handle)
{
    if (handle != PLAT_INSTANCE_NONE)
        close(handle);
}
