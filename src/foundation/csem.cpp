#include "foundation/csem.h"

#include "platform/plat_sem.h"

#include <new>

#if SEM_TSAN
#include <sanitizer/tsan_interface.h>
#endif

static_assert(SEM_MAX_COUNT == PLAT_SEM_MAX_COUNT, "one maximum count for every semaphore");

// The pthread mutex inside a semaphore is released before a taker returns, so the thread sanitizer
// would see no lock held from sem_down to sem_up, and could report no inversion among the
// program's locks. Mutex semaphores are therefore annotated as mutexes; the waits inside are hidden
// from it between the pre and post annotations. A blocking take is a lock (it orders locks); a timed
// or non-blocking take is a try-lock (it does not). Event semaphores are left alone.
//
// A mutex semaphore may be released by a thread other than the one that took it, which a mutex may
// not. Such a semaphore is no longer annotated from then on: the sanitizer keeps it as held by its
// first owner, which adds no cycle, since it is never taken again as far as the sanitizer knows.
namespace {

#if SEM_TSAN
thread_local char t_self;  // its address tells this thread apart

bool annotated(const CSem *sem)
{
    return sem->mutex && !sem->unannotated.load();
}

void before_take(CSem *sem, unsigned flags)
{
    __tsan_mutex_pre_lock(sem, flags);
}

void after_take(CSem *sem, unsigned flags, bool taken)
{
    // Released by another thread while this one waited: only the hiding of the wait is ended.
    if (!taken || sem->unannotated.load()) {
        __tsan_mutex_post_lock(sem, flags | __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
        return;
    }
    __tsan_mutex_post_lock(sem, flags, 0);
    sem->owner.store(&t_self);
}
#endif

int take(CSem *sem, int64_t ms)
{
#if SEM_TSAN
    if (annotated(sem)) {
        const unsigned flags = ms < 0 ? 0u : __tsan_mutex_try_lock;
        before_take(sem, flags);
        const int r = plat_sem_wait(sem->handle, ms);
        after_take(sem, flags, r == 0);
        return r;
    }
#endif
    return plat_sem_wait(sem->handle, ms);
}

}  // namespace

CSem *sem_new(u32 initial)
{
    CSem *sem = new (std::nothrow) CSem;
    if (!sem)
        return nullptr;
    sem->handle = plat_sem_new(initial, SEM_MAX_COUNT);
    if (!sem->handle) {
        delete sem;
        return nullptr;
    }
#if SEM_TSAN
    sem->mutex = false;
    sem->owner.store(nullptr);
    sem->unannotated.store(false);
#endif
    return sem;
}

CSem *sem_new_mutex()
{
    CSem *sem = sem_new(1);
#if SEM_TSAN
    if (sem) {
        sem->mutex = true;
        __tsan_mutex_create(sem, 0);
    }
#endif
    return sem;
}

int sem_down(CSem *sem)
{
    return sem ? take(sem, -1) : -1;
}

int sem_down_timeout(CSem *sem, u32 ms)
{
    return sem ? take(sem, static_cast<int64_t>(ms)) : -1;
}

bool sem_try_down(CSem *sem)
{
    return sem && take(sem, 0) == 0;
}

int sem_up(CSem *sem)
{
    if (!sem)
        return 0;
#if SEM_TSAN
    if (annotated(sem)) {
        if (sem->owner.load() == &t_self) {
            sem->owner.store(nullptr);
            __tsan_mutex_pre_unlock(sem, 0);
            const bool ok = plat_sem_post(sem->handle);
            __tsan_mutex_post_unlock(sem, 0);
            return ok ? 1 : 0;
        }
        sem->unannotated.store(true);
    }
#endif
    return plat_sem_post(sem->handle) ? 1 : 0;
}

void sem_free(CSem *sem)
{
    if (!sem)
        return;
#if SEM_TSAN
    if (annotated(sem))
        __tsan_mutex_destroy(sem, 0);
#endif
    plat_sem_free(sem->handle);
    delete sem;
}
