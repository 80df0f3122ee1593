// Tagged parameters (TLV) of the instrument command protocol: one item, the ordered list that
// forms a command body, its wire encoding and the typed accessors every command uses.
// A command record and its list belong to one thread at a time; nothing here locks.
#ifndef VEXA_LINK_TLV_H
#define VEXA_LINK_TLV_H

#include <cstddef>
#include <cstdint>

#include "foundation/clist.h"
#include "foundation/cobj.h"

struct cmd_t;

// Tags shared by every command.
enum : uint8_t {
    TLV_TAG_TARGET_NAME = 122,  // station a relayed command is meant for (string)
    TLV_TAG_RESULT = 125,       // result code of a response (u16; absent = 0)
};

enum : uint8_t {
    TLV_TAG_MASK = 0x7F,
    TLV_BYTES_FLAG = 0x80,   // tag byte bit 7: the value is a byte string
    TLV_SCALAR_MAX = 8,      // largest value held inside the item
    TLV_LEN_SHORT_MAX = 127, // lengths above it take 0x80|k and k bytes, LSB first
    TLV_LEN_BYTES_MAX = 4,
};

// Who owns a byte string's bytes.
enum tlv_own_t : uint8_t {
    TLV_OWN_COPY = 0,  // a private copy made when the item was built
    TLV_OWN_TAKE = 1,  // the caller's buffer, handed over (released with free())
    TLV_OWN_REF = 2,   // the caller's bytes, which must outlive the item
};

// One parameter. Scalars live in `val` (zero-filled beyond `len`); byte strings in `bytes`.
// Byte strings built here (and every received one) carry one NUL after `len` bytes that is not
// part of the value, so a peer's unterminated text can still be read as a C string.
struct tlv_item_t {
    uint8_t tag_flag;  // bit 7 byte-string flag, bits 6-0 tag
    uint8_t own;       // tlv_own_t, byte strings only
    uint32_t len;
    uint8_t val[TLV_SCALAR_MAX];
    uint8_t *bytes;
    void *block;       // allocation holding `bytes` when they do not start it (else null)
};

// A command body: "Tlv" items in insertion order.
typedef CList tlv_list;

// What a caller hands to tlvp_add.
struct tlv_value_t {
    uint32_t len;
    uint8_t val[TLV_SCALAR_MAX];  // scalar value, used when `is_bytes` is 0
    const void *ptr;              // byte-string value, used when `is_bytes` is 1
    uint8_t copy;                 // copy the bytes now
    uint8_t is_bytes;
    uint8_t takeover;             // the item takes `ptr` over (it must come from malloc)
};

extern const CObjType tlv_item_type;

static inline uint8_t tlv_tag(const tlv_item_t *it) { return it->tag_flag & TLV_TAG_MASK; }
static inline bool tlv_is_bytes(const tlv_item_t *it) { return (it->tag_flag & TLV_BYTES_FLAG) != 0; }
// The value bytes, wherever they are held.
static inline const uint8_t *tlv_value(const tlv_item_t *it) { return tlv_is_bytes(it) ? it->bytes : it->val; }

// --- lists -----------------------------------------------------------------------------------
tlv_list *tlvp_new();
void tlvp_free(tlv_list *list);  // frees every item and every buffer the items own
// Appends an item built from `v`; refuses a tag already in the list (logged, -1, list unchanged).
// A take-over buffer is released even when the item is refused.
int tlvp_add(tlv_list *list, uint8_t tag, const tlv_value_t *v);
tlv_item_t *tlvp_find(tlv_list *list, uint8_t tag);  // first item with the tag; lent
bool tlvp_has(tlv_list *list, uint8_t tag);
uint32_t tlvp_count(tlv_list *list);

// Size of one item or of a whole list on the wire (a null list is 0).
uint32_t tlv_len_size(uint32_t len);
uint32_t tlv_item_size(const tlv_item_t *it);
uint32_t tlvp_size(tlv_list *list);
// Writes the list into `buf`, which holds tlvp_size(list) bytes.
void tlv_to_data(tlv_list *list, uint8_t *buf);
// Appends the items read from `n` bytes (every value copied; repeated tags kept). Returns 0, or
// ERR_TLV_DATA_LEN_NOT_ENOUGH when the body is malformed: the items before the fault are kept,
// the rest of the body is skipped. Never reads past `n` bytes.
int tlvp_parse(tlv_list *list, const uint8_t *data, uint32_t n);
// The same for a body that outlives the list (a received frame's): byte strings refer into `data`
// instead of being copied, and the byte after each, the next item's tag or the one past the body
// (`data` holds n + 1 bytes), is overwritten with their NUL once it has been read.
int tlvp_parse_in_place(tlv_list *list, uint8_t *data, uint32_t n);

// --- command-level accessors (a record without a list gets one on the first setter) ----------
int cmd_set_u8(cmd_t *cmd, uint8_t tag, uint8_t v);
int cmd_set_s8(cmd_t *cmd, uint8_t tag, int8_t v);
int cmd_set_bool(cmd_t *cmd, uint8_t tag, bool v);
int cmd_set_u16(cmd_t *cmd, uint8_t tag, uint16_t v);
int cmd_set_s16(cmd_t *cmd, uint8_t tag, int16_t v);
int cmd_set_u32(cmd_t *cmd, uint8_t tag, uint32_t v);
int cmd_set_s32(cmd_t *cmd, uint8_t tag, int32_t v);
int cmd_set_int(cmd_t *cmd, uint8_t tag, int v);
int cmd_set_u64(cmd_t *cmd, uint8_t tag, uint64_t v);  // two 32-bit halves in host order
int cmd_set_float(cmd_t *cmd, uint8_t tag, float v);
int cmd_set_double(cmd_t *cmd, uint8_t tag, double v);
int cmd_set_result(cmd_t *cmd, uint16_t result);
int cmd_set_str(cmd_t *cmd, uint8_t tag, const char *s);       // copies
int cmd_set_str_ref(cmd_t *cmd, uint8_t tag, const char *s);   // `s` must outlive the record
int cmd_set_str_takeover(cmd_t *cmd, uint8_t tag, char *s);    // `s` from malloc, handed over
int cmd_set_bytes(cmd_t *cmd, uint8_t tag, const void *p, uint32_t len);
int cmd_set_bytes_ref(cmd_t *cmd, uint8_t tag, const void *p, uint32_t len);
int cmd_set_bytes_takeover(cmd_t *cmd, uint8_t tag, void *p, uint32_t len);

bool cmd_param_contain(const cmd_t *cmd, uint8_t tag);
uint8_t cmd_get_u8(const cmd_t *cmd, uint8_t tag, uint8_t def);
int8_t cmd_get_s8(const cmd_t *cmd, uint8_t tag, int8_t def);
bool cmd_get_bool(const cmd_t *cmd, uint8_t tag, bool def);
uint16_t cmd_get_u16(const cmd_t *cmd, uint8_t tag, uint16_t def);
int16_t cmd_get_s16(const cmd_t *cmd, uint8_t tag, int16_t def);
uint32_t cmd_get_u32(const cmd_t *cmd, uint8_t tag, uint32_t def);
int32_t cmd_get_s32(const cmd_t *cmd, uint8_t tag, int32_t def);
int cmd_get_int(const cmd_t *cmd, uint8_t tag, int def);
uint64_t cmd_get_u64(const cmd_t *cmd, uint8_t tag, uint64_t def);
float cmd_get_float(const cmd_t *cmd, uint8_t tag, float def);
double cmd_get_double(const cmd_t *cmd, uint8_t tag, double def);
uint16_t cmd_get_result(const cmd_t *cmd);  // tag 125, 0 when absent
// Text of a byte-string item (lent, NUL-terminated), else `def`.
const char *cmd_get_str(const cmd_t *cmd, uint8_t tag, const char *def);
// Copies at most size - 1 characters and a NUL. An absent or empty item leaves `buf` untouched.
void cmd_get_str_copy(const cmd_t *cmd, uint8_t tag, char *buf, uint32_t size);
// Length of the value and a lent pointer to it; 0 (and *out untouched) when absent.
uint32_t cmd_get_bytes_ref(const cmd_t *cmd, uint8_t tag, const uint8_t **out);
// Copies min(length, size) bytes; returns that count, 0 when absent.
uint32_t cmd_get_bytes(const cmd_t *cmd, uint8_t tag, void *buf, uint32_t size);

#endif
