// The column chooser of the main device table (title "设置显示项"): five groups of check lists, each
// tick taking effect at once in a preview that shares the main table's model. OK stores the choice
// under "DevMgrCols"; Cancel puts back the columns the dialog opened with; "恢复默认" shows the
// default set (stored only by OK). Closed otherwise, the columns chosen so far stay and nothing is
// stored. GUI thread only.
#ifndef VEXA_APP_DLG_SHOW_ITEM_H
#define VEXA_APP_DLG_SHOW_ITEM_H

#include <QDialog>
#include <QMap>
#include <QVector>

#include "ui/model_dev_mgr.h"

class TableDevMgr;

namespace Ui {
class DlgShowItem;
}

class DlgShowItem : public QDialog {
    Q_OBJECT
public:
    // table (not owned) must have its model.
    explicit DlgShowItem(TableDevMgr *table, QWidget *parent = nullptr);
    ~DlgShowItem() override;

private slots:
    void onItemChecked(ModelDevMgr::ColItem item, bool checked);
    void on_btnCancel_clicked();
    void on_btnOk_clicked();
    void on_btnRestore_clicked();

private:
    using ColMap = QMap<ModelDevMgr::ColItem, bool>;

    void InitItems();
    void ApplyShowCols(const QVector<int> &ids);
    static void MarkShown(ColMap *map, const QVector<int> &ids);
    void RefreshPreview();

    Ui::DlgShowItem *ui;
    TableDevMgr *m_table;
    ModelDevMgr *m_model;
    QVector<int> m_saved;
    ColMap m_base_info;
    ColMap m_ver_info;
    ColMap m_sys_info;
    ColMap m_gps_info;
    ColMap m_net_info;
};

#endif
