// Serial ports of the host over termios: the radio module hangs on one of them.
// The layer keeps no state besides the descriptor; every wait is bounded so that the threads above
// can check their stop flags between calls.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

using plat_tty_t = int;
constexpr plat_tty_t PLAT_TTY_INVALID = -1;

// Results of the line-setting calls.
enum PlatTtyResult {
    PLAT_TTY_OK = 0,
    PLAT_TTY_BAD_HANDLE,
    PLAT_TTY_GETATTR_FAILED,
    PLAT_TTY_SETATTR_FAILED,
    PLAT_TTY_BAD_SPEED,
};

// Opens an existing serial device for reading and writing, exclusive (a second opener of the same
// device is refused), without making it the controlling terminal, in raw binary mode with the
// receiver on and the modem lines ignored. PLAT_TTY_INVALID when it cannot be opened or is no tty.
plat_tty_t plat_tty_open(const char *path);
void plat_tty_close(plat_tty_t fd);

// Line settings; each reads the current state and writes it back changed.
int plat_tty_set_speed(plat_tty_t fd, int baud);
// data_bits 7 or 8, stop_bits 1 or 2, parity 'N', 'O', 'E' or 'S' (space), upper case; the caller
// has checked them. The input parity-check flag is left as it was.
int plat_tty_set_line(plat_tty_t fd, int data_bits, int stop_bits, char parity);
// RTS/CTS hardware handshake on, software flow control off, DTR dropped. Modem-line ioctls that the
// device does not support (a pseudo-terminal) are tolerated.
int plat_tty_set_rtscts(plat_tty_t fd);
// Discards what is queued in both directions.
int plat_tty_purge(plat_tty_t fd);

// Waits at most wait_ms for input and reads what is there (at most size bytes).
// > 0 bytes read, 0 when nothing arrived in time, -1 on a failure or a hang-up (device gone; errno
// EIO for a hang-up).
int plat_tty_read(plat_tty_t fd, void *buf, size_t size, int wait_ms);

// Results of plat_tty_write besides the byte count.
enum : long {
    PLAT_TTY_WRITE_FAILED = -1,   // the device failed or hung up (unplugged adapter): writing again is futile
    PLAT_TTY_WRITE_STALLED = -2,  // the line took no byte for the stall time (flow control held off)
};

// Writes the whole block, continuing after partial writes. Returns count on success;
// PLAT_TTY_WRITE_FAILED on a hard failure or a hang-up; PLAT_TTY_WRITE_STALLED when the line has
// taken no byte for stall_ms (a module holding CTS off while its buffers are full), after which part
// of the block may have gone out. *written (when not null) receives the bytes that did, in every case.
// A failure leaves errno set.
long plat_tty_write(plat_tty_t fd, const void *data, size_t count, int stall_ms, size_t *written = nullptr);

// Serial devices worth trying for a radio module, in the order to try them.
// The environment variable VEXA_RADIO_PORT (paths separated by ':' or ',') replaces the scan, so that
// tests can point the program at pseudo-terminals; otherwise `configured` (same form, may be null)
// comes first, then /dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS* that have a UART behind them,
// each group from the highest number down.
std::vector<std::string> plat_tty_candidates(const char *configured);
// True when VEXA_RADIO_PORT names the ports to try (the candidates are then its paths alone).
bool plat_tty_pinned();
