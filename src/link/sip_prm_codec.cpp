/*
 * Moves two survey parameter records into the TLV parameters of a command and back. Encoding runs
 * every setter of a block through one Adder, so a clash shows only in the final return code and
 * the command may by then hold part of the block. Decoding looks fields up by tag, so the order of
 * the parameters received does not matter. The measurement reader writes field by field without
 * checking values, while the channel reader checks count and array lengths before it touches the
 * record.
 */
#include "link/sip_prm_codec.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/prm_codec_util.h"
#include "link/tlv.h"

using namespace byte_order;
using prm_codec::Adder;
using prm_codec::set_text;

int sip_prm_to_cmd(cmd_t *cmd, const SipPrmMeas *prm)
{
    // The calls below follow body order, not tag order: 56 goes between 45 and 46, and 57 and 58
    // between 50 and 51. Moving a call changes the frame layout.
    Adder add;
    add(set_text(cmd, SIP_TAG_PROJECT_NAME, prm->project_name));
    add(cmd_set_s32(cmd, SIP_TAG_LINE_NO, prm->line_no));
    add(cmd_set_float(cmd, SIP_TAG_AX, prm->ax));
    add(cmd_set_float(cmd, SIP_TAG_AY, prm->ay));
    add(cmd_set_float(cmd, SIP_TAG_BX, prm->bx));
    add(cmd_set_float(cmd, SIP_TAG_BY, prm->by));
    // Only the low byte travels and is read back signed, so -128..127 survives: 200 would arrive
    // as -56.
    add(cmd_set_s8(cmd, SIP_TAG_LAYOUT_TYPE, static_cast<int8_t>(prm->layout_type)));
    add(cmd_set_s8(cmd, SIP_TAG_WAVEFORM, static_cast<int8_t>(prm->waveform)));
    add(cmd_set_float(cmd, SIP_TAG_BASE_FREQ, prm->base_freq));
    add(cmd_set_s32(cmd, SIP_TAG_HARM_NUM, prm->harm_num));
    add(cmd_set_int(cmd, SIP_TAG_START_TIME, prm->start_time));
    add(set_text(cmd, SIP_TAG_FILE_NAME, prm->file_name));
    add(cmd_set_s32(cmd, SIP_TAG_SAMPLERATE, prm->samplerate));
    add(cmd_set_s32(cmd, SIP_TAG_CYCLE_NUM, prm->cycle_num));
    add(cmd_set_float(cmd, SIP_TAG_MN, prm->mn));
    add(cmd_set_float(cmd, SIP_TAG_FIRST_POLE, prm->first_pole));
    add(cmd_set_bool(cmd, SIP_TAG_CURR_BY_STATION, prm->curr_by_station != 0));
    add(set_text(cmd, SIP_TAG_CURR_STATION, prm->curr_station));
    add(cmd_set_float(cmd, SIP_TAG_VOLT_TO_CURR, prm->volt_to_curr));
    add(cmd_set_float(cmd, SIP_TAG_CURR_VALUE, prm->curr_value));
    return add.rc;
}

// A result of 0 does not show that any tag was present.
int sip_prm_from_cmd(const cmd_t *cmd, SipPrmMeas *prm)
{
    cmd_get_str_copy(cmd, SIP_TAG_PROJECT_NAME, prm->project_name, sizeof(prm->project_name));
    // Passing the current value as the default is what keeps a field whose tag is absent.
    prm->line_no = cmd_get_s32(cmd, SIP_TAG_LINE_NO, prm->line_no);
    prm->ax = cmd_get_float(cmd, SIP_TAG_AX, prm->ax);
    prm->ay = cmd_get_float(cmd, SIP_TAG_AY, prm->ay);
    prm->bx = cmd_get_float(cmd, SIP_TAG_BX, prm->bx);
    prm->by = cmd_get_float(cmd, SIP_TAG_BY, prm->by);
    // The byte goes back as a signed value; without the tag the whole integer stays, not its low byte.
    if (cmd_param_contain(cmd, SIP_TAG_LAYOUT_TYPE))
        prm->layout_type = cmd_get_s8(cmd, SIP_TAG_LAYOUT_TYPE, 0);
    if (cmd_param_contain(cmd, SIP_TAG_WAVEFORM))
        prm->waveform = cmd_get_s8(cmd, SIP_TAG_WAVEFORM, 0);
    prm->base_freq = cmd_get_float(cmd, SIP_TAG_BASE_FREQ, prm->base_freq);
    prm->harm_num = cmd_get_s32(cmd, SIP_TAG_HARM_NUM, prm->harm_num);
    prm->start_time = cmd_get_int(cmd, SIP_TAG_START_TIME, prm->start_time);
    cmd_get_str_copy(cmd, SIP_TAG_FILE_NAME, prm->file_name, sizeof(prm->file_name));
    prm->samplerate = cmd_get_s32(cmd, SIP_TAG_SAMPLERATE, prm->samplerate);
    prm->cycle_num = cmd_get_s32(cmd, SIP_TAG_CYCLE_NUM, prm->cycle_num);
    prm->mn = cmd_get_float(cmd, SIP_TAG_MN, prm->mn);
    prm->first_pole = cmd_get_float(cmd, SIP_TAG_FIRST_POLE, prm->first_pole);
    // Tested by tag because a bool default would flatten the stored integer: a 2 would become 1
    // although nothing was received.
    if (cmd_param_contain(cmd, SIP_TAG_CURR_BY_STATION))
        prm->curr_by_station = cmd_get_bool(cmd, SIP_TAG_CURR_BY_STATION, false) ? 1 : 0;
    cmd_get_str_copy(cmd, SIP_TAG_CURR_STATION, prm->curr_station, sizeof(prm->curr_station));
    prm->volt_to_curr = cmd_get_float(cmd, SIP_TAG_VOLT_TO_CURR, prm->volt_to_curr);
    prm->curr_value = cmd_get_float(cmd, SIP_TAG_CURR_VALUE, prm->curr_value);
    return 0;
}

int sip_ch_to_cmd(cmd_t *cmd, const SipPrmCh *prm)
{
    const int n = prm->ch_num;
    // Must precede the loop, which writes n entries into arrays sized for MAX_CH_NUM.
    if (n < 0 || n > MAX_CH_NUM) {
        CLOG_ERR("sip ch_num %d out of range 0..%d, nothing sent", n, MAX_CH_NUM);
        return ERR_PARAM_ERROR;
    }
    uint8_t types[MAX_CH_NUM];
    uint8_t sites[MAX_CH_NUM * 2];
    for (int i = 0; i < n; ++i) {
        types[i] = static_cast<uint8_t>(prm->ch_type[i]);
        // Two bytes per channel, low byte first: site 258 of channel 2 puts 02 01 at offsets 4 and
        // 5.
        put_le16(sites + 2 * i, static_cast<uint16_t>(prm->site_no[i]));
    }
    Adder add;
    add(cmd_set_s8(cmd, SIP_TAG_CH_NUM, static_cast<int8_t>(n)));
    add(cmd_set_float(cmd, SIP_TAG_VD2AB, prm->vd2ab));
    add(cmd_set_bytes(cmd, SIP_TAG_CH_TYPE, types, static_cast<uint32_t>(n)));
    add(cmd_set_bytes(cmd, SIP_TAG_SITE_NO, sites, static_cast<uint32_t>(n * 2)));
    return add.rc;
}

int sip_ch_from_cmd(const cmd_t *cmd, SipPrmCh *prm)
{
    // Without a received count the record's own count decides how many entries the arrays must
    // cover.
    int n = prm->ch_num;
    if (cmd_param_contain(cmd, SIP_TAG_CH_NUM)) {
        n = cmd_get_s8(cmd, SIP_TAG_CH_NUM, 0);
        if (n < 1 || n > MAX_CH_NUM) {
            CLOG_ERR("sip ch_num %d received, refused (1..%d)", n, MAX_CH_NUM);
            return ERR_PARAM_ERROR;
        }
    } else if (n < 0 || n > MAX_CH_NUM) {
        // A stored 0 passes here, unlike a received 0; then no array entry is read and only vd2ab
        // can change.
        return ERR_PARAM_ERROR;
    }

    const uint8_t *types = nullptr;
    const uint8_t *sites = nullptr;
    const bool has_types = cmd_param_contain(cmd, SIP_TAG_CH_TYPE);
    const bool has_sites = cmd_param_contain(cmd, SIP_TAG_SITE_NO);
    // For 3 channels at least 3 type bytes and 6 site bytes are needed; surplus bytes are ignored.
    // n is not negative here, so the unsigned casts keep its value.
    if ((has_types && cmd_get_bytes_ref(cmd, SIP_TAG_CH_TYPE, &types) < static_cast<uint32_t>(n)) ||
        (has_sites && cmd_get_bytes_ref(cmd, SIP_TAG_SITE_NO, &sites) < static_cast<uint32_t>(n * 2))) {
        CLOG_ERR("sip channel types or site numbers short of %d channels, refused", n);
        return ERR_TLV_DATA_LEN_NOT_ENOUGH;
    }

    // Writing starts only after the last refusal; moving an assignment above the checks would
    // leave a refused block half applied.
    prm->ch_num = n;
    prm->vd2ab = cmd_get_float(cmd, SIP_TAG_VD2AB, prm->vd2ab);
    for (int i = 0; i < n; ++i) {
        if (types)
            prm->ch_type[i] = types[i];
        // The pointer is still null when the tag was absent. The cast restores the sign: FE FF
        // reads as 0xFFFE and becomes -2.
        if (sites)
            prm->site_no[i] = static_cast<int16_t>(get_le16(sites + 2 * i));
    }
    return 0;
}
