// The array SIP and DAX dialogs as the main window makes them: titled, parented, unbound until the
// window binds them, and run through the one modal entry point.
#include "methods/sip/dlg_sip_main.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "methods/sip/dlg_dax_main.h"
#include "ui/ui_modal.h"

namespace {

TEST(DlgSipMain, TitledParentedAndUnboundUntilTheWindowBindsThem)
{
    QWidget window;
    struct Row {
        const char *title;
        std::function<QDialog *()> make;
        std::function<bool(QDialog *)> unbound;
    } rows[] = {
        {"阵列SIP测量", [&] { return new DlgSipMain(&window); },
         [](QDialog *d) {
             auto *s = static_cast<DlgSipMain *>(d);
             return s->GetGeoMeas() == nullptr && s->m_last_file_name.isEmpty();
         }},
        {"单站SIP测量", [&] { return new DlgDaxMain(&window); },
         [](QDialog *d) {
             auto *s = static_cast<DlgDaxMain *>(d);
             return s->GetGeoMeas() == nullptr && s->m_last_file_name.isEmpty();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        std::unique_ptr<QDialog> dlg(row.make());
        EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(dlg->parentWidget(), &window);
        EXPECT_TRUE(row.unbound(dlg.get()));
        QDialog *shown = nullptr;
        UiSetModalHook([&](QDialog *d) {
            shown = d;
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(UiExecModal(dlg.get()), int(QDialog::Rejected));
        UiSetModalHook(nullptr);
        EXPECT_EQ(shown, dlg.get());
    }
}

} // namespace
