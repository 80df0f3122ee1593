// Work run on a thread of its own while the caller waits as a watched wait: the work's result comes
// back, the caller's watch ticks meanwhile (the GUI thread repaints and shows the wait), and a
// cancel does not return before the work has ended (a save is never left half done).
#include "core/wait_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/wait_watch.h"

namespace {

struct CountingWatch : CWaitWatch {
    explicit CountingWatch(bool cancel) : cancel(cancel) {}
    bool OnWaitTick(const WaitWhat &, uint64_t) override
    {
        ++ticks;
        return cancel;
    }
    void OnWaitEnd() override { ++ends; }
    const bool cancel;
    std::atomic<int> ticks{0};
    int ends = 0;
};

TEST(WaitRun, WorkRunsApartWhileTheCallerWatches)
{
    const struct {
        const char *name;
        bool watched, cancel, result;
    } rows[] = {
        {"no watch", false, false, true},
        {"watched", true, false, false},
        {"cancelled at once", true, true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CountingWatch watch(row.cancel);
        CWaitWatch *const before = wait_watch_set(row.watched ? &watch : nullptr);
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id worker;
        std::atomic<bool> ended{false};
        bool cancelled = !row.cancel;
        const bool got = wait_watched_run([&] {
            worker = std::this_thread::get_id();
            // Watched, the work lasts until the caller has ticked three times (once, when that
            // tick cancels, and a while after): it cannot have run on the caller's thread, nor held it.
            const int want = row.cancel ? 1 : 3;
            for (int i = 0; row.watched && watch.ticks < want && i < 2000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (row.cancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ended = true;
            return row.result;
        }, QStringList(), &cancelled);
        wait_watch_set(before);
        EXPECT_TRUE(ended) << "returned before the work ended";
        EXPECT_EQ(got, row.result);
        EXPECT_EQ(cancelled, row.cancel);
        EXPECT_NE(worker, caller);
        if (row.watched) {
            // A cancel closes the window for good: no tick after it.
            if (row.cancel)
                EXPECT_EQ(watch.ticks, 1);
            else
                EXPECT_GE(watch.ticks, 3);
            EXPECT_GE(watch.ends, 1);
        }
    }
}

} // namespace
