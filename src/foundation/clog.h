// The program's one log: decorated lines handed to the registered sinks (standard output, the daily
// file in the log directory) and kept in a history of the last lines for the console command "log".
// Any thread may log, also while holding its own locks: the logger lock is the innermost of the program.
#pragma once

#include <cstdio>
#include <ctime>

// 0 is the most detailed; lines above 3 are dropped.
enum LogLevel {
    CLOG_LV_DEBUG = 0,
    CLOG_LV_INFO = 1,
    CLOG_LV_WARN = 2,
    CLOG_LV_ERR = 3,
};

// Decoration switches, by index.
enum LogFlag {
    CLOG_FLAG_LEVEL = 0,    // "    ", "[W] ", "[E] "
    CLOG_FLAG_TIME = 1,     // local time to the millisecond
    CLOG_FLAG_GPS = 2,      // time of the external clock hook
    CLOG_FLAG_SOURCE = 3,   // "[file:line]"
    CLOG_FLAG_FUNCTION = 4, // "[function]"
    CLOG_FLAG_THREAD = 5,   // thread index (none on this platform: -1)
    CLOG_FLAG_COUNT = 8,
};

enum {
    CLOG_MAX_SINKS = 8,
    CLOG_HISTORY_LINES = 256,
    CLOG_DIR_MAX = 255,
};

#define CLOG_DEFAULT_DIR "./log.d/"

typedef void (*LogSinkWrite)(const char *text);
typedef void (*LogSinkFlush)(void);

struct LogSink {
    const char *name; // borrowed
    LogSinkWrite write;
    LogSinkFlush flush;
};

// External clock (GPS) for decoration 2; returns seconds since 1970.
typedef time_t (*LogTimeHook)(void);

// Creates the history and the logger lock, switches decorations 0 and 1 on, registers the sink "std"
// when asked and then the sink "file". A second call does nothing. Lines logged before it go to
// standard output.
void clog_init(bool with_std);
// Closes the day file and forgets the history and the sinks; later lines go to standard output until
// the next clog_init. No thread may be logging meanwhile.
void clog_deinit();

// Writes one line; decorate adds the switched-on decorations and a "\r\n" line end. source, function
// may be null. Returns 0.
int clog_print(bool decorate, const char *source, int line, const char *function, int level,
               const char *fmt, ...) __attribute__((format(printf, 6, 7)));

void clog_set_level(int level);
int clog_get_level();
void clog_set_flag(int index, bool on);
bool clog_get_flag(int index);
void clog_set_all_flags(bool on);

// Copies the directory text (at most 255 characters); null is ignored. The directory also receives
// the fault reports "assert" and "signal".
void clog_set_dir(const char *path);
// Borrowed; valid until the next clog_set_dir.
const char *clog_get_dir();

void clog_set_gps_time_hook(LogTimeHook hook);

// Appends a sink; null when the table is full. Sinks run under the logger lock, one line at a time:
// a sink must not log.
LogSink *clog_add_sink(const char *name, LogSinkWrite write, LogSinkFlush flush);
LogSink *clog_std_sink();
LogSink *clog_file_sink();

// The day file, opened or switched to today's date as needed; null when it cannot be opened (the
// failure is told once per failure streak and retried at the next line). Takes the logger lock: never
// call it from a sink.
FILE *clog_file_get();

// Registers the console command "log".
void clog_cli_init();

// Source position of the caller, without the directories of the build machine.
constexpr const char *clog_src_name(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

#define CLOG_AT(level, ...) clog_print(true, clog_src_name(__FILE__), __LINE__, __func__, (level), __VA_ARGS__)
#define CLOG_DEBUG(...) CLOG_AT(CLOG_LV_DEBUG, __VA_ARGS__)
#define CLOG_INFO(...) CLOG_AT(CLOG_LV_INFO, __VA_ARGS__)
#define CLOG_WARN(...) CLOG_AT(CLOG_LV_WARN, __VA_ARGS__)
#define CLOG_ERR(...) CLOG_AT(CLOG_LV_ERR, __VA_ARGS__)
// A line without decorations and without a line end (continuations, tables).
#define CLOG_RAW(level, ...) clog_print(false, nullptr, 0, nullptr, (level), __VA_ARGS__)
