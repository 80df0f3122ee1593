// A station that takes every request in and never answers, and the progress window's Cancel standing
// in for the overtime each wait on it would cost: the count of waits that had to be cut tells how
// many overtimes an action would have cost (one, however many steps or stations). Header-only; GUI
// thread; the hooks go with the object.
//
//   ui_test::SilentWaits silent(station.inst);
//   press_the_button();
//   EXPECT_EQ(silent.Cut(), 1);
#pragma once

#include "sim/sim_instrument.h"
#include "ui/ui_wait_window.h"

namespace ui_test {

class SilentWaits {
public:
    // Waits are cut once they have lasted this long (past the moment the window shows).
    static constexpr uint64_t kCutMs = 600;

    explicit SilentWaits(sim::Instrument &inst) : m_inst(inst)
    {
        m_inst.set_hook([](const sim::Request &, sim::Reply &reply) {
            reply.action = sim::Reply::Action::Drop;
            return true;
        });
        UiWaitWindowInstall();
        UiSetWaitHook([this](CUiWaitWindow *, uint64_t ms) {
            if (ms < kCutMs)
                return false;
            ++m_cut;
            return true;
        });
    }
    ~SilentWaits()
    {
        UiSetWaitHook(nullptr);
        m_inst.set_hook(nullptr);
    }
    SilentWaits(const SilentWaits &) = delete;
    SilentWaits &operator=(const SilentWaits &) = delete;

    int Cut() const { return m_cut; }

private:
    sim::Instrument &m_inst;
    int m_cut = 0;
};

}  // namespace ui_test
