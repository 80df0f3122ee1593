// Start and stop of the whole C library in one call each, the instrument-link modules included
// (which is why it lives here): log, console, threads, error table, device addresses, commands,
// TCP, LED tables.
#ifndef VEXA_LINK_CUTILS_H
#define VEXA_LINK_CUTILS_H

#include <cstdint>
#include <ctime>

enum : int {
    CUTILS_VER_MAJOR = 2,
    CUTILS_VER_MINOR = 0,
    CUTILS_VER_PATCH = 1,
    CUTILS_OWNER_TEXT_SIZE = 64,
};

// Starts every module in dependency order; with_std also sends every log line to standard output.
// Failures inside a step are logged by that step; nothing is reported to the caller. Call once,
// before anything of the library is used (lists and text buffers excepted).
void cutils_init(uint8_t with_std);
// Stops the command layer, the address layer, the threads, the console and the log, in that order.
// The error table, the LED tables and the socket layer stay, but "Sock Recv" ends first and TCP is
// gone for the rest of the process.
void cutils_deinit();

// "2.0.1" once cutils_init has run; lent for the process.
const char *cutils_version();
// The library's build date and time (local), -1 when the compiler's texts cannot be read.
time_t cutils_build_time();

// What the library calls itself: its kind "Kernel", its name "cutils" and its three-letter tag "CUT".
// Constant texts, lent for the process.
const char *cutils_kind();
const char *cutils_name();
const char *cutils_tag();
// Two text buffers of CUTILS_OWNER_TEXT_SIZE bytes, empty at start, that the program owning the
// library may fill (kept NUL-terminated by whoever writes). No lock: the owner fills them once,
// before other threads read them.
char *cutils_owner_text1();
char *cutils_owner_text2();

#endif
