/*
 * Reads processor time counters from the kernel's statistics text and file system space from
 * statvfs. The file reader passes the first line to the text parser, so both give the same result
 * for the same line.
 */
#include "platform/plat_sysload.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>

namespace {

const char kStatPath[] = "/proc/stat";
const int kStatLineMax = 512;
// user nice system idle iowait irq softirq steal; guest times are already inside user and nice.
const int kCpuFields = 8;
const int kCpuFieldsMin = 4; // kernels before 2.6 stop after idle
const int kIdle = 3;
const int kIowait = 4;

} // namespace

bool plat_cpu_times_parse(const char *stat_text, PlatCpuTimes *out)
{
    // The space after "cpu" matters: it rejects per-processor lines such as "cpu0".
    if (!stat_text || std::strncmp(stat_text, "cpu ", 4) != 0)
        return false;
    uint64_t v[kCpuFields] = {};
    const int n = std::sscanf(stat_text + 4, "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64
                                             " %" SCNu64 " %" SCNu64,
                              &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    // Fields an older kernel omits stay 0, so the subtraction of iowait below still holds. For
    // "cpu 100 0 50 800 50 0 0 0", total is 1000 and busy 150.
    if (n < kCpuFieldsMin)
        return false;
    uint64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += v[i];
    out->total = total;
    out->busy = total - v[kIdle] - v[kIowait];
    return true;
}

bool plat_cpu_times(PlatCpuTimes *out)
{
    FILE *f = std::fopen(kStatPath, "r");
    if (!f)
        return false;
    char line[kStatLineMax];
    const bool ok = std::fgets(line, sizeof line, f) != nullptr && plat_cpu_times_parse(line, out);
    std::fclose(f);
    return ok;
}

int plat_disk_space(const char *path, uint64_t *total, uint64_t *avail)
{
    struct statvfs st;
    // Block counts are in units of f_frsize, not f_bsize.
    if (!path || statvfs(path, &st) != 0)
        return path ? errno : EINVAL;
    *total = uint64_t(st.f_blocks) * st.f_frsize;
    *avail = uint64_t(st.f_bavail) * st.f_frsize;
    return 0;
}
