#include "ui/ui_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstring>
#include <string>

namespace {

TEST(UiUtil, WarnStyleReplacesTheStyleSheet)
{
    QLineEdit edit;
    edit.setStyleSheet(QStringLiteral("font-weight:bold"));
    SetWarnStyle(&edit, true);
    EXPECT_EQ(edit.styleSheet(), QStringLiteral("color:rgb(176,23,31)"));
    SetWarnStyle(&edit, false);
    EXPECT_EQ(edit.styleSheet(), QString());
}

TEST(UiUtil, AnEditsTextIsCopiedLiterallyAndCutOnACharacterBoundary)
{
    QLineEdit edit;
    char buf[9];
    edit.setText(QStringLiteral("%s%n%x"));
    EXPECT_EQ(LineEditToUtf8(&edit, buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "%s%n%x");

    edit.setText(QString::fromUtf8("测点名称"));  // 12 bytes into 8 bytes of room
    EXPECT_EQ(LineEditToUtf8(&edit, buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "测点");
}

// A loaded number shown in an edit: the edit being typed in keeps a text that reads as the number
// until Enter, and a text only half a number beyond it; any other edit, or an edit whose text reads
// otherwise, shows the loaded text at once.
TEST(UiUtil, ALoadedNumberSparesTheTextBeingTypedUntilEditingEnds)
{
    const struct {
        const char *text;
        const char *loaded;
        bool typing;
        const char *now;
        const char *after_enter;
    } rows[] = {
        {"12.", "12", true, "12.", "12"},
        {"-", "0", true, "-", "-"},
        {"-0", "0", true, "-0", "0"},
        {"", "0", true, "", ""},
        {"1e", "0", true, "1e", "1e"},
        {".", "0", true, ".", "."},
        {"e", "0", true, "e", "e"},
        {"20.50", "20.5", true, "20.50", "20.5"},
        {"20.50", "20.5", false, "20.5", "20.5"},
        {"12.", "13", true, "13", "13"},
        {"1e3", "1000", true, "1e3", "1000"},
        // Text that is no number, finished or not, shows the 0 stored for it at once.
        {"12a", "0", true, "0", "0"},
        {"1,5", "0", true, "0", "0"},
        {"5 A", "0", true, "0", "0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.text) + (r.typing ? " typed, loaded " : " loaded ") + r.loaded);
        QLineEdit edit;
        QLineEdit other;
        edit.setText(QString::fromLatin1(r.text));
        ShowLoadedNumber(&edit, QString::fromLatin1(r.loaded), r.typing ? &edit : &other);
        EXPECT_EQ(edit.text().toStdString(), r.now);
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(edit.text().toStdString(), r.after_enter);
    }

    // Typed on after the load into another number: Enter leaves it to the next save and load.
    QLineEdit edit;
    int changes = 0;
    QObject::connect(&edit, &QLineEdit::textChanged, [&changes] { ++changes; });
    edit.setText(QStringLiteral("5."));
    ShowLoadedNumber(&edit, QStringLiteral("5"), &edit);
    QTest::keyClicks(&edit, QStringLiteral("2"));
    changes = 0;
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), QStringLiteral("5.2"));
    // The form shown at the end is the stored number's: no change signal sets off another save.
    ShowLoadedNumber(&edit, QStringLiteral("5.2"), &edit);
    QTest::keyClicks(&edit, QStringLiteral("0"));
    ShowLoadedNumber(&edit, QStringLiteral("5.2"), &edit);
    changes = 0;
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), QStringLiteral("5.2"));
    EXPECT_EQ(changes, 0);

    // Focus leaving ends the editing as Enter does.
    QWidget window;
    auto *typed = new QLineEdit(&window);
    auto *next = new QLineEdit(&window);
    next->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    typed->setFocus();
    typed->setText(QStringLiteral("-0"));
    ShowLoadedNumber(typed, QStringLiteral("0"), typed);
    EXPECT_EQ(typed->text(), QStringLiteral("-0"));
    next->setFocus();
    EXPECT_EQ(typed->text(), QStringLiteral("0"));

    // A field emptied or left half typed keeps that text when the focus leaves, in either kind of
    // page, so that the start finds no number there rather than the stored 0.
    for (const char *half : {"", "-", ".", "e"}) {
        for (bool refusing : {false, true}) {
            SCOPED_TRACE(std::string(half) + (refusing ? " on a refusing page" : ""));
            typed->setFocus();
            typed->setText(QString::fromLatin1(half));
            if (refusing) {
                ShowLoadedNumberOrNoNumber(typed, QStringLiteral("0"), typed);
                ShowLoadedNumberOrNoNumber(next, QStringLiteral("0"), typed);
            } else {
                ShowLoadedNumber(typed, QStringLiteral("0"), typed);
            }
            next->setFocus();
            EXPECT_EQ(typed->text().toStdString(), half);
            // The reload the focus change sets off on such a page keeps it too.
            if (refusing) {
                ShowLoadedNumberOrNoNumber(typed, QStringLiteral("0"), next);
                EXPECT_EQ(typed->text().toStdString(), half);
            }
        }
    }
}

}  // namespace
