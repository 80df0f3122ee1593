// Cost of one decorated log line reaching the day file (the file stays open; only the date check and
// the directory attempt run per line). Run alone: ./bench_clog
#include "foundation/clog.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void BM_LogLineToDayFile(benchmark::State &state)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vexa_bench_clog_" + std::to_string(::getpid()));
    clog_init(false);
    clog_set_dir(dir.c_str());
    clog_set_flag(CLOG_FLAG_LEVEL, false);
    clog_set_flag(CLOG_FLAG_SOURCE, true);
    int i = 0;
    for (auto _ : state)
        CLOG_INFO("station %s reply %d", "S01", i++);
    clog_deinit();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogLineToDayFile);

} // namespace

BENCHMARK_MAIN();
