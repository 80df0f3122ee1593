/*
 * Turns model changes, header clicks and row moves into refreshes of the table. AttachModel wires
 * the model's signals, which only note that a fit is due or which index to bring back after a
 * reset. Sorting and moving rows change the model and then call onRefresh directly, while
 * onRefreshRequest reaches it through a single-shot timer. onRefresh reloads the model first, then
 * settles the current row, the column widths and the scroll position in that order, and restarts
 * the clock the next request is measured against.
 */
#include "ui/table_dev_mgr.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QShortcut>

#include "core/station/dev_mgr.h"
#include "ui/model_dev_mgr.h"

namespace {

// The view is the shortcut's parent: it deletes the shortcut and is the widget whose focus is
// tested.
QShortcut *MakeShortcut(const char *keys, QWidget *view)
{
    // Only while the table has the focus: the same keys move the cursor elsewhere.
    return new QShortcut(QKeySequence(QString::fromLatin1(keys)), view, nullptr, nullptr, Qt::WidgetShortcut);
}

} // namespace

TableDevMgr::TableDevMgr(QWidget *parent) : QTableView(parent)
{
    m_ctrl_up = MakeShortcut("Ctrl+Up", this);
    m_ctrl_down = MakeShortcut("Ctrl+Down", this);
    m_alt_up = MakeShortcut("Alt+Up", this);
    m_alt_down = MakeShortcut("Alt+Down", this);
    connect(m_ctrl_up, &QShortcut::activated, this, &TableDevMgr::MoveCurrRowUp);
    connect(m_alt_up, &QShortcut::activated, this, &TableDevMgr::MoveCurrRowUp);
    connect(m_ctrl_down, &QShortcut::activated, this, &TableDevMgr::MoveCurrRowDown);
    connect(m_alt_down, &QShortcut::activated, this, &TableDevMgr::MoveCurrRowDown);

    setAlternatingRowColors(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TableDevMgr::onTableHeader);
    connect(verticalHeader(), &QHeaderView::sectionDoubleClicked, this, &TableDevMgr::onTableHeaderVect);

    // Single shot, so an active timer means exactly one refresh is waiting.
    m_refresh_timer.setSingleShot(true);
    connect(&m_refresh_timer, &QTimer::timeout, this, &TableDevMgr::onRefresh);
}

TableDevMgr::~TableDevMgr() = default;

void TableDevMgr::InitModel()
{
    if (m_model != nullptr)
        return;
    m_mgr = CDevMgr::Instance();
    AttachModel(new ModelDevMgr(m_mgr, this));
}

void TableDevMgr::SetModel(ModelDevMgr *model)
{
    AttachModel(model);
}

void TableDevMgr::AttachModel(ModelDevMgr *model)
{
    // Lambdas are cut too, as the view is their context object: a model no longer shown cannot set
    // m_need_fit or m_reset_cur.
    if (m_model != nullptr)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    m_need_fit = true;
    if (model == nullptr)
        return;
    connect(model, &ModelDevMgr::signalCheckChanged, this, &TableDevMgr::onCheckChanged, Qt::UniqueConnection);
    // New rows and replaced columns need the columns fitted; changed values only when they outgrow.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { m_need_fit = true; });
    // Replaced columns reset the model, which clears the current index: the same row and column
    // numbers are current again while they exist.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_reset_cur = currentIndex(); });
    // Connected after setModel, so the view's own reset runs first; the other way round it would
    // clear the index set here.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_need_fit = true;
        const QModelIndex again = m_model->index(m_reset_cur.row(), m_reset_cur.column());
        if (m_reset_cur.isValid() && again.isValid())
            setCurrentIndex(again);
        m_reset_cur = QModelIndex();
    });
}

void TableDevMgr::onRefresh()
{
    if (m_model == nullptr)
        return;
    // This refresh serves a request still waiting, whose timer would only bring a second one.
    m_refresh_timer.stop();

    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    const QModelIndex cur = currentIndex();
    // Taken before the reload, after which the same row may hold another station. Of cur itself
    // only the row and column numbers are used from then on.
    const CDevPtr cur_dev = m_model->GetDevAt(cur);
    m_model->ReloadDevs();
    const int rows = m_model->rowCount();
    const int cols = m_model->columnCount();

    // The current index follows its station through merges and reorders; when the station went, the
    // same row number is current again while it exists.
    if (cur.isValid() && m_model->GetDevAt(currentIndex()) != cur_dev && cur.row() < rows) {
        // selectRow takes no column, so the column is kept only in the other branch.
        if (selectionBehavior() == QAbstractItemView::SelectRows)
            selectRow(cur.row());
        else
            setCurrentIndex(m_model->index(cur.row(), cur.column()));
    }

    // The row count catches removed rows, which set no flag. The text test measures cells, so it
    // comes last and is skipped when a fit is due anyway.
    if (m_need_fit || rows != m_last_rows || cols != m_last_cols || TextOutgrowsColumn()) {
        m_need_fit = false;
        m_last_rows = rows;
        m_last_cols = cols;
        for (QHash<QString, int> &known : m_text_widths)
            known.clear();
        // Columns first: with word wrap on, a row's height depends on their widths.
        resizeColumnsToContents();
        resizeRowsToContents();
    }

    // Last, because a new current index or a fit can scroll the view; setValue clamps to the new
    // range if the table got shorter.
    if (v >= 0 && v != verticalScrollBar()->value())
        verticalScrollBar()->setValue(v);
    if (h >= 0 && h != horizontalScrollBar()->value())
        horizontalScrollBar()->setValue(h);
    // The interval is quiet time after a refresh, so a refresh slowed by a busy machine does not bring
    // the next one closer.
    m_since_refresh.start();
}

void TableDevMgr::onRefreshRequest()
{
    if (m_refresh_timer.isActive())
        return;
    // Before the first refresh the clock is invalid and counts as a full interval. With 1000 ms, a
    // refresh 300 ms ago gives a wait of 700; one 1500 ms ago gives 0, which still fires from the
    // event loop, not inside this call.
    const qint64 since = m_since_refresh.isValid() ? m_since_refresh.elapsed() : m_refresh_ms;
    m_refresh_timer.start(int(qMax<qint64>(0, m_refresh_ms - since)));
}

// Must follow ReloadDevs, whose changed cells it reads, with a model set. One cell too wide
// settles the answer, as the fit covers the whole table; texts that got shorter leave the columns
// as they are.
bool TableDevMgr::TextOutgrowsColumn()
{
    const QVector<ModelDevMgr::Cell> &changed = m_model->GetChangedCells();
    if (changed.isEmpty())
        return false;
    const QVector<int> &ids = *m_model->GetShowCols();
    const QStyleOptionViewItem opt = viewOptions();
    const int grid = showGrid() ? 1 : 0;
    for (const ModelDevMgr::Cell &cell : changed) {
        // cell.col is a position among the shown columns, id the column shown there: widths are
        // remembered by id, columnWidth asks by position.
        const int id = ids[cell.col];
        // The check box column holds no text; its cells change only with new rows, which fit anyway.
        QHash<QString, int> *known = id > ModelDevMgr::COL_CHECK && id < ModelDevMgr::COL_NUM
                                         ? &m_text_widths[size_t(id)]
                                         : nullptr;
        int width = -1;
        if (known != nullptr)
            width = known->value(cell.text, -1);
        if (width < 0) {
            // What resizeColumnsToContents asks of the cell. The delegate reads the value afresh:
            // it is remembered for the text only while the two agree.
            const QModelIndex idx = m_model->index(cell.row, cell.col);
            width = itemDelegate(idx)->sizeHint(opt, idx).width() + grid;
            if (known != nullptr && idx.data(Qt::DisplayRole).toString() == cell.text) {
                if (known->size() >= TABLE_DEV_MGR_WIDTHS_KEPT)
                    known->clear();
                known->insert(cell.text, width);
            }
        }
        // An equal width still fits: a hint of 80 plus 1 for the grid outgrows a column of 80, not
        // one of 81.
        if (width > columnWidth(cell.col))
            return true;
    }
    return false;
}

void TableDevMgr::onTableHeader(int logicIndex)
{
    if (m_model == nullptr)
        return;
    m_model->SortBySection(logicIndex);
    onRefresh();
}

// The row clicked does not matter: any row header sorts by COL_NAME.
void TableDevMgr::onTableHeaderVect(int)
{
    if (m_model == nullptr)
        return;
    m_model->SortByCol(ModelDevMgr::COL_NAME);
    onRefresh();
}

// Passes the model's signal on as the view's own, so listeners stay connected when the model is
// replaced.
void TableDevMgr::onCheckChanged()
{
    emit signalCheckChanged();
}

void TableDevMgr::MoveCurrRowUp()
{
    MoveCurrRow(-1);
}

void TableDevMgr::MoveCurrRowDown()
{
    MoveCurrRow(1);
}

void TableDevMgr::MoveCurrRow(int step)
{
    const QModelIndex cur = currentIndex();
    if (m_model == nullptr || !cur.isValid())
        return;
    if (step < 0)
        m_model->MoveRowUp(cur);
    else
        m_model->MoveRowDown(cur);
    // Moving row 0 up asks for row -1, which is never valid, so the method ends without a refresh.
    const QModelIndex target = m_model->index(cur.row() + step, cur.column(), cur.parent());
    if (!target.isValid())
        return;
    onRefresh();
    // After the refresh, which may set the current index itself.
    setCurrentIndex(target);
}

int TableDevMgr::GetRowCount() const
{
    return m_model != nullptr ? m_model->rowCount() : 0;
}

int TableDevMgr::GetCheckedCount() const
{
    return m_model != nullptr ? m_model->GetCheckedCount() : 0;
}

CDevPtr TableDevMgr::GetCurrDev() const
{
    return m_model != nullptr ? m_model->GetDevAt(currentIndex()) : nullptr;
}

void TableDevMgr::ShowCol(int id)
{
    if (m_model != nullptr)
        m_model->SetColShown(id, true);
}

// Leaves the current row, scroll position and column widths alone; a fit that falls due here waits
// for the next onRefresh.
void TableDevMgr::ReloadAll()
{
    if (m_model == nullptr)
        return;
    m_model->ClearDevs();
    m_model->ReloadDevs();
}

void TableDevMgr::StoreOrder()
{
    if (m_model != nullptr)
        m_model->StoreOrder();
}

void TableDevMgr::CheckSameToo()
{
    const QModelIndex cur = currentIndex();
    if (m_model != nullptr && cur.isValid())
        m_model->CheckSameToo(cur);
}

void TableDevMgr::CheckSameOnly()
{
    const QModelIndex cur = currentIndex();
    if (m_model != nullptr && cur.isValid())
        m_model->CheckSameOnly(cur);
}
