// Readings of the host's load: processor time counters (/proc/stat) and the space of a file system
// (statvfs).
#pragma once
#include <cstdint>

// Processor time since boot summed over every processor, in the kernel's clock ticks.
struct PlatCpuTimes {
    uint64_t busy;   // everything but idle and waiting for I/O
    uint64_t total;
};

// Reads the first ("cpu") line of the kernel's statistics. False when it cannot be read.
bool plat_cpu_times(PlatCpuTimes *out);
// The same from the text of /proc/stat (tests feed their own). False without a well-formed "cpu" line.
bool plat_cpu_times_parse(const char *stat_text, PlatCpuTimes *out);

// Size and space available to an unprivileged user of the file system holding path, in bytes.
// 0, or the errno value when the system cannot tell.
int plat_disk_space(const char *path, uint64_t *total, uint64_t *avail);
