// The periodic "get info" at 256 stations on a field network: simulated stations on loopback that
// answer every request a set time after it arrives (delay_ms: 1 and 10 ms, the round trips of
// Ethernet and of a radio relay; 12 and 14 ms past the point where the window gives out), polled once
// a second as the main window does (PollDevInfo into the get-info job). Figures, over kTicks ticks
// after two unmeasured ones:
//   period_s         the mean time between two polls a station sees (goal: 1 s, at most 1.1)
//   sweep_ms         the median time from a tick until the get-info job has every reply of it
//   rtt_us           the round trip of one get info alone through the same job, between the ticks
//   concurrency      requests in flight on average over a sweep: polled x RTT / sweep; the window
//                    lets 3 stations be busy, and a get info is one request a station, so about 3
//   stretch_delay_ms the station delay at which a sweep would pass the second, from the figures
//                    above: a tick then finds the window full, sends nothing (PollDevInfo asks the
//                    registry once per tick) and the period passes 1.1 s. Given only where every
//                    sweep ended within its second; past that delay the period itself shows it.
// Run: ./bench_poll_cadence; one run takes about a minute.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "bench_smoke.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/poll_info.h"
#include "core/station/dev_mgr.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_instrument.h"
#include "bench_counts.h"

namespace {

const int kStations = bench_smoke::Pick(256, 16);
constexpr auto kTick = std::chrono::milliseconds(1000);
const int kTicks = bench_smoke::Pick(10, 2);
constexpr int kRttSamples = 10;  // per tick, once its sweep has ended

struct Station {
    explicit Station(int n) : name("cadence-st-" + std::to_string(n)), inst(name)
    {
        inst.start();
        dev = socket_connect_dev("127.0.0.1", inst.port(), name.c_str());
    }
    std::string name;
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;
};

struct Network {
    Network()
    {
        cutils_init(0);
        clog_set_level(CLOG_LV_ERR + 1);
        CCmdsSent::Instance();
        CreateGlobalJobs();
        for (int i = 0; i < kStations; ++i) {
            stations.push_back(std::make_unique<Station>(i));
            ok = ok && stations.back()->dev != nullptr;
            mgr.AddDev(QString::fromStdString(stations.back()->name));
        }
    }
    std::vector<std::unique_ptr<Station>> stations;
    CDevMgr mgr;
    bool ok = true;
};

Network &network()
{
    static Network *n = new Network;  // the global jobs outlive every benchmark
    return *n;
}

int pending(CJob *job)
{
    job->Lock();
    const int n = job->GetCmdCnt();
    job->Unlock();
    return n;
}

// Seconds from since until job has nothing queued or in flight, or a negative number when that is
// not so by deadline (a benchmark may poll: it is measured against a second, at a tenth of a
// millisecond).
double wait_empty(CJob *job, std::chrono::steady_clock::time_point since,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max())
{
    while (pending(job) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_PollCadence(benchmark::State &state)
{
    Network &net = network();
    const int delay_ms = int(state.range(0));
    if (!net.ok) {
        state.SkipWithError("station not connected");
        return;
    }
    for (auto &st : net.stations) {
        sim::Faults f = st->inst.faults();
        f.delay_ms = delay_ms;
        st->inst.set_faults(f);
    }
    CDevPtr probe = net.mgr.GetDev(0);
    std::vector<double> sweeps, rtts;
    double period = 0, concurrency = 0;
    for (auto _ : state) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 2; ++i) {
            PollDevInfo(&net.mgr, CCmdsSent::Instance(), g_job_get_info, nullptr);
            next += kTick;
            std::this_thread::sleep_until(next);
        }
        for (auto &st : net.stations)
            st->inst.clear_record();
        size_t polled = 0;
        for (int t = 0; t < kTicks; ++t) {
            const auto tick = std::chrono::steady_clock::now();
            const int queued = PollDevInfo(&net.mgr, CCmdsSent::Instance(), g_job_get_info, nullptr);
            polled += size_t(queued);
            // The ticks keep their second, as the window's timer does: a sweep still running at the
            // next tick counts as a second long (sweep_ms then reads 1000), and takes no sample.
            const auto last = next + kTick - std::chrono::milliseconds(2 * delay_ms + 5);
            double sweep = queued > 0 ? wait_empty(g_job_get_info, tick, last) : 0;
            if (queued > 0)
                sweeps.push_back(sweep < 0 ? std::chrono::duration<double>(kTick).count() : sweep);
            // One get info alone through the same job, once the sweep is over: the round trip the
            // window's bound is made of.
            for (int i = 0; i < kRttSamples && sweep >= 0 && std::chrono::steady_clock::now() < last; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                g_job_get_info->AddCmd(MakePollInfoCmd(probe), true);
                wait_empty(g_job_get_info, t0);
                rtts.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            next += kTick;
            std::this_thread::sleep_until(next);
        }
        size_t polls = 0;
        for (auto &st : net.stations)
            polls += st->inst.snapshot().requests.size();
        // The probes went to the first station only; they are not polls.
        polls -= std::min(polls, rtts.size());
        if (polls == 0) {
            state.SkipWithError("no station was polled");
            break;
        }
        period = polls > 0 ? double(kTicks) * kStations / double(polls) : double(kTicks);
        const double sweep = bench_counts::Median(sweeps);
        const double rtt = bench_counts::Median(rtts);
        // A sweep cut at the next tick says nothing of the window's concurrency.
        const bool whole = !sweeps.empty() && sweeps.back() < std::chrono::duration<double>(kTick).count();
        concurrency = whole ? double(kStations) * rtt / sweep : 0;
        state.counters["polled_per_tick"] = double(polled) / kTicks;
        state.counters["sweep_ms"] = sweep * 1e3;
        state.counters["sweep_ms_max"] = sweeps.empty() ? 0 : sweeps.back() * 1e3;
        state.counters["rtt_us"] = rtt * 1e6;
        // The path's own part of a round trip stays; the delay grows until a sweep takes the second.
        const double path_s = rtt - delay_ms * 1e-3;
        if (whole)
            state.counters["stretch_delay_ms"] = 1e3 * (concurrency / kStations - path_s);
    }
    state.counters["delay_ms"] = delay_ms;
    state.counters["period_s"] = period;
    state.counters["concurrency"] = concurrency;
    for (auto &st : net.stations) {
        sim::Faults f = st->inst.faults();
        f.delay_ms = 0;
        st->inst.set_faults(f);
    }
    // What is left of the last tick ends before the next delay is set.
    wait_empty(g_job_get_info, std::chrono::steady_clock::now());
}
BENCHMARK(BM_PollCadence)
    ->ArgName("delay_ms")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{1}, {10}, {12}, {14}}, {{1}}); })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
