// The operator of a press test, who presses Cancel once the press has lasted a given time: the wait
// watch of the calling thread while it lives.
#pragma once

#include <cstdint>

#include "core/wait_watch.h"

namespace core_test {

struct CancelAt : CWaitWatch {
    explicit CancelAt(uint64_t ms) : ms(ms) { old = wait_watch_set(this); }
    ~CancelAt() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override
    {
        if (elapsed_ms >= ms)
            cancelled = true;
        return cancelled;
    }
    void OnWaitEnd() override {}
    const uint64_t ms;
    CWaitWatch *old = nullptr;
    bool cancelled = false;
};

}  // namespace core_test
