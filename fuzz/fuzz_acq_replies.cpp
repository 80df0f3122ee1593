// Reply bodies of the acquisition and device commands (58, 59, 54, 56, 93), and of the get-parameter
// request of each method's acquisition object the station builds (KEL AMT and MT, SIP, CSAMT), into
// one station and a test acquisition object whose spectrum array the first input bytes shape (harmonics, valid
// channels, the station's block mask). No read past a body, no assertion, a get-spectra reply
// that is taken stores only finite values into blocks it asked for, and a SIP parameter reply that
// is taken leaves a harmonic count of 1..SIP_MAX_HARM with the spectrum array shaped to it. The
// CSAMT object keeps a block and layouts it can lay out, and a reply it refuses changes neither.
// Run: ./fuzz_acq_replies [corpus dir] (seeds in fuzz/seeds/fuzz_acq_replies)
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/acq/cmd_tx_acq.h"
#include "core/acq/geo_acq_csamt.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/geo_acq_test.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/tlv.h"

namespace {

constexpr size_t kShapeBytes = 3;  // harmonics, channel mask, block mask byte
constexpr int kHarmMax = 24;

struct Rig {
    Rig() : dev(std::make_shared<CDev>(nullptr, "fuzz-acq")), acq(std::make_shared<core_test::GeoAcqTest>(dev.get()))
    {
        clog_set_level(CLOG_LV_ERR + 1);
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
        dev->BuildBoardsAndAcqs(1u << BOARD_TYPE_AD1282, 1u << GEO_AMT | 1u << GEO_MT | 1u << GEO_SIP | 1u << GEO_CSAMT);
    }
    std::shared_ptr<CDev> dev;
    std::shared_ptr<core_test::GeoAcqTest> acq;
};

void trap_unless(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Every name of the layout ends within its field and within the limit of a coil name.
bool layout_sound(const CsamtPrmCh &ch)
{
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        if (strnlen(ch.coil_name[i], CSAMT_COIL_NAME_SIZE) > CSAMT_COIL_NAME_LIMIT ||
            strnlen(ch.cal_coil_name[i], CSAMT_COIL_NAME_SIZE) > CSAMT_COIL_NAME_LIMIT)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig *rig = new Rig;
    if (size < kShapeBytes || size - kShapeBytes > 0xFFFF)
        return 0;

    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.harm_num = data[0] % (kHarmMax + 1);
    rig->acq->ch_mask = data[1] & 0x3F;
    rig->acq->SetParamMeas(&m);
    const uint8_t blob_byte = data[2];
    DevBlob blob{core_test::GeoAcqTest::kGeoType, 1, const_cast<uint8_t *>(&blob_byte)};
    rig->dev->m_info->SetBlob(blob);

    cmd_t *resp = cmd_new(nullptr, CMD_CODE_ACQ_GET_SPECT, 1, 0);
    resp->tlvp = tlvp_new();
    // The frame reader drops a body that does not parse.
    if (tlvp_parse(resp->tlvp, data + kShapeBytes, uint32_t(size - kShapeBytes)) == 0) {
        CSpectArray &spect = rig->acq->GetSpectArray();
        CCmdTxAcqGetSpect get_spect(rig->acq);
        cmd_t *req = cmd_new(nullptr, CMD_CODE_ACQ_GET_SPECT, 1, 0);
        get_spect.DoSetDataToReq(req);
        const int asked_blocks = spect.DoGetItemNumEachBlock() > 0 ? int(cmd_get_u32(req, ACQ_SPECT_TAG_COUNT, 0)) /
                                                                        spect.DoGetItemNumEachBlock()
                                                                  : 0;
        cmd_free(req);
        const int valid_before = spect.DoGetItemNumOfValid(true);
        if (get_spect.DoGetDataFromResp(resp) == 0) {
            // Never more than the blocks asked for, and nothing that is not a number.
            const int added = spect.DoGetItemNumOfValid(true) - valid_before;
            trap_unless(added >= 0 && added <= asked_blocks * spect.DoGetItemNumEachBlock());
            for (int i = 0; i < spect.DoGetItemNum(); ++i) {
                const SpectItem it = spect.DoGetItem(i);
                trap_unless(!it.m_valid || (std::isfinite(it.cpx.re) && std::isfinite(it.cpx.im)));
            }
            (void)get_spect.HasMore();
        }

        CCmdTxAcqGetRet get_ret(rig->acq);
        get_ret.DoGetDataFromResp(resp);
        CCmdTxSelfCheckGetFunStatus fun(rig->acq);
        fun.DoGetDataFromResp(resp);
        CCmdTxConfigDev config(rig->dev);
        config.DoGetDataFromResp(resp);
        CCmdTxGetDeviceIni ini(rig->dev, GEO_SIP);
        ini.DoGetDataFromResp(resp);
        for (int method : {GEO_AMT, GEO_MT, GEO_SIP, GEO_CSAMT}) {
            CGeoAcqPtr acq = rig->dev->GetGeoAcq(method);
            trap_unless(acq != nullptr);
            CCmdTxAcqGetParam get_param(acq->GetCmdCodeGetParam(), acq);
            const auto csamt = std::dynamic_pointer_cast<CGeoAcqCsamt>(acq);
            if (!csamt) {
                const uint16_t taken = get_param.DoGetDataFromResp(resp);
                if (method == GEO_SIP && taken == 0) {
                    const auto sip = std::static_pointer_cast<CGeoAcqSip>(acq);
                    const SipPrmMeas p = sip->GetParamMeas();
                    trap_unless(p.harm_num >= 1 && p.harm_num <= SIP_MAX_HARM);
                    CSpectArray &sip_spect = sip->GetSpectArray();
                    trap_unless(sip_spect.DoIsSameSize(MAX_CH_NUM, 1, p.harm_num) &&
                                sip_spect.DoGetBuffCalNum() == SIP_STACK_BLOCKS);
                }
                continue;
            }
            const CsamtPrmMeas meas = csamt->GetParamMeas();
            const CsamtPrmCh sent = csamt->GetPrmChSent();
            if (get_param.DoGetDataFromResp(resp) != 0) {
                const CsamtPrmMeas meas_after = csamt->GetParamMeas();
                const CsamtPrmCh sent_after = csamt->GetPrmChSent();
                trap_unless(memcmp(&meas, &meas_after, sizeof meas) == 0 && memcmp(&sent, &sent_after, sizeof sent) == 0);
            }
            const CsamtPrmMeas now = csamt->GetParamMeas();
            trap_unless(CsamtPubBadField(&now) == nullptr);
            trap_unless(layout_sound(csamt->GetPrmCh()) && layout_sound(csamt->GetPrmChSent()));
        }
        // A configuration reply changes the stored block only, never the boards.
        trap_unless(rig->dev->GetGeoAcq(GEO_SIP) != nullptr);
    }
    cmd_free(resp);
    return 0;
}
