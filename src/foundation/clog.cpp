#include "foundation/clog.h"

#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/cobj.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/ex_file.h"
#include "platform/plat_clock.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

const char *const kLevelTags[] = {"    ", "    ", "[W] ", "[E] "};
const char kLineEnd[] = "\r\n";
const int kNoThreadIndex = -1; // threads have no small index here
const size_t kPathMax = 255;

std::atomic<int> g_level{CLOG_LV_DEBUG};
std::atomic<bool> g_flags[CLOG_FLAG_COUNT];
std::atomic<LogTimeHook> g_gps_hook{nullptr};
std::atomic<bool> g_inited{false};

// Everything below is guarded by the logger lock.
char g_dir[CLOG_DIR_MAX + 1] = CLOG_DEFAULT_DIR;
LogSink g_sinks[CLOG_MAX_SINKS];
int g_sink_count = 0;
LogSink *g_std_sink = nullptr;
LogSink *g_file_sink = nullptr;
FILE *g_file = nullptr;
char g_file_path[kPathMax + 1] = "";
bool g_file_failing = false; // the open failure of the current streak was told
FILE *g_line_file = nullptr; // the day file of the line being written

// The history has its own lock (its list's), taken after the logger lock is released.
CList *g_history = nullptr;

// Made on first use so that a line logged before clog_init (or after clog_deinit) is still
// serialised; never freed, as another thread may be about to take it.
CSem *logger_lock()
{
    static CSem *lock = sem_new_mutex();
    return lock;
}

void std_write(const char *text)
{
    std::printf("%s", text);
}

void std_flush()
{
    std::fflush(stdout);
}

void file_write(const char *text)
{
    if (g_line_file)
        std::fputs(text, g_line_file);
}

void file_flush()
{
    if (g_line_file)
        std::fflush(g_line_file);
}

// The day file for the given local date. Logger lock held. The folder is made when a day file is
// opened, not before every line: a line then costs its write and flush, no file-system walk.
FILE *day_file(const struct tm &day)
{
    char path[kPathMax + 64];
    std::snprintf(path, sizeof(path), "%s/%d-%d-%d.log", g_dir, day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    path[kPathMax] = 0;
    if (std::strcmp(path, g_file_path) != 0) {
        if (g_file)
            std::fclose(g_file);
        g_file = nullptr;
        std::memcpy(g_file_path, path, sizeof(g_file_path));
    } else if (g_file) {
        return g_file;
    }
    ex_mkdir_p(g_dir);
    // Opened directly, never through ex_fopen: its failure would log, and the logger lock is held.
    g_file = std::fopen(g_file_path, "a+");
    if (!g_file) {
        // A full disk or a removed folder must not end a survey: say so once, retry at the next line.
        if (!g_file_failing)
            std::printf("open log file failed:%s, reason:%s\n", g_file_path, std::strerror(errno));
        g_file_failing = true;
        return nullptr;
    }
    g_file_failing = false;
    return g_file;
}

LogSink *add_sink_locked(const char *name, LogSinkWrite write, LogSinkFlush flush)
{
    if (g_sink_count >= CLOG_MAX_SINKS)
        return nullptr;
    LogSink *sink = &g_sinks[g_sink_count++];
    sink->name = name;
    sink->write = write;
    sink->flush = flush;
    return sink;
}

void append_decorations(CString *line, const char *source, int src_line, const char *function, int level,
                        const struct tm &now, int ms)
{
    if (g_flags[CLOG_FLAG_SOURCE])
        cstring_appendf(line, "[%s:%d]", source ? source : "", src_line);
    if (g_flags[CLOG_FLAG_FUNCTION])
        cstring_appendf(line, "[%s]", function ? function : "");
    if (g_flags[CLOG_FLAG_TIME])
        cstring_appendf(line, "[%04d/%02d/%02d %02d:%02d:%02d.%03d]", now.tm_year + 1900, now.tm_mon + 1,
                        now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, ms);
    LogTimeHook gps = g_gps_hook.load();
    if (g_flags[CLOG_FLAG_GPS] && gps) {
        struct tm g;
        plat_localtime(gps(), &g);
        cstring_appendf(line, "[GPS:%04d/%02d/%02d %02d:%02d:%02d]", g.tm_year + 1900, g.tm_mon + 1, g.tm_mday,
                        g.tm_hour, g.tm_min, g.tm_sec);
    }
    if (g_flags[CLOG_FLAG_THREAD])
        cstring_appendf(line, "[%02d]", kNoThreadIndex);
    if (g_flags[CLOG_FLAG_LEVEL])
        cstring_appendf(line, "%s", kLevelTags[level]);
}

int log_cmd(CliArgs *, CString *out)
{
    if (!g_history)
        return 0;
    list_lock(g_history);
    CListIter it;
    for (list_iter_begin(&it, g_history); !list_iter_end(&it); list_iter_next(&it))
        cstring_appendf(out, "%s\n", cobj_str_get(list_iter_item(&it)));
    list_unlock(g_history);
    return 0;
}

} // namespace

void clog_init(bool with_std)
{
    CSem *lock = logger_lock();
    sem_down(lock);
    if (!g_inited) {
        g_history = list_new();
        g_flags[CLOG_FLAG_LEVEL] = true;
        g_flags[CLOG_FLAG_TIME] = true;
        if (with_std)
            g_std_sink = add_sink_locked("std", std_write, std_flush);
        g_file_sink = add_sink_locked("file", file_write, file_flush);
        g_inited = true;
    }
    sem_up(lock);
}

void clog_deinit()
{
    CSem *lock = logger_lock();
    sem_down(lock);
    if (g_file)
        std::fclose(g_file);
    g_file = nullptr;
    g_line_file = nullptr;
    g_file_path[0] = 0;
    g_file_failing = false;
    g_sink_count = 0;
    g_std_sink = nullptr;
    g_file_sink = nullptr;
    CList *history = g_history;
    g_history = nullptr;
    g_inited = false;
    sem_up(lock);
    list_free(history);
}

int clog_print(bool decorate, const char *source, int line, const char *function, int level, const char *fmt, ...)
{
    if (level > CLOG_LV_ERR || level < g_level.load() || level < 0 || !fmt)
        return 0;

    // One reading of the clock serves the time stamp and the choice of the day file, so a line stamped
    // 23:59:59.999 never lands in the next day's file.
    struct tm now;
    int ms = 0;
    plat_local_now(&now, &ms, nullptr);

    CString *text = cstring_new();
    if (decorate)
        append_decorations(text, source, line, function, level, now, ms);

    CSem *lock = logger_lock();
    sem_down(lock);
    va_list ap;
    va_start(ap, fmt);
    cstring_vappendf(text, fmt, ap);
    va_end(ap);

    if (!g_inited) {
        // Before the log is started lines still reach the console.
        std_write(cstring_data(text));
        if (decorate)
            std_write(kLineEnd);
        std_flush();
    } else {
        g_line_file = g_file_sink ? day_file(now) : nullptr;
        for (int i = 0; i < g_sink_count; ++i)
            g_sinks[i].write(cstring_data(text));
        if (decorate) {
            for (int i = 0; i < g_sink_count; ++i)
                g_sinks[i].write(kLineEnd);
        }
        for (int i = 0; i < g_sink_count; ++i) {
            if (g_sinks[i].flush)
                g_sinks[i].flush();
        }
        g_line_file = nullptr;
    }
    CList *history = g_history;
    sem_up(lock);

    if (history) {
        list_lock(history);
        while (list_count(history) > CLOG_HISTORY_LINES - 1)
            list_remove_first(history);
        list_push_back(history, cobj_str_new(cstring_data(text)));
        list_unlock(history);
    }
    cstring_free(text);
    return 0;
}

void clog_set_level(int level)
{
    g_level = level;
}

int clog_get_level()
{
    return g_level;
}

void clog_set_flag(int index, bool on)
{
    if (index >= 0 && index < CLOG_FLAG_COUNT)
        g_flags[index] = on;
}

bool clog_get_flag(int index)
{
    return index >= 0 && index < CLOG_FLAG_COUNT && g_flags[index];
}

void clog_set_all_flags(bool on)
{
    for (std::atomic<bool> &f : g_flags)
        f = on;
}

void clog_set_dir(const char *path)
{
    if (!path)
        return;
    CSem *lock = logger_lock();
    sem_down(lock);
    std::snprintf(g_dir, sizeof(g_dir), "%s", path);
    sem_up(lock);
}

const char *clog_get_dir()
{
    return g_dir;
}

void clog_set_gps_time_hook(LogTimeHook hook)
{
    g_gps_hook = hook;
}

LogSink *clog_add_sink(const char *name, LogSinkWrite write, LogSinkFlush flush)
{
    if (!write)
        return nullptr;
    CSem *lock = logger_lock();
    sem_down(lock);
    LogSink *sink = add_sink_locked(name, write, flush);
    sem_up(lock);
    return sink;
}

LogSink *clog_std_sink()
{
    return g_std_sink;
}

LogSink *clog_file_sink()
{
    return g_file_sink;
}

FILE *clog_file_get()
{
    struct tm now;
    plat_local_now(&now, nullptr, nullptr);
    CSem *lock = logger_lock();
    sem_down(lock);
    FILE *f = day_file(now);
    sem_up(lock);
    return f;
}

void clog_cli_init()
{
    cli_cmd_add("log", log_cmd, "Show log information.", "log [level]<CR>\n\tlevel:0~4, debug is 0, fatal is 4.");
}
