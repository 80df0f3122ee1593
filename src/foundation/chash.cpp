/*
 * Implements the hash map and the frame checksums. An operation hashes its key once with
 * hash_func, bucket_of reduces the hash to a bucket, and find_entry walks that bucket's list.
 * Entries travel as generic items of type chash_item_type, so freeing an item also frees its key
 * and value through entry_free. Inserting can make a chain too long, upon which grow doubles the
 * bucket array and moves the items across. The int and str variants wrap their key in an item and
 * call the generic functions, while the iterator visits non-empty buckets through iter_seek.
 */
#include "foundation/chash.h"

#include "foundation/ex_mem.h"

#include <cstdlib>
#include <cstring>

namespace {

const u32 k_golden = 0x9E3779B9u;
const int k_dump_rule = 50;

// Reversible mixing of the three state words, with the shift amounts and order fixed by lookup2.
// Changing a shift or the order of a step changes every hash, and with it the bucket and iteration
// order.
inline void mix(u32 &a, u32 &b, u32 &c)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

// Assembles the word byte by byte, so the hash is the same on hosts of either byte order and the
// input needs no alignment.
inline u32 le32(const u8 *p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// ---- "Hash Item" ----

CHashEntry *entry_of(const CObj *obj)
{
    return static_cast<CHashEntry *>(obj->payload);
}

int entry_print(const void *payload, FILE *file)
{
    const CHashEntry *e = static_cast<const CHashEntry *>(payload);
    std::fputc('"', file);
    cobj_fprint(e->key, file);
    std::fputs("\": \"", file);
    cobj_fprint(e->value, file);
    std::fputc('"', file);
    return 0;
}

CObj *entry_new(u32 hash, CObj *key, CObj *value);

// Deep copy: key and value are duplicated, so both items can be freed independently. The hash is
// carried over rather than computed again.
CObj *entry_dup(const CObj *obj)
{
    const CHashEntry *e = entry_of(obj);
    return entry_new(e->hash, cobj_dup(e->key), cobj_dup(e->value));
}

// Releases key and value before the entry record that points to them.
void entry_free(void *payload)
{
    CHashEntry *e = static_cast<CHashEntry *>(payload);
    cobj_free(e->key);
    cobj_free(e->value);
    ex_free(e);
}

// Takes ownership of key and value. The stored hash must be hash_func(key), because lookups
// compare it and grow places the entry by it without looking at the key.
CObj *entry_new(u32 hash, CObj *key, CObj *value)
{
    CHashEntry *e = static_cast<CHashEntry *>(ex_malloc(sizeof(CHashEntry)));
    e->hash = hash;
    e->key = key;
    e->value = value;
    return cobj_new(e, &chash_item_type);
}

// ---- buckets ----

CHashBucket *bucket_of(CHash *hash, u32 h)
{
    return &hash->bkts[h % hash->bkt_num];
}

// Gives each bucket its own empty list at once, so lookups, growth and iteration never have to
// test for a missing chain.
CHashBucket *buckets_new(CHash *owner, u32 n)
{
    CHashBucket *b = static_cast<CHashBucket *>(ex_malloc(sizeof(CHashBucket) * n));
    for (u32 i = 0; i < n; ++i) {
        b[i].owner = owner;
        b[i].chain = list_new();
    }
    return b;
}

// The entry of an equal key in its bucket, or null; the iterator is left on it.
CHashEntry *find_entry(CHash *hash, const CObj *key, u32 h, CListIter *it)
{
    CHashBucket *b = bucket_of(hash, h);
    for (list_iter_begin(it, b->chain); !list_iter_end(it); list_iter_next(it)) {
        CHashEntry *e = entry_of(list_iter_item(it));
        // The stored hash is compared first, which spares the costlier cobj_equal for most
        // neighbours that merely share the bucket. Equal hashes alone prove nothing, so the keys
        // are still compared.
        if (e->hash == h && cobj_equal(e->key, key))
            return e;
    }
    return nullptr;
}

// Entries keep their chain order and land at the end of their new chain, so equal-hash lookups
// still meet the older entry first.
void grow(CHash *hash)
{
    const u32 old_num = hash->bkt_num;
    CHashBucket *old = hash->bkts;
    // The new size must be in place before the items move, since bucket_of takes the remainder by
    // it. With 32 buckets growing to 64, hash 37 moves from bucket 5 to bucket 37, while hash 5
    // stays in bucket 5.
    hash->bkt_num = old_num * 2;
    hash->bkts = buckets_new(hash, hash->bkt_num);
    for (u32 i = 0; i < old_num; ++i) {
        // Popping hands the item over without freeing it, so key and value pointers lent out
        // earlier remain valid across growth. The old list is empty when it is freed.
        while (CObj *item = list_pop_front(old[i].chain))
            list_push_back(bucket_of(hash, entry_of(item)->hash)->chain, item);
        list_free(old[i].chain);
    }
    ex_free(old);
    // Raises the tolerated chain length along with the size: 10 entries at level 5, 12 at level 6.
    // Keys whose hashes keep colliding therefore trigger growth less readily each time.
    hash->level++;
}

// Moves the iterator to the first node of the first non-empty bucket from idx on.
void iter_seek(CHashIter *it, u32 idx)
{
    CHash *hash = it->hash;
    if (!hash) {
        it->bkt_idx = 0;
        list_iter_clear(&it->it);
        return;
    }
    for (; idx < hash->bkt_num; ++idx) {
        list_iter_begin(&it->it, hash->bkts[idx].chain);
        if (!list_iter_end(&it->it)) {
            it->bkt_idx = idx;
            return;
        }
    }
    it->bkt_idx = hash->bkt_num;
    list_iter_clear(&it->it);
}

} // namespace

// Ties the entry functions above to the item type, so generic item code can print, copy and free
// an entry without knowing its layout.
const CObjType chash_item_type = {
    "Hash Item", sizeof(CHashEntry), 0, entry_print, entry_dup, entry_free, nullptr, nullptr, nullptr,
};

// Consumes 12 bytes a round, four into each state word, then adds the length and up to 11
// remaining bytes before a last mix. For 15 bytes there is one full round, c grows by 15, and the
// last three bytes go into a.
u32 lookup2(const void *bytes, u32 len, u32 initval)
{
    const u8 *k = static_cast<const u8 *>(bytes);
    u32 a = k_golden;
    u32 b = k_golden;
    u32 c = initval;
    u32 left = len;
    while (left >= 12) {
        a += le32(k);
        b += le32(k + 4);
        c += le32(k + 8);
        mix(a, b, c);
        k += 12;
        left -= 12;
    }
    c += len;
    // The lowest byte of c is taken by the length, so the tail's bytes 9-11 start at bit 8.
    switch (left) {
    case 11: c += u32(k[10]) << 24; [[fallthrough]];
    case 10: c += u32(k[9]) << 16; [[fallthrough]];
    case 9: c += u32(k[8]) << 8; [[fallthrough]];
    case 8: b += u32(k[7]) << 24; [[fallthrough]];
    case 7: b += u32(k[6]) << 16; [[fallthrough]];
    case 6: b += u32(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += u32(k[3]) << 24; [[fallthrough]];
    case 3: a += u32(k[2]) << 16; [[fallthrough]];
    case 2: a += u32(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
    }
    mix(a, b, c);
    return c;
}

// A null key and a key with a null payload both hash as zero bytes and so share a hash; whether
// they count as the same key is left to cobj_equal.
u32 hash_func(const CObj *key)
{
    if (!key)
        return lookup2(nullptr, 0, HASH_SEED);
    u32 len = cobj_len(key);
    if (key->type && key->type->by_value) {
        // The value lives in the payload word; its bytes in little-endian order, as stored on the
        // little-endian machines whose tables this hash must reproduce.
        u8 word[sizeof(void *)];
        uintptr_t w = reinterpret_cast<uintptr_t>(key->payload);
        for (size_t i = 0; i < sizeof word; ++i)
            word[i] = u8(w >> (8 * i));
        // Keeps the read within the local copy when the item reports a length above the size of a
        // pointer.
        if (len > sizeof word)
            len = sizeof word;
        return lookup2(word, len, HASH_SEED);
    }
    if (!key->payload)
        len = 0;
    return lookup2(key->payload, len, HASH_SEED);
}

CHash *hash_new()
{
    CHash *hash = static_cast<CHash *>(ex_malloc(sizeof(CHash)));
    hash->lock = sem_new_mutex();
    hash->bkt_num = HASH_INIT_BUCKETS;
    hash->level = HASH_INIT_LEVEL;
    hash->bkts = buckets_new(hash, hash->bkt_num);
    hash->count = 0;
    return hash;
}

void hash_free(CHash *hash)
{
    if (!hash)
        return;
    for (u32 i = 0; i < hash->bkt_num; ++i)
        list_free(hash->bkts[i].chain);
    ex_free(hash->bkts);
    sem_free(hash->lock);
    ex_free(hash);
}

void hash_lock(CHash *hash)
{
    sem_down(hash->lock);
}

void hash_unlock(CHash *hash)
{
    sem_up(hash->lock);
}

// The key is hashed and looked up before anything is freed, because the caller may pass the very
// items the entry holds. Replacing leaves count, chain position and bucket array untouched; only a
// new entry can cause growth.
void hash_set(CHash *hash, CObj *key, CObj *value)
{
    const u32 h = hash_func(key);
    CListIter it;
    if (CHashEntry *e = find_entry(hash, key, h, &it)) {
        // Setting the very items the entry already holds must not free them under the map.
        if (e->key != key)
            cobj_free(e->key);
        if (e->value != value)
            cobj_free(e->value);
        e->key = key;
        e->value = value;
        return;
    }
    CHashBucket *b = bucket_of(hash, h);
    list_push_back(b->chain, entry_new(h, key, value));
    hash->count++;
    // The new entry is already counted here. At level 5 the eleventh entry in one chain triggers
    // the growth, however few the other buckets hold.
    if (list_count(b->chain) > 2 * hash->level)
        grow(hash);
}

// A null result means either a missing key or a stored null value; hash_contains tells them apart.
// The value is lent, so with a shared map the lock has to be held until the caller is done with
// it: a later set or remove may free it.
CObj *hash_get(CHash *hash, const CObj *key)
{
    CListIter it;
    CHashEntry *e = find_entry(hash, key, hash_func(key), &it);
    return e ? e->value : nullptr;
}

bool hash_contains(CHash *hash, const CObj *key)
{
    CListIter it;
    return find_entry(hash, key, hash_func(key), &it) != nullptr;
}

// find_entry leaves the iterator on the match, so the erase needs no second search. The bucket
// array never shrinks.
void hash_remove(CHash *hash, const CObj *key)
{
    CListIter it;
    if (find_entry(hash, key, hash_func(key), &it)) {
        list_iter_erase(&it);
        hash->count--;
    }
}

u32 hash_count(const CHash *hash)
{
    return hash ? hash->count : 0;
}

// The map keeps this key, so it is made on the heap, whereas the lookups below wrap theirs in a
// local item that lasts only for the call.
void hash_set_int(CHash *hash, int key, CObj *value)
{
    hash_set(hash, cobj_int_new(key), value);
}

CObj *hash_get_int(CHash *hash, int key)
{
    CObj k;
    return hash_get(hash, cobj_int_init(&k, key));
}

bool hash_contains_int(CHash *hash, int key)
{
    CObj k;
    return hash_contains(hash, cobj_int_init(&k, key));
}

void hash_remove_int(CHash *hash, int key)
{
    CObj k;
    hash_remove(hash, cobj_int_init(&k, key));
}

void hash_set_str(CHash *hash, const char *key, CObj *value)
{
    hash_set(hash, cobj_str_new(key), value);
}

CObj *hash_get_str(CHash *hash, const char *key)
{
    CObj k;
    return hash_get(hash, cobj_str_init(&k, key));
}

bool hash_contains_str(CHash *hash, const char *key)
{
    CObj k;
    return hash_contains(hash, cobj_str_init(&k, key));
}

void hash_remove_str(CHash *hash, const char *key)
{
    CObj k;
    hash_remove(hash, cobj_str_init(&k, key));
}

void hash_set_str_str(CHash *hash, const char *key, const char *value)
{
    hash_set(hash, cobj_str_new(key), cobj_str_new(value));
}

const char *hash_get_str_str(CHash *hash, const char *key)
{
    CObj *v = hash_get_str(hash, key);
    return v ? cobj_str_get(v) : nullptr;
}

CHashIter *hash_iter_new(CHash *hash)
{
    CHashIter *it = static_cast<CHashIter *>(ex_malloc(sizeof(CHashIter)));
    it->hash = hash;
    iter_seek(it, 0);
    return it;
}

bool hash_iter_end(const CHashIter *it)
{
    return !it || !it->hash || it->bkt_idx >= it->hash->bkt_num;
}

// Steps along the current chain first and moves to a later bucket only when that chain is
// exhausted. At the end it does nothing, so extra calls are harmless.
void hash_iter_next(CHashIter *it)
{
    if (hash_iter_end(it))
        return;
    list_iter_next(&it->it);
    if (list_iter_end(&it->it))
        iter_seek(it, it->bkt_idx + 1);
}

CObj *hash_iter_key(const CHashIter *it)
{
    if (hash_iter_end(it))
        return nullptr;
    return entry_of(list_iter_item(&it->it))->key;
}

CObj *hash_iter_value(const CHashIter *it)
{
    if (hash_iter_end(it))
        return nullptr;
    return entry_of(list_iter_item(&it->it))->value;
}

void hash_print(FILE *file, CHash *hash)
{
    std::fputc('{', file);
    CHashIter *it = hash_iter_new(hash);
    bool first = true;
    for (; !hash_iter_end(it); hash_iter_next(it)) {
        if (!first)
            std::fputs(", ", file);
        first = false;
        cobj_fprint(list_iter_item(&it->it), file);
    }
    std::free(it);
    std::fputc('}', file);
}

void hash_dump(FILE *file, CHash *hash)
{
    auto rule = [file] {
        for (int i = 0; i < k_dump_rule; ++i)
            std::fputc('-', file);
        std::fputc('\n', file);
    };
    rule();
    std::fputs("\t\tHash Print\n", file);
    rule();
    std::fprintf(file, "bkt num:%d item cnt:%d\n", int(hash->bkt_num), int(hash->count));
    for (u32 i = 0; i < hash->bkt_num; ++i) {
        CList *chain = hash->bkts[i].chain;
        std::fprintf(file, "  |-bkt idx:%d, item cnt:%d\n", int(i), int(list_count(chain)));
        CListIter it;
        int n = 0;
        for (list_iter_begin(&it, chain); !list_iter_end(&it); list_iter_next(&it), ++n) {
            CObj *item = list_iter_item(&it);
            std::fprintf(file, "    |-item:%d ", n);
            std::fprintf(file, " hash:0x%08X", unsigned(entry_of(item)->hash));
            std::fputs(" key:", file);
            cobj_fprint(item, file);
            std::fputc('\n', file);
        }
    }
}

// Adding the plain sum to this result gives all bits set. Bytes FF FF sum to 0x1FE, the complement
// is 0xFFFFFE01, and the low bytes FE and 01 add up to FF.
u32 calc_checksum(const void *bytes, u32 len)
{
    return ~calc_sum(bytes, len);
}

// The frame reader sums every received body, at close to memory speed: 32-byte blocks add into
// sixteen independent 16-bit lanes (a form the compiler turns into vector adds), each block adding
// at most 2 x 255 to a lane, so the lanes are folded into the total every 128 blocks.
u32 calc_sum(const void *bytes, u32 len)
{
    const u8 *p = static_cast<const u8 *>(bytes);
    u32 sum = 0;
    while (len >= 32) {
        // 128 blocks add at most 128 x 510 = 65280 to a lane, which fits in 16 bits; a 129th block
        // could bring it to 65790 and lose the carry.
        const u32 blocks = len / 32 < 128 ? len / 32 : 128;
        u16 lanes[16] = {};
        for (u32 b = 0; b < blocks; ++b) {
            const u8 *q = p + 32 * b;
            for (int k = 0; k < 16; ++k)
                lanes[k] = u16(lanes[k] + q[2 * k] + q[2 * k + 1]);
        }
        for (int k = 0; k < 16; ++k)
            sum += lanes[k];
        p += 32 * blocks;
        len -= 32 * blocks;
    }
    // Fewer than 32 bytes remain, and they go straight into the 32-bit total.
    for (u32 i = 0; i < len; ++i)
        sum += p[i];
    return sum;
}

// One pass: each 32-byte block is stored and added while it is in registers. Modulo 256 the lanes
// never need folding: 32 byte lanes add with wrap-around, and the low byte of their total is the
// low byte of the whole sum.
u8 copy_sum8(void *dst, const void *src, u32 len)
{
    u8 *__restrict d = static_cast<u8 *>(dst);
    const u8 *__restrict s = static_cast<const u8 *>(src);
    u8 lanes[32] = {};
    for (; len >= 32; d += 32, s += 32, len -= 32) {
        u8 block[32];
        std::memcpy(block, s, sizeof block);
        std::memcpy(d, block, sizeof block);
        for (int k = 0; k < 32; ++k)
            lanes[k] = u8(lanes[k] + block[k]);
    }
    u8 sum = 0;
    for (int k = 0; k < 32; ++k)
        sum = u8(sum + lanes[k]);
    for (u32 i = 0; i < len; ++i) {
        d[i] = s[i];
        sum = u8(sum + s[i]);
    }
    return sum;
}
