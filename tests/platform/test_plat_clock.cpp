#include "platform/plat_clock.h"

#include <gtest/gtest.h>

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
