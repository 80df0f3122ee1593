#include "platform/plat_thread.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

struct PlatThread {
    pthread_t tid;
    PlatThreadFn fn;
    void *arg;
    char os_name[PLAT_THREAD_NAME_MAX + 1]; // empty: keep the inherited name
};

namespace {

std::atomic<int> g_fail_count{0};
std::atomic<int> g_fail_err{0};

void *trampoline(void *p)
{
    PlatThread *th = static_cast<PlatThread *>(p);
    // Named from inside: the thread cannot have ended yet, and the name is in place before fn runs.
    // A refused name only costs the debugger view.
    if (th->os_name[0])
        (void)pthread_setname_np(pthread_self(), th->os_name);
    // Copied out first: after fn returns the handle may already be released by a detach.
    PlatThreadFn fn = th->fn;
    void *arg = th->arg;
    return reinterpret_cast<void *>(uintptr_t(fn(arg)));
}

bool take_injected_failure(int *err)
{
    int n = g_fail_count.load();
    while (n > 0) {
        if (g_fail_count.compare_exchange_weak(n, n - 1)) {
            *err = g_fail_err.load();
            return true;
        }
    }
    return false;
}

} // namespace

int plat_thread_create(PlatThread **out, const char *name, PlatThreadFn fn, void *arg)
{
    *out = nullptr;
    int err = 0;
    if (take_injected_failure(&err))
        return err;
    PlatThread *th = new (std::nothrow) PlatThread{pthread_t(), fn, arg, {}};
    if (!th)
        return ENOMEM;
    if (name) {
        std::strncpy(th->os_name, name, PLAT_THREAD_NAME_MAX);
        th->os_name[PLAT_THREAD_NAME_MAX] = '\0';
    }
    err = pthread_create(&th->tid, nullptr, trampoline, th);
    if (err != 0) {
        delete th;
        return err;
    }
    *out = th;
    return 0;
}

int plat_thread_join(PlatThread *th, uint16_t *exit_code)
{
    if (!th)
        return EINVAL;
    void *result = nullptr;
    const int err = pthread_join(th->tid, &result);
    if (exit_code)
        *exit_code = err == 0 ? uint16_t(reinterpret_cast<uintptr_t>(result)) : 0;
    delete th;
    return err;
}

void plat_thread_detach(PlatThread *th)
{
    if (!th)
        return;
    (void)pthread_detach(th->tid);
    delete th;
}

bool plat_thread_is_current(const PlatThread *th)
{
    return th && pthread_equal(th->tid, pthread_self());
}

uint32_t plat_thread_os_id()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void plat_thread_get_name(char *buf, size_t len)
{
    if (!buf || len == 0)
        return;
    if (pthread_getname_np(pthread_self(), buf, len) != 0)
        buf[0] = '\0';
}

const char *plat_error_text(int err, char *buf, size_t len)
{
    if (!buf || len == 0)
        return buf;
    // The GNU strerror_r may return a static text instead of filling buf.
    const char *text = strerror_r(err, buf, len);
    if (text != buf) {
        std::strncpy(buf, text, len - 1);
        buf[len - 1] = '\0';
    }
    return buf;
}

void plat_thread_inject_create_failures(int count, int err)
{
    g_fail_err.store(err);
    g_fail_count.store(count);
}
