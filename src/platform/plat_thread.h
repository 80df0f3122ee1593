// Threads of the host (pthreads): creation with a name, join, detach and the kernel thread id.
// The kernel keeps at most 15 characters of a thread name; callers keep the full name themselves.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatThread;

// Its result is the thread's exit code, which a join hands back (a detached thread's is dropped).
typedef uint16_t (*PlatThreadFn)(void *arg);

enum { PLAT_THREAD_NAME_MAX = 15 };

// Starts fn(arg) on a new thread with the default stack size and gives it name (cut to 15 characters;
// null leaves the inherited name). 0 and *out set on success, else an errno value and *out null.
int plat_thread_create(PlatThread **out, const char *name, PlatThreadFn fn, void *arg);

// Waits for the thread to end and releases the handle; *exit_code (when not null) receives the
// thread's exit code. 0 or an errno value (the handle is released in every case).
int plat_thread_join(PlatThread *th, uint16_t *exit_code = nullptr);

// Lets the thread release its own resources when it ends and releases the handle.
void plat_thread_detach(PlatThread *th);

// True when th is the calling thread.
bool plat_thread_is_current(const PlatThread *th);

// The kernel id of the calling thread.
uint32_t plat_thread_os_id();

// The name the kernel holds for the calling thread (at most 15 characters), into buf.
void plat_thread_get_name(char *buf, size_t len);

// The system's text for an errno value, into buf; returns buf.
const char *plat_error_text(int err, char *buf, size_t len);

// Test hook: the next count creations fail with err (EAGAIN, say) without starting a thread.
void plat_thread_inject_create_failures(int count, int err);
