// Small helpers of the windows: the warning colour of a text, the copy of an edit's text into a
// fixed byte field, the combo-box choices of the device pages, and a loaded number shown in an edit
// the operator may be typing in. GUI thread only.
#ifndef VEXA_UI_UI_UTIL_H
#define VEXA_UI_UI_UTIL_H

#include <cstddef>

class QApplication;
class QComboBox;
class QLineEdit;
class QString;
class QStringList;
class QWidget;

// The dark red of the status palette.
inline constexpr char UI_WARN_STYLE[] = "color:rgb(176,23,31)";

// The program's look: the "fusion" style and the style sheet "QLineEdit{width:50;}". Here rather
// than with start-up so that the widget tests can lay a window out as the operator sees it.
void SetAppStyle(QApplication *app);

// Replaces the widget's style sheet: the warning colour when on, none when off.
void SetWarnStyle(QWidget *w, bool on);
// The edit's text as UTF-8, at most cap - 1 bytes on a character boundary, NUL-terminated; the text
// is copied, never used as a format. Returns the bytes copied.
size_t LineEditToUtf8(const QLineEdit *edit, char *buf, size_t cap);
// The edit's text into a name field that holds what the edit was filled from (StoreFieldText): left
// as it is while the edit still shows it.
size_t LineEditToField(const QLineEdit *edit, char *field, size_t cap);

// Replaces the items and chooses the index chosen before (none for a box that was empty), so that
// a page rebound to another station keeps the operator's choice until the record's value is shown.
void ComboRefill(QComboBox *cmb, const QStringList &items);
// Chooses the item at value, or the item of that text; a value no item offers chooses none (the
// page's save then keeps the value held), never the choice shown for another station before.
void ComboSelectIndex(QComboBox *cmb, int value);
void ComboSelectText(QComboBox *cmb, const QString &text);

// Shows a loaded number (text) in edit. Pages that save and reload themselves on every keystroke
// pass the edit being typed in as typing: that edit keeps its text while it reads (as
// TextToFloat) as the loaded number, so a point, a sign, a trailing zero or an exponent typed
// half-way ("12.", "-", "-0", "20.50", "1e") is not rewritten under the cursor and the next key is
// not added to another number ("12." -> "12" -> "125"). When its editing ends (Enter or focus
// leaving) it shows the loaded text if its own text is a whole number that reads as it; a text
// still only half a number ("", "-", ".", "1e") stays as typed, never turned into the 0 stored
// for it. Every other edit, and every load not triggered by typing, shows text at once. An edit
// that already shows text is not written again, so its cursor and undo history stay as they were.
void ShowLoadedNumber(QLineEdit *edit, const QString &text, const QLineEdit *typing);
// The same for a page whose save keeps the block's value for a field that reads as no number, and
// whose start refuses it, naming it and the text. While the page reloads after a keystroke (typing
// set), an edit whose text is no number ("abc", "nan", "1e400", a field left empty, a number still
// being typed: "-", "1e") keeps that text: showing the value the block kept would put a number
// nobody typed under the operator's keys. With above_zero (a spacing, a typed current) a number
// not above 0, which the save keeps the block's value for and the start refuses as well, keeps its
// text the same way. A load not triggered by typing shows text at once.
void ShowLoadedNumberOrNoNumber(QLineEdit *edit, const QString &text, const QLineEdit *typing,
                                bool above_zero = false);
// Shows a loaded name (text, as the field of cap bytes the save stored into holds it) in edit, but
// while the page reloads after a keystroke (typing set) an edit whose name the field does not take
// whole (FieldTakesText) keeps it: the save kept the block's name, the start refuses the typed one by
// its label, and showing the block's would swap the operator's name for another without a word.
void ShowLoadedName(QLineEdit *edit, const QString &text, const char *field, size_t cap, const QLineEdit *typing);

// No push button under root becomes the dialog's default: Enter in one of its edits (the way an
// edit's number is finished) would otherwise press the first button in the focus chain, a start
// or a step of the measuring point.
void UiNoAutoDefault(QWidget *root);

#endif
