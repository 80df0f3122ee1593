#include "platform/plat_sem.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

struct PlatSem {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t count;
    uint32_t max;
};

PlatSem *plat_sem_new(uint32_t initial, uint32_t max)
{
    if (initial > max)
        return nullptr;
    PlatSem *sem = new (std::nothrow) PlatSem;
    if (!sem)
        return nullptr;
    sem->count = initial;
    sem->max = max;
    if (pthread_mutex_init(&sem->mutex, nullptr) != 0) {
        delete sem;
        return nullptr;
    }
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    if (ok) {
        // Deadlines on the monotonic clock: a wall-clock change must not alter a time-out.
        ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&sem->cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
    }
    if (!ok) {
        pthread_mutex_destroy(&sem->mutex);
        delete sem;
        return nullptr;
    }
    return sem;
}

int plat_sem_wait(PlatSem *sem, int64_t timeout_ms)
{
    if (!sem)
        return -1;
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
    if (pthread_mutex_lock(&sem->mutex) != 0)
        return -1;
    int result = 0;
    // The loop absorbs spurious wake-ups and units stolen by another waiter.
    while (sem->count == 0) {
        if (timeout_ms == 0) {
            result = 1;
            break;
        }
        int rc = timeout_ms < 0 ? pthread_cond_wait(&sem->cond, &sem->mutex)
                                : pthread_cond_timedwait(&sem->cond, &sem->mutex, &deadline);
        if (rc == ETIMEDOUT) {
            result = sem->count == 0 ? 1 : 0;
            break;
        }
        if (rc != 0) {
            result = -1;
            break;
        }
    }
    if (result == 0)
        sem->count--;
    pthread_mutex_unlock(&sem->mutex);
    return result;
}

bool plat_sem_post(PlatSem *sem)
{
    if (!sem || pthread_mutex_lock(&sem->mutex) != 0)
        return false;
    bool ok = sem->count < sem->max;
    if (ok) {
        sem->count++;
        pthread_cond_signal(&sem->cond);
    }
    pthread_mutex_unlock(&sem->mutex);
    return ok;
}

uint32_t plat_sem_value(PlatSem *sem)
{
    if (!sem || pthread_mutex_lock(&sem->mutex) != 0)
        return 0;
    uint32_t value = sem->count;
    pthread_mutex_unlock(&sem->mutex);
    return value;
}

void plat_sem_free(PlatSem *sem)
{
    if (!sem)
        return;
    pthread_cond_destroy(&sem->cond);
    pthread_mutex_destroy(&sem->mutex);
    delete sem;
}
