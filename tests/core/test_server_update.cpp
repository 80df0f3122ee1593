// The server-program upload: the request checks in their order, the one read of the file (kinds of
// path that must send nothing), and the chunks end to end against a simulated station found by
// discovery: chunk plan, digest, the bytes read once even when the file changes meanwhile, and a
// chunk whose count is wrong ending the upload.
#include "core/file/server_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/live_acq_station.h"
#include "sim/sim_files.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_util::TempDir;

// Since 251 is prime and does not divide 20480, each chunk of the longest upload here starts at a
// different point of the pattern: offset 0 holds 0, 20480 holds 149, 40960 holds 47, 61440 holds
// 196. A chunk that is repeated, swapped or misplaced therefore changes the data.
Bytes mod251(size_t n)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i % 251);
    return v;
}

// Built from the iterator range, so zero bytes survive. The pattern of mod251 starts with one, and
// a C string made from it would be empty.
std::string text_of(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// Two lower-case digits a byte, high half first (0x42 gives "42"), to match the digest literals
// below character for character.
std::string hex_of(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Registered during static initialization, so its set-up runs before the first test. googletest
// owns the object from then on, and nothing here may delete it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// Rows with more than one fault fix which answer wins. Offline comes before everything, even with
// all strings empty; a current version of 2.9.0 is told before a malformed wanted version and an
// empty path; a version that is not higher is told before the missing file.
TEST(ServerUpdate, ChecksInOrder)
{
    struct Row {
        bool online;
        // The path is "/f" or empty: the check is expected to pass "/f" although the test creates
        // no such file, since reading it is the load's matter.
        const char *current, *wanted, *path;
        ServerUpdateCheck want;
    } rows[] = {
        {true, "2.9.1", "3.0.0", "/f", SERVER_UPDATE_CHECK_OK},
        {true, "2.9.1", "2.9.2", "/f", SERVER_UPDATE_CHECK_OK},
        {false, "2.9.1", "3.0.0", "/f", SERVER_UPDATE_CHECK_OFFLINE},
        {false, "", "", "", SERVER_UPDATE_CHECK_OFFLINE},
        {true, "2.9.0", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, "", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, "x", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, "2.9.0", "2.9", "", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, "2.9.1", "2.9", "/f", SERVER_UPDATE_CHECK_BAD_VERSION},
        {true, "2.9.1", "2a9b1", "/f", SERVER_UPDATE_CHECK_BAD_VERSION},
        {true, "2.9.1", "3.0.0 ", "/f", SERVER_UPDATE_CHECK_BAD_VERSION},
        {true, "2.9.1", "", "/f", SERVER_UPDATE_CHECK_BAD_VERSION},
        {true, "2.9.1", "2.9.1", "/f", SERVER_UPDATE_CHECK_NOT_HIGHER},
        {true, "2.9.1", "2.9.0", "", SERVER_UPDATE_CHECK_NOT_HIGHER},
        {true, "2.9.1", "3.0.0", "", SERVER_UPDATE_CHECK_NO_FILE},
        // Fields compare as numbers: 2.10.1 is above 2.9.x and below 3.0.0.
        {true, "2.10.1", "3.0.0", "/f", SERVER_UPDATE_CHECK_OK},
        {true, "2.10.1", "2.9.9", "/f", SERVER_UPDATE_CHECK_NOT_HIGHER},
        {true, "2.9.10", "2.9.9", "/f", SERVER_UPDATE_CHECK_NOT_HIGHER},
        {true, "10.0.0", "9.9.9", "/f", SERVER_UPDATE_CHECK_NOT_HIGHER},
        {true, "2.9.1.5", "3.0.0", "/f", SERVER_UPDATE_CHECK_OK},
        {true, "2.9", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, "2.9.1", "3.0.0", "/f", SERVER_UPDATE_CHECK_OK},
        {true, "2..1", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, "-2.9.1", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, " 2.9.1", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
        {true, "2.9.99999999999", "3.0.0", "/f", SERVER_UPDATE_CHECK_UNSUPPORTED},
    };
    for (const Row &r : rows) {
        // The strings are printed in quotes so that a row differing only by a blank, such as
        // "3.0.0 ", can be told apart in a failure.
        EXPECT_EQ(server_update_check(r.online, QString::fromUtf8(r.current), QString::fromUtf8(r.wanted),
                                      QString::fromUtf8(r.path)),
                  r.want)
            << r.online << " '" << r.current << "' '" << r.wanted << "' '" << r.path << "'";
    }
}

TEST(ServerUpdate, LoadsOnlyARegularFileWithinTheBound)
{
    TempDir tmp("vexa_supd");
    const std::string fifo = tmp.path("Norvad.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = tmp.write("Norvad.big", "");
    // truncate lengthens the empty file without writing its contents, here to one byte over the
    // bound; the file below ends exactly on it and must still load.
    ASSERT_EQ(truncate(big.c_str(), off_t(SERVER_UPDATE_MAX_BYTES) + 1), 0);
    const std::string at_max = tmp.write("Norvad.max", "");
    ASSERT_EQ(truncate(at_max.c_str(), off_t(SERVER_UPDATE_MAX_BYTES)), 0);
    // Made before the file inside it is written. The blank and the Chinese characters in both
    // directory and file name check that the path survives its conversion from QString.
    ASSERT_EQ(mkdir(tmp.path("升级 程序").c_str(), 0700), 0);
    const std::string chinese = tmp.write("升级 程序/Norvad_中文", text_of(mod251(20481)));

    struct Row {
        std::string path;
        ServerUpdateLoad want;
        // Bytes expected in the loaded file; 0 in every refused row, as a refusal must leave no
        // data behind.
        size_t size;
    } rows[] = {
        {tmp.write("Norvad.empty", ""), SERVER_UPDATE_LOAD_EMPTY, 0},
        {tmp.path("missing"), SERVER_UPDATE_LOAD_UNREADABLE, 0},
        {tmp.dir(), SERVER_UPDATE_LOAD_NOT_REGULAR, 0},
        // Opening a FIFO without a writer would block a plain open for good.
        {fifo, SERVER_UPDATE_LOAD_NOT_REGULAR, 0},
        {big, SERVER_UPDATE_LOAD_TOO_LARGE, 0},
        {at_max, SERVER_UPDATE_LOAD_OK, SERVER_UPDATE_MAX_BYTES},
        {tmp.write("Norvad.one", "x"), SERVER_UPDATE_LOAD_OK, 1},
        {chinese, SERVER_UPDATE_LOAD_OK, 20481},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        // Fresh for each row, so the data of an earlier row cannot stand in for what this load
        // did.
        ServerUpdateFile f;
        EXPECT_EQ(server_update_load(QString::fromStdString(r.path), &f), r.want);
        EXPECT_EQ(f.data.size(), r.size);
    }
    ServerUpdateFile f;
    ASSERT_EQ(server_update_load(QString::fromStdString(chinese), &f), SERVER_UPDATE_LOAD_OK);
    // The name is the last part of the path only, without the directory.
    EXPECT_EQ(f.name, QString::fromUtf8("Norvad_中文"));
    // A fixed literal, so the digest is not checked against the md5 function itself. The upload
    // test expects the same value for the same 20481 bytes.
    EXPECT_EQ(hex_of(Bytes(f.md5, f.md5 + MD5_DIGEST_SIZE)), "42dd61993dcf7e760043ac29f2cbc868");
}

// A simulated station with a file tree to receive uploads, already discovered once constructed.
// The member order matters, as members are destroyed in reverse.
struct UploadStation {
    UploadStation() : st("supd", core_test::live_ports())
    {
        tree.install(st.inst);
        dev = st.wait_found();
        // The fatal ASSERT macros cannot be used in a constructor, so a failed discovery does not
        // stop the test here; each test asserts dev itself before sending.
        EXPECT_NE(dev, nullptr);
    }
    // Loads the file and sends it as version 3.0.0, returning the count of bytes taken. progress,
    // when given, collects the value reported at each step.
    uint32_t send(const std::string &path, std::vector<uint32_t> *progress = nullptr)
    {
        ServerUpdateFile file;
        EXPECT_EQ(server_update_load(QString::fromStdString(path), &file), SERVER_UPDATE_LOAD_OK);
        return server_update_send(g_job_config_dev, QString::fromStdString(st.name), dev, file, QStringLiteral("3.0.0"),
                                  [progress](uint32_t sent) {
                                      if (progress)
                                          progress->push_back(sent);
                                  });
    }

    sim::FileTree tree;  // outlives the station's thread
    core_test::DiscoveredStation st;
    dev_addr_dev *dev = nullptr;
};

TEST(ServerUpdate, SendsChunksEachAwaitedWithTheDigestOfTheBytesRead)
{
    UploadStation s;
    ASSERT_NE(s.dev, nullptr);
    TempDir tmp("vexa_supd_send");
    // A size that is an exact multiple gives no empty last chunk: 20480 is one chunk, 20481 is two
    // with one byte in the second, and 61441 is three full ones and one byte.
    struct Row {
        size_t size;
        std::vector<uint32_t> offsets;
    } rows[] = {{20480, {0}}, {20481, {0, 20480}}, {1, {0}}, {61441, {0, 20480, 40960, 61440}}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.size);
        const Bytes content = mod251(r.size);
        // A name for each size keeps the uploads apart in the tree, and the check after the loop
        // looks one of them up again.
        const std::string name = "Norvad_" + std::to_string(r.size);
        std::vector<uint32_t> progress;
        EXPECT_EQ(s.send(tmp.write(name, text_of(content)), &progress), r.size);
        const sim::Upload up = s.tree.upload(name);
        EXPECT_EQ(up.offsets, r.offsets);
        EXPECT_EQ(up.data, content);
        EXPECT_EQ(up.total, r.size);
        EXPECT_EQ(up.version, "3.0.0");
        Bytes digest(MD5_DIGEST_SIZE);
        md5(content.data(), content.size(), digest.data());
        EXPECT_EQ(up.md5, digest);
        // Progress is the end of each chunk, which is the next one's offset, and the total for the
        // last: 20481 bytes report 20480, then 20481.
        std::vector<uint32_t> ends(r.offsets.begin() + 1, r.offsets.end());
        ends.push_back(uint32_t(r.size));
        EXPECT_EQ(progress, ends);
    }
    EXPECT_EQ(hex_of(s.tree.upload("Norvad_20481").md5), "42dd61993dcf7e760043ac29f2cbc868");

    // The file changes under the upload: what arrives is the file as it was read, whole.
    const Bytes before = mod251(50000);
    const std::string path = tmp.write("Norvad_changing", text_of(before));
    // The rewrite comes at the first chunk, with two still to go. Were the file read again, the
    // later chunks would hold 'z' and the total could become 70000.
    s.tree.on_upload_chunk([&](uint32_t offset) {
        if (offset == 0)
            tmp.write("Norvad_changing", std::string(70000, 'z'));
    });
    EXPECT_EQ(s.send(path), 50000u);
    // The hook refers to tmp, which is declared after s and so destroyed before it; it must be
    // gone by then.
    s.tree.on_upload_chunk(nullptr);
    const sim::Upload changed = s.tree.upload("Norvad_changing");
    EXPECT_EQ(changed.data, before);
    EXPECT_EQ(changed.total, 50000u);
    Bytes digest(MD5_DIGEST_SIZE);
    md5(before.data(), before.size(), digest.data());
    EXPECT_EQ(changed.md5, digest);
    EXPECT_EQ(changed.offsets, (std::vector<uint32_t>{0, 20480, 40960}));
}

TEST(ServerUpdate, AWrongCountEndsTheUpload)
{
    UploadStation s;
    ASSERT_NE(s.dev, nullptr);
    TempDir tmp("vexa_supd_fault");
    // The count is tried both too small and too large, so neither may pass for an acknowledgement.
    for (const int32_t off : {-1, 1}) {
        SCOPED_TRACE(off);
        s.tree.set_upload_fault(sim::UploadFault{off});
        std::vector<uint32_t> progress;
        const std::string name = "Norvad_short" + std::to_string(off);
        // The 40961 bytes make two full chunks and one of a single byte. All three reach the
        // station, but the last is not counted, so the result and the progress stop at 40960.
        EXPECT_EQ(s.send(tmp.write(name, text_of(mod251(40961))), &progress), 40960u);
        EXPECT_EQ(progress, (std::vector<uint32_t>{20480, 40960}));
        EXPECT_EQ(s.tree.upload(name).offsets, (std::vector<uint32_t>{0, 20480, 40960}));
    }
    // Clears the fault, so the zeros expected below do not come from a wrong count.
    s.tree.set_upload_fault(sim::UploadFault{});

    // A station that is gone: nothing is taken, and the wait ends with the request's own failure.
    ServerUpdateFile file;
    ASSERT_EQ(server_update_load(QString::fromStdString(tmp.write("Norvad_x", "abc")), &file), SERVER_UPDATE_LOAD_OK);
    // Tried while the station still runs, so the 0 comes from the null job and not from a station
    // that is gone.
    EXPECT_EQ(server_update_send(nullptr, QString::fromStdString(s.st.name), s.dev, file, QStringLiteral("3.0.0")), 0u);
    s.st.inst.stop();
    EXPECT_EQ(server_update_send(g_job_config_dev, QString::fromStdString(s.st.name), s.dev, file, QStringLiteral("3.0.0")), 0u);
}

}  // namespace
