#include "platform/plat_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

TEST(PlatClock, MonotonicAndAdvancesWithSleep)
{
    const uint64_t a = plat_mono_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t b = plat_mono_ms();
    EXPECT_GE(b - a, 19u);
    EXPECT_LT(b - a, 5000u);
    EXPECT_GE(plat_mono_us() / 1000, b);
}

namespace {
int64_t g_wall_us = 0;
int64_t fixed_wall()
{
    return g_wall_us;
}
} // namespace

// The injected wall clock drives the local reading; the millisecond and the second come from one
// reading, also before 1970, where a truncating division would give a negative millisecond.
TEST(PlatClock, LocalNowSplitsOneReadingOfTheReplaceableClock)
{
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const struct {
        int64_t us;
        time_t sec;
        int ms;
        int year, mon, mday, hour, min, s;
    } rows[] = {
        {1735660799999999, 1735660799, 999, 2024, 12, 31, 23, 59, 59}, // checked with `date -d @...`
        {1735660800000000, 1735660800, 0, 2025, 1, 1, 0, 0, 0},
        {-1, -1, 999, 1970, 1, 1, 7, 59, 59},
        {-1500000, -2, 500, 1970, 1, 1, 7, 59, 58},
    };
    plat_set_wall_clock(fixed_wall);
    for (const auto &r : rows) {
        g_wall_us = r.us;
        EXPECT_EQ(plat_wall_us(), r.us);
        struct tm tm{};
        int ms = -1;
        time_t sec = 0;
        plat_local_now(&tm, &ms, &sec);
        EXPECT_EQ(sec, r.sec) << r.us;
        EXPECT_EQ(ms, r.ms) << r.us;
        EXPECT_EQ(tm.tm_year + 1900, r.year) << r.us;
        EXPECT_EQ(tm.tm_mon + 1, r.mon) << r.us;
        EXPECT_EQ(tm.tm_mday, r.mday) << r.us;
        EXPECT_EQ(tm.tm_hour, r.hour) << r.us;
        EXPECT_EQ(tm.tm_min, r.min) << r.us;
        EXPECT_EQ(tm.tm_sec, r.s) << r.us;
    }
    plat_set_wall_clock(nullptr);
    EXPECT_GT(plat_wall_us(), int64_t{1715060709} * 1000000); // the system clock again
}
