// The one lock and wait primitive of the program: a counting semaphore in a small heap record.
// Initial count 1: a mutex that any thread may release (not re-entrant). Initial count 0: an event
// one thread waits on and another signals. Maximum count 0x0FFFFFFF.
#pragma once
#include "foundation/ex_types.h"

// Set in thread-sanitizer builds: the mutex semaphores are then annotated as mutexes, so the
// sanitizer knows which are held and checks the order in which they are taken.
#if defined(__SANITIZE_THREAD__)
#define SEM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SEM_TSAN 1
#endif
#endif
#ifndef SEM_TSAN
#define SEM_TSAN 0
#endif
#if SEM_TSAN
#include <atomic>
#endif

struct PlatSem;

struct CSem {
    PlatSem *handle;
#if SEM_TSAN
    // What the sanitizer is told of a mutex semaphore (csem.cpp).
    bool mutex;                       // made by sem_new_mutex
    std::atomic<const void *> owner;  // the thread holding it, as far as the annotations go
    std::atomic<bool> unannotated;    // once released by another thread, no longer annotated
#endif
};

#define SEM_MAX_COUNT 0x0FFFFFFFu

// Null when the record or the semaphore cannot be made (or initial > SEM_MAX_COUNT).
CSem *sem_new(u32 initial);
CSem *sem_new_mutex();
// 0 taken, 1 time-out, -1 other failure.
int sem_down(CSem *sem);
int sem_down_timeout(CSem *sem, u32 ms);
// Takes a unit only if one is available at once.
bool sem_try_down(CSem *sem);
// Non-zero on success, 0 when refused (the count would pass the maximum) or sem is null.
int sem_up(CSem *sem);
// No thread may be waiting on it. Null is ignored.
void sem_free(CSem *sem);
