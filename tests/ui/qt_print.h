// GoogleTest prints Qt values as Qt's debug stream does, instead of their bytes. Header-only.
#pragma once

#include <ostream>
#include <string>

#include <QDebug>
#include <QString>
#include <QVariant>

inline void PrintTo(const QVariant &v, std::ostream *os)
{
    QString text;
    QDebug(&text) << v;
    *os << text.toStdString();
}

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
