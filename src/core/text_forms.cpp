/*
 * Converts between values and the text of fields, and works out start times. The parsers differ on
 * failure: the floating-point ones write 0 to their output, while the integer and checked time
 * ones leave it untouched. Narrow parsers build on wide ones, float on double and int on 64-bit,
 * so the format rules sit in one place. Both time parsers meet in DateTimeOfParts, and text bound
 * for fixed-size buffers goes through copy_cut, which keeps it terminated.
 */
#include "core/text_forms.h"

#include "foundation/ex_time.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QRegularExpressionMatch>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;
constexpr uint32_t kSecsPerDay = 86400;
constexpr uint32_t kSecsPerHour = 3600;
constexpr uint32_t kSecsPerMinute = 60;
constexpr float kOhmsPerKOhm = 1000.0f;

QString tr_q(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

struct ErrText {
    uint16_t code;
    const char *text;
};

// The macro only marks each text for translation; ErrCodeText translates the row it finds, so the
// table can be constant.
const ErrText kErrTexts[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "状态正常")},
    {21, QT_TRANSLATE_NOOP("QObject", "不支持此仪器类型")},
    {2301, QT_TRANSLATE_NOOP("QObject", "未找到请求处理流程")},
    {2313, QT_TRANSLATE_NOOP("QObject", "请求命令超时")},
    {2400, QT_TRANSLATE_NOOP("QObject", "采集已经开始")},
    {2401, QT_TRANSLATE_NOOP("QObject", "DSP程序上传失败")},
    {2402, QT_TRANSLATE_NOOP("QObject", "增益错误")},
    {2403, QT_TRANSLATE_NOOP("QObject", "硬件读错误")},
    {2404, QT_TRANSLATE_NOOP("QObject", "硬件写错误")},
    {2405, QT_TRANSLATE_NOOP("QObject", "硬件写错误")},
    {2406, QT_TRANSLATE_NOOP("QObject", "通道错误")},
    {2407, QT_TRANSLATE_NOOP("QObject", "数据读取超时")},
    {2408, QT_TRANSLATE_NOOP("QObject", "数据读取错误")},
    {2418, QT_TRANSLATE_NOOP("QObject", "采集开始时间过早")},
    {2419, QT_TRANSLATE_NOOP("QObject", "停止采集超时")},
    {2421, QT_TRANSLATE_NOOP("QObject", "GPS未曾锁定")},
    {2422, QT_TRANSLATE_NOOP("QObject", "GPS闰秒未锁定")},
    {2423, QT_TRANSLATE_NOOP("QObject", "采集开始时间错误")},
    {2424, QT_TRANSLATE_NOOP("QObject", "采样率错误")},
    {2504, QT_TRANSLATE_NOOP("QObject", "计算任务停止超时")},
    {2505, QT_TRANSLATE_NOOP("QObject", "停止任务超时")},
    {21003, QT_TRANSLATE_NOOP("QObject", "仪器饱和")},
    {21004, QT_TRANSLATE_NOOP("QObject", "50Hz干扰过强")},
};

// Copies at most cap - 1 bytes and a NUL; with utf8 set, a character cut by the capacity goes whole.
size_t copy_cut(char *buf, size_t cap, const QByteArray &bytes, bool utf8)
{
    // Besides guarding the write, this keeps cap - 1 below from wrapping round to a huge size.
    if (!buf || cap == 0)
        return 0;
    const size_t have = static_cast<size_t>(bytes.size());
    size_t n = std::min(have, cap - 1);
    // Two three-byte characters with cap 6: n starts at 5, bytes 5 and 4 are continuations, byte 3
    // is a lead, so 3 bytes are copied and the second character is dropped whole.
    if (utf8 && n < have) {
        // bytes[n] is the first byte left out: while it continues a character, that character started
        // inside the copy and must go too.
        while (n > 0 && (static_cast<uint8_t>(bytes[static_cast<int>(n)]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buf, bytes.constData(), n);
    buf[n] = 0;
    return n;
}

}  // namespace

QString IntToText(int v)
{
    return QString::number(v);
}

bool TextToDouble(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    ok = ok && std::isfinite(v);
    *out = ok ? v : 0.0;
    return ok;
}

bool TextToFloat(const QString &text, float *out)
{
    double v = 0.0;
    // The range is tested in double, before narrowing, since converting a value beyond float's
    // range is undefined. A tiny value such as 1e-50 passes and becomes 0.
    const bool ok = TextToDouble(text, &v) && std::fabs(v) <= double(FLT_MAX);
    *out = ok ? float(v) : 0.0f;
    return ok;
}

// Unreadable text gives 0, which the caller cannot tell from a typed 0; use TextToFloat where that
// matters.
float TextFloatValue(const QString &text)
{
    float v = 0.0f;
    TextToFloat(text, &v);
    return v;
}

// The limits are ints, so a value accepted by the 64-bit parser fits the cast. Both limits are
// included.
bool TextToInt(const QString &text, int lo, int hi, int *out)
{
    int64_t v = 0;
    if (!TextToInt64(text, lo, hi, &v))
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool TextToInt64(const QString &text, int64_t lo, int64_t hi, int64_t *out)
{
    // ASCII digits only, at most eighteen of them, so that the 64-bit reading below cannot overflow
    // and the digits of other scripts are no number.
    static const QRegularExpression kInt(QStringLiteral("^\\s*([+-]?[0-9]{1,18})\\s*$"));
    const QRegularExpressionMatch m = kInt.match(text);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    const qlonglong v = m.captured(1).toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi)
        return false;
    *out = static_cast<int64_t>(v);
    return true;
}

QString FloatToText(float v)
{
    // Six digits where they carry the value, more where it needs them: a page reads its fields back,
    // and a text that read back as a neighbouring float would move the value (a seven-digit
    // coordinate by up to 5 m). Seventeen digits give the float's exact value, so the loop ends.
    QString text = QString::number(static_cast<double>(v), 'g', 6);
    // Infinity and NaN never read back through TextToFloat, so the loop could not settle on a text
    // for them.
    if (!std::isfinite(v))
        return text;
    // Each pass tests the text of the pass before. For 16777216, six digits and then seven
    // ("1.677722e+07") read back as other floats, and eight digits give "16777216", which matches.
    for (int digits = 7; digits <= 17; ++digits) {
        float back = 0.0f;
        // Near the float's largest value a short text rounds past it and reads as no number.
        if (TextToFloat(text, &back) && back == v)
            break;
        text = QString::number(static_cast<double>(v), 'g', digits);
    }
    return text;
}

// Six significant digits without the read-back test of FloatToText: 1234567 becomes "1.23457e+06".
QString DoubleToText(double v)
{
    return QString::number(v, 'g', 6);
}

QDateTime TimeToDateTime(time_t t)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t));
}

QString TimeToText(time_t t)
{
    char text[EX_DATETIME_TEXT_SIZE];
    return QString::fromLatin1(ex_time_format(t, text));
}

QString TimeToShortText(time_t t)
{
    const QDateTime at = TimeToDateTime(t);
    // Compares local calendar days, not elapsed time: at 00:05 a time ten minutes old is shown
    // with its date.
    if (at.date() == TimeToDateTime(ex_time_now()).date())
        return at.toString(QStringLiteral("HH:mm:ss"));
    return at.toString(QStringLiteral("yyyy/MM/dd_HH:mm:ss"));
}

namespace {

// The date and time of year/month/day hour:minute:second, as the time functions take it.
DateTime DateTimeOfParts(const int (&v)[6])
{
    DateTime dt;
    dt.second = static_cast<uint8_t>(v[5]);
    dt.minute = static_cast<uint8_t>(v[4]);
    dt.hour = static_cast<uint8_t>(v[3]);
    dt.day = static_cast<uint8_t>(v[2]);
    dt.month = static_cast<uint8_t>(v[1]);
    dt.year = static_cast<uint8_t>(v[0] % 100);
    dt.one = 1;
    dt.century = static_cast<uint8_t>(v[0] / 100);
    return dt;
}

} // namespace

// The lenient parser: it reports no failure, and a missing or unreadable piece counts as 0.
// "2024/5/6 7" finds no ':' after the 7, so the hour is 7 and minute and second stay 0. Use
// TextToTimeChecked for input that must be refused when malformed.
time_t TextToTime(const QString &text)
{
    // year/month/day hour:minute:second, each search starting after the previous separator.
    static const QChar kSeps[] = {'/', '/', ' ', ':', ':'};
    constexpr int kParts = 6;
    int value[kParts] = {};
    int from = 0;
    for (int i = 0; i < kParts && from <= text.size(); ++i) {
        // The last piece has no separator and takes the rest of the text.
        const int at = i < kParts - 1 ? text.indexOf(kSeps[i], from) : -1;
        const int end = at < 0 ? text.size() : at;
        bool ok = false;
        const int v = text.mid(from, end - from).toInt(&ok, 10);
        value[i] = ok ? v : 0;
        // Without its separator the piece took the rest; the later ones stay 0.
        from = at < 0 ? text.size() + 1 : at + 1;
    }
    return ex_datetime_to_time(DateTimeOfParts(value));
}

bool TextToTimeChecked(const QString &text, time_t *out)
{
    static const QRegularExpression kTime(QStringLiteral(
        "^\\s*([0-9]{4})/([0-9]{1,2})/([0-9]{1,2})\\s+([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})\\s*$"));
    const QRegularExpressionMatch m = kTime.match(text);
    if (!m.hasMatch())
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = m.captured(i + 1).toInt();
    // The pattern limits only the digit counts, so 31 February or hour 99 gets this far and is
    // refused here.
    if (v[0] < 1901 || v[0] > 2038 || !QDate::isValid(v[0], v[1], v[2]) || v[3] > 23 || v[4] > 59 || v[5] > 59)
        return false;
    const DateTime dt = DateTimeOfParts(v);
    const time_t t = ex_datetime_to_time(dt);
    // A wall-clock time skipped by a change to summer time comes back as another hour: not this one.
    const DateTime back = ex_time_to_datetime(t);
    if (back.hour != dt.hour || back.minute != dt.minute || back.day != dt.day)
        return false;
    // The instruments count their seconds, eight hours behind, in 32 bits.
    const int64_t instrument = int64_t(t) - TIME_8H_SECS;
    // The lower limit binds the instrument's value and the upper one the unshifted time, because
    // each is the one that leaves 32 bits first.
    if (instrument < INT32_MIN || instrument > INT32_MAX || int64_t(t) > INT32_MAX)
        return false;
    *out = t;
    return true;
}

// In the hour repeated when summer time ends, one text stands for two instants. If held shows the
// same text as the parsed time, held is returned, so an unedited field does not move by an hour.
bool TextToTimeKeeping(const QString &text, time_t held, time_t *out)
{
    time_t t = 0;
    if (!TextToTimeChecked(text, &t))
        return false;
    *out = TimeToText(t) == TimeToText(held) ? held : t;
    return true;
}

time_t TimeNowMinus8h()
{
    return ex_time_now_minus8h();
}

time_t TimePlus8h(time_t t)
{
    return t + TIME_8H_SECS;
}

// The result lies strictly after the shifted time: a shifted time of 120 gives 180, and so does
// 179.
time_t NextMinutePlus8h(time_t gps)
{
    const time_t t = TimePlus8h(gps);
    return t / kSecsPerMinute * kSecsPerMinute + kSecsPerMinute;
}

namespace {

// The first multiple of step at or after t (step above 0), negative times included.
time_t CeilToMultiple(time_t t, int64_t step)
{
    // The remainder of a negative number is negative in C++, hence the second step. For t = -70
    // and step 60: -10, then 50, and -70 - 50 + 60 = -60.
    const int64_t rem = ((int64_t(t) % step) + step) % step;
    return rem == 0 ? t : time_t(int64_t(t) - rem + step);
}

} // namespace

// Two seconds for each station plus 20: five stations start 30 seconds after t. A negative count
// is taken as 0.
time_t StartSoon(time_t t, int stations)
{
    return time_t(int64_t(t) + 2 * int64_t(std::max(stations, 0)) + 20);
}

// Takes 64 bits so that a start time can be tested before it is narrowed to 32.
bool StartTimeFits(int64_t t)
{
    return t >= int64_t(INT32_MIN) && t <= int64_t(INT32_MAX);
}

// Without a positive gps time the answer is false whatever the start; a start equal to gps has
// passed.
bool StartTimePassed(time_t start, time_t gps)
{
    return gps > 0 && start <= gps;
}

// Leaves 30 to 89 seconds: 100 becomes 130 and then 180, while 90 becomes 120 and stays.
time_t StartAtWholeMinute(time_t t)
{
    return CeilToMultiple(t + 30, kSecsPerMinute);
}

bool StartAtCycle(time_t t, int64_t cycle, time_t *out)
{
    // CeilToMultiple divides by the cycle, so 0 must not reach it. With t = 100 and cycle 25, 106
    // rounds up to 125.
    if (cycle < 1)
        return false;
    *out = CeilToMultiple(t + 6, cycle);
    return true;
}

time_t TimeNowOffsetMinus8h(time_t offset)
{
    return ex_time_now() + offset - TIME_8H_SECS;
}

// The unit is picked from the unrounded size, so 1048575 reads "1024.0KB"; 1536 reads "1.5KB".
QString SizeToText(double bytes)
{
    if (bytes < kKiB)
        return QString::number(bytes, 'g', 6) + QStringLiteral("B");
    // In single precision, as the size fields are stored.
    const float f = static_cast<float>(bytes);
    const float per_k = 1.0f / 1024.0f;
    if (bytes < kMiB)
        return QString::number(static_cast<double>(f * per_k), 'f', 1) + QStringLiteral("KB");
    if (bytes < kGiB)
        return QString::number(static_cast<double>(f * per_k * per_k), 'f', 1) + QStringLiteral("MB");
    return QString::number(static_cast<double>(f * per_k * per_k * per_k), 'f', 1) + QStringLiteral("GB");
}

// Once a larger unit appears, the smaller ones follow even when they are 0: 3600 shows one hour, 0
// minutes, 0 seconds, while 59 shows seconds alone.
QString SecsToText(uint32_t secs)
{
    const uint32_t days = secs / kSecsPerDay;
    const uint32_t hours = secs % kSecsPerDay / kSecsPerHour;
    const uint32_t minutes = secs % kSecsPerHour / kSecsPerMinute;
    QString text;
    if (days)
        text += tr_q(QT_TRANSLATE_NOOP("QObject", "%1天")).arg(days);
    if (days || hours)
        text += tr_q(QT_TRANSLATE_NOOP("QObject", "%1小时")).arg(hours);
    if (days || hours || minutes)
        text += tr_q(QT_TRANSLATE_NOOP("QObject", "%1分")).arg(minutes);
    return text + tr_q(QT_TRANSLATE_NOOP("QObject", "%1秒")).arg(secs % kSecsPerMinute);
}

QString ResistanceToText(float ohms)
{
    // The magnitude decides, so negative values scale alike. It is tested before rounding: 999.999
    // still reads as 1000.00 ohms.
    if (std::fabs(ohms) < kOhmsPerKOhm)
        return QString::number(static_cast<double>(ohms), 'f', 2) + tr_q(QT_TRANSLATE_NOOP("QObject", " Ω"));
    return QString::number(static_cast<double>(ohms / kOhmsPerKOhm), 'f', 2) + tr_q(QT_TRANSLATE_NOOP("QObject", " KΩ"));
}

// Splits the count without rounding: 1050625 is 1048576 + 2 * 1024 + 1, so "1 M,2 K,1 B".
QString BytesToKmText(uint32_t bytes)
{
    const uint32_t k = 1024;
    const uint32_t m = k * k;
    if (bytes < k)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < m)
        return QStringLiteral("%1 K,%2 B").arg(bytes / k).arg(bytes % k);
    return QStringLiteral("%1 M,%2 K,%3 B").arg(bytes / m).arg(bytes % m / k).arg(bytes % k);
}

QString PercentText(float fraction)
{
    return QString::number(static_cast<double>(fraction * 100.0f), 'f', 2) + QStringLiteral("%");
}

// A code without a row still shows its number, after the unknown-error text.
QString ErrCodeText(uint16_t code)
{
    for (const ErrText &row : kErrTexts) {
        if (row.code == code)
            return tr_q(row.text);
    }
    return tr_q(QT_TRANSLATE_NOOP("QObject", "未知错误:")) + QString::number(code);
}

// Returns the clamped difference, not just a sign: 7 and 4 give 3.
int CmpInt(int a, int b)
{
    // Widened, so a comparison of extreme values keeps its sign instead of overflowing.
    const int64_t d = static_cast<int64_t>(a) - b;
    return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, d)));
}

// Both ends of the tolerance count as equal. Such equality does not carry over: with tol 1, 0
// equals 1 and 1 equals 2, yet 0 is below 2, so it is no strict ordering for a sort.
int CmpDouble(double a, double b, double tol)
{
    if (b >= a - tol && b <= a + tol)
        return 0;
    return a > b ? 1 : -1;
}

// An empty vector gives the starting value, -FLT_MAX, and VectorMin gives +FLT_MAX. NaN elements
// are passed over because they fail the comparison.
double VectorMax(const std::vector<double> &v)
{
    double m = -static_cast<double>(FLT_MAX);
    for (double x : v)
        m = std::max(m, x);
    return m;
}

double VectorMin(const std::vector<double> &v)
{
    double m = static_cast<double>(FLT_MAX);
    for (double x : v)
        m = std::min(m, x);
    return m;
}

// Adds a margin of f times the spread: values 10 and 20 with f = 0.1 give 21 here and 9 from
// VectorLowerBound. Equal values have no spread and get no margin. The vector must hold a value.
double VectorUpperBound(const std::vector<double> &v, double f)
{
    const double hi = VectorMax(v);
    return hi + f * (hi - VectorMin(v));
}

double VectorLowerBound(const std::vector<double> &v, double f)
{
    const double lo = VectorMin(v);
    return lo - f * (VectorMax(v) - lo);
}

// Returns the bytes stored without the NUL, which can be fewer than the text has.
size_t SprintfStr(char *buf, size_t cap, const QString &text)
{
    return copy_cut(buf, cap, text.toUtf8(), true);
}

QString FieldToText(const char *field, size_t cap)
{
    // The bounded length lets a field filled to its last byte, with no NUL, be read without
    // running past it.
    return field ? QString::fromUtf8(field, int(qstrnlen(field, uint(cap)))) : QString();
}

size_t StoreFieldText(char *field, size_t cap, const QString &text)
{
    if (!field || cap == 0)
        return 0;
    // An unchanged text leaves the bytes alone. Bytes that are not valid UTF-8 decode to
    // replacement characters, and writing those back would alter the field.
    if (text == FieldToText(field, cap))
        return qstrnlen(field, uint(cap));
    return SprintfStr(field, cap, text);
}

// Tells beforehand whether StoreFieldText would keep the text whole. A 16-byte field takes 15 new
// bytes plus the NUL, but a text equal to the present contents passes even when it fills all 16.
bool FieldTakesText(const char *field, size_t cap, const QString &text)
{
    if (!field || cap == 0)
        return false;
    return text == FieldToText(field, cap) || size_t(text.toUtf8().size()) < cap;
}

// Latin-1 has one byte per character, so a cut cannot split one; characters outside it do not
// survive.
size_t TextToLatin1Buf(const QString &text, char *buf, size_t cap)
{
    return copy_cut(buf, cap, text.toLatin1(), false);
}
