// Frame reader on arbitrary streams: the input is cut into chunks (sizes taken from the input
// itself) and fed to one address; every delivered record is read through every getter and
// serialised again. Run: ./fuzz_cmd_receive [corpus dir]
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../tests/link/fake_addr.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/tlv.h"

namespace {

constexpr uint8_t kSlot = 30;

void exercise(cmd_t *c)
{
    for (uint8_t tag = 0; tag < 128; ++tag) {
        if (!cmd_param_contain(c, tag))
            continue;
        volatile uint64_t sink = cmd_get_u64(c, tag, 0) + cmd_get_u32(c, tag, 0) + cmd_get_u16(c, tag, 0);
        (void)sink;
        volatile double d = cmd_get_double(c, tag, 0) + cmd_get_float(c, tag, 0);
        (void)d;
        const char *s = cmd_get_str(c, tag, nullptr);
        if (s != nullptr)
            (void)strlen(s);
        char buf[16];
        cmd_get_str_copy(c, tag, buf, sizeof buf);
        uint8_t bytes[64];
        cmd_get_bytes(c, tag, bytes, sizeof bytes);
    }
    (void)cmd_get_result(c);
    cmd_t *copy = cmd_copy(c);
    cmd_free(copy);
}

void on_frame(CObj *entry)
{
    auto *e = static_cast<cmd_recv_entry *>(entry->payload);
    if (e->cmd->head.len != 0 && e->body_size != uint32_t(e->cmd->head.len) + 1)
        __builtin_trap();
    exercise(e->cmd);
    cobj_free(entry);
}

dev_addr_item *setup()
{
    clog_set_level(CLOG_LV_ERR + 1);  // the reader logs every stray byte
    fake::register_type(kSlot, "FUZZ", 199);
    cmd_set_recv_sink(on_frame);
    dev_addr_dev *dev = dev_addr_mgr_add_own("fuzz", 13);
    fake::Addr addr(kSlot);
    return addr.attach(dev);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static dev_addr_item *item = setup();
    if (size < 1)
        return 0;
    // Chunk sizes cycle through the first byte's bits so that splits land everywhere.
    uint32_t step = uint32_t(data[0] % 64) + 1;
    const uint8_t *p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = left < step ? left : step;
        cmd_receive(item, p, uint32_t(n));
        p += n;
        left -= n;
        step = step * 5 % 97 + 1;
    }
    // Drop a partial frame so that runs stay independent.
    cmd_recv_state_clear(&item->rs);
    return 0;
}
