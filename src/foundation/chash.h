// Hash map of generic items to generic items, keyed by Bob Jenkins' lookup2 hash of the key's bytes,
// with one list per bucket; the bucket array doubles when a chain grows too long. Also the two byte
// checksums of the command frames.
// The map owns its keys and values once set: hash_set takes both, replacing or removing frees them,
// lookups lend. No map operation locks: callers sharing a map bracket every use with
// hash_lock/hash_unlock.
#pragma once
#include "foundation/clist.h"
#include "foundation/cobj.h"
#include "foundation/csem.h"
#include "foundation/ex_types.h"

#include <cstdio>

struct CHash;

struct CHashBucket {
    CHash *owner;
    CList *chain;  // of "Hash Item" entries; made with the bucket
};

struct CHash {
    CSem *lock;
    u32 bkt_num;   // 32 at creation, doubled by every growth
    u32 level;     // 5 at creation; a chain longer than 2 x level makes the map grow
    CHashBucket *bkts;
    u32 count;
};

// Payload of a "Hash Item". The hash is the key's full 32-bit hash, kept for regrowth.
struct CHashEntry {
    u32 hash;
    CObj *key;
    CObj *value;
};

extern const CObjType chash_item_type;  // "Hash Item"

// Walks the buckets in index order, each chain from its head. The map must not change meanwhile.
struct CHashIter {
    CHash *hash;
    u32 bkt_idx;  // == bkt_num at the end
    CListIter it;
};

enum : u32 {
    HASH_INIT_BUCKETS = 32,
    HASH_INIT_LEVEL = 5,
    HASH_SEED = 0xFEEDBEEFu,
};

// lookup2 (1996) of len bytes with the given initial value.
u32 lookup2(const void *bytes, u32 len, u32 initval);
// The map's hash of an item: lookup2 with HASH_SEED over cobj_len(key) bytes, those the payload
// points to, or the payload word's own bytes (little-endian) for a by-value kind.
u32 hash_func(const CObj *key);

CHash *hash_new();
// Frees every entry with its key and value, the buckets, the lock and the map. Null is ignored.
void hash_free(CHash *hash);
void hash_lock(CHash *hash);
void hash_unlock(CHash *hash);

// Takes key and value. An existing equal key keeps its entry: the old key and value are freed and
// the new ones stored.
void hash_set(CHash *hash, CObj *key, CObj *value);
// Borrowed value, or null.
CObj *hash_get(CHash *hash, const CObj *key);
bool hash_contains(CHash *hash, const CObj *key);
// Frees key and value of an equal key; a missing key does nothing.
void hash_remove(CHash *hash, const CObj *key);
u32 hash_count(const CHash *hash);

// "int" keys.
void hash_set_int(CHash *hash, int key, CObj *value);
CObj *hash_get_int(CHash *hash, int key);
bool hash_contains_int(CHash *hash, int key);
void hash_remove_int(CHash *hash, int key);

// "str" keys; the key text is copied.
void hash_set_str(CHash *hash, const char *key, CObj *value);
CObj *hash_get_str(CHash *hash, const char *key);
bool hash_contains_str(CHash *hash, const char *key);
void hash_remove_str(CHash *hash, const char *key);
// Copies of both texts; a null value is stored as a "str" item holding null.
void hash_set_str_str(CHash *hash, const char *key, const char *value);
// The value text (borrowed) or null.
const char *hash_get_str_str(CHash *hash, const char *key);

// Heap iterator on the first entry (at its end for an empty map); release with free.
CHashIter *hash_iter_new(CHash *hash);
bool hash_iter_end(const CHashIter *it);
void hash_iter_next(CHashIter *it);
// Borrowed; null at the end.
CObj *hash_iter_key(const CHashIter *it);
CObj *hash_iter_value(const CHashIter *it);

// {"key": "value", ...} in iteration order.
void hash_print(FILE *file, CHash *hash);
// Diagnostic listing of buckets and entries with their hashes.
void hash_dump(FILE *file, CHash *hash);

// Complement of the 32-bit byte sum (all bits set for an empty block); frames use its low byte.
u32 calc_checksum(const void *bytes, u32 len);
// Plain 32-bit byte sum.
u32 calc_sum(const void *bytes, u32 len);
// Copies the bytes to `dst` (not overlapping them) and returns their sum's low byte, all a frame
// checksum keeps, reading each byte once for both.
u8 copy_sum8(void *dst, const void *src, u32 len);
