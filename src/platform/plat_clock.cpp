#include "platform/plat_clock.h"

#include <time.h>

uint64_t plat_mono_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t plat_mono_ms()
{
    return plat_mono_us() / 1000u;
}
