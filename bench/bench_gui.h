// What the benchmarks of the GUI thread share: the processor time of the calling thread (what the
// work cost it, however loaded the machine is) and the main of a program that measures widgets (the
// offscreen platform unless the caller chose another, the QApplication, then Google Benchmark with
// the smoke run and exit status of bench_smoke.h).
// Header-only.
//
//   int main(int argc, char **argv) { return RunWidgetBenchmarks(argc, argv); }
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <QApplication>

#include "bench_counts.h"
#include "bench_smoke.h"

inline double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline int RunWidgetBenchmarks(int argc, char **argv)
{
    bench_counts::QtRuntimeDir runtime;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench_smoke::RunBenchmarks(argc, argv);
}
