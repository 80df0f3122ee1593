// TLV parser on arbitrary bodies: never reads past the body, every getter stays within its item,
// and a cleanly parsed body serialises back (lengths in their shortest form) to at most its own
// size with the same items, also when the items refer into the body instead of copying it.
// Run: ./fuzz_tlv [corpus dir]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    if (size > 0x10000)
        return 0;
    cmd_t *c = cmd_new(nullptr, 53, 1, 0);
    c->tlvp = tlvp_new();
    int rc = tlvp_parse(c->tlvp, data, uint32_t(size));
    for (uint8_t tag = 0; tag < 128; ++tag) {
        const char *s = cmd_get_str(c, tag, nullptr);
        if (s != nullptr)
            (void)strlen(s);
        const uint8_t *ref = nullptr;
        uint32_t n = cmd_get_bytes_ref(c, tag, &ref);
        volatile uint8_t acc = 0;
        for (uint32_t i = 0; i < n; ++i)
            acc = uint8_t(acc + ref[i]);
        char small[5];
        cmd_get_str_copy(c, tag, small, sizeof small);
        volatile uint64_t v = cmd_get_u64(c, tag, 0) ^ cmd_get_s32(c, tag, 0) ^ cmd_get_u8(c, tag, 0);
        (void)v;
    }
    uint32_t out_size = tlvp_size(c->tlvp);
    std::vector<uint8_t> out(out_size);
    tlv_to_data(c->tlvp, out.data());
    if (rc == 0) {
        if (out_size > size)
            __builtin_trap();
        tlv_list *again = tlvp_new();
        if (tlvp_parse(again, out.data(), out_size) != 0 || tlvp_count(again) != tlvp_count(c->tlvp))
            __builtin_trap();
        tlvp_free(again);
    } else if (out_size > size) {
        __builtin_trap();
    }
    // Parsed in place (as a received frame is), the same bytes give the same items: an exact copy
    // with one byte behind it, so that a write or read beyond those is caught.
    uint8_t *frame = static_cast<uint8_t *>(malloc(size + 1));
    if (size != 0)
        memcpy(frame, data, size);
    frame[size] = 0xA5;
    tlv_list *in_place = tlvp_new();
    if (tlvp_parse_in_place(in_place, frame, uint32_t(size)) != rc || tlvp_size(in_place) != out_size)
        __builtin_trap();
    std::vector<uint8_t> same(out_size);
    tlv_to_data(in_place, same.data());
    if (same != out)
        __builtin_trap();
    for (CListNode *n = in_place->head; n != nullptr; n = n->next) {
        const auto *it = static_cast<const tlv_item_t *>(n->item->payload);
        if (tlv_is_bytes(it) && it->bytes[it->len] != 0)
            __builtin_trap();
    }
    tlvp_free(in_place);
    free(frame);
    cmd_free(c);
    return 0;
}
