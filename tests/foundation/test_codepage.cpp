/*
 * Checks text conversion at two levels: the helpers between UTF-8 and the system page, and
 * code_page_convert between any two numbered pages. Conversion returns a string and reports its
 * status through an optional result pointer. Unconvertible characters are replaced and still count
 * as success, while an unknown page number yields an empty string and ERR_PARAM_ERROR.
 */
#include "foundation/codepage.h"
#include "foundation/err.h"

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
        // The malformed last text must come back unchanged too, so these helpers cannot run it
        // through a decoder: code_page_convert from UTF-8 to UTF-8 would turn its FF byte into EF
        // BF BD.
        EXPECT_EQ(utf8_to_ansi(t), t);
        EXPECT_EQ(ansi_to_utf8(t), t);
        EXPECT_EQ(ansi_to_utf8(utf8_to_ansi(t).c_str()), t);
    }
    EXPECT_EQ(utf8_to_ansi(nullptr), "");
    EXPECT_EQ(ansi_to_utf8(nullptr), "");
}

TEST(CodePage, ConvertsBetweenWindowsCodePages)
{
    struct Row {
        u32 from, to;
        const char *text;
        const char *expected;
    };
    // Replacement works per character, not per byte: the three bytes E9 87 87 become a single
    // question mark. Malformed FF FE gives two, as each byte is first read as its own U+FFFD,
    // which page 1252 cannot hold.
    const Row rows[] = {
        {CODE_PAGE_UTF8, CODE_PAGE_GBK, "data/run01.smt", "data/run01.smt"},
        {CODE_PAGE_GBK, CODE_PAGE_UTF8, "data/run01.smt", "data/run01.smt"},
        {CODE_PAGE_UTF8, CODE_PAGE_GBK, "", ""},
        // 采集站.dat
        {CODE_PAGE_UTF8, CODE_PAGE_GBK, "\xE9\x87\x87\xE9\x9B\x86\xE7\xAB\x99.dat", "\xB2\xC9\xBC\xAF\xD5\xBE.dat"},
        {CODE_PAGE_GBK, CODE_PAGE_UTF8, "\xB2\xC9\xBC\xAF\xD5\xBE.dat", "\xE9\x87\x87\xE9\x9B\x86\xE7\xAB\x99.dat"},
        {CODE_PAGE_UTF8, CODE_PAGE_BIG5, "\xE6\xB8\xAC\xE8\xA9\xA6", "\xB4\xFA\xB8\xD5"},             // 測試
        {CODE_PAGE_UTF8, CODE_PAGE_1252, "\xC3\xA9\xE2\x82\xAC", "\xE9\x80"},                      // é€
        {1251, CODE_PAGE_UTF8, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},                         // При
        {CODE_PAGE_ANSI, CODE_PAGE_GBK, "\xE9\x87\x87", "\xB2\xC9"},                                // the system page is UTF-8
        // What the target cannot hold is replaced, never an error.
        {CODE_PAGE_UTF8, CODE_PAGE_1252, "a\xE9\x87\x87z", "a?z"},
        {CODE_PAGE_UTF8, 20127, "\xC3\xA9t\xC3\xA9", "?t?"},
        // Bytes that are no character of the source read as U+FFFD, a cut character at the end too.
        {CODE_PAGE_UTF8, CODE_PAGE_UTF8, "a\xFFz", "a\xEF\xBF\xBDz"},
        {CODE_PAGE_GBK, CODE_PAGE_UTF8, "ab\xB2", "ab\xEF\xBF\xBD"},
        {CODE_PAGE_UTF8, CODE_PAGE_1252, "\xFF\xFE", "??"},
    };
    for (const Row &r : rows) {
        // Starts at a value that is not success, so the check for 0 proves that the call wrote it.
        int result = -1;
        EXPECT_EQ(code_page_convert(r.from, r.to, r.text, &result), r.expected) << r.from << " -> " << r.to;
        EXPECT_EQ(result, 0);
    }
}

TEST(CodePage, EveryKnownCodePageConvertsAndAnUnknownOneFails)
{
    // The probe text is plain ASCII letters and digits, which have the same bytes in each of these
    // pages, so one expected value serves both directions.
    const u32 known[] = {0,    437,  850,  866,  874,   932,   936,   949,   950,   1250,  1251,
                         1252, 1253, 1254, 1255, 1256,  1257,  1258,  20127, 20866, 21866, 28591,
                         28592, 28595, 28605, 51932, 51949, 54936, 65001};
    for (u32 cp : known) {
        int result = -1;
        EXPECT_NE(code_page_name(cp), nullptr) << cp;
        EXPECT_EQ(code_page_convert(cp, CODE_PAGE_UTF8, "Az09", &result), "Az09") << cp;
        EXPECT_EQ(code_page_convert(CODE_PAGE_UTF8, cp, "Az09", &result), "Az09") << cp;
        EXPECT_EQ(result, 0) << cp;
    }
    // The unknown number is tried once as source and once as target. Here result starts at 0, so
    // the error code must really be written.
    const u32 unknown[][2] = {{12345, CODE_PAGE_UTF8}, {CODE_PAGE_UTF8, 1200}};
    for (const auto &pair : unknown) {
        int result = 0;
        EXPECT_EQ(code_page_convert(pair[0], pair[1], "abc", &result), "");
        EXPECT_EQ(result, ERR_PARAM_ERROR);
    }
    EXPECT_EQ(code_page_name(12345), nullptr);
    EXPECT_EQ(code_page_convert(CODE_PAGE_UTF8, CODE_PAGE_GBK, nullptr), "");
}

} // namespace
