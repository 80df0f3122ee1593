// System figures of a device program (memory, disk, supply voltage, temperature, humidity) with
// hooks through which the owner supplies the sensor readings, the console command "sys" that
// prints them, and a pair of text maps for version and time texts.
// The memory and disk totals are placeholders here (0); the processor load and the disk-threshold
// test are the host's own readings. The hooks are set once at start-up.
#pragma once
#include <ctime>

struct CHash;
struct CList;

typedef double (*SysSensorHook)(void);

// Keeps value and registers "sys" with the console (cli_init must have run).
void sys_cli_init(int value);

void sys_set_voltage_hook(SysSensorHook hook);
void sys_set_temperature_hook(SysSensorHook hook);
void sys_set_humidity_hook(SysSensorHook hook);
// Volts; 0 without a hook.
double sys_get_voltage();
// Degrees Celsius; -273 without a hook.
double sys_get_temperature();
// A fraction (shown x 100); 0 without a hook.
double sys_get_humidity();

// Adds a copy of the path to the mount list (kept, not evaluated here).
void sys_add_mount(const char *path);

// Percentage (0 to 100) of processor time spent busy, over every processor, since the previous
// call; the first call of the process takes its own reference first and waits 100 ms for it.
// -1 when the host's counters cannot be read. Any thread; calls are serialised.
double sys_cpu_load();

// Tests the file system of every mount (sys_add_mount) against a threshold: appends to low (when not
// null) a "str" copy of each mount path whose file system has less than min_free_percent of its
// space available, and returns how many there were. A mount the host cannot measure is logged at
// level 2 and does not count. Any thread.
int sys_disk_check_low(double min_free_percent, CList *low);

// Placeholders: 0.
double sys_mem_total();
double sys_mem_free();
double sys_disk_total();
double sys_disk_free();

// Two maps of text keys to text values. No lock is taken: callers sharing the maps take each map's
// own lock around every use.
struct InfoMaps {
    CHash *first;
    CHash *second;
};

InfoMaps *info_map_new();
// Null is ignored.
void info_map_free(InfoMaps *maps);
// Copies of key and text.
void info_set(InfoMaps *maps, const char *key, const char *text);
// Borrowed text, or "<NULL>" for a key never set.
const char *info_get(InfoMaps *maps, const char *key);
// "%d.%d.%d" in the first map.
void info_set_version(InfoMaps *maps, const char *key, int major, int minor, int patch);
void info_set2(InfoMaps *maps, const char *key, const char *text);
const char *info_get2(InfoMaps *maps, const char *key);
// The local date-time text of t in the second map.
void info_set_time(InfoMaps *maps, const char *key, time_t t);
