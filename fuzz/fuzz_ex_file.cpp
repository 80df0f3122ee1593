// The library's file readers on damaged files: the input is a file whose bytes also choose which
// reader comes next, so that typed values, length-prefixed strings (into buffers of several sizes)
// and the file's end meet in every order. A string read is always a terminated text within its
// buffer, and no reader moves the position past the file's end.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/clog.h"
#include "foundation/ex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    if (size == 0)
        return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr)
        return 0;
    const long total = ex_fsize(f);
    if (total != long(size))
        __builtin_trap();
    static const size_t kSizes[] = {1, 2, 16, 300};
    char buf[300];
    for (int step = 0; step < 256; ++step) {
        const int op = std::fgetc(f);
        if (op == EOF)
            break;
        volatile double sink = 0;
        switch (op % 12) {
        case 0: sink = ex_fread_u8(f, 1); break;
        case 1: sink = ex_fread_s8(f, 1); break;
        case 2: sink = ex_fread_u16(f, 1); break;
        case 3: sink = ex_fread_s16(f, 1); break;
        case 4: sink = ex_fread_u32(f, 1); break;
        case 5: sink = ex_fread_s32(f, 1); break;
        case 6: sink = double(ex_fread_u64(f, 1)); break;
        case 7: sink = double(ex_fread_s64(f, 1)); break;
        case 8: sink = ex_fread_float(f, 1); break;
        case 9: sink = ex_fread_double(f, 1); break;
        case 10: sink = double(ex_fread_int(f, 1)) + double(ex_fread_char(f, 'x')); break;
        default: {
            const size_t n = kSizes[(op / 12) % 4];
            std::memset(buf, 0x5A, sizeof buf);
            ex_fread_str(f, buf, n);
            if (strnlen(buf, n) >= n)
                __builtin_trap();
            break;
        }
        }
        (void)sink;
        const long at = ex_ftell(f);
        if (at < 0 || at > total)
            __builtin_trap();
    }
    std::fclose(f);
    return 0;
}
