// The file transfer dialog's rules that need no widget: the directories per mode, the group title,
// choosing by date (both ends included, the instrument's unsigned times), toggling all, the batch
// edits and taking finished files out of a list.
#include "core/file/trans_select.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <QDateTime>

namespace {

// One row of a listing under test. Make turns it into a CTransFileInfo, so the tests can state
// names, sizes, times and ticks as plain tables.
struct Rec {
    const char *name;
    uint32_t size;
    const char *date;  // local "yyyy/MM/dd HH:mm:ss"
    bool selected;
};

// Two stations told apart by pointer value alone. No object exists at either address, so neither
// may be dereferenced.
dev_addr_dev *const kAddrA = reinterpret_cast<dev_addr_dev *>(0x1000);
dev_addr_dev *const kAddrB = reinterpret_cast<dev_addr_dev *>(0x2000);

// Builds one listing whose files all share a station address and a directory. A const result still
// allows ticking, since the list holds shared pointers and const covers only the list, not the
// files behind them.
CTransFileVector Make(const std::vector<Rec> &recs, dev_addr_dev *addr = kAddrA, const char *dir = "MT/DATA")
{
    CTransFileVector out;
    for (const Rec &r : recs) {
        auto f = std::make_shared<CTransFileInfo>(addr, QString::fromUtf8(r.name));
        // The same station name for every listing, whatever addr is passed, so files made with
        // kAddrA and kAddrB differ by the address and not by this text.
        f->SetStation(QStringLiteral("ST01"));
        f->SetDir(QString::fromUtf8(dir));
        f->SetSize(r.size);
        const QDateTime t = QDateTime::fromString(QString::fromUtf8(r.date), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        // Times from 2^31 seconds on wrap to a negative int here and must be cast back to uint32_t
        // by whoever reads them: 2222121600 is stored as -2072845696.
        f->SetTime(int(uint32_t(t.toSecsSinceEpoch())));
        f->SetSelected(r.selected);
        out.push_back(f);
    }
    return out;
}

// One digit per file in list order, so a failed comparison shows which file has the wrong tick.
std::string Selected(const CTransFileVector &files)
{
    std::string s;
    for (const CTransFileInfoPtr &f : files)
        s += f->IsSelected() ? '1' : '0';
    return s;
}

std::string Names(const CTransFileVector &files)
{
    std::string s;
    for (const CTransFileInfoPtr &f : files)
        s += (s.empty() ? "" : " ") + f->GetName().toStdString();
    return s;
}

class TransSelect : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The dates in the tables are local times, so the zone is pinned before the first test
        // runs; tzset makes the C library take up the new value.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
};

TEST_F(TransSelect, DirectoriesPerMode)
{
    struct Row {
        int mode;
        // What the user reads and the path behind it, compared in order. They differ only for
        // "AMT&CSAMT/CLB", which stands for the path "AMT/CLB". Mode -1 lists every directory,
        // while a mode without data of its own leaves just "log".
        std::vector<std::string> texts, dirs;
    } rows[] = {
        {-1,
         {"MT/DATA", "MT/CLB", "AMT/DATA", "CSAMT/DATA", "AMT&CSAMT/CLB", "SIP/DATA", "log"},
         {"MT/DATA", "MT/CLB", "AMT/DATA", "CSAMT/DATA", "AMT/CLB", "SIP/DATA", "log"}},
        {0, {"AMT/DATA", "AMT&CSAMT/CLB", "log"}, {"AMT/DATA", "AMT/CLB", "log"}},
        {1, {"MT/DATA", "MT/CLB", "log"}, {"MT/DATA", "MT/CLB", "log"}},
        {2, {"SIP/DATA", "log"}, {"SIP/DATA", "log"}},
        {3, {"CSAMT/DATA", "AMT&CSAMT/CLB", "log"}, {"CSAMT/DATA", "AMT/CLB", "log"}},
        {4, {"log"}, {"log"}},
        {5, {"log"}, {"log"}},
        {6, {"log"}, {"log"}},
        {-2, {"log"}, {"log"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        std::vector<std::string> texts, dirs;
        for (const TransDirEntry &e : TransDirEntries(r.mode)) {
            texts.push_back(e.text.toStdString());
            dirs.push_back(e.dir.toStdString());
        }
        EXPECT_EQ(texts, r.texts);
        EXPECT_EQ(dirs, r.dirs);
    }
}

TEST_F(TransSelect, TitleCountsTheSelectedSizes)
{
    // An empty list still gets a full title, with zero counts and "0B".
    EXPECT_EQ(TransFilesTitle(QStringLiteral("仪器目录"), {}).toStdString(), "仪器目录(共0个文件，已选0，总共0B)");
    // Sizes are unsigned words: three of 3 GiB sum beyond 32 bits.
    const uint32_t big = 3u << 30;
    // Each size, 3221225472, still fits 32 bits, but the three ticked ones add up to 9663676416. A
    // 32-bit sum would wrap to 1073741824 and show 1.0GB instead of 9.0GB. The unticked "d" counts
    // as a file but adds no bytes.
    const CTransFileVector files = Make({{"a", big, "2026/01/01 00:00:00", true},
                                         {"b", big, "2026/01/01 00:00:00", true},
                                         {"c", big, "2026/01/01 00:00:00", true},
                                         {"d", 5, "2026/01/01 00:00:00", false}});
    EXPECT_EQ(TransFilesTitle(QStringLiteral("批处理目标"), files).toStdString(), "批处理目标(共4个文件，已选3，总共9.0GB)");
    const TransFilesSum sum = TransSum(files);
    EXPECT_EQ(sum.selected_bytes, 3ull * big);
}

TEST_F(TransSelect, ByDateIncludesBothEnds)
{
    // The ticks start as 10001, the exact opposite of the first row's 01110, so choosing by date
    // must clear files outside the range as well as tick those inside. "before" and "after" each
    // miss the range by one second.
    const CTransFileVector files = Make({
        {"before", 1, "2026/12/14 23:59:59", true},
        {"start", 1, "2026/12/15 00:00:00", false},
        {"mid", 1, "2026/12/15 12:00:00", false},
        {"end", 1, "2026/12/16 23:59:59", false},
        {"after", 1, "2026/12/17 00:00:00", true},
    });
    // All rows work on the same files in turn, so their order matters: the refused rows expect the
    // 10000 that the last applied row left. The second row also shows that blanks around a date
    // are accepted.
    struct Row {
        const char *start, *end;
        bool applied;
        const char *selected;
    } rows[] = {
        {"2026/12/15", "2026/12/16", true, "01110"},
        {" 2026/12/16 ", "2026/12/16", true, "00010"},
        {"2026/12/14", "2026/12/14", true, "10000"},
        // Refused: the selection stays as the last row left it.
        {"2026/12/17", "2026/12/16", false, "10000"},
        {"2026/13/01", "2026/12/16", false, "10000"},
        {"2026/12/15", "", false, "10000"},
        {"15.12.2026", "2026/12/16", false, "10000"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.start) + " - " + r.end);
        EXPECT_EQ(TransSelectByDate(files, QString::fromUtf8(r.start), QString::fromUtf8(r.end)), r.applied);
        EXPECT_EQ(Selected(files), r.selected);
    }
    // A time past 2^31 as the instrument reports it (an unsigned word): dated 2038 onwards, not 1901.
    const CTransFileVector late = Make({{"late", 1, "2040/06/01 08:00:00", false}});
    // Makes sure the sample really lies in the upper half of the unsigned range; otherwise the
    // check below would prove nothing about it.
    ASSERT_GT(uint32_t(late[0]->GetTime()), 0x80000000u);
    EXPECT_TRUE(TransSelectByDate(late, QStringLiteral("2040/06/01"), QStringLiteral("2040/06/01")));
    EXPECT_EQ(Selected(late), "1");
}

TEST_F(TransSelect, ToggleAllFollowsTheFirst)
{
    CTransFileVector none;
    // With no first file to follow, the call must simply return.
    TransToggleAll(none);
    const CTransFileVector files = Make({{"a", 1, "2026/01/01 00:00:00", true},
                                         {"b", 1, "2026/01/01 00:00:00", false},
                                         {"c", 1, "2026/01/01 00:00:00", true}});
    // The first file is ticked, so all are cleared. Flipping each one separately would give 010
    // instead.
    TransToggleAll(files);
    EXPECT_EQ(Selected(files), "000");
    TransToggleAll(files);
    EXPECT_EQ(Selected(files), "111");
}

TEST_F(TransSelect, BatchEdits)
{
    CTransFileVector dev = Make({{"a", 1, "2026/01/01 00:00:00", true},
                                 {"b", 1, "2026/01/01 00:00:00", false},
                                 {"c", 1, "2026/01/01 00:00:00", true}});
    CTransFileVector batch;
    // The return value is the number of files really added, so the unticked "b" is not counted.
    EXPECT_EQ(TransBatchAdd(&batch, dev), 2);
    EXPECT_EQ(Names(batch), "a c");
    // Copies: unticking one in the batch leaves the listing alone.
    EXPECT_NE(batch[0].get(), dev[0].get());
    batch[0]->SetSelected(false);
    EXPECT_TRUE(dev[0]->IsSelected());
    // Adding the same ticked files again adds none; a newly ticked one joins.
    dev[1]->SetSelected(true);
    // "a" is now unticked in the batch but ticked in the listing and still counts as present: the
    // tick is no part of a file's identity.
    EXPECT_EQ(TransBatchAdd(&batch, dev), 1);
    EXPECT_EQ(Names(batch), "a c b");
    // The same name in another directory or of another station is another file; a listing that
    // names a file twice adds it once.
    const CTransFileVector other_dir = Make({{"a", 1, "2026/01/01 00:00:00", true}}, kAddrA, "MT/CLB");
    const CTransFileVector other_st = Make({{"a", 1, "2026/01/01 00:00:00", true}, {"a", 1, "2026/01/01 00:00:00", true}}, kAddrB);
    EXPECT_EQ(TransBatchAdd(&batch, other_dir), 1);
    EXPECT_EQ(TransBatchAdd(&batch, other_st), 1);
    EXPECT_EQ(batch.size(), 5u);

    // The copies came in ticked, so "c", "b" and the two later "a" files go. What stays is the
    // first "a", unticked by hand above.
    EXPECT_EQ(TransBatchRemoveSelected(&batch), 4);
    EXPECT_EQ(Names(batch), "a");
    EXPECT_FALSE(batch[0]->IsSelected());
}

TEST_F(TransSelect, FinishedFilesLeaveAList)
{
    CTransFileVector files = Make({{"a", 1, "2026/01/01 00:00:00", true},
                                   {"b", 1, "2026/01/01 00:00:00", true},
                                   {"c", 1, "2026/01/01 00:00:00", true}});
    const CTransFileVector other = Make({{"b", 1, "2026/01/01 00:00:00", true}}, kAddrB);
    // Copies of a and c (as a job's batch records are) and b of another station.
    CTransFileList done = {std::make_shared<CTransFileInfo>(*files[0]), std::make_shared<CTransFileInfo>(*files[2]),
                           other[0]};
    // An empty list of finished files removes nothing.
    EXPECT_EQ(TransRemoveSame(&files, {}), 0);
    // The copies match "a" and "c" although they are different objects, so files are compared by
    // content. The finished "b" has another station address and leaves this list's "b" in place.
    EXPECT_EQ(TransRemoveSame(&files, done), 2);
    EXPECT_EQ(Names(files), "b");
}

// Construction and assignment are checked separately. Changing the source after the copy would
// expose a flag shared between the two objects.
TEST_F(TransSelect, CopyTakesTheFlagsValue)
{
    CTransFileInfo a(kAddrA, QStringLiteral("x"));
    a.SetSelected(false);
    CTransFileInfo b(a);
    EXPECT_FALSE(b.IsSelected());
    a.SetSelected(true);
    EXPECT_FALSE(b.IsSelected());
    b = a;
    EXPECT_TRUE(b.IsSelected());
    EXPECT_TRUE(b.IsSame(a));
}

}  // namespace
