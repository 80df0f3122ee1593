#include "processing/prm_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "block_bytes.h"
#include "proc_log.h"
#include "processing/csamt_prm.h"
#include "processing/sip_prm.h"

namespace {

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::written;

Bytes sip_meas(int32_t version, const std::string &project)
{
    Bytes b;
    b.s32(version).text(project).s32(1).f32(0).f32(0).f32(0).f32(0).s32(0).s32(0).f32(1).s32(1).s32(0);
    b.text("f").s32(15).s32(8).f32(20).f32(0).u8(0).text("");
    return b.f32(0.025f).f32(5.0f);
}

Bytes sip_ch(int32_t version, int32_t ch_num)
{
    Bytes b;
    b.s32(version).text("st").s32(ch_num).f32(0);
    for (int i = 0; i < ch_num; ++i)
        b.s32(1).s16(0);
    b.u8(0);
    for (int i = 0; i < ch_num * 4; ++i)
        b.f32(0);
    return b;
}

// A CSAMT measurement record; the entries only where the count is within the table.
Bytes csamt_meas(int32_t version, const std::string &project, int32_t freq_num)
{
    Bytes b;
    b.s32(version).text(project).s32(5).f32(1).f32(2).f32(3).f32(4).f32(5).s32(6).text("f").s32(3).s32(0);
    b.s32(freq_num);
    for (int i = 0; i < freq_num && i < CSAMT_MAX_FREQ_NUM; ++i)
        b.s32(2400).f32(16).s32(8).f32(16);
    return b;
}

// One H channel whose coil name is stored with the given length and bytes.
Bytes csamt_ch(int32_t version, int32_t ch_num, int32_t coil_len, const std::string &coil)
{
    Bytes b;
    b.s32(version).s32(ch_num).s32(2).s16(0).s32(coil_len);
    for (char c : coil)
        b.u8(static_cast<uint8_t>(c));
    return b.text("");
}

std::string cut(const Bytes &b, size_t n)
{
    return b.str().substr(0, b.size() - n);
}

using Reader = std::function<bool(FILE *)>;

bool read_sip_meas(FILE *f)
{
    SipPrmMeas r;
    return SipPubReadPrmMeas(f, &r);
}

bool read_sip_ch(FILE *f)
{
    SipPrmCh r;
    return SipPubReadPrmCh(f, &r);
}

bool read_csamt_meas(FILE *f)
{
    CsamtPrmMeas r{};
    return CsamtPubReadPrmMeas(f, &r);
}

bool read_csamt_ch(FILE *f)
{
    CsamtPrmCh r{};
    return CsamtPubReadPrmCh(f, &r);
}

} // namespace

// What lies beyond the readers' limits, and files that end early: each refused with false and one
// log line, and the next row read as if nothing had happened.
TEST(PrmIo, ReadersRefuseBeyondTheirLimits)
{
    proc_test::start_log();
    const std::string long_text(256, 'x');
    const struct {
        std::string bytes;
        Reader read;
        const char *log;
    } rows[] = {
        {sip_meas(5, "p").str(), read_sip_meas, "SIP measurement record refused: version 5 (this program reads 1 to 4)"},
        {sip_meas(0, "p").str(), read_sip_meas, "SIP measurement record refused: version 0"},
        {sip_meas(4, long_text).str(), read_sip_meas,
         "SIP measurement record refused: project_name is longer than 255 characters"},
        {cut(sip_meas(4, "p"), 1), read_sip_meas, "SIP measurement record refused: the file ends inside curr_value"},
        {std::string(), read_sip_meas, "SIP measurement record refused: the file ends inside the version"},
        {sip_ch(5, 1).str(), read_sip_ch, "SIP station record refused: version 5"},
        {sip_ch(4, 7).str(), read_sip_ch, "SIP station record refused: ch_num 7 outside 0 to 6"},
        {sip_ch(4, -1).str(), read_sip_ch, "SIP station record refused: ch_num -1 outside 0 to 6"},
        {cut(sip_ch(4, 2), 1), read_sip_ch, "SIP station record refused: the file ends inside an ny"},
        {csamt_meas(2, "p", 0).str(), read_csamt_meas,
         "CSAMT measurement record refused: version 2 (this program reads 1 to 1)"},
        {csamt_meas(1, "p", 129).str(), read_csamt_meas,
         "CSAMT measurement record refused: freq_num 129 outside 0 to 128"},
        {csamt_meas(1, long_text, 0).str(), read_csamt_meas,
         "CSAMT measurement record refused: project_name is longer than 255 characters"},
        {cut(csamt_meas(1, "p", 3), 2), read_csamt_meas, "CSAMT measurement record refused: the file ends inside a gap"},
        {cut(csamt_meas(1, "p", 0), 1), read_csamt_meas,
         "CSAMT measurement record refused: the file ends inside freq_num"},
        // A stored length that runs past the end of the file.
        {Bytes().s32(1).s32(100).u8('a').str(), read_csamt_meas,
         "CSAMT measurement record refused: project_name is longer than 255 characters or runs past the end"},
        {csamt_ch(2, 1, 2, std::string("A\0", 2)).str(), read_csamt_ch, "CSAMT station record refused: version 2"},
        {csamt_ch(1, 7, 2, std::string("A\0", 2)).str(), read_csamt_ch,
         "CSAMT station record refused: ch_num 7 outside 0 to 6"},
        {csamt_ch(1, 1, 0, "").str(), read_csamt_ch, "CSAMT station record refused: a coil_name has a stored length of 0"},
        {csamt_ch(1, 1, 11, std::string("ABCDEFGHIJ\0", 11)).str(), read_csamt_ch,
         "CSAMT station record refused: a coil_name is longer than 9 characters"},
        // Ten characters in a stored length of ten: no room for the NUL in the field.
        {csamt_ch(1, 1, 10, "ABCDEFGHIJ").str(), read_csamt_ch,
         "CSAMT station record refused: a coil_name is longer than 9 characters"},
        {cut(csamt_ch(1, 1, 2, std::string("A\0", 2)), 1), read_csamt_ch,
         "CSAMT station record refused: a cal_coil_name is longer than 9 characters or runs past the end"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.log);
        test_util::LogCapture::get().clear();
        MemFile in(row.bytes);
        EXPECT_FALSE(row.read(in.f));
        EXPECT_EQ(proc_test::logged(row.log), 1u);
        EXPECT_EQ(proc_test::logged("refused"), 1u);
    }
}

// A refused record keeps what was read before the field: over the defaults for SIP, over what the
// record held for CSAMT.
TEST(PrmIo, RefusedRecordsKeepWhatCameBefore)
{
    proc_test::start_log();
    MemFile sip(sip_ch(4, 7).str());
    SipPrmCh ch;
    EXPECT_FALSE(SipPubReadPrmCh(sip.f, &ch));
    EXPECT_STREQ(ch.name, "st");
    EXPECT_EQ(ch.ch_num, MAX_CH_NUM);
    EXPECT_EQ(ch.ch_type[5], SIP_CH_ELECTRIC);

    MemFile csamt(csamt_meas(1, "kept", 129).str());
    CsamtPrmMeas m{};
    m.freq_table.freq_num = 2;
    m.freq_table.items[0].samplerate = 150;
    strcpy(m.file_name, "old");
    EXPECT_FALSE(CsamtPubReadPrmMeas(csamt.f, &m));
    EXPECT_STREQ(m.project_name, "kept");
    EXPECT_STREQ(m.file_name, "f");
    EXPECT_EQ(m.harm_num, 3);
    EXPECT_EQ(m.freq_table.freq_num, 2);
    EXPECT_EQ(m.freq_table.items[0].samplerate, 150);

    // A text too long for its field leaves the field as it was.
    MemFile long_name(csamt_meas(1, std::string(300, 'y'), 0).str());
    EXPECT_FALSE(CsamtPubReadPrmMeas(long_name.f, &m));
    EXPECT_STREQ(m.project_name, "kept");
}

// A field that lost its NUL is written as the text the readers take: its first size - 1 characters.
TEST(PrmIo, WriterCutsAFieldWithoutItsNul)
{
    char field[CSAMT_COIL_NAME_SIZE];
    memset(field, 'Z', sizeof(field));
    const std::string out = written([&](FILE *f) { EXPECT_EQ(PrmWriteText(f, field, sizeof(field)), 14u); });
    EXPECT_EQ(out, Bytes().text("ZZZZZZZZZ").str());

    MemFile in(out);
    PrmReader rd(in.f, "test record");
    char back[CSAMT_COIL_NAME_SIZE] = "old";
    ASSERT_TRUE(rd.Text(back, sizeof(back), "name", true));
    EXPECT_STREQ(back, "ZZZZZZZZZ");
}
