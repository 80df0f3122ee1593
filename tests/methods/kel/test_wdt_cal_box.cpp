// The box calibration page on a station's KEL objects: the calibrated flag, the cycle count's mark
// and the estimated duration at the AMT and the MT rates, the cycles in and out of the object, an
// unbound page, and its picture in Chinese and in English.
#include "methods/kel/wdt_cal_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "core/acq/geo_acq_kel.h"
#include "ui/ui_util.h"
#include "views/dev_page_fixture.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

using views_test::BuiltStation;

struct BoxPage {
    QLabel *status() const { return page.findChild<QLabel *>(QStringLiteral("lbBoxClbStatus")); }
    QLabel *cal_time() const { return page.findChild<QLabel *>(QStringLiteral("lbCalTime")); }
    QLineEdit *cycles() const { return page.findChild<QLineEdit *>(QStringLiteral("edtCycleNum")); }
    bool cycles_marked() const { return cycles()->styleSheet() == QString::fromLatin1(UI_WARN_STYLE); }

    CWdtCalBox page;
};

TEST(WdtCalBox, UnboundPageShowsItsFormAndNotCalibrated)
{
    BoxPage p;
    ASSERT_TRUE(p.status() && p.cal_time() && p.cycles());
    EXPECT_EQ(p.status()->text(), QStringLiteral("仪器未标定"));
    EXPECT_EQ(p.status()->styleSheet(), QString::fromLatin1(UI_WARN_STYLE));
    EXPECT_EQ(p.cycles()->text(), QStringLiteral("6"));
    p.cycles()->setText(QStringLiteral("abc"));
    p.page.UpdateCtrlState();
    p.page.UpdateParam(true);
    EXPECT_EQ(p.cal_time()->text(), QStringLiteral("1小时1分20秒"));
    EXPECT_FALSE(p.cycles_marked());
}

TEST(WdtCalBox, DurationAndMarkFollowTheTypedCycles)
{
    BuiltStation st(views_test::kBoard10k);
    BoxPage p;
    p.page.SetGeoAcq(st.dev->GetGeoAcqKel(true));
    EXPECT_EQ(p.status()->text(), QStringLiteral("仪器未标定"));
    EXPECT_EQ(p.cal_time()->text(), QStringLiteral("4分48秒"));  // 288 s
    const struct {
        const char *text;
        const char *time;
        bool marked;
    } rows[] = {
        {"abc", "3分48秒", true},  // no number: 0 cycles
        {"0", "3分48秒", true},
        {"1", "3分58秒", false},
        {"6", "4分48秒", false},
        {"7", "4分58秒", true},
    };
    for (const auto &r : rows) {
        p.cycles()->setText(QString::fromLatin1(r.text));
        EXPECT_EQ(p.cal_time()->text(), QString::fromUtf8(r.time)) << r.text;
        p.page.UpdateCtrlState();
        EXPECT_EQ(p.cycles_marked(), r.marked) << r.text;
    }

    // The MT rates, and the instrument's report of a calibration.
    const auto mt = st.dev->GetGeoAcqKel(false);
    ASSERT_FALSE(mt->IsAmtRate());
    mt->SetCalibrated(true);
    p.cycles()->setText(QStringLiteral("6"));
    p.page.SetGeoAcq(mt);
    EXPECT_EQ(p.cal_time()->text(), QStringLiteral("3分51秒"));  // 231 s
    EXPECT_EQ(p.status()->text(), QStringLiteral("仪器已标定"));
    EXPECT_TRUE(p.status()->styleSheet().isEmpty());
    EXPECT_FALSE(p.cycles_marked());
}

// The typed cycles go into the object and come back from it; a count out of range or no number is
// refused by name and never stored.
TEST(WdtCalBox, CyclesInAndOutOfTheObject)
{
    BuiltStation st(views_test::kBoard10k);
    const auto acq = st.dev->GetGeoAcqKel(true);
    BoxPage p;
    p.page.SetGeoAcq(acq);
    p.cycles()->setText(QStringLiteral("4"));
    p.page.UpdateParam(true);
    EXPECT_EQ(acq->GetBoxCalCycles(), 4);
    EXPECT_TRUE(p.page.CheckFields().isEmpty());
    for (const char *typed : {"9", "0", "-5", "", "1O", "nan"}) {
        SCOPED_TRACE(typed);
        p.cycles()->setText(QString::fromLatin1(typed));
        p.page.UpdateParam(true);
        EXPECT_EQ(acq->GetBoxCalCycles(), 4);
        EXPECT_TRUE(p.page.CheckFields().startsWith(QString::fromUtf8("标定周期数：“%1”").arg(QString::fromLatin1(typed))))
            << p.page.CheckFields().toStdString();
    }
    acq->SetBoxCalCycles(3);
    p.page.UpdateParam(false);
    EXPECT_EQ(p.cycles()->text(), QStringLiteral("3"));
    // A binding keeps what the operator typed.
    p.cycles()->setText(QStringLiteral("5"));
    p.page.SetGeoAcq(acq);
    EXPECT_EQ(p.cycles()->text(), QStringLiteral("5"));
}

TEST(WdtCalBox, Pictures)
{
    BuiltStation st(views_test::kBoard10k);
    {
        BoxPage p;
        p.page.SetGeoAcq(st.dev->GetGeoAcqKel(true));
        p.page.resize(420, 200);
        test_util::SaveWidgetShot(p.page, QStringLiteral("cal_box_zh.png"));
    }
    {
        views_test::English en;
        BoxPage p;
        p.page.SetGeoAcq(st.dev->GetGeoAcqKel(true));
        p.page.resize(420, 200);
        EXPECT_EQ(p.status()->text(), QStringLiteral("Not calibrated"));
        EXPECT_EQ(p.cal_time()->text(), QStringLiteral("4 min 48 s"));
        test_util::SaveWidgetShot(p.page, QStringLiteral("cal_box_en.png"));
    }
}

}  // namespace
