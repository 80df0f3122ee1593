// The CSAMT parameter blocks of the set-parameter command and the get-parameter reply: the
// measurement record with its frequency table (tags 40-53) and one station's channels (tags 70-78),
// moved to and from the TLV parameters of a command record. The CSAMT acquisition object encodes on
// its job's send thread and decodes on "Cmd_Recv"; the command record belongs to that thread.
#pragma once

#include "processing/csamt_prm.h"

struct cmd_t;

// Tags of the measurement block, in the order they go into the frame body.
enum : unsigned char {
    CSAMT_TAG_PROJECT_NAME = 40,
    CSAMT_TAG_LINE_NO = 41,
    CSAMT_TAG_LINE_DIST = 42,
    CSAMT_TAG_A_POS = 43,
    CSAMT_TAG_B_POS = 44,
    CSAMT_TAG_MN = 45,
    CSAMT_TAG_FIRST_POLE = 46,
    CSAMT_TAG_START_TIME = 47,
    CSAMT_TAG_FILE_NAME = 48,
    CSAMT_TAG_HARM_NUM = 49,
    CSAMT_TAG_WAVEFORM = 53,
    CSAMT_TAG_FREQ_NUM = 50,
    CSAMT_TAG_FREQ_TABLE = 51, // 16 bytes per entry, little-endian; only when freq_num is not 0
};

// Tags of the channel block, in body order. E channels (ch_type 1) carry their site number and the
// name of the coil their results use; H channels (ch_type 2) the name of their own coil.
enum : unsigned char {
    CSAMT_TAG_E_NUM = 70,
    CSAMT_TAG_E_IDX = 71,
    CSAMT_TAG_E_SITE_NO = 72,
    CSAMT_TAG_E_NAME_SIZE = 73,
    CSAMT_TAG_E_NAMES = 74,
    CSAMT_TAG_H_NUM = 75,
    CSAMT_TAG_H_IDX = 76,
    CSAMT_TAG_H_NAME_SIZE = 77,
    CSAMT_TAG_H_NAMES = 78,
};

enum { CSAMT_FREQ_ITEM_WIRE_SIZE = 16 };

// Add the block's parameters to the command. 0, or ERR_TLV_TAG_ALREADY_EXIST when the command
// already held one of the tags (the command is then incomplete and must not be sent).
// Also ERR_PARAM_ERROR, with nothing added, for a freq_num outside 0..CSAMT_MAX_FREQ_NUM.
int csamt_prm_to_cmd(cmd_t *cmd, const CsamtPrmMeas *prm);
// Coil names go out as far as their NUL, at most CSAMT_COIL_NAME_MAX_LEN characters.
int csamt_ch_to_cmd(cmd_t *cmd, const CsamtPrmCh *prm);

// Read the measurement block back; a field whose tag is absent keeps its value, except freq_num,
// which is 0 without its tag. Refuses the block and leaves the record unchanged: ERR_PARAM_ERROR for
// a freq_num outside 0..CSAMT_MAX_FREQ_NUM, ERR_TLV_DATA_LEN_NOT_ENOUGH when the table received
// holds fewer entries. 0 when the record was read.
int csamt_prm_from_cmd(const cmd_t *cmd, CsamtPrmMeas *prm);
// Resets the record and places each received channel by its index. Refuses the block and leaves the
// record unchanged: ERR_PARAM_ERROR for an E or H count above MAX_CH_NUM or an index above
// MAX_CH_NUM - 1, ERR_TLV_DATA_LEN_NOT_ENOUGH when the indexes or site numbers do not cover the
// count. Names longer than their field are cut to CSAMT_COIL_NAME_MAX_LEN characters; missing
// names stay empty. 0 when the record was read.
int csamt_ch_from_cmd(const cmd_t *cmd, CsamtPrmCh *prm);
