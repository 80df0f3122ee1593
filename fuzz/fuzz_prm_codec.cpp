// Arbitrary bodies of a get-parameter reply through the SIP and CSAMT decoders. A block the decoders
// accept must stay within the records' limits and encode again without a refusal.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/csamt_prm_codec.h"
#include "link/sip_prm_codec.h"
#include "link/tlv.h"

// Parses the input once as a TLV body and hands that one list to four decoders, each filling its
// own record already set to defaults. Limits are checked next, then all four records are encoded,
// including any whose decoder refused, so a refusal too must leave a record the encoders take.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    cmd_t in{};
    in.tlvp = tlvp_new();
    // The parse result is not looked at, so the decoders also run on whatever the list holds after
    // a failed parse.
    tlvp_parse(in.tlvp, data, static_cast<uint32_t>(size));

    SipPrmMeas sm;
    SipPubInitPrmMeas(&sm);
    SipPrmCh sc;
    SipPubInitPrmCh(&sc);
    CsamtPrmMeas cm;
    memset(&cm, 0, sizeof(cm));
    CsamtPubInitPrmMeas(&cm);
    CsamtPrmCh cc;
    CsamtPubInitPrmCh(&cc);

    // No result is kept here, which is why the project_name check below runs unconditionally.
    sip_prm_from_cmd(&in, &sm);
    const bool sc_ok = sip_ch_from_cmd(&in, &sc) == 0;
    const bool cm_ok = csamt_prm_from_cmd(&in, &cm) == 0;
    const bool cc_ok = csamt_ch_from_cmd(&in, &cc) == 0;

    if (sc_ok && (sc.ch_num < 0 || sc.ch_num > MAX_CH_NUM))
        abort();
    if (cm_ok && (cm.freq_table.freq_num < 0 || cm.freq_table.freq_num > CSAMT_MAX_FREQ_NUM))
        abort();
    // memchr stays within the field, where strlen would read on past a missing terminator.
    if (memchr(sm.project_name, 0, sizeof(sm.project_name)) == nullptr)
        abort();
    for (int i = 0; cc_ok && i < MAX_CH_NUM; ++i) {
        if (memchr(cc.coil_name[i], 0, sizeof(cc.coil_name[i])) == nullptr ||
            memchr(cc.cal_coil_name[i], 0, sizeof(cc.cal_coil_name[i])) == nullptr)
            abort();
    }

    cmd_t out1{}, out2{};
    if (sip_prm_to_cmd(&out1, &sm) != 0 || sip_ch_to_cmd(&out1, &sc) != 0)
        abort();
    if (csamt_prm_to_cmd(&out2, &cm) != 0 || csamt_ch_to_cmd(&out2, &cc) != 0)
        abort();

    // The cmd_t objects live on the stack, so only their TLV lists are released.
    tlvp_free(out2.tlvp);
    tlvp_free(out1.tlvp);
    tlvp_free(in.tlvp);
    return 0;
}
