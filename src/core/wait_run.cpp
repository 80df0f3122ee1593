#include "core/wait_run.h"

#include <chrono>
#include <future>

#include "core/wait_watch.h"

bool wait_watched_run(const std::function<bool()> &work, const QStringList &stations)
{
    std::future<bool> done = std::async(std::launch::async, work);
    const auto ready = [&done](int slice_ms) {
        const std::chrono::milliseconds wait = slice_ms < 0 ? std::chrono::hours(24) : std::chrono::milliseconds(slice_ms);
        return done.wait_for(wait) == std::future_status::ready;
    };
    while (wait_watched(ready, -1, stations) != WAIT_END_DONE) {
    }
    return done.get();
}
