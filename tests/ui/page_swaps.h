// What a window that swaps pages in one place must show: the page chosen and no other, and its own
// controls where they are, not under a page drawn over them. Header-only; widget tests with a shown
// host.
#pragma once

#include <string>
#include <vector>

#include <QApplication>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace ui_test {

// The widget w and the page of pages it lies in, for a message.
inline std::string Describe(const QWidget *w, const std::vector<QWidget *> &pages)
{
    if (!w)
        return "nothing";
    std::string out = std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\"";
    for (const QWidget *p : pages) {
        if (p == w || p->isAncestorOf(w))
            return out + " of the page " + p->metaObject()->className();
    }
    return out;
}

// Whether w is control or lies inside it.
inline bool IsOrIn(const QWidget *w, const QWidget *control)
{
    return w && (w == control || control->isAncestorOf(w));
}

// Of pages, only current is visible (none with current null), and each control is the widget at
// its own centre, both as the host lays out its children and as the screen finds a widget.
inline void ExpectOnlyPageShown(QWidget &host, const std::vector<QWidget *> &pages, const QWidget *current,
                                const std::vector<QWidget *> &controls)
{
    ASSERT_TRUE(host.isVisible());
    for (QWidget *p : pages) {
        if (p == current) {
            EXPECT_TRUE(p->isVisible()) << "the page chosen is not shown: " << Describe(p, pages);
            continue;
        }
        const QRect at(p->mapTo(&host, QPoint(0, 0)), p->size());
        EXPECT_FALSE(p->isVisible()) << "a page not chosen is shown: " << Describe(p, pages) << " at (" << at.x()
                                     << "," << at.y() << ") " << at.width() << "x" << at.height();
    }
    for (QWidget *c : controls) {
        ASSERT_TRUE(c->isVisible()) << Describe(c, pages);
        const QPoint centre = c->rect().center();
        const QWidget *laid = host.childAt(c->mapTo(&host, centre));
        EXPECT_TRUE(IsOrIn(laid, c)) << Describe(c, pages) << " is covered by " << Describe(laid, pages);
        const QWidget *found = QApplication::widgetAt(c->mapToGlobal(centre));
        EXPECT_TRUE(IsOrIn(found, c)) << Describe(c, pages) << " is, on the screen, under " << Describe(found, pages);
    }
}

} // namespace ui_test
