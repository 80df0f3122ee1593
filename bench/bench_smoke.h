// The smoke run every benchmark program honours, and the exit status every one of them gives. With
// VEXA_BENCH_SMOKE=1 in its environment a program runs each of its cases once, small and quick (one
// iteration, the smallest size worth running, the shortest wait), so that CI sees every benchmark
// still run to its end; the figures of such a run are no measurement. Smoke or not, a program ends
// with a status other than 0 when a case failed (SkipWithError, a press refused, a station left out),
// so that the figures of a run that did not happen never pass for a result. Header-only.
//
//   BENCHMARK(BM_x)->Iterations(bench_smoke::Iters(10));            10, or 1 in a smoke run
//   BENCHMARK(BM_y)->MinTime(bench_smoke::MinTime(2.0));
//   BENCHMARK(BM_z)->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{16}, {1024}}, {{16}}); });
//                                                                     the cases, or the smoke ones
//   const int stations = bench_smoke::Pick(256, 16);
//   int main(int argc, char **argv) { return bench_smoke::RunBenchmarks(argc, argv); }
#pragma once

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench_smoke {

// Shorter than any case's single iteration, so that the runner stops after the first.
constexpr double kSmokeMinTime = 1e-6;

inline bool On()
{
    static const bool on = [] {
        const char *v = std::getenv("VEXA_BENCH_SMOKE");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return on;
}

template <class T> T Pick(T full, T smoke)
{
    return On() ? smoke : full;
}

inline benchmark::IterationCount Iters(benchmark::IterationCount n)
{
    return On() ? 1 : n;
}

inline double MinTime(double seconds)
{
    return On() ? kSmokeMinTime : seconds;
}

using Family = benchmark::internal::Benchmark;
using Lists = std::vector<std::vector<int64_t>>;

// Each list is one case's arguments, as Args gives them. BENCHMARK(...) is a declaration that only
// a chain can follow, so these are called through Apply.
inline void Cases(Family *b, const Lists &full, const Lists &smoke)
{
    for (const std::vector<int64_t> &args : On() ? smoke : full)
        b->Args(args);
}

// The cases of every combination of the lists' values, as ArgsProduct gives them.
inline void Product(Family *b, const Lists &full, const Lists &smoke)
{
    b->ArgsProduct(On() ? smoke : full);
}

// The display reporter the flags chose, noting each case that failed.
class FailureNoting : public benchmark::BenchmarkReporter {
public:
    explicit FailureNoting(benchmark::BenchmarkReporter *display) : m_display(display) {}
    bool ReportContext(const Context &context) override { return m_display->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred)
                failed.push_back(r.benchmark_name() + ": " + r.error_message);
        }
        m_display->ReportRuns(runs);
    }
    void Finalize() override { m_display->Finalize(); }

    std::vector<std::string> failed;

private:
    benchmark::BenchmarkReporter *m_display;
};

// Google Benchmark's main with the smoke run and the exit status above: 1 when a case failed or no
// case ran, 2 for an argument it does not know.
inline int RunBenchmarks(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    std::string min_time = "--benchmark_min_time=" + std::to_string(kSmokeMinTime);
    if (On()) {
        // Before the caller's arguments, which may still choose otherwise.
        args.insert(args.begin() + 1, &min_time[0]);
        std::fprintf(stderr, "%s: smoke run (VEXA_BENCH_SMOKE): each case once, small; no figure here is a measurement\n",
                     program_invocation_short_name);
    }
    int n = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 2;
    FailureNoting reporter(benchmark::CreateDefaultDisplayReporter());
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string &f : reporter.failed)
        std::fprintf(stderr, "%s: FAILED %s\n", program_invocation_short_name, f.c_str());
    if (ran == 0)
        std::fprintf(stderr, "%s: no benchmark ran\n", program_invocation_short_name);
    return ran == 0 || !reporter.failed.empty() ? 1 : 0;
}

} // namespace bench_smoke
