// One file converted to its text export: the name it gets, the three outcomes, one format object
// serving several files, and a second conversion overwriting the first.
#include "processing/format_convert.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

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

}  // namespace
