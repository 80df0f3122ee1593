// File jobs end to end against simulated stations found by discovery (each on its own loopback
// address, with an in-memory file tree): listing a directory, downloading into a temporary folder
// (chunk plans, skips, hostile names, short and over-long replies, reordered replies, a dropped
// connection, a job cleared or destroyed mid-file), deleting and sending files. The chunk plan per
// link block runs on the fake transport, whose block size a test sets.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/file/job_files.h"
#include "core/sim_station.h"
#include "foundation/err.h"
#include "foundation/ex_file.h"
#include "foundation/md5.h"
#include "sim/sim_files.h"
#include "sim/sim_survey.h"
#include "test_util.h"

namespace {

using core_test::DiscoveredStation;
using core_test::DiscoveryPorts;
using core_test::FakeDev;
using test_util::eventually;
using test_util::kWait;
using test_util::LogCapture;
using test_util::TempDir;

using Bytes = std::vector<uint8_t>;

// The i / 251 term keeps chunks distinguishable. i * 13 alone repeats after 256 bytes, and 20480
// is a multiple of 256, so two full chunks would look the same and a swap would go unnoticed. With
// it, byte 0 is 3 and byte 20480 is 3 + 0 + 81 = 84.
Bytes pattern(size_t n, uint8_t seed = 3)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 13 + i / 251);
    return v;
}

// Built from the iterator range, so zero bytes inside the content are kept and the result compares
// byte for byte with a file read back.
std::string text_of(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// An ASSERT in a helper returns from the helper alone: when the file cannot be opened the test is
// marked failed, yet the caller runs on.
void write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Evaluated once, on first use, so the discovery in Env and the stations of FileStation talk over
// the same ports.
const DiscoveryPorts &ports()
{
    static const DiscoveryPorts p = DiscoveryPorts::free();
    return p;
}

// A global environment is set up before the first suite's SetUpTestSuite and torn down after the
// last suite, so discovery already runs when the shared station is built and still runs when it is
// deleted.
class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The fake transport first: registering it starts the address layer, which forgets the
        // classes discovery accepts.
        core_test::start_library();
        // The returned pointer is dropped: the call is made for its effect, ahead of discovery.
        // The tests later poll this same instance until no sent command is left.
        CCmdsSent::Instance();
        m_discovery = std::make_unique<core_test::Discovery>(ports());
    }
    // Discovery ends here, while main still runs, instead of whenever the environment object
    // itself is deleted.
    void TearDown() override { m_discovery.reset(); }

private:
    std::unique_ptr<core_test::Discovery> m_discovery;
};
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object; deleting it here as well would free it twice.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// What a job tells its sink. Runs with job and command locks held: it only records.
class Sink : public CItfCmdInfo {
public:
    void OnCmdInfo(const QString &text) override
    {
        std::lock_guard<std::mutex> g(m_m);
        m_texts.push_back(text.toStdString());
    }
    // Each end is appended instead of overwriting a flag, so comparing ends() with {true} or
    // {false} also proves that the job ended exactly once.
    void OnJobFinished(CJob *, bool ok) override
    {
        std::lock_guard<std::mutex> g(m_m);
        m_ends.push_back(ok);
    }
    // Hands out a copy, so a test can walk the texts while the job's thread is still adding to
    // them.
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> g(m_m);
        return m_texts;
    }
    // Searches the copy with the lock already released; taking m_m here around the call to texts()
    // would lock a non-recursive mutex twice. The match is on the whole text, not a part of it.
    bool has(const std::string &text)
    {
        const std::vector<std::string> t = texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    std::vector<bool> ends()
    {
        std::lock_guard<std::mutex> g(m_m);
        return m_ends;
    }

private:
    // Guards both vectors: they are written from the job's callbacks and read by the test's
    // thread.
    std::mutex m_m;
    std::vector<std::string> m_texts;
    std::vector<bool> m_ends;
};

// A discovered station with a file tree; the tree outlives the station's thread.
struct FileStation {
    // The tree is installed before waiting for discovery, so the station can already serve files
    // once dev is known. A constructor cannot use ASSERT, so a station that is not found is
    // reported as a failure and leaves dev null.
    explicit FileStation(const std::string &base) : st(base, ports())
    {
        tree.install(st.inst);
        dev = st.wait_found();
        EXPECT_NE(dev, nullptr) << st.name;
    }
    QString name() const { return QString::fromStdString(st.name); }
    // Reads the current faults, changes the copy and puts it back, so a test that flips one fault
    // leaves the others as they were.
    void set_faults(const std::function<void(sim::Faults &)> &change)
    {
        sim::Faults f = st.inst.faults();
        change(f);
        st.inst.set_faults(f);
    }
    // Picks one command code out of a snapshot, in the order of the record. It covers what arrived
    // since the last clear_record(), so a test that counts requests clears first where earlier
    // ones would disturb it.
    std::vector<sim::Request> requests(uint8_t code) const
    {
        std::vector<sim::Request> out;
        for (const sim::Request &r : st.inst.snapshot().requests) {
            if (r.frame.code == code)
                out.push_back(r);
        }
        return out;
    }

    // Members are destroyed in reverse order of declaration: tree has to stay above st, or the
    // station's thread could still use a tree that is gone.
    sim::FileTree tree;
    DiscoveredStation st;
    dev_addr_dev *dev = nullptr;
};

// Tells just that the job ended within the waiting time, not how: a failed or aborted job counts
// as finished too, so callers look at GetState() themselves.
bool wait_job(CJob &job)
{
    return eventually([&] { return job.IsFinished(); });
}

// The records of one directory, through the listing job.
CTransFileList list_dir(FileStation &fs, const char *dir)
{
    // The job dies on return, but the list holds shared pointers, so its records live on and can
    // be handed to a download or delete job. A missing directory also lists as finished and empty,
    // which is why callers check the size where it matters.
    CJobFilesGetDir job(fs.dev, fs.name(), QString::fromUtf8(dir));
    job.Start(false);
    EXPECT_TRUE(wait_job(job));
    EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
    return job.GetFilesGot();
}

// Every entry below the folder, as paths relative to it ("a", "sub/b"), sorted.
std::vector<std::string> tree_of(const std::string &dir, const std::string &rel = "")
{
    // A folder that cannot be opened gives the same empty result as a folder without entries.
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    // Names with a leading dot are kept apart from "." and "..", so a leftover temporary file
    // shows up in the result.
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        const std::string path = dir + "/" + n;
        out.push_back(rel + n);
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link to a folder is listed but not
        // entered, and the walk cannot leave the folder or run in circles.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string &sub : tree_of(path, rel + n + "/"))
                out.push_back(sub);
        }
    }
    closedir(d);
    // readdir gives no fixed order; sorting lets tests compare whole lists. The sort at the
    // outermost call orders the full relative paths by byte.
    std::sort(out.begin(), out.end());
    return out;
}

// Has to equal the job's text to the character, since Sink::has() compares whole texts. done
// counts files downloaded so far, so a skipped file does not raise it.
std::string downloading(int total, int done, const FileStation &fs, const std::string &name)
{
    return "共" + std::to_string(total) + "个文件，已下载" + std::to_string(done) + "个。 正在下载仪器" + fs.st.name +
           "的文件" + name + "...";
}

// total counts selected files, and whatever was not downloaded counts as failed, skipped files
// included: summary(2, 1) reports two files, one downloaded and one failed. The failed part is
// left out when nothing is missing.
std::string summary(int total, int got)
{
    if (got == total)
        return "文件下载完成！共" + std::to_string(total) + "个文件，下载成功" + std::to_string(got) + "个。";
    return "文件下载完成！共" + std::to_string(total) + "个文件，下载成功" + std::to_string(got) + "个，下载失败" +
           std::to_string(total - got) + "个。";
}

// Tests share one station (each in directories of its own); a test that breaks its station's
// connection or replaces its answers makes its own.
class JobFilesTest : public ::testing::Test {
protected:
    // Built here and not as a static object, because the constructor waits for discovery, which
    // runs only after Env::SetUp.
    static void SetUpTestSuite() { s_shared = new FileStation("files"); }
    static void TearDownTestSuite()
    {
        // Deleted while the environment's discovery is still alive. The pointer is cleared so that
        // nothing dangles if the suite is run again.
        delete s_shared;
        s_shared = nullptr;
    }
    // Faults and records go back to empty, but the files in the tree stay. A test therefore needs
    // directory names no other test uses, or its listing would contain foreign files.
    void SetUp() override
    {
        s_shared->st.inst.set_faults(sim::Faults());
        s_shared->st.inst.clear_record();
        s_shared->tree.clear_record();
    }
    void TearDown() override
    {
        // Nothing of a test may stay in flight into the next one.
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }
    static FileStation &shared() { return *s_shared; }

private:
    static inline FileStation *s_shared = nullptr;
};

// The listing job first asks for the number of files (command 28), then for one record per index
// (command 29). An empty and a missing directory both end well after the first reply.
TEST_F(JobFilesTest, ListingAskesOneRecordAtATime)
{
    FileStation &fs = shared();
    fs.tree.add("/data", "a.dat", pattern(10), 100);
    fs.tree.add("/data", "b.dat", pattern(0), 200);
    fs.tree.add("/data", "c.dat", pattern(50000), 300);
    fs.tree.add_dir("/empty");
    struct Row {
        const char *dir;
        std::vector<std::string> names;
        std::vector<uint32_t> sizes;
    } rows[] = {
        {"/data", {"a.dat", "b.dat", "c.dat"}, {10, 0, 50000}},
        {"/empty", {}, {}},
        {"/missing", {}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.dir);
        // The station is shared by the rows, and the list of codes is compared whole, so the
        // requests of the previous row have to go.
        fs.st.inst.clear_record();
        Sink sink;
        CJobFilesGetDir job(fs.dev, fs.name(), QString::fromUtf8(r.dir));
        job.SetItfCmdInfo(&sink);
        job.Start(false);
        ASSERT_TRUE(wait_job(job));
        EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
        EXPECT_EQ(sink.ends(), std::vector<bool>{true});

        const int n = int(r.names.size());
        std::vector<int> codes;
        for (const sim::Request &q : fs.st.inst.snapshot().requests)
            codes.push_back(q.frame.code);
        // One 28 and then a 29 per file: "/data" gives 28, 29, 29, 29, while "/empty" and
        // "/missing" give a lone 28.
        std::vector<int> want_codes{28};
        want_codes.insert(want_codes.end(), r.names.size(), 29);
        EXPECT_EQ(codes, want_codes);
        const std::vector<sim::Request> infos = fs.requests(29);
        // Parameter 0 repeats the directory and parameter 1 is the record's index, counted from 0
        // in the order of asking.
        for (int i = 0; i < int(infos.size()); ++i) {
            EXPECT_EQ(infos[size_t(i)].frame.find(0)->as_str(), r.dir);
            EXPECT_EQ(infos[size_t(i)].frame.find(1)->as_u32(), uint32_t(i));
        }

        EXPECT_EQ(job.GetProgressTotal(), n);
        EXPECT_EQ(job.GetProgressDone(), n);
        EXPECT_EQ(job.GetFileTotal(), n);
        const CTransFileList got = job.GetFilesGot();
        ASSERT_EQ(got.size(), r.names.size());
        size_t i = 0;
        for (const CTransFileInfoPtr &f : got) {
            EXPECT_EQ(f->GetName().toStdString(), r.names[i]);
            EXPECT_EQ(f->GetSize(), r.sizes[i]);
            EXPECT_EQ(f->GetDir().toStdString(), r.dir);
            EXPECT_EQ(f->GetStation(), fs.name());
            ++i;
        }
        // One text per reply; the last says how far it got.
        std::vector<std::string> want_texts;
        // Runs to n inclusive because the count reply is told as well: "/data" gives four texts,
        // with 0, 1, 2 and 3 records refreshed.
        for (int k = 0; k <= n; ++k)
            want_texts.push_back("仪器" + fs.st.name + "目录" + r.dir + "下共有" + std::to_string(n) + "个文件，已刷新" +
                                 std::to_string(k) + "个。");
        EXPECT_EQ(sink.texts(), want_texts);
    }
}

TEST_F(JobFilesTest, ListingStopsAtAFailedRequest)
{
    // A station of its own, because the handler below replaces its answer to command 29 and would
    // spoil listings of the shared station.
    FileStation fs("listfail");
    for (const char *n : {"a", "b", "c"})
        fs.tree.add("/d", n, pattern(5));
    // The second record is gone by the time it is asked for.
    fs.st.inst.set_handler(29, [&](const sim::Request &q, sim::Reply &reply) {
        // The count request is still answered from the tree with three files, so the job sets out
        // to ask for three records and meets the refusal at index 1.
        if (q.frame.find(1)->as_u32() == 1) {
            reply.set_result(sim::kResultNoFile);
            return;
        }
        reply.params = {sim::Tlv::str(1, "a"), sim::Tlv::u32(2, 5)};
    });
    CJobFilesGetDir job(fs.dev, fs.name(), "/d");
    job.Start(false);
    ASSERT_TRUE(wait_job(job));
    EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
    EXPECT_EQ(job.GetErrCode(), sim::kResultNoFile);
    // Indexes 0 and 1 were asked; index 2 was not, since the next request goes out only after a
    // good reply. The record received before the failure stays available, and progress stays at 1.
    EXPECT_EQ(fs.requests(29).size(), 2u);
    EXPECT_EQ(job.GetFilesGot().size(), 1u);
    EXPECT_EQ(job.GetProgressDone(), 1);
}

// One case of DownloadTable. Each row gets its own station directory and its own local folder, so
// rows do not see each other's files.
struct DownloadRow {
    const char *what;
    std::vector<std::pair<std::string, size_t>> files;  // in /data, in listing order
    // These names are unticked before the job is built; they are not asked for and do not count in
    // the summary's total.
    std::set<std::string> unselected;
    std::vector<std::pair<std::string, std::string>> existing;  // local files before the job
    bool overwrite;
    bool sub_dir;
    std::vector<std::string> fetched;  // names expected identical locally afterwards
    // Counts files written by this job. A file skipped because it exists locally is not among
    // them, so the row where every file exists expects 0.
    int got;                            // summary: downloaded
};

// Each row lists a directory, prepares the local folder, holds the replies until the first file's
// requests have piled up, then lets them go and checks files, texts and state. Skipped files do
// not make the job fail: state, error code and the sink's end are the same in each row.
TEST_F(JobFilesTest, DownloadTable)
{
    FileStation &fs = shared();
    // In the last row the first name has 251 + 4 = 255 bytes, the longest a usual file system
    // takes, so a temporary name made by lengthening it could not be created.
    const DownloadRow rows[] = {
        {"a 50000-byte file", {{"big.dat", 50000}}, {}, {}, false, false, {"big.dat"}, 1},
        {"an empty file", {{"empty.dat", 0}}, {}, {}, false, false, {"empty.dat"}, 1},
        {"the first exists: skipped", {{"a.dat", 100}, {"b.dat", 30000}}, {}, {{"a.dat", "old"}}, false, false,
         {"b.dat"}, 1},
        {"overwrite", {{"a.dat", 100}, {"b.dat", 30000}}, {}, {{"a.dat", "old"}}, true, false, {"a.dat", "b.dat"}, 2},
        {"a sub-folder per station", {{"a.dat", 70000}}, {}, {}, false, true, {"a.dat"}, 1},
        {"unselected records stay", {{"a.dat", 10}, {"b.dat", 20}, {"c.dat", 30}}, {"b.dat"}, {}, false, false,
         {"a.dat", "c.dat"}, 2},
        {"every file exists", {{"a.dat", 10}}, {}, {{"a.dat", "old"}}, false, false, {}, 0},
        {"names as long as a folder takes", {{std::string(251, 'n') + ".dat", 30000}, {std::string(248, 'm') + ".d", 5}},
         {}, {}, false, false, {std::string(251, 'n') + ".dat", std::string(248, 'm') + ".d"}, 2},
    };
    int row_no = 0;
    for (const DownloadRow &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string dir = "/data" + std::to_string(++row_no);
        // The first letter of the name seeds the content, so "a.dat" and "b.dat" differ and bytes
        // written to the wrong file would show.
        for (const auto &f : r.files)
            fs.tree.add(dir, f.first, pattern(f.second, uint8_t(f.first[0])));
        CTransFileList files = list_dir(fs, dir.c_str());
        ASSERT_EQ(files.size(), r.files.size());
        // The records are shared pointers, so the choice made here is what the job sees when it
        // comes to each file.
        for (const CTransFileInfoPtr &f : files)
            f->SetSelected(r.unselected.count(f->GetName().toStdString()) == 0);
        const int total = int(r.files.size() - r.unselected.size());

        TempDir tmp("vexa_dl");
        const std::string local = r.sub_dir ? tmp.dir() + "/" + fs.st.name : tmp.dir();
        // Created by the test so that a row could place existing files in it; the job has to
        // accept a station folder that is already there.
        if (r.sub_dir)
            mkdir(local.c_str(), 0755);
        for (const auto &e : r.existing)
            write_file(local + "/" + e.first, e.second);
        // Takes the chosen folder and the flag, not the station's folder: it has to work out the
        // same local paths the job will use.
        EXPECT_EQ(CJobFilesDownload::CountLocalExisting(files, QString::fromStdString(tmp.dir()), r.sub_dir),
                  int(r.existing.size()));

        fs.st.inst.clear_record();
        // The count is taken as a base because the tree's own list of content requests is not
        // reset between rows here.
        const size_t asked_before = fs.tree.content_requests().size();
        // Replies wait until every request the window allows has arrived: they are queued at once.
        fs.set_faults([](sim::Faults &f) { f.hold = true; });
        Sink sink;
        CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, &sink);
        job.SetSubDirPerDev(r.sub_dir);
        job.SetOverwrite(r.overwrite);
        job.Start(false);
        // With nothing to fetch no content request will come, so there is nothing to wait for.
        if (!r.fetched.empty()) {
            const auto first = std::find_if(r.files.begin(), r.files.end(),
                                            [&](const auto &f) { return f.first == r.fetched[0]; });
            // Rounds up to 20480-byte chunks, at least one and at most the five that may be in
            // flight: 50000 bytes give 3, 100 give 1 and an empty file still gives 1. The exact
            // match also shows that the second file is not asked for before the first is done.
            const size_t chunks = std::min<size_t>(std::max<size_t>(1, (first->second + 20479) / 20480), 5);
            EXPECT_TRUE(eventually([&] { return fs.tree.content_requests().size() == asked_before + chunks; }));
        }
        // The fault goes off before the held replies are released, so requests that follow them
        // are answered straight away instead of being held with nobody to release them.
        fs.set_faults([](sim::Faults &f) { f.hold = false; });
        fs.st.inst.release();
        ASSERT_TRUE(wait_job(job));

        EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
        EXPECT_EQ(job.GetErrCode(), 0);
        EXPECT_EQ(job.GetFilesGotCnt(), r.got);
        for (const std::string &name : r.fetched) {
            const auto it = std::find_if(r.files.begin(), r.files.end(), [&](const auto &f) { return f.first == name; });
            EXPECT_EQ(TempDir::read(local + "/" + name), text_of(pattern(it->second, uint8_t(name[0])))) << name;
        }
        for (const auto &e : r.existing) {
            if (!r.overwrite) {
                EXPECT_EQ(TempDir::read(local + "/" + e.first), e.second);
            }
            // Between two bools, != means exactly one holds: the refusal is told without overwrite
            // and must be absent with it.
            EXPECT_TRUE(sink.has("文件" + local + "/" + e.first + "已存在，取消下载！") != r.overwrite);
        }
        for (const std::string &name : r.unselected)
            EXPECT_FALSE(ex_file_exist((local + "/" + name).c_str())) << name;
        // No temporary file is left beside them.
        for (const std::string &entry : tree_of(tmp.dir())) {
            // Cuts the path to its last part, since with a sub-folder the entry reads like
            // "station/a.dat". The temporary files have names that begin with a dot.
            const size_t slash = entry.rfind('/');
            EXPECT_NE(entry[slash == std::string::npos ? 0 : slash + 1], '.') << entry;
        }
        const std::vector<std::string> texts = sink.texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), summary(total, r.got));
        // Zero files are done when the first fetched file starts, even if another was skipped
        // before it: with "a.dat" present, "b.dat" is announced as 0 of 2 downloaded.
        if (!r.fetched.empty()) {
            EXPECT_TRUE(sink.has(downloading(total, 0, fs, r.fetched[0])));
        }
        EXPECT_EQ(sink.ends(), std::vector<bool>{true});
    }
}

// Holding the replies proves that the chunks are queued together: a job that waited for each reply
// would stop at one request and never reach three.
TEST_F(JobFilesTest, FiftyThousandBytesAreThreeChunksAskedAtOnce)
{
    FileStation &fs = shared();
    fs.tree.add("/plan", "big.dat", pattern(50000));
    fs.tree.add("/plan", "empty.dat", {});
    CTransFileList files = list_dir(fs, "/plan");
    TempDir tmp("vexa_plan");
    fs.set_faults([](sim::Faults &f) { f.hold = true; });
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, nullptr);
    job.Start(false);
    ASSERT_TRUE(eventually([&] { return fs.tree.content_requests().size() == 3; }));
    fs.set_faults([](sim::Faults &f) { f.hold = false; });
    fs.st.inst.release();
    ASSERT_TRUE(wait_job(job));
    // The last chunk is what remains, 50000 - 40960 = 9040 bytes. The empty file follows as one
    // request for 0 bytes at offset 0, after the big file is complete.
    const std::vector<std::pair<uint32_t, uint32_t>> want{{0, 20480}, {20480, 20480}, {40960, 9040}, {0, 0}};
    EXPECT_EQ(fs.tree.content_requests(), want);
    // Parameter 125 carries the directory and the name joined into one path, unlike the delete
    // command, which sends them apart.
    for (const sim::Request &q : fs.requests(30))
        EXPECT_EQ(q.frame.find(125)->as_str().substr(0, 6), "/plan/");
    EXPECT_EQ(TempDir::read(tmp.path("big.dat")), text_of(pattern(50000)));
    EXPECT_TRUE(ex_file_exist(tmp.path("empty.dat").c_str()));
    EXPECT_EQ(TempDir::read(tmp.path("empty.dat")), "");
}

// The name is free when the job starts and taken when its data arrives. Looking once at the start
// is not enough: the job has to look again when it gives the finished file its name, and then drop
// its own copy.
TEST_F(JobFilesTest, AFileThatAppearsDuringTheDownloadStays)
{
    FileStation &fs = shared();
    fs.tree.add("/race", "data.dat", pattern(3000));
    CTransFileList files = list_dir(fs, "/race");
    TempDir tmp("vexa_race");
    const size_t asked_before = fs.tree.content_requests().size();
    fs.set_faults([](sim::Faults &f) { f.hold = true; });
    Sink sink;
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, &sink);
    job.Start(false);
    // One request means the job has passed its first look at the local name; writing the file
    // before this point would test the plain skip instead.
    ASSERT_TRUE(eventually([&] { return fs.tree.content_requests().size() == asked_before + 1; }));
    // Another job (another station listing the same name) got there first.
    write_file(tmp.path("data.dat"), "theirs");
    fs.set_faults([](sim::Faults &f) { f.hold = false; });
    fs.st.inst.release();
    ASSERT_TRUE(wait_job(job));
    EXPECT_EQ(TempDir::read(tmp.path("data.dat")), "theirs");
    EXPECT_EQ(job.GetFilesGotCnt(), 0);
    EXPECT_TRUE(sink.has("文件" + tmp.path("data.dat") + "已存在，取消下载！"));
    EXPECT_EQ(sink.texts().back(), summary(1, 0));
    EXPECT_EQ(tree_of(tmp.dir()), std::vector<std::string>{"data.dat"}) << "no temporary file left";
}

TEST_F(JobFilesTest, NamesThatReadTheSameStayApartOnTheInstrument)
{
    FileStation &fs = shared();
    // Two GBK names (not UTF-8: both read as replacement characters) and two names that differ
    // only past the 255 bytes a local name keeps.
    const std::string gbk1 = "\xb2\xe2\xca\xd4.dat", gbk2 = "\xb2\xe2\xca\xd5.dat";
    // Each name is 305 bytes long. Cut to 255 bytes, both are the same run of L, so they would
    // land on one local file.
    const std::string long1 = std::string(300, 'L') + "1.dat", long2 = std::string(300, 'L') + "2.dat";
    const std::vector<std::string> names{gbk1, gbk2, long1, long2};
    for (size_t i = 0; i < names.size(); ++i)
        fs.tree.add("/same", names[i], pattern(100 + i, uint8_t(i)));
    CTransFileList files = list_dir(fs, "/same");
    ASSERT_EQ(files.size(), 4u);
    std::vector<CTransFileInfoPtr> recs(files.begin(), files.end());
    // The displayed names are equal, yet IsSame() keeps the records apart, so it cannot rest on
    // the displayed name.
    EXPECT_EQ(recs[0]->GetName(), recs[1]->GetName());
    EXPECT_FALSE(recs[0]->IsSame(*recs[1]));
    EXPECT_FALSE(recs[2]->IsSame(*recs[3]));

    // Each request names the file the station listed; the second of each pair is refused locally,
    // even with overwrite, instead of replacing the first.
    TempDir tmp("vexa_same");
    fs.st.inst.clear_record();
    Sink sink;
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, &sink);
    // Overwrite is meant for files from before the job. A file this same job has just fetched is
    // not replaced even with it set.
    job.SetOverwrite(true);
    job.Start(false);
    ASSERT_TRUE(wait_job(job));
    std::set<std::string> asked;
    for (const sim::Request &q : fs.requests(30))
        asked.insert(q.frame.find(125)->as_str());
    // One name of each pair was requested, with its original bytes and full length; the second was
    // turned down before anything was sent.
    EXPECT_EQ(asked, (std::set<std::string>{"/same/" + gbk1, "/same/" + long1}));
    EXPECT_EQ(job.GetFilesGotCnt(), 2);
    const std::vector<std::string> local = tree_of(tmp.dir());
    ASSERT_EQ(local.size(), 2u);
    // Indexes 0 and 2 are the first of each pair. Size and seed both depend on the index, so
    // content taken from the twin would not match.
    for (size_t i : {size_t(0), size_t(2)}) {
        const std::string shown = recs[i]->GetName().toStdString();
        EXPECT_TRUE(std::find(local.begin(), local.end(), shown) != local.end());
        EXPECT_TRUE(TempDir::read(tmp.path(shown)) == text_of(pattern(100 + i, uint8_t(i)))) << i;
        EXPECT_TRUE(sink.has("文件" + tmp.path(shown) + "已存在，取消下载！"));
    }

    // Deleting names each file as the station listed it.
    fs.st.inst.clear_record();
    // A delete has no local name to collide with, so the four records are sent, each with the
    // station's own bytes, in listing order.
    CJobFilesDeal del(CMD_CODE_FILE_DELETE, files, QString::fromUtf8(JOB_FILES_NAME_DELETE));
    del.Start(false);
    ASSERT_TRUE(wait_job(del));
    std::vector<std::string> deleted;
    for (const sim::Request &q : fs.requests(CMD_CODE_FILE_DELETE))
        deleted.push_back(q.frame.find(123)->as_str());
    EXPECT_EQ(deleted, names);
    EXPECT_EQ(fs.tree.count("/same"), 0u);
}

// Each row pairs one refused record with the plain "ok.dat". The refusal must be told, no request
// sent for it, and the plain file still downloaded, giving a summary of one out of two.
TEST_F(JobFilesTest, HostileNamesAreNeverWritten)
{
    FileStation &fs = shared();
    struct Row {
        const char *what;
        std::string name;            // listed by the station beside "ok.dat"
        bool sub_dir;
        std::string station;         // a record of its own under that station name, when set
        std::function<void(const std::string &root)> setup;
        // Equals the name except for the control character, which is shown as "?" so that it does
        // not reach the text.
        std::string shown;           // the name the refusal shows
    } rows[] = {
        {"parent", "../x", false, "", nullptr, "../x"},
        {"absolute", "/abs", false, "", nullptr, "/abs"},
        {"backslash", "a\\b", false, "", nullptr, "a\\b"},
        {"dot-dot", "..", false, "", nullptr, ".."},
        {"dot", ".", false, "", nullptr, "."},
        {"empty", "", false, "", nullptr, ""},
        {"control character", "ctl\x01.dat", false, "", nullptr, "ctl?.dat"},
        {"drive prefix", "C:evil", false, "", nullptr, "C:evil"},
        {"station going up", "", true, "../st", nullptr, "../st"},
    };
    int row_no = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string dir = "/h" + std::to_string(++row_no);
        if (r.station.empty())
            fs.tree.add(dir, r.name, pattern(100));
        fs.tree.add(dir, "ok.dat", pattern(100));
        CTransFileList files = list_dir(fs, dir.c_str());
        // A discovered station cannot carry such a name, so the record is made by hand and put in
        // front. It takes the place of the listed bad name, leaving two records in either case.
        if (!r.station.empty()) {
            auto f = std::make_shared<CTransFileInfo>(fs.dev, "x.dat");
            f->SetStation(QString::fromStdString(r.station));
            f->SetDir(QString::fromStdString(dir));
            f->SetSize(100);
            files.push_front(f);
        }
        ASSERT_EQ(files.size(), 2u);

        TempDir root("vexa_hostile");
        // The download folder lies one level below the watched root and does not exist yet. A name
        // such as "../x" that got through would land in the root, where tree_of() would show it.
        const std::string folder = root.path("dl");
        // Counting must skip refused names and leave the disk alone: the next line finds the root
        // still empty, so not even the download folder was created.
        EXPECT_EQ(CJobFilesDownload::CountLocalExisting(files, QString::fromStdString(folder), r.sub_dir), 0);
        EXPECT_TRUE(tree_of(root.dir()).empty());
        fs.st.inst.clear_record();
        Sink sink;
        CJobFilesDownload job(QString::fromStdString(folder), files, &sink);
        job.SetSubDirPerDev(r.sub_dir);
        job.Start(false);
        ASSERT_TRUE(wait_job(job));

        EXPECT_TRUE(sink.has("文件名" + r.shown + "不合法，取消下载！"));
        EXPECT_EQ(sink.texts().back(), summary(2, 1));
        // Only the plain name was asked for, and only it landed, inside the folder.
        ASSERT_EQ(fs.requests(30).size(), 1u);
        EXPECT_EQ(fs.requests(30)[0].frame.find(125)->as_str(), dir + "/ok.dat");
        // tree_of() lists folders as entries too, so the folder and, with a sub-folder per
        // station, the station's folder are expected besides the file itself.
        const std::string sub = r.sub_dir ? "dl/" + fs.st.name : "";
        std::vector<std::string> want{"dl"};
        if (r.sub_dir) {
            want.push_back(sub);
            want.push_back(sub + "/ok.dat");
        } else {
            want.push_back("dl/ok.dat");
        }
        EXPECT_EQ(tree_of(root.dir()), want);
        // An absolute name would land outside the temporary root, where the comparison above
        // cannot see it.
        EXPECT_FALSE(ex_file_exist("/abs"));
    }
}

// The station's name is fine, but a symbolic link with that name already sits in the download
// folder. Creating the file through it would write into the other folder, so the job has to notice
// the link and fail the file.
TEST_F(JobFilesTest, AStationFolderThatLeadsOutsideIsRefused)
{
    FileStation &fs = shared();
    fs.tree.add("/link", "a.dat", pattern(10));
    CTransFileList files = list_dir(fs, "/link");
    TempDir root("vexa_link");
    const std::string folder = root.path("dl");
    mkdir(folder.c_str(), 0755);
    mkdir(root.path("elsewhere").c_str(), 0755);
    ASSERT_EQ(symlink(root.path("elsewhere").c_str(), (folder + "/" + fs.st.name).c_str()), 0);
    Sink sink;
    CJobFilesDownload job(QString::fromStdString(folder), files, &sink);
    job.SetSubDirPerDev(true);
    job.Start(false);
    ASSERT_TRUE(wait_job(job));
    EXPECT_TRUE(sink.has("创建文件" + folder + "/" + fs.st.name + "/a.dat失败！"));
    EXPECT_TRUE(tree_of(root.path("elsewhere")).empty());
    EXPECT_EQ(sink.texts().back(), summary(1, 0));
}

TEST_F(JobFilesTest, ASizeBeyondTheCountersIsRefused)
{
    FileStation &fs = shared();
    fs.tree.add("/huge", "ok.dat", pattern(10));
    CTransFileList files = list_dir(fs, "/huge");
    // Made by hand, since a real file of that size is not practical. The size is one more than the
    // limit, the smallest value that has to be refused.
    auto huge = std::make_shared<CTransFileInfo>(fs.dev, "huge.dat");
    huge->SetStation(fs.name());
    huge->SetDir("/huge");
    huge->SetSize(uint32_t(JOB_FILES_SIZE_MAX) + 1);
    files.push_front(huge);
    TempDir tmp("vexa_huge");
    Sink sink;
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, &sink);
    job.Start(false);
    ASSERT_TRUE(wait_job(job));
    EXPECT_TRUE(sink.has("文件huge.dat过大，取消下载！"));
    EXPECT_EQ(sink.texts().back(), summary(2, 1));
    // The one content request is for "ok.dat": the oversized record is turned down from its size
    // alone, before asking the station.
    ASSERT_EQ(fs.requests(30).size(), 1u);
    EXPECT_EQ(tree_of(tmp.dir()), std::vector<std::string>{"ok.dat"});
}

// An empty folder must not be taken as the root or the current directory. The job ends as failed
// with this one text, without a summary and without a content request; counting existing files
// gives 0.
TEST_F(JobFilesTest, NoFolderChosenDownloadsNothing)
{
    FileStation &fs = shared();
    fs.tree.add("/nofolder", "a.dat", pattern(10));
    CTransFileList files = list_dir(fs, "/nofolder");
    fs.st.inst.clear_record();
    Sink sink;
    CJobFilesDownload job(QString(), files, &sink);
    job.Start(false);
    ASSERT_TRUE(wait_job(job));
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"未选择下载目录！"});
    EXPECT_EQ(sink.ends(), std::vector<bool>{false});
    EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
    EXPECT_TRUE(fs.requests(30).empty());
    EXPECT_EQ(CJobFilesDownload::CountLocalExisting(files, QString(), false), 0);
}

// Both faults spoil the length of a reply to the first file. That file is given up and its
// temporary file removed, the second is still downloaded, and the job as a whole ends as failed.
TEST_F(JobFilesTest, FailedChunksGiveUpTheirFileOnly)
{
    FileStation &fs = shared();
    struct Row {
        const char *what;
        sim::ContentFault fault;  // on the first of two files
        const char *log;
    } rows[] = {
        {"a reply 100 bytes short", {100, 0}, "size:20480, resp:20380"},
        {"a reply announcing more than asked", {0, 1000}, "size:20480, resp:21480"},
    };
    int row_no = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string dir = "/f" + std::to_string(++row_no);
        fs.tree.add(dir, "bad.dat", pattern(50000));
        fs.tree.add(dir, "good.dat", pattern(30000, 9));
        fs.tree.set_content_fault(dir + "/bad.dat", r.fault);
        CTransFileList files = list_dir(fs, dir.c_str());
        TempDir tmp("vexa_fail");
        // The captured log is shared, and both rows look for "offset:0, resp:0", so a line left
        // from the first row would satisfy the second.
        LogCapture::get().clear();
        Sink sink;
        CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, &sink);
        job.Start(false);
        ASSERT_TRUE(wait_job(job));
        // The later file arrived; the job still reports the failure.
        EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
        EXPECT_EQ(job.GetErrCode(), ERR_FILE_GET_CONTENT_FAILE);
        EXPECT_TRUE(LogCapture::get().has(r.log));
        EXPECT_TRUE(LogCapture::get().has("offset:0, resp:0"));
        EXPECT_TRUE(sink.has("文件bad.dat下载失败！"));
        EXPECT_EQ(sink.texts().back(), summary(2, 1));
        EXPECT_EQ(tree_of(tmp.dir()), std::vector<std::string>{"good.dat"});
        EXPECT_EQ(TempDir::read(tmp.path("good.dat")), text_of(pattern(30000, 9)));
    }
}

// 90000 bytes are five chunks, the last one 90000 - 81920 = 8080 bytes, so the whole file fits in
// the window. Answered in reverse, the short last chunk comes first: data has to go to its offset,
// not to the end of the file.
TEST_F(JobFilesTest, ReorderedRepliesMakeTheRightFile)
{
    FileStation &fs = shared();
    fs.tree.add("/reorder", "big.dat", pattern(90000));
    CTransFileList files = list_dir(fs, "/reorder");
    TempDir tmp("vexa_reorder");
    fs.tree.park_content(true);
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, nullptr);
    job.Start(false);
    ASSERT_TRUE(eventually([&] { return fs.tree.parked() == 5; }));
    // Parking ends before the release, so a request that comes in meanwhile is answered and not
    // parked again.
    fs.tree.park_content(false);
    fs.tree.release_reversed(fs.st.inst);
    ASSERT_TRUE(wait_job(job));
    EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
    EXPECT_EQ(TempDir::read(tmp.path("big.dat")), text_of(pattern(90000)));
}

TEST_F(JobFilesTest, ADroppedConnectionLeavesNothingUnderTheName)
{
    // Its connection is closed for good below, so the shared station cannot be used.
    FileStation fs("drop");
    // Ten chunks, twice the window: one answered chunk leaves the file far from complete, with
    // more requests outstanding.
    fs.tree.add("/d", "big.dat", pattern(200000));
    CTransFileList files = list_dir(fs, "/d");
    TempDir tmp("vexa_drop");
    fs.tree.park_content(true);
    Sink sink;
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, &sink);
    job.Start(false);
    ASSERT_TRUE(eventually([&] { return fs.tree.parked() == 5; }));
    fs.tree.send_parked(fs.st.inst, 1);
    // Download progress is counted in bytes, so one full chunk shows as 20480.
    ASSERT_TRUE(eventually([&] { return job.GetProgressDone() == 20480; }));
    // The first chunk is on disk, under a temporary name only.
    EXPECT_FALSE(ex_file_exist(tmp.path("big.dat").c_str()));
    EXPECT_EQ(tree_of(tmp.dir()).size(), 1u);
    // Gone for good: the station no longer answers discovery, so nothing reconnects it.
    fs.set_faults([](sim::Faults &f) { f.discovery_silent = true; });
    fs.st.inst.close_connections();
    // The job has to end by itself: nobody clears it, and no reply will come for the requests
    // already sent.
    ASSERT_TRUE(wait_job(job));
    EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
    // The requests in flight time out; one the job queued after the first reply may instead find
    // the link already gone, depending on which side of the drop its send fell.
    const int err = job.GetErrCode();
    EXPECT_TRUE(err == ERR_CMD_REQ_TIMEOUT || err == CMD_ERR_NO_ADDR) << err;
    EXPECT_TRUE(tree_of(tmp.dir()).empty());
    EXPECT_EQ(sink.texts().back(), summary(1, 0));
}

// Two ways to stop a download with one chunk on disk and replies outstanding. Both must remove the
// temporary file at once, and the late replies must neither revive the job nor write anything.
TEST_F(JobFilesTest, AJobClearedOrDestroyedMidFileLeavesNothing)
{
    FileStation &fs = shared();
    fs.tree.add("/gone", "big.dat", pattern(200000));
    fs.tree.add("/gone", "small.dat", pattern(10));
    CTransFileList files = list_dir(fs, "/gone");
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        TempDir tmp("vexa_gone");
        fs.st.inst.clear_record();
        fs.tree.park_content(true);
        Sink sink;
        // Held by pointer so that one round can destroy it mid-file. The sink is declared before
        // it and so outlives it on every way out of the round.
        auto job = std::make_unique<CJobFilesDownload>(QString::fromStdString(tmp.dir()), files, &sink);
        job->Start(false);
        ASSERT_TRUE(eventually([&] { return fs.tree.parked() == 5; }));
        fs.tree.send_parked(fs.st.inst, 1);
        ASSERT_TRUE(eventually([&] { return job->GetProgressDone() == 20480; }));
        EXPECT_EQ(tree_of(tmp.dir()).size(), 1u);  // the temporary file
        if (destroy) {
            job.reset();
        } else {
            // ClearCmds() does its work before it returns: state, text and folder are checked
            // right after it, without waiting.
            job->ClearCmds();
            EXPECT_EQ(job->GetState(), JOB_STATE_ABORTED);
            // Cut short: said so, with the count of whole files, never "finished".
            EXPECT_EQ(sink.texts().back(), "文件下载已中断！共2个文件，完整下载0个。");
        }
        EXPECT_TRUE(tree_of(tmp.dir()).empty());
        // The replies come now, to a job that let them go.
        fs.tree.park_content(false);
        // Delivers the remaining parked replies, whose requests the job has already given up; a
        // job that had left anything registered could be reached by them here.
        fs.tree.release_reversed(fs.st.inst);
        // Replies of one connection are handled in order: once a later listing is answered, the
        // released ones have reached the centre.
        EXPECT_EQ(list_dir(fs, "/gone").size(), 2u);
        EXPECT_TRUE(tree_of(tmp.dir()).empty());
        // After destruction there is no job to look at. A cleared one still exists, and the late
        // replies must leave it aborted.
        if (job) {
            EXPECT_TRUE(job->IsFinished());
            EXPECT_EQ(job->GetState(), JOB_STATE_ABORTED);
        }
    }
}

TEST_F(JobFilesTest, DeleteJobWorksOnTheSelectedRecords)
{
    FileStation &fs = shared();
    for (const char *n : {"a.dat", "b.dat", "c.dat", "d.dat"})
        fs.tree.add("/del", n, pattern(10));
    CTransFileList files = list_dir(fs, "/del");
    ASSERT_EQ(files.size(), 4u);
    (*std::next(files.begin()))->SetSelected(false);
    fs.st.inst.clear_record();
    Sink sink;
    CJobFilesDeal job(CMD_CODE_FILE_DELETE, files, QString::fromUtf8(JOB_FILES_NAME_DELETE));
    // The total is known from construction and counts the selected records: four listed, one
    // unticked, three to delete.
    EXPECT_EQ(job.GetProgressTotal(), 3);
    EXPECT_EQ(job.GetProgressDone(), 0);
    job.SetItfCmdInfo(&sink);
    job.Start(false);
    ASSERT_TRUE(wait_job(job));
    EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);

    const std::vector<sim::Request> reqs = fs.requests(35);
    ASSERT_EQ(reqs.size(), 3u);
    const char *names[] = {"a.dat", "c.dat", "d.dat"};
    for (size_t i = 0; i < 3; ++i) {
        // Directory and name travel as two parameters, in this order, so the station joins them
        // itself. The checks on names in DeleteJobRefusesWhatADownloadRefuses matter for that
        // reason.
        ASSERT_EQ(reqs[i].frame.params.size(), 2u);
        EXPECT_EQ(reqs[i].frame.params[0].tag, 124);
        EXPECT_EQ(reqs[i].frame.params[0].as_str(), "/del");
        EXPECT_EQ(reqs[i].frame.params[1].tag, 123);
        EXPECT_EQ(reqs[i].frame.params[1].as_str(), names[i]);
    }
    EXPECT_EQ(fs.tree.count("/del"), 1u);
    EXPECT_TRUE(fs.tree.has("/del", "b.dat"));
    EXPECT_EQ(job.GetProgressDone(), 3);
    EXPECT_EQ(job.GetFilesGotCnt(), 3);
    // One text per reply, with the count going up by one each time. Without refused names the text
    // ends after the count.
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"删除文件:共3个文件，已成功处理1个。", "删除文件:共3个文件，已成功处理2个。",
                                                      "删除文件:共3个文件，已成功处理3个。"}));
}

// The files a station in the field holds (what sim_instrument_main serves): each method folder
// lists its files with their sizes and times, the Chinese name intact; a download brings every file
// of "MT/DATA" byte for byte, and a delete leaves the others.
TEST(JobFilesField, ListDownloadAndDeleteAStationsFiles)
{
    FileStation fs("fieldfiles");
    // A fixed time instead of the clock, so the files' times can be checked against a window: not
    // older than 24 hours before it and earlier than it.
    const int32_t now = 1797400000;
    constexpr size_t kBig = 300000;
    sim::sample_files(fs.tree, now, kBig);
    for (const char *dir : {"MT/DATA", "MT/CLB", "AMT/DATA", "AMT/CLB", "CSAMT/DATA", "SIP/DATA", "log"}) {
        SCOPED_TRACE(dir);
        const CTransFileList files = list_dir(fs, dir);
        EXPECT_EQ(files.size(), fs.tree.count(dir));
        EXPECT_GT(files.size(), 0u);
        for (const CTransFileInfoPtr &f : files) {
            EXPECT_TRUE(fs.tree.has(dir, f->GetName().toStdString())) << f->GetName().toStdString();
            EXPECT_GT(f->GetSize(), 0u);
            EXPECT_GE(f->GetTime(), now - 24 * 3600);
            EXPECT_LT(f->GetTime(), now);
        }
    }
    CTransFileList files = list_dir(fs, "MT/DATA");
    std::vector<std::string> names;
    for (const CTransFileInfoPtr &f : files)
        names.push_back(f->GetName().toStdString());
    // rfind with position 0 can match only at the start, so this finds a name that begins with the
    // two characters.
    const auto cjk = std::find_if(names.begin(), names.end(), [](const std::string &n) { return n.rfind("测点", 0) == 0; });
    ASSERT_NE(cjk, names.end());
    // The size identifies the big file; its content is compared in full further down, the others
    // by their size.
    const auto big = std::find_if(files.begin(), files.end(), [](const CTransFileInfoPtr &f) { return f->GetSize() == kBig; });
    ASSERT_NE(big, files.end());

    TempDir tmp("vexa_field_dl");
    Sink sink;
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, &sink);
    job.Start(false);
    ASSERT_TRUE(wait_job(job));
    // A sorted copy, to match the order of tree_of(). names itself must stay as it is: cjk points
    // into it, and sorting in place would put another name under that iterator.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tree_of(tmp.dir()), sorted);
    EXPECT_EQ(sink.texts().back(), summary(int(names.size()), int(names.size())));
    for (const CTransFileInfoPtr &f : files) {
        const std::string got = TempDir::read(tmp.path(f->GetName().toStdString()));
        EXPECT_EQ(got.size(), f->GetSize()) << f->GetName().toStdString();
    }
    EXPECT_EQ(TempDir::read(tmp.path((*big)->GetName().toStdString())), text_of(sim::file_bytes(kBig, 6)))
        << "the sixth file made";

    // Reuses the same records: just the one with the Chinese name stays ticked, so a single file
    // is deleted and the count drops by one.
    for (const CTransFileInfoPtr &f : files)
        f->SetSelected(f->GetName().toStdString() == *cjk);
    CJobFilesDeal del(CMD_CODE_FILE_DELETE, files, QString::fromUtf8(JOB_FILES_NAME_DELETE));
    del.Start(false);
    ASSERT_TRUE(wait_job(del));
    EXPECT_FALSE(fs.tree.has("MT/DATA", *cjk));
    EXPECT_EQ(fs.tree.count("MT/DATA"), names.size() - 1);
}

// A delete never sends a name a download refuses: on an instrument that joins its directory and the
// name, ".." or "../../x" would act on a parent directory or a file outside it. Each refused name is
// told, the station sees no request for it, and the plain name beside it is still deleted.
TEST_F(JobFilesTest, DeleteJobRefusesWhatADownloadRefuses)
{
    FileStation &fs = shared();
    const struct {
        const char *what;
        std::string name;
        std::string shown;
    } rows[] = {
        {"empty", "", ""},
        {"dot", ".", "."},
        {"dot-dot", "..", ".."},
        {"parent path", "../../x", "../../x"},
        {"separator", "a/b", "a/b"},
        {"backslash", "a\\b", "a\\b"},
        {"control character", "ctl\x01.dat", "ctl?.dat"},
        {"drive prefix", "C:evil", "C:evil"},
    };
    int row_no = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string dir = "/delh" + std::to_string(++row_no);
        fs.tree.add(dir, r.name, pattern(10));
        fs.tree.add(dir, "ok.dat", pattern(10));
        const CTransFileList files = list_dir(fs, dir.c_str());
        ASSERT_EQ(files.size(), 2u);
        fs.st.inst.clear_record();
        Sink sink;
        CJobFilesDeal job(CMD_CODE_FILE_DELETE, files, QString::fromUtf8(JOB_FILES_NAME_DELETE));
        // The names are sorted out in the constructor, before the job starts and before it has a
        // sink; the sink is told about them once the job runs.
        EXPECT_EQ(job.GetRefused(), QStringList{QString::fromStdString(r.shown)});
        job.SetItfCmdInfo(&sink);
        job.Start(false);
        ASSERT_TRUE(wait_job(job));
        const std::vector<sim::Request> reqs = fs.requests(CMD_CODE_FILE_DELETE);
        ASSERT_EQ(reqs.size(), 1u) << "a refused name was sent";
        EXPECT_EQ(reqs[0].frame.params[1].as_str(), "ok.dat");
        // The entry with the refused name is still in the tree, while the plain one beside it is
        // gone.
        EXPECT_TRUE(fs.tree.has(dir, r.name));
        EXPECT_FALSE(fs.tree.has(dir, "ok.dat"));
        EXPECT_TRUE(sink.has("文件名" + r.shown + "不合法，未发送！"));
        // The total includes the refused record, so this ends at 1 of 2, with the refused names
        // appended to the text.
        EXPECT_EQ(sink.texts().back(), "删除文件:共2个文件，已成功处理1个。 文件名不合法、未发送：" + r.shown);
    }
}

// Nothing to send (nothing selected, or every name refused): no request, and the job ends when
// started (no reply would ever end it), saying why when names were refused.
TEST_F(JobFilesTest, DeleteJobWithNothingToSendEndsAtOnce)
{
    FileStation &fs = shared();
    const struct {
        const char *dir;
        const char *name;
        bool selected;
        std::vector<std::string> texts;
    } rows[] = {
        {"/del0", "a.dat", false, {}},
        {"/del1", "..", true, {"文件名..不合法，未发送！", "删除文件:共1个文件，已成功处理0个。 文件名不合法、未发送：.."}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.dir);
        fs.tree.add(r.dir, r.name, pattern(10));
        CTransFileList files = list_dir(fs, r.dir);
        ASSERT_EQ(files.size(), 1u);
        files.front()->SetSelected(r.selected);
        fs.st.inst.clear_record();
        Sink sink;
        CJobFilesDeal job(CMD_CODE_FILE_DELETE, files, QString::fromUtf8(JOB_FILES_NAME_DELETE));
        job.SetItfCmdInfo(&sink);
        job.Start(false);
        // Checked without waiting: the job has to be finished by the time Start() returns. It ends
        // as a success in both rows, even when the one name was refused.
        EXPECT_TRUE(job.IsFinished());
        EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
        EXPECT_EQ(sink.ends(), std::vector<bool>{true});
        EXPECT_EQ(sink.texts(), r.texts);
        EXPECT_TRUE(fs.requests(CMD_CODE_FILE_DELETE).empty());
        EXPECT_TRUE(fs.tree.has(r.dir, r.name));
    }
}

// The operator unticks a file that waits its turn while the download runs: the GUI thread writes
// the flag the job's thread reads, and the job skips that file.
TEST_F(JobFilesTest, UntickingAQueuedFileSkipsIt)
{
    FileStation &fs = shared();
    for (const char *n : {"a.dat", "b.dat", "c.dat"})
        fs.tree.add("/untick", n, pattern(100));
    const CTransFileList files = list_dir(fs, "/untick");
    ASSERT_EQ(files.size(), 3u);
    TempDir tmp("vexa_untick");
    // Parking keeps the download at its first file for as long as the test needs to change the
    // selection.
    fs.tree.park_content(true);
    CJobFilesDownload job(QString::fromStdString(tmp.dir()), files, nullptr);
    job.Start(false);
    // The first file's one chunk is held: the others are still to come.
    ASSERT_TRUE(eventually([&] { return fs.tree.parked() == 1; }));
    // The list and the job share the records, so this reaches the job although it was given the
    // list earlier. A job that copied the selection at the start would still fetch "c.dat".
    files.back()->SetSelected(false);
    // Parking must end first: the reply to "a.dat" brings on the request for "b.dat", which would
    // otherwise be parked and the job would not end.
    fs.tree.park_content(false);
    fs.tree.send_parked(fs.st.inst, 1);
    ASSERT_TRUE(wait_job(job));
    std::vector<std::string> asked;
    for (const sim::Request &q : fs.requests(30))
        asked.push_back(q.frame.find(125)->as_str());
    EXPECT_EQ(asked, (std::vector<std::string>{"/untick/a.dat", "/untick/b.dat"}));
    EXPECT_EQ(tree_of(tmp.dir()), (std::vector<std::string>{"a.dat", "b.dat"}));
    EXPECT_EQ(job.GetFilesGotCnt(), 2);
}

// The file goes out in 20480-byte chunks, along with its total size and an MD5 digest. What the
// station put together is compared with the local content, and success is told in a single text.
TEST_F(JobFilesTest, SendJobSendsTheWholeFileWithItsDigest)
{
    FileStation &fs = shared();
    TempDir tmp("vexa_send");
    struct Row {
        size_t size;
        std::vector<uint32_t> offsets;
    } rows[] = {
        {50000, {0, 20480, 40960}},
        {150000, {0, 20480, 40960, 61440, 81920, 102400, 122880, 143360}},
        {0, {0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.size);
        const Bytes content = pattern(r.size, 5);
        const std::string name = "upload" + std::to_string(r.size);
        const std::string path = tmp.write(name, text_of(content));
        Sink sink;
        CJobFilesSend job(fs.dev, fs.name(), QString::fromStdString(path), &sink);
        job.Start(false);
        ASSERT_TRUE(wait_job(job));
        EXPECT_EQ(job.GetState(), JOB_STATE_FINISHED);
        // The instrument is told the file's name, never where it lies on this computer.
        EXPECT_EQ(fs.tree.upload(path).offsets, std::vector<uint32_t>{});
        const sim::Upload up = fs.tree.upload(name);
        EXPECT_EQ(up.data, content);
        EXPECT_EQ(up.total, r.size);
        EXPECT_EQ(up.version, "2.9.1");
        EXPECT_EQ(up.offsets, r.offsets);
        uint8_t digest[MD5_DIGEST_SIZE];
        // Worked out here over the whole content, independently of the job, so a digest of a part
        // or of one chunk would not match.
        md5(content.data(), content.size(), digest);
        EXPECT_EQ(up.md5, Bytes(digest, digest + MD5_DIGEST_SIZE));
        EXPECT_EQ(sink.texts(), std::vector<std::string>{"发送完成"});
    }

    LogCapture::get().clear();
    Sink sink;
    // The path is inside the temporary folder but was never written, so opening it fails. The job
    // must end as failed instead of waiting for replies to requests it never made.
    CJobFilesSend missing(fs.dev, fs.name(), QString::fromStdString(tmp.path("nothing-here")), &sink);
    missing.Start(false);
    ASSERT_TRUE(wait_job(missing));
    EXPECT_EQ(missing.GetState(), JOB_STATE_FAILED);
    EXPECT_TRUE(LogCapture::get().has("=====>file open failed !!"));
}

// Sends a file of size bytes to fs's station: the job ends failed with err, the log says why and
// the send is never reported done.
void expect_send_fails(FileStation &fs, size_t size, uint16_t err, const char *log)
{
    TempDir tmp("vexa_sendfail");
    const std::string path = tmp.write("f", text_of(pattern(size)));
    // Clears lines of earlier rounds, so the expected message has to come from this send.
    LogCapture::get().clear();
    Sink sink;
    CJobFilesSend job(fs.dev, fs.name(), QString::fromStdString(path), &sink);
    job.Start(false);
    // A failed ASSERT leaves only this helper. The calling test goes on with its own checks, so
    // they must not depend on the job having ended.
    ASSERT_TRUE(wait_job(job));
    EXPECT_EQ(job.GetState(), JOB_STATE_FAILED);
    EXPECT_EQ(job.GetErrCode(), err);
    EXPECT_TRUE(LogCapture::get().has(log));
    EXPECT_FALSE(sink.has("发送完成"));
}

TEST_F(JobFilesTest, SendJobStopsAtTheFirstFailedChunk)
{
    FileStation fs("sendfail");
    // Replaces the shown station's answer to the upload command: parameter 0 is the chunk's offset
    // and parameter 2 its bytes.
    fs.st.inst.set_handler(109, [](const sim::Request &q, sim::Reply &reply) {
        // Fails the second chunk. The others are confirmed with their true length, because a wrong
        // count would itself fail the upload and hide what is tested here.
        if (q.frame.find(0)->as_u32() == 20480)
            reply.set_result(28);
        else  // the others are taken whole, as the station counts them
            reply.params.push_back(sim::Tlv::u32(0, uint32_t(q.frame.find(2)->value.size())));
    });
    expect_send_fails(fs, 300000, 28, "=====>Send File failed !");
    // What was queued before the failure still went; nothing after it.
    EXPECT_LE(fs.requests(109).size(), 6u);
}

// The reply counts the bytes the instrument took; a chunk taken short or counted over fails the
// upload, which would otherwise end "发送完成" with a hole in the instrument's copy.
TEST_F(JobFilesTest, SendJobFailsWhenAChunkIsNotTakenWhole)
{
    for (int32_t off : {-1, 1}) {
        SCOPED_TRACE(off);
        // A new station each round, as its tree carries the fault.
        FileStation fs("sendshort");
        sim::UploadFault fault;
        fault.last_count_off = off;
        fs.tree.set_upload_fault(fault);
        // The last of 50000 bytes' chunks starts at 40960 and holds 9040 bytes; the station
        // reports 9039 in one round and 9041 in the other. Both must fail, though each chunk
        // before it was confirmed in full.
        expect_send_fails(fs, 50000, ERR_CMD_LENGTH_ERROR, "chunk at 40960: count");
    }
}

// The chunk plan follows the link's block: over Ethernet 20480-byte chunks, over the radio the
// radio's block. Five requests are queued at once at most.
TEST(JobFilesPlanTest, ChunksFollowTheLinkBlock)
{
    struct Row {
        int block;
        uint32_t size;
        // The offset and size of the requests sent before any reply. With a block of 2048 the file
        // needs 25 chunks, but five fill the window, so the list ends at 8192.
        std::vector<std::pair<uint32_t, uint32_t>> first;
    } rows[] = {
        {102400, 50000, {{0, 20480}, {20480, 20480}, {40960, 9040}}},
        {2048, 50000, {{0, 2048}, {2048, 2048}, {4096, 2048}, {6144, 2048}, {8192, 2048}}},
        {20480, 20481, {{0, 20480}, {20480, 1}}},
        {0, 30000, {{0, 20480}, {20480, 9520}}},  // a block the link does not tell
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.block);
        FakeDev st("plan");
        st.addr().set_max_len(r.block);
        // The record is built by hand, since no simulated station with a file tree is there to
        // list it.
        auto f = std::make_shared<CTransFileInfo>(st.dev, "f.dat");
        f->SetStation(QString::fromStdString(st.name()));
        f->SetDir("/d");
        f->SetSize(r.size);
        TempDir tmp("vexa_fakeplan");
        {
            // The inner block destroys the job while its requests are unanswered; the checks after
            // it need the job gone.
            CJobFilesDownload job(QString::fromStdString(tmp.dir()), {f}, nullptr);
            job.Start(false);
            ASSERT_TRUE(eventually([&] { return st.frames().size() == r.first.size(); }));
            std::vector<std::pair<uint32_t, uint32_t>> got;
            for (const sim::RxFrame &fr : st.frames()) {
                EXPECT_EQ(fr.frame.code, 30);
                got.emplace_back(fr.frame.find(1)->as_u32(), fr.frame.find(2)->as_u32());
            }
            EXPECT_EQ(got, r.first);
            // Progress is measured in bytes of the whole file, not in chunks or in what the window
            // has asked for so far.
            EXPECT_EQ(job.GetProgressTotal(), int(r.size));
        }
        // Destroyed unanswered: its keys left the registry.
        EXPECT_TRUE(eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
        // Destroying the job also removed its temporary file.
        EXPECT_TRUE(tree_of(tmp.dir()).empty());
    }
}

}  // namespace
