// Cost of one decorated log line reaching the day file, beside its anchor measured in the same run:
// the same text written with fprintf and fflush to an open file (what a line cannot do with less).
// ratio = anchor / line; the goal is >= 0.6. Run alone: ./bench_clog
#include "bench_smoke.h"
#include "foundation/clog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const int kAnchorLines = bench_smoke::Pick(20000, 200);

// Nanoseconds per line of fprintf + fflush of a line shaped like a decorated one.
double anchor_ns(const std::filesystem::path &file)
{
    FILE *f = std::fopen(file.c_str(), "a+");
    if (!f)
        return 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kAnchorLines; ++i) {
        std::time_t t = std::time(nullptr);
        struct tm now;
        localtime_r(&t, &now);
        std::fprintf(f, "[%s:%d][%04d/%02d/%02d %02d:%02d:%02d.%03d]station %s reply %d\r\n", "bench/bench_clog.cpp",
                     60, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, 0,
                     "S01", i);
        std::fflush(f);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    std::fclose(f);
    return ns / kAnchorLines;
}

void BM_LogLineToDayFile(benchmark::State &state)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vexa_bench_clog_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    clog_init(false);
    clog_set_dir(dir.c_str());
    clog_set_flag(CLOG_FLAG_LEVEL, false);
    clog_set_flag(CLOG_FLAG_SOURCE, true);
    const double before = anchor_ns(dir / "anchor.log");
    int i = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        CLOG_INFO("station %s reply %d", "S01", i++);
    const double line =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / double(i ? i : 1);
    const double after = anchor_ns(dir / "anchor.log");
    clog_deinit();
    // The lines must have reached a day file: a log that drops them would be fast for nothing.
    std::uintmax_t logged = 0;
    std::error_code ec;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (e.is_regular_file() && e.path().filename() != "anchor.log")
            logged += e.file_size();
    }
    std::filesystem::remove_all(dir);
    if (before <= 0 || after <= 0 || logged == 0) {
        state.SkipWithError(logged == 0 ? "no line reached the day file" : "the anchor's file could not be written");
        return;
    }
    const double anchor = (before + after) / 2;
    state.counters["line_ns"] = line;
    state.counters["anchor_ns"] = anchor;
    state.counters["ratio"] = line > 0 ? anchor / line : 0;
}
BENCHMARK(BM_LogLineToDayFile);

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
