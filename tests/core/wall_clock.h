// A fixed wall clock for the scope of a test: defaults that stamp "now" become predictable.
#ifndef VEXA_TESTS_CORE_WALL_CLOCK_H
#define VEXA_TESTS_CORE_WALL_CLOCK_H

#include <atomic>
#include <cstdint>

#include "platform/plat_clock.h"

namespace core_test {

inline std::atomic<int64_t> g_wall_us{0};

inline int64_t fixed_wall_clock()
{
    return g_wall_us.load();
}

class WallClock {
public:
    explicit WallClock(int64_t sec)
    {
        g_wall_us.store(sec * 1000000);
        plat_set_wall_clock(fixed_wall_clock);
    }
    ~WallClock() { plat_set_wall_clock(nullptr); }
    WallClock(const WallClock &) = delete;
    WallClock &operator=(const WallClock &) = delete;
};

}  // namespace core_test

#endif
