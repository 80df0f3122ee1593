// The coil calibration page on a station's KEL objects: the coil types of each mode, the block and
// cycles shown and stored, a coil type the mode does not offer, the probe-length warning answered
// through the modal hook, the estimated duration, and the page's picture in Chinese and in English.
#include "methods/kel/wdt_cal_coil.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "core/acq/geo_acq_kel.h"
#include "processing/kel_param.h"
#include "ui/ui_util.h"
#include "views/dev_page_fixture.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

using views_test::BuiltStation;
using view_test::Dialogs;

struct CoilPage {
    explicit CoilPage(bool amt) : page(amt) {}
    QComboBox *coil() const { return page.findChild<QComboBox *>(QStringLiteral("cmbCoilType")); }
    QLineEdit *edt(const char *name) const { return page.findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QLabel *cal_time() const { return page.findChild<QLabel *>(QStringLiteral("lbCalTime")); }
    QStringList probes() const
    {
        return {edt("edtCoilHx")->text(), edt("edtCoilHy")->text(), edt("edtCoilHz")->text()};
    }
    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < coil()->count(); ++i)
            out << coil()->itemText(i);
        return out;
    }

    CWdtCalCoil page;
};

// Probe numbers of at most 8 characters.
KelCoilCalBlock Block(int id, const char *hx, const char *hy, const char *hz)
{
    KelCoilCalBlock b{};
    b.coil_id = id;
    memcpy(b.HXSN, hx, strlen(hx));
    memcpy(b.HYSN, hy, strlen(hy));
    memcpy(b.HZSN, hz, strlen(hz));
    return b;
}

TEST(WdtCalCoil, EachModeOffersItsCoilTypes)
{
    for (bool amt : {true, false}) {
        CoilPage p(amt);
        int n = 0;
        const int *ids = KelCoilTypeIds(amt, &n);
        QStringList want;
        for (int i = 0; i < n; ++i) {
            const KelCoilType *t = KelCoilTypeGet(ids[i]);
            want << QStringLiteral("%1(%2)").arg(QString::fromLatin1(t->code), QString::fromLatin1(t->model));
        }
        EXPECT_EQ(p.items(), want);
        EXPECT_EQ(p.coil()->count(), amt ? 4 : 3);
        // A new type puts its code into the three probes.
        p.coil()->setCurrentIndex(n - 1);
        const QString code = QString::fromLatin1(KelCoilTypeGet(ids[n - 1])->code);
        EXPECT_EQ(p.probes(), (QStringList{code, code, code}));
    }
}

TEST(WdtCalCoil, BlockShownThenStored)
{
    BuiltStation st(views_test::kBoard10k);
    const auto acq = st.dev->GetGeoAcqKel(true);
    int n = 0;
    const int *ids = KelCoilTypeIds(true, &n);
    acq->SetCoilCalBlock(Block(ids[2], "H1234567", "H2", "H3"));
    acq->SetCoilCalCycles(10);
    CoilPage p(true);
    p.page.SetGeoAcq(acq);
    EXPECT_EQ(p.coil()->currentIndex(), 2);
    EXPECT_EQ(p.probes(), (QStringList{"H1234567", "H2", "H3"}));
    EXPECT_EQ(p.edt("edtCycleNum")->text(), QStringLiteral("10"));
    EXPECT_EQ(p.cal_time()->text(), QStringLiteral("22分42秒"));  // 1362 s

    p.coil()->setCurrentIndex(1);
    p.edt("edtCoilHy")->setText(QStringLiteral("Y-77"));
    p.edt("edtCycleNum")->setText(QStringLiteral("4"));
    p.page.UpdateParam(true);
    const KelCoilCalBlock stored = acq->GetCoilCalBlock();
    EXPECT_EQ(stored.coil_id, ids[1]);
    const QString code = QString::fromLatin1(KelCoilTypeGet(ids[1])->code);
    EXPECT_EQ(QString::fromLatin1(stored.HXSN), code);
    EXPECT_STREQ(stored.HYSN, "Y-77");
    EXPECT_EQ(acq->GetCoilCalCycles(), 4);

    // The MT rates: 10 cycles take 3410 s; 11 are marked, and "abc" counts none.
    const auto mt = st.dev->GetGeoAcqKel(false);
    CoilPage m(false);
    m.page.SetGeoAcq(mt);
    m.edt("edtCycleNum")->setText(QStringLiteral("10"));
    EXPECT_EQ(m.cal_time()->text(), QStringLiteral("56分50秒"));
    m.page.UpdateCtrlState();
    EXPECT_TRUE(m.edt("edtCycleNum")->styleSheet().isEmpty());
    for (const char *bad : {"11", "abc"}) {
        m.edt("edtCycleNum")->setText(QString::fromLatin1(bad));
        m.page.UpdateCtrlState();
        EXPECT_EQ(m.edt("edtCycleNum")->styleSheet(), QString::fromLatin1(UI_WARN_STYLE)) << bad;
    }
    EXPECT_EQ(m.cal_time()->text(), QStringLiteral("2分20秒"));  // 0 cycles: 140 s
}

// A type the mode does not offer: nothing chosen, the block's probes shown, and its id kept.
TEST(WdtCalCoil, UnknownCoilTypeKeepsTheBlocksId)
{
    BuiltStation st(views_test::kBoard10k);
    const auto acq = st.dev->GetGeoAcqKel(true);
    int n = 0;
    const int *mt_ids = KelCoilTypeIds(false, &n);
    for (int id : {mt_ids[0], 99}) {
        acq->SetCoilCalBlock(Block(id, "X1", "X2", "X3"));
        CoilPage p(true);
        p.page.SetGeoAcq(acq);
        EXPECT_EQ(p.coil()->currentIndex(), -1) << id;
        EXPECT_EQ(p.probes(), (QStringList{"X1", "X2", "X3"}));
        p.page.UpdateParam(true);
        EXPECT_EQ(acq->GetCoilCalBlock().coil_id, id);
        EXPECT_STREQ(acq->GetCoilCalBlock().HZSN, "X3");
    }
}

// Every change past 8 bytes is warned about while typing; the edit keeps the text, and the start
// refuses it by the field's label: the block keeps its own probe number, never one cut to 8 bytes.
TEST(WdtCalCoil, LongProbeNumberWarnedAndRefused)
{
    BuiltStation st(views_test::kBoard10k);
    const auto acq = st.dev->GetGeoAcqKel(true);
    CoilPage p(true);
    p.page.SetGeoAcq(acq);
    const KelCoilCalBlock held = acq->GetCoilCalBlock();
    Dialogs dialogs;
    p.edt("edtCoilHx")->setText(QStringLiteral("12345678"));
    EXPECT_TRUE(dialogs.seen.empty());
    EXPECT_EQ(p.page.CheckFields(), QString());
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok), Dialogs::Return(QMessageBox::Ok)};
    p.edt("edtCoilHx")->setText(QStringLiteral("123456789"));
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("设置错误提示"));
    EXPECT_EQ(dialogs.seen[0].text, QStringLiteral("探头名不能超过8个字符！"));
    EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.seen[0].buttons, int(QMessageBox::Ok));
    p.edt("edtCoilHz")->setText(QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(p.edt("edtCoilHx")->text(), QStringLiteral("123456789"));
    EXPECT_EQ(p.page.CheckFields(), QString::fromUtf8("Hx探头号：“123456789”超过8个字节！"));
    // The field counts bytes: three Chinese characters are nine of them, two and two letters eight.
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    p.edt("edtCoilHy")->setText(QString::fromUtf8("线圈AB"));
    EXPECT_TRUE(dialogs.seen.empty());
    p.edt("edtCoilHy")->setText(QString::fromUtf8("线圈探"));
    ASSERT_EQ(dialogs.seen.size(), 1u) << "three characters of nine bytes";
    EXPECT_EQ(dialogs.seen[0].text, QStringLiteral("探头名不能超过8个字符！"));
    p.edt("edtCoilHx")->setText(QStringLiteral("12345678"));
    EXPECT_EQ(p.page.CheckFields(), QString::fromUtf8("Hy探头号：“线圈探”超过8个字节！"));
    p.edt("edtCoilHy")->setText(QString::fromUtf8("线圈AB"));
    EXPECT_EQ(p.page.CheckFields(), QString::fromUtf8("Hz探头号：“ABCDEFGHIJ”超过8个字节！"));

    p.page.UpdateParam(true);
    const KelCoilCalBlock stored = acq->GetCoilCalBlock();
    EXPECT_STREQ(stored.HXSN, "12345678");
    EXPECT_STREQ(stored.HYSN, "线圈AB");
    EXPECT_EQ(memcmp(stored.HZSN, held.HZSN, sizeof held.HZSN), 0) << "refused, not cut: " << stored.HZSN;
}

TEST(WdtCalCoil, Pictures)
{
    BuiltStation st(views_test::kBoard10k);
    {
        CoilPage p(true);
        p.page.SetGeoAcq(st.dev->GetGeoAcqKel(true));
        p.page.resize(460, 320);
        test_util::SaveWidgetShot(p.page, QStringLiteral("cal_coil_zh.png"));
    }
    {
        views_test::English en;
        CoilPage p(false);
        p.page.SetGeoAcq(st.dev->GetGeoAcqKel(false));
        p.page.resize(460, 320);
        EXPECT_EQ(p.page.findChild<QLabel *>(QStringLiteral("lbBoxClbStatus"))->text(), QStringLiteral("Not calibrated"));
        test_util::SaveWidgetShot(p.page, QStringLiteral("cal_coil_en.png"));
    }
}

}  // namespace
