#include "ui/item_delegates.h"

#include <QColorDialog>
#include <QComboBox>

CItemCmb::CItemCmb(QObject *parent) : QItemDelegate(parent) {}

QWidget *CItemCmb::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return new QComboBox(parent);
}

namespace {

// The cell's Qt::UserRole list into *list; false when it has none, not even the held value.
bool HeldText(const QModelIndex &index, QStringList *list)
{
    list->clear();
    if (!index.model())
        return false;
    const QVariant v = index.data(Qt::UserRole);
    if (v.canConvert<QStringList>())
        *list = v.toStringList();
    return !list->isEmpty();
}

} // namespace

void CItemCmb::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *cmb = qobject_cast<QComboBox *>(editor);
    if (!cmb)
        return;
    QStringList list;
    const bool held = HeldText(index, &list);
    // The view calls this again when the cell changes while its editor is open: refill, never add twice.
    cmb->clear();
    if (!held)
        return;
    for (int i = 1; i < list.size(); ++i)
        cmb->addItem(list.at(i));
    // A value the list lacks (a station's own choice, a kind the table does not offer) gets an item
    // of its own, so that the editor shows what the cell holds rather than the first choice.
    int at = cmb->findText(list.at(0));
    if (at < 0) {
        cmb->addItem(list.at(0));
        at = cmb->count() - 1;
    }
    cmb->setCurrentIndex(at);
}

void CItemCmb::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *cmb = qobject_cast<QComboBox *>(editor);
    if (!cmb || !model || cmb->currentIndex() < 0)
        return;
    // An editor opened and left without a new choice writes nothing: the cell keeps its value, also
    // one that its text would not give back.
    QStringList list;
    if (HeldText(index, &list) && cmb->currentText() == list.at(0))
        return;
    model->setData(index, cmb->currentText(), Qt::EditRole);
}

void CItemCmb::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->move(option.rect.topLeft());
    editor->setMinimumSize(option.rect.size());
}

CItemColor::CItemColor(QObject *parent) : QItemDelegate(parent) {}

QWidget *CItemColor::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return new QColorDialog(parent);
}

void CItemColor::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *dlg = qobject_cast<QColorDialog *>(editor);
    if (!dlg || !index.isValid() || !index.model())
        return;
    dlg->setCurrentColor(index.data(Qt::DecorationRole).value<QColor>());
}

void CItemColor::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *dlg = qobject_cast<QColorDialog *>(editor);
    if (!dlg || !model || !index.isValid())
        return;
    const QColor c = dlg->selectedColor();
    if (c.isValid())
        model->setData(index, c, Qt::EditRole);
}

void CItemColor::updateEditorGeometry(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const {}
