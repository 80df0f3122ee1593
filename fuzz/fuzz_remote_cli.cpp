// Replies of the remote console ("sh"): arbitrary TLV bodies through the reader of their output.
// The text taken never holds a NUL and never outgrows the line parameter it came from.
// Run: ./fuzz_remote_cli [corpus dir]
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/clog.h"
#include "foundation/cstring.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    if (size > CMD_BODY_MAX)
        return 0;
    cmd_t *resp = cmd_new(nullptr, CMD_CODE_REMOTE_CLI, 1, 0);
    resp->head.code |= CMD_RESP_FLAG;
    resp->tlvp = tlvp_new();
    if (tlvp_parse(resp->tlvp, data, uint32_t(size)) == 0) {
        CString *out = cstring_new();
        cmd_cli_resp_append(resp, out);
        const uint32_t len = cstring_len(out);
        if (len > cmd_get_bytes_ref(resp, CMD_TAG_CLI_LINE, nullptr) ||
            std::memchr(cstring_data(out), 0, len) != nullptr)
            __builtin_trap();
        (void)cmd_get_head_result(resp);
        cstring_free(out);
    }
    cmd_free(resp);
    return 0;
}
