#include "foundation/csem.h"

#include "platform/plat_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

TEST(CSem, TimedWaitRunsOutThenWakesOnUpFromAnotherThread)
{
    CSem *ev = sem_new(0);
    ASSERT_NE(ev, nullptr);
    const uint64_t t0 = plat_mono_ms();
    EXPECT_EQ(sem_down_timeout(ev, 50), 1);
    const uint64_t waited = plat_mono_ms() - t0;
    EXPECT_GE(waited, 50u);

    std::atomic<bool> waiting{false};
    std::thread signaller([&] {
        while (!waiting.load())
            std::this_thread::yield();
        sem_up(ev);
    });
    waiting = true;
    const uint64_t t1 = plat_mono_ms();
    EXPECT_EQ(sem_down_timeout(ev, 30000), 0);
    // Woken by the up, not let through by a unit found only when the time ran out.
    EXPECT_LT(plat_mono_ms() - t1, 20000u);
    signaller.join();
    EXPECT_FALSE(sem_try_down(ev));  // the one unit was consumed
    sem_free(ev);
}

TEST(CSem, UntimedDownWaitsForASignal)
{
    CSem *ev = sem_new(0);
    std::atomic<int> done{0};
    std::thread waiter([&] {
        EXPECT_EQ(sem_down(ev), 0);
        done = 1;
    });
    EXPECT_EQ(done.load(), 0);
    EXPECT_NE(sem_up(ev), 0);
    waiter.join();
    EXPECT_EQ(done.load(), 1);
    sem_free(ev);
}

TEST(CSem, TryDownOnAMutex)
{
    CSem *m = sem_new_mutex();
    EXPECT_TRUE(sem_try_down(m));
    EXPECT_FALSE(sem_try_down(m));
    EXPECT_FALSE(sem_try_down(m));
    // No owner: another thread may release it.
    std::thread([&] { EXPECT_NE(sem_up(m), 0); }).join();
    EXPECT_TRUE(sem_try_down(m));
    sem_up(m);
    sem_free(m);
}

TEST(CSem, UpPastTheMaximumIsRefused)
{
    CSem *full = sem_new(SEM_MAX_COUNT);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(sem_up(full), 0);
    EXPECT_TRUE(sem_try_down(full));
    EXPECT_NE(sem_up(full), 0);
    EXPECT_EQ(sem_up(full), 0);
    sem_free(full);

    EXPECT_EQ(sem_new(SEM_MAX_COUNT + 1), nullptr);
}

TEST(CSem, NullIsHarmless)
{
    sem_free(nullptr);
    EXPECT_EQ(sem_down(nullptr), -1);
    EXPECT_EQ(sem_down_timeout(nullptr, 1), -1);
    EXPECT_FALSE(sem_try_down(nullptr));
    EXPECT_EQ(sem_up(nullptr), 0);
}

TEST(CSem, MutexSerialisesThreads)
{
    CSem *m = sem_new_mutex();
    long counter = 0;  // guarded by m only: TSan sees any gap
    const int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                sem_down(m);
                ++counter;
                sem_up(m);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    sem_free(m);
}

TEST(CSem, EachUpLetsExactlyOneWaiterThrough)
{
    CSem *ev = sem_new(0);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (sem_down_timeout(ev, 30000) == 0)
                ++passed;
        });
    sem_up(ev);
    sem_up(ev);
    // Two units, three waiters: two pass, the third still waits until the last unit.
    const uint64_t deadline = plat_mono_ms() + 30000;
    while (passed.load() < 2 && plat_mono_ms() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(passed.load(), 2);
    sem_up(ev);
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), 3);
    EXPECT_FALSE(sem_try_down(ev));
    sem_free(ev);
}

#if SEM_TSAN
// Takes two mutexes in one order, then in the other: no deadlock in one thread, but an inversion.
[[noreturn]] void take_in_both_orders()
{
    CSem *first = sem_new_mutex();
    CSem *second = sem_new_mutex();
    sem_down(first);
    sem_down(second);
    sem_up(second);
    sem_up(first);
    sem_down(second);
    sem_down(first);
    sem_up(first);
    sem_up(second);
    std::abort();  // dies also without halt_on_error: the report is what the test looks for
}
#endif

TEST(CSemDeathTest, MutexesTakenInOppositeOrdersAreReported)
{
#if !SEM_TSAN
    GTEST_SKIP() << "only the thread sanitizer checks the order of locks";
#else
    // The sanitizer sees a mutex semaphore as held from its take to its release, so an inversion
    // among the program's locks is reported even when no run deadlocks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(take_in_both_orders(), "lock-order-inversion");
#endif
}
