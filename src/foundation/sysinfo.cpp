/*
 * Reports system and sensor values, keeps a list of mount paths to check for low space, and stores
 * information texts in pairs of maps. Sensor reads go through replaceable hooks with a fixed
 * answer when none is set, and the "sys" command prints them in a table with the memory and disk
 * figures. CPU load is the difference between two samples, so its reference is shared by all
 * callers behind a mutex. The mount list is made on first use and walked under its own lock.
 */
#include "foundation/sysinfo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/chash.h"
#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/cstring.h"
#include "foundation/ex_mem.h"
#include "foundation/clog.h"
#include "foundation/ex_time.h"
#include "platform/plat_sysload.h"

namespace {

// Far from any ordinary reading, so a missing sensor is not mistaken for a real 0 degrees.
const double kNoTemperature = -273.0;
const double kPercent = 100.0;
// Returned by the getters for an absent key, so their callers get a printable text instead of
// null.
const char kMissing[] = "<NULL>";

std::atomic<SysSensorHook> g_voltage_hook{nullptr};
std::atomic<SysSensorHook> g_temperature_hook{nullptr};
std::atomic<SysSensorHook> g_humidity_hook{nullptr};
std::atomic<int> g_cli_value{0};
// Made on first use and kept for the life of the process.
std::atomic<CList *> g_mounts{nullptr};

// The first load has nothing to compare with: it measures over this long.
const unsigned kFirstLoadWindowMs = 100;
std::mutex g_load_mtx;
bool g_load_has_ref = false;  // g_load_mtx
PlatCpuTimes g_load_ref{};    // g_load_mtx

double busy_percent(const PlatCpuTimes &from, const PlatCpuTimes &to)
{
    // Counters only grow; a host that went back (a counter wrapped, a changed processor count) reads 0.
    if (to.total <= from.total || to.busy < from.busy)
        return 0.0;
    // If total grew from 1000 to 1200 and busy from 300 to 350, the share is 50 / 200, or 25
    // percent. The check above keeps the divisor above zero.
    const double share = double(to.busy - from.busy) / double(to.total - from.total);
    return share > 1.0 ? kPercent : share * kPercent;
}

// Threads that meet at the first use may each build a list, but one exchange wins and the loser
// frees its own, so all callers share the same list.
CList *mounts_list()
{
    CList *mounts = g_mounts.load();
    if (mounts == nullptr) {
        CList *made = list_new();
        if (g_mounts.compare_exchange_strong(mounts, made))
            mounts = made;
        else
            list_free(made); // another thread made it first; mounts holds that one
    }
    return mounts;
}

// Free share of a total; a placeholder total of 0 shows 0 rather than a division by zero.
double free_percent(double free_amount, double total)
{
    return total > 0.0 ? free_amount * kPercent / total : 0.0;
}

int sys_cli_show(CliArgs *args, CString *out)
{
    (void)args;
    // Read once, so the size lines and the percent lines below come from the same figures.
    const double mem_total = sys_mem_total();
    const double mem_free = sys_mem_free();
    const double disk_total = sys_disk_total();
    const double disk_free = sys_disk_free();
    // ex_size_format answers in one static buffer: one call per line.
    cstring_appendf(out, "%20s: %s\n", "Mem Total", ex_size_format(mem_total));
    cstring_appendf(out, "%20s: %s\n", "Mem Free", ex_size_format(mem_free));
    cstring_appendf(out, "%20s: %.1f %%\n", "Mem Free%", free_percent(mem_free, mem_total));
    cstring_appendf(out, "%20s: %s\n", "Disk Total", ex_size_format(disk_total));
    cstring_appendf(out, "%20s: %s\n", "Disk Free", ex_size_format(disk_free));
    cstring_appendf(out, "%20s: %.1f %%\n", "Disk Free%", free_percent(disk_free, disk_total));
    cstring_appendf(out, "%20s: %.1f(V)\n", "Volt", sys_get_voltage());
    cstring_appendf(out, "%20s: %.1f(C)\n", "Temperature", sys_get_temperature());
    // The hook gives humidity as a fraction: 0.45 is printed as 45.0 %.
    cstring_appendf(out, "%20s: %.1f %%\n", "Humidity", sys_get_humidity() * kPercent);
    return 0;
}

} // namespace

void sys_cli_init(int value)
{
    g_cli_value = value;
    cli_cmd_add("sys", sys_cli_show, "Show system information.", "sys<CR>");
}

void sys_set_voltage_hook(SysSensorHook hook)
{
    g_voltage_hook = hook;
}

void sys_set_temperature_hook(SysSensorHook hook)
{
    g_temperature_hook = hook;
}

void sys_set_humidity_hook(SysSensorHook hook)
{
    g_humidity_hook = hook;
}

double sys_get_voltage()
{
    // The hook is copied first, so the test and the call use the same pointer even if another
    // thread replaces it in between.
    const SysSensorHook hook = g_voltage_hook;
    return hook ? hook() : 0.0;
}

double sys_get_temperature()
{
    const SysSensorHook hook = g_temperature_hook;
    return hook ? hook() : kNoTemperature;
}

double sys_get_humidity()
{
    const SysSensorHook hook = g_humidity_hook;
    return hook ? hook() : 0.0;
}

// Paths are not compared with those already listed; one added twice is checked and counted twice.
void sys_add_mount(const char *path)
{
    CList *mounts = mounts_list();
    list_lock(mounts);
    list_push_back(mounts, cobj_str_new(path));
    list_unlock(mounts);
}

// Gives the load since the last successful call by any caller, or -1.0 when the counters cannot be
// read. The very first call sleeps 100 ms with the mutex held, so other callers wait for it.
double sys_cpu_load()
{
    std::lock_guard<std::mutex> lk(g_load_mtx);
    if (!g_load_has_ref) {
        if (!plat_cpu_times(&g_load_ref))
            return -1.0;
        // Set only after a good sample, so a failed first call is tried afresh next time. If the
        // second sample fails, the first stays as the reference and the next call does not sleep.
        g_load_has_ref = true;
        ex_sleep_ms(kFirstLoadWindowMs);
    }
    PlatCpuTimes now{};
    if (!plat_cpu_times(&now))
        return -1.0;
    const double load = busy_percent(g_load_ref, now);
    g_load_ref = now;
    return load;
}

// Returns how many mounts have less free space than the limit and appends their paths to low,
// which may be null when only the count matters. With a limit of 5, 9 free of 200 is 4.5 percent
// and counts, while exactly 5 percent does not. A mount that cannot be queried is logged and left
// out of the count.
int sys_disk_check_low(double min_free_percent, CList *low)
{
    CList *mounts = mounts_list();
    int count = 0;
    list_lock(mounts);
    CListIter it;
    for (list_iter_begin(&it, mounts); !list_iter_end(&it); list_iter_next(&it)) {
        const char *path = cobj_str_get(list_iter_item(&it));
        uint64_t total = 0;
        uint64_t avail = 0;
        const int err = plat_disk_space(path, &total, &avail);
        if (err != 0) {
            CLOG_WARN("disk space of %s unknown:%s", path ? path : "(null)", std::strerror(err));
            continue;
        }
        // A file system without blocks (/proc, say) has no space to run out of.
        if (total == 0 || free_percent(double(avail), double(total)) >= min_free_percent)
            continue;
        ++count;
        if (low)
            list_push_back(low, cobj_str_new(path));
    }
    list_unlock(mounts);
    return count;
}

double sys_mem_total()
{
    return 0.0;
}

double sys_mem_free()
{
    return 0.0;
}

double sys_disk_total()
{
    return 0.0;
}

double sys_disk_free()
{
    return 0.0;
}

// The two maps are separate key spaces, so the same key can hold one text in first and another in
// second.
InfoMaps *info_map_new()
{
    InfoMaps *maps = static_cast<InfoMaps *>(ex_malloc(sizeof(InfoMaps)));
    maps->first = hash_new();
    maps->second = hash_new();
    return maps;
}

void info_map_free(InfoMaps *maps)
{
    if (maps == nullptr)
        return;
    hash_free(maps->first);
    hash_free(maps->second);
    ex_free(maps);
}

void info_set(InfoMaps *maps, const char *key, const char *text)
{
    hash_set_str_str(maps->first, key, text);
}

const char *info_get(InfoMaps *maps, const char *key)
{
    const char *text = hash_get_str_str(maps->first, key);
    return text ? text : kMissing;
}

void info_set_version(InfoMaps *maps, const char *key, int major, int minor, int patch)
{
    // Three ints of at most 11 characters, two dots and the NUL need 36 bytes, so the text always
    // fits.
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
    hash_set_str_str(maps->first, key, text);
}

void info_set2(InfoMaps *maps, const char *key, const char *text)
{
    hash_set_str_str(maps->second, key, text);
}

const char *info_get2(InfoMaps *maps, const char *key)
{
    const char *text = hash_get_str_str(maps->second, key);
    return text ? text : kMissing;
}

// Stored in the second map, so it is read back with info_get2, while a version text is read with
// info_get.
void info_set_time(InfoMaps *maps, const char *key, time_t t)
{
    char text[EX_DATETIME_TEXT_SIZE];
    hash_set_str_str(maps->second, key, ex_time_format(t, text));
}
