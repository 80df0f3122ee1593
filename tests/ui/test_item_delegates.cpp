#include "ui/item_delegates.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <memory>

namespace {

QStringList items_of(const QComboBox *cmb)
{
    QStringList out;
    for (int i = 0; i < cmb->count(); ++i)
        out << cmb->itemText(i);
    return out;
}

TEST(ItemCmb, OffersTheChoicesAfterThePresentValueAndCommitsTheChosenText)
{
    const struct {
        const char *name;
        QVariant user;
        QStringList items;
        QString current;
    } rows[] = {
        {"empty list", QStringList(), {}, QString()},
        {"one element", QStringList({"a"}), {}, QString()},
        {"present among the choices", QStringList({"b", "a", "b", "c"}), {"a", "b", "c"}, "b"},
        {"present not among them", QStringList({"z", "a", "b"}), {"a", "b"}, "a"},
        {"no value", QVariant(), {}, QString()},
        {"a text converts to a list of one", QStringLiteral("x"), {}, QString()},
    };
    CItemCmb delegate;
    QStandardItemModel model(1, 1);
    const QModelIndex idx = model.index(0, 0);
    QWidget parent;
    for (const auto &r : rows) {
        model.setData(idx, QStringLiteral("before"), Qt::EditRole);
        model.setData(idx, r.user, Qt::UserRole);
        std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), idx));
        auto *cmb = qobject_cast<QComboBox *>(editor.get());
        ASSERT_NE(cmb, nullptr) << r.name;
        EXPECT_EQ(cmb->parentWidget(), &parent);
        delegate.setEditorData(cmb, idx);
        delegate.setEditorData(cmb, idx);  // again, as the view does when the cell changes
        EXPECT_EQ(items_of(cmb), r.items) << r.name;
        EXPECT_EQ(cmb->currentText(), r.current) << r.name;
        EXPECT_FALSE(cmb->isEditable());
        delegate.setModelData(cmb, &model, idx);
        EXPECT_EQ(model.data(idx, Qt::EditRole).toString(), r.current) << r.name;
    }

    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), idx));
    QStyleOptionViewItem option;
    option.rect = QRect(10, 20, 130, 40);
    delegate.updateEditorGeometry(editor.get(), option, idx);
    EXPECT_EQ(editor->pos(), QPoint(10, 20));
    EXPECT_EQ(editor->minimumSize(), QSize(130, 40));
}

TEST(ItemColor, AChosenColourIsWrittenAndACancelledDialogLeavesTheCell)
{
    CItemColor delegate;
    QStandardItemModel model(1, 1);
    const QModelIndex idx = model.index(0, 0);
    model.setData(idx, QColor(Qt::red), Qt::DecorationRole);

    std::unique_ptr<QWidget> editor(delegate.createEditor(nullptr, QStyleOptionViewItem(), idx));
    auto *dlg = qobject_cast<QColorDialog *>(editor.get());
    ASSERT_NE(dlg, nullptr);
    delegate.setEditorData(dlg, idx);
    EXPECT_EQ(dlg->currentColor(), QColor(Qt::red));

    dlg->setCurrentColor(Qt::blue);
    dlg->reject();
    delegate.setModelData(dlg, &model, idx);
    EXPECT_EQ(model.data(idx, Qt::DecorationRole).value<QColor>(), QColor(Qt::red));

    dlg->setCurrentColor(Qt::green);
    dlg->accept();
    delegate.setModelData(dlg, &model, idx);
    EXPECT_EQ(model.data(idx, Qt::EditRole).value<QColor>(), QColor(Qt::green));

    // An invalid index: nothing read, nothing written.
    dlg->setCurrentColor(Qt::yellow);
    delegate.setEditorData(dlg, QModelIndex());
    EXPECT_EQ(dlg->currentColor(), QColor(Qt::yellow));
    dlg->accept();
    delegate.setModelData(dlg, &model, QModelIndex());
    EXPECT_EQ(model.data(idx, Qt::EditRole).value<QColor>(), QColor(Qt::green));

    // The dialog is a window of its own: the cell's rectangle does not move it.
    const QPoint at = dlg->pos();
    QStyleOptionViewItem option;
    option.rect = QRect(300, 300, 10, 10);
    delegate.updateEditorGeometry(dlg, option, idx);
    EXPECT_EQ(dlg->pos(), at);
}

}  // namespace
