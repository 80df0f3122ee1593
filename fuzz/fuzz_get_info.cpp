// "get info" reply bodies decoded into one station, which keeps what earlier inputs stored (builds,
// rebuilds, method switches): no read past the body, a spectrum block mask never longer than its
// bound and never holding more than the announced length, and every stored block readable through
// the display getters. Run: ./fuzz_get_info [corpus dir]
#include <cstddef>
#include <cstdint>

#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/tlv.h"

namespace {

CDev *setup()
{
    clog_set_level(CLOG_LV_ERR + 1);
    return new CDev(nullptr, "fuzz-st");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CDev *dev = setup();
    if (size > 0xFFFF)  // a frame's body length is 16 bits
        return 0;
    cmd_t *resp = cmd_new(nullptr, CMD_CODE_GET_INFO, 1, 0);
    resp->tlvp = tlvp_new();
    // The frame reader drops a body that does not parse; only those that do reach the decoding.
    if (tlvp_parse(resp->tlvp, data, uint32_t(size)) == 0 && cmd_get_result(resp) == 0) {
        CCmdTxGetInfo::StoreReply(*dev, resp);
        DevBlob blob = dev->m_info->GetBlob();
        if (blob.len > DEV_BLOB_MAX_LEN || (blob.len == 0) != (blob.data == nullptr))
            __builtin_trap();
        volatile uint8_t acc = 0;
        for (uint32_t i = 0; i < blob.len; ++i)
            acc = uint8_t(acc + blob.data[i]);
        DevBlobFree(&blob);
        const CDevInfo &info = *dev->m_info;
        volatile size_t n = info.GetTaskStateStr().size() + info.GetVersionStr(0).size() +
                            info.GetGpsTimeStr().size() + info.GetErrCodeStr().size() +
                            info.GetGeoTypeStr().size() + info.GetHumidityStr().size();
        (void)n;
        // The current method is one the station follows only once built, and only 0-5.
        const int m = dev->GetGeoType();
        if (m != GEO_NONE && (m < 0 || m >= GEO_METHOD_NUM || !dev->IsBuilt()))
            __builtin_trap();
    }
    cmd_free(resp);
    return 0;
}
