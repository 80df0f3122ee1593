// Interim logger: formats the message to standard output until the sinks and the history land.
#include "foundation/clog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_lock;
int g_level = 0;
bool g_flags[CLOG_FLAG_COUNT];
char g_dir[CLOG_DIR_MAX + 1] = CLOG_DEFAULT_DIR;
}

void clog_init(bool) {}
void clog_deinit() {}

int clog_print(bool decorate, const char *source, int line, const char *, int level, const char *fmt, ...)
{
    if (level > CLOG_LV_ERR || level < g_level)
        return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    if (decorate && source)
        std::printf("[%s:%d]", source, line);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    if (decorate)
        std::printf("\r\n");
    std::fflush(stdout);
    return 0;
}

void clog_set_level(int level) { g_level = level; }
int clog_get_level() { return g_level; }
void clog_set_flag(int index, bool on)
{
    if (index >= 0 && index < CLOG_FLAG_COUNT)
        g_flags[index] = on;
}
bool clog_get_flag(int index) { return index >= 0 && index < CLOG_FLAG_COUNT && g_flags[index]; }
void clog_set_all_flags(bool on)
{
    for (bool &f : g_flags)
        f = on;
}
void clog_set_dir(const char *path)
{
    if (path) {
        std::strncpy(g_dir, path, CLOG_DIR_MAX);
        g_dir[CLOG_DIR_MAX] = 0;
    }
}
const char *clog_get_dir() { return g_dir; }
void clog_set_gps_time_hook(LogTimeHook) {}
LogSink *clog_add_sink(const char *, LogSinkWrite, LogSinkFlush) { return nullptr; }
LogSink *clog_std_sink() { return nullptr; }
LogSink *clog_file_sink() { return nullptr; }
FILE *clog_file_get() { return nullptr; }
void clog_cli_init() {}
