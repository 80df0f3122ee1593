// The station status bar: "null" without a station, the five facts of a station with the error names
// of the two gain-setting failures replaced, the warning colour on an offline station, a non-zero
// error code and an unlocked GPS, and the 500 ms refresh.
#include "ui/status_bar_dev.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "dev_table_fixture.h"
#include "foundation/err.h"
#include "ui/ui_util.h"

namespace {

const QString kWarn = QString::fromLatin1(UI_WARN_STYLE);

QStringList texts(const CStatusBarDev &bar)
{
    return {bar.NetLabel()->text(), bar.GeoLabel()->text(), bar.TaskLabel()->text(), bar.ErrLabel()->text(),
            bar.GpsLabel()->text()};
}

TEST(CStatusBarDev, WithoutAStationShowsNull)
{
    CStatusBarDev bar;
    EXPECT_EQ(texts(bar), (QStringList{"网络类型", "测量模式", "任务状态", "错误码", "GPS信息"}));
    EXPECT_EQ(bar.styleSheet(), "border:1px solid rgb(192,192,192);");
    bar.SetDev(nullptr);
    const QStringList nulls{"null", "null", "null", "null", "null"};
    EXPECT_EQ(texts(bar), nulls);
    // Still so after a tick of the timer.
    bar.NetLabel()->setText("x");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.NetLabel()->text() == "null"; }, 3000));
    EXPECT_EQ(texts(bar), nulls);
}

TEST(CStatusBarDev, ErrorCodesAndWarnings)
{
    ui_test::Stations st;
    const CDevPtr dev = st.add("bar");
    struct Row {
        uint16_t err;
        const char *shown;
        bool warn;
    } rows[] = {
        {ERR_KEL_GAIN_AUTH_SATURATED, "仪器饱和", true},
        {ERR_KEL_GAIN_AUTH_50HZ_DISTURB, "50Hz干扰过强", true},
        {ERR_PARAM_ERROR, "ERR_PARAM_ERROR", true},
        {0, "OK", false},
    };
    CStatusBarDev bar;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shown);
        ui_test::SetStatus(*dev, DEV_ALARM_NONE, r.err, GEO_SIP);
        ui_test::SetGpsFlags(*dev, 0x01);
        bar.SetDev(dev);
        EXPECT_EQ(bar.ErrLabel()->text(), QString::fromUtf8(r.shown));
        EXPECT_EQ(bar.ErrLabel()->styleSheet(), r.warn ? kWarn : QString());
        EXPECT_EQ(bar.NetLabel()->text(), QString::fromStdString(dev->GetNetTypeStr()));
        EXPECT_EQ(bar.NetLabel()->styleSheet(), QString());
        EXPECT_EQ(bar.GeoLabel()->text(), QString::fromStdString(dev->m_info->GetGeoTypeStr()));
        EXPECT_EQ(bar.TaskLabel()->text(), QString::fromStdString(dev->m_info->GetTaskStateStr()));
        EXPECT_EQ(bar.GpsLabel()->text(), "GPS:" + QString::fromStdString(dev->m_info->GetGpsLockStr()) + " " +
                                              QString::fromStdString(dev->m_info->GetGpsTimeStr()));
        EXPECT_EQ(bar.GpsLabel()->styleSheet(), QString());
    }
    EXPECT_FALSE(bar.GeoLabel()->text().isEmpty());

    // Offline: the network label warns, the others keep the last report.
    const QStringList online = texts(bar);
    st.set_online(dev, false);
    bar.SetDev(dev);
    EXPECT_EQ(bar.NetLabel()->text(), "离线");
    EXPECT_EQ(bar.NetLabel()->styleSheet(), kWarn);
    EXPECT_EQ(texts(bar).mid(1), online.mid(1));

    // An unlocked GPS warns; locked again, the next tick clears it.
    ui_test::SetGpsFlags(*dev, 0x04);
    bar.SetDev(dev);
    EXPECT_EQ(bar.GpsLabel()->styleSheet(), kWarn);
    ui_test::SetGpsFlags(*dev, 0x01);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.GpsLabel()->styleSheet().isEmpty(); }, 3000));

    // Another station: all five at once.
    const CDevPtr other = st.add("bar");
    ui_test::SetStatus(*other, DEV_ALARM_NONE, ERR_KEL_GAIN_AUTH_50HZ_DISTURB, GEO_MT);
    bar.SetDev(other);
    EXPECT_EQ(bar.ErrLabel()->text(), "50Hz干扰过强");
    EXPECT_EQ(bar.NetLabel()->styleSheet(), QString());
    EXPECT_EQ(bar.GeoLabel()->text(), QString::fromStdString(other->m_info->GetGeoTypeStr()));
    EXPECT_EQ(bar.GpsLabel()->styleSheet(), kWarn) << "no GPS block yet";
}

} // namespace
