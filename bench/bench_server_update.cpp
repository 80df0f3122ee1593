// Server-program upload throughput to a simulated station on loopback (the file read and digested
// once, then chunks of 20480 bytes sent one at a time, each awaited), beside its anchor in the same
// run: the same chunk frames the upload sent (taken from the station's record of a first, unmeasured
// upload) written again by a plain blocking client, one at a time, each awaited. The two take turns;
// figures are the medians of the rounds. Arg delay_ms: the station answers that long after a chunk
// arrives (0: loopback, where a chunk is nearly all CPU; 1 and 10: a field network, where one chunk
// in flight makes the round trip the bound). of_bound = upload / anchor, with its range; goal >= 0.8
// at 1 and 10 ms; at 0 ms the figure shows what the command path costs per chunk over a socket.
// cpu_us_per_chunk: the process's CPU time per uploaded chunk. load_ms: the upload's first step,
// reading and digesting the file, which the anchor does not repeat. At 0 and 1 ms, the design's
// floor too, after each round (bench_floor.h): the same chunk frames through a send thread, a
// receiving loop and a dispatch thread with the project's semaphores and no protocol work, the
// caller handing over each next chunk once woken by the last one's reply, as the upload's caller
// does (floor_MBps); of_floor = upload / floor with its range, floor_cpu_us_per_chunk beside the
// upload's.
// Run: ./bench_server_update
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "tmp_path.h"
#include "core/cmds_sent.h"
#include "core/file/cmd_trans.h"
#include "core/file/server_update.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_files.h"
#include "sim/sim_instrument.h"
#include "bench_counts.h"
#include "bench_floor.h"
#include "bench_plain_client.h"

namespace {

const size_t kFileSize = bench_smoke::Pick<size_t>(5u << 20, 256u << 10);

struct Bench {
    Bench() : inst("bench-update")
    {
        tree.install(inst);
        inst.start();
        dev = socket_connect_dev("127.0.0.1", inst.port(), "bench-update");
        std::string tmpl_s = tmp_folder() + "/vexa_bench_upd_XXXXXX";
        if (mkdtemp(&tmpl_s[0])) {
            folder = tmpl_s;
            path = folder + "/Norvad";
            std::vector<uint8_t> data(kFileSize);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(i * 31 + i / 4093);
            if (FILE *f = std::fopen(path.c_str(), "wb")) {
                ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
                std::fclose(f);
            }
        }
        job.Start(false);
    }
    ~Bench()
    {
        std::remove(path.c_str());
        std::remove(folder.c_str());
    }
    sim::FileTree tree;  // outlives the station's thread
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;
    std::string folder, path;
    bool ok = false;
    CJob job{"bench upload", nullptr, 10};
};

Bench &bench()
{
    static Bench *b = [] {
        cutils_init(0);
        clog_set_level(CLOG_LV_ERR + 1);
        CCmdsSent::Instance();
        return new Bench;
    }();
    return *b;
}

// Seconds of one upload of the bench's file through the job; negative when it failed. load_s, when
// given, gets the seconds of its first step (reading and digesting the file).
double upload(Bench &b, double *load_s = nullptr)
{
    const auto t0 = std::chrono::steady_clock::now();
    ServerUpdateFile file;
    if (server_update_load(QString::fromStdString(b.path), &file) != SERVER_UPDATE_LOAD_OK)
        return -1;
    if (load_s)
        *load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (server_update_send(&b.job, QStringLiteral("bench-update"), b.dev, file, QStringLiteral("3.0.0")) != kFileSize)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ServerUpdate(benchmark::State &state)
{
    Bench &b = bench();
    const int delay_ms = int(state.range(0));
    if (!b.dev || !b.ok) {
        state.SkipWithError("station not connected or no file");
        return;
    }
    sim::Faults f = b.inst.faults();
    f.delay_ms = delay_ms;
    b.inst.set_faults(f);
    // The first upload is not measured; its frames are the anchor's.
    b.inst.clear_record();
    int failed = upload(b) < 0;
    std::vector<std::vector<uint8_t>> frames;
    for (const sim::Request &r : b.inst.snapshot().requests)
        frames.push_back(r.raw);
    b.inst.clear_record();
    bench_plain::Client plain(b.inst.port());
    std::vector<double> ups, anchors, ratios, loads, floors, of_floor;
    bench_counts::Counts used, floor_used;
    const bool with_floor = delay_ms <= 1;
    for (auto _ : state) {
        const bench_counts::Counts c0 = bench_counts::Now();
        double load = 0;
        const double up = upload(b, &load);
        loads.push_back(load);
        const bench_counts::Counts d = bench_counts::Now() - c0;
        used.cpu_s += d.cpu_s;
        used.switches += d.switches;
        state.PauseTiming();
        // The anchor writes the same frames over a connection of its own: a chunk after another,
        // each awaited.
        double anchor = 0;
        for (const std::vector<uint8_t> &frame : frames) {
            const double t = plain.RoundTrip(frame);
            failed += t < 0;
            anchor += std::max(t, 0.0);
        }
        b.inst.clear_record();
        if (with_floor && up > 0) {
            const bench_counts::Counts f0 = bench_counts::Now();
            bench_floor::Path path;
            const double per_s = path.Run(b.inst.port(), frames, 1, int(frames.size()), true);
            floor_used = floor_used + (bench_counts::Now() - f0);
            failed += per_s <= 0;
            const double floor_s = per_s > 0 ? double(frames.size()) / per_s : 0.0;
            floors.push_back(floor_s);
            of_floor.push_back(floor_s / up);
            b.inst.clear_record();
        }
        state.ResumeTiming();
        failed += up < 0;
        if (up > 0 && anchor > 0) {
            ups.push_back(up);
            anchors.push_back(anchor);
            ratios.push_back(anchor / up);
        }
    }
    f.delay_ms = 0;
    b.inst.set_faults(f);
    if (failed != 0 || frames.empty() || ups.empty()) {
        state.SkipWithError("uploads failed");
        return;
    }
    const double chunks = double(state.iterations()) * double(frames.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    state.counters["delay_ms"] = delay_ms;
    state.counters["chunks"] = double(frames.size());
    state.counters["upload_MBps"] = double(kFileSize) / bench_counts::Median(ups) / 1e6;
    state.counters["anchor_MBps"] = double(kFileSize) / bench_counts::Median(anchors) / 1e6;
    state.counters["of_bound"] = bench_counts::Median(ratios);
    state.counters["of_bound_min"] = ratios.front();
    state.counters["of_bound_max"] = ratios.back();
    state.counters["cs_per_chunk"] = double(used.switches) / chunks;
    state.counters["cpu_us_per_chunk"] = 1e6 * used.cpu_s / chunks;
    state.counters["load_ms"] = 1e3 * bench_counts::Median(loads);
    if (!floors.empty()) {
        state.counters["floor_MBps"] = double(kFileSize) / bench_counts::Median(floors) / 1e6;
        bench_counts::PutMedianRange(state, "of_floor", of_floor);
        bench_counts::PutCountsPer(state, "floor_", "chunk", floor_used, chunks);
    }
}
BENCHMARK(BM_ServerUpdate)
    ->ArgName("delay_ms")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{0}, {1}, {10}}, {{0}, {1}}); })
    ->Iterations(bench_smoke::Iters(5))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
