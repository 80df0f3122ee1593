// Every editable text field of a page tried with texts that are no number or time: each typed with
// the keyboard, the focus moved away, each sending button pressed, and the outcome judged. The fields
// are found, not listed, so a field added to a page later is tried without touching its test.
// Header-only; widget tests (QT_QPA_PLATFORM=offscreen).
//
//   field_sweep::Page page;
//   page.root = &dlg;  page.buttons = {start};
//   page.sent = [&] { return station.requests().size(); };
//   for (const auto &o : field_sweep::Sweep(page))  EXPECT_TRUE(o.ok) << o.Describe();
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QByteArray>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "core/text_forms.h"
#include "ui/ui_modal.h"

namespace field_sweep {

// One editable text field: an edit (a spin box's or date edit's own edit counts as that box), or an
// editable cell of an item view.
struct Field {
    QString name;                // the widget's object name; "<view>[row,column]" for a cell
    QString label;               // the text of the label beside it, ":" and blanks cut; "" if none
    QPointer<QWidget> widget;    // the edit or spin box; the view for a cell
    QPersistentModelIndex cell;  // a cell's index
    bool time = false;           // a time field: "yyyy/MM/dd HH:mm:ss" shown, or a date-time edit

    bool IsCell() const { return cell.isValid(); }
    QString Text() const;
};

// What one press gave.
struct Outcome {
    QString field;
    QString label;
    QString text;
    QString typed;             // what the field showed once typed (a validator may have kept keys out)
    QString button;
    bool pressed = false;      // the button was enabled and clicked
    QStringList boxes;         // every box the press opened, "title|text"
    size_t sent = 0;           // requests that reached a station
    QString kept;              // the field's text after the press
    bool allowed = false;      // the caller lets the field take this text
    bool changed = false;      // Page::state differed after the press
    bool step = false;         // the button is one of Page::steps
    bool cell = false;
    bool ok = false;
    std::string Describe() const;
};

// Texts that are no number: the empty field, a number's first keys alone, a typing slip, and what
// a float reader would take.
inline QStringList NoNumberTexts()
{
    return {QString(), QStringLiteral("-"), QStringLiteral("."), QStringLiteral("e"), QStringLiteral("abc"),
            QStringLiteral("1O"), QStringLiteral("nan"), QStringLiteral("1e400")};
}

// A time field also gets a letter O for a zero and a date that does not exist.
inline QStringList NoTimeTexts()
{
    QStringList t = NoNumberTexts();
    t << QStringLiteral("2026/12/20 1O:00:00") << QStringLiteral("2026/13/40 10:00:00");
    return t;
}

struct Page {
    QWidget *root = nullptr;
    // The page's own fields only: children under these are left to their own page's sweep.
    std::vector<QWidget *> skip;
    // The buttons that send, store, export or step; each is pressed once for every field and text.
    std::vector<QAbstractButton *> buttons;
    // Everything a refused press must leave as it was (the parameter blocks, the stations' records,
    // the files written), as bytes; read before and after each press. A press judged refused must
    // leave it unchanged.
    std::function<QByteArray()> state;
    // Of buttons, those that read only some fields (a step button reads the point and the spacing):
    // for a field such a press does not read, taking nothing is right as well: no box, nothing
    // sent, nothing changed, and the field still showing what was typed.
    std::vector<QAbstractButton *> steps;
    // Requests that reached any station so far; read after each press once busy() is false.
    std::function<size_t()> sent;
    // Whatever the press started is still on its way: awaited, at most settle_ms.
    std::function<bool()> busy;
    int settle_ms = 5000;
    // Called before each trial, with the fields as they were found (clear the stations' records,
    // set the other fields to good values...).
    std::function<void()> before;
    // The field may take this text (an allowed empty field, a free text such as a name): the press
    // may send and need not box.
    std::function<bool(const Field &, const QString &text)> allowed;
    // Texts tried in a field besides the common ones: numbers outside the range the page marks.
    std::function<QStringList(const Field &)> more;
    // Fields left out of this sweep (free text another sweep of the same page already tried);
    // every field is tried when empty.
    std::function<bool(const Field &)> leave;
    // The answer to a box: Yes to a question, so a confirmation never hides a send; Ok otherwise.
    std::function<int(QDialog *)> answer;
};

// The page's editable text fields, in the order findChildren gives them.
std::vector<Field> Find(QWidget *root, const std::vector<QWidget *> &skip = {});

// Tries every field of page with each of its texts and each button; returns one outcome a press.
// The field's text is put back after each trial.
std::vector<Outcome> Sweep(const Page &page);

// The default judgement: the caller allows the text; or the field's validator kept keys out and what
// it shows is a number, which may go out as shown ("1e400" typed into a field of digits shows
// "1400" or "140"); or nothing reached a station, exactly one box opened and it names the field by
// its label (or object name) and the text shown (a number refused for its value may be named by the
// rule it breaks instead: "must be above 0"), and an edit still shows it (a cell's model may keep
// its own value).
bool Judge(Outcome *o);

// ---- implementation ----

namespace detail {

inline bool Under(const QWidget *w, const std::vector<QWidget *> &skip)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        for (const QWidget *s : skip) {
            if (p == s)
                return true;
        }
    }
    return false;
}

inline QString Clean(QString t)
{
    t = t.trimmed();
    while (t.endsWith(QLatin1Char(':')) || t.endsWith(QChar(0xFF1A)))
        t.chop(1);
    return t.trimmed();
}

// The label of a field: its buddy, the form row's label, the nearest label left of it in a grid
// row, or the label before it in a box layout.
inline QString LabelOf(QWidget *w)
{
    QWidget *top = w->window();
    for (QLabel *l : top->findChildren<QLabel *>()) {
        if (l->buddy() == w)
            return Clean(l->text());
    }
    QWidget *parent = w->parentWidget();
    QLayout *lay = parent ? parent->layout() : nullptr;
    std::function<QString(QLayout *)> search = [&](QLayout *l) -> QString {
        if (!l)
            return QString();
        if (auto *form = qobject_cast<QFormLayout *>(l)) {
            if (auto *lbl = qobject_cast<QLabel *>(form->labelForField(w)))
                return Clean(lbl->text());
        }
        const int at = l->indexOf(w);
        if (at >= 0) {
            if (auto *grid = qobject_cast<QGridLayout *>(l)) {
                int row = 0, col = 0, rs = 0, cs = 0;
                grid->getItemPosition(at, &row, &col, &rs, &cs);
                for (int c = col - 1; c >= 0; --c) {
                    QLayoutItem *it = grid->itemAtPosition(row, c);
                    if (auto *lbl = it ? qobject_cast<QLabel *>(it->widget()) : nullptr)
                        return Clean(lbl->text());
                }
                return QString();
            }
            for (int i = at - 1; i >= 0; --i) {
                if (auto *lbl = qobject_cast<QLabel *>(l->itemAt(i)->widget()))
                    return Clean(lbl->text());
            }
            return QString();
        }
        for (int i = 0; i < l->count(); ++i) {
            const QString found = search(l->itemAt(i)->layout());
            if (!found.isEmpty())
                return found;
        }
        return QString();
    };
    return search(lay);
}

inline bool LooksLikeTime(const QString &text)
{
    static const QRegularExpression kTime(QStringLiteral("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    return kTime.match(text).hasMatch();
}

inline QWidget *EditorOf(QAbstractItemView *view)
{
    QWidget *f = QApplication::focusWidget();
    return f && view->isAncestorOf(f) && f != view && f != view->viewport() ? f : nullptr;
}

// Whether the cell's editor is an edit; the editor opened to see is closed by the focus going back to
// the view (Escape could reach a dialog and end it), committing the value it opened with.
inline bool TextCell(const Field &f)
{
    auto *view = qobject_cast<QAbstractItemView *>(f.widget);
    view->setFocus(Qt::MouseFocusReason);
    view->setCurrentIndex(f.cell);
    view->edit(f.cell);
    QWidget *editor = EditorOf(view);
    const bool text = qobject_cast<QLineEdit *>(editor) || qobject_cast<QAbstractSpinBox *>(editor);
    view->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    return text;
}

inline void ClearAndType(QWidget *w, const QString &text)
{
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(w, text);
}

inline void SetBack(const Field &f, const QString &text)
{
    if (f.IsCell()) {
        const_cast<QAbstractItemModel *>(f.cell.model())->setData(f.cell, text, Qt::EditRole);
    } else if (auto *e = qobject_cast<QLineEdit *>(f.widget)) {
        e->setText(text);
    } else if (auto *s = qobject_cast<QAbstractSpinBox *>(f.widget)) {
        if (QLineEdit *inner = s->findChild<QLineEdit *>())
            inner->setText(text);
        s->interpretText();
    }
}

}  // namespace detail

inline QString Field::Text() const
{
    if (IsCell())
        return cell.data(Qt::EditRole).toString();
    if (auto *e = qobject_cast<QLineEdit *>(widget))
        return e->text();
    if (auto *s = qobject_cast<QAbstractSpinBox *>(widget))
        return s->text();
    return QString();
}

inline std::string Outcome::Describe() const
{
    QString d = QStringLiteral("%1 (%2) \"%3\" shown \"%4\", %5: ").arg(field, label, text, typed, button);
    d += pressed ? QStringLiteral("sent %1, kept \"%2\", boxes [%3]").arg(sent).arg(kept, boxes.join(QStringLiteral("; ")))
                 : QStringLiteral("button disabled");
    if (changed)
        d += QStringLiteral(", the parameters changed");
    return d.toStdString();
}

inline std::vector<Field> Find(QWidget *root, const std::vector<QWidget *> &skip)
{
    std::vector<Field> out;
    auto usable = [&](QWidget *w) { return w->isVisibleTo(root) && w->isEnabled() && !detail::Under(w, skip); };
    for (QLineEdit *e : root->findChildren<QLineEdit *>()) {
        QWidget *owner = e->parentWidget();
        // A spin box's, combo box's or open cell editor's own edit is not a field of its own.
        if (qobject_cast<QAbstractSpinBox *>(owner) || qobject_cast<QComboBox *>(owner))
            continue;
        if (owner && qobject_cast<QAbstractItemView *>(owner->parentWidget()))
            continue;
        if (!usable(e) || e->isReadOnly())
            continue;
        Field f;
        f.name = e->objectName();
        f.label = detail::LabelOf(e);
        f.widget = e;
        f.time = detail::LooksLikeTime(e->text());
        out.push_back(f);
    }
    for (QAbstractSpinBox *s : root->findChildren<QAbstractSpinBox *>()) {
        if (!usable(s) || s->isReadOnly())
            continue;
        Field f;
        f.name = s->objectName();
        f.label = detail::LabelOf(s);
        f.widget = s;
        f.time = qobject_cast<QDateTimeEdit *>(s) != nullptr;
        out.push_back(f);
    }
    for (QAbstractItemView *v : root->findChildren<QAbstractItemView *>()) {
        QAbstractItemModel *m = v->model();
        if (!m || !usable(v) || v->editTriggers() == QAbstractItemView::NoEditTriggers)
            continue;
        // A combo box's list is a choice and a header a title, not a field.
        if (qobject_cast<QHeaderView *>(v) || qobject_cast<QComboBox *>(v->parentWidget()))
            continue;
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex idx = m->index(r, c);
                if (!(m->flags(idx) & Qt::ItemIsEditable))
                    continue;
                Field f;
                f.name = QStringLiteral("%1[%2,%3]").arg(v->objectName()).arg(r).arg(c);
                f.label = m->headerData(c, Qt::Horizontal).toString();
                f.widget = v;
                f.cell = idx;
                f.time = detail::LooksLikeTime(idx.data(Qt::EditRole).toString());
                out.push_back(f);
            }
        }
    }
    return out;
}

inline bool Judge(Outcome *o)
{
    float shown = 0.0f;
    if (o->allowed || (o->typed != o->text && TextToFloat(o->typed, &shown) && o->kept == o->typed))
        return o->ok = true;
    bool named = false;
    if (o->boxes.size() == 1) {
        const QString &b = o->boxes.front();
        const QString who = o->label.isEmpty() ? o->field : o->label;
        float v = 0.0f;
        named = b.contains(who) && (o->typed.isEmpty() || b.contains(o->typed) || TextToFloat(o->typed, &v));
    }
    const bool untouched = o->sent == 0 && !o->changed && (o->cell || o->kept == o->typed);
    if (o->step && o->pressed && o->boxes.isEmpty() && untouched)
        return o->ok = true;
    return o->ok = o->pressed && untouched && named;
}

inline std::vector<Outcome> Sweep(const Page &page)
{
    std::vector<Outcome> outcomes;
    QWidget *window = page.root->window();
    window->show();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        return outcomes;

    QStringList boxes;
    UiSetModalHook([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        boxes << (box ? d->windowTitle() + QStringLiteral("|") + box->text() : d->windowTitle());
        if (page.answer)
            return page.answer(d);
        if (qobject_cast<QFileDialog *>(d))
            return int(QDialog::Rejected);
        if (box && (box->standardButtons() & QMessageBox::Yes))
            return int(QMessageBox::Yes);
        return box ? int(QMessageBox::Ok) : int(QDialog::Accepted);
    });

    const std::vector<Field> fields = Find(page.root, page.skip);
    for (const Field &f : fields) {
        if (page.leave && page.leave(f))
            continue;
        // A cell edited through a list of choices takes no typed text.
        if (f.IsCell() && !detail::TextCell(f))
            continue;
        QStringList texts = f.time ? NoTimeTexts() : NoNumberTexts();
        if (page.more)
            texts << page.more(f);
        for (const QString &text : texts) {
            for (QAbstractButton *button : page.buttons) {
                if (!f.widget)
                    continue;
                // A press that went out may have turned the dialog to another page: back to this one.
                for (QWidget *w = page.root; w && w->parentWidget(); w = w->parentWidget()) {
                    if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget()))
                        stack->setCurrentWidget(w);
                }
                if (page.before)
                    page.before();
                const QString was = f.Text();
                boxes.clear();
                const size_t sent_before = page.sent ? page.sent() : 0;

                // Typed as an operator types it, then the focus goes to the button.
                QString typed;
                if (f.IsCell()) {
                    auto *view = qobject_cast<QAbstractItemView *>(f.widget);
                    view->setFocus(Qt::MouseFocusReason);
                    view->setCurrentIndex(f.cell);
                    view->edit(f.cell);
                    if (QWidget *editor = detail::EditorOf(view)) {
                        detail::ClearAndType(editor, text);
                        if (auto *e = qobject_cast<QLineEdit *>(editor))
                            typed = e->text();
                    }
                } else {
                    QWidget *target = f.widget;
                    if (auto *s = qobject_cast<QAbstractSpinBox *>(target)) {
                        if (QLineEdit *inner = s->findChild<QLineEdit *>())
                            target = inner;
                    }
                    f.widget->setFocus(Qt::MouseFocusReason);
                    detail::ClearAndType(target, text);
                    typed = f.Text();
                }
                button->setFocus(Qt::MouseFocusReason);
                QApplication::processEvents();

                Outcome o;
                o.field = f.name;
                o.label = f.label;
                o.text = text;
                o.typed = typed;
                o.cell = f.IsCell();
                o.button = button->objectName().isEmpty() ? button->text() : button->objectName();
                o.pressed = button->isEnabled() && button->isVisible();
                o.step = std::find(page.steps.begin(), page.steps.end(), button) != page.steps.end();
                // Read once typed: the page may store each key as it comes, the press may not.
                const QByteArray state_before = page.state ? page.state() : QByteArray();
                if (o.pressed)
                    QTest::mouseClick(button, Qt::LeftButton);
                // Still busy after the bound: the outcome is read as it stands and judged.
                if (page.busy && !QTest::qWaitFor([&] { return !page.busy(); }, page.settle_ms))
                    o.boxes << QStringLiteral("(still busy after %1 ms)").arg(page.settle_ms);
                o.sent = page.sent ? page.sent() - sent_before : 0;
                o.boxes = boxes + o.boxes;
                o.kept = f.Text();
                o.changed = page.state && page.state() != state_before;
                o.allowed = page.allowed && page.allowed(f, text);
                Judge(&o);
                outcomes.push_back(o);

                boxes.clear();
                detail::SetBack(f, was);
            }
        }
    }
    UiSetModalHook(nullptr);
    return outcomes;
}

}  // namespace field_sweep
