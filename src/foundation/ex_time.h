// Time values, the packed local date-time record, second/microsecond pairs, their texts, and the
// sleep of every polling loop. Calendar times are computed as 64-bit time_t; callers that store one
// in a 32-bit field of a file or frame narrow it there.
// All local-time conversions follow the process time zone (TZ).
#pragma once

#include <cstdint>
#include <ctime>

// Packed local date and time; the byte order below is the one stored in files and frames.
struct DateTime {
    uint8_t second;  // 0-59
    uint8_t minute;  // 0-59
    uint8_t hour;    // 0-23
    uint8_t day;     // 1-31
    uint8_t month;   // 1-12
    uint8_t year;    // year within the century, 0-99
    uint8_t one;     // always 1 when written, never read
    uint8_t century; // year / 100
};

enum {
    EX_DATETIME_BYTES = 8,
    // "yyyy/mm/dd hh:mm:ss" and its NUL; every text buffer given to the formatters holds at least this.
    EX_DATETIME_TEXT_SIZE = 20,
};

struct TimeVal {
    time_t sec;
    int32_t usec; // 0-999999
};

// Now.
time_t ex_time_now();
time_t ex_time_now_minus8h();
// The local wall clock to the millisecond.
TimeVal ex_timeval_now();
int64_t ex_now_us();
int64_t ex_now_ms();
// Broken-down local time of now, in storage of the calling thread (valid until its next call).
struct tm *ex_localtime_now();
DateTime ex_datetime_now();
int ex_sleep_ms(uint32_t ms);

// Conversions (local time).
DateTime ex_time_to_datetime(time_t t);
void ex_datetime_to_tm(DateTime dt, struct tm *out);
time_t ex_datetime_to_time(DateTime dt);
DateTime ex_datetime_from_tm(const struct tm *tm);
DateTime ex_datetime_add(DateTime dt, int64_t seconds);
int64_t ex_datetime_diff(DateTime a, DateTime b);
// 1971/01/01 01:01:01.
DateTime ex_datetime_default();
void ex_seconds_split(int64_t seconds, int *hours, int *minutes, int *secs);
// The 8 stored bytes, in the order of the record's fields.
void ex_datetime_to_bytes(DateTime dt, uint8_t out[EX_DATETIME_BYTES]);
DateTime ex_datetime_from_bytes(const uint8_t in[EX_DATETIME_BYTES]);

// Texts. buf holds at least EX_DATETIME_TEXT_SIZE bytes; out-of-range fields (a corrupt record) are
// cut to that size, never written past it.
int ex_datetime_format(DateTime dt, char *buf);
// Into buf, or without one into storage of the calling thread (valid until its next call).
char *ex_time_format(time_t t, char *buf);
// "%dh%02dm%02ds", in storage of the calling thread.
const char *ex_duration_format(int64_t seconds);
// "yyyy/m/d h:m:s"; missing parts count as 1.
time_t ex_time_parse(const char *text);
// The compiler's __DATE__ ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss"); -1 when the date text names no
// month or the texts are not of that form.
time_t ex_build_time_parse(const char *date, const char *time_text);

int ex_timeval_cmp(TimeVal a, TimeVal b);
// Adds (or with a negative value subtracts) microseconds, carrying whole seconds.
TimeVal ex_timeval_add_us(TimeVal tv, int64_t us);
