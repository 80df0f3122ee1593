/*
 * Puts argument checks, result-code mapping and stop-aware waiting on top of the plat_tty calls.
 * The setters turn the driver's answer into the library's codes, while reads and writes pass byte
 * counts through and use zero or negative values for everything else. The two blocking reads are
 * loops of short waits, so a thread asked to stop leaves within about one wait.
 */
#include "link/tty.h"

#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/thread.h"

#include <cctype>
#include <cerrno>

namespace {

// Codes without a case of their own, a refused attribute write among them, all come out as
// ERR_TTY_SETATTR_FAILED, so a new platform code is reported as a failure and never as success.
u16 plat_result_code(int rc)
{
    switch (rc) {
    case PLAT_TTY_OK:
        return ERR_OK;
    case PLAT_TTY_BAD_HANDLE:
        return ERR_TTY_OPEN_FAILED;
    case PLAT_TTY_GETATTR_FAILED:
        return ERR_TTY_GETATTR_FAILED;
    case PLAT_TTY_BAD_SPEED:
        return ERR_TTY_BAUDRATE_ERROR;
    default:
        return ERR_TTY_SETATTR_FAILED;
    }
}

} // namespace

tty_t tty_open(const char *path)
{
    const tty_t tty = plat_tty_open(path);
    if (tty == TTY_INVALID)
        return TTY_INVALID;
    // From here on the port is handed back whatever happens: a failed purge is only logged, and
    // stale bytes may then still be queued.
    CLOG_INFO("Open %s Successful", path);
    // The driver's queues are sized by the kernel and the read time-outs are the waits of tty_read,
    // so of the port's set-up only the purge is left to do here.
    if (plat_tty_purge(tty) != PLAT_TTY_OK)
        CLOG_ERR("failed to PurgeComm!");
    return tty;
}

u16 tty_set_speed(tty_t tty, int baud)
{
    if (tty == TTY_INVALID)
        return ERR_TTY_OPEN_FAILED;
    return plat_result_code(plat_tty_set_speed(tty, baud));
}

u16 tty_set_parity(tty_t tty, int data_bits, int stop_bits, char parity)
{
    if (tty == TTY_INVALID)
        return ERR_TTY_OPEN_FAILED;
    if (data_bits != 7 && data_bits != 8) {
        CLOG_ERR("databits(%d) error!Please input 7/8!", data_bits);
        return ERR_TTY_DATABITS_ERROR;
    }
    // toupper is defined only for EOF and unsigned char values, hence the inner cast. 'e' becomes
    // 'E' and passes, and the platform call then sees upper case only.
    const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
    if (p != 'N' && p != 'O' && p != 'E' && p != 'S') {
        CLOG_ERR("parity(%c) error, please input N/O/S!", parity);
        return ERR_TTY_PARITY_ERROR;
    }
    if (stop_bits != 1 && stop_bits != 2) {
        CLOG_ERR("stopbits(%d) error, please input 1/2!", stop_bits);
        return ERR_TTY_STOPBITS_ERROR;
    }
    return plat_result_code(plat_tty_set_line(tty, data_bits, stop_bits, p));
}

u16 tty_set_extra(tty_t)
{
    return ERR_OK;
}

u16 tty_set_rtscts(tty_t tty)
{
    if (tty == TTY_INVALID)
        return ERR_TTY_OPEN_FAILED;
    return plat_result_code(plat_tty_set_rtscts(tty));
}

int tty_read_wait(tty_t tty, void *buf, size_t size, int wait_ms)
{
    const int n = plat_tty_read(tty, buf, size, wait_ms);
    // The sign keeps errors apart from byte counts, so callers must test for a negative value
    // before using n as a length.
    if (n < 0) {
        // A failed read leaves no error state behind on this platform: the next read starts clean.
        return -static_cast<int>(ERR_TTY_READ_FAILED);
    }
    return n;
}

int tty_read(tty_t tty, void *buf, size_t size)
{
    const ThreadRec *self = thread_current();
    for (;;) {
        const int n = tty_read_wait(tty, buf, size, TTY_READ_WAIT_MS);
        // Silence gives 0 and goes round again; data and errors both leave here. A zero size must
        // leave too, since it could never yield a byte and would spin until the stop request.
        if (n != 0 || size == 0 || thread_should_stop(self))
            return n;
    }
}

long tty_write(tty_t tty, const void *data, size_t count)
{
    return plat_tty_write(tty, data, count, TTY_WRITE_STALL_MS);
}

tty_t tty_open_unblock(const char *path)
{
    return tty_open(path);
}

int tty_read_unblock(tty_t tty, void *buf, size_t size)
{
    const ThreadRec *self = thread_current();
    for (;;) {
        const int n = plat_tty_read(tty, buf, size, TTY_UNBLOCK_WAIT_MS);
        if (n < 0) {
            CLOG_ERR("tty read failed:%d", errno);
            return 0;
        }
        if (n > 0 || size == 0 || thread_should_stop(self))
            return n;
    }
}

long tty_write_unblock(tty_t tty, const void *data, size_t count)
{
    size_t written = 0;
    const long r = plat_tty_write(tty, data, count, TTY_UNBLOCK_WAIT_MS, &written);
    if (r == PLAT_TTY_WRITE_FAILED) {
        CLOG_ERR("write failed:%d", errno);
        return TTY_WRITE_UNBLOCK_FAILED;
    }
    // A stalled write is not an error here: with 100 bytes given and 60 taken, it logs and returns
    // 60, and the caller resumes at offset 60.
    if (written < count)
        CLOG_ERR("write com failed: write=%dB, total=%dB", static_cast<int>(written), static_cast<int>(count));
    return static_cast<long>(written);
}

void tty_flush(tty_t tty)
{
    if (tty == TTY_INVALID)
        return;
    if (plat_tty_purge(tty) != PLAT_TTY_OK)
        CLOG_ERR("failed to clear tty!");
}

void tty_close(tty_t tty)
{
    plat_tty_close(tty);
}
