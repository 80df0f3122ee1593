// Requests completed per second through jobs and the in-flight registry against simulated stations
// on loopback (TCP, the command threads, the registry's code-0 routines), for 1, 3, 30 and 256
// stations, one job per station, the stations answering at once (loopback) and after 1 and 10 ms (a
// field network's round trips; arg delay_ms). Beside each figure, measured in the same run: the
// round trip of one request alone through a job (rtt_us, the median of samples taken between the
// rounds, so that load that comes and goes weighs on both) and the bound the flow-control window
// alone allows, 6 in flight / RTT (bound_per_s); ratio = requests/s / bound, the median of the
// rounds with its range. Goals at 0 ms: >= 0.8 (1 station), 0.6 (3), 0.5 (30 and 256); at 1 and 10
// ms, where the path's CPU should not show, >= 0.9. cs_per_req and rw_per_req: context switches and
// read/write calls of the whole process per request; cpu_us_per_req: CPU time of the whole process
// per request (with two cores, 2 s of CPU per second of run bound the rate whatever the window
// allows). At 0 ms, beside the figure, the design's floor measured after each round
// (bench_floor.h): the same requests to the first station through a send thread, a receiving loop
// and a dispatch thread with the project's semaphores and no protocol work, 6 in flight, each reply
// letting the next request go (floor_per_s); ratio_floor = requests/s / floor, the median of the
// rounds with its range, and the floor's counts per request beside the path's.
// Run: ./bench_jobs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_instrument.h"
#include "bench_counts.h"
#include "bench_floor.h"

namespace {

constexpr int kMaxStations = 256;
// A smoke run starts no more stations than its cases use.
const int kPoolStations = bench_smoke::Pick(kMaxStations, 30);
constexpr int kRequestsPerRound = 600;
constexpr int kRttSamples = 20;  // per round, between the rounds (at 0 ms)
constexpr uint8_t kCode = 20;  // answered at once with result 0

struct Station {
    explicit Station(int n) : name("bench-st-" + std::to_string(n)), inst(name)
    {
        inst.start();
        dev = socket_connect_dev("127.0.0.1", inst.port(), name.c_str());
    }
    CCmdTxPtr cmd()
    {
        return std::make_shared<CCmdTx>(QString::fromStdString(name), dev, kCode, QStringLiteral("bench"));
    }
    std::string name;
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;
};

std::vector<std::unique_ptr<Station>> &stations()
{
    static std::vector<std::unique_ptr<Station>> pool = [] {
        cutils_init(0);
        clog_set_level(CLOG_LV_ERR + 1);
        CCmdsSent::Instance();
        std::vector<std::unique_ptr<Station>> v;
        for (int i = 0; i < kPoolStations; ++i)
            v.push_back(std::make_unique<Station>(i));
        return v;
    }();
    return pool;
}

// Adds samples of one request alone through a job, in seconds.
void sample_rtt(Station &st, std::vector<double> *samples, int n = kRttSamples)
{
    CJob job("rtt", nullptr, 10);
    job.Start(false);
    for (int i = 0; i < n; ++i) {
        CCmdTxPtr c = st.cmd();
        const auto t0 = std::chrono::steady_clock::now();
        job.AddCmd(c, true);
        c->Wait(-1);
        samples->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

void set_delay(Station &st, int ms)
{
    sim::Faults f = st.inst.faults();
    f.delay_ms = ms;
    st.inst.set_faults(f);
}

void BM_JobsThroughput(benchmark::State &state)
{
    const int n = int(state.range(0));
    const int delay_ms = int(state.range(1));
    std::vector<std::unique_ptr<Station>> &pool = stations();
    for (int i = 0; i < n; ++i) {
        if (!pool[size_t(i)]->dev) {
            state.SkipWithError("station not connected");
            return;
        }
        set_delay(*pool[size_t(i)], delay_ms);
    }
    const int samples = delay_ms == 0 ? kRttSamples : 5;
    std::vector<double> rtts;
    sample_rtt(*pool[0], &rtts, samples);

    std::vector<std::unique_ptr<CJob>> jobs;
    for (int i = 0; i < n; ++i) {
        jobs.push_back(std::make_unique<CJob>("bench", nullptr, 10));
        jobs.back()->Start(false);
    }
    // About a third of a second a round at the bound.
    const int per_round = delay_ms == 0 ? kRequestsPerRound : 1800 / delay_ms;
    // Two a station at least: the window lets 3 stations be busy, so with one request each no more
    // than 3 would be in flight whatever the window of 6 allows.
    const int per_job = std::max(2, per_round / n);
    int failed = 0;
    std::vector<double> rates, floor_rates;
    bench_counts::Counts used, floor_used;
    // The floor's requests are those of a round trip alone, as the station received them.
    std::vector<std::vector<uint8_t>> floor_requests;
    if (delay_ms == 0) {
        pool[0]->inst.clear_record();
        sample_rtt(*pool[0], &rtts, samples);
        for (const sim::Request &r : pool[0]->inst.snapshot().requests)
            floor_requests.push_back(r.raw);
    }
    for (auto _ : state) {
        // Each station keeps what it receives; emptied, its record costs the same every round.
        for (int i = 0; i < n; ++i)
            pool[size_t(i)]->inst.clear_record();
        std::vector<CCmdTxPtr> cmds;
        cmds.reserve(size_t(per_job * n));
        const bench_counts::Counts c0 = bench_counts::Now();
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < per_job; ++r) {
            for (int i = 0; i < n; ++i) {
                cmds.push_back(pool[size_t(i)]->cmd());
                jobs[size_t(i)]->AddCmd(cmds.back(), true);
            }
        }
        for (const CCmdTxPtr &c : cmds)
            failed += c->Wait(-1) != CMD_WAIT_OK;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rates.push_back(double(per_job * n) / s);
        const bench_counts::Counts d = bench_counts::Now() - c0;
        used.switches += d.switches;
        used.rw_calls += d.rw_calls;
        used.cpu_s += d.cpu_s;
        state.PauseTiming();
        sample_rtt(*pool[0], &rtts, samples);
        if (!floor_requests.empty()) {
            const bench_counts::Counts f0 = bench_counts::Now();
            bench_floor::Path path;
            floor_rates.push_back(path.Run(pool[0]->inst.port(), floor_requests, MAX_SENT_NUM_FLOW_CTRL,
                                           per_job * n, false));
            floor_used = floor_used + (bench_counts::Now() - f0);
            pool[0]->inst.clear_record();
        }
        state.ResumeTiming();
    }
    for (int i = 0; i < n; ++i)
        set_delay(*pool[size_t(i)], 0);
    if (failed != 0)
        state.SkipWithError("requests failed");
    const double reqs = double(state.iterations()) * per_job * n;
    state.SetItemsProcessed(int64_t(reqs));
    const double rtt = bench_counts::Median(rtts);
    const double bound = MAX_SENT_NUM_FLOW_CTRL / rtt;
    const std::vector<double> rates_in_order = rates;
    const double rate = bench_counts::Median(rates);
    state.counters["delay_ms"] = delay_ms;
    state.counters["rtt_us"] = rtt * 1e6;
    state.counters["req_per_s"] = rate;
    state.counters["bound_per_s"] = bound;
    state.counters["ratio"] = rate / bound;
    state.counters["ratio_min"] = rates.front() / bound;
    state.counters["ratio_max"] = rates.back() / bound;
    state.counters["cs_per_req"] = double(used.switches) / reqs;
    state.counters["rw_per_req"] = double(used.rw_calls) / reqs;
    state.counters["cpu_us_per_req"] = used.cpu_s * 1e6 / reqs;
    if (!floor_rates.empty()) {
        // Each round beside the floor's run that followed it.
        std::vector<double> of_floor;
        for (size_t i = 0; i < floor_rates.size() && i < rates_in_order.size(); ++i)
            of_floor.push_back(floor_rates[i] > 0 ? rates_in_order[i] / floor_rates[i] : 0.0);
        state.counters["floor_per_s"] = bench_counts::Median(floor_rates);
        bench_counts::PutMedianRange(state, "ratio_floor", of_floor);
        bench_counts::PutCountsPer(state, "floor_", "req", floor_used, reqs);
        if (std::find(floor_rates.begin(), floor_rates.end(), 0.0) != floor_rates.end())
            state.SkipWithError("the floor's station did not answer");
    }
}
BENCHMARK(BM_JobsThroughput)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Product(b, {{1, 3, 30, kMaxStations}, {0, 1, 10}}, {{1, 30}, {0, 1}}); })
    ->ArgNames({"stations", "delay_ms"})
    ->Iterations(bench_smoke::Iters(5))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void set_hold(Station &st, bool hold)
{
    sim::Faults f = st.inst.faults();
    f.hold = hold;
    st.inst.set_faults(f);
}

// How long a request refused by a full window waits once a slot frees: six requests to three
// stations are held, a seventh to a fourth station is refused, then one station answers. Queued
// while its job's send thread sleeps, the request parks the job in the queue of refused jobs, and
// the thread is woken when the station's last slot frees, so the wait stays well within the 20 ms
// retry period of a refused send thread (bound_ms) plus one round trip.
void BM_RefusalWait(benchmark::State &state)
{
    std::vector<std::unique_ptr<Station>> &pool = stations();
    for (int i = 0; i < 4; ++i) {
        if (!pool[size_t(i)]->dev) {
            state.SkipWithError("station not connected");
            return;
        }
    }
    CJob filler("fill", nullptr, 10);
    CJob waiter("wait", nullptr, 10);
    filler.Start(false);
    waiter.Start(false);
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CCmdTxPtr> held;
        for (int i = 0; i < 3; ++i) {
            set_hold(*pool[size_t(i)], true);
            for (int k = 0; k < 2; ++k) {
                held.push_back(pool[size_t(i)]->cmd());
                filler.AddCmd(held.back(), true);
            }
        }
        bool ok = true;
        for (int i = 0; i < 3; ++i)
            ok = pool[size_t(i)]->inst.wait_until([](const sim::Record &r) { return r.stats.held == 2; },
                                                   std::chrono::seconds(10)) && ok;
        Station &late = *pool[3];
        late.inst.clear_record();
        CCmdTxPtr refused = late.cmd();
        waiter.AddCmd(refused, true);
        // Let the refusal happen and its send thread fall asleep at a random point of its period.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + (state.iterations() * 7) % 20));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        pool[0]->inst.release();
        ok = late.inst.wait_requests(1, std::chrono::seconds(10)) && ok;
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        worst = std::max(worst, w);
        for (int i = 1; i < 3; ++i)
            pool[size_t(i)]->inst.release();
        ok = refused->Wait(-1) == CMD_WAIT_OK && ok;
        for (const CCmdTxPtr &c : held)
            ok = c->Wait(-1) == CMD_WAIT_OK && ok;
        state.ResumeTiming();
        // A window that never filled, or a request that never left, measures nothing.
        if (!ok) {
            state.SkipWithError("the window did not fill or a request failed");
            break;
        }
    }
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["bound_ms"] = CMDS_SENT_RETRY_MS;
}
BENCHMARK(BM_RefusalWait)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(50));

}  // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
