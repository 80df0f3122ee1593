// Names of the values the information blocks carry (method, board, flags, sizes, alarms) and their
// reverse lookups for the editable configuration fields. Texts are UTF-8; Chinese words pass
// through the translation system with the context "QObject", so a loaded translation replaces them.
// Method names, "ZigBee", units and the alarm names stay as they are. No lock; any thread.
#ifndef VEXA_CORE_STATION_DEV_TEXT_H
#define VEXA_CORE_STATION_DEV_TEXT_H

#include <cstdint>
#include <string>

// -1 "", 0-5 "AMT", "MT", "SIP", "CSAMT", "TEM", "TDIP", anything else "错误状态".
std::string GeoTypeName(int method);
// The method 0-5 of that name, else -1.
int GeoTypeFromName(const std::string &name);

// "内置" / "外置"; IsInName is true unless the text is the name of false.
std::string InExtName(bool internal);
bool IsInName(const std::string &name);
// "是" / "否"; IsYesName is true unless the text is the name of false.
std::string YesNoName(bool yes);
bool IsYesName(const std::string &name);
// 0 "1KHz板卡", 1 "10KHz板卡", anything else "未知"; IsBoardName0 is true unless the text is the
// name of board type 0.
std::string BoardTypeName(uint8_t board_type);
bool IsBoardName0(const std::string &name);

// Bit bit (0-31) of mask; false for any other bit.
bool MaskBit(uint32_t mask, int bit);

// 512B, 1.5KB, 1.0MB, 2.0GB: below 1024 with no decimals, above with one, no space before the unit.
std::string FormatByteSize(double bytes);

// Name of an alarm number (0-5, -1 "null"/"无", anything else "wrong alarm event"/"未知告警"), copied
// into a buffer of the calling thread that the two functions share: valid until that thread's
// next call of either.
const char *AlarmNameEn(int alarm);
const char *AlarmNameCn(int alarm);

// Fixed-point text with exactly decimals digits after a '.', whatever locale the process runs in.
std::string FormatFixed(double value, int decimals);

#endif
