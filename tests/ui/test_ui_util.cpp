#include "ui/ui_util.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstring>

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

}  // namespace
