#include "processing/format_smt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "proc_log.h"
#include "test_format_file.h"
#include "test_util.h"

namespace {

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::pad;
using proc_test::written;

SipPrmMeas meas()
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    strcpy(m.project_name, "proj");
    strcpy(m.file_name, "s1");
    m.line_no = 7;
    m.ax = -500.0f;
    m.bx = 500.0f;
    m.layout_type = SIP_POLE3_SOUNDING;
    m.waveform = SIP_WAVE_SPREAD_SPECTRUM;
    m.base_freq = 4.0f;
    m.harm_num = 5;
    m.start_time = 12345;
    m.samplerate = 2400;
    m.mn = 10.0f;
    m.first_pole = -20.0f;
    m.curr_by_station = 1;
    strcpy(m.curr_station, "cur");
    m.volt_to_curr = 0.05f;
    return m;
}

SipPrmCh station(int ch_num)
{
    SipPrmCh c;
    SipPubInitPrmCh(&c);
    strcpy(c.name, "st1");
    c.ch_num = ch_num;
    c.vd2ab = 12.5f;
    const int32_t types[] = {1, 1, 2, 3, 0, 9};
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        c.ch_type[i] = types[i];
        c.site_no[i] = static_cast<int16_t>(10 + i);
    }
    return c;
}

struct V3Values {
    double lon = 116.5, lat = 39.25;
    float alt = 50.0f;
    int32_t mask_sp = 5, mask_r = 6, start = 1699971200;
};

// An SMT file of the version from the layout: version 1 without marker and gains, version 3 and up
// with the station values (V3Values; sp_ac = 0.001 c, sp_dc = -0.002 (c + 1), ground resistance 100 c),
// then the rows.
std::string smt_bytes(int version, const SipPrmCh &ch, const std::vector<float> &gains, const std::string &rows)
{
    Bytes b;
    if (version >= 2)
        b.u8('#').u8('#').s32(version);
    const SipPrmMeas m = meas();
    std::string out = b.str() + written([&](FILE *f) {
                          SipPubWritePrmMeas(f, &m);
                          SipPubWritePrmCh(f, &ch);
                      });
    Bytes tail;
    if (version >= 2)
        for (float g : gains)
            tail.f32(g);
    if (version >= 3) {
        const V3Values v;
        tail.f64(v.lon).f64(v.lat).f32(v.alt).s32(v.mask_sp).s32(v.mask_r);
        for (int c = 0; c < MAX_CH_NUM; ++c)
            tail.f32(0.001f * c).f32(-0.002f * (c + 1)).f32(100.0f * c);
        tail.s32(v.start);
    }
    return out + tail.str() + rows;
}

std::string rows_of(const std::vector<std::vector<float>> &rows)
{
    Bytes b;
    for (const auto &r : rows)
        for (float v : r)
            b.f32(v);
    return b.str();
}

const std::vector<float> kOnes(6, 1.0f);

std::string v2_head()
{
    return "file name: s1\n"
           "project name: proj\n"
           "line no: 7\n"
           "power A position: -500.000000\n"
           "power B position: 500.000000\n"
           "layout type: SIP_POLE3_SOUNDING\n"
           "MN(m): 10.000000\n"
           "first pole position: -20.000000\n"
           "harmonic number: 5\n"
           "waveform: spread spectrum wave\n"
           "base frequency: 4.000000\n"
           "start time: 1970/01/01 08:00:00\n"
           "samplerate:2400\n"
           "electric current station: cur\n"
           "voltage to electric current：50.000000mV/A\n"
           "number of channels:6\n"
           "vertical distance from AB: 12.500000\n"
           "gps longitude:0.000000\n"
           "gps latitude:0.000000\n"
           "gps altitude:0.000000\n"
           "mask_sp:0\n"
           "mask groud_r:0\n";
}

std::string v2_rows_part()
{
    return "number of samples: 2\n" + proc_test::sample_titles() + pad("1", 10) + pad("1.200000E+00", 18) +
           pad("-5.000000E+02", 18) + pad("0.000000E+00", 18) + pad("0.000000E+00", 18) + pad("0.000000E+00", 18) +
           pad("1.000000E+03", 18) + "\n" + pad("2", 10) + pad("0.000000E+00", 18) + pad("0.000000E+00", 18) +
           pad("0.000000E+00", 18) + pad("0.000000E+00", 18) + pad("0.000000E+00", 18) + pad("-2.500000E-01", 18) +
           "\n";
}

const std::vector<std::vector<float>> kTwoRows = {{0.0012f, -0.5f, 0, 0, 0, 1.0f}, {0, 0, 0, 0, 0, -0.00025f}};

} // namespace

TEST(FormatSmt, Version2ExportGolden)
{
    proc_test::start_log();
    CFormatSmt smt;
    EXPECT_EQ(smt.GetExtension(), "SMT");
    {
        MemFile in(smt_bytes(2, station(6), kOnes, rows_of(kTwoRows)));
        ASSERT_TRUE(smt.Read(in.f));
    }
    std::string table = "station: st1\n" + pad("ch_no", 12);
    for (int c = 1; c <= 6; ++c)
        table += pad("ch" + std::to_string(c), 10);
    table += "\n" + pad("ch_type: ", 12);
    for (const char *t : {"U", "U", "H", "I", "N", "unknown"})
        table += pad(t, 10);
    table += "\n" + pad("site_no: ", 12) + pad("11", 10) + pad("12", 10);
    for (int c = 2; c < 6; ++c)
        table += pad("*", 10);
    for (const char *title : {"sp_ac(mV):", "sp_dc(mV):", "groud_r(Ω):"}) {
        // "Ω" takes two of the thirteen bytes of its title's field.
        table += "\n" + pad(title, strcmp(title, "groud_r(Ω):") ? 12 : 13);
        for (int c = 0; c < 6; ++c)
            table += pad("0.0E+00", 10);
    }
    table += "\n";
    bool ok = false;
    EXPECT_EQ(proc_test::exported(smt, &ok), v2_head() + table + v2_rows_part());
    EXPECT_TRUE(ok);

    // Without six channels described there is no table; a typed-in current shows as such.
    MemFile four(smt_bytes(2, station(4), kOnes, rows_of(kTwoRows)));
    ASSERT_TRUE(smt.Read(four.f));
    smt.GetPrmMeas().curr_by_station = 0;
    smt.GetPrmMeas().curr_value = 7.5f;
    std::string head = v2_head();
    const size_t cur = head.find("electric current station");
    const size_t chans = head.find("number of channels");
    head = head.substr(0, cur) + "electric current value: 7.500000A\n" + head.substr(chans);
    EXPECT_EQ(proc_test::exported(smt), head + v2_rows_part());
}

// Each version reads its own fields; the rows come from the bytes present behind them.
TEST(FormatSmt, VersionsOneToFour)
{
    proc_test::start_log();
    const std::vector<float> gains = {2.0f, 4.0f, 1.0f, 1.0f, 0.5f, 1.0f};
    // 100 bytes of rows: 4 whole rows, the last 4 bytes ignored.
    std::string rows;
    for (int k = 0; k < 25; ++k)
        rows += Bytes().f32(static_cast<float>(k)).str();
    for (int version : {1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        MemFile in(smt_bytes(version, station(6), gains, rows));
        CFormatSmt smt;
        ASSERT_TRUE(smt.Read(in.f));
        EXPECT_EQ(smt.GetRows(), 4);
        EXPECT_STREQ(smt.GetPrmMeas().project_name, "proj");
        EXPECT_STREQ(smt.GetPrmCh().name, "st1");
        EXPECT_FLOAT_EQ(smt.GetGain(0), version >= 2 ? 2.0f : 1.0f);
        float ch1[4];
        ASSERT_TRUE(smt.GetChData(1, 0, 4, ch1));
        const float g = version >= 2 ? 4.0f : 1.0f;
        for (int r = 0; r < 4; ++r)
            EXPECT_FLOAT_EQ(ch1[r], static_cast<float>(6 * r + 1) / g);
        const SmtStationValues &s = smt.GetStation();
        const V3Values v;
        EXPECT_EQ(s.gps_lon, version >= 3 ? v.lon : 0.0);
        EXPECT_EQ(s.mask_groud_r, version >= 3 ? v.mask_r : 0);
        EXPECT_FLOAT_EQ(s.groud_r[5], version >= 3 ? 500.0f : 0.0f);
        EXPECT_FLOAT_EQ(s.sp_dc[2], version >= 3 ? -0.006f : 0.0f);
        EXPECT_EQ(s.start_time, version >= 3 ? v.start : 0);
    }

    // A version-3 export shows the station values and its own start time.
    MemFile in(smt_bytes(3, station(6), kOnes, rows_of(kTwoRows)));
    CFormatSmt smt;
    ASSERT_TRUE(smt.Read(in.f));
    const std::string text = proc_test::exported(smt);
    for (const char *line : {"start time: 2023/11/14 22:13:20\n", "gps longitude:116.500000\n", "mask_sp:5\n",
                             "gps latitude:39.250000\n", "gps altitude:50.000000\n", "mask groud_r:6\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find(pad("groud_r(Ω):", 13) + pad("0.0E+00", 10) + pad("1.0E+02", 10)), std::string::npos);
    EXPECT_NE(text.find(pad("sp_dc(mV):", 12) + pad("-2.0E+00", 10) + pad("-4.0E+00", 10)), std::string::npos);
}

// One object reading files in turn: a version-1 file after a version-2 file with gains is not divided
// by the earlier gains, and no station value of an earlier version-3 file stays.
TEST(FormatSmt, EachReadStartsAfresh)
{
    proc_test::start_log();
    CFormatSmt smt;
    MemFile v3(smt_bytes(3, station(6), kOnes, rows_of(kTwoRows)));
    ASSERT_TRUE(smt.Read(v3.f));
    EXPECT_EQ(smt.GetStation().start_time, V3Values().start);
    MemFile v2(smt_bytes(2, station(6), std::vector<float>(6, 2.0f), rows_of(kTwoRows)));
    ASSERT_TRUE(smt.Read(v2.f));
    EXPECT_EQ(smt.GetStation().start_time, 0);
    float v = 0;
    smt.GetChData(0, 0, 1, &v);
    EXPECT_FLOAT_EQ(v, 0.0006f);
    MemFile v1(smt_bytes(1, station(6), {}, rows_of({{0.5f, 0, 0, 0, 0, 0}})));
    ASSERT_TRUE(smt.Read(v1.f));
    EXPECT_EQ(smt.GetRows(), 1);
    smt.GetChData(0, 0, 1, &v);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_EQ(smt.GetStation().start_time, 0);
    EXPECT_EQ(smt.GetStation().gps_lat, 0.0);
}

TEST(FormatSmt, RefusedAndShortFiles)
{
    proc_test::start_log();
    const std::string good = smt_bytes(3, station(6), kOnes, rows_of(kTwoRows));
    const size_t rows_at = good.size() - 48;
    const struct {
        const char *what;
        std::string bytes;
        size_t logged;
    } cases[] = {
        {"one byte", "#", 0},
        {"marker without version", "##\x02", 0},
        {"start time cut", good.substr(0, rows_at - 2), 0},
        {"parameters cut", good.substr(0, 40), 1},
        {"gain of 0", smt_bytes(2, station(6), {1, 1, 1, 0.0f, 1, 1}, ""), 1},
        {"negative gain", smt_bytes(2, station(6), {-1, 1, 1, 1, 1, 1}, ""), 1},
    };
    test_util::TempDir dir("vexa_smt_refused");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_util::LogCapture::get().clear();
        MemFile in(c.bytes);
        CFormatSmt smt;
        EXPECT_FALSE(smt.Read(in.f));
        EXPECT_EQ(smt.GetRows(), 0);
        EXPECT_EQ(proc_test::logged("refused"), c.logged);
        // Block reading refuses the same files with the same lines.
        test_util::LogCapture::get().clear();
        EXPECT_FALSE(smt.OpenRows(dir.write("f.SMT", c.bytes).c_str()));
        EXPECT_EQ(smt.GetRowsInFile(), 0);
        EXPECT_EQ(proc_test::logged("refused"), c.logged);
    }
    // A gain refusal says which channel.
    MemFile zero(cases[4].bytes);
    CFormatSmt smt;
    EXPECT_FALSE(smt.Read(zero.f));
    EXPECT_EQ(proc_test::logged("SMT file refused: channel 4 has the gain 0"), 1u);
}

// More rows than the maximum: refused from the size alone (the file is sparse), nothing sized.
TEST(FormatSmt, RowCountOverTheMaximumIsRefused)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_smt_big");
    const std::string head = smt_bytes(2, station(6), kOnes, "");
    const std::string path = dir.write("big.SMT", head);
    const off_t size = static_cast<off_t>(head.size()) + (static_cast<off_t>(SMT_MAX_ROWS) + 1) * 24;
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    CFormatSmt smt;
    EXPECT_FALSE(smt.Open(path.c_str()));
    EXPECT_EQ(smt.GetRows(), 0);
    EXPECT_FALSE(smt.OpenRows(path.c_str()));
    EXPECT_EQ(smt.GetRowsInFile(), 0);
    EXPECT_EQ(proc_test::logged("SMT file refused: " + std::to_string(SMT_MAX_ROWS + 1) + " rows"), 2u);
}

// Rows read a run at a time are the rows of the whole read, for every version; a file that ends
// before the rows counted at the start, or that is no longer open, gives no rows.
TEST(FormatSmt, BlockReadingGivesTheRowsOfTheWholeRead)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_smt_rows");
    const std::vector<float> gains = {2.0f, 4.0f, 1.0f, 1.0f, 0.5f, 1.0f};
    // 5 rows, the third over range on channel 3 (and so on 1 and 2); 4 stray bytes at the end.
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < 5; ++r) {
        std::vector<float> row;
        for (int c = 0; c < 6; ++c)
            row.push_back(r == 2 && c == 2 ? 1.3f : 0.01f * (6 * r + c));
        rows.push_back(row);
    }
    for (int version : {1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        const std::string bytes = smt_bytes(version, station(6), gains, rows_of(rows)) + "abcd";
        const std::string path = dir.write("v" + std::to_string(version) + ".SMT", bytes);
        CFormatSmt whole;
        ASSERT_TRUE(whole.Open(path.c_str()));
        CFormatSmt blocks;
        ASSERT_TRUE(blocks.OpenRows(path.c_str()));
        EXPECT_EQ(blocks.GetRows(), 0);
        ASSERT_EQ(blocks.GetRowsInFile(), 5);
        EXPECT_FLOAT_EQ(blocks.GetGain(1), whole.GetGain(1));
        EXPECT_EQ(blocks.GetStation().start_time, whole.GetStation().start_time);
        // Runs of 2 and 3 rows.
        float run[5 * MAX_CH_NUM];
        ASSERT_TRUE(blocks.ReadRows(2, run));
        ASSERT_TRUE(blocks.ReadRows(3, run + 2 * MAX_CH_NUM));
        for (int ch = 0; ch < MAX_CH_NUM; ++ch) {
            float want[5], got[5];
            whole.GetChData(ch, 0, 5, want);
            blocks.GetChDataOf(run, ch, 5, got);
            for (int r = 0; r < 5; ++r)
                EXPECT_EQ(got[r], want[r]) << "channel " << ch << " row " << r;
            EXPECT_EQ(CFormatSmt::IsOverRangeOf(run, ch, 5), whole.IsOverRange(ch, 0, 5)) << ch;
            EXPECT_FALSE(CFormatSmt::IsOverRangeOf(run, ch, 2)) << ch;
        }
        EXPECT_TRUE(CFormatSmt::IsOverRangeOf(run, 0, 5));
        EXPECT_FALSE(blocks.ReadRows(1, run)); // past the rows counted
        EXPECT_TRUE(blocks.ReadRows(0, run));
    }

    // The file shrinks between the count and the read (past what the first read may have buffered).
    const std::vector<std::vector<float>> many(2000, rows[0]);
    const std::string path = dir.write("cut.SMT", smt_bytes(2, station(6), gains, rows_of(many)));
    CFormatSmt smt;
    ASSERT_TRUE(smt.OpenRows(path.c_str()));
    ASSERT_EQ(smt.GetRowsInFile(), 2000);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(smt_bytes(2, station(6), gains, "").size() + 24)), 0);
    std::vector<float> all(2000 * MAX_CH_NUM);
    EXPECT_FALSE(smt.ReadRows(2000, all.data()));
    float run[5 * MAX_CH_NUM];
    // Closed, or replaced by a whole read: no more rows.
    ASSERT_TRUE(smt.OpenRows(dir.path("v2.SMT").c_str()));
    smt.CloseRows();
    EXPECT_EQ(smt.GetRowsInFile(), 0);
    EXPECT_FALSE(smt.ReadRows(1, run));
    ASSERT_TRUE(smt.OpenRows(dir.path("v2.SMT").c_str()));
    ASSERT_TRUE(smt.Open(dir.path("v1.SMT").c_str()));
    EXPECT_FALSE(smt.ReadRows(1, run));
    EXPECT_FALSE(smt.OpenRows(dir.path("none.SMT").c_str()));
    EXPECT_FALSE(smt.ReadRows(1, run));
}

TEST(FormatSmt, OverRangeRule)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> row;
        bool over[6];
    } cases[] = {
        {{0.7f, 0.6f, 0.0f, 0, 0, 0}, {true, false, false, false, false, false}},
        {{0, 0.6f, 0.6f, 0, 0, 0}, {true, true, false, false, false, false}},
        {{0, 0, 0, 0.7f, 0.6f, 0}, {false, false, false, false, true, true}},
        {{0, 0, 0, 0.6f, 0, -1.2f}, {false, false, false, false, false, true}},
        {{0, 0, -1.2f, 0, 0, 0}, {true, true, true, false, false, false}},
        {{0, 0, 0, 1.19f, 0, 0}, {false, false, false, false, false, false}},
        // A sample that is no number is no reading within the range, in its channel and in every sum
        // it enters; an infinite one is over range.
        {{0, 0, kNaN, 0, 0, 0}, {true, true, true, false, false, false}},
        {{0, 0, 0, kNaN, 0, 0}, {false, false, false, true, true, true}},
        {{0, 0, 0, 0, 0, -kInf}, {false, false, false, false, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row[0] << " " << c.row[1] << " " << c.row[2] << " " << c.row[3] << " "
                                        << c.row[4] << " " << c.row[5]);
        MemFile in(smt_bytes(2, station(6), kOnes, rows_of({{0, 0, 0, 0, 0, 0}, c.row})));
        CFormatSmt smt;
        ASSERT_TRUE(smt.Read(in.f));
        for (int ch = 0; ch < 6; ++ch) {
            EXPECT_EQ(smt.IsOverRange(ch, 0, 2), c.over[ch]) << ch;
            EXPECT_FALSE(smt.IsOverRange(ch, 0, 1)) << ch;
        }
    }
}

// A version-3 file is written as version 2, row for row; a full disk is no success.
TEST(FormatSmt, WritesVersion2)
{
    proc_test::start_log();
    const std::vector<float> gains = {2.0f, 1.0f, 1.0f, 1.0f, 3.0f, 1.0f};
    MemFile in(smt_bytes(3, station(6), gains, rows_of(kTwoRows)));
    CFormatSmt smt;
    ASSERT_TRUE(smt.Read(in.f));
    EXPECT_EQ(written([&](FILE *f) { EXPECT_TRUE(smt.Write(f)); }), smt_bytes(2, station(6), gains, rows_of(kTwoRows)));

    test_util::TempDir dir("vexa_smt");
    ASSERT_TRUE(smt.Save(dir.path("b.SMT").c_str()));
    EXPECT_EQ(test_util::TempDir::read(dir.path("b.SMT")), smt_bytes(2, station(6), gains, rows_of(kTwoRows)));
    EXPECT_FALSE(smt.ExportToFile("/dev/full"));
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(smt.Write(full));
    fclose(full);

    smt.FreeRows();
    EXPECT_EQ(smt.GetRows(), 0);
}
