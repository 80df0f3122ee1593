// Every file the program writes is written whole or not at all, and every file it reads must be a
// regular file. The writers are walked with the disk "full" (a file-size limit, SIGXFSZ ignored, as a
// full disk answers a write): each must return its failure and leave the old file as it was with no
// temporary beside it. The readers are given a FIFO without a writer, a folder and a device that never
// ends (/dev/zero) in the file's place: each must refuse at once, never wait.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cli_script.h"
#include "core/config/cfg_xml.h"
#include "core/file/server_update.h"
#include "core/file_path.h"
#include "core/items/item_clx.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_res_save.h"
#include "core/station/dev_mgr.h"
#include "foundation/ex_file.h"
#include "foundation/ini.h"
#include "foundation/md5.h"
#include "platform/plat_file.h"
#include "processing/csamt_prm.h"
#include "processing/format_crs.h"
#include "processing/format_smt.h"
#include "processing/format_srs.h"
#include "processing/tbl_file.h"
#include "file_size_limit.h"
#include "test_util.h"

namespace {

// What a full disk lets through: every writer below writes more.
constexpr rlim_t kRoom = 512;
// The old file is several times the room left, so a writer that cuts it, or writes over it in
// place, changes what the test reads back.
constexpr size_t kOldBytes = 5600;

// A settings document as well, so that the settings writer takes it for its own.
std::string old_content()
{
    // The filler starts at 14 bytes and stops at 5600 - 32 = 5568. The closing tags and newline
    // add 17, so the file is 5585 bytes, just under kOldBytes. The filler letters run from a to w,
    // chosen by position, so no markup character can break the XML, and a shifted or missing piece
    // shows in the comparison.
    std::string s = "<Configs><Old>";
    while (s.size() < kOldBytes - 32)
        s += static_cast<char>('a' + s.size() % 23);
    return s + "</Old></Configs>\n";
}

QStringList entries(const std::string &dir)
{
    // Hidden and System are asked for so that a temporary with a leading dot, or an entry that is
    // no regular file, is listed too. The names come sorted, so the list can be compared as a
    // whole.
    return QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name);
}

std::string big_text(size_t n)
{
    // Whole lines are added until n is reached, so the result has at least n bytes and may pass it
    // by part of a line. Each line carries its own offset: the first is "line of text 0", 15 bytes
    // with its newline, and the next is "line of text 15".
    std::string s;
    while (s.size() < n)
        s += "line of text " + std::to_string(s.size()) + "\n";
    return s;
}

// A spectrum-and-frame SRS with no station: its binary form and its export both pass 1 KiB.
void fill_srs(CFormatSRS *srs)
{
    srs->m_spect_curr.DoInit(1, 1, 4, 2, -1, 2);
    srs->m_spect_volt.DoInit(6, 1, 4, 2, -1, 2);
}

void fill_clx(CItemFileClx *clx)
{
    // NCHN must agree with the six values each record below puts in ch.
    ClxFileHeader h = ClxMakeHeader(false, false);
    h.NCHN = 6;
    clx->SetHeader(h);
    for (int i = 0; i < 40; ++i) {
        ClxRecord r;
        r.mode = 2;
        // The frequencies run from 10 to 1960 in steps of 50, so no two of the 40 records share
        // one.
        r.freq = 10.0f + 50.0f * static_cast<float>(i);
        r.carried = 0;
        r.ch.assign(6, {1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f});
        clx->AddRecord(r);
    }
}

// A result file of two stations whose binary form and export both pass the room left.
bool open_crs(CFormatCRS *crs)
{
    // False here means that the seed file could not be opened. The CRS rows join this with the
    // save by &&, so on the full disk it looks like the failure they expect; their second run,
    // with room, must return true and so shows a missing seed. The file-size limit does not hinder
    // opening it, as it bears on writes.
    return crs->Open(FUZZ_SEEDS_DIR "/fuzz_data_files/crs_two_stations");
}

// A frequency table full of entries: 2 KiB of entries alone.
CsamtPrmMeas full_table()
{
    CsamtPrmMeas prm;
    CsamtPubInitPrmMeas(&prm);
    // The count is set to the table's capacity and the loop fills exactly that many entries, with
    // frequencies 1, 2, 3 and so on, so no counted entry is left at its initial value.
    prm.freq_table.freq_num = CSAMT_MAX_FREQ_NUM;
    for (int i = 0; i < CSAMT_MAX_FREQ_NUM; ++i)
        prm.freq_table.items[i] = CsamtFreqItem{2400, 1.0f + float(i), 8, 0.5f};
    return prm;
}

// A SIP measurement whose electrode list alone passes 1 KiB in its SPM file.
void fill_sip(CGeoMeasSip *meas)
{
    std::vector<SipPolePoint> points(100);
    for (size_t i = 0; i < points.size(); ++i) {
        // The names run from E0 to E99 and snprintf is bounded by the name field. The x values run
        // from 0 to 990 in steps of 10.
        std::snprintf(points[i].name, sizeof points[i].name, "E%zu", i);
        points[i].x = 10.0f * float(i);
    }
    meas->SetNameList(points);
}

// The smallest text format that can be saved and opened, so that its two rows test what the
// CFormatTxt base does with the file rather than the parsing of a real format.
class TextFile : public CFormatTxt {
public:
    // Reads a single line; a stream that yields nothing makes getline fail, and so the read.
    bool Read(std::istream &in) override { return static_cast<bool>(std::getline(in, m_text)); }
    bool Write(std::ostream &out) override
    {
        out << big_text(4000);
        // True is returned whatever state the stream is in, so a failed write has to be noticed by
        // Save itself: the full-disk row expects Save to return false although Write reported
        // success.
        return true;
    }
    std::string m_text;
};

// One writer under test. write returns what the writer reported, true for success, and is called
// twice on the same path: first with the limit set, then without it. It must therefore build its
// data afresh in each call and keep nothing between them.
struct WriterRow {
    const char *name;
    const char *file;  // the file the writer replaces, in the row's folder
    // src: a folder holding "src.ini" and "copy_source.bin", made before the disk fills.
    std::function<bool(const std::string &src, const std::string &dir, const std::string &path)> write;
};

} // namespace

// Each row gets a folder holding the old file, runs its writer under the limit and checks three
// things: the result, the old file's bytes and the folder's entries. The same writer then runs
// without the limit. That second run shows that the first failure came from the lack of room and
// not from bad test data, so a new row needs data that saves well and differs from the old
// content.
TEST(FileIo, EveryWriterOnAFullDiskReturnsItsFailureKeepsTheOldFileAndLeavesNoTemporary)
{
    const WriterRow rows[] = {
        {"ex_file_save_bytes", "a.bin",
         [](const std::string &, const std::string &, const std::string &p) {
             const std::string s = big_text(4000);
             return ex_file_save_bytes(p.c_str(), s.data(), s.size());
         }},
        {"ini_save", "a.ini",
         [](const std::string &src, const std::string &, const std::string &p) {
             IniDoc *doc = ini_load((src + "/src.ini").c_str());
             // A source that fails to load gives 0, which counts as written, so the full-disk
             // check fails loudly instead of taking a missing document for the expected write
             // error.
             const int rc = doc ? ini_save(doc, p.c_str()) : 0;
             ini_free(doc);
             return rc == 0;
         }},
        {"CTblFile::WriteFile", "a.TBL",
         [](const std::string &, const std::string &, const std::string &p) {
             CTblFile t;
             t.Init(false);
             return t.WriteFile(p.c_str());
         }},
        {"KelParamWriteTbl", "b.TBL",
         [](const std::string &, const std::string &, const std::string &p) {
             KelParam prm;
             KelParamInitDefault(&prm, true);
             return KelParamWriteTbl(p.c_str(), prm);
         }},
        {"CTblFile::DumpText", "t_2.txt",
         [](const std::string &, const std::string &dir, const std::string &) {
             CTblFile t;
             t.Init(false);
             // This writer takes a stem and makes the file names from it itself, so the row passes
             // "t" in its folder and names t_2.txt as the file to watch.
             return t.DumpText((dir + "/t").c_str());
         }},
        {"CFormat::Save", "a.SRS",
         [](const std::string &, const std::string &, const std::string &p) {
             CFormatSRS srs;
             fill_srs(&srs);
             return srs.Save(p.c_str());
         }},
        {"CFormat::Save (CRS)", "a.CRS",
         [](const std::string &, const std::string &, const std::string &p) {
             CFormatCRS crs;
             return open_crs(&crs) && crs.Save(p.c_str());
         }},
        {"CFormat::ExportToFile (CRS)", "a_CRS.txt",
         [](const std::string &, const std::string &, const std::string &p) {
             CFormatCRS crs;
             return open_crs(&crs) && crs.ExportToFile(p.c_str());
         }},
        {"SaveFileAt (CRS result, SP data)", "b.CRS",
         [](const std::string &, const std::string &, const std::string &p) {
             CFormatCRS crs;
             // The caller supplies the writing through the callback, so this row covers SaveFileAt
             // with a format's Write inside it, apart from the format's own Save.
             return open_crs(&crs) && SaveFileAt(QString::fromStdString(p), [&crs](FILE *f) { return crs.Write(f); });
         }},
        {"CsamtFtbExport", "a.FTB",
         [](const std::string &, const std::string &, const std::string &p) {
             const CsamtPrmMeas prm = full_table();
             return CsamtFtbExport(p.c_str(), &prm);
         }},
        {"SipSaveParamToPath (SPM)", "a.SPM",
         [](const std::string &, const std::string &, const std::string &p) {
             CGeoMeasSip meas;
             fill_sip(&meas);
             return SipSaveParamToPath(&meas, p) == SIP_SAVE_OK;
         }},
        {"CFormat::ExportToFile", "a_SRS.txt",
         [](const std::string &, const std::string &, const std::string &p) {
             CFormatSRS srs;
             fill_srs(&srs);
             return srs.ExportToFile(p.c_str());
         }},
        {"CFormatTxt::Save", "a.txt",
         [](const std::string &, const std::string &, const std::string &p) {
             TextFile t;
             return t.Save(p);
         }},
        {"CItemFileClx::DoSave", "a.CLB",
         [](const std::string &, const std::string &, const std::string &p) {
             CItemFileClx clx;
             fill_clx(&clx);
             return clx.DoSave(QString::fromStdString(p));
         }},
        {"CItemFileClx::ExportText", "a_CLB.txt",
         [](const std::string &, const std::string &, const std::string &p) {
             CItemFileClx clx;
             fill_clx(&clx);
             return clx.ExportText(QString::fromStdString(p));
         }},
        {"CCfgXml::Save", "cfg_center.xml",
         [](const std::string &, const std::string &, const std::string &p) {
             CCfgXml over(QString::fromStdString(p));
             // The added value alone is about eight times the room left. It also makes the saved
             // document differ from the old one, which the last check of the loop relies on.
             over.SetString(QStringLiteral("Pad"), QString::fromStdString(big_text(4000)));
             return over.Save();
         }},
        {"CopyFileOver", "copy.bin",
         [](const std::string &src, const std::string &, const std::string &p) {
             // The source is 4000 bytes or a little more, so the copy runs out of room partway and
             // not at its first byte.
             return CopyFileOver(QString::fromStdString(src + "/copy_source.bin"), QString::fromStdString(p), true);
         }},
    };
    test_util::TempDir top("vexa_file_io");
    // 200 keys make a source of 3584 bytes. It is written here, before a limit is set, as is the
    // source for CopyFileOver.
    std::string ini = "[s]\n";
    for (int i = 0; i < 200; ++i)
        ini += "key" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    top.write("src.ini", ini);
    top.write("copy_source.bin", big_text(4000));
    const std::string old = old_content();
    int n = 0;
    for (const WriterRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A folder for each row, w0, w1 and so on, keeps the entry list to what this row's writer
        // left; the shared sources stay one level up.
        const std::string dir = top.path("w" + std::to_string(n++));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string path = dir + "/" + row.file;
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(old.data(), 1, old.size(), f), old.size());
        // The old file must be complete and closed before the limit is set, since its 5585 bytes
        // would not fit in 512.
        ASSERT_EQ(std::fclose(f), 0);

        bool written = true;
        {
            // The limit holds for the whole process, not just for the writer, so the block is kept
            // this small: the checks below may print to a log file, and the second run needs the
            // room back.
            test_util::FileSizeLimit full(kRoom);
            ASSERT_TRUE(full.set());
            written = row.write(top.dir(), dir, path);
        }
        EXPECT_FALSE(written) << "a cut file reported as written";
        EXPECT_EQ(test_util::TempDir::read(path), old) << "the old file was damaged";
        // The folder must hold exactly the row's file, so either an extra name or the loss of the
        // old file fails the comparison.
        QStringList want{QString::fromLatin1(row.file)};
        if (std::string(row.name) == "CTblFile::DumpText")
            want = QStringList{QStringLiteral("t_2.txt")}; // the first of the pair did not fit either
        EXPECT_EQ(entries(dir), want) << "a temporary file was left";

        // With room again the same writer puts its whole file in place.
        EXPECT_TRUE(row.write(top.dir(), dir, path));
        // A result of true is not enough: unchanged bytes would mean that the writer reported
        // success without replacing the file.
        EXPECT_NE(test_util::TempDir::read(path), old);
    }
}

namespace {

enum class Kind { Fifo, Folder, Device };

// One reader under test. Readers report refusal in different ways, such as a null pointer, a size
// of 0, a negative or nonzero code, or an empty document, and refused turns each of them into one
// bool.
struct ReaderRow {
    const char *name;
    std::function<bool(const std::string &path)> refused; // true when the reader refused the path
};

// Puts something that is no regular file at path.
bool make_kind(Kind kind, const std::string &path)
{
    // All three calls fail if the path already exists, so the caller must give a fresh name each
    // time. The device is reached through a symbolic link, which needs no special rights to make,
    // so a reader has to judge the link's target and not the link.
    switch (kind) {
    case Kind::Fifo: return mkfifo(path.c_str(), 0600) == 0;
    case Kind::Folder: return mkdir(path.c_str(), 0700) == 0;
    case Kind::Device: return symlink("/dev/zero", path.c_str()) == 0; // endless bytes
    }
    return false;
}

const char *kind_name(Kind kind)
{
    return kind == Kind::Fifo ? "FIFO" : kind == Kind::Folder ? "folder" : "device";
}

} // namespace

// Each reader meets each kind on a path of its own, in a thread of its own with a bounded wait.
// Opening a FIFO for reading normally blocks until a writer comes, and reading /dev/zero never
// meets an end, so a reader that does not check the kind first can hang in either place.
TEST(FileIo, EveryReaderRefusesAFifoAFolderOrADeviceAtOnce)
{
    const ReaderRow rows[] = {
        {"ex_fopen_read", [](const std::string &p) { return ex_fopen_read(p.c_str()) == nullptr; }},
        {"ex_fopen rb", [](const std::string &p) { return ex_fopen(p.c_str(), "rb") == nullptr; }},
        {"ex_file_size", [](const std::string &p) { return ex_file_size(p.c_str()) == 0; }},
        {"ex_file_read",
         [](const std::string &p) {
             std::vector<uint8_t> out;
             // Both are asked for: an error code alone would also pass a reader that took bytes
             // from the device before giving up.
             return ex_file_read(p.c_str(), 1 << 20, &out) != 0 && out.empty();
         }},
        {"md5_file",
         [](const std::string &p) {
             uint8_t d[MD5_DIGEST_SIZE];
             return md5_file(p.c_str(), d) != 0;
         }},
        {"ini_load", [](const std::string &p) { return ini_load(p.c_str()) == nullptr; }},
        {"CFormat::Open", [](const std::string &p) { CFormatSRS srs; return !srs.Open(p.c_str()); }},
        {"CFormatSmt::OpenRows", [](const std::string &p) { CFormatSmt smt; return !smt.OpenRows(p.c_str()); }},
        {"CFormatTxt::Open", [](const std::string &p) { TextFile t; return !t.Open(p); }},
        {"CTblFile::ReadFile", [](const std::string &p) { CTblFile t; return t.ReadFile(p.c_str()) < 0; }},
        {"KelParamReadTbl",
         [](const std::string &p) {
             KelParam prm;
             KelParamInitDefault(&prm, true);
             return KelParamReadTbl(p.c_str(), &prm) < 0;
         }},
        {"CItemFileClx::DoLoad", [](const std::string &p) { CItemFileClx c; return !c.DoLoad(QString::fromStdString(p)); }},
        {"CDevMgr::ReadDevFile", [](const std::string &p) { return CDevMgr::ReadDevFile(QString::fromStdString(p)).isEmpty(); }},
        {"CCfgXml",
         [](const std::string &p) {
             CCfgXml cfg(QString::fromStdString(p));
             // A constructor returns no result, so refusal is seen in the document having no root
             // element.
             return cfg.documentElement().isNull();
         }},
        {"cli_script_read",
         [](const std::string &p) {
             QStringList lines;
             // This row asks for the open failure itself, so a script refused for another reason,
             // such as its content, does not pass.
             return cli_script_read(QString::fromStdString(p), &lines) == CLI_SCRIPT_OPEN_FAILED;
         }},
        {"server_update_load",
         [](const std::string &p) {
             ServerUpdateFile out;
             return server_update_load(QString::fromStdString(p), &out) != SERVER_UPDATE_LOAD_OK;
         }},
        {"CopyFileOver source",
         [](const std::string &p) {
             // The copy's target lies beside the source in the temporary folder and does not exist
             // yet, so a refusal must come from the source.
             return !CopyFileOver(QString::fromStdString(p), QString::fromStdString(p + ".copy"), false);
         }},
    };
    test_util::TempDir dir("vexa_file_io");
    int n = 0;
    for (Kind kind : {Kind::Fifo, Kind::Folder, Kind::Device}) {
        for (const ReaderRow &row : rows) {
            SCOPED_TRACE(std::string(row.name) + " on a " + kind_name(kind));
            // n runs on across both loops, so no path is used twice, even when a reader left
            // behind by an earlier round still holds its own.
            const std::string path = dir.path("r" + std::to_string(n++));
            ASSERT_TRUE(make_kind(kind, path));
            // The reader runs aside so that a hang shows as a failure, not as a test that never ends.
            auto done = std::make_shared<std::promise<bool>>();
            std::future<bool> result = done->get_future();
            // The thread may be detached and outlive this round and even the test, so it owns all
            // it uses: a shared hold on the promise and copies of the function and the path.
            // References to row or path would dangle.
            std::thread reader([done, fn = row.refused, path] { done->set_value(fn(path)); });
            if (result.wait_for(test_util::kWait) != std::future_status::ready) {
                ADD_FAILURE() << "the reader waits on it";
                if (kind == Kind::Fifo) {
                    // A writer end lets the blocked open return, so the thread can be joined.
                    const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                    // A non-blocking open for writing fails when nobody has the FIFO open for
                    // reading, hence the check. Closing the end at once gives a reader that goes
                    // on to read an end of file, so it can finish and be joined.
                    if (w >= 0)
                        close(w);
                    reader.join();
                } else {
                    // Nothing done here could end a read of endless bytes, and a join would hang
                    // the test as well, so the thread is let go. Leaving it joinable is no choice
                    // either: destroying a joinable std::thread terminates the program.
                    reader.detach();
                }
                // The result must not be fetched after a timeout, as get would wait for the value
                // without a bound.
                continue;
            }
            reader.join();
            EXPECT_TRUE(result.get()) << "not refused";
            struct stat st;
            // lstat looks at the entry itself. For the device, stat would follow the link to
            // /dev/zero and succeed for as long as the link is there, while lstat asks only
            // whether the entry the test made still exists.
            EXPECT_EQ(lstat(path.c_str(), &st), 0) << "it was taken away";
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.path("r0.copy"))));
}
