// What the radio fuzz targets share: the radio stack registered once with its handlers, and for
// each input a fresh server or client host without a serial port, a fresh end-node list and
// device-address layer, so that one input's nodes never reach into the next. Reassembled command
// frames are dropped at the command layer's sink.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/cobj.h"
#include "foundation/thread.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "link/zig_frame.h"
#include "link/zig_host.h"

namespace zig_fuzz {

inline void drop_frame(CObj *entry) { cobj_free(entry); }

// Once per process.
inline void setup()
{
    static const bool done = [] {
        clog_set_level(CLOG_LV_ERR + 1);  // every dropped frame is logged
        thread_init();
        cli_init();
        dev_addr_init();
        zigbee_init();
        cmd_set_recv_sink(drop_frame);
        return true;
    }();
    (void)done;
}

// One input's host: the centre's module "W01" when server, else an instrument's.
class Host {
public:
    explicit Host(bool server)
    {
        setup();
        dev_addr_init();
        zig_end_list_init();
        static int id = 0;
        m_host = zig_host_new(TTY_INVALID, id++);
        m_host->server = server;
        m_host->discovery_answered = !server;
        std::strcpy(m_host->ni, "W01");
        const uint8_t self[ZIG_ADDR64_LEN] = {0x00, 0x13, 0xA2, 0x00, 0x40, 0x00, 0x00, 0x01};
        std::memcpy(m_host->addr64, self, sizeof self);
    }
    ~Host()
    {
        zig_end_host_gone(m_host);
        zig_host_routes_clear(m_host);
        zig_host_free(m_host);
        // The devices go first: their radio addresses refer to the end nodes.
        dev_addr_deinit();
        zig_end_list_deinit();
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    zig_host *get() const { return m_host; }
    // One received frame: type byte, then its data.
    void dispatch(const uint8_t *data, size_t len) const
    {
        if (len <= ZIG_RX_DATA_MAX)
            zig_frame_dispatch_data(m_host, data, static_cast<u16>(len));
    }

private:
    zig_host *m_host;
};

// Cuts the input into records of a big-endian 16-bit length and that many bytes (the last may be
// short): a whole fragment and its headers need more than one length byte can say.
template <class Fn> void records(const uint8_t *data, size_t size, Fn fn)
{
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (n > size - at)
            n = size - at;
        fn(data + at, n);
        at += n;
    }
}

} // namespace zig_fuzz
