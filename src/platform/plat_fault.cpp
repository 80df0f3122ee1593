/*
 * Writes through bare open and write calls without a buffer of its own; the file append and the
 * standard error output share one loop that carries on after short writes.
 */
#include "platform/plat_fault.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool plat_write_all(int fd, const void *bytes, size_t len)
{
    const char *data = static_cast<const char *>(bytes);
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure too, or the loop could spin without progress.
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool plat_append_raw(const char *path, const char *data, size_t len)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = plat_write_all(fd, data, len);
    ::close(fd);
    return ok;
}

void plat_stderr_raw(const char *data, size_t len)
{
    plat_write_all(STDERR_FILENO, data, len);
}
