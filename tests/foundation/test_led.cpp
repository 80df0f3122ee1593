/*
 * Drives the LED scheduler by hand and checks which LED it lights, tick by tick. A recording
 * callback takes the place of the driver; play runs a number of ticks and folds the recorded calls
 * into runs that are easy to compare. Events become active through flags that their condition
 * functions read, so a test can switch them between two calls of play. The scheduler keeps its
 * position across those calls, which is why the tick counts in one test build on each other.
 */
#include "foundation/led.h"

#include "foundation/clist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// What the driver saw, run-length encoded per (led, state): one tick per call of led_tick.
struct Blink {
    int led;
    bool on;
    int ticks;
    // gtest needs the equality to compare vectors of runs, and the stream operator below to print
    // them on a mismatch.
    bool operator==(const Blink &o) const { return led == o.led && on == o.on && ticks == o.ticks; }
};
std::ostream &operator<<(std::ostream &os, const Blink &r)
{
    return os << "(" << r.led << (r.on ? " on " : " off ") << r.ticks << ")";
}

std::vector<std::pair<int, bool>> g_calls;
void record(int led, bool on) { g_calls.emplace_back(led, on); }

// Clears the record first, so a result covers only its own ticks. Neighbouring calls with the same
// LED and state merge, even across steps: (15, 5) followed by (0, 10) gives 15 ticks on and one
// run of 15 off. A run is also cut where the ticks end.
std::vector<Blink> play(int ticks)
{
    g_calls.clear();
    for (int i = 0; i < ticks; ++i)
        led_tick();
    std::vector<Blink> runs;
    for (auto &c : g_calls) {
        if (!runs.empty() && runs.back().led == c.first && runs.back().on == c.second)
            ++runs.back().ticks;
        else
            runs.push_back({c.first, c.second, 1});
    }
    return runs;
}

// Reads the steps of an event as (led, on, off) tuples in list order. An unknown name gives an
// empty result, the same as an event without steps.
std::vector<std::tuple<int, int, int>> steps_of(const char *name)
{
    std::vector<std::tuple<int, int, int>> out;
    LedEvent *ev = led_event_find(name);
    if (ev == nullptr)
        return out;
    for (CListNode *n = ev->styles->head; n != nullptr; n = n->next) {
        auto *s = static_cast<LedStyle *>(n->item->payload);
        out.emplace_back(s->led, s->on, s->off);
    }
    return out;
}

// The conditions are plain function pointers without state of their own, so their answers live in
// globals. SetUp clears them, or an active event would leak into the next test.
std::atomic<bool> g_low_on{false}, g_mid_on{false}, g_high_on{false};
bool low_cond(LedEvent *) { return g_low_on; }
bool mid_cond(LedEvent *) { return g_mid_on; }
bool high_cond(LedEvent *) { return g_high_on; }

class Led : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_low_on = g_mid_on = g_high_on = false;
        led_init();
        led_set_callback(record);
    }
    void TearDown() override { led_deinit(); }
};

// The count is the number of short flashes between the long one and the closing pause. The pause
// is a step with 0 ticks on, so count 3 lasts 20 + 3 * 6 + 10 = 48 ticks.
TEST_F(Led, BlinkStepsAreLongFlashShortFlashesAndPause)
{
    const std::vector<std::pair<int, std::vector<std::tuple<int, int, int>>>> rows = {
        {0, {{3, 15, 5}, {3, 0, 10}}},
        {1, {{3, 15, 5}, {3, 1, 5}, {3, 0, 10}}},
        {3, {{3, 15, 5}, {3, 1, 5}, {3, 1, 5}, {3, 1, 5}, {3, 0, 10}}},
    };
    for (const auto &row : rows) {
        std::string name = "blink" + std::to_string(row.first);
        ASSERT_NE(led_event_register(name.c_str(), nullptr, LED_PRIO_LOW), nullptr);
        led_event_blink(name.c_str(), 3, row.first);
        EXPECT_EQ(steps_of(name.c_str()), row.second) << "count " << row.first;
    }
}

TEST_F(Led, DefaultEventPlaysWhenNothingIsActive)
{
    led_default_blink(0);
    led_event_low("idle", low_cond, 2);  // registered but inactive
    // (15, 5) then (0, 10): 15 ticks lit, 15 dark, over and over.
    EXPECT_EQ(play(60), (std::vector<Blink>{{2, true, 15}, {2, false, 15}, {2, true, 15}, {2, false, 15}}));
}

// With no steps to play, a tick makes no callback at all, not even an "off" call. Steps added
// later start from their beginning.
TEST_F(Led, DefaultWithoutStepsDrivesNothingAndLaterStepsPlay)
{
    EXPECT_TRUE(play(5).empty());
    led_default_blink(1);
    // The full cycle is 15 + 5 + 1 + 5 + 10 = 36 ticks. Stopping at 31 shows 10 of the 15 dark
    // ticks at the end.
    EXPECT_EQ(play(31), (std::vector<Blink>{{2, true, 15}, {2, false, 5}, {2, true, 1}, {2, false, 10}}));
}

TEST_F(Led, MiddleEventPlaysBeforeTheLowOneOrTheDefault)
{
    led_default_blink(0);
    led_event_mid("mid", mid_cond, 0, 3);
    led_event_low("low", low_cond, 0);  // 30 steps (2, 1, 1)
    g_mid_on = true;
    // Each event plays a full cycle of 30 ticks before the next gets its turn, so 60 ticks end
    // exactly on a boundary and the next play starts with the middle event again.
    EXPECT_EQ(play(60), (std::vector<Blink>{{3, true, 15}, {3, false, 15}, {2, true, 15}, {2, false, 15}}));

    g_low_on = true;
    std::vector<Blink> runs = play(90);
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[0], (Blink{3, true, 15}));
    EXPECT_EQ(runs[1], (Blink{3, false, 15}));
    // The 90 ticks are 30 of the middle event and 60 of the low one. Its 30 steps alternate single
    // ticks, which gives 60 runs after the first two.
    EXPECT_EQ(runs.size(), 2u + 60u);  // then 30 fast blinks of the low event
    EXPECT_EQ(runs.back(), (Blink{2, false, 1}));
}

TEST_F(Led, HighEventHidesTheOthersUntilACycleEnds)
{
    led_default_blink(0);
    led_event_low("low", low_cond, 1);
    led_event_mid("mid", mid_cond, 0, 3);
    led_event_high("alarm", high_cond);  // 30 steps (1, 1, 1): one cycle is 60 ticks
    g_low_on = g_mid_on = g_high_on = true;

    std::vector<Blink> first = play(10);
    g_high_on = false;  // mid-cycle: the high event still finishes its cycle
    // 10 + 50 ticks complete the 60 of the high event, so its last dark tick is the last one here.
    std::vector<Blink> rest = play(50);
    for (const auto &r : first)
        EXPECT_EQ(r.led, 1);
    for (const auto &r : rest)
        EXPECT_EQ(r.led, 1);
    EXPECT_EQ(rest.back(), (Blink{1, false, 1}));

    // At the boundary the middle and then the low event come back.
    std::vector<Blink> after = play(30 + 31);
    EXPECT_EQ(after, (std::vector<Blink>{{3, true, 15},
                                       {3, false, 15},
                                       {2, true, 15},
                                       {2, false, 5},
                                       {2, true, 1},
                                       {2, false, 10}}));
}

TEST_F(Led, RegisteringAgainKeepsOneEventAndTakesTheNewCondition)
{
    // The second registration returns the same record and replaces its null condition.
    // LED_PRIO_COUNT lies one past the usable priorities, so it is refused and leaves no entry
    // behind.
    LedEvent *a = led_event_register("ev", nullptr, LED_PRIO_LOW);
    LedEvent *b = led_event_register("ev", low_cond, LED_PRIO_HIGH);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->cond, &low_cond);
    EXPECT_EQ(led_event_find("ev"), a);
    EXPECT_EQ(led_event_register("bad", nullptr, LED_PRIO_COUNT), nullptr);
    EXPECT_EQ(led_event_find("bad"), nullptr);
    EXPECT_NE(led_event_find(LED_DEFAULT_NAME), nullptr);

    testing::internal::CaptureStdout();
    led_event_add_style("nobody", 0, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error in led_event_add_style!\n");
}

} // namespace
