// A dialog shown as a page: each way a dialog ends itself (Escape in a field, Enter on its default
// button, a close, reject() and done() from its own code) leaves the page shown in its tab with the
// result recorded and the button's own work done, while the same class as a window of its own still
// hides.
#include "ui/ui_dialog_page.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A field and a default button whose press is counted before the dialog accepts itself.
class OkDialog : public QDialog {
public:
    explicit OkDialog(QWidget *parent = nullptr) : QDialog(parent)
    {
        auto *layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setDefault(true);
        layout->addWidget(field);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this] {
            ++presses;
            accept();
        });
    }

    QLineEdit *field;
    QPushButton *ok;
    int presses = 0;
};

struct Ending {
    const char *name;
    std::function<void(OkDialog &)> end;
    int result;
    int presses;
};

const Ending kEndings[] = {
    {"Escape in the field", [](OkDialog &d) { QTest::keyClick(d.field, Qt::Key_Escape); }, QDialog::Rejected, 0},
    {"Enter in the field", [](OkDialog &d) { QTest::keyClick(d.field, Qt::Key_Return); }, QDialog::Accepted, 1},
    {"its button clicked", [](OkDialog &d) { QTest::mouseClick(d.ok, Qt::LeftButton); }, QDialog::Accepted, 1},
    {"closed", [](OkDialog &d) { d.close(); }, QDialog::Rejected, 0},
    {"reject()", [](OkDialog &d) { d.reject(); }, QDialog::Rejected, 0},
    {"done(7)", [](OkDialog &d) { d.done(7); }, 7, 0},
};

TEST(UiDialogPage, NothingTheDialogDoesHidesThePage)
{
    for (const Ending &e : kEndings) {
        SCOPED_TRACE(e.name);
        QDialog host;
        auto *tabs = new QTabWidget(&host);
        (new QVBoxLayout(&host))->addWidget(tabs);
        tabs->addTab(new QWidget, QStringLiteral("first"));
        auto *page = new CUiDialogPage<OkDialog>(&host);
        EXPECT_FALSE(page->isWindow());
        tabs->addTab(page, QStringLiteral("page"));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        tabs->setCurrentWidget(page);
        page->setResult(-1);
        ASSERT_TRUE(page->isVisible());

        e.end(*page);
        QApplication::processEvents();
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(tabs->currentWidget(), page);
        EXPECT_TRUE(host.isVisible()) << "the page's key went on to the window";
        EXPECT_EQ(page->result(), e.result);
        EXPECT_EQ(page->presses, e.presses);
        // A page the window hides shows again with the window.
        host.hide();
        host.show();
        EXPECT_TRUE(page->isVisible());
    }
}

TEST(UiDialogPage, TheClassAsAWindowStillEnds)
{
    for (const Ending &e : kEndings) {
        SCOPED_TRACE(e.name);
        OkDialog dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        e.end(dlg);
        QApplication::processEvents();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), e.result);
        EXPECT_EQ(dlg.presses, e.presses);
    }
}

// Taken out of its window, the page is a window again and ends as one.
TEST(UiDialogPage, APageMadeAWindowEndsAsOne)
{
    QWidget host;
    auto *page = new CUiDialogPage<OkDialog>(&host);
    page->setParent(nullptr, Qt::Dialog);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    QTest::keyClick(page->field, Qt::Key_Escape);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->result(), QDialog::Rejected);
    delete page;
}

}  // namespace
