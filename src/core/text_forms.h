// The text forms the windows show: numbers, times, durations, sizes, resistances, error codes, and
// the copies of texts into the fixed byte fields of parameter blocks. They need no widget, so they
// build and are tested in every flavour. Numbers are formatted by Qt in the C locale, never by
// printf, whose decimal separator follows the environment once Qt runs. Chinese texts pass through
// the translation system with the context "QObject". GUI thread, like their callers, except where said.
#ifndef VEXA_CORE_TEXT_FORMS_H
#define VEXA_CORE_TEXT_FORMS_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include <QDateTime>
#include <QString>

enum : int {
    // The instruments' clock runs eight hours behind the local time of the field computer.
    TIME_8H_SECS = 28800,
};

QString IntToText(int v);
// The one reading of a number typed into a page or a table cell: true and *out the value for a
// finite number a float holds (blanks around it ignored); false and *out 0, the value such text
// stores, for anything else: no number, "nan", "inf", or text past the float's range ("1e39",
// "1e400"). Qt's own toFloat takes the last three as numbers.
bool TextToFloat(const QString &text, float *out);
// The same reading for a value kept as a double (a plot's range): any finite double.
bool TextToDouble(const QString &text, double *out);
// The value stored for text: TextToFloat's, 0 for no number.
float TextFloatValue(const QString &text);
// The one reading of a typed whole number: true and *out the value for a decimal integer from lo to
// hi, both included (blanks around it ignored); false and *out untouched for anything else: "",
// "-", "1O", "1.5", "1e3", "nan", or a number outside lo..hi.
bool TextToInt(const QString &text, int lo, int hi, int *out);
// The same for a range wider than an int (a sample index of 32 bits unsigned).
bool TextToInt64(const QString &text, int64_t lo, int64_t hi, int64_t *out);
// The text of a value the program writes into a field or cell that is read back: "%g" with six
// significant digits, or as many more as the value needs to read back (TextToFloat) as itself;
// exponent form where the magnitude needs it. "nan" and "inf" for those.
QString FloatToText(float v);
// "%g": six significant digits, for a value shown and never read back.
QString DoubleToText(double v);

// Local date and time of seconds since 1970 (UTC).
QDateTime TimeToDateTime(time_t t);
// "yyyy/MM/dd HH:mm:ss", local.
QString TimeToText(time_t t);
// "HH:mm:ss" for a time of today, "yyyy/MM/dd_HH:mm:ss" otherwise; today by the program's wall clock.
QString TimeToShortText(time_t t);
// The inverse of TimeToText, for texts the program wrote itself. Nothing is rejected: a missing or
// non-numeric field counts as 0 and the local-time conversion takes what results.
time_t TextToTime(const QString &text);
// The one reading of a typed time, for every value that is sent or stored: true and *out the
// seconds of a local "yyyy/MM/dd HH:mm:ss" (blanks around it ignored, leading zeros optional) whose
// six parts are all decimal numbers in range: a date that exists, hours 0-23, minutes and seconds
// 0-59, a local time the zone has, and a time whose seconds and instrument seconds (8 h behind) both
// fit the instruments' signed 32 bits (1901/12/14 to 2038/01/19). False and *out untouched for
// anything else ("", "abc", "2026/12/20 1O:00:00", "2026/13/40 10:00:00", a missing part).
bool TextToTimeChecked(const QString &text, time_t *out);
// TextToTimeChecked for a field that holds held: a text that shows held's own time gives held back.
// Where a change to winter time repeats an hour, two instants show the same text, and reading it
// would move a value nobody touched by that hour.
bool TextToTimeKeeping(const QString &text, time_t held, time_t *out);
// The eight-hour shifts between local time and the instruments' clock.
time_t TimeNowMinus8h();
time_t TimePlus8h(time_t t);
// The next whole minute after an instrument's GPS time, on the computer's clock: the GPS time + 8 h
// rounded down to its minute, plus one minute. Stored back (minus 8 h), it names that minute on the
// instrument's clock, so a synchronised start or stop lies just ahead of the station.
time_t NextMinutePlus8h(time_t gps);
time_t TimeNowOffsetMinus8h(time_t offset);
// Start times the CSAMT page proposes after a GPS time t, all in instrument seconds: the first
// whole minute at or after t + 30 s; and the first multiple of the cycle c seconds at or after
// t + 6 s, so that stations started on such times repeat a table of c seconds in step. A cycle
// below one second has no such multiple: false, *out untouched.
time_t StartAtWholeMinute(time_t t);
bool StartAtCycle(time_t t, int64_t cycle, time_t *out);
// The earliest start every station can take after their latest GPS time t: t plus the time the
// start commands need to reach them all, two seconds a station and twenty.
time_t StartSoon(time_t t, int stations);
// Whether a start time (instrument seconds) is one the instruments' signed 32-bit seconds carry: a
// start past them would go out wrapped or held to a time before the stations' own.
bool StartTimeFits(int64_t t);
// Whether a start time (instrument seconds) lies at or before the stations' latest GPS time; never
// while no station has a GPS time (gps 0).
bool StartTimePassed(time_t start, time_t gps);

// "1023B", "1.0KB", "1.5MB", "2.0GB".
QString SizeToText(double bytes);
// "0秒", "1分1秒", "1小时0分0秒", "1天0小时0分0秒".
QString SecsToText(uint32_t secs);
// "%.2f Ω" below 1000 in magnitude, else "%.2f KΩ" of the thousands.
QString ResistanceToText(float ohms);
// "%d B", "%d K,%d B", "%d M,%d K,%d B".
QString BytesToKmText(uint32_t bytes);
// "%.2f%%" of fraction x 100.
QString PercentText(float fraction);
// The Chinese text of an instrument's or request's error code; "未知错误:<code>" for the others.
QString ErrCodeText(uint16_t code);

// Sort comparisons. CmpInt is a - b, held within the range of int.
int CmpInt(int a, int b);
// 0 when b lies within tol of a (both ends included), else 1 when a is greater, -1 when smaller.
int CmpDouble(double a, double b, double tol);

// Over a series: the largest element (the negative of the largest float for an empty series), the
// smallest (the largest float for an empty one), and the plot bounds largest + f x span and
// smallest - f x span. Any thread.
double VectorMax(const std::vector<double> &v);
double VectorMin(const std::vector<double> &v);
double VectorUpperBound(const std::vector<double> &v, double f);
double VectorLowerBound(const std::vector<double> &v, double f);

// Copies text into buf as UTF-8, at most cap - 1 bytes and NUL-terminated; a character that does not
// fit whole is left out. Nothing is written when cap is 0. Returns the bytes copied. Any thread.
size_t SprintfStr(char *buf, size_t cap, const QString &text);
// The text a name field of cap bytes holds, read as UTF-8 up to its NUL or its end.
QString FieldToText(const char *field, size_t cap);
// Stores text into the name field (cap bytes) as SprintfStr does, unless the field still reads as
// text (FieldToText): then its bytes stay as they are. A name a station holds in bytes that are no
// UTF-8 (another code page) shows with replacement characters, and one that fills its field has no
// NUL: shown and stored back untouched, either must reach the station as it was. Returns the bytes
// the field holds.
size_t StoreFieldText(char *field, size_t cap, const QString &text);
// Whether StoreFieldText keeps text whole: the field still reads as text (its bytes stay), or the
// UTF-8 of text fits cap - 1 bytes. Any other text would be stored cut to a name nobody typed.
bool FieldTakesText(const char *field, size_t cap, const QString &text);
// The same with the Latin-1 form of text (one byte per character; others become '?').
size_t TextToLatin1Buf(const QString &text, char *buf, size_t cap);

#endif
