/*
 * Drives the alarm agent with a made-up sensor and door and checks what it records. A test
 * registers a sampler or checker, sets the globals below, runs one pass with
 * alarm_agent_check_once and then reads the tables or the text of the perf and alarm commands. The
 * fixture initialises the agent before each test and stops it afterwards, so registrations are
 * made anew in each test. Direct access to a table goes between hash_lock and hash_unlock. Only
 * the last test lets the agent's own thread run the passes.
 */
#include "foundation/alarm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "foundation/chash.h"
#include "foundation/cli.h"
#include "foundation/cstring.h"
#include "foundation/thread.h"
#include "test_util.h"

namespace {

using test_util::cli_output;
using test_util::count_of;

// Flags and point number share one word, here 0xE0000007. The sampler, perf_set_high and the perf
// command see only the 7, while the alarm table is searched by the whole code.
const u32 kTempCode = ALARM_CODE_THRESHOLD | ALARM_CODE_TEST_HIGH | ALARM_CODE_TEST_LOW | 7;
const u32 kDoorCode = 42;

std::atomic<double> g_temp{5.0};
std::atomic<int> g_samples{0};
std::atomic<bool> g_door_open{false};

// min and max lie at uneven distances from val, so a mix-up of the three shows in the perf output:
// 5 gives 4.5 and 5.25.
void temp_sampler(int id, PerfSample *s)
{
    EXPECT_EQ(id, 7);
    s->val = g_temp;
    s->min = g_temp - 0.5;
    s->max = g_temp + 0.25;
    g_samples++;
}

bool door_checker(void *user)
{
    EXPECT_EQ(user, &g_door_open);
    return g_door_open;
}



// Starts no agent thread, so passes run only when a test asks for them. Stopping the agent takes
// the alarm table away, which is why each SetUp must initialise it again.
class AlarmTest : public testing::Test {
protected:
    static void SetUpTestSuite() { cli_init(); }
    void SetUp() override
    {
        g_temp = 5.0;
        g_door_open = false;
        alarm_agent_init();
    }
    void TearDown() override { alarm_agent_stop(); }
    // Reads the record under the table lock and returns a copy that can be examined after the
    // unlock. An unknown code marks the test as failed but does not end it.
    static Alarm copy(u32 code)
    {
        Alarm a{};
        hash_lock(alarm_table());
        EXPECT_TRUE(alarm_get_copy(alarm_table(), code, &a));
        hash_unlock(alarm_table());
        return a;
    }
};

// High alarm 10 / high normal 8, low alarm 2 / low normal 4, one pass per step.
TEST_F(AlarmTest, ThresholdHysteresisStepByStep)
{
    alarm_agent_add_perf_alarm(kTempCode, temp_sampler);
    perf_set_high(7, 10, 8);
    perf_set_low(7, 2, 4);

    struct Step {
        double value;
        bool active;
        bool high;
        int count;
    };
    // Each row depends on the state left by the one before, so the order matters: 9 is on after 10
    // but off after 7. count is the number of appearances so far, not of passes with the alarm on.
    const Step steps[] = {
        {5, false, false, 0},
        {10, true, true, 1}, // reaches the alarm threshold
        {9, true, true, 1},  // between the thresholds: stays on
        {8, true, true, 1},  // the normal threshold itself still holds it
        {7, false, false, 1},
        {9, false, false, 1}, // not on again below the alarm threshold
        {2, true, false, 2},
        {3, true, false, 2},
        {11, true, true, 3}, // side change counts as a new appearance
        {5, false, false, 3},
    };
    time_t last_appear = 0;
    for (const Step &s : steps) {
        g_temp = s.value;
        alarm_agent_check_once();
        const Alarm a = copy(kTempCode);
        EXPECT_EQ((a.flags & ALARM_FLAG_ACTIVE) != 0, s.active) << "value " << s.value;
        EXPECT_EQ((a.flags & ALARM_FLAG_HIGH) != 0, s.high) << "value " << s.value;
        EXPECT_EQ(a.count, s.count) << "value " << s.value;
        EXPECT_TRUE(a.flags & ALARM_FLAG_ENABLED);
        if (s.active)
            last_appear = a.appear;
    }
    const Alarm a = copy(kTempCode);
    EXPECT_NE(last_appear, 0);
    EXPECT_GE(a.disappear, a.appear);

    hash_lock(alarm_table());
    EXPECT_FALSE(alarm_is_active(alarm_table(), kTempCode));
    hash_unlock(alarm_table());
    // Smallest and largest value seen over the steps, and the last sample.
    EXPECT_EQ(cli_output("perf 7"),
              "ID      Val         ValMin      ValMax      Min         Max         HiAlarm     HiNormal    "
              "LoAlarm     LoNormal    \n"
              "7       5           2           11          4.5         5.25        10          8           "
              "2           4           \n");
}

TEST_F(AlarmTest, CheckerAlarmAppearsAndDisappears)
{
    alarm_agent_add_checker(kDoorCode, &g_door_open, door_checker);
    const bool pattern[] = {false, true, true, false, true};
    // The count rises only when the alarm goes from off to on: passes 1 and 4 raise it, pass 2
    // finds it on already.
    const int counts[] = {0, 1, 1, 1, 2};
    for (size_t i = 0; i < sizeof pattern; ++i) {
        g_door_open = pattern[i];
        alarm_agent_check_once();
        const Alarm a = copy(kDoorCode);
        EXPECT_EQ((a.flags & ALARM_FLAG_ACTIVE) != 0, pattern[i]) << "pass " << i;
        EXPECT_EQ(a.count, counts[i]) << "pass " << i;
    }

    CHash *t = alarm_table();
    hash_lock(t);
    // The loop leaves the alarm on with count 2. Clearing it makes the next alarm_set a new
    // appearance, hence the 3 below.
    alarm_clear(t, kDoorCode);
    EXPECT_FALSE(alarm_is_active(t, kDoorCode));
    alarm_set_enabled(t, kDoorCode, false);
    EXPECT_FALSE(alarm_is_enabled(t, kDoorCode));
    alarm_set_enabled(t, kDoorCode, true);
    EXPECT_TRUE(alarm_is_enabled(t, kDoorCode));

    // A plain alarm that is on stays unchanged when set on again, whatever the side.
    alarm_set(t, kDoorCode, true, false);
    alarm_set(t, kDoorCode, true, true);
    Alarm a{};
    // The lock is held here, so the record is copied directly and not through copy(), which takes
    // the lock itself.
    ASSERT_TRUE(alarm_get_copy(t, kDoorCode, &a));
    EXPECT_EQ(a.count, 3);
    EXPECT_FALSE(alarm_get_copy(t, 999, &a));
    alarm_set(t, 999, true, false); // unknown code: nothing
    hash_unlock(t);

    // An agent entry without checker never raises its alarm.
    alarm_agent_add_checker(43, nullptr, nullptr);
    alarm_agent_check_once();
    EXPECT_EQ(copy(43).count, 0);
}

TEST_F(AlarmTest, DuplicatesAndMissingRecordsAreLogged)
{
    // Before the log is started its lines go to standard output.
    testing::internal::CaptureStdout();
    CHash *t = alarm_table();
    hash_lock(t);
    alarm_add_checkpoint(t, 5);
    alarm_add_checkpoint(t, 5);
    hash_unlock(t);
    hash_lock(perf_table());
    perf_list_add(perf_table(), 3);
    perf_list_add(perf_table(), 3);
    const PerfSample s = {1, 1, 1};
    // No record 31 was added, so the sample is dropped and logged. The log gives the number in
    // hexadecimal, 31 as 1F.
    perf_set_val(perf_table(), 31, &s);
    hash_unlock(perf_table());

    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(log, "Add Alarm CheckPoint:5"), 1u);
    EXPECT_EQ(count_of(log, "alarm check point already exist, check point code:5"), 1u);
    EXPECT_EQ(count_of(log, "perf id already exist, id:3"), 1u);
    EXPECT_EQ(count_of(log, "perf is null, check_point:1F"), 1u);
}

TEST_F(AlarmTest, PerfCommand)
{
    // The record can be printed before any pass. ValMin starts at the top of the range and ValMax
    // at the bottom, so that the first sample replaces both.
    alarm_agent_add_perf(1, nullptr);
    EXPECT_EQ(cli_output("perf"),
              "ID      Val         ValMin      ValMax      Min         Max         HiAlarm     HiNormal    "
              "LoAlarm     LoNormal    \n"
              "1       0           MAX         MIN         0           0           MAX         MAX         "
              "MIN         MIN         \n");
    EXPECT_EQ(cli_output("perf 9"), "No such perf id(9) information!\n");

    // A sensor that reports garbage gives clamped, printable values.
    alarm_agent_add_perf(2, [](int, PerfSample *s) {
        // NaN is stored as 0, and ValMin and ValMax follow it to 0. The two values beyond the
        // range end up as MIN and MAX.
        s->val = NAN;
        s->min = -1e300;
        s->max = 1e300;
    });
    alarm_agent_check_once();
    // 117 skips the heading: 8 characters for the ID, nine columns of 12 and the line end.
    EXPECT_EQ(cli_output("perf 2").substr(117), "2       0           0           0           MIN         MAX         "
                                                "MAX         MAX         MIN         MIN         \n");
}

// Adds a file of point texts, written after the base class has set up the agent. Section names are
// point numbers; [x7] is none and is left out, so two points remain.
class AlarmFiles : public AlarmTest {
protected:
    void SetUp() override
    {
        AlarmTest::SetUp();
        m_ini = m_tmp.write("points.ini", "[42]\nname = Door open\nbrief = cabinet door\nunit = -\n"
                                          "[7]\nname = Temperature\nname_hi = Too hot\nname_lo = Too cold\n"
                                          "[x7]\nname = not a code\n");
    }
    test_util::TempDir m_tmp{"vexa_alarm"};
    std::string m_ini;
};

TEST_F(AlarmFiles, CheckPointTextsAndAlarmCommand)
{
    testing::internal::CaptureStdout();
    const int first = check_point_load_info(m_ini.c_str());
    // Loading the same file again is no error: points already there are logged and the result is
    // still 0.
    const int second = check_point_load_info(m_ini.c_str());
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 0);
    EXPECT_EQ(count_of(log, "check point(42) already exist!"), 1u);
    EXPECT_EQ(count_of(log, "check point(7) already exist!"), 1u);
    EXPECT_EQ(check_point_load_info(m_tmp.path("missing.ini").c_str()), -1);

    hash_lock(check_point_table());
    EXPECT_EQ(hash_count(check_point_table()), 2u);
    testing::internal::CaptureStdout();
    cobj_print(hash_get_int(check_point_table(), 42));
    const std::string printed = testing::internal::GetCapturedStdout();
    hash_unlock(check_point_table());
    EXPECT_EQ(printed, "{'name': 'Door open', 'desc':'(null)', 'brief': 'cabinet door', 'unit': '-', "
                       "'name_lo': '(null)', 'desc_lo':'(null)', 'brief_lo': '(null)', "
                       "'name_hi': '(null)', 'desc_hi':'(null)', 'brief_hi': '(null)', }");

    alarm_agent_add_checker(kDoorCode, &g_door_open, door_checker);
    alarm_agent_add_perf_alarm(kTempCode, temp_sampler);
    perf_set_thresholds(7, 10, 8, 2, 4);
    alarm_agent_add_checker(50, nullptr, nullptr); // no texts
    g_door_open = true;
    g_temp = 12;
    alarm_agent_check_once();

    const std::string header = "Point   Name                Appear  Count   Last Appear Time    Last Disappear Time \n";
    const std::string never = "1970/01/01 08:00:00 "; // TZ=Asia/Shanghai
    std::string door = cli_output("alarm 42");
    ASSERT_EQ(door.rfind(header, 0), 0u) << door;
    door = door.substr(header.size());
    // The first four columns take 8 + 20 + 8 + 8 = 44 characters. The appear time in the next 20
    // depends on when the test runs, so the comparison resumes at 64 with the disappear time,
    // which is still 0.
    EXPECT_EQ(door.substr(0, 44), "42      Door open           TRUE    1       ");
    EXPECT_EQ(door.substr(64), never + "\n");

    // An active threshold alarm shows the text of its side.
    const std::string hot = cli_output("alarm 7").substr(header.size());
    // The threshold bit makes the code a negative int, wider than its column.
    EXPECT_EQ(hot.substr(0, 46), "-536870905Too hot             TRUE    1       ");
    // Going from 12 straight to 0 passes the low threshold of 2, so the alarm changes side without
    // an off pass between, and its text follows.
    g_temp = 0;
    alarm_agent_check_once();
    EXPECT_NE(cli_output("alarm 7").find("Too cold"), std::string::npos);

    EXPECT_EQ(cli_output("alarm 50").substr(header.size(), 44), "50      Undefined           FALSE   0       ");
    EXPECT_EQ(cli_output("alarm 51"), "No such alarm id(51) information!\n");
    const std::string all = cli_output("alarm");
    EXPECT_EQ(count_of(all, "\n"), 4u);
    EXPECT_EQ(all.rfind(header, 0), 0u);
}

// The thread runs a pass at once and then every 5 s; stopping does not wait the period out.
TEST_F(AlarmTest, AgentThreadSamplesAndStops)
{
    thread_init();
    alarm_agent_add_perf(7, temp_sampler);
    g_samples = 0;
    alarm_agent_start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline turns an agent that never samples into a failed test instead of a hang.
    while (g_samples.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(g_samples.load(), 1);
    const auto before = std::chrono::steady_clock::now();
    alarm_agent_stop();
    // The first pass has only just run, so sitting out the period would take almost 5 s; a limit
    // of 4 s tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    EXPECT_EQ(alarm_table(), nullptr);
    alarm_agent_init(); // for TearDown
    thread_deinit();
}

} // namespace
