// The channel table over a station's test record: its shape per board, the texts and choice lists of
// the cells, and the texts the combo delegate writes back. The tester runs in Fatal mode on one
// bound record; a rebinding to another shape is checked on its own, signals with spies.
#include "views/model_ch_param.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "core/station/acq_ch_prm.h"
#include "dev_page_fixture.h"

namespace {

using views_test::BuiltStation;

QStringList Headers(const QAbstractItemModel &m, Qt::Orientation o, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << m.headerData(i, o).toString();
    return out;
}

// A record value under the object's lock.
template <typename F>
auto Read(const CGeoAcqPtr &acq, F f)
{
    acq->Lock();
    const auto v = f(acq->GetTestPrm());
    acq->Unlock();
    return v;
}

TEST(ModelChParam, NothingToShowWithoutARecord)
{
    BuiltStation st(views_test::kBoard1k);  // the AMT object finds no 10 kHz board
    ASSERT_FALSE(st.Kel(true)->GetBoard());
    CModelChParam unbound;
    CModelChParam boardless;
    boardless.SetGeoAcq(st.Kel(true));
    for (CModelChParam *m : {&unbound, &boardless}) {
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(m->rowCount(), 0);
        EXPECT_EQ(m->columnCount(), 0);
        EXPECT_FALSE(m->data(m->index(0, 0)).isValid());
        EXPECT_FALSE(m->setData(m->index(0, 0), QStringLiteral("内部标定")));
        // The headers need no record.
        EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("衰减"));
        EXPECT_EQ(m->headerData(0, Qt::Vertical).toString(), QStringLiteral("通道1"));
    }
}

TEST(ModelChParam, TenKilohertzBoardShapeAndDefaults)
{
    BuiltStation st(views_test::kBoard10k);
    CModelChParam model;
    model.SetGeoAcq(st.Kel(true));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 6);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
    EXPECT_EQ(Headers(model, Qt::Vertical, 6),
              (QStringList{"通道1", "通道2", "通道3", "通道4", "通道5", "通道6"}));
    EXPECT_EQ(Headers(model, Qt::Horizontal, 4), (QStringList{"输入", "衰减", "增益1", "增益2"}));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(model.index(row, 0).data().toString(), QStringLiteral("外部输入"));
        EXPECT_EQ(model.index(row, 1).data().toString(), QStringLiteral("1"));
        EXPECT_EQ(model.index(row, 2).data(), QVariant(1));
        EXPECT_EQ(model.index(row, 3).data(), QVariant(1));
        EXPECT_TRUE(model.flags(model.index(row, 3)) & Qt::ItemIsEditable);
    }
    EXPECT_FALSE(model.index(0, 0).data(Qt::ToolTipRole).isValid());
}

// What the delegate writes back lands in the record as the instrument's value, for the cell's own
// channel and stage only.
TEST(ModelChParam, ChosenTextsBecomeRecordValues)
{
    BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    CModelChParam model;
    model.SetGeoAcq(acq);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const struct {
        int row, col;
        const char *text;
        uint8_t stored;
        const char *shown;
    } rows[] = {
        {2, 1, "1/4", 4, "1/4"},
        {2, 1, "1", 1, "1"},
        {2, 1, "1/8", 8, "1/8"},
        {2, 1, "8", 8, "1/8"},
        {4, 0, "内部标定", 1, "内部标定"},
        {4, 0, "外部输入", 0, "外部输入"},
        {4, 0, "内部标定", 1, "内部标定"},
        {5, 2, "9", 9, "9"},
        {5, 3, "5", 5, "5"},
    };
    for (const auto &r : rows) {
        const QModelIndex at = model.index(r.row, r.col);
        ASSERT_TRUE(model.setData(at, QString::fromUtf8(r.text))) << r.text;
        const uint8_t stored = Read(acq, [&](const AcqChPrm *p) {
            const uint8_t ch = uint8_t(r.row);
            return r.col == 0 ? AcqChPrmGetInput(p, ch)
                 : r.col == 1 ? AcqChPrmGetAtt(p, ch)
                              : AcqChPrmGetGain(p, ch, uint8_t(r.col - 2));
        });
        EXPECT_EQ(stored, r.stored) << r.text;
        EXPECT_EQ(at.data().toString(), QString::fromUtf8(r.shown)) << r.text;
    }
    // Text that is no value for the cell, or a number a byte does not hold, is refused: the record
    // keeps what it held rather than a value nobody chose.
    const struct {
        int row, col;
        const char *text;
    } refused[] = {
        {2, 1, ""}, {2, 1, "abc"}, {2, 1, "1/abc"}, {2, 1, "1/300"}, {2, 1, "1/0"}, {2, 1, "1/"},
        {4, 0, "其他"}, {4, 0, ""}, {5, 3, "258"}, {5, 3, "abc"}, {5, 3, ""}, {5, 3, "-1"}, {5, 3, "5.5"},
    };
    for (const auto &r : refused) {
        const QModelIndex at = model.index(r.row, r.col);
        const QVariant shown = at.data();
        EXPECT_FALSE(model.setData(at, QString::fromUtf8(r.text))) << r.text;
        EXPECT_EQ(at.data(), shown) << r.text;
    }
    EXPECT_EQ(Read(acq, [](const AcqChPrm *p) { return AcqChPrmGetAtt(p, 2); }), 8);
    EXPECT_EQ(Read(acq, [](const AcqChPrm *p) { return AcqChPrmGetInput(p, 4); }), 1);
    EXPECT_EQ(Read(acq, [](const AcqChPrm *p) { return AcqChPrmGetGain(p, 5, 1); }), 5);
    // Other channels and the other stage are untouched; only the edit role writes.
    EXPECT_EQ(Read(acq, [](const AcqChPrm *p) { return AcqChPrmGetGain(p, 5, 0); }), 9);
    EXPECT_EQ(Read(acq, [](const AcqChPrm *p) { return AcqChPrmGetAtt(p, 1); }), 1);
    EXPECT_EQ(Read(acq, [](const AcqChPrm *p) { return AcqChPrmGetGain(p, 4, 1); }), 1);
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("1/4"), Qt::DisplayRole));
    EXPECT_EQ(Read(acq, [](const AcqChPrm *p) { return AcqChPrmGetAtt(p, 0); }), 1);
    EXPECT_FALSE(model.setData(model.index(6, 1), QStringLiteral("1/4")));
    EXPECT_FALSE(model.setData(model.index(0, 4), QStringLiteral("4")));
    // The view repaints the edited cell itself.
    EXPECT_EQ(changed.count(), 0);
}

TEST(ModelChParam, ChoiceListsComeFromTheBoard)
{
    BuiltStation st1k(views_test::kBoard1k);
    const CGeoAcqPtr mt = st1k.Kel(false);
    ASSERT_EQ(mt->GetBoard()->GetBoardType(), BOARD_TYPE_AD1282);
    const uint8_t ini_att = 8;
    mt->GetBoard()->SetIniAtt(&ini_att);
    CModelChParam model;
    model.SetGeoAcq(mt);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.columnCount(), 3);
    ASSERT_TRUE(model.setData(model.index(1, 2), 8));
    EXPECT_EQ(model.index(1, 2).data(Qt::UserRole).toStringList(),
              (QStringList{"8", "1", "2", "4", "8", "16", "32", "64"}));
    EXPECT_EQ(model.index(1, 1).data(Qt::UserRole).toStringList(), (QStringList{"1", "1", "1/8"}));
    ASSERT_TRUE(model.setData(model.index(1, 0), QStringLiteral("内部标定")));
    EXPECT_EQ(model.index(1, 0).data(Qt::UserRole).toStringList(),
              (QStringList{"内部标定", "外部输入", "内部标定"}));

    BuiltStation st10k(views_test::kBoard10k);
    model.SetGeoAcq(st10k.Kel(false));
    EXPECT_EQ(model.index(0, 3).data(Qt::UserRole).toStringList(), (QStringList{"1", "1", "3", "5", "9"}));
    // No device ini reported: only no attenuation.
    EXPECT_EQ(model.index(0, 1).data(Qt::UserRole).toStringList(), (QStringList{"1", "1"}));
}

// Binding says nothing itself: the page announces the new shape once it has shown the record.
TEST(ModelChParam, RebindingToAnotherShapeEmitsNothing)
{
    BuiltStation st10k(views_test::kBoard10k);
    BuiltStation st1k(views_test::kBoard1k);
    CModelChParam model;
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy columns(&model, &QAbstractItemModel::columnsInserted);
    model.SetGeoAcq(st10k.Kel(true));
    EXPECT_EQ(model.columnCount(), 4);
    model.SetGeoAcq(st1k.Kel(false));
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.rowCount(), 6);
    model.SetGeoAcq(CGeoAcqPtr());
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_EQ(layout.count() + reset.count() + columns.count(), 0);
}

}  // namespace
