// The table view of stations: the main window's live device table, the station tables of the method
// dialogs and the column chooser's preview. It shows a ModelDevMgr, brings it up to date on request
// while keeping the operator's place, sorts on a header click and moves the current row with Ctrl or
// Alt and the arrow keys.
//
// Refreshing is cheap (the model merges the manager's list and tells what changed); fitting the
// columns to their contents is not (tens of milliseconds for a full table), so the view fits them
// only when rows or columns came or a cell's text no longer fits. Requests from the live polling
// (one per finished get info, hundreds a second on a large network) go through onRefreshRequest,
// which runs at most one refresh per interval.
//
// GUI thread only.
#ifndef VEXA_UI_TABLE_DEV_MGR_H
#define VEXA_UI_TABLE_DEV_MGR_H

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTableView>
#include <QTimer>

#include <array>

#include "core/station/dev.h"
#include "ui/model_dev_mgr.h"

class CDevMgr;
class QShortcut;

// The shortest time between two refreshes asked for through onRefreshRequest.
constexpr int TABLE_DEV_MGR_REFRESH_MS = 1000;
// Texts whose width a column remembers; beyond, it starts again.
constexpr int TABLE_DEV_MGR_WIDTHS_KEPT = 4096;

class TableDevMgr : public QTableView {
    Q_OBJECT
public:
    explicit TableDevMgr(QWidget *parent = nullptr);
    ~TableDevMgr() override;

    // Without a model yet: makes one on the manager singleton, owned by the view. Otherwise nothing.
    void InitModel();
    // Shows a model made elsewhere (not owned), e.g. the main table's in the column chooser.
    void SetModel(ModelDevMgr *model);
    ModelDevMgr *GetModel() const { return m_model; }

    // For tests: the interval of onRefreshRequest.
    void SetRefreshInterval(int ms) { m_refresh_ms = ms; }

    // --- operations kept with the view that nothing in the centre calls; none refreshes ---
    int GetRowCount() const;
    int GetCheckedCount() const;
    CDevPtr GetCurrDev() const;
    void ShowCol(int id);
    void ReloadAll();
    void StoreOrder();
    void CheckSameToo();
    void CheckSameOnly();

signals:
    // A check box was changed in the table.
    void signalCheckChanged();

public slots:
    // Brings the table up to date now, keeping the current row and the scroll position.
    void onRefresh();
    // A refresh soon: at once when the last one is older than the interval, else when it has passed;
    // requests meanwhile are one.
    void onRefreshRequest();
    void onTableHeader(int logicIndex);
    void onTableHeaderVect(int logicIndex);
    void onCheckChanged();
    void MoveCurrRowUp();
    void MoveCurrRowDown();

private:
    void AttachModel(ModelDevMgr *model);
    void MoveCurrRow(int step);
    // A changed text of the last reload wider than its column.
    bool TextOutgrowsColumn();

    CDevMgr *m_mgr = nullptr;
    ModelDevMgr *m_model = nullptr;
    QShortcut *m_ctrl_up = nullptr;
    QShortcut *m_ctrl_down = nullptr;
    QShortcut *m_alt_up = nullptr;
    QShortcut *m_alt_down = nullptr;
    int m_last_rows = 0;
    int m_last_cols = 0;
    // Rows came or the columns were replaced since the last fit.
    bool m_need_fit = true;
    // The current index just before a model reset; only its numbers are used.
    QModelIndex m_reset_cur;
    // Per column id, the width each text asked for, as resizeColumnsToContents measures it: a text
    // of a column needs the same width in every row, and most values repeat from second to second.
    // Emptied at each fit.
    std::array<QHash<QString, int>, ModelDevMgr::COL_NUM> m_text_widths;
    QTimer m_refresh_timer;
    QElapsedTimer m_since_refresh;
    int m_refresh_ms = TABLE_DEV_MGR_REFRESH_MS;
};

#endif
