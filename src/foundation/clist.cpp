/*
 * Implements the list by sending lookups, removals and iterator moves through a few private
 * helpers. Searches return nodes rather than items, so getters, removers and iterators share the
 * same walk. Removal goes through one path that unlinks the node, frees it and hands back the
 * item, which the caller then returns or frees. Nothing here takes the list's lock except the lock
 * functions themselves, so a caller must hold it over a whole walk, not just over single calls.
 */
#include "foundation/clist.h"

#include "foundation/ex_mem.h"

#include <cstdio>

namespace {

CListNode *node_at(const CList *list, int index)
{
    if (!list)
        return nullptr;
    // The signed 64-bit position keeps the sum with the unsigned count from wrapping. With count
    // 3, index -1 becomes 2 (the last node), while -4 becomes -1 and is rejected.
    s64 pos = index;
    if (pos < 0)
        pos += list->count;
    if (pos < 0 || pos >= list->count)
        return nullptr;
    CListNode *node = list->head;
    for (s64 i = 0; i < pos; ++i)
        node = node->next;
    return node;
}

CListNode *node_find(const CList *list, const CObj *key)
{
    for (CListNode *node = list ? list->head : nullptr; node; node = node->next)
        if (cobj_equal(key, node->item))
            return node;
    return nullptr;
}

CListNode *node_find_if(const CList *list, list_pred_fn pred, void *user)
{
    if (!pred)
        return nullptr;
    for (CListNode *node = list ? list->head : nullptr; node; node = node->next)
        if (pred(node->item, user))
            return node;
    return nullptr;
}

// The node must belong to this list: a missing neighbour is taken to mean that the node is head or
// tail, and count drops unconditionally. The node's own links stay as they were.
void unlink(CList *list, CListNode *node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    list->count--;
}

// Unlinks the node, releases it and hands its item over.
CObj *take_node(CList *list, CListNode *node)
{
    unlink(list, node);
    // The item pointer has to be read before the node that holds it is freed.
    CObj *item = node->item;
    ex_free(node);
    return item;
}

// The neighbours are copied at this moment, so a node inserted beside the current one later is not
// seen by the next step. Erasing a saved neighbour by other means leaves the iterator pointing at
// freed memory.
void land(CListIter *it, CListNode *node)
{
    it->cur = node;
    it->prev = node ? node->prev : nullptr;
    it->next = node ? node->next : nullptr;
}

void release(CList *list, bool free_items)
{
    if (!list)
        return;
    // Clearing comes first because the nodes are reachable only through the list. No thread may
    // hold or wait for the lock by now, as it is freed next.
    list_clear(list, free_items);
    sem_free(list->lock);
    ex_free(list);
}

}  // namespace

CList *list_new()
{
    // Only the lock is set here; an empty list depends on ex_malloc returning zeroed memory for
    // head, tail and count. The new nodes below depend on it too, for the link they leave unset.
    CList *list = static_cast<CList *>(ex_malloc(sizeof(CList)));
    list->lock = sem_new_mutex();
    return list;
}

void list_free(CList *list)
{
    release(list, true);
}

void list_free_keep(CList *list)
{
    release(list, false);
}

void list_clear(CList *list, bool free_items)
{
    if (!list)
        return;
    CListNode *node = list->head;
    while (node) {
        // Saved before the node is freed, since its next field cannot be read afterwards.
        CListNode *next = node->next;
        if (free_items)
            cobj_free(node->item);
        ex_free(node);
        node = next;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
}

void list_lock(CList *list)
{
    if (list)
        sem_down(list->lock);
}

void list_unlock(CList *list)
{
    if (list)
        sem_up(list->lock);
}

// Gives -1 for a null list, otherwise whatever sem_down_timeout returns.
int list_lock_timeout(CList *list, u32 ms)
{
    return list ? sem_down_timeout(list->lock, ms) : -1;
}

CListNode *list_push_back(CList *list, CObj *item)
{
    if (!list)
        return nullptr;
    CListNode *node = static_cast<CListNode *>(ex_malloc(sizeof(CListNode)));
    node->item = item;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->count++;
    return node;
}

CListNode *list_push_front(CList *list, CObj *item)
{
    if (!list)
        return nullptr;
    CListNode *node = static_cast<CListNode *>(ex_malloc(sizeof(CListNode)));
    node->item = item;
    node->next = list->head;
    if (list->head)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
    list->count++;
    return node;
}

void list_append_dup(CList *dst, const CList *src)
{
    if (!dst || !src)
        return;
    // Bounded by the count taken first, so appending a list to itself ends.
    const CListNode *node = src->head;
    for (u32 n = src->count; n > 0 && node; --n, node = node->next)
        list_push_back(dst, cobj_dup(node->item));
}

u32 list_count(const CList *list)
{
    return list ? list->count : 0;
}

u32 list_len(const CList *list)
{
    return list_count(list);
}

bool list_empty(const CList *list)
{
    return list_count(list) == 0;
}

CObj *list_first(const CList *list)
{
    return list && list->head ? list->head->item : nullptr;
}

CObj *list_last(const CList *list)
{
    return list && list->tail ? list->tail->item : nullptr;
}

// A null result is ambiguous: the index may be out of range, or the element stored there may
// itself be null.
CObj *list_get(const CList *list, int index)
{
    CListNode *node = node_at(list, index);
    return node ? node->item : nullptr;
}

CObj *list_find(const CList *list, const CObj *key)
{
    CListNode *node = node_find(list, key);
    return node ? node->item : nullptr;
}

bool list_contains(const CList *list, const CObj *key)
{
    // Tests the node, not the item, so a match on a stored null element still counts.
    return node_find(list, key) != nullptr;
}

CObj *list_find_if(const CList *list, list_pred_fn pred, void *user)
{
    CListNode *node = node_find_if(list, pred, user);
    return node ? node->item : nullptr;
}

void list_print(const CList *list)
{
    fputs("[", stdout);
    for (const CListNode *node = list ? list->head : nullptr; node; node = node->next) {
        if (node != list->head)
            fputs(", ", stdout);
        cobj_print(node->item);
    }
    fputs("]", stdout);
}

CObj *list_pop_front(CList *list)
{
    return list && list->head ? take_node(list, list->head) : nullptr;
}

CObj *list_pop_back(CList *list)
{
    return list && list->tail ? take_node(list, list->tail) : nullptr;
}

// The key may be the stored item itself, because it is not read after the search; the caller's
// pointer is then dead once this returns true.
bool list_remove(CList *list, const CObj *key)
{
    CListNode *node = node_find(list, key);
    if (!node)
        return false;
    cobj_free(take_node(list, node));
    return true;
}

bool list_remove_if(CList *list, list_pred_fn pred, void *user)
{
    CListNode *node = node_find_if(list, pred, user);
    if (!node)
        return false;
    cobj_free(take_node(list, node));
    return true;
}

void list_remove_at(CList *list, int index)
{
    CListNode *node = node_at(list, index);
    if (node)
        cobj_free(take_node(list, node));
}

void list_remove_first(CList *list)
{
    list_remove_at(list, 0);
}

void list_remove_last(CList *list)
{
    // On an empty list -1 stays -1 after adding the count, so nothing is removed.
    list_remove_at(list, -1);
}

void list_iter_begin(CListIter *it, CList *list)
{
    it->list = list;
    land(it, list ? list->head : nullptr);
}

void list_iter_rbegin(CListIter *it, CList *list)
{
    it->list = list;
    land(it, list ? list->tail : nullptr);
}

void list_iter_at(CListIter *it, CList *list, int index)
{
    it->list = list;
    land(it, node_at(list, index));
}

void list_iter_find(CListIter *it, CList *list, const CObj *key)
{
    it->list = list;
    land(it, node_find(list, key));
}

void list_iter_find_if(CListIter *it, CList *list, list_pred_fn pred, void *user)
{
    it->list = list;
    land(it, node_find_if(list, pred, user));
}

void list_iter_set(CListIter *it, CList *list, CListNode *node)
{
    it->list = list;
    land(it, node);
}

void list_iter_clear(CListIter *it)
{
    it->list = nullptr;
    it->prev = it->cur = it->next = nullptr;
}

CListIter *list_iter_new(CList *list)
{
    CListIter *it = static_cast<CListIter *>(ex_malloc(sizeof(CListIter)));
    it->list = list;
    return it;
}

// At the true end both saved neighbours are null, so stepping does nothing; after erase/take the
// current node is gone but the saved neighbours still lead on.
void list_iter_next(CListIter *it)
{
    // In [a, b, c] with b erased, cur is null but prev is a and next is c, so this lands on c and
    // reads its neighbours afresh. Stepping past c then clears all three pointers, and the
    // iterator cannot step back from there.
    if (it->list && (it->cur || it->next || it->prev))
        land(it, it->next);
}

void list_iter_prev(CListIter *it)
{
    if (it->list && (it->cur || it->next || it->prev))
        land(it, it->prev);
}

bool list_iter_end(const CListIter *it)
{
    // Also true right after an erase or take in mid-list, so a loop that erases must step before
    // it tests for the end.
    return it->cur == nullptr;
}

bool list_iter_invalid(const CListIter *it)
{
    return it->cur == nullptr || it->list == nullptr;
}

bool list_iter_is_first(const CListIter *it)
{
    // On an empty list cur and head are both null; the test of cur keeps that from counting as the
    // first node.
    return it->list && it->cur && it->cur == it->list->head;
}

bool list_iter_is_last(const CListIter *it)
{
    return it->list && it->cur && it->cur == it->list->tail;
}

bool list_iter_equal(const CListIter *a, const CListIter *b)
{
    // Saved neighbours are not compared, so an iterator that has just erased its node equals one
    // at the true end of the same list.
    return a->list == b->list && a->cur == b->cur;
}

CObj *list_iter_item(const CListIter *it)
{
    return it->cur ? it->cur->item : nullptr;
}

CObj *list_iter_take(CListIter *it)
{
    if (!it->list || !it->cur)
        return nullptr;
    CObj *item = take_node(it->list, it->cur);
    // The node is already freed, so cur must not keep its address; prev and next stay for the
    // following step.
    it->cur = nullptr;
    return item;
}

void list_iter_erase(CListIter *it)
{
    if (it->list && it->cur)
        cobj_free(list_iter_take(it));
}
