// Small helpers of the windows: the warning colour of a text, the copy of an edit's text into a
// fixed byte field, and the combo-box choices of the device pages. GUI thread only.
#ifndef VEXA_UI_UI_UTIL_H
#define VEXA_UI_UI_UTIL_H

#include <cstddef>

class QComboBox;
class QLineEdit;
class QString;
class QStringList;
class QWidget;

// The dark red of the status palette.
inline constexpr char UI_WARN_STYLE[] = "color:rgb(176,23,31)";

// Replaces the widget's style sheet: the warning colour when on, none when off.
void SetWarnStyle(QWidget *w, bool on);
// The edit's text as UTF-8, at most cap - 1 bytes on a character boundary, NUL-terminated; the text
// is copied, never used as a format. Returns the bytes copied.
size_t LineEditToUtf8(const QLineEdit *edit, char *buf, size_t cap);

// Replaces the items and chooses the index chosen before (none for a box that was empty), so that
// a page rebound to another station keeps the operator's choice until the record's value is shown.
void ComboRefill(QComboBox *cmb, const QStringList &items);
// Chooses the item at value, or the item of that text; a value no item offers leaves the choice
// as it was.
void ComboSelectIndex(QComboBox *cmb, int value);
void ComboSelectText(QComboBox *cmb, const QString &text);

#endif
