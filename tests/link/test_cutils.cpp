// The library start: every module ready after one call, in the order the console shows.
#include "link/cutils.h"

#include "foundation/cli.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/led.h"
#include "link/dev_addr.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_util::cli_output;

class Cutils : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cutils_init(0); }
    // Stops the command threads and "Sock Recv": a hang here fails the run by its time limit.
    static void TearDownTestSuite() { cutils_deinit(); }
};

TEST_F(Cutils, EveryModuleIsReady)
{
    EXPECT_STREQ(cutils_version(), "2.0.1");
    EXPECT_STREQ(err_find(0), "OK");
    EXPECT_STREQ(err_find(ERR_CMD_SEND_FAILED), "ERR_CMD_SEND_FAILED");

    // The console lists the modules' commands in the order the modules start; "help" and "?" are
    // hidden. Each line after the heading and its rule starts with a command name.
    std::istringstream help(cli_output("help"));
    std::vector<std::string> names;
    std::string line;
    for (int n = 0; std::getline(help, line); ++n) {
        if (n >= 2 && !line.empty())
            names.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"thread", "sh", "log"}));

    std::string threads = cli_output("thread");
    for (const char *name : {"Cmd_Recv", "Cmd_OT_Check", "Cmd_OT_Proc", "Sock Recv"})
        EXPECT_NE(threads.find(name), std::string::npos) << name << " in\n" << threads;
    EXPECT_EQ(threads.find("led"), std::string::npos);  // tables only, no player

    dev_addr_type *eth = dev_addr_type_get(DEV_ADDR_TYPE_ETHERNET);
    ASSERT_NE(eth, nullptr);
    ASSERT_NE(eth->name, nullptr);
    EXPECT_STREQ(eth->name, "ETHERNET");
    EXPECT_EQ(eth->priority, DEV_ADDR_PRIO_ETHERNET);
    EXPECT_NE(led_event_find(LED_DEFAULT_NAME), nullptr);
}

TEST_F(Cutils, ConstantTextsAndTheOwnersBuffers)
{
    EXPECT_STREQ(cutils_kind(), "Kernel");
    EXPECT_STREQ(cutils_name(), "cutils");
    EXPECT_STREQ(cutils_tag(), "CUT");
    // Two distinct buffers of 64 bytes, empty until the owner fills them.
    char *a = cutils_owner_text1();
    char *b = cutils_owner_text2();
    ASSERT_NE(a, b);
    EXPECT_STREQ(a, "");
    EXPECT_STREQ(b, "");
    std::snprintf(a, CUTILS_OWNER_TEXT_SIZE, "%063d", 7);
    EXPECT_EQ(std::strlen(cutils_owner_text1()), size_t(CUTILS_OWNER_TEXT_SIZE - 1));
    EXPECT_STREQ(cutils_owner_text2(), "");
    a[0] = '\0';
}

TEST_F(Cutils, BuildTimeIsThisBuild)
{
    time_t built = cutils_build_time();
    ASSERT_NE(built, time_t(-1));
    EXPECT_LE(built, time(nullptr) + 60);
    EXPECT_GT(built, time(nullptr) - 365L * 24 * 3600);  // a build of this year
}

} // namespace
