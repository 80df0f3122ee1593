// GUI-thread cost of the SIP results page over one poll pass: 50 stations of 5 channels (250 result
// channels, 3 harmonics) each announcing a result update, offscreen, the page at 1280 x 800 showing
// its table.
//
//   pass:  the 50 updates of one pass and the event loop run once: one table refresh (rows and
//          current fields), one redraw of both plots and the pass rate (redraws counted: 1 per
//          pass, else the run fails), and the repaint the event loop then makes; the GUI thread's
//          processor time.
//          Beside it in the same iteration, the two taking turns to go first, its anchor: the same
//          result refreshed once by a bare ModelRes in a table view of the page's table size and
//          redrawn once by a bare CWdtResPlot of one curve per frequency over the positions, the
//          event loop run once to repaint.
//          ratio = pass / anchor, the median of the iterations; the goal is 1.2.
// Run: ./bench_sip_results_page
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <vector>

#include "bench_gui.h"
#include "bench_smoke.h"
#include "foundation/clog.h"
#include "methods/sip/wdt_res_plot_sip.h"
#include "methods/sip/wdt_sip_res.h"
#include "methods/sip/wdt_sip_res_table.h"
#include "processing/data_limit.h"
#include "views/model_res.h"
#include "views/res_fixture.h"

namespace {

constexpr int kStations = 50;
constexpr int kChannels = 5;
constexpr int kHarmonics = 3;
constexpr double kGoalRatio = 1.2;

void BM_Pass(benchmark::State &state)
{
    CGeoMeasSip meas;
    meas.GetParamMeasSip()->harm_num = kHarmonics;
    views_test::FillSipResult(&meas, kStations * kChannels, kHarmonics);
    WdtSipRes page;
    page.SetGeoMeas(&meas);
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();
    const QTableView *table = page.GetResTable()->GetTbRes();

    DataLimit limit;
    ModelRes model;
    model.SetDisplayItems(ModelRes::SipDisplayItems());
    model.SetGeoMeas(&meas);
    model.SetDataLimit(&limit);
    QTableView view;
    view.setModel(&model);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view.resize(table->size());
    view.show();
    views_test::ResPlotByFreq plot;
    plot.SetGeoMeas(&meas);
    plot.Init();
    plot.UpdateSelModel();
    plot.resize(page.GetResPlot()->size());
    QCoreApplication::processEvents();

    auto pass = [&] {
        const double c0 = ThreadCpuSeconds();
        for (int i = 0; i < kStations; ++i)
            emit meas.resultUpdated();
        QCoreApplication::processEvents();
        return ThreadCpuSeconds() - c0;
    };
    auto anchor = [&] {
        const double c0 = ThreadCpuSeconds();
        emit model.layoutAboutToBeChanged();
        emit model.layoutChanged();
        plot.onUpdateResPlot();
        QCoreApplication::processEvents();
        return ThreadCpuSeconds() - c0;
    };
    std::vector<double> ratios;
    double pass_s = 0, anchor_s = 0;
    for (auto _ : state) {
        const int before = page.GetRedrawCount();
        const bool pass_first = ratios.size() % 2 == 0;
        const double a0 = pass_first ? 0 : anchor();
        const double p = pass();
        const double a = pass_first ? anchor() : a0;
        if (page.GetRedrawCount() != before + 1) {
            state.SkipWithError("a pass did not redraw exactly once");
            break;
        }
        pass_s += p;
        anchor_s += a;
        if (a > 0)
            ratios.push_back(p / a);
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["channels"] = double(kStations * kChannels);
    state.counters["pass_ms"] = 1e3 * pass_s / n;
    state.counters["anchor_ms"] = 1e3 * anchor_s / n;
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.empty() ? 0.0 : ratios.front();
    state.counters["ratio_max"] = ratios.empty() ? 0.0 : ratios.back();
    state.counters["goal"] = kGoalRatio;
}

} // namespace

BENCHMARK(BM_Pass)->Name("pass")->Iterations(bench_smoke::Iters(30))->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    clog_set_level(CLOG_LV_ERR + 1);
    return RunWidgetBenchmarks(argc, argv);
}
