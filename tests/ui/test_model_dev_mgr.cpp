// The device table model: its cells and colours, the shown columns and their text form, the check
// boxes on the stations' own flag, sorting with its tolerances, and the merge that keeps the model's
// order across reloads. Every model here runs under QAbstractItemModelTester in Fatal mode, so a
// wrong notification ends the program.
#include "ui/model_dev_mgr.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include <cstring>
#include <functional>
#include <vector>

#include "core/config/cfg_xml.h"
#include "foundation/err.h"
#include "test_util.h"
#include "ui/dev_table_fixture.h"

namespace {

using ui_test::SetGpsFlags;
using ui_test::SetStatus;
using ui_test::SetVoltage;

// A double at p, little-endian as the GPS block carries it.
void PutDouble(uint8_t *p, double v)
{
    // The bits are copied out and then shifted, byte i being bits 8*i and up, so the lowest byte
    // comes first whatever the byte order of the machine. The caller must have 8 bytes of room at
    // p.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(bits >> (8 * i));
}

// A manager with fake stations and a model over it. A test adds stations, sets their values and
// calls ReloadDevs(), as the model takes in new stations at a reload and not when they are added.
// The helpers look cells up by station and column id, so a test need not know the present row or
// the place of a column.
class ModelDevMgrTest : public testing::Test {
protected:
    ModelDevMgrTest() : model(&st.mgr), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {}

    // Station names in row order.
    std::vector<std::string> rows() const
    {
        // Asks for column 0, so a test must show at least one column before it calls this: an
        // invalid index has no station to take a name from.
        std::vector<std::string> out;
        for (int r = 0; r < model.rowCount(); ++r)
            out.push_back(model.GetDevAt(model.index(r, 0))->m_name);
        return out;
    }
    static std::vector<std::string> names(std::initializer_list<CDevPtr> devs)
    {
        // Takes the names from the stations and not from the texts given to add(), because a
        // station's full name is longer than that text.
        std::vector<std::string> out;
        for (const CDevPtr &d : devs)
            out.push_back(d->m_name);
        return out;
    }
    QVariant cell(const CDevPtr &dev, int id, int role) const
    {
        // Turns the column id into its place among the shown columns. A column that is not shown
        // gives -1, hence an invalid index and an empty answer, so a test that expects an empty
        // value must make sure that the column is shown.
        return model.data(model.index(RowOf(dev), model.GetShowCols()->indexOf(id)), role);
    }
    int RowOf(const CDevPtr &dev) const
    {
        // Compares the station objects and not their names. A station without a row gives -1.
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.GetDevAt(model.index(r, 0)) == dev)
                return r;
        }
        return -1;
    }
    static QVector<int> AllCols()
    {
        // In this order the place of a column equals its id, which lets a test use either.
        QVector<int> ids;
        for (int id = 0; id < ModelDevMgr::COL_NUM; ++id)
            ids << id;
        return ids;
    }

    // The order matters: the model is built on the address of st.mgr and the tester on the model,
    // and they are destroyed the other way round, the tester first and the stations last.
    ui_test::Stations st;
    ModelDevMgr model;
    QAbstractItemModelTester tester;
};

TEST_F(ModelDevMgrTest, CellsAndColours)
{
    model.SetShowCols(AllCols());
    const CDevPtr off = st.add("off");   // offline with an alarm and an error
    const CDevPtr gps0 = st.add("gps0"); // online, GPS block never reported
    const CDevPtr err = st.add("err");   // online, error code set, GPS locked with the leap second
    const CDevPtr fresh = st.add("new"); // nothing reported at all
    SetStatus(*off, DEV_ALARM_VOLTAGE_LOW, 5);
    // This station has an alarm and an error code as well as being offline, so its rows in the
    // table below show that grey wins over red.
    st.set_online(off, false);
    SetStatus(*err, DEV_ALARM_NONE, 2313, GEO_SIP);
    // Both flag bits set. The station gps0 keeps flags of 0, which colours its two GPS cells red
    // although it has no text to show there.
    SetGpsFlags(*err, 0x03);
    SetVoltage(*err, 12.5f);
    model.ReloadDevs();
    ASSERT_EQ(model.rowCount(), 4);

    // An invalid QVariant is the model's answer when it has nothing for a role. A text column
    // without a value answers with an empty QString instead, and the table tells the two apart.
    const QVariant none;
    const QVariant red = ModelDevMgr::ColorProblem();
    const QVariant grey = QColor(Qt::lightGray);
    const QVariant wheat = QColor(245, 222, 179);
    // One cell and one role a row, with the expected answer. The station is held by pointer and
    // its row looked up at the time of the check.
    struct Row {
        const char *what;
        CDevPtr dev;
        int id;
        int role;
        QVariant want;
    } cases[] = {
        {"offline: every text grey", off, ModelDevMgr::COL_NAME, Qt::ForegroundRole, grey},
        {"offline: alarm cell grey, not red", off, ModelDevMgr::COL_ALARM, Qt::ForegroundRole, grey},
        {"offline: error cell grey", off, ModelDevMgr::COL_ERR_CODE, Qt::ForegroundRole, grey},
        {"alarm row: wheat", off, ModelDevMgr::COL_NET_TYPE, Qt::BackgroundRole, wheat},
        {"alarm row: wheat on the check box", off, ModelDevMgr::COL_CHECK, Qt::BackgroundRole, wheat},
        {"offline network", off, ModelDevMgr::COL_NET_TYPE, Qt::DisplayRole, QString::fromUtf8("离线")},
        {"no alarm: no background", err, ModelDevMgr::COL_NAME, Qt::BackgroundRole, none},
        {"GPS flags 0: lock red", gps0, ModelDevMgr::COL_GPS_LOCK, Qt::ForegroundRole, red},
        {"GPS flags 0: leap red", gps0, ModelDevMgr::COL_GPS_LEAP, Qt::ForegroundRole, red},
        {"never reported: no lock text", gps0, ModelDevMgr::COL_GPS_LOCK, Qt::DisplayRole, QString()},
        {"flags 3: locked", err, ModelDevMgr::COL_GPS_LOCK, Qt::DisplayRole, QString::fromUtf8("已锁定")},
        {"locked: no colour", err, ModelDevMgr::COL_GPS_LOCK, Qt::ForegroundRole, none},
        {"leap second: no colour", err, ModelDevMgr::COL_GPS_LEAP, Qt::ForegroundRole, none},
        {"error code: task state red", err, ModelDevMgr::COL_TASK_STATE, Qt::ForegroundRole, red},
        {"error code: error red", err, ModelDevMgr::COL_ERR_CODE, Qt::ForegroundRole, red},
        {"error code text", err, ModelDevMgr::COL_ERR_CODE, Qt::DisplayRole, QString::fromUtf8(err_find(2313))},
        {"no error: no colour", gps0, ModelDevMgr::COL_ERR_CODE, Qt::ForegroundRole, none},
        {"online, no rule: no colour", err, ModelDevMgr::COL_VOLTAGE, Qt::ForegroundRole, none},
        {"method", err, ModelDevMgr::COL_GEO_TYPE, Qt::DisplayRole, QStringLiteral("SIP")},
        {"voltage", err, ModelDevMgr::COL_VOLTAGE, Qt::DisplayRole, QStringLiteral("12.50")},
        {"never reported: empty text", fresh, ModelDevMgr::COL_VOLTAGE, Qt::DisplayRole, QString()},
        {"name", err, ModelDevMgr::COL_NAME, Qt::DisplayRole, QString::fromStdString(err->m_name)},
        {"the fake transport is no type the table names", err, ModelDevMgr::COL_NET_TYPE, Qt::DisplayRole,
         QString::fromUtf8("未知")},
        {"a new station is ticked", fresh, ModelDevMgr::COL_CHECK, Qt::CheckStateRole, int(Qt::Checked)},
        {"the check box has no text", fresh, ModelDevMgr::COL_CHECK, Qt::DisplayRole, none},
        {"only the check column has a check state", fresh, ModelDevMgr::COL_NAME, Qt::CheckStateRole, none},
        {"aligned left", fresh, ModelDevMgr::COL_GPS_TIME, Qt::TextAlignmentRole, int(Qt::AlignLeft)},
        {"no tool tip", fresh, ModelDevMgr::COL_NAME, Qt::ToolTipRole, none},
    };
    for (const Row &c : cases)
        EXPECT_EQ(cell(c.dev, c.id, c.role), c.want) << c.what;

    // The vertical header names the station of the row, so the section asked for is the row where
    // err now stands.
    EXPECT_EQ(model.headerData(RowOf(err), Qt::Vertical), QString::fromStdString(err->m_name));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal), QString::fromUtf8("选择"));
    EXPECT_EQ(model.headerData(33, Qt::Horizontal), QString::fromUtf8("开机采集"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole), none);
    // The ids run from 0 to 33, so 34 is the first without a header. The same edge holds for the
    // rows below: four stations, so row 4 is the first beyond them.
    EXPECT_EQ(model.headerData(34, Qt::Horizontal), none);
    EXPECT_EQ(model.headerData(4, Qt::Vertical), none);
    EXPECT_TRUE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    // Editing is off for a column until it is switched on by id. With all columns in id order,
    // column 1 is COL_NAME, so the flag of the same cell changes.
    model.SetColEditable(ModelDevMgr::COL_NAME, true);
    EXPECT_TRUE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
}

TEST_F(ModelDevMgrTest, AlarmNameFollowsTheLocaleName)
{
    model.SetShowCols({ModelDevMgr::COL_ALARM});
    const CDevPtr hot = st.add("hot");
    const CDevPtr calm = st.add("calm");
    SetStatus(*hot, DEV_ALARM_TEMP_HIGH, 0);
    model.ReloadDevs();
    // Until a test sets a name, the model follows the system's locale.
    EXPECT_EQ(model.GetLocaleName(), QLocale::system().name());
    // Chinese goes with the exact name zh_CN. Any other name gives the English text, another
    // Chinese locale and another spelling of the case included.
    struct Row {
        const char *locale;
        const char *hot;
        const char *calm;
    } cases[] = {
        {"zh_CN", "温度过高", "无"},
        {"en_US", "temperature is too high in box", "no alarm"},
        {"zh_TW", "temperature is too high in box", "no alarm"},
        {"zh_cn", "temperature is too high in box", "no alarm"}, // the test is case-sensitive
    };
    for (const Row &c : cases) {
        // Takes effect without a reload: the next read of the cell gives the text of the new
        // locale.
        model.SetLocaleName(QString::fromLatin1(c.locale));
        EXPECT_EQ(cell(hot, ModelDevMgr::COL_ALARM, Qt::DisplayRole).toString(), QString::fromUtf8(c.hot)) << c.locale;
        EXPECT_EQ(cell(calm, ModelDevMgr::COL_ALARM, Qt::DisplayRole).toString(), QString::fromUtf8(c.calm))
            << c.locale;
    }
    // Online with an alarm: the alarm text is red.
    EXPECT_EQ(cell(hot, ModelDevMgr::COL_ALARM, Qt::ForegroundRole), QVariant(ModelDevMgr::ColorProblem()));
    // No alarm and online, so no colour at all rather than a default one.
    EXPECT_EQ(cell(calm, ModelDevMgr::COL_ALARM, Qt::ForegroundRole), QVariant());
}

TEST_F(ModelDevMgrTest, ShownColumns)
{
    st.add("a");
    model.ReloadDevs();
    // The row count does not depend on the columns: one station is one row even with nothing
    // shown.
    EXPECT_EQ(model.columnCount(), 0) << "no columns until they are set";
    EXPECT_EQ(model.rowCount(), 1);

    // An id beyond 33 only through SetShowCols: empty header, empty cells.
    model.SetShowCols({ModelDevMgr::COL_NAME, 40});
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString());
    EXPECT_EQ(model.data(model.index(0, 1)), QVariant());
    EXPECT_EQ(model.GetColName(-1), QString());

    // The result counts the entries that are valid ids, not the columns shown. Of 0, 18, empty, 3,
    // x, 40 and 18 again, four are valid, but the second 18 is already there and adds no column,
    // so three are shown.
    EXPECT_EQ(model.LoadShowCols(QStringLiteral("0,18,,3,x,40,18")), 4);
    EXPECT_EQ(*model.GetShowCols(), (QVector<int>{0, 18, 3}));
    // An empty text is no error: it leaves the table without columns.
    EXPECT_EQ(model.LoadShowCols(QString()), 0);
    EXPECT_EQ(model.columnCount(), 0);
    // " 4", " 33" and "+5" are read as 4, 33 and 5. 34 and -1 lie outside the range, and 0x3 is no
    // decimal number.
    EXPECT_EQ(model.LoadShowCols(QStringLiteral(" 4, 33,+5,34,-1,0x3")), 3) << "Qt's number parser trims blanks";
    EXPECT_EQ(*model.GetShowCols(), (QVector<int>{4, 33, 5}));

    model.SetShowCols(DefaultDevMgrCols());
    EXPECT_EQ(*model.GetShowCols(), (QVector<int>{0, 18, 3, 4, 2, 12, 15}));
    // Showing a shown column and hiding a hidden one change nothing: 18 keeps its place and 9 has
    // no effect. 7 goes to the end of the list, and taking 3 out closes the gap.
    model.SetColShown(18, true);
    model.SetColShown(7, true);
    model.SetColShown(3, false);
    model.SetColShown(9, false);
    EXPECT_EQ(*model.GetShowCols(), (QVector<int>{0, 18, 4, 2, 12, 15, 7}));
    model.ClearShowCols();
    EXPECT_EQ(model.columnCount(), 0);
}

TEST_F(ModelDevMgrTest, SaveShowColsWritesTheSettings)
{
    test_util::TempDir dir("vexa_model_cols");
    const QString file = QString::fromStdString(dir.path("cfg_center.xml"));
    {
        // The inner block ends this object before the next one is made, so what is read afterwards
        // has to come from the file.
        CCfgXml cfg(file);
        model.SetShowCols({0, 18, 3, 22});
        model.SaveShowCols(&cfg, QString::fromLatin1(CFG_KEY_DEV_MGR_COLS));
    }
    CCfgXml cfg(file);
    // The default is "none", so a key that was not written would show as that and not as an empty
    // text.
    EXPECT_EQ(cfg.GetString(QString::fromLatin1(CFG_KEY_DEV_MGR_COLS), QStringLiteral("none")),
              QStringLiteral("0,18,3,22"));
    EXPECT_EQ(model.LoadShowCols(cfg.GetString(QString::fromLatin1(CFG_KEY_DEV_MGR_COLS), QString())), 4);

    model.ClearShowCols();
    model.SaveShowCols(&cfg, QString::fromLatin1(CFG_KEY_DEV_MGR_COLS));
    // A second object reads the file while cfg is still alive, so the save itself must have
    // written it. The former "0,18,3,22" is replaced by an empty text.
    EXPECT_EQ(CCfgXml(file).GetText(QString::fromLatin1(CFG_KEY_DEV_MGR_COLS)), QString());
}

TEST_F(ModelDevMgrTest, CheckBoxIsTheStationsFlag)
{
    // The check column stands second here, so the model has to go by the column's id and not take
    // the first column for the check boxes.
    model.SetShowCols({ModelDevMgr::COL_NAME, ModelDevMgr::COL_CHECK});
    const CDevPtr a = st.add("a"), b = st.add("b");
    model.ReloadDevs();
    QSignalSpy checks(&model, &ModelDevMgr::signalCheckChanged);

    // One accepted change gives one signal and goes straight to the station's flag. The manager's
    // own list of checked stations therefore agrees with the model without a reload.
    EXPECT_TRUE(model.setData(model.index(0, 1), int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(checks.count(), 1);
    EXPECT_EQ(a->m_checked.load(), 0);
    std::vector<CDevPtr> checked;
    EXPECT_EQ(st.mgr.GetCheckedDevs(checked), 1);
    EXPECT_EQ(checked.front(), b);
    EXPECT_EQ(model.GetCheckedCount(), 1);
    EXPECT_TRUE(model.setData(model.index(0, 1), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(a->m_checked.load(), 1);
    EXPECT_EQ(checks.count(), 2);

    // Everything else is refused without a signal.
    const QModelIndex foreign = ModelDevMgr(&st.mgr).index(0, 0);
    struct Row {
        const char *what;
        QModelIndex idx;
        int role;
    } refused[] = {
        {"invalid index", QModelIndex(), Qt::CheckStateRole},
        {"row beyond the last", model.index(2, 1), Qt::CheckStateRole},
        {"another model's index", foreign, Qt::CheckStateRole},
        {"another role", model.index(0, 1), Qt::EditRole},
        {"another column", model.index(0, 0), Qt::CheckStateRole},
    };
    // Each attempt would untick, while the station of row 0 is ticked, so a write that got through
    // would show in the flag as well as in the signal count.
    for (const Row &c : refused)
        EXPECT_FALSE(model.setData(c.idx, int(Qt::Unchecked), c.role)) << c.what;
    EXPECT_EQ(checks.count(), 2);
    EXPECT_EQ(a->m_checked.load(), 1);
    EXPECT_EQ(model.data(QModelIndex(), Qt::TextAlignmentRole), QVariant());
    EXPECT_EQ(model.GetDevAt(QModelIndex()), nullptr);

    // Check all, then none; inverting; the same value only or too.
    model.SortByCol(ModelDevMgr::COL_CHECK);
    EXPECT_EQ(model.GetCheckedCount(), 2);
    // The section is the place of a shown column, here 1 for the check column, so this takes the
    // same path as SortByCol() with its id.
    model.SortBySection(1);
    EXPECT_EQ(model.GetCheckedCount(), 0);
    model.SortBySection(1);
    EXPECT_EQ(model.GetCheckedCount(), 2);
    // Written to the station directly, past the model. InvertChecks() must start from this value:
    // a goes from 1 to 0 and b from 0 to 1.
    b->m_checked = 0;
    model.InvertChecks();
    EXPECT_EQ(model.GetCheckedDevs(), QVector<CDevPtr>{b});
    EXPECT_EQ(checks.count(), 2) << "only setData tells";
}

TEST_F(ModelDevMgrTest, CheckSameRows)
{
    model.SetShowCols({ModelDevMgr::COL_CHECK, ModelDevMgr::COL_VOLTAGE});
    const CDevPtr a = st.add("a"), b = st.add("b"), c = st.add("c");
    SetVoltage(*a, 12.0f);
    SetVoltage(*b, 11.0f);
    SetVoltage(*c, 12.0f);
    model.ReloadDevs();
    b->m_checked = 1;
    // Row 0 holds 12 V, as does c. Those two end up ticked and b, at 11 V, loses its tick.
    model.CheckSameOnly(model.index(0, 1));
    EXPECT_EQ(model.GetCheckedDevs(), (QVector<CDevPtr>{a, c}));
    a->m_checked = 0;
    c->m_checked = 0;
    b->m_checked = 1;
    // Ticks the stations with the value of row 2 and clears none, so b stays ticked at its 11 V.
    model.CheckSameToo(model.index(2, 1));
    EXPECT_EQ(model.GetCheckedDevs(), (QVector<CDevPtr>{a, b, c}));
    // Takes a row and a column id instead of an index. No other station shares the 11 V of row 1,
    // so b alone remains.
    model.CheckSameAs(1, ModelDevMgr::COL_VOLTAGE);
    EXPECT_EQ(model.GetCheckedDevs(), QVector<CDevPtr>{b});
    // Three stations make row 3 the first beyond the last. Like the invalid index below, it must
    // leave the ticks as they are, not clear them.
    model.CheckSameAs(3, ModelDevMgr::COL_VOLTAGE);
    model.CheckSameOnly(QModelIndex());
    EXPECT_EQ(model.GetCheckedDevs(), QVector<CDevPtr>{b});

    // Removing the ticked stations from the manager; the rows go at the next reload.
    EXPECT_EQ(model.RemoveCheckedDevs(), 3);
    // b can still be asked after its removal because this test holds a pointer to it.
    EXPECT_TRUE(b->IsRemoved());
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({a, c}));
}

TEST_F(ModelDevMgrTest, CompareByColumn)
{
    const CDevPtr a = st.add("a"), b = st.add("b");
    // Reads the whole block, replaces the latitude in bytes 0 to 7 and the longitude in bytes 8 to
    // 15, and stores it again, so the other GPS values survive.
    auto gps = [](const CDev &dev, double lat, double lon) {
        DevGpsInfo g = dev.m_info->GetGpsInfo();
        PutDouble(g.bytes + 0, lat);
        PutDouble(g.bytes + 8, lon);
        dev.m_info->SetGpsInfo(g);
    };
    // The rows build on each other and must stay in this order. "higher voltage after", for one,
    // sets a to 12.5 and relies on the 12.0 that the row before it gave b.
    struct Row {
        const char *what;
        std::function<void()> set;
        int id;
        int want;
    } cases[] = {
        {"voltages within 1e-8", [&] { SetVoltage(*a, 12.0f); SetVoltage(*b, 12.0f); }, ModelDevMgr::COL_VOLTAGE, 0},
        {"higher voltage after", [&] { SetVoltage(*a, 12.5f); }, ModelDevMgr::COL_VOLTAGE, 1},
        {"lower voltage before", [&] { SetVoltage(*a, 11.5f); }, ModelDevMgr::COL_VOLTAGE, -1},
        {"latitude within 0.01", [&] { gps(*a, 3000.005, 0); gps(*b, 3000.0, 0); }, ModelDevMgr::COL_LATITUDE, 0},
        {"latitude beyond 0.01", [&] { gps(*a, 3000.02, 0); }, ModelDevMgr::COL_LATITUDE, 1},
        {"longitude beyond 0.01", [&] { gps(*a, 0, 11000.0); gps(*b, 0, 11000.02); }, ModelDevMgr::COL_LONGITUDE, -1},
        {"error codes: the difference", [&] { SetStatus(*a, -1, 7); SetStatus(*b, -1, 2); }, ModelDevMgr::COL_ERR_CODE, 5},
        {"names as bytes", [] {}, ModelDevMgr::COL_NAME, -1},
        {"no rule for the method", [] {}, ModelDevMgr::COL_GEO_TYPE, 0},
        {"no rule for the check box", [] {}, ModelDevMgr::COL_CHECK, 0},
    };
    for (const Row &c : cases) {
        c.set();
        // Compare() is given the stations themselves, so it works without a reload and without
        // shown columns.
        const int got = model.Compare(a, b, c.id);
        // For error codes the exact difference is expected, 7 - 2 = 5. For the other columns the
        // sign alone matters, and the expression below folds any result to -1, 0 or 1.
        if (c.id == ModelDevMgr::COL_ERR_CODE)
            EXPECT_EQ(got, c.want) << c.what;
        else
            EXPECT_EQ((got > 0) - (got < 0), c.want) << c.what;
    }
}

TEST_F(ModelDevMgrTest, SortsAreStableAndAlternate)
{
    model.SetShowCols({ModelDevMgr::COL_NAME, ModelDevMgr::COL_VOLTAGE, ModelDevMgr::COL_GEO_TYPE});
    // Added out of name order and with two equal voltages, so that no sort below can pass by
    // leaving the rows alone or by breaking ties by name.
    const CDevPtr c = st.add("c"), a = st.add("a"), b = st.add("b"), d = st.add("d");
    SetVoltage(*c, 12.0f);
    SetVoltage(*a, 11.0f);
    SetVoltage(*b, 12.0f); // equal to c's within 1e-8
    SetVoltage(*d, 13.0f);
    model.ReloadDevs();
    // A persistent index has to be moved along by the model at each sort. Holding one on a shows
    // whether the model does so.
    QPersistentModelIndex held(model.index(1, 1)); // a

    model.SortByCol(ModelDevMgr::COL_VOLTAGE);
    EXPECT_EQ(rows(), names({a, c, b, d})) << "equal voltages keep their order";
    EXPECT_EQ(model.GetDevAt(held), a);
    // The second sort by voltage runs downwards. c still stands before b, so this is a stable sort
    // the other way and not the former order reversed, which would give d, b, c, a.
    model.SortBySection(1);
    EXPECT_EQ(rows(), names({d, c, b, a}));
    model.SortByCol(ModelDevMgr::COL_NAME);
    EXPECT_EQ(rows(), names({a, b, c, d})) << "the names begin with their base";
    model.SortByCol(ModelDevMgr::COL_NAME);
    EXPECT_EQ(rows(), names({d, c, b, a}));
    // Without a rule all stations compare as equal, and a stable sort then keeps every row where
    // it is.
    model.SortByCol(ModelDevMgr::COL_GEO_TYPE);
    EXPECT_EQ(rows(), names({d, c, b, a})) << "no rule: unchanged";
    // An unknown column id, then a section beyond the three shown. Both are ignored.
    model.SortByCol(40);
    model.SortBySection(7);
    EXPECT_EQ(rows(), names({d, c, b, a}));
    // After all the sorts the index must still lead to a, which began in row 1 and is now in row
    // 3.
    EXPECT_EQ(model.GetDevAt(held), a);
}

TEST_F(ModelDevMgrTest, RowMoves)
{
    model.SetShowCols({ModelDevMgr::COL_NAME});
    const CDevPtr a = st.add("a"), b = st.add("b"), c = st.add("c");
    model.ReloadDevs();
    // Up from the first row, down from the last, the first row to the top, and two invalid
    // indexes: all without effect. The tester would end the program on a move announced wrongly.
    model.MoveRowUp(model.index(0, 0));
    model.MoveRowDown(model.index(2, 0));
    model.MoveRowUp(QModelIndex());
    model.MoveRowDown(QModelIndex());
    model.MoveRowToTop(model.index(0, 0));
    EXPECT_EQ(rows(), names({a, b, c})) << "nothing moves at the edges";
    model.MoveRowDown(model.index(0, 0));
    EXPECT_EQ(rows(), names({b, a, c}));
    model.MoveRowUp(model.index(2, 0));
    EXPECT_EQ(rows(), names({b, c, a}));
    // The row is taken out and put in front while the others move down one: b, c, a becomes a, b,
    // c. A swap with the first row would give a, c, b.
    model.MoveRowToTop(model.index(2, 0));
    EXPECT_EQ(rows(), names({a, b, c}));

    // The manager takes the model's order when asked; nothing changes in the model then.
    model.MoveRowDown(model.index(0, 0));
    // Until this call the moves concern the model alone. Afterwards the manager's list begins with
    // b too, and the reload below finds nothing to rearrange.
    model.StoreOrder();
    EXPECT_EQ(st.mgr.GetDev(0), b);
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({b, a, c}));
}

TEST_F(ModelDevMgrTest, ReloadMergesTheManagersList)
{
    model.SetShowCols({ModelDevMgr::COL_CHECK, ModelDevMgr::COL_NAME, ModelDevMgr::COL_VOLTAGE});
    const CDevPtr a = st.add("a"), b = st.add("b"), c = st.add("c");
    SetVoltage(*a, 13.0f);
    SetVoltage(*b, 12.0f);
    SetVoltage(*c, 11.0f);
    // The three spies are set before the first reload, so they see how the model reports the rows
    // and not just the result.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.ReloadDevs();
    // Three new stations arrive as one run of rows, announced once.
    EXPECT_EQ(inserted.count(), 1);
    // Three new rows with three shown columns.
    EXPECT_EQ(model.GetChangedCells().size(), 9) << "a new row's cells all count";

    // A sort survives reloads with changing values; a new station is appended.
    model.SortByCol(ModelDevMgr::COL_VOLTAGE);
    EXPECT_EQ(rows(), names({c, b, a}));
    // The voltage of a goes from 14 to 18 in steps of 1. Each reload must find that one cell
    // changed and keep the sorted rows, though the manager still lists a first.
    for (int i = 0; i < 5; ++i) {
        SetVoltage(*a, 14.0f + float(i));
        model.ReloadDevs();
        ASSERT_EQ(rows(), names({c, b, a})) << i;
        EXPECT_EQ(model.GetChangedCells().size(), 1);
    }
    const CDevPtr d = st.add("d");
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({c, b, a, d}));
    // The second argument of dataChanged is the bottom right cell: row 3 of four and column 2 of
    // three, although one station alone is new.
    EXPECT_EQ(changed.last().at(1).value<QModelIndex>(), model.index(3, 2)) << "over the whole table";

    // Gone stations are removed in runs; the others keep their places.
    st.mgr.RemoveDev(b);
    st.mgr.RemoveDev(a);
    // Counts from here on. b and a stand next to each other in rows 1 and 2, so their removal is a
    // single run and gives one signal.
    removed.clear();
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({c, d}));
    EXPECT_EQ(removed.count(), 1);

    // A replaced or reordered list (a new generation) brings the manager's order.
    const CDevPtr e = st.add("e");
    // Setting the list makes the manager's order count: the model gives up its own c, d and takes
    // e, d, c.
    st.mgr.SetDevList({e, d, c});
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({e, d, c}));
    // The manager now offers a selection, and the rows follow it in the order given. Going back to
    // all stations restores the e, d, c of the full list, not the order of the selection.
    st.mgr.UseSelDevs({c, e});
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({c, e}));
    st.mgr.UseAllDevs();
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({e, d, c}));

    // A station object removed and one of the same name added: a new row, not the old one.
    st.mgr.RemoveAllDevs();
    model.ReloadDevs();
    EXPECT_EQ(model.rowCount(), 0);
    // The same name but a new station object. As e is still held here, the new one cannot have its
    // address, so the check below does tell the two apart.
    st.mgr.AddDev(QString::fromStdString(e->m_name));
    model.ReloadDevs();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_NE(model.GetDevAt(model.index(0, 0)), e);

    // Another manager's list replaces the rows; clearing empties them until the next reload.
    ui_test::Stations other;
    const CDevPtr x = other.add("x");
    // A change of manager loads the rows at once, without a call of ReloadDevs().
    model.SetDevMgr(&other.mgr);
    EXPECT_EQ(rows(), names({x}));
    model.ClearDevs();
    EXPECT_EQ(model.rowCount(), 0);
    model.ReloadDevs();
    EXPECT_EQ(rows(), names({x}));
    // other ends with this function, before the model does. Without this the model would be left
    // with a pointer to a manager that is gone.
    model.SetDevMgr(&st.mgr);
}

} // namespace
