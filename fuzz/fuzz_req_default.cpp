// Requests instruments send to the centre: the first byte is the code (53, "get info", for even
// bytes, the byte itself otherwise), the rest the request's TLV body, through the default request
// handler and the framing of its response. The response carries only the centre's address text and
// class, each only when asked for, and always frames whole.
// Run: ./fuzz_req_default [corpus dir]
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/req_default.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    if (size < 1 || size > CMD_BODY_MAX + 1)
        return 0;
    const uint8_t code = data[0] % 2 == 0 ? uint8_t(CMD_CODE_GET_INFO) : data[0];
    cmd_t *req = cmd_new(nullptr, code, 1, 0);
    req->tlvp = tlvp_new();
    if (tlvp_parse(req->tlvp, data + 1, uint32_t(size - 1)) == 0) {
        cmd_t *resp = cmd_new_resp(req);
        const bool info = cmd_get_code(req) == CMD_CODE_GET_INFO;
        if (OnReqDefault(req, resp) != 1)
            __builtin_trap();
        const bool mac = cmd_param_contain(resp, REQ_INFO_TAG_MAC);
        const bool cls = cmd_param_contain(resp, REQ_INFO_TAG_CLASS);
        if (mac != (info && cmd_param_contain(req, REQ_INFO_TAG_MAC)))
            __builtin_trap();
        if (cls != (info && cmd_param_contain(req, REQ_INFO_TAG_CLASS)))
            __builtin_trap();
        cmd_fill_head(resp);
        std::vector<uint8_t> frame(cmd_sizeof(resp));
        cmd_to_data(resp, frame.data());
        cmd_free(resp);
    }
    cmd_free(req);
    return 0;
}
