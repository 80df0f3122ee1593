/*
 * Moves time between four forms: time_t, the packed DateTime record, TimeVal pairs and text. Clock
 * readings all come from plat_local_now, and the other now functions build on the results.
 * DateTime values reach time_t through struct tm and mktime and come back through plat_localtime,
 * so arithmetic on records is done in time_t. Functions that return a pointer to their own storage
 * keep one buffer per thread, which the next call on that thread overwrites.
 */
#include "foundation/ex_time.h"

#include "platform/plat_clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const int64_t kUsPerSec = 1000000;
const time_t kEightHours = 8 * 3600;
const char kMonthAbbrevs[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

int64_t floor_div(int64_t a, int64_t b)
{
    // C++ division truncates toward zero, so one is subtracted when a remainder exists and the
    // signs differ: floor_div(-300000, 1000000) is 0 - 1 = -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A number after a separator; parts that are absent count as 1.
int part_after(const char *sep)
{
    // atoi stops at the first character that is not a digit, so the rest of the text needs no
    // cutting: from "/3/5" it takes 3.
    return sep ? std::atoi(sep + 1) : 1;
}

} // namespace

time_t ex_time_now()
{
    time_t t = 0;
    plat_local_now(nullptr, nullptr, &t);
    return t;
}

time_t ex_time_now_minus8h()
{
    return ex_time_now() - kEightHours;
}

TimeVal ex_timeval_now()
{
    // The log and the timer jobs work in milliseconds of the local clock; keep that resolution.
    time_t t = 0;
    int ms = 0;
    plat_local_now(nullptr, &ms, &t);
    return TimeVal{t, ms * 1000};
}

int64_t ex_now_us()
{
    const TimeVal tv = ex_timeval_now();
    return static_cast<int64_t>(tv.sec) * kUsPerSec + tv.usec;
}

int64_t ex_now_ms()
{
    // Exact for clock readings, since ex_timeval_now yields microseconds in whole thousands.
    return ex_now_us() / 1000;
}

struct tm *ex_localtime_now()
{
    thread_local struct tm now;
    plat_localtime(ex_time_now(), &now);
    return &now;
}

DateTime ex_datetime_now()
{
    return ex_time_to_datetime(ex_time_now());
}

int ex_sleep_ms(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}

DateTime ex_time_to_datetime(time_t t)
{
    struct tm tm;
    plat_localtime(t, &tm);
    return ex_datetime_from_tm(&tm);
}

void ex_datetime_to_tm(DateTime dt, struct tm *out)
{
    // Clears the fields the record has no value for, among them tm_isdst; zero there means
    // standard time, which is why ex_datetime_to_time overrides it before calling mktime.
    std::memset(out, 0, sizeof(*out));
    out->tm_sec = dt.second;
    out->tm_min = dt.minute;
    out->tm_hour = dt.hour;
    out->tm_mday = dt.day;
    out->tm_mon = dt.month - 1;
    // struct tm counts years from 1900: century 20 and year 24 give 2000 + 24 - 1900 = 124.
    out->tm_year = dt.century * 100 + dt.year - 1900;
}

time_t ex_datetime_to_time(DateTime dt)
{
    struct tm tm;
    ex_datetime_to_tm(dt, &tm);
    // The record holds a wall-clock reading; let the zone rules say whether summer time applied, so a
    // summer date does not come back one hour off where the zone has daylight saving.
    tm.tm_isdst = -1;
    // mktime also normalises fields outside their range, so 32 January becomes 1 February. It
    // returns -1 for a time it cannot represent.
    return std::mktime(&tm);
}

DateTime ex_datetime_from_tm(const struct tm *tm)
{
    const int year = tm->tm_year + 1900;
    DateTime dt;
    dt.second = static_cast<uint8_t>(tm->tm_sec);
    dt.minute = static_cast<uint8_t>(tm->tm_min);
    dt.hour = static_cast<uint8_t>(tm->tm_hour);
    dt.day = static_cast<uint8_t>(tm->tm_mday);
    dt.month = static_cast<uint8_t>(tm->tm_mon + 1);
    dt.year = static_cast<uint8_t>(year % 100);
    dt.one = 1;
    dt.century = static_cast<uint8_t>(year / 100);
    return dt;
}

DateTime ex_datetime_add(DateTime dt, int64_t seconds)
{
    // Adds elapsed seconds, not wall-clock time: across a daylight saving change the hour shown
    // moves with the zone rules.
    return ex_time_to_datetime(ex_datetime_to_time(dt) + static_cast<time_t>(seconds));
}

int64_t ex_datetime_diff(DateTime a, DateTime b)
{
    // Positive when a is the later one. Both readings pass through the zone rules, so the result
    // is elapsed seconds.
    return static_cast<int64_t>(ex_datetime_to_time(a)) - static_cast<int64_t>(ex_datetime_to_time(b));
}

DateTime ex_datetime_default()
{
    DateTime dt;
    dt.second = 1;
    dt.minute = 1;
    dt.hour = 1;
    dt.day = 1;
    dt.month = 1;
    dt.year = 71;
    dt.one = 1;
    dt.century = 19;
    return dt;
}

void ex_seconds_split(int64_t seconds, int *hours, int *minutes, int *secs)
{
    // Each output may be null when the caller does not need it. Hours are not wrapped at a day:
    // 90061 seconds give 25, 1 and 1.
    if (hours)
        *hours = static_cast<int>(seconds / 3600);
    if (minutes)
        *minutes = static_cast<int>(seconds % 3600 / 60);
    if (secs)
        *secs = static_cast<int>(seconds % 60);
}

void ex_datetime_to_bytes(DateTime dt, uint8_t out[EX_DATETIME_BYTES])
{
    // Copied field by field, so the stored order is spelled out here; ex_datetime_from_bytes must
    // keep the same order.
    out[0] = dt.second;
    out[1] = dt.minute;
    out[2] = dt.hour;
    out[3] = dt.day;
    out[4] = dt.month;
    out[5] = dt.year;
    out[6] = dt.one;
    out[7] = dt.century;
}

DateTime ex_datetime_from_bytes(const uint8_t in[EX_DATETIME_BYTES])
{
    DateTime dt;
    dt.second = in[0];
    dt.minute = in[1];
    dt.hour = in[2];
    dt.day = in[3];
    dt.month = in[4];
    dt.year = in[5];
    dt.one = in[6];
    dt.century = in[7];
    return dt;
}

int ex_datetime_format(DateTime dt, char *buf)
{
    // Every field may hold up to three digits in a corrupt record: format wide, then cut to the text size.
    char text[40];
    std::snprintf(text, sizeof(text), "%02d%02d/%02d/%02d %02d:%02d:%02d", dt.century, dt.year, dt.month,
                  dt.day, dt.hour, dt.minute, dt.second);
    // A valid record gives exactly 19 characters and is not cut. With every field at 255 the text
    // has 26, which fits the wide buffer and is then cut to 19 plus the NUL.
    const size_t n = std::strlen(text) < EX_DATETIME_TEXT_SIZE - 1 ? std::strlen(text) : EX_DATETIME_TEXT_SIZE - 1;
    std::memcpy(buf, text, n);
    buf[n] = 0;
    return static_cast<int>(n);
}

char *ex_time_format(time_t t, char *buf)
{
    thread_local char own[EX_DATETIME_TEXT_SIZE];
    char *out = buf ? buf : own;
    ex_datetime_format(ex_time_to_datetime(t), out);
    return out;
}

const char *ex_duration_format(int64_t seconds)
{
    thread_local char text[48];
    int h = 0, m = 0, s = 0;
    ex_seconds_split(seconds, &h, &m, &s);
    // 3725 seconds become "1h02m05s"; only minutes and seconds are padded.
    std::snprintf(text, sizeof(text), "%dh%02dm%02ds", h, m, s);
    return text;
}

time_t ex_time_parse(const char *text)
{
    if (!text)
        text = "";
    const int year = std::atoi(text);
    const char *slash1 = std::strchr(text, '/');
    const char *slash2 = slash1 ? std::strchr(slash1 + 1, '/') : nullptr;
    const int month = part_after(slash1);
    const int day = part_after(slash2);

    // The search for the time starts at the last date slash found and takes the last blank after
    // it. In "2024/3/5 7:08:09" that blank precedes the 7, giving 7, 8 and 9; "2024/3/5" has no
    // blank, so hour, minute and second are all 1.
    const char *date_end = slash2 ? slash2 : (slash1 ? slash1 : text);
    const char *blank = std::strrchr(date_end, ' ');
    const char *colon1 = blank ? std::strchr(blank + 1, ':') : nullptr;
    const char *colon2 = colon1 ? std::strchr(colon1 + 1, ':') : nullptr;
    const int hour = blank ? std::atoi(blank + 1) : 1;
    const int minute = part_after(colon1);
    const int second = part_after(colon2);

    DateTime dt;
    dt.second = static_cast<uint8_t>(second);
    dt.minute = static_cast<uint8_t>(minute);
    dt.hour = static_cast<uint8_t>(hour);
    dt.day = static_cast<uint8_t>(day);
    dt.month = static_cast<uint8_t>(month);
    dt.year = static_cast<uint8_t>(year % 100);
    dt.one = 1;
    dt.century = static_cast<uint8_t>(year / 100);
    return ex_datetime_to_time(dt);
}

time_t ex_build_time_parse(const char *date, const char *time_text)
{
    if (!date || !time_text)
        return -1;
    char mon[4] = {0};
    int day = 0, year = 0, h = 0, m = 0, s = 0;
    // The %d conversions skip leading blanks, so a day padded with a space, as in "Jan  5 2024",
    // is read too.
    if (std::sscanf(date, "%3s %d %d", mon, &day, &year) != 3 || std::strlen(mon) != 3)
        return -1;
    const char *at = std::strstr(kMonthAbbrevs, mon);
    // A match must start on a month boundary: "Mar" is found at offset 6 and gives month index 2,
    // while "anF" matches at offset 1 and is refused.
    if (!at || (at - kMonthAbbrevs) % 3 != 0)
        return -1;
    if (std::sscanf(time_text, "%d:%d:%d", &h, &m, &s) != 3)
        return -1;
    struct tm tm;
    std::memset(&tm, 0, sizeof(tm));
    tm.tm_year = year - 1900;
    tm.tm_mon = static_cast<int>((at - kMonthAbbrevs) / 3);
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

int ex_timeval_cmp(TimeVal a, TimeVal b)
{
    // Microseconds decide only between equal seconds, which relies on both values being normalised
    // to 0-999999.
    if (a.sec != b.sec)
        return a.sec < b.sec ? -1 : 1;
    if (a.usec != b.usec)
        return a.usec < b.usec ? -1 : 1;
    return 0;
}

TimeVal ex_timeval_add_us(TimeVal tv, int64_t us)
{
    const int64_t total = static_cast<int64_t>(tv.usec) + us;
    // Flooring keeps usec within 0-999999 when subtracting: {10, 200000} minus 500000 gives total
    // -300000, carry -1 and the result {9, 700000}.
    const int64_t carry = floor_div(total, kUsPerSec);
    TimeVal out;
    out.sec = tv.sec + static_cast<time_t>(carry);
    out.usec = static_cast<int32_t>(total - carry * kUsPerSec);
    return out;
}
