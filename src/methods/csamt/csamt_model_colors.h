// The colours both tables of the CSAMT parameter page answer: the warning text colour of a value
// the stations cannot use, and the background of a cell that cannot be edited.
#ifndef VEXA_METHODS_CSAMT_CSAMT_MODEL_COLORS_H
#define VEXA_METHODS_CSAMT_CSAMT_MODEL_COLORS_H

#include <QColor>

inline QColor CsamtWarnColor()
{
    return QColor(176, 23, 31);
}

inline QColor CsamtFixedCellColor()
{
    return QColor(240, 240, 240);
}

#endif
