// The plot widget on the offscreen screen: axis types and their ranges, the rescale, curves with
// error bars and unusable values, right-button zoom, rescale and menu, the tracer, and pictures of a
// log-log plot and a signed-log axis in Chinese and English.
#include "views/custom_plot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <cmath>
#include <limits>
#include <memory>

#include "processing/proc_log.h"
#include "plot_fixture.h"
#include "ui/ui_modal.h"

namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives each test a shown plot of 400 x 300 and a modal hook that counts dialogs and rejects them,
// so an unexpected box cannot block the run and can be asserted on through m_modal_calls.
class Plot : public testing::Test {
protected:
    void SetUp() override
    {
        m_modal_calls = 0;
        // Installed before the plot is built, so a dialog opened during construction would be
        // counted too.
        UiSetModalHook([this](QDialog *) {
            ++m_modal_calls;
            return int(QDialog::Rejected);
        });
        plot = std::make_unique<CCustomPlot>();
        plot->resize(400, 300);
        plot->show();
        // Lays out the axis rect, which the conversions between coordinates and pixels in At
        // depend on.
        plot->replot();
    }
    void TearDown() override
    {
        // The plot goes first, while the hook can still answer a dialog. The hook captures this
        // fixture, so it must be removed before the fixture dies.
        plot.reset();
        UiSetModalHook(nullptr);
    }

    // With the default empty err the curve gets no error bars.
    QCPGraph *Add(const Vec &x, const Vec &y, const Vec &err = {}, const QString &name = QStringLiteral("c"))
    {
        return plot->AddGraphWithErr(x, y, err, name, QPen(Qt::blue), QCPGraph::lsLine, QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
    }
    static Vec Keys(const QCPGraph *g)
    {
        Vec v;
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
            v.push_back(it->key);
        return v;
    }
    // The pixel of plot coordinates (x, y).
    QPoint At(double x, double y) const
    {
        // Rounding to whole pixels loses a little: a test that compares ranges with a mouse
        // position must convert the pixel back to coordinates instead of using x and y.
        return QPoint(qRound(plot->xAxis->coordToPixel(x)), qRound(plot->yAxis->coordToPixel(y)));
    }
    void Right(QEvent::Type type, QPoint pos)
    {
        // Follows Qt's convention: a move names no changed button but reports the right one as
        // held, while a release names the right button and no longer reports it as held.
        views_test::SendMouse(plot.get(), type, type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::RightButton, pos);
    }
    void ExpectRange(const QCPAxis *axis, double lower, double upper, double tol = 1e-9)
    {
        EXPECT_NEAR(axis->range().lower, lower, tol);
        EXPECT_NEAR(axis->range().upper, upper, tol);
    }

    std::unique_ptr<CCustomPlot> plot;
    int m_modal_calls = 0;
};

TEST_F(Plot, BuiltWithItsMenuAndSettings)
{
    EXPECT_EQ(int(plot->interactions()), 0x2B);
    // Other tests reach the log entries by their positions 2 and 3, so a new menu entry before
    // them must be followed there.
    const QList<QAction *> acts = plot->m_menu->actions();
    ASSERT_EQ(acts.size(), 4);
    EXPECT_EQ(acts[0]->text(), QString::fromUtf8("范围设置"));
    EXPECT_TRUE(acts[1]->isSeparator());
    EXPECT_EQ(acts[2]->text(), QString::fromUtf8("X轴对数"));
    EXPECT_EQ(acts[3]->text(), QString::fromUtf8("Y轴对数"));
    EXPECT_TRUE(acts[2]->isCheckable() && acts[3]->isCheckable());
    EXPECT_EQ(plot->yAxis->label(), QString::fromUtf8("y轴"));
    EXPECT_TRUE(plot->xAxis2->visible() && plot->yAxis2->visible());
    EXPECT_FALSE(plot->legend->visible());
    EXPECT_EQ(plot->legend->font().pointSize(), 8);
    for (int i = 0; i < plot->itemCount(); ++i)
        EXPECT_FALSE(plot->item(i)->visible()) << i;
    // The four are the rectangle, ellipse, text and tracer that PlotMouse::ItemOf looks up by
    // class; they stay hidden until the mouse or a selection needs them.
    EXPECT_EQ(plot->itemCount(), 4);
    EXPECT_FALSE(plot->GetAxisSetting(CCustomPlot::AXIS_X).fixed);
    EXPECT_EQ(plot->GetAxisSetting(CCustomPlot::AXIS_Y).upper, 10.0);

    plot->SetTitle(QStringLiteral("one"));
    plot->SetTitle(QStringLiteral("two"));
    // The second call must change the existing title instead of inserting another row: one row for
    // the title, one for the axis rect.
    EXPECT_EQ(plot->plotLayout()->rowCount(), 2);
    auto *title = qobject_cast<QCPTextElement *>(plot->plotLayout()->element(0, 0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("two"));
}

TEST_F(Plot, YTypeCarriesTheRangeOver)
{
    // Types 0, 1 and 2 are linear, log and signed log. On a signed-log axis the range is held in
    // transformed units, sign(v) * (log10(|v| / 0.0001) + 0.1), so 1e-4 becomes 0.1 and 1e-2
    // becomes 2.1. Leaving that type turns the bounds back, for example -2.1 into -1e-2.
    struct Row {
        int from, to;
        double lower, upper;
        double want_lower, want_upper;
        QCPAxis::ScaleType scale;
    } rows[] = {
        {0, 1, 1, 100, 1, 100, QCPAxis::stLogarithmic},
        {1, 0, 1, 100, 1, 100, QCPAxis::stLinear},
        {0, 2, 1e-4, 1e-2, 0.1, 2.1, QCPAxis::stLinear},
        {1, 2, 1e-3, 1e-1, 1.1, 3.1, QCPAxis::stLinear},
        {2, 0, 0.1, 2.1, 1e-4, 1e-2, QCPAxis::stLinear},
        {2, 1, 1.1, 3.1, 1e-3, 1e-1, QCPAxis::stLogarithmic},
        {2, 0, -2.1, 1.1, -1e-2, 1e-3, QCPAxis::stLinear},
        {0, 0, -5, 5, -5, 5, QCPAxis::stLinear},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
        CCustomPlot p;
        p.SetAxisYType(r.from);
        // Set after the first type, because the bounds are in the units of that type.
        p.yAxis->setRange(r.lower, r.upper);
        p.SetAxisYType(r.to);
        EXPECT_EQ(p.GetAxisYType(), r.to);
        // The tolerance is relative for bounds above 1 and an absolute 1e-9 below, which is still
        // fine enough for bounds of 1e-4.
        EXPECT_NEAR(p.yAxis->range().lower, r.want_lower, 1e-9 * std::max(1.0, std::fabs(r.want_lower)));
        EXPECT_NEAR(p.yAxis->range().upper, r.want_upper, 1e-9 * std::max(1.0, std::fabs(r.want_upper)));
        EXPECT_EQ(p.yAxis->scaleType(), r.scale);
        EXPECT_EQ(p.yAxis2->scaleType(), r.scale);
        // A linear axis must have neither special ticker, so switching back has to replace the one
        // left by the previous type.
        const bool log_ticks = !p.yAxis->ticker().dynamicCast<QCPAxisTickerLog>().isNull();
        const bool text_ticks = !p.yAxis->ticker().dynamicCast<QCPAxisTickerText>().isNull();
        EXPECT_EQ(log_ticks, r.to == PLOT_Y_LOG);
        EXPECT_EQ(text_ticks, r.to == PLOT_Y_SIGNED_LOG);
    }

    // The signed-log ticks: 43 by the list, 41 places (k = 0.0001 is a decade), labelled untransformed.
    plot->SetAxisYType(PLOT_Y_SIGNED_LOG, 0.0001, 0.1);
    auto ticker = plot->yAxis->ticker().dynamicCast<QCPAxisTickerText>();
    ASSERT_FALSE(ticker.isNull());
    // The ticks are a map keyed by position, so entries that land on the same place collapse.
    // Decades from 1e-4 to 1e15 make 20 places on each side, and zero makes 41.
    EXPECT_EQ(ticker->ticks().size(), 41);
    EXPECT_EQ(ticker->subTickCount(), 0);
    EXPECT_EQ(ticker->ticks().value(0.0), QStringLiteral("0"));
    EXPECT_EQ(ticker->ticks().first(), QStringLiteral("-1e+15"));
    EXPECT_EQ(ticker->ticks().last(), QStringLiteral("1e+15"));
    // log10(0.001 / 0.0001) + 0.1 = 1.1; back again, 2.1 - 0.1 = 2 decades above 0.0001 give 0.01,
    // with the sign kept.
    EXPECT_DOUBLE_EQ(plot->YTrans(0.001), 1.1);
    EXPECT_NEAR(plot->YTransInv(-2.1), -0.01, 1e-15);
    plot->SetAxisYType(PLOT_Y_LINEAR);
    EXPECT_EQ(plot->YTrans(0.001), 0.001);
}

TEST_F(Plot, RescaleHonoursFixedRangesAndScales)
{
    // Two decades times 1.05 are 2.1, so each end moves out by 0.05 of a decade.
    const double a = std::pow(10.0, 0.05); // a span of two decades widened by 1.05
    // The factor widens the span about its centre: 0 to 10 becomes 10.5 long, so -0.25 to 10.25.
    // For signed log the widening happens in transformed units: -0.01 and 0.01 stand at -2.1 and
    // 2.1, and 2.1 * 1.05 = 2.205.
    struct Row {
        const char *name;
        bool x_fixed, x_log;
        int y_type;
        Vec x, y;
        double x_lower, x_upper, y_lower, y_upper;
    } rows[] = {
        {"linear", false, false, PLOT_Y_LINEAR, {0, 10}, {-10, 10}, -0.25, 10.25, -10.5, 10.5},
        {"fixed x", true, false, PLOT_Y_LINEAR, {0, 10}, {0, 10}, 2, 5, -0.25, 10.25},
        {"log x and y", false, true, PLOT_Y_LOG, {1, 100}, {1, 100}, 1 / a, 100 * a, 1 / a, 100 * a},
        {"signed log about the centre", false, false, PLOT_Y_SIGNED_LOG, {0, 10}, {-0.01, 0.01}, -0.25, 10.25, -2.205, 2.205},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CCustomPlot p;
        p.SetAxisXLog(r.x_log);
        p.SetAxisYType(r.y_type);
        // Stored in every row but used only where the axis is also fixed; the other rows must
        // ignore 2 to 5 and follow the data.
        p.SetAxisRange(CCustomPlot::AXIS_X, 2, 5);
        p.SetAxisRangeFixed(CCustomPlot::AXIS_X, r.x_fixed);
        p.AddGraph(r.x, r.y, QStringLiteral("g"), QPen(), QCPGraph::lsLine, QCPScatterStyle());
        p.RescaleAxes(1.05);
        EXPECT_NEAR(p.xAxis->range().lower, r.x_lower, 1e-9);
        EXPECT_NEAR(p.xAxis->range().upper, r.x_upper, 1e-9);
        EXPECT_NEAR(p.yAxis->range().lower, r.y_lower, 1e-9);
        EXPECT_NEAR(p.yAxis->range().upper, r.y_upper, 1e-9);
    }

    // Without graphs nothing moves, fixed or not.
    plot->xAxis->setRange(3, 7);
    plot->yAxis->setRange(-1, 1);
    // The stored y range still has its default upper bound of 10, so a rescale that applied it
    // without graphs would show as a change from -1 to 1.
    plot->SetAxisRangeFixed(CCustomPlot::AXIS_Y, true);
    plot->RescaleAxes(1.05);
    ExpectRange(plot->xAxis, 3, 7);
    ExpectRange(plot->yAxis, -1, 1);
}

TEST_F(Plot, CurvesKeepTheirErrorBarsInStep)
{
    // Frequencies fall along a sounding; the graph orders its points by x and the bars must follow.
    QCPGraph *g = Add({1000, 100, 10}, {1, 2, 3}, {0.1, 0.2, 0.3});
    EXPECT_EQ(Keys(g), (Vec{10, 100, 1000}));
    QCPErrorBars *eb = plot->GetErrorBars(g);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(eb->errorType(), QCPErrorBars::etValueError);
    ASSERT_EQ(eb->dataCount(), 3);
    // Each error was given as a tenth of its value, so the ratio proves the pairing after sorting.
    // Bars left in input order would put 0.1 on the first point, whose value is 3.
    for (int i = 0; i < 3; ++i) {
        const double value = g->data()->at(i)->value;
        EXPECT_NEAR(eb->data()->at(i).errorPlus, value / 10, 1e-12) << i;
        EXPECT_DOUBLE_EQ(eb->data()->at(i).errorMinus, value / 10) << i;
    }
    // The bars are a plottable of their own and would otherwise add a second legend entry for the
    // curve.
    EXPECT_FALSE(plot->legend->hasItemWithPlottable(eb));
    EXPECT_EQ(g->selectionDecorator()->pen().color(), QColor(255, 0, 0));
    EXPECT_EQ(g->selectionDecorator()->pen().width(), 2);

    // Removing a graph takes its bars along.
    EXPECT_EQ(plot->plottableCount(), 2);
    plot->removeGraph(g);
    EXPECT_EQ(plot->plottableCount(), 0);

    // A NaN coordinate cuts the curve there: with x[2] unusable only the first two points stay,
    // and the good ones after it are dropped as well. Unusable errors cost only the bars; the
    // curve keeps all its points.
    struct Row {
        const char *name;
        Vec x, y, err;
        int points;
        bool bars;
    } rows[] = {
        {"NaN at x[2] of five", {1, 2, kNaN, 4, 5}, {1, 2, 3, 4, 5}, {}, 2, false},
        {"a NaN error draws no bars", {1, 2, 3}, {1, 2, 3}, {1, kNaN, 1}, 3, false},
        {"errors of another length", {1, 2, 3}, {1, 2, 3}, {1, 1}, 3, false},
        {"empty", {}, {}, {}, 0, false},
        {"no error vector", {1, 2}, {1, 2}, {}, 2, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QCPGraph *c = Add(r.x, r.y, r.err, QString::fromLatin1(r.name));
        EXPECT_EQ(c->dataCount(), r.points);
        EXPECT_EQ(plot->GetErrorBars(c) != nullptr, r.bars);
        EXPECT_EQ(c->name(), QString::fromLatin1(r.name));
    }
    plot->clearGraphs();
    EXPECT_EQ(plot->plottableCount(), 0);
}

// A curve the result views redraw on every new result: its refusal is logged once per set of values,
// and no box ever opens.
TEST_F(Plot, ARefusedValueIsLoggedOncePerValues)
{
    proc_test::start_log();
    // The NaN has index 2, and the message counts from one, so it names value 3.
    const Vec x = {1, 2, 3, 4}, y = {1, 2, kNaN, 4};
    // Redraws as a view does, destroying the graph and adding it anew. The memory of what was
    // reported therefore has to outlive the graph and go by the curve's name. Returns the number
    // of points kept.
    auto redraw = [&](const Vec &yy, const QString &name) {
        plot->clearGraphs();
        QCPGraph *g = Add(x, yy, {}, name);
        plot->RescaleAxes();
        plot->replot();
        return g->dataCount();
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(redraw(y, QStringLiteral("ρs")), 2);
    EXPECT_EQ(proc_test::logged("“ρs”中第3个值为NAN！"), 1u);

    // The NaN moved to the last place, so three points are kept and the changed values are
    // reported once, not on the second redraw.
    EXPECT_EQ(redraw({1, 2, 3, kNaN}, QStringLiteral("ρs")), 3);
    EXPECT_EQ(redraw({1, 2, 3, kNaN}, QStringLiteral("ρs")), 3);
    EXPECT_EQ(proc_test::logged("“ρs”中第4个值为NAN！"), 1u);
    // Back to the first values: they changed since the last report.
    redraw(y, QStringLiteral("ρs"));
    EXPECT_EQ(proc_test::logged("“ρs”中第3个值为NAN！"), 2u);
    // Clean values end the report; the same refusal later is news again.
    redraw({1, 2, 3, 4}, QStringLiteral("ρs"));
    redraw(y, QStringLiteral("ρs"));
    EXPECT_EQ(proc_test::logged("“ρs”中第3个值为NAN！"), 3u);
    // Another curve with the same values has its own report.
    redraw(y, QStringLiteral("φ"));
    EXPECT_EQ(proc_test::logged("“φ”中第3个值为NAN！"), 1u);
    // The sum over all messages: three for value 3 of the first curve, one for its value 4, and
    // one for the other curve.
    EXPECT_EQ(proc_test::logged("值为NAN"), 5u);
    EXPECT_EQ(m_modal_calls, 0);
}

// Adds a line from (0, 0) to (10, 10) with both axes set to exactly 0 to 10. A rescale would give
// -0.25 to 10.25, so the two states can be told apart.
class PlotMouse : public Plot {
protected:
    void SetUp() override
    {
        Plot::SetUp();
        Add({0, 10}, {0, 10});
        plot->xAxis->setRange(0, 10);
        plot->yAxis->setRange(0, 10);
        plot->replot();
    }
    void TearDown() override
    {
        // A test may end with the popup open; it is closed while the plot still exists, since the
        // base TearDown destroys it.
        plot->m_menu->hide();
        Plot::TearDown();
    }
    // Finds an item by its Qt class name, because the plot's items are reached here only through
    // its general list. Returns null if there is none, so callers assert on the result.
    QCPAbstractItem *ItemOf(const char *cls) const
    {
        for (int i = 0; i < plot->itemCount(); ++i)
            if (plot->item(i)->inherits(cls))
                return plot->item(i);
        return nullptr;
    }
};

TEST_F(PlotMouse, DownRightZoomsUpLeftRescales)
{
    // Plot y grows upwards and pixel y downwards, so going from (2, 8) to (6, 3) is a drag down
    // and to the right.
    const QPoint press = At(2, 8), to = At(6, 3);
    // The wanted corners are taken from the rounded pixels, and before the drag, because the zoom
    // changes the ranges that pixelToCoord works with.
    const QPointF want_press(plot->xAxis->pixelToCoord(press.x()), plot->yAxis->pixelToCoord(press.y()));
    const QPointF want_to(plot->xAxis->pixelToCoord(to.x()), plot->yAxis->pixelToCoord(to.y()));
    QCPAbstractItem *rect = ItemOf("QCPItemRect");
    QCPAbstractItem *mark = ItemOf("QCPItemEllipse");
    ASSERT_TRUE(rect && mark);

    Right(QEvent::MouseButtonPress, press);
    Right(QEvent::MouseMove, to);
    // The shape shown during the drag tells what the release will do: the rectangle for a zoom,
    // the ellipse for a rescale.
    EXPECT_TRUE(rect->visible());
    EXPECT_FALSE(mark->visible());
    Right(QEvent::MouseButtonRelease, to);
    EXPECT_FALSE(rect->visible());
    ExpectRange(plot->xAxis, want_press.x(), want_to.x());
    // The release point is lower on the screen, so it gives the lower bound of y and the press
    // gives the upper one.
    ExpectRange(plot->yAxis, want_to.y(), want_press.y());
    EXPECT_FALSE(plot->m_menu->isVisible());

    // Up and to the left: the data again, with its margin.
    Right(QEvent::MouseButtonPress, At(5, 5));
    Right(QEvent::MouseMove, At(3, 8));
    EXPECT_FALSE(rect->visible());
    EXPECT_TRUE(mark->visible());
    Right(QEvent::MouseButtonRelease, At(3, 8));
    EXPECT_FALSE(mark->visible());
    ExpectRange(plot->xAxis, -0.25, 10.25);
    ExpectRange(plot->yAxis, -0.25, 10.25);

    // Up and to the right does nothing.
    Right(QEvent::MouseButtonPress, At(3, 3));
    Right(QEvent::MouseButtonRelease, At(6, 6));
    ExpectRange(plot->xAxis, -0.25, 10.25);
    EXPECT_FALSE(plot->m_menu->isVisible());
}

TEST_F(PlotMouse, AClickOpensTheMenuWithTheLogChecks)
{
    // The axes are some 300 pixels long: 0.5 % is under two pixels, so one pixel is still a click.
    ASSERT_GT(plot->xAxis->axisRect()->width(), 200);
    plot->SetAxisXLog(true);
    // A log axis cannot hold the zero of the fixture's range. The new range must be in place
    // before At computes the pixel.
    plot->xAxis->setRange(1, 10);
    plot->replot();
    const QPoint at = At(3, 5);
    Right(QEvent::MouseButtonPress, at);
    Right(QEvent::MouseMove, at + QPoint(1, 0));
    Right(QEvent::MouseButtonRelease, at + QPoint(1, 0));
    EXPECT_TRUE(plot->m_menu->isVisible());
    const QList<QAction *> acts = plot->m_menu->actions();
    EXPECT_TRUE(acts[2]->isChecked());
    EXPECT_FALSE(acts[3]->isChecked());
    // A click must not zoom, even though the pointer moved by a pixel.
    ExpectRange(plot->xAxis, 1, 10);
    // Closed so that the next visibility check can only be about the second press.
    plot->m_menu->hide();

    // A press outside the ranges (left of the axis rect) shows nothing.
    const QPoint outside(plot->axisRect()->left() - 5, at.y());
    Right(QEvent::MouseButtonPress, outside);
    Right(QEvent::MouseButtonRelease, outside);
    EXPECT_FALSE(plot->m_menu->isVisible());
}

TEST_F(PlotMouse, TheLogEntriesSwitchTheAxes)
{
    QAction *x_log = plot->m_menu->actions()[2];
    QAction *y_log = plot->m_menu->actions()[3];
    plot->clearGraphs();
    // Replaces the fixture's line, whose point at zero has no place on a log axis.
    Add({1, 1000}, {10, 1e5});
    x_log->trigger();
    EXPECT_TRUE(plot->IsAxisXLog());
    EXPECT_EQ(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    y_log->trigger();
    EXPECT_EQ(plot->GetAxisYType(), PLOT_Y_LOG);
    EXPECT_EQ(plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
    // Rescaled on the new scale: three decades widened geometrically.
    const double a = std::pow(10.0, 3 * 0.05 * 0.5);
    EXPECT_NEAR(plot->xAxis->range().lower, 1 / a, 1e-9);
    EXPECT_NEAR(plot->xAxis->range().upper, 1000 * a, 1e-6);

    // The entries are toggles: the same trigger switches each axis back to linear.
    x_log->trigger();
    y_log->trigger();
    EXPECT_FALSE(plot->IsAxisXLog());
    EXPECT_EQ(plot->GetAxisYType(), PLOT_Y_LINEAR);
    EXPECT_EQ(plot->yAxis->scaleType(), QCPAxis::stLinear);
}

TEST_F(PlotMouse, TheTracerReadsTheSelectedGraph)
{
    plot->clearGraphs();
    // The name carries extra text after a carriage return; GetSelectedName must return only the
    // part before it.
    QCPGraph *g = Add({1, 2, 3}, {4, 8, 16}, {}, QStringLiteral("ρa\rextra"));
    g->setSelection(QCPDataSelection(g->data()->dataRange()));
    // Selecting from code does not emit this signal, which QCustomPlot keeps for selections made
    // by the user, so the test sends it to make the plot take notice.
    emit plot->selectionChangedByUser();
    EXPECT_TRUE(plot->IsGraphSelected());
    EXPECT_EQ(plot->GetSelectedName(), QString::fromUtf8("ρa"));
    plot->replot();
    auto *text = static_cast<QCPItemText *>(ItemOf("QCPItemText"));
    QCPAbstractItem *tracer = ItemOf("QCPItemTracer");
    ASSERT_TRUE(text && tracer);
    EXPECT_TRUE(tracer->visible());

    views_test::SendMouse(plot.get(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton, At(2.9, 5));
    // The pointer at x = 2.9 snaps to the nearest point, x = 3, and the text shows that point's
    // own value 16, not the pointer's y of 5.
    EXPECT_EQ(text->text(), QStringLiteral("3  16"));

    // The graph goes before the next replot: a move must not follow it.
    plot->clearGraphs();
    views_test::SendMouse(plot.get(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton, At(2, 5));
    EXPECT_FALSE(tracer->visible());
    plot->replot();
    EXPECT_FALSE(text->visible());
}

TEST(PlotColors, HuesAndIndexes)
{
    struct Row {
        // Hues wrap around the circle in both directions: 725 - 720 = 5 and -120 + 360 = 240.
        int hue, want;
    } rows[] = {{0, 0}, {240, 240}, {360, 0}, {725, 5}, {-120, 240}};
    for (const Row &r : rows) {
        const QColor c = MakeHueColor(r.hue);
        EXPECT_EQ(c.hslHue(), r.want) << r.hue;
        EXPECT_EQ(c.hslSaturation(), 255);
        EXPECT_EQ(c.lightness(), 120);
        EXPECT_EQ(c.alpha(), 255);
    }
    // The expected hues fit 60 degrees per first index plus 6 per second: 2 * 60 + 6 = 126, 6 * 60
    // + 6 = 366 wraps to 6, and 5 * 60 = 300.
    EXPECT_EQ(CCustomPlot::GetIndexColor(2, 1, 100).hslHue(), 126);
    EXPECT_EQ(CCustomPlot::GetIndexColor(2, 1, 100).alpha(), 100);
    EXPECT_EQ(CCustomPlot::GetIndexColor(6, 1, 255).hslHue(), 6);
    EXPECT_EQ(CCustomPlot::GetIndexPen(5, 0, 255).color().hslHue(), 300);
}

// A sounding curve on log-log axes with error bars and a title, and a signed-log axis across zero.
TEST(PlotShots, LogLogWithErrorBarsAndSignedLog)
{
    for (bool english : {false, true}) {
        // Declared before the plots, so the translation is installed when they set their default
        // labels and is removed only after they are destroyed.
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");

        CCustomPlot loglog;
        loglog.resize(520, 380);
        loglog.SetTitle(english ? QStringLiteral("Apparent resistivity") : QString::fromUtf8("视电阻率"));
        loglog.SetAxisXLog(true);
        loglog.SetAxisYType(PLOT_Y_LOG);
        loglog.xAxis->setLabel(english ? QStringLiteral("Frequency (Hz)") : QString::fromUtf8("频率(Hz)"));
        loglog.legend->setVisible(true);
        Vec f, rho, err, rho2;
        // Halving from 8192 down to 0.125 gives 17 points in falling order, so the curve and its
        // bars are sorted here too.
        for (double fr = 8192; fr >= 0.1; fr /= 2) {
            f.push_back(fr);
            rho.push_back(100 * std::pow(fr, -0.25));
            err.push_back(rho.back() * 0.2);
            rho2.push_back(30 * std::pow(fr, 0.15));
        }
        loglog.AddGraphWithErr(f, rho, err, QStringLiteral("Zxy"), QPen(MakeHueColor(0), 2), QCPGraph::lsLine,
                               QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
        loglog.AddGraphWithErr(f, rho2, {}, QStringLiteral("Zyx"), QPen(MakeHueColor(240), 2), QCPGraph::lsLine,
                               QCPScatterStyle(QCPScatterStyle::ssSquare, 5));
        loglog.RescaleAxes();
        loglog.show();
        loglog.replot();
        // Only the x label was set above, so this is the plot's own default label and shows
        // whether the translation reached it.
        EXPECT_EQ(loglog.yAxis->label(), english ? QStringLiteral("y axis") : QString::fromUtf8("y轴"));
        test_util::SaveWidgetShot(loglog, QStringLiteral("plot_loglog_%1.png").arg(lang));

        CCustomPlot slog;
        slog.resize(520, 380);
        slog.SetTitle(english ? QStringLiteral("Signed log") : QString::fromUtf8("符号对数"));
        slog.SetAxisYType(PLOT_Y_SIGNED_LOG);
        Vec x, y;
        for (int i = -40; i <= 40; ++i) {
            x.push_back(i);
            // The magnitude runs from 1e-4 at i = 0 to 1 at both ends, negative on the left. No
            // value is zero, and on the signed-log axis each half is a straight line.
            y.push_back(std::pow(10.0, std::abs(i) / 10.0 - 4) * (i < 0 ? -1 : 1));
        }
        slog.AddGraph(x, y, QStringLiteral("v"), QPen(MakeHueColor(120), 2), QCPGraph::lsLine, QCPScatterStyle());
        slog.RescaleAxes();
        slog.show();
        slog.replot();
        test_util::SaveWidgetShot(slog, QStringLiteral("plot_signed_log_%1.png").arg(lang));
    }
}

// A marker copied from its pixmap must look as the plot draws the shape itself: the same pixels
// for points on whole pixels, and close (the copy lands on the nearest pixel) between them.
TEST(PlotMarker, APixmapMarkerLooksAsTheShapeDrawn)
{
    // The last colour is translucent, so blending with the ground is compared as well.
    const QColor colors[] = {QColor(Qt::red), QColor(0, 170, 90), QColor(40, 60, 220, 160)};
    for (QCPScatterStyle::ScatterShape shape : {QCPScatterStyle::ssDisc, QCPScatterStyle::ssStar}) {
        for (const QColor &color : colors) {
            QImage img[2];
            for (int k = 0; k < 2; ++k) {
                CCustomPlot plot;
                plot.resize(160, 120);
                // The whole widget is the axis rect: nothing but the markers is drawn.
                plot.xAxis->setVisible(false);
                plot.yAxis->setVisible(false);
                // Automatic margins would be worked out again at each layout and override the zero
                // margins set next.
                plot.axisRect()->setAutoMargins(QCP::msNone);
                plot.axisRect()->setMargins(QMargins());
                plot.xAxis->setRange(0, 100);
                plot.yAxis->setRange(0, 100);
                plot.show();
                // The axis rect needs its final size before pixels are turned into coordinates
                // below.
                plot.replot();
                // Points on whole pixels, then two half a pixel and a third of one off.
                Vec x, y;
                // The markers sit at pixels (40, 20), (70, 50) and (100, 80).
                for (int px : {40, 70, 100})
                    x.push_back(plot.xAxis->pixelToCoord(px)), y.push_back(plot.yAxis->pixelToCoord(px - 20));
                const double step = plot.xAxis->pixelToCoord(1) - plot.xAxis->pixelToCoord(0);
                // One more marker at x = 120.5, half a pixel off, placed well to the right so that
                // it can be judged separately.
                x.push_back(plot.xAxis->pixelToCoord(120) + 0.5 * step);
                y.push_back(plot.yAxis->pixelToCoord(60));
                // Image 0 has the shape drawn by the plot, image 1 the marker from MarkerStyle;
                // all else is equal.
                const QCPScatterStyle style =
                    k == 0 ? QCPScatterStyle(shape, 6) : CCustomPlot::MarkerStyle(shape, 6, color);
                plot.AddEmptyGraph(QString(), QPen(color, 1), QCPGraph::lsNone, style)
                    ->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()));
                plot.replot();
                img[k] = plot.toPixmap(160, 120).toImage().convertToFormat(QImage::Format_ARGB32);
            }
            ASSERT_EQ(img[0].size(), img[1].size());
            // Ink: how far each pixel is from the white ground; differences: how far the two differ.
            long ink = 0, diff_whole = 0, diff_all = 0;
            for (int r = 0; r < img[0].height(); ++r) {
                for (int c = 0; c < img[0].width(); ++c) {
                    const QRgb a = img[0].pixel(c, r), b = img[1].pixel(c, r);
                    // A white pixel adds 0 and a black one 765.
                    ink += 3 * 255 - qRed(a) - qGreen(a) - qBlue(a);
                    const long d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                   std::abs(qBlue(a) - qBlue(b));
                    diff_all += d;
                    // Column 110 separates the markers: the last one on a whole pixel is centred
                    // at 100 and the shifted one at 120.5, and both are only 6 wide.
                    if (c < 110)
                        diff_whole += d;
                }
            }
            // Without this floor, two empty images would pass, since their differences and the
            // limits derived from the ink would all be zero.
            ASSERT_GT(ink, 4 * 3 * 255) << "four markers drawn";
            // The limits scale with the ink, so shapes and colours of different weight are judged
            // alike: 1 % on whole pixels, 12.5 % once the shifted marker is included.
            EXPECT_LE(diff_whole, ink / 100) << shape << " " << qPrintable(color.name());
            EXPECT_LE(diff_all, ink / 8) << shape << " " << qPrintable(color.name());
        }
    }
}

} // namespace
