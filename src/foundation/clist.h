// Doubly linked list of generic items, walked with a CListIter kept by value in caller storage.
// The list owns its nodes and items: adding hands an item over, lookups lend, pop and take give it
// back to the caller, remove/erase/clear(true)/free release it through its type.
// No list operation locks: callers sharing a list bracket every use with list_lock/list_unlock.
#pragma once
#include "foundation/cobj.h"
#include "foundation/csem.h"
#include "foundation/ex_types.h"

struct CListNode {
    CObj *item;
    CListNode *prev;
    CListNode *next;
};

struct CList {
    CSem *lock;  // a mutex made with the list; taken only by callers
    CListNode *head;
    CListNode *tail;
    u32 count;
};

// Landing on a node saves its neighbours and stepping uses the saved ones, so the current node may
// be erased or taken while walking. After erase/take the iterator has no current node
// (list_iter_end is true) but list_iter_next/prev still step to the saved neighbours.
struct CListIter {
    CList *list;
    CListNode *prev;
    CListNode *cur;
    CListNode *next;
};

typedef bool (*list_pred_fn)(const CObj *item, void *user);

CList *list_new();
// Frees every item, node, the lock and the list. Null is ignored.
void list_free(CList *list);
// As list_free but the items are not freed (someone else owns them).
void list_free_keep(CList *list);
// Unlinks all nodes, freeing the items when free_items is set; the list stays usable.
void list_clear(CList *list, bool free_items);
void list_lock(CList *list);
void list_unlock(CList *list);
int list_lock_timeout(CList *list, u32 ms);

// The list takes the item (a null item is allowed). Null only for a null list.
CListNode *list_push_back(CList *list, CObj *item);
CListNode *list_push_front(CList *list, CObj *item);
// Appends cobj_dup of every item of src in order (a kind without dup stores a null element).
void list_append_dup(CList *dst, const CList *src);

u32 list_count(const CList *list);
u32 list_len(const CList *list);
bool list_empty(const CList *list);
// Borrowed items.
CObj *list_first(const CList *list);
CObj *list_last(const CList *list);
// Negative index counts from the end (-1 last); out of range gives null.
CObj *list_get(const CList *list, int index);
// First item with cobj_equal(key, item).
CObj *list_find(const CList *list, const CObj *key);
bool list_contains(const CList *list, const CObj *key);
CObj *list_find_if(const CList *list, list_pred_fn pred, void *user);
// "[a, b]" on standard output.
void list_print(const CList *list);

// Hand the item to the caller; null on an empty list.
CObj *list_pop_front(CList *list);
CObj *list_pop_back(CList *list);
// Unlink and free the first matching item; true when one was removed.
bool list_remove(CList *list, const CObj *key);
bool list_remove_if(CList *list, list_pred_fn pred, void *user);
// Negative from the end; out of range does nothing.
void list_remove_at(CList *list, int index);
void list_remove_first(CList *list);
void list_remove_last(CList *list);

void list_iter_begin(CListIter *it, CList *list);
void list_iter_rbegin(CListIter *it, CList *list);
void list_iter_at(CListIter *it, CList *list, int index);
void list_iter_find(CListIter *it, CList *list, const CObj *key);
void list_iter_find_if(CListIter *it, CList *list, list_pred_fn pred, void *user);
// node must belong to list (or be null for the end state).
void list_iter_set(CListIter *it, CList *list, CListNode *node);
void list_iter_clear(CListIter *it);
// Heap iterator in the end state; release with ex_free.
CListIter *list_iter_new(CList *list);
void list_iter_next(CListIter *it);
void list_iter_prev(CListIter *it);
bool list_iter_end(const CListIter *it);
bool list_iter_invalid(const CListIter *it);
bool list_iter_is_first(const CListIter *it);
bool list_iter_is_last(const CListIter *it);
bool list_iter_equal(const CListIter *a, const CListIter *b);
CObj *list_iter_item(const CListIter *it);
// Unlinks the current node and hands its item over (null at the end state).
CObj *list_iter_take(CListIter *it);
// Unlinks the current node and frees node and item.
void list_iter_erase(CListIter *it);
