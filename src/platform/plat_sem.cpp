#include "platform/plat_sem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <new>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// The count and the number of sleeping waiters share one word, so that a post is one atomic change
// that also tells whether anyone must be woken, and touches nothing of the semaphore after it: a
// waiter that takes the unit may free the semaphore at once. The kernel waits on the count's half.
struct PlatSem {
    std::atomic<uint64_t> word;  // bits 0-31 count, bits 32-63 waiters
    uint32_t max;
};

namespace {

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the futex word is the low half of the semaphore's word"
#endif
static_assert(sizeof(std::atomic<uint64_t>) == 8 && std::atomic<uint64_t>::is_always_lock_free,
              "one lock-free 64-bit word");

constexpr uint64_t kWaiter = uint64_t(1) << 32;

uint32_t count_of(uint64_t w) { return uint32_t(w); }

uint32_t *futex_word(PlatSem *sem) { return reinterpret_cast<uint32_t *>(&sem->word); }

// Sleeps while the count is 0, until the monotonic deadline when one is given. Returns false on the
// deadline; any other return (a wake, a signal, a count that changed first) is for the caller to
// look again.
bool futex_sleep(PlatSem *sem, const timespec *deadline)
{
    const long r = syscall(SYS_futex, futex_word(sem), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, 0u, deadline,
                           nullptr, FUTEX_BITSET_MATCH_ANY);
    return !(r != 0 && errno == ETIMEDOUT);
}

void futex_wake_one(PlatSem *sem)
{
    syscall(SYS_futex, futex_word(sem), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}

}  // namespace

PlatSem *plat_sem_new(uint32_t initial, uint32_t max)
{
    if (initial > max || max > uint32_t(INT_MAX))
        return nullptr;
    PlatSem *sem = new (std::nothrow) PlatSem;
    if (!sem)
        return nullptr;
    sem->word.store(initial, std::memory_order_relaxed);
    sem->max = max;
    return sem;
}

int plat_sem_wait(PlatSem *sem, int64_t timeout_ms)
{
    if (!sem)
        return -1;
    uint64_t w = sem->word.load(std::memory_order_relaxed);
    for (;;) {
        if (count_of(w) > 0) {
            if (sem->word.compare_exchange_weak(w, w - 1, std::memory_order_acquire, std::memory_order_relaxed))
                return 0;
            continue;
        }
        if (timeout_ms == 0)
            return 1;
        if (sem->word.compare_exchange_weak(w, w + kWaiter, std::memory_order_relaxed, std::memory_order_relaxed))
            break;
    }

    timespec deadline{};
    if (timeout_ms > 0) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
        deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    // Registered as a waiter: a unit is taken and the registration dropped in one change, so a
    // post that saw the registration has woken a thread that still counts.
    bool in_time = true;
    w = sem->word.load(std::memory_order_relaxed);
    for (;;) {
        if (count_of(w) > 0) {
            if (sem->word.compare_exchange_weak(w, w - 1 - kWaiter, std::memory_order_acquire,
                                                std::memory_order_relaxed))
                return 0;
            continue;
        }
        if (!in_time) {
            if (sem->word.compare_exchange_weak(w, w - kWaiter, std::memory_order_relaxed, std::memory_order_relaxed))
                return 1;
            continue;
        }
        in_time = futex_sleep(sem, timeout_ms > 0 ? &deadline : nullptr);
        w = sem->word.load(std::memory_order_relaxed);
    }
}

bool plat_sem_post(PlatSem *sem)
{
    if (!sem)
        return false;
    uint64_t w = sem->word.load(std::memory_order_relaxed);
    do {
        if (count_of(w) >= sem->max)
            return false;
    } while (!sem->word.compare_exchange_weak(w, w + 1, std::memory_order_release, std::memory_order_relaxed));
    if ((w >> 32) != 0)
        futex_wake_one(sem);
    return true;
}

uint32_t plat_sem_value(PlatSem *sem)
{
    return sem ? count_of(sem->word.load(std::memory_order_acquire)) : 0;
}

void plat_sem_free(PlatSem *sem)
{
    delete sem;
}
