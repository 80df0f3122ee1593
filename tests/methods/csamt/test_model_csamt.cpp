// The two tables of the CSAMT parameter page: six rows per station from the working layouts with
// the edits that reach them, coils shown in the warning colour until a calibration file or a
// magnetic channel backs them; and the frequency table's derived samples and seconds, its warning
// colours on values stored all the same. The model tester watches every case (Fatal mode).
#include "methods/csamt/model_csamt_dev_lay.h"
#include "methods/csamt/model_csamt_freq_table.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>

#include <cstring>

#include "core/clx_files.h"
#include "core/live_acq_station.h"
#include "csamt_page_fixture.h"
#include "processing/csamt_prm.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using csamt_page_test::Survey;
using Lay = ModelCsamtDevLay;
using Freq = ModelCsamtFreqTable;
const QColor kWarn(176, 23, 31);
const QColor kGrey(240, 240, 240);

bool Warned(const QAbstractItemModel &m, int row, int col)
{
    const QVariant v = m.data(m.index(row, col), Qt::ForegroundRole);
    return v.isValid() && v.value<QBrush>().color() == kWarn;
}
bool Grey(const QAbstractItemModel &m, int row, int col)
{
    const QVariant v = m.data(m.index(row, col), Qt::BackgroundRole);
    return v.isValid() && v.value<QBrush>().color() == kGrey;
}
QString Text(const QAbstractItemModel &m, int row, int col)
{
    return m.data(m.index(row, col)).toString();
}
bool Set(QAbstractItemModel &m, int row, int col, const QString &v)
{
    return m.setData(m.index(row, col), v, Qt::EditRole);
}

TEST(ModelCsamtDevLay, SixRowsPerStationAndTheEditsOfEachKind)
{
    Survey s({"st-a", "st-b"});
    s.meas.GetParamMeasEdit()->first_pole = 100.0f;
    s.meas.GetParamMeasEdit()->mn = 20.0f;
    s.SetE(1, 1, 2);
    s.SetH(1, 2, "K1");
    Lay m(&s.meas);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&m, qOverload<>(&Lay::dataChanged));

    ASSERT_EQ(m.rowCount(), 12);
    ASSERT_EQ(m.columnCount(), 7);
    EXPECT_EQ(Text(m, 7, Lay::COL_DEV), QStringLiteral("st-b"));
    EXPECT_EQ(Text(m, 7, Lay::COL_CH), QStringLiteral("CH2"));
    EXPECT_EQ(Text(m, 7, Lay::COL_TYPE), QString::fromUtf8("电道"));
    EXPECT_EQ(Text(m, 7, Lay::COL_SITE), QStringLiteral("3"));
    EXPECT_EQ(Text(m, 7, Lay::COL_M_POS), QStringLiteral("140"));
    EXPECT_EQ(Text(m, 8, Lay::COL_COIL), QStringLiteral("K1"));
    EXPECT_EQ(Text(m, 8, Lay::COL_SITE), QString()) << "a magnetic channel has no site";
    EXPECT_EQ(m.headerData(6, Qt::Horizontal).toString(), QString::fromUtf8("电道M位置"));
    EXPECT_EQ(m.data(m.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(m.data(m.index(7, Lay::COL_TYPE), Qt::UserRole).toStringList(),
              QString::fromUtf8("电道,电道,磁道,无效").split(','));

    // Editable cells by kind, and what is not editable is grey and refused.
    const struct {
        int row, col;
        bool editable;
    } cells[] = {{7, Lay::COL_DEV, false},  {7, Lay::COL_CH, false},      {7, Lay::COL_TYPE, true},
                 {7, Lay::COL_SITE, true},  {7, Lay::COL_COIL, false},    {7, Lay::COL_CAL_COIL, true},
                 {7, Lay::COL_M_POS, false}, {8, Lay::COL_SITE, false},   {8, Lay::COL_COIL, true},
                 {8, Lay::COL_CAL_COIL, false}, {0, Lay::COL_TYPE, true}, {0, Lay::COL_SITE, false}};
    for (const auto &c : cells) {
        EXPECT_EQ(bool(m.flags(m.index(c.row, c.col)) & Qt::ItemIsEditable), c.editable) << c.row << "," << c.col;
        EXPECT_EQ(Grey(m, c.row, c.col), !c.editable) << c.row << "," << c.col;
        if (!c.editable) {
            EXPECT_FALSE(Set(m, c.row, c.col, QStringLiteral("1"))) << c.row << "," << c.col;
        }
    }
    EXPECT_FALSE(m.setData(m.index(7, Lay::COL_SITE), QStringLiteral("5"), Qt::DisplayRole));
    EXPECT_EQ(changed.count(), 0);

    // The site as typed, stored one less.
    ASSERT_TRUE(Set(m, 7, Lay::COL_SITE, QStringLiteral("5")));
    EXPECT_EQ(s.At(1)->GetPrmCh().site_no[1], 4);
    EXPECT_EQ(Text(m, 7, Lay::COL_SITE), QStringLiteral("5"));
    EXPECT_EQ(Text(m, 7, Lay::COL_M_POS), QStringLiteral("180"));
    // A name longer than the record's 8 bytes would be cut to another (perhaps another coil's):
    // refused, the cell keeps its name. "abc" and two 3-byte characters make 9; 8 bytes are taken.
    const std::string coil_before = s.At(1)->GetPrmCh().coil_name[2];
    EXPECT_FALSE(Set(m, 8, Lay::COL_COIL, QStringLiteral("0123456789")));
    EXPECT_EQ(std::string(s.At(1)->GetPrmCh().coil_name[2]), coil_before);
    const std::string cal_before = s.At(1)->GetPrmCh().cal_coil_name[1];
    EXPECT_FALSE(Set(m, 7, Lay::COL_CAL_COIL, QString::fromUtf8("abc磁棒")));
    EXPECT_EQ(std::string(s.At(1)->GetPrmCh().cal_coil_name[1]), cal_before);
    ASSERT_TRUE(Set(m, 8, Lay::COL_COIL, QStringLiteral("01234567")));
    EXPECT_STREQ(s.At(1)->GetPrmCh().coil_name[2], "01234567");
    ASSERT_TRUE(Set(m, 7, Lay::COL_CAL_COIL, QString::fromUtf8("ab磁棒")));
    EXPECT_STREQ(s.At(1)->GetPrmCh().cal_coil_name[1], "ab\xe7\xa3\x81\xe6\xa3\x92");
    EXPECT_EQ(Text(m, 7, Lay::COL_CAL_COIL), QString::fromUtf8("ab磁棒"));
    // Kinds by their exact names; anything else is no kind and refused.
    ASSERT_TRUE(Set(m, 0, Lay::COL_TYPE, QString::fromUtf8("磁道")));
    EXPECT_EQ(s.At(0)->GetPrmCh().ch_type[0], CSAMT_CH_H);
    ASSERT_TRUE(Set(m, 1, Lay::COL_TYPE, QString::fromUtf8("电流")));
    EXPECT_EQ(s.At(0)->GetPrmCh().ch_type[1], 3);
    EXPECT_FALSE(Set(m, 1, Lay::COL_TYPE, QStringLiteral("electric")));
    EXPECT_FALSE(Set(m, 1, Lay::COL_TYPE, QStringLiteral("abc")));
    EXPECT_EQ(s.At(0)->GetPrmCh().ch_type[1], 3);
    // "无效" empties the row beyond its kind and locks it.
    ASSERT_TRUE(Set(m, 7, Lay::COL_TYPE, QString::fromUtf8("无效")));
    for (int col = Lay::COL_SITE; col <= Lay::COL_M_POS; ++col) {
        EXPECT_EQ(Text(m, 7, col), QString()) << col;
        EXPECT_FALSE(m.flags(m.index(7, col)) & Qt::ItemIsEditable) << col;
    }
    EXPECT_EQ(changed.count(), 6);

    // A kind the centre does not name, as a station may report it: its number.
    CsamtPrmCh odd = s.At(0)->GetPrmCh();
    odd.ch_type[5] = 9;
    s.At(0)->SetPrmCh(odd);
    EXPECT_EQ(Text(m, 5, Lay::COL_TYPE), QStringLiteral("9"));

    // A station more: the row count changes through a reset.
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    s.Add("st-c");
    m.Refresh();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m.rowCount(), 18);
    EXPECT_EQ(Text(m, 12, Lay::COL_DEV), QStringLiteral("st-c"));
}

// A station reports coil names with a blank at an end ("K1 ", " C2"). The operator opens each coil
// cell and leaves it as shown: the cell commits the very text it showed, and the record must keep
// the station's name. The blanks are cut and the shorter name is stored, so the next start sends
// the station a name nobody typed (perhaps another coil's, whose calibration the results then take).
TEST(ModelCsamtDevLay, ACoilNameLeftAsShownKeepsTheStationsBlanks)
{
    Survey s({"st-a"});
    s.SetH(0, 0, "K1 ");
    s.SetE(0, 1, 0, " C2");
    Lay m(&s.meas);
    ASSERT_EQ(Text(m, 0, Lay::COL_COIL), QStringLiteral("K1 "));
    ASSERT_EQ(Text(m, 1, Lay::COL_CAL_COIL), QStringLiteral(" C2"));
    Set(m, 0, Lay::COL_COIL, Text(m, 0, Lay::COL_COIL));
    Set(m, 1, Lay::COL_CAL_COIL, Text(m, 1, Lay::COL_CAL_COIL));
    EXPECT_STREQ(s.At(0)->GetPrmCh().coil_name[0], "K1 ");
    EXPECT_STREQ(s.At(0)->GetPrmCh().cal_coil_name[1], " C2");
}

TEST(ModelCsamtDevLay, CoilsWithoutCalibrationOrCarrierAreWarnedUntilBacked)
{
    Survey s({"st-a", "st-b"});
    s.SetH(0, 0, "K7");
    s.SetE(0, 1, 0, "K9");
    Lay m(&s.meas);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(Warned(m, 0, Lay::COL_COIL));
    EXPECT_TRUE(Warned(m, 1, Lay::COL_CAL_COIL));
    EXPECT_FALSE(Warned(m, 0, Lay::COL_TYPE));

    test_util::TempDir dir("vexa_csamt_lay");
    const std::string clc = dir.write("K7.CLC", clx_test::File(true, {{0, 10.0f, {{1.0f, 0.0f}}}}));
    ASSERT_TRUE(s.meas.GetMgrClx()->LoadFile(QString::fromStdString(clc)));
    m.Refresh();
    EXPECT_FALSE(Warned(m, 0, Lay::COL_COIL));
    EXPECT_TRUE(Warned(m, 1, Lay::COL_CAL_COIL));

    // The second station's channel becomes the magnetic channel carrying K9.
    ASSERT_TRUE(Set(m, 9, Lay::COL_TYPE, QString::fromUtf8("磁道")));
    ASSERT_TRUE(Set(m, 9, Lay::COL_COIL, QStringLiteral("K9")));
    EXPECT_FALSE(Warned(m, 1, Lay::COL_CAL_COIL));
    EXPECT_TRUE(Warned(m, 9, Lay::COL_COIL)) << "no calibration file of K9";
}

TEST(ModelCsamtFreqTable, DerivedValuesAndWarningsOnValuesStoredAllTheSame)
{
    CsamtFreqTable t{};
    t.freq_num = 2;
    t.items[0] = {2400, 0.5f, 10, 0.0f};
    CsamtPubCalGapTime(2, &t.items[0]);
    t.items[1] = {150, 1.0f, 256, 16.0f};
    Freq m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&m, qOverload<>(&Freq::dataChanged));

    ASSERT_EQ(m.rowCount(), 2);
    ASSERT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_EQ(m.headerData(1, Qt::Vertical).toInt(), 2);
    EXPECT_EQ(m.headerData(4, Qt::Horizontal).toString(), QString::fromUtf8("时长(S)"));
    // 2400 x 10 / 0.5 samples; 20 s of signal and its pause (k = 9 below 20: 16 s).
    EXPECT_EQ(Text(m, 0, Freq::COL_SAMPLES), QStringLiteral("48000"));
    EXPECT_EQ(Text(m, 0, Freq::COL_SECS), QStringLiteral("36"));
    EXPECT_EQ(Text(m, 0, Freq::COL_FREQ), QStringLiteral("0.5"));
    EXPECT_EQ(m.data(m.index(1, Freq::COL_RATE), Qt::UserRole).toStringList(),
              QStringList({"150", "24000", "2400", "150"}));
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(bool(m.flags(m.index(0, col)) & Qt::ItemIsEditable), col <= Freq::COL_CYCLES) << col;
        EXPECT_EQ(Grey(m, 0, col), col >= Freq::COL_SAMPLES) << col;
        EXPECT_FALSE(Warned(m, 0, col)) << col;
    }
    EXPECT_FALSE(Set(m, 0, Freq::COL_SAMPLES, QStringLiteral("1")));
    EXPECT_FALSE(m.setData(m.index(0, Freq::COL_RATE), QStringLiteral("150"), Qt::DisplayRole));
    EXPECT_EQ(changed.count(), 0);

    // Text that is no number is refused: the entry keeps its values, and the cells show them.
    for (const char *none : {"nan", "inf", "1e39", "x", "", "16."}) {
        for (int col = Freq::COL_RATE; col <= Freq::COL_CYCLES; ++col) {
            // A frequency may have a fraction.
            if (col == Freq::COL_FREQ && std::string(none) == "16.")
                continue;
            EXPECT_FALSE(Set(m, 1, col, QString::fromLatin1(none))) << none << " " << col;
        }
    }
    EXPECT_EQ(t.items[1].samplerate, 150);
    EXPECT_EQ(t.items[1].frequency, 1.0f);
    EXPECT_EQ(t.items[1].cycle_num, 256);
    EXPECT_EQ(Text(m, 1, Freq::COL_FREQ), QStringLiteral("1"));
    EXPECT_EQ(changed.count(), 0);
    // Values no station takes: stored, shown in the warning colour.
    ASSERT_TRUE(Set(m, 1, Freq::COL_RATE, QStringLiteral("1000")));
    ASSERT_TRUE(Set(m, 1, Freq::COL_FREQ, QStringLiteral("0")));
    ASSERT_TRUE(Set(m, 1, Freq::COL_CYCLES, QStringLiteral("-3")));
    EXPECT_EQ(t.items[1].samplerate, 1000);
    EXPECT_EQ(t.items[1].frequency, 0.0f);
    EXPECT_EQ(t.items[1].cycle_num, -3);
    EXPECT_TRUE(Warned(m, 1, Freq::COL_RATE));
    EXPECT_TRUE(Warned(m, 1, Freq::COL_FREQ));
    EXPECT_TRUE(Warned(m, 1, Freq::COL_CYCLES));
    EXPECT_EQ(Text(m, 1, Freq::COL_SAMPLES), QStringLiteral("0"));
    EXPECT_EQ(changed.count(), 3);

    // The table grows behind the model: announced by a reset.
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(CsamtPubFreqAppend(&t, CsamtPubNewFreqItem(2)));
    m.Refresh();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m.rowCount(), 3);
    t.freq_num = 500; // a damaged count is never read beyond the table
    m.Refresh();
    EXPECT_EQ(m.rowCount(), CSAMT_MAX_FREQ_NUM);
}

} // namespace
