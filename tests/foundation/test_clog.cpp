/*
 * Checks the logger from the print call to its results, which are read back from the day files,
 * the "log" console command, recording sinks or captured standard output. The fixture fixes the
 * time zone and swaps the wall clock for a value the tests set, so time stamps and file names can
 * be compared exactly. Logger settings outlive a single test, so setup chooses them anew and
 * teardown puts back the clock, hook, flags and folder.
 */
#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/cstring.h"
#include "platform/plat_clock.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Calendar times checked with `TZ=Asia/Shanghai date -d ... +%s`.
const int64_t k20240507_134509 = 1715060709;
const int64_t k20241231_235959 = 1735660799;

// Microseconds since the epoch. Atomic because the logger may read the clock from several threads.
std::atomic<int64_t> g_now_us{0};
int64_t test_clock()
{
    return g_now_us.load();
}

// Differs from the usual wall time of the tests, so the two stamps in one line cannot be confused.
time_t gps_clock()
{
    return static_cast<time_t>(k20241231_235959);
}

class Clog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The command table has to exist before the log command is added to it.
        cli_init();
        clog_cli_init();
    }
    static void TearDownTestSuite() { cli_deinit(); }

    void SetUp() override
    {
        setenv("TZ", "Asia/Shanghai", 1);
        // Makes the C library pick up the changed TZ; the local times in stamps and file names
        // depend on it.
        tzset();
        // Process id and test name keep parallel runs and separate tests out of each other's
        // files.
        dir_ = fs::temp_directory_path() /
               ("vexa_clog_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // With false there is no standard output sink, which the sink test relies on.
        clog_init(false);
        clog_set_dir(dir_.c_str());
        clog_set_level(CLOG_LV_DEBUG);
        // The application's decorations: source position and local time, no level tag.
        clog_set_flag(CLOG_FLAG_LEVEL, false);
        clog_set_flag(CLOG_FLAG_SOURCE, true);
        clog_set_flag(CLOG_FLAG_GPS, false);
        // Set before the clock is swapped in, so the logger cannot read a time of 0.
        set_now(k20240507_134509, 123);
        plat_set_wall_clock(test_clock);
    }
    void TearDown() override
    {
        plat_set_wall_clock(nullptr);
        clog_set_gps_time_hook(nullptr);
        clog_set_all_flags(false);
        clog_deinit();
        clog_set_dir(CLOG_DEFAULT_DIR);
        // Done after the logger is shut down and pointed elsewhere, so no log file in the folder
        // is still in use.
        fs::remove_all(dir_);
    }

    // For example, 123 ms adds 123000 microseconds. The 64-bit seconds keep the product from
    // overflowing.
    static void set_now(int64_t sec, int ms) { g_now_us = sec * 1000000 + ms * 1000; }

    // Binary mode keeps the "\r\n" line ends as written. A missing file gives an empty string, so
    // a comparison fails instead of the read.
    std::string read(const std::string &name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string console(const char *line) { return test_util::cli_output(line); }

    fs::path dir_;
};

TEST_F(Clog, DecoratedLineInTheDayFile)
{
    clog_print(true, "dev.cpp", 201, "Run", CLOG_LV_INFO, "station %s online: %d", "S01", 3);
    // The file name uses month and day without leading zeros, the stamp with them.
    EXPECT_EQ(read("2024-5-7.log"), "[dev.cpp:201][2024/05/07 13:45:09.123]station S01 online: 3\r\n");
}

TEST_F(Clog, DecorationOrderAndTexts)
{
    clog_set_all_flags(true);
    clog_set_gps_time_hook(gps_clock);
    const struct {
        // The tags are four characters wide, blanks for debug and info, so that messages line up.
        int level;
        const char *tag;
    } rows[] = {{CLOG_LV_DEBUG, "    "}, {CLOG_LV_INFO, "    "}, {CLOG_LV_WARN, "[W] "}, {CLOG_LV_ERR, "[E] "}};
    std::string expected;
    for (const auto &r : rows) {
        clog_print(true, "a.cpp", 7, "fn", r.level, "m");
        expected += std::string("[a.cpp:7][fn][2024/05/07 13:45:09.123][GPS:2024/12/31 23:59:59][-1]") + r.tag + "m\r\n";
    }
    // Without a hook the external clock is left out.
    clog_set_gps_time_hook(nullptr);
    clog_print(true, "a.cpp", 8, "fn", CLOG_LV_INFO, "n");
    expected += "[a.cpp:8][fn][2024/05/07 13:45:09.123][-1]    n\r\n";
    EXPECT_EQ(read("2024-5-7.log"), expected);
}

TEST_F(Clog, MacrosGiveTheCallersPosition)
{
    // Takes the line number of the statement right below, so nothing may be inserted between the
    // two.
    const int line = __LINE__ + 1;
    CLOG_WARN("low battery %d%%", 9);
    EXPECT_EQ(read("2024-5-7.log"),
              "[test_clog.cpp:" + std::to_string(line) + "][2024/05/07 13:45:09.123]low battery 9%\r\n");
}

// Tests both limits: a level of 4 is dropped whatever the threshold, and lower levels go once the
// threshold is raised to warning. In the file "raw " and "text" run together because undecorated
// lines get no line end, while the log command shows each entry on its own line.
TEST_F(Clog, LevelsAndUndecoratedLines)
{
    clog_print(true, "x.cpp", 1, "f", 4, "dropped: above the top level");
    clog_print(false, nullptr, 0, nullptr, CLOG_LV_INFO, "raw ");
    clog_print(false, nullptr, 0, nullptr, CLOG_LV_INFO, "text");
    clog_set_level(CLOG_LV_WARN);
    clog_print(true, "x.cpp", 2, "f", CLOG_LV_DEBUG, "dropped: below the threshold");
    clog_print(true, "x.cpp", 3, "f", CLOG_LV_INFO, "dropped: below the threshold");
    clog_print(true, "x.cpp", 4, "f", CLOG_LV_WARN, "kept");
    EXPECT_EQ(read("2024-5-7.log"), "raw text[x.cpp:4][2024/05/07 13:45:09.123]kept\r\n");
    // Undecorated lines enter the history too; dropped ones do not.
    EXPECT_EQ(console("log"), "raw \ntext\n[x.cpp:4][2024/05/07 13:45:09.123]kept\n");
}

TEST_F(Clog, DaySwitchAtMidnight)
{
    // One millisecond before midnight; the next time set is exactly 00:00:00 and must open a new
    // file for the new day and year.
    set_now(k20241231_235959, 999);
    clog_print(true, "t.cpp", 1, "f", CLOG_LV_INFO, "last of the year");
    set_now(k20241231_235959 + 1, 0);
    clog_print(true, "t.cpp", 2, "f", CLOG_LV_INFO, "first of the year");
    set_now(k20241231_235959 + 2, 500);
    clog_print(true, "t.cpp", 3, "f", CLOG_LV_INFO, "second line");
    EXPECT_EQ(read("2024-12-31.log"), "[t.cpp:1][2024/12/31 23:59:59.999]last of the year\r\n");
    EXPECT_EQ(read("2025-1-1.log"), "[t.cpp:2][2025/01/01 00:00:00.000]first of the year\r\n"
                                     "[t.cpp:3][2025/01/01 00:00:01.500]second line\r\n");
    EXPECT_NE(clog_file_get(), nullptr);
}

TEST_F(Clog, HistoryKeepsTheLast256Lines)
{
    // Of 300 lines the last 256 are kept, so the oldest one shown is number 300 - 256 = 44.
    for (int i = 0; i < 300; ++i)
        clog_print(false, nullptr, 0, nullptr, CLOG_LV_INFO, "line %d", i);
    std::istringstream shown(console("log 3\n")); // arguments are ignored
    std::vector<std::string> lines;
    for (std::string l; std::getline(shown, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines.front(), "line 44");
    EXPECT_EQ(lines.back(), "line 299");
    EXPECT_EQ(console("help log"),
              "Brief:\tShow log information.\nUsage:\tlog [level]<CR>\n\tlevel:0~4, debug is 0, fatal is 4.\n");
}

TEST_F(Clog, UnopenableFileIsToldOnceAndRetried)
{
    fs::create_directories(dir_);
    // A regular file in the middle of the path makes creating the folder fail whatever the user's
    // rights.
    std::ofstream(dir_ / "plain").put('x');
    const fs::path bad = dir_ / "plain" / "logs"; // under a plain file: nothing can be made
    clog_set_dir(bad.c_str());

    ::testing::internal::CaptureStdout();
    clog_print(true, "t.cpp", 1, "f", CLOG_LV_ERR, "lost 1");
    clog_print(true, "t.cpp", 2, "f", CLOG_LV_ERR, "lost 2");
    const std::string said = ::testing::internal::GetCapturedStdout();
    const std::string msg = "open log file failed:" + bad.string() + "/2024-5-7.log, reason:";
    ASSERT_EQ(said.find(msg), 0u) << said;
    // Searching from position 1 skips the match at the start, so any hit would be a second report.
    EXPECT_EQ(said.find(msg, 1), std::string::npos) << said; // once per streak
    EXPECT_EQ(clog_file_get(), nullptr);

    // The folder is usable again: the next line reaches the file, the history kept the lost ones.
    clog_set_dir(dir_.c_str());
    // This successful write ends the streak of failures, which is why the next failure below is
    // reported again.
    clog_print(true, "t.cpp", 3, "f", CLOG_LV_ERR, "back");
    EXPECT_EQ(read("2024-5-7.log"), "[t.cpp:3][2024/05/07 13:45:09.123]back\r\n");
    EXPECT_NE(console("log").find("lost 2\n"), std::string::npos);

    // A new streak is told again.
    clog_set_dir(bad.c_str());
    ::testing::internal::CaptureStdout();
    clog_print(true, "t.cpp", 4, "f", CLOG_LV_ERR, "lost 3");
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find(msg), 0u);
}

// Not locked, so a test that uses it must log from one thread.
std::vector<std::string> g_sink_calls;
void record_write(const char *text)
{
    g_sink_calls.push_back(std::string("w:") + text);
}
void record_flush()
{
    g_sink_calls.push_back("f");
}

TEST_F(Clog, SinksGetTextLineEndThenFlush)
{
    g_sink_calls.clear();
    ASSERT_EQ(clog_std_sink(), nullptr); // not asked for
    ASSERT_NE(clog_file_sink(), nullptr);
    EXPECT_STREQ(clog_file_sink()->name, "file");
    LogSink *mine = clog_add_sink("mine", record_write, record_flush);
    ASSERT_NE(mine, nullptr);
    clog_print(true, "s.cpp", 5, "f", CLOG_LV_INFO, "hi");
    clog_print(false, nullptr, 0, nullptr, CLOG_LV_INFO, "raw");
    // A decorated line arrives as two writes, text and line end, followed by one flush; an
    // undecorated one has no line-end write.
    const std::vector<std::string> expected = {"w:[s.cpp:5][2024/05/07 13:45:09.123]hi", "w:\r\n", "f", "w:raw", "f"};
    EXPECT_EQ(g_sink_calls, expected);

    // The table holds 8 sinks: "file", "mine" and 6 more.
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(clog_add_sink("more", record_write, nullptr), nullptr);
    // Six sinks without a flush function have filled the table, so the ninth is refused with null.
    EXPECT_EQ(clog_add_sink("one too many", record_write, nullptr), nullptr);
}

TEST_F(Clog, LinesFromManyThreadsNeverInterleave)
{
    const int kThreads = 4;
    const int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([t] {
            const std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                clog_print(true, "mt.cpp", t, "f", CLOG_LV_INFO, "%s", body.c_str());
        });
    }
    // Reading starts only after the threads are done, so the file holds their complete output.
    for (std::thread &th : threads)
        th.join();

    std::istringstream file(read("2024-5-7.log"));
    int count = 0;
    for (std::string l; std::getline(file, l); ++count) {
        // At least 300 letters and the '\r'; getline has already removed the '\n'.
        ASSERT_GE(l.size(), 301u);
        ASSERT_EQ(l.back(), '\r');
        // The prefix "[mt.cpp:" is 8 characters long, so index 8 is the thread number. This works
        // only while it has a single digit.
        const int t = l[8] - '0'; // "[mt.cpp:<t>]..."
        ASSERT_TRUE(t >= 0 && t < kThreads) << l;
        // Starts 301 from the end and takes 300, leaving out the '\r'. A foreign letter would mean
        // that two lines were mixed.
        EXPECT_EQ(l.substr(l.size() - 301, 300), std::string(300, static_cast<char>('a' + t)));
    }
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
