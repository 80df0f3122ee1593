#include "core/acq/page_check.h"
#include "core/app_version.h"
#include "core/text_forms.h"

#include "platform/plat_clock.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cfloat>
#include <limits>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>

namespace {

// 2024/03/05 06:07:08 in Shanghai (ctest pins TZ).
constexpr time_t k20240305_060708 = 1709590028;

int64_t fixed_clock()
{
    return static_cast<int64_t>(k20240305_060708) * 1000000;
}

class TextForms : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
    void TearDown() override { plat_set_wall_clock(nullptr); }
};

TEST_F(TextForms, SizeIsWholeBytesThenOneDecimalOfTheUnit)
{
    const struct {
        double bytes;
        const char *text;
    } rows[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1536, "1.5KB"},
        {1048575, "1024.0KB"},
        {1048576, "1.0MB"},
        {1073741824, "1.0GB"},
        {5e12, "4656.6GB"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(SizeToText(r.bytes), QString::fromUtf8(r.text)) << r.bytes;
}

TEST_F(TextForms, DurationShowsTheLargestPartAndEverythingBelowIt)
{
    const struct {
        uint32_t secs;
        const char *text;
    } rows[] = {
        {0, "0秒"},
        {59, "59秒"},
        {61, "1分1秒"},
        {3600, "1小时0分0秒"},
        {3725, "1小时2分5秒"},
        {86400, "1天0小时0分0秒"},
        {90061, "1天1小时1分1秒"},
        {UINT32_MAX, "49710天6小时28分15秒"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(SecsToText(r.secs), QString::fromUtf8(r.text)) << r.secs;
}

TEST_F(TextForms, ComparisonsKeepTheirSignAtTheEdges)
{
    const struct {
        double a, b, tol;
        int expected;
    } rows[] = {
        {1.00, 1.005, 0.01, 0},
        {1.02, 1.00, 0.01, 1},
        {1.00, 1.02, 0.01, -1},
        {1.0, 1.25, 0.25, 0},  // both ends of the tolerance belong to it
        {1.0, 0.75, 0.25, 0},
        {1.0, 1.0, 0.0, 0},
        {-1.0, 1.0, 0.5, -1},
    };
    for (const auto &r : rows)
        EXPECT_EQ(CmpDouble(r.a, r.b, r.tol), r.expected) << r.a << " vs " << r.b << " +- " << r.tol;

    EXPECT_EQ(CmpInt(3, 5), -2);
    EXPECT_EQ(CmpInt(5, 3), 2);
    EXPECT_LT(CmpInt(INT_MIN, 1), 0);  // a - b would overflow
    EXPECT_GT(CmpInt(INT_MAX, -1), 0);
}

TEST_F(TextForms, TimeTextsReadBackAndMalformedTextIsNotRejected)
{
    EXPECT_EQ(TimeToText(k20240305_060708), QStringLiteral("2024/03/05 06:07:08"));
    EXPECT_EQ(TextToTime(QStringLiteral("2024/03/05 06:07:08")), k20240305_060708);
    EXPECT_EQ(TimeToDateTime(k20240305_060708).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QStringLiteral("2024-03-05 06:07:08"));

    const struct {
        const char *text;
        const char *same_as;
    } rows[] = {
        {"2024/3/5 6:7:8", "2024/03/05 06:07:08"},
        {"2024/03/05 06:07", "2024/03/05 06:07:00"},    // the missing piece counts as 0
        {"2024/03/05", "2024/03/05 00:00:00"},
        {"2024/xx/05 06:07:08", "2024/0/05 06:07:08"},  // not a number: 0
        {"2024-03-05 06:07:08", "0/0/0 0:0:0"},         // no "/": the first piece takes all, no number
        {"", "0/0/0 0:0:0"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(TextToTime(QString::fromUtf8(r.text)), TextToTime(QString::fromUtf8(r.same_as))) << r.text;

    plat_set_wall_clock(fixed_clock);
    EXPECT_EQ(TimeToShortText(k20240305_060708 - 3600), QStringLiteral("05:07:08"));
    EXPECT_EQ(TimeToShortText(k20240305_060708 - 7 * 3600), QStringLiteral("2024/03/04_23:07:08"));
    EXPECT_EQ(TimeNowMinus8h(), k20240305_060708 - TIME_8H_SECS);
    EXPECT_EQ(TimePlus8h(100), 100 + 28800);
    EXPECT_EQ(TimeNowOffsetMinus8h(60), k20240305_060708 + 60 - 28800);

    // An instrument time 8 h behind 2024/03/05 12:34:56, and one on 12:34:00 exactly.
    const time_t at_123456 = TextToTime(QStringLiteral("2024/03/05 12:34:56")) - TIME_8H_SECS;
    EXPECT_EQ(TimeToText(NextMinutePlus8h(at_123456)), QStringLiteral("2024/03/05 12:35:00"));
    EXPECT_EQ(TimeToText(NextMinutePlus8h(at_123456 - 56)), QStringLiteral("2024/03/05 12:35:00"));
    EXPECT_EQ(TimeToText(NextMinutePlus8h(at_123456 - 57)), QStringLiteral("2024/03/05 12:34:00"));
}

// A synchronised start or stop taken from a station's GPS clock: the next whole minute on the
// computer's clock, whether the clock reads the minute itself or its last second, and always ahead of
// the station by at most a minute once stored back on the instrument's clock.
TEST_F(TextForms, NextMinuteAfterTheGpsClock)
{
    const struct {
        const char *local;  // the GPS time + 8 h as the page shows it
        const char *next;
    } rows[] = {
        {"2020/01/01 10:00:00", "2020/01/01 10:01:00"},
        {"2020/01/01 10:00:59", "2020/01/01 10:01:00"},
        {"2020/01/01 23:59:30", "2020/01/02 00:00:00"},
    };
    for (const auto &r : rows) {
        const time_t gps = TextToTime(QString::fromUtf8(r.local)) - TIME_8H_SECS;
        const time_t next = NextMinutePlus8h(gps);
        EXPECT_EQ(TimeToText(next), QString::fromUtf8(r.next)) << r.local;
        EXPECT_GT(next - TIME_8H_SECS, gps);
        EXPECT_LE(next - TIME_8H_SECS - gps, 60);
    }
}

// The CSAMT page's proposed starts, in instrument seconds: a whole minute at least 30 s ahead, and a
// multiple of the table's cycle at least 6 s ahead; the same in UTC and in Shanghai.
TEST_F(TextForms, StartsAtAWholeMinuteOrAMultipleOfTheCycle)
{
    for (const char *tz : {"UTC", "Asia/Shanghai"}) {
        setenv("TZ", tz, 1);
        tzset();
        const time_t noon = TextToTime(QStringLiteral("2026/12/16 12:00:00"));
        const struct {
            int at;   // seconds after 12:00:00
            const char *start;
        } rows[] = {{29, "2026/12/16 12:01:00"}, {30, "2026/12/16 12:01:00"}, {31, "2026/12/16 12:02:00"},
                    {0, "2026/12/16 12:01:00"}, {-31, "2026/12/16 12:00:00"}};
        for (const auto &r : rows)
            EXPECT_EQ(TimeToText(StartAtWholeMinute(noon + r.at)), QString::fromUtf8(r.start)) << tz << " " << r.at;

        const time_t g = time_t(600) * 2950000 - 6; // (g + 6) mod 600 = 0
        time_t out = 0;
        ASSERT_TRUE(StartAtCycle(g, 600, &out));
        EXPECT_EQ(out, g + 6);
        ASSERT_TRUE(StartAtCycle(g + 1, 600, &out));
        EXPECT_EQ(out, g + 606);
        ASSERT_TRUE(StartAtCycle(g - 10, 7, &out));
        EXPECT_EQ(out % 7, 0);
        EXPECT_GE(out, g - 4);
        EXPECT_LT(out, g - 4 + 7);
        ASSERT_TRUE(StartAtCycle(-20, 7, &out)); // a text that read as nothing
        EXPECT_EQ(out, -14);
        out = 42;
        EXPECT_FALSE(StartAtCycle(g, 0, &out)) << "no multiple of a cycle below one second";
        EXPECT_FALSE(StartAtCycle(g, -600, &out));
        EXPECT_EQ(out, 42);
    }
}

// A field's time read back: where a change to winter time repeats an hour, both instants show one
// text, and the one the field held comes back whichever the C library would pick; a time typed anew,
// or a text that is no time, reads as it always did.
TEST_F(TextForms, ATimeReadBackInTheRepeatedHourKeepsTheInstantHeld)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const time_t first = 1824942600;  // 2027/10/31 02:30:00 summer time
    const time_t second = first + 3600;  // the same wall-clock time, winter time
    ASSERT_EQ(TimeToText(first), TimeToText(second));
    const QString shown = TimeToText(first);
    for (const time_t held : {first, second}) {
        time_t out = 0;
        ASSERT_TRUE(TextToTimeKeeping(shown, held, &out));
        EXPECT_EQ(out, held);
        ASSERT_TRUE(TextToTimeKeeping(QStringLiteral(" 2027/10/31 2:30:00 "), held, &out));
        EXPECT_EQ(out, held) << "the same time, written otherwise";
        time_t typed = 0;
        ASSERT_TRUE(TextToTimeChecked(QStringLiteral("2027/10/31 04:00:00"), &typed));
        ASSERT_TRUE(TextToTimeKeeping(QStringLiteral("2027/10/31 04:00:00"), held, &out));
        EXPECT_EQ(out, typed);
        out = 7;
        EXPECT_FALSE(TextToTimeKeeping(QStringLiteral("2027/10/31 02:30"), held, &out));
        EXPECT_EQ(out, 7);
    }
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
}

// The one reading of a typed number: finite numbers a float holds, blanks around them ignored;
// everything else is no number and stores 0, where Qt's toFloat takes "nan", "inf" and "1e39".
TEST_F(TextForms, TypedNumbersAreFiniteFloatsOrNone)
{
    const struct {
        const char *text;
        bool ok;
        float value;
    } rows[] = {
        {"12.5", true, 12.5f},   {" -3 ", true, -3.0f},   {"1e38", true, 1e38f},  {"-1e38", true, -1e38f},
        {"0", true, 0.0f},       {"1e-3", true, 0.001f},  {"nan", false, 0.0f},   {"NaN", false, 0.0f},
        {"inf", false, 0.0f},    {"-inf", false, 0.0f},   {"1e39", false, 0.0f},  {"-1e39", false, 0.0f},
        {"1e400", false, 0.0f},  {"abc", false, 0.0f},    {"-3x", false, 0.0f},   {"", false, 0.0f},
        {"1,5", false, 0.0f},    {"-", false, 0.0f},
    };
    for (const auto &r : rows) {
        float v = 42.0f;
        EXPECT_EQ(TextToFloat(QString::fromLatin1(r.text), &v), r.ok) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
        EXPECT_EQ(TextFloatValue(QString::fromLatin1(r.text)), r.value) << r.text;
    }
}

// A typed whole number: decimal digits within the caller's range, or nothing; the value the caller
// held before stays untouched, so a refusal can never store a number nobody typed.
TEST_F(TextForms, TypedWholeNumbersAreDigitsInRangeOrNone)
{
    const struct {
        const char *text;
        int lo, hi;
        bool ok;
        int value;
    } rows[] = {
        {"3", 1, 6, true, 3},         {" 6 ", 1, 6, true, 6},       {"1", 1, 6, true, 1},
        {"+2", 1, 6, true, 2},        {"007", 1, 9, true, 7},
        {"0", 1, 6, false, 0},        {"7", 1, 6, false, 0},        {"-5", 1, 6, false, 0},
        {"-5", -10, 10, true, -5},    {"2147483647", 0, INT_MAX, true, INT_MAX},
        {"2147483648", 0, INT_MAX, false, 0},                        {"-2147483648", INT_MIN, 0, true, INT_MIN},
        {"99999999999", 0, INT_MAX, false, 0},
        {"", 0, 9, false, 0},         {"-", 0, 9, false, 0},        {".", 0, 9, false, 0},
        {"e", 0, 9, false, 0},        {"abc", 0, 9, false, 0},      {"1O", 0, 99, false, 0},
        {"nan", 0, 9, false, 0},      {"1e400", 0, 9, false, 0},    {"1e3", 0, 9999, false, 0},
        {"1.5", 0, 9, false, 0},      {"2.0", 0, 9, false, 0},      {"0x1", 0, 9, false, 0},
        {"1 2", 0, 99, false, 0},
    };
    for (const auto &r : rows) {
        int v = -777;
        const bool ok = TextToInt(QString::fromLatin1(r.text), r.lo, r.hi, &v);
        EXPECT_EQ(ok, r.ok) << r.text << " in " << r.lo << ".." << r.hi;
        EXPECT_EQ(v, r.ok ? r.value : -777) << r.text;
    }
    int v = -777;
    EXPECT_FALSE(TextToInt(QString::fromUtf8("\u0663"), 0, 9, &v)) << "Arabic-Indic three";
    EXPECT_FALSE(TextToInt(QString::fromUtf8("\uff13"), 0, 9, &v)) << "full-width three";
    EXPECT_EQ(v, -777);
    // The wide reading: the same texts, a range past an int, and no overflow past eighteen digits.
    int64_t w = -777;
    EXPECT_TRUE(TextToInt64(QStringLiteral(" 4294967295 "), 0, 4294967295LL, &w));
    EXPECT_EQ(w, 4294967295LL);
    w = -777;
    EXPECT_FALSE(TextToInt64(QStringLiteral("4294967296"), 0, 4294967295LL, &w));
    EXPECT_FALSE(TextToInt64(QStringLiteral("9999999999999999999"), 0, INT64_MAX, &w));
    EXPECT_FALSE(TextToInt64(QStringLiteral("1.5"), 0, 9, &w));
    EXPECT_EQ(w, -777);
}

// A typed time is a time only when each of its six parts is a number in range; the lenient
// reading of the program's own texts would turn each refused row into some other time.
TEST_F(TextForms, TypedTimesAreSixPartsInRangeOrNone)
{
    const struct {
        const char *text;
        const char *same_as;  // nullptr: refused
    } rows[] = {
        {"2024/03/05 06:07:08", "2024/03/05 06:07:08"},
        {"2024/3/5 6:7:8", "2024/03/05 06:07:08"},
        {"  2024/03/05   06:07:08 ", "2024/03/05 06:07:08"},
        {"2024/02/29 23:59:59", "2024/02/29 23:59:59"},
        // The ends of the instruments' 32-bit seconds (8 h behind) and of the computer's.
        {"1901/12/14 12:45:52", "1901/12/14 12:45:52"},
        {"2038/01/19 11:14:07", "2038/01/19 11:14:07"},
        {"1901/12/14 12:45:51", nullptr},
        {"2038/01/19 11:14:08", nullptr},
        {"2026/12/20 1O:00:00", nullptr},
        {"2026/12/17 O9:30:00", nullptr},
        {"2026/13/40 10:00:00", nullptr},
        {"2026/12/40 10:00:00", nullptr},
        {"2026/02/29 10:00:00", nullptr},
        {"2026/00/10 10:00:00", nullptr},
        {"2026/12/00 10:00:00", nullptr},
        {"2026/12/20 24:00:00", nullptr},
        {"2026/12/20 10:60:00", nullptr},
        {"2026/12/20 10:00:60", nullptr},
        {"2026/12/20 10:00", nullptr},
        {"2026/12/20", nullptr},
        {"2026-12-20 10:00:00", nullptr},
        {"2026/12/20 -1:00:00", nullptr},
        {"26/12/20 10:00:00", nullptr},
        {"2026/12/20 10:00:00x", nullptr},
        {"", nullptr},
        {"abc", nullptr},
        {"1O", nullptr},
        {"-", nullptr},
        {"nan", nullptr},
        {"1e400", nullptr},
    };
    for (const auto &r : rows) {
        time_t t = 4242;
        const bool ok = TextToTimeChecked(QString::fromUtf8(r.text), &t);
        EXPECT_EQ(ok, r.same_as != nullptr) << r.text;
        EXPECT_EQ(t, r.same_as ? TextToTime(QString::fromUtf8(r.same_as)) : 4242) << r.text;
    }
}

// A page's fields checked before a start: the first that cannot be sent is refused, naming its
// label and the text, by what it must hold.
TEST_F(TextForms, PageFieldsAreRefusedByNameAndText)
{
    const struct {
        PageField field;
        const char *refusal;  // "" when it can be sent
    } rows[] = {
        {PageIntField(QString::fromUtf8("标定周期数:"), QStringLiteral("3"), 1, 6), ""},
        {PageIntField(QString::fromUtf8("标定周期数:"), QStringLiteral("7"), 1, 6), "标定周期数：“7”超出范围1～6！"},
        {PageIntField(QString::fromUtf8("标定周期数:"), QStringLiteral("-5"), 1, 6), "标定周期数：“-5”超出范围1～6！"},
        {PageIntField(QString::fromUtf8("标定周期数:"), QStringLiteral("1O"), 1, 6), "标定周期数：“1O”不是有效的整数！"},
        {PageIntField(QString::fromUtf8("标定周期数:"), QString(), 1, 6), "标定周期数：“”不是有效的整数！"},
        {PageTimeField(QString::fromUtf8("开始时间:"), QStringLiteral("2026/12/20 10:00:00")), ""},
        {PageTimeField(QString::fromUtf8("开始时间:"), QStringLiteral("2026/12/20 1O:00:00")),
         "开始时间：“2026/12/20 1O:00:00”不是有效的时间！"},
        {PageField{QString::fromUtf8("Ex长度(m)"), QStringLiteral("nan")}, "Ex长度(m)：“nan”不是有效的数字！"},
        {PageField{QString::fromUtf8("Ex长度(m)"), QStringLiteral("0"), true}, "Ex长度(m)必须大于0！"},
        // Above 0 and divided by: a reciprocal past a float gives no result.
        {PageField{QString::fromUtf8("Ex长度(m)"), QStringLiteral("1e-38"), true}, ""},
        {PageField{QString::fromUtf8("Ex长度(m)"), QStringLiteral("1e-39"), true}, "Ex长度(m)的值“1e-39”超出范围！"},
        {PageField{QString::fromUtf8("Ex长度(m)"), QStringLiteral("1e-44"), true}, "Ex长度(m)的值“1e-44”超出范围！"},
        // A name counts the bytes of its field (8 and the NUL); one the field holds and still reads
        // as (here all nine bytes, no NUL) goes back as it is, never refused.
        {PageNameField(QString::fromUtf8("项目名:"), QString::fromUtf8("项目AB"), "PJ", 9), ""},
        {PageNameField(QString::fromUtf8("项目名:"), QString::fromUtf8("项目名"), "PJ", 9), "项目名：“项目名”超过8个字节！"},
        {PageNameField(QString::fromUtf8("文件名:"), QStringLiteral("ABCDEFGHI"), "PJ", 9), "文件名：“ABCDEFGHI”超过8个字节！"},
        {PageNameField(QString::fromUtf8("文件名:"), QStringLiteral("ABCDEFGHI"), "ABCDEFGHI", 9), ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(PageCheckFields({r.field}), QString::fromUtf8(r.refusal)) << r.field.text.toStdString();
    // The first field that cannot be sent is the one named.
    EXPECT_EQ(PageCheckFields({PageField{QStringLiteral("A"), QStringLiteral("1")},
                               PageTimeField(QStringLiteral("B"), QStringLiteral("abc")),
                               PageField{QStringLiteral("C"), QStringLiteral("x")}}),
              QString::fromUtf8("B：“abc”不是有效的时间！"));
}

// A start soon after the stations' GPS time, and a typed start already gone by.
TEST_F(TextForms, StartSoonAndStartsGoneBy)
{
    EXPECT_EQ(StartSoon(1000, 1), 1022);
    EXPECT_EQ(StartSoon(1000, 3), 1026);
    EXPECT_EQ(StartSoon(1000, -1), 1020);
    EXPECT_TRUE(StartTimePassed(1000, 1000));
    EXPECT_TRUE(StartTimePassed(999, 1000));
    EXPECT_FALSE(StartTimePassed(1001, 1000));
    EXPECT_FALSE(StartTimePassed(5, 0)) << "no station has a GPS time";
    // The instruments count their seconds in a signed 32-bit number.
    EXPECT_TRUE(StartTimeFits(INT32_MAX));
    EXPECT_FALSE(StartTimeFits(int64_t(INT32_MAX) + 1));
    EXPECT_FALSE(StartTimeFits(int64_t(0x90000000u)));
}

TEST_F(TextForms, ErrorCodesHaveTheirChineseTexts)
{
    const struct {
        uint16_t code;
        const char *text;
    } rows[] = {
        {0, "状态正常"},
        {21, "不支持此仪器类型"},
        {2313, "请求命令超时"},
        {2404, "硬件写错误"},
        {2405, "硬件写错误"},
        {2424, "采样率错误"},
        {21004, "50Hz干扰过强"},
        {7, "未知错误:7"},
        {65535, "未知错误:65535"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ErrCodeText(r.code), QString::fromUtf8(r.text)) << r.code;
}

// A value the program writes into a field reads back (TextToFloat) as the very float: seven-digit
// coordinates with a fraction, projected northings, a float's edges. Values six digits carry keep
// their six-digit text.
TEST_F(TextForms, NumbersWrittenIntoFieldsReadBackAsThemselves)
{
    const float values[] = {511345.5f,   3456789.5f, 513845.5f, 512365.5f, -3456789.25f, 16777215.0f, 1234567.0f,
                            0.1234567f,  1.0f / 3.0f, 2.0f / 3e7f, 0.025f,   FLT_MAX,      -FLT_MAX,    FLT_MIN,
                            FLT_TRUE_MIN, 1e-5f,      0.0f,      20.0f,     1000050.0f};
    for (const float v : values) {
        const QString text = FloatToText(v);
        float back = -1.0f;
        ASSERT_TRUE(TextToFloat(text, &back)) << text.toStdString();
        EXPECT_EQ(back, v) << text.toStdString();
    }
    EXPECT_EQ(FloatToText(511345.5f), QStringLiteral("511345.5"));
    EXPECT_EQ(FloatToText(3456789.5f), QStringLiteral("3456789.5"));
    EXPECT_EQ(FloatToText(0.025f), QStringLiteral("0.025"));
    EXPECT_EQ(FloatToText(20.0f), QStringLiteral("20"));
    EXPECT_EQ(FloatToText(1000050.0f), QStringLiteral("1.00005e+06"));
    EXPECT_EQ(FloatToText(std::numeric_limits<float>::quiet_NaN()), QStringLiteral("nan"));
    EXPECT_EQ(FloatToText(std::numeric_limits<float>::infinity()), QStringLiteral("inf"));
}

TEST_F(TextForms, NumberTextsWithoutACallerYet)
{
    EXPECT_EQ(IntToText(-5), QStringLiteral("-5"));
    EXPECT_EQ(FloatToText(1e-5f), QStringLiteral("1e-05"));
    EXPECT_EQ(DoubleToText(123456789.0), QStringLiteral("1.23457e+08"));
    EXPECT_EQ(DoubleToText(0.5), QStringLiteral("0.5"));

    EXPECT_EQ(ResistanceToText(999.994f), QString::fromUtf8("999.99 Ω"));
    EXPECT_EQ(ResistanceToText(1500.0f), QString::fromUtf8("1.50 KΩ"));
    EXPECT_EQ(ResistanceToText(-2000.0f), QString::fromUtf8("-2.00 KΩ"));

    EXPECT_EQ(BytesToKmText(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(BytesToKmText(1024), QStringLiteral("1 K,0 B"));
    EXPECT_EQ(BytesToKmText(1048575), QStringLiteral("1023 K,1023 B"));
    EXPECT_EQ(BytesToKmText(1048576 + 1025), QStringLiteral("1 M,1 K,1 B"));

    EXPECT_EQ(PercentText(0.1234f), QStringLiteral("12.34%"));
    EXPECT_EQ(PercentText(1.0f), QStringLiteral("100.00%"));

    const std::vector<double> v = {2.0, -1.0, 5.0};
    EXPECT_EQ(VectorMax(v), 5.0);
    EXPECT_EQ(VectorMin(v), -1.0);
    EXPECT_EQ(VectorUpperBound(v, 0.5), 8.0);
    EXPECT_EQ(VectorLowerBound(v, 0.5), -4.0);
    EXPECT_EQ(VectorMax({}), -static_cast<double>(FLT_MAX));
    EXPECT_EQ(VectorMin({}), static_cast<double>(FLT_MAX));

    EXPECT_EQ(AppVersionText(), QStringLiteral("V2.9.8"));
    EXPECT_EQ(AppVersion().Number(), 20908);
    AppVersion other;
    other.m_minor = 10;
    EXPECT_EQ(other.Text(), QStringLiteral("V2.10.8"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$"))
                    .match(BuildDateText())
                    .hasMatch())
        << BuildDateText().toStdString();
    EXPECT_EQ(VersionBanner(QStringLiteral("VEXA")),
              QString::fromUtf8("VEXA 版本:V2.9.8 构建日期:") + BuildDateText());
}

// A name field shown and stored back: untouched, whatever bytes it held stay (another code page,
// a field filled to its last byte); changed, the text goes in as UTF-8, cut on a character.
TEST_F(TextForms, NameFieldsShownAndStoredBackKeepTheirBytesUntilChanged)
{
    const struct {
        std::string held;  // the field's bytes (a NUL ends them unless the field is full)
        const char *typed;  // nullptr: the text shown, untouched
        std::string stored;
    } rows[] = {
        {"\xB2\xE2\xCA\xD4", nullptr, "\xB2\xE2\xCA\xD4"},  // GBK
        {"P\xFF" "7", nullptr, "P\xFF" "7"},
        {"ABCDEFGH", nullptr, "ABCDEFGH"},              // every byte used, no NUL
        {"测", nullptr, "测"},
        {"", nullptr, ""},
        {"\xB2\xE2\xCA\xD4", "测线", "测线"},
        {"ABCDEFGH", "ABCDEFGHI", "ABCDEFG"},            // typed: cut to leave room for the NUL
        {"ab", "", ""},
    };
    for (const auto &r : rows) {
        char field[8 + 4];
        std::memset(field, 'X', sizeof field);
        std::memset(field, 0, 8);
        std::memcpy(field, r.held.data(), std::min<size_t>(r.held.size(), 8));
        const QString shown = FieldToText(field, 8);
        const QString text = r.typed ? QString::fromUtf8(r.typed) : shown;
        const size_t n = StoreFieldText(field, 8, text);
        EXPECT_EQ(std::string(field, n), r.stored) << r.held;
        EXPECT_EQ(field[8], 'X') << "wrote past the field";
        if (n < 8)
            EXPECT_EQ(field[n], 0) << r.held;
    }
}

TEST_F(TextForms, FixedBuffersAreCutOnACharacterBoundary)
{
    const struct {
        const char *text;
        size_t cap;
        const char *expected;
    } rows[] = {
        {"abc", 4, "abc"},
        {"abc", 3, "ab"},
        {"abc", 1, ""},
        {"%s%n%d", 8, "%s%n%d"},    // copied, never used as a format
        {"测试", 7, "测试"},
        {"测试", 6, "测"},          // 5 bytes of room: the second character goes whole
        {"测试", 4, "测"},
        {"测试", 3, ""},
        {"a测", 3, "a"},
    };
    for (const auto &r : rows) {
        char buf[16];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(SprintfStr(buf, r.cap, QString::fromUtf8(r.text)), std::strlen(r.expected)) << r.text << " " << r.cap;
        EXPECT_STREQ(buf, r.expected) << r.text << " " << r.cap;
        EXPECT_EQ(buf[r.cap], 'X') << "wrote past the capacity";
    }
    char untouched[2] = {'X', 'Y'};
    EXPECT_EQ(SprintfStr(untouched, 0, QStringLiteral("abc")), 0u);
    EXPECT_EQ(untouched[0], 'X');

    char latin[8];
    EXPECT_EQ(TextToLatin1Buf(QString::fromUtf8("café"), latin, sizeof latin), 4u);
    EXPECT_STREQ(latin, "caf\xE9");
    EXPECT_EQ(TextToLatin1Buf(QString::fromUtf8("café"), latin, 3), 2u);
    EXPECT_STREQ(latin, "ca");
}

}  // namespace
