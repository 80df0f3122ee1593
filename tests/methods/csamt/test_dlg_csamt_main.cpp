// The CSAMT dialog as the main window makes it for one entry: titled, without parent, holding the
// measurement it was made with.
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include "core/meas/geo_meas_csamt.h"

namespace {

TEST(DlgCsamtMain, TitledAndHoldsItsMeasurement)
{
    CGeoMeasCsamt meas;
    DlgCsamtMain dlg(&meas, nullptr);
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("CSAMT测量"));
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    EXPECT_EQ(dlg.GetGeoMeas(), &meas);
}

} // namespace
