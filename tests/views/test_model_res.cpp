// The result table model over a SIP measurement whose result the test fills: the cells of the SIP
// columns, the empty states, the limit colouring and the wheat of a bad item, the column lists, and
// a picture of the table in Chinese and English. The model runs under QAbstractItemModelTester in
// Fatal mode; the owner's announcements are resets here, as the row count changes.
#include "views/model_res.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>

#include <limits>
#include <memory>

#include "plot_fixture.h"
#include "processing/data_limit.h"
#include "res_fixture.h"

namespace {

using views_test::Resettable;

class ModelResTest : public testing::Test {
protected:
    // The constructor fills the result and chooses the columns but leaves the model without a
    // measurement, so a test sees no rows until it calls Bind.
    ModelResTest() : tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
        views_test::RegisterModelTypes();
        views_test::FillSipResult(&meas, 3, 2);
        model.Reset([this] { model.SetDisplayItems(ModelRes::SipDisplayItems()); });
    }
    void Bind(int freq = 0, int harm = 0)
    {
        // The three setters announce nothing themselves, and the row count goes from 0 to 3 here.
        // One reset around them all keeps the tester and any view in step.
        model.Reset([&] {
            model.SetGeoMeas(&meas);
            model.SetFreqIndex(freq);
            model.SetHarmIndex(harm);
        });
    }
    // Cell (row, column id) in a role.
    QVariant Cell(int row, int id, int role = Qt::DisplayRole) const
    {
        const std::vector<int> &items = model.GetDisplayItems();
        // A column id is turned into its position in the current list, so tests keep working when
        // columns move. The id must be displayed: for a missing one the position is one past the
        // last column.
        const int col = int(std::find(items.begin(), items.end(), id) - items.begin());
        return model.data(model.index(row, col), role);
    }
    void SetItem(int ch, const ResItem &it)
    {
        meas.GetResult()->SetResItem(ch, 0, 0, it);
        // The result is changed behind the model's back, so the model cannot know of it. The
        // number of rows stays the same, and a layout change is enough to announce it.
        emit model.layoutChanged();
    }
    // This returns a copy. Edits to it reach the table only through SetItem.
    ResItem Item(int ch) { return meas.GetResult()->GetResItem(ch, 0, 0); }

    // The declaration order is needed: members are destroyed in reverse, so the tester goes before
    // the model it watches, and the model before the measurement it points to.
    CGeoMeasSip meas;
    Resettable<ModelRes> model;
    QAbstractItemModelTester tester;
};

TEST_F(ModelResTest, NoMeasurementNoRowsButHeaders)
{
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_EQ(model.columnCount(), 11);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("仪器_通道"));
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QString::fromUtf8("     CP(mrad)"));
    EXPECT_EQ(model.headerData(9, Qt::Horizontal).toString(), QString::fromUtf8("     FS(%)"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // A column narrowed below its title still gives it whole, as its tooltip.
    EXPECT_EQ(model.headerData(7, Qt::Horizontal, Qt::ToolTipRole), model.headerData(7, Qt::Horizontal));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::NoItemFlags) << "no rows, no cells";
}

TEST_F(ModelResTest, SipCellsScaledAndFormatted)
{
    ResItem it = Item(1);
    // Amplitude is shown times 1000: 0.0123456 reads "12.346", and the error column takes the
    // second number, 0.001, as "1.000".
    it.stat[RES_E_AMP] = {0.0123456f, 0.001f, 0, 2};
    // The resistivity error column ignores the second number, 1, and shows the third, err2, as a
    // percentage of the value. Here err2 is 0, hence "0.00".
    it.stat[RES_APP] = {987.6f, 1, 0, 2};
    // Phase is multiplied by 1000 for mrad, FS below by 100 for percent, and both take their
    // errors from err2: 0.00456 becomes "4.56" and 0.001 becomes "0.10".
    it.stat[RES_CP] = {0.0123f, 0, 0.00456f, 2};
    it.stat[RES_FS] = {0.05f, 0, 0.001f, 2};
    SetItem(1, it);
    Bind();
    ASSERT_EQ(model.rowCount(), 3);
    const struct {
        int id;
        const char *text;
    } rows[] = {
        {RES_ID_NAME, "S1_2"},        {RES_ID_M_POS, "10.0"},      {RES_ID_PROGRESS, "已计算2次"},
        {RES_ID_E_AMP, "12.346"},     {RES_ID_E_AMP_ERR, "1.000"}, {RES_ID_APP, "9.876E+02"},
        {RES_ID_APP_ERR, "0.00"},     {RES_ID_CP, "12.30"},        {RES_ID_CP_ERR, "4.56"},
        {RES_ID_FS, "5.00"},          {RES_ID_FS_ERR, "0.10"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(Cell(1, r.id).toString(), QString::fromUtf8(r.text)) << r.id;
        EXPECT_EQ(Cell(1, r.id, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter)) << r.id;
    }
    const Qt::ItemFlags f = model.flags(model.index(1, 1));
    EXPECT_TRUE((f & Qt::ItemIsEnabled) && (f & Qt::ItemIsSelectable));
    EXPECT_FALSE(f & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
}

TEST_F(ModelResTest, EmptyCellsByCountAndFrequency)
{
    ResItem it = Item(0);
    // With a count of 1 there is a value but no spread to report, so just the four error columns
    // must be blank.
    for (StatValue &s : it.stat)
        s.count = 1;
    SetItem(0, it);
    Bind();
    for (int id : ModelRes::SipDisplayItems()) {
        const bool err_col = id == RES_ID_E_AMP_ERR || id == RES_ID_APP_ERR || id == RES_ID_CP_ERR || id == RES_ID_FS_ERR;
        EXPECT_EQ(Cell(0, id).toString().isEmpty(), err_col) << id;
    }
    EXPECT_EQ(Cell(0, RES_ID_PROGRESS).toString(), QString::fromUtf8("已计算1次"));

    // No frequency chosen: nothing in any role, not even the alignment.
    model.SetFreqIndex(-1);
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int col = 0; col < model.columnCount(); ++col) {
            for (int role : {int(Qt::DisplayRole), int(Qt::ForegroundRole), int(Qt::BackgroundRole), int(Qt::TextAlignmentRole)})
                EXPECT_FALSE(model.data(model.index(row, col), role).isValid()) << row << " " << col << " " << role;
        }
    }
    // The frequency is made valid again first, so the empty cell below can only come from the
    // harmonic index.
    model.SetFreqIndex(0);
    model.SetHarmIndex(-1);
    EXPECT_FALSE(Cell(0, RES_ID_NAME).isValid());
    // A harmonic the result lacks shows the reset item: its count 0 leaves the value cells empty.
    model.SetHarmIndex(5);
    // The name belongs to the channel and not to the harmonic, so it stays visible while the
    // values go blank.
    EXPECT_EQ(Cell(0, RES_ID_NAME).toString(), QStringLiteral("S1_1"));
    EXPECT_TRUE(Cell(0, RES_ID_APP).toString().isEmpty());
}

TEST_F(ModelResTest, LimitColoursAndBadRows)
{
    ResItem it = Item(0);
    it.stat[RES_APP] = {100, 0, 2, 2}; // err2 / value 0.02 over the default 0.01
    it.stat[RES_CP] = {0.1f, 0, 0.001f, 2};
    SetItem(0, it);
    it = Item(2);
    it.bad = 3;
    SetItem(2, it);
    Bind();
    // Without limits nothing is coloured.
    for (int id : {RES_ID_APP_ERR, RES_ID_CP_ERR, RES_ID_FS_ERR})
        EXPECT_FALSE(Cell(0, id, Qt::ForegroundRole).isValid()) << id;

    DataLimit lim;
    model.SetDataLimit(&lim);
    EXPECT_EQ(Cell(0, RES_ID_APP_ERR, Qt::ForegroundRole).value<QColor>(), QColor(176, 23, 31));
    EXPECT_EQ(Cell(0, RES_ID_APP_ERR).toString(), QStringLiteral("2.00"));
    EXPECT_FALSE(Cell(0, RES_ID_CP_ERR, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(Cell(0, RES_ID_APP, Qt::ForegroundRole).isValid()) << "only the error columns";
    EXPECT_FALSE(Cell(1, RES_ID_APP_ERR, Qt::ForegroundRole).isValid()) << "the fixture's rows pass";
    // The limit is changed after SetDataLimit and the next read already shows it. The model reads
    // through the pointer it was given, so the limits must live as long as cells are being read.
    lim.SetErr(DATA_LIMIT_CP, 0.0005f);
    EXPECT_EQ(Cell(0, RES_ID_CP_ERR, Qt::ForegroundRole).value<QColor>(), QColor(176, 23, 31));

    for (int col = 0; col < model.columnCount(); ++col) {
        EXPECT_EQ(model.data(model.index(2, col), Qt::BackgroundRole).value<QColor>(), QColor(245, 222, 179)) << col;
        EXPECT_FALSE(model.data(model.index(1, col), Qt::BackgroundRole).isValid()) << col;
    }
}

TEST_F(ModelResTest, NaNStatisticShownAsText)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ResItem it = Item(0);
    // The count of 2 matters: a lower one would blank the error cells before a NaN ever reached
    // the formatting.
    it.stat[RES_APP] = {nan, 0, nan, 2};
    it.stat[RES_FS] = {nan, nan, nan, 2};
    SetItem(0, it);
    Bind();
    DataLimit lim;
    lim.SetErr(DATA_LIMIT_FS, 0.01f);
    model.SetDataLimit(&lim);
    EXPECT_EQ(Cell(0, RES_ID_APP).toString(), QStringLiteral("nan"));
    EXPECT_EQ(Cell(0, RES_ID_FS_ERR).toString(), QStringLiteral("nan"));
    // Every ordered comparison with NaN is false, so a test of the form "error > limit" leaves the
    // cell plain. Turning it round into "not (error <= limit)" would colour it.
    EXPECT_FALSE(Cell(0, RES_ID_APP_ERR, Qt::ForegroundRole).isValid()) << "a NaN never fails a limit";
    EXPECT_FALSE(Cell(0, RES_ID_FS_ERR, Qt::ForegroundRole).isValid());
}

TEST_F(ModelResTest, ColumnListsAndTheirOperations)
{
    // The expected lists use plain numbers, so they fix the values of the column ids as well as
    // their order. Renumbering the ids fails here.
    const struct {
        std::vector<int> got, want;
    } lists[] = {
        {ModelRes::SipDisplayItems(), {0, 2, 3, 4, 5, 8, 9, 20, 21, 22, 23}},
        {ModelRes::CsamtDisplayItems(), {0, 1, 2, 3, 4, 12, 8, 9, 10, 11}},
        {ModelRes::DefaultDisplayItems(), {0, 2, 3, 8, 9, 10, 11}},
    };
    for (const auto &l : lists)
        EXPECT_EQ(l.got, l.want);
    // The ids run without a gap from 0 to RES_ID_NUM - 1, and a new one added without a title
    // fails in this loop.
    for (int id = 0; id < RES_ID_NUM; ++id)
        EXPECT_FALSE(ModelRes::HeaderText(id).isEmpty()) << id;
    EXPECT_TRUE(ModelRes::HeaderText(RES_ID_NUM).isEmpty());

    Bind();
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A shown column goes to the end of the list, so id 1 comes last. Showing it twice adds it
    // once, and hiding a column that is not displayed, as with RES_ID_H_AMP, does nothing.
    model.Reset([this] {
        model.ShowItem(RES_ID_CH_ID, true);
        model.ShowItem(RES_ID_CH_ID, true);
        model.ShowItem(RES_ID_PROGRESS, false);
        model.ShowItem(RES_ID_H_AMP, false);
    });
    EXPECT_EQ(model.GetDisplayItems(), (std::vector<int>{0, 2, 4, 5, 8, 9, 20, 21, 22, 23, 1}));
    EXPECT_EQ(Cell(2, RES_ID_CH_ID).toString(), QStringLiteral("ex3"));
    // The setters themselves announce nothing; the one reset is the test's own.
    model.SetFreqIndex(0);
    model.SetHarmIndex(1);
    model.SetDataLimit(nullptr);
    EXPECT_EQ(layout.count() + changed.count(), 0);
    EXPECT_EQ(reset.count(), 1);
}

TEST_F(ModelResTest, Pictures)
{
    ResItem it = Item(1);
    it.bad = 1;
    SetItem(1, it);
    it = Item(2);
    it.stat[RES_APP].err2 = 5; // over the resistivity limit
    SetItem(2, it);
    Bind();
    DataLimit lim;
    model.SetDataLimit(&lim);
    for (bool english : {false, true}) {
        // The pointer lets the language object be made on one pass only and still outlive the if.
        // It is declared before the view, so the view is destroyed first, while English is still
        // in force.
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        QTableView view;
        view.setModel(&model);
        view.resize(1500, 160);
        view.resizeColumnsToContents();
        view.show();
        // Both passes use the same model with no reset between them, so the title has to be
        // translated at each request and not stored.
        EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(),
                  english ? QStringLiteral("M position (m)") : QString::fromUtf8("M位置(m)"));
        test_util::SaveWidgetShot(view, english ? QStringLiteral("model_res_en.png") : QStringLiteral("model_res_zh.png"));
    }
}

} // namespace
