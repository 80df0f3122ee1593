// Bytes from the radio module's serial line into the API frame reader: whatever arrives, the reader
// must neither crash nor hand out a frame that fails its own checksum or exceeds its buffer.
#include "foundation/clog.h"
#include "link/zig_frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    zig_frame_parser p;
    zig_frame_parser_reset(&p);
    uint8_t wire[ZIG_FRAME_WIRE_MAX];
    for (size_t i = 0; i < size; ++i) {
        if (zig_frame_parse_byte(&p, data[i]) != ZIG_PARSE_FRAME)
            continue;
        if (p.len > ZIG_RX_DATA_MAX)
            std::abort();
        // A frame read back must encode to a form that reads back to the same frame.
        const size_t n = zig_frame_encode(p.data, p.len, wire, sizeof wire);
        zig_frame_parser q;
        zig_frame_parser_reset(&q);
        int frames = 0;
        for (size_t k = 0; k < n; ++k)
            frames += zig_frame_parse_byte(&q, wire[k]) == ZIG_PARSE_FRAME;
        if (n == 0 || frames != 1 || q.len != p.len)
            std::abort();
        for (size_t k = 0; k < p.len; ++k)
            if (q.data[k] != p.data[k])
                std::abort();
    }
    return 0;
}
