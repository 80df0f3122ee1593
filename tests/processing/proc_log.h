// The log of a processing test program: the day files go to a temporary folder, every line to the
// shared capture. Call proc_test::start_log() before the first line a test looks for.
#pragma once

#include <string>

#include "foundation/clog.h"
#include "test_util.h"

namespace proc_test {

inline void start_log()
{
    static bool started = [] {
        static test_util::TempDir dir("vexa_proc_log");
        clog_set_dir((dir.dir() + "/").c_str());
        clog_init(false);
        return clog_add_sink("capture", &test_util::LogCapture::write, nullptr) != nullptr;
    }();
    ASSERT_TRUE(started) << "the log refused the capture sink";
    test_util::LogCapture::get().clear();
}

inline size_t logged(const std::string &needle)
{
    return test_util::LogCapture::get().count(needle);
}

}  // namespace proc_test
