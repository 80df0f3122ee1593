// The CSAMT frequency and space views over a measurement whose result the test fills by hand: three
// curves per row (star once measured, disc once final, a line while "连线" is checked), points in
// ascending frequency on a reversed logarithmic axis or at the channels' M positions, the data types
// with their axes, the header toggle from the check column only, a colour change redrawing a row's
// curves, the space view holding its curves while the applied block no longer matches its rows,
// values that cannot be drawn, a result laid out again with fewer channels, and pictures in Chinese
// and English.
#include "methods/csamt/wdt_csamt_show_freq.h"
#include "methods/csamt/wdt_csamt_show_space.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>

#include <limits>
#include <memory>

#include "processing/csamt_show.h"
#include "processing/proc_log.h"
#include "views/model_plot_sel.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "views/res_fixture.h"

namespace {

using Vec = std::vector<double>;
using views_test::Keys;
using views_test::Values;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kCurves = 3; // star, disc, line

// A CSAMT measurement over the table with a gap (7 showable harmonics: 1024, 3072, 5120, 64, 8, 24
// and 40 Hz), ch_num channels at 100, 120, ... m, every item counted count times.
struct Survey {
    Survey(int ch_num, int count)
    {
        views_test::SetCsamtTable(meas.GetParamMeasApplied(), views_test::CsamtEntriesWithGap(), 3);
        views_test::FillCsamtResult(&meas, ch_num, count);
    }
    void SetCount(int ch, int f, int h, int count)
    {
        ResItem it = meas.GetResult()->GetResItem(ch, f, h);
        for (StatValue &s : it.stat)
            s.count = count;
        meas.GetResult()->SetResItem(ch, f, h, it);
    }
    float Value(int ch, int f, int h, int type) { return meas.GetResult()->GetResItem(ch, f, h).stat[type].value; }
    CsamtPrmMeas &prm() { return *meas.GetParamMeasApplied(); }

    CGeoMeasCsamt meas;
};

const QCPGraph *Curve(const std::vector<QCPGraph *> &graphs, int row, int k)
{
    return graphs.at(size_t(row * kCurves + k));
}

template <class View>
std::unique_ptr<View> Shown(Survey *s)
{
    auto w = std::make_unique<View>(&s->meas);
    w->resize(1100, 600);
    w->show();
    return w;
}

// Every curve of row r (and its error bars) visible exactly as shown[r], on both plots.
void ExpectShown(CWdtResPlot *w, const std::vector<bool> &shown)
{
    for (CCustomPlot *plot : {w->GetPlotAmp(), w->GetPlotPh()}) {
        const auto &graphs = plot == w->GetPlotAmp() ? w->GetGraphsAmp() : w->GetGraphsPh();
        ASSERT_EQ(graphs.size(), shown.size() * kCurves);
        for (size_t i = 0; i < graphs.size(); ++i) {
            EXPECT_EQ(graphs[i]->visible(), shown[i / kCurves]) << i;
            if (QCPErrorBars *bars = plot->GetErrorBars(graphs[i])) {
                EXPECT_EQ(bars->visible(), shown[i / kCurves]) << i;
            }
        }
    }
}

void ClickHeader(CWdtResPlot *w, int col)
{
    emit w->GetTbFreqSel()->horizontalHeader()->sectionClicked(col);
}

TEST(CsamtShowFreq, ThreeCurvesPerPositionByCount)
{
    Survey s(3, 2);
    s.SetCount(0, 0, 1, 1); // 3072 Hz measured once
    s.SetCount(0, 2, 0, 0); // 8 Hz not yet
    auto w = Shown<CWdtCsamtShowFreq>(&s);
    EXPECT_FALSE(w->GetChkLine()->isChecked());
    EXPECT_TRUE(w->GetChkShowErrBar()->isChecked());
    w->ResetPositions();
    ASSERT_EQ(w->GetSelModel()->rowCount(), 3);

    const QCPScatterStyle::ScatterShape shapes[] = {QCPScatterStyle::ssStar, QCPScatterStyle::ssDisc,
                                                    QCPScatterStyle::ssNone};
    for (CCustomPlot *plot : {w->GetPlotAmp(), w->GetPlotPh()}) {
        const auto &graphs = plot == w->GetPlotAmp() ? w->GetGraphsAmp() : w->GetGraphsPh();
        ASSERT_EQ(graphs.size(), 9u);
        EXPECT_EQ(plot->graphCount(), 9);
        EXPECT_EQ(plot->legend->itemCount(), 0);
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < kCurves; ++k) {
                const QCPGraph *g = Curve(graphs, r, k);
                // The marker of its shape, size 6, in its row's colour.
                const QCPScatterStyle want = CCustomPlot::MarkerStyle(shapes[k], 6, ModelPlotSel::MakeRowColor(r, 3));
                EXPECT_EQ(g->scatterStyle().shape(), want.shape()) << r << " " << k;
                EXPECT_EQ(g->scatterStyle().pixmap().toImage(), want.pixmap().toImage()) << r << " " << k;
                EXPECT_EQ(g->lineStyle(), QCPGraph::lsNone) << "no lines while 连线 is off";
                EXPECT_EQ(g->pen().color(), ModelPlotSel::MakeRowColor(r, 3));
            }
        }
        EXPECT_EQ(plot->xAxis->label(), QString::fromUtf8("频率(Hz)"));
        EXPECT_TRUE(plot->xAxis->rangeReversed()) << "high frequencies on the left";
        EXPECT_EQ(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    }
    // Measured once: a star only; final: a star and a disc; not measured: nothing. Ascending.
    const auto &amp = w->GetGraphsAmp();
    EXPECT_EQ(Keys(Curve(amp, 0, 0)), (Vec{24, 40, 64, 1024, 3072, 5120}));
    EXPECT_EQ(Keys(Curve(amp, 0, 1)), (Vec{24, 40, 64, 1024, 5120}));
    EXPECT_EQ(Keys(Curve(amp, 0, 2)), (Vec{24, 40, 64, 1024, 3072, 5120}));
    EXPECT_EQ(Keys(Curve(amp, 1, 1)), (Vec{8, 24, 40, 64, 1024, 3072, 5120}));
    const Vec app = Values(Curve(amp, 1, 1));
    const int order[][2] = {{2, 0}, {2, 1}, {2, 2}, {1, 0}, {0, 0}, {0, 1}, {0, 2}};
    for (size_t i = 0; i < app.size(); ++i)
        EXPECT_FLOAT_EQ(float(app[i]), s.Value(1, order[i][0], order[i][1], RES_APP)) << i;
    const Vec ph = Values(Curve(w->GetGraphsPh(), 1, 1));
    EXPECT_NEAR(ph[0], s.Value(1, 2, 0, RES_APP_PH) * 57.29578, 1e-3) << "degrees";
    // The bars hang on the line's curve, one per measured point; the markers' curves carry none,
    // so that no bar is drawn twice.
    ASSERT_NE(w->GetPlotAmp()->GetErrorBars(Curve(amp, 1, 2)), nullptr);
    EXPECT_EQ(w->GetPlotAmp()->GetErrorBars(Curve(amp, 1, 2))->dataCount(), Curve(amp, 1, 2)->dataCount());
    EXPECT_EQ(w->GetPlotAmp()->GetErrorBars(Curve(amp, 1, 0)), nullptr);
    EXPECT_EQ(w->GetPlotAmp()->GetErrorBars(Curve(amp, 1, 1)), nullptr);

    // The line switch joins the line curve only; the error-bar switch drops every bar.
    w->GetChkLine()->click();
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Curve(w->GetGraphsAmp(), r, 0)->lineStyle(), QCPGraph::lsNone);
        EXPECT_EQ(Curve(w->GetGraphsAmp(), r, 1)->lineStyle(), QCPGraph::lsNone);
        EXPECT_EQ(Curve(w->GetGraphsAmp(), r, 2)->lineStyle(), QCPGraph::lsLine);
        EXPECT_EQ(Curve(w->GetGraphsPh(), r, 2)->lineStyle(), QCPGraph::lsLine);
    }
    w->GetChkShowErrBar()->click();
    for (CCustomPlot *plot : {w->GetPlotAmp(), w->GetPlotPh()}) {
        EXPECT_EQ(plot->graphCount(), 9) << "the old curves are gone";
        EXPECT_EQ(plot->plottableCount(), 9) << "no error bars left";
    }
    w->GetChkLine()->click();
    EXPECT_EQ(Curve(w->GetGraphsAmp(), 0, 2)->lineStyle(), QCPGraph::lsNone);
}

TEST(CsamtShowFreq, DataTypesSetLabelsAndRanges)
{
    Survey s(2, 2);
    auto w = Shown<CWdtCsamtShowFreq>(&s);
    w->ResetPositions();
    const struct {
        int index;
        const char *upper, *lower;
        double lo, hi;
        int amp_type;
    } rows[] = {
        {1, "电场幅值(mV)", "电场相位(°)", 0.01, 1000, RES_E_AMP},
        {0, "视电阻率(Ω·m)", "阻抗相位(°)", 1, 100000, RES_APP},
        {2, "磁场幅值(mV)", "磁场相位(°)", 0.01, 1000, RES_H_AMP},
        {0, "视电阻率(Ω·m)", "阻抗相位(°)", 1, 100000, RES_APP},
    };
    EXPECT_EQ(w->GetCmbDataType()->count(), 3);
    EXPECT_EQ(w->GetCmbDataType()->itemText(0), QString::fromUtf8("视电阻率"));
    EXPECT_EQ(w->GetCmbDataType()->itemText(1), QString::fromUtf8("电场信号"));
    EXPECT_EQ(w->GetCmbDataType()->itemText(2), QString::fromUtf8("磁场信号"));
    for (const auto &r : rows) {
        w->GetCmbDataType()->setCurrentIndex(r.index);
        EXPECT_EQ(w->GetPlotAmp()->yAxis->label(), QString::fromUtf8(r.upper)) << r.index;
        EXPECT_EQ(w->GetPlotPh()->yAxis->label(), QString::fromUtf8(r.lower)) << r.index;
        EXPECT_EQ(w->GetPlotAmp()->yAxis->range().lower, r.lo) << r.index;
        EXPECT_EQ(w->GetPlotAmp()->yAxis->range().upper, r.hi) << r.index;
        EXPECT_EQ(w->GetPlotAmp()->yAxis->scaleType(), QCPAxis::stLogarithmic);
        EXPECT_EQ(w->GetPlotPh()->yAxis->range().lower, -184);
        EXPECT_EQ(w->GetPlotPh()->yAxis->range().upper, 184);
        int amp = -1, ph = -1;
        CWdtCsamtShow::GetShowValueTypes(r.index, &amp, &ph);
        EXPECT_EQ(amp, r.amp_type);
        EXPECT_EQ(ph, r.amp_type + 1);
        const Vec y = Values(Curve(w->GetGraphsAmp(), 0, 1));
        ASSERT_EQ(y.size(), 7u);
        EXPECT_FLOAT_EQ(float(y[0]), ResValueToShow(s.Value(0, 2, 0, r.amp_type), r.amp_type)) << r.index;
    }
}

TEST(CsamtShowFreq, ResultWithoutChannelsKeepsTheRanges)
{
    Survey s(3, 2);
    auto w = Shown<CWdtCsamtShowFreq>(&s);
    w->ResetPositions();
    const QCPRange x_before = w->GetPlotAmp()->xAxis->range();
    const QCPRange y_before = w->GetPlotAmp()->yAxis->range();
    s.meas.GetResult()->Init(0, 3, 3);
    w->ResetPositions();
    EXPECT_EQ(w->GetSelModel()->rowCount(), 0);
    EXPECT_EQ(w->GetPlotAmp()->graphCount(), 0);
    EXPECT_EQ(w->GetPlotPh()->graphCount(), 0);
    w->GetCmbDataType()->setCurrentIndex(1);
    EXPECT_EQ(w->GetPlotAmp()->yAxis->label(), QString::fromUtf8("电场幅值(mV)")) << "labelled all the same";
    EXPECT_EQ(w->GetPlotAmp()->xAxis->label(), QString::fromUtf8("频率(Hz)"));
    EXPECT_EQ(w->GetPlotAmp()->xAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(w->GetPlotAmp()->xAxis->range(), x_before) << "nothing to fit";
    EXPECT_EQ(w->GetPlotAmp()->yAxis->range(), y_before);
    ClickHeader(w.get(), 0);
    EXPECT_EQ(w->GetSelModel()->rowCount(), 0);
}

// A header click toggles every row from the check column only, in both views.
TEST(CsamtShow, HeaderClicksOnTheCheckColumnOnly)
{
    Survey s(3, 2);
    auto freq = Shown<CWdtCsamtShowFreq>(&s);
    freq->ResetPositions();
    auto space = Shown<CWdtCsamtShowSpace>(&s);
    space->UpdateFreqSelList();
    for (CWdtResPlot *w : {static_cast<CWdtResPlot *>(freq.get()), static_cast<CWdtResPlot *>(space.get())}) {
        ModelPlotSel *m = w->GetSelModel();
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const int n = m->rowCount();
        ASSERT_GE(n, 3);
        std::vector<bool> shown(size_t(n), true);
        ASSERT_TRUE(m->setData(m->index(1, 0), int(Qt::Unchecked), Qt::CheckStateRole));
        shown[1] = false;
        ExpectShown(w, shown);
        for (int col : {1, 2, 3}) {
            ClickHeader(w, col);
            ExpectShown(w, shown);
        }
        ClickHeader(w, 0); // the first row shown: every row hidden
        ExpectShown(w, std::vector<bool>(size_t(n), false));
        ClickHeader(w, 0); // the first row hidden: every row shown
        ExpectShown(w, std::vector<bool>(size_t(n), true));
        ASSERT_TRUE(m->setData(m->index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole));
        ClickHeader(w, 0);
        ExpectShown(w, std::vector<bool>(size_t(n), true));
    }
}

TEST(CsamtShowFreq, UnorderableFrequenciesAndUndrawableValues)
{
    view_test::Dialogs dialogs; // no answer: any box fails the test
    proc_test::start_log();
    // An entry of frequency 0 or NaN among counted neighbours: the rest is drawn.
    for (float bad : {0.0f, kNaN}) {
        Survey s(2, 2);
        s.prm().freq_table.items[1].frequency = bad;
        auto w = Shown<CWdtCsamtShowFreq>(&s);
        w->ResetPositions();
        for (int k = 0; k < kCurves; ++k)
            EXPECT_EQ(Keys(Curve(w->GetGraphsAmp(), 1, k)), (Vec{8, 24, 40, 1024, 3072, 5120})) << bad << " " << k;
    }
    EXPECT_EQ(proc_test::logged("值为NAN"), 0u);

    // A resistivity that is NaN ends its curves before it, logged once however often it is drawn.
    Survey s(1, 2);
    ResItem it = s.meas.GetResult()->GetResItem(0, 2, 2);
    it.stat[RES_APP].value = kNaN;
    s.meas.GetResult()->SetResItem(0, 2, 2, it);
    auto w = Shown<CWdtCsamtShowFreq>(&s);
    w->ResetPositions();
    w->onUpdateResPlot();
    for (int k = 0; k < kCurves; ++k)
        EXPECT_EQ(Keys(Curve(w->GetGraphsAmp(), 0, k)), (Vec{8, 24})) << k;
    EXPECT_EQ(Keys(Curve(w->GetGraphsPh(), 0, 0)).size(), 7u) << "the phase is fine";
    EXPECT_EQ(proc_test::logged("值为NAN"), 1u);
    EXPECT_TRUE(dialogs.seen.empty());
}

TEST(CsamtShowFreq, FewerChannelsWhileShown)
{
    Survey s(3, 2);
    auto w = Shown<CWdtCsamtShowFreq>(&s);
    w->ResetPositions();
    // Laid out again with one channel: the rows stay until the next reset and draw nothing.
    views_test::FillCsamtResult(&s.meas, 1, 2);
    w->onUpdateResPlot();
    ASSERT_EQ(w->GetGraphsAmp().size(), 9u);
    EXPECT_EQ(Curve(w->GetGraphsAmp(), 0, 1)->dataCount(), 7);
    for (int r = 1; r < 3; ++r) {
        for (int k = 0; k < kCurves; ++k)
            EXPECT_EQ(Curve(w->GetGraphsAmp(), r, k)->dataCount(), 0) << r << " " << k;
    }
    w->ResetPositions();
    EXPECT_EQ(w->GetSelModel()->rowCount(), 1);
    EXPECT_EQ(w->GetGraphsPh().size(), 3u);
}

TEST(CsamtShowSpace, ProfilesAlongTheLine)
{
    Survey s(4, 2);
    s.SetCount(1, 2, 1, 1); // 24 Hz at 120 m measured once
    auto w = Shown<CWdtCsamtShowSpace>(&s);
    EXPECT_FALSE(w->GetChkLine()->isChecked());
    w->UpdateFreqSelList();
    ASSERT_EQ(w->GetSelModel()->rowCount(), 7);
    EXPECT_EQ(w->GetSelModel()->data(w->GetSelModel()->index(5, 1)).toString(), QStringLiteral("3-2"));
    ASSERT_EQ(w->GetGraphsAmp().size(), 21u);
    for (CCustomPlot *plot : {w->GetPlotAmp(), w->GetPlotPh()}) {
        EXPECT_EQ(plot->xAxis->label(), QString::fromUtf8("M位置(m)"));
        EXPECT_FALSE(plot->xAxis->rangeReversed());
        EXPECT_EQ(plot->xAxis->scaleType(), QCPAxis::stLinear);
    }
    EXPECT_EQ(w->GetPlotAmp()->yAxis->label(), QString::fromUtf8("视电阻率(Ω·m)"));
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(Keys(Curve(w->GetGraphsAmp(), r, 2)), (Vec{100, 120, 140, 160})) << r;
    EXPECT_EQ(Keys(Curve(w->GetGraphsAmp(), 5, 0)), (Vec{100, 120, 140, 160}));
    EXPECT_EQ(Keys(Curve(w->GetGraphsAmp(), 5, 1)), (Vec{100, 140, 160}));
    const Vec y = Values(Curve(w->GetGraphsPh(), 5, 1));
    ASSERT_EQ(y.size(), 3u);
    EXPECT_NEAR(y[1], s.Value(2, 2, 1, RES_APP_PH) * 57.29578, 1e-3);

    // A colour change recolours the row's three curves on both plots, and only those.
    ModelPlotSel *m = w->GetSelModel();
    ASSERT_TRUE(m->setData(m->index(5, 3), QColor(Qt::darkGreen), Qt::EditRole));
    for (const auto *graphs : {&w->GetGraphsAmp(), &w->GetGraphsPh()}) {
        for (int r = 0; r < 7; ++r) {
            for (int k = 0; k < kCurves; ++k) {
                const QColor want = r == 5 ? QColor(Qt::darkGreen) : ModelPlotSel::MakeRowColor(r, 7);
                EXPECT_EQ(Curve(*graphs, r, k)->pen().color(), want) << r << " " << k;
            }
        }
    }
}

// After the applied block's entry or harmonic count changed, a redraw, a colour or a choice of data
// keeps the old curves until the rows are made again.
TEST(CsamtShowSpace, OldCurvesKeptUntilTheRowsAreMadeAgain)
{
    const struct {
        int freq_num, harm_num, rows_after;
    } changes[] = {{2, 3, 4}, {3, 2, 5}};
    for (const auto &c : changes) {
        Survey s(3, 2);
        auto w = Shown<CWdtCsamtShowSpace>(&s);
        w->UpdateFreqSelList();
        const std::vector<QCPGraph *> before = w->GetGraphsAmp();
        s.prm().freq_table.freq_num = c.freq_num;
        s.prm().harm_num = c.harm_num;
        EXPECT_FALSE(w->IsPlotCurrent());
        w->onUpdateResPlot();
        ModelPlotSel *m = w->GetSelModel();
        ASSERT_TRUE(m->setData(m->index(0, 3), QColor(Qt::darkGreen), Qt::EditRole));
        w->GetCmbDataType()->setCurrentIndex(1);
        EXPECT_EQ(w->GetGraphsAmp(), before) << c.freq_num << "x" << c.harm_num;
        EXPECT_EQ(w->GetPlotAmp()->graphCount(), 21);
        EXPECT_EQ(Curve(w->GetGraphsAmp(), 0, 0)->pen().color(), ModelPlotSel::MakeRowColor(0, 7));
        EXPECT_EQ(w->GetPlotAmp()->yAxis->label(), QString::fromUtf8("视电阻率(Ω·m)"));
        // Checks still show and hide the old curves.
        ASSERT_TRUE(m->setData(m->index(2, 0), int(Qt::Unchecked), Qt::CheckStateRole));
        EXPECT_FALSE(Curve(w->GetGraphsAmp(), 2, 1)->visible());

        w->UpdateFreqSelList();
        EXPECT_TRUE(w->IsPlotCurrent());
        EXPECT_EQ(m->rowCount(), c.rows_after);
        EXPECT_EQ(w->GetPlotAmp()->graphCount(), c.rows_after * kCurves);
        EXPECT_EQ(w->GetPlotAmp()->yAxis->label(), QString::fromUtf8("电场幅值(mV)"));
        ExpectShown(w.get(), std::vector<bool>(size_t(c.rows_after), true));
    }
}

TEST(CsamtShow, WithoutACsamtMeasurementNothingIsDrawn)
{
    CWdtCsamtShowFreq freq;
    CWdtCsamtShowSpace space;
    freq.ResetPositions();
    space.UpdateFreqSelList();
    EXPECT_EQ(freq.GetSelModel()->rowCount(), 0);
    EXPECT_EQ(space.GetSelModel()->rowCount(), 0);
    EXPECT_EQ(space.GetPlotAmp()->graphCount(), 0);
    CGeoMeasSip sip;
    freq.SetGeoMeas(&sip);
    space.SetGeoMeas(&sip);
    freq.ResetPositions();
    space.UpdateFreqSelList();
    EXPECT_EQ(freq.GetSelModel()->rowCount(), 0);
    EXPECT_EQ(space.GetSelModel()->rowCount(), 0);
}

TEST(CsamtShowPictures, FrequencyAndSpaceViews)
{
    for (bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        CGeoMeasCsamt meas;
        views_test::SetCsamtTable(meas.GetParamMeasApplied(), views_test::CsamtSurveyEntries(10, 0.5), 2);
        views_test::FillCsamtResult(&meas, 6, 2);
        // The lowest frequencies of the last channels are measured once so far.
        for (int c = 4; c < 6; ++c) {
            for (int f = 7; f < 10; ++f) {
                ResItem it = meas.GetResult()->GetResItem(c, f, 0);
                for (StatValue &st : it.stat)
                    st.count = 1;
                meas.GetResult()->SetResItem(c, f, 0, it);
            }
        }
        CWdtCsamtShowFreq freq(&meas);
        CWdtCsamtShowSpace space(&meas);
        freq.GetChkLine()->click();
        for (CWdtResPlot *w : {static_cast<CWdtResPlot *>(&freq), static_cast<CWdtResPlot *>(&space)}) {
            w->resize(1300, 640);
            w->show();
        }
        freq.ResetPositions();
        space.UpdateFreqSelList();
        EXPECT_EQ(freq.GetCmbDataType()->itemText(1),
                  english ? QStringLiteral("E field") : QString::fromUtf8("电场信号"));
        EXPECT_EQ(space.GetPlotAmp()->xAxis->label(),
                  english ? QStringLiteral("M position (m)") : QString::fromUtf8("M位置(m)"));
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        test_util::SaveWidgetShot(freq, QStringLiteral("csamt_show_freq_%1.png").arg(lang));
        test_util::SaveWidgetShot(space, QStringLiteral("csamt_show_space_%1.png").arg(lang));
    }
}

} // namespace
