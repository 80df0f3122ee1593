#include "foundation/csem.h"

#include "platform/plat_sem.h"

#include <new>

static_assert(SEM_MAX_COUNT == PLAT_SEM_MAX_COUNT, "one maximum count for every semaphore");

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
    return sem;
}

CSem *sem_new_mutex()
{
    return sem_new(1);
}

int sem_down(CSem *sem)
{
    return sem ? plat_sem_wait(sem->handle, -1) : -1;
}

int sem_down_timeout(CSem *sem, u32 ms)
{
    return sem ? plat_sem_wait(sem->handle, static_cast<int64_t>(ms)) : -1;
}

bool sem_try_down(CSem *sem)
{
    return sem && plat_sem_wait(sem->handle, 0) == 0;
}

int sem_up(CSem *sem)
{
    return sem && plat_sem_post(sem->handle) ? 1 : 0;
}

void sem_free(CSem *sem)
{
    if (!sem)
        return;
    plat_sem_free(sem->handle);
    delete sem;
}
