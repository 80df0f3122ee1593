// What the parameter pages of the SIP, DAX and CSAMT dialogs check of their typed numbers before a
// start, apart from their widgets: a field whose text is no number the stations could be sent (it
// would go out as the 0 stored for it, or as no number at all), and a field that must be above 0 to
// give a result (an electrode spacing, a typed current). Plain functions; GUI thread, like the pages.
#ifndef VEXA_CORE_ACQ_PAGE_CHECK_H
#define VEXA_CORE_ACQ_PAGE_CHECK_H

#include <QString>
#include <QVector>

// One number field as the page shows it: its label (a trailing colon and the blanks around it are
// left out of the refusal) and its text.
struct PageField {
    QString label;
    QString text;
    bool above_zero = false;
};

// The refusal of the first field whose text is no number (TextToFloat), or whose value must be above
// 0 and is not, naming its label; empty when every field can be sent.
QString PageCheckFields(const QVector<PageField> &fields);

// A label without its trailing colon and the blanks around it.
QString PageFieldName(const QString &label);

#endif
