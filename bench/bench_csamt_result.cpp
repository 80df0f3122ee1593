// The CSAMT computation over a line of 50 stations x 4 electric channels x 40 entries x 5 harmonics
// (40000 points), every electric channel computed with the coil of one more station.
//
// - final: once every point is final, the update of one station beside its anchor in the same run:
//   a bare loop that reads every point once (GetResItem + IsItemValid). The coil station's update
//   tests every point of the 200 channels it serves; an electric station's its own 800; a round is
//   every station's update once. bound: coil / anchor <= 2.
// - served/N: the coil station serving N of the 200 channels (the others name a coil nobody
//   carries), its update once all is final and its update that computes every point it serves from
//   a fresh layout. bound: the time at 200 / the time at 100 <= 2.2 for both (linear growth).
// Run: ./bench_csamt_result
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/acq/geo_acq_csamt.h"
#include "core/meas/geo_meas_csamt.h"
#include "bench_counts.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "processing/result.h"

namespace {

const int kStations = bench_smoke::Pick(50, 5);
constexpr int kEChannels = 4;
constexpr int kEntries = 40;
constexpr int kHarms = 5;
constexpr double kBoundFinal = 2.0;
constexpr double kBoundLinear = 2.2;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 50 electric stations (channels 0 to 3) and the coil station (channel 0, coil "K1"); served of the
// 200 electric channels name "K1", the others "K2", which no station carries. Both blocks of every
// spectrum are stored.
struct Line {
    explicit Line(int served)
    {
        static const bool once = [] {
            cutils_init(0);
            return true;
        }();
        (void)once;
        CsamtPrmMeas *m = meas.GetParamMeasEdit();
        m->harm_num = kHarms;
        m->freq_table.freq_num = kEntries;
        for (int i = 0; i < kEntries; ++i)
            m->freq_table.items[i] = {24000, 1.0f + float(i), 8, 16.0f};
        meas.ApplyParamMeas();
        int e = 0;
        for (int s = 0; s <= kStations; ++s) {
            CDevPtr dev = std::make_shared<CDev>(nullptr, "csb-" + std::to_string(s));
            dev->BuildBoardsAndAcqs(3, 1u << GEO_CSAMT);
            devs.push_back(dev);
            auto acq = std::dynamic_pointer_cast<CGeoAcqCsamt>(dev->GetGeoAcq(GEO_CSAMT));
            CsamtPrmCh ch;
            CsamtPubInitPrmCh(&ch);
            if (s == kStations) {
                ch.ch_type[0] = CSAMT_CH_H;
                snprintf(ch.coil_name[0], CSAMT_COIL_NAME_SIZE, "K1");
            } else {
                for (int c = 0; c < kEChannels; ++c, ++e) {
                    ch.ch_type[c] = CSAMT_CH_E;
                    ch.site_no[c] = int16_t(e);
                    snprintf(ch.cal_coil_name[c], CSAMT_COIL_NAME_SIZE, "%s", e < served ? "K1" : "K2");
                }
            }
            acq->SetPrmCh(ch);
            acq->ApplyParamDev();
            acqs.push_back(acq);
            meas.AddGeoAcq(acq);
        }
        meas.ApplyParamToAll();
        for (size_t s = 0; s < acqs.size(); ++s) {
            const bool coil = s == size_t(kStations);
            CSpectArray &a = acqs[s]->GetSpectArray();
            for (int c = 0; c < (coil ? 1 : kEChannels); ++c)
                for (int f = 0; f < kEntries; ++f)
                    for (int h = 0; h < kHarms; ++h)
                        for (int b = 0; b < 2; ++b) {
                            const double amp = coil ? 0.002 : 0.002 * 0.02 * std::sqrt(5.0 * (f + 1) * (2 * h + 1) * 100.0);
                            a.DoSetSpectOf(c, f, h, b, complex_t{amp * std::cos(1.0), amp * std::sin(1.0)}, 0);
                        }
        }
    }
    ~Line() { meas.ClearGeoAcqs(); }
    CGeoAcq *coil() { return acqs.back().get(); }

    std::vector<CDevPtr> devs;
    std::vector<std::shared_ptr<CGeoAcqCsamt>> acqs;
    CGeoMeasCsamt meas;
};

// Every point read once, as the anchor does; the number of final ones.
int read_all(CResult *res)
{
    int valid = 0;
    const int chs = res->GetChNum();
    for (int k = 0; k < chs; ++k)
        for (int f = 0; f < res->GetFreqNum(); ++f)
            for (int h = 0; h < res->GetHarmNum(); ++h)
                valid += CCsamtRes::IsItemValid(res->GetResItem(k, f, h));
    return valid;
}

void BM_Final(benchmark::State &state)
{
    Line line(kStations * kEChannels);
    line.meas.RecalAllResults();
    const int points = kStations * kEChannels * kEntries * kHarms;
    if (read_all(line.meas.GetResult()) != points) {
        state.SkipWithError("not every point is final");
        return;
    }
    double t_anchor = 0, t_coil = 0, t_e = 0, t_round = 0;
    int stored = 0;
    for (auto _ : state) {
        double t0 = now();
        benchmark::DoNotOptimize(read_all(line.meas.GetResult()));
        t_anchor += now() - t0;
        t0 = now();
        stored += line.meas.DoCalResult(line.coil());
        t_coil += now() - t0;
        t0 = now();
        stored += line.meas.DoCalResult(line.acqs[7].get());
        t_e += now() - t0;
        t0 = now();
        for (const auto &acq : line.acqs)
            stored += line.meas.DoCalResult(acq.get());
        t_round += now() - t0;
    }
    if (stored != 0)
        state.SkipWithError("a final point was stored again");
    const double n = double(state.iterations());
    state.counters["points"] = points;
    state.counters["anchor_ms"] = 1e3 * t_anchor / n;
    state.counters["coil_ms"] = 1e3 * t_coil / n;
    state.counters["e_station_ms"] = 1e3 * t_e / n;
    state.counters["round_ms"] = 1e3 * t_round / n;
    state.counters["ratio"] = t_coil / t_anchor;
    state.counters["bound"] = kBoundFinal;
}
BENCHMARK(BM_Final)->Name("final")->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(1.0));

void BM_Served(benchmark::State &state)
{
    Line half(kStations * kEChannels / 2), full(kStations * kEChannels);
    double t_final[2] = {0, 0}, t_calc[2] = {0, 0};
    Line *lines[2] = {&half, &full};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            CGeoMeasCsamt &m = lines[i]->meas;
            m.InitResult();
            double t0 = now();
            m.DoCalResult(lines[i]->coil());
            t_calc[i] += now() - t0;
            t0 = now();
            m.DoCalResult(lines[i]->coil());
            t_final[i] += now() - t0;
        }
    }
    if (read_all(full.meas.GetResult()) != kStations * kEChannels * kEntries * kHarms)
        state.SkipWithError("not every served point is final");
    const double n = double(state.iterations());
    state.counters["final_100_ms"] = 1e3 * t_final[0] / n;
    state.counters["final_200_ms"] = 1e3 * t_final[1] / n;
    state.counters["final_ratio"] = t_final[1] / t_final[0];
    state.counters["calc_100_ms"] = 1e3 * t_calc[0] / n;
    state.counters["calc_200_ms"] = 1e3 * t_calc[1] / n;
    state.counters["calc_ratio"] = t_calc[1] / t_calc[0];
    state.counters["bound"] = kBoundLinear;
}
BENCHMARK(BM_Served)->Name("served")->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(2.0));

} // namespace

int main(int argc, char **argv)
{
    // The centre's log goes into a folder of this run's own, gone when it ends.
    const std::string log_dir = bench_counts::TempFolder("vexa_bench_csamt_log");
    if (log_dir.empty()) {
        std::fprintf(stderr, "bench_csamt_result: no temporary folder\n");
        return 1;
    }
    clog_set_dir(log_dir.c_str());
    const int rc = bench_smoke::RunBenchmarks(argc, argv);
    clog_deinit();
    std::error_code ec;
    std::filesystem::remove_all(log_dir, ec);
    return rc;
}
