// What the transport benchmarks share: the process's context switches and read/write calls, which
// explain a figure per operation, the median of latency samples, which a single sample on a loaded
// machine does not give, and a temporary folder of the benchmark's own. Header-only, Linux (/proc,
// getrusage).
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tmp_path.h"

namespace bench_counts {

// Counters of the whole process so far (every thread, simulated stations included).
struct Counts {
    long switches = 0;  // voluntary and involuntary context switches
    long rw_calls = 0;  // read, readv, write and writev calls (/proc counts no send or recv)
    double cpu_s = 0;   // user and system time of every thread
};

inline long field_of(const std::string &line, const char *key)
{
    const size_t n = std::char_traits<char>::length(key);
    return line.compare(0, n, key) == 0 ? std::stol(line.substr(n)) : 0;
}

inline Counts Now()
{
    Counts c;
    // The process's own counts take in the threads that have ended meanwhile (a download's job
    // thread lives for one file), which the threads listed in /proc/self/task do not.
    rusage ru{};
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        c.switches = ru.ru_nvcsw + ru.ru_nivcsw;
        c.cpu_s = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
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
    return Counts{a.switches - b.switches, a.rw_calls - b.rw_calls, a.cpu_s - b.cpu_s};
}

inline Counts operator+(const Counts &a, const Counts &b)
{
    return Counts{a.switches + b.switches, a.rw_calls + b.rw_calls, a.cpu_s + b.cpu_s};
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

// name: the median of samples, name_min and name_max their range; sorts them. Nothing when empty.
inline void PutMedianRange(benchmark::State &state, const std::string &name, std::vector<double> &samples)
{
    if (samples.empty())
        return;
    state.counters[name] = Median(samples);
    state.counters[name + "_min"] = samples.front();
    state.counters[name + "_max"] = samples.back();
}

// The counts behind a figure, per operation (op names it: "req", "chunk"), each name after prefix:
// <prefix>cs_per_<op>, <prefix>rw_per_<op> and <prefix>cpu_us_per_<op>.
inline void PutCountsPer(benchmark::State &state, const std::string &prefix, const std::string &op, const Counts &c,
                         double ops)
{
    state.counters[prefix + "cs_per_" + op] = double(c.switches) / ops;
    state.counters[prefix + "rw_per_" + op] = double(c.rw_calls) / ops;
    state.counters[prefix + "cpu_us_per_" + op] = 1e6 * c.cpu_s / ops;
}

// A new folder under TMPDIR (else /tmp) named after stem; empty when none could be made. The
// benchmark removes it, and what it put there, before it ends.
inline std::string TempFolder(const char *stem)
{
    std::string dir = tmp_folder() + "/" + stem + "_XXXXXX";
    return mkdtemp(&dir[0]) != nullptr ? dir : std::string();
}

// Qt makes TMPDIR/runtime-<user> for itself when XDG_RUNTIME_DIR is not set, and leaves it behind:
// a folder of the benchmark's own stands in for it while the object lives (children started meanwhile
// inherit it) and goes with it.
class QtRuntimeDir {
public:
    QtRuntimeDir()
    {
        if (std::getenv("XDG_RUNTIME_DIR") != nullptr)
            return;
        m_dir = TempFolder("vexa_bench_runtime");
        if (!m_dir.empty())
            setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);  // mkdtemp made it 0700, as Qt wants
    }
    ~QtRuntimeDir() { Remove(); }
    // For a program that leaves without destructors.
    void Remove()
    {
        if (m_dir.empty())
            return;
        unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        m_dir.clear();
    }
    QtRuntimeDir(const QtRuntimeDir &) = delete;
    QtRuntimeDir &operator=(const QtRuntimeDir &) = delete;

private:
    std::string m_dir;
};

// The centre keeps files of its own in its working folder (its record of the last starts): a
// benchmark works in a folder of its own while the object lives, as the program does in the
// operator's, and takes it away with what the centre wrote there.
class WorkFolder {
public:
    WorkFolder()
    {
        std::error_code ec;
        m_dir = TempFolder("vexa_bench_work");
        if (!m_dir.empty())
            std::filesystem::current_path(m_dir, ec);
    }
    ~WorkFolder() { Remove(); }
    // For a program that leaves without destructors. It stays in the removed folder: a thread still
    // running then writes nothing anywhere else.
    void Remove()
    {
        if (m_dir.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        m_dir.clear();
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

private:
    std::string m_dir;
};

} // namespace bench_counts
