// File download throughput from a simulated station on loopback (TCP, the command threads, the
// in-flight registry, the download job writing a local file), beside the bound its window allows:
// the slots the transfer may hold x chunk / RTT, that is the job's 5 chunks of 20480 bytes over the
// round trip of one 20480-byte chunk alone (chunk_rtt_us, the median of samples taken between the
// downloads, or before the polled stations start), measured in the same run. Arg polled 0: the
// download alone. Arg polled 30: with 30 other stations polled without pause, so the program-wide
// window of 6 requests and 3 stations is full and the download's send thread is refused until a
// freed slot wakes it; the window then leaves the transfer 4 slots (two other busy stations hold one
// each). Arg delay_ms: every station answers that long after a request arrives (0: loopback, where a
// chunk is nearly all CPU; 1 and 10: a field network). One download runs first, unmeasured (files,
// caches and the first connection's buffers settle). ratio = MB/s / bound, the median of the
// downloads with its range; goals at 0 ms >= 0.5 alone and >= 0.3 beside 30 polled stations, at 1
// and 10 ms >= 0.9. cs_per_chunk, rw_per_chunk and cpu_us_per_chunk: context switches, read/write
// calls and CPU time (every thread, the simulated stations' too) of the process per chunk.
// first_chunk_ms: when the first chunk's reply was handled; beside polled stations the download
// first waits its turn for one of the window's three station places behind the pollers refused
// before it (about ten round trips), then holds its slots: ratio_after_first is the rate from that
// reply to the end over the bound. Files go
// to a folder of its own under TMPDIR, removed at the end.
// Where the widgets are built, the file transfer dialog's paths too: BM_DialogDownload downloads the
// same file from the dialog's station button (listing, job, queued callbacks, 50 ms ticks, the
// tables following the job) and, alternately, by the job alone; dialog_vs_job = the dialog's time /
// the job's, goal <= 1.1, beside the window bound of the same run. BM_DialogListing lists a directory
// of 1000 or 5000 files through the dialog: gui_us_per_file is the GUI thread's CPU time per listed
// file, goal flat from 1000 to 5000 (the tables follow the job at most once per tick).
// Run: ./bench_file_download
#include <benchmark/benchmark.h>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/file/cmd_trans.h"
#include "core/file/job_files.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_files.h"
#include "sim/sim_instrument.h"
#include "bench_counts.h"
#include "bench_floor.h"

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
const size_t kFileSize = bench_smoke::Pick<size_t>(4u << 20, 256u << 10);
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
std::atomic<int> g_failed_writes{0};

void failed_write(bool failed)
{
    if (failed)
        ++g_failed_writes;
}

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

// The download job, with its end told at once: CJob::WaitFinished looks every 10 ms, so a download
// of 10 ms would read as 20, and a waiter that looked more often would add its own wake-ups to the
// figures per chunk.
class TimedDownload : public CJobFilesDownload {
public:
    TimedDownload(const QString &folder, const CTransFileList &files) : CJobFilesDownload(folder, files, nullptr) {}
    ~TimedDownload() override { sem_free(m_ended); }
    void WaitEnd() { sem_down(m_ended); }
    // When the first chunk's reply was handled: beside polled stations the download waits its turn
    // for one of the window's three stations before its first request leaves.
    std::chrono::steady_clock::time_point FirstChunk() const { return m_first; }

protected:
    void DoProcessAfterCmdFinished(CCmd *cmd, bool ok) override
    {
        if (!m_seen_chunk && dynamic_cast<CCmdTxTransDownloadContent *>(cmd) != nullptr) {
            m_first = std::chrono::steady_clock::now();
            m_seen_chunk = true;
        }
        CJobFilesDownload::DoProcessAfterCmdFinished(cmd, ok);
    }
    void DoProcessStateChanged(JobState state) override
    {
        CJobFilesDownload::DoProcessStateChanged(state);
        if (state == JOB_STATE_FINISHED || state == JOB_STATE_FAILED || state == JOB_STATE_ABORTED)
            sem_up(m_ended);
    }

private:
    CSem *m_ended = sem_new(0);
    bool m_seen_chunk = false;  // the job's lock
    std::chrono::steady_clock::time_point m_first{};
};

// One download of the file into folder; true when it finished. first_chunk, when given, is set to
// when the first chunk's reply was handled.
bool download(Bench &b, const char *folder, std::chrono::steady_clock::time_point *first_chunk = nullptr)
{
    TimedDownload job(QString::fromUtf8(folder), {b.file});
    job.SetOverwrite(true);
    job.Start(false);
    job.WaitEnd();
    job.WaitFinished();
    if (first_chunk)
        *first_chunk = job.FirstChunk();
    return job.GetState() == JOB_STATE_FINISHED;
}

void set_delay(Station &st, int ms)
{
    sim::Faults f = st.inst.faults();
    f.delay_ms = ms;
    st.inst.set_faults(f);
}

void BM_FileDownload(benchmark::State &state)
{
    Bench &b = bench();
    const int polled = int(state.range(0));
    const int delay_ms = int(state.range(1));
    if (!b.source.dev) {
        state.SkipWithError("station not connected");
        return;
    }
    const std::string dir = bench_counts::TempFolder("vexa_bench_dl");
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const char *folder = dir.c_str();
    set_delay(b.source, delay_ms);
    for (int i = 0; i < polled; ++i)
        set_delay(*b.pollers[size_t(i)], delay_ms);
    std::vector<double> rtts;
    for (int i = 0; i < (polled == 0 || delay_ms > 0 ? 1 : 3); ++i)
        sample_chunk_rtt(b, &rtts);

    std::vector<std::unique_ptr<CJob>> poll_jobs;
    g_polling = polled > 0;
    for (int i = 0; i < polled; ++i) {
        poll_jobs.push_back(std::make_unique<CJob>("poll", nullptr, 10));
        poll_jobs.back()->AddCmd(std::make_shared<PollCmd>(*b.pollers[size_t(i)]), true);
        poll_jobs.back()->Start(false);
    }

    // The first download is not measured; its chunk requests are the floor's.
    b.source.inst.clear_record();
    int failed = !download(b, folder);
    std::vector<std::vector<uint8_t>> requests;
    for (const sim::Request &r : b.source.inst.snapshot().requests) {
        if (r.frame.code == sim::kCodeFileContent)
            requests.push_back(r.raw);
    }
    const std::string floor_file = std::string(folder) + "/floor.bin";
    std::vector<double> rates, floor_rates;
    std::vector<double> first_ms, rates_after_first;
    bench_counts::Counts floor_used;
    bench_counts::Counts used;
    const std::string local = std::string(folder) + "/" + kName;
    for (auto _ : state) {
        // Each download makes a new file, as a first download does: replacing the last one would
        // add the file system's eviction of its 4 MiB (and on ext4 the start of the new file's
        // write-back, which a rename over a file triggers) to the download's last step.
        std::remove(local.c_str());
        // The stations keep what they receive; emptied, their records cost the same every time.
        b.source.inst.clear_record();
        for (int i = 0; i < polled; ++i)
            b.pollers[size_t(i)]->inst.clear_record();
        const bench_counts::Counts c0 = bench_counts::Now();
        const auto t0 = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point first;
        failed += !download(b, folder, &first);
        const auto t1 = std::chrono::steady_clock::now();
        rates.push_back(double(kFileSize) / std::chrono::duration<double>(t1 - t0).count());
        first_ms.push_back(1e3 * std::chrono::duration<double>(first - t0).count());
        rates_after_first.push_back(double(kFileSize - JOB_FILES_CHUNK_MAX) / std::chrono::duration<double>(t1 - first).count());
        const bench_counts::Counts d = bench_counts::Now() - c0;
        used.switches += d.switches;
        used.rw_calls += d.rw_calls;
        used.cpu_s += d.cpu_s;
        // The bound is the round trip of a chunk alone: beside polled stations it is taken before
        // they start only, never under their load (at a station delay their load does not weigh
        // on it, but it is the same sample for both).
        state.PauseTiming();
        if (polled == 0) {
            sample_chunk_rtt(b, &rtts);
            // The design's floor fetches the same chunks, as many in flight, each written to a
            // file by the thread that takes the reply.
            const int fd = ::open(floor_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bench_counts::Counts f0 = bench_counts::Now();
            bench_floor::Path path;
            const double per_s = path.Run(
                b.source.inst.port(), requests, JOB_FILES_DOWNLOAD_LIMIT, int(requests.size()), false,
                [fd](size_t n, const std::vector<uint8_t> &reply) {
                    failed_write(pwrite(fd, reply.data(), reply.size(), off_t(n * JOB_FILES_CHUNK_MAX)) < 0);
                });
            const bench_counts::Counts fd_used = bench_counts::Now() - f0;
            floor_used.switches += fd_used.switches;
            floor_used.rw_calls += fd_used.rw_calls;
            floor_used.cpu_s += fd_used.cpu_s;
            ::close(fd);
            std::remove(floor_file.c_str());
            b.source.inst.clear_record();
            floor_rates.push_back(per_s * JOB_FILES_CHUNK_MAX);
        }
        state.ResumeTiming();
    }
    // Each download beside the floor's run that followed it.
    std::vector<double> ratio_floor;
    for (size_t i = 0; i < floor_rates.size() && i < rates.size(); ++i)
        ratio_floor.push_back(floor_rates[i] > 0 ? rates[i] / floor_rates[i] : 0.0);
    g_polling = false;
    for (auto &j : poll_jobs)
        j->WaitFinished();
    poll_jobs.clear();
    set_delay(b.source, 0);
    for (int i = 0; i < polled; ++i)
        set_delay(*b.pollers[size_t(i)], 0);
    std::remove(local.c_str());
    std::remove(folder);

    if (failed != 0)
        state.SkipWithError("downloads failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    const double rtt = bench_counts::Median(rtts);
    // Beside pollers, the two other stations the window lets be busy hold one slot each.
    const int window_slots =
        polled == 0 ? int(JOB_FILES_DOWNLOAD_LIMIT)
                    : std::min(int(JOB_FILES_DOWNLOAD_LIMIT), int(MAX_SENT_NUM_FLOW_CTRL) - (int(MAX_SENT_ADDR_FLOW_CTRL) - 1));
    const double bound = window_slots * double(JOB_FILES_CHUNK_MAX) / rtt;
    const double rate = bench_counts::Median(rates);
    const double chunks = double(state.iterations()) * double(kFileSize) / JOB_FILES_CHUNK_MAX;
    state.counters["delay_ms"] = delay_ms;
    state.counters["window_slots"] = window_slots;
    state.counters["chunk_rtt_us"] = rtt * 1e6;
    state.counters["MBps"] = rate / 1e6;
    state.counters["bound_MBps"] = bound / 1e6;
    state.counters["ratio"] = rate / bound;
    state.counters["ratio_min"] = rates.front() / bound;
    state.counters["ratio_max"] = rates.back() / bound;
    // Beside polled stations, the wait for a station's place in the window (the pollers refused
    // before it go first) and the rate once the transfer holds its slots.
    state.counters["first_chunk_ms"] = bench_counts::Median(first_ms);
    state.counters["ratio_after_first"] = bench_counts::Median(rates_after_first) / bound;
    state.counters["cs_per_chunk"] = double(used.switches) / chunks;
    state.counters["rw_per_chunk"] = double(used.rw_calls) / chunks;
    state.counters["cpu_us_per_chunk"] = 1e6 * used.cpu_s / chunks;
    if (!floor_rates.empty()) {
        // The same chunks through the floor's threads: the CPU and the calls the path costs over it.
        const double floor_chunks = double(floor_rates.size()) * double(requests.size());
        state.counters["floor_MBps"] = bench_counts::Median(floor_rates) / 1e6;
        bench_counts::PutMedianRange(state, "ratio_floor", ratio_floor);
        bench_counts::PutCountsPer(state, "floor_", "chunk", floor_used, floor_chunks);
    }
    if (g_failed_writes.load() != 0)
        state.SkipWithError("the floor's writes failed");
}
BENCHMARK(BM_FileDownload)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Product(b, {{0, kPollers}, {0, 1, 10}}, {{0, kPollers}, {0, 1}}); })
    ->ArgNames({"polled", "delay_ms"})
    ->Iterations(bench_smoke::Iters(7))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);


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
    const std::string dir = bench_counts::TempFolder("vexa_bench_dlg");
    const char *folder = dir.c_str();
    if (!b.source.dev || dir.empty()) {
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
BENCHMARK(BM_DialogDownload)->UseRealTime()->MinTime(bench_smoke::MinTime(3.0))->Unit(benchmark::kMillisecond);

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
    // The local side shows a folder of its own, empty.
    const std::string local = bench_counts::TempFolder("vexa_bench_list");
    if (local.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    int failed = 0;
    double gui_s = 0;
    {
        Dialog d(b.lister, local.c_str());
        auto *dirs = d.dlg->findChild<QComboBox *>(QStringLiteral("cmbGeoMethod"));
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
    }
    std::remove(local.c_str());
    if (failed != 0)
        state.SkipWithError("listings incomplete");
    state.counters["gui_us_per_file"] = 1e6 * gui_s / (double(state.iterations()) * dir->files);
}
BENCHMARK(BM_DialogListing)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{1000}, {5000}}, {{1000}}); })
    ->UseRealTime()
    ->MinTime(bench_smoke::MinTime(2.0))
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char **argv)
{
#ifdef VEXA_BENCH_DIALOG
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench_counts::QtRuntimeDir runtime;
    QApplication app(argc, argv);
#endif
    return bench_smoke::RunBenchmarks(argc, argv);
}
