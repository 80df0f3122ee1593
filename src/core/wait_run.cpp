#include "core/wait_run.h"

#include <chrono>
#include <future>

#include "core/wait_watch.h"

bool wait_watched_run(const std::function<bool()> &work, const QStringList &stations, bool *cancelled)
{
    std::future<bool> done = std::async(std::launch::async, work);
    const auto ready = [&done](int slice_ms) {
        const std::chrono::milliseconds wait = slice_ms < 0 ? std::chrono::hours(24) : std::chrono::milliseconds(slice_ms);
        return done.wait_for(wait) == std::future_status::ready;
    };
    // Without a time limit the wait ends done or cancelled; after a cancel the window stays closed
    // (waiting again would open it anew) while the work finishes.
    const bool was_cancelled = wait_watched(ready, -1, stations) == WAIT_END_CANCELLED;
    if (cancelled)
        *cancelled = was_cancelled;
    return done.get();
}
