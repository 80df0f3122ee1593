// The device table view: refreshing keeps the operator's place and fits the columns only when
// needed, refresh requests coalesce, header clicks check and sort, the row-moving shortcuts act only
// with the focus, and the check signal reaches the view's listeners once.
#include "ui/table_dev_mgr.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ui/dev_table_fixture.h"
#include "ui/model_dev_mgr.h"

namespace {

using ui_test::SetVoltage;

class TableDevMgrTest : public testing::Test {
protected:
    TableDevMgrTest()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(view);
        model = new ModelDevMgr(&st.mgr, view);
        tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
        view->SetModel(model);
    }

    // Shown, active and with the table focused, so that shortcuts and clicks reach it.
    void show(int w = 500, int h = 300)
    {
        window.resize(w, h);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    }
    std::vector<CDevPtr> add(int n, const char *base = "t")
    {
        std::vector<CDevPtr> devs;
        for (int i = 0; i < n; ++i)
            devs.push_back(st.add(base));
        return devs;
    }
    std::vector<CDevPtr> rows() const
    {
        std::vector<CDevPtr> out;
        for (int r = 0; r < model->rowCount(); ++r)
            out.push_back(model->GetDevAt(model->index(r, 0)));
        return out;
    }
    void click_header(int section)
    {
        QHeaderView *h = view->horizontalHeader();
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void double_click_row_header(int row)
    {
        QHeaderView *h = view->verticalHeader();
        const QPoint at(h->width() / 2, h->sectionViewportPosition(row) + h->sectionSize(row) / 2);
        QTest::mouseDClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    ui_test::Stations st;
    QWidget window;
    QLineEdit *other = new QLineEdit(&window);
    TableDevMgr *view = new TableDevMgr(&window);
    ModelDevMgr *model = nullptr;
    QAbstractItemModelTester *tester = nullptr;
};

TEST_F(TableDevMgrTest, RefreshKeepsTheCurrentRowAndTheScrollPosition)
{
    QVector<int> all;
    for (int id = 0; id < ModelDevMgr::COL_NUM; ++id)
        all << id;
    model->SetShowCols(all);
    const std::vector<CDevPtr> devs = add(60);
    show();
    view->onRefresh();
    view->setCurrentIndex(model->index(30, 5));
    view->verticalScrollBar()->setValue(20);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
    const int v = view->verticalScrollBar()->value();
    const int h = view->horizontalScrollBar()->value();
    ASSERT_GT(v, 0);
    ASSERT_GT(h, 0);

    for (int i = 0; i < 3; ++i) {
        SetVoltage(*devs[size_t(i * 20)], 10.0f + float(i));
        if (i == 1)
            st.add("late");
        view->onRefresh();
        EXPECT_EQ(view->currentIndex().row(), 30) << i;
        EXPECT_EQ(view->currentIndex().column(), 5) << i;
        EXPECT_EQ(view->verticalScrollBar()->value(), v) << i;
        EXPECT_EQ(view->horizontalScrollBar()->value(), h) << i;
    }

    // The current station gone: the same row number stays current.
    st.mgr.RemoveDev(devs[30]);
    view->onRefresh();
    EXPECT_EQ(view->currentIndex().row(), 30);
    EXPECT_EQ(model->GetDevAt(view->currentIndex()), devs[31]);
    // Replaced columns keep the row and column numbers too.
    model->SetShowCols(DefaultDevMgrCols());
    view->onRefresh();
    EXPECT_EQ(view->currentIndex().row(), 30);
    EXPECT_EQ(view->currentIndex().column(), 5);
}

TEST_F(TableDevMgrTest, ShortcutsMoveTheCurrentRowOnlyWithTheFocus)
{
    model->SetShowCols({ModelDevMgr::COL_NAME});
    const std::vector<CDevPtr> d = add(3);
    show();
    view->onRefresh();
    view->setCurrentIndex(model->index(0, 0));

    struct Step {
        const char *keys;
        Qt::KeyboardModifier mod;
        Qt::Key key;
        std::vector<CDevPtr> order;
        int current;
    } steps[] = {
        {"Ctrl+Up on the first row", Qt::ControlModifier, Qt::Key_Up, {d[0], d[1], d[2]}, 0},
        {"Ctrl+Down", Qt::ControlModifier, Qt::Key_Down, {d[1], d[0], d[2]}, 1},
        {"Alt+Down", Qt::AltModifier, Qt::Key_Down, {d[1], d[2], d[0]}, 2},
        {"Ctrl+Down on the last row", Qt::ControlModifier, Qt::Key_Down, {d[1], d[2], d[0]}, 2},
        {"Alt+Up", Qt::AltModifier, Qt::Key_Up, {d[1], d[0], d[2]}, 1},
        {"Ctrl+Up", Qt::ControlModifier, Qt::Key_Up, {d[0], d[1], d[2]}, 0},
    };
    for (const Step &s : steps) {
        QTest::keyClick(view, s.key, s.mod);
        EXPECT_EQ(rows(), s.order) << s.keys;
        EXPECT_EQ(view->currentIndex().row(), s.current) << s.keys;
    }

    // With the focus elsewhere in the window the keys are not the table's.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    view->setCurrentIndex(model->index(1, 0));
    for (const Step &s : steps)
        QTest::keyClick(other, s.key, s.mod);
    EXPECT_EQ(rows(), (std::vector<CDevPtr>{d[0], d[1], d[2]}));
}

TEST_F(TableDevMgrTest, HeaderClicksCheckAndSort)
{
    model->SetShowCols({ModelDevMgr::COL_CHECK, ModelDevMgr::COL_GEO_TYPE, ModelDevMgr::COL_VOLTAGE});
    const CDevPtr b = st.add("b"), c = st.add("c"), a = st.add("a");
    SetVoltage(*b, 12.0f);
    SetVoltage(*c, 12.0f + 1e-9f); // equal within 1e-8: keeps its place after b
    SetVoltage(*a, 11.0f);
    show();
    view->onRefresh();

    // "选择": the first click checks every row, the second unchecks them.
    b->m_checked = 0;
    c->m_checked = 0;
    click_header(0);
    EXPECT_EQ(model->GetCheckedCount(), 3);
    click_header(0);
    EXPECT_EQ(model->GetCheckedCount(), 0);

    click_header(1); // "测量模式" has no sort rule
    EXPECT_EQ(rows(), (std::vector<CDevPtr>{b, c, a}));
    click_header(2);
    EXPECT_EQ(rows(), (std::vector<CDevPtr>{a, b, c}));

    // A row header double click sorts by name whatever row it is on; the next one the other way.
    double_click_row_header(2);
    EXPECT_EQ(rows(), (std::vector<CDevPtr>{a, b, c}));
    double_click_row_header(0);
    EXPECT_EQ(rows(), (std::vector<CDevPtr>{c, b, a}));
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), QString::fromStdString(c->m_name));
}

TEST_F(TableDevMgrTest, SortSurvivesRefreshes)
{
    model->SetShowCols({ModelDevMgr::COL_NAME, ModelDevMgr::COL_VOLTAGE});
    const std::vector<CDevPtr> d = add(4);
    for (size_t i = 0; i < d.size(); ++i)
        SetVoltage(*d[i], 20.0f - float(i));
    show();
    view->onRefresh();
    click_header(1);
    const std::vector<CDevPtr> sorted{d[3], d[2], d[1], d[0]};
    ASSERT_EQ(rows(), sorted);
    for (int i = 0; i < 5; ++i) {
        SetVoltage(*d[3], 30.0f + float(i)); // would now sort last
        view->onRefresh();
        ASSERT_EQ(rows(), sorted) << i;
    }
    const CDevPtr late = st.add("late");
    view->onRefresh();
    std::vector<CDevPtr> with_late = sorted;
    with_late.push_back(late);
    EXPECT_EQ(rows(), with_late);
}

TEST_F(TableDevMgrTest, ColumnsAreFittedOnlyWhenNeeded)
{
    model->SetShowCols({ModelDevMgr::COL_NAME, ModelDevMgr::COL_VOLTAGE});
    const CDevPtr a = st.add("a");
    SetVoltage(*a, 1.0f);
    show();
    view->onRefresh();
    const int fitted = view->columnWidth(1);
    ASSERT_GT(fitted, 5);

    // As narrow as the header lets it be.
    view->horizontalHeader()->setMinimumSectionSize(1);
    view->setColumnWidth(1, 5);
    ASSERT_EQ(view->columnWidth(1), 5);
    view->onRefresh();
    EXPECT_EQ(view->columnWidth(1), 5) << "nothing changed: no fitting";
    SetVoltage(*a, 1234567890.0f);
    view->onRefresh();
    EXPECT_GT(view->columnWidth(1), fitted) << "a text outgrew its column";
    view->setColumnWidth(1, 300);
    SetVoltage(*a, 2.0f);
    view->onRefresh();
    EXPECT_EQ(view->columnWidth(1), 300) << "a changed text that still fits";
    st.add("b");
    view->onRefresh();
    EXPECT_EQ(view->columnWidth(1), fitted) << "a new row";
}

TEST_F(TableDevMgrTest, RefreshRequestsCoalesce)
{
    model->SetShowCols({ModelDevMgr::COL_NAME});
    add(2);
    const int interval_ms = 150;
    view->SetRefreshInterval(interval_ms);
    // Each refresh ends in one dataChanged over the table: when each came.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> at;
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, [&] { at.push_back(clock.elapsed()); });

    // The first request after a quiet time refreshes at the next turn of the event loop, once.
    for (int i = 0; i < 50; ++i)
        view->onRefreshRequest();
    EXPECT_TRUE(at.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !at.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(at.size(), 1u);

    // Requests arriving all the time: never two refreshes closer than the interval (the timer may
    // fire a little early), and the last request is served.
    qint64 last_request = 0;
    for (int i = 0; i < 50; ++i) {
        view->onRefreshRequest();
        last_request = clock.elapsed();
        QTest::qWait(5);
    }
    // Refreshes run only from the event loop, so one stamped at or after the last request served it
    // (on a loaded machine that may already have happened inside the last wait).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !at.empty() && at.back() >= last_request; }));
    QTest::qWait(2 * interval_ms);
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], interval_ms * 9 / 10) << i;

    // A refresh asked for directly answers a pending request.
    const size_t before = at.size();
    view->onRefreshRequest();
    view->onRefresh();
    QTest::qWait(2 * interval_ms);
    EXPECT_EQ(at.size(), before + 1);
}

TEST_F(TableDevMgrTest, CheckSignalConnectedOnce)
{
    model->SetShowCols({ModelDevMgr::COL_CHECK, ModelDevMgr::COL_NAME});
    QSignalSpy checks(view, &TableDevMgr::signalCheckChanged);
    for (int i = 0; i < 3; ++i) {
        st.add("c");
        view->onRefresh();
        model->SetShowCols(i % 2 ? DefaultDevMgrCols() : QVector<int>{0, 1});
        view->SetModel(model);
    }
    view->onRefresh();
    ASSERT_EQ(view->GetRowCount(), 3);
    ASSERT_TRUE(model->setData(model->index(1, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(checks.count(), 1);
    EXPECT_EQ(view->GetCheckedCount(), 2);
}

TEST(TableDevMgrModel, InitModelMakesOneModelOnTheManager)
{
    TableDevMgr view;
    EXPECT_EQ(view.GetModel(), nullptr);
    view.onRefresh(); // no model: nothing
    view.InitModel();
    ModelDevMgr *made = view.GetModel();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), &view);
    view.InitModel();
    EXPECT_EQ(view.GetModel(), made);
    ModelDevMgr other(CDevMgr::Instance());
    view.SetModel(&other);
    EXPECT_EQ(view.model(), &other);
    view.SetModel(made);
}

} // namespace
