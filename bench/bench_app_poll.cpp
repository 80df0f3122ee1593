// GUI-thread cost of the main window while it polls a large network: the centre started in-process
// as the program starts it (loopback adapter, its own ports and folder, no radio module), 256
// simulated instruments found by discovery on their own loopback addresses, each answering every
// "get info" with a task time that moves on, so every poll changes a cell of every row. All 34
// columns are shown in a 1280 x 800 window (offscreen). Each iteration is one second of the event
// loop; the GUI thread's CPU time over it is the figure.
//
//   coalesced:  the wiring of the centre: every finished get info asks the table for a refresh,
//               and the table runs at most one a second.
//   per_reply:  the anchor: every finished get info runs a refresh of its own (a queued
//               connection to TableDevMgr::onRefresh).
//
// core_pct is the GUI thread's share of one core; the bound for the window is 5 %. replies_per_s
// counts the finished get infos, i.e. the refreshes the anchor runs.
// Run: ./bench_app_poll
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_start.h"
#include "app/wdt_main.h"
#include "bench_app_util.h"
#include "bench_gui.h"
#include "bench_smoke.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/station/dev_mgr.h"
#include "foundation/clog.h"
#include "sim/sim_info.h"
#include "sim/sim_instrument.h"
#include "tmp_guard.h"
#include "ui/model_dev_mgr.h"
#include "ui/table_dev_mgr.h"

namespace {

using bench_app::Fail;
using bench_app::InjectLoopbackAdapter;

const int kStations = bench_smoke::Pick(256, 16);
constexpr double kBoundPct = 5.0;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kWindowMs = 1000;
constexpr qint64 kFoundMs = 120000;

// A configured station in a long task: every reply's status block carries the next second of task
// time (the script runs for far longer than the benchmark).
sim::InfoReply RunningStation(int index)
{
    sim::SysBlock sys;
    sys.mem_total = 512.0f * 1024 * 1024;
    sys.mem_free = 300.0f * 1024 * 1024;
    sys.disk_total = 32.0f * 1024 * 1024 * 1024;
    sys.disk_free = 20.5f * 1024 * 1024 * 1024;
    sys.voltage = 12.0f + float(index % 10) / 10;
    sys.temperature = 30.0f + float(index % 7);
    sim::GpsBlock gps;
    gps.latitude = 3012.3456;
    gps.longitude = 11423.4567;
    gps.flags = uint8_t(0x03 | (8 << 3));
    gps.time = 1700000000;
    sim::VerBlock ver;
    ver.soft = {{2, 1, 7}};
    ver.kernel = {{4, 9, 0}};
    ver.dsp = {{1, 0, 3}};
    sim::CfgBlock cfg;
    cfg.board_mask = 3;
    cfg.method_mask = 0x0F;
    sim::StatusBlock st;
    st.method = 2;
    st.task_type = 2;
    st.job_state = 2;
    sim::InfoReply reply;
    reply.blocks[sim::kInfoTagSys] = sys.bytes();
    reply.blocks[sim::kInfoTagGps] = gps.bytes();
    reply.blocks[sim::kInfoTagVer] = ver.bytes();
    reply.blocks[sim::kInfoTagCfg] = cfg.bytes();
    reply.blocks[sim::kInfoTagStatus] = st.bytes();
    for (uint32_t t = 0; t < 3600; ++t) {
        st.task_time = 1000 + t;
        reply.status_script.push_back(st.bytes());
    }
    return reply;
}

struct Centre {
    Centre()
    {
        work = bench_app::MakeTempFolder("vexa_bench_app_poll");
        // No radio module: the scan would only cost time before the stations are found.
        setenv("VEXA_RADIO_PORT", (work + "/no-radio").c_str(), 1);
        // The host's adapters replaced by loopback: discovery reaches the simulated instruments
        // only, never a real network.
        InjectLoopbackAdapter();

        AppStartOptions opt;
        const std::vector<uint16_t> udp = net_test::free_ports(2, SOCK_DGRAM);
        opt.bc_port = udp[0];
        opt.reply_port = udp[1];
        opt.dev_port = net_test::free_port(SOCK_STREAM);
        opt.instance_key = QStringLiteral("vexa_bench_app_poll_%1").arg(getpid());
        opt.work_dir = QString::fromStdString(work);

        for (int i = 0; i < kStations; ++i) {
            auto inst = std::make_unique<sim::Instrument>("bench-" + std::to_string(i));
            inst->set_host("127.0." + std::to_string(i / 250) + "." + std::to_string(2 + i % 250));
            inst->set_info_reply(RunningStation(i));
            if (inst->start(opt.dev_port) != 0 || inst->start_discovery(opt.bc_port, opt.reply_port) != 0)
                Fail("a simulated instrument did not start");
            stations.push_back(std::move(inst));
        }

        startup = std::make_unique<CAppStartup>(opt);
        if (startup->Start(qApp, QStringLiteral("zh_CN")) != 0)
            Fail("start-up failed");
        clog_set_level(CLOG_LV_ERR + 1);
        main = startup->MainWindow();
        main->resize(kWidth, kHeight);
        table = main->GetTable();
        QVector<int> all;
        for (int id = 0; id < ModelDevMgr::COL_NUM; ++id)
            all << id;
        table->GetModel()->SetShowCols(all);
        QObject::connect(main, &CWdtMain::signalStationTableRefresh, main, [this] { ++replies; },
                         Qt::QueuedConnection);

        // Every station found, polled and with its configuration and version read.
        QElapsedTimer since;
        since.start();
        while (!AllPolled()) {
            if (since.elapsed() > kFoundMs)
                Fail("the stations were not all found and polled in time");
            RunLoop(200);
        }
        RunLoop(2 * kWindowMs);
    }

    bool AllPolled() const
    {
        CDevMgr *mgr = CDevMgr::Instance();
        if (mgr->GetDevCnt() < kStations)
            return false;
        for (int i = 0; i < mgr->GetDevCnt(); ++i) {
            const CDevPtr dev = mgr->GetDev(i);
            if (!dev->IsOnline() || !dev->m_info->m_cfg_valid.load() || !dev->m_info->m_ver_valid.load())
                return false;
        }
        return true;
    }

    static void RunLoop(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The anchor's wiring instead of the coalesced one, or back.
    void RefreshPerReply(bool on)
    {
        if (on) {
            QObject::disconnect(main, &CWdtMain::signalStationTableRefresh, table, &TableDevMgr::onRefreshRequest);
            QObject::connect(main, &CWdtMain::signalStationTableRefresh, table, &TableDevMgr::onRefresh,
                             Qt::QueuedConnection);
        } else {
            QObject::disconnect(main, &CWdtMain::signalStationTableRefresh, table, &TableDevMgr::onRefresh);
            QObject::connect(main, &CWdtMain::signalStationTableRefresh, table, &TableDevMgr::onRefreshRequest,
                             Qt::QueuedConnection);
        }
        RunLoop(kWindowMs); // the other wiring's backlog drains before measuring
    }

    std::string work;
    std::vector<std::unique_ptr<sim::Instrument>> stations;
    std::unique_ptr<CAppStartup> startup;
    CWdtMain *main = nullptr;
    TableDevMgr *table = nullptr;
    long long replies = 0;
};

Centre *g_centre = nullptr;

Centre &centre()
{
    // Left running until the process ends, as start-up leaves the centre's threads.
    if (g_centre == nullptr)
        g_centre = new Centre;
    return *g_centre;
}

void Measure(benchmark::State &state, bool per_reply)
{
    Centre &c = centre();
    c.RefreshPerReply(per_reply);
    double cpu_s = 0;
    double wall_s = 0;
    long long replies = 0;
    for (auto _ : state) {
        const long long replies0 = c.replies;
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = ThreadCpuSeconds();
        Centre::RunLoop(kWindowMs);
        cpu_s += ThreadCpuSeconds() - cpu0;
        wall_s += double(wall.nsecsElapsed()) / 1e9;
        replies += c.replies - replies0;
    }
    // A table that nothing refreshed measured an idle window.
    if (replies == 0) {
        state.SkipWithError("no get info finished");
        return;
    }
    state.counters["core_pct"] = cpu_s / wall_s * 100.0;
    state.counters["bound_pct"] = kBoundPct;
    state.counters["replies_per_s"] = double(replies) / wall_s;
    state.counters["stations"] = double(CDevMgr::Instance()->GetDevCnt());
}

void BM_Coalesced(benchmark::State &state) { Measure(state, false); }
void BM_PerReplyAnchor(benchmark::State &state) { Measure(state, true); }

} // namespace

BENCHMARK(BM_Coalesced)->Name("coalesced")->Iterations(bench_smoke::Iters(10))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerReplyAnchor)->Name("per_reply")->Iterations(bench_smoke::Iters(10))->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench_counts::QtRuntimeDir runtime;
    QApplication app(argc, argv);
    const int rc = bench_smoke::RunBenchmarks(argc, argv);
    if (g_centre != nullptr)
        bench_app::RemoveTree(g_centre->work);
    runtime.Remove();
    // The centre's threads run on: leave without static destructors, as the program does, and
    // so without the handler that removes the run's temporary folder.
    tmp_guard_remove_own();
    AppExit(rc);
}
