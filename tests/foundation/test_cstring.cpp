/*
 * Checks the growable string type and the plain C string helpers beside it. The CString tests
 * build strings through an owning wrapper, change them in place or derive new ones, then compare
 * the text and often the length and terminator invariant as well. The helper tests work on
 * caller-supplied buffers and check truncation, packing and null input. The default capacity and
 * the live count are shared by the whole process, so tests that touch them restore the setting or
 * compare against a starting value.
 */
#include "foundation/cstring.h"

#include "foundation/cobj.h"
#include "foundation/ex_mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns a CString for the length of a test.
struct Text {
    // A null text leaves p null, which lets the comparison table pass null strings. Going through
    // "%s" keeps any percent sign in the text literal.
    explicit Text(const char *s) : p(s ? cstring_new_printf("%s", s) : nullptr) {}
    // Takes ownership of a string that a library call has just returned, so the caller must not
    // free it.
    explicit Text(CString *s) : p(s) {}
    ~Text() { cstring_free(p); }
    // A copy would hold the same pointer, and both destructors would free it.
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    // Builds from pointer and length, so an embedded NUL does not cut the result. p must not be
    // null.
    std::string str() const { return std::string(cstring_data(p), cstring_len(p)); }
    CString *p;
};

// The length stays strictly below the capacity, which leaves room for the terminator. The first
// check is an ASSERT because data[len] may only be read once that holds. The strlen check limits
// this helper to texts without an embedded NUL.
void expect_invariant(const CString *s)
{
    ASSERT_LT(s->len, s->capacity);
    EXPECT_EQ(s->data[s->len], '\0');
    EXPECT_EQ(strlen(s->data), s->len);
}

}  // namespace

TEST(CString, FormattedAppendGrowsOnceByTheNeededLength)
{
    Text t(cstring_new());
    ASSERT_EQ(t.p->capacity, 128u);
    cstring_appendf(t.p, "%s", "head:");
    const std::string big(200, 'x');
    EXPECT_EQ(cstring_appendf(t.p, "%s", big.c_str()), 200);
    // The result needs 5 + 200 + 1 = 206 bytes, more than 128. Growth adds the new text and its
    // terminator, 201 bytes, to the old capacity, giving 329 in one step.
    EXPECT_EQ(t.p->capacity, 128u + 201u);
    EXPECT_EQ(t.str(), "head:" + big);
    expect_invariant(t.p);
}

TEST(CString, TenKilobyteFormattedTextIsKeptWhole)
{
    const std::string chunk(10 * 1024, 'q');
    Text t(cstring_new_printf("[%s|%d|%.3f]", chunk.c_str(), -17, 2.5));
    EXPECT_EQ(t.str(), "[" + chunk + "|-17|2.500]");
    expect_invariant(t.p);

    // Many small appends across several growths.
    Text u(cstring_new());
    std::string expected;
    // Adds up to 13890 characters: 10 numbers of one digit, 90 of two, 900 of three and 2000 of
    // four, each followed by a comma.
    for (int i = 0; i < 3000; ++i) {
        cstring_appendf(u.p, "%d,", i);
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(u.str(), expected);
    expect_invariant(u.p);
}

TEST(CString, EncodingErrorLeavesTextUnchangedAndReturns)
{
    // In the C locale a wide character outside ASCII cannot be converted: vsnprintf reports an
    // encoding error with -1, which must not be taken for "buffer too small".
    Text t("keep");
    const wchar_t bad[] = {0x4E2D, 0};
    // The plain "tail" may already have been written behind the old text when the conversion
    // fails, so the old length and terminator must still hold afterwards.
    EXPECT_EQ(cstring_appendf(t.p, "tail%ls", bad), -1);
    EXPECT_EQ(t.str(), "keep");
    EXPECT_EQ(cstring_printf(t.p, "%ls", bad), -1);
    EXPECT_EQ(t.str(), "keep");
    EXPECT_EQ(cstring_prependf(t.p, "%ls", bad), -1);
    EXPECT_EQ(t.str(), "keep");
    expect_invariant(t.p);
}

TEST(CString, ReplaceCopyAppendPrepend)
{
    Text t("middle");
    cstring_prependf(t.p, "%s-", "front");
    cstring_appendf(t.p, "-%d", 9);
    EXPECT_EQ(t.str(), "front-middle-9");
    // Source and destination are the same string, so the source length must be fixed before
    // writing: 14 characters become 28, and a copy that ran until the terminator would overwrite
    // the very one it is looking for.
    cstring_append(t.p, t.p);  // onto itself
    EXPECT_EQ(t.str(), "front-middle-9front-middle-9");

    Text other(cstring_new());
    cstring_copy(other.p, t.p);
    EXPECT_TRUE(cstring_equal(other.p, t.p));
    cstring_printf(t.p, "%05d", 42);
    EXPECT_EQ(t.str(), "00042");

    // Longer than the default capacity, to move through a growth in the prepend path.
    const std::string big(300, 'b');
    cstring_prependf(t.p, "%s", big.c_str());
    EXPECT_EQ(t.str(), big + "00042");
    expect_invariant(t.p);

    Text cat(cstring_concat_new(other.p, t.p));
    EXPECT_EQ(cat.str(), other.str() + t.str());
    CObj *item = cobj_int_new(-3);
    // The item is turned into text and stays owned by the caller, which frees it below. A null
    // item adds the marker <NULL> instead of being skipped.
    Text cc(cstring_concat_cobj_new(t.p, item));
    EXPECT_EQ(cc.str(), t.str() + "-3");
    cstring_append_cobj(cc.p, nullptr);
    EXPECT_EQ(cc.str(), t.str() + "-3<NULL>");
    cobj_free(item);

    cstring_clear(t.p);
    EXPECT_EQ(t.str(), "");
    expect_invariant(t.p);
}

TEST(CString, LiveCountFollowsNewAndFree)
{
    // Counts from a starting value because other strings may be alive in the process. The
    // duplicate and the reversed copy are separate strings, hence three more.
    const u32 before = cstring_count();
    CString *a = cstring_new();
    CString *b = cstring_dup(a);
    CString *c = cstring_reversed(b);
    EXPECT_EQ(cstring_count(), before + 3);
    cstring_free(a);
    cstring_free(b);
    cstring_free(c);
    cstring_free(nullptr);
    EXPECT_EQ(cstring_count(), before);
}

TEST(CString, DefaultCapacitySetting)
{
    cstring_set_default_capacity(16);
    Text t(cstring_new());
    // Restored straight after the construction, since other tests expect 128. The string already
    // made keeps its 16, so the 19 characters and terminator appended below force a growth.
    cstring_set_default_capacity(128);
    EXPECT_EQ(t.p->capacity, 16u);
    cstring_appendf(t.p, "%s", "0123456789abcdefXYZ");
    EXPECT_EQ(t.str(), "0123456789abcdefXYZ");
}

TEST(CString, Trim)
{
    // Lambdas without captures convert to the plain function pointer, which lets calls that need a
    // character set share the table. That argument is a set, not a prefix: "yx" strips the leading
    // "xy" of "xyaxy" in either order. An empty set removes nothing.
    struct Row {
        const char *in;
        void (*op)(CString *);
        const char *out;
    } rows[] = {
        {"  ab \n", cstring_trim_ws, "ab"},
        {"    ", cstring_trim_ws, ""},
        {"    ", cstring_trim_ws_right, ""},
        {" a", cstring_trim_ws_right, " a"},
        {"\t\v\f\r\n x \t", cstring_trim_ws_left, "x \t"},
        {"", cstring_trim_ws, ""},
        {"a b", cstring_trim_ws, "a b"},
        {"xxaxbxx", [](CString *s) { cstring_trim_both(s, "x"); }, "axb"},
        {"xyaxy", [](CString *s) { cstring_trim_left(s, "yx"); }, "axy"},
        {"xyaxy", [](CString *s) { cstring_trim_right(s, "yx"); }, "xya"},
        {"abc", [](CString *s) { cstring_trim_both(s, ""); }, "abc"},
    };
    for (const Row &r : rows) {
        Text t(r.in);
        r.op(t.p);
        EXPECT_EQ(t.str(), r.out) << '"' << r.in << '"';
        expect_invariant(t.p);
    }
}

TEST(CString, TrimmedCopiesLeaveTheSource)
{
    Text src(" -a- ");
    // Each operation takes a const source and returns a new string, which the Text in the loop
    // owns. The source is checked once at the end, after all six calls.
    struct Row {
        CString *(*op)(const CString *);
        const char *out;
    } rows[] = {
        {cstring_trimmed_ws, "-a-"},
        {cstring_trimmed_ws_left, "-a- "},
        {cstring_trimmed_ws_right, " -a-"},
        {[](const CString *s) { return cstring_trimmed(s, " -"); }, "a"},
        {[](const CString *s) { return cstring_trimmed_left(s, " -"); }, "a- "},
        {[](const CString *s) { return cstring_trimmed_right(s, " -"); }, " -a"},
    };
    for (const Row &r : rows) {
        Text t(r.op(src.p));
        EXPECT_EQ(t.str(), r.out);
    }
    EXPECT_EQ(src.str(), " -a- ");
}

TEST(CString, CaseAndReverse)
{
    Text t("Ab1-z");
    cstring_upper(t.p);
    EXPECT_EQ(t.str(), "AB1-Z");
    cstring_lower(t.p);
    EXPECT_EQ(t.str(), "ab1-z");
    // Returns a new string and leaves t as it was, unlike cstring_reverse below, which works in
    // place.
    Text r(cstring_reversed(t.p));
    EXPECT_EQ(r.str(), "z-1ba");
    EXPECT_EQ(t.str(), "ab1-z");
    cstring_reverse(t.p);
    EXPECT_EQ(t.str(), "z-1ba");
}

TEST(CString, Compare)
{
    // Bytes compare as unsigned: 0x80 is 128 and sorts after 'a' at 97, where a signed char would
    // make it -128. Content decides before length, so "b" follows "abc", and a null string sorts
    // before an empty one.
    struct Row {
        const char *a, *b;
        int sign;
    } rows[] = {
        {"ab", "abc", -1}, {"abc", "ab", 1}, {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1},
        {"", "", 0},       {"b", "abc", 1},  {"abc", "abc", 0},     {"\x80", "a", 1},
    };
    for (const Row &r : rows) {
        Text a(r.a), b(r.b);
        const int c = cstring_compare(a.p, b.p);
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << (r.a ? r.a : "(null)") << " vs " << (r.b ? r.b : "(null)");
        EXPECT_EQ(cstring_equal(a.p, b.p), r.sign == 0);
    }
}

TEST(CString, FindAndReverseFind)
{
    struct Row {
        const char *text;
        const char *pattern;
        int pos;
        int expected;
    };
    // A negative start counts from the end: -2 in "hello" is 5 - 2 = 3, where "lo" is found, while
    // -1 is 4 and leaves only "o". A start before the beginning becomes 0, and an empty pattern is
    // never found. The runs of 'a' catch a search that skips too far after a partial match: "aab"
    // in "aaab" is at 1.
    const Row finds[] = {
        {"hello", "lo", 0, 3},      {"hello", "lo", -2, 3},     {"hello", "lo", -1, -1},  {"hello", "lo", 4, -1},
        {"hello", "lo", 9, -1},     {"hello", "", 0, -1},       {"hello", "hello!", 0, -1}, {"hello", "l", 3, 3},
        {"aaab", "aab", 0, 1},      {"abacabab", "abab", 0, 4}, {"abcabc", "abc", 1, 3},  {"hello", "he", -99, 0},
        {"aabaabaaab", "aaab", 0, 6},
    };
    for (const Row &r : finds) {
        Text t(r.text);
        EXPECT_EQ(cstring_find(t.p, r.pos, r.pattern, strlen(r.pattern)), r.expected)
            << r.text << " / " << r.pattern << " from " << r.pos;
    }
    // Here the position is the last index a match may cover, not where it may start. In "abcabc",
    // 5 admits the match at 3 to 5, 4 only the one at 0 to 2, and 1 none. For "abacaba", -2 means
    // index 5, which excludes the match ending at 6 and leaves the one at 0.
    const Row rfinds[] = {
        {"abcabc", "abc", -1, 3}, {"abcabc", "abc", 5, 3}, {"abcabc", "abc", 4, 0}, {"abcabc", "abc", 1, -1},
        {"aaaa", "aa", -1, 2},    {"aaaa", "aa", 2, 1},    {"abcabc", "", -1, -1},  {"abc", "abcd", 99, -1},
        {"abcabc", "abc", 99, 3}, {"abacaba", "aba", -2, 0}, {"", "a", -1, -1},
    };
    for (const Row &r : rfinds) {
        Text t(r.text);
        EXPECT_EQ(cstring_rfind(t.p, r.pos, r.pattern, strlen(r.pattern)), r.expected)
            << r.text << " / " << r.pattern << " to " << r.pos;
    }
    // Byte patterns may hold a NUL.
    Text bin(cstring_new());
    // The format is %c followed by a literal d, so the argument 0 puts a NUL inside the text. The
    // length comes from the formatted count, not from strlen.
    cstring_appendf(bin.p, "ab%cd", 0);
    EXPECT_EQ(cstring_len(bin.p), 4u);  // "ab" NUL "d"
    EXPECT_EQ(cstring_find(bin.p, 0, "b\0d", 3), 1);
}

TEST(CString, ClassTests)
{
    // Each test asks whether all characters belong to the class, so the empty string passes them
    // all and one foreign character fails it: the digits in "12a" make it neither alphabetic nor
    // lower case.
    struct Row {
        const char *text;
        bool alnum, digit, alpha, xdigit, lower, upper;
    } rows[] = {
        {"", true, true, true, true, true, true},
        {"0129", true, true, false, true, false, false},
        {"12a", true, false, false, true, false, false},
        {"abcdef", true, false, true, true, true, false},
        {"ABCG", true, false, true, false, false, true},
        {"a b", false, false, false, false, false, false},
        {"\xb2", false, false, false, false, false, false},  // a high byte is no digit in the C locale
    };
    for (const Row &r : rows) {
        Text t(r.text);
        EXPECT_EQ(cstring_is_alnum(t.p), r.alnum) << r.text;
        EXPECT_EQ(cstring_is_digit(t.p), r.digit) << r.text;
        EXPECT_EQ(cstring_is_alpha(t.p), r.alpha) << r.text;
        EXPECT_EQ(cstring_is_xdigit(t.p), r.xdigit) << r.text;
        EXPECT_EQ(cstring_is_lower(t.p), r.lower) << r.text;
        EXPECT_EQ(cstring_is_upper(t.p), r.upper) << r.text;
    }
}

TEST(CString, PrintsToAStream)
{
    Text t("line");
    testing::internal::CaptureStdout();
    cstring_print(t.p);
    cstring_println(t.p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lineline\n");
}

TEST(StrUtil, SizeFormat)
{
    // Values below 1024 print as whole bytes, and larger ones with two decimals: 1536 / 1024 =
    // 1.50 KB. TB is the last unit, so 5000 TB is not scaled further.
    const double K = 1024.0;
    struct Row {
        double bytes;
        const char *text;
    } rows[] = {
        {0, "0 B"},          {512, "512 B"},           {1023, "1023 B"},         {1024, "1.00 KB"},
        {1536, "1.50 KB"},   {3 * K * K, "3.00 MB"},   {2.5 * K * K * K, "2.50 GB"}, {K * K * K * K, "1.00 TB"},
        {5000 * K * K * K * K, "5000.00 TB"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(ex_size_format(r.bytes), r.text);
}

TEST(StrUtil, SizeFormatBufferBelongsToTheThread)
{
    const char *mine = ex_size_format(512);
    std::thread([] {
        for (int i = 0; i < 100; ++i)
            EXPECT_STREQ(ex_size_format(1536), "1.50 KB");
    }).join();
    // Read after the other thread has finished: one buffer shared by all threads would now hold
    // "1.50 KB".
    EXPECT_STREQ(mine, "512 B");
}

TEST(StrUtil, Paths)
{
    // A separator is added only when the directory is not empty and does not already end in a
    // slash or backslash.
    struct Join {
        const char *dir, *name, *out;
    } joins[] = {
        {"dir\\", "f", "dir\\f"}, {"", "f", "f"}, {"dir", "f", "dir/f"}, {"dir/", "f", "dir/f"}, {"/", "f", "/f"},
    };
    char dst[64];
    for (const Join &j : joins)
        EXPECT_STREQ(ex_path_join(j.dir, j.name, dst, sizeof dst), j.out);

    // A path without a slash gives an empty name, not the whole path, so "file" and "dir/" have
    // the same result.
    struct Name {
        const char *path, *out;
    } names[] = {{"a/b/c.txt", "c.txt"}, {"file", ""}, {"dir/", ""}, {"/x", "x"}};
    for (const Name &n : names)
        EXPECT_STREQ(ex_path_file_name(dst, sizeof dst, n.path), n.out) << n.path;

    // A destination too small for the result is cut, terminated and never overrun.
    char small[8];
    memset(small, '#', sizeof small);
    char guard[4] = {'G', 'G', 'G', 'G'};
    // A size of 6 leaves five characters and the terminator. The marker at index 6 lies just past
    // the stated size, though still inside the array, and must survive.
    ex_path_join("a-long-directory", "name", small, 6);
    EXPECT_STREQ(small, "a-lon");
    EXPECT_EQ(small[6], '#');
    ex_path_file_name(small, 4, "dir/long-name");
    EXPECT_STREQ(small, "lon");
    EXPECT_EQ(memcmp(guard, "GGGG", 4), 0);
}

TEST(StrUtil, PackAndUnpack)
{
    const char *texts[] = {"COM3", "", "survey one"};
    const int need = ex_str_pack_len(texts, 3);
    // Each text takes its length plus a terminator: 4 + 1, 0 + 1 and 10 + 1, together 17. The
    // empty text still takes one byte, which keeps its place in the sequence.
    EXPECT_EQ(need, 5 + 1 + 11);
    std::vector<char> block(need);
    EXPECT_EQ(ex_str_pack(block.data(), need, texts, 3), need);
    // The length 17 is passed explicitly, as a string built from the literal alone would stop at
    // the first NUL.
    EXPECT_EQ(std::string(block.data(), need), std::string("COM3\0\0survey one\0", 17));

    char a[16], b[16], c[16];
    char *bufs[] = {a, b, c};
    const u32 sizes[] = {16, 16, 16};
    EXPECT_EQ(ex_str_unpack(block.data(), need, bufs, sizes, 3), 3);
    EXPECT_STREQ(a, "COM3");
    EXPECT_STREQ(b, "");
    EXPECT_STREQ(c, "survey one");
}

TEST(StrUtil, UnpackNeverWritesPastADestination)
{
    // Texts from an instrument may be longer than the field they land in.
    const char block[] = "abcdefghij\0xy\0tail-without-nul";
    const u32 block_len = sizeof block - 1;  // the last text ends at the block length, not at a NUL
    char area[3][8];
    memset(area, '#', sizeof area);
    char *bufs[] = {area[0], area[1], area[2]};
    // The stated sizes are smaller than the 8-byte rows, so a write past them hits a '#' marker.
    // Size 4 keeps "abc" and its terminator. After that cut, reading must go on behind the NUL of
    // the long text, or the second buffer would receive its remainder instead of "xy".
    const u32 sizes[] = {4, 4, 6};
    EXPECT_EQ(ex_str_unpack(block, block_len, bufs, sizes, 3), 3);
    EXPECT_STREQ(area[0], "abc");
    EXPECT_STREQ(area[1], "xy");
    EXPECT_STREQ(area[2], "tail-");
    EXPECT_EQ(area[0][4], '#');
    EXPECT_EQ(area[2][6], '#');

    // Fewer texts than buffers: the rest stay as they were.
    char x[8] = "old", y[8] = "old";
    char *two[] = {x, y};
    const u32 eight[] = {8, 8};
    EXPECT_EQ(ex_str_unpack("only", 4, two, eight, 2), 1);
    EXPECT_STREQ(x, "only");
    EXPECT_STREQ(y, "old");
    EXPECT_EQ(ex_str_unpack("a\0b", 3, two, eight, 0), 0);
}

TEST(StrUtilDeathTest, PackThatDoesNotFitStops)
{
    // Needs 4 + 3 = 7 bytes with terminators, one more than the buffer holds. The process must
    // stop with the failed condition in its output; the plus sign is escaped because the expected
    // text is a regular expression.
    const char *texts[] = {"abc", "de"};
    char buf[6];
    EXPECT_DEATH(ex_str_pack(buf, sizeof buf, texts, 2), "idx\\+len<=size");
}

TEST(StrUtil, SmallHelpers)
{
    // Only the beginning is compared, ignoring case, so "TrUeish" counts as true. Neither function
    // is the negation of the other: "tru", the empty text and null are neither true nor false.
    struct Truth {
        const char *text;
        bool is_true, is_false;
    } truths[] = {{"TRUE", true, false},  {"true", true, false},   {"TrUeish", true, false}, {"tru", false, false},
                  {"false", false, true}, {"FALSE!", false, true}, {"fals", false, false},   {"", false, false},
                  {nullptr, false, false}};
    for (const Truth &t : truths) {
        EXPECT_EQ(ex_str_is_true(t.text), t.is_true) << (t.text ? t.text : "(null)");
        EXPECT_EQ(ex_str_is_false(t.text), t.is_false) << (t.text ? t.text : "(null)");
    }
    EXPECT_STREQ(ex_bool_text(true), "TRUE");
    EXPECT_STREQ(ex_bool_text(false), "FALSE");
    EXPECT_STREQ(ex_on_off_text(true), "ON");
    EXPECT_STREQ(ex_on_off_text(false), "OFF");

    EXPECT_TRUE(ex_str_equal(nullptr, nullptr));
    EXPECT_FALSE(ex_str_equal(nullptr, ""));
    EXPECT_FALSE(ex_str_equal("a", "ab"));
    EXPECT_TRUE(ex_str_equal("ab", "ab"));

    // Writable arrays are needed because these helpers edit the text in place.
    char s1[] = " \t mid dle \n";
    EXPECT_STREQ(ex_str_trim(s1), "mid dle");
    char s2[] = "   ";
    EXPECT_STREQ(ex_str_trim(s2), "");
    // From here s1 itself is read, not the pointer returned by the trim, so the trimmed text must
    // have been moved to the start of the array.
    ex_str_upper(s1);
    EXPECT_STREQ(s1, "MID DLE");
    ex_str_lower(s1);
    EXPECT_STREQ(s1, "mid dle");
    ex_str_upper(nullptr);

    EXPECT_EQ(ex_strdup(nullptr), nullptr);
    char *d = ex_strdup("copy");
    EXPECT_STREQ(d, "copy");
    ex_free(d);
}
