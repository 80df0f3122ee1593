// The main of a benchmark program that measures widgets: the offscreen platform unless the caller
// chose another, the QApplication, then Google Benchmark. Header-only.
//
//   int main(int argc, char **argv) { return RunWidgetBenchmarks(argc, argv); }
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

inline int RunWidgetBenchmarks(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
