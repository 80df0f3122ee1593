// Every way a value enters a page, tried. Sweep: every editable text field typed with texts that are
// no number or time, the focus moved away, each button that sends, stores, exports or steps pressed,
// and the outcome judged. RunSweep: while the stations acquire, every field typed and every press the
// page offers made (buttons, header sections, the choices of combo boxes, an import answered with a
// good file): the running measurement keeps its parameters. ImportSweep: every import the page offers,
// fed a good file and then that file with each of its numbers in turn made NaN, infinite or outside
// its range, and with each kind of line it cannot take (CsvLinesBad; a TBL's records, in the tests
// of its page). Fields, presses and imports are found, not listed, so one added to a page later is
// tried without touching its test. Header-only; widget tests (QT_QPA_PLATFORM=offscreen).
//
//   field_sweep::Page page;
//   page.root = &dlg;  page.buttons = {start};
//   page.sent = [&] { return station.requests().size(); };
//   for (const auto &o : field_sweep::Sweep(page))  EXPECT_TRUE(o.ok) << o.Describe();
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QByteArray>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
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
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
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
    // the files written), as bytes; read after the text is typed and after the press. A press judged
    // refused must leave it unchanged; for text of which no first part is a number it is read before
    // the text is typed, as no key of it may change anything either.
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
    // The item views (object names) whose cells are fields: the page may fill them only once it is
    // shown and its events have run. The sweep waits for each to show an editable cell before it
    // looks for fields, up to tables_ms, and a table still without one fails the sweep instead of
    // leaving its cells untried.
    QStringList tables;
    int tables_ms = 20000;
};

// Waits until each view of page.tables under page.root shows an editable cell, at most
// page.tables_ms; the names of those that never did.
QStringList AwaitTables(const Page &page);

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

// Whether no first part of text (the keys typed so far at any moment) reads as a number.
inline bool NoPartIsNumber(const QString &text)
{
    float v = 0.0f;
    for (int n = 1; n <= text.size(); ++n) {
        if (TextToFloat(text.left(n), &v))
            return false;
    }
    return true;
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
        // Typed back, as an operator would: a page that follows its edits by key takes it as well.
        if (e->isEnabled() && !e->isReadOnly() && e->isVisible()) {
            e->setFocus(Qt::MouseFocusReason);
            ClearAndType(e, text);
        }
        if (e->text() != text)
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

inline QStringList AwaitTables(const Page &page)
{
    auto filled = [&page](const QString &name) {
        for (const Field &f : Find(page.root, page.skip)) {
            if (f.IsCell() && f.widget && f.widget->objectName() == name)
                return true;
        }
        return false;
    };
    QStringList empty;
    for (const QString &name : page.tables) {
        if (!QTest::qWaitFor([&] { return filled(name); }, page.tables_ms))
            empty << name;
    }
    return empty;
}

inline std::vector<Outcome> Sweep(const Page &page)
{
    std::vector<Outcome> outcomes;
    QWidget *window = page.root->window();
    window->show();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window, page.tables_ms)) {
        Outcome o;
        o.field = window->objectName();
        o.boxes << QStringLiteral("the page's window never became active: nothing tried");
        outcomes.push_back(o);
        return outcomes;
    }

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

    // A table that never filled is a failed outcome of its own, never a sweep of fewer fields.
    for (const QString &t : AwaitTables(page)) {
        Outcome o;
        o.field = t;
        o.button = QStringLiteral("(none)");
        o.pressed = true;
        o.boxes << QStringLiteral("the table showed no editable cell within %1 ms").arg(page.tables_ms);
        outcomes.push_back(o);
    }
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
                const bool clean = detail::NoPartIsNumber(text);
                // The field's own text typed again first: what the page stores as its keys come is
                // stored now, so that the state read is the page's own and not one an earlier trial
                // left behind.
                if (clean && page.state && !f.IsCell()) {
                    QWidget *target = f.widget;
                    if (auto *sb = qobject_cast<QAbstractSpinBox *>(target)) {
                        if (QLineEdit *inner = sb->findChild<QLineEdit *>())
                            target = inner;
                    }
                    f.widget->setFocus(Qt::MouseFocusReason);
                    detail::ClearAndType(target, was);
                    QApplication::processEvents();
                }
                const QByteArray state_typed = page.state && clean ? page.state() : QByteArray();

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
                // Read once typed when a first part of the text is a number (the page may store each key
                // as it comes, the press may not); before it otherwise, as no key of such text may
                // change anything.
                const QByteArray state_before = !page.state ? QByteArray() : clean ? state_typed : page.state();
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

// ---- every press, during a run; every import ----

// One press a page offers: a button, a section of a table's header, or one choice of a combo box.
struct Press {
    QString name;
    QPointer<QWidget> widget;
    std::function<void()> act;
    bool button = false;
};

// A number or a line of a file made bad: the key (or the row) that holds it, the value written
// there (or what was done to the line), the file's bytes.
struct BadFile {
    BadFile() = default;
    BadFile(QString k, QString v, QByteArray b, QStringList n = {}, bool r = false)
        : key(std::move(k)), value(std::move(v)), bytes(std::move(b)), named(std::move(n)), refuse(r)
    {
    }
    QString key;
    QString value;
    QByteArray bytes;
    // What a refusal must name besides the file (its line and column, or the name the file lacks);
    // empty: the key.
    QStringList named;
    // Only a refusal passes: the file may not be taken, even as the good sample was.
    bool refuse = false;
};

// The files of one kind (by suffix) that imports are fed: good samples, and for a sample every file
// with one of its numbers made bad.
// A valid file written otherwise than a sample (quoted fields, another separator, a heading, another
// character set, records the readers default): taken, it must leave the parameters and the page as
// its reference (as, the same values as a sample writes them) does.
struct SameFile {
    QString what;
    QByteArray bytes;
    QByteArray as;
};

struct FileKind {
    std::vector<QByteArray> samples;
    std::function<std::vector<BadFile>(const QByteArray &sample)> bad;
};

// The suffixes an open-file dialog's filters name, in upper case ("FTB" of "频率表文件 (*.FTB)").
QStringList FilterSuffixes(const QFileDialog *d);

// Every press under root, over every tab of its tab widgets: the enabled, visible buttons (not under
// skip, not in leave), the sections of clickable table headers, and each choice of an enabled combo
// box other than the current one.
std::vector<Press> FindPresses(QWidget *root, const std::vector<QWidget *> &skip, const std::vector<QWidget *> &leave);

// A text of the page as a whole: every edit, spin box, combo box, check box and cell under root, to
// tell whether anything it shows changed.
QByteArray PageShown(QWidget *root);

// The page during a run.
struct RunPage {
    QWidget *root = nullptr;
    // Fields and presses under these are left to their own sweep.
    std::vector<QWidget *> skip;
    // Presses never made: the stop, the close.
    std::vector<QWidget *> leave;
    // The running measurement's parameters and rows (the blocks, the stations' records and what is
    // computed from them), as bytes: no press or key may change them.
    std::function<QByteArray()> state;
    // Requests that reached a station so far that could change its parameters or its task.
    std::function<size_t()> sent;
    // The stations still acquire.
    std::function<bool()> running;
    // Whatever a press started is still on its way: awaited, at most settle_ms.
    std::function<bool()> busy;
    int settle_ms = 5000;
    // An open-file dialog is answered with the first sample of its suffix, written into dir; a save
    // dialog with a new file in dir.
    std::map<QString, FileKind> files;
    QString dir;
    // Called before each trial.
    std::function<void()> before;
    // Fields left out (cells that rows already tried stand for); every field is tried when empty.
    std::function<bool(const Field &)> leave_field;
};

struct RunOutcome {
    QString field;   // empty for a press alone
    QString label;
    QString text;
    QString press;   // "(typed)" when the field alone was typed and left
    QStringList boxes;
    size_t sent = 0;
    bool changed = false;
    bool running = true;
    bool ok = false;
    std::string Describe() const;
};

// Every press alone, then every field found with a number other than its own, text that is no
// number and the empty text, each left by the focus and followed by each button; one outcome each.
// ok: the stations still acquire, nothing that could change them was sent, the state is unchanged.
std::vector<RunOutcome> RunSweep(const RunPage &page);

// The page's imports.
struct ImportPage {
    QWidget *root = nullptr;
    std::vector<QWidget *> skip;
    // Buttons never pressed (the starts: an import is found by pressing each other button once).
    std::vector<QWidget *> leave;
    // The files by suffix (upper case). An import of a suffix missing here is an outcome that fails.
    std::map<QString, FileKind> files;
    // An import's own files, by its button's object name, in place of its suffix's: imports that
    // share a suffix read different files.
    std::map<QString, FileKind> by_button;
    // Valid files an import must take as their references, by its button's object name or its
    // suffix.
    std::map<QString, std::vector<SameFile>> same;
    // Suffixes of imports that bring no parameters (measured calibrations): named in an outcome
    // that passes, with the reason.
    std::map<QString, QString> not_parameters;
    // The parameter blocks and the stations' records, as bytes.
    std::function<QByteArray()> state;
    std::function<size_t()> sent;
    // Puts the page, the blocks and the stations back as they were before the sweep; called before
    // each trial.
    std::function<void()> before;
    // Imports made after before() and ahead of each trial with these files: what an import needs
    // first (another table) and the page's tables as the trials start from them.
    std::vector<std::pair<QAbstractButton *, QByteArray>> setup;
    QString dir;
};

struct ImportOutcome {
    QString button;
    QString suffix;
    QString key;      // empty for the good sample
    QString value;
    QString file;
    QStringList boxes;
    size_t sent = 0;
    bool changed = false;        // the state differs from before the import
    bool shown_changed = false;  // the page shows something else
    bool as_clean = false;       // state and page as the good sample left them
    bool ok = false;
    QString note;
    std::string Describe() const;
};

// Finds every import under root (a button that opens an open-file dialog), feeds each the good
// samples of its suffix and, for each sample the import takes (no warning), every bad file made of
// it. A bad file passes when it is refused in a box naming the file and the key (nothing sent,
// nothing stored, the page as it was) or, where the import does not read that number, leaves
// everything as the good sample did. Each of the kind's same files passes when it is taken (no
// warning, nothing sent) and leaves the parameters and the page as its reference file does.
std::vector<ImportOutcome> ImportSweep(const ImportPage &page);

// The numbers of a text file of comma-separated rows: each field that reads as a number (TextToFloat)
// in turn made NaN, infinite and past a float; the key is the row's first field.
std::vector<BadFile> CsvNumbersBad(const QByteArray &sample);

// How the rows of a comma-separated file read, for the bad lines made of its samples.
struct CsvShape {
    QStringList columns;   // the columns read, as refusals name them
    bool heading = false;  // the sample's first line names the columns
    int key_col = 0;       // the column a row is known by: a row given twice is refused by it
    // Cells the page does not know, by column (a station the survey lacks, a channel none has).
    std::vector<std::pair<int, QString>> unknown;
    // What a refusal names when the row is left out of the file (the page needs it); empty for a
    // row the page can do without.
    std::function<QStringList(const QStringList &cells)> needed;
};

// Bad lines of a sample, each a file that must be refused by its line (and column) or by the name it
// lacks: for the first and the last data line, the line a field short, a field emptied, an empty
// field put before the others (which must not shift them), the line given twice, a cell the page does
// not know, the line left out where the page needs it; and the file cut inside its last line, before
// and after a comma.
std::vector<BadFile> CsvLinesBad(const QByteArray &sample, const CsvShape &shape);

// ---- implementation ----

namespace detail {

// Makes w shown: every stacked page and tab on its way up is brought to the front.
inline void BringForward(QWidget *w)
{
    for (QWidget *p = w; p && p->parentWidget(); p = p->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(p->parentWidget())) {
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(p);
            else
                stack->setCurrentWidget(p);
        }
    }
}

// Calls fn once as root stands and once with each other tab of each tab widget under it in front;
// the tabs are put back.
inline void ForEachTab(QWidget *root, const std::function<void()> &fn)
{
    fn();
    for (QTabWidget *tabs : root->findChildren<QTabWidget *>()) {
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == was || !tabs->isTabEnabled(i))
                continue;
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            fn();
        }
        tabs->setCurrentIndex(was);
    }
}

inline QString NameOf(const QWidget *w)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(w)) {
        if (!b->objectName().isEmpty())
            return b->objectName();
        return b->text();
    }
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

inline bool Contains(const std::vector<QWidget *> &list, const QWidget *w)
{
    return std::find(list.begin(), list.end(), w) != list.end();
}

// Answers every dialog while a trial runs and records the boxes (the file dialogs aside): an
// open-file dialog with open (or rejected when it gives nothing), a save dialog with a new file in
// dir (or rejected), a question with Yes, a box with Ok, another dialog accepted.
struct Answers {
    QStringList boxes;
    QStringList warnings;  // the boxes of warnings and errors
    std::function<QString(QFileDialog *)> open;
    QString save_dir;
    int saved = 0;
    std::vector<QStringList> filters;  // of each open-file dialog seen
    void Install()
    {
        UiSetModalHook([this](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                if (fd->acceptMode() == QFileDialog::AcceptSave) {
                    if (save_dir.isEmpty())
                        return int(QDialog::Rejected);
                    fd->selectFile(QDir(save_dir).filePath(QStringLiteral("saved%1").arg(++saved)));
                    return int(QDialog::Accepted);
                }
                if (fd->fileMode() == QFileDialog::Directory)
                    return int(QDialog::Rejected);
                filters.push_back(FilterSuffixes(fd));
                const QString path = open ? open(fd) : QString();
                if (path.isEmpty())
                    return int(QDialog::Rejected);
                fd->selectFile(path);
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            const QString seen = box ? d->windowTitle() + QStringLiteral("|") + box->text() : d->windowTitle();
            boxes << seen;
            if (box && (box->icon() == QMessageBox::Warning || box->icon() == QMessageBox::Critical))
                warnings << seen;
            if (box && (box->standardButtons() & QMessageBox::Yes))
                return int(QMessageBox::Yes);
            return box ? int(QMessageBox::Ok) : int(QDialog::Accepted);
        });
    }
    ~Answers() { UiSetModalHook(nullptr); }
};

inline QString WriteSample(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

}  // namespace detail

inline QStringList FilterSuffixes(const QFileDialog *d)
{
    QStringList out;
    static const QRegularExpression kSuffix(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    for (const QString &filter : d->nameFilters()) {
        auto it = kSuffix.globalMatch(filter);
        while (it.hasNext())
            out << it.next().captured(1).toUpper();
    }
    return out;
}

inline std::vector<Press> FindPresses(QWidget *root, const std::vector<QWidget *> &skip, const std::vector<QWidget *> &leave)
{
    std::vector<Press> out;
    std::set<QString> seen;
    auto usable = [&](QWidget *w) {
        return w->isVisibleTo(root->window()) && w->isEnabled() && !detail::Under(w, skip) && !detail::Contains(leave, w);
    };
    detail::ForEachTab(root, [&] {
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
            // A combo box's, spin box's or tab bar's own buttons are no press of the page.
            if (!usable(b) || qobject_cast<QComboBox *>(b->parentWidget()) || qobject_cast<QTabBar *>(b->parentWidget()) ||
                qobject_cast<QAbstractSpinBox *>(b->parentWidget()))
                continue;
            const QString name = detail::NameOf(b);
            if (!seen.insert(QStringLiteral("button ") + name + QString::number(quintptr(b))).second)
                continue;
            QPointer<QAbstractButton> p(b);
            out.push_back({name, b, [p] {
                               if (p && p->isEnabled() && p->isVisible())
                                   QTest::mouseClick(p, Qt::LeftButton);
                           },
                           true});
        }
        for (QAbstractItemView *v : root->findChildren<QAbstractItemView *>()) {
            auto *table = qobject_cast<QTableView *>(v);
            if (!table || !usable(v))
                continue;
            QHeaderView *h = table->horizontalHeader();
            if (!h->sectionsClickable() || !v->model())
                continue;
            for (int c = 0; c < v->model()->columnCount(); ++c) {
                const QString name = QStringLiteral("%1 header %2").arg(v->objectName()).arg(c);
                if (!seen.insert(name).second)
                    continue;
                QPointer<QHeaderView> p(h);
                out.push_back({name, v, [p, c] {
                                   if (!p)
                                       return;
                                   emit p->sectionPressed(c);
                                   emit p->sectionClicked(c);
                               }});
            }
        }
        for (QComboBox *c : root->findChildren<QComboBox *>()) {
            if (!usable(c))
                continue;
            for (int i = 0; i < c->count(); ++i) {
                if (i == c->currentIndex())
                    continue;
                const QString name = QStringLiteral("%1 = \"%2\"").arg(detail::NameOf(c), c->itemText(i));
                if (!seen.insert(name).second)
                    continue;
                QPointer<QComboBox> p(c);
                out.push_back({name, c, [p, i] {
                                   if (!p || !p->isEnabled())
                                       return;
                                   p->setCurrentIndex(i);
                                   emit p->activated(i);
                                   emit p->textActivated(p->itemText(i));
                               }});
            }
        }
    });
    return out;
}

inline QByteArray PageShown(QWidget *root)
{
    QString out;
    for (QLineEdit *e : root->findChildren<QLineEdit *>())
        out += e->objectName() + QLatin1Char('=') + e->text() + QLatin1Char('\n');
    for (QComboBox *c : root->findChildren<QComboBox *>())
        out += c->objectName() + QLatin1Char('=') + c->currentText() + QLatin1Char('\n');
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (b->isCheckable())
            out += b->objectName() + QLatin1Char('=') + QString::number(b->isChecked()) + QLatin1Char('\n');
    }
    for (QAbstractItemView *v : root->findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *m = v->model();
        if (!m || qobject_cast<QHeaderView *>(v) || qobject_cast<QComboBox *>(v->parentWidget()))
            continue;
        out += v->objectName() + QLatin1Char(':');
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int c = 0; c < m->columnCount(); ++c)
                out += m->index(r, c).data().toString() + QLatin1Char('|');
            out += QLatin1Char(';');
        }
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}

inline std::string RunOutcome::Describe() const
{
    QString d = field.isEmpty() ? press : QStringLiteral("%1 (%2) \"%3\", %4").arg(field, label, text, press);
    d += QStringLiteral(": sent %1, boxes [%2]").arg(sent).arg(boxes.join(QStringLiteral("; ")));
    if (changed)
        d += QStringLiteral(", the running measurement changed");
    if (!running)
        d += QStringLiteral(", the stations no longer acquire");
    return d.toStdString();
}

inline std::vector<RunOutcome> RunSweep(const RunPage &page)
{
    std::vector<RunOutcome> outcomes;
    QWidget *window = page.root->window();
    window->show();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        return outcomes;
    detail::Answers answers;
    answers.save_dir = page.dir;
    int written = 0;
    answers.open = [&](QFileDialog *d) {
        for (const QString &suffix : FilterSuffixes(d)) {
            auto it = page.files.find(suffix);
            if (it != page.files.end() && !it->second.samples.empty())
                return detail::WriteSample(page.dir, QStringLiteral("run%1.%2").arg(++written).arg(suffix),
                                           it->second.samples.front());
        }
        return QString();
    };
    answers.Install();

    std::vector<Field> fields;
    std::set<QWidget *> field_widgets;
    detail::ForEachTab(page.root, [&] {
        for (const Field &f : Find(page.root, page.skip)) {
            if (page.leave_field && page.leave_field(f))
                continue;
            // A field is found once; each cell of a table is its own.
            if (f.IsCell() ? true : field_widgets.insert(f.widget).second) {
                bool dup = false;
                for (const Field &g : fields)
                    dup = dup || (g.name == f.name && g.widget == f.widget && g.cell == f.cell);
                if (!dup)
                    fields.push_back(f);
            }
        }
    });
    const std::vector<Press> presses = FindPresses(page.root, page.skip, page.leave);

    auto trial = [&](const Field *f, const QString &text, const Press *press) {
        if (page.before)
            page.before();
        answers.boxes.clear();
        const size_t sent_before = page.sent ? page.sent() : 0;
        const QByteArray state_before = page.state ? page.state() : QByteArray();
        QString was;
        RunOutcome o;
        if (f && f->widget) {
            detail::BringForward(f->widget);
            was = f->Text();
            o.field = f->name;
            o.label = f->label;
            o.text = text;
            if (f->IsCell()) {
                auto *view = qobject_cast<QAbstractItemView *>(f->widget);
                view->setFocus(Qt::MouseFocusReason);
                view->setCurrentIndex(f->cell);
                view->edit(f->cell);
                if (QWidget *editor = detail::EditorOf(view))
                    detail::ClearAndType(editor, text);
                view->setFocus(Qt::MouseFocusReason);
            } else {
                QWidget *target = f->widget;
                if (auto *s = qobject_cast<QAbstractSpinBox *>(target)) {
                    if (QLineEdit *inner = s->findChild<QLineEdit *>())
                        target = inner;
                }
                f->widget->setFocus(Qt::MouseFocusReason);
                detail::ClearAndType(target, text);
                // Return, as an operator ends a field.
                QTest::keyClick(target, Qt::Key_Return);
            }
        }
        o.press = press ? press->name : QStringLiteral("(typed)");
        if (press && press->widget) {
            detail::BringForward(press->widget);
            press->widget->setFocus(Qt::MouseFocusReason);
            QApplication::processEvents();
            press->act();
        } else if (f && f->widget) {
            window->setFocus(Qt::MouseFocusReason);
        }
        QApplication::processEvents();
        if (page.busy && !QTest::qWaitFor([&] { return !page.busy(); }, page.settle_ms))
            answers.boxes << QStringLiteral("(still busy after %1 ms)").arg(page.settle_ms);
        o.sent = page.sent ? page.sent() - sent_before : 0;
        o.boxes = answers.boxes;
        o.changed = page.state && page.state() != state_before;
        o.running = !page.running || page.running();
        o.ok = o.running && !o.changed && o.sent == 0;
        outcomes.push_back(o);
        if (f && f->widget)
            detail::SetBack(*f, was);
        answers.boxes.clear();
    };

    for (const Press &p : presses)
        trial(nullptr, QString(), &p);
    for (const Field &f : fields) {
        if (f.IsCell() && !detail::TextCell(f))
            continue;
        // A number other than the one shown, text that is no number, and nothing.
        float shown = 0.0f;
        const QString other = TextToFloat(f.Text(), &shown) ? FloatToText(shown + 7.0f) : QStringLiteral("7");
        for (const QString &text : {other, QStringLiteral("abc"), QString()}) {
            trial(&f, text, nullptr);
            for (const Press &p : presses) {
                if (p.button)
                    trial(&f, text, &p);
            }
        }
    }
    return outcomes;
}

inline std::string ImportOutcome::Describe() const
{
    QString d = QStringLiteral("%1 (*.%2) ").arg(button, suffix);
    d += key.isEmpty() ? QStringLiteral("the good sample") : QStringLiteral("%1 = %2").arg(key, value);
    d += QStringLiteral(": sent %1, boxes [%2]").arg(sent).arg(boxes.join(QStringLiteral("; ")));
    if (changed)
        d += QStringLiteral(", the parameters changed");
    if (shown_changed)
        d += QStringLiteral(", the page shows something else");
    if (!note.isEmpty())
        d += QStringLiteral(" (") + note + QStringLiteral(")");
    return d.toStdString();
}

inline std::vector<BadFile> CsvNumbersBad(const QByteArray &sample)
{
    std::vector<BadFile> out;
    const QStringList lines = QString::fromUtf8(sample).split(QLatin1Char('\n'));
    for (int l = 0; l < lines.size(); ++l) {
        const QStringList fields = lines[l].split(QLatin1Char(','));
        for (int i = 0; i < fields.size(); ++i) {
            float v = 0.0f;
            if (!TextToFloat(fields[i], &v))
                continue;
            for (const char *bad : {"nan", "inf", "-inf", "1e39", "-1e39"}) {
                QStringList f = fields;
                f[i] = QString::fromLatin1(bad);
                QStringList ls = lines;
                ls[l] = f.join(QLatin1Char(','));
                out.push_back({fields.value(0).trimmed(), QString::fromLatin1(bad), ls.join(QLatin1Char('\n')).toUtf8()});
            }
        }
    }
    return out;
}

inline std::vector<BadFile> CsvLinesBad(const QByteArray &sample, const CsvShape &shape)
{
    std::vector<BadFile> out;
    QStringList lines = QString::fromUtf8(sample).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    std::vector<int> data;
    for (int l = shape.heading ? 1 : 0; l < lines.size(); ++l) {
        if (!lines[l].trimmed().isEmpty())
            data.push_back(l);
    }
    if (data.empty() || shape.columns.size() < 2)
        return out;
    const int n = shape.columns.size();
    const auto line_no = [](int l) { return QStringLiteral("第%1行").arg(l + 1); };
    auto file = [](const QStringList &ls) { return (ls.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(); };
    auto add = [&](const QString &key, const QString &what, const QByteArray &bytes, const QStringList &named) {
        out.push_back(BadFile(key, what, bytes, named, true));
    };
    std::vector<int> picked{data.front()};
    if (data.back() != data.front())
        picked.push_back(data.back());
    for (const int l : picked) {
        const QStringList cells = lines[l].split(QLatin1Char(','));
        const QString key = cells.value(shape.key_col).trimmed();
        auto with = [&](const QStringList &c) {
            QStringList ls = lines;
            ls[l] = c.join(QLatin1Char(','));
            return file(ls);
        };
        add(key, QStringLiteral("a line short"), with(cells.mid(0, n - 1)), {line_no(l), shape.columns[n - 1]});
        QStringList emptied = cells;
        emptied[1] = QString();
        add(key, QStringLiteral("a field empty"), with(emptied), {line_no(l), shape.columns[1]});
        QStringList shifted = cells.mid(0, n);
        shifted.insert(1, QString());
        add(key, QStringLiteral("an empty field before the others"), with(shifted), {line_no(l), shape.columns[1]});
        QStringList twice = lines;
        twice.append(lines[l]);
        add(key, QStringLiteral("the line twice"), file(twice), {line_no(int(twice.size()) - 1), key});
        for (const auto &u : shape.unknown) {
            QStringList c = cells;
            c[u.first] = u.second;
            add(u.second, QStringLiteral("a name the page does not know"), with(c), {line_no(l), u.second});
        }
        const QStringList needed = shape.needed ? shape.needed(cells) : QStringList();
        if (!needed.isEmpty()) {
            QStringList left = lines;
            left.removeAt(l);
            add(needed.join(QLatin1Char(' ')), QStringLiteral("a needed line left out"), file(left), needed);
        }
    }
    // Cut inside the last line: the file ends before its last column, or just after the comma.
    const int last = data.back();
    QByteArray head = file(lines.mid(0, last));
    if (last == 0)
        head.clear();
    const QString cut = lines[last].section(QLatin1Char(','), 0, n - 2);
    add(lines[last].section(QLatin1Char(','), 0, 0), QStringLiteral("cut before a comma"), head + cut.toUtf8(),
        {line_no(last), shape.columns[n - 1]});
    add(lines[last].section(QLatin1Char(','), 0, 0), QStringLiteral("cut after a comma"), head + (cut + QLatin1Char(',')).toUtf8(),
        {line_no(last), shape.columns[n - 1]});
    return out;
}

inline std::vector<ImportOutcome> ImportSweep(const ImportPage &page)
{
    std::vector<ImportOutcome> outcomes;
    QWidget *window = page.root->window();
    window->show();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        return outcomes;
    detail::Answers answers;
    answers.Install();

    int written = 0;
    // before() and the setup imports.
    auto prepare = [&] {
        if (page.before)
            page.before();
        for (const auto &s : page.setup) {
            const QByteArray bytes = s.second;
            answers.open = [&, bytes](QFileDialog *d) {
                return detail::WriteSample(page.dir,
                                           QStringLiteral("setup%1.%2").arg(++written).arg(FilterSuffixes(d).value(0)),
                                           bytes);
            };
            detail::BringForward(s.first);
            QTest::mouseClick(s.first, Qt::LeftButton);
            QApplication::processEvents();
        }
        answers.open = nullptr;
        answers.boxes.clear();
        answers.warnings.clear();
        answers.filters.clear();
    };

    // The imports: each button pressed once, every open-file dialog it opens noted and refused.
    struct Import {
        Press press;
        QStringList suffixes;
    };
    std::vector<Import> imports;
    for (const Press &p : FindPresses(page.root, page.skip, page.leave)) {
        if (!p.button)
            continue;
        prepare();
        answers.filters.clear();
        answers.open = nullptr;
        detail::BringForward(p.widget);
        p.act();
        QApplication::processEvents();
        if (!answers.filters.empty())
            imports.push_back({p, answers.filters.front()});
    }

    for (const Import &imp : imports) {
        const FileKind *kind = nullptr;
        QString suffix = imp.suffixes.value(0);
        const auto own = page.by_button.find(imp.press.name);
        if (own != page.by_button.end())
            kind = &own->second;
        for (const QString &s : imp.suffixes) {
            if (kind)
                break;
            if (page.files.count(s)) {
                kind = &page.files.at(s);
                suffix = s;
                break;
            }
            if (page.not_parameters.count(s)) {
                ImportOutcome o;
                o.button = imp.press.name;
                o.suffix = s;
                o.note = QStringLiteral("no parameters: ") + page.not_parameters.at(s);
                o.ok = true;
                outcomes.push_back(o);
                suffix.clear();
                break;
            }
        }
        if (suffix.isEmpty())
            continue;
        if (!kind) {
            ImportOutcome o;
            o.button = imp.press.name;
            o.suffix = imp.suffixes.join(QStringLiteral(","));
            o.note = QStringLiteral("an import of a kind of file the sweep has no sample of");
            outcomes.push_back(o);
            continue;
        }
        // One import: the file fed to the dialog, the outcome read.
        auto feed = [&](const QByteArray &bytes, ImportOutcome *o, QByteArray *state_after, QByteArray *shown_after) {
            prepare();
            const QString path = detail::WriteSample(page.dir, QStringLiteral("in%1.%2").arg(++written).arg(suffix), bytes);
            o->file = path;
            answers.open = [path](QFileDialog *) { return path; };
            answers.boxes.clear();
            answers.warnings.clear();
            const QByteArray state_before = page.state ? page.state() : QByteArray();
            const QByteArray shown_before = PageShown(page.root);
            const size_t sent_before = page.sent ? page.sent() : 0;
            detail::BringForward(imp.press.widget);
            imp.press.act();
            QApplication::processEvents();
            o->boxes = answers.boxes;
            o->sent = page.sent ? page.sent() - sent_before : 0;
            *state_after = page.state ? page.state() : QByteArray();
            *shown_after = PageShown(page.root);
            o->changed = *state_after != state_before;
            o->shown_changed = *shown_after != shown_before;
            answers.open = nullptr;
        };
        bool taken = false;
        for (const QByteArray &sample : kind->samples) {
            ImportOutcome clean;
            clean.button = imp.press.name;
            clean.suffix = suffix;
            QByteArray clean_state, clean_shown;
            feed(sample, &clean, &clean_state, &clean_shown);
            if (!answers.warnings.isEmpty() || clean.sent != 0)
                continue;
            taken = true;
            if (!kind->bad)
                continue;
            for (const BadFile &bad : kind->bad(sample)) {
                ImportOutcome o;
                o.button = imp.press.name;
                o.suffix = suffix;
                o.key = bad.key;
                o.value = bad.value;
                QByteArray state_after, shown_after;
                feed(bad.bytes, &o, &state_after, &shown_after);
                o.as_clean = state_after == clean_state && shown_after == clean_shown && answers.warnings.isEmpty();
                bool named = false;
                const QString file_name = QFileInfo(o.file).fileName();
                const QStringList must = bad.named.isEmpty() ? QStringList{bad.key} : bad.named;
                for (const QString &b : answers.warnings) {
                    bool all = b.contains(file_name);
                    for (const QString &m : must)
                        all = all && b.contains(m);
                    named = named || all;
                }
                o.ok = o.sent == 0 && ((o.as_clean && !bad.refuse) ||
                                       (named && answers.boxes.size() == 1 && !o.changed && !o.shown_changed));
                outcomes.push_back(o);
            }
        }
        if (!taken) {
            ImportOutcome o;
            o.button = imp.press.name;
            o.suffix = suffix;
            o.note = QStringLiteral("no good sample was taken");
            outcomes.push_back(o);
        }
        std::vector<SameFile> sames;
        for (const QString &k : {imp.press.name, suffix}) {
            const auto at = page.same.find(k);
            if (at != page.same.end())
                sames.insert(sames.end(), at->second.begin(), at->second.end());
        }
        for (const SameFile &same : sames) {
            ImportOutcome as;
            QByteArray as_state, as_shown;
            feed(same.as, &as, &as_state, &as_shown);
            const bool as_taken = answers.warnings.isEmpty() && as.sent == 0;
            ImportOutcome o;
            o.button = imp.press.name;
            o.suffix = suffix;
            QByteArray state_after, shown_after;
            feed(same.bytes, &o, &state_after, &shown_after);
            o.as_clean = state_after == as_state && shown_after == as_shown;
            o.ok = as_taken && o.sent == 0 && answers.warnings.isEmpty() && o.as_clean;
            o.note = QStringLiteral("a valid file, %1: %2").arg(same.what, !as_taken ? QStringLiteral("its reference was refused")
                                                                         : !answers.warnings.isEmpty() ? QStringLiteral("refused")
                                                                         : !o.as_clean ? QStringLiteral("taken as another file")
                                                                                       : QStringLiteral("taken as written"));
            outcomes.push_back(o);
        }
    }
    return outcomes;
}

}  // namespace field_sweep
