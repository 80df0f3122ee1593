// File download throughput from a simulated station on loopback (TCP, the command threads, the
// in-flight registry, the download job writing a local file), beside the bound its window allows:
// window x chunk / RTT, that is the job's 5 chunks of 20480 bytes over the measured round trip of
// one 20480-byte chunk alone, measured in the same run. Arg 0: the download alone. Arg 30: with 30
// other stations polled without pause, so the program-wide window of 6 requests and 3 stations is
// full and the download's send thread is refused and waits its 20 ms between tries.
// Run: ./bench_file_download
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/file/cmd_trans.h"
#include "core/file/job_files.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_files.h"
#include "sim/sim_instrument.h"

namespace {

constexpr int kPollers = 30;
constexpr size_t kFileSize = 4u << 20;
constexpr int kRttSamples = 100;
constexpr uint8_t kCodePoll = 20;  // answered at once with result 0
const char kDir[] = "/bench";
const char kName[] = "data.bin";

struct Station {
    explicit Station(const std::string &n) : name(n), inst(name)
    {
        inst.start();
        dev = socket_connect_dev("127.0.0.1", inst.port(), name.c_str());
    }
    std::string name;
    sim::Instrument inst;
    dev_addr_dev *dev = nullptr;
};

std::atomic<bool> g_polling{false};

// A poll that goes back into its job's queue after every reply for as long as polling is on.
class PollCmd : public CCmdTx {
public:
    explicit PollCmd(Station &st) : CCmdTx(QString::fromStdString(st.name), st.dev, kCodePoll, QStringLiteral("poll")) {}
    bool HasMore() override { return g_polling.load(); }
};

struct Bench {
    Bench() : source("bench-files")
    {
        std::vector<uint8_t> data(kFileSize);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 31 + i / 4093);
        tree.add(kDir, kName, std::move(data));
        tree.install(source.inst);
        for (int i = 0; i < kPollers; ++i)
            pollers.push_back(std::make_unique<Station>("bench-poll-" + std::to_string(i)));
        file = std::make_shared<CTransFileInfo>(source.dev, QString::fromLatin1(kName));
        file->SetStation(QString::fromStdString(source.name));
        file->SetDir(QString::fromLatin1(kDir));
        file->SetSize(uint32_t(kFileSize));
    }
    sim::FileTree tree;  // outlives the station's thread
    Station source;
    std::vector<std::unique_ptr<Station>> pollers;
    CTransFileInfoPtr file;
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

// Seconds for one chunk request of JOB_FILES_CHUNK_MAX bytes alone, averaged.
double measure_chunk_rtt(Bench &b)
{
    CJob job("rtt", nullptr, 1);
    job.Start(false);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRttSamples; ++i) {
        auto c = std::make_shared<CCmdTxTransDownloadContent>(b.file, 0, JOB_FILES_CHUNK_MAX);
        job.AddCmd(c, true);
        c->Wait(-1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRttSamples;
}

void BM_FileDownload(benchmark::State &state)
{
    Bench &b = bench();
    const int polled = int(state.range(0));
    if (!b.source.dev) {
        state.SkipWithError("station not connected");
        return;
    }
    const double rtt = measure_chunk_rtt(b);

    std::vector<std::unique_ptr<CJob>> poll_jobs;
    g_polling = polled > 0;
    for (int i = 0; i < polled; ++i) {
        poll_jobs.push_back(std::make_unique<CJob>("poll", nullptr, 10));
        poll_jobs.back()->AddCmd(std::make_shared<PollCmd>(*b.pollers[size_t(i)]), true);
        poll_jobs.back()->Start(false);
    }

    char folder[] = "/tmp/vexa_bench_dl_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    int failed = 0;
    for (auto _ : state) {
        CJobFilesDownload job(QString::fromUtf8(folder), {b.file}, nullptr);
        job.SetOverwrite(true);
        job.Start(false);
        job.WaitFinished();
        failed += job.GetState() != JOB_STATE_FINISHED;
    }
    g_polling = false;
    for (auto &j : poll_jobs)
        j->WaitFinished();
    poll_jobs.clear();
    std::remove((std::string(folder) + "/" + kName).c_str());
    std::remove(folder);

    if (failed != 0)
        state.SkipWithError("downloads failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    state.counters["chunk_rtt_us"] = rtt * 1e6;
    state.counters["bound_MBps"] = JOB_FILES_DOWNLOAD_LIMIT * double(JOB_FILES_CHUNK_MAX) / rtt / 1e6;
}
BENCHMARK(BM_FileDownload)->Arg(0)->Arg(kPollers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
