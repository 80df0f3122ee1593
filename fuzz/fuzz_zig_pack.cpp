// Receive packets through the reassembly of fragments, on a server or an instrument's host: packets
// from two known nodes, from a source without an address and from any address the input gives.
// Whatever arrives, packs stay within their fragments and joined blocks within what arrived.
// Input: a flags byte (bit 0: the centre's module), then records of a 16-bit length and that
// many bytes: a source selector, then the RF payload (or, for selector 3, the source address first).
#include "zig_fuzz_host.h"

#include "link/zig_pack.h"

#include <vector>

namespace {

constexpr uint8_t kNodeA[ZIG_ADDR64_LEN] = {0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0x01};
constexpr uint8_t kNodeB[ZIG_ADDR64_LEN] = {0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0x02};
constexpr uint8_t kNone[ZIG_ADDR64_LEN] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t kSourceLen = ZIG_ADDR64_LEN + 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    zig_fuzz::Host host((data[0] & 1) != 0);
    zig_end_for_host(host.get(), "S01", kNodeA, 0x1A01);
    zig_end_for_host(host.get(), "S02", kNodeB, 0x1A02);
    zig_fuzz::records(data + 1, size - 1, [&](const uint8_t *rec, size_t n) {
        if (n < 1)
            return;
        std::vector<uint8_t> frame{ZIG_FT_RX_PACKET};
        const uint8_t *rest = rec + 1;
        size_t left = n - 1;
        switch (rec[0] & 3) {
        case 0:
            frame.insert(frame.end(), kNodeA, kNodeA + ZIG_ADDR64_LEN);
            frame.insert(frame.end(), {0x1A, 0x01});
            break;
        case 1:
            frame.insert(frame.end(), kNodeB, kNodeB + ZIG_ADDR64_LEN);
            frame.insert(frame.end(), {0x1A, 0x02});
            break;
        case 2:
            frame.insert(frame.end(), kNone, kNone + ZIG_ADDR64_LEN);
            frame.insert(frame.end(), {0xFF, 0xFE});
            break;
        default: {
            const size_t take = left < kSourceLen ? left : kSourceLen;
            frame.insert(frame.end(), rest, rest + take);
            rest += take;
            left -= take;
            break;
        }
        }
        frame.push_back(0x01);  // receive options
        frame.insert(frame.end(), rest, rest + left);
        host.dispatch(frame.data(), frame.size());
    });
    zig_pack_monitor_step(host.get());
    return 0;
}
