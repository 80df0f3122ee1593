// The two tables of the arbitrary SIP array: headers, trimmed rows, centred texts, the editable
// switch, an instrument's six rows and the renumbering of electrodes.
#include "methods/sip/table_pole_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

namespace {

// Goes through data(), not item(), so a cell without an item still gives an entry: a null QString,
// which compares equal to an empty one. The list is therefore as long as rowCount().
QStringList Column(const QStandardItemModel &m, int col)
{
    QStringList texts;
    for (int r = 0; r < m.rowCount(); ++r)
        texts << m.data(m.index(r, col)).toString();
    return texts;
}

TEST(TablePoleModel, HeadersRowsAndTheEditableSwitch)
{
    TableDevPoleModel dev;
    TablePoleModel pole;
    // Each tester listens to its model's signals and rechecks the model's consistency at every
    // change; Fatal aborts the run at the first violation, so the row edits below are checked even
    // where no EXPECT follows.
    QAbstractItemModelTester t1(&dev, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(&pole, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const struct {
        QStandardItemModel *m;
        QStringList heads;
    } rows[] = {
        {&dev, {QString::fromUtf8("仪器号"), QString::fromUtf8("通道号"), QString::fromUtf8("M电极"), QString::fromUtf8("N电极")}},
        {&pole, {QString::fromUtf8("电极"), QStringLiteral("X(m)"), QStringLiteral("Y(m)")}},
    };
    for (const auto &r : rows) {
        ASSERT_EQ(r.m->columnCount(), r.heads.size());
        for (int c = 0; c < r.heads.size(); ++c)
            EXPECT_EQ(r.m->headerData(c, Qt::Horizontal).toString(), r.heads[c]);
    }
    // The padding sits on either side and includes a tab.
    dev.AppendRow({QStringLiteral("  st1 "), QStringLiteral("CH1\t"), QStringLiteral(" E1"), QStringLiteral("E2 ")});
    pole.AppendRow({QStringLiteral(" E1 "), QStringLiteral(" 10"), QStringLiteral("0 ")});
    pole.AppendRow({QStringLiteral("E2")}); // short: the coordinates stay absent
    EXPECT_EQ(Column(dev, 0), QStringList{QStringLiteral("st1")});
    EXPECT_EQ(Column(dev, 3), QStringList{QStringLiteral("E2")});
    EXPECT_EQ(Column(pole, 1), (QStringList{QStringLiteral("10"), QString()}));
    // Column() shows an absent cell and a blank one alike; only the null item proves that the
    // short row created nothing here.
    EXPECT_EQ(pole.item(1, 1), nullptr);
    // The casts give the braced list one element type; with two different pointer types it could
    // not be deduced.
    for (QStandardItemModel *m : {static_cast<QStandardItemModel *>(&dev), static_cast<QStandardItemModel *>(&pole)}) {
        const QModelIndex i = m->index(0, 0);
        EXPECT_EQ(m->data(i, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        EXPECT_FALSE(m->flags(i) & Qt::ItemIsEditable) << "locked until the owner unlocks";
        EXPECT_TRUE(m->flags(i) & Qt::ItemIsEnabled);
    }
    dev.SetEditable(true);
    pole.SetEditable(true);
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(dev.flags(dev.index(0, c)) & Qt::ItemIsEditable) << c;
    // Row 1 is the short one, so this cell has no item: the switch must hold for it too.
    EXPECT_TRUE(pole.flags(pole.index(1, 2)) & Qt::ItemIsEditable);
    pole.SetEditable(false);
    EXPECT_FALSE(pole.flags(pole.index(0, 0)) & Qt::ItemIsEditable);
    // QStandardItemModel::clear() would drop the columns and headers as well, hence the column
    // count checked below.
    dev.ClearRows();
    pole.ClearRows();
    EXPECT_EQ(dev.rowCount(), 0);
    EXPECT_EQ(pole.rowCount(), 0);
    EXPECT_EQ(dev.columnCount(), 4) << "the headers stay";
}

TEST(TablePoleModel, InstrumentsAndElectrodes)
{
    TableDevPoleModel dev;
    QAbstractItemModelTester t1(&dev, QAbstractItemModelTester::FailureReportingMode::Fatal);
    dev.AddDev(QString());
    EXPECT_EQ(dev.rowCount(), 0);
    dev.AddDev(QStringLiteral("A"));
    dev.AddDev(QStringLiteral("B"));
    // Two instruments of six channels each; the empty name before them added none.
    EXPECT_EQ(dev.rowCount(), 12);
    EXPECT_EQ(Column(dev, 1).mid(0, 6), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Column(dev, 2).mid(0, 1), QStringList{QString()});
    EXPECT_TRUE(dev.HasDev(QStringLiteral("B")));
    EXPECT_FALSE(dev.HasDev(QStringLiteral("b")));
    dev.RemoveDev(QStringLiteral("C"));
    dev.RemoveDev(QString());
    EXPECT_EQ(dev.rowCount(), 12);
    dev.RemoveDev(QStringLiteral("A"));
    // Removing a row shifts those below it up, so a loop that skipped one would leave an A among
    // these six.
    EXPECT_EQ(Column(dev, 0), (QStringList{"B", "B", "B", "B", "B", "B"}));

    TablePoleModel pole;
    QAbstractItemModelTester t2(&pole, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 0; i < 3; ++i)
        pole.AddPole();
    // Marks the third row by its X, so it can be recognised after its name changes. The model owns
    // the item.
    pole.setItem(2, 1, new QStandardItem(QStringLiteral("30")));
    EXPECT_EQ(Column(pole, 0), (QStringList{"P0", "P1", "P2"}));
    // -1 and 3 lie just outside the valid rows 0 to 2.
    pole.RemovePole(-1);
    pole.RemovePole(3);
    EXPECT_EQ(pole.rowCount(), 3);
    pole.RemovePole(1);
    // Names follow the row: with row 1 gone, P2 moves up and becomes P1, leaving no gap.
    EXPECT_EQ(Column(pole, 0), (QStringList{"P0", "P1"}));
    EXPECT_EQ(pole.item(1, 1)->text(), QStringLiteral("30")) << "the former P2, renamed";
}

} // namespace
