// The device information page's fields: error names replaced (two for the information page and the
// status bar, a third for the self-check), alarm text in either language, and the warning flag of
// each field from the alarm word, the error code, the GPS flags and the connection.
#include "core/station/dev_info_rows.h"

#include <gtest/gtest.h>

#include "core/fake_addr_dev.h"
#include "core/station/dev.h"
#include "core/station/dev_mgr.h"
#include "foundation/err.h"

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

TEST(DevInfoRows, ErrorNamesReplaced)
{
    struct Row {
        const char *name;
        const char *plain;
        const char *self_check;
    } rows[] = {
        {"ERR_KEL_GAIN_AUTH_SATURATED", "仪器饱和", "仪器饱和"},
        {"ERR_KEL_GAIN_AUTH_50HZ_DISTURB", "50Hz干扰过强", "50Hz干扰过强"},
        {"ERR_ACQ_DSP_READ_CHECK_FAILED", "ERR_ACQ_DSP_READ_CHECK_FAILED", "硬件检测阈值未配置"},
        {"err_kel_gain_auth_saturated", "err_kel_gain_auth_saturated", "err_kel_gain_auth_saturated"},
        {"OK", "OK", "OK"},
        {"", "", ""},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(s(DevErrNameText(r.name)), r.plain) << r.name;
        EXPECT_EQ(s(DevErrNameText(r.name, true)), r.self_check) << r.name;
    }
}

class DevInfoRowsTest : public testing::Test {
protected:
    DevInfoRowsTest() : fake((core_test::start_library(), "rows")), dev(mgr.AddDev(QString::fromStdString(fake.name())))
    {
    }
    void set_status(uint32_t alarms, uint16_t err)
    {
        dev->m_info->UpdateStatus([&](DevStatus &st) {
            st.SetAlarmWord(alarms);
            st.SetErrCode(err);
        });
    }
    void set_gps_flags(uint8_t flags)
    {
        DevGpsInfo gps = dev->m_info->GetGpsInfo();
        gps.bytes[20] = flags;
        dev->m_info->SetGpsInfo(gps);
    }
    std::vector<int> warned(const DevInfoRows &rows)
    {
        std::vector<int> out;
        for (int f = 0; f < DEV_INFO_FIELD_NUM; ++f)
            if (rows[f].warn)
                out.push_back(f);
        return out;
    }

    core_test::FakeDev fake;
    CDevMgr mgr;
    CDevPtr dev;
};

TEST_F(DevInfoRowsTest, NothingReportedYet)
{
    const DevInfoRows rows = DevInfoRowsOf(*dev, true);
    // A block never received reads as zeros: no GPS lock, leap second or satellites.
    EXPECT_EQ(warned(rows), (std::vector<int>{DEV_INFO_GPS_LOCK, DEV_INFO_GPS_LEAP, DEV_INFO_GPS_SATS}));
    EXPECT_EQ(s(rows[DEV_INFO_VOLTAGE].text), "");
    EXPECT_EQ(s(rows[DEV_INFO_GPS_TIME].text), "");
    EXPECT_EQ(s(rows[DEV_INFO_ALARM].text), "无");
    EXPECT_EQ(s(DevInfoRowsOf(*dev, false)[DEV_INFO_ALARM].text), "no alarm");
    EXPECT_EQ(rows[DEV_INFO_NET_TYPE].text.toStdString(), dev->GetNetTypeStr());
    EXPECT_EQ(s(rows[DEV_INFO_IP].text), DEV_IP_STR_NONE);
}

TEST_F(DevInfoRowsTest, WarningsFollowTheReport)
{
    set_gps_flags(0x29); // locked, no leap second, 5 satellites

    set_status(0, 0);
    DevInfoRows rows = DevInfoRowsOf(*dev, true);
    EXPECT_EQ(s(rows[DEV_INFO_RESULT].text), "OK");
    EXPECT_EQ(warned(rows), (std::vector<int>{DEV_INFO_GPS_LEAP}));
    EXPECT_EQ(s(rows[DEV_INFO_GPS_SATS].text), "5");

    uint32_t word = 0;
    SetAlarmBit(&word, DEV_ALARM_TEMP_HIGH, true);
    SetAlarmBit(&word, DEV_ALARM_DISK_LOW, true);
    set_status(word, ERR_KEL_GAIN_AUTH_SATURATED);
    rows = DevInfoRowsOf(*dev, true);
    EXPECT_EQ(s(rows[DEV_INFO_RESULT].text), "仪器饱和");
    EXPECT_EQ(s(rows[DEV_INFO_ALARM].text), "温度过高");
    EXPECT_EQ(s(DevInfoRowsOf(*dev, false)[DEV_INFO_ALARM].text), "temperature is too high in box");
    EXPECT_EQ(warned(rows), (std::vector<int>{DEV_INFO_RESULT, DEV_INFO_ALARM, DEV_INFO_TEMPERATURE,
                                              DEV_INFO_DISK_FREE, DEV_INFO_GPS_LEAP}));

    // Each alarm warns on its own field only.
    struct Row {
        int alarm;
        int field;
    } alarms[] = {
        {DEV_ALARM_HUMIDITY_HIGH, DEV_INFO_HUMIDITY},   {DEV_ALARM_TEMP_HIGH, DEV_INFO_TEMPERATURE},
        {DEV_ALARM_TEMP_LOW, DEV_INFO_TEMPERATURE},     {DEV_ALARM_VOLTAGE_LOW, DEV_INFO_VOLTAGE},
        {DEV_ALARM_DISK_LOW, DEV_INFO_DISK_FREE},       {DEV_ALARM_SOFT_INCOMPATIBLE, -1},
    };
    for (const Row &r : alarms) {
        word = 0;
        SetAlarmBit(&word, r.alarm, true);
        set_status(word, 0);
        std::vector<int> want{DEV_INFO_ALARM};
        if (r.field >= 0)
            want.push_back(r.field);
        want.push_back(DEV_INFO_GPS_LEAP);
        EXPECT_EQ(warned(DevInfoRowsOf(*dev, false)), want) << r.alarm;
    }

    // Offline: the network field says so and warns; the rest keeps the last report.
    set_status(0, 0);
    fake.addr().set_connected(false);
    rows = DevInfoRowsOf(*dev, true);
    EXPECT_EQ(s(rows[DEV_INFO_NET_TYPE].text), "离线");
    EXPECT_EQ(s(rows[DEV_INFO_NETS].text), "无");
    EXPECT_EQ(warned(rows), (std::vector<int>{DEV_INFO_GPS_LEAP, DEV_INFO_NET_TYPE}));
    EXPECT_EQ(s(rows[DEV_INFO_GPS_SATS].text), "5");
}

} // namespace
