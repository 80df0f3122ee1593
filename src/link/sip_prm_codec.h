// The SIP parameter blocks of the set-parameter command and the get-parameter reply: the measurement
// record (tags 40-59) and one station's channel record (tags 80-83), moved to and from the TLV
// parameters of a command record. The SIP acquisition object encodes on its job's send thread and
// decodes on "Cmd_Recv"; the command record belongs to that thread, the parameter record to the caller.
#pragma once

#include "processing/sip_prm.h"

struct cmd_t;

// Tags of the measurement block, in the order they go into the frame body.
enum : unsigned char {
    SIP_TAG_PROJECT_NAME = 40,
    SIP_TAG_LINE_NO = 41,
    SIP_TAG_AX = 42,
    SIP_TAG_AY = 43,
    SIP_TAG_BX = 44,
    SIP_TAG_BY = 45,
    SIP_TAG_LAYOUT_TYPE = 56,
    SIP_TAG_WAVEFORM = 46,
    SIP_TAG_BASE_FREQ = 47,
    SIP_TAG_HARM_NUM = 48,
    SIP_TAG_START_TIME = 49,
    SIP_TAG_FILE_NAME = 50,
    SIP_TAG_SAMPLERATE = 57,
    SIP_TAG_CYCLE_NUM = 58,
    SIP_TAG_MN = 51,
    SIP_TAG_FIRST_POLE = 52,
    SIP_TAG_CURR_BY_STATION = 53,
    SIP_TAG_CURR_STATION = 54,
    SIP_TAG_VOLT_TO_CURR = 59,
    SIP_TAG_CURR_VALUE = 55,
};

// Tags of the channel block, in body order.
enum : unsigned char {
    SIP_TAG_CH_NUM = 80,
    SIP_TAG_VD2AB = 83,
    SIP_TAG_CH_TYPE = 81, // one byte per channel
    SIP_TAG_SITE_NO = 82, // u16 little-endian per channel
};

// Add the block's parameters to the command. 0, or ERR_TLV_TAG_ALREADY_EXIST when the command
// already held one of the tags (the command is then incomplete and must not be sent).
// The texts go out as far as their NUL, at most 255 characters.
int sip_prm_to_cmd(cmd_t *cmd, const SipPrmMeas *prm);
// Also ERR_PARAM_ERROR, with nothing added, when ch_num lies outside 0..MAX_CH_NUM.
int sip_ch_to_cmd(cmd_t *cmd, const SipPrmCh *prm);

// Read the block back; a field whose tag is absent keeps its value. Texts arrive cut to 255
// characters and terminated. Returns 0.
int sip_prm_from_cmd(const cmd_t *cmd, SipPrmMeas *prm);
// Refuses the block and leaves the record unchanged: ERR_PARAM_ERROR for a received channel count
// outside 1..MAX_CH_NUM, ERR_TLV_DATA_LEN_NOT_ENOUGH when the types or site numbers received do not
// cover every channel. Absent types or site numbers keep their values. 0 when the record was read.
int sip_ch_from_cmd(const cmd_t *cmd, SipPrmCh *prm);
