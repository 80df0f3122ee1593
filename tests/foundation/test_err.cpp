/*
 * Checks the table that turns error codes into names, including what lookups return when a code
 * has no row or no table exists. The fixture builds the table before each test and releases it
 * afterwards, and a sink registered once for the suite captures log lines so that tests can count
 * the complaints. The last two tests run lookups on several threads, first for the per-thread
 * fallback text, then while the table is repeatedly released and rebuilt.
 */
#include "foundation/err.h"

#include "foundation/clog.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ErrTable : ::testing::Test {
    static void SetUpTestSuite()
    {
        clog_init(false);
        // The outcome is kept rather than checked here. Without a working sink, every test
        // expecting zero log lines would pass for nothing, so log_count reports the refusal.
        s_sink = clog_add_sink("test", &test_util::LogCapture::write, nullptr) != nullptr;
    }
    void SetUp() override
    {
        ex_err_init();
        // Cleared after the table is built, so counts cover only what the test itself causes.
        clear_log();
    }
    void TearDown() override { ex_err_deinit(); }

    static void clear_log() { test_util::LogCapture::get().clear(); }
    static inline bool s_sink = false;

    static int log_count(const char *needle)
    {
        if (!s_sink)
            ADD_FAILURE() << "the log refused the test's sink";
        return int(test_util::count_of(test_util::LogCapture::get().text(), needle));
    }
};

// The case matters: table names such as ERR_OK's "OK" or "ERR_SEM_UP_FAILED" do not match the
// lower-case prefix.
bool is_fallback(const char *name)
{
    return std::strncmp(name, "err=", 4) == 0;
}

int named_codes()
{
    int n = 0;
    // Counts by looking up 65536 codes, so a row outside 0 to 65535 would be missed and the
    // comparison with ERR_TABLE_ROWS would fail.
    for (int code = 0; code <= 0xFFFF; ++code)
        n += !is_fallback(err_find(code));
    return n;
}

TEST_F(ErrTable, SpotChecksAcrossEveryRange)
{
    struct Row {
        int code;
        const char *name;
    };
    // Codes without a row, such as 36 and 38 around the named 37, are listed as well, so a name
    // shifted by one would be noticed. Negative codes also get the fallback.
    const Row rows[] = {
        {ERR_OK, "OK"},
        {ERR_ERROR, "Error"},
        {ERR_FILE_GET_CONTENT_FAILE, "ERR_FILE_GET_CONTENT_FAILE"},
        {35, "ERR_CONFIG_DEV_FAILED"},
        {36, "err=36"},
        {37, "ERR_SOFT_NOT_COMPATIBLE"},
        {38, "err=38"},
        {1002, "ERR_SQL_DB_ALREADY_USED"},
        {1101, "ERR_SPI_READ_FAILED"},
        {1200, "ERR_ALARM_PERF_CHECK_POINT_NOT_EXIST"},
        {1302, "ERR_INI_CANNOT_FIND_EQUAL_CHAR"},
        {1402, "ERR_CLI_REMOTE_TIMEOUT"},
        {1500, "err=1500"},
        {1503, "ERR_SOCK_WSA_STARTUP_FAILED"},
        {1704, "ERR_SEM_UP_FAILED"},
        {1802, "ERR_TH_CREATE_FAILED"},
        {2014, "ERR_COMM_ZIG_IS_RESETING"},
        {2203, "ERR_TLV_TAG_ALREADY_EXIST"},
        {2315, "ERR_CMD_IS_NULL"},
        {2426, "err=2426"},
        {2431, "err=2431"},
        {2438, "ERR_ACQ_GPS_TIME_PASSED"},
        {2506, "err=2506"},
        {2508, "ERR_TASK_STOPED"},
        {2608, "ERR_GPS_NO_DATA"},
        {2708, "ERR_UPDATE_SOFT_IDX_ERR"},
        {2802, "ERR_TRANS_CMD_WRITE_CHECK"},
        {3002, "ERR_TEM_ACQ_BUF_READ_OVER_RANGE"},
        {4009, "ERR_BOARD_CPLD_WRONG_PARAM"},
        {20003, "ERR_PIP_PROC_DATA_POWER_IN_MN"},
        {21002, "err=21002"},
        {21004, "ERR_KEL_GAIN_AUTH_50HZ_DISTURB"},
        {65535, "err=65535"},
        {-900, "err=-900"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(r.name, err_find(r.code)) << r.code;
    // An unknown code is an ordinary result; only a lookup without a table writes this line.
    EXPECT_EQ(0, log_count("ex_errno is not inited!"));
}

TEST_F(ErrTable, HoldsExactlyTheRowsOnceAfterASecondInit)
{
    EXPECT_EQ(ERR_TABLE_ROWS, named_codes());
    // A second init with the table in place must neither add rows nor try to add the existing ones
    // again.
    ex_err_init();
    EXPECT_EQ(ERR_TABLE_ROWS, named_codes());
    EXPECT_EQ(0, log_count("Already exist error code:"));
}

TEST_F(ErrTable, AddKeepsExistingRowsAndNamesNewOnes)
{
    ex_err_add(0, "Replaced");
    EXPECT_EQ(1, log_count("Already exist error code:0"));
    EXPECT_STREQ("OK", err_find(0));

    ex_err_add(36, "ERR_LOCAL_ROW");
    EXPECT_STREQ("ERR_LOCAL_ROW", err_find(36));
    // Code 36 had no name before, so the count rises by exactly one; the refused replacement of
    // code 0 changed nothing.
    EXPECT_EQ(ERR_TABLE_ROWS + 1, named_codes());
    // A row without a name must not hand out null to callers that print it.
    ex_err_add(38, nullptr);
    EXPECT_STREQ("err=38", err_find(38));
}

TEST_F(ErrTable, WithoutATableLookupsFallBackAndAddsAreRefused)
{
    ex_err_deinit();
    // Even code 0, which normally reads "OK", falls back without a table. The lookup and the later
    // add each log one line, hence 1 and then 2.
    EXPECT_STREQ("err=0", err_find(0));
    EXPECT_EQ(1, log_count("ex_errno is not inited!"));
    ex_err_add(36, "ERR_LOST");
    EXPECT_EQ(2, log_count("ex_errno is not inited!"));
    ex_err_init();
    EXPECT_STREQ("err=36", err_find(36)) << "a row added without a table must not appear later";
}

TEST_F(ErrTable, FallbackTextIsPerThread)
{
    // Each thread keeps its own fallback text: one thread's lookup never rewrites another's.
    std::atomic<int> wrong{0};
    auto worker = [&wrong](int base) {
        char want[32];
        for (int i = 0; i < 2000; ++i) {
            // The code changes on each pass, 5000 to 5006 in one thread and 6000 to 6006 in the
            // other, so a shared buffer would soon hold a different text. These codes must have no
            // row.
            const int code = base + i % 7;
            std::snprintf(want, sizeof want, "err=%d", code);
            const char *got = err_find(code);
            // Yielding between lookup and comparison gives the other thread a chance to write its
            // own text.
            std::this_thread::yield();
            if (std::strcmp(want, got) != 0)
                wrong++;
        }
    };
    std::thread a(worker, 5000), b(worker, 6000);
    a.join();
    b.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(ErrTable, ReleasingWhileOtherThreadsLookUpIsSafe)
{
    // Readers meet the whole table or none while it is built and released under them; the sanitizer
    // builds turn any read of a freed table into a failure.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<long> lookups{0};
    auto reader = [&] {
        while (!done.load()) {
            // Compared at once: the next lookup may reuse the fallback buffer.
            const char *ok = err_find(ERR_OK);
            // Two answers are right: the name if the table was there, the fallback if it was not.
            // Anything else means a reader saw a half-built table.
            if (std::strcmp(ok, "OK") != 0 && std::strcmp(ok, "err=0") != 0)
                wrong++;
            const char *th = err_find(ERR_TH_CREATE_FAILED);
            if (std::strcmp(th, "ERR_TH_CREATE_FAILED") != 0 && std::strcmp(th, "err=1802") != 0)
                wrong++;
            lookups++;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back(reader);
    for (int round = 0; round < 200; ++round) {
        // SetUp has already built a table, so each round releases first and the last one leaves a
        // table for TearDown.
        ex_err_deinit();
        ex_err_init();
    }
    done = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(0, wrong.load());
    // Without a single completed pass, zero wrong answers would prove nothing.
    EXPECT_GT(lookups.load(), 0);
}

} // namespace
