// Cloud relay replies: arbitrary TLV bodies into the readers of the station list (102), of the
// connect reply (100) and of the password-change reply (106). They must never read past an item, never size anything from an unbounded
// count, and hand back only entries present in every array.
// Run: ./fuzz_relay_replies [corpus dir]
#include <cstddef>
#include <cstdint>

#include "core/cloud_proxy.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    if (size > 0x10000)
        return 0;
    cmd_t *c = cmd_new(nullptr, 102, 1, 0);
    c->tlvp = tlvp_new();
    if (tlvp_parse(c->tlvp, data, uint32_t(size)) == 0) {
        CloudStList list;
        if (cloud_read_st_list(c, &list) == 0) {
            if (list.names.size() > list.n || list.names.size() > CLOUD_ST_MAX ||
                list.names.size() != list.times.size() || list.names.size() != list.states.size())
                __builtin_trap();
        }
        CloudConnectReply rep;
        if (cloud_read_connect(c, &rep) == 0) {
            if (rep.names.size() > rep.n || rep.names.size() != rep.statuses.size())
                __builtin_trap();
        }
        CCmdTxCloudPwdMgr pwd(nullptr, "user", "new");
        if (pwd.DoGetDataFromResp(c) != 0 || pwd.GetResult() != cmd_get_u32(c, CLOUD_TAG_PWD_RESULT, 0))
            __builtin_trap();
    }
    cmd_free(c);
    return 0;
}
