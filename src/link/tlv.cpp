/*
 * Keeps a command's parameters as a list of tagged items and converts that list to and from the
 * bytes of a message body. Setters encode a value and append it through tlvp_add, which refuses a
 * tag already present; getters look the tag up and decode, falling back to a default when it is
 * missing. Sizing and writing share the same length rule, so a buffer of tlvp_size bytes fits what
 * tlv_to_data writes. The parser either copies byte values or lets items refer into the body,
 * which must then outlive the list. Each item records how its bytes are owned, and release and
 * copying depend on that record.
 */
#include "link/tlv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_mem.h"
#include "link/cmd.h"

namespace {

// Byte strings get one NUL beyond their length so that a text from a peer that lacks its own
// terminator is still bounded when read as a C string.
uint8_t *alloc_bytes(uint32_t len)
{
    // Widening before the + 1 keeps the largest 32-bit length from wrapping to 0. A length of 0
    // still allocates the byte for the NUL.
    auto *p = static_cast<uint8_t *>(malloc(size_t(len) + 1));
    EX_ASSERT(p != nullptr);
    p[len] = 0;
    return p;
}

// A large received value is copied to the same offset within a cache line as its source: block
// copies between buffers misaligned to each other run several times slower on some CPUs, and this
// copy is most of the reader's cost for large bodies.
enum : uint32_t { TLV_COALIGN_MIN = 4096, TLV_CACHE_LINE = 64 };

void copy_received(tlv_item_t *it, const uint8_t *src, uint32_t len)
{
    if (len < TLV_COALIGN_MIN) {
        it->bytes = alloc_bytes(len);
        if (len != 0)
            memcpy(it->bytes, src, len);
        return;
    }
    // The extra 64 bytes leave room for a shift of up to 63 besides the value and its NUL.
    auto *block = static_cast<uint8_t *>(malloc(size_t(len) + 1 + TLV_CACHE_LINE));
    EX_ASSERT(block != nullptr);
    // The unsigned difference may wrap, which does no harm as 64 divides the wrap size. With src
    // at offset 20 of a line and block at offset 48, the shift is (20 - 48) mod 64 = 36, and 48 +
    // 36 = 84 is offset 20 of the next line.
    size_t shift = (reinterpret_cast<uintptr_t>(src) - reinterpret_cast<uintptr_t>(block)) % TLV_CACHE_LINE;
    // Kept because bytes points inside the allocation and cannot be passed to free.
    it->block = block;
    it->bytes = block + shift;
    memcpy(it->bytes, src, len);
    it->bytes[len] = 0;
}

void item_release(void *payload)
{
    auto *it = static_cast<tlv_item_t *>(payload);
    if (it == nullptr)
        return;
    // The block is tested first, since bytes is then only a position within it. Otherwise copied
    // and taken-over bytes are freed, and bytes held by reference are left to their owner.
    if (it->block != nullptr)
        free(it->block);
    else if (tlv_is_bytes(it) && it->own != TLV_OWN_REF)
        free(it->bytes);
    ex_free(it);
}

// The copy gets bytes of its own whatever the ownership of the source, so it stays valid after the
// source or the body it refers to is gone. The struct assignment alone is enough for a scalar, but
// for bytes it would leave two items freeing the same memory; own and block are therefore reset.
CObj *item_dup(const CObj *obj)
{
    const auto *src = static_cast<const tlv_item_t *>(obj->payload);
    auto *it = static_cast<tlv_item_t *>(ex_malloc(sizeof(tlv_item_t)));
    *it = *src;
    if (tlv_is_bytes(src)) {
        it->bytes = alloc_bytes(src->len);
        if (src->len != 0)
            memcpy(it->bytes, src->bytes, src->len);
        it->own = TLV_OWN_COPY;
        it->block = nullptr;
    }
    return cobj_new(it, obj->type);
}

int item_print(const void *payload, FILE *f)
{
    const auto *it = static_cast<const tlv_item_t *>(payload);
    return fprintf(f, "tlv(tag:%u%s len:%u)", unsigned(tlv_tag(it)), tlv_is_bytes(it) ? " bytes" : "",
                   unsigned(it->len));
}

tlv_item_t *item_new(uint8_t tag, bool is_bytes)
{
    auto *it = static_cast<tlv_item_t *>(ex_malloc(sizeof(tlv_item_t)));
    it->tag_flag = uint8_t((tag & TLV_TAG_MASK) | (is_bytes ? TLV_BYTES_FLAG : 0));
    it->own = TLV_OWN_COPY;
    return it;
}

// The list is created by the first setter; a command without parameters has a null list, in which
// tlvp_find finds nothing.
tlv_list *cmd_list(cmd_t *cmd)
{
    if (cmd->tlvp == nullptr)
        cmd->tlvp = tlvp_new();
    return cmd->tlvp;
}

const tlv_item_t *cmd_item(const cmd_t *cmd, uint8_t tag)
{
    return cmd == nullptr ? nullptr : tlvp_find(cmd->tlvp, tag);
}

// Scalars: the first `width` value bytes, zero beyond the item's length.
void scalar_bytes(const tlv_item_t *it, uint8_t *out, uint32_t width)
{
    // Values are aligned at their first byte, not their last, so a big-endian integer should be
    // read at the width it was written: a one-byte item 05 read as 16 bits gives 0x0500, and 00 00
    // 00 07 read as 16 bits gives 0.
    memset(out, 0, width);
    uint32_t n = it->len < width ? it->len : width;
    if (tlv_is_bytes(it)) {
        if (it->bytes != nullptr)
            memcpy(out, it->bytes, n);
    } else {
        memcpy(out, it->val, n < uint32_t(TLV_SCALAR_MAX) ? n : uint32_t(TLV_SCALAR_MAX));
    }
}

uint64_t get_be(const cmd_t *cmd, uint8_t tag, uint32_t width, bool *found)
{
    const tlv_item_t *it = cmd_item(cmd, tag);
    *found = it != nullptr;
    if (it == nullptr)
        return 0;
    uint8_t b[TLV_SCALAR_MAX];
    // width may not exceed TLV_SCALAR_MAX, the size of b.
    scalar_bytes(it, b, width);
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i)
        v = (v << 8) | b[i];
    return v;
}

// A big-endian integer as wide as T (two's complement for the signed ones); def when missing.
template <class T> T get_int(const cmd_t *cmd, uint8_t tag, T def)
{
    bool f;
    // The cast to T restores the sign: FF FE read as int16_t is 0xFFFE, which becomes -2.
    const uint64_t v = get_be(cmd, tag, sizeof(T), &f);
    return f ? static_cast<T>(v) : def;
}

// A value kept in the item's bytes as they are in memory (64-bit integers, floats, doubles).
template <class T> T get_raw(const cmd_t *cmd, uint8_t tag, T def)
{
    const tlv_item_t *it = cmd_item(cmd, tag);
    if (it == nullptr)
        return def;
    // No byte order is applied here, unlike in get_int, so writer and reader must have the same
    // layout in memory.
    uint8_t b[sizeof(T)];
    scalar_bytes(it, b, sizeof(T));
    T v;
    memcpy(&v, b, sizeof v);
    return v;
}

int set_scalar(cmd_t *cmd, uint8_t tag, const uint8_t *bytes, uint32_t len)
{
    tlv_value_t v{};
    v.len = len;
    // len must fit v.val; the helpers here pass the width of a scalar type, at most 8.
    memcpy(v.val, bytes, len);
    return tlvp_add(cmd_list(cmd), tag, &v);
}

template <class T> int set_raw(cmd_t *cmd, uint8_t tag, T v)
{
    static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double");
    uint8_t b[sizeof(T)];
    memcpy(b, &v, sizeof b);
    return set_scalar(cmd, tag, b, sizeof b);
}

int set_be(cmd_t *cmd, uint8_t tag, uint64_t value, uint32_t width)
{
    uint8_t b[TLV_SCALAR_MAX];
    // Most significant byte first: 0x1234 at width 2 is shifted by 8 and then by 0, giving 12 34.
    // Bits above the width are dropped, so the signed setters convert to the unsigned type of the
    // same size first.
    for (uint32_t i = 0; i < width; ++i)
        b[i] = uint8_t(value >> (8 * (width - 1 - i)));
    return set_scalar(cmd, tag, b, width);
}

enum : uint32_t { TLV_BYTES_LEN_LIMIT = 256u * 256u };

int set_bytes(cmd_t *cmd, uint8_t tag, const void *p, uint32_t len, bool copy, bool takeover)
{
    // Callers size their blocks; a longer one is a fault of our own code, not of a peer.
    EX_ASSERT(len < TLV_BYTES_LEN_LIMIT);
    tlv_value_t v{};
    v.len = len;
    v.ptr = p;
    v.is_bytes = 1;
    v.copy = copy ? 1 : 0;
    v.takeover = takeover ? 1 : 0;
    return tlvp_add(cmd_list(cmd), tag, &v);
}

}  // namespace

// Items are appended to a list wrapped in an object of this type, whose hooks print, duplicate and
// release the payload.
const CObjType tlv_item_type = {
    "Tlv", sizeof(tlv_item_t), 0, item_print, item_dup, item_release, nullptr, nullptr, nullptr,
};

tlv_list *tlvp_new() { return list_new(); }

void tlvp_free(tlv_list *list) { list_free(list); }

int tlvp_add(tlv_list *list, uint8_t tag, const tlv_value_t *v)
{
    // The bytes flag is masked off, so a scalar and a byte string cannot share a tag.
    tag &= TLV_TAG_MASK;
    if (tlvp_find(list, tag) != nullptr) {
        CLOG_ERR("tlv tag(%d) already exist!", int(tag));
        // A takeover holds on failure too: the caller has given the block away and must not free
        // it after a -1.
        if (v->is_bytes && v->takeover && !v->copy)
            free(const_cast<void *>(v->ptr));
        return -1;
    }
    tlv_item_t *it = item_new(tag, v->is_bytes != 0);
    it->len = v->len;
    if (!v->is_bytes) {
        memcpy(it->val, v->val, v->len < uint32_t(TLV_SCALAR_MAX) ? v->len : uint32_t(TLV_SCALAR_MAX));
        // Unlike a received scalar, one added here is cut to the bytes it really holds.
        if (it->len > TLV_SCALAR_MAX)
            it->len = TLV_SCALAR_MAX;
    } else if (v->copy || v->ptr == nullptr) {
        // A null pointer also ends up here, whatever mode was asked for, and gives an owned value
        // of len zero bytes.
        it->own = TLV_OWN_COPY;
        it->bytes = alloc_bytes(v->len);
        if (v->len != 0 && v->ptr != nullptr)
            memcpy(it->bytes, v->ptr, v->len);
        else if (v->ptr == nullptr)
            memset(it->bytes, 0, v->len);
        if (v->takeover)
            free(const_cast<void *>(v->ptr));
    } else {
        it->own = v->takeover ? TLV_OWN_TAKE : TLV_OWN_REF;
        it->bytes = static_cast<uint8_t *>(const_cast<void *>(v->ptr));
    }
    list_push_back(list, cobj_new(it, &tlv_item_type));
    return 0;
}

// Returns the first match. The parser does not look for repeated tags, so of two received items
// with the same tag the earlier one counts. The item still belongs to the list.
tlv_item_t *tlvp_find(tlv_list *list, uint8_t tag)
{
    if (list == nullptr)
        return nullptr;
    tag &= TLV_TAG_MASK;
    for (CListNode *n = list->head; n != nullptr; n = n->next) {
        auto *it = static_cast<tlv_item_t *>(n->item->payload);
        if (tlv_tag(it) == tag)
            return it;
    }
    return nullptr;
}

bool tlvp_has(tlv_list *list, uint8_t tag) { return tlvp_find(list, tag) != nullptr; }

uint32_t tlvp_count(tlv_list *list) { return list_count(list); }

uint32_t tlv_len_size(uint32_t len)
{
    if (len <= TLV_LEN_SHORT_MAX)
        return 1;
    uint32_t k = 1;
    // Counts the bytes the length needs; the result adds the byte that announces them. For 300 one
    // shift leaves 1, so k = 2 and the length field takes 3 bytes.
    for (uint32_t l = len; l >= 256; l >>= 8)
        ++k;
    return 1 + k;
}

uint32_t tlv_item_size(const tlv_item_t *it) { return 1 + tlv_len_size(it->len) + it->len; }

uint32_t tlvp_size(tlv_list *list)
{
    if (list == nullptr)
        return 0;
    // Summed in 64 bits so that many large items cannot wrap to a small total.
    uint64_t total = 0;
    for (CListNode *n = list->head; n != nullptr; n = n->next)
        total += tlv_item_size(static_cast<const tlv_item_t *>(n->item->payload));
    // Beyond any frame; the frame writer refuses it by length instead of wrapping.
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

// buf needs at least tlvp_size(list) bytes; nothing here checks its size.
void tlv_to_data(tlv_list *list, uint8_t *buf)
{
    if (list == nullptr)
        return;
    uint8_t *p = buf;
    for (CListNode *n = list->head; n != nullptr; n = n->next) {
        const auto *it = static_cast<const tlv_item_t *>(n->item->payload);
        uint32_t lsize = tlv_len_size(it->len);
        uint32_t size = tlv_item_size(it);
        if (size != 1 + lsize + it->len) {
            CLOG_ERR("data len err, %d + %d + %d != %d", 1, int(lsize), int(it->len), int(size));
            continue;
        }
        *p++ = it->tag_flag;
        if (lsize == 1) {
            *p++ = uint8_t(it->len);
        } else {
            // The long form is 0x80 plus the byte count, then the length with its low byte first,
            // unlike the big-endian integer values: 300 = 0x012C is written as 82 2C 01.
            uint32_t k = lsize - 1;
            *p++ = uint8_t(0x80 | k);
            for (uint32_t i = 0; i < k; ++i)
                *p++ = uint8_t(it->len >> (8 * i));
        }
        if (tlv_is_bytes(it)) {
            if (it->len != 0)
                memcpy(p, it->bytes, it->len);
        } else {
            // A received scalar longer than the item holds keeps its length but not its value.
            uint32_t held = it->len < uint32_t(TLV_SCALAR_MAX) ? it->len : uint32_t(TLV_SCALAR_MAX);
            memcpy(p, it->val, held);
            memset(p + held, 0, it->len - held);
        }
        p += it->len;
    }
}

namespace {

enum : uint32_t { TLV_NO_NUL = UINT32_MAX };

// `in_place` is null (values are copied) or `data` itself, writable, with a byte past the end.
int parse_items(tlv_list *list, const uint8_t *data, uint32_t n, uint8_t *in_place)
{
    // The NUL after a value that refers into the body lands on the next item's tag, so it is
    // written only once that tag has been read.
    uint32_t nul_at = TLV_NO_NUL;
    // Items read before a malformed one stay in the list, so after an error the caller holds the
    // intact front part of the body.
    int result = 0;
    uint32_t pos = 0;
    while (pos < n) {
        uint32_t start = pos;
        uint8_t tag_flag = data[pos++];
        // The pending NUL goes over the tag just read. This precedes every check, so the previous
        // text is terminated even when the current item turns out malformed.
        if (nul_at != TLV_NO_NUL) {
            in_place[nul_at] = 0;
            nul_at = TLV_NO_NUL;
        }
        if (pos >= n)
            goto malformed;
        // Left without an initialiser because the goto above jumps past it, which C++ allows only
        // for an uninitialised scalar.
        uint32_t len;
        if (data[pos] <= TLV_LEN_SHORT_MAX) {
            len = data[pos++];
        } else {
            uint32_t k = data[pos++] & 0x7F;
            // The byte limit comes before the shifts below: a shift of 32 or more on a uint32_t
            // would be undefined, so TLV_LEN_BYTES_MAX must not exceed 4.
            if (k > TLV_LEN_BYTES_MAX || k > n - pos)
                goto malformed;
            len = 0;
            for (uint32_t i = 0; i < k; ++i)
                len |= uint32_t(data[pos + i]) << (8 * i);
            pos += k;
        }
        // pos never exceeds n, so the subtraction cannot wrap, whereas pos + len could for a large
        // received length.
        if (len > n - pos)
            goto malformed;
        {
            // The inner block ends the scope of these initialised locals before the malformed
            // label; without it the gotos would not compile.
            bool is_bytes = (tag_flag & TLV_BYTES_FLAG) != 0;
            tlv_item_t *it = item_new(tag_flag & TLV_TAG_MASK, is_bytes);
            it->len = len;
            if (is_bytes && in_place != nullptr) {
                it->own = TLV_OWN_REF;
                it->bytes = in_place + pos;
                // This is the next item's tag, or index n after the last item, which is why the
                // buffer needs one writable byte past its end.
                nul_at = pos + len;
            } else if (is_bytes) {
                copy_received(it, data + pos, len);
            } else if (len <= TLV_SCALAR_MAX) {
                memcpy(it->val, data + pos, len);
            }
            // A scalar longer than 8 bytes keeps its tag and length but no value.
            list_push_back(list, cobj_new(it, &tlv_item_type));
        }
        pos += len;
        continue;
    malformed:
        CLOG_WARN("tlv item at %u of %u passes the end of the body, rest dropped", unsigned(start),
                  unsigned(n));
        result = ERR_TLV_DATA_LEN_NOT_ENOUGH;
        break;
    }
    // Terminates a byte value that was the last item, as no further tag was read after it.
    if (nul_at != TLV_NO_NUL)
        in_place[nul_at] = 0;
    return result;
}

}  // namespace

// The list keeps nothing of data, so the body may be freed or reused afterwards.
int tlvp_parse(tlv_list *list, const uint8_t *data, uint32_t n) { return parse_items(list, data, n, nullptr); }

// Spares the copies, but data must outlive the items and is changed: a tag that follows a byte
// value becomes NUL, so the same body cannot be parsed a second time.
int tlvp_parse_in_place(tlv_list *list, uint8_t *data, uint32_t n) { return parse_items(list, data, n, data); }

// --- setters ---------------------------------------------------------------------------------

int cmd_set_u8(cmd_t *cmd, uint8_t tag, uint8_t v) { return set_be(cmd, tag, v, 1); }
int cmd_set_s8(cmd_t *cmd, uint8_t tag, int8_t v) { return set_be(cmd, tag, uint8_t(v), 1); }
int cmd_set_bool(cmd_t *cmd, uint8_t tag, bool v) { return set_be(cmd, tag, v ? 1 : 0, 1); }
int cmd_set_u16(cmd_t *cmd, uint8_t tag, uint16_t v) { return set_be(cmd, tag, v, 2); }
int cmd_set_s16(cmd_t *cmd, uint8_t tag, int16_t v) { return set_be(cmd, tag, uint16_t(v), 2); }
int cmd_set_u32(cmd_t *cmd, uint8_t tag, uint32_t v) { return set_be(cmd, tag, v, 4); }
int cmd_set_s32(cmd_t *cmd, uint8_t tag, int32_t v) { return set_be(cmd, tag, uint32_t(v), 4); }
int cmd_set_int(cmd_t *cmd, uint8_t tag, int v) { return set_be(cmd, tag, uint32_t(v), 4); }
int cmd_set_result(cmd_t *cmd, uint16_t result) { return cmd_set_u16(cmd, TLV_TAG_RESULT, result); }

int cmd_set_u64(cmd_t *cmd, uint8_t tag, uint64_t v) { return set_raw(cmd, tag, v); }
int cmd_set_float(cmd_t *cmd, uint8_t tag, float v) { return set_raw(cmd, tag, v); }
int cmd_set_double(cmd_t *cmd, uint8_t tag, double v) { return set_raw(cmd, tag, v); }

int cmd_set_str(cmd_t *cmd, uint8_t tag, const char *s)
{
    if (s == nullptr)
        s = "";
    // The length counts the NUL, so the text arrives at the peer with its terminator; an empty
    // string is one byte long.
    return set_bytes(cmd, tag, s, uint32_t(strlen(s) + 1), true, false);
}

// The text is not copied, so it must stay valid and unchanged as long as the item is used. The
// literal put in for null meets this by itself.
int cmd_set_str_ref(cmd_t *cmd, uint8_t tag, const char *s)
{
    if (s == nullptr)
        s = "";
    return set_bytes(cmd, tag, s, uint32_t(strlen(s) + 1), false, false);
}

int cmd_set_str_takeover(cmd_t *cmd, uint8_t tag, char *s)
{
    // The literal must be copied here, as a takeover would later pass it to free.
    if (s == nullptr)
        return set_bytes(cmd, tag, "", 1, true, false);
    return set_bytes(cmd, tag, s, uint32_t(strlen(s) + 1), false, true);
}

int cmd_set_bytes(cmd_t *cmd, uint8_t tag, const void *p, uint32_t len)
{
    return set_bytes(cmd, tag, p, len, true, false);
}

int cmd_set_bytes_ref(cmd_t *cmd, uint8_t tag, const void *p, uint32_t len)
{
    return set_bytes(cmd, tag, p, len, false, false);
}

// p must come from malloc, since the item releases it with free. It belongs to the command from
// this call on, whatever the result.
int cmd_set_bytes_takeover(cmd_t *cmd, uint8_t tag, void *p, uint32_t len)
{
    return set_bytes(cmd, tag, p, len, false, true);
}

// --- getters ---------------------------------------------------------------------------------

bool cmd_param_contain(const cmd_t *cmd, uint8_t tag) { return cmd_item(cmd, tag) != nullptr; }

uint8_t cmd_get_u8(const cmd_t *cmd, uint8_t tag, uint8_t def) { return get_int(cmd, tag, def); }
int8_t cmd_get_s8(const cmd_t *cmd, uint8_t tag, int8_t def) { return get_int(cmd, tag, def); }

bool cmd_get_bool(const cmd_t *cmd, uint8_t tag, bool def)
{
    bool f;
    uint64_t v = get_be(cmd, tag, 1, &f);
    // Only the first value byte is looked at, and any nonzero value is true.
    return f ? v != 0 : def;
}

uint16_t cmd_get_u16(const cmd_t *cmd, uint8_t tag, uint16_t def) { return get_int(cmd, tag, def); }
int16_t cmd_get_s16(const cmd_t *cmd, uint8_t tag, int16_t def) { return get_int(cmd, tag, def); }
uint32_t cmd_get_u32(const cmd_t *cmd, uint8_t tag, uint32_t def) { return get_int(cmd, tag, def); }
int32_t cmd_get_s32(const cmd_t *cmd, uint8_t tag, int32_t def) { return get_int(cmd, tag, def); }

int cmd_get_int(const cmd_t *cmd, uint8_t tag, int def) { return cmd_get_s32(cmd, tag, def); }

uint64_t cmd_get_u64(const cmd_t *cmd, uint8_t tag, uint64_t def) { return get_raw(cmd, tag, def); }
float cmd_get_float(const cmd_t *cmd, uint8_t tag, float def) { return get_raw(cmd, tag, def); }
double cmd_get_double(const cmd_t *cmd, uint8_t tag, double def) { return get_raw(cmd, tag, def); }

// A command without a result reads as 0, the same as one carrying 0; cmd_param_contain tells them
// apart.
uint16_t cmd_get_result(const cmd_t *cmd) { return cmd_get_u16(cmd, TLV_TAG_RESULT, 0); }

// The text is lent and lives as long as its item. The copying and in-place paths put a NUL behind
// the value, so a received text without its own is still bounded. A scalar under this tag gives
// def.
const char *cmd_get_str(const cmd_t *cmd, uint8_t tag, const char *def)
{
    const tlv_item_t *it = cmd_item(cmd, tag);
    if (it == nullptr || !tlv_is_bytes(it) || it->bytes == nullptr)
        return def;
    return reinterpret_cast<const char *>(it->bytes);
}

void cmd_get_str_copy(const cmd_t *cmd, uint8_t tag, char *buf, uint32_t size)
{
    const tlv_item_t *it = cmd_item(cmd, tag);
    // buf is left as it was in these cases, so a caller can put its default there beforehand.
    if (it == nullptr || !tlv_is_bytes(it) || it->len == 0 || buf == nullptr || size == 0)
        return;
    uint32_t n = it->len < size ? it->len : size;
    // With "abcd" and its NUL (5 bytes), a buffer of 8 takes all 5 and gets another NUL at index
    // 5; a buffer of 3 takes "abc", and the NUL at index 2 leaves "ab".
    memcpy(buf, it->bytes, n);
    // A peer's text without its NUL keeps its last character when the buffer has room.
    buf[n < size ? n : size - 1] = '\0';
}

uint32_t cmd_get_bytes_ref(const cmd_t *cmd, uint8_t tag, const uint8_t **out)
{
    const tlv_item_t *it = cmd_item(cmd, tag);
    // A scalar longer than TLV_SCALAR_MAX has a length but no kept value, so it is treated as
    // missing. The return of 0 also stands for an empty value; out is written only in that second
    // case.
    if (it == nullptr || (!tlv_is_bytes(it) && it->len > TLV_SCALAR_MAX))
        return 0;
    if (out != nullptr)
        *out = tlv_value(it);
    return it->len;
}

uint32_t cmd_get_bytes(const cmd_t *cmd, uint8_t tag, void *buf, uint32_t size)
{
    const uint8_t *p = nullptr;
    uint32_t len = cmd_get_bytes_ref(cmd, tag, &p);
    // A longer value is cut to size without notice, as the return is the number of bytes copied;
    // cmd_get_bytes_ref gives the full length. For a missing tag n is 0 and the null p is not
    // used.
    uint32_t n = len < size ? len : size;
    if (n != 0)
        memcpy(buf, p, n);
    return n;
}
