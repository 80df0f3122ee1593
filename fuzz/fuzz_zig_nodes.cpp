// What the radio learns nodes and routes from: node discovery responses, node identification frames
// and route information frames, on the centre's module or an instrument's, then every route that
// came of them rendered as the signal test renders it.
// Input: a flags byte (bit 0: the centre's module), then records of a 16-bit length and that
// many bytes: a kind byte, then 0: the status and value of an "ND" response; 1: a node identification's
// data; 2: a route information's data; 3: a 64-bit address whose node's route is rendered.
#include "zig_fuzz_host.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    zig_fuzz::Host host((data[0] & 1) != 0);
    zig_fuzz::records(data + 1, size - 1, [&](const uint8_t *rec, size_t n) {
        if (n < 1)
            return;
        const uint8_t *rest = rec + 1;
        const size_t left = n - 1;
        std::vector<uint8_t> frame;
        switch (rec[0] & 3) {
        case 0:
            frame = {ZIG_FT_AT_RESPONSE, 1, 'N', 'D'};
            break;
        case 1:
            frame = {ZIG_FT_NODE_IDENT};
            break;
        case 2:
            frame = {ZIG_FT_ROUTE_INFO};
            break;
        default: {
            if (left < ZIG_ADDR64_LEN)
                return;
            zig_end *end = zig_end_find(nullptr, rest);
            if (!end)
                return;
            char text[512];
            zig_route_to_str(end, text, sizeof text);
            if (std::strlen(text) >= sizeof text)
                __builtin_trap();
            if (end->host.load())
                (void)zig_route_is_complete(end);
            return;
        }
        }
        frame.insert(frame.end(), rest, rest + left);
        host.dispatch(frame.data(), frame.size());
    });
    return 0;
}
