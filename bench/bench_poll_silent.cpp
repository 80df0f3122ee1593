// The periodic "get info" over 20 simulated stations on loopback, ticked once a second as the main
// window does, while 3 of them are connected but never answer. Figures:
//   interval_s          the 17 answering stations' mean poll interval over the window (goal <= 2 s)
//   anchor_interval_s   the same with all 20 answering, measured first in the same run (about 1 s)
//   back_s              how long after a silent station starts answering it is asked again
//   back_interval_s     its mean poll interval over the window after that (goal about 1 s)
// BM_PollWithSlowReplies: the same 20 stations all answering, three of them (spread through the
// list) a second or more late (1.0, 1.25 and 1.5 s) and the rest within 30 ms, so that the slow
// ones' polls hold the whole window of three busy stations at most ticks. Three windows of
// kSlowTicks ticks each; figures are the median of the three, with their range:
//   prompt_period_s     the median, over the prompt stations, of their mean poll period (goal <= 1.5 s)
//   skipped_whole       ticks that queued nothing while a station was neither queued nor in flight
//   slow_period_s       the median of the slow stations' mean poll periods (for reference)
// Run: ./bench_poll_silent [--benchmark_filter=...]; one iteration of the silent stations takes
// about two and a half minutes, one of the slow replies about a minute.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "bench_smoke.h"
#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/global_jobs.h"
#include "core/poll_info.h"
#include "core/station/dev_mgr.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_instrument.h"

namespace {

constexpr int kStations = 20;
constexpr int kSilent = 3;
constexpr auto kTick = std::chrono::milliseconds(1000);
const int kWindowTicks = bench_smoke::Pick(60, 3);
const int kAnchorTicks = bench_smoke::Pick(20, 2);
const int kBackTicks = bench_smoke::Pick(45, 8);

struct Station {
    explicit Station(int n) : name("poll-st-" + std::to_string(n)), inst(name)
    {
        inst.start();
        dev = socket_connect_dev("127.0.0.1", inst.port(), name.c_str());
    }
    size_t polls() const
    {
        size_t n = 0;
        for (const sim::Request &r : inst.snapshot().requests)
            n += r.frame.code == CMD_CODE_GET_INFO;
        return n;
    }
    void silent(bool on)
    {
        sim::Faults f = inst.faults();
        f.drop = on;
        inst.set_faults(f);
    }
    std::string name;
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;
};

// Ticks the poll n times, one a second, and returns at the last tick.
void Tick(CDevMgr &mgr, int n, const std::function<bool()> &stop = nullptr)
{
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        PollDevInfo(&mgr, CCmdsSent::Instance(), g_job_get_info, nullptr);
        if (stop && stop())
            return;
        next += kTick;
        std::this_thread::sleep_until(next);
    }
}

double MeanInterval(const std::vector<std::unique_ptr<Station>> &sts, int first, int last, int ticks)
{
    size_t polls = 0;
    for (int i = first; i < last; ++i)
        polls += sts[size_t(i)]->polls();
    return polls ? double(ticks) * double(last - first) / double(polls) : double(ticks);
}

// The library, the global jobs and kStations connected stations in mgr, each replying delay_ms(i)
// late; false (the benchmark skipped) when one did not connect.
bool StartField(benchmark::State &state, std::vector<std::unique_ptr<Station>> *sts, CDevMgr *mgr,
                int (*delay_ms)(int))
{
    cutils_init(0);
    clog_set_level(CLOG_LV_ERR + 1);
    CCmdsSent::Instance();
    CreateGlobalJobs();
    for (int i = 0; i < kStations; ++i) {
        sts->push_back(std::make_unique<Station>(i));
        if (!sts->back()->dev) {
            state.SkipWithError("station not connected");
            return false;
        }
        sim::Faults f;
        f.delay_ms = delay_ms(i);
        sts->back()->inst.set_faults(f);
        mgr->AddDev(QString::fromStdString(sts->back()->name));
    }
    return true;
}

int NoDelay(int)
{
    return 0;
}

void BM_PollWithSilentStations(benchmark::State &state)
{
    std::vector<std::unique_ptr<Station>> sts;
    CDevMgr mgr;
    if (!StartField(state, &sts, &mgr, NoDelay))
        return;
    for (auto _ : state) {
        for (auto &st : sts)
            st->inst.clear_record();
        Tick(mgr, kAnchorTicks);
        const double anchor = MeanInterval(sts, 0, kStations, kAnchorTicks);
        size_t anchor_polls = 0;
        for (auto &st : sts)
            anchor_polls += st->polls();
        if (anchor_polls == 0) {
            state.SkipWithError("no station was polled");
            break;
        }

        // The silent ones are the first three, so they are asked first on each tick.
        for (int i = 0; i < kSilent; ++i)
            sts[size_t(i)]->silent(true);
        for (auto &st : sts)
            st->inst.clear_record();
        Tick(mgr, kWindowTicks);
        const double interval = MeanInterval(sts, kSilent, kStations, kWindowTicks);

        Station &back = *sts[0];
        back.silent(false);
        back.inst.clear_record();
        const auto t0 = std::chrono::steady_clock::now();
        // Its first poll after it answers again (its interval since the last miss may still run).
        Tick(mgr, kBackTicks, [&] { return back.polls() > 0; });
        const double back_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        back.inst.clear_record();
        Tick(mgr, kAnchorTicks);
        const double back_interval = MeanInterval(sts, 0, 1, kAnchorTicks);

        state.counters["anchor_interval_s"] = anchor;
        state.counters["interval_s"] = interval;
        state.counters["back_s"] = back_s;
        state.counters["back_interval_s"] = back_interval;
        for (int i = 0; i < kSilent; ++i)
            sts[size_t(i)]->silent(false);
    }
    DeleteGlobalJobs();
}
BENCHMARK(BM_PollWithSilentStations)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

const int kSlowTicks = bench_smoke::Pick(20, 3);
const int kSlowWindows = bench_smoke::Pick(3, 1);

int SlowDelayMs(int i)
{
    switch (i) {
    case 5: return 1000;
    case 11: return 1250;
    case 17: return 1500;
    default: return (i * 7) % 30;
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Spread(benchmark::State &state, const char *name, const std::vector<double> &v)
{
    state.counters[name] = Median(v);
    state.counters[std::string(name) + "_min"] = *std::min_element(v.begin(), v.end());
    state.counters[std::string(name) + "_max"] = *std::max_element(v.begin(), v.end());
}

void BM_PollWithSlowReplies(benchmark::State &state)
{
    std::vector<std::unique_ptr<Station>> sts;
    CDevMgr mgr;
    if (!StartField(state, &sts, &mgr, SlowDelayMs))
        return;
    for (auto _ : state) {
        // Two ticks to let every station's first answer in.
        Tick(mgr, 2);
        std::vector<double> prompt, slow, skipped;
        for (int w = 0; w < kSlowWindows; ++w) {
            for (auto &st : sts)
                st->inst.clear_record();
            int skipped_whole = 0;
            auto next = std::chrono::steady_clock::now();
            for (int t = 0; t < kSlowTicks; ++t) {
                bool idle = false;
                for (auto &st : sts)
                    idle = idle || !IsDevBusyInJobs(st->name);
                if (PollDevInfo(&mgr, CCmdsSent::Instance(), g_job_get_info, nullptr) == 0 && idle)
                    ++skipped_whole;
                next += kTick;
                std::this_thread::sleep_until(next);
            }
            std::vector<double> p, s;
            for (int i = 0; i < kStations; ++i) {
                const double period = MeanInterval(sts, i, i + 1, kSlowTicks);
                (SlowDelayMs(i) >= 1000 ? s : p).push_back(period);
            }
            prompt.push_back(Median(p));
            slow.push_back(Median(s));
            skipped.push_back(skipped_whole);
        }
        Spread(state, "prompt_period_s", prompt);
        Spread(state, "skipped_whole", skipped);
        Spread(state, "slow_period_s", slow);
    }
    DeleteGlobalJobs();
}
BENCHMARK(BM_PollWithSlowReplies)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
