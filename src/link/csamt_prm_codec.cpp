/*
 * Converts the CSAMT measurement record and the station's channel record to TLV parameters and
 * back. Encoding passes one Adder through the calls that add parameters and returns its rc at the
 * end. Channels go through ChGroup, which gathers the scattered channels of one side into dense
 * arrays, so entry k of the indexes, site numbers and names describes the same channel. Decoding
 * checks counts, lengths and indexes first and touches the caller's record only after the last
 * check has passed.
 */
#include "link/csamt_prm_codec.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "link/prm_codec_util.h"
#include "link/tlv.h"

using namespace byte_order;
using prm_codec::Adder;
using prm_codec::set_text;

namespace {

// One side (E or H) of the channel block.
struct ChGroup {
    // Entries in use. The arrays below start uninitialised, so readers must stop at num.
    uint8_t num = 0;
    uint8_t idx[MAX_CH_NUM];
    // Kept in wire order, so that to_cmd sends it as one run of bytes and from_cmd copies it in
    // whole; entry k takes bytes 2k and 2k + 1.
    uint8_t site[MAX_CH_NUM * 2]; // E only, u16 little-endian
    char name[MAX_CH_NUM][CSAMT_COIL_NAME_SIZE];

    // Appends at num and relies on the caller for the limit of MAX_CH_NUM entries; csamt_ch_to_cmd
    // keeps to it by offering each channel at most once.
    void add(int ch, int16_t site_no, const char *coil)
    {
        idx[num] = static_cast<uint8_t>(ch);
        // The cast keeps the bit pattern of a negative number: -2 becomes 0xFFFE, is stored as FE
        // FF, and csamt_ch_from_cmd casts it back to -2.
        put_le16(site + 2 * num, static_cast<uint16_t>(site_no));
        // The bounded length also copes with a coil field that has no NUL. The terminator goes to
        // index n, so CSAMT_COIL_NAME_MAX_LEN has to stay below CSAMT_COIL_NAME_SIZE.
        const size_t n = strnlen(coil, CSAMT_COIL_NAME_MAX_LEN);
        memcpy(name[num], coil, n);
        name[num][n] = '\0';
        ++num;
    }

    // Adds the count, the indexes, the site numbers (when with_site), the name block size and the
    // name block; only the count when the group is empty.
    void to_cmd(cmd_t *cmd, Adder &add, uint8_t tag_num, uint8_t tag_idx, int tag_site, uint8_t tag_size,
                uint8_t tag_names) const
    {
        add(cmd_set_u8(cmd, tag_num, num));
        if (num == 0)
            return;
        const char *texts[MAX_CH_NUM];
        for (int k = 0; k < num; ++k)
            texts[k] = name[k];
        char block[MAX_CH_NUM * CSAMT_COIL_NAME_SIZE];
        // The packed length is needed up front: it limits the pack call and also goes out under
        // tag_size, where from_cmd compares it with the bytes received.
        const int block_len = ex_str_pack_len(texts, num);
        ex_str_pack(block, static_cast<u32>(block_len), texts, num);
        add(cmd_set_bytes(cmd, tag_idx, idx, num));
        // A negative tag_site means the side has no site numbers, which is why the parameter is an
        // int and not a uint8_t like the other tags. Three channels send 6 bytes here.
        if (tag_site >= 0)
            add(cmd_set_bytes(cmd, static_cast<uint8_t>(tag_site), site, num * 2u));
        add(cmd_set_u16(cmd, tag_size, static_cast<uint16_t>(block_len)));
        add(cmd_set_bytes(cmd, tag_names, block, static_cast<uint32_t>(block_len)));
    }

    // Reads one side; 0, or the code that refuses the block.
    int from_cmd(const cmd_t *cmd, uint8_t tag_num, uint8_t tag_idx, int tag_site, uint8_t tag_size,
                 uint8_t tag_names, const char *side)
    {
        // The group comes off the stack unset. Clearing makes a name the block does not supply an
        // empty string and keeps stray stack bytes out of the caller's record.
        memset(name, 0, sizeof(name));
        memset(site, 0, sizeof(site));
        num = cmd_get_u8(cmd, tag_num, 0);
        if (num == 0)
            return 0;
        // num already holds the received count at this point, so after a refusal the group must
        // not be walked.
        if (num > MAX_CH_NUM) {
            CLOG_ERR("csamt %s channel count %d received, refused (at most %d)", side, num, MAX_CH_NUM);
            return ERR_PARAM_ERROR;
        }
        const uint8_t *p = nullptr;
        // p is reused for the site numbers and the names, so the indexes are checked and copied
        // before the next lookup.
        if (cmd_get_bytes_ref(cmd, tag_idx, &p) < num) {
            CLOG_ERR("csamt %s channel indexes short of %d, refused", side, num);
            return ERR_TLV_DATA_LEN_NOT_ENOUGH;
        }
        for (int k = 0; k < num; ++k) {
            // csamt_ch_from_cmd uses these values directly as subscripts into the record's channel
            // arrays, so the range has to be settled here.
            if (p[k] >= MAX_CH_NUM) {
                CLOG_ERR("csamt %s channel index %d received, refused", side, p[k]);
                return ERR_PARAM_ERROR;
            }
            idx[k] = p[k];
        }
        if (tag_site >= 0) {
            if (cmd_get_bytes_ref(cmd, static_cast<uint8_t>(tag_site), &p) < num * 2u) {
                CLOG_ERR("csamt %s site numbers short of %d, refused", side, num);
                return ERR_TLV_DATA_LEN_NOT_ENOUGH;
            }
            memcpy(site, p, num * 2u);
        }
        // The block is read no further than both its announced size and what actually arrived.
        uint32_t len = cmd_get_bytes_ref(cmd, tag_names, &p);
        const uint32_t announced = cmd_get_u16(cmd, tag_size, 0);
        // With 20 bytes announced and 12 received, 12 are read; with 8 announced and 12 received,
        // 8 are read. Without the size tag announced is 0, so the names stay empty and the block
        // is still accepted.
        if (announced < len)
            len = announced;
        if (len > 0) {
            char *bufs[MAX_CH_NUM];
            u32 sizes[MAX_CH_NUM];
            for (int k = 0; k < num; ++k) {
                bufs[k] = name[k];
                sizes[k] = CSAMT_COIL_NAME_SIZE;
            }
            ex_str_unpack(reinterpret_cast<const char *>(p), len, bufs, sizes, num);
        }
        return 0;
    }
};

} // namespace

// The range check comes before the first add, and it also bounds the writes into the fixed-size
// table on the stack further down.
int csamt_prm_to_cmd(cmd_t *cmd, const CsamtPrmMeas *prm)
{
    const int n = prm->freq_table.freq_num;
    if (n < 0 || n > CSAMT_MAX_FREQ_NUM) {
        CLOG_ERR("csamt freq_num %d out of range 0..%d, nothing sent", n, CSAMT_MAX_FREQ_NUM);
        return ERR_PARAM_ERROR;
    }
    Adder add;
    add(set_text(cmd, CSAMT_TAG_PROJECT_NAME, prm->project_name));
    add(cmd_set_s32(cmd, CSAMT_TAG_LINE_NO, prm->line_no));
    add(cmd_set_float(cmd, CSAMT_TAG_LINE_DIST, prm->line_dist));
    add(cmd_set_float(cmd, CSAMT_TAG_A_POS, prm->a_pos));
    add(cmd_set_float(cmd, CSAMT_TAG_B_POS, prm->b_pos));
    add(cmd_set_float(cmd, CSAMT_TAG_MN, prm->mn));
    add(cmd_set_float(cmd, CSAMT_TAG_FIRST_POLE, prm->first_pole));
    add(cmd_set_int(cmd, CSAMT_TAG_START_TIME, prm->start_time));
    add(set_text(cmd, CSAMT_TAG_FILE_NAME, prm->file_name));
    // Only the low byte travels: a value of 200 goes out as 0xC8 and is read back as -56. The
    // waveform is narrowed the same way.
    add(cmd_set_s8(cmd, CSAMT_TAG_HARM_NUM, static_cast<int8_t>(prm->harm_num)));
    add(cmd_set_s8(cmd, CSAMT_TAG_WAVEFORM, static_cast<int8_t>(prm->waveform)));
    add(cmd_set_s16(cmd, CSAMT_TAG_FREQ_NUM, static_cast<int16_t>(n)));
    if (n > 0) {
        // The offsets 0, 4, 8 and 12 below are written by hand; with another entry size the
        // entries would overlap or leave gaps.
        static_assert(CSAMT_FREQ_ITEM_WIRE_SIZE == 4 * 4, "four 32-bit values per entry");
        uint8_t table[CSAMT_MAX_FREQ_NUM * CSAMT_FREQ_ITEM_WIRE_SIZE];
        for (int i = 0; i < n; ++i) {
            const CsamtFreqItem &it = prm->freq_table.items[i];
            uint8_t *p = table + i * CSAMT_FREQ_ITEM_WIRE_SIZE;
            put_le32(p, static_cast<uint32_t>(it.samplerate));
            put_le32(p + 4, float_bits(it.frequency));
            put_le32(p + 8, static_cast<uint32_t>(it.cycle_num));
            put_le32(p + 12, float_bits(it.gap));
        }
        add(cmd_set_bytes(cmd, CSAMT_TAG_FREQ_TABLE, table, static_cast<uint32_t>(n * CSAMT_FREQ_ITEM_WIRE_SIZE)));
    }
    return add.rc;
}

int csamt_prm_from_cmd(const cmd_t *cmd, CsamtPrmMeas *prm)
{
    const int n = cmd_get_s16(cmd, CSAMT_TAG_FREQ_NUM, 0);
    if (n < 0 || n > CSAMT_MAX_FREQ_NUM) {
        CLOG_ERR("csamt freq_num %d received, refused (0..%d)", n, CSAMT_MAX_FREQ_NUM);
        return ERR_PARAM_ERROR;
    }
    const uint8_t *table = nullptr;
    // An n of 3 needs 48 bytes. For n equal to 0 the table is not looked up, table stays null and
    // the copy loop at the end does not run.
    if (n > 0 &&
        cmd_get_bytes_ref(cmd, CSAMT_TAG_FREQ_TABLE, &table) < static_cast<uint32_t>(n * CSAMT_FREQ_ITEM_WIRE_SIZE)) {
        CLOG_ERR("csamt frequency table short of %d entries, refused", n);
        return ERR_TLV_DATA_LEN_NOT_ENOUGH;
    }

    cmd_get_str_copy(cmd, CSAMT_TAG_PROJECT_NAME, prm->project_name, sizeof(prm->project_name));
    // The record's present value is passed as the default, which is how a field without its tag
    // keeps its value.
    prm->line_no = cmd_get_s32(cmd, CSAMT_TAG_LINE_NO, prm->line_no);
    prm->line_dist = cmd_get_float(cmd, CSAMT_TAG_LINE_DIST, prm->line_dist);
    prm->a_pos = cmd_get_float(cmd, CSAMT_TAG_A_POS, prm->a_pos);
    prm->b_pos = cmd_get_float(cmd, CSAMT_TAG_B_POS, prm->b_pos);
    prm->mn = cmd_get_float(cmd, CSAMT_TAG_MN, prm->mn);
    prm->first_pole = cmd_get_float(cmd, CSAMT_TAG_FIRST_POLE, prm->first_pole);
    prm->start_time = cmd_get_int(cmd, CSAMT_TAG_START_TIME, prm->start_time);
    cmd_get_str_copy(cmd, CSAMT_TAG_FILE_NAME, prm->file_name, sizeof(prm->file_name));
    // The byte goes back as a signed value; without the tag the whole integer stays, not its low byte.
    if (cmd_param_contain(cmd, CSAMT_TAG_HARM_NUM))
        prm->harm_num = cmd_get_s8(cmd, CSAMT_TAG_HARM_NUM, 0);
    if (cmd_param_contain(cmd, CSAMT_TAG_WAVEFORM))
        prm->waveform = cmd_get_s8(cmd, CSAMT_TAG_WAVEFORM, 0);
    // Entries from n on keep their old contents, so readers of the table must go by freq_num.
    prm->freq_table.freq_num = n;
    for (int i = 0; i < n; ++i) {
        const uint8_t *p = table + i * CSAMT_FREQ_ITEM_WIRE_SIZE;
        CsamtFreqItem &it = prm->freq_table.items[i];
        it.samplerate = static_cast<int32_t>(get_le32(p));
        it.frequency = bits_float(get_le32(p + 4));
        it.cycle_num = static_cast<int32_t>(get_le32(p + 8));
        it.gap = bits_float(get_le32(p + 12));
    }
    return 0;
}

// Sorts the channels by type into two groups and sends E before H. Types E, H, neither, E on
// channels 0 to 3 give the E indexes 0 and 3 and the H index 1; channel 2 is not mentioned in the
// command at all.
int csamt_ch_to_cmd(cmd_t *cmd, const CsamtPrmCh *prm)
{
    ChGroup e, h;
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        if (prm->ch_type[i] == CSAMT_CH_E)
            e.add(i, prm->site_no[i], prm->cal_coil_name[i]);
        else if (prm->ch_type[i] == CSAMT_CH_H)
            h.add(i, 0, prm->coil_name[i]);
    }
    Adder add;
    e.to_cmd(cmd, add, CSAMT_TAG_E_NUM, CSAMT_TAG_E_IDX, CSAMT_TAG_E_SITE_NO, CSAMT_TAG_E_NAME_SIZE,
             CSAMT_TAG_E_NAMES);
    h.to_cmd(cmd, add, CSAMT_TAG_H_NUM, CSAMT_TAG_H_IDX, -1, CSAMT_TAG_H_NAME_SIZE, CSAMT_TAG_H_NAMES);
    return add.rc;
}

int csamt_ch_from_cmd(const cmd_t *cmd, CsamtPrmCh *prm)
{
    // Both sides are decoded into locals because the reset below wipes the record; a bad H side
    // must still leave it untouched after a good E side.
    ChGroup e, h;
    int rc = e.from_cmd(cmd, CSAMT_TAG_E_NUM, CSAMT_TAG_E_IDX, CSAMT_TAG_E_SITE_NO, CSAMT_TAG_E_NAME_SIZE,
                        CSAMT_TAG_E_NAMES, "E");
    if (rc == 0)
        rc = h.from_cmd(cmd, CSAMT_TAG_H_NUM, CSAMT_TAG_H_IDX, -1, CSAMT_TAG_H_NAME_SIZE, CSAMT_TAG_H_NAMES, "H");
    if (rc != 0)
        return rc;

    CsamtPubInitPrmCh(prm);
    for (int k = 0; k < e.num; ++k) {
        const int i = e.idx[k];
        prm->ch_type[i] = CSAMT_CH_E;
        prm->site_no[i] = static_cast<int16_t>(get_le16(e.site + 2 * k));
        memcpy(prm->cal_coil_name[i], e.name[k], CSAMT_COIL_NAME_SIZE);
    }
    // Runs after the E loop, so an index received on both sides ends up as an H channel.
    for (int k = 0; k < h.num; ++k) {
        const int i = h.idx[k];
        prm->ch_type[i] = CSAMT_CH_H;
        memcpy(prm->coil_name[i], h.name[k], CSAMT_COIL_NAME_SIZE);
    }
    return 0;
}
