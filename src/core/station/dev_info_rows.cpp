/*
 * Builds the rows of a station's information page by pairing each display text of the station's
 * record with a warning flag. The flags come from copies of the status and GPS blocks taken at the
 * start, while each text getter locks the record for itself. A few error names are replaced by
 * translated phrases on the way, and the network rows come from the station object instead of the
 * record.
 */
#include "core/station/dev_info_rows.h"

#include <QCoreApplication>

#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/station/dev_text.h"

namespace {

constexpr char kSaturatedName[] = "ERR_KEL_GAIN_AUTH_SATURATED";
constexpr char k50HzName[] = "ERR_KEL_GAIN_AUTH_50HZ_DISTURB";
constexpr char kCheckThresholdName[] = "ERR_ACQ_DSP_READ_CHECK_FAILED";

// GPS flags byte: bit 0 locked, bit 1 leap second applied, bits 3-7 satellites.
constexpr uint8_t kGpsLocked = 0x01;
constexpr uint8_t kGpsLeap = 0x02;
constexpr int kGpsSatShift = 3;

QString utf8(const std::string &s)
{
    return QString::fromStdString(s);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace

QString DevErrNameText(const std::string &name, bool self_check)
{
    // Compares the characters, so a name must match in full, case included.
    if (name == kSaturatedName)
        return tr("仪器饱和");
    if (name == k50HzName)
        return tr("50Hz干扰过强");
    // The replacement applies only when the caller asks for self-check wording; otherwise the name
    // is returned as it is.
    if (self_check && name == kCheckThresholdName)
        return tr("硬件检测阈值未配置");
    return utf8(name);
}

DevInfoRows DevInfoRowsOf(const CDev &dev, bool cn_alarm)
{
    // This shared pointer keeps the record alive until the rows are complete.
    const std::shared_ptr<CDevInfo> info = dev.m_info;
    const DevStatus st = info->GetStatus();
    const DevGpsInfo gps = info->GetGpsInfo();
    const uint32_t alarms = st.AlarmWord();
    const int first = FirstAlarm(alarms);

    // Each row starts with warn false, so the lines that set only the text never warn.
    DevInfoRows r;
    r[DEV_INFO_GEO_TYPE].text = utf8(info->GetGeoTypeStr());
    r[DEV_INFO_TASK].text = utf8(info->GetTaskTypeStr());
    r[DEV_INFO_JOB_STATE].text = utf8(info->GetJobStateStr());
    r[DEV_INFO_RESULT] = {DevErrNameText(info->GetErrCodeStr()), st.ErrCode() != 0};
    // The flag looks at the whole word but the name at alarms 0-5 only, so a word with just a
    // higher-numbered alarm warns under the name for -1.
    r[DEV_INFO_ALARM] = {QString::fromUtf8(cn_alarm ? AlarmNameCn(first) : AlarmNameEn(first)), HasAlarm(alarms)};
    r[DEV_INFO_VOLTAGE] = {utf8(info->GetVoltageStr()), AlarmBit(alarms, DEV_ALARM_VOLTAGE_LOW)};
    r[DEV_INFO_POWER].text = utf8(info->GetPowerStr());
    r[DEV_INFO_TEMPERATURE] = {utf8(info->GetTemperatureStr()),
                               AlarmBit(alarms, DEV_ALARM_TEMP_HIGH) || AlarmBit(alarms, DEV_ALARM_TEMP_LOW)};
    r[DEV_INFO_HUMIDITY] = {utf8(info->GetHumidityStr()), AlarmBit(alarms, DEV_ALARM_HUMIDITY_HIGH)};
    r[DEV_INFO_DISK_FREE] = {utf8(info->GetDiskFreeStr()), AlarmBit(alarms, DEV_ALARM_DISK_LOW)};
    // Flags 0x41 mean locked, no leap second and 8 satellites, so of the three flag-based rows
    // only the leap row warns. Until a GPS block arrives the flags are zero and all three warn
    // with an empty text.
    r[DEV_INFO_GPS_LOCK] = {utf8(info->GetGpsLockStr()), (gps.Flags() & kGpsLocked) == 0};
    r[DEV_INFO_GPS_LEAP] = {utf8(info->GetGpsLeapStr()), (gps.Flags() & kGpsLeap) == 0};
    r[DEV_INFO_GPS_TIME].text = utf8(info->GetGpsTimeStr());
    r[DEV_INFO_GPS_SATS] = {utf8(info->GetGpsSatStr()), (gps.Flags() >> kGpsSatShift) == 0};
    r[DEV_INFO_LONGITUDE].text = utf8(info->GetLongitudeStr());
    r[DEV_INFO_LATITUDE].text = utf8(info->GetLatitudeStr());
    r[DEV_INFO_NET_TYPE] = {utf8(dev.GetNetTypeStr()), !dev.IsOnline()};
    r[DEV_INFO_IP].text = utf8(dev.GetIpStr());
    r[DEV_INFO_NETS].text = utf8(dev.GetNetTypesStr());
    r[DEV_INFO_SOFT_VERSION].text = utf8(info->GetVersionStr(0));
    r[DEV_INFO_SOFT_BUILD].text = utf8(info->GetBuildDateStr(0));
    r[DEV_INFO_DEF_GEO_TYPE].text = utf8(info->GetDefGeoTypeStr());
    r[DEV_INFO_GPS_ANTENNA].text = utf8(info->GetGpsAntennaStr());
    r[DEV_INFO_POWER_ON_ACQ].text = utf8(info->GetPowerOnAcqStr());
    return r;
}
