#include "platform/plat_sem.h"

#include "platform/plat_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Posters and waiters race on one semaphore, waiters with short deadlines so that time-outs race
// the posts too: every unit posted is taken exactly once, and none is lost to a wake that reached a
// thread no longer waiting.
TEST(PlatSem, EveryUnitPostedFromManyThreadsIsTakenOnce)
{
    constexpr int kThreads = 4, kUnitsEach = 20000;
    PlatSem *s = plat_sem_new(0, PLAT_SEM_MAX_COUNT);
    std::atomic<int> taken{0};
    std::atomic<bool> posting{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < kUnitsEach; ++k)
                plat_sem_post(s);
        });
        threads.emplace_back([&, i] {
            while (posting.load() || plat_sem_value(s) > 0) {
                if (plat_sem_wait(s, i % 2 == 0 ? 1 : -1) == 0)
                    taken++;
                if (taken.load() >= kThreads * kUnitsEach)
                    break;
            }
        });
    }
    for (int i = 0; i < kThreads; ++i)
        threads[size_t(2 * i)].join();
    posting = false;
    const uint64_t t0 = plat_mono_us();
    while (taken.load() < kThreads * kUnitsEach && plat_mono_us() - t0 < 10u * 1000 * 1000)
        std::this_thread::yield();
    EXPECT_EQ(taken.load(), kThreads * kUnitsEach);
    // Waiters without a deadline that found nothing left are let go by units of their own.
    // A deadline waiter may take one of these on its way out too.
    for (int i = 0; i < 2 * kThreads; ++i)
        plat_sem_post(s);
    for (int i = 0; i < kThreads; ++i)
        threads[size_t(2 * i + 1)].join();
    plat_sem_free(s);
}

// A waiter that takes its unit may free the semaphore at once, while the poster is still returning
// from its post (a reply handed to a waiter that then drops the command): the post must not touch
// the semaphore once its unit is visible. The sanitizer builds see any access after the free.
TEST(PlatSem, WaiterMayFreeTheSemaphoreAsSoonAsItHasItsUnit)
{
    for (int i = 0; i < 2000; ++i) {
        PlatSem *s = plat_sem_new(0, PLAT_SEM_MAX_COUNT);
        std::thread poster([s] { plat_sem_post(s); });
        ASSERT_EQ(plat_sem_wait(s, -1), 0);
        plat_sem_free(s);
        poster.join();
    }
}
