// A local command whose run waits until the test lets it end, so that a test can act while a
// command is known to be running (a clear, a sink taken off). Header-only.
//
//   auto cmd = std::make_shared<core_test::GatedLocalCmd>();
//   job.AddCmd(cmd, true);
//   cmd->wait_running();  ...  cmd->let_end();
#pragma once

#include <condition_variable>
#include <mutex>

#include "core/cmd.h"

namespace core_test {

class GatedLocalCmd : public CCmdLocal {
public:
    GatedLocalCmd() : CCmdLocal(QStringLiteral("gated")) {}
    uint16_t Run() override
    {
        std::unique_lock<std::mutex> lk(m);
        running = true;
        cv.notify_all();
        cv.wait(lk, [this] { return open; });
        return 0;
    }
    void wait_running()
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [this] { return running; });
    }
    void let_end()
    {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool running = false;
    bool open = false;
};

}  // namespace core_test
