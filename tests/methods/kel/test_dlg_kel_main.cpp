// The KEL dialog in its two modes: the title of the mode, and the stations handed over before each
// run replace those of the previous run.
#include "methods/kel/dlg_kel_main.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/fake_addr_dev.h"

namespace {

TEST(DlgKelMain, TitleOfTheModeAndTheStationsOfTheLastEntry)
{
    core_test::start_library();
    const auto a = std::make_shared<CDev>(nullptr, "kel-a");
    const auto b = std::make_shared<CDev>(nullptr, "kel-b");
    struct Row {
        bool amt;
        const char *title;
    } rows[] = {{true, "AMT测量"}, {false, "MT测量"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        QWidget window;
        DlgKelMain dlg(row.amt, &window);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(dlg.IsAmt(), row.amt);
        EXPECT_EQ(dlg.parentWidget(), &window);
        EXPECT_TRUE(dlg.GetDevList().isEmpty());
        dlg.SetDevList({a, b});
        dlg.SetDevList({b});
        EXPECT_EQ(dlg.GetDevList(), QList<CDevPtr>({b}));
    }
}

} // namespace
