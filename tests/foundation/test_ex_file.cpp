/*
 * Checks the file helpers against real files: typed and string fields in binary streams, sizes and
 * seeks, safe replacement of files, folder creation and listing, unique names, and the assert and
 * signal reports. The fixture makes a private temporary folder for each test and also points the
 * log folder at it, which is where the reports are written. Stream tests usually write fields,
 * rewind, read them back in the same order and then compare the raw bytes, so that both the values
 * and the stored layout are fixed.
 */
#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/cobj.h"
#include "foundation/ex_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder name combines the process id and the test name, so test processes running side by
// side do not share files. Leftovers under the same name are removed before the folder is created.
class ExFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("vexa_ex_file_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        clog_set_dir(dir_.c_str());
    }
    void TearDown() override
    {
        // The log folder is a global setting, so it is put back before the folder it names
        // disappears.
        clog_set_dir(CLOG_DEFAULT_DIR);
        fs::remove_all(dir_);
    }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    std::vector<unsigned char> bytes_of(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        // The empty braces build a default iterator, which marks the end of the stream.
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }

    void touch(const std::string &name) const { std::ofstream(path(name)).put('x'); }

    std::string text_of(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(ExFile, TypedValuesAreLittleEndianAndRoundTrip)
{
    FILE *f = ex_fopen_create(path("v.bin").c_str());
    ASSERT_NE(f, nullptr);
    // The writers return bytes rather than items, so each expected result is the width of the
    // type.
    EXPECT_EQ(ex_fwrite_u8(f, 0xA1), 1u);
    EXPECT_EQ(ex_fwrite_s8(f, -2), 1u);
    EXPECT_EQ(ex_fwrite_u16(f, 0x0102), 2u);
    EXPECT_EQ(ex_fwrite_s16(f, -3), 2u);
    EXPECT_EQ(ex_fwrite_u32(f, 0x01020304u), 4u);
    EXPECT_EQ(ex_fwrite_s32(f, -5), 4u);
    EXPECT_EQ(ex_fwrite_u64(f, 0x0102030405060708ull), 8u);
    EXPECT_EQ(ex_fwrite_s64(f, -7), 8u);
    EXPECT_EQ(ex_fwrite_float(f, 1.5f), 4u);
    EXPECT_EQ(ex_fwrite_double(f, -0.25), 8u);
    EXPECT_EQ(ex_fwrite_char(f, 'z'), 1u);
    EXPECT_EQ(ex_fwrite_int(f, 123456), 4u);

    // C requires a repositioning call between writing and reading on the same stream; the rewind
    // provides it as well as returning to the first field.
    ASSERT_EQ(ex_frewind(f), 0);
    EXPECT_EQ(ex_fread_u8(f, 0), 0xA1);
    EXPECT_EQ(ex_fread_s8(f, 0), -2);
    EXPECT_EQ(ex_fread_u16(f, 0), 0x0102);
    EXPECT_EQ(ex_fread_s16(f, 0), -3);
    EXPECT_EQ(ex_fread_u32(f, 0), 0x01020304u);
    EXPECT_EQ(ex_fread_s32(f, 0), -5);
    EXPECT_EQ(ex_fread_u64(f, 0), 0x0102030405060708ull);
    EXPECT_EQ(ex_fread_s64(f, 0), -7);
    EXPECT_EQ(ex_fread_float(f, 0), 1.5f);
    EXPECT_EQ(ex_fread_double(f, 0), -0.25);
    EXPECT_EQ(ex_fread_char(f, 0), 'z');
    EXPECT_EQ(ex_fread_int(f, 0), 123456);
    // At the end every reader gives its default.
    EXPECT_EQ(ex_fread_u32(f, 0xDEADBEEF), 0xDEADBEEFu);
    EXPECT_EQ(ex_fread_double(f, 9.5), 9.5);
    EXPECT_EQ(ex_fread_u8(f, 7), 7);
    std::fclose(f);

    const std::vector<unsigned char> b = bytes_of("v.bin");
    // The fields are packed with no padding, 47 bytes in all.
    ASSERT_EQ(b.size(), 1u + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 1 + 4);
    // Low byte first: -2 is FE, 0x0102 is 02 01, -3 is FD FF, and 0x01020304 is 04 03 02 01.
    const unsigned char head[] = {0xA1, 0xFE, 0x02, 0x01, 0xFD, 0xFF, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(b.data(), head, sizeof(head)), 0);
    const unsigned char float_bytes[] = {0x00, 0x00, 0xC0, 0x3F}; // 1.5f
    // The float begins after the integer fields: 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 = 30.
    EXPECT_EQ(std::memcmp(b.data() + 30, float_bytes, sizeof(float_bytes)), 0);
}

TEST_F(ExFile, ShortReadGivesDefault)
{
    FILE *f = ex_fopen_create(path("short.bin").c_str());
    ASSERT_NE(f, nullptr);
    ex_fwrite_u16(f, 0x1234);
    ex_frewind(f);
    // The default replaces the whole value; the two bytes that were read are not returned as a
    // partial number.
    EXPECT_EQ(ex_fread_u32(f, 42u), 42u); // two bytes are not a u32
    EXPECT_EQ(ex_fread_u32(f, 7u), 7u);   // and at the very end nothing is left
    std::fclose(f);
}

TEST_F(ExFile, LengthPrefixedStringRoundTrip)
{
    FILE *f = ex_fopen_create(path("s.bin").c_str());
    ASSERT_NE(f, nullptr);
    // A string takes a 4-byte length, its characters and a zero, and the length counts that zero:
    // "ab" stores 3 and uses 7 bytes, the empty string stores 1 and uses 5.
    EXPECT_EQ(ex_fwrite_str(f, "ab"), 7u);
    EXPECT_EQ(ex_fwrite_str(f, ""), 5u);
    ex_fwrite_s32(f, 0); // a stored length 0 reads as the empty text
    ex_frewind(f);

    char buf[256];
    EXPECT_EQ(ex_fread_str(f, buf, sizeof(buf)), 7);
    EXPECT_STREQ(buf, "ab");
    // Old text is put in the buffer so that a reader which leaves it untouched cannot pass as
    // having read an empty string.
    std::strcpy(buf, "junk");
    EXPECT_EQ(ex_fread_str(f, buf, sizeof(buf)), 5);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "junk");
    // The result counts all bytes consumed, here just the length field.
    EXPECT_EQ(ex_fread_str(f, buf, sizeof(buf)), 4);
    EXPECT_STREQ(buf, "");
    std::fclose(f);

    const std::vector<unsigned char> b = bytes_of("s.bin");
    const unsigned char expected[] = {3, 0, 0, 0, 'a', 'b', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(b.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(b.data(), expected, sizeof(expected)), 0);
}

TEST_F(ExFile, StringTooLongIsSkippedAndNextFieldStillReads)
{
    FILE *f = ex_fopen_create(path("long.bin").c_str());
    ASSERT_NE(f, nullptr);
    ex_fwrite_str(f, "abc");     // length 4: fits a 5-byte buffer exactly
    ex_fwrite_str(f, "abcd");    // length 5: one too many for it
    ex_fwrite_u32(f, 0xCAFEF00Du);
    ex_frewind(f);

    char buf[5];
    // The stored length must be smaller than the buffer size. Length 4 passes with 5 bytes of
    // room, giving 4 + 4 = 8 consumed; length 5 is refused although it already includes the zero.
    EXPECT_EQ(ex_fread_str(f, buf, sizeof(buf)), 8);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'x', sizeof(buf));
    // A refusal for lack of room still empties the buffer and moves past the text. Otherwise the
    // next read would take "abcd" as the number.
    EXPECT_EQ(ex_fread_str(f, buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ex_fread_u32(f, 0), 0xCAFEF00Du);
    std::fclose(f);
}

TEST_F(ExFile, DamagedStringLengthIsRefused)
{
    // Eight bytes follow each length field, so 9 is the smallest length that runs past the end,
    // and the largest s32 shows that the check holds at the limit of the type.
    const struct {
        const char *what;
        s32 len;
        int text_bytes;
    } rows[] = {{"negative", -5, 8}, {"past the end", 9, 8}, {"huge", 0x7FFFFFFF, 8}};
    for (const auto &r : rows) {
        FILE *f = ex_fopen_create(path("bad.bin").c_str());
        ASSERT_NE(f, nullptr);
        ex_fwrite_s32(f, r.len);
        for (int i = 0; i < r.text_bytes; ++i)
            ex_fwrite_char(f, 'q');
        ex_frewind(f);
        char buf[256];
        std::strcpy(buf, "junk");
        EXPECT_EQ(ex_fread_str(f, buf, sizeof(buf)), -1) << r.what;
        EXPECT_STREQ(buf, "") << r.what;
        // Unlike a string that is merely too long for the buffer, an impossible length gives no
        // usable place to skip to, so the stream stays right behind the 4-byte length.
        EXPECT_EQ(ex_ftell(f), 4) << r.what;
        std::fclose(f);
    }
}

TEST_F(ExFile, SizesKeepThePosition)
{
    FILE *f = ex_fopen_create(path("sz.bin").c_str());
    ASSERT_NE(f, nullptr);
    ex_fwrite(f, "0123456789", 10);
    ex_fseek_set(f, 3);
    // Measuring the size must bring the stream back to 3, which the next two checks confirm by
    // position and by the character read.
    EXPECT_EQ(ex_fsize(f), 10);
    EXPECT_EQ(ex_ftell(f), 3);
    EXPECT_EQ(ex_fread_char(f, 0), '3');
    // Bytes still in the stream's buffer count; a reading stream is told its size where it stands.
    ex_fseek_set(f, 10);
    // The seek just before this write is also what C asks for when a stream turns from reading to
    // writing.
    ex_fwrite(f, "xy", 2);
    EXPECT_EQ(ex_fsize(f), 12);
    std::fclose(f);
    f = ex_fopen_read(path("sz.bin").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ex_fread_char(f, 0), '0');
    EXPECT_EQ(ex_fsize(f), 12);
    // One of the 12 bytes has been read, so 11 remain.
    EXPECT_EQ(ex_fbytes_left(f), 11);
    EXPECT_EQ(ex_fread_char(f, 0), '1');
    std::fclose(f);
    EXPECT_EQ(ex_file_size(path("sz.bin").c_str()), 12);
    // A missing file gives the same 0 as an empty one; only ex_file_exist tells them apart.
    EXPECT_EQ(ex_file_size(path("missing.bin").c_str()), 0);
    EXPECT_TRUE(ex_file_exist(path("sz.bin").c_str()));
    EXPECT_EQ(ex_file_delete(path("sz.bin").c_str()), 0);
    EXPECT_FALSE(ex_file_exist(path("sz.bin").c_str()));
    EXPECT_EQ(ex_file_delete(path("sz.bin").c_str()), -1);
    ::testing::internal::CaptureStdout(); // the log is not started: its lines reach standard output
    // Opening for reading creates nothing, and the parent folders do not exist, so the open fails
    // with the system's own message, which the log line must carry.
    EXPECT_EQ(ex_fopen(path("no/such/dir/f").c_str(), "r"), nullptr);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("file " + path("no/such/dir/f") + "(mode: r) open failed: No such file or directory"),
              std::string::npos)
        << said;
}

TEST_F(ExFile, AFailedSeekIsALogLine)
{
    // A pipe has no position, so any seek on it fails, which gives a dependable error without a
    // damaged file.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *f = fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    ::testing::internal::CaptureStdout(); // the log is not started: its lines reach standard output
    EXPECT_LT(ex_fseek_set(f, 5), 0);
    const std::string said = ::testing::internal::GetCapturedStdout();
    // fdopen handed the read end to the stream, so fclose closes it; only the write end is closed
    // by hand.
    std::fclose(f);
    close(fds[1]);
    // A whole line of the log, not a bare text without its end.
    EXPECT_EQ(said, "fseek failed:Illegal seek offset:5 whence:0\r\n");
}

TEST_F(ExFile, ASaveReplacesOnlyARegularFileAndWritesThroughALink)
{
    auto slurp = [](const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // A FIFO, a folder or a device holding the name is never replaced by a file.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(ex_mkdir_p(path("folder").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", path("device").c_str()), 0);
    for (const char *name : {"fifo", "folder", "device"}) {
        // The device entry is a link to /dev/null, so the refusal has to consider what the link
        // leads to and not just the link itself.
        EXPECT_FALSE(ex_file_save_bytes(path(name).c_str(), "new", 3)) << name;
        // symlink_status looks at the name without following it, so this shows that the entry is
        // still there; the next check follows links and shows that no regular file took its place.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path(name)))) << name;
        EXPECT_FALSE(fs::is_regular_file(path(name))) << name;
    }
    // A link to a regular file: the file it leads to is replaced, the link stays a link.
    std::ofstream(path("target.txt")) << "old";
    ASSERT_EQ(symlink(path("target.txt").c_str(), path("link.txt").c_str()), 0);
    EXPECT_TRUE(ex_file_save_bytes(path("link.txt").c_str(), "new", 3));
    // Writing a new file over the link's own name would turn the link into a plain file and leave
    // target.txt with the old text.
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(slurp(path("target.txt")), "new");
    // No temporary was left beside them.
    for (const auto &e : fs::directory_iterator(path("")))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(ExFile, MkdirCreatesMissingParents)
{
    const std::string abc = path("a/b/c");
    EXPECT_EQ(ex_mkdir_p(abc.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    // An existing folder gives -1, the same as a failure, so a caller that only needs the folder
    // to exist must check for that separately.
    EXPECT_EQ(ex_mkdir_p(abc.c_str()), -1); // already there
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    // A backslash separates too.
    EXPECT_EQ(ex_mkdir_p((dir_.string() + "/x\\y").c_str()), 0);
    // On Linux a backslash is an ordinary character in a name, so without the conversion there
    // would be a single folder called x\y.
    EXPECT_TRUE(fs::is_directory(path("x/y")));
    // Under a plain file nothing can be made.
    touch("plain");
    // A component of the path is a regular file, so no folder can be made below it.
    EXPECT_EQ(ex_mkdir_p(path("plain/sub").c_str()), -1);
}

// The entries of a folder, sorted, appended after what the list held; a folder that cannot be read
// leaves the list alone.
TEST_F(ExFile, ScandirListsTheEntriesOfAFolder)
{
    auto names_of = [](CList *l) {
        std::vector<std::string> v;
        for (u32 i = 0; i < list_count(l); ++i)
            v.push_back(cobj_str_get(list_get(l, int(i))));
        return v;
    };
    touch("b.dat");
    touch("a.dat");
    touch("\xE6\xB5\x8B.dat"); // 测.dat
    fs::create_directories(path("sub/inner"));
    CList *names = list_new();
    list_push_back(names, cobj_str_new("kept"));
    // The result counts only the entries added now: three files and "sub". "kept" was there
    // before, and "inner" is not listed because the scan does not go into subfolders.
    EXPECT_EQ(ex_scandir(dir_.c_str(), names), 4);
    // Names are ordered by byte value, so the UTF-8 name, starting with E6, comes after the ASCII
    // ones. "kept" stays first because only the new entries are sorted.
    EXPECT_EQ(names_of(names), (std::vector<std::string>{"kept", "a.dat", "b.dat", "sub", "\xE6\xB5\x8B.dat"}));

    // An empty folder gives 0 and an unreadable one gives -1, so callers can tell them apart. The
    // count of 5 below shows that none of these calls changed the list.
    EXPECT_EQ(ex_scandir(path("sub/inner").c_str(), names), 0);
    EXPECT_EQ(ex_scandir(path("missing").c_str(), names), -1);
    touch("plain");
    EXPECT_EQ(ex_scandir(path("plain").c_str(), names), -1);
    EXPECT_EQ(list_count(names), 5u);
    list_free(names);
}

TEST_F(ExFile, UniqueName)
{
    const std::string d = dir_.string() + "/";
    struct Row {
        std::vector<std::string> existing;
        const char *start;
        size_t size;
        const char *expected;
    };
    // Holds 36 names, f0 to f9 and fA to fZ, so every step of the last character is taken.
    std::vector<std::string> all_f(1, "f0");
    for (const char *c = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"; *c; ++c)
        all_f.push_back(std::string("f") + *c);
    // A free name is kept. Otherwise the last character steps on: 9 goes to A, Z wraps to 0, and c
    // goes to d. With file1 and file2 both taken, the search continues to file3.
    const Row rows[] = {
        {{}, "file1", 32, "file1"},
        {{"file1", "file2"}, "file1", 32, "file3"},
        {{"ab9"}, "ab9", 32, "abA"},
        {{"abZ"}, "abZ", 32, "ab0"},
        {{"abc"}, "abc", 32, "abd"},
        {{"a"}, "a", 32, "_A"},
        {all_f, "f0", 32, "fAA"}, // every one-character step taken: grow
        {all_f, "f0", 4, "_A"},   // growing would reach size - 1
    };
    for (const Row &r : rows) {
        // Each row starts with an empty folder, or files from earlier rows would count as taken.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const std::string &e : r.existing)
            touch(e + ".dat");
        char name[64];
        std::strcpy(name, r.start);
        // The name is changed in place, and the limit comes from the row's size rather than the
        // real 64 bytes, which lets the last row test a 4-byte limit without a tiny buffer.
        ex_file_unique_name(d.c_str(), "dat", name, r.size);
        EXPECT_STREQ(name, r.expected) << r.start << " with " << r.existing.size() << " taken";
    }
}

TEST_F(ExFile, AssertReportIsAppendedBesideTheLog)
{
    ex_assert_report("n > 0", "dev.cpp", 42);
    ex_assert_report("second", "dev.cpp", 43);
    const std::string text = text_of("assert.txt");
    const std::string rule(57, '*');
    const std::string first = rule + "\n*              ASSERT INFO                              *\n"
                                     "*\tcondition: n > 0\n*\t     File: dev.cpp\n*\t     Line: 42\n*\t     Time: ";
    // Only the part before the time is compared, since the time differs on every run.
    EXPECT_EQ(text.compare(0, first.size(), first), 0) << text;
    // The closing line has no newline, so the second report's row of stars follows it directly.
    EXPECT_NE(text.find("*\t     Name: \"Main\"\n" + rule + "\nOnly support linux platform!" + rule), std::string::npos);
    EXPECT_NE(text.find("*\tcondition: second\n"), std::string::npos);
    // The closing sentence is 28 characters long, and nothing may come after it.
    EXPECT_EQ(text.compare(text.size() - 28, 28, "Only support linux platform!"), 0);
}

TEST_F(ExFile, AssertReportWithoutWritableFolderStillGoesOn)
{
    touch("file");
    clog_set_dir(path("file").c_str()); // a plain file, not a folder
    // The report file cannot be opened below a plain file; the call must still return, so that a
    // failed report does not stop the program.
    ex_assert_report("lost", "x.cpp", 1);
    EXPECT_FALSE(fs::exists(path("file/assert.txt")));
}

TEST_F(ExFile, SignalReportEndsTheProcessWithCodeOne)
{
    // The statement runs in a child process, so the exit does not end the test program. The child
    // writes its report into the same folder, where the parent reads it afterwards. The pattern is
    // matched against the child's standard error; SIGUSR1 is 10 on common Linux platforms.
    EXPECT_EXIT(
        {
            ex_signal_register(SIGUSR1);
            std::raise(SIGUSR1);
        },
        ::testing::ExitedWithCode(1), "Catch Signal:10");
    const std::string text = text_of("signal.txt");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind(std::string(57, '*') + "\n*\tCatch Signal:10, \n*\tTime: ", 0), 0u) << text;
    EXPECT_NE(text.find("*\tName: \"Main\"\n"), std::string::npos);
}

} // namespace
