/*
 * Creates, frees, copies, compares and prints items by calling through the function pointers of
 * their type record, falling back to a default where a pointer is null. The callbacks of the two
 * built-in types come first, and two constant records gather them so that the generic functions
 * need not know the payload. The integer type keeps its value in the payload word itself, while
 * the text type frees its payload through a callback. Nothing here takes a lock.
 */
#include "foundation/cobj.h"

#include "foundation/cstring.h"
#include "foundation/ex_mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Three-way order of two addresses; a subtraction could overflow or be cut to int.
int address_order(const void *a, const void *b)
{
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

s32 int_value(const void *payload)
{
    // The cast goes through intptr_t because a pointer may be wider than 32 bits. Narrowing drops
    // only the sign extension added when the value was stored, so -1 comes back as -1.
    return static_cast<s32>(reinterpret_cast<intptr_t>(payload));
}

int int_print(const void *payload, FILE *file)
{
    return fprintf(file, "%d", int_value(payload));
}

CObj *int_dup(const CObj *obj)
{
    return cobj_int_new(int_value(obj->payload));
}

int int_compare(const void *a, const void *b)
{
    const s32 x = int_value(a);
    const s32 y = int_value(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int str_print(const void *payload, FILE *file)
{
    return fprintf(file, "%s", payload ? static_cast<const char *>(payload) : "<null>");
}

CObj *str_dup(const CObj *obj)
{
    return cobj_str_new(static_cast<const char *>(obj->payload));
}

void str_free(void *payload)
{
    ex_free(payload);
}

int str_compare(const void *a, const void *b)
{
    // A null text sorts before any other and equals another null: null against "x" gives 0 - 1 =
    // -1.
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    const int c = strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

u32 str_length(const void *payload)
{
    return payload ? static_cast<u32>(strlen(static_cast<const char *>(payload))) : 0;
}

void default_fprint(const CObj *obj, FILE *file)
{
    fprintf(file, "< CObj at 0x%lX, Type \"%s\" >", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)),
            obj->type && obj->type->name ? obj->type->name : "");
}

}  // namespace

// There is no free callback because the payload word is no address. Without a length callback,
// cobj_len reports the size, 4.
const CObjType cobj_type_int = {"int", 4, 1, int_print, int_dup, nullptr, int_compare, nullptr, nullptr};
// The size is that of the pointer, not of the text, so the length has to come from str_length and
// copies from str_dup.
const CObjType cobj_type_str = {"str", sizeof(char *), 0, str_print, str_dup, str_free, str_compare, nullptr, str_length};

CObj *cobj_new(void *payload, const CObjType *type)
{
    CObj *obj = static_cast<CObj *>(ex_malloc(sizeof(CObj)));
    return cobj_init(obj, payload, type);
}

CObj *cobj_init(CObj *obj, void *payload, const CObjType *type)
{
    obj->payload = payload;
    obj->type = type;
    return obj;
}

void cobj_free_payload(CObj *obj)
{
    // The payload pointer is not cleared, so after a free the item needs a new payload before it
    // is used again.
    if (obj && obj->type && obj->type->free)
        obj->type->free(obj->payload);
}

void cobj_free(CObj *obj)
{
    if (!obj)
        return;
    // The payload goes first, since its pointer and type are read from the record released next.
    cobj_free_payload(obj);
    ex_free(obj);
}

CObj *cobj_dup(const CObj *obj)
{
    if (!obj)
        return nullptr;
    if (!obj->type || !obj->type->dup) {
        printf("[COBJ][DUP] Type:%s not define duplicate callback!\n", obj->type ? obj->type->name : "");
        return nullptr;
    }
    return obj->type->dup(obj);
}

// The signature is that of a dup callback, so a type can name this function directly. The copy is
// shallow: pointers inside the record end up shared by both items.
CObj *cobj_dup_bytes(const CObj *obj)
{
    if (!obj || !obj->type)
        return nullptr;
    // A by-value payload word is the value itself, not an address to copy from.
    if (obj->type->by_value)
        return cobj_new(obj->payload, obj->type);
    const u32 size = obj->type->size;
    if (size == 0)
        printf("[COBJ][DUP] Type:%s duplicate size == 0", obj->type->name);
    void *copy = ex_malloc(size);
    if (obj->payload && size)
        memcpy(copy, obj->payload, size);
    return cobj_new(copy, obj->type);
}

int cobj_compare(const CObj *a, const CObj *b)
{
    // The callbacks are compared, not the type records, so two types sharing one compare are still
    // ordered by payload. An int against a str falls through to the addresses.
    if (a && b && a->type && b->type && a->type->compare && a->type->compare == b->type->compare)
        return a->type->compare(a->payload, b->payload);
    return address_order(a, b);
}

bool cobj_equal(const CObj *a, const CObj *b)
{
    return cobj_compare(a, b) == 0;
}

u32 cobj_len(const CObj *obj)
{
    if (!obj || !obj->type)
        return 0;
    return obj->type->length ? obj->type->length(obj->payload) : obj->type->size;
}

void cobj_fprint(const CObj *obj, FILE *file)
{
    if (!obj) {
        fputs("<NULL>", file);
        return;
    }
    if (obj->type && obj->type->print)
        obj->type->print(obj->payload, file);
    else
        default_fprint(obj, file);
}

void cobj_print(const CObj *obj)
{
    cobj_fprint(obj, stdout);
}

CString *cobj_to_cstring(const CObj *obj)
{
    if (obj && obj->type && obj->type->to_string)
        return obj->type->to_string(obj);
    CString *text = cstring_new();
    // The type's print writes to a FILE: capture it through a temporary stream.
    if (obj && obj->type && obj->type->print) {
        FILE *tmp = tmpfile();
        if (tmp) {
            obj->type->print(obj->payload, tmp);
            // C requires a repositioning between writing and reading the same stream, and the read
            // must start at the first byte.
            rewind(tmp);
            char chunk[256];
            size_t n;
            // The chunk has no closing NUL, so the precision limits each append to the n bytes
            // just read. An output of 600 bytes arrives as 256, 256 and 88.
            while ((n = fread(chunk, 1, sizeof chunk, tmp)) > 0)
                cstring_appendf(text, "%.*s", static_cast<int>(n), chunk);
            fclose(tmp);
            return text;
        }
    }
    // This point is also reached when the type can print but no temporary stream could be opened.
    if (!obj)
        cstring_appendf(text, "<NULL>");
    else
        cstring_appendf(text, "< CObj at 0x%lX, Type \"%s\" >",
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)),
                        obj->type && obj->type->name ? obj->type->name : "");
    return text;
}

CObj *cobj_int_new(s32 value)
{
    return cobj_new(reinterpret_cast<void *>(static_cast<intptr_t>(value)), &cobj_type_int);
}

CObj *cobj_int_init(CObj *obj, s32 value)
{
    return cobj_init(obj, reinterpret_cast<void *>(static_cast<intptr_t>(value)), &cobj_type_int);
}

s32 cobj_int_get(const CObj *obj)
{
    // The type is not checked, so the caller must know this is an int item. A null item reads the
    // same as a stored 0.
    return obj ? int_value(obj->payload) : 0;
}

CObj *cobj_str_new(const char *text)
{
    return cobj_new(ex_strdup(text), &cobj_type_str);
}

CObj *cobj_str_init(CObj *obj, const char *text)
{
    // The cast only fits the field's type. The text stays the caller's, so this item must not go
    // to cobj_free_payload, which would free it.
    return cobj_init(obj, const_cast<char *>(text), &cobj_type_str);
}

const char *cobj_str_get(const CObj *obj)
{
    return obj ? static_cast<const char *>(obj->payload) : nullptr;
}
