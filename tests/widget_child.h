// A named child of a widget (a failure when it is missing) and a combo box's texts, for widget
// tests. Header-only.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace test_util {

template <class T>
T *Child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

inline QStringList Items(QComboBox *cmb)
{
    QStringList out;
    for (int i = 0; i < cmb->count(); ++i)
        out << cmb->itemText(i);
    return out;
}

}  // namespace test_util
