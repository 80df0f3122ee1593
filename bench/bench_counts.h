// What the transport benchmarks share: the process's context switches and read/write calls, which
// explain a figure per operation, and the median of latency samples, which a single sample on a
// loaded machine does not give. Header-only, Linux (/proc).
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench_counts {

// Counters of the whole process so far (every thread, simulated stations included).
struct Counts {
    long switches = 0;  // voluntary and involuntary context switches
    long rw_calls = 0;  // read, readv, write and writev calls (/proc counts no send or recv)
};

inline long field_of(const std::string &line, const char *key)
{
    const size_t n = std::char_traits<char>::length(key);
    return line.compare(0, n, key) == 0 ? std::stol(line.substr(n)) : 0;
}

inline Counts Now()
{
    Counts c;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/status");
            for (std::string line; std::getline(in, line);) {
                c.switches += field_of(line, "voluntary_ctxt_switches:");
                c.switches += field_of(line, "nonvoluntary_ctxt_switches:");
            }
        }
        closedir(d);
    }
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);) {
        c.rw_calls += field_of(line, "syscr:");
        c.rw_calls += field_of(line, "syscw:");
    }
    return c;
}

inline Counts operator-(const Counts &a, const Counts &b)
{
    return Counts{a.switches - b.switches, a.rw_calls - b.rw_calls};
}

// Median of the samples (0 when there are none); sorts them.
inline double Median(std::vector<double> &v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace bench_counts
