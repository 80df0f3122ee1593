// The range dialog as the plot's menu opens it, answered through the modal hook: what it shows, what
// OK and Cancel do to the plot's axes and fixed-range records, and its picture in Chinese and English.
#include "views/dlg_plot_range.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "plot_fixture.h"
#include "ui/ui_modal.h"
#include "views/custom_plot.h"

namespace {

// Drives a real dialog from a real plot without a user. Each test first puts known ranges on a
// fresh plot, then hands Open a callback that reads and edits the dialog's widgets by object name
// and ends with a click on OK or Cancel. Open returns only after that click, so checks on the
// dialog sit inside the callback and checks on the plot mostly follow it. Two sets of numbers run
// through the tests: the range an axis shows now, and the fixed-range record kept beside it.
class PlotRange : public testing::Test {
protected:
    void SetUp() override
    {
        plot.xAxis->setRange(0, 10);
        plot.yAxis->setRange(0, 10);
    }
    // Clears the hook again in case Open was left early: the hook's lambda refers to Open's
    // locals, which are gone by then.
    void TearDown() override { UiSetModalHook(nullptr); }

    // Opens the dialog from the plot's menu; answer works the shown dialog and closes it.
    void Open(const std::function<void(CDlgPlotRange &)> &answer)
    {
        // Counts the dialogs opened. Without the check on it, a menu action that opened nothing
        // would skip the callback and its expectations unnoticed.
        int calls = 0;
        UiSetModalHook([&](QDialog *d) {
            ++calls;
            // Gives null for a dialog of another class; the hook then answers Rejected instead of
            // passing a null dialog to the callback.
            auto *dlg = qobject_cast<CDlgPlotRange *>(d);
            EXPECT_NE(dlg, nullptr);
            if (dlg == nullptr)
                return int(QDialog::Rejected);
            // The dialog has to be visible first, or the check below that the answer closed it
            // would pass for a dialog that was never shown.
            dlg->show();
            answer(*dlg);
            EXPECT_FALSE(dlg->isVisible()) << "the answer left the dialog open";
            dlg->hide();
            return dlg->result();
        });
        plot.onMenuSetRange();
        EXPECT_EQ(calls, 1);
        UiSetModalHook(nullptr);
    }
    template <class T>
    static T *Child(QDialog &dlg, const char *name)
    {
        // Searches nested children too. The check is an EXPECT because gtest's ASSERT macros can't
        // be used in a function that returns a value.
        T *w = dlg.findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QLineEdit *Edit(QDialog &dlg, const char *name) { return Child<QLineEdit>(dlg, name); }
    // QAbstractButton covers both the push buttons and the radio buttons.
    static void Click(QDialog &dlg, const char *name) { Child<QAbstractButton>(dlg, name)->click(); }

    CCustomPlot plot;
};

TEST_F(PlotRange, ShowsTheRangesAndEnablesTheCustomAxisOnly)
{
    Open([](CDlgPlotRange &dlg) {
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("显示范围设置"));
        EXPECT_EQ(Child<QPushButton>(dlg, "btnOk")->text(), QString::fromUtf8("确  认"));
        EXPECT_EQ(Child<QPushButton>(dlg, "btnCancel")->text(), QString::fromUtf8("取  消"));
        EXPECT_TRUE(Child<QPushButton>(dlg, "btnOk")->isDefault());
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
        for (QLineEdit *e : dlg.findChildren<QLineEdit *>())
            EXPECT_LE(e->maximumWidth(), 71) << e->objectName().toStdString();
        // Four edits for the shown ranges and four for the fixed ones; the count also keeps the
        // width loop above from passing on an empty list.
        EXPECT_EQ(dlg.findChildren<QLineEdit *>().size(), 8);

        EXPECT_EQ(Edit(dlg, "edtXLower")->text(), QStringLiteral("0"));
        EXPECT_EQ(Edit(dlg, "edtYUpper")->text(), QStringLiteral("10"));
        EXPECT_TRUE(Child<QRadioButton>(dlg, "rdXAuto")->isChecked());
        EXPECT_TRUE(Child<QRadioButton>(dlg, "rdYAuto")->isChecked());
        for (const char *name : {"edtXMin", "edtXMax", "edtYMin", "edtYMax"})
            EXPECT_FALSE(Edit(dlg, name)->isEnabled()) << name;

        Click(dlg, "rdXCustom");
        EXPECT_TRUE(Edit(dlg, "edtXMin")->isEnabled());
        EXPECT_TRUE(Edit(dlg, "edtXMax")->isEnabled());
        EXPECT_FALSE(Edit(dlg, "edtYMin")->isEnabled());
        EXPECT_FALSE(Edit(dlg, "edtYMax")->isEnabled());

        // Cancel after editing changes nothing.
        Edit(dlg, "edtXMin")->setText(QStringLiteral("3"));
        // One edit in each group, so Cancel is tested against both the fixed record and the shown
        // range.
        Edit(dlg, "edtXLower")->setText(QStringLiteral("5"));
        Click(dlg, "btnCancel");
    });
    EXPECT_FALSE(plot.GetAxisSetting(CCustomPlot::AXIS_X).fixed);
    // 1 is what the record holds before anything sets it, so neither the typed 3 nor the typed 5
    // got through.
    EXPECT_EQ(plot.GetAxisSetting(CCustomPlot::AXIS_X).lower, 1.0);
    EXPECT_EQ(plot.xAxis->range().lower, 0.0);
    EXPECT_EQ(plot.xAxis->range().upper, 10.0);
}

TEST_F(PlotRange, OkAppliesTheRangesAndTheFixedSettings)
{
    Open([](CDlgPlotRange &dlg) {
        // A range wholly above the old one, and a text that is no number.
        Edit(dlg, "edtXLower")->setText(QStringLiteral("20"));
        // Both bounds must be applied together. Set singly on 0..10, a lower bound of 20 would be
        // sorted by QCustomPlot to 10..20, and the upper bound of 30 would then give 10..30.
        Edit(dlg, "edtXUpper")->setText(QStringLiteral("30"));
        Edit(dlg, "edtYLower")->setText(QStringLiteral("abc"));
        Edit(dlg, "edtYUpper")->setText(QStringLiteral("4"));
        Click(dlg, "rdXCustom");
        Edit(dlg, "edtXMin")->setText(QStringLiteral("2"));
        // Exponent notation is accepted: 5e2 is stored as 500.
        Edit(dlg, "edtXMax")->setText(QStringLiteral("5e2"));
        Click(dlg, "btnOk");
    });
    // The axis takes the shown range, 20..30, although a fixed range of 2..500 was chosen in the
    // same OK.
    EXPECT_EQ(plot.xAxis->range().lower, 20.0);
    EXPECT_EQ(plot.xAxis->range().upper, 30.0);
    EXPECT_EQ(plot.yAxis->range().lower, 0.0);
    EXPECT_EQ(plot.yAxis->range().upper, 4.0);
    const PlotAxisRange &x = plot.GetAxisSetting(CCustomPlot::AXIS_X);
    EXPECT_TRUE(x.fixed);
    EXPECT_EQ(x.lower, 2.0);
    EXPECT_EQ(x.upper, 500.0);
    EXPECT_FALSE(plot.GetAxisSetting(CCustomPlot::AXIS_Y).fixed);

    // The fixed range takes effect at the next rescale.
    plot.AddGraph({0, 1}, {0, 1}, QStringLiteral("g"), QPen(), QCPGraph::lsLine, QCPScatterStyle());
    // The graph's data spans only 0..1, so 2..500 can come only from the fixed record.
    plot.RescaleAxes();
    EXPECT_EQ(plot.xAxis->range().lower, 2.0);
    EXPECT_EQ(plot.xAxis->range().upper, 500.0);
}

// What Qt's own reading takes for a number ("nan", "inf") reads as no number: the bound it is typed
// for goes to 0 as any text that is no number does, never to NaN or an infinite axis.
TEST_F(PlotRange, NanAndInfinityAreNoNumbers)
{
    // 1e400 belongs here because it overflows a double, whose largest value is about 1.8e308.
    for (const char *text : {"nan", "inf", "-inf", "1e400"}) {
        SCOPED_TRACE(text);
        // Starts each pass from a lower bound of 1, so the 0 expected below must come from the
        // typed text and not from the pass before.
        plot.xAxis->setRange(1, 10);
        Open([text](CDlgPlotRange &dlg) {
            Edit(dlg, "edtXLower")->setText(QString::fromLatin1(text));
            Edit(dlg, "edtXUpper")->setText(QStringLiteral("30"));
            Click(dlg, "rdXCustom");
            Edit(dlg, "edtXMin")->setText(QString::fromLatin1(text));
            Edit(dlg, "edtXMax")->setText(QStringLiteral("40"));
            Click(dlg, "btnOk");
        });
        EXPECT_EQ(plot.xAxis->range().lower, 0.0);
        EXPECT_EQ(plot.xAxis->range().upper, 30.0);
        EXPECT_EQ(plot.GetAxisSetting(CCustomPlot::AXIS_X).lower, 0.0);
        EXPECT_EQ(plot.GetAxisSetting(CCustomPlot::AXIS_X).upper, 40.0);
    }
}

TEST_F(PlotRange, AutoKeepsTheStoredBoundsForLater)
{
    plot.SetAxisRange(CCustomPlot::AXIS_Y, 2, 5);
    plot.SetAxisRangeFixed(CCustomPlot::AXIS_Y, true);
    Open([](CDlgPlotRange &dlg) {
        EXPECT_TRUE(Child<QRadioButton>(dlg, "rdYCustom")->isChecked());
        EXPECT_TRUE(Edit(dlg, "edtYMin")->isEnabled());
        EXPECT_EQ(Edit(dlg, "edtYMin")->text(), QStringLiteral("2"));
        Click(dlg, "rdYAuto");
        EXPECT_FALSE(Edit(dlg, "edtYMin")->isEnabled());
        // setText works on a disabled edit too, so 7 is in the field when OK is clicked; under
        // Auto it must not reach the record, which keeps 2..5.
        Edit(dlg, "edtYMin")->setText(QStringLiteral("7"));
        Click(dlg, "btnOk");
    });
    const PlotAxisRange &y = plot.GetAxisSetting(CCustomPlot::AXIS_Y);
    EXPECT_FALSE(y.fixed);
    EXPECT_EQ(y.lower, 2.0);
    EXPECT_EQ(y.upper, 5.0);

    Open([](CDlgPlotRange &dlg) {
        Click(dlg, "rdYCustom");
        // The reopened dialog fills its fields from the record, so the discarded 7 is gone.
        EXPECT_EQ(Edit(dlg, "edtYMin")->text(), QStringLiteral("2"));
        EXPECT_EQ(Edit(dlg, "edtYMax")->text(), QStringLiteral("5"));
        Click(dlg, "btnOk");
    });
    // y must refer to the plot's live record, not a copy, to see what the second OK changed.
    EXPECT_TRUE(y.fixed);
}

// Bounds of any digits (seven significant and a fraction, or a double's every digit): OK on the
// dialog untouched leaves the axes and the fixed ranges exactly as they were, and shown again the
// dialog shows the same texts.
TEST_F(PlotRange, OkOnTheUntouchedDialogMovesNoBound)
{
    // At Qt's default six digits, 1234.567 and 1234.568 would both read 1234.57 and the range
    // would collapse. The third row starts at 0.30000000000000004, which needs 17 digits to
    // survive.
    const struct {
        double lower, upper;
    } rows[] = {{3456789.5, 3456801.25}, {1234.567, 1234.568}, {0.1 + 0.2, 1.0 / 3.0}, {-2.718281828459045, 1e-7 / 3.0}};
    for (const auto &x : rows) {
        for (const auto &y : rows) {
            SCOPED_TRACE(std::to_string(x.lower) + " " + std::to_string(y.upper));
            plot.xAxis->setRange(x.lower, x.upper);
            plot.yAxis->setRange(y.lower, y.upper);
            // The pairs are crossed: the X axis shows x while its fixed record holds y, and the
            // reverse for Y. Where the rows differ, a mix-up of axis or group shows.
            plot.SetAxisRange(CCustomPlot::AXIS_X, y.lower, y.upper);
            plot.SetAxisRange(CCustomPlot::AXIS_Y, x.lower, x.upper);
            // With both axes fixed, OK has to carry the fixed bounds through their texts; under
            // Auto it would leave the record alone and prove nothing.
            plot.SetAxisRangeFixed(CCustomPlot::AXIS_X, true);
            plot.SetAxisRangeFixed(CCustomPlot::AXIS_Y, true);
            QStringList shown;
            for (int round = 0; round < 2; ++round) {
                Open([&](CDlgPlotRange &dlg) {
                    QStringList texts;
                    for (const char *name : {"edtXLower", "edtXUpper", "edtYLower", "edtYUpper", "edtXMin", "edtXMax",
                                             "edtYMin", "edtYMax"})
                        texts << Edit(dlg, name)->text();
                    // The first round only records the texts; the second compares them after one
                    // OK has been through.
                    if (round == 1)
                        EXPECT_EQ(texts, shown);
                    shown = texts;
                    Click(dlg, "btnOk");
                });
                // EXPECT_EQ compares doubles exactly, so a change in the last bit fails.
                EXPECT_EQ(plot.xAxis->range().lower, x.lower);
                EXPECT_EQ(plot.xAxis->range().upper, x.upper);
                EXPECT_EQ(plot.yAxis->range().lower, y.lower);
                EXPECT_EQ(plot.yAxis->range().upper, y.upper);
                EXPECT_EQ(plot.GetAxisSetting(CCustomPlot::AXIS_X).lower, y.lower);
                EXPECT_EQ(plot.GetAxisSetting(CCustomPlot::AXIS_X).upper, y.upper);
                EXPECT_EQ(plot.GetAxisSetting(CCustomPlot::AXIS_Y).lower, x.lower);
                EXPECT_EQ(plot.GetAxisSetting(CCustomPlot::AXIS_Y).upper, x.upper);
            }
        }
    }
}

TEST_F(PlotRange, Pictures)
{
    // Only X is fixed, so one picture shows both an enabled and a disabled pair of bounds.
    plot.SetAxisRange(CCustomPlot::AXIS_X, 0.1, 8192);
    plot.SetAxisRangeFixed(CCustomPlot::AXIS_X, true);
    plot.xAxis->setRange(0.1, 8192);
    plot.yAxis->setRange(1.25e-3, 2500);
    for (bool english : {false, true}) {
        // Must exist before Open builds the dialog, and lasts until the end of the loop pass.
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        Open([english](CDlgPlotRange &dlg) {
            EXPECT_EQ(dlg.windowTitle(), english ? QStringLiteral("Display range settings") : QString::fromUtf8("显示范围设置"));
            test_util::SaveWidgetShot(dlg, english ? QStringLiteral("plot_range_en.png") : QStringLiteral("plot_range_zh.png"));
            // Cancel leaves the plot as it was, so both pictures show the same numbers.
            Click(dlg, "btnCancel");
        });
    }
}

} // namespace
