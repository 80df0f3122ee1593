// Serial port layer on pseudo-terminals: the test holds the master side as the far end of the line.
#include "link/tty.h"

#include "foundation/err.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of a pseudo-terminal pair. Tests open the port under test through path, act as
// the far end through master, and read or preset the line settings through slave, which refers to
// the same terminal as the port. If openpty fails, path stays empty, and that is what callers
// check.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;

    Pty()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
        // Raw mode turns off echo and line editing. Without it, input with no newline, such as
        // "ab", would be held back from the reader, and bytes written to the master would be
        // echoed back to it.
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty()
    {
        close_master();
        if (slave >= 0)
            ::close(slave);
    }
    void close_master()
    {
        if (master >= 0)
            ::close(master);
        // Tests may hang up early; the -1 keeps the destructor from closing a descriptor number
        // that may since belong to something else.
        master = -1;
    }
    // Reads from the master until n bytes arrived or timeout_ms passed.
    std::vector<uint8_t> read_master(size_t n, int timeout_ms) const
    {
        std::vector<uint8_t> got;
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        uint8_t buf[4096];
        // The deadline is only checked between polls, so the call can overrun by about one 50 ms
        // slice. The result may also hold more than n bytes, since a read takes whatever is there,
        // up to the size of buf.
        while (got.size() < n && Clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t r = ::read(master, buf, sizeof buf);
            // End of file or an error ends the wait early, and the bytes gathered so far are still
            // returned.
            if (r <= 0)
                break;
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
};

// Opens a fresh pair and port for each test. When an assertion in SetUp fails, gtest skips the
// test body but still runs TearDown, so tty_close may be handed TTY_INVALID. The port is closed
// before the pty member is destroyed.
class TtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.path.empty());
        tty = tty_open(pty.path.c_str());
        ASSERT_NE(tty, TTY_INVALID);
    }
    void TearDown() override { tty_close(tty); }

    Pty pty;
    tty_t tty = TTY_INVALID;
};

TEST(TtyOpen, RefusesWhatIsNoFreeSerialPort)
{
    EXPECT_EQ(tty_open("/dev/does-not-exist-vexa"), TTY_INVALID);
    EXPECT_EQ(tty_open("/dev/null"), TTY_INVALID) << "not a terminal";
    EXPECT_EQ(tty_open(nullptr), TTY_INVALID);

    Pty pty;
    // Pty already holds its own slave descriptor, yet this open succeeds. The refusal of the
    // second open therefore comes from the hold tty_open takes, not from the device merely being
    // open elsewhere.
    const tty_t first = tty_open(pty.path.c_str());
    ASSERT_NE(first, TTY_INVALID);
    EXPECT_EQ(tty_open(pty.path.c_str()), TTY_INVALID) << "a port held by someone is refused";
    tty_close(first);
    const tty_t again = tty_open(pty.path.c_str());
    EXPECT_NE(again, TTY_INVALID) << "closing gives the port back";
    tty_close(again);
}

TEST(TtyOpen, InvalidHandleIsRefusedEverywhere)
{
    EXPECT_EQ(tty_set_speed(TTY_INVALID, 115200), ERR_TTY_OPEN_FAILED);
    EXPECT_EQ(tty_set_parity(TTY_INVALID, 8, 1, 'N'), ERR_TTY_OPEN_FAILED);
    EXPECT_EQ(tty_set_rtscts(TTY_INVALID), ERR_TTY_OPEN_FAILED);
    char b;
    EXPECT_EQ(tty_read_wait(TTY_INVALID, &b, 1, 1), -ERR_TTY_READ_FAILED);
    EXPECT_LT(tty_write(TTY_INVALID, "x", 1), 0);
    tty_flush(TTY_INVALID);
}

TEST_F(TtyTest, LineParametersAndTheirErrorCodes)
{
    // A pseudo-terminal forces 8 data bits and no parity enable whatever is asked; the stop bits and
    // the odd/space selectors are what it keeps, so those carry the check here.
    struct Row {
        int data;
        int stop;
        char parity;
        u16 code;
        // Compared only on the ERR_OK rows; refused rows are checked against the preset state
        // instead.
        tcflag_t selectors; // of PARODD | CMSPAR
        bool two_stop;
    };
    const Row rows[] = {
        {9, 1, 'N', ERR_TTY_DATABITS_ERROR, 0, false},
        {6, 1, 'N', ERR_TTY_DATABITS_ERROR, 0, false},
        {9, 3, 'X', ERR_TTY_DATABITS_ERROR, 0, false}, // data bits are checked first
        {8, 1, 'X', ERR_TTY_PARITY_ERROR, 0, false},
        {8, 3, 'X', ERR_TTY_PARITY_ERROR, 0, false},   // then parity
        {8, 3, 'N', ERR_TTY_STOPBITS_ERROR, 0, false},
        {8, 0, 'N', ERR_TTY_STOPBITS_ERROR, 0, false},
        {8, 1, 'N', ERR_OK, 0, false},
        {8, 1, 'n', ERR_OK, 0, false},
        {7, 2, 'e', ERR_OK, 0, true},
        {8, 1, 'O', ERR_OK, PARODD, false},
        {8, 2, 's', ERR_OK, CMSPAR, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.data << r.parity << r.stop);
        // Start from a state every success row changes, so a missing change shows.
        termios before{};
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        // All three bits start set, so each success row must clear at least one. For example,
        // 7/2/'e' must leave only CSTOPB, and 8/1/'O' only PARODD.
        before.c_cflag |= PARODD | CMSPAR | CSTOPB;
        before.c_iflag |= INPCK;
        before.c_lflag |= ICANON;
        ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);

        EXPECT_EQ(tty_set_parity(tty, r.data, r.stop, r.parity), r.code);
        termios t{};
        ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
        if (r.code != ERR_OK) {
            EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), static_cast<tcflag_t>(PARODD | CMSPAR | CSTOPB))
                << "a refused setting changes nothing";
            continue;
        }
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), r.selectors);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, r.two_stop);
        EXPECT_TRUE(t.c_iflag & INPCK) << "the parity-check flag is left as it was";
        EXPECT_FALSE(t.c_lflag & ICANON) << "binary mode";
    }
}

TEST_F(TtyTest, SpeedAndHandshake)
{
    EXPECT_EQ(tty_set_speed(tty, 115200), ERR_OK);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(tty_set_speed(tty, 12345), ERR_TTY_BAUDRATE_ERROR) << "no such line rate on this platform";

    // Software flow control is switched on first, so that the check below proves tty_set_rtscts
    // clears it rather than finding it already off.
    t.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
    EXPECT_EQ(tty_set_rtscts(tty), ERR_OK) << "modem-line ioctls a pseudo-terminal lacks are tolerated";
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(tty_set_extra(tty), ERR_OK);
}

TEST_F(TtyTest, BlocksArriveOnceAndInOrder)
{
    // 4 kB fits the line's buffer; 256 kB makes the writer continue after partial writes while the
    // far end drains.
    for (size_t size : {size_t{4096}, size_t{256 * 1024}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> block(size);
        // i * 7 alone repeats every 256 bytes, because 7 * 256 is a multiple of 256. Adding i /
        // 251 breaks that: byte 0 is 0 but byte 256 is 1, so a lost, doubled or swapped 256-byte
        // chunk shows.
        for (size_t i = 0; i < size; ++i)
            block[i] = static_cast<uint8_t>(i * 7 + i / 251);
        // The reader must be running before the write, since the large block needs draining to
        // finish. It asks for one byte more than the block to take in the marker as well.
        auto reader = std::async(std::launch::async, [&] { return pty.read_master(size + 1, 20000); });
        EXPECT_EQ(tty_write(tty, block.data(), block.size()), static_cast<long>(size));
        // A marker after the block: anything sent twice would show up before it.
        const uint8_t marker = 0xA5;
        EXPECT_EQ(tty_write(tty, &marker, 1), 1);
        std::vector<uint8_t> got = reader.get();
        ASSERT_EQ(got.size(), size + 1);
        EXPECT_EQ(got.back(), marker);
        got.pop_back();
        EXPECT_TRUE(got == block);
    }
}

TEST_F(TtyTest, ReadWaitsForTheFirstByte)
{
    char buf[16];
    EXPECT_EQ(tty_read_wait(tty, buf, sizeof buf, 20), 0) << "an idle line gives nothing";

    // The thread fills buf, so buf must not be touched until get() has returned.
    auto reader = std::async(std::launch::async, [&] { return tty_read(tty, buf, sizeof buf); });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(60)), std::future_status::timeout)
        << "tty_read keeps waiting on an idle line";
    ASSERT_EQ(::write(pty.master, "ab", 2), 2);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const int n = reader.get();
    // The read may return after the first byte or with both, so only 'a' is certain.
    ASSERT_GE(n, 1);
    EXPECT_EQ(buf[0], 'a');
}

TEST_F(TtyTest, HangUpFailsReadsAndWrites)
{
    // Closing the master is what hangs up the line; the port under test stays open and must report
    // it.
    pty.close_master();
    ::close(pty.slave);
    pty.slave = -1;
    char buf[4];
    EXPECT_EQ(tty_read(tty, buf, sizeof buf), -ERR_TTY_READ_FAILED);
    EXPECT_EQ(tty_write(tty, "abc", 3), TTY_WRITE_FAILED);
}

TEST_F(TtyTest, WriteGivesUpWhenTheLineTakesNothing)
{
    // Nobody reads the far end: the line's buffer fills and stays full.
    std::vector<uint8_t> big(4 * 1024 * 1024, 0x55);
    const auto t0 = Clock::now();
    EXPECT_EQ(plat_tty_write(tty, big.data(), big.size(), 200), PLAT_TTY_WRITE_STALLED) << "a full line is no failure";
    // A loose bound: it shows that the write returns by itself, not how exactly it keeps time.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
}

// The unblocking calls, on a port opened with tty_open_unblock.
TEST(TtyUnblock, ReadWriteAndTheirFailures)
{
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const tty_t tty = tty_open_unblock(pty.path.c_str());
    ASSERT_NE(tty, TTY_INVALID);

    auto reader = std::async(std::launch::async, [&] { return pty.read_master(3, 10000); });
    EXPECT_EQ(tty_write_unblock(tty, "abc", 3), 3);
    EXPECT_EQ(reader.get(), (std::vector<uint8_t>{'a', 'b', 'c'}));

    char buf[8];
    auto waiting = std::async(std::launch::async, [&] { return tty_read_unblock(tty, buf, sizeof buf); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(40)), std::future_status::timeout)
        << "an idle line keeps the read waiting";
    ASSERT_EQ(::write(pty.master, "x", 1), 1);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 1);
    EXPECT_EQ(buf[0], 'x');

    // Nobody reads the far end: the write stops when the line's buffer is full and says how far it got.
    std::vector<uint8_t> big(4 * 1024 * 1024, 0x55);
    // Unlike plat_tty_write, which reports a stall code here, this call returns the count already
    // taken, above 0 and below 4194304.
    const long part = tty_write_unblock(tty, big.data(), big.size());
    EXPECT_GT(part, 0);
    EXPECT_LT(part, static_cast<long>(big.size()));

    pty.close_master();
    // The same hang-up makes tty_read return a negative error code.
    EXPECT_EQ(tty_read_unblock(tty, buf, sizeof buf), 0) << "a hung-up line";
    tty_close(tty);
    EXPECT_EQ(tty_write_unblock(TTY_INVALID, "x", 1), TTY_WRITE_UNBLOCK_FAILED);
}

TEST_F(TtyTest, FlushDropsPendingInput)
{
    ASSERT_EQ(::write(pty.master, "stale", 5), 5);
    // The bytes must reach the slave's queue before the purge can drop them.
    pollfd p{tty, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    tty_flush(tty);
    char buf[8];
    EXPECT_EQ(tty_read_wait(tty, buf, sizeof buf, 20), 0);
}

TEST(TtyCandidates, EnvironmentReplacesTheScanAndConfiguredPathsComeFirst)
{
    // Both colons and commas separate entries. The empty entry and the second /dev/pts/7 are
    // dropped, the order of first appearance is kept, and the configured /dev/ttyUSB9 is left out.
    ASSERT_EQ(setenv("VEXA_RADIO_PORT", "/dev/pts/7:/tmp/a,/dev/pts/7,,/tmp/b", 1), 0);
    EXPECT_EQ(plat_tty_candidates("/dev/ttyUSB9"), (std::vector<std::string>{"/dev/pts/7", "/tmp/a", "/tmp/b"}));
    // Must be unset before the next call, or the variable would again replace the configured paths
    // and the scan.
    ASSERT_EQ(unsetenv("VEXA_RADIO_PORT"), 0);

    const std::vector<std::string> scan = plat_tty_candidates("/dev/ttyX1,/dev/ttyX2");
    ASSERT_GE(scan.size(), 2u);
    EXPECT_EQ(scan[0], "/dev/ttyX1");
    EXPECT_EQ(scan[1], "/dev/ttyX2");
    // Whatever follows the two configured paths depends on the machine, so only the prefix is
    // checked; with no such ports the loop does not run.
    for (size_t i = 2; i < scan.size(); ++i)
        EXPECT_EQ(scan[i].rfind("/dev/tty", 0), 0u) << scan[i];
}

} // namespace
