// Escape pressed in each dialog a window shows as a page: the pages are found by looking (every
// QDialog inside the window that is no window of its own), so a page embedded later is tried with
// no change here. Header-only; widget tests with a shown host.
#pragma once

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace ui_test {

// Every dialog inside host laid in as a widget.
inline std::vector<QDialog *> DialogPages(QWidget &host)
{
    std::vector<QDialog *> out;
    for (QDialog *d : host.findChildren<QDialog *>()) {
        if (!d->isWindow())
            out.push_back(d);
    }
    return out;
}

// The index of the tab of tabs that holds w, or -1.
inline int TabOf(const QTabWidget &tabs, const QWidget *w)
{
    for (int i = 0; i < tabs.count(); ++i) {
        if (tabs.widget(i) == w || tabs.widget(i)->isAncestorOf(w))
            return i;
    }
    return -1;
}

// A field an operator types in: the first enabled, shown line edit of page, else the first enabled,
// shown widget of page that takes the focus and is no button.
inline QWidget *FieldOf(QWidget &page)
{
    for (QLineEdit *e : page.findChildren<QLineEdit *>()) {
        if (e->isEnabled() && e->isVisible() && !e->isReadOnly())
            return e;
    }
    for (QWidget *w : page.findChildren<QWidget *>()) {
        if (w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<QAbstractButton *>(w))
            return w;
    }
    return nullptr;
}

// The tab holding page chosen, and page shown in it.
inline void ExpectPageShown(QWidget &host, QTabWidget &tabs, QDialog *page, const char *when)
{
    SCOPED_TRACE(when);
    const int tab = TabOf(tabs, page);
    ASSERT_GE(tab, 0) << "the page is in no tab";
    tabs.setCurrentIndex(tab);
    QApplication::processEvents();
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(tabs.currentIndex(), tab);
    EXPECT_TRUE(page->isVisible()) << "the tab shows an empty page";
    EXPECT_FALSE(page->isHidden());
}

// page's tab chosen, the focus in a field of page, Escape: page still shown in its tab.
inline void EscapeInPage(QWidget &host, QTabWidget &tabs, QDialog *page)
{
    const int tab = TabOf(tabs, page);
    ASSERT_GE(tab, 0) << "the page is in no tab";
    tabs.setCurrentIndex(tab);
    QApplication::processEvents();
    ASSERT_TRUE(page->isVisible());
    QWidget *field = FieldOf(*page);
    ASSERT_NE(field, nullptr) << "no field to type in";
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(field->hasFocus()) << field->objectName().toStdString();
    QTest::keyClick(field, Qt::Key_Escape);
    ExpectPageShown(host, tabs, page, "after Escape");
}

// Escape in each dialog page of the shown host; then the host closed and opened again, and each
// page shown again in its tab. Returns the pages tried.
inline std::vector<QDialog *> ExpectEscapeKeepsEachDialogPage(QWidget &host, QTabWidget &tabs)
{
    const std::vector<QDialog *> pages = DialogPages(host);
    EXPECT_FALSE(pages.empty()) << "no dialog page found";
    QApplication::setActiveWindow(&host);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
    for (QDialog *page : pages) {
        SCOPED_TRACE(page->objectName().toStdString());
        EscapeInPage(host, tabs, page);
    }
    host.close();
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (QDialog *page : pages) {
        SCOPED_TRACE(page->objectName().toStdString());
        ExpectPageShown(host, tabs, page, "after the window was opened again");
    }
    return pages;
}

}  // namespace ui_test
