#include "core/wait_watch.h"

#include <algorithm>
#include <vector>

#include "core/job.h"
#include "platform/plat_clock.h"

namespace {

struct ThreadWaits {
    CWaitWatch *watch = nullptr;
    std::vector<WaitWhat> steps;
    // Steps and waits in progress; the outermost one's start counts the seconds.
    int depth = 0;
    // A wait of the outermost activity was cancelled: the press it belongs to sends nothing more.
    bool cancelled = false;
    uint64_t begin_ms = 0;
    uint64_t last_tick_ms = 0;
};

thread_local ThreadWaits t_waits;

void BeginActivity()
{
    if (t_waits.depth++ == 0)
        t_waits.begin_ms = plat_mono_ms();
}

void EndActivity()
{
    if (--t_waits.depth != 0)
        return;
    t_waits.cancelled = false;
    if (t_waits.watch)
        t_waits.watch->OnWaitEnd();
}

struct Activity {
    Activity() { BeginActivity(); }
    ~Activity() { EndActivity(); }
};

// The watch's turn after a slice: what is waited for (the innermost step, with stations) and since when.
bool Tick(CWaitWatch *watch, const QStringList &stations)
{
    WaitWhat what;
    if (!t_waits.steps.empty())
        what = t_waits.steps.back();
    for (const QString &name : stations) {
        if (!name.isEmpty() && !what.stations.contains(name))
            what.stations.append(name);
    }
    t_waits.last_tick_ms = plat_mono_ms();
    // What the watch runs meanwhile (repaints, the program's timers) is not the waiting press.
    CJobPressPause pause;
    return watch->OnWaitTick(what, t_waits.last_tick_ms - t_waits.begin_ms);
}

}  // namespace

CWaitWatch *wait_watch_set(CWaitWatch *watch)
{
    CWaitWatch *old = t_waits.watch;
    t_waits.watch = watch;
    return old;
}

CWaitWatch *wait_watch_get()
{
    return t_waits.watch;
}

CWaitStep::CWaitStep(const QString &step, const QStringList &stations)
{
    t_waits.steps.push_back(WaitWhat{step, stations});
    BeginActivity();
}

CWaitStep::~CWaitStep()
{
    t_waits.steps.pop_back();
    EndActivity();
}

void wait_activity_begin()
{
    BeginActivity();
}

void wait_activity_end()
{
    EndActivity();
}

WaitEnd wait_watched(const std::function<bool(int slice_ms)> &step, int timeout_ms, const QStringList &stations)
{
    const uint64_t begin = plat_mono_ms();
    Activity activity;
    for (;;) {
        CWaitWatch *watch = t_waits.watch;
        int slice = watch ? int(WAIT_WATCH_SLICE_MS) : -1;
        if (timeout_ms >= 0) {
            const uint64_t spent = plat_mono_ms() - begin;
            if (spent >= uint64_t(timeout_ms))
                return WAIT_END_TIMEOUT;
            const int left = int(uint64_t(timeout_ms) - spent);
            slice = slice < 0 ? left : std::min(slice, left);
        }
        if (step(slice))
            return WAIT_END_DONE;
        if (watch && Tick(watch, stations)) {
            t_waits.cancelled = true;
            return WAIT_END_CANCELLED;
        }
    }
}

bool wait_watch_tick(const QStringList &stations)
{
    CWaitWatch *watch = t_waits.watch;
    if (!watch || t_waits.depth == 0 || plat_mono_ms() - t_waits.last_tick_ms < uint64_t(WAIT_WATCH_SLICE_MS))
        return false;
    if (!Tick(watch, stations))
        return false;
    t_waits.cancelled = true;
    return true;
}

bool wait_watch_cancelled()
{
    return t_waits.cancelled;
}
