// Growable array of generic items stored inline (each element is the item record itself, not a
// pointer to one), doubling as it grows, with positional access and an index iterator passed by
// value. The array owns the payloads of its elements; the take operations hand one to the caller.
// No lock: a caller that shares an array guards it.
#pragma once
#include "foundation/cobj.h"

enum {
    CVECTOR_INITIAL_CAPACITY = 16,
};

struct CVECTOR {
    int capacity; // elements
    int count;
    CObj *elements; // contiguous item records
};

// Index -1 is before the first element; count and beyond are past the end.
struct CVectorIter {
    CVECTOR *vector;
    int index;
};

CVECTOR *cvector_new();
// Clears, then frees the storage and the record. Null is ignored.
void cvector_free(CVECTOR *v);
// Frees the payload of every element; returns how many there were.
int cvector_clear(CVECTOR *v);
int cvector_count(const CVECTOR *v);
bool cvector_empty(const CVECTOR *v);

// The array takes the item's payload.
void cvector_push_back(CVECTOR *v, CObj item);
void cvector_push_front(CVECTOR *v, CObj item);
// index 0 to count; elements from index on move up one place. Outside that range the range
// message is printed, nothing is stored, false is returned and the caller keeps the item.
bool cvector_insert(CVECTOR *v, int index, CObj item);
bool cvector_insert_at_iter(CVECTOR *v, CVectorIter it, CObj item);

// Lent element, or null with the range message.
CObj *cvector_at(CVECTOR *v, int index);
// Copies of the record (the payload stays lent); outside the range, or on an empty array, the
// range message and an empty item {null, null}.
CObj cvector_get(const CVECTOR *v, int index);
CObj cvector_first(const CVECTOR *v);
CObj cvector_last(const CVECTOR *v);

// Frees the old payload and stores the item; outside the range the range message only (the
// caller keeps the item).
void cvector_set(CVECTOR *v, int index, CObj item);
// Frees the element's payload and closes the gap; outside the range the range message only.
void cvector_erase(CVECTOR *v, int index);
void cvector_erase_at_iter(CVECTOR *v, CVectorIter it);

// Removes the element without freeing it: the caller owns the returned payload. Outside the
// range, or on an empty array, the range message and an empty item; nothing is removed.
CObj cvector_take(CVECTOR *v, int index);
CObj cvector_take_at_iter(CVECTOR *v, CVectorIter it);
CObj cvector_take_first(CVECTOR *v);
CObj cvector_take_last(CVECTOR *v);

// "[a, b, c]" on standard output, each element through cobj_print.
void cvector_print(const CVECTOR *v);

CVectorIter cvector_iter_init(CVECTOR *v, int index);
CVectorIter cvector_iter_null();
bool cvector_iter_end(CVectorIter it);
bool cvector_iter_before(CVectorIter it);
// Lent element, or null outside the range.
CObj *cvector_iter_ptr(CVectorIter it);
// Copy of the element, an empty item outside the range.
CObj cvector_iter_item(CVectorIter it);
CVectorIter cvector_iter_next(CVectorIter it);
CVectorIter cvector_iter_prev(CVectorIter it);
void cvector_iter_inc(CVectorIter *it);
void cvector_iter_dec(CVectorIter *it);
