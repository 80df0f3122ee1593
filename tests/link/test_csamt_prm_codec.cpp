/*
 * Checks the byte format of two CSAMT parameter blocks, the measurement record with its frequency
 * table and the channel record, in both directions. Each sample record is paired with the exact
 * bytes it must become, so decoding is tested on hand-written bytes; only the full-table test
 * feeds the encoder's own output back. Decode targets start out filled with leftover values, which
 * shows whether a field was written, reset or left alone. Refused input must leave the command
 * empty on encoding and the record unchanged on decoding.
 */
#include "link/csamt_prm_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/err.h"
#include "prm_codec_bytes.h"

namespace {

CsamtPrmMeas sample_meas()
{
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));
    strcpy(m.project_name, "P");
    m.line_no = 7;
    m.line_dist = 6000.0f;
    m.a_pos = -1000.0f;
    m.b_pos = 1000.0f;
    m.mn = 20.0f;
    m.first_pole = 0.5f;
    m.start_time = 0x5F5E1000;
    strcpy(m.file_name, "d");
    m.harm_num = 2;
    m.waveform = 1;
    m.freq_table.freq_num = 2;
    m.freq_table.items[0] = {2400, 16.0f, 8, 3.5f};
    m.freq_table.items[1] = {150, 0.5f, 4, 16.0f};
    m.freq_table.items[2] = {24000, 1.0f, 1, 1.0f}; // beyond freq_num: not sent
    return m;
}

// Integers travel most significant byte first, so line number 7 is 00 00 00 07, but floats go
// least significant byte first: 6000.0f is 0x45BB8000 and appears as 00 80 BB 45. Tag 53 comes
// before the table's tags 50 and 51, so elements are not in numeric order.
const Bytes kMeasHead = cat({
    text(40, "P"),
    scalar(41, {0x00, 0x00, 0x00, 0x07}),
    scalar(42, {0x00, 0x80, 0xBB, 0x45}),
    scalar(43, {0x00, 0x00, 0x7A, 0xC4}),
    scalar(44, {0x00, 0x00, 0x7A, 0x44}),
    scalar(45, {0x00, 0x00, 0xA0, 0x41}),
    scalar(46, {0x00, 0x00, 0x00, 0x3F}),
    scalar(47, {0x5F, 0x5E, 0x10, 0x00}),
    text(48, "d"),
    scalar(49, {0x02}),
    scalar(53, {0x01}),
});

// The count is big-endian, while the table is one run of 16-byte little-endian entries: sample
// rate, frequency, cycle count, gap. 2400 is 0x0960, so the first entry starts 60 09 00 00. Two
// entries make 32 bytes.
const Bytes kMeasBody = cat({
    kMeasHead,
    scalar(50, {0x00, 0x02}),
    bytes(51, {0x60, 0x09, 0x00, 0x00, 0x00, 0x00, 0x80, 0x41, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x40,
               0x96, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x41}),
});

void expect_same_meas(const CsamtPrmMeas &a, const CsamtPrmMeas &b)
{
    EXPECT_STREQ(a.project_name, b.project_name);
    EXPECT_EQ(a.line_no, b.line_no);
    EXPECT_EQ(a.line_dist, b.line_dist);
    EXPECT_EQ(a.a_pos, b.a_pos);
    EXPECT_EQ(a.b_pos, b.b_pos);
    EXPECT_EQ(a.mn, b.mn);
    EXPECT_EQ(a.first_pole, b.first_pole);
    EXPECT_EQ(a.start_time, b.start_time);
    EXPECT_STREQ(a.file_name, b.file_name);
    EXPECT_EQ(a.harm_num, b.harm_num);
    EXPECT_EQ(a.waveform, b.waveform);
    // A differing count leaves this helper at once, so the loop compares only entries that both
    // records have in use.
    ASSERT_EQ(a.freq_table.freq_num, b.freq_table.freq_num);
    for (int i = 0; i < a.freq_table.freq_num; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.freq_table.items[i].samplerate, b.freq_table.items[i].samplerate);
        EXPECT_EQ(a.freq_table.items[i].frequency, b.freq_table.items[i].frequency);
        EXPECT_EQ(a.freq_table.items[i].cycle_num, b.freq_table.items[i].cycle_num);
        EXPECT_EQ(a.freq_table.items[i].gap, b.freq_table.items[i].gap);
    }
}

// A decode target full of stale data: the longer names show whether "P" arrives with its own
// terminator, and the count of 5 differs from the counts the tests expect.
CsamtPrmMeas other_meas()
{
    CsamtPrmMeas m;
    memset(&m, 0x5A, sizeof(m));
    strcpy(m.project_name, "old project");
    strcpy(m.file_name, "old file");
    m.freq_table.freq_num = 5;
    return m;
}

// Channels 3 and 4 electric, 5 magnetic, 0 a kind the block does not carry.
CsamtPrmCh sample_ch()
{
    CsamtPrmCh c;
    CsamtPubInitPrmCh(&c);
    c.ch_type[0] = 3;
    c.site_no[0] = 11;
    c.ch_type[3] = CSAMT_CH_E;
    c.site_no[3] = 0x0102;
    strcpy(c.cal_coil_name[3], "C1");
    c.ch_type[4] = CSAMT_CH_E;
    c.site_no[4] = 5;
    strcpy(c.cal_coil_name[4], "C2");
    c.ch_type[5] = CSAMT_CH_H;
    strcpy(c.coil_name[5], "H9");
    return c;
}

// Electric channels come first: count, indexes, two-byte site numbers, size of the names, names
// with their NULs. Site 0x0102 is little-endian here (02 01), while the name size 00 06 is
// big-endian and covers "C1" and "C2" with terminators. Magnetic channels follow the same pattern
// without site numbers.
const Bytes kChBody = cat({
    scalar(70, {0x02}),
    bytes(71, {0x03, 0x04}),
    bytes(72, {0x02, 0x01, 0x05, 0x00}),
    scalar(73, {0x00, 0x06}),
    bytes(74, {'C', '1', 0, 'C', '2', 0}),
    scalar(75, {0x01}),
    bytes(76, {0x05}),
    scalar(77, {0x00, 0x03}),
    bytes(78, {'H', '9', 0}),
});

CsamtPrmCh dirty_ch()
{
    CsamtPrmCh c;
    memset(&c, 0x5A, sizeof(c));
    return c;
}

} // namespace

TEST(CsamtPrmCodec, MeasBlockGoesOutTagByTagWithTheTableEntriesInUse)
{
    const CsamtPrmMeas m = sample_meas();
    TestCmd cmd;
    ASSERT_EQ(csamt_prm_to_cmd(&cmd.c, &m), 0);
    EXPECT_EQ(cmd.body(), kMeasBody);
}

TEST(CsamtPrmCodec, MeasBlockReadsBackEveryField)
{
    TestCmd cmd(kMeasBody);
    CsamtPrmMeas m = other_meas();
    ASSERT_EQ(csamt_prm_from_cmd(&cmd.c, &m), 0);
    expect_same_meas(m, sample_meas());
}

TEST(CsamtPrmCodec, EmptyTableSendsNoEntriesAndAMissingCountMeansEmpty)
{
    CsamtPrmMeas m = sample_meas();
    m.freq_table.freq_num = 0;
    TestCmd cmd;
    ASSERT_EQ(csamt_prm_to_cmd(&cmd.c, &m), 0);
    EXPECT_EQ(cmd.body(), cat({kMeasHead, scalar(50, {0x00, 0x00})}));

    TestCmd reply(kMeasHead);
    CsamtPrmMeas r = other_meas();
    // A marker in the first entry: an empty table resets the count only and leaves old entries as
    // they were, so readers must go by freq_num.
    r.freq_table.items[0].samplerate = 1234;
    ASSERT_EQ(csamt_prm_from_cmd(&reply.c, &r), 0);
    EXPECT_EQ(r.freq_table.freq_num, 0);
    EXPECT_EQ(r.freq_table.items[0].samplerate, 1234);
}

TEST(CsamtPrmCodec, FullTableOfOneHundredTwentyEightEntriesRoundTrips)
{
    CsamtPrmMeas m = sample_meas();
    m.freq_table.freq_num = CSAMT_MAX_FREQ_NUM;
    for (int i = 0; i < CSAMT_MAX_FREQ_NUM; ++i)
        m.freq_table.items[i] = {24000 - i, 0.25f * float(i + 1), i + 1, 16.0f + float(i)};
    TestCmd cmd;
    ASSERT_EQ(csamt_prm_to_cmd(&cmd.c, &m), 0);
    // 2048 bytes of entries: the long length form 0x82, least significant byte first.
    const Bytes body = cmd.body();
    // The table's tag byte is 51 with the top bit set. 128 entries of 16 bytes are 2048, or
    // 0x0800, sent as 00 08; then comes the first sample rate, 24000 = 0x5DC0. The 4 added to the
    // head size skips the encoded count element.
    const Bytes table_head{0x80 | 51, 0x82, 0x00, 0x08, 0xC0, 0x5D, 0x00, 0x00};
    ASSERT_GT(body.size(), kMeasHead.size() + 4 + table_head.size());
    EXPECT_EQ(Bytes(body.begin() + kMeasHead.size() + 4, body.begin() + kMeasHead.size() + 4 + table_head.size()),
              table_head);

    TestCmd back(body);
    CsamtPrmMeas r = other_meas();
    ASSERT_EQ(csamt_prm_from_cmd(&back.c, &r), 0);
    expect_same_meas(r, m);
}

TEST(CsamtPrmCodec, MeasEncodeRefusesATableCountOutsideTheRecord)
{
    // One value just past each end of the valid range 0 to CSAMT_MAX_FREQ_NUM. The command must
    // hold no elements afterwards, not even the head fields.
    for (int n : {-1, CSAMT_MAX_FREQ_NUM + 1}) {
        SCOPED_TRACE(n);
        CsamtPrmMeas m = sample_meas();
        m.freq_table.freq_num = n;
        TestCmd cmd;
        EXPECT_EQ(csamt_prm_to_cmd(&cmd.c, &m), ERR_PARAM_ERROR);
        EXPECT_EQ(cmd.count(), 0u);
    }
}

TEST(CsamtPrmCodec, MeasDecodeRefusesTablesOutsideTheLimitsAndKeepsTheRecord)
{
    // Each row breaks one rule. The 129 entries come with all their 2064 bytes, so only the limit
    // can refuse them; FF FF reads as -1 because the count is signed; 31 bytes are one short of
    // the 32 that two entries need.
    const struct {
        const char *what;
        Bytes body;
        int rc;
    } rows[] = {
        {"129 entries", cat({kMeasHead, scalar(50, {0x00, 0x81}), bytes(51, Bytes(129 * 16, 0))}), ERR_PARAM_ERROR},
        {"negative count", cat({kMeasHead, scalar(50, {0xFF, 0xFF})}), ERR_PARAM_ERROR},
        {"table short", cat({kMeasHead, scalar(50, {0x00, 0x02}), bytes(51, Bytes(31, 0))}),
         ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"table missing", cat({kMeasHead, scalar(50, {0x00, 0x02})}), ERR_TLV_DATA_LEN_NOT_ENOUGH},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TestCmd cmd(row.body);
        CsamtPrmMeas m = other_meas();
        const CsamtPrmMeas before = m;
        EXPECT_EQ(csamt_prm_from_cmd(&cmd.c, &m), row.rc);
        // Comparing raw bytes also catches head fields stored before the table turned out to be
        // bad.
        EXPECT_EQ(memcmp(&m, &before, sizeof(m)), 0);
    }
}

TEST(CsamtPrmCodec, ChBlockListsElectricThenMagneticChannels)
{
    const CsamtPrmCh c = sample_ch();
    TestCmd cmd;
    ASSERT_EQ(csamt_ch_to_cmd(&cmd.c, &c), 0);
    EXPECT_EQ(cmd.body(), kChBody);
}

// With no electric channels only their zero count is sent, and tags 71 to 74 are left out. The
// name has no NUL in its field, so the encoder must stop by length: 9 characters and an added NUL
// give the announced size 0x0A.
TEST(CsamtPrmCodec, ChBlockWithoutElectricChannelsCutsAnUnterminatedCoilName)
{
    CsamtPrmCh c;
    CsamtPubInitPrmCh(&c);
    c.ch_type[0] = CSAMT_CH_H;
    memset(c.coil_name[0], 'x', sizeof(c.coil_name[0]));
    TestCmd cmd;
    ASSERT_EQ(csamt_ch_to_cmd(&cmd.c, &c), 0);

    Bytes name(CSAMT_COIL_NAME_MAX_LEN, 'x');
    name.push_back(0);
    EXPECT_EQ(cmd.body(), cat({scalar(70, {0x00}), scalar(75, {0x01}), bytes(76, {0x00}), scalar(77, {0x00, 0x0A}),
                               bytes(78, name)}));
}

TEST(CsamtPrmCodec, ChBlockReadsBackIntoAResetRecord)
{
    TestCmd cmd(kChBody);
    CsamtPrmCh c = dirty_ch();
    ASSERT_EQ(csamt_ch_from_cmd(&cmd.c, &c), 0);

    CsamtPrmCh want = sample_ch();
    want.ch_type[0] = CSAMT_CH_NONE; // the block does not carry it
    want.site_no[0] = 0;
    // The whole record is compared, so the decoder must also reset channels and name bytes that
    // the block does not mention.
    EXPECT_EQ(memcmp(&c, &want, sizeof(c)), 0);
}

TEST(CsamtPrmCodec, ChNamesArriveWithinTheirFieldsAndTheAnnouncedBlockSize)
{
    // The E name runs past its field without a NUL; the H block announces only its first name.
    TestCmd cmd(cat({
        scalar(70, {0x01}), bytes(71, {0x00}), bytes(72, {0x09, 0x00}), scalar(73, {0x00, 0x14}),
        bytes(74, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}),
        scalar(75, {0x02}), bytes(76, {0x01, 0x02}), scalar(77, {0x00, 0x03}), bytes(78, {'h', '1', 0, 'h', '2', 0}),
    }));
    CsamtPrmCh c = dirty_ch();
    ASSERT_EQ(csamt_ch_from_cmd(&cmd.c, &c), 0);

    CsamtPrmCh want;
    CsamtPubInitPrmCh(&want);
    want.ch_type[0] = CSAMT_CH_E;
    want.site_no[0] = 9;
    // Twelve characters arrive and 20 are announced, yet the field keeps nine and a NUL.
    strcpy(want.cal_coil_name[0], "abcdefghi");
    want.ch_type[1] = CSAMT_CH_H;
    strcpy(want.coil_name[1], "h1");
    // Channel 2 is still magnetic but has no name: the announced 3 bytes end after "h1" and its
    // NUL.
    want.ch_type[2] = CSAMT_CH_H;
    EXPECT_EQ(memcmp(&c, &want, sizeof(c)), 0);
}

TEST(CsamtPrmCodec, ChDecodeRefusesBlocksOutsideTheLimitsAndKeepsTheRecord)
{
    // A valid empty magnetic part, so that rows testing the electric part fail for that part
    // alone. Valid indexes are 0 to 5, which is why the rows with seven channels repeat index 0:
    // the count must be what gets them refused.
    const Bytes no_h = scalar(75, {0x00});
    const struct {
        const char *what;
        Bytes body;
        int rc;
    } rows[] = {
        {"seven E channels",
         cat({scalar(70, {0x07}), bytes(71, {0, 1, 2, 3, 4, 5, 0}), bytes(72, Bytes(14, 0)), no_h}), ERR_PARAM_ERROR},
        {"seven H channels", cat({scalar(70, {0x00}), scalar(75, {0x07}), bytes(76, {0, 1, 2, 3, 4, 5, 0})}),
         ERR_PARAM_ERROR},
        {"E index 6", cat({scalar(70, {0x01}), bytes(71, {0x06}), bytes(72, {0, 0}), no_h}), ERR_PARAM_ERROR},
        {"H index 255", cat({scalar(70, {0x00}), scalar(75, {0x01}), bytes(76, {0xFF})}), ERR_PARAM_ERROR},
        {"E indexes short", cat({scalar(70, {0x02}), bytes(71, {0x01}), bytes(72, {0, 0, 0, 0}), no_h}),
         ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"E indexes missing", cat({scalar(70, {0x01}), bytes(72, {0, 0}), no_h}), ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"E sites short", cat({scalar(70, {0x02}), bytes(71, {0, 1}), bytes(72, {0, 0, 0}), no_h}),
         ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"H indexes missing", cat({scalar(70, {0x00}), scalar(75, {0x01})}), ERR_TLV_DATA_LEN_NOT_ENOUGH},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TestCmd cmd(row.body);
        CsamtPrmCh c = sample_ch();
        const CsamtPrmCh before = c;
        EXPECT_EQ(csamt_ch_from_cmd(&cmd.c, &c), row.rc);
        EXPECT_EQ(memcmp(&c, &before, sizeof(c)), 0);
    }
}
