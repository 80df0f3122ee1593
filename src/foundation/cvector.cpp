/*
 * Stores generic items by value in one contiguous block, shifting them with memmove when a place
 * is opened or closed. Additions reserve room through grow_for_one before they write, and removals
 * end in remove_slot. Clearing, setting and erasing free payloads, while taking hands the payload
 * over untouched. Positional calls report a bad index on standard output and leave the array as it
 * was. An iterator is just the array and an index, so growth does not invalidate it, but growth
 * can move the elements that lent pointers refer to.
 */
#include "foundation/cvector.h"

#include <cstring>

#include "foundation/ex_mem.h"

namespace {

void range_message(int index, int count)
{
    std::printf("[CVECTOR]index(%d) out of range(%d)\n", index, count);
}

bool in_range(const CVECTOR *v, int index)
{
    return index >= 0 && index < v->count;
}

CObj empty_item()
{
    return CObj{nullptr, nullptr};
}

// Keeps one free slot after every addition.
void grow_for_one(CVECTOR *v)
{
    // With capacity 16 the 15th item fits (15 < 16), but for the 16th the test 16 < 16 fails, so
    // the block doubles to 32 first.
    if (v->count + 1 < v->capacity)
        return;
    const int old_capacity = v->capacity;
    // Doubling relies on a capacity above zero, which cvector_new sets.
    const int new_capacity = old_capacity * 2;
    v->elements = static_cast<CObj *>(
        ex_realloc(v->elements, sizeof(CObj) * static_cast<size_t>(new_capacity)));
    std::memset(v->elements + old_capacity, 0,
                sizeof(CObj) * static_cast<size_t>(new_capacity - old_capacity));
    v->capacity = new_capacity;
}

// Closes the gap at index without touching the payload that was there.
void remove_slot(CVECTOR *v, int index)
{
    // With 5 items and index 1, 5 - 1 - 1 = 3 items move down; the last slot is then a stale
    // duplicate and is emptied.
    std::memmove(v->elements + index, v->elements + index + 1,
                 sizeof(CObj) * static_cast<size_t>(v->count - index - 1));
    v->count--;
    v->elements[v->count] = empty_item();
}

} // namespace

CVECTOR *cvector_new()
{
    CVECTOR *v = static_cast<CVECTOR *>(ex_malloc(sizeof(CVECTOR)));
    v->capacity = CVECTOR_INITIAL_CAPACITY;
    v->count = 0;
    v->elements = static_cast<CObj *>(ex_malloc(sizeof(CObj) * CVECTOR_INITIAL_CAPACITY));
    return v;
}

void cvector_free(CVECTOR *v)
{
    if (v == nullptr)
        return;
    cvector_clear(v);
    ex_free(v->elements);
    ex_free(v);
}

int cvector_clear(CVECTOR *v)
{
    const int n = v->count;
    for (int i = 0; i < n; ++i) {
        cobj_free_payload(&v->elements[i]);
        // No slot may keep a pointer to a freed payload; the capacity stays for reuse.
        v->elements[i] = empty_item();
    }
    v->count = 0;
    return n;
}

int cvector_count(const CVECTOR *v)
{
    return v->count;
}

bool cvector_empty(const CVECTOR *v)
{
    return v->count == 0;
}

void cvector_push_back(CVECTOR *v, CObj item)
{
    grow_for_one(v);
    v->elements[v->count++] = item;
}

void cvector_push_front(CVECTOR *v, CObj item)
{
    cvector_insert(v, 0, item);
}

bool cvector_insert(CVECTOR *v, int index, CObj item)
{
    // Unlike in_range this accepts count itself, which appends. Checking before growth means a
    // refusal changes nothing.
    if (index < 0 || index > v->count) {
        range_message(index, v->count);
        return false;
    }
    grow_for_one(v);
    std::memmove(v->elements + index + 1, v->elements + index,
                 sizeof(CObj) * static_cast<size_t>(v->count - index));
    // Below the end, this slot still duplicates the record now at index + 1, so it is overwritten
    // without freeing a payload.
    v->elements[index] = item;
    v->count++;
    return true;
}

bool cvector_insert_at_iter(CVECTOR *v, CVectorIter it, CObj item)
{
    return cvector_insert(v, it.index, item);
}

CObj *cvector_at(CVECTOR *v, int index)
{
    if (!in_range(v, index)) {
        range_message(index, v->count);
        return nullptr;
    }
    return &v->elements[index];
}

CObj cvector_get(const CVECTOR *v, int index)
{
    if (!in_range(v, index)) {
        range_message(index, v->count);
        return empty_item();
    }
    return v->elements[index];
}

CObj cvector_first(const CVECTOR *v)
{
    return cvector_get(v, 0);
}

// An empty array asks for index -1 here and so takes the out-of-range path of cvector_get.
CObj cvector_last(const CVECTOR *v)
{
    return cvector_get(v, v->count - 1);
}

void cvector_set(CVECTOR *v, int index, CObj item)
{
    if (!in_range(v, index)) {
        range_message(index, v->count);
        return;
    }
    // The old payload is freed first, so item must not share it with the element being replaced.
    cobj_free_payload(&v->elements[index]);
    v->elements[index] = item;
}

void cvector_erase(CVECTOR *v, int index)
{
    if (!in_range(v, index)) {
        range_message(index, v->count);
        return;
    }
    cobj_free_payload(&v->elements[index]);
    remove_slot(v, index);
}

// Afterwards the same index names the following element, so a loop that erases must not advance on
// that turn.
void cvector_erase_at_iter(CVECTOR *v, CVectorIter it)
{
    cvector_erase(v, it.index);
}

CObj cvector_take(CVECTOR *v, int index)
{
    if (!in_range(v, index)) {
        range_message(index, v->count);
        return empty_item();
    }
    // Copied out before remove_slot overwrites the slot.
    const CObj item = v->elements[index];
    remove_slot(v, index);
    return item;
}

CObj cvector_take_at_iter(CVECTOR *v, CVectorIter it)
{
    return cvector_take(v, it.index);
}

CObj cvector_take_first(CVECTOR *v)
{
    return cvector_take(v, 0);
}

CObj cvector_take_last(CVECTOR *v)
{
    return cvector_take(v, v->count - 1);
}

void cvector_print(const CVECTOR *v)
{
    std::printf("[");
    for (int i = 0; i < v->count; ++i) {
        if (i > 0)
            std::printf(", ");
        cobj_print(&v->elements[i]);
    }
    std::printf("]");
}

CVectorIter cvector_iter_init(CVECTOR *v, int index)
{
    return CVectorIter{v, index};
}

// Counts as both past the end and before the start.
CVectorIter cvector_iter_null()
{
    return CVectorIter{nullptr, -1};
}

// Index -1 is not the end, so a backward walk tests cvector_iter_before instead.
bool cvector_iter_end(CVectorIter it)
{
    return it.vector == nullptr || it.index >= it.vector->count;
}

bool cvector_iter_before(CVectorIter it)
{
    return it.index < 0;
}

CObj *cvector_iter_ptr(CVectorIter it)
{
    if (it.vector == nullptr || !in_range(it.vector, it.index))
        return nullptr;
    return &it.vector->elements[it.index];
}

CObj cvector_iter_item(CVectorIter it)
{
    CObj *p = cvector_iter_ptr(it);
    return p ? *p : empty_item();
}

CVectorIter cvector_iter_next(CVectorIter it)
{
    it.index++;
    return it;
}

CVectorIter cvector_iter_prev(CVectorIter it)
{
    it.index--;
    return it;
}

void cvector_iter_inc(CVectorIter *it)
{
    it->index++;
}

void cvector_iter_dec(CVectorIter *it)
{
    it->index--;
}
