// The CSAMT dialog as the main window makes it for one entry: titled, without parent, holding the
// measurement it was made with.
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

TEST(DlgCsamtMain, TitledAndHoldsItsMeasurement)
{
    DlgCsamtMain none(nullptr);
    EXPECT_EQ(none.windowTitle(), QString::fromUtf8("CSAMT测量"));
    EXPECT_EQ(none.parentWidget(), nullptr);
    EXPECT_EQ(none.GetGeoMeas(), nullptr);
}

} // namespace
