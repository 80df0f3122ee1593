// A stream from the radio module's serial line, read into API frames and each handed to the
// handlers of its type, as "Zig Port Rx" and "Zig Frame Rx" would, on a host without a port:
// transmit statuses, AT and remote AT answers, modem statuses, receive packets, node identification
// and route information in any order and shape. The signal test's "DB" handler is registered, so
// remote answers of any value length reach it.
// Input: a flags byte (bit 0: the centre's module), then the bytes of the line.
#include "zig_fuzz_host.h"

#include "core/radio/zig_signal_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    zig_fuzz::Host host((data[0] & 1) != 0);
    CZigSignalTest::RegisterHandler();
    zig_frame_parser parser;
    zig_frame_parser_reset(&parser);
    for (size_t i = 1; i < size; ++i) {
        if (zig_frame_parse_byte(&parser, data[i]) == ZIG_PARSE_FRAME)
            host.dispatch(parser.data, parser.len);
    }
    return 0;
}
