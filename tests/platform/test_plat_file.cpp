/*
 * Checks how plat_path_kind sorts paths. A temporary folder gets a file and two links, and a table
 * then pairs each path with the kind expected, so that a link counts as what it leads to.
 */
#include "platform/plat_file.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "test_util.h"

// What a rename over a name would replace.
TEST(PlatFile, PathKinds)
{
    test_util::TempDir dir("vexa_plat_file");
    const std::string file = dir.write("a", "x");
    const std::string link = dir.path("to_a");
    const std::string dev_link = dir.path("to_null");
    // Both links must exist before the table runs, or their rows would test a missing name.
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dev_link.c_str()), 0);
    const struct {
        std::string path;
        PlatPathKind kind;
    } rows[] = {
        {file, PLAT_PATH_REGULAR},
        {link, PLAT_PATH_REGULAR},
        {dir.path("none"), PLAT_PATH_NONE},
        {dir.dir(), PLAT_PATH_OTHER},
        {"/dev/null", PLAT_PATH_OTHER},
        {dev_link, PLAT_PATH_OTHER},
        {file + "/below", PLAT_PATH_OTHER},  // a file is no folder: nothing can be made there
    };
    for (const auto &row : rows)
        EXPECT_EQ(plat_path_kind(row.path.c_str()), row.kind) << row.path;
}
