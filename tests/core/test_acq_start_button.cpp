// The start button of the one-station dialogs from the station's method, connection and task: each
// combination, the one mode-switch box, and the same answers read from an offline station.
#include "core/acq/acq_start_button.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/fake_addr_dev.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"

namespace {

using L = AcqStartLabel;

TEST(AcqStartButton, FromMethodConnectionAndTask)
{
    const struct Row {
        const char *what;
        bool has_station;
        int32_t method;
        bool online, idle, was_enabled;
        bool enabled, warn;
        L label;
        bool box;
    } rows[] = {
        {"no station", false, GEO_AMT, true, true, true, false, false, L::Keep, false},
        {"idle in the method", true, GEO_AMT, true, true, false, true, false, L::Start, false},
        {"busy in the method", true, GEO_AMT, true, false, true, true, true, L::Stop, false},
        // A stale task state is not shown, nor does it colour the button.
        {"offline", true, GEO_AMT, false, false, true, false, false, L::Keep, false},
        {"never reported a method", true, GEO_METHOD_UNSET, true, true, true, true, false, L::Start, false},
        {"offline, never reported", true, GEO_METHOD_UNSET, false, true, true, false, false, L::Keep, false},
        {"left the method while enabled", true, GEO_MT, true, true, true, false, false, L::Start, true},
        {"left the method, already off", true, GEO_MT, true, true, false, false, false, L::Start, false},
        {"left the method and busy", true, GEO_SIP, true, false, true, false, true, L::Stop, true},
        {"left the method, offline", true, GEO_CSAMT, false, true, true, false, false, L::Keep, true},
        {"a method word beyond the table", true, 77, true, true, true, false, false, L::Start, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const AcqStartButton b = AcqStartButtonOf(r.has_station, r.method, GEO_AMT, r.online, r.idle, r.was_enabled);
        EXPECT_EQ(b.enabled, r.enabled);
        EXPECT_EQ(b.warn, r.warn);
        EXPECT_EQ(b.label, r.label);
        EXPECT_EQ(b.mode_switched, r.box);
    }
    // Another dialog's method: MT is its own and AMT another.
    EXPECT_TRUE(AcqStartButtonOf(true, GEO_MT, GEO_MT, true, true, false).enabled);
    EXPECT_TRUE(AcqStartButtonOf(true, GEO_AMT, GEO_MT, true, true, true).mode_switched);
}

// Read from the station: none, one that never reported, one whose last report named another method.
TEST(AcqStartButton, FromTheStation)
{
    core_test::start_library();
    EXPECT_FALSE(AcqStartButtonOf(nullptr, GEO_AMT, true).enabled);
    EXPECT_FALSE(AcqStartButtonOf(nullptr, GEO_AMT, true).mode_switched);

    const auto dev = std::make_shared<CDev>(nullptr, "start-btn-offline");
    AcqStartButton b = AcqStartButtonOf(dev.get(), GEO_AMT, true);
    EXPECT_FALSE(b.enabled);
    EXPECT_FALSE(b.mode_switched);
    EXPECT_EQ(b.label, L::Keep);

    DevStatus s = dev->m_info->GetStatus();
    s.SetMethod(GEO_SIP);
    s.SetJobState(1);
    dev->m_info->SetStatus(s);
    b = AcqStartButtonOf(dev.get(), GEO_AMT, true);
    EXPECT_FALSE(b.enabled);
    EXPECT_TRUE(b.mode_switched);
    EXPECT_FALSE(b.warn) << "an offline station's busy task is stale";
}

}  // namespace
