/*
 * Ties each list row to a column id through m_ids, keyed by the item's pointer. UpdateChecks
 * pushes the borrowed map's values into the check boxes; a click goes out as itemChecked and
 * leaves that map as it was.
 */
#include "app/list_show_item.h"

CListShowItem::CListShowItem(QWidget *parent) : QListWidget(parent)
{
    // itemClicked comes from the mouse only, so check states set by code emit no itemChecked.
    connect(this, &QListWidget::itemClicked, this, &CListShowItem::onClicked);
}

CListShowItem::~CListShowItem() = default;

void CListShowItem::SetItems(QMap<ModelDevMgr::ColItem, bool> *items)
{
    // clear() deletes the items, so the pointers kept in m_ids must go with them.
    clear();
    m_ids.clear();
    m_items = items;
    if (items == nullptr)
        return;
    for (auto it = items->constBegin(); it != items->constEnd(); ++it) {
        auto *item = new QListWidgetItem(ModelDevMgr::GetColName(it.key()), this);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        m_ids.insert(item, it.key());
    }
}

void CListShowItem::SetColChecked(ModelDevMgr::ColItem id, bool checked)
{
    for (auto it = m_ids.constBegin(); it != m_ids.constEnd(); ++it) {
        if (it.value() == id)
            it.key()->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CListShowItem::UpdateChecks()
{
    if (m_items == nullptr)
        return;
    for (auto it = m_items->constBegin(); it != m_items->constEnd(); ++it)
        SetColChecked(it.key(), it.value());
}

void CListShowItem::onClicked(QListWidgetItem *itemWdt)
{
    const auto it = m_ids.constFind(itemWdt);
    if (it != m_ids.constEnd())
        emit itemChecked(it.value(), itemWdt->checkState() == Qt::Checked);
}
