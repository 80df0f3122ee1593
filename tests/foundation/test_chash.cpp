/*
 * Pins the lookup2 hash to fixed values, then checks the chained hash map built on it and the
 * byte-sum helpers. Because the map's hash and seed are tied to lookup2 first, the growth test can
 * pick keys that land in one bucket before it stores them. The map tests share a fixture that
 * supplies a fresh map and resets a global free counter; items of a counting kind carry their
 * number in the payload pointer itself, so a release shows only as a higher count. Printed output
 * is caught through a memory stream.
 */
#include "foundation/chash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

// Reference values of lookup2 with initial value 0, from an independent implementation; the strings
// cover every tail length from 1 to 11, an exact 12-byte block, and several blocks with and without
// a tail.
struct L2Case {
    const char *text;
    u32 hash;
};
const L2Case k_lookup2_ref[] = {
    {"", 0xbd49d10d}, // no block and no tail: the length alone and one final mix
    {"a", 0x29eec818}, {"ab", 0x9879ac41}, {"abc", 0x251e4793}, {"abcd", 0x5ae61fa5},
    {"abcde", 0x03a96866}, {"abcdef", 0xde922732}, {"abcdefg", 0xb9e6762c},
    {"abcdefgh", 0x053f775e}, {"abcdefghi", 0x3a7b0a5f}, {"abcdefghij", 0xc9cac242},
    {"abcdefghijk", 0xe52b8e4c}, {"abcdefghijkl", 0x0b1b3ea5}, {"abcdefghijklm", 0x3122b031},
    {"Four score and seven years ago", 0x50f2424b},
    {"0123456789ab0123456789ab", 0xd370e213},
    {"The quick brown fox jumps over the lazy dog", 0xfc1558de},
};

TEST(Lookup2, MatchesReferenceValues)
{
    // The length comes from strlen, so the terminating zero is not hashed. The text is added to
    // the failure message because it is a row's only label.
    for (const L2Case &c : k_lookup2_ref)
        EXPECT_EQ(c.hash, lookup2(c.text, u32(std::strlen(c.text)), 0)) << c.text;
}

TEST(Lookup2, MapHashesKeyBytesWithItsSeed)
{
    CObj k;
    // The key sits in a stack CObj that the init call fills and hands on, so k can be reused for
    // the next key as soon as its hash is taken.
    EXPECT_EQ(lookup2("OK", 2, 0xFEEDBEEF), hash_func(cobj_str_init(&k, "OK")));
    // A by-value key hashes the four little-endian bytes of its value.
    const u8 le[4] = {0x12, 0x07, 0x00, 0x00};
    // 1810 is 0x0712, which gives the bytes 12 07 00 00 in memory order.
    EXPECT_EQ(lookup2(le, 4, 0xFEEDBEEF), hash_func(cobj_int_init(&k, 1810)));
    const u8 neg[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The value -1 is 0xFF in all four bytes, so a negative key needs no treatment of its own.
    EXPECT_EQ(lookup2(neg, 4, 0xFEEDBEEF), hash_func(cobj_int_init(&k, -1)));
    EXPECT_NE(hash_func(cobj_int_init(&k, 0)), hash_func(cobj_int_init(&k, 1)));
}

// An item kind that counts its frees, to see what the map releases and when.
int g_freed = 0;
// The payload is a number dressed as a pointer, so there is no memory to release and only the
// count moves.
void counted_free(void *) { ++g_freed; }
int counted_print(const void *p, FILE *f) { return std::fprintf(f, "c%d", int(reinterpret_cast<intptr_t>(p))); }
// Compares rather than subtracts, since a difference could overflow. Two separate items that both
// hold 1 give 0 and therefore count as the same key.
int counted_compare(const void *a, const void *b)
{
    const intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
// The null between the print and free functions is the dup slot: this kind cannot be duplicated,
// so the map has to take over the very items it is given.
const CObjType k_counted = {"counted", 4, 1, counted_print, nullptr, counted_free, counted_compare, nullptr, nullptr};
// Widening to intptr_t first lets the pointer carry the int and give back the same number later.
// The item becomes the map's to free once it is stored.
CObj *counted(int v) { return cobj_new(reinterpret_cast<void *>(intptr_t(v)), &k_counted); }

// The map is made by the member initializer, before SetUp runs. The counter is global and would
// otherwise still hold what earlier tests counted.
struct HashTest : ::testing::Test {
    CHash *h = hash_new();
    void SetUp() override { g_freed = 0; }
    void TearDown() override { hash_free(h); }
};

// int keys whose hash falls into the same bucket of a 32-bucket map.
std::vector<int> colliding_keys(size_t n)
{
    std::vector<int> keys;
    CObj k;
    // Key 0 fixes the target bucket, so the scan below matches at once and 0 is the first key
    // returned.
    const u32 target = hash_func(cobj_int_init(&k, 0)) % HASH_INIT_BUCKETS;
    // If the hash spreads evenly, about one value in 32 qualifies, so eleven keys take a few
    // hundred tries.
    for (int v = 0; keys.size() < n; ++v)
        if (hash_func(cobj_int_init(&k, v)) % HASH_INIT_BUCKETS == target)
            keys.push_back(v);
    return keys;
}

// At level 5 one chain may hold 2 * 5 = 10 entries. Ten keys in one bucket leave the table at 32
// buckets; the eleventh doubles it to 64 and raises the level to 6. The values are the key
// indexes, so the loop at the end shows that every entry is still found after the move.
TEST_F(HashTest, GrowsWhenOneChainPassesTwiceTheLevel)
{
    EXPECT_EQ(32u, h->bkt_num);
    EXPECT_EQ(5u, h->level);
    const std::vector<int> keys = colliding_keys(11);
    for (size_t i = 0; i < 10; ++i)
        hash_set_int(h, keys[i], counted(int(i)));
    EXPECT_EQ(32u, h->bkt_num) << "ten entries in one chain are still allowed";
    hash_set_int(h, keys[10], counted(10));
    EXPECT_EQ(64u, h->bkt_num);
    EXPECT_EQ(6u, h->level);
    EXPECT_EQ(11u, hash_count(h));
    for (size_t i = 0; i < keys.size(); ++i) {
        CObj *v = hash_get_int(h, keys[i]);
        ASSERT_NE(nullptr, v) << "key " << keys[i];
        EXPECT_EQ(intptr_t(i), reinterpret_cast<intptr_t>(v->payload));
    }
    EXPECT_EQ(0, g_freed) << "growth moves entries, it frees nothing";
}

TEST_F(HashTest, ManyKeysSurviveRepeatedGrowth)
{
    const int n = 3000;
    // The strings from std::to_string die at the end of the statement, so the lookups below work
    // only if the map stores copies of both texts.
    for (int i = 0; i < n; ++i)
        hash_set_str_str(h, std::to_string(i).c_str(), std::to_string(i * 7).c_str());
    EXPECT_GT(h->bkt_num, 32u);
    EXPECT_EQ(u32(n), hash_count(h));
    for (int i = 0; i < n; ++i) {
        const char *v = hash_get_str_str(h, std::to_string(i).c_str());
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(std::to_string(i * 7), v);
    }
    // Checks the whole table, not just the chains that caused growth: none may exceed the limit
    // that belongs to the final level.
    for (u32 b = 0; b < h->bkt_num; ++b)
        EXPECT_LE(list_count(h->bkts[b].chain), 2 * h->level);
}

TEST_F(HashTest, ReplacingKeepsOneEntryAndFreesTheOldPair)
{
    hash_set(h, counted(1), counted(10));
    // A second item with the equal value 1, not the same pointer, so the match goes through
    // counted_compare. The map drops the first pair and keeps this one.
    hash_set(h, counted(1), counted(11));
    EXPECT_EQ(1u, hash_count(h));
    EXPECT_EQ(2, g_freed) << "old key and old value";
    CObj k;
    EXPECT_EQ(intptr_t(11), reinterpret_cast<intptr_t>(hash_get(h, cobj_init(&k, reinterpret_cast<void *>(1), &k_counted))->payload));

    // Storing the value the entry already holds must not free it.
    CObj *v = counted(5);
    hash_set_int(h, 2, v);
    hash_set_int(h, 2, v);
    EXPECT_EQ(v, hash_get_int(h, 2));
}

TEST_F(HashTest, RemoveFreesKeyAndValueAndIgnoresMissingKeys)
{
    hash_set(h, counted(3), counted(30));
    hash_set(h, counted(4), counted(40));
    CObj k;
    cobj_init(&k, reinterpret_cast<void *>(3), &k_counted);
    // The key on the stack is used for the search only; the two frees counted next are the stored
    // key 3 and its value 30.
    hash_remove(h, &k);
    EXPECT_EQ(2, g_freed);
    EXPECT_EQ(1u, hash_count(h));
    EXPECT_FALSE(hash_contains(h, &k));
    hash_remove(h, &k);
    // No int key was ever stored, so the counted entry 4 must stay untouched.
    hash_remove_int(h, 3);
    EXPECT_EQ(1u, hash_count(h));
    EXPECT_EQ(2, g_freed);
}

// Covers the typed shortcuts for int and text keys. The int 0x79656b is chosen because its
// little-endian bytes 6B 65 79 spell "key": the lookup must miss although the bytes look alike.
TEST_F(HashTest, IntAndTextKeyVariants)
{
    hash_set_int(h, 0, cobj_str_new("zero"));
    hash_set_int(h, -7, cobj_str_new("minus seven"));
    ASSERT_NE(nullptr, hash_get_int(h, 0));
    EXPECT_STREQ("zero", cobj_str_get(hash_get_int(h, 0)));
    EXPECT_STREQ("minus seven", cobj_str_get(hash_get_int(h, -7)));
    EXPECT_FALSE(hash_contains_int(h, 7));

    char key[] = "key";
    hash_set_str(h, key, cobj_int_new(42));
    key[0] = 'X';  // the map keeps its own copy of the key text
    EXPECT_TRUE(hash_contains_str(h, "key"));
    EXPECT_FALSE(hash_contains_str(h, "Xey"));
    EXPECT_EQ(42, cobj_int_get(hash_get_str(h, "key")));
    // A text key and an int key are never equal, whatever their bytes.
    EXPECT_EQ(nullptr, hash_get_int(h, 0x79656b));

    // A null text still makes an entry. The text getter then returns null just as it does for a
    // missing key, so only the contains call tells the two cases apart.
    hash_set_str_str(h, "empty", nullptr);
    EXPECT_TRUE(hash_contains_str(h, "empty"));
    EXPECT_EQ(nullptr, hash_get_str_str(h, "empty"));
    EXPECT_EQ(nullptr, hash_get_str_str(h, "missing"));
    hash_remove_str(h, "key");
    EXPECT_FALSE(hash_contains_str(h, "key"));
    // Left are the int keys 0 and -7 and the text key "empty".
    EXPECT_EQ(3u, hash_count(h));
}

TEST_F(HashTest, IteratorVisitsEveryEntryOnceAcrossBuckets)
{
    // On an empty map the iterator starts at its end, where key and value read as null.
    CHashIter *it = hash_iter_new(h);
    EXPECT_TRUE(hash_iter_end(it));
    EXPECT_EQ(nullptr, hash_iter_key(it));
    EXPECT_EQ(nullptr, hash_iter_value(it));
    // The iterator is a heap block that the caller releases; doing so leaves the map alone.
    std::free(it);

    std::set<int> want;
    for (int i = 0; i < 200; ++i) {
        // Keys are 13 times their value, so the walk can check each pair with k / 13: key 26 must
        // carry 2.
        hash_set_int(h, i * 13, cobj_int_new(i));
        want.insert(i * 13);
    }
    std::set<int> seen;
    u32 last_bucket = 0;
    it = hash_iter_new(h);
    for (; !hash_iter_end(it); hash_iter_next(it)) {
        EXPECT_GE(it->bkt_idx, last_bucket) << "buckets in index order";
        last_bucket = it->bkt_idx;
        const int k = cobj_int_get(hash_iter_key(it));
        EXPECT_EQ(k / 13, cobj_int_get(hash_iter_value(it)));
        EXPECT_TRUE(seen.insert(k).second) << "visited twice: " << k;
    }
    // The end state is a bucket index equal to the bucket count, one past the last valid index.
    EXPECT_EQ(h->bkt_num, it->bkt_idx);
    hash_iter_next(it);  // stepping at the end stays at the end
    EXPECT_TRUE(hash_iter_end(it));
    std::free(it);
    EXPECT_EQ(want, seen);
}

// Runs a print function on a memory stream and returns what it wrote. The buffer pointer and
// length are only settled once the stream is closed, so fclose must come before the string is
// built; the buffer itself is then released with free.
std::string printed(void (*fn)(FILE *, CHash *), CHash *h)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fn(f, h);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST_F(HashTest, PrintAndDump)
{
    EXPECT_EQ("{}", printed(hash_print, h));
    hash_set_str_str(h, "a", "b");
    EXPECT_EQ("{\"a\": \"b\"}", printed(hash_print, h));
    hash_set_int(h, 5, cobj_str_new("x"));
    const std::string two = printed(hash_print, h);
    // The order follows the buckets the two keys hash to, so both orders are accepted. The int key
    // is printed in quotes like a text key.
    EXPECT_TRUE(two == "{\"a\": \"b\", \"5\": \"x\"}" || two == "{\"5\": \"x\", \"a\": \"b\"}") << two;

    const std::string dump = printed(hash_dump, h);
    const std::string rule(50, '-');
    // The expected prefix stops right after "item cnt:" because the number of items in bucket 0
    // depends on the hashes.
    EXPECT_EQ(0u, dump.find(rule + "\n\t\tHash Print\n" + rule + "\nbkt num:32 item cnt:2\n  |-bkt idx:0, item cnt:"));
    char line[96];
    CObj k;
    std::snprintf(line, sizeof line, "    |-item:0  hash:0x%08X key:\"a\": \"b\"\n", unsigned(hash_func(cobj_str_init(&k, "a"))));
    EXPECT_NE(std::string::npos, dump.find(line)) << dump;
}

std::vector<u8> varied(size_t n)
{
    // Without the i / 251 term the bytes would repeat every 256 positions. With it, v[0] is 0 but
    // v[256] is 1792 + 1 cut to 8 bits, which is 1, so data taken from a wrong block shows up.
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = u8(i * 7 + i / 251);
    return v;
}

// The type of the start value decides how accumulate adds: 0u keeps the running sum in 32 unsigned
// bits.
u32 plain_sum(const std::vector<u8> &v) { return std::accumulate(v.begin(), v.end(), 0u); }

// In the third row 255 + 255 + 128 = 638 = 0x27E, whereas signed bytes would give -130. The
// copying form returns only the low byte of that, 0x7E.
TEST(Checksum, SumAndComplement)
{
    struct Row {
        std::vector<u8> bytes;
        u32 sum;
    };
    const Row rows[] = {
        {{}, 0},
        {{1, 2}, 3},
        {{0xFF, 0xFF, 0x80}, 0x27E},  // bytes add as unsigned values
        {std::vector<u8>(70000, 0xFF), 70000u * 0xFF},  // the sum is wider than 16 bits
        // Varied bytes over a length that ends inside a vector block, past two copy pieces.
        {varied(8230), plain_sum(varied(8230))},
    };
    for (const Row &r : rows) {
        const u32 n = u32(r.bytes.size());
        const u32 want = r.sum;
        EXPECT_EQ(want, calc_sum(r.bytes.data(), n));
        EXPECT_EQ(~want, calc_checksum(r.bytes.data(), n));
        // Frames keep the low byte only: the copying form must give exactly that byte.
        std::vector<u8> copy(n + 1, 0x5A);
        EXPECT_EQ(u8(want), copy_sum8(copy.data(), r.bytes.data(), n));
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), copy.begin()));
        EXPECT_EQ(copy[n], 0x5A) << "nothing written past the copy";
    }
    // The sum of nothing is 0, and its complement has all 32 bits set.
    EXPECT_EQ(0xFFFFFFFFu, calc_checksum(nullptr, 0));
}

} // namespace
