/*
 * Finds, opens and drives serial ports through termios, with waiting bounded by poll timeouts.
 * plat_tty_candidates supplies paths, plat_tty_open turns one into a locked, non-blocking
 * descriptor, and the other calls take that descriptor until plat_tty_close gives up the locks.
 * Each line setter reads the whole termios state, changes its own part and writes it back, so the
 * setters can run in either order, but two at once on one descriptor could lose a change. Reads
 * and writes wait in poll and report through their return value whether to go on or give up.
 */
#include "platform/plat_tty.h"

#include "platform/plat_clock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct BaudRow {
    int baud;
    speed_t code;
};

const BaudRow kBauds[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {921600, B921600},
};

bool get_attr(plat_tty_t fd, termios *t)
{
    return tcgetattr(fd, t) == 0;
}

// TCSANOW applies the settings without waiting for queued output to drain, so a line held off by
// flow control cannot block the call.
bool set_attr(plat_tty_t fd, const termios *t)
{
    int rc;
    do {
        rc = tcsetattr(fd, TCSANOW, t);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Trailing number of a device name ("ttyUSB12" -> 12), -1 without one.
long trailing_number(const std::string &name)
{
    // Walks back over the digits at the end, leaving i at the first of them: for "ttyUSB12" it
    // goes from 8 to 6, and strtol reads "12".
    size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])))
        --i;
    if (i == name.size())
        return -1;
    return std::strtol(name.c_str() + i, nullptr, 10);
}

// /dev/ttyS0..31 exist on most PCs whether or not a UART is fitted; the kernel reports type 0 for
// the empty ones, and trying each would cost the scan a second apiece.
bool serial_has_uart(const std::string &name)
{
    const std::string path = "/sys/class/tty/" + name + "/type";
    FILE *f = std::fopen(path.c_str(), "r");
    // A missing type file counts as a fitted port, as does an unreadable number below: only a
    // clear 0 drops a port from the scan.
    if (!f)
        return true;
    int type = 0;
    const bool read = std::fscanf(f, "%d", &type) == 1;
    std::fclose(f);
    return !read || type != 0;
}

// Appends to *out without clearing it, skipping empty pieces and paths already there:
// "/dev/a,,/dev/b:/dev/a" adds two entries. Blanks are not trimmed.
void split_paths(const char *list, std::vector<std::string> *out)
{
    if (!list)
        return;
    std::string cur;
    for (const char *p = list;; ++p) {
        // The terminating zero is handled as one more separator, so the last piece is stored
        // before the loop ends.
        if (*p == ':' || *p == ',' || *p == '\0') {
            if (!cur.empty() && std::find(out->begin(), out->end(), cur) == out->end())
                out->push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur += *p;
        }
    }
}

} // namespace

plat_tty_t plat_tty_open(const char *path)
{
    if (!path || !*path)
        return PLAT_TTY_INVALID;
    // Non-blocking so that opening never waits for a carrier and every later wait goes through poll.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return PLAT_TTY_INVALID;
    termios t{};
    // The lock comes last, so only a real terminal is ever locked. flock belongs to the open file,
    // so a second plat_tty_open of the device fails even within this process, and LOCK_NB makes it
    // fail at once instead of waiting.
    if (!isatty(fd) || !get_attr(fd, &t) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return PLAT_TTY_INVALID;
    }
    // Refuses further opens of the device by other programs while we hold it (not for root).
    ioctl(fd, TIOCEXCL);
    // cfmakeraw rewrites the flags in the copy, so the settings below have to come after it.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // VMIN 1: a read that returns 0 then means end of file (hang-up), not "no data yet".
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    set_attr(fd, &t);
    return fd;
}

void plat_tty_close(plat_tty_t fd)
{
    if (fd < 0)
        return;
    // The exclusive flag outlives this descriptor while anyone else holds the device open.
    ioctl(fd, TIOCNXCL);
    // Unlocking explicitly frees the lock even if a forked child still holds a copy of the
    // descriptor, which close alone would not do.
    flock(fd, LOCK_UN);
    ::close(fd);
}

int plat_tty_set_speed(plat_tty_t fd, int baud)
{
    if (fd < 0)
        return PLAT_TTY_BAD_HANDLE;
    const BaudRow *row = nullptr;
    for (const BaudRow &r : kBauds)
        if (r.baud == baud)
            row = &r;
    // A rate outside the table is refused before the device is touched.
    if (!row)
        return PLAT_TTY_BAD_SPEED;
    termios t{};
    if (!get_attr(fd, &t))
        return PLAT_TTY_GETATTR_FAILED;
    cfsetispeed(&t, row->code);
    cfsetospeed(&t, row->code);
    return set_attr(fd, &t) ? PLAT_TTY_OK : PLAT_TTY_SETATTR_FAILED;
}

int plat_tty_set_line(plat_tty_t fd, int data_bits, int stop_bits, char parity)
{
    if (fd < 0)
        return PLAT_TTY_BAD_HANDLE;
    termios t{};
    if (!get_attr(fd, &t))
        return PLAT_TTY_GETATTR_FAILED;
    // Binary mode: no translation of line ends or special characters in either direction.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The old framing is cleared first because the size bits form one field and leftovers would
    // mix with the new value. From here 7 data bits, parity 'E' and 1 stop bit give CS7 | PARENB.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= data_bits == 7 ? CS7 : CS8;
    switch (parity) {
    case 'O':
        t.c_cflag |= PARENB | PARODD;
        break;
    case 'E':
        t.c_cflag |= PARENB;
        break;
    case 'S':
        // CMSPAR makes the parity bit constant; with PARODD left clear it is 0, which is space
        // parity.
        t.c_cflag |= PARENB | CMSPAR;
        break;
    // 'N' ends up here, and so does any other letter: no parity bit.
    default:
        break;
    }
    if (stop_bits == 2)
        t.c_cflag |= CSTOPB;
    return set_attr(fd, &t) ? PLAT_TTY_OK : PLAT_TTY_SETATTR_FAILED;
}

int plat_tty_set_rtscts(plat_tty_t fd)
{
    if (fd < 0)
        return PLAT_TTY_BAD_HANDLE;
    termios t{};
    if (!get_attr(fd, &t))
        return PLAT_TTY_GETATTR_FAILED;
    t.c_cflag |= CRTSCTS;
    // With software flow control on, the XON and XOFF byte values inside binary data would be
    // taken as control characters.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (!set_attr(fd, &t))
        return PLAT_TTY_SETATTR_FAILED;
    // Fails with ENOTTY on a pseudo-terminal, which has no modem lines.
    int dtr = TIOCM_DTR;
    // TIOCMBIC clears only the lines named in the mask, so RTS is left alone.
    ioctl(fd, TIOCMBIC, &dtr);
    return PLAT_TTY_OK;
}

int plat_tty_purge(plat_tty_t fd)
{
    if (fd < 0)
        return PLAT_TTY_BAD_HANDLE;
    return tcflush(fd, TCIOFLUSH) == 0 ? PLAT_TTY_OK : PLAT_TTY_SETATTR_FAILED;
}

int plat_tty_read(plat_tty_t fd, void *buf, size_t size, int wait_ms)
{
    if (fd < 0 || !buf) {
        errno = EBADF;
        return -1;
    }
    if (size == 0)
        return 0;
    pollfd p{fd, POLLIN, 0};
    // A negative wait becomes 0, since poll would take it as waiting without limit.
    const int rc = ::poll(&p, 1, wait_ms < 0 ? 0 : wait_ms);
    // A signal counts as nothing received, so 0 can come back before wait_ms is over.
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    if (rc == 0)
        return 0;
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    // POLLHUP and POLLERR also lead here: read itself tells whether there are bytes, an end of
    // file or an error.
    const ssize_t n = ::read(fd, buf, size);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // 0 with VMIN 1 is end of file; EIO is what a pseudo-terminal or an unplugged adapter gives.
    if (n == 0)
        errno = EIO;
    return -1;
}

namespace {

long write_all(plat_tty_t fd, const void *data, size_t count, int stall_ms, size_t *done_out)
{
    if (fd < 0 || (!data && count > 0)) {
        errno = EBADF;
        return PLAT_TTY_WRITE_FAILED;
    }
    const auto *p = static_cast<const unsigned char *>(data);
    // done refers to the caller's counter, so the bytes sent so far are known on every way out.
    size_t &done = *done_out;
    // The stall clock restarts with each accepted byte, so stall_ms limits the silence and not the
    // whole transfer: a slow but moving line may take far longer.
    uint64_t last_progress = plat_mono_ms();
    while (done < count) {
        const ssize_t n = ::write(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            last_progress = plat_mono_ms();
            continue;
        }
        // EIO, ENXIO and the like: the device is gone or broken.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return PLAT_TTY_WRITE_FAILED;
        const uint64_t waited = plat_mono_ms() - last_progress;
        // A negative stall_ms acts as 0 and returns here after the first refused write, so the
        // subtraction below always gives at least 1.
        if (waited >= static_cast<uint64_t>(stall_ms < 0 ? 0 : stall_ms))
            return PLAT_TTY_WRITE_STALLED;
        pollfd pf{fd, POLLOUT, 0};
        const int left = static_cast<int>(static_cast<uint64_t>(stall_ms) - waited);
        // The wait is cut into slices of at most 100 ms, with a new write attempt after each. With
        // stall_ms 250 and a blocked line the slices are about 100, 100 and 50.
        const int rc = ::poll(&pf, 1, std::min(left, 100));
        if (rc < 0 && errno != EINTR)
            return PLAT_TTY_WRITE_FAILED;
        if (rc > 0 && (pf.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            errno = EIO;
            return PLAT_TTY_WRITE_FAILED;
        }
    }
    return static_cast<long>(count);
}

} // namespace

long plat_tty_write(plat_tty_t fd, const void *data, size_t count, int stall_ms, size_t *written)
{
    size_t done = 0;
    const long r = write_all(fd, data, count, stall_ms, &done);
    if (written)
        *written = done;
    return r;
}

namespace {
constexpr char kPortEnv[] = "VEXA_RADIO_PORT";
}  // namespace

bool plat_tty_pinned()
{
    // Has to stay the same test as in plat_tty_candidates, or the two would disagree on whether
    // the scan is replaced.
    const char *env = std::getenv(kPortEnv);
    return env != nullptr && *env != '\0';
}

std::vector<std::string> plat_tty_candidates(const char *configured)
{
    std::vector<std::string> out;
    if (const char *env = std::getenv(kPortEnv); env && *env) {
        // Returns even if the value holds only separators; the list is then empty and nothing is
        // scanned.
        split_paths(env, &out);
        return out;
    }
    split_paths(configured, &out);

    const char *const groups[] = {"ttyUSB", "ttyACM", "ttyS"};
    std::vector<std::string> names;
    // If /dev cannot be listed, names stays empty and only the configured paths are returned.
    if (DIR *dir = opendir("/dev")) {
        while (dirent *e = readdir(dir))
            names.emplace_back(e->d_name);
        closedir(dir);
    }
    for (const char *prefix : groups) {
        const size_t plen = std::strlen(prefix);
        std::vector<std::pair<long, std::string>> found;
        for (const std::string &n : names) {
            if (n.compare(0, plen, prefix) != 0 || n.size() == plen)
                continue;
            const long num = trailing_number(n);
            // Accepts only a plain number right after the prefix. "ttyS01" gives 1, one digit
            // against two characters, and is skipped, as is "ttyUSBx3".
            if (num < 0 || std::to_string(num).size() != n.size() - plen)
                continue;
            if (std::strcmp(prefix, "ttyS") == 0 && !serial_has_uart(n))
                continue;
            found.emplace_back(num, n);
        }
        // Sorts by value, not by text, so 10 comes before 2.
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &f : found) {
            std::string path = "/dev/" + f.second;
            // A configured path keeps its earlier place and is not listed twice.
            if (std::find(out.begin(), out.end(), path) == out.end())
                out.push_back(path);
        }
    }
    return out;
}
