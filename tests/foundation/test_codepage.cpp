#include "foundation/codepage.h"

#include <gtest/gtest.h>

namespace {

// The system code page is UTF-8: texts pass unchanged both ways, byte for byte.
TEST(CodePage, TextsPassUnchangedBothWays)
{
    const char *texts[] = {
        "",
        "data/run01.smt",
        "\xE9\x87\x87\xE9\x9B\x86\xE7\xAB\x99/\xE6\xB5\x8B\xE8\xAF\x95.dat", // 采集站/测试.dat
        "\xFF\xFE not UTF-8",
    };
    for (const char *t : texts) {
        EXPECT_EQ(utf8_to_ansi(t), t);
        EXPECT_EQ(ansi_to_utf8(t), t);
        EXPECT_EQ(ansi_to_utf8(utf8_to_ansi(t).c_str()), t);
    }
    EXPECT_EQ(utf8_to_ansi(nullptr), "");
    EXPECT_EQ(ansi_to_utf8(nullptr), "");
}

} // namespace
