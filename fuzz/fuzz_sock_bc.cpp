// Discovery answers as any host on the network may send them: a name is always a terminated text of
// at most 32 characters, and only an answer shorter than name and class is refused.
#include <cstdint>
#include <cstring>

#include "foundation/clog.h"
#include "link/sock_bc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    char name[SOCK_BC_NAME_SIZE + 1 + 8];
    std::memset(name, 0x5A, sizeof name);
    uint16_t cls = 0xBEEF;
    const bool ok = sock_bc_parse_reply(data, size, name, &cls);
    if (ok != (size >= SOCK_BC_REPLY_MIN))
        __builtin_trap();
    if (!ok) {
        if (cls != 0xBEEF || name[0] != 0x5A)
            __builtin_trap();
        return 0;
    }
    const size_t len = strnlen(name, SOCK_BC_NAME_SIZE + 1);
    if (len == 0 || len > SOCK_BC_NAME_SIZE)
        __builtin_trap();
    if (cls != uint16_t(data[SOCK_BC_OFF_CLASS] | data[SOCK_BC_OFF_CLASS + 1] << 8))
        __builtin_trap();
    return 0;
}
