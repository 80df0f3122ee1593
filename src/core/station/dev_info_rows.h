// What the device information page shows for one station: each field's text and whether it is
// drawn in the warning colour, taken from the station's report and its connection state. Also the
// error names the windows replace by a word an operator understands. No widget; GUI thread, like
// the windows that ask (each getter takes the record's lock for its own read).
#ifndef VEXA_CORE_STATION_DEV_INFO_ROWS_H
#define VEXA_CORE_STATION_DEV_INFO_ROWS_H

#include <array>
#include <string>

#include <QString>

class CDev;

// The fields of the page, in the order of its groups.
enum DevInfoField : int {
    DEV_INFO_GEO_TYPE,
    DEV_INFO_TASK,
    DEV_INFO_JOB_STATE,
    DEV_INFO_RESULT,
    DEV_INFO_ALARM,
    DEV_INFO_VOLTAGE,
    DEV_INFO_POWER,
    DEV_INFO_TEMPERATURE,
    DEV_INFO_HUMIDITY,
    DEV_INFO_DISK_FREE,
    DEV_INFO_GPS_LOCK,
    DEV_INFO_GPS_LEAP,
    DEV_INFO_GPS_TIME,
    DEV_INFO_GPS_SATS,
    DEV_INFO_LONGITUDE,
    DEV_INFO_LATITUDE,
    DEV_INFO_NET_TYPE,
    DEV_INFO_IP,
    DEV_INFO_NETS,
    DEV_INFO_SOFT_VERSION,
    DEV_INFO_SOFT_BUILD,
    DEV_INFO_DEF_GEO_TYPE,
    DEV_INFO_GPS_ANTENNA,
    DEV_INFO_POWER_ON_ACQ,
    DEV_INFO_FIELD_NUM,
};

struct DevInfoRow {
    QString text;
    bool warn = false;
};

using DevInfoRows = std::array<DevInfoRow, DEV_INFO_FIELD_NUM>;

// The page of one station. The alarm is named in Chinese when cn_alarm, else in English.
DevInfoRows DevInfoRowsOf(const CDev &dev, bool cn_alarm);

// The name of an instrument error as the windows show it: the gain-setting failures "仪器饱和" and
// "50Hz干扰过强", and with self_check also the self-check's missing thresholds "硬件检测阈值未配置";
// any other name unchanged. Translated with the context "QObject".
QString DevErrNameText(const std::string &name, bool self_check = false);

#endif
