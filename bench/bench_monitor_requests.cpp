// The live monitor's get-raw requests against the station's sample rate: a simulated station on
// loopback streams six channels at the rate (argument, Hz) and holds a backlog of 50 requests' worth
// when the stream starts. Two phases of one run:
//
//   catch-up: the backlog fetched; catchup_ms its time, catchup_req the requests, and the anchor
//             catchup_bound_ms = those requests x the round trip of one request alone (rtt_us, the
//             median of get-info requests on the same connection before the stream starts): a stream that asks
//             at once after every reply (as it did before it paced itself) takes about the bound;
//             catchup_ratio = bound / time, goal >= 0.5.
//   live:     5 s after the stream caught up; req_per_s the requests a second, samples_per_s the new
//             samples fetched a second, and req_per_64 = requests x 64 / new samples, goal <= 2
//             (a request per 64 samples, the most one request asks for, plus one that finds
//             nothing new). The pause after a reply at the live edge is the time the rate takes for
//             64 samples within 20-200 ms, so rates below 320 Hz are bounded by the 200 ms: about
//             5 requests a second whatever the rate (pause_ms is given).
// Run: ./bench_monitor_requests
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_counts.h"
#include "bench_smoke.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/sock.h"
#include "sim/sim_acq.h"

namespace {

constexpr uint32_t kBacklogRequests = 50;
const auto kLive = std::chrono::milliseconds(bench_smoke::Pick(5000, 1000));
constexpr int kRttSamples = 30;
constexpr double kGoalPer64 = 2.0;
constexpr double kGoalCatchUp = 0.5;

void init_once()
{
    static const bool done = [] {
        cutils_init(0);
        clog_set_level(CLOG_LV_ERR + 1);
        CCmdsSent::Instance();
        CreateGlobalJobs();
        return true;
    }();
    (void)done;
}

template <class Pred> bool wait_for(Pred pred, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The stream spools into "test.dat" in the working folder: a folder of the case's own while it runs,
// removed with what it holds, the folder before given back.
class WorkFolder {
public:
    WorkFolder() : m_home(std::filesystem::current_path(m_ec)), m_dir(bench_counts::TempFolder("vexa_bench_monreq"))
    {
        m_ok = !m_ec && !m_dir.empty() && chdir(m_dir.c_str()) == 0;
    }
    ~WorkFolder()
    {
        if (!m_home.empty())
            std::filesystem::current_path(m_home, m_ec);
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, m_ec);
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    bool ok() const { return m_ok; }

private:
    std::error_code m_ec;
    std::filesystem::path m_home;
    std::string m_dir;
    bool m_ok = false;
};

void BM_MonitorRequests(benchmark::State &state)
{
    init_once();
    WorkFolder work;
    if (!work.ok()) {
        state.SkipWithError("no working folder");
        return;
    }
    const uint32_t rate = uint32_t(state.range(0));
    const std::string name = "raw-pace-" + std::to_string(rate);
    sim::Instrument inst(name);
    sim::AcqStation acq_sim(inst);
    inst.start();
    dev_addr_dev *addr = socket_connect_dev("127.0.0.1", inst.port(), name.c_str());
    if (!addr) {
        state.SkipWithError("station not connected");
        return;
    }
    auto dev = std::make_shared<CDev>(nullptr, name);
    auto acq = std::make_shared<core_test::GeoAcqTest>(dev.get());
    acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
    acq->raw_rate = rate;

    // The anchor: the round trip of one request alone (a get-info) on the same connection.
    std::vector<double> rtts;
    for (int i = 0; i < kRttSamples; ++i) {
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
        const auto t0 = std::chrono::steady_clock::now();
        g_job_get_info->AddCmd(cmd, true);
        if (cmd->Wait(5000) != CMD_WAIT_OK) {
            state.SkipWithError("no reply to get info");
            return;
        }
        rtts.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(rtts.begin(), rtts.end());
    const double rtt = rtts[rtts.size() / 2];

    double catchup_s = 0, live_s = 0;
    int catchup_req = 0, live_req = 0;
    uint32_t live_samples = 0;
    for (auto _ : state) {
        const uint32_t backlog = kBacklogRequests * GEO_ACQ_RAW_PER_REQ;
        sim::RawScript raw;
        raw.total = backlog;
        raw.rate_hz = rate;
        acq_sim.set_raw(raw);
        acq->SetRawStart(0);
        const int asked0 = acq_sim.raw_requests();
        const auto t0 = std::chrono::steady_clock::now();
        acq->StartMonitorRaw(true);
        if (!wait_for([&] { return acq->GetRawNext() >= backlog; }, std::chrono::seconds(30))) {
            state.SkipWithError("the stream did not catch up");
            break;
        }
        catchup_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        catchup_req = acq_sim.raw_requests() - asked0;

        const int asked1 = acq_sim.raw_requests();
        const uint32_t from = acq->GetRawNext();
        const auto t1 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kLive);
        live_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        live_req = acq_sim.raw_requests() - asked1;
        live_samples = acq->GetRawNext() - from;
        acq->StopMonitorRaw();
        // A stream that stalled at the live edge makes no requests and fetches nothing: no figure.
        if (live_samples == 0) {
            state.SkipWithError("no sample was fetched live");
            break;
        }
        wait_for([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(name)); }, std::chrono::seconds(5));
    }
    const double bound_s = catchup_req * rtt;
    state.counters["rate_hz"] = rate;
    state.counters["pause_ms"] = CGeoAcq::GetRawPauseFor(rate);
    state.counters["rtt_us"] = rtt * 1e6;
    state.counters["catchup_req"] = catchup_req;
    state.counters["catchup_ms"] = catchup_s * 1e3;
    state.counters["catchup_bound_ms"] = bound_s * 1e3;
    state.counters["catchup_ratio"] = catchup_s > 0 ? bound_s / catchup_s : 0;
    state.counters["catchup_goal"] = kGoalCatchUp;
    state.counters["req_per_s"] = live_s > 0 ? live_req / live_s : 0;
    state.counters["samples_per_s"] = live_s > 0 ? live_samples / live_s : 0;
    state.counters["req_per_64"] = live_samples > 0 ? live_req * double(GEO_ACQ_RAW_PER_REQ) / live_samples : 0;
    state.counters["goal_per_64"] = kGoalPer64;
}

BENCHMARK(BM_MonitorRequests)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{15}, {150}, {2400}, {24000}}, {{2400}}); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
