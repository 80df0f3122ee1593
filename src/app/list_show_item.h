// One group of the column chooser: a check list of column ids whose map (id -> shown) belongs to the
// dialog. Any click on an item reports the item's id and its check state. GUI thread only.
#ifndef VEXA_APP_LIST_SHOW_ITEM_H
#define VEXA_APP_LIST_SHOW_ITEM_H

#include <QListWidget>
#include <QMap>

#include "ui/model_dev_mgr.h"

class CListShowItem : public QListWidget {
    Q_OBJECT
public:
    explicit CListShowItem(QWidget *parent = nullptr);
    ~CListShowItem() override;

    // Borrows items (the dialog's) and lists one checkable item per id, in ascending id order; the
    // check states follow with UpdateChecks.
    void SetItems(QMap<ModelDevMgr::ColItem, bool> *items);
    void SetColChecked(ModelDevMgr::ColItem id, bool checked);
    // The check states from the borrowed map; nothing before SetItems.
    void UpdateChecks();

signals:
    void itemChecked(ModelDevMgr::ColItem item, bool checked);

public slots:
    void onClicked(QListWidgetItem *itemWdt);

private:
    QMap<ModelDevMgr::ColItem, bool> *m_items = nullptr;
    QMap<QListWidgetItem *, ModelDevMgr::ColItem> m_ids;
};

#endif
