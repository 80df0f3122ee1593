/*
 * Checks conversion between seconds, calendar text, 8-byte date records and
 * second-plus-microsecond values, and the functions that read the current time. Results depend on
 * two process-wide settings, the TZ variable and the replaceable wall clock. The fixture selects
 * Asia/Shanghai before each test and restores both settings afterwards, so a test may change
 * either one.
 */
#include "foundation/ex_time.h"
#include "platform/plat_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Expected calendar times come from the system's own `date -d`, not from the code under test.
const time_t k20240507_134509 = 1715060709; // Asia/Shanghai

// tzset makes the C library take over the new value; changing the variable alone is not guaranteed
// to affect every conversion.
void set_tz(const char *tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

class ExTime : public ::testing::Test {
protected:
    void SetUp() override { set_tz("Asia/Shanghai"); }
    void TearDown() override
    {
        plat_set_wall_clock(nullptr);
        set_tz("Asia/Shanghai");
    }
};

struct ParseRow {
    const char *text;
    time_t expected;
};

TEST_F(ExTime, ParseFillsMissingPartsWithOne)
{
    // Missing fields become 1, not 0, even for the time of day. A bare date is therefore 01:01:01,
    // which is 12:44:08 or 45848 seconds before 13:45:09.
    const ParseRow rows[] = {
        {"2024/05/07 13:45:09", k20240507_134509},
        {"2024/5/7", 1715014861},          // 2024-05-07 01:01:01
        {"2024", 1704042061},              // 2024-01-01 01:01:01
        {"2024/05/07   13:45:09", k20240507_134509}, // hour follows the last blank
        {"2024/05/07 13", k20240507_134509 - 44 * 60 - 8}, // 13:01:01
    };
    for (const ParseRow &r : rows)
        EXPECT_EQ(ex_time_parse(r.text), r.expected) << r.text;
}

TEST_F(ExTime, FormatAndParseRoundTrip)
{
    char buf[EX_DATETIME_TEXT_SIZE];
    EXPECT_STREQ(ex_time_format(k20240507_134509, buf), "2024/05/07 13:45:09");
    // Without a buffer the function returns storage of its own, so the text is used at once,
    // before another call could replace it.
    EXPECT_STREQ(ex_time_format(1735660799, nullptr), "2024/12/31 23:59:59");
    EXPECT_EQ(ex_time_parse(ex_time_format(1735660799, nullptr)), 1735660799);
}

TEST_F(ExTime, SummerDateRoundTripsInZoneWithDaylightSaving)
{
    set_tz("Europe/Berlin");
    const time_t summer = ex_time_parse("2024/07/01 12:00:00");
    // Berlin is two hours ahead of UTC in July, so noon is 10:00 UTC. Ignoring daylight saving
    // would give a result 3600 seconds later.
    EXPECT_EQ(summer, 1719828000);
    EXPECT_STREQ(ex_time_format(summer, nullptr), "2024/07/01 12:00:00");
    const DateTime dt = ex_time_to_datetime(summer);
    EXPECT_EQ(ex_datetime_to_time(dt), summer);
}

TEST_F(ExTime, DateTimeRecord)
{
    uint8_t bytes[EX_DATETIME_BYTES];
    ex_datetime_to_bytes(ex_datetime_default(), bytes);
    // The order is second, minute, hour, day, month and two-digit year, with the century in the
    // last byte: 71 and 19 make 1971. At 01:01:01 Shanghai time that is 31536000 + 3661 - 28800 =
    // 31510861.
    const uint8_t expected[EX_DATETIME_BYTES] = {1, 1, 1, 1, 1, 71, 1, 19};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
    EXPECT_EQ(ex_datetime_to_time(ex_datetime_from_bytes(expected)), 31510861);

    const DateTime dt = ex_time_to_datetime(k20240507_134509);
    ex_datetime_to_bytes(dt, bytes);
    const uint8_t now_bytes[EX_DATETIME_BYTES] = {9, 45, 13, 7, 5, 24, 1, 20};
    EXPECT_EQ(std::memcmp(bytes, now_bytes, sizeof(bytes)), 0);

    struct tm tm;
    ex_datetime_to_tm(dt, &tm);
    // struct tm counts years from 1900 and months from 0, so 2024 becomes 124 and May becomes 4.
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 4);
    EXPECT_EQ(tm.tm_isdst, 0);

    const DateTime later = ex_datetime_add(dt, 10);
    EXPECT_EQ(ex_datetime_diff(later, dt), 10);
    EXPECT_EQ(later.second, 19);
    // Adding across midnight and the year end goes through the calendar, not the byte fields.
    const DateTime new_year = ex_datetime_add(ex_time_to_datetime(1735660799), 1);
    char text[EX_DATETIME_TEXT_SIZE];
    EXPECT_EQ(ex_datetime_format(new_year, text), 19);
    EXPECT_STREQ(text, "2025/01/01 00:00:00");
}

TEST_F(ExTime, CorruptRecordTextStaysInItsBuffer)
{
    const uint8_t bad[EX_DATETIME_BYTES] = {255, 255, 255, 255, 255, 255, 1, 255};
    // The extra 8 bytes are a guard zone filled with x, which shows any write past the text size.
    char buf[EX_DATETIME_TEXT_SIZE + 8];
    std::memset(buf, 'x', sizeof(buf));
    // Fields of 255 need more digits than the layout allows, so the text is cut, and the result is
    // the stored length, not the length it would have needed.
    EXPECT_EQ(ex_datetime_format(ex_datetime_from_bytes(bad), buf), EX_DATETIME_TEXT_SIZE - 1);
    EXPECT_EQ(buf[EX_DATETIME_TEXT_SIZE - 1], '\0');
    EXPECT_EQ(buf[EX_DATETIME_TEXT_SIZE], 'x');
}

TEST_F(ExTime, DurationAndSplit)
{
    const struct {
        int64_t seconds;
        // Hours are neither padded nor turned into days, so 360000 seconds is 100h.
        const char *text;
    } rows[] = {{3725, "1h02m05s"}, {0, "0h00m00s"}, {59, "0h00m59s"}, {360000, "100h00m00s"}};
    for (const auto &r : rows)
        EXPECT_STREQ(ex_duration_format(r.seconds), r.text) << r.seconds;

    int h = -1, s = -1;
    // A null pointer skips a part the caller does not want. The others start at -1 so that an
    // output left unset would be noticed.
    ex_seconds_split(3725, &h, nullptr, &s);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(s, 5);
}

TEST_F(ExTime, TimeValCarryAndOrder)
{
    // 999999 + 2 is 1000001, which carries one second and leaves 1. Going back, 1 - 2 is negative,
    // so a second is borrowed and 999999 remains; microseconds stay within 0 to 999999.
    const TimeVal a = ex_timeval_add_us(TimeVal{10, 999999}, 2);
    EXPECT_EQ(a.sec, 11);
    EXPECT_EQ(a.usec, 1);
    const TimeVal b = ex_timeval_add_us(a, -2);
    EXPECT_EQ(b.sec, 10);
    EXPECT_EQ(b.usec, 999999);
    const TimeVal c = ex_timeval_add_us(TimeVal{10, 0}, 3500000);
    EXPECT_EQ(c.sec, 13);
    EXPECT_EQ(c.usec, 500000);

    EXPECT_EQ(ex_timeval_cmp(a, b), 1);
    EXPECT_EQ(ex_timeval_cmp(b, a), -1);
    // Equal seconds leave the decision to the microseconds.
    EXPECT_EQ(ex_timeval_cmp(TimeVal{10, 5}, TimeVal{10, 6}), -1);
    EXPECT_EQ(ex_timeval_cmp(a, a), 0);
}

TEST_F(ExTime, BuildTimeParse)
{
    // The compiler's __DATE__ pads a one-digit day with a second blank, so both spacings must
    // parse.
    EXPECT_EQ(ex_build_time_parse("May  7 2024", "13:45:09"), k20240507_134509);
    EXPECT_EQ(ex_build_time_parse("Dec 31 2024", "23:59:59"), 1735660799);
    // Not a month: unknown word, a window across two abbreviations, a short word.
    for (const char *date : {"Foo 7 2024", "ebM 7 2024", "Ma 7 2024", "", "May"})
        EXPECT_EQ(ex_build_time_parse(date, "13:45:09"), -1) << date;
    EXPECT_EQ(ex_build_time_parse("May 7 2024", "13h45"), -1);
}

// The clock hook supplies microseconds since the epoch.
int64_t fixed_clock()
{
    // 2024-05-07 13:45:09.123456 in Asia/Shanghai.
    return static_cast<int64_t>(k20240507_134509) * 1000000 + 123456;
}

TEST_F(ExTime, NowReadsTheReplaceableWallClock)
{
    plat_set_wall_clock(fixed_clock);
    EXPECT_EQ(ex_time_now(), k20240507_134509);
    // Eight hours are 28800 seconds.
    EXPECT_EQ(ex_time_now_minus8h(), k20240507_134509 - 28800);
    const TimeVal tv = ex_timeval_now();
    EXPECT_EQ(tv.sec, k20240507_134509);
    EXPECT_EQ(tv.usec, 123000); // the local clock has milliseconds
    EXPECT_EQ(ex_now_ms(), static_cast<int64_t>(k20240507_134509) * 1000 + 123);
    // The hour is 13 only because SetUp selected the Shanghai zone.
    EXPECT_EQ(ex_localtime_now()->tm_hour, 13);
    char text[EX_DATETIME_TEXT_SIZE];
    ex_datetime_format(ex_datetime_now(), text);
    EXPECT_STREQ(text, "2024/05/07 13:45:09");

    plat_set_wall_clock(nullptr);
    // Passing null brings the system clock back; the check needs the machine's date to be later
    // than the fixed one.
    EXPECT_GT(ex_time_now(), 1715060709); // the system clock again
}

} // namespace
