/*
 * Checks the doubly linked item list: its two ends, signed indexes, iterators, search, copying,
 * printing and lock. Most tests store heap records whose free function raises a global counter, so
 * an unchanged count means an item was handed over and a higher one means it was released. The
 * fixture gives each of its tests an empty list and a helper that walks it in both directions,
 * which checks the links and the stored count together.
 */
#include "foundation/clist.h"
#include "foundation/ex_mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Items whose payload is a heap record with a tag; the free counts, so a test can tell a freed
// item from one handed over.
int g_frees = 0;
struct Rec {
    int tag;
};
// The record came from ex_malloc in rec(), so it goes back through ex_free.
void rec_free(void *p)
{
    ++g_frees;
    ex_free(p);
}
int rec_compare(const void *a, const void *b)
{
    const int x = static_cast<const Rec *>(a)->tag, y = static_cast<const Rec *>(b)->tag;
    return x < y ? -1 : (x > y ? 1 : 0);
}
int rec_print(const void *p, FILE *f)
{
    return fprintf(f, "r%d", static_cast<const Rec *>(p)->tag);
}
const CObjType kRec = {"Rec", sizeof(Rec), 0, rec_print, cobj_dup_bytes, rec_free, rec_compare, nullptr, nullptr};
// Has a free function but no print, dup or compare, for the cases where an item can be neither
// copied nor matched by value.
const CObjType kNoDup = {"NoDup", sizeof(Rec), 0, nullptr, nullptr, rec_free, nullptr, nullptr, nullptr};

// The item owns the record: freeing the item runs the free function of its kind and adds one to
// g_frees. After a push the list holds that duty until the item is popped, taken or cleared
// without freeing.
CObj *rec(int tag, const CObjType *type = &kRec)
{
    Rec *r = static_cast<Rec *>(ex_malloc(sizeof(Rec)));
    r->tag = tag;
    return cobj_new(r, type);
}
// Reads the payload as a Rec, so it must not be given a null element or an int item.
int tag(const CObj *o)
{
    return static_cast<const Rec *>(o->payload)->tag;
}

class ListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Teardown of the previous test frees what was left in its list, after that test's last
        // check, so the counter has to start again here.
        g_frees = 0;
        list = list_new();
    }
    void TearDown() override { list_free(list); }

    // Appends without clearing first; on an empty list each tag equals its index.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            list_push_back(list, rec(i));
    }
    // Tags front to back, checked against the walk back to front so broken prev links show.
    std::vector<int> tags()
    {
        // Usable only while the list holds Rec items. A mismatch is reported but does not stop the
        // test.
        std::vector<int> fwd, back;
        for (CListNode *n = list->head; n; n = n->next)
            fwd.push_back(tag(n->item));
        for (CListNode *n = list->tail; n; n = n->prev)
            back.insert(back.begin(), tag(n->item));
        EXPECT_EQ(fwd, back);
        EXPECT_EQ(fwd.size(), list_count(list));
        return fwd;
    }

    CList *list = nullptr;
};

// The user pointer leads to an int that the caller owns and that must stay alive during the
// search.
bool tag_is(const CObj *o, void *user)
{
    return tag(o) == *static_cast<int *>(user);
}

}  // namespace

// The list grows as 2, then 1 2, then 1 2 3, then 0 1 2 3.
TEST_F(ListTest, PushBothEndsKeepsOrderAndLinks)
{
    list_push_back(list, rec(2));
    list_push_front(list, rec(1));
    list_push_back(list, rec(3));
    list_push_front(list, rec(0));
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(tag(list_first(list)), 0);
    EXPECT_EQ(tag(list_last(list)), 3);
    EXPECT_FALSE(list_empty(list));
    EXPECT_EQ(list_len(list), 4u);
}

TEST_F(ListTest, IndexesCountFromEitherEnd)
{
    fill(3);
    // With three items the valid indexes run from -3 to 2: -1 is the last item and -3 the first.
    // INT32_MIN is included because its negation does not fit in an int.
    struct Row {
        int index;
        int expected;  // -1: none
    } rows[] = {{0, 0}, {2, 2}, {-1, 2}, {-3, 0}, {-2, 1}, {3, -1}, {-4, -1}, {1000, -1}, {INT32_MIN, -1}};
    for (const Row &r : rows) {
        CObj *o = list_get(list, r.index);
        if (r.expected < 0)
            EXPECT_EQ(o, nullptr) << r.index;
        else
            EXPECT_EQ(o ? tag(o) : -1, r.expected) << r.index;

        // An iterator placed by index must agree with list_get: at the end exactly where the
        // getter returns null.
        CListIter it;
        list_iter_at(&it, list, r.index);
        EXPECT_EQ(list_iter_end(&it), r.expected < 0) << r.index;
    }
}

TEST_F(ListTest, PopAndTakeHandOverRemoveFrees)
{
    fill(6);
    CObj *front = list_pop_front(list);
    CObj *back = list_pop_back(list);
    EXPECT_EQ(tag(front), 0);
    EXPECT_EQ(tag(back), 5);
    EXPECT_EQ(g_frees, 0);  // handed over, not freed

    CListIter it;
    // The list is now 1 2 3 4, so index 1 is the item with tag 2.
    list_iter_at(&it, list, 1);
    CObj *taken = list_iter_take(&it);
    EXPECT_EQ(tag(taken), 2);
    EXPECT_EQ(g_frees, 0);
    EXPECT_EQ(tags(), (std::vector<int>{1, 3, 4}));
    cobj_free(front);
    cobj_free(back);
    cobj_free(taken);
    EXPECT_EQ(g_frees, 3);

    // Key and record both live on the stack and serve only for comparison. They must never reach
    // cobj_free, which would pass a stack address to ex_free.
    CObj key;
    Rec k{3};
    cobj_init(&key, &k, &kRec);
    EXPECT_TRUE(list_remove(list, &key));
    EXPECT_EQ(g_frees, 4);
    EXPECT_FALSE(list_remove(list, &key));  // missing key
    EXPECT_EQ(g_frees, 4);

    // The first call removes the only item with tag 4; the second finds none and must leave the
    // count at 5.
    int want = 4;
    EXPECT_TRUE(list_remove_if(list, tag_is, &want));
    EXPECT_FALSE(list_remove_if(list, tag_is, &want));
    EXPECT_EQ(g_frees, 5);
    EXPECT_EQ(tags(), (std::vector<int>{1}));
}

// Starting from 0 1 2 3 4, the calls leave 0 1 2 4, then 1 2 4, then 1 2. With two items left, 7
// and -3 both lie outside the range and free nothing.
TEST_F(ListTest, RemoveAtPositions)
{
    fill(5);
    list_remove_at(list, -2);  // 3
    list_remove_first(list);   // 0
    list_remove_last(list);    // 4
    list_remove_at(list, 7);   // out of range: nothing
    list_remove_at(list, -3);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2}));
    EXPECT_EQ(g_frees, 3);
}

TEST_F(ListTest, EmptyListEdges)
{
    EXPECT_EQ(list_pop_front(list), nullptr);
    EXPECT_EQ(list_pop_back(list), nullptr);
    EXPECT_EQ(list_count(list), 0u);
    EXPECT_EQ(list_first(list), nullptr);
    EXPECT_EQ(list_last(list), nullptr);
    list_remove_first(list);
    CListIter it;
    list_iter_begin(&it, list);
    EXPECT_TRUE(list_iter_end(&it));
    // At the end there is no item: take returns null, and erase and next change nothing.
    EXPECT_EQ(list_iter_take(&it), nullptr);
    list_iter_erase(&it);
    list_iter_next(&it);
    EXPECT_TRUE(list_iter_end(&it));
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
}

TEST(List, NullListIsEmpty)
{
    EXPECT_EQ(list_count(nullptr), 0u);
    EXPECT_EQ(list_len(nullptr), 0u);
    EXPECT_TRUE(list_empty(nullptr));
    EXPECT_EQ(list_get(nullptr, 0), nullptr);
    // The item is null as well, so no item is left without an owner when the push is refused.
    EXPECT_EQ(list_push_back(nullptr, nullptr), nullptr);
    list_free(nullptr);
    list_free_keep(nullptr);
}

// Erasing leaves the iterator in a gap: its item is null, yet the next step in either direction
// reaches the neighbour of the erased node. That is what allows erasing inside a normal for loop.
TEST_F(ListTest, EraseEveryNodeWhileWalkingEitherWay)
{
    for (bool forward : {true, false}) {
        fill(5);
        // The first round leaves the counter at 5, so it is reset for the second.
        g_frees = 0;
        std::vector<int> seen;
        CListIter it;
        if (forward)
            list_iter_begin(&it, list);
        else
            list_iter_rbegin(&it, list);
        for (; !list_iter_end(&it); forward ? list_iter_next(&it) : list_iter_prev(&it)) {
            seen.push_back(tag(list_iter_item(&it)));
            list_iter_erase(&it);
            EXPECT_EQ(list_iter_item(&it), nullptr);  // never a freed item
        }
        EXPECT_EQ(seen, forward ? (std::vector<int>{0, 1, 2, 3, 4}) : (std::vector<int>{4, 3, 2, 1, 0}));
        EXPECT_EQ(list_count(list), 0u);
        EXPECT_EQ(list->head, nullptr);
        EXPECT_EQ(list->tail, nullptr);
        EXPECT_EQ(g_frees, 5);
    }
}

TEST_F(ListTest, EraseAndTakeSomeWhileWalking)
{
    fill(7);
    std::vector<int> seen, taken;
    CListIter it;
    for (list_iter_begin(&it, list); !list_iter_end(&it); list_iter_next(&it)) {
        const int t = tag(list_iter_item(&it));
        seen.push_back(t);
        // Tags 0, 3 and 6 are erased by the list, while 1 and 4 are taken and freed here; together
        // that makes the five frees. Tags 2 and 5 stay.
        if (t % 3 == 0)
            list_iter_erase(&it);
        else if (t % 3 == 1) {
            CObj *o = list_iter_take(&it);
            taken.push_back(tag(o));
            cobj_free(o);
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(taken, (std::vector<int>{1, 4}));
    EXPECT_EQ(tags(), (std::vector<int>{2, 5}));
    EXPECT_EQ(g_frees, 5);
}

TEST_F(ListTest, IteratorPositions)
{
    fill(4);
    CListIter a, b;
    list_iter_begin(&a, list);
    EXPECT_TRUE(list_iter_is_first(&a));
    EXPECT_FALSE(list_iter_is_last(&a));
    // Stepping back from the first item leads to the end state and does not wrap round to the
    // tail.
    list_iter_prev(&a);  // off the front
    EXPECT_TRUE(list_iter_end(&a));
    EXPECT_TRUE(list_iter_invalid(&a));
    list_iter_next(&a);  // the end state stays put
    EXPECT_TRUE(list_iter_end(&a));

    list_iter_rbegin(&a, list);
    EXPECT_TRUE(list_iter_is_last(&a));
    list_iter_prev(&a);
    EXPECT_EQ(tag(list_iter_item(&a)), 2);

    CObj key;
    Rec k{2};
    cobj_init(&key, &k, &kRec);
    list_iter_find(&b, list, &key);
    // The two iterators got here by different routes, one by stepping back from the tail and one
    // by search; equality means the same position.
    EXPECT_TRUE(list_iter_equal(&a, &b));
    int want = 1;
    list_iter_find_if(&b, list, tag_is, &want);
    EXPECT_EQ(tag(list_iter_item(&b)), 1);
    EXPECT_FALSE(list_iter_equal(&a, &b));
    want = 99;
    list_iter_find_if(&b, list, tag_is, &want);
    EXPECT_TRUE(list_iter_end(&b));

    CListNode *node = list_push_back(list, rec(4));
    // A node returned by a push can be turned into an iterator position directly, without a
    // search.
    list_iter_set(&b, list, node);
    EXPECT_TRUE(list_iter_is_last(&b));
    list_iter_prev(&b);
    EXPECT_EQ(tag(list_iter_item(&b)), 3);

    // Clearing drops the list pointer too, not just the position.
    list_iter_clear(&b);
    EXPECT_TRUE(list_iter_invalid(&b));
    EXPECT_EQ(b.list, nullptr);

    // A new iterator knows its list but has no position yet, so it reads as ended and next does
    // not enter the list. It is a heap object that the caller releases.
    CListIter *h = list_iter_new(list);
    EXPECT_TRUE(list_iter_end(h));
    EXPECT_EQ(h->list, list);
    list_iter_next(h);
    EXPECT_TRUE(list_iter_end(h));
    ex_free(h);
}

TEST_F(ListTest, FindUsesTheKindCompareOrIdentity)
{
    fill(3);
    // An int item with the same number as a record's tag: the searches below must tell the kinds
    // apart, so the record key finds index 1 and the int key finds this last item.
    list_push_back(list, cobj_int_new(1));
    CObj key;
    Rec k{1};
    cobj_init(&key, &k, &kRec);
    EXPECT_EQ(list_find(list, &key), list_get(list, 1));
    EXPECT_TRUE(list_contains(list, &key));
    CObj ikey;
    cobj_int_init(&ikey, 1);
    EXPECT_EQ(list_find(list, &ikey), list_last(list));
    cobj_int_init(&ikey, 2);
    // A record with tag 2 is in the list, but no int item with that value.
    EXPECT_FALSE(list_contains(list, &ikey));

    // Without a compare only the very same item matches.
    CObj *bare = rec(5, &kNoDup);
    list_push_back(list, bare);
    CObj twin;
    Rec t{5};
    cobj_init(&twin, &t, &kNoDup);
    // The twin has the same kind and tag but is another item, so it does not match.
    EXPECT_EQ(list_find(list, &twin), nullptr);
    EXPECT_EQ(list_find(list, bare), bare);
}

TEST_F(ListTest, AppendDupCopiesDeeply)
{
    fill(2);
    list_push_back(list, rec(7, &kNoDup));
    CList *copy = list_new();
    // Whatever is printed during the copy is captured and dropped; the test makes no claim about
    // it.
    testing::internal::CaptureStdout();
    list_append_dup(copy, list);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(list_count(copy), 3u);
    EXPECT_NE(list_get(copy, 0), list_get(list, 0));
    EXPECT_NE(list_get(copy, 0)->payload, list_get(list, 0)->payload);
    EXPECT_EQ(tag(list_get(copy, 1)), 1);
    EXPECT_EQ(list_get(copy, 2), nullptr);  // a kind without dup leaves a null element
    list_free(copy);
    // The copy owned two records and one null element, so freeing it adds exactly 2; the originals
    // are untouched.
    EXPECT_EQ(g_frees, 2);

    // The copy must stop at the element that was last when it began, as each append moves the
    // tail: 3 elements become 6.
    list_append_dup(list, list);  // onto itself: doubles once, then stops
    EXPECT_EQ(list_count(list), 6u);
}

TEST_F(ListTest, ClearAndFreeKeepOwnership)
{
    fill(3);
    list_clear(list, true);
    EXPECT_EQ(g_frees, 3);
    EXPECT_TRUE(list_empty(list));

    CObj *kept[2] = {rec(10), rec(11)};
    list_push_back(list, kept[0]);
    list_push_back(list, kept[1]);
    // Unlinks the items without freeing them, so they belong to the test again through kept and
    // can go into another list.
    list_clear(list, false);
    EXPECT_EQ(g_frees, 3);
    EXPECT_EQ(list->head, nullptr);
    list_push_back(list, rec(12));  // still usable after a clear
    EXPECT_EQ(tags(), (std::vector<int>{12}));

    CList *other = list_new();
    list_push_back(other, kept[0]);
    list_push_back(other, kept[1]);
    // Releases the list but not its items, which is why the two frees below are needed and valid.
    list_free_keep(other);
    EXPECT_EQ(g_frees, 3);
    cobj_free(kept[0]);
    cobj_free(kept[1]);
    EXPECT_EQ(g_frees, 5);
}

TEST(List, Print)
{
    // A text item made from null still counts as an element and is printed as <null>. No line end
    // follows the closing bracket.
    struct Row {
        std::vector<const char *> items;
        const char *expected;
    } rows[] = {{{}, "[]"}, {{"a"}, "[a]"}, {{"a", "b"}, "[a, b]"}, {{"x", nullptr, "z"}, "[x, <null>, z]"}};
    for (const Row &r : rows) {
        CList *l = list_new();
        for (const char *s : r.items)
            list_push_back(l, cobj_str_new(s));
        testing::internal::CaptureStdout();
        list_print(l);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.expected);
        list_free(l);
    }
}

TEST(List, LockIsTakenOnlyByCallers)
{
    CList *l = list_new();
    list_lock(l);
    list_push_back(l, cobj_int_new(1));  // no operation takes the lock itself
    EXPECT_EQ(list_count(l), 1u);
    // A result of 1 means the wait ran out, 0 that the lock was obtained. The second call
    // therefore holds the lock and needs an unlock of its own before the list is freed.
    EXPECT_EQ(list_lock_timeout(l, 20), 1);  // held, and not re-entrant
    list_unlock(l);
    EXPECT_EQ(list_lock_timeout(l, 20), 0);
    list_unlock(l);
    list_free(l);
}
