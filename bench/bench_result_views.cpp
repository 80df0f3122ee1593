// GUI-thread cost of the result views at survey size: 600 result channels x 16 harmonics of a SIP
// measurement, offscreen, in a 1280 x 800 window, each run also at 60 channels to show the growth.
//
//   table/N:    a full refresh of the result table (the owner's layout change and the repaint) with
//               the SIP columns and the data limits bound, on the GUI thread's processor time,
//               beside its anchor in the same iteration, the two taking turns to go first: a plain
//               item model holding the same texts, colours and alignment in a view of the same size
//               (ratio = table / anchor, the median of the iterations, bound 2). Only the rows in
//               view paint, so 600 rows cost about what 60 do: the row count is no growth figure.
//   by_pos/N:   a redraw of both plots with one curve per channel over the 16 frequencies.
//   by_freq/N:  a redraw of both plots with one curve per harmonic over the N positions.
//   csamt_freq_update/N, csamt_freq_colour/N: the CSAMT frequency view at N positions of a table of
//               40 entries x 5 harmonics, three curves per position (star, disc, line), redrawn after
//               a result update and after a colour change of one row; at 150 and 300 positions.
//   csamt_space_update/N, csamt_space_colour/N: the CSAMT space view over the same survey, three
//               curves per frequency point (200) along the N positions.
//   The CSAMT runs take the GUI thread's processor time (ratio, ns_per_point), so that a loaded
//   machine does not blur them; their wall times stand beside.
//
// Each plot run times, in the same iteration, its anchor: the plotting library alone drawing the same
// points on plots of the same size and scales (QCPGraph::setData, error bars, one replot each).
// ratio = views / library; the bound is 2. ns_per_point at 60 and at 600 channels shows whether the
// time grows linearly with the points.
// Run: ./bench_result_views
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "bench_gui.h"
#include "bench_smoke.h"
#include "foundation/clog.h"
#include "processing/data_limit.h"
#include "methods/csamt/wdt_csamt_show_freq.h"
#include "methods/csamt/wdt_csamt_show_space.h"
#include "processing/csamt_show.h"
#include "views/model_res.h"
#include "views/res_fixture.h"
#include "bench_counts.h"

namespace {

constexpr int kHarmonics = 16;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kBoundRatio = 2.0;

struct Survey {
    explicit Survey(int channels) { views_test::FillSipResult(&meas, channels, kHarmonics); }
    CGeoMeasSip meas;
};

// One survey of each kind and size for the whole run, made on first use.
template <class S>
S &Cached(int size)
{
    static std::map<int, std::unique_ptr<S>> all;
    std::unique_ptr<S> &s = all[size];
    if (!s)
        s = std::make_unique<S>(size);
    return *s;
}

Survey &survey(int channels)
{
    return Cached<Survey>(channels);
}

// The table's anchor: a plain item model holding what the result model shows (texts, colours,
// alignment, header texts), so a view over it paints the same cells with no work behind them.
void CopyShown(const QAbstractItemModel &from, QStandardItemModel *to)
{
    const int rows = from.rowCount(), cols = from.columnCount();
    to->setRowCount(rows);
    to->setColumnCount(cols);
    for (int c = 0; c < cols; ++c)
        to->setHeaderData(c, Qt::Horizontal, from.headerData(c, Qt::Horizontal));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QModelIndex i = from.index(r, c);
            auto *item = new QStandardItem(from.data(i).toString());
            for (int role : {int(Qt::BackgroundRole), int(Qt::ForegroundRole), int(Qt::TextAlignmentRole)}) {
                const QVariant v = from.data(i, role);
                if (v.isValid())
                    item->setData(v, role);
            }
            to->setItem(r, c, item);
        }
    }
}

// GUI-thread seconds of one full refresh of view over model: the layout change and the repaint.
double Refresh(QAbstractItemModel &model, QTableView &view)
{
    const double c0 = ThreadCpuSeconds();
    emit model.layoutAboutToBeChanged();
    emit model.layoutChanged();
    view.viewport()->repaint();
    return ThreadCpuSeconds() - c0;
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
    QStandardItemModel plain;
    CopyShown(model, &plain);
    QTableView view, anchor;
    view.setModel(&model);
    anchor.setModel(&plain);
    for (QTableView *v : {&view, &anchor}) {
        v->resize(kWidth, kHeight);
        v->show();
    }
    QCoreApplication::processEvents();
    std::vector<double> ratios;
    double table_s = 0, anchor_s = 0;
    for (auto _ : state) {
        // The two take turns to go first.
        const bool table_first = ratios.size() % 2 == 0;
        const double a0 = table_first ? 0 : Refresh(plain, anchor);
        const double t = Refresh(model, view);
        const double a = table_first ? Refresh(plain, anchor) : a0;
        table_s += t;
        anchor_s += a;
        if (a > 0)
            ratios.push_back(t / a);
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(state.iterations());
    state.counters["rows"] = double(model.rowCount());
    state.counters["table_ms"] = 1e3 * table_s / n;
    state.counters["anchor_ms"] = 1e3 * anchor_s / n;
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.empty() ? 0.0 : ratios.front();
    state.counters["ratio_max"] = ratios.empty() ? 0.0 : ratios.back();
    state.counters["bound"] = kBoundRatio;
}

// One plot's curves as the library takes them.
struct LibCurve {
    QVector<double> x, y, err;
    QCPScatterStyle::ScatterShape shape = QCPScatterStyle::ssDisc;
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
            g->setScatterStyle(QCPScatterStyle(c.shape, 6));
            g->setLineStyle(QCPGraph::lsNone);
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

constexpr int kCsamtEntries = 40;
constexpr int kCsamtHarmonics = 5;

struct CsamtSurvey {
    explicit CsamtSurvey(int positions)
    {
        views_test::SetCsamtTable(meas.GetParamMeasApplied(), views_test::CsamtSurveyEntries(kCsamtEntries),
                                  kCsamtHarmonics);
        views_test::FillCsamtResult(&meas, positions, 2);
    }
    CGeoMeasCsamt meas;
};

// The three curves of every row as the CSAMT views ask for them (lines off, as at the start).
std::vector<LibCurve> CsamtCurvesOf(CWdtResPlot *w, int type)
{
    const struct {
        QCPScatterStyle::ScatterShape shape;
        int rule;
    } curves[] = {{QCPScatterStyle::ssStar, CSAMT_COUNT_ONCE},
                  {QCPScatterStyle::ssDisc, CSAMT_COUNT_FINAL},
                  {QCPScatterStyle::ssNone, CSAMT_COUNT_MEASURED}};
    std::vector<LibCurve> out;
    for (int row = 0; row < w->GetSelModel()->rowCount(); ++row) {
        for (const auto &c : curves) {
            std::vector<double> x, y, err;
            w->GetCurveData(row, type, c.rule, &x, &y, &err);
            out.push_back({QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()),
                           QVector<double>(err.begin(), err.end()), c.shape});
        }
    }
    return out;
}

void Reset(CWdtCsamtShowFreq *w) { w->ResetPositions(); }
void Reset(CWdtCsamtShowSpace *w) { w->UpdateFreqSelList(); }

// One redraw per iteration: after a new value of one result item (update) or after a new colour of
// one row (colour), against the library drawing the same curves.
template <class View>
void MeasureCsamt(benchmark::State &state, bool colour)
{
    CsamtSurvey &s = Cached<CsamtSurvey>(int(state.range(0)));
    View w(&s.meas);
    w.resize(kWidth, kHeight);
    w.show();
    Reset(&w);
    QCoreApplication::processEvents();
    LibPlot lib_amp(w.GetPlotAmp(), CsamtCurvesOf(&w, RES_APP));
    LibPlot lib_ph(w.GetPlotPh(), CsamtCurvesOf(&w, RES_APP_PH));
    size_t points = 0;
    for (const LibPlot *lib : {&lib_amp, &lib_ph}) {
        for (const LibCurve &c : lib->curves)
            points += size_t(c.x.size());
    }
    CResult *res = s.meas.GetResult();
    ModelPlotSel *model = w.GetSelModel();
    const int rows = model->rowCount();

    // Processor time of this (the GUI) thread, which draws offscreen: the other helpers' load on the
    // machine does not count. Wall time beside it.
    double views_s = 0, lib_s = 0;
    qint64 views_ns = 0, lib_ns = 0;
    int64_t n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        double c0 = ThreadCpuSeconds();
        if (colour) {
            const QModelIndex cell = model->index(int(n % rows), PLOT_SEL_COLOR);
            model->setData(cell, n % 2 == 0 ? QColor(Qt::darkGreen) : QColor(Qt::darkMagenta), Qt::EditRole);
        } else {
            ResItem it = res->GetResItem(int(n % res->GetChNum()), 0, 0);
            it.stat[RES_APP].value *= 1.01f;
            res->SetResItem(int(n % res->GetChNum()), 0, 0, it);
            w.onUpdateResPlot();
        }
        views_s += ThreadCpuSeconds() - c0;
        views_ns += t.nsecsElapsed();
        state.PauseTiming();
        t.restart();
        c0 = ThreadCpuSeconds();
        lib_amp.Draw();
        lib_ph.Draw();
        lib_s += ThreadCpuSeconds() - c0;
        lib_ns += t.nsecsElapsed();
        state.ResumeTiming();
        ++n;
    }
    state.counters["rows"] = double(rows);
    state.counters["curves"] = double(w.GetGraphsAmp().size() + w.GetGraphsPh().size());
    state.counters["points"] = double(points);
    state.counters["views_cpu_ms"] = views_s * 1e3 / double(n);
    state.counters["library_cpu_ms"] = lib_s * 1e3 / double(n);
    state.counters["ratio"] = views_s / lib_s;
    state.counters["bound_ratio"] = kBoundRatio;
    state.counters["ns_per_point"] = views_s * 1e9 / double(n) / double(points);
    state.counters["views_wall_ms"] = double(views_ns) / 1e6 / double(n);
    state.counters["library_wall_ms"] = double(lib_ns) / 1e6 / double(n);
}

void BM_CsamtFreqUpdate(benchmark::State &state)
{
    MeasureCsamt<CWdtCsamtShowFreq>(state, false);
}

void BM_CsamtFreqColour(benchmark::State &state)
{
    MeasureCsamt<CWdtCsamtShowFreq>(state, true);
}

void BM_CsamtSpaceUpdate(benchmark::State &state)
{
    MeasureCsamt<CWdtCsamtShowSpace>(state, false);
}

void BM_CsamtSpaceColour(benchmark::State &state)
{
    MeasureCsamt<CWdtCsamtShowSpace>(state, true);
}

} // namespace

// A smoke run draws the smaller survey of each.
BENCHMARK(BM_Table)
    ->Name("table")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{60}, {600}}, {{60}}); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByPos)
    ->Name("by_pos")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{60}, {600}}, {{60}}); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByFreq)
    ->Name("by_freq")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{60}, {600}}, {{60}}); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsamtFreqUpdate)
    ->Name("csamt_freq_update")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{150}, {300}}, {{150}}); })
    ->Iterations(bench_smoke::Iters(3))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsamtFreqColour)
    ->Name("csamt_freq_colour")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{150}, {300}}, {{150}}); })
    ->Iterations(bench_smoke::Iters(3))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsamtSpaceUpdate)
    ->Name("csamt_space_update")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{150}, {300}}, {{150}}); })
    ->Iterations(bench_smoke::Iters(3))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsamtSpaceColour)
    ->Name("csamt_space_colour")
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{150}, {300}}, {{150}}); })
    ->Iterations(bench_smoke::Iters(3))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench_counts::QtRuntimeDir runtime;
    QApplication app(argc, argv);
    clog_set_level(CLOG_LV_ERR + 1);
    return bench_smoke::RunBenchmarks(argc, argv);
}
