/*
 * Checks items that pair a payload with a type record whose operations may be null. Built-in
 * integer and string kinds cover the normal paths, while two local kinds cover payload ownership
 * and the fallbacks used when an operation is absent. Items come in two forms: stack records set
 * up by an init call, and heap records made by a new or dup call, which cobj_free must release.
 * The helpers turn printed or converted output into std::string so that it can be compared by
 * value.
 */
#include "foundation/cobj.h"
#include "foundation/cstring.h"
#include "foundation/ex_mem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// A plain record kind whose free counts, to prove who releases a payload.
int g_frees = 0;
void counting_free(void *payload)
{
    ++g_frees;
    ex_free(payload);
}
const CObjType kCounted = {"Counted", sizeof(int), 0, nullptr, cobj_dup_bytes, counting_free, nullptr, nullptr, nullptr};
// A kind with no operations at all.
const CObjType kBare = {"Bare", 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::string fprint_text(const CObj *obj)
{
    // The stream updates buf and len only on a flush or close, so fclose must come before they are
    // read. The buffer comes from the C allocator and is released with free, not ex_free.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    cobj_fprint(obj, f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

std::string text_of(const CObj *obj)
{
    CString *s = cobj_to_cstring(obj);
    std::string out(cstring_data(s), cstring_len(s));
    cstring_free(s);
    return out;
}

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not its size: 7
// gives 1 - 0 = 1, and -7 gives 0 - 1 = -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

}  // namespace

TEST(CObj, CompareIsThreeWayAndNeverOverflows)
{
    // The extreme pairs rule out comparing by subtraction: INT_MIN - 1 does not fit in 32 bits and
    // would typically wrap to a positive number, reversing the expected -1.
    struct Row {
        s32 a, b;
        int expected;
    } rows[] = {
        {5, 7, -1}, {7, 5, 1}, {3, 3, 0}, {INT_MIN, INT_MAX, -1}, {INT_MAX, INT_MIN, 1}, {INT_MIN, 1, -1}, {-1, INT_MAX, -1},
    };
    for (const Row &r : rows) {
        CObj a, b;
        cobj_int_init(&a, r.a);
        cobj_int_init(&b, r.b);
        EXPECT_EQ(sign(cobj_compare(&a, &b)), r.expected) << r.a << " vs " << r.b;
        EXPECT_EQ(cobj_equal(&a, &b), r.expected == 0);
    }
}

TEST(CObj, StrOrderPutsNullFirst)
{
    struct Row {
        const char *a, *b;
        int expected;
    } rows[] = {
        {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1}, {"abc", "abd", -1}, {"b", "a", 1}, {"ab", "ab", 0}, {"ab", "abc", -1},
    };
    for (const Row &r : rows) {
        CObj a, b;
        cobj_str_init(&a, r.a);
        cobj_str_init(&b, r.b);
        EXPECT_EQ(sign(cobj_compare(&a, &b)), r.expected)
            << (r.a ? r.a : "(null)") << " vs " << (r.b ? r.b : "(null)");
    }
}

TEST(CObj, DifferentKindsOrByAddressAreNeverEqual)
{
    // The integer 0 and the null string differ in kind, so they must not compare equal. x and y
    // share both kind and payload, but kBare has no compare operation, so only their addresses
    // tell them apart.
    CObj i, s, x, y;
    cobj_int_init(&i, 0);
    cobj_str_init(&s, nullptr);
    cobj_init(&x, nullptr, &kBare);
    cobj_init(&y, nullptr, &kBare);
    const CObj *pairs[][2] = {{&i, &s}, {&x, &y}, {&i, &x}};
    for (auto &p : pairs) {
        const int ab = cobj_compare(p[0], p[1]);
        EXPECT_NE(ab, 0);
        // Swapping the operands must reverse the sign, otherwise the order would be inconsistent
        // for sorting.
        EXPECT_EQ(sign(ab), -sign(cobj_compare(p[1], p[0])));
        EXPECT_FALSE(cobj_equal(p[0], p[1]));
    }
    EXPECT_TRUE(cobj_equal(&x, &x));
}

TEST(CObj, PrintAndText)
{
    CObj i, s, n, bare;
    cobj_int_init(&i, -42);
    cobj_str_init(&s, "hello");
    cobj_str_init(&n, nullptr);
    cobj_init(&bare, nullptr, &kBare);

    EXPECT_EQ(fprint_text(nullptr), "<NULL>");
    EXPECT_EQ(fprint_text(&i), "-42");
    EXPECT_EQ(fprint_text(&s), "hello");
    EXPECT_EQ(fprint_text(&n), "<null>");
    char expected[128];
    // The fallback text carries the address of the item itself, not of its payload, which is null
    // here.
    snprintf(expected, sizeof expected, "< CObj at 0x%lX, Type \"Bare\" >", (unsigned long)(uintptr_t)&bare);
    EXPECT_EQ(fprint_text(&bare), expected);

    // Without a to_string the text is what printing writes.
    EXPECT_EQ(text_of(&i), "-42");
    EXPECT_EQ(text_of(&s), "hello");
    EXPECT_EQ(text_of(&bare), expected);
}

TEST(CObj, TypeToStringWinsOverPrint)
{
    // Items of this kind hold the number in the payload pointer itself, so the 9 cast below is
    // read back by cobj_int_get and never dereferenced.
    static const CObjType kNamed = {
        "Named", 4, 1, nullptr, nullptr, nullptr, nullptr,
        [](const CObj *o) { return cstring_new_printf("named:%d", cobj_int_get(o)); }, nullptr};
    CObj o;
    cobj_init(&o, reinterpret_cast<void *>(intptr_t{9}), &kNamed);
    EXPECT_EQ(text_of(&o), "named:9");
}

TEST(CObj, Length)
{
    CObj i, s, n, bare;
    cobj_int_init(&i, 123456);
    cobj_str_init(&s, "abc");
    cobj_str_init(&n, nullptr);
    cobj_init(&bare, nullptr, &kBare);
    // An integer reports the size of its value, not its six digits. A string counts characters
    // without the terminator, and the bare kind reports the size from its type record even though
    // its payload is null.
    EXPECT_EQ(cobj_len(&i), 4u);
    EXPECT_EQ(cobj_len(&s), 3u);
    EXPECT_EQ(cobj_len(&n), 0u);
    EXPECT_EQ(cobj_len(&bare), 8u);
    EXPECT_EQ(cobj_len(nullptr), 0u);
}

TEST(CObj, DupGivesIndependentItems)
{
    CObj *s = cobj_str_new("field");
    CObj *d = cobj_dup(s);
    ASSERT_NE(d, nullptr);
    // Compares pointers, not text: a shared buffer would be left dangling once the original is
    // freed.
    EXPECT_NE(cobj_str_get(d), cobj_str_get(s));
    EXPECT_STREQ(cobj_str_get(d), "field");
    cobj_free(s);
    EXPECT_STREQ(cobj_str_get(d), "field");  // survives the original
    cobj_free(d);

    CObj *i = cobj_int_new(-7);
    CObj *j = cobj_dup(i);
    EXPECT_EQ(cobj_int_get(j), -7);
    EXPECT_TRUE(cobj_equal(i, j));
    cobj_free(i);
    cobj_free(j);

    CObj *nul = cobj_str_new(nullptr);
    CObj *nd = cobj_dup(nul);
    EXPECT_EQ(cobj_str_get(nd), nullptr);
    cobj_free(nul);
    cobj_free(nd);
}

TEST(CObj, DupWithoutOperationSaysSoAndReturnsNull)
{
    CObj bare;
    cobj_init(&bare, nullptr, &kBare);
    testing::internal::CaptureStdout();
    CObj *d = cobj_dup(&bare);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(out, "[COBJ][DUP] Type:Bare not define duplicate callback!\n");
}

TEST(CObj, OwnershipThroughTheTypeFree)
{
    // The counter is global, so it is reset here to keep the counts below independent of earlier
    // runs.
    g_frees = 0;
    int *rec = static_cast<int *>(ex_malloc(sizeof(int)));
    *rec = 0x5A5A;
    CObj *o = cobj_new(rec, &kCounted);

    CObj *copy = cobj_dup(o);  // cobj_dup_bytes: a new record with the same bytes
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->payload, o->payload);
    EXPECT_EQ(*static_cast<int *>(copy->payload), 0x5A5A);
    EXPECT_EQ(copy->type, &kCounted);

    cobj_free(o);
    EXPECT_EQ(g_frees, 1);

    // Inline item: only the payload goes; the record stays usable.
    cobj_free_payload(copy);
    EXPECT_EQ(g_frees, 2);
    // The payload is already gone, so only the record is released; cobj_free here would run the
    // type's free a second time.
    ex_free(copy);

    cobj_free(nullptr);
    EXPECT_EQ(g_frees, 2);
}

TEST(CObj, DupBytesOfByValueKindKeepsTheWord)
{
    // The payload word is the number 1234 itself, so a byte copy that followed it as an address
    // would read invalid memory.
    CObj *i = cobj_int_new(1234);
    CObj *d = cobj_dup_bytes(i);
    EXPECT_EQ(cobj_int_get(d), 1234);
    cobj_free(i);
    cobj_free(d);
}
