// One file converted to its text export: the name it gets, the three outcomes, one format object
// serving several files (each file's text the same whatever was read before), and a second
// conversion overwriting the first.
#include "processing/format_convert.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "proc_log.h"
#include "processing/format_cmt.h"
#include "processing/format_crs.h"
#include "processing/format_smt.h"
#include "processing/format_srs.h"
#include "test_format_file.h"
#include "test_util.h"

namespace {

std::string seed(const char *name)
{
    return test_util::TempDir::read(std::string(FUZZ_SEEDS_DIR) + "/" + name);
}

// What a fresh object of the same kind exports for the file.
template <class F>
std::string export_of(const std::string &path)
{
    F fmt;
    EXPECT_TRUE(fmt.Open(path.c_str())) << path;
    return proc_test::exported(fmt);
}

TEST(FormatConvert, OutputNamesAndOutcomes)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_convert");
    const std::string crs = seed("fuzz_data_files/crs_two_stations");
    const std::string srs = seed("fuzz_srs_file/srs_v5");
    ASSERT_FALSE(crs.empty());
    ASSERT_FALSE(srs.empty());
    // An output that cannot be written: a folder stands where the text file would go.
    ASSERT_EQ(mkdir(dir.path("locked_CRS.txt").c_str(), 0700), 0);
    struct Row {
        const char *name;   // written with the bytes below, unless null bytes
        const std::string *bytes;
        bool srs;
        const char *out;
        FormatConvertResult result;
    } rows[] = {
        {"L1.CRS", &crs, false, "L1_CRS.txt", FORMAT_CONVERT_OK},
        {"x.srs", &srs, true, "x_SRS.txt", FORMAT_CONVERT_OK},  // the kind's own upper case
        {"data", &crs, false, "data_CRS.txt", FORMAT_CONVERT_OK},  // no extension: nothing cut
        {"x.dat", &crs, false, "x_CRS.txt", FORMAT_CONVERT_OK},   // another extension: cut
        {"a.b.CRS", &crs, false, "a.b_CRS.txt", FORMAT_CONVERT_OK},  // the last extension only
        {"short.CRS", nullptr, false, "short_CRS.txt", FORMAT_CONVERT_READ_FAILED},  // truncated
        {"foreign.CRS", &srs, false, "foreign_CRS.txt", FORMAT_CONVERT_READ_FAILED},
        {"missing.CRS", nullptr, false, "missing_CRS.txt", FORMAT_CONVERT_READ_FAILED},
        {"locked.CRS", &crs, false, "locked_CRS.txt", FORMAT_CONVERT_WRITE_FAILED},
    };
    const std::string truncated = crs.substr(0, crs.size() / 2);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = r.name;
        if (name == "short.CRS")
            dir.write(name, truncated);
        else if (r.bytes)
            dir.write(name, *r.bytes);
        std::unique_ptr<CFormat> fmt(r.srs ? static_cast<CFormat *>(new CFormatSRS) : new CFormatCRS);
        std::string out;
        EXPECT_EQ(FormatConvertToTxt(*fmt, dir.path(name), &out), r.result);
        EXPECT_EQ(out, dir.path(r.out));
        struct stat st;
        const bool file = stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_EQ(file, r.result == FORMAT_CONVERT_OK);
        if (r.result == FORMAT_CONVERT_OK) {
            EXPECT_EQ(test_util::TempDir::read(out),
                      r.srs ? export_of<CFormatSRS>(dir.path(name)) : export_of<CFormatCRS>(dir.path(name)));
        }
    }
}

// One object per run serves every file: each export is that file's alone, and converting again
// replaces the text file.
TEST(FormatConvert, OneObjectForSeveralFilesAndAnOverwrite)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_convert_run");
    const std::string two = dir.write("two.CRS", seed("fuzz_data_files/crs_two_stations"));
    const std::string none = dir.write("none.CRS", seed("fuzz_data_files/crs_no_station"));
    const std::string smt = dir.write("s.SMT", seed("fuzz_data_files/smt_v4"));
    CFormatCRS crs;
    std::string out;
    ASSERT_EQ(FormatConvertToTxt(crs, two, &out), FORMAT_CONVERT_OK);
    ASSERT_EQ(FormatConvertToTxt(crs, none, &out), FORMAT_CONVERT_OK);
    EXPECT_EQ(test_util::TempDir::read(out), export_of<CFormatCRS>(none));
    EXPECT_NE(test_util::TempDir::read(dir.path("two_CRS.txt")), test_util::TempDir::read(out));
    dir.write("none_CRS.txt", "old contents, longer than nothing at all");
    ASSERT_EQ(FormatConvertToTxt(crs, none, &out), FORMAT_CONVERT_OK);
    EXPECT_EQ(test_util::TempDir::read(out), export_of<CFormatCRS>(none));
    CFormatSmt s;
    EXPECT_EQ(FormatConvertToTxt(s, smt, nullptr), FORMAT_CONVERT_OK);
    EXPECT_EQ(test_util::TempDir::read(dir.path("s_SMT.txt")), export_of<CFormatSmt>(smt));
}

// The first line where two texts part, for a message that names it rather than dumping both.
std::string first_difference(const std::string &want, const std::string &got)
{
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b)
            return "none";
        if (!more_a || !more_b || la != lb)
            return "line " + std::to_string(line) + ":\n  alone: " + (more_a ? la : "<end>") +
                   "\n  after: " + (more_b ? lb : "<end>");
    }
}

// The seeds' station blocks describe all six channels; an instrument with fewer inputs writes fewer.
// The CMT seed with one channel described, and the CRS seed with none for either station.
std::string cmt_one_channel()
{
    const std::string bytes = seed("fuzz_data_files/cmt_two_entries");
    proc_test::MemFile in(bytes);
    CFormatCMT cmt;
    EXPECT_TRUE(cmt.Read(in.f));
    proc_test::Bytes ch;
    ch.s32(CSAMT_FILE_VER).s32(1).s32(CSAMT_CH_E).s16(2).text("").text("K7");
    return proc_test::written([&](FILE *f) { CsamtPubWritePrmMeas(f, &cmt.GetPrmMeas()); }) + ch.str() +
           bytes.substr(static_cast<size_t>(cmt.GetDataOffset()));
}

std::string crs_no_channels()
{
    proc_test::MemFile in(seed("fuzz_data_files/crs_two_stations"));
    CFormatCRS crs;
    EXPECT_TRUE(crs.Read(in.f));
    proc_test::Bytes head;
    head.s32(CRS_FILE_VER).u32(static_cast<uint32_t>(crs.GetPrmChs().size()));
    std::string out = head.str() + proc_test::written([&](FILE *f) { CsamtPubWritePrmMeas(f, &crs.GetPrmMeas()); });
    for (size_t i = 0; i < crs.GetPrmChs().size(); ++i)
        out += proc_test::Bytes().s32(CSAMT_FILE_VER).s32(0).str();
    return out + proc_test::written([&](FILE *f) { crs.GetResult().Write(f); });
}

// The dialog keeps one format object for every file chosen. Each file of each kind and SRS version,
// converted by one object right after any file of any kind (read, or refused as foreign), must give
// the text a fresh object gives it: no part of an earlier file, such as the channel values a
// version-1 SRS lacks or a channel a station block leaves out, may show in its export.
TEST(FormatConvert, EachFileConvertsAsAloneWhateverCameBefore)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_convert_after");
    enum Kind { CMT, CRS, SMT, SRS };
    const char *const ext[] = {"CMT", "CRS", "SMT", "SRS"};
    const auto make = [](Kind k) -> std::unique_ptr<CFormat> {
        switch (k) {
        case CMT:
            return std::unique_ptr<CFormat>(new CFormatCMT);
        case CRS:
            return std::unique_ptr<CFormat>(new CFormatCRS);
        case SMT:
            return std::unique_ptr<CFormat>(new CFormatSmt);
        default:
            return std::unique_ptr<CFormat>(new CFormatSRS);
        }
    };
    const struct {
        const char *name;
        Kind kind;
        std::string bytes;
    } rows[] = {
        {"cmt_two_entries", CMT, seed("fuzz_data_files/cmt_two_entries")},
        {"cmt_truncated", CMT, seed("fuzz_data_files/cmt_truncated")},
        {"cmt_one_channel", CMT, cmt_one_channel()},
        {"crs_two_stations", CRS, seed("fuzz_data_files/crs_two_stations")},
        {"crs_no_station", CRS, seed("fuzz_data_files/crs_no_station")},
        {"crs_no_channels", CRS, crs_no_channels()},
        {"smt_v1", SMT, seed("fuzz_data_files/smt_v1")},
        {"smt_v2", SMT, seed("fuzz_data_files/smt_v2")},
        {"smt_v3", SMT, seed("fuzz_data_files/smt_v3")},
        {"smt_v4", SMT, seed("fuzz_data_files/smt_v4")},
        {"srs_v1", SRS, seed("fuzz_srs_file/srs_v1")},
        {"srs_v2", SRS, seed("fuzz_srs_file/srs_v2")},
        {"srs_v3", SRS, seed("fuzz_srs_file/srs_v3")},
        {"srs_v4", SRS, seed("fuzz_srs_file/srs_v4")},
        {"srs_v5", SRS, seed("fuzz_srs_file/srs_v5")},
        {"srs_spectra", SRS, seed("fuzz_srs_file/srs_spectra")},
    };
    struct File {
        std::string path;
        Kind kind;
        std::string alone; // its text from a fresh object
    };
    std::vector<File> files;
    for (const auto &r : rows) {
        ASSERT_FALSE(r.bytes.empty()) << r.name;
        File file{dir.write(std::string(r.name) + "." + ext[r.kind], r.bytes), r.kind, std::string()};
        std::string out;
        ASSERT_EQ(FormatConvertToTxt(*make(file.kind), file.path, &out), FORMAT_CONVERT_OK) << r.name;
        file.alone = test_util::TempDir::read(out);
        ASSERT_FALSE(file.alone.empty()) << out;
        files.push_back(file);
    }

    for (const File &file : files) {
        for (const File &before : files) {
            SCOPED_TRACE(before.path + " then " + file.path);
            const std::unique_ptr<CFormat> fmt = make(file.kind);
            std::string out;
            FormatConvertToTxt(*fmt, before.path, &out); // another kind's file is refused: so be it
            ASSERT_EQ(FormatConvertToTxt(*fmt, file.path, &out), FORMAT_CONVERT_OK);
            const std::string text = test_util::TempDir::read(out);
            EXPECT_TRUE(text == file.alone) << first_difference(file.alone, text);
        }
    }
}

}  // namespace
