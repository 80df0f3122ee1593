/*
 * Checks the ini module through real files: each test writes text into its own temporary
 * directory, loads it, and compares what the getters, iterators or a saved copy give back.
 * Expected diagnostics are matched word for word, so stderr is captured around the load that
 * should complain. keys_of and sections_of drain the iterators into standard containers, which
 * lets a whole section be compared in one expectation. Each loaded document is released with
 * ini_free after its last lookup.
 */
#include "foundation/ini.h"

#include <gtest/gtest.h>

#include "test_util.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class IniTest : public testing::Test {
protected:
    // Walks one section to its end and copies each pair, so the result outlives both the iterator
    // and the document. The empty string as section selects the keys that stand before the first
    // header.
    static std::map<std::string, std::string> keys_of(IniDoc *doc, const char *section)
    {
        std::map<std::string, std::string> out;
        IniKeyIter *it = ini_key_iter_new(doc, section);
        // A key without a value is recorded as "<null>", because a std::string must not be built
        // from a null pointer; this also keeps it distinct from an empty value.
        for (; !ini_key_iter_end(it); ini_key_iter_next(it))
            out[ini_key_iter_key(it)] = ini_key_iter_value(it) ? ini_key_iter_value(it) : "<null>";
        ini_key_iter_free(it);
        return out;
    }
    // The set drops order and would hide a name reported twice, so LineGrammar checks
    // ini_section_count as well.
    static std::set<std::string> sections_of(IniDoc *doc)
    {
        std::set<std::string> out;
        IniSectionIter *it = ini_section_iter_new(doc);
        for (; !ini_section_iter_end(it); ini_section_iter_next(it))
            out.insert(ini_section_iter_name(it));
        ini_section_iter_free(it);
        return out;
    }
    // gtest builds a new fixture object for each test, so files of one test are not seen by
    // another.
    test_util::TempDir m_tmp{"vexa_ini"};
};

TEST_F(IniTest, LineGrammar)
{
    const std::string p = m_tmp.write("grammar.ini",
                                      "top = before any section\n"
                                      "[a]\n"
                                      "x = 1 ;trailing comment\n"
                                      "\n"
                                      "; a comment line\n"
                                      "# another\n"
                                      "y = \"2;3\"\n"
                                      "q = 'single; quoted'\n"
                                      "empty = \"\"\n"
                                      "bare =\n"
                                      "semi = ;only a comment\n"
                                      "  Spaced Key   =   padded value   \n"
                                      "joined = abc\\\n"
                                      "   def\n"
                                      "z\n"
                                      "not a key line\n"
                                      "[ B ]\n"
                                      "x = other\n");
    testing::internal::CaptureStderr();
    IniDoc *doc = ini_load(p.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(doc, nullptr);
    // Skipped lines do not end the load: the reader still has to reach the end of the file.
    EXPECT_TRUE(doc->eof);
    EXPECT_EQ(err, "iniparser: syntax error in " + p + " (15):\n-> z\n"
                   "iniparser: syntax error in " + p + " (16):\n-> not a key line\n")
        << "bad lines are told with their numbers (continued lines count) and skipped";

    struct Row {
        const char *section, *key, *value;
    };
    // Quotes protect a semicolon, so "2;3" stays whole while "1 ;trailing comment" is cut to "1".
    // A continued line is joined without trimming its indent, hence the three blanks in "abc
    // def". Blanks inside a header are dropped, so "[ B ]" is found as "B".
    const Row rows[] = {
        {"", "top", "before any section"},
        {"a", "x", "1"},
        {"a", "y", "2;3"},
        {"a", "q", "single; quoted"},
        {"a", "empty", ""},
        {"a", "bare", ""},
        {"a", "semi", ""},
        {"a", "Spaced Key", "padded value"},
        {"a", "joined", "abc   def"},
        {"B", "x", "other"},
    };
    for (const Row &r : rows) {
        const char *v = ini_get(doc, r.section, r.key);
        ASSERT_NE(v, nullptr) << r.section << ":" << r.key;
        EXPECT_STREQ(v, r.value) << r.section << ":" << r.key;
    }
    EXPECT_EQ(ini_get(doc, "a", "z"), nullptr);
    EXPECT_EQ(ini_get(doc, "b", "x"), nullptr) << "names keep their case";
    EXPECT_EQ(ini_get(doc, "A", "x"), nullptr);
    // The keys before the first header do not count as a section: only a and B do.
    EXPECT_EQ(ini_section_count(doc), 2);
    EXPECT_EQ(sections_of(doc), (std::set<std::string>{"a", "B"}));
    EXPECT_EQ(keys_of(doc, "B"), (std::map<std::string, std::string>{{"x", "other"}}));
    EXPECT_EQ(keys_of(doc, "a").size(), 8u);
    ini_free(doc);
}

// An overlong line fails the whole load and gives a null document, unlike a syntax error, which
// costs just that line.
TEST_F(IniTest, LoadFailures)
{
    // 1100 characters do not fit the 1024-byte line buffer.
    const std::string long_path = m_tmp.write("long.ini", "[s]\nk = " + std::string(1094, 'v') + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini_load(long_path.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "iniparser: input line too long in " + long_path + " (2)\n");

    // A line that fits loads whole.
    const std::string value(1000, 'w');
    // The line is 4 + 1000 characters plus the newline, 1005 in all, which is below the 1024 of
    // the buffer.
    const std::string fits = m_tmp.write("fits.ini", "[s]\nk = " + value + "\n");
    IniDoc *doc = ini_load(fits.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(std::string(ini_get(doc, "s", "k")), value);
    ini_free(doc);

    // A NUL byte at the start of a line: that line is dropped, the rest loads.
    const std::string nul = m_tmp.write("nul.ini", "");
    FILE *f = std::fopen(nul.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const char bytes[] = "[s]\n\0junk\nk = v\n";
    // The explicit size carries the NUL in the middle of the text into the file; the -1 leaves out
    // the literal's own terminator.
    std::fwrite(bytes, 1, sizeof bytes - 1, f);
    std::fclose(f);
    doc = ini_load(nul.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(ini_get(doc, "s", "k"), "v");
    ini_free(doc);

    const std::string missing = m_tmp.dir() + "/missing.ini";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini_load(missing.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iniparser: cannot open " + missing + "\n");
}

// Saving to the path the document came from adds one blank line after the section, so the file is
// not byte-identical to its source. Setting an existing key replaces its value, while setting a
// key in an unknown section creates that section and raises the count from 1 to 2.
TEST_F(IniTest, SetAndDumpFormat)
{
    const std::string p = m_tmp.write("one.ini", "[a]\nx = 1\n");
    IniDoc *doc = ini_load(p.c_str());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(ini_save_self(doc), 0);
    EXPECT_EQ(test_util::TempDir::read(p), "[a]\nx = 1\n\n");

    ini_set(doc, "a", "x", "2");
    EXPECT_EQ(ini_section_count(doc), 1);
    ini_set(doc, "new", "k", "v");
    EXPECT_EQ(ini_section_count(doc), 2);
    EXPECT_STREQ(ini_get(doc, "a", "x"), "2");
    EXPECT_STREQ(ini_get(doc, "new", "k"), "v");

    // A composed key beyond 511 characters is never found.
    EXPECT_EQ(ini_get(doc, std::string(600, 's').c_str(), "k"), nullptr);
    ini_free(doc);
}

// Saving and loading again gives back every value, also those before the first section and those
// the plain "key = value" form would cut or strip.
TEST_F(IniTest, SaveRoundTripKeepsValues)
{
    const std::string src = m_tmp.write("src.ini",
                                        "top = 7\n"
                                        "[a]\n"
                                        "x = 1\n"
                                        "y = \"2;3\"\n"
                                        "h = 'say \"#1\"'\n"
                                        "pad = \"  inner  \"\n"
                                        "empty =\n"
                                        "[b]\n"
                                        "x = two words\n");
    IniDoc *doc = ini_load(src.c_str());
    ASSERT_NE(doc, nullptr);
    // A null value cannot be told from an empty one in the file: it is read back as "". Section c
    // is therefore checked by itself below and left out of the keys_of comparison, where "<null>"
    // would not equal "".
    ini_set(doc, "c", "nullvalue", nullptr);
    testing::internal::CaptureStdout();
    // The directory does not exist, so the save has to report -1; what it prints is captured and
    // dropped.
    EXPECT_EQ(ini_save(doc, (m_tmp.dir() + "/no/such/dir.ini").c_str()), -1);
    testing::internal::GetCapturedStdout();
    const std::string dst = m_tmp.path("dst.ini");
    ASSERT_EQ(ini_save(doc, dst.c_str()), 0);
    const std::string text = test_util::TempDir::read(dst);
    EXPECT_NE(text.find("[a]\n"), std::string::npos);
    EXPECT_NE(text.find("x = two words\n"), std::string::npos);
    // rfind with position 0 is a prefix test. A key without a section must be written before the
    // first header, or the next load would put it into that section.
    EXPECT_EQ(text.rfind("top = 7\n", 0), 0u) << text;

    IniDoc *back = ini_load(dst.c_str());
    ASSERT_NE(back, nullptr);
    for (const char *section : {"", "a", "b"})
        EXPECT_EQ(keys_of(back, section), keys_of(doc, section)) << "[" << section << "]";
    EXPECT_STREQ(ini_get(back, "c", "nullvalue"), "");
    EXPECT_EQ(sections_of(back), (std::set<std::string>{"a", "b", "c"}));
    ini_free(back);
    ini_free(doc);
    ini_free(nullptr);
}

TEST(IniStrip, Table)
{
    struct Row {
        const char *in, *out;
    };
    const Row rows[] = {{"  a b  ", "a b"}, {"\t\r\nx\n", "x"}, {"   ", ""}, {"", ""}, {"ab", "ab"}};
    for (const Row &r : rows) {
        std::string buf = r.in;
        // Strips in place. The std::string keeps its old size, so the result is read through
        // c_str() up to the new terminator. For the empty input &buf[0] points at the terminator,
        // which is valid.
        ini_str_strip(&buf[0]);
        EXPECT_STREQ(buf.c_str(), r.out) << '"' << r.in << '"';
    }
}

} // namespace
