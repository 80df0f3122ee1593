// The SIP measurement's result computation at survey size: 50 stations of 5 voltage channels and 16
// harmonics of the spread-spectrum wave (16 points and 4 composed points a channel) against one
// current station, weighted by the spectral coherence. Each figure sits beside its anchor, measured
// alternately in the same run; blocks are stored outside the timed part.
//
// - BM_NewBlock: one station's new block with 500 blocks held against the same with 10 held: the
//   update reads only the blocks the station has not taken, so ratio (500 / 10) <= bound 1.5.
//   Beside it the whole-series update of that station at 500 blocks (proc_test::SipDriver over both
//   results, as the computation would be without the running form): ratio_whole = new block /
//   whole-series, goal <= 0.05.
// - BM_CurrentBlock: a current-station block, which completes the waiting block of all 50 stations,
//   against 50 station blocks each computed when it comes: ratio <= bound 1.5.
// - BM_LateBlock: a late current block behind 10 newer ones at 500 blocks, which rebuilds every
//   point of the 50 stations from their taken blocks (reported).
// - BM_RecalAll: RecalAllResults over the 50 stations at 500 blocks (reported).
// Run: ./bench_sip_result
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"
#include "processing/spect_fixture.h"

namespace {

const int kStations = bench_smoke::Pick(50, 5);
constexpr int kHarms = 16;
const int kHeld = bench_smoke::Pick(500, 50);
constexpr int kFew = 10;
constexpr double kBound = 1.5;
const std::vector<int> kVoltageChannels = {0, 1, 2, 4, 5};

// A transmitter synchronised to the stations: each harmonic's phase steady up to a jitter.
complex_t current(int h, int k)
{
    const double amp = 5.0 / (h + 1) * (1.0 + 0.01 * std::sin(0.9 * k + h));
    const double ph = 0.3 * h + 0.02 * std::sin(0.7 * k + h);
    return complex_t{amp * std::cos(ph), amp * std::sin(ph)};
}

complex_t voltage(int st, int c, int h, int k)
{
    const complex_t i = current(h, k);
    const double z = 8.0 + st % 7 + c;
    const double s = 1.0 + 0.03 * std::sin(1.7 * k + 2.3 * h + c + st);
    return complex_t{z * s * i.re, z * s * i.im - 0.01 * (h + 1) * z * i.re};
}

template <class F> double seconds_of(F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A measurement of kStations voltage stations and a current station, each holding `held` blocks,
// every point computed.
struct Survey {
    explicit Survey(int held)
    {
        for (int s = 0; s <= kStations; ++s) {
            const bool is_curr = s == kStations;
            const std::string name = is_curr ? "curr" : "st" + std::to_string(s);
            devs.push_back(std::make_shared<CDev>(nullptr, name.c_str()));
            auto acq = std::make_shared<CGeoAcqSip>(devs.back().get());
            SipPrmCh r = acq->GetParamDev();
            for (int c = 0; c < MAX_CH_NUM; ++c) {
                r.ch_type[c] = is_curr ? (c == 3 ? SIP_CH_CURRENT : 0) : (c == 3 ? 0 : SIP_CH_ELECTRIC);
                r.site_no[c] = int16_t(s * MAX_CH_NUM + c);
            }
            acq->SetParamDev(r);
            acqs.push_back(acq);
            meas.AddGeoAcq(acq);
        }
        SipPrmMeas *p = meas.GetParamMeasSip();
        p->waveform = SIP_WAVE_SPREAD_SPECTRUM;
        p->harm_num = kHarms;
        p->base_freq = 0.0625f;
        p->curr_by_station = 1;
        std::snprintf(p->curr_station, sizeof p->curr_station, "curr");
        meas.ApplyParamToAll();
        for (int k = 0; k < held; ++k) {
            for (int s = 0; s < kStations; ++s)
                StoreVolt(s, k);
            StoreCurr(k);
        }
        meas.DoCalResult(Curr());
    }
    CGeoAcqSip *Volt(int s) { return acqs[size_t(s)].get(); }
    CGeoAcqSip *Curr() { return acqs.back().get(); }
    void StoreVolt(int s, int k)
    {
        proc_test::store_block(Volt(s)->GetSpectArray(), kVoltageChannels, k,
                               [s, k](int c, int h) { return voltage(s, c, h, k); });
    }
    void StoreCurr(int k)
    {
        proc_test::store_block(Curr()->GetSpectArray(), {3}, k, [k](int, int h) { return current(h, k); });
    }

    std::vector<std::shared_ptr<CDev>> devs;
    std::vector<std::shared_ptr<CGeoAcqSip>> acqs;
    CGeoMeasSip meas;
};

// Station 0's next block, the current's block of that index stored first.
double new_block(Survey &sv, int *next)
{
    sv.StoreCurr(*next);
    sv.StoreVolt(0, *next);
    ++*next;
    return seconds_of([&] { sv.meas.DoCalResult(sv.Volt(0)); });
}

void BM_NewBlock(benchmark::State &state)
{
    Survey few(kFew);
    Survey many(kHeld);
    int next_few = kFew;
    int next_many = kHeld;
    // The whole-series anchor over copies of station 0's arrays at kHeld blocks.
    CSpectArray u, i;
    u = many.Volt(0)->GetSpectArray();
    i = many.Curr()->GetSpectArray();
    std::vector<float> freq, freq_composed;
    for (int h = 0; h < kHarms; ++h)
        freq.push_back(0.0625f * float(h + 1));
    for (int p = 0; p < kHarms / 4; ++p)
        freq_composed.push_back(0.0625f * (4.0f * float(p) + 2.5f));
    std::vector<std::vector<ResItem>> points;
    double t_few = 0, t_many = 0, t_whole = 0;
    for (auto _ : state) {
        t_few += new_block(few, &next_few);
        t_many += new_block(many, &next_many);
        t_whole += seconds_of([&] {
            proc_test::SipDriver driver;
            driver.Update(u, kVoltageChannels, i, SPECT_WEIGHT_COH_SP, 157.0f, freq, 1, &points);
            driver.Update(u, kVoltageChannels, i, SPECT_WEIGHT_COH_SP, 157.0f, freq_composed, 4, &points);
        });
    }
    const double n = double(state.iterations());
    state.counters["us_10_blocks"] = 1e6 * t_few / n;
    state.counters["us_500_blocks"] = 1e6 * t_many / n;
    state.counters["ratio"] = t_many / t_few;
    state.counters["bound"] = kBound;
    state.counters["ms_whole_500"] = 1e3 * t_whole / n;
    state.counters["ratio_whole"] = t_many / t_whole;
    state.counters["goal_whole"] = 0.05;
}
BENCHMARK(BM_NewBlock)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(40));

void BM_CurrentBlock(benchmark::State &state)
{
    Survey sv(kHeld);
    int next = kHeld;
    double t_curr = 0, t_stations = 0;
    for (auto _ : state) {
        // Every station's block waits for the current's.
        for (int s = 0; s < kStations; ++s)
            sv.StoreVolt(s, next);
        sv.StoreCurr(next);
        t_curr += seconds_of([&] { sv.meas.DoCalResult(sv.Curr()); });
        ++next;
        // The current ahead: each station's block is computed when it comes.
        sv.StoreCurr(next);
        for (int s = 0; s < kStations; ++s) {
            sv.StoreVolt(s, next);
            t_stations += seconds_of([&] { sv.meas.DoCalResult(sv.Volt(s)); });
        }
        ++next;
    }
    const double n = double(state.iterations());
    state.counters["ms_current_block"] = 1e3 * t_curr / n;
    state.counters["ms_50_station_blocks"] = 1e3 * t_stations / n;
    state.counters["ratio"] = t_curr / t_stations;
    state.counters["bound"] = kBound;
}
BENCHMARK(BM_CurrentBlock)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(10));

void BM_LateBlock(benchmark::State &state)
{
    Survey sv(kHeld);
    int next = kHeld;
    double t_late = 0;
    for (auto _ : state) {
        const int late = next;
        for (int k = next; k < next + 11; ++k) {
            for (int s = 0; s < kStations; ++s)
                sv.StoreVolt(s, k);
            if (k != late)
                sv.StoreCurr(k);
            sv.meas.DoCalResult(sv.Curr());
        }
        next += 11;
        sv.StoreCurr(late);
        t_late += seconds_of([&] { sv.meas.DoCalResult(sv.Curr()); });
    }
    state.counters["ms_late_block_rebuild"] = 1e3 * t_late / double(state.iterations());
}
BENCHMARK(BM_LateBlock)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(3));

void BM_RecalAll(benchmark::State &state)
{
    Survey sv(kHeld);
    double t = 0;
    for (auto _ : state)
        t += seconds_of([&] { sv.meas.RecalAllResults(); });
    state.counters["ms_recal_all_500"] = 1e3 * t / double(state.iterations());
}
BENCHMARK(BM_RecalAll)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(3));

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
