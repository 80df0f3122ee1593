/*
 * Turns the numbers and flags of a station into display words, and some of those words back into
 * values. Numbers outside a table get a fallback word and never index it, so raw values can be
 * passed straight in. The reverse lookups for flags and boards rebuild the word through the same
 * naming function and compare, so a text must be read back under the translation it was made with.
 * Alarm names are picked as a row first and then copied to a buffer, while the other names are
 * returned as strings of their own.
 */
#include "core/station/dev_text.h"

#include <QCoreApplication>

#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

#include "core/station/dev_info.h"

namespace {

// The position is the method number: GeoTypeName indexes by it and GeoTypeFromName returns it, so
// the order must stay that of the method constants.
const char *const kGeoNames[GEO_METHOD_NUM] = {"AMT", "MT", "SIP", "CSAMT", "TEM", "TDIP"};

// Translated at each call and not stored, so a translation loaded later takes effect.
std::string Tr(const char *text)
{
    return QCoreApplication::translate("QObject", text).toStdString();
}

struct AlarmName {
    const char *en;
    const char *cn;
};

const AlarmName kAlarmNames[DEV_ALARM_NUM] = {
    {"too wet in box", "湿度过高"},
    {"temperature is too high in box", "温度过高"},
    {"temperature is too low in box", "温度过低"},
    {"voltage is too low", "电压过低"},
    {"there is not enough disk free space", "磁盘空间不足"},
    {"soft is not compatible", "软件版本不兼容"},
};
const AlarmName kAlarmNone = {"no alarm", "无"};
const AlarmName kAlarmOther = {"wrong alarm event", "未知告警"};

const AlarmName &AlarmRow(int alarm)
{
    if (alarm == DEV_ALARM_NONE)
        return kAlarmNone;
    if (alarm >= 0 && alarm < DEV_ALARM_NUM)
        return kAlarmNames[alarm];
    return kAlarmOther;
}

// One buffer per thread, shared by the two name functions; the name is data, never a format.
const char *AlarmText(const char *name)
{
    // Thread-local storage keeps the pointer valid after the return and keeps threads from
    // overwriting each other; a name over 99 bytes is cut.
    thread_local char buf[100];
    std::snprintf(buf, sizeof(buf), "%s", name);
    return buf;
}

}  // namespace

std::string FormatFixed(double value, int decimals)
{
    // A default stream with the classic locale: C formatting would follow the locale Qt sets from
    // the environment and could write a decimal comma.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

std::string GeoTypeName(int method)
{
    if (method == GEO_METHOD_UNSET)
        return std::string();
    if (method >= 0 && method < GEO_METHOD_NUM)
        return kGeoNames[method];
    return Tr(QT_TRANSLATE_NOOP("QObject", "错误状态"));
}

// The match is exact and case-sensitive: "MT" gives 1, "mt" gives the unset value.
int GeoTypeFromName(const std::string &name)
{
    for (int m = 0; m < GEO_METHOD_NUM; ++m) {
        if (name == kGeoNames[m])
            return m;
    }
    return GEO_METHOD_UNSET;
}

std::string InExtName(bool internal)
{
    return internal ? Tr(QT_TRANSLATE_NOOP("QObject", "内置")) : Tr(QT_TRANSLATE_NOOP("QObject", "外置"));
}

// An empty or unknown text therefore counts as internal.
bool IsInName(const std::string &name)
{
    return name != InExtName(false);
}

std::string YesNoName(bool yes)
{
    return yes ? Tr(QT_TRANSLATE_NOOP("QObject", "是")) : Tr(QT_TRANSLATE_NOOP("QObject", "否"));
}

bool IsYesName(const std::string &name)
{
    return name != YesNoName(false);
}

std::string BoardTypeName(uint8_t board_type)
{
    switch (board_type) {
    case 0:
        return Tr(QT_TRANSLATE_NOOP("QObject", "1KHz板卡"));
    case 1:
        return Tr(QT_TRANSLATE_NOOP("QObject", "10KHz板卡"));
    default:
        return Tr(QT_TRANSLATE_NOOP("QObject", "未知"));
    }
}

bool IsBoardName0(const std::string &name)
{
    return name != BoardTypeName(0);
}

bool MaskBit(uint32_t mask, int bit)
{
    // The range test comes first because shifting a 32-bit value by 32 or more, or by a negative
    // count, is undefined. Mask 5 with bit 2 gives 5 >> 2 = 1, so true.
    return bit >= 0 && bit < 32 && (mask >> bit & 1u) != 0;
}

std::string FormatByteSize(double bytes)
{
    constexpr double kKB = 1024.0;
    constexpr double kMB = kKB * 1024.0;
    constexpr double kGB = kMB * 1024.0;
    // The unit is chosen before rounding, so 1048575 bytes read "1024.0KB", not "1.0MB".
    if (bytes < kKB)
        return FormatFixed(bytes, 0) + "B";
    if (bytes < kMB)
        return FormatFixed(bytes / kKB, 1) + "KB";
    if (bytes < kGB)
        return FormatFixed(bytes / kMB, 1) + "MB";
    return FormatFixed(bytes / kGB, 1) + "GB";
}

const char *AlarmNameEn(int alarm)
{
    return AlarmText(AlarmRow(alarm).en);
}

const char *AlarmNameCn(int alarm)
{
    return AlarmText(AlarmRow(alarm).cn);
}
