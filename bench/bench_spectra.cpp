// Spectra fetched through the "geo acq" job from simulated stations on loopback: a backlog of 500
// blocks (6 channels x 1 harmonic, 2 blocks per request, so 250 requests a station), from 1 and from
// 30 stations at once, the stations answering at once (loopback) and after 1 and 10 ms (a field
// network's round trips; at 10 ms a backlog of 50 blocks, so a round stays a few seconds). Beside
// each time: the round trip of one get-spectra request alone (rtt_us, the median of samples taken
// between the rounds), measured in the same run, the requests sent, and the bound requests x RTT /
// the requests that can be in flight at once (bound_ms): a station's get-spectra command is one
// object, so each station has one request in flight, and the registry serves at most 3 stations (6
// requests) at a time; a refused job is woken when a slot frees. ratio = bound / time, the median
// of the rounds with its range; goal >= 0.5 at 0 ms, >= 0.9 at 1 and 10 ms; cs_per_req, rw_per_req
// and cpu_us_per_req: context switches, read/write calls and CPU time of the whole process per
// request. At 0 ms, beside the figure, the design's floor measured after each round
// (bench_floor.h): as many get-spectra requests to the first station, as many in flight as the
// window lets the stations have, through a send thread, a receiving loop and a dispatch thread with
// the project's semaphores and no protocol work (floor_ms); ratio_floor = floor time / time, the
// median of the rounds with its range, and the floor's counts per request beside the path's.
// Run: ./bench_spectra
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "core/cmds_sent.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_acq.h"
#include "bench_counts.h"
#include "bench_floor.h"

namespace {

constexpr int kMaxStations = 30;
const int kBacklog = bench_smoke::Pick(500, 50);  // blocks each station holds
constexpr int kBlocksPerRequest = 2;   // 256 bytes / (6 values x 16 bytes)
constexpr int kRttSamples = 30;  // per round, between the rounds

struct Station {
    explicit Station(int n) : name("spect-st-" + std::to_string(n)), inst(name), acq_sim(inst)
    {
        sim::SpectScript s;
        s.blocks = kBacklog;
        acq_sim.set_spect(s);
        inst.start();
        addr = socket_connect_dev("127.0.0.1", inst.port(), name.c_str());
        dev = std::make_shared<CDev>(nullptr, name);
        acq = std::make_shared<core_test::GeoAcqTest>(dev.get());
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
        dev->SetGeoType(core_test::GeoAcqTest::kGeoType);
    }
    // An empty array and a station mask naming the first `blocks` blocks.
    void reset(int blocks)
    {
        SipPrmMeas m;
        SipPubInitPrmMeas(&m);
        m.harm_num = 1;
        acq->SetParamMeas(&m);
        std::vector<uint8_t> mask(size_t((blocks + 7) / 8), 0);
        for (int b = 0; b < blocks; ++b)
            mask[size_t(b / 8)] |= uint8_t(1u << (b % 8));
        DevBlob blob{uint32_t(core_test::GeoAcqTest::kGeoType), uint32_t(mask.size()), mask.data()};
        dev->m_info->SetBlob(blob);
    }
    bool full(int blocks)
    {
        return acq->GetSpectArray().DoGetItemNumOfValid(true) == blocks * acq->GetSpectArray().DoGetItemNumEachBlock();
    }

    std::string name;
    sim::Instrument inst;
    sim::AcqStation acq_sim;
    dev_addr_dev *addr = nullptr;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<core_test::GeoAcqTest> acq;
};

std::vector<std::unique_ptr<Station>> &stations()
{
    static std::vector<std::unique_ptr<Station>> pool = [] {
        cutils_init(0);
        clog_set_level(CLOG_LV_ERR + 1);
        CCmdsSent::Instance();
        CreateGlobalJobs();
        std::vector<std::unique_ptr<Station>> v;
        for (int i = 0; i < kMaxStations; ++i)
            v.push_back(std::make_unique<Station>(i));
        return v;
    }();
    return pool;
}

// Adds samples of one get-spectra request alone (one block missing), in seconds; false when one
// failed (its time would be no round trip).
bool sample_rtt(Station &st, std::vector<double> *samples, int n)
{
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        st.reset(1);
        const auto t0 = std::chrono::steady_clock::now();
        ok = st.acq->SendGetSpect(true) == 0 && ok;
        samples->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return ok;
}

void set_delay(Station &st, int ms)
{
    sim::Faults f = st.inst.faults();
    f.delay_ms = ms;
    st.inst.set_faults(f);
}

void BM_SpectraBacklog(benchmark::State &state)
{
    const int n = int(state.range(0));
    const int delay_ms = int(state.range(1));
    const int backlog = delay_ms >= 10 ? kBacklog / 10 : kBacklog;
    const int samples = delay_ms == 0 ? kRttSamples : 10;
    std::vector<std::unique_ptr<Station>> &pool = stations();
    for (int i = 0; i < n; ++i) {
        if (!pool[size_t(i)]->addr) {
            state.SkipWithError("station not connected");
            return;
        }
        set_delay(*pool[size_t(i)], delay_ms);
    }
    std::vector<double> rtts;
    pool[0]->inst.clear_record();
    int rtt_failed = !sample_rtt(*pool[0], &rtts, samples);
    // The floor's requests: those of a round trip alone, as the station received them.
    std::vector<std::vector<uint8_t>> floor_requests;
    if (delay_ms == 0) {
        for (const sim::Request &r : pool[0]->inst.snapshot().requests)
            floor_requests.push_back(r.raw);
    }
    const int requests = n * backlog / kBlocksPerRequest;
    const int in_flight = std::min(n, int(MAX_SENT_ADDR_FLOW_CTRL));
    int incomplete = 0;
    std::vector<double> times, floor_times, of_floor;
    bench_counts::Counts used, floor_used;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) {
            pool[size_t(i)]->reset(backlog);
            pool[size_t(i)]->inst.clear_record();
        }
        state.ResumeTiming();
        const bench_counts::Counts c0 = bench_counts::Now();
        const auto t0 = std::chrono::steady_clock::now();
        // Each sender waits for its station's last block, as SendGetSpect(true) does in a dialog.
        std::vector<std::thread> senders;
        for (int i = 0; i < n; ++i)
            senders.emplace_back([&pool, i] { pool[size_t(i)]->acq->SendGetSpect(true); });
        for (std::thread &t : senders)
            t.join();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const bench_counts::Counts d = bench_counts::Now() - c0;
        used.switches += d.switches;
        used.rw_calls += d.rw_calls;
        used.cpu_s += d.cpu_s;
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
            incomplete += !pool[size_t(i)]->full(backlog);
        rtt_failed += !sample_rtt(*pool[0], &rtts, samples);
        if (!floor_requests.empty()) {
            const bench_counts::Counts f0 = bench_counts::Now();
            bench_floor::Path path;
            const double per_s = path.Run(pool[0]->inst.port(), floor_requests, in_flight, requests, false);
            floor_used = floor_used + (bench_counts::Now() - f0);
            const double floor_s = per_s > 0 ? requests / per_s : 0.0;
            floor_times.push_back(floor_s);
            of_floor.push_back(floor_s / times.back());
            pool[0]->inst.clear_record();
        }
        state.ResumeTiming();
    }
    for (int i = 0; i < n; ++i)
        set_delay(*pool[size_t(i)], 0);
    if (incomplete != 0 || rtt_failed != 0) {
        state.SkipWithError(incomplete != 0 ? "a station's spectra stayed incomplete" : "a round trip alone failed");
        return;
    }
    const double rtt = bench_counts::Median(rtts);
    const double bound_s = rtt * requests / in_flight;
    const double reqs = double(requests) * double(state.iterations());
    const double time = bench_counts::Median(times);
    state.counters["delay_ms"] = delay_ms;
    state.counters["rtt_us"] = rtt * 1e6;
    state.counters["requests"] = requests;
    state.counters["bound_ms"] = 1e3 * bound_s;
    state.counters["ratio"] = bound_s / time;
    state.counters["ratio_min"] = bound_s / times.back();
    state.counters["ratio_max"] = bound_s / times.front();
    state.counters["cs_per_req"] = double(used.switches) / reqs;
    state.counters["rw_per_req"] = double(used.rw_calls) / reqs;
    state.counters["cpu_us_per_req"] = 1e6 * used.cpu_s / reqs;
    if (!floor_times.empty()) {
        state.counters["floor_ms"] = 1e3 * bench_counts::Median(floor_times);
        bench_counts::PutMedianRange(state, "ratio_floor", of_floor);
        bench_counts::PutCountsPer(state, "floor_", "req", floor_used, reqs);
        if (std::find(floor_times.begin(), floor_times.end(), 0.0) != floor_times.end())
            state.SkipWithError("the floor's station did not answer");
    }
}
BENCHMARK(BM_SpectraBacklog)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Product(b, {{1}, {0, 1, 10}}, {{1}, {0, 1}}); })
    ->ArgNames({"stations", "delay_ms"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iters(5));
BENCHMARK(BM_SpectraBacklog)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Product(b, {{kMaxStations}, {0, 1, 10}}, {{kMaxStations}, {0}}); })
    ->ArgNames({"stations", "delay_ms"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iters(3));

}  // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
