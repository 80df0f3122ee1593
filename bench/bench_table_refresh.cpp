// GUI-thread cost of keeping the live device table up to date: 256 online stations, all 34 columns
// shown, every station's blocks changed between two refreshes (as a second of polling does), each
// refresh followed by the repaint it causes. Offscreen, in a 1280 x 800 window.
//
//   coalesced:  one TableDevMgr::onRefresh per second (requests are coalesced; the columns are
//               fitted only when a text outgrows its column).
//   per_reply:  the anchor: a refresh after every finished get info, 256 a second, each resetting
//               the view and fitting columns and rows to their contents.
//
// core_pct is the share of one core at that rate; the bound for the table is 5 %.
// Run: ./bench_table_refresh
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <memory>
#include <string>
#include <vector>

#include "bench_gui.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/station/dev_mgr.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/fake_addr.h"
#include "ui/model_dev_mgr.h"
#include "ui/table_dev_mgr.h"

namespace {

constexpr int kStations = 256;
constexpr double kBoundPct = 5.0;
constexpr uint8_t kFakeSlot = 7;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

void PutFloat(uint8_t *bytes, size_t off, float v)
{
    byte_order::put_le32(bytes + off, byte_order::float_bits(v));
}

struct Table {
    Table()
    {
        cutils_init(0);
        clog_set_level(CLOG_LV_ERR + 1);
        fake::register_type(kFakeSlot, "FAKEADDR", DEV_ADDR_PRIO_ETHERNET);
        for (int i = 0; i < kStations; ++i) {
            const std::string name = "bench-" + std::to_string(i);
            dev_addr_dev *dev = dev_addr_mgr_add_own(name.c_str(), DEV_CLASS_INSTRUMENT);
            addrs.push_back(std::make_unique<fake::Addr>(kFakeSlot));
            addrs.back()->attach(dev);
            addrs.back()->set_connected(true);
            devs.push_back(mgr.AddDev(QString::fromStdString(name)));
        }
        view.resize(kWidth, kHeight);
        model = new ModelDevMgr(&mgr, &view);
        view.SetModel(model);
        QVector<int> all;
        for (int id = 0; id < ModelDevMgr::COL_NUM; ++id)
            all << id;
        model->SetShowCols(all);
        view.show();
        Poll();
        view.onRefresh();
        QCoreApplication::processEvents();
    }

    // What one second of get-info replies writes: new values in every block of every station.
    void Poll()
    {
        ++round;
        for (size_t i = 0; i < devs.size(); ++i) {
            CDevInfo &info = *devs[i]->m_info;
            const float f = float((round + i) % 10);
            DevSysInfo sys{};
            PutFloat(sys.bytes, 0, 512.0f * 1024 * 1024);
            PutFloat(sys.bytes, 4, (200.0f + f) * 1024 * 1024);
            PutFloat(sys.bytes, 12, 32.0f * 1024 * 1024 * 1024);
            PutFloat(sys.bytes, 16, (20.0f + f) * 1024 * 1024 * 1024);
            PutFloat(sys.bytes, 20, 12.0f + f / 10);
            PutFloat(sys.bytes, 28, 30.0f + f / 10);
            info.SetSysInfo(sys);
            DevGpsInfo gps{};
            gps.bytes[20] = uint8_t(0x03 | (8 << 3));
            byte_order::put_le32(gps.bytes + 21, 1700000000u + uint32_t(round));
            info.SetGpsInfo(gps);
            info.UpdateStatus([&](DevStatus &st) {
                st.SetMethod(GEO_SIP);
                st.SetTaskType(2);
                st.SetJobState(2);
                byte_order::put_le32(st.bytes + 23, uint32_t(round));
            });
        }
    }

    CDevMgr mgr;
    std::vector<std::unique_ptr<fake::Addr>> addrs;
    std::vector<CDevPtr> devs;
    TableDevMgr view;
    ModelDevMgr *model = nullptr;
    int round = 0;
};

Table &table()
{
    static Table *t = new Table;
    return *t;
}

// Runs refresh after each poll and reports the share of one core at rate refreshes a second.
template <class Refresh>
void Measure(benchmark::State &state, double rate, Refresh refresh)
{
    Table &t = table();
    qint64 spent_ns = 0;
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.Poll();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        refresh(t);
        QCoreApplication::processEvents(); // the repaint the refresh asked for
        spent_ns += timer.nsecsElapsed();
        ++n;
    }
    // A table that lost rows refreshed less than the stations it stands for.
    if (t.model->rowCount() != kStations) {
        state.SkipWithError("the table does not show every station");
        return;
    }
    const double per_refresh_s = double(spent_ns) / 1e9 / double(n);
    state.counters["refresh_ms"] = per_refresh_s * 1e3;
    state.counters["per_s"] = rate;
    state.counters["core_pct"] = per_refresh_s * rate * 100.0;
    state.counters["bound_pct"] = kBoundPct;
}

void BM_Coalesced(benchmark::State &state)
{
    Measure(state, 1.0, [](Table &t) { t.view.onRefresh(); });
}

void BM_PerReplyAnchor(benchmark::State &state)
{
    // The reload there copies the manager's list: nothing beside the reset and the fitting.
    Measure(state, double(kStations), [](Table &t) {
        t.view.reset();
        t.view.resizeColumnsToContents();
        t.view.resizeRowsToContents();
    });
}

} // namespace

BENCHMARK(BM_Coalesced)->Name("coalesced")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerReplyAnchor)->Name("per_reply")->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return RunWidgetBenchmarks(argc, argv);
}
