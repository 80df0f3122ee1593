// A test program its folder lists as starting no thread (vexa_add_tests ONE_THREAD) is left out of
// the TSan build, where it could show nothing. In the builds without a sanitizer CTest runs it with
// VEXA_TEST_ONE_THREAD set, and its first thread ends it here: a program that comes to start one is
// taken off the list, and TSan checks it again. The executable's pthread_create comes first in
// symbol lookup, so std::thread, Qt and libevent pass here too.
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                              void *arg) noexcept
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (std::getenv("VEXA_TEST_ONE_THREAD") != nullptr) {
        std::fprintf(stderr, "thread guard: this program starts a thread, so the TSan build must run it: "
                             "take it off its folder's ONE_THREAD list\n");
        std::fflush(stderr);
        std::abort();
    }
    if (next == nullptr) {
        std::fprintf(stderr, "thread guard: no pthread_create below the guard\n");
        std::abort();
    }
    return next(thread, attr, start, arg);
}
