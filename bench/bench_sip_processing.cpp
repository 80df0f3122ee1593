// The SIP spectral processing at survey size: stations of 6 voltage channels and 16 harmonics
// against one current station, in single-frequency mode (16 result points a channel), weighted by
// the spectral coherence.
//
// - BM_WeightNewBlock: rating and weighting the newest block of a station holding 10 blocks and of
//   one holding 500, each with nothing missing behind it (the passes start at the newest block).
//   Rating a block again costs what rating it the first time does, so the same block is rated on
//   every iteration. The cost must not grow with the blocks held: ratio (500 / 10) <= bound 1.5.
// - BM_StationUpdate: one station's whole update (the passes, then the compositions and statistics
//   of every point of every channel) per block held, at 50 and at 500 blocks. The update is linear
//   in the blocks held: ratio of the per-block times (500 / 50) <= bound 1.5.
// - BM_SurveyUpdate: the update of all 100 stations of 500 blocks, one after another.
// Each comparison measures both sides alternately in the same run.
// Run: ./bench_sip_processing
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "processing/spect_fixture.h"

namespace {

using proc_test::SipArrays;
using proc_test::SipDriver;

const int kStations = bench_smoke::Pick(100, 4);
constexpr int kHarms = 16;
const int kSurveyBlocks = bench_smoke::Pick(500, 50);
constexpr float kK = 157.0f;
constexpr double kBound = 1.5;
const std::vector<int> kVoltageChannels = {0, 1, 2, 3, 4, 5};

std::vector<float> frequencies()
{
    std::vector<float> f;
    for (int h = 0; h < kHarms; ++h)
        f.push_back(0.0625f * static_cast<float>(h + 1));
    return f;
}

complex_t current(int h, int k)
{
    const double amp = 5.0 / (h + 1) * (1.0 + 0.01 * std::sin(0.9 * k + h));
    return complex_t{amp * std::cos(0.3 * h + 0.02 * k), amp * std::sin(0.3 * h + 0.02 * k)};
}

complex_t voltage(int st, int c, int h, int k)
{
    const complex_t i = current(h, k);
    const double z = 8.0 + st % 7 + c;
    const double s = 1.0 + 0.03 * std::sin(1.7 * k + 2.3 * h + c + st);
    return complex_t{z * s * i.re, z * s * i.im - 0.01 * (h + 1) * z * i.re};
}

// One voltage station against a current station of its own block count.
struct Station {
    Station(int st, int blocks) : arrays(kVoltageChannels, kHarms)
    {
        for (int k = 0; k < blocks; ++k) {
            arrays.store_u(k, [st, k](int c, int h) { return voltage(st, c, h, k); });
            arrays.store_i(k, [k](int h) { return current(h, k); });
        }
        update();
    }
    void update()
    {
        driver.Update(arrays.u, kVoltageChannels, arrays.i, SPECT_WEIGHT_COH_SP, kK, freq, 1, &points);
    }
    // The passes over the newest block alone.
    void weight_newest()
    {
        const int newest = arrays.u.DoGetCalNumUsed() - 1;
        SpectAlgoCohWithRef(&arrays.u, &arrays.i, SipArrays::kCurrentCh, newest);
        SpectAlgoWeight(&arrays.u, newest, newest, SPECT_WEIGHT_COH_SP);
    }

    SipArrays arrays;
    SipDriver driver;
    const std::vector<float> freq = frequencies();
    std::vector<std::vector<ResItem>> points;
};

template <class F> double seconds_of(F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WeightNewBlock(benchmark::State &state)
{
    Station few(0, 10);
    Station many(0, kSurveyBlocks);
    constexpr int kRounds = 200;
    double t_few = 0;
    double t_many = 0;
    for (auto _ : state) {
        t_few += seconds_of([&] {
            for (int r = 0; r < kRounds; ++r)
                few.weight_newest();
        });
        t_many += seconds_of([&] {
            for (int r = 0; r < kRounds; ++r)
                many.weight_newest();
        });
    }
    const double n = static_cast<double>(state.iterations()) * kRounds;
    state.counters["us_10_blocks"] = 1e6 * t_few / n;
    state.counters["us_500_blocks"] = 1e6 * t_many / n;
    state.counters["ratio"] = t_many / t_few;
    state.counters["bound"] = kBound;
}
BENCHMARK(BM_WeightNewBlock)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(2.0));

void BM_StationUpdate(benchmark::State &state)
{
    const int kFew = bench_smoke::Pick(50, 10);
    Station few(0, kFew);
    Station many(0, kSurveyBlocks);
    double t_few = 0;
    double t_many = 0;
    for (auto _ : state) {
        t_few += seconds_of([&] { few.update(); });
        t_many += seconds_of([&] { many.update(); });
    }
    const double n = static_cast<double>(state.iterations());
    const double per_block_few = t_few / n / kFew;
    const double per_block_many = t_many / n / kSurveyBlocks;
    state.counters["ms_50_blocks"] = 1e3 * t_few / n;
    state.counters["ms_500_blocks"] = 1e3 * t_many / n;
    state.counters["us_per_block_50"] = 1e6 * per_block_few;
    state.counters["us_per_block_500"] = 1e6 * per_block_many;
    state.counters["ratio"] = per_block_many / per_block_few;
    state.counters["bound"] = kBound;
}
BENCHMARK(BM_StationUpdate)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(3.0));

void BM_SurveyUpdate(benchmark::State &state)
{
    std::vector<std::unique_ptr<Station>> survey;
    for (int st = 0; st < kStations; ++st)
        survey.push_back(std::make_unique<Station>(st, kSurveyBlocks));
    for (auto _ : state) {
        for (auto &st : survey)
            st->update();
    }
    state.counters["stations"] = kStations;
    state.counters["blocks"] = kSurveyBlocks;
}
BENCHMARK(BM_SurveyUpdate)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(3));

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
