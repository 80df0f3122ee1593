// The KEL signal status window: its form (two plot areas, the statistics table), a binding that
// changes nothing, and its pictures in Chinese and in English.
#include "methods/kel/dlg_kel_status.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QGroupBox>
#include <QTableView>

#include "views/custom_plot.h"
#include "views/dev_page_fixture.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

TEST(DlgKelStatus, FormAndBinding)
{
    DlgKelStatus dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Dialog"));
    // The typed lookup matches class as well as name, so a plain QWidget under either name gives
    // null and fails here.
    for (const char *name : {"wdtPlotApp", "wdtPlotPh"})
        EXPECT_NE(dlg.findChild<CCustomPlot *>(QString::fromLatin1(name)), nullptr) << name;
    auto *group = dlg.findChild<QGroupBox *>(QStringLiteral("groupBox"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("信号统计"));
    // Searched from the group, not the dialog, so a table moved out of the box is no longer found.
    auto *table = group->findChild<QTableView *>(QStringLiteral("tableView"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model(), nullptr);
    EXPECT_EQ(dlg.GetDev(), nullptr);
    // No device is set yet: this call has no expectation of its own and checks that an unbound
    // window survives a refresh.
    dlg.UpdateStatus();

    views_test::BuiltStation st(views_test::kBoard1k);
    dlg.SetDev(st.dev);
    dlg.UpdateStatus();
    dlg.Clear();
    EXPECT_EQ(dlg.GetDev(), st.dev);
    // The station is offline, so the refresh above ran with a device but no connection, and the
    // table must still have no model.
    EXPECT_FALSE(st.dev->IsOnline());
    EXPECT_EQ(table->model(), nullptr);
}

TEST(DlgKelStatus, Pictures)
{
    for (const bool english : {false, true}) {
        // Made before the dialog so the form is built in the chosen language, and destroyed after
        // it; the Chinese pass holds null.
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgKelStatus dlg;
        dlg.show();
        QApplication::processEvents();
        test_util::ExpectFitsScreen(dlg, english ? QStringLiteral("kel status en") : QStringLiteral("kel status zh"));
        EXPECT_EQ(dlg.findChild<QGroupBox *>(QStringLiteral("groupBox"))->title(),
                  english ? QStringLiteral("Signal statistics") : QStringLiteral("信号统计"));
        test_util::SaveWidgetShot(dlg, english ? QStringLiteral("kel_status_en.png") : QStringLiteral("kel_status_zh.png"));
    }
}

}  // namespace
