// The station tick list: its counting title, the five-column grid, merging that skips blank names,
// and which operations signal.
#include "ui/widget_dev_list.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <utility>

#include "qt_print.h"

namespace {

// Row and column of a tick box in the grid.
std::pair<int, int> cell(const WidgetDevList &l, QCheckBox *box)
{
    // A box that is not in the grid gives (-1, -1), because getItemPosition is skipped when
    // indexOf finds nothing. The spans are read only because the call demands them.
    int row = -1, col = -1, rs = 0, cs = 0;
    const int idx = l.Grid()->indexOf(box);
    if (idx >= 0)
        l.Grid()->getItemPosition(idx, &row, &col, &rs, &cs);
    return {row, col};
}

TEST(WidgetDevList, TitleGridAndMerging)
{
    WidgetDevList l;
    l.UpdateTitle();
    EXPECT_EQ(l.title(), "(选中0台, 共0台)");

    // The steps share one widget and run in order, so each expected title includes what came
    // before. Naming a known box never ticks it here: "a" is passed with true twice and stays
    // unticked, so the merge goes from 2 to 4 through "f" and "g" alone.
    struct Step {
        const char *what;
        std::function<void()> act;
        const char *title;
        QStringList all;
    } steps[] = {
        {"set five, two ticked later", [&] { l.SetDevs({"a", "b", "c", "d", "e"}, false); l.CheckDevs({"b", "d", "x"}); },
         "(选中2台, 共5台)", {"a", "b", "c", "d", "e"}},
        {"the same name twice", [&] { l.AddDev("a", true); }, "(选中2台, 共5台)", {"a", "b", "c", "d", "e"}},
        {"merge skips blanks and known names", [&] { l.MergeDevs({"  ", "", "f", "a", "g"}, true); },
         "(选中4台, 共7台)", {"a", "b", "c", "d", "e", "f", "g"}},
        {"AddDev takes a name of spaces", [&] { l.AddDev("  ", false); }, "(选中4台, 共8台)",
         {"a", "b", "c", "d", "e", "f", "g", "  "}},
        {"untick one", [&] { l.SetDevChecked("f", false); l.SetDevChecked("zz", true); }, "(选中3台, 共8台)",
         {"a", "b", "c", "d", "e", "f", "g", "  "}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(l.title(), QString::fromUtf8(s.title));
        EXPECT_EQ(l.GetNames(WidgetDevList::NAMES_ALL), s.all);
    }
    // Names come back in list order, not in the order of ticking.
    EXPECT_EQ(l.GetNames(WidgetDevList::NAMES_CHECKED), (QStringList{"b", "d", "g"}));
    EXPECT_EQ(l.GetNames(WidgetDevList::NAMES_UNCHECKED), (QStringList{"a", "c", "e", "f", "  "}));
    EXPECT_EQ(l.CheckedCount(), 3);
    // Names are compared untrimmed: two spaces are found, one space is not.
    EXPECT_TRUE(l.HasDev("  "));
    EXPECT_FALSE(l.HasDev(" "));

    // Five a row: the sixth box opens row 1 (the second).
    EXPECT_EQ(cell(l, l.Boxes()[4]), std::make_pair(0, 4));
    // Index 5 gives row 5 / 5 = 1 and column 5 % 5 = 0; index 7 gives row 1, column 2.
    EXPECT_EQ(cell(l, l.Boxes()[5]), std::make_pair(1, 0));
    EXPECT_EQ(cell(l, l.Boxes()[7]), std::make_pair(1, 2));

    // Cleared: the next box starts at the top left again.
    QSignalSpy cleared(&l, &WidgetDevList::signalCleared);
    l.ClearButton()->click();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(l.title(), "(选中0台, 共0台)");
    EXPECT_TRUE(l.Boxes().isEmpty());
    l.AddDev("h", true);
    EXPECT_EQ(cell(l, l.Boxes()[0]), std::make_pair(0, 0));
    EXPECT_EQ(l.title(), "(选中1台, 共1台)");

    l.SetTitle("在线");
    l.UpdateTitle();
    EXPECT_EQ(l.title(), "在线(选中1台, 共1台)");
    WidgetDevList titled("x");
    titled.UpdateTitle();
    EXPECT_EQ(titled.title(), "x(选中0台, 共0台)");
}

TEST(WidgetDevList, WhatSignals)
{
    WidgetDevList l;
    l.SetDevs({"a", "b", "c"}, true);
    // The spy starts after the fill, so it says nothing about SetDevs.
    QSignalSpy clicks(&l, &WidgetDevList::signalClickCheck);

    // Program operations are quiet.
    l.SetDevChecked("a", false);
    l.CheckDevs({"a"});
    l.SetAllChecked(false);
    l.AddDev("d", false);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(l.CheckedCount(), 0);

    // The operator's click on a box: its name and state, the title already counting it.
    QString title_at_signal;
    // The title is copied during the emission, which proves that it is updated before the signal
    // goes out and not merely afterwards.
    QObject::connect(&l, &WidgetDevList::signalClickCheck, &l, [&] { title_at_signal = l.title(); });
    // A check box takes clicks on its indicator and text, not on stretched empty space, hence a
    // point near the left edge at half height.
    QTest::mouseClick(l.Boxes()[1], Qt::LeftButton, {}, QPoint(4, l.Boxes()[1]->height() / 2));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), "b");
    EXPECT_TRUE(clicks.at(0).at(1).toBool());
    EXPECT_EQ(title_at_signal, "(选中1台, 共4台)");
    clicks.clear();

    // Tick all signals once per box, also for the boxes already ticked; a second press again.
    for (int round = 0; round < 2; ++round) {
        // In the first round only "b" is already ticked, in the second all four are; both must
        // give four signals.
        l.SelAllButton()->click();
        ASSERT_EQ(clicks.count(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(clicks.at(i).at(1).toBool());
        EXPECT_EQ(l.title(), "(选中4台, 共4台)");
        clicks.clear();
    }
    l.DeSelAllButton()->click();
    EXPECT_EQ(clicks.count(), 4);
    EXPECT_EQ(l.CheckedCount(), 0);
    clicks.clear();
    // Quiet, so the four signals below belong to the inversion alone. Index 2 is "c", the one box
    // that turns off.
    l.SetDevChecked("c", true);
    l.onBtnResverd();
    ASSERT_EQ(clicks.count(), 4);
    EXPECT_EQ(l.GetNames(WidgetDevList::NAMES_CHECKED), (QStringList{"a", "b", "d"}));
    EXPECT_FALSE(clicks.at(2).at(1).toBool());

    l.HideClearButton(true);
    l.HideSelAllButton(true);
    l.HideDeSelAllButton(false);
    // isHidden reports an explicit hide even though the list was never shown; isVisible would be
    // false for all three buttons.
    EXPECT_TRUE(l.ClearButton()->isHidden());
    EXPECT_TRUE(l.SelAllButton()->isHidden());
    EXPECT_FALSE(l.DeSelAllButton()->isHidden());
}

} // namespace
