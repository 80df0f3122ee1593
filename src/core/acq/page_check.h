// What the parameter pages of the SIP, DAX and CSAMT dialogs check of their typed numbers before a
// start, apart from their widgets: a field whose text is no number the stations could be sent (it
// would go out as the 0 stored for it, or as no number at all), and a field that must be above 0 to
// give a result (an electrode spacing, a typed current), and a typed name longer than the byte field
// it goes into. Plain functions; GUI thread, like the pages.
#ifndef VEXA_CORE_ACQ_PAGE_CHECK_H
#define VEXA_CORE_ACQ_PAGE_CHECK_H

#include <cstddef>

#include <QString>
#include <QVector>

// What a field holds: a number (TextToFloat), a whole number from lo to hi (TextToInt), a time
// (TextToTimeChecked), or a name for a byte field of hi bytes of UTF-8 besides its NUL.
enum class PageFieldKind { Number, Integer, Time, Name };

// One field as the page shows it: its label (a trailing colon and the blanks around it are left out
// of the refusal) and its text.
struct PageField {
    QString label;
    QString text;
    bool above_zero = false;
    PageFieldKind kind = PageFieldKind::Number;
    int lo = 0;
    int hi = 0;
    bool name_fits = true;  // a name: whether its field takes it whole (FieldTakesText)
};

inline PageField PageIntField(const QString &label, const QString &text, int lo, int hi)
{
    return {label, text, false, PageFieldKind::Integer, lo, hi};
}

inline PageField PageTimeField(const QString &label, const QString &text)
{
    return {label, text, false, PageFieldKind::Time, 0, 0};
}

// A name typed for a byte field of cap bytes: a text the field still reads as goes back as its bytes
// and is never refused; another whose UTF-8 is longer than cap - 1 bytes is.
PageField PageNameField(const QString &label, const QString &text, const char *field, size_t cap);

// The refusal of the first field whose text is no number, whole number or time as its kind asks, a
// whole number outside its range, a name longer than its field, or a number that must be above 0 and is not (or is too small for
// its reciprocal to be a float), naming its label and the text; empty when every field can be sent.
QString PageCheckFields(const QVector<PageField> &fields);

// The number typed as text into *v when PageCheckFields lets it through as a number field (above
// 0 with above_zero); false, with *v untouched, when the start would refuse it. The saves store a
// typed number only through this, so that a keystroke never puts into a block what a start refuses
// by name: the block keeps what it held.
bool PageNumberFits(const QString &text, bool above_zero, float *v);

// A label without its trailing colon and the blanks around it.
QString PageFieldName(const QString &label);

// The refusal of a value under key (its name in the parameter files, for a value the page may not
// show) that does not fit.
QString PageValueRefused(const QString &key, const QString &value);
// The refusal of a file whose value under key (the file's own name of the field, which the page
// may not show) does not fit: the key and the value as read, then the file's path.
QString PageFileValueRefused(const QString &path, const QString &key, const QString &value);
// A refusal of something read from a file (a row named by PageCheckFields), then the file's path.
QString PageFileRefused(const QString &path, const QString &refusal);

#endif
