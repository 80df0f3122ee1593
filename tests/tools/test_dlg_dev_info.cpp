// The device information dialog over stations whose blocks the test writes: texts and warning
// colours of the fields, the chooser refilling at once, an offline station seen at the next tick,
// an empty list, and pictures in both languages.
#include "tools/dlg_dev_info.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include "foundation/err.h"
#include "ui/dev_table_fixture.h"
#include "ui/ui_util.h"
#include "ui/wdt_choose_dev.h"
#include "views/plot_fixture.h"

namespace {

// A field counts as warned only when its whole style sheet equals this string, so any extra
// styling on an edit would make the checks below read it as not warned.
const QString kWarn = QString::fromLatin1(UI_WARN_STYLE);

// Builds the alarm word from zero, so each call replaces the station's earlier alarms, and an
// empty list clears them. The method is set to GEO_MT each time, which the "MT" check relies on.
void set_alarms(const CDev &dev, std::initializer_list<int> alarms, uint16_t err)
{
    dev.m_info->UpdateStatus([&](DevStatus &st) {
        uint32_t word = 0;
        for (int a : alarms)
            SetAlarmBit(&word, a, true);
        st.SetAlarmWord(word);
        st.SetErrCode(err);
        st.SetMethod(GEO_MT);
    });
}

struct Field {
    DevInfoField field;
    const char *edit;
};

TEST(DlgDevInfo, FieldsColoursAndChooser)
{
    // Declared before the dialog, which holds a pointer to its manager, so it is destroyed after
    // it.
    ui_test::Stations st;
    const CDevPtr a = st.add("info");
    const CDevPtr b = st.add("info");
    set_alarms(*a, {DEV_ALARM_TEMP_HIGH, DEV_ALARM_DISK_LOW}, ERR_KEL_GAIN_AUTH_SATURATED);
    ui_test::SetGpsFlags(*a, 0x29);
    ui_test::SetVoltage(*a, 12.5f);
    set_alarms(*b, {}, 0);

    DlgDevInfo dlg(nullptr, &st.mgr);
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("仪器信息"));
    ASSERT_EQ(dlg.GetCurrDev(), a);
    // The edits are the form's, by name.
    const Field named[] = {{DEV_INFO_RESULT, "edtBaseTaskRet"}, {DEV_INFO_ALARM, "edtBaseAlarmInfo"},
                           {DEV_INFO_GPS_TIME, "edtGpsTime"}, {DEV_INFO_POWER_ON_ACQ, "edtConfigAutoAcq"}};
    for (const Field &f : named)
        EXPECT_EQ(dlg.FieldEdit(f.field), dlg.findChild<QLineEdit *>(QString::fromLatin1(f.edit))) << f.edit;

    // Both lambdas read the edits at the time of the call, so they serve again after the station
    // changes.
    auto text = [&](DevInfoField f) { return dlg.FieldEdit(f)->text().toStdString(); };
    auto warned = [&](DevInfoField f) { return dlg.FieldEdit(f)->styleSheet() == kWarn; };
    // The alarm text is expected to follow the system locale, so the wanted string depends on the
    // machine running the test.
    const bool cn = QLocale::system().name().contains(QLatin1String("CN"));
    EXPECT_EQ(text(DEV_INFO_RESULT), "仪器饱和");
    EXPECT_TRUE(warned(DEV_INFO_RESULT));
    // Two alarms are set but the text names just the temperature one; the low disk shows through
    // the colour of its own field.
    EXPECT_EQ(text(DEV_INFO_ALARM), cn ? "温度过高" : "temperature is too high in box");
    EXPECT_TRUE(warned(DEV_INFO_ALARM));
    EXPECT_TRUE(warned(DEV_INFO_TEMPERATURE));
    EXPECT_TRUE(warned(DEV_INFO_DISK_FREE));
    EXPECT_FALSE(warned(DEV_INFO_HUMIDITY));
    EXPECT_FALSE(warned(DEV_INFO_VOLTAGE));
    EXPECT_EQ(text(DEV_INFO_VOLTAGE), "12.50");
    EXPECT_FALSE(warned(DEV_INFO_GPS_LOCK));
    EXPECT_FALSE(warned(DEV_INFO_GPS_SATS));
    EXPECT_TRUE(warned(DEV_INFO_GPS_LEAP));
    EXPECT_EQ(text(DEV_INFO_GPS_TIME), a->m_info->GetGpsTimeStr());
    EXPECT_EQ(text(DEV_INFO_GEO_TYPE), "MT");
    // The translator is installed before each dialog is built and, being declared first, is
    // removed after the dialog is gone.
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgDevInfo shown(nullptr, &st.mgr);
        test_util::SaveWidgetShot(shown, english ? QStringLiteral("dev_info_en.png") : QStringLiteral("dev_info_zh.png"));
    }

    // Another station: refilled at once, before any tick.
    auto *chooser = dlg.findChild<WdtChooseDev *>(QStringLiteral("wdtDevChoose"));
    ASSERT_NE(chooser, nullptr);
    // The signal is emitted directly and the checks follow without running the event loop, so a
    // refill left to a timer would fail them.
    emit chooser->devSelChanged(b);
    EXPECT_EQ(dlg.GetCurrDev(), b);
    EXPECT_EQ(text(DEV_INFO_RESULT), "OK");
    EXPECT_FALSE(warned(DEV_INFO_RESULT));
    EXPECT_EQ(text(DEV_INFO_ALARM), cn ? "无" : "no alarm");
    EXPECT_FALSE(warned(DEV_INFO_TEMPERATURE));
    EXPECT_TRUE(warned(DEV_INFO_GPS_LOCK)) << "no GPS block yet";
    // No voltage was set for this station: the edit must go empty, not keep the 12.50 of the first
    // one.
    EXPECT_EQ(text(DEV_INFO_VOLTAGE), "");

    // Offline: the next tick shows it.
    EXPECT_FALSE(warned(DEV_INFO_NET_TYPE));
    st.set_online(b, false);
    // Waiting runs the event loop, which lets the dialog's timer fire; it returns as soon as the
    // colour changes, or fails after 3 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return warned(DEV_INFO_NET_TYPE); }, 3000));
    EXPECT_EQ(text(DEV_INFO_NET_TYPE), "离线");
}

TEST(DlgDevInfo, EmptyListLeavesFieldsEmpty)
{
    ui_test::Stations st;
    DlgDevInfo dlg(nullptr, &st.mgr);
    EXPECT_EQ(dlg.GetCurrDev(), nullptr);
    // Keeps the event loop running for a while, so that the fields are checked after any refresh
    // due in that time, not just after construction.
    QTest::qWait(250);
    for (int f = 0; f < DEV_INFO_FIELD_NUM; ++f) {
        EXPECT_TRUE(dlg.FieldEdit(DevInfoField(f))->text().isEmpty()) << f;
        EXPECT_TRUE(dlg.FieldEdit(DevInfoField(f))->isReadOnly()) << f;
    }
}

} // namespace
