// The device configuration table: loading stations (rows copied, checks cleared), the texts once a
// block was reported, the choice lists from the method mask, edits that mark the station and show
// yellow while they differ from its block, offline rows in light grey, and names that name no
// method. Runs under QAbstractItemModelTester in Fatal mode on a fixed shape.
#include "views/model_dev_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QStringList>

#include "core/fake_addr_dev.h"
#include "foundation/byte_order.h"
#include "ui/qt_print.h"

namespace {

DevCfgInfo Block(uint8_t antenna, uint32_t method, uint8_t acq, uint32_t method_mask)
{
    DevCfgInfo b{};
    for (size_t i = 0; i < DevCfgInfo::kSize; ++i)
        b.bytes[i] = uint8_t(0xA0 + i);  // the bytes the table does not show travel unchanged
    b.SetGpsAntenna(antenna);
    b.SetDefaultMethod(method);
    b.SetPowerOnAcq(acq);
    byte_order::put_le32(b.bytes + 17, method_mask);
    return b;
}

class ModelDevConfigTest : public ::testing::Test {
protected:
    ModelDevConfigTest() : fake_a((core_test::start_library(), "cfga")), fake_c("cfgc")
    {
        // a: online, reported (internal antenna, SIP, no acquisition; offers MT and CSAMT);
        // b: offline, never reported; c: online, reported an unknown default method.
        a = std::make_shared<CDev>(nullptr, fake_a.name());
        b = std::make_shared<CDev>(nullptr, "cfg-offline");
        c = std::make_shared<CDev>(nullptr, fake_c.name());
        a->m_info->SetCfgInfo(Block(1, 2, 0, 0x0A));
        c->m_info->SetCfgInfo(Block(0, 9, 1, 0x3F));
        model.SetDevs({a, b, c});
        tester = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    QVariant at(int row, int col, int role = Qt::DisplayRole) const { return model.index(row, col).data(role); }
    QStringList choices(int row, int col) const { return at(row, col, Qt::UserRole).toStringList(); }

    core_test::FakeDev fake_a, fake_c;
    CDevPtr a, b, c;
    CModelDevConfig model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ModelDevConfigTest, LoadingCopiesTheBlocksAndClearsTheChecks)
{
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 4);
    for (const CDevPtr &d : {a, b, c})
        EXPECT_EQ(d->m_checked.load(), 0) << d->m_name;
    EXPECT_EQ(std::memcmp(model.Rows()[0].bytes, a->m_info->GetCfgInfo().bytes, DevCfgInfo::kSize), 0);
    const char *const headers[] = {"选择", "GPS天线", "开机默认方法", "开机是否采集"};
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(model.headerData(col, Qt::Horizontal).toString(), QString::fromUtf8(headers[col]));
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("cfg-offline"));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    const struct {
        int row;
        const char *texts[3];
        QStringList methods;
    } want[] = {
        {0, {"内置", "SIP", "否"}, {QStringLiteral("SIP"), QStringLiteral("MT"), QStringLiteral("CSAMT")}},
        {1, {"", "", ""}, {QString()}},  // nothing reported: empty cells, lists still offered
        {2, {"外置", "错误状态", "是"}, {QStringLiteral("错误状态"), QStringLiteral("AMT"), QStringLiteral("MT"),
                                      QStringLiteral("SIP"), QStringLiteral("CSAMT"), QStringLiteral("TEM"), QStringLiteral("TDIP")}},
    };
    for (const auto &w : want) {
        EXPECT_FALSE(at(w.row, 0).isValid());
        EXPECT_EQ(at(w.row, 0, Qt::CheckStateRole), QVariant(Qt::Unchecked));
        EXPECT_EQ(choices(w.row, 0), QStringList());
        for (int col = 1; col < 4; ++col) {
            EXPECT_EQ(at(w.row, col).toString(), QString::fromUtf8(w.texts[col - 1])) << w.row << " " << col;
            EXPECT_FALSE(at(w.row, col, Qt::CheckStateRole).isValid());
            EXPECT_FALSE(at(w.row, col, Qt::BackgroundRole).isValid()) << "nothing pending yet";
        }
        const QString antenna = QString::fromUtf8(w.texts[0]);
        const QString acq = QString::fromUtf8(w.texts[2]);
        EXPECT_EQ(choices(w.row, 1), QStringList({antenna, QStringLiteral("外置"), QStringLiteral("内置")}));
        EXPECT_EQ(choices(w.row, 2), w.methods);
        EXPECT_EQ(choices(w.row, 3), QStringList({acq, QStringLiteral("否"), QStringLiteral("是")}));
    }
    // Offline rows are light grey in every cell.
    for (int col = 0; col < 4; ++col) {
        EXPECT_EQ(at(1, col, Qt::ForegroundRole), QVariant(QColor(Qt::lightGray))) << col;
        EXPECT_FALSE(at(0, col, Qt::ForegroundRole).isValid()) << col;
    }
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
}

TEST_F(ModelDevConfigTest, EditsMarkTheStationAndShowWhatIsPending)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("外置")));
    EXPECT_EQ(model.Rows()[0].GpsAntenna(), 0);
    EXPECT_EQ(a->m_checked.load(), 1);
    EXPECT_EQ(at(0, 1).toString(), QStringLiteral("外置"));
    EXPECT_EQ(at(0, 1, Qt::BackgroundRole), QVariant(QColor(Qt::yellow))) << "the station still reports internal";
    EXPECT_FALSE(at(0, 2, Qt::BackgroundRole).isValid());
    EXPECT_EQ(changed.count(), 1) << "the row's check box and colour follow";
    EXPECT_EQ(a->m_info->GetCfgInfo().GpsAntenna(), 1) << "the station's own block is untouched";

    ASSERT_TRUE(model.setData(model.index(0, 2), QStringLiteral("CSAMT")));
    ASSERT_TRUE(model.setData(model.index(0, 3), QStringLiteral("是")));
    EXPECT_EQ(model.Rows()[0].DefaultMethod(), 3u);
    EXPECT_EQ(model.Rows()[0].PowerOnAcq(), 1);
    EXPECT_EQ(at(0, 2, Qt::BackgroundRole), QVariant(QColor(Qt::yellow)));
    EXPECT_EQ(at(0, 3, Qt::BackgroundRole), QVariant(QColor(Qt::yellow)));
    for (size_t i = 6; i < DevCfgInfo::kSize; ++i)
        EXPECT_EQ(model.Rows()[0].bytes[i], a->m_info->GetCfgInfo().bytes[i]) << i;
    // Back to the reported value: no longer pending.
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("内置")));
    EXPECT_FALSE(at(0, 1, Qt::BackgroundRole).isValid());

    // A text that names no method leaves the field; the station is marked all the same.
    ASSERT_TRUE(model.setData(model.index(2, 2), QStringLiteral("错误状态")));
    EXPECT_EQ(model.Rows()[2].DefaultMethod(), 9u);
    EXPECT_EQ(c->m_checked.load(), 1);
    EXPECT_FALSE(at(2, 2, Qt::BackgroundRole).isValid());

    // The check box is the station's own flag; another column's check state changes nothing.
    ASSERT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(a->m_checked.load(), 0);
    EXPECT_EQ(at(0, 0, Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_TRUE(model.setData(model.index(0, 2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(a->m_checked.load(), 0);
    EXPECT_EQ(model.Rows()[0].DefaultMethod(), 3u);
    ASSERT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(b->m_checked.load(), 1);

    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("外置"), Qt::ToolTipRole));
    EXPECT_FALSE(model.setData(QModelIndex(), QStringLiteral("外置")));
    EXPECT_EQ(model.Rows()[0].GpsAntenna(), 1);

    // A reload takes the blocks again and clears the marks.
    model.SetDevs({a, b, c});
    emit model.layoutChanged();
    EXPECT_EQ(model.Rows()[0].DefaultMethod(), 2u);
    EXPECT_EQ(b->m_checked.load(), 0);
    EXPECT_FALSE(at(0, 2, Qt::BackgroundRole).isValid());
}

// An index a view kept from before a reload with fewer stations reads nothing and edits nothing.
TEST_F(ModelDevConfigTest, AnIndexPastTheStationsReadsAndEditsNothing)
{
    struct Stale : CModelDevConfig {
        QModelIndex At(int row, int col) const { return createIndex(row, col); }
    } stale;
    stale.SetDevs({a, b, c});
    const QModelIndex kept = stale.At(2, CModelDevConfig::COL_GPS_ANTENNA);
    stale.SetDevs({a});
    for (int role : {int(Qt::DisplayRole), int(Qt::BackgroundRole), int(Qt::ForegroundRole),
                     int(Qt::CheckStateRole), int(Qt::UserRole)})
        EXPECT_FALSE(stale.data(kept, role).isValid()) << role;
    EXPECT_FALSE(stale.data(stale.At(0, CModelDevConfig::COL_NUM), Qt::DisplayRole).isValid());
    EXPECT_FALSE(stale.setData(kept, QStringLiteral("外置"), Qt::EditRole));
    EXPECT_FALSE(stale.setData(stale.At(1, CModelDevConfig::COL_CHECK), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(stale.Rows().size(), 1u);
    EXPECT_EQ(c->m_checked.load(), 0);
}

}  // namespace
