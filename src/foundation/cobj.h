// Generic items: a payload pointer paired with a static, constant type descriptor. Containers
// (lists, hash maps, registries) free, compare, hash and print their elements only through the
// descriptor. Items carry no lock: whoever holds the container's lock may touch its items.
#pragma once
#include "foundation/ex_types.h"

#include <cstdio>

struct CObj;
struct CString;

typedef int (*cobj_print_fn)(const void *payload, FILE *file);
typedef CObj *(*cobj_dup_fn)(const CObj *obj);
typedef void (*cobj_free_fn)(void *payload);
// Three-way: negative, 0 or positive. Must not overflow (compare, never subtract).
typedef int (*cobj_compare_fn)(const void *a, const void *b);
typedef CString *(*cobj_to_string_fn)(const CObj *obj);
typedef u32 (*cobj_length_fn)(const void *payload);

// One constant record per item kind, defined in static data and never freed. Any operation may be
// null; the item operations then use their defaults.
struct CObjType {
    const char *name;
    u32 size;     // payload record size; for a by-value kind the size of the value
    u8 by_value;  // the payload word itself is the value (hash maps hash the word, not memory)
    cobj_print_fn print;
    cobj_dup_fn dup;
    cobj_free_fn free;
    cobj_compare_fn compare;
    cobj_to_string_fn to_string;
    cobj_length_fn length;
};

// An item owns its payload. An item in caller storage (a lookup key) is never freed and usually
// borrows its payload.
struct CObj {
    void *payload;
    const CObjType *type;
};

extern const CObjType cobj_type_int;  // "int": s32 held in the payload word
extern const CObjType cobj_type_str;  // "str": owned NUL-terminated text or null

// New item that takes the payload.
CObj *cobj_new(void *payload, const CObjType *type);
// Fills an item in caller storage; returns obj.
CObj *cobj_init(CObj *obj, void *payload, const CObjType *type);
// Frees the payload through the type (if it has a free), then the item. Null is ignored.
void cobj_free(CObj *obj);
// Frees the payload only; the item record stays (items stored inline in an array).
void cobj_free_payload(CObj *obj);
// New independent item through the type's dup; null (with a message on stdout) without one.
CObj *cobj_dup(const CObj *obj);
// Ready-made dup for plain records: copies size bytes into a new payload of the same type.
CObj *cobj_dup_bytes(const CObj *obj);
// The type's compare when both items share the same one, else an address order, so that two
// distinct items without a common compare are never equal.
int cobj_compare(const CObj *a, const CObj *b);
bool cobj_equal(const CObj *a, const CObj *b);
// The type's length(payload), else the type's size; 0 for a null item.
u32 cobj_len(const CObj *obj);
void cobj_fprint(const CObj *obj, FILE *file);
void cobj_print(const CObj *obj);
// New text of the item (the caller owns it): the type's to_string, else what cobj_fprint writes.
CString *cobj_to_cstring(const CObj *obj);

// "int"
CObj *cobj_int_new(s32 value);
CObj *cobj_int_init(CObj *obj, s32 value);
s32 cobj_int_get(const CObj *obj);

// "str"
// New item holding a copy of text (null stays null).
CObj *cobj_str_new(const char *text);
// Item in caller storage that borrows text.
CObj *cobj_str_init(CObj *obj, const char *text);
// Borrowed; valid while the item lives.
const char *cobj_str_get(const CObj *obj);
