/*
 * Exercises the growable array of CObj values: growth, insertion, release or hand-over of
 * payloads, refused indexes, iterators and printing. Payloads are plain integers cast to pointers,
 * and their type's free hook appends each released number to a global list, so a test can check
 * which items the array released and in what order. The fixture gives each test a new array and an
 * empty release list; tests fill the array, change it, then compare a copy read back through the
 * iterator, or the text caught from standard output.
 */
#include "foundation/cvector.h"
#include "foundation/ex_mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Payload = a small number held in the word; free records which payloads were released.
std::vector<intptr_t> g_freed;

int tracked_print(const void *payload, FILE *file)
{
    return std::fprintf(file, "t%ld", static_cast<long>(reinterpret_cast<intptr_t>(payload)));
}

void tracked_free(void *payload)
{
    g_freed.push_back(reinterpret_cast<intptr_t>(payload));
}

// The array prints and releases items through the hooks in this record, which is how the tests
// observe both. The release hook touches no memory, since the payload is only a number.
const CObjType kTracked = {"tracked", 0, 1, tracked_print, nullptr, tracked_free, nullptr, nullptr, nullptr};

// Nothing is allocated for the payload, so equal numbers may sit in one array and a taken item can
// simply be dropped. Zero would become a null payload, the same as what a refused get returns; the
// tests therefore number items from 1.
CObj item(intptr_t n)
{
    CObj o;
    cobj_init(&o, reinterpret_cast<void *>(n), &kTracked);
    return o;
}

std::vector<intptr_t> contents(CVECTOR *v)
{
    std::vector<intptr_t> out;
    for (CVectorIter it = cvector_iter_init(v, 0); !cvector_iter_end(it); cvector_iter_inc(&it))
        out.push_back(reinterpret_cast<intptr_t>(cvector_iter_ptr(it)->payload));
    return out;
}

class CVectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The list is global, and the previous test's TearDown adds the numbers still in its array
        // after its own checks have run.
        g_freed.clear();
        m_v = cvector_new();
    }
    void TearDown() override { cvector_free(m_v); }
    // Numbering restarts at 1 on every call, so a second fill adds duplicates: 2 7 followed by
    // fill(2) gives 2 7 1 2.
    void fill(int n)
    {
        for (int i = 1; i <= n; ++i)
            cvector_push_back(m_v, item(i));
    }
    CVECTOR *m_v = nullptr;
};

TEST_F(CVectorTest, SixteenthPushDoublesCapacity)
{
    EXPECT_EQ(m_v->capacity, 16);
    // The array grows when the count reaches the capacity, not when a push finds no room: 15 items
    // leave it at 16, and the sixteenth, which would still fit, already makes it 32.
    fill(15);
    EXPECT_EQ(m_v->capacity, 16);
    cvector_push_back(m_v, item(16));
    EXPECT_EQ(m_v->capacity, 32);
    EXPECT_EQ(cvector_count(m_v), 16);
    std::vector<intptr_t> expected;
    for (int i = 1; i <= 16; ++i)
        expected.push_back(i);
    EXPECT_EQ(contents(m_v), expected);
    // Growth past the first doubling keeps order too.
    for (int i = 17; i <= 40; ++i)
        cvector_push_back(m_v, item(i));
    // The same rule applies at 32 items, so 40 items end in a capacity of 64.
    EXPECT_EQ(m_v->capacity, 64);
    EXPECT_EQ(contents(m_v).back(), 40);
    // Index 20 was filled after the first doubling and moved by the second; values start at 1, so
    // it holds 21.
    EXPECT_EQ(contents(m_v)[20], 21);
}

TEST_F(CVectorTest, InsertPositions)
{
    fill(3);                                  // 1 2 3
    cvector_push_front(m_v, item(10));        // 10 1 2 3
    EXPECT_TRUE(cvector_insert(m_v, 2, item(20))); // 10 1 20 2 3
    EXPECT_TRUE(cvector_insert(m_v, 5, item(30))); // at count: appended
    // The new item goes in front of the one the iterator stands on: index 1 holds 1, so 40 lands
    // between 10 and 1.
    EXPECT_TRUE(cvector_insert_at_iter(m_v, cvector_iter_init(m_v, 1), item(40)));
    EXPECT_EQ(contents(m_v), (std::vector<intptr_t>{10, 40, 1, 20, 2, 3, 30}));
    // Shifting items to make room must not pass through the release hook.
    EXPECT_TRUE(g_freed.empty());
}

TEST_F(CVectorTest, EraseSetAndTakeOwnership)
{
    fill(3); // 1 2 3
    cvector_erase(m_v, 0);
    EXPECT_EQ(g_freed, (std::vector<intptr_t>{1}));
    EXPECT_EQ(contents(m_v), (std::vector<intptr_t>{2, 3}));

    // Overwriting a slot releases what it held, here 3, because the array owns its payloads.
    cvector_set(m_v, 1, item(7));
    EXPECT_EQ(g_freed, (std::vector<intptr_t>{1, 3}));
    EXPECT_EQ(contents(m_v), (std::vector<intptr_t>{2, 7}));

    fill(2); // 2 7 1 2
    // From 2 7 1 2, taking index 1 leaves 2 1 2. Both ends then hold 2, and taking them leaves
    // only 1.
    CObj taken = cvector_take(m_v, 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(taken.payload), 7);
    EXPECT_EQ(cvector_take_first(m_v).payload, reinterpret_cast<void *>(2));
    EXPECT_EQ(cvector_take_last(m_v).payload, reinterpret_cast<void *>(2));
    EXPECT_EQ(g_freed.size(), 2u) << "taking hands the payload over without freeing it";
    EXPECT_EQ(contents(m_v), (std::vector<intptr_t>{1}));

    fill(2);
    EXPECT_EQ(reinterpret_cast<intptr_t>(cvector_first(m_v).payload), 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(cvector_last(m_v).payload), 2);
    EXPECT_EQ(reinterpret_cast<intptr_t>(cvector_get(m_v, 1).payload), 1);

    g_freed.clear();
    // The result is the number of items removed, and they are released from front to back.
    EXPECT_EQ(cvector_clear(m_v), 3);
    EXPECT_TRUE(cvector_empty(m_v));
    EXPECT_EQ(g_freed, (std::vector<intptr_t>{1, 1, 2}));
}

TEST_F(CVectorTest, OutOfRangeReportsAndChangesNothing)
{
    fill(5);
    testing::internal::CaptureStdout();
    // With five items the valid indexes are 0 to 4. An insert also accepts 5, as an append, which
    // is why its row below uses 6.
    EXPECT_EQ(cvector_at(m_v, 5), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[CVECTOR]index(5) out of range(5)\n");

    // Each call checks its own return value; the loop then compares the complete printed message,
    // and the label tells which row failed.
    struct Row {
        const char *what;
        std::function<void()> call;
        const char *message;
    };
    const Row rows[] = {
        {"at -1", [&] { EXPECT_EQ(cvector_at(m_v, -1), nullptr); }, "[CVECTOR]index(-1) out of range(5)\n"},
        {"set 5", [&] { cvector_set(m_v, 5, item(99)); }, "[CVECTOR]index(5) out of range(5)\n"},
        {"erase 9", [&] { cvector_erase(m_v, 9); }, "[CVECTOR]index(9) out of range(5)\n"},
        {"insert 6", [&] { EXPECT_FALSE(cvector_insert(m_v, 6, item(99))); }, "[CVECTOR]index(6) out of range(5)\n"},
        {"take 5", [&] { EXPECT_EQ(cvector_take(m_v, 5).type, nullptr); }, "[CVECTOR]index(5) out of range(5)\n"},
        {"get -2", [&] { EXPECT_EQ(cvector_get(m_v, -2).payload, nullptr); }, "[CVECTOR]index(-2) out of range(5)\n"},
    };
    for (const Row &r : rows) {
        testing::internal::CaptureStdout();
        r.call();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.message) << r.what;
    }
    EXPECT_EQ(contents(m_v), (std::vector<intptr_t>{1, 2, 3, 4, 5}));
    // The refused item(99) is not released by the array either, so it stays with the caller.
    EXPECT_TRUE(g_freed.empty());

    // An empty array has no first or last element to give or take.
    CVECTOR *empty = cvector_new();
    // Both lines are caught together. Asking for the first item means index 0, and for the last
    // means count - 1, which is -1 here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(cvector_first(empty).type, nullptr);
    EXPECT_EQ(cvector_take_last(empty).type, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[CVECTOR]index(0) out of range(0)\n[CVECTOR]index(-1) out of range(0)\n");
    cvector_free(empty);
}

TEST_F(CVectorTest, IteratorWalksBothWays)
{
    fill(3);
    std::vector<intptr_t> backwards;
    // Stepping back from index 0 gives -1, and that is the position the before test recognises as
    // the end of a reverse walk.
    for (CVectorIter it = cvector_iter_init(m_v, 2); !cvector_iter_before(it); cvector_iter_dec(&it))
        backwards.push_back(reinterpret_cast<intptr_t>(cvector_iter_item(it).payload));
    EXPECT_EQ(backwards, (std::vector<intptr_t>{3, 2, 1}));

    CVectorIter it = cvector_iter_init(m_v, 0);
    EXPECT_EQ(cvector_iter_next(it).index, 1);
    EXPECT_EQ(it.index, 0) << "next and prev return moved copies";
    EXPECT_EQ(cvector_iter_prev(it).index, -1);
    EXPECT_EQ(cvector_iter_ptr(cvector_iter_prev(it)), nullptr);
    EXPECT_EQ(cvector_iter_item(cvector_iter_init(m_v, 3)).type, nullptr);

    const CVectorIter null_it = cvector_iter_null();
    EXPECT_EQ(null_it.vector, nullptr);
    // A null iterator counts as both before the start and past the end, so a loop in either
    // direction stops at once.
    EXPECT_TRUE(cvector_iter_before(null_it));
    EXPECT_TRUE(cvector_iter_end(null_it));
    EXPECT_EQ(cvector_iter_ptr(null_it), nullptr);

    // Erasing index 1 turns 1 2 3 into 1 3, so a new iterator at index 1 finds 3.
    cvector_erase_at_iter(m_v, cvector_iter_init(m_v, 1));
    EXPECT_EQ(reinterpret_cast<intptr_t>(cvector_take_at_iter(m_v, cvector_iter_init(m_v, 1)).payload), 3);
    EXPECT_EQ(contents(m_v), (std::vector<intptr_t>{1}));
}

TEST_F(CVectorTest, PrintAndFreeReleaseEverything)
{
    testing::internal::CaptureStdout();
    cvector_print(m_v);
    fill(3);
    cvector_print(m_v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[][t1, t2, t3]");

    CVECTOR *strings = cvector_new();
    CObj *s = cobj_str_new("abc");
    // The push copies the record with its payload pointer, so the heap record can go while the
    // text must stay alive.
    cvector_push_back(strings, *s);
    ex_free(s); // the record only: the array now owns the text
    testing::internal::CaptureStdout();
    cvector_print(strings);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[abc]");
    cvector_free(strings); // the text is released through its type (leak checkers see it)

    cvector_free(m_v);
    // TearDown frees m_v again; without this reset it would release the same array twice.
    m_v = nullptr;
    EXPECT_EQ(g_freed, (std::vector<intptr_t>{1, 2, 3}));
    cvector_free(nullptr);
}

} // namespace
