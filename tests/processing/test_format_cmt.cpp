// The file base (Open, ExportToFile, Save, the export name), the CMT file and the text-stream base.
#include "processing/format_cmt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "proc_log.h"
#include "test_format_file.h"
#include "test_util.h"

namespace {

using proc_test::Bytes;
using proc_test::pad;
using proc_test::written;

// 2023/11/14 22:13:20 in Shanghai (TZ is pinned for the tests).
constexpr int32_t kStart = 1699971200;

CsamtPrmMeas two_entry_meas()
{
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));
    strcpy(m.project_name, "proj");
    strcpy(m.file_name, "f1");
    m.line_no = 3;
    m.line_dist = 6000.0f;
    m.a_pos = -1000.0f;
    m.b_pos = 1000.0f;
    m.mn = 20.0f;
    m.first_pole = 0.5f;
    m.start_time = kStart;
    m.harm_num = 2;
    m.waveform = 1;
    m.freq_table.freq_num = 2;
    m.freq_table.items[0] = {2400, 1200.0f, 1, 16.0f}; // 2 rows
    m.freq_table.items[1] = {4800, 1600.0f, 1, 16.0f}; // 3 rows
    return m;
}

CsamtPrmCh station()
{
    CsamtPrmCh c;
    CsamtPubInitPrmCh(&c);
    c.ch_type[0] = CSAMT_CH_E;
    c.site_no[0] = 4;
    strcpy(c.cal_coil_name[0], "K1");
    c.ch_type[1] = CSAMT_CH_H;
    strcpy(c.coil_name[1], "K1");
    c.ch_type[3] = 7; // no kind the system knows
    return c;
}

std::string head_bytes(const CsamtPrmMeas &m, const CsamtPrmCh &c)
{
    return written([&](FILE *f) {
        CsamtPubWritePrmMeas(f, &m);
        CsamtPubWritePrmCh(f, &c);
    });
}

// Row r of the fixtures: channel c holds (r + 1) x 0.0012 V, negative on odd channels.
float sample(int r, int c)
{
    return (c % 2 ? -1.0f : 1.0f) * 0.0012f * static_cast<float>(r + 1);
}

std::string rows_bytes(int rows)
{
    Bytes b;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 6; ++c)
            b.f32(sample(r, c));
    return b.str();
}

const char kHead[] = "file name: f1\n"
                     "project name: proj\n"
                     "line no: 3\n"
                     "line distance from AB: 6000.000000\n"
                     "power A position: -1000.000000\n"
                     "power B position: 1000.000000\n"
                     "MN(m): 20.000000\n"
                     "first pole position: 0.500000\n"
                     "start time: 2023/11/14 22:13:20\n"
                     "harmonic number: 2\n"
                     "waveform: pseudo random wave\n"
                     "frequency number: 2\n"
                     "F1: samplerate=2400, frequncey=1200.000000, cycle_num=1\n"
                     "F2: samplerate=4800, frequncey=1600.000000, cycle_num=1\n"
                     "ch_num:6\n"
                     "ch1: ch_type=E, site_no=5, cal_coil_name=K1\n"
                     "ch2: ch_type=H, coil_name=K1\n"
                     "ch3: ch_type=Invalid\n"
                     "ch4: ch_type=unknown(7)\n"
                     "ch5: ch_type=Invalid\n"
                     "ch6: ch_type=Invalid\n"
                     "\n";

// The export line of a fixture row, numbered from 1 within its entry.
std::string row_line(int no, int r)
{
    std::string s = pad(std::to_string(no), 10);
    for (int c = 0; c < 6; ++c) {
        char v[32];
        snprintf(v, sizeof v, "%s%.6f", c % 2 ? "-" : "", 1.2 * (r + 1));
        // 1.2 x k mV stays below 10: one digit before the point, exponent 0.
        s += pad(std::string(v) + "E+00", 18);
    }
    return s + "\n";
}

struct CmtFile {
    test_util::TempDir dir{"vexa_cmt"};
    std::string path;
    CmtFile(const std::string &bytes, const char *name = "a.CMT") { path = dir.write(name, bytes); }
};

} // namespace

TEST(FormatCmt, TwoEntryExportGolden)
{
    proc_test::start_log();
    CmtFile file(head_bytes(two_entry_meas(), station()) + rows_bytes(5));
    CFormatCMT cmt;
    EXPECT_EQ(cmt.GetExtension(), "CMT");
    ASSERT_TRUE(cmt.Open(file.path.c_str()));
    EXPECT_EQ(cmt.GetPath(), file.path);
    EXPECT_EQ(cmt.GetSize(), static_cast<int32_t>(head_bytes(two_entry_meas(), station()).size() + 5 * 24));
    EXPECT_EQ(cmt.GetDataOffset(), static_cast<long>(head_bytes(two_entry_meas(), station()).size()));

    std::string want = kHead;
    want += "F1: samplerate=2400, frequncey=1200.000000, cycle_num=1, samples=2\n" + proc_test::sample_titles();
    want += row_line(1, 0) + row_line(2, 1);
    want += "F2: samplerate=4800, frequncey=1600.000000, cycle_num=1, samples=3\n" + proc_test::sample_titles();
    want += row_line(1, 2) + row_line(2, 3) + row_line(3, 4);
    // The first value of the first row: 0.0012 V in a field of 18 characters.
    EXPECT_NE(want.find("1.200000E+00      -1.200000E+00"), std::string::npos);

    // The C numeric locale holds whatever the program's locale is.
    const char *de = setlocale(LC_NUMERIC, "de_DE.UTF-8");
    bool ok = false;
    const std::string got = proc_test::exported(cmt, &ok);
    if (de)
        setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, want);

    // The export file beside the source, truncated when it exists.
    const std::string txt = cmt.GetExportPath(file.path);
    EXPECT_EQ(txt, file.dir.path("a_CMT.txt"));
    file.dir.write("a_CMT.txt", std::string(200000, 'x'));
    ASSERT_TRUE(cmt.ExportToFile(txt.c_str()));
    EXPECT_EQ(test_util::TempDir::read(txt), want);
}

TEST(FormatCmt, EmptyTableAndSampleCounts)
{
    proc_test::start_log();
    CsamtPrmMeas m = two_entry_meas();
    m.freq_table.freq_num = 0;
    CmtFile file(head_bytes(m, station()) + rows_bytes(2));
    CFormatCMT cmt;
    ASSERT_TRUE(cmt.Open(file.path.c_str()));
    std::string want = kHead;
    const size_t table = want.find("frequency number: 2\n");
    const size_t channels = want.find("ch_num:6\n");
    want = want.substr(0, table) + "frequency number: 0\n" + want.substr(channels);
    EXPECT_EQ(proc_test::exported(cmt), want);

    // 4800 Hz over 10 periods: 16000 rows at 3 Hz, 6857 at 7 Hz (6857.14 + 0.5 cut).
    m.freq_table.freq_num = 2;
    m.freq_table.items[0] = {4800, 3.0f, 10, 0.0f};
    m.freq_table.items[1] = {4800, 7.0f, 10, 0.0f};
    EXPECT_EQ(CsamtPubGetSamplesOf(&m.freq_table, 0), 16000);
    EXPECT_EQ(CsamtPubGetSamplesOf(&m.freq_table, 1), 6857);
    // Without its rows the file exports the first entry's count and stops there.
    CmtFile bare(head_bytes(m, station()));
    ASSERT_TRUE(cmt.Open(bare.path.c_str()));
    bool ok = false;
    const std::string got = proc_test::exported(cmt, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(got.find("F1: samplerate=4800, frequncey=3.000000, cycle_num=10, samples=16000\n"), std::string::npos);
    EXPECT_EQ(got.find("samples=6857"), std::string::npos);
}

// A file whose rows end inside the second entry: the export takes the complete rows and succeeds,
// the copy fails and leaves the target alone.
TEST(FormatCmt, TruncatedFileExportsItsRowsButDoesNotSave)
{
    proc_test::start_log();
    const std::string bytes = head_bytes(two_entry_meas(), station()) + rows_bytes(4).substr(0, 3 * 24 + 10);
    CmtFile file(bytes);
    CFormatCMT cmt;
    ASSERT_TRUE(cmt.Open(file.path.c_str()));
    bool ok = false;
    const std::string got = proc_test::exported(cmt, &ok);
    EXPECT_TRUE(ok);
    const std::string tail = "F2: samplerate=4800, frequncey=1600.000000, cycle_num=1, samples=3\n" +
                             proc_test::sample_titles() + row_line(1, 2);
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);

    const std::string target = file.dir.write("b.CMT", "keep me");
    EXPECT_FALSE(cmt.Save(target.c_str()));
    EXPECT_EQ(test_util::TempDir::read(target), "keep me");
    EXPECT_FALSE(cmt.Save(file.path.c_str()));
    EXPECT_EQ(test_util::TempDir::read(file.path), bytes);
}

// Saving onto the file it opened rewrites the header from memory and keeps every sample.
TEST(FormatCmt, SaveOntoTheOpenedFileKeepsItsSamples)
{
    proc_test::start_log();
    const CsamtPrmMeas m = two_entry_meas();
    CmtFile file(head_bytes(m, station()) + rows_bytes(5));
    CFormatCMT cmt;
    ASSERT_TRUE(cmt.Open(file.path.c_str()));
    strcpy(cmt.GetPrmMeas().project_name, "renamed");
    ASSERT_TRUE(cmt.Save(file.path.c_str()));

    CsamtPrmMeas want = m;
    strcpy(want.project_name, "renamed");
    EXPECT_EQ(test_util::TempDir::read(file.path), head_bytes(want, station()) + rows_bytes(5));
    // No temporary file stays behind.
    size_t entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(file.dir.dir()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);
}

TEST(FormatCmt, BadFilesAndFailedWrites)
{
    proc_test::start_log();
    // A header that does not read: false, yet path and size are kept.
    CmtFile bad("not a CMT file at all");
    CFormatCMT cmt;
    EXPECT_FALSE(cmt.Open(bad.path.c_str()));
    EXPECT_EQ(cmt.GetPath(), bad.path);
    EXPECT_EQ(cmt.GetSize(), 21);
    // A missing file: false, the old path kept, size 0.
    EXPECT_FALSE(cmt.Open(bad.dir.path("missing.CMT").c_str()));
    EXPECT_EQ(cmt.GetPath(), bad.path);
    EXPECT_EQ(cmt.GetSize(), 0);

    // A full disk is no success.
    CmtFile file(head_bytes(two_entry_meas(), station()) + rows_bytes(5));
    ASSERT_TRUE(cmt.Open(file.path.c_str()));
    EXPECT_FALSE(cmt.ExportToFile("/dev/full"));
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(cmt.Write(full));
    fclose(full);
    // No folder to save into.
    EXPECT_FALSE(cmt.Save(file.dir.path("no/such/dir/x.CMT").c_str()));
}

TEST(FormatTxt, OpenSaveAndTokens)
{
    struct Lines : CFormatTxt {
        std::vector<std::string> lines;
        bool Read(std::istream &in) override
        {
            lines.clear();
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
            return !lines.empty();
        }
        bool Write(std::ostream &out) override
        {
            for (const std::string &l : lines)
                out << l << "\n";
            return true;
        }
    };
    test_util::TempDir dir("vexa_txt");
    Lines t;
    EXPECT_EQ(t.GetExtension(), "txt");
    t.lines = {"a b", "c"};
    ASSERT_TRUE(t.Save(dir.path("x.txt")));
    EXPECT_EQ(test_util::TempDir::read(dir.path("x.txt")), "a b\nc\n");
    Lines u;
    ASSERT_TRUE(u.Open(dir.path("x.txt")));
    EXPECT_EQ(u.lines, t.lines);
    EXPECT_EQ(u.GetPath(), dir.path("x.txt"));
    EXPECT_FALSE(u.Open(dir.path("missing.txt")));
    EXPECT_EQ(u.GetPath(), dir.path("x.txt"));

    const struct {
        const char *text;
        const char *seps;
        std::vector<std::string> tokens;
    } rows[] = {
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {",,a,,", ",", {"a"}},
        {"", ",", {}},
        {",;,", ",;", {}},
        {"one two", ",", {"one two"}},
    };
    for (const auto &row : rows) {
        std::vector<std::string> out = {"stale"};
        CFormatTxt::Split(row.text, row.seps, &out);
        EXPECT_EQ(out, row.tokens) << row.text;
    }
}
