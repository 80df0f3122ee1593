// Reply bodies of the KEL get-parameter (63) and KEL info (72) requests into the AMT and the MT object
// of one station offering both modes. No read past a body, no assertion, every text of the block
// still ends within its field, and the sampling mode the board choice reads is the block's.
// Run: ./fuzz_kel_replies [corpus dir] (seeds in fuzz/seeds/fuzz_kel_replies)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/acq/cmd_tx_acq.h"
#include "core/acq/cmd_tx_kel.h"
#include "core/acq/geo_acq_kel.h"
#include "core/cmd_catalog.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/tlv.h"

namespace {

struct Rig {
    Rig() : dev(std::make_shared<CDev>(nullptr, "fuzz-kel"))
    {
        clog_set_level(CLOG_LV_ERR + 1);
        dev->BuildBoardsAndAcqs(1u << BOARD_TYPE_AD1282 | 1u << BOARD_TYPE_AK5576, 1u << GEO_AMT | 1u << GEO_MT);
    }
    std::shared_ptr<CDev> dev;
};

void trap_unless(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool ends_in_field(const char (&field)[KEL_STR_SIZE])
{
    return std::memchr(field, 0, KEL_STR_SIZE) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig *rig = new Rig;
    if (size > 0xFFFF)
        return 0;
    cmd_t *resp = cmd_new(nullptr, CMD_CODE_KEL_GET_PARAM, 1, 0);
    resp->tlvp = tlvp_new();
    // The frame reader drops a body that does not parse.
    if (tlvp_parse(resp->tlvp, data, uint32_t(size)) == 0) {
        for (bool is_amt : {true, false}) {
            std::shared_ptr<CGeoAcqKel> acq = rig->dev->GetGeoAcqKel(is_amt);
            trap_unless(acq != nullptr);
            CCmdTxAcqGetParam get(CMD_CODE_KEL_GET_PARAM, acq);
            get.DoGetDataFromResp(resp);
            const KelSurveyBlock s = acq->GetSurveyBlock();
            trap_unless(ends_in_field(s.SRVY) && ends_in_field(s.SITE) && ends_in_field(s.FILE) &&
                        ends_in_field(s.HXSN) && ends_in_field(s.HYSN) && ends_in_field(s.HZSN));
            trap_unless(s.coil_id >= 0 && s.coil_id <= 0xFF);
            trap_unless(acq->IsAmtRate() == (acq->GetTimeBlock().MTSR == 0));
            trap_unless(!acq->GetAcqBoards().empty());

            CCmdTxKelGetInfo info(acq);
            trap_unless(info.DoGetDataFromResp(resp) == 0);
            // The next request still builds from whatever was taken.
            cmd_t *req = cmd_new(nullptr, CMD_CODE_KEL_SET_PARAM, 1, 0);
            acq->EncodeParam(req);
            cmd_free(req);
        }
    }
    cmd_free(resp);
    return 0;
}
