#include "platform/plat_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "test_util.h"

// What a save that renames over a name would replace: a regular file (through a link to one) or
// nothing, never a folder or a device.
TEST(PlatFile, WriteTargets)
{
    test_util::TempDir dir("vexa_plat_file");
    const std::string file = dir.write("a", "x");
    const std::string link = dir.path("to_a");
    const std::string dev_link = dir.path("to_null");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dev_link.c_str()), 0);
    char *real = realpath(file.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string file_real = real;
    free(real);
    const struct {
        std::string path;
        int rc;
        std::string target;
    } rows[] = {
        {file, 0, file},
        {link, 0, file_real},
        {dir.path("none"), 0, dir.path("none")},
        {dir.dir(), PLAT_FILE_NOT_REGULAR, ""},
        {"/dev/null", PLAT_FILE_NOT_REGULAR, ""},
        {dev_link, PLAT_FILE_NOT_REGULAR, ""},
        {file + "/below", -1, ""},  // a file is no folder: nothing can be made there
    };
    for (const auto &row : rows) {
        std::string target;
        EXPECT_EQ(plat_file_write_target(row.path.c_str(), &target), row.rc) << row.path;
        if (row.rc == 0) {
            EXPECT_EQ(target, row.target) << row.path;
        }
    }
}
