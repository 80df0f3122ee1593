// The serial port the radio module sits on: open, line settings, hardware flow control, reads with
// short time-outs, whole-block writes, purge and close, with the library's result codes and log texts.
// The layer keeps no state and takes no lock: one thread reads while another writes the same port.
#pragma once
#include "foundation/ex_types.h"
#include "platform/plat_tty.h"

#include <cstddef>

typedef plat_tty_t tty_t;
#define TTY_INVALID PLAT_TTY_INVALID

enum {
    // A read returns after this much silence; the reading loops check their stop flags in between.
    TTY_READ_WAIT_MS = 6,
    // A write gives up when the line has taken no byte for this long (CTS held off); the caller may
    // try again later.
    TTY_WRITE_STALL_MS = 3000,
    // The unblocking calls wait this long for the line at a time.
    TTY_UNBLOCK_WAIT_MS = 10,
};

// Results of tty_write and tty_write_unblock besides the byte count.
enum : long {
    TTY_WRITE_FAILED = PLAT_TTY_WRITE_FAILED,    // the port failed or hung up
    TTY_WRITE_STALLED = PLAT_TTY_WRITE_STALLED,  // no byte taken for TTY_WRITE_STALL_MS
    TTY_WRITE_UNBLOCK_FAILED = -36,              // tty_write_unblock: the port failed
};

// Opens the port exclusively and purges both directions. Logs "Open %s Successful".
// TTY_INVALID without a log when the port cannot be opened.
tty_t tty_open(const char *path);
// ERR_TTY_OPEN_FAILED for TTY_INVALID; ERR_TTY_BAUDRATE_ERROR for a rate the line driver has no
// setting for; ERR_TTY_GETATTR_FAILED / ERR_TTY_SETATTR_FAILED when the driver refuses; else 0.
u16 tty_set_speed(tty_t tty, int baud);
// Data bits 7 or 8 (else ERR_TTY_DATABITS_ERROR), parity 'N', 'O', 'E', 'S' (space) in either case
// (else ERR_TTY_PARITY_ERROR), stop bits 1 or 2 (else ERR_TTY_STOPBITS_ERROR), checked in that order
// and logged; binary mode. The input parity-check flag is left as it was.
u16 tty_set_parity(tty_t tty, int data_bits, int stop_bits, char parity);
// The opening sequence's extra step; nothing to set on this platform.
u16 tty_set_extra(tty_t tty);
// CTS-controlled output, RTS by handshake, DTR off, no XON/XOFF.
u16 tty_set_rtscts(tty_t tty);

// Waits until at least one byte arrives and returns how many were read (at most size);
// -ERR_TTY_READ_FAILED when the read fails or the line hung up; 0 only when the calling thread
// was asked to stop meanwhile.
int tty_read(tty_t tty, void *buf, size_t size);
// As tty_read but gives up after wait_ms of silence with 0.
int tty_read_wait(tty_t tty, void *buf, size_t size, int wait_ms);
// Writes the whole block (continuing after partial writes): count; TTY_WRITE_FAILED when the port
// failed or hung up; TTY_WRITE_STALLED when it took nothing for TTY_WRITE_STALL_MS (part of the block
// may have gone out).
long tty_write(tty_t tty, const void *data, size_t count);
// The unblocking calls, which the program does not use. Every port here is opened for bounded waits,
// so this is tty_open (with its log texts); reads and writes through the calls below wait at most
// TTY_UNBLOCK_WAIT_MS at a time.
tty_t tty_open_unblock(const char *path);
// Waits until at least one byte arrives and returns how many were read (at most size); 0 when the
// read failed (logged "tty read failed:%d" with the system's error number) or the calling thread was
// asked to stop meanwhile.
int tty_read_unblock(tty_t tty, void *buf, size_t size);
// Writes the block: count; the bytes written when the line took nothing for TTY_UNBLOCK_WAIT_MS
// (logged "write com failed: write=%dB, total=%dB"); TTY_WRITE_UNBLOCK_FAILED when the port failed
// (logged "write failed:%d" with the system's error number).
long tty_write_unblock(tty_t tty, const void *data, size_t count);

// Discards what is queued in both directions; logs "failed to clear tty!" when that fails.
void tty_flush(tty_t tty);
void tty_close(tty_t tty);
