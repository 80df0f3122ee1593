#include "platform/plat_sem.h"

#include "platform/plat_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PlatSem, CountStaysWithinZeroAndMax)
{
    EXPECT_EQ(plat_sem_new(3, 2), nullptr);
    PlatSem *s = plat_sem_new(1, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(plat_sem_post(s));
    EXPECT_FALSE(plat_sem_post(s));  // refused at the maximum, count unchanged
    EXPECT_EQ(plat_sem_value(s), 2u);
    EXPECT_EQ(plat_sem_wait(s, 0), 0);
    EXPECT_EQ(plat_sem_wait(s, 0), 0);
    EXPECT_EQ(plat_sem_wait(s, 0), 1);  // 0 never goes below
    EXPECT_EQ(plat_sem_value(s), 0u);
    plat_sem_free(s);

    EXPECT_EQ(plat_sem_wait(nullptr, 0), -1);
    EXPECT_FALSE(plat_sem_post(nullptr));
    plat_sem_free(nullptr);
}

TEST(PlatSem, TimedWaitHonoursItsDeadline)
{
    PlatSem *s = plat_sem_new(0, PLAT_SEM_MAX_COUNT);
    for (int64_t ms : {1, 30, 1001}) {  // 1001 crosses a whole second in the deadline arithmetic
        const uint64_t t0 = plat_mono_us();
        EXPECT_EQ(plat_sem_wait(s, ms), 1);
        EXPECT_GE(plat_mono_us() - t0, static_cast<uint64_t>(ms) * 1000) << ms;
    }
    plat_sem_free(s);
}

TEST(PlatSem, OnePostWakesOneOfTwoTimedWaiters)
{
    PlatSem *s = plat_sem_new(0, PLAT_SEM_MAX_COUNT);
    std::atomic<int> got{0}, timed_out{0};
    auto waiter = [&] {
        const int r = plat_sem_wait(s, 1500);
        (r == 0 ? got : timed_out)++;
    };
    std::thread a(waiter), b(waiter);
    EXPECT_TRUE(plat_sem_post(s));
    a.join();
    b.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_EQ(timed_out.load(), 1);
    EXPECT_EQ(plat_sem_value(s), 0u);
    plat_sem_free(s);
}

TEST(PlatSem, UnlimitedWaitReturnsOnPost)
{
    PlatSem *s = plat_sem_new(0, PLAT_SEM_MAX_COUNT);
    std::thread poster([&] { plat_sem_post(s); });
    EXPECT_EQ(plat_sem_wait(s, -1), 0);
    poster.join();
    plat_sem_free(s);
}
