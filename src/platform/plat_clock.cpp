/*
 * Reads the monotonic and wall clocks through clock_gettime. A process-wide atomic hook, when set,
 * stands in for the wall reading, and the local time with its millisecond is split from one such
 * reading.
 */
#include "platform/plat_clock.h"

#include <time.h>

#include <atomic>
#include <cstring>

uint64_t plat_mono_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t plat_mono_ms()
{
    return plat_mono_us() / 1000u;
}

namespace {
std::atomic<PlatWallClock> g_wall_clock{nullptr};

int64_t floor_div(int64_t a, int64_t b)
{
    // Rounds down where C++ division truncates toward zero: for -1 us, -1 / 1000000 is 0, less 1
    // as the signs differ, so the second is -1 and the millisecond comes out as 999, not negative.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}

int64_t plat_wall_us()
{
    if (PlatWallClock clock = g_wall_clock.load(std::memory_order_acquire))
        return clock();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void plat_set_wall_clock(PlatWallClock clock)
{
    g_wall_clock.store(clock, std::memory_order_release);
}

bool plat_localtime(time_t t, struct tm *out)
{
    if (localtime_r(&t, out))
        return true;
    // A failed conversion still leaves a valid date, 1970-01-01 00:00:00, as a tm_mday of 0 is no
    // day.
    std::memset(out, 0, sizeof(*out));
    out->tm_mday = 1;
    out->tm_year = 70;
    return false;
}

void plat_local_now(struct tm *out, int *ms, time_t *sec)
{
    const int64_t us = plat_wall_us();
    const time_t t = static_cast<time_t>(floor_div(us, 1000000));
    if (out)
        plat_localtime(t, out);
    if (ms)
        *ms = static_cast<int>((us - static_cast<int64_t>(t) * 1000000) / 1000);
    if (sec)
        *sec = t;
}
