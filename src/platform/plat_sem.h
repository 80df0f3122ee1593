// Counting semaphore on a futex of the host, with timed waits measured on the monotonic clock so
// that a change of the wall clock neither stretches nor cuts a wait. There is no owner: any thread
// may post a unit another thread took. A post touches nothing of the semaphore once its unit can
// be taken, so the taker may free it at once.
#pragma once
#include <cstdint>

#define PLAT_SEM_MAX_COUNT 0x0FFFFFFFu

struct PlatSem;

// Null when initial > max, or when the record or the system objects cannot be made.
PlatSem *plat_sem_new(uint32_t initial, uint32_t max);
// Waits for a unit. timeout_ms < 0 waits without limit; 0 only tries.
// Returns 0 when a unit was taken, 1 on time-out, -1 on failure (null semaphore).
int plat_sem_wait(PlatSem *sem, int64_t timeout_ms);
// Adds one unit and wakes one waiter. False (and no change) when the count is at its maximum.
bool plat_sem_post(PlatSem *sem);
// Current count (a snapshot).
uint32_t plat_sem_value(PlatSem *sem);
// No thread may be waiting. Null is ignored.
void plat_sem_free(PlatSem *sem);
