// The column chooser: ticks take effect at once in the preview that shares the main table's model,
// Cancel puts the opening columns back in order, "恢复默认" shows the default set without storing it,
// OK stores the choice, and columns the dialog does not offer stay where they are.
#include "app/dlg_show_item.h"

#include <gtest/gtest.h>

#include <QListWidgetItem>
#include <QPushButton>

#include "app/list_show_item.h"
#include "app_fixture.h"
#include "core/config/cfg_xml.h"
#include "ui/dev_table_fixture.h"
#include "ui/table_dev_mgr.h"

namespace {

// Registered while globals are initialised, so the private settings are in place before the first
// test. GoogleTest takes ownership and deletes the object, so nothing here may delete it.
auto *const g_env = ::testing::AddGlobalTestEnvironment(new app_test::PrivateSettings("vexa_show_item"));

const QString kKey = QString::fromLatin1(CFG_KEY_DEV_MGR_COLS);

// Gives each test a fresh two-station model shown by a main table. The dialog is built on that
// table, so its effect is read from the model through cols() and from the settings through
// stored().
class ShowItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        st.add("col");
        st.add("col");
        main.SetModel(&model);
        // Columns 0 and 22 have no item in the dialog, while 1 and 7 do. That mix lets the tests
        // see that a tick leaves unoffered columns alone.
        model.SetShowCols({0, 1, 22, 7});
        main.onRefresh();
        // The config centre outlives a single test, so the stored value is reset each time.
        GetCfgCenter()->SaveString(kKey, "0,1,22,7");
    }
    QPushButton *button(DlgShowItem &dlg, const char *name) { return dlg.findChild<QPushButton *>(name); }
    // The operator's click on the column's item, which turns its tick over.
    static void click(DlgShowItem &dlg, int id)
    {
        for (CListShowItem *list : dlg.findChildren<CListShowItem *>()) {
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                // Items carry no id here, so the column is recognised by its display name.
                if (item->text() != ModelDevMgr::GetColName(id))
                    continue;
                // Changing the state in code does not call the list's handler, so the handler is
                // called by hand, after the flip so that it sees the new state.
                item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                list->onClicked(item);
                return;
            }
        }
        ADD_FAILURE() << "no item for column " << id;
    }
    // The ids whose items are ticked, in ascending order.
    static QVector<int> ticked(DlgShowItem &dlg)
    {
        QVector<int> ids;
        // Ids drive the outer loop, so the result is ascending whatever the column order:
        // 0,18,3,4,2,12,15 gives 2,3,4,12,15,18, with 0 absent because it has no item.
        for (int id = 0; id < ModelDevMgr::COL_NUM; ++id) {
            for (CListShowItem *list : dlg.findChildren<CListShowItem *>()) {
                for (int i = 0; i < list->count(); ++i) {
                    if (list->item(i)->text() == ModelDevMgr::GetColName(id) && list->item(i)->checkState() == Qt::Checked)
                        ids << id;
                }
            }
        }
        return ids;
    }
    QVector<int> cols() const { return *model.GetShowCols(); }
    static QString stored() { return GetCfgCenter()->GetText(kKey); }

    // Declaration order matters: the table is destroyed before the model it shows, and the model
    // before the stations it reads.
    ui_test::Stations st;
    ModelDevMgr model{&st.mgr};
    TableDevMgr main;
};

TEST_F(ShowItem, GroupsAndOpeningTicks)
{
    DlgShowItem dlg(&main);
    EXPECT_EQ(dlg.windowTitle(), "设置显示项");
    const struct {
        const char *list;
        QVector<int> ids;
    } groups[] = {
        {"listBaseInfo", {1, 2, 3, 4, 5}},   {"listGpsInfo", {12, 13, 14, 15, 16, 17}},
        {"listVerInfo", {20, 26}},           {"listSysInfo", {6, 7, 8, 9, 10, 11}},
        {"listNetInfo", {18, 19}},
    };
    for (const auto &g : groups) {
        auto *list = dlg.findChild<CListShowItem *>(g.list);
        ASSERT_NE(list, nullptr) << g.list;
        // Fatal on a mismatch, because the loop below indexes ids by list position.
        ASSERT_EQ(list->count(), g.ids.size()) << g.list;
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_EQ(list->item(i)->text(), ModelDevMgr::GetColName(g.ids[i]));
            EXPECT_EQ(list->item(i)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        }
    }
    EXPECT_EQ(ticked(dlg), (QVector<int>{1, 7}));
    auto *preview = dlg.findChild<TableDevMgr *>("tableDevShow");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetModel(), &model);
    app_test::SaveShot(&dlg, "column_chooser.png");
}

TEST_F(ShowItem, TicksApplyAtOnceAndCancelRestores)
{
    DlgShowItem dlg(&main);
    click(dlg, ModelDevMgr::COL_VOLTAGE);
    EXPECT_EQ(cols(), (QVector<int>{0, 1, 22, 7, 6})) << "a ticked column comes last";
    click(dlg, ModelDevMgr::COL_NAME);
    click(dlg, ModelDevMgr::COL_TEMPERATURE);
    EXPECT_EQ(cols(), (QVector<int>{0, 22, 6})) << "the hidden DSP version stays";
    // Ticking again does not bring back the old place: 7 stood before 6 and now follows it.
    click(dlg, ModelDevMgr::COL_TEMPERATURE);
    EXPECT_EQ(cols(), (QVector<int>{0, 22, 6, 7}));
    EXPECT_EQ(model.columnCount(), 4);

    button(dlg, "btnCancel")->click();
    EXPECT_EQ(cols(), (QVector<int>{0, 1, 22, 7}));
    EXPECT_EQ(model.columnCount(), 4);
    // The count is 4 both before and after Cancel, so the header is what shows the change: section
    // 1 was column 22 and is column 1 again.
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), ModelDevMgr::GetColName(1));
    EXPECT_EQ(stored(), "0,1,22,7") << "Cancel stores nothing";
}

TEST_F(ShowItem, RestoreShowsTheDefaultsAndOkStores)
{
    DlgShowItem dlg(&main);
    button(dlg, "btnRestore")->click();
    // The defaults replace the whole list, so even the unoffered column 22 goes.
    EXPECT_EQ(cols(), (QVector<int>{0, 18, 3, 4, 2, 12, 15}));
    EXPECT_EQ(ticked(dlg), (QVector<int>{2, 3, 4, 12, 15, 18}));
    EXPECT_EQ(stored(), "0,1,22,7") << "nothing stored before OK";
    click(dlg, ModelDevMgr::COL_IP);
    button(dlg, "btnOk")->click();
    EXPECT_EQ(stored(), "0,18,3,4,2,12,15,19");
    // Stored in the file, not only in memory.
    CCfgXml again(QString::fromLatin1(CFG_CENTER_FILE));
    EXPECT_EQ(again.GetText(kKey), "0,18,3,4,2,12,15,19");
}

TEST_F(ShowItem, EverythingUntickedStoresAnEmptyValue)
{
    // Columns 0 and 22 could not be unticked in the dialog, so they are left out before it opens.
    model.SetShowCols({1, 7});
    DlgShowItem dlg(&main);
    click(dlg, ModelDevMgr::COL_NAME);
    click(dlg, ModelDevMgr::COL_TEMPERATURE);
    EXPECT_TRUE(cols().isEmpty());
    button(dlg, "btnOk")->click();
    EXPECT_EQ(stored(), "");
    // Tells an element that is present but empty from one that is missing.
    EXPECT_TRUE(GetCfgCenter()->FindElement(kKey).isElement());
    // What the next start reads: no column, so the main window takes the defaults.
    ModelDevMgr next(&st.mgr);
    EXPECT_EQ(next.LoadShowCols(stored()), 0);
    EXPECT_TRUE(next.GetShowCols()->isEmpty());
}

} // namespace
