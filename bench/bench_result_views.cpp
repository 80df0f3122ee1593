// GUI-thread cost of the result views at survey size: 600 result channels x 16 harmonics of a SIP
// measurement, offscreen, in a 1280 x 800 window, each run also at 60 channels to show the growth.
//
//   table/N:    a full refresh of the result table (the owner's layout change and the repaint) with
//               the SIP columns and the data limits bound.
//   by_pos/N:   a redraw of both plots with one curve per channel over the 16 frequencies.
//   by_freq/N:  a redraw of both plots with one curve per harmonic over the N positions.
//
// Each plot run times, in the same iteration, its anchor: the plotting library alone drawing the same
// points on plots of the same size and scales (QCPGraph::setData, error bars, one replot each).
// ratio = views / library; the bound is 2. ns_per_point at 60 and at 600 channels shows whether the
// time grows linearly with the points.
// Run: ./bench_result_views
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <map>
#include <memory>
#include <vector>

#include "foundation/clog.h"
#include "processing/data_limit.h"
#include "views/model_res.h"
#include "views/res_fixture.h"

namespace {

constexpr int kHarmonics = 16;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kBoundRatio = 2.0;

struct Survey {
    explicit Survey(int channels) { views_test::FillSipResult(&meas, channels, kHarmonics); }
    CGeoMeasSip meas;
};

Survey &survey(int channels)
{
    static std::map<int, std::unique_ptr<Survey>> all;
    std::unique_ptr<Survey> &s = all[channels];
    if (!s)
        s = std::make_unique<Survey>(channels);
    return *s;
}

void BM_Table(benchmark::State &state)
{
    Survey &s = survey(int(state.range(0)));
    DataLimit limit;
    ModelRes model;
    model.SetDisplayItems(ModelRes::SipDisplayItems());
    model.SetGeoMeas(&s.meas);
    model.SetFreqIndex(0);
    model.SetHarmIndex(0);
    model.SetDataLimit(&limit);
    QTableView view;
    view.setModel(&model);
    view.resize(kWidth, kHeight);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        emit model.layoutAboutToBeChanged();
        emit model.layoutChanged();
        view.viewport()->repaint();
    }
    state.counters["rows"] = double(model.rowCount());
}

// One plot's curves as the library takes them.
struct LibCurve {
    QVector<double> x, y, err;
};

// The library alone: the same curves on a plain plot of the same size and axis scales.
struct LibPlot {
    LibPlot(const CCustomPlot *like, std::vector<LibCurve> c) : curves(std::move(c))
    {
        plot.resize(like->size());
        // The library at its best: no legend entries (the result plots keep none either).
        plot.setAutoAddPlottableToLegend(false);
        plot.xAxis->setScaleType(like->xAxis->scaleType());
        plot.yAxis->setScaleType(like->yAxis->scaleType());
        plot.xAxis->setRange(like->xAxis->range());
        plot.yAxis->setRange(like->yAxis->range());
        plot.show();
    }
    void Draw()
    {
        plot.clearPlottables();
        for (const LibCurve &c : curves) {
            QCPGraph *g = plot.addGraph();
            g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 6));
            g->setData(c.x, c.y);
            auto *eb = new QCPErrorBars(plot.xAxis, plot.yAxis);
            eb->setDataPlottable(g);
            eb->setData(c.err);
        }
        plot.replot();
    }
    QCustomPlot plot;
    std::vector<LibCurve> curves;
};

std::vector<LibCurve> CurvesOf(CWdtResPlot *w, int type)
{
    std::vector<LibCurve> out;
    for (int row = 0; row < w->GetSelModel()->rowCount(); ++row) {
        std::vector<double> x, y, err;
        w->GetPlotData(row, type, &x, &y, &err);
        out.push_back({QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()),
                       QVector<double>(err.begin(), err.end())});
    }
    return out;
}

template <class Page>
void MeasurePlots(benchmark::State &state)
{
    Survey &s = survey(int(state.range(0)));
    Page w;
    w.SetGeoMeas(&s.meas);
    w.Init();
    w.UpdateSelModel();
    w.resize(kWidth, kHeight);
    w.show();
    w.onUpdateResPlot();
    QCoreApplication::processEvents();
    // The first choice: resistivity above, its phase below.
    LibPlot lib_amp(w.GetPlotAmp(), CurvesOf(&w, RES_PLOT_APP));
    LibPlot lib_ph(w.GetPlotPh(), CurvesOf(&w, RES_PLOT_APP_PH));
    size_t points = 0;
    for (const LibCurve &c : lib_amp.curves)
        points += 2 * size_t(c.x.size());

    qint64 views_ns = 0, lib_ns = 0;
    int64_t n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        w.onUpdateResPlot();
        views_ns += t.nsecsElapsed();
        state.PauseTiming();
        t.restart();
        lib_amp.Draw();
        lib_ph.Draw();
        lib_ns += t.nsecsElapsed();
        state.ResumeTiming();
        ++n;
    }
    state.counters["points"] = double(points);
    state.counters["views_ms"] = double(views_ns) / 1e6 / double(n);
    state.counters["library_ms"] = double(lib_ns) / 1e6 / double(n);
    state.counters["ratio"] = double(views_ns) / double(lib_ns);
    state.counters["bound_ratio"] = kBoundRatio;
    state.counters["ns_per_point"] = double(views_ns) / double(n) / double(points);
}

void BM_ByPos(benchmark::State &state)
{
    MeasurePlots<views_test::ResPlotByPos>(state);
}

void BM_ByFreq(benchmark::State &state)
{
    MeasurePlots<views_test::ResPlotByFreq>(state);
}

} // namespace

BENCHMARK(BM_Table)->Name("table")->Arg(60)->Arg(600)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByPos)->Name("by_pos")->Arg(60)->Arg(600)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByFreq)->Name("by_freq")->Arg(60)->Arg(600)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    clog_set_level(CLOG_LV_ERR + 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
