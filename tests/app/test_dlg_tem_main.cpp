// The TEM and TDIP dialogs: titled, empty windows with a maximise button and no help button that
// send nothing to any station.
#include "app/dlg_tem_main.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <functional>
#include <memory>

#include "app/dlg_tdip_main.h"
#include "core/fake_addr_dev.h"
#include "ui/ui_modal.h"

namespace {

TEST(DlgTemMain, TitledEmptyAndSendsNothing)
{
    core_test::start_library();
    core_test::FakeDev station("st");
    struct Row {
        const char *title;
        const char *object;
        std::function<QDialog *()> make;
    } cases[] = {
        {"TEM测量", "DlgTemMain", [] { return new DlgTemMain(); }},
        {"TDIP测量", "DlgTdipMain", [] { return new DlgTdipMain(); }},
    };
    for (const Row &c : cases) {
        std::unique_ptr<QDialog> dlg(c.make());
        EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dlg->objectName(), QString::fromLatin1(c.object));
        EXPECT_EQ(dlg->size(), QSize(400, 300));
        EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::WindowMaximizeButtonHint)) << c.object;
        EXPECT_FALSE(dlg->windowFlags().testFlag(Qt::WindowContextHelpButtonHint)) << c.object;
        EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::Dialog)) << c.object;
        EXPECT_TRUE(dlg->findChildren<QWidget *>().isEmpty()) << "the form has no widgets";

        // Run modally as the main window does, closed at once.
        bool opened = false;
        UiSetModalHook([&](QDialog *shown) {
            opened = shown == dlg.get();
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(UiExecModal(dlg.get()), int(QDialog::Rejected));
        UiSetModalHook(nullptr);
        EXPECT_TRUE(opened);
    }
    EXPECT_TRUE(station.frames().empty());
}

} // namespace
