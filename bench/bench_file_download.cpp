// File download throughput from a simulated station on loopback (TCP, the command threads, the
// in-flight registry, the download job writing a local file), beside the bound its window allows:
// window x chunk / RTT, that is the job's 5 chunks of 20480 bytes over the round trip of one
// 20480-byte chunk alone (chunk_rtt_us, the median of samples taken between the downloads, or before
// the polled stations start), measured in the same run. Arg 0: the download alone. Arg 30: with 30 other stations polled without pause,
// so the program-wide window of 6 requests and 3 stations is full and the download's send thread
// is refused until a freed slot wakes it. One download runs first, unmeasured (files, caches and
// the first connection's buffers settle). ratio = MB/s / bound, goals >= 0.5 alone and >= 0.3
// beside 30 polled stations; cs_per_chunk, rw_per_chunk and cpu_us_per_chunk: context switches,
// read/write calls and CPU time (every thread, the simulated stations' too) of the process per chunk.
// Where the widgets are built, the file transfer dialog's paths too: BM_DialogDownload downloads the
// same file from the dialog's station button (listing, job, queued callbacks, 50 ms ticks, the
// tables following the job) and, alternately, by the job alone; dialog_vs_job = the dialog's time /
// the job's, goal <= 1.1, beside the window bound of the same run. BM_DialogListing lists a directory
// of 1000 or 5000 files through the dialog: gui_us_per_file is the GUI thread's CPU time per listed
// file, goal flat from 1000 to 5000 (the tables follow the job at most once per tick).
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
#include "bench_counts.h"

#ifdef VEXA_BENCH_DIALOG
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

#include "core/station/dev_mgr.h"
#include "tools/dlg_download_file.h"
#endif

namespace {

constexpr int kPollers = 30;
constexpr size_t kFileSize = 4u << 20;
constexpr int kRttSamples = 10;  // per download, between the downloads
constexpr uint8_t kCodePoll = 20;  // answered at once with result 0
const char kDir[] = "/bench";
const char kName[] = "data.bin";
// What the stand-alone dialog lists first, and two directories of its list for the listing bench
// (on a station of their own).
const char kDialogDir[] = "MT/DATA";
struct ListDir {
    int files;
    int entry;  // of the stand-alone dialog's directory combo
    const char *dir;
};
const ListDir kListDirs[] = {{1000, 1, "MT/CLB"}, {5000, 2, "AMT/DATA"}};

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
    Bench() : source("bench-files"), lister("bench-list")
    {
        std::vector<uint8_t> data(kFileSize);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 31 + i / 4093);
        tree.add(kDialogDir, kName, data);
        tree.add(kDir, kName, std::move(data));
        tree.install(source.inst);
        // A station of its own: the simulated station looks a path up among all its files.
        for (const ListDir &d : kListDirs) {
            for (int i = 0; i < d.files; ++i)
                list_tree.add(d.dir, "f" + std::to_string(100000 + i) + ".dat", std::vector<uint8_t>(size_t(i % 7)),
                              1765000000 + i);
        }
        list_tree.install(lister.inst);
        for (int i = 0; i < kPollers; ++i)
            pollers.push_back(std::make_unique<Station>("bench-poll-" + std::to_string(i)));
        file = std::make_shared<CTransFileInfo>(source.dev, QString::fromLatin1(kName));
        file->SetStation(QString::fromStdString(source.name));
        file->SetDir(QString::fromLatin1(kDir));
        file->SetSize(uint32_t(kFileSize));
    }
    sim::FileTree tree;  // outlives the station's thread
    sim::FileTree list_tree;
    Station source;
    Station lister;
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

// Adds samples of one chunk request of JOB_FILES_CHUNK_MAX bytes alone, in seconds.
void sample_chunk_rtt(Bench &b, std::vector<double> *samples)
{
    CJob job("rtt", nullptr, 1);
    job.Start(false);
    for (int i = 0; i < kRttSamples; ++i) {
        auto c = std::make_shared<CCmdTxTransDownloadContent>(b.file, 0, JOB_FILES_CHUNK_MAX);
        const auto t0 = std::chrono::steady_clock::now();
        job.AddCmd(c, true);
        c->Wait(-1);
        samples->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

// One download of the file into folder; true when it finished.
bool download(Bench &b, const char *folder)
{
    CJobFilesDownload job(QString::fromUtf8(folder), {b.file}, nullptr);
    job.SetOverwrite(true);
    job.Start(false);
    job.WaitFinished();
    return job.GetState() == JOB_STATE_FINISHED;
}

void BM_FileDownload(benchmark::State &state)
{
    Bench &b = bench();
    const int polled = int(state.range(0));
    if (!b.source.dev) {
        state.SkipWithError("station not connected");
        return;
    }
    char folder[] = "/tmp/vexa_bench_dl_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<double> rtts;
    for (int i = 0; i < (polled == 0 ? 1 : 3); ++i)
        sample_chunk_rtt(b, &rtts);

    std::vector<std::unique_ptr<CJob>> poll_jobs;
    g_polling = polled > 0;
    for (int i = 0; i < polled; ++i) {
        poll_jobs.push_back(std::make_unique<CJob>("poll", nullptr, 10));
        poll_jobs.back()->AddCmd(std::make_shared<PollCmd>(*b.pollers[size_t(i)]), true);
        poll_jobs.back()->Start(false);
    }

    int failed = !download(b, folder);
    double secs = 0;
    bench_counts::Counts used;
    const std::string local = std::string(folder) + "/" + kName;
    for (auto _ : state) {
        // Each download makes a new file, as a first download does: replacing the last one would
        // add the file system's eviction of its 4 MiB (and on ext4 the start of the new file's
        // write-back, which a rename over a file triggers) to the download's last step.
        std::remove(local.c_str());
        const bench_counts::Counts c0 = bench_counts::Now();
        const auto t0 = std::chrono::steady_clock::now();
        failed += !download(b, folder);
        secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const bench_counts::Counts d = bench_counts::Now() - c0;
        used.switches += d.switches;
        used.rw_calls += d.rw_calls;
        used.cpu_s += d.cpu_s;
        // The bound is the round trip of a chunk alone: beside polled stations it is taken before
        // they start only, never under their load.
        if (polled == 0) {
            state.PauseTiming();
            sample_chunk_rtt(b, &rtts);
            state.ResumeTiming();
        }
    }
    g_polling = false;
    for (auto &j : poll_jobs)
        j->WaitFinished();
    poll_jobs.clear();
    std::remove(local.c_str());
    std::remove(folder);

    if (failed != 0)
        state.SkipWithError("downloads failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    const double rtt = bench_counts::Median(rtts);
    const double bound = JOB_FILES_DOWNLOAD_LIMIT * double(JOB_FILES_CHUNK_MAX) / rtt;
    const double rate = double(state.iterations()) * double(kFileSize) / secs;
    const double chunks = double(state.iterations()) * double(kFileSize) / JOB_FILES_CHUNK_MAX;
    state.counters["chunk_rtt_us"] = rtt * 1e6;
    state.counters["MBps"] = rate / 1e6;
    state.counters["bound_MBps"] = bound / 1e6;
    state.counters["ratio"] = rate / bound;
    state.counters["cs_per_chunk"] = double(used.switches) / chunks;
    state.counters["rw_per_chunk"] = double(used.rw_calls) / chunks;
    state.counters["cpu_us_per_chunk"] = 1e6 * used.cpu_s / chunks;
}
BENCHMARK(BM_FileDownload)->Arg(0)->Arg(kPollers)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);


#ifdef VEXA_BENCH_DIALOG
double thread_cpu_s()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The stand-alone dialog over the bench's station, shown (it lists "MT/DATA"), with folder as its
// local folder.
struct Dialog {
    Dialog(const Station &st, const char *folder)
    {
        dev = std::make_shared<CDev>(nullptr, st.name);
        CDevMgr::Instance()->SetDevList({dev});
        dlg = std::make_unique<DlgDownloadFile>(-1);
        dlg->show();
        WaitIdle();
        auto *tree = dlg->findChild<QTreeView *>(QStringLiteral("treeLocalDir"));
        auto *model = static_cast<QFileSystemModel *>(tree->model());
        tree->setCurrentIndex(model->index(QString::fromUtf8(folder)));
    }
    ~Dialog()
    {
        dlg.reset();
        CDevMgr::Instance()->SetDevList({});
    }
    void WaitIdle()
    {
        while (dlg->IsJobRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    int Rows() { return dlg->findChild<QTableView *>(QStringLiteral("tableDevDir"))->model()->rowCount(); }

    CDevPtr dev;
    std::unique_ptr<DlgDownloadFile> dlg;
};

void BM_DialogDownload(benchmark::State &state)
{
    Bench &b = bench();
    char folder[] = "/tmp/vexa_bench_dlg_XXXXXX";
    if (!b.source.dev || !mkdtemp(folder)) {
        state.SkipWithError("no station or no temporary folder");
        return;
    }
    const std::string local = std::string(folder) + "/" + kName;
    int failed = 0;
    std::vector<double> rtts;
    sample_chunk_rtt(b, &rtts);
    {
        Dialog d(b.source, folder);
        auto *button = d.dlg->findChild<QPushButton *>(QStringLiteral("btnStationDownload"));
        failed += d.Rows() != 1;
        // One of each first, unmeasured.
        failed += !download(b, folder);
        std::remove(local.c_str());
        button->click();
        d.WaitIdle();
        double job_s = 0, dlg_s = 0;
        for (auto _ : state) {
            std::remove(local.c_str());
            auto t0 = std::chrono::steady_clock::now();
            failed += !download(b, folder);
            job_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::remove(local.c_str());
            t0 = std::chrono::steady_clock::now();
            button->click();
            d.WaitIdle();
            dlg_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            failed += access(local.c_str(), F_OK) != 0;
            state.PauseTiming();
            sample_chunk_rtt(b, &rtts);
            state.ResumeTiming();
        }
        const double rtt = bench_counts::Median(rtts);
        const double bound = JOB_FILES_DOWNLOAD_LIMIT * double(JOB_FILES_CHUNK_MAX) / rtt;
        const double n = double(state.iterations());
        state.counters["chunk_rtt_us"] = rtt * 1e6;
        state.counters["bound_MBps"] = bound / 1e6;
        state.counters["job_MBps"] = n * double(kFileSize) / job_s / 1e6;
        state.counters["dialog_MBps"] = n * double(kFileSize) / dlg_s / 1e6;
        state.counters["dialog_vs_job"] = dlg_s / job_s;
    }
    std::remove(local.c_str());
    std::remove(folder);
    if (failed != 0)
        state.SkipWithError("downloads failed");
}
BENCHMARK(BM_DialogDownload)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

void BM_DialogListing(benchmark::State &state)
{
    Bench &b = bench();
    const ListDir *dir = nullptr;
    for (const ListDir &d : kListDirs) {
        if (d.files == state.range(0))
            dir = &d;
    }
    if (!b.lister.dev || dir == nullptr) {
        state.SkipWithError("no station or no such directory");
        return;
    }
    Dialog d(b.lister, "/tmp");
    auto *dirs = d.dlg->findChild<QComboBox *>(QStringLiteral("cmbGeoMethod"));
    int failed = 0;
    double gui_s = 0;
    for (auto _ : state) {
        // Away and back: each choice lists.
        dirs->setCurrentIndex(0);
        d.WaitIdle();
        const double c0 = thread_cpu_s();
        dirs->setCurrentIndex(dir->entry);
        d.WaitIdle();
        gui_s += thread_cpu_s() - c0;
        failed += d.Rows() != dir->files;
    }
    if (failed != 0)
        state.SkipWithError("listings incomplete");
    state.counters["gui_us_per_file"] = 1e6 * gui_s / (double(state.iterations()) * dir->files);
}
BENCHMARK(BM_DialogListing)->Arg(1000)->Arg(5000)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char **argv)
{
#ifdef VEXA_BENCH_DIALOG
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
