#include "platform/plat_thread.h"

#include <gtest/gtest.h>

namespace {

uint16_t return_arg(void *arg)
{
    return uint16_t(reinterpret_cast<uintptr_t>(arg));
}

// The function's result ends the thread as its exit code; a join hands it back.
TEST(PlatThread, JoinGivesTheExitCode)
{
    for (uint16_t code : {uint16_t(0), uint16_t(5), uint16_t(1802), uint16_t(0xFFFF)}) {
        PlatThread *th = nullptr;
        ASSERT_EQ(plat_thread_create(&th, "exit code", return_arg, reinterpret_cast<void *>(uintptr_t(code))), 0);
        uint16_t got = 1234;
        EXPECT_EQ(plat_thread_join(th, &got), 0);
        EXPECT_EQ(got, code);
    }
    PlatThread *th = nullptr;
    ASSERT_EQ(plat_thread_create(&th, nullptr, return_arg, nullptr), 0);
    EXPECT_EQ(plat_thread_join(th), 0); // the code may be ignored
}

} // namespace
