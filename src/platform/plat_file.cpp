/*
 * Wraps POSIX file calls and reports results as 0, -1 or a PLAT_FILE code. For writing, a uniquely
 * named file is filled at offsets and then renamed over its final name or published under a free
 * one. For reading, the file type is checked on the descriptor after opening, and the whole-file
 * read builds on that open. A descriptor handed out belongs to the caller until it is closed or a
 * stream takes it over.
 */
#include "platform/plat_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

// mkostemp needs these six X's at the very end and overwrites them in place, hence the writable
// string it is given.
const char kUniqueSuffix[] = "XXXXXX";
// What "wb" gives under the usual mask.
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

}  // namespace

plat_file_t plat_file_create_unique(const char *dir, const char *prefix, std::string *path)
{
    std::string tmpl = std::string(dir ? dir : ".") + "/" + (prefix ? prefix : "") + kUniqueSuffix;
    const int fd = mkostemp(&tmpl[0], O_CLOEXEC);
    if (fd < 0)
        return PLAT_FILE_INVALID;
    // mkostemp makes the file with mode 0600; fchmod ignores the umask, so the result is 0644
    // under every mask.
    fchmod(fd, kNewFileMode);
    if (path)
        *path = tmpl;
    return fd;
}

int plat_file_write_at(plat_file_t fd, const void *data, size_t n, uint64_t offset)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, off_t(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= size_t(w);
        offset += uint64_t(w);
    }
    return 0;
}

int64_t plat_file_size(plat_file_t fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

int64_t plat_file_stream_size(FILE *f)
{
    const int fd = f ? fileno(f) : -1;
    struct stat st;
    // With unwritten bytes in the stream's buffer, fstat would give a size that is behind what the
    // stream holds, so a writing stream is refused.
    if (fd < 0 || __fwriting(f) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

int plat_file_open_regular(const char *path, plat_file_t *fd_out)
{
    *fd_out = PLAT_FILE_INVALID;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close may change errno, so the reason fstat failed is kept across it.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return PLAT_FILE_NOT_REGULAR;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *fd_out = fd;
    return 0;
}

int plat_file_write_target(const char *path, std::string *target)
{
    *target = path;
    struct stat st;
    // lstat looks at the link itself. ENOENT means the name is free, so path stays the target;
    // other errors leave the question open.
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISLNK(st.st_mode)) {
        char *real = realpath(path, nullptr);
        if (!real)
            return -1;
        *target = real;
        free(real);
        // Replaces the link's own status with that of the file it leads to, which the type check
        // below then judges.
        if (stat(target->c_str(), &st) != 0)
            return -1;
    }
    return S_ISREG(st.st_mode) ? 0 : PLAT_FILE_NOT_REGULAR;
}

FILE *plat_file_read_stream(plat_file_t fd)
{
    return fd >= 0 ? fdopen(fd, "rb") : nullptr;
}

int plat_file_read_regular(const char *path, size_t max, std::vector<uint8_t> *out)
{
    out->clear();
    int fd = PLAT_FILE_INVALID;
    const int opened = plat_file_open_regular(path, &fd);
    if (opened != 0)
        return opened;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (uint64_t(st.st_size) > max) {
        close(fd);
        return PLAT_FILE_TOO_LARGE;
    }
    // Read to the end rather than to the size seen: a file that grows meanwhile is still bounded.
    out->resize(size_t(st.st_size) + 1);
    // The buffer has one byte more than the size seen, so an unchanged file reaches its end
    // without growing it: for 100 bytes it holds 101, the first read can take 100 and the next
    // returns 0.
    size_t got = 0;
    int rc = 0;
    for (;;) {
        if (got == out->size()) {
            if (got > max) {
                rc = PLAT_FILE_TOO_LARGE;
                break;
            }
            // Doubling stops at max + 1, since one byte over the limit is enough to prove the file
            // too large: with max 100, a full buffer of 60 grows to 101, and filling that ends the
            // loop.
            out->resize(std::min(max + 1, got * 2));
        }
        const ssize_t r = read(fd, out->data() + got, out->size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            rc = -1;
            break;
        }
        if (r == 0)
            break;
        got += size_t(r);
    }
    close(fd);
    if (rc == 0 && got > max)
        rc = PLAT_FILE_TOO_LARGE;
    if (rc != 0)
        out->clear();
    else
        out->resize(got);
    return rc;
}

void plat_file_close(plat_file_t fd)
{
    if (fd >= 0)
        close(fd);
}

FILE *plat_file_stream(plat_file_t fd)
{
    return fd >= 0 ? fdopen(fd, "wb") : nullptr;
}

int plat_file_rename(const char *from, const char *to)
{
    return std::rename(from, to) == 0 ? 0 : -1;
}

int plat_file_publish(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EEXIST)
        return PLAT_FILE_EXISTS;
    // EINVAL and ENOSYS mean the flag or the call itself is not supported, which leads to the
    // fallbacks; other errors are final.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link is made only under a free name as well.
    if (link(from, to) == 0) {
        // After link both names lead to the same file, so dropping the old one completes the move.
        unlink(from);
        return 0;
    }
    if (errno == EEXIST)
        return PLAT_FILE_EXISTS;
    if (errno != EPERM && errno != EOPNOTSUPP)
        return -1;
    // Nor links: the best left is to look just before the rename.
    struct stat st;
    if (lstat(to, &st) == 0)
        return PLAT_FILE_EXISTS;
    return std::rename(from, to) == 0 ? 0 : -1;
}

std::FILE *plat_file_open_spool(const char *path, bool keep)
{
    int fd = -1;
    if (keep)
        fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        // A link left at the name would make the O_NOFOLLOW open below fail; unlink removes the
        // link and leaves its target alone.
        if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
            unlink(path);
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd < 0)
            return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close so that close cannot overwrite it.
        errno = EINVAL;
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "r+");
    if (!f)
        close(fd);
    return f;
}

int plat_file_remove(const char *path)
{
    return unlink(path) == 0 ? 0 : -1;
}

bool plat_path_resolve(const char *path, std::string *out)
{
    char *real = realpath(path, nullptr);
    if (!real)
        return false;
    if (out)
        *out = real;
    free(real);
    return true;
}
