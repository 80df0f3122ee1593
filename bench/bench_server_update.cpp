// Server-program upload throughput to a simulated station on loopback (the file read and digested
// once, then chunks of 20480 bytes sent one at a time, each awaited), beside the bound one chunk in
// flight allows: chunk / RTT, with the round trip of one 20480-byte chunk alone measured in the same
// run, before each upload. The goal is at least 0.8 of the bound; the counter "of_bound" reports the
// figure.
// Run: ./bench_server_update
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

namespace {

constexpr size_t kFileSize = 5u << 20;
constexpr int kRttSamples = 100;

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

// Seconds for one chunk of SERVER_UPDATE_CHUNK_MAX bytes sent and answered alone, averaged.
double measure_chunk_rtt(Bench &b)
{
    uint8_t digest[MD5_DIGEST_SIZE] = {};
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRttSamples; ++i) {
        auto c = std::make_shared<CCmdTxTransSendContent>(QStringLiteral("bench-update"), b.dev, 0, SERVER_UPDATE_CHUNK_MAX,
                                                          std::vector<uint8_t>(SERVER_UPDATE_CHUNK_MAX, 7));
        c->SetFileInfo(QStringLiteral("rtt"), QStringLiteral("3.0.0"));
        c->SetMd5(digest);
        job_run_cmd(&b.job, c);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRttSamples;
}

void BM_ServerUpdate(benchmark::State &state)
{
    Bench &b = bench();
    if (!b.dev || !b.ok) {
        state.SkipWithError("station not connected or no file");
        return;
    }
    // The round trip is measured before every upload, so that both see the same load of a shared
    // machine.
    double rtt_sum = 0;
    double upload_sum = 0;
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rtt_sum += measure_chunk_rtt(b);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        ServerUpdateFile file;
        if (server_update_load(QString::fromStdString(b.path), &file) != SERVER_UPDATE_LOAD_OK) {
            ++failed;
            continue;
        }
        failed += server_update_send(&b.job, QStringLiteral("bench-update"), b.dev, file, QStringLiteral("3.0.0")) !=
                  kFileSize;
        upload_sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    if (failed != 0 || state.iterations() == 0) {
        state.SkipWithError("uploads failed");
        return;
    }
    const double n = double(state.iterations());
    const double rtt = rtt_sum / n;
    const double bound = double(SERVER_UPDATE_CHUNK_MAX) / rtt;  // bytes per second
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    state.counters["chunk_rtt_us"] = rtt * 1e6;
    state.counters["bound_MBps"] = bound / 1e6;
    state.counters["upload_MBps"] = double(kFileSize) / (upload_sum / n) / 1e6;
    // The goal is 0.8 or more.
    state.counters["of_bound"] = double(kFileSize) / (upload_sum / n) / bound;
}
BENCHMARK(BM_ServerUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
