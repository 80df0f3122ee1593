// Small helpers of the windows: the warning colour of a text and the copy of an edit's text into a
// fixed byte field. GUI thread only.
#ifndef VEXA_UI_UI_UTIL_H
#define VEXA_UI_UI_UTIL_H

#include <cstddef>

class QLineEdit;
class QWidget;

// The dark red of the status palette.
inline constexpr char UI_WARN_STYLE[] = "color:rgb(176,23,31)";

// Replaces the widget's style sheet: the warning colour when on, none when off.
void SetWarnStyle(QWidget *w, bool on);
// The edit's text as UTF-8, at most cap - 1 bytes on a character boundary, NUL-terminated; the text
// is copied, never used as a format. Returns the bytes copied.
size_t LineEditToUtf8(const QLineEdit *edit, char *buf, size_t cap);

#endif
