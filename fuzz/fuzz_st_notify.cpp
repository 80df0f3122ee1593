// Station notification datagrams and station information blocks as a peer may send them: requests
// and responses are accepted only whole and well formed, an accepted request builds a request that
// parses back to the same record, and a decoded block encodes back to its own bytes' size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/st_notify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;

    st_notify_info info;
    std::memset(&info, 0x5A, sizeof info);
    if (st_notify_req_parse(data, size, &info) == ERR_OK) {
        if (size != PACKET_LEN_REQ || strnlen(info.station_str, sizeof info.station_str) >= MAX_ST_NAME_LEN)
            __builtin_trap();
        uint8_t again[PACKET_LEN_REQ];
        st_notify_info back;
        if (st_notify_req_build(&info, again, sizeof again) != PACKET_LEN_REQ ||
            st_notify_req_parse(again, sizeof again, &back) != ERR_OK ||
            std::strcmp(back.station_str, info.station_str) != 0 || back.state != info.state ||
            back.power != info.power)
            __builtin_trap();
        uint8_t resp[PACKET_LEN_RESP];
        if (st_notify_resp_build(data, size, resp, sizeof resp) != PACKET_LEN_RESP ||
            st_notify_resp_parse(resp, sizeof resp) != ERR_OK)
            __builtin_trap();
    }
    if (st_notify_resp_parse(data, size) == ERR_OK && size != PACKET_LEN_RESP)
        __builtin_trap();

    constexpr size_t kRoom = 16;
    st_notify_info recs[kRoom];
    size_t count = 0;
    if (st_info_block_decode(data, size, recs, kRoom, &count) == ERR_OK) {
        if (count * ST_INFO_BLOCK_SIZE != size)
            __builtin_trap();
        std::vector<uint8_t> out(size + 1);
        if (st_info_block_encode(recs, count, out.data(), out.size()) != size)
            __builtin_trap();
        for (size_t i = 0; i < count; ++i) {
            if (strnlen(recs[i].ip, sizeof recs[i].ip) >= sizeof recs[i].ip)
                __builtin_trap();
        }
    } else if (count != 0) {
        __builtin_trap();
    }
    return 0;
}
