/*
 * Checks both directions of the codec that turns SIP measurement and channel records into tagged
 * command bodies. Each record type has a filled sample and a body written out by hand. Encoding
 * tests compare whole bodies with the latter, while decoding tests start from a record holding
 * other values, so a field that was missed or wrongly touched shows up. The remaining tests cover
 * text cutting, tag collisions and channel counts or arrays that do not fit.
 */
#include "link/sip_prm_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/err.h"
#include "prm_codec_bytes.h"
#include "processing/sip_records.h"

namespace {

SipPrmMeas sample_meas()
{
    SipPrmMeas m;
    memset(&m, 0, sizeof(m));
    strcpy(m.project_name, "L1");
    m.line_no = 0x01020304;
    m.ax = -1000.0f;
    m.ay = 0.5f;
    m.bx = 1000.0f;
    m.by = -2.0f;
    m.layout_type = SIP_POLE4_SOUNDING;
    m.waveform = SIP_WAVE_DOUBLE_FREQ;
    m.base_freq = 0.25f;
    m.harm_num = 3;
    m.start_time = 0x5F5E1000;
    strcpy(m.file_name, "f");
    m.samplerate = 2400;
    m.cycle_num = 8;
    m.mn = 20.0f;
    m.first_pole = 1.0f;
    m.curr_by_station = 1;
    strcpy(m.curr_station, "C");
    m.volt_to_curr = 0.125f;
    m.curr_value = 5.0f;
    return m;
}

// sample_meas() as the instruments expect it, tag by tag in body order.
const Bytes kMeasBody = cat({
    text(40, "L1"),
    scalar(41, {0x01, 0x02, 0x03, 0x04}),
    scalar(42, {0x00, 0x00, 0x7A, 0xC4}),
    scalar(43, {0x00, 0x00, 0x00, 0x3F}),
    scalar(44, {0x00, 0x00, 0x7A, 0x44}),
    scalar(45, {0x00, 0x00, 0x00, 0xC0}),
    scalar(56, {0x02}),
    scalar(46, {0x03}),
    scalar(47, {0x00, 0x00, 0x80, 0x3E}),
    scalar(48, {0x00, 0x00, 0x00, 0x03}),
    scalar(49, {0x5F, 0x5E, 0x10, 0x00}),
    text(50, "f"),
    scalar(57, {0x00, 0x00, 0x09, 0x60}),
    scalar(58, {0x00, 0x00, 0x00, 0x08}),
    scalar(51, {0x00, 0x00, 0xA0, 0x41}),
    scalar(52, {0x00, 0x00, 0x80, 0x3F}),
    scalar(53, {0x01}),
    text(54, "C"),
    scalar(59, {0x00, 0x00, 0x00, 0x3E}),
    scalar(55, {0x00, 0x00, 0xA0, 0x40}),
});

// Different from sample_meas() in every field, texts terminated.
SipPrmMeas other_meas()
{
    SipPrmMeas m;
    // A field the decoder skips keeps this filler and fails the comparison. The filler holds no
    // zero byte, so the texts get their terminators from the copies below.
    memset(&m, 0x5A, sizeof(m));
    strcpy(m.project_name, "old project");
    strcpy(m.file_name, "old file");
    strcpy(m.curr_station, "old station");
    return m;
}

// Fills four channels but sets ch_num to 3, so an encoder that ignored the count would send a
// fourth entry and no longer match kChBody.
SipPrmCh sample_ch()
{
    SipPrmCh c;
    memset(&c, 0, sizeof(c));
    strcpy(c.name, "station 7"); // not sent
    c.ch_num = 3;
    c.vd2ab = -1.5f;
    c.ch_type[0] = SIP_CH_ELECTRIC;
    c.ch_type[1] = SIP_CH_MAGNETIC;
    c.ch_type[2] = SIP_CH_CURRENT;
    c.ch_type[3] = SIP_CH_ELECTRIC; // beyond ch_num: not sent
    c.site_no[0] = 0x0102;
    c.site_no[1] = 7;
    c.site_no[2] = -2;
    c.site_no[3] = 9;
    return c;
}

// The arrays are sized by the count: three channels give three type bytes and six site bytes.
// Sites go low byte first, so 0x0102 becomes 02 01 and -2 becomes FE FF.
const Bytes kChBody = cat({
    scalar(80, {0x03}),
    scalar(83, {0x00, 0x00, 0xC0, 0xBF}),
    bytes(81, {0x01, 0x02, 0x03}),
    bytes(82, {0x02, 0x01, 0x07, 0x00, 0xFE, 0xFF}),
});

} // namespace

TEST(SipPrmCodec, MeasBlockGoesOutTagByTagInTableOrder)
{
    const SipPrmMeas m = sample_meas();
    TestCmd cmd;
    ASSERT_EQ(sip_prm_to_cmd(&cmd.c, &m), 0);
    EXPECT_EQ(cmd.body(), kMeasBody);
}

TEST(SipPrmCodec, MeasBlockReadsBackEveryField)
{
    TestCmd cmd(kMeasBody);
    SipPrmMeas m = other_meas();
    ASSERT_EQ(sip_prm_from_cmd(&cmd.c, &m), 0);
    proc_test::expect_same_sip_meas(m, sample_meas());
}

// Sends only two tags. The byte FF must arrive as -1, not 255, and the 300-character name must
// leave room for its terminator.
TEST(SipPrmCodec, MeasDecodeKeepsAbsentFieldsWidensSignedBytesAndCutsLongTexts)
{
    const std::string long_name(300, 'p');
    TestCmd cmd(cat({text(40, long_name), scalar(46, {0xFF})}));
    SipPrmMeas m = other_meas();
    m.layout_type = 0x1234; // must survive whole, not as its low byte
    const SipPrmMeas before = m;

    ASSERT_EQ(sip_prm_from_cmd(&cmd.c, &m), 0);
    EXPECT_EQ(std::string(m.project_name), long_name.substr(0, SIP_PRM_TEXT_SIZE - 1));
    EXPECT_EQ(m.waveform, -1);
    EXPECT_EQ(m.layout_type, 0x1234);
    // The expected record is the earlier state with just the two sent fields replaced, so the
    // comparison also proves that the others were left alone.
    SipPrmMeas expect = before;
    strcpy(expect.project_name, m.project_name);
    expect.waveform = -1;
    proc_test::expect_same_sip_meas(m, expect);
}

TEST(SipPrmCodec, MeasTextWithoutNulInItsFieldGoesOutCut)
{
    SipPrmMeas m = sample_meas();
    // Overwrites the terminator too, so the encoder has to stop at the end of the field by its
    // size.
    memset(m.file_name, 'x', sizeof(m.file_name));
    TestCmd cmd;
    ASSERT_EQ(sip_prm_to_cmd(&cmd.c, &m), 0);
    TestCmd back(cmd.body());
    SipPrmMeas r = other_meas();
    ASSERT_EQ(sip_prm_from_cmd(&back.c, &r), 0);
    EXPECT_EQ(std::string(r.file_name), std::string(SIP_PRM_TEXT_SIZE - 1, 'x'));
}

TEST(SipPrmCodec, EncodeIntoCommandHoldingATagReportsIt)
{
    const SipPrmMeas m = sample_meas();
    TestCmd cmd;
    // Occupies one tag in advance; the encoder must pass on the collision error instead of
    // reporting success.
    ASSERT_EQ(cmd_set_u8(&cmd.c, SIP_TAG_MN, 1), 0);
    EXPECT_EQ(sip_prm_to_cmd(&cmd.c, &m), ERR_TLV_TAG_ALREADY_EXIST);
}

TEST(SipPrmCodec, ChBlockCarriesOnlyTheChannelsInUse)
{
    const SipPrmCh c = sample_ch();
    TestCmd cmd;
    ASSERT_EQ(sip_ch_to_cmd(&cmd.c, &c), 0);
    EXPECT_EQ(cmd.body(), kChBody);
}

TEST(SipPrmCodec, ChBlockReadsBackTheChannelsInUse)
{
    TestCmd cmd(kChBody);
    SipPrmCh c;
    // The count starts as filler as well, so the 3 expected below can only come from the body.
    memset(&c, 0x5A, sizeof(c));
    strcpy(c.name, "kept");
    const SipPrmCh before = c;

    ASSERT_EQ(sip_ch_from_cmd(&cmd.c, &c), 0);
    const SipPrmCh want = sample_ch();
    EXPECT_EQ(c.ch_num, 3);
    EXPECT_EQ(c.vd2ab, want.vd2ab);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.ch_type[i], want.ch_type[i]);
        EXPECT_EQ(c.site_no[i], want.site_no[i]);
    }
    // Channels beyond ch_num and the fields the block does not carry stay as they were.
    for (int i = 3; i < MAX_CH_NUM; ++i) {
        EXPECT_EQ(c.ch_type[i], before.ch_type[i]);
        EXPECT_EQ(c.site_no[i], before.site_no[i]);
    }
    EXPECT_STREQ(c.name, "kept");
    EXPECT_EQ(c.use_coord, before.use_coord);
}

TEST(SipPrmCodec, ChEncodeRefusesACountOutsideTheRecord)
{
    // These are the nearest values outside 0 to MAX_CH_NUM. The empty command afterwards shows
    // that the count is checked before any tag is added.
    for (int n : {-1, MAX_CH_NUM + 1}) {
        SCOPED_TRACE(n);
        SipPrmCh c = sample_ch();
        c.ch_num = n;
        TestCmd cmd;
        EXPECT_EQ(sip_ch_to_cmd(&cmd.c, &c), ERR_PARAM_ERROR);
        EXPECT_EQ(cmd.count(), 0u);
    }
}

TEST(SipPrmCodec, ChDecodeRefusesBlocksOutsideTheLimitsAndKeepsTheRecord)
{
    // A well-formed 1.0f in each row, so that a refusal comes from the count or the arrays and not
    // from a missing value.
    const Bytes vd = scalar(83, {0x00, 0x00, 0x80, 0x3F});
    const struct {
        const char *what;
        Bytes body;
        int rc;
    } rows[] = {
        {"no channel", cat({scalar(80, {0x00}), vd}), ERR_PARAM_ERROR},
        {"seven channels", cat({scalar(80, {0x07}), vd, bytes(81, Bytes(7, 1)), bytes(82, Bytes(14, 0))}),
         ERR_PARAM_ERROR},
        {"negative count", cat({scalar(80, {0xFF}), vd}), ERR_PARAM_ERROR},
        {"types short", cat({scalar(80, {0x03}), vd, bytes(81, {1, 1}), bytes(82, Bytes(6, 0))}),
         ERR_TLV_DATA_LEN_NOT_ENOUGH},
        {"sites short", cat({scalar(80, {0x03}), vd, bytes(81, {1, 1, 1}), bytes(82, Bytes(5, 0))}),
         ERR_TLV_DATA_LEN_NOT_ENOUGH},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TestCmd cmd(row.body);
        SipPrmCh c = sample_ch();
        const SipPrmCh before = c;
        EXPECT_EQ(sip_ch_from_cmd(&cmd.c, &c), row.rc);
        // Compares the whole record, count included. In the row with short sites the count and
        // types are valid, so a decoder that stored them before checking the sites would fail
        // here.
        EXPECT_EQ(memcmp(&c, &before, sizeof(c)), 0);
    }
}
