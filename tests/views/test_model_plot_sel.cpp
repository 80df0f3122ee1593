// The selection models of the result plots: rows from a result, from a frequency list and from the
// showable harmonics of a CSAMT table (with their gaps and counts), the rainbow of row colours, the
// check and colour writes with their own signals, and the refusal of a frequency list of the wrong
// length. Each model runs under QAbstractItemModelTester in Fatal mode;
// a refill that changes the row count is announced with a reset.
#include "views/model_plot_sel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "processing/csamt_show.h"
#include "processing/proc_log.h"
#include "res_fixture.h"
#include "views/custom_plot.h"

namespace {

using views_test::Resettable;

// The standard signals a setter must not emit; the tester sees these but does not count them.
struct StdSignals {
    // All three spies attach in the initialiser list, so each counts from the moment the struct is
    // built. A test therefore creates it after the setup signals it does not want counted.
    explicit StdSignals(QAbstractItemModel *m)
        // The layout spy needs the argument types registered first.
        : changed((views_test::RegisterModelTypes(), m), &QAbstractItemModel::dataChanged),
          layout(m, &QAbstractItemModel::layoutChanged), reset(m, &QAbstractItemModel::modelReset)
    {
    }
    // The total grows from construction and is never cleared, so a test expects 0 or compares it
    // with a value it saved earlier.
    int count() const { return changed.count() + layout.count() + reset.count(); }
    // The order matters: members are initialised as declared, and the type registration sits in
    // the initialiser of changed. If layout came first, its spy would be built before the types
    // are registered.
    QSignalSpy changed, layout, reset;
};

TEST(ModelPlotSel, RowColoursRunFromRedToBlue)
{
    // The hues spread evenly over 0 to 240, so row i of n has hue 240 * i / (n - 1). With n = 4
    // the step is 80, giving 0, 80, 160, 240. A single row has no step and takes hue 0.
    const struct {
        int n;
        std::vector<int> hues;
    } rows[] = {
        {1, {0}},
        {2, {0, 240}},
        {5, {0, 60, 120, 180, 240}},
        {4, {0, 80, 160, 240}},
        {7, {0, 40, 80, 120, 160, 200, 240}},
    };
    for (const auto &r : rows) {
        for (int i = 0; i < r.n; ++i) {
            const QColor c = ModelPlotSel::MakeRowColor(i, r.n);
            EXPECT_EQ(c, MakeHueColor(r.hues[i])) << r.n << " " << i;
            // The hue is read back from the colour as well, since the check above would still pass
            // if MakeHueColor ignored its argument.
            EXPECT_EQ(c.hslHue(), r.hues[i]) << r.n << " " << i;
        }
    }
}

TEST(ModelPlotSel, ByPositionOneRowPerResultChannel)
{
    CGeoMeasSip meas;
    views_test::FillSipResult(&meas, 3, 2);
    // The channel info is edited in a local copy, so nothing changes in the result until SetChInfo
    // writes it back.
    ResChInfo first = meas.GetResult()->GetChInfo(0);
    // Site numbers count from zero and the text adds one: site_no 0 must read "ex1" below.
    first.site_no = 0;
    first.ch_type = 2; // the channel id column ignores the type
    meas.GetResult()->SetChInfo(0, first);

    Resettable<ModelPlotSelPos> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 4);
    StdSignals std_sig(&model);
    model.SetResult(meas.GetResult());
    EXPECT_EQ(std_sig.count(), 0) << "a refill announces nothing itself";
    // SetResult has just grown the model from 0 to 3 rows in silence. The empty reset tells the
    // tester before any cell is read; without it the tester would still believe in 0 rows.
    model.Reset([] {});

    ASSERT_EQ(model.rowCount(), 3);
    const char *const text1[] = {"S1_1", "S1_2", "S2_1"};
    const char *const text2[] = {"ex1", "ex2", "ex3"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), QString::fromLatin1(text1[r])) << r;
        // The channel id is read in the edit role here, so this column must answer that role with
        // the same text a view displays.
        EXPECT_EQ(model.data(model.index(r, 2), Qt::EditRole).toString(), QString::fromLatin1(text2[r])) << r;
        EXPECT_EQ(model.data(model.index(r, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked)) << r;
        EXPECT_EQ(model.data(model.index(r, 3), Qt::DecorationRole).value<QColor>(), ModelPlotSel::MakeRowColor(r, 3));
        EXPECT_FALSE(model.data(model.index(r, 0)).isValid()) << "the check column has no text";
        EXPECT_TRUE(model.IsRowChecked(r));
    }
    // The third channel is the first one of the second station. Both indexes count from zero, so
    // idx_dev 1 and idx_dev_ch 0 are what the label "S2_1" shows with one added to each.
    EXPECT_EQ(model.GetItem(2).idx_dev, 1);
    EXPECT_EQ(model.GetItem(2).idx_dev_ch, 0);
    EXPECT_EQ(model.GetItem(2).site_no, 2);

    const QString headers[] = {QString(), QString::fromUtf8("仪器_通道"), QString::fromUtf8("通道ID"), QString::fromUtf8("颜色")};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]) << c;
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());

    // Only the check column offers a check box and only the colour column, of those tested, opens
    // an editor. The check column must not be editable too, or a view could open an editor over
    // the box.
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
}

TEST(ModelPlotSel, ChecksAndColoursSignalOnceEach)
{
    CGeoMeasSip meas;
    views_test::FillSipResult(&meas, 3, 1);
    Resettable<ModelPlotSelPos> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Reset([&] { model.SetResult(meas.GetResult()); });

    QSignalSpy checks(&model, &ModelPlotSel::checkChanged);
    // The model declares a dataChanged of its own, which hides the base signal of that name. This
    // spy listens to the model's signal, while StdSignals names QAbstractItemModel's and has to
    // stay at 0.
    QSignalSpy colours(&model, &ModelPlotSel::dataChanged);
    StdSignals std_sig(&model);

    EXPECT_TRUE(model.setData(model.index(1, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(checks.count(), 1);
    EXPECT_FALSE(model.IsRowChecked(1));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The row is already unchecked, so this write alters nothing, yet it is accepted and
    // signalled. That is why three writes give a count of 3 below: the signal follows the write,
    // not a change of state.
    EXPECT_TRUE(model.setData(model.index(1, 0), int(Qt::PartiallyChecked), Qt::CheckStateRole));
    EXPECT_FALSE(model.IsRowChecked(1)) << "only \"checked\" checks";
    EXPECT_TRUE(model.setData(model.index(1, 0), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(model.IsRowChecked(1));
    EXPECT_EQ(checks.count(), 3);

    EXPECT_TRUE(model.setData(model.index(2, 3), QColor(Qt::green), Qt::EditRole));
    EXPECT_EQ(colours.count(), 1);
    EXPECT_EQ(model.GetRowColor(2), QColor(Qt::green));
    EXPECT_TRUE(model.setData(model.index(2, 3), QStringLiteral("#102030"), Qt::EditRole));
    EXPECT_EQ(model.GetRowColor(2), QColor(0x10, 0x20, 0x30)) << "a colour name converts";
    EXPECT_EQ(colours.count(), 2);

    // Refused: text to the text columns, a check anywhere but column 0, a colour in another role.
    const struct {
        int col, role;
        QVariant value;
    } refused[] = {
        {1, Qt::EditRole, QStringLiteral("x")},
        {2, Qt::DisplayRole, QStringLiteral("x")},
        {1, Qt::CheckStateRole, int(Qt::Unchecked)},
        {3, Qt::DecorationRole, QColor(Qt::black)},
        {0, Qt::EditRole, int(Qt::Unchecked)},
    };
    // Row 0 is the target because nothing above has touched it, so the checks that follow can
    // compare it with its filled state. The signal counts stay at 3 and 2, which means a refused
    // write is silent as well.
    for (const auto &r : refused)
        EXPECT_FALSE(model.setData(model.index(0, r.col), r.value, r.role)) << r.col << " " << r.role;
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("S1_1"));
    EXPECT_TRUE(model.IsRowChecked(0));
    EXPECT_EQ(model.GetRowColor(0), ModelPlotSel::MakeRowColor(0, 3));
    EXPECT_EQ(checks.count(), 3);
    EXPECT_EQ(colours.count(), 2);

    // The caller has to refresh its views and plots itself after this call, since neither
    // checkChanged nor a standard signal tells them.
    model.SetAllChecked(false);
    for (int r = 0; r < 3; ++r)
        EXPECT_FALSE(model.IsRowChecked(r));
    EXPECT_EQ(checks.count(), 3) << "SetAllChecked emits nothing";
    EXPECT_EQ(std_sig.count(), 0);
    // A refill checks every row and brings the rainbow back.
    model.SetResult(meas.GetResult());
    // Row 1 was unchecked and row 2 recoloured before the refill, so both show that old choices
    // are dropped. The row count stays at 3, which is why this refill needs no reset.
    EXPECT_TRUE(model.IsRowChecked(1));
    EXPECT_EQ(model.GetRowColor(2), ModelPlotSel::MakeRowColor(2, 3));
}

TEST(ModelPlotSel, ByFrequencyRowsAndIndexes)
{
    Resettable<ModelPlotSelFreq> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    StdSignals std_sig(&model);
    // The list runs harmonic by harmonic within each frequency: 1, 3, 5 belong to the first and 2,
    // 6, 10 to the second. Its length must be 2 * 3.
    const std::vector<float> freqs = {1, 3, 5, 2, 6, 10};
    model.SetFreqs(2, 3, freqs);
    EXPECT_EQ(std_sig.count(), 0);
    model.Reset([] {});

    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.GetFreqNum(), 2);
    EXPECT_EQ(model.GetHarmNum(), 3);
    const char *const labels[] = {"1-1", "1-2", "1-3", "2-1", "2-2", "2-3"};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), QString::fromLatin1(labels[r])) << r;
        const QVariant f = model.data(model.index(r, 2));
        EXPECT_EQ(f.userType(), int(QMetaType::Float)) << "the view formats the number";
        EXPECT_EQ(f.toFloat(), freqs[r]);
        EXPECT_EQ(model.GetRowColor(r), ModelPlotSel::MakeRowColor(r, 6));
        // The start values lie outside the valid range, so a SplitIndex that left its outputs
        // alone would not pass the round trip below.
        int fi = -1, hi = -1;
        model.SplitIndex(r, &fi, &hi);
        EXPECT_EQ(ModelPlotSelFreq::IndexOf(fi, hi, 3), r);
        // IndexOf is plain arithmetic on a full grid and RowOf asks the model for its row. They
        // agree here because no harmonic is missing; in a table with gaps they part.
        EXPECT_EQ(model.RowOf(fi, hi), r);
        EXPECT_EQ(model.GetItem(fi, hi).freq, freqs[r]);
    }
    int fi = -1, hi = -1;
    // Row 4 with three harmonics per frequency splits into 4 / 3 = 1 and 4 % 3 = 1, the row
    // labelled "2-2" that holds 6 Hz.
    model.SplitIndex(4, &fi, &hi);
    EXPECT_EQ(fi, 1);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("频点-谐波"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("频率(Hz)"));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("颜色"));
}

TEST(ModelPlotSel, ByFrequencyRefusesAListOfTheWrongLength)
{
    proc_test::start_log();
    Resettable<ModelPlotSelFreq> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Reset([&] { model.SetFreqs(1, 2, {1, 2}); });
    ASSERT_EQ(model.rowCount(), 2);

    // The first two lists are one short of and one over the 6 values needed. For -1 and -2 the
    // product is 2 and matches the length, so the signs must be checked separately. In the last
    // case 1 * 0 = 0 does not match one value.
    const struct {
        int freq_num, harm_num;
        std::vector<float> freqs;
    } bad[] = {
        {2, 3, {1, 2, 3, 4, 5}},
        {2, 3, {1, 2, 3, 4, 5, 6, 7}},
        {-1, -2, {1, 2}},
        {1, 0, {1}},
    };
    for (const auto &b : bad) {
        // Two good rows are put back before each bad call, so a count of 0 proves that the refusal
        // empties the model and is not left over from the previous case.
        model.Reset([&] { model.SetFreqs(1, 2, {1, 2}); });
        // The log keeps the lines of earlier cases, so only the difference counts: each refusal
        // has to add exactly one line.
        const size_t before = proc_test::logged("谐波数");
        model.Reset([&] { model.SetFreqs(b.freq_num, b.harm_num, b.freqs); });
        EXPECT_EQ(model.rowCount(), 0) << b.freq_num << "x" << b.harm_num;
        EXPECT_EQ(model.GetHarmNum(), 0);
        EXPECT_EQ(proc_test::logged("谐波数"), before + 1) << b.freq_num << "x" << b.harm_num;
    }
    // An empty list of no frequencies is no error.
    const size_t before = proc_test::logged("谐波数");
    // Here 0 * 4 = 0 equals the length of the list, so the call is accepted and nothing is logged.
    model.Reset([&] { model.SetFreqs(0, 4, {}); });
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(proc_test::logged("谐波数"), before);
}

// The rows of a CSAMT table's showable harmonics: their own indexes (a gap where a harmonic lies
// above half its rate), frequencies and the rainbow, the counts they were made for, and refills of
// another shape under the tester.
TEST(ModelPlotSel, ByFrequencyFromShowableHarmonics)
{
    Resettable<ModelPlotSelFreq> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The number of hues is also the expected number of rows. In the fourth shape the limit is
    // 2400 / 2 = 1200: 256 Hz keeps 256 and 768 but loses 1280, while 128 Hz keeps 128, 384 and
    // 640. That makes 5 rows and a hue step of 60.
    const struct {
        std::vector<CsamtFreqItem> entries;
        int harm_num;
        std::vector<int> hues;
    } shapes[] = {
        {{{24000, 1024.0f, 8, 16.0f}}, 1, {0}},
        {{{24000, 1024.0f, 8, 16.0f}}, 2, {0, 240}},
        {{{24000, 1024.0f, 8, 16.0f}, {2400, 8.0f, 8, 16.0f}}, 0, {}},
        {{{2400, 256.0f, 8, 16.0f}, {2400, 128.0f, 8, 16.0f}}, 3, {0, 60, 120, 180, 240}},
        {{}, 3, {}},
    };
    for (const auto &shape : shapes) {
        CsamtPrmMeas prm;
        views_test::SetCsamtTable(&prm, shape.entries, shape.harm_num);
        std::vector<CsamtHarmEntry> harms;
        CsamtListValidHarms(prm, &harms);
        model.Refill([&] { model.SetHarms(prm.freq_table.freq_num, prm.harm_num, harms); });
        ASSERT_EQ(model.rowCount(), int(shape.hues.size()));
        for (int r = 0; r < model.rowCount(); ++r) {
            EXPECT_EQ(model.GetRowColor(r).hslHue(), shape.hues[size_t(r)]) << r;
            EXPECT_TRUE(model.IsRowChecked(r));
        }
        // The comparison is with the counts handed to SetHarms, not with the rows: the fourth
        // shape has 2 frequencies and 3 harmonics but only 5 rows.
        EXPECT_TRUE(model.IsSameCounts(prm.freq_table.freq_num, prm.harm_num));
        EXPECT_FALSE(model.IsSameCounts(prm.freq_table.freq_num + 1, prm.harm_num));
        EXPECT_FALSE(model.IsSameCounts(prm.freq_table.freq_num, prm.harm_num + 1));
    }

    CsamtPrmMeas prm;
    views_test::SetCsamtTable(&prm, views_test::CsamtEntriesWithGap(), 3);
    std::vector<CsamtHarmEntry> harms;
    CsamtListValidHarms(prm, &harms);
    StdSignals std_sig(&model);
    model.SetHarms(prm.freq_table.freq_num, prm.harm_num, harms);
    EXPECT_EQ(std_sig.count(), 0) << "a refill announces nothing itself";
    model.Reset([] {});
    // The reset above is itself a standard signal, so the count is saved here and compared at the
    // end instead of being expected to be 0.
    const int announced = std_sig.count();
    const struct {
        const char *text;
        float freq;
        int f, h;
    } rows[] = {{"1-1", 1024, 0, 0}, {"1-2", 3072, 0, 1}, {"1-3", 5120, 0, 2}, {"2-1", 64, 1, 0},
                {"3-1", 8, 2, 0},    {"3-2", 24, 2, 1},   {"3-3", 40, 2, 2}};
    // A full grid would have 9 rows. The second frequency, 64 Hz, keeps only its first harmonic,
    // so two are missing.
    ASSERT_EQ(model.rowCount(), 7);
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), QString::fromLatin1(rows[r].text)) << r;
        EXPECT_EQ(model.data(model.index(r, 2)).toFloat(), rows[r].freq) << r;
        int fi = -1, hi = -1;
        model.SplitIndex(r, &fi, &hi);
        EXPECT_EQ(fi, rows[r].f) << r;
        EXPECT_EQ(hi, rows[r].h) << r;
        // After the gap a row is no longer frequency * 3 + harmonic: "3-1" sits in row 4, where a
        // full grid would have it in row 6.
        EXPECT_EQ(model.RowOf(rows[r].f, rows[r].h), r);
        EXPECT_EQ(model.GetItem(rows[r].f, rows[r].h).freq, rows[r].freq);
    }
    int fi = -1, hi = -1;
    // Row 7 is one past the end. SplitIndex then writes 0 and 0 instead of leaving the -1 values,
    // so a caller cannot tell a bad row from row 0 by the result.
    model.SplitIndex(7, &fi, &hi);
    EXPECT_EQ(fi, 0);
    EXPECT_EQ(hi, 0);

    // A colour that is not one still counts as a change of colour; the row keeps an invalid one.
    QSignalSpy colours(&model, &ModelPlotSel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(5, 3), QStringLiteral("no colour at all"), Qt::EditRole));
    EXPECT_EQ(colours.count(), 1);
    EXPECT_FALSE(model.GetRowColor(5).isValid());
    EXPECT_EQ(std_sig.count(), announced) << "no standard change signal";
}

TEST(ModelPlotSel, ByPositionNamesStationChannelAndSite)
{
    CGeoMeasCsamt meas;
    views_test::SetCsamtTable(meas.GetParamMeasApplied(), views_test::CsamtEntriesWithGap(), 3);
    views_test::FillCsamtResult(&meas, 2, 2);
    // Name, channel and site are set to values that differ from each other, so a mix-up of fields
    // would show: channel index 2 gives "_3" and site 4 gives "ex5".
    ResChInfo info = meas.GetResult()->GetChInfo(1);
    info.name = "S01";
    info.idx_dev_ch = 2;
    info.site_no = 4;
    meas.GetResult()->SetChInfo(1, info);
    Resettable<ModelPlotSelPos> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Refill([&] { model.SetResult(meas.GetResult()); });
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("S01_3"));
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("ex5"));
    // A null result is a valid way to empty the model, and the rows of the earlier result must not
    // survive it.
    model.Refill([&] { model.SetResult(nullptr); });
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
