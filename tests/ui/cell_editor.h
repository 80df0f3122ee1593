// A table cell edited the ways an operator edits it: its editor opened as a double click opens it and
// left as moving the focus away leaves it (the delegate commits on the focus-out), with or without a
// choice, keys typed at the view, or a text put into the cell as a paste would put it (setData).
// Header only, for the widget tests of every table that edits through a delegate.
#ifndef VEXA_TESTS_UI_CELL_EDITOR_H
#define VEXA_TESTS_UI_CELL_EDITOR_H

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QStringList>
#include <QtTest/QTest>

namespace cell_test {

enum class Way {
    OpenClose,  // the editor opened and left without a change
    Choose,     // another item of the editor chosen, then left
    Typed,      // the text typed at the view: the editor opens on the first key, then left
    Pasted,     // the text put into the cell's model (what a paste reaches)
};

inline const char *WayName(Way w)
{
    switch (w) {
    case Way::OpenClose:
        return "editor opened and left";
    case Way::Choose:
        return "editor choice";
    case Way::Typed:
        return "typed";
    default:
        return "pasted";
    }
}

// What the editor offered when it opened; empty when none opened.
struct Opened {
    bool opened = false;
    QStringList items;
    QString shown;
};

inline QComboBox *OpenCombo(QAbstractItemView *view, const QModelIndex &cell)
{
    return qobject_cast<QComboBox *>(view->indexWidget(cell));
}

// Leaves the open editor as a focus moving elsewhere does.
inline void Leave(QAbstractItemView *view, const QModelIndex &cell)
{
    QWidget *editor = view->indexWidget(cell);
    if (!editor)
        return;
    QApplication::setActiveWindow(nullptr);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(editor, &out);
    QApplication::processEvents();
}

// Edits cell by way; text is the choice (Choose), the keys (Typed) or the text (Pasted).
inline Opened Edit(QAbstractItemView *view, const QModelIndex &cell, Way way, const QString &text = QString())
{
    Opened o;
    view->setCurrentIndex(cell);
    if (way == Way::Pasted) {
        view->model()->setData(cell, text, Qt::EditRole);
        return o;
    }
    if (way == Way::Typed)
        QTest::keyClicks(view, text);
    else
        view->edit(cell);
    QApplication::processEvents();
    if (QComboBox *cmb = OpenCombo(view, cell)) {
        o.opened = true;
        for (int i = 0; i < cmb->count(); ++i)
            o.items << cmb->itemText(i);
        o.shown = cmb->currentText();
        if (way == Way::Choose)
            cmb->setCurrentIndex(cmb->findText(text));
    }
    Leave(view, cell);
    return o;
}

}  // namespace cell_test

#endif
