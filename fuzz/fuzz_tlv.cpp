// TLV parser on arbitrary bodies: never reads past the body, every getter stays within its item,
// and a cleanly parsed body serialises back (lengths in their shortest form) to at most its own
// size with the same items.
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
    cmd_free(c);
    return 0;
}
