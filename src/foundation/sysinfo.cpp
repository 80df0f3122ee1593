#include "foundation/sysinfo.h"

#include <atomic>
#include <cstdio>

#include "foundation/chash.h"
#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/cstring.h"
#include "foundation/ex_mem.h"
#include "foundation/ex_time.h"

namespace {

const double kNoTemperature = -273.0;
const double kPercent = 100.0;
const char kMissing[] = "<NULL>";

std::atomic<SysSensorHook> g_voltage_hook{nullptr};
std::atomic<SysSensorHook> g_temperature_hook{nullptr};
std::atomic<SysSensorHook> g_humidity_hook{nullptr};
std::atomic<int> g_cli_value{0};
// Made on first use and kept for the life of the process.
std::atomic<CList *> g_mounts{nullptr};

// Free share of a total; a placeholder total of 0 shows 0 rather than a division by zero.
double free_percent(double free_amount, double total)
{
    return total > 0.0 ? free_amount * kPercent / total : 0.0;
}

int sys_cli_show(CliArgs *args, CString *out)
{
    (void)args;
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
    cstring_appendf(out, "%20s: %.1f %%\n", "Humidity", sys_get_humidity() * kPercent);
    return 0;
}

} // namespace

void sys_cli_init(int value)
{
    g_cli_value = value;
    cli_cmd_add("sys", sys_cli_show, "Show system infomation.", "sys<CR>");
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

void sys_add_mount(const char *path)
{
    CList *mounts = g_mounts.load();
    if (mounts == nullptr) {
        CList *made = list_new();
        if (g_mounts.compare_exchange_strong(mounts, made))
            mounts = made;
        else
            list_free(made); // another thread made it first; mounts holds that one
    }
    list_lock(mounts);
    list_push_back(mounts, cobj_str_new(path));
    list_unlock(mounts);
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

void info_set_time(InfoMaps *maps, const char *key, time_t t)
{
    char text[EX_DATETIME_TEXT_SIZE];
    hash_set_str_str(maps->second, key, ex_time_format(t, text));
}
