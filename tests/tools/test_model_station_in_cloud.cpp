// The cloud station table model over a list of rows it does not own: its cells, colours and
// headers, ticking, and the notifications of binding, rebuilding and ticking, all under
// QAbstractItemModelTester in Fatal mode.
#include "tools/model_station_in_cloud.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include "ui/qt_print.h"

namespace {

using C = CModelStationInCloud;

// Splits ownership from order: one vector keeps the station objects alive, the other holds the raw
// pointers whose address the model is given. Since the model reads that list in place, a test
// fills it before SetStList or between BeginChange and EndChange; a row added at another moment
// would change the row count without a notification.
class ModelStationInCloudTest : public testing::Test {
protected:
    // Attached while no list is bound, so the tester follows each later signal of the model; in
    // Fatal mode an inconsistency aborts the run instead of failing one expectation.
    ModelStationInCloudTest() : tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {}

    // The returned pointer is valid only until owned is cleared.
    StationInCloud *add(const char *name, uint8_t powered, uint8_t connected, uint32_t time)
    {
        owned.push_back(std::make_unique<StationInCloud>());
        StationInCloud *st = owned.back().get();
        st->name = QString::fromUtf8(name);
        st->powered = powered;
        st->connected = connected;
        st->online_time = time;
        rows.push_back(st);
        return st;
    }
    QVariant cell(int row, int col, int role = Qt::DisplayRole) const { return model.data(model.index(row, col), role); }

    // Declaration order matters: the tester needs a constructed model, and destruction in reverse
    // order removes tester and model before the rows they point to.
    std::vector<std::unique_ptr<StationInCloud>> owned;
    std::vector<StationInCloud *> rows;
    CModelStationInCloud model;
    QAbstractItemModelTester tester;
};

TEST_F(ModelStationInCloudTest, CellsColoursAndHeaders)
{
    EXPECT_EQ(model.rowCount(), 0) << "no list bound";
    EXPECT_EQ(model.columnCount(), 4);
    // With no rows, index(0, 0) is itself invalid, so this reads data through an invalid index.
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant());

    add("st-on", 1, 0, 1700000000);   // 2023/11/15 06:13:20 in Shanghai
    add("st-off", 0, 1, 0);
    // Created after the rows are added and before binding, so the one reset counted is that of
    // SetStList.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.SetStList(&rows);
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);

    const char *titles[] = {"选择", "开/关机状态", "上线时间", "云连接状态"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(titles[c]));
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("st-on"));
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("st-off"));
    EXPECT_EQ(model.headerData(2, Qt::Vertical), QVariant()) << "a row outside the list reads empty";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole), QVariant());

    // The two rows have opposite power and cloud flags, so a model that mixed them up would fail
    // on both. Grey goes with the station being off, even when it is connected. Time 0 is shown as
    // 08:00 on 1970/01/01, the epoch at UTC+8, not as an empty cell.
    struct Row {
        int row;
        const char *power;
        const char *time;
        const char *cloud;
        bool grey;
    } cases[] = {
        {0, "已开机", "2023/11/15 06:13:20", "未连接", false},
        {1, "已关机", "1970/01/01 08:00:00", "已连接", true},
    };
    for (const Row &r : cases) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(cell(r.row, C::COL_CHECK), QVariant()) << "the check column has no text";
        EXPECT_EQ(cell(r.row, C::COL_CHECK, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        EXPECT_EQ(cell(r.row, C::COL_POWER).toString(), QString::fromUtf8(r.power));
        EXPECT_EQ(cell(r.row, C::COL_ONLINE_TIME).toString(), QString::fromUtf8(r.time));
        EXPECT_EQ(cell(r.row, C::COL_CLOUD_STATE).toString(), QString::fromUtf8(r.cloud));
        for (int c = 0; c < 4; ++c) {
            // The grey covers the whole row, the check column included.
            EXPECT_EQ(cell(r.row, c, Qt::ForegroundRole), r.grey ? QVariant(QColor(Qt::lightGray)) : QVariant()) << c;
            if (c != C::COL_CHECK) {
                EXPECT_EQ(cell(r.row, c, Qt::CheckStateRole), QVariant()) << c;
            }
        }
        EXPECT_EQ(cell(r.row, C::COL_POWER, Qt::ToolTipRole), QVariant());
    }
    EXPECT_TRUE(model.flags(model.index(0, C::COL_CHECK)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(model.flags(model.index(0, C::COL_POWER)).testFlag(Qt::ItemIsUserCheckable));

    model.SetStList(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelStationInCloudTest, TickingSetsOnlyThatRowsFlag)
{
    add("a", 1, 0, 0);
    add("b", 1, 0, 0);
    model.SetStList(&rows);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Qt::Checked is 2 but the flag is stored as 1, and reading the cell back must give 2 again.
    EXPECT_TRUE(model.setData(model.index(1, C::COL_CHECK), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(rows[0]->ticked, 0);
    EXPECT_EQ(rows[1]->ticked, 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, C::COL_CHECK));
    EXPECT_EQ(cell(1, C::COL_CHECK, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Another column: accepted, nothing changes; another role: refused.
    EXPECT_TRUE(model.setData(model.index(0, C::COL_POWER), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(0, C::COL_CHECK), Qt::Checked, Qt::EditRole));
    EXPECT_FALSE(model.setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(rows[0]->ticked, 0);
    // Still the one signal from the first tick: the accepted call on the power column emits none.
    EXPECT_EQ(changed.count(), 1);

    EXPECT_TRUE(model.setData(model.index(1, C::COL_CHECK), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(rows[1]->ticked, 0);
}

TEST_F(ModelStationInCloudTest, RebuildingTheListIsAReset)
{
    add("a", 1, 0, 0);
    model.SetStList(&rows);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The owner replaces its rows by more of them, as a rebuild from a new list does.
    model.BeginChange();
    // From here until rows.clear() the list holds dangling pointers, so nothing may read the
    // model; the bracket of BeginChange and EndChange covers that gap.
    owned.clear();
    rows.clear();
    add("x", 1, 0, 0);
    add("y", 0, 0, 0);
    add("z", 1, 1, 0);
    model.EndChange();
    // Going from one row to three is announced as a single reset, sent once the new list is
    // complete.
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), QStringLiteral("z"));
    EXPECT_EQ(cell(2, C::COL_CLOUD_STATE).toString(), QString::fromUtf8("已连接"));
}

} // namespace
