/*
 * Drives the two cell delegates by hand, in the order a view would: create the editor, load it
 * from the cell, change it, write it back. The combo box delegate takes its list from
 * Qt::UserRole, where the first text is the present value and the rest are the choices, and writes
 * the chosen text to Qt::EditRole. The colour delegate loads its dialog from Qt::DecorationRole
 * and writes to Qt::EditRole once the dialog was accepted. Both tests also call
 * updateEditorGeometry(), which places the combo box in the cell and leaves the dialog where it
 * is.
 */
#include "ui/item_delegates.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <memory>

namespace {

// Keeps order and duplicates, so a list filled twice shows in the comparison.
QStringList items_of(const QComboBox *cmb)
{
    QStringList out;
    for (int i = 0; i < cmb->count(); ++i)
        out << cmb->itemText(i);
    return out;
}

// The editor opens on the value the cell holds, one the choices lack included, and writes only a
// choice that differs from it: opened and left, it changes nothing.
TEST(ItemCmb, OffersTheChoicesAfterThePresentValueAndCommitsTheChosenText)
{
    // The first text of user is the present value. {"b", "a", "b", "c"} offers a, b, c and opens
    // on b; {"z", "a", "b"} has no z among its choices, so z is added at the end and the editor
    // opens on it. Written as "before" means that the cell was left alone.
    const struct {
        const char *name;
        QVariant user;
        QStringList items;
        QString current;
        QString choose;  // chosen before the editor is left, if not empty
        QString written;
    } rows[] = {
        {"empty list", QStringList(), {}, QString(), QString(), "before"},
        {"one element", QStringList({"a"}), {"a"}, "a", QString(), "before"},
        {"present among the choices", QStringList({"b", "a", "b", "c"}), {"a", "b", "c"}, "b", QString(), "before"},
        {"present not among them", QStringList({"z", "a", "b"}), {"a", "b", "z"}, "z", QString(), "before"},
        {"no text present, not among them", QStringList({"", "a", "b"}), {"a", "b", ""}, "", QString(), "before"},
        {"another chosen", QStringList({"b", "a", "b", "c"}), {"a", "b", "c"}, "b", "c", "c"},
        {"a choice for a value not among them", QStringList({"z", "a", "b"}), {"a", "b", "z"}, "z", "a", "a"},
        {"no value", QVariant(), {}, QString(), QString(), "before"},
        {"a text converts to a list of one", QStringLiteral("x"), {"x"}, "x", QString(), "before"},
    };
    CItemCmb delegate;
    QStandardItemModel model(1, 1);
    const QModelIndex idx = model.index(0, 0);
    QWidget parent;
    for (const auto &r : rows) {
        // Set anew for each row, to a text that none of the lists has, so that any write by the
        // delegate is seen.
        model.setData(idx, QStringLiteral("before"), Qt::EditRole);
        model.setData(idx, r.user, Qt::UserRole);
        // The editor is a child of parent but is deleted here first, at the end of each round,
        // which takes it off its parent's list.
        std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), idx));
        auto *cmb = qobject_cast<QComboBox *>(editor.get());
        ASSERT_NE(cmb, nullptr) << r.name;
        EXPECT_EQ(cmb->parentWidget(), &parent);
        delegate.setEditorData(cmb, idx);
        delegate.setEditorData(cmb, idx);  // again, as the view does when the cell changes
        // After two loads the list must still be the single one: a load that added without
        // clearing would give every choice twice.
        EXPECT_EQ(items_of(cmb), r.items) << r.name;
        EXPECT_EQ(cmb->currentText(), r.current) << r.name;
        EXPECT_FALSE(cmb->isEditable());
        if (!r.choose.isEmpty())
            cmb->setCurrentIndex(cmb->findText(r.choose));
        delegate.setModelData(cmb, &model, idx);
        EXPECT_EQ(model.data(idx, Qt::EditRole).toString(), r.written) << r.name;
    }

    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), idx));
    QStyleOptionViewItem option;
    option.rect = QRect(10, 20, 130, 40);
    delegate.updateEditorGeometry(editor.get(), option, idx);
    EXPECT_EQ(editor->pos(), QPoint(10, 20));
    // The cell's size arrives as the editor's minimum size, so that is what is compared, not the
    // current size.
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

    // Blue is picked and then cancelled. setModelData() is called all the same, so it is the
    // delegate that has to look at the dialog's result.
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
    // Accepted again, so that the invalid index is the one thing that can hold the write back.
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
