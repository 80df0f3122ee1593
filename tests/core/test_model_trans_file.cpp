// The file list table: the five columns of a record, the ticks and their signal, and the sorts
// (stable, fixed directions, unsigned sizes and times). Runs under QAbstractItemModelTester in Fatal
// mode; a sort keeps the shape and is announced as a layout change.
#include "core/file/model_trans_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "core/fake_addr_dev.h"
#include "ui/qt_print.h"
#include "test_util.h"

namespace {

// One row of test data. Size and time are unsigned 32-bit, so the tables can hold values of 2^31
// and above.
struct Rec {
    const char *name;
    uint32_t size;
    uint32_t time;
};

// Builds one record as the model will read it. Station and directory are the same for every
// record, so column 1 always reads "ST01/data" and gives a sort nothing to tell records apart by.
// The selected flag is left at its default.
CTransFileInfoPtr Make(const Rec &r)
{
    auto f = std::make_shared<CTransFileInfo>(nullptr, QString::fromUtf8(r.name));
    f->SetStation(QStringLiteral("ST01"));
    f->SetDir(QStringLiteral("data"));
    f->SetSize(r.size);
    // The setter is handed a signed int, so 0x90000000 goes in as a negative number; the time
    // checks below hold only if it is read back as unsigned.
    f->SetTime(int(r.time));
    return f;
}

CTransFileVector Make(const std::vector<Rec> &recs)
{
    CTransFileVector out;
    for (const Rec &r : recs)
        out.push_back(Make(r));
    return out;
}

// Joins the names in list order with single spaces, so a whole order compares as one string such
// as "a b1 b2 c". An empty list gives an empty string.
std::string Names(const CTransFileVector &files)
{
    std::string s;
    for (const CTransFileInfoPtr &f : files)
        s += (s.empty() ? "" : " ") + f->GetName().toStdString();
    return s;
}

// 3221225472 lies above 2^31 but fits in 32 unsigned bits. Read as signed it would be negative,
// and would sort before every small size.
constexpr uint32_t k3GiB = 3u * 1024u * 1024u * 1024u;

TEST(ModelTransFile, CellsOfARecord)
{
    core_test::start_library();
    // The sizes cover both sides of the unit change: 1023 stays in bytes, while 1536 / 1024 gives
    // 1.5KB.
    CTransFileVector files = Make({{"a.bin", 1023, 0}, {"数据.dat", 1536, 1700000000}, {"big", k3GiB, 0x90000000u}});
    // The model gets a pointer to the vector, so the list must outlive it, and later changes to
    // the list show through the model.
    ModelTransFile model(&files);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 5);
    const char *const headers[] = {"选择", "站点/目录", "文件", "大小", "修改时间(GPS)"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(headers[c])) << c;
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());

    auto text = [&](int r, int c) { return model.index(r, c).data().toString().toStdString(); };
    // Times in the test's zone (UTC+8), as the instrument's seconds read unsigned.
    const struct {
        const char *dir, *name, *size, *time;
    } want[] = {
        {"ST01/data", "a.bin", "1023B", "1970/01/01 08:00:00"},
        {"ST01/data", "数据.dat", "1.5KB", "2023/11/15 06:13:20"},
        {"ST01/data", "big", "3.0GB", "2046/07/23 08:38:24"},
    };
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model.index(r, 0).data(), QVariant()) << "column 0 has no text";
        EXPECT_EQ(text(r, 1), want[r].dir);
        EXPECT_EQ(text(r, 2), want[r].name);
        EXPECT_EQ(text(r, 3), want[r].size);
        EXPECT_EQ(text(r, 4), want[r].time);
        EXPECT_EQ(model.index(r, 0).data(Qt::CheckStateRole), QVariant(Qt::Checked)) << "new records are selected";
        EXPECT_FALSE(model.index(r, 2).data(Qt::CheckStateRole).isValid());
        EXPECT_FALSE(model.index(r, 2).data(Qt::ToolTipRole).isValid());
    }
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    // The mask is zero only if both flags are clear, so this one check covers ticking and editing.
    EXPECT_FALSE(model.flags(model.index(0, 2)) & (Qt::ItemIsUserCheckable | Qt::ItemIsEditable));
}

TEST(ModelTransFile, TicksWriteTheSelectedFlagAndSignalOnce)
{
    CTransFileVector files = Make({{"a", 1, 1}, {"b", 2, 2}});
    ModelTransFile model(&files);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy ticks(&model, &ModelTransFile::signalCheckChanged);

    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(files[1]->IsSelected());
    EXPECT_TRUE(files[0]->IsSelected());
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(files[1]->IsSelected());
    EXPECT_EQ(ticks.count(), 2);
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole), QVariant(Qt::Checked));

    // Anything else changes nothing and says so.
    EXPECT_FALSE(model.setData(model.index(1, 2), Qt::Unchecked, Qt::CheckStateRole));
    // Right column, wrong role: a tick is written through the check state role only.
    EXPECT_FALSE(model.setData(model.index(1, 0), Qt::Unchecked, Qt::EditRole));
    EXPECT_FALSE(model.setData(QModelIndex(), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(files[1]->IsSelected());
    EXPECT_EQ(ticks.count(), 2);

    // The caller shortened its list without telling the view: the stale row reads empty.
    const QModelIndex stale = model.index(1, 0);
    // The index was taken while row 1 still existed; now the list holds one record, and the model
    // has to check the row against the current size.
    files.pop_back();
    EXPECT_FALSE(stale.data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.setData(stale, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(ticks.count(), 2);
}

TEST(ModelTransFile, SortsInFixedDirectionsStably)
{
    core_test::start_library();
    // Equal keys keep their order (b1 before b2); sizes and times of 2^31 and above are large.
    const std::vector<Rec> start = {
        {"c", 1536, 100}, {"b1", 1023, 0x90000000u}, {"a", k3GiB, 50}, {"b2", 1023, 100},
    };
    const struct {
        int column;
        const char *order;
        const char *log;
    } rows[] = {
        {2, "a b1 b2 c", "sort down=0"},
        {3, "b1 b2 c a", "sort down=0"},
        {4, "b1 c b2 a", "sort down=1"},
        {1, "c b1 a b2", "sort down=0"},
        {0, "c b1 a b2", "sort down=0"},
    };
    for (const auto &r : rows) {
        // Sorting reorders this vector in place, so each column starts from a fresh list in the
        // starting order.
        CTransFileVector files = Make(start);
        ModelTransFile model(&files);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Several rows expect the same log text, so lines left from an earlier column would spoil
        // the count of two below.
        test_util::LogCapture::get().clear();
        // The second pass sorts a list already in order. A direction that flipped on each call
        // would reverse it, and an unstable sort could swap equal keys.
        for (int twice = 0; twice < 2; ++twice) {
            // The caller, not the test's sort call alone, brackets the reordering with the layout
            // signals, which the attached tester listens to.
            emit model.layoutAboutToBeChanged();
            model.SortCol(r.column);
            emit model.layoutChanged();
            EXPECT_EQ(Names(files), r.order) << "column " << r.column << " pass " << twice;
        }
        EXPECT_EQ(test_util::LogCapture::get().count(r.log), 2u) << r.column;
        // Row 0 of the model must show the record now first in the vector, which ties the
        // displayed order to the sorted list.
        EXPECT_EQ(model.index(0, 2).data().toString().toStdString(), Names({files[0]}));
    }

    // One record or none: nothing to move, every column.
    for (const std::vector<Rec> &recs : {std::vector<Rec>{}, std::vector<Rec>{{"only", 5, 5}}}) {
        CTransFileVector files = Make(recs);
        ModelTransFile model(&files);
        for (int c = 0; c < 5; ++c) {
            model.SortCol(c);
            EXPECT_EQ(files.size(), recs.size());
        }
        EXPECT_EQ(Names(files), recs.empty() ? "" : "only");
    }
}

}  // namespace
