// The aviation survey dialog as the main window keeps it: titled, parented, and the stations handed
// over before each run replace those of the previous run.
#include "app/dlg_aviation_survey.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/fake_addr_dev.h"

namespace {

TEST(DlgAviationSurvey, TitledAndKeepsTheStationsOfTheLastEntry)
{
    core_test::start_library();
    QWidget window;
    DlgAviationSurvey dlg(&window);
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("航空电磁测量"));
    EXPECT_EQ(dlg.parentWidget(), &window);
    EXPECT_TRUE(dlg.GetDevs().empty());
    const auto a = std::make_shared<CDev>(nullptr, "avi-a");
    const auto b = std::make_shared<CDev>(nullptr, "avi-b");
    dlg.SetDevs({a, b});
    dlg.SetDevs({b});
    EXPECT_EQ(dlg.GetDevs(), std::vector<CDevPtr>({b}));
}

} // namespace
