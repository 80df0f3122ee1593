// Editors of table cells that several views share: a choice from a list (CItemCmb) and a colour
// (CItemColor). GUI thread only.
#ifndef VEXA_UI_ITEM_DELEGATES_H
#define VEXA_UI_ITEM_DELEGATES_H

#include <QItemDelegate>

// The cell's Qt::UserRole value is a list of texts: element 0 the present value, the rest the choices.
// A present value that is no choice is offered as an item of its own. A choice other than the present
// value is written back in Qt::EditRole; the present value is not written at all.
class CItemCmb : public QItemDelegate {
    Q_OBJECT
public:
    explicit CItemCmb(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The cell's colour is its Qt::DecorationRole value; a colour chosen in the dialog is written back
// in Qt::EditRole, a cancelled dialog changes nothing. The dialog is a window of its own.
class CItemColor : public QItemDelegate {
    Q_OBJECT
public:
    explicit CItemColor(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#endif
