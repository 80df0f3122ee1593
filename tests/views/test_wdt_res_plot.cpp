// The result plot base through stub pages: one curve per selection row in its row colour, the
// curves following the checks and the header click, curves put in x order with their values and
// errors, a NaN x ending a curve where it stands, the error-bar and line switches, the y axis of
// every quantity, and pictures of the two linked plots by position and by frequency in Chinese and
// English.
#include "views/wdt_res_plot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QTableView>

#include <limits>
#include <map>
#include <memory>

#include "plot_fixture.h"
#include "res_fixture.h"

namespace {

using Vec = std::vector<double>;
using views_test::Keys;
using views_test::Values;
// Drives the result page through a stub that can hand out made-up curves row by row and counts how
// often values are fetched. Make builds a fresh page for a test, which then changes the selection
// model, a switch or the measurement and reads back the graphs, error bars and axes of both plots.
// A curve put into the stub's map reaches the plots only with the next redraw, because that is
// when values are fetched. The axis table works on a bare plot without a page, and the pictures
// use the two fixture pages instead of the stub.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One curve as three parallel vectors: x[i], y[i] and err[i] belong to the same point, so they
// need equal lengths.
struct Curve {
    Vec x, y, err;
};

// A page over a filled measurement whose curves the test may replace row by row. Its choices put a
// phase above a resistivity and the reverse, so that both plots change their axis type.
class StubPlot : public views_test::ResPlotByPos {
public:
    // The steps need this order: the measurement is filled before the page gets it, and the
    // selection rows exist before the first redraw. The virtual calls made from this body reach
    // the overrides below, whose members are already constructed.
    explicit StubPlot(int rows)
    {
        views_test::FillSipResult(&meas, rows, 4);
        SetGeoMeas(&meas);
        Init();
        UpdateSelModel();
        onUpdateResPlot();
    }
    // Each combo item needs one entry in both type vectors, since its index picks the pair. Index
    // 0 gives RES_PLOT_APP_PH on the amp plot and RES_PLOT_E_PH on the ph plot; index 1 gives
    // RES_PLOT_APP and RES_PLOT_APP_PH.
    void InitPlotTypes() override
    {
        GetCmbDataType()->addItem(QStringLiteral("phase / resistivity"));
        m_vt_plot1_type.push_back(RES_PLOT_APP_PH);
        m_vt_plot2_type.push_back(RES_PLOT_E_PH);
        GetCmbDataType()->addItem(QStringLiteral("resistivity / phase"));
        m_vt_plot1_type.push_back(RES_PLOT_APP);
        m_vt_plot2_type.push_back(RES_PLOT_APP_PH);
    }
    // Counts the call before choosing the source, so fetches forwarded to the base class count
    // too. A row in the map gives the same curve for both plots, as its type is not looked at.
    void GetPlotData(int row, int type, Vec *x, Vec *y, Vec *err) override
    {
        ++fetches;
        // find() leaves the map as it is; operator[] would insert an empty curve and cut the row
        // off from the measurement.
        const auto it = curves.find(row);
        if (it == curves.end())
            return ResPlotByPos::GetPlotData(row, type, x, y, err);
        *x = it->second.x;
        *y = it->second.y;
        *err = it->second.err;
    }

    CGeoMeasSip meas;
    std::map<int, Curve> curves;
    int fetches = 0;
};

// Upper errors in the order the bars hold them. A graph without error bars gives an empty vector,
// which ExpectNear then reports as a wrong size.
Vec ErrPlus(CCustomPlot *plot, const QCPGraph *g)
{
    Vec v;
    if (QCPErrorBars *eb = plot->GetErrorBars(g)) {
        for (int i = 0; i < eb->dataCount(); ++i)
            v.push_back(eb->data()->at(i).errorPlus);
    }
    return v;
}

// The size check must be fatal, because the loop indexes both vectors by the length of got. It
// ends this helper only; the calling test goes on.
void ExpectNear(const Vec &got, const Vec &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

class ResPlot : public testing::Test {
protected:
    void Make(int rows)
    {
        w = std::make_unique<StubPlot>(rows);
        w->resize(900, 600);
        w->show();
    }
    CCustomPlot *amp() const { return w->GetPlotAmp(); }
    CCustomPlot *ph() const { return w->GetPlotPh(); }
    ModelPlotSel *model() const { return w->GetSelModel(); }
    // shown[i] is the expected state of row i in both plots. The error bars must exist, so this
    // cannot be used while their switch is off.
    void ExpectShown(const std::vector<bool> &shown)
    {
        for (const std::vector<QCPGraph *> *graphs : {&w->GetGraphsAmp(), &w->GetGraphsPh()}) {
            ASSERT_EQ(graphs->size(), shown.size());
            // The vectors are told apart by address, because error bars have to be looked up in
            // the plot that owns the graph.
            CCustomPlot *plot = graphs == &w->GetGraphsAmp() ? amp() : ph();
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_EQ((*graphs)[i]->visible(), shown[i]) << i;
                ASSERT_NE(plot->GetErrorBars((*graphs)[i]), nullptr) << i;
                EXPECT_EQ(plot->GetErrorBars((*graphs)[i])->visible(), shown[i]) << "bars follow their curve " << i;
            }
        }
    }
    // Emits the header's signal directly, so no mouse position or column width matters.
    void ClickHeader(int col) { emit w->GetTbFreqSel()->horizontalHeader()->sectionClicked(col); }

    // Null until Make has run; the accessors above dereference it, so each test calls Make first.
    std::unique_ptr<StubPlot> w;
};

TEST_F(ResPlot, OneCurvePerRowInItsColour)
{
    Make(3);
    ASSERT_EQ(w->GetGraphsAmp().size(), 3u);
    ASSERT_EQ(w->GetGraphsPh().size(), 3u);
    EXPECT_EQ(amp()->graphCount(), 3);
    EXPECT_EQ(ph()->graphCount(), 3);
    for (int r = 0; r < 3; ++r) {
        for (const QCPGraph *g : {w->GetGraphsAmp()[r], w->GetGraphsPh()[r]}) {
            EXPECT_EQ(g->pen().color(), ModelPlotSel::MakeRowColor(r, 3)) << r;
            EXPECT_EQ(g->pen().style(), Qt::SolidLine);
            EXPECT_EQ(g->lineStyle(), QCPGraph::lsLine);
            // The marker is a picture, so its shape alone would not show a wrong size or colour;
            // the images are compared as well.
            const QCPScatterStyle disc =
                CCustomPlot::MarkerStyle(QCPScatterStyle::ssDisc, 6, ModelPlotSel::MakeRowColor(r, 3));
            EXPECT_EQ(g->scatterStyle().shape(), disc.shape());
            EXPECT_EQ(g->scatterStyle().pixmap().toImage(), disc.pixmap().toImage()) << "a disc of 6 in its colour";
            EXPECT_EQ(g->dataCount(), 4);
        }
    }
    ExpectShown({true, true, true});
    EXPECT_EQ(amp()->legend->itemCount(), 0) << "a legend entry per curve makes redraws quadratic";

    // A new colour redraws both plots from fresh values.
    const int before = w->fetches;
    ASSERT_TRUE(model()->setData(model()->index(1, 3), QColor(Qt::darkGreen), Qt::EditRole));
    // Three rows on two plots make 3 * 2 = 6 fetches, although only the colour of row 1 changed.
    EXPECT_EQ(w->fetches, before + 6);
    EXPECT_EQ(w->GetGraphsAmp()[1]->pen().color(), QColor(Qt::darkGreen));
    EXPECT_EQ(amp()->graphCount(), 3) << "the old curves are gone";
}

TEST_F(ResPlot, ChecksAndTheHeaderClickShowAndHide)
{
    Make(3);
    const int before = w->fetches;
    // The check state sits in column 0. Only the curves of row 1 may disappear, in both plots.
    ASSERT_TRUE(model()->setData(model()->index(1, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    ExpectShown({true, false, true});
    EXPECT_EQ(w->fetches, before) << "showing fetches no values";

    // Row 0 alone decides the direction: row 1 is already off here, and it still goes off with the
    // others instead of being flipped on. The clicked column makes no difference, hence 2 here and
    // 0 below.
    ClickHeader(2); // row 0 checked: all off
    ExpectShown({false, false, false});
    ClickHeader(0); // row 0 unchecked: all on
    ExpectShown({true, true, true});
    EXPECT_EQ(w->fetches, before);
}

TEST_F(ResPlot, NoRowsEmptiesBothPlots)
{
    Make(2);
    auto *m = static_cast<ModelPlotSelPos *>(model());
    // Empties the result under a live page. The selection rows are rebuilt before the redraw,
    // which draws one curve for each of them.
    w->meas.GetResult()->Init(0, 1, 4);
    w->UpdateSelModel();
    w->onUpdateResPlot();
    EXPECT_EQ(amp()->graphCount(), 0);
    EXPECT_EQ(ph()->graphCount(), 0);
    EXPECT_TRUE(w->GetGraphsAmp().empty());
    // A header click takes its direction from row 0, which does not exist here; it has to leave
    // the empty model empty.
    ClickHeader(0);
    EXPECT_EQ(m->rowCount(), 0);
}

TEST_F(ResPlot, CurvesInXOrderWithTheirValuesAndErrors)
{
    Make(3);
    // Falling x, with y and err belonging to it: the point (4, -40) with error 0.4 comes first
    // here and must end up last with both its values.
    w->curves[0] = {{4, 3, 2, 1}, {-40, -30, -20, -10}, {0.4, 0.3, 0.2, 0.1}};
    // A NaN x ends the curve where it stands; the points before it are ordered among themselves.
    w->curves[1] = {{9, 7, kNaN, 1, 2}, {90, 70, 0, 10, 20}, {9, 7, 0, 1, 2}};
    // A NaN in front does not end the curve at no points: it is skipped, and 3 and 1 remain, to be
    // sorted to 1, 3.
    w->curves[2] = {{kNaN, 3, 1}, {1, 3, 1}, {1, 1, 1}};
    // Make has already drawn the measurement's values, so the curves set above show only after
    // this redraw.
    w->onUpdateResPlot();
    const QCPGraph *g0 = w->GetGraphsAmp()[0];
    EXPECT_EQ(Keys(g0), (Vec{1, 2, 3, 4}));
    EXPECT_EQ(Values(g0), (Vec{-10, -20, -30, -40}));
    ExpectNear(ErrPlus(amp(), g0), {0.1, 0.2, 0.3, 0.4});
    const QCPGraph *g1 = w->GetGraphsAmp()[1];
    EXPECT_EQ(Keys(g1), (Vec{7, 9}));
    EXPECT_EQ(Values(g1), (Vec{70, 90}));
    ExpectNear(ErrPlus(amp(), g1), {7, 9});
    // On the logarithmic frequency axis the leading x that are not positive, a NaN among them, are
    // passed over.
    EXPECT_EQ(Keys(w->GetGraphsAmp()[2]), (Vec{1, 3}));
    // Dropped points shorten a curve but leave it and its bars visible.
    ExpectShown({true, true, true});
}

TEST_F(ResPlot, ErrorBarAndLineSwitches)
{
    Make(2);
    // The bars are on after Make, so this first click removes them. Error bars are plottables of
    // their own: two graphs with bars count 4, without them 2, while graphCount stays at 2.
    w->GetChkShowErrBar()->click();
    for (CCustomPlot *plot : {amp(), ph()}) {
        EXPECT_EQ(plot->graphCount(), 2);
        EXPECT_EQ(plot->plottableCount(), 2) << "no error bars left";
    }
    EXPECT_EQ(w->GetGraphsPh()[0]->lineStyle(), QCPGraph::lsLine);
    w->GetChkLine()->click();
    // The graphs are asked for again after the click, since a redraw may have replaced the earlier
    // ones.
    for (const QCPGraph *g : w->GetGraphsAmp())
        EXPECT_EQ(g->lineStyle(), QCPGraph::lsNone);
    for (const QCPGraph *g : w->GetGraphsPh())
        EXPECT_EQ(g->lineStyle(), QCPGraph::lsNone);
    w->GetChkShowErrBar()->click();
    EXPECT_NE(amp()->GetErrorBars(w->GetGraphsAmp()[0]), nullptr);
    EXPECT_EQ(amp()->plottableCount(), 4);
}

TEST_F(ResPlot, AxisOfEveryQuantity)
{
    // The expected axis per type. lower and upper are compared only where fixed is set, so the
    // zeros of the last two rows are not limits.
    const struct {
        int type;
        const char *label;
        bool log, fixed;
        double lower, upper;
    } rows[] = {
        {RES_PLOT_E_AMP, "电场幅值(mV)", true, true, 0.01, 1000},
        {RES_PLOT_E_PH, "电场相位(°)", false, true, -184, 184},
        {RES_PLOT_APP, "视电阻率(Ω·m)", true, true, 1, 100000},
        {RES_PLOT_APP_PH, "阻抗相位(°)", false, true, -184, 184},
        {RES_PLOT_H_AMP, "磁场幅值(mV)", true, true, 0.01, 1000},
        {RES_PLOT_H_PH, "磁场相位(°)", false, true, -184, 184},
        {RES_PLOT_I_AMP, "电流振幅(A)", true, true, 0.01, 1000},
        {RES_PLOT_I_PH, "电流相位(°)", false, true, -184, 184},
        {RES_PLOT_CP, "相对相位(mrad)", false, false, 0, 0},
        {RES_PLOT_FS, "频散率(%)", false, false, 0, 0},
    };
    // Each type after a log one and after a linear one: the axis type is the type's own.
    for (int previous : {RES_PLOT_APP, RES_PLOT_E_PH}) {
        for (const auto &r : rows) {
            // A new plot for each pair, so only the previous type set on the next line can leave
            // anything behind.
            CCustomPlot plot;
            CWdtResPlot::SetPlotType(&plot, previous);
            CWdtResPlot::SetPlotType(&plot, r.type);
            EXPECT_EQ(plot.yAxis->label(), QString::fromUtf8(r.label)) << r.type;
            EXPECT_EQ(plot.GetAxisYType(), r.log ? PLOT_Y_LOG : PLOT_Y_LINEAR) << r.type << " after " << previous;
            // The plot's own axis type and the scale of the QCustomPlot axis are checked
            // separately, so that the two cannot drift apart.
            EXPECT_EQ(plot.yAxis->scaleType(), r.log ? QCPAxis::stLogarithmic : QCPAxis::stLinear) << r.type;
            const PlotAxisRange &y = plot.GetAxisSetting(CCustomPlot::AXIS_Y);
            EXPECT_EQ(y.fixed, r.fixed) << r.type;
            if (r.fixed) {
                EXPECT_EQ(y.lower, r.lower) << r.type;
                EXPECT_EQ(y.upper, r.upper) << r.type;
            }
        }
    }
}

TEST_F(ResPlot, PhaseAfterResistivityOnALinearAxis)
{
    Make(3);
    // Puts a resistivity on the amp plot first, so that the way back below has a logarithmic axis
    // to undo. The limits are read from the live axis here, not from the stored setting.
    w->GetCmbDataType()->setCurrentIndex(1);
    EXPECT_EQ(amp()->yAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(amp()->yAxis->range().lower, 1);
    EXPECT_EQ(amp()->yAxis->range().upper, 100000);
    EXPECT_EQ(ph()->yAxis->label(), QString::fromUtf8("阻抗相位(°)"));

    w->GetCmbDataType()->setCurrentIndex(0);
    EXPECT_EQ(amp()->yAxis->label(), QString::fromUtf8("阻抗相位(°)"));
    EXPECT_EQ(amp()->yAxis->scaleType(), QCPAxis::stLinear);
    EXPECT_EQ(amp()->yAxis->range().lower, -184);
    EXPECT_EQ(amp()->yAxis->range().upper, 184);
    // Negative values have no place on a logarithmic axis, so a scale left over from the
    // resistivity could not show this curve. All four points must still be there.
    const Vec y = Values(w->GetGraphsAmp()[2]);
    ASSERT_EQ(y.size(), 4u);
    for (double v : y)
        EXPECT_LT(v, 0) << "the fixture's impedance phases are negative";
    EXPECT_EQ(ph()->yAxis->scaleType(), QCPAxis::stLinear);
}

TEST(ResPlotPictures, ByPositionAndByFrequency)
{
    for (bool english : {false, true}) {
        // Declared before the pages, so the translation is installed when they are built and goes
        // only after they are destroyed. The Chinese pass comes first and installs none.
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        // Both pages get a pointer to this measurement, so it is declared before them and outlives
        // them.
        CGeoMeasSip meas;
        views_test::FillSipResult(&meas, 6, 5);
        views_test::ResPlotByPos by_pos;
        views_test::ResPlotByFreq by_freq;
        // The casts give both pages the common base type, without which the braced list has no
        // single element type.
        for (CWdtResPlot *w : {static_cast<CWdtResPlot *>(&by_pos), static_cast<CWdtResPlot *>(&by_freq)}) {
            w->SetGeoMeas(&meas);
            w->Init();
            w->UpdateSelModel();
            w->onUpdateResPlot();
            w->GetTbFreqSel()->resizeColumnsToContents();
            w->resize(1300, 640);
            w->show();
        }
        EXPECT_EQ(by_pos.GetChkLine()->text(), english ? QStringLiteral("Lines") : QString::fromUtf8("连线"));
        // The measurement is filled with 6 and 5; the page by frequency lists the 5, one selection
        // row per frequency.
        EXPECT_EQ(by_freq.GetSelModel()->rowCount(), 5);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        test_util::SaveWidgetShot(by_pos, QStringLiteral("res_plot_pos_%1.png").arg(lang));
        test_util::SaveWidgetShot(by_freq, QStringLiteral("res_plot_freq_%1.png").arg(lang));
    }
}

} // namespace
