// GUI-thread cost of the live raw monitor over a long run: six channels streaming at the rate the
// monitor takes them (32 samples a channel every 100 ms tick), each tick's six refreshes with their
// replots and the paint they cause, in a 1100 x 900 monitor offscreen. The spool gets each tick's
// samples through the get-raw reply path before the tick (not timed). The ticks run back to back, so
// an hour of streaming takes a few minutes.
//
//   monitor:  WdtMonitorTs::onTimer on a station whose spool grows by one tick's samples a tick.
//   bare:     the anchor: six bare QCustomPlot graphs given the same points, trimmed to the same
//             three windows and replotted over the same key window, in the same run.
//
// tick_ms is the mean GUI-thread processor time of a tick (wall_ms the elapsed time, which a loaded
// machine stretches); tick_pct its share of the 100 ms tick (bound 5 %);
// last_vs_first the last minute's median tick over the first's (bound 1.2: a mean takes in the
// ticks a loaded machine slows, and swung the anchor's own figure by more than the bound); points
// and rss_kb the curve points held and the resident size (now, not the peak) after the first minute
// and at the end (flat memory).
// Each interval of the run prints a line as it ends (standard error): its median tick, that over the
// first interval's, the curve points held and the resident size, so a drift or a leak shows where it
// begins, and a run cut short still tells what it saw.
// Run: ./bench_monitor --benchmark_filter=/60   (the argument is the minutes streamed; /1 is a quick
// look, /60 the hour the bounds are for)
//      ./bench_monitor --minutes=600 --interval=30 --benchmark_filter=monitor
//          (a run of the streamed minutes asked for, instead of 1 and 60, told every 30 of them;
//          the interval is a twentieth of the run unless given)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <qcustomplot.h>

#include "bench_gui.h"
#include "bench_smoke.h"
#include "core/acq/cmd_tx_acq.h"
#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/global_jobs.h"
#include "core/raw_feed.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/fake_addr.h"
#include "sim/sim_wire.h"
#include "views/plot_monitor.h"
#include "views/wdt_monitor_ch.h"
#include "views/wdt_monitor_ts.h"

namespace {

constexpr uint8_t kFakeSlot = 7;
constexpr int kCh = MONITOR_CH_NUM;
constexpr int kPerTick = MONITOR_SAMPLES_PER_TICK;
constexpr int kTicksPerMinute = 60000 / MONITOR_TICK_MS;
constexpr double kBoundPct = 5.0;
constexpr double kBoundDrift = 1.2;
constexpr int kWidth = 1100;
constexpr int kHeight = 900;
constexpr uint32_t kStart = 100000;

// Streamed minutes per interval line; 0 for a twentieth of the run.
long g_interval_min = 0;

// The resident size now: the peak would keep what start-up and an earlier run once held.
long RssKb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A slow wave with a little noise, per channel.
int32_t Count(uint32_t k, int ch)
{
    return int32_t((ch + 1) * 300000 * std::sin(double(k) * (ch + 1) * 0.01)) + int32_t(k * 7919u % 20000u) - 10000;
}

std::vector<int32_t> TickCounts(uint32_t from)
{
    std::vector<int32_t> out;
    for (uint32_t k = from; k < from + uint32_t(kPerTick); ++k)
        for (int ch = 0; ch < kCh; ++ch)
            out.push_back(Count(k, ch));
    return out;
}

void InitLibrary()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    cutils_init(0);
    clog_set_level(CLOG_LV_ERR + 1);
    fake::register_type(kFakeSlot, "FAKEADDR", DEV_ADDR_PRIO_ETHERNET);
    // The monitor draws only while its stream's get-raw request is in the "geo acq" job (sent on
    // the fake transport, never answered): without the job it stops at its first tick.
    CCmdsSent::Instance();
    CreateGlobalJobs();
}

constexpr long kEdgeEveryTicks = 500;
constexpr auto kEdgeWait = std::chrono::seconds(5);

// The station at its live edge, on the fake transport: answers the stream's get-raw request in
// flight "nothing new" at the spool's next index, as a station that holds no more does, and returns
// once the stream has sent its next request (false when no request was there or none came). An
// unanswered request reaches its time-out (a minute) and ends the stream, and the monitor with it;
// answered every kEdgeEveryTicks ticks, outside the timed part, the stream lives for the whole run.
bool AnswerLiveEdge(fake::Addr &addr, dev_addr_item *item, CGeoAcq &acq)
{
    auto last_request = [&addr](sim::Frame *out) {
        const std::vector<uint8_t> bytes = addr.sent();
        std::vector<sim::RxFrame> frames;
        sim::FrameParser parser;
        parser.feed(bytes.data(), bytes.size(), &frames);
        bool found = false;
        for (const sim::RxFrame &f : frames) {
            if (f.frame.code == CMD_CODE_ACQ_GET_RAW && !f.frame.response) {
                *out = f.frame;
                found = true;
            }
        }
        return found;
    };
    sim::Frame req;
    if (!last_request(&req))
        return false;
    addr.clear();
    const uint32_t next = acq.GetRawNext();
    sim::Frame reply;
    reply.pkt_type = req.pkt_type;
    reply.index = req.index;
    reply.code = req.code;
    reply.response = true;
    reply.params = {sim::Tlv::u32(ACQ_RAW_TAG_INDEX, next), sim::Tlv::u32(ACQ_RAW_TAG_START, next),
                    sim::Tlv::u32(ACQ_RAW_TAG_COUNT, 0), sim::Tlv::u8(ACQ_RAW_TAG_WIDTH, 3),
                    sim::Tlv::u8(ACQ_RAW_TAG_CH_NUM, uint8_t(acq.GetBoard()->GetChCnt())), sim::Tlv::u32(ACQ_RAW_TAG_TOTAL, next)};
    std::vector<uint8_t> bytes = sim::frame_encode(reply);
    cmd_receive(item, bytes.data(), uint32_t(bytes.size()));
    const auto until = std::chrono::steady_clock::now() + kEdgeWait;
    while (!last_request(&req)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a run reports: per-tick times of the first and last minute and of all, memory after the first
// minute and at the end.
struct Run {
    double sum_ns = 0, wall_ns = 0;
    std::vector<double> first_ns, last_ns;  // each tick of the first and of the last minute
    long ticks = 0;
    long points_first = 0, points_end = 0;
    long rss_first = 0, rss_end = 0;
    QElapsedTimer wall;
    double cpu_at = 0;
    const char *label = "";
    long interval_ticks = 0;
    std::vector<double> interval_ns;  // each tick of the interval under way
    double first_interval_ns = 0;
    QElapsedTimer since_start;

    Run(const char *what, long total) : label(what)
    {
        const long minutes = total / kTicksPerMinute;
        const long per = g_interval_min > 0 ? g_interval_min : std::max(1L, minutes / 20);
        interval_ticks = per * kTicksPerMinute;
        since_start.start();
    }

    void Begin()
    {
        wall.start();
        cpu_at = ThreadCpuSeconds();
    }
    void Tick(long i, long total)
    {
        const double ns = (ThreadCpuSeconds() - cpu_at) * 1e9;
        wall_ns += double(wall.nsecsElapsed());
        sum_ns += ns;
        if (i < kTicksPerMinute)
            first_ns.push_back(ns);
        if (i >= total - kTicksPerMinute)
            last_ns.push_back(ns);
        interval_ns.push_back(ns);
        ++ticks;
    }
    // After the tick's Tick: at an interval's end (and the run's), its line, given the points held now.
    void EndOfInterval(long i, long total, long points)
    {
        if (!IntervalEnds(i) && i != total - 1)
            return;
        const double median = MedianOf(interval_ns);
        if (first_interval_ns == 0)
            first_interval_ns = median;
        std::fprintf(stderr, "%s: streamed_min %ld  median_tick_ms %.3f  vs_first %.3f  points %ld  rss_kb %ld  wall_s %.0f\n",
                     label, (i + 1) / kTicksPerMinute, median / 1e6, first_interval_ns > 0 ? median / first_interval_ns : 0.0,
                     points, RssKb(), double(since_start.elapsed()) / 1000.0);
        std::fflush(stderr);
        interval_ns.clear();
    }
    bool IntervalEnds(long i) const { return (i + 1) % interval_ticks == 0; }
    void Report(benchmark::State &state) const
    {
        // A run whose plots hold nothing streamed nothing: its times are of no work.
        if (points_end == 0) {
            state.SkipWithError("no point reached the plots");
            return;
        }
        const double tick_ms = sum_ns / double(ticks) / 1e6;
        state.counters["tick_ms"] = tick_ms;
        state.counters["wall_ms"] = wall_ns / double(ticks) / 1e6;
        state.counters["tick_pct"] = tick_ms / MONITOR_TICK_MS * 100.0;
        state.counters["bound_pct"] = kBoundPct;
        const double first = MedianOf(first_ns), last = MedianOf(last_ns);
        state.counters["first_min_ms"] = first / 1e6;
        state.counters["last_min_ms"] = last / 1e6;
        state.counters["last_vs_first"] = first > 0 ? last / first : 0.0;
        state.counters["bound_drift"] = kBoundDrift;
        state.counters["points_1min"] = double(points_first);
        state.counters["points_end"] = double(points_end);
        state.counters["rss_kb_1min"] = double(rss_first);
        state.counters["rss_kb_end"] = double(rss_end);
    }
};

void BM_Monitor(benchmark::State &state)
{
    InitLibrary();
    const long total = long(state.range(0)) * kTicksPerMinute;
    for (auto _ : state) {
        QTemporaryDir work;
        const QString home = QDir::currentPath();
        QDir::setCurrent(work.path());
        fake::Addr addr(kFakeSlot);
        const std::string name = "bench-mon";
        dev_addr_item *item = addr.attach(dev_addr_mgr_add_own(name.c_str(), DEV_CLASS_INSTRUMENT));
        addr.set_connected(true);
        auto dev = std::make_shared<CDev>(nullptr, name);
        dev->BuildBoardsAndAcqs(1u << BOARD_TYPE_AD1282, 1u << GEO_SIP);
        dev->SetGeoType(GEO_SIP);
        const CGeoAcqPtr acq = dev->GetGeoAcqCurrent();
        {
            WdtMonitorTs mon;
            // The ticks are the benchmark's own.
            mon.findChild<QTimer *>()->stop();
            for (const char *box : {"chkCH3", "chkCH6"})
                mon.findChild<QAbstractButton *>(QLatin1String(box))->click();
            mon.SetDevs({dev});
            mon.resize(kWidth, kHeight);
            mon.show();
            QCoreApplication::processEvents();
            mon.findChild<QAbstractButton *>(QStringLiteral("btnStart"))->click();
            core_test::raw_restart(*acq, kStart);

            Run run("monitor", total);
            uint32_t next = kStart;
            for (long i = 0; i < total; ++i) {
                if (i % kEdgeEveryTicks == kEdgeEveryTicks - 1 && !AnswerLiveEdge(addr, item, *acq)) {
                    state.SkipWithError("the stream's get-raw request did not go on");
                    break;
                }
                core_test::raw_append(*acq, TickCounts(next));
                next += kPerTick;
                run.Begin();
                mon.onTimer();
                QCoreApplication::processEvents();
                run.Tick(i, total);
                // A stopped monitor's ticks cost nothing: they are no figure of a running one.
                if (!mon.IsRunning()) {
                    state.SkipWithError("the monitor stopped: its stream ended");
                    break;
                }
                const bool edge = i == kTicksPerMinute - 1 || i == total - 1;
                if (edge || run.IntervalEnds(i)) {
                    long points = 0;
                    for (const WdtMonitorCh *panel : mon.findChildren<WdtMonitorCh *>())
                        points += panel->GetPlot()->graph(0)->data()->size();
                    if (edge) {
                        (i == total - 1 ? run.points_end : run.points_first) = points;
                        (i == total - 1 ? run.rss_end : run.rss_first) = RssKb();
                    }
                    run.EndOfInterval(i, total, points);
                }
            }
            acq->StopMonitorRaw();
            if (!state.error_occurred())
                run.Report(state);
        }
        QDir::setCurrent(home);
    }
}

void BM_BareAnchor(benchmark::State &state)
{
    const long total = long(state.range(0)) * kTicksPerMinute;
    const int len = MONITOR_SHOW_LEN_DEFAULT;
    for (auto _ : state) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        std::vector<QCustomPlot *> plots;
        for (int ch = 0; ch < kCh; ++ch) {
            auto *plot = new QCustomPlot(&window);
            plot->addGraph()->setPen(QPen(Qt::blue));
            layout->addWidget(plot);
            plots.push_back(plot);
        }
        window.resize(kWidth, kHeight);
        window.show();
        QCoreApplication::processEvents();

        Run run("bare_qcustomplot", total);
        uint32_t next = kStart;
        QVector<QCPGraphData> points(kPerTick);
        for (long i = 0; i < total; ++i) {
            const std::vector<int32_t> counts = TickCounts(next);
            run.Begin();
            const double end = double(next + kPerTick);
            const double start = std::max(double(kStart), end - len);
            for (int ch = 0; ch < kCh; ++ch) {
                for (int k = 0; k < kPerTick; ++k)
                    points[k] = QCPGraphData(double(next + uint32_t(k)), counts[size_t(k * kCh + ch)] * 2.98e-4);
                QCPGraph *g = plots[size_t(ch)]->graph(0);
                g->data()->add(points, true);
                g->rescaleValueAxis(false);
                g->data()->removeBefore(start - 2.0 * len);
                plots[size_t(ch)]->xAxis->setRange(start, start + len);
                plots[size_t(ch)]->replot();
            }
            QCoreApplication::processEvents();
            run.Tick(i, total);
            next += kPerTick;
            const bool edge = i == kTicksPerMinute - 1 || i == total - 1;
            if (edge || run.IntervalEnds(i)) {
                long held = 0;
                for (QCustomPlot *p : plots)
                    held += p->graph(0)->data()->size();
                if (edge) {
                    (i == total - 1 ? run.points_end : run.points_first) = held;
                    (i == total - 1 ? run.rss_end : run.rss_first) = RssKb();
                }
                run.EndOfInterval(i, total, held);
            }
        }
        run.Report(state);
    }
}

// The value of --name=N among the arguments, taken out of them; fallback when it is not there.
long TakeOption(int &argc, char **argv, const char *name, long fallback)
{
    const std::string key = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], key.c_str(), key.size()) != 0)
            continue;
        char *end = nullptr;
        const long v = std::strtol(argv[i] + key.size(), &end, 10);
        for (int k = i; k < argc - 1; ++k)
            argv[k] = argv[k + 1];
        --argc;
        return end != nullptr && *end == '\0' && v > 0 ? v : -1;
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const long minutes = TakeOption(argc, argv, "minutes", 0);
    g_interval_min = TakeOption(argc, argv, "interval", 0);
    if (minutes < 0 || g_interval_min < 0) {
        std::fprintf(stderr, "--minutes and --interval take a whole number of streamed minutes above 0\n");
        return 2;
    }
    for (auto *b : {benchmark::RegisterBenchmark("monitor", BM_Monitor), benchmark::RegisterBenchmark("bare_qcustomplot", BM_BareAnchor)}) {
        if (minutes > 0)
            b->Arg(int(minutes));
        else if (bench_smoke::On())
            b->Arg(1);
        else
            b->Arg(1)->Arg(60);
        b->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    }
    return RunWidgetBenchmarks(argc, argv);
}
