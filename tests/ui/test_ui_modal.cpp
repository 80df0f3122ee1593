#include "ui/ui_modal.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>

namespace {

class UiModal : public testing::Test {
protected:
    void TearDown() override { UiSetModalHook(nullptr); }
};

TEST_F(UiModal, AMessageBoxIsAnsweredThroughTheHook)
{
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool was_visible = true;
    UiSetModalHook([&](QDialog *dlg) {
        auto *box = qobject_cast<QMessageBox *>(dlg);
        EXPECT_NE(box, nullptr);
        if (box) {
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            buttons = box->standardButtons();
            was_visible = box->isVisible();
        }
        return int(QMessageBox::No);
    });

    QWidget parent;
    EXPECT_EQ(UiMessage(&parent, QString::fromUtf8("登录用户名为空！")), int(QMessageBox::No));
    EXPECT_EQ(text, QString::fromUtf8("登录用户名为空！"));
    EXPECT_EQ(title, QString::fromUtf8("提示"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(was_visible);

    EXPECT_EQ(UiMessage(nullptr, QStringLiteral("q"), QMessageBox::Question, QString::fromUtf8("云平台提示"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              int(QMessageBox::No));
    EXPECT_EQ(title, QString::fromUtf8("云平台提示"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST_F(UiModal, ADialogTakesTheHooksAnswerAsItsResult)
{
    int calls = 0;
    UiSetModalHook([&](QDialog *) {
        ++calls;
        return int(QDialog::Accepted);
    });
    QDialog dlg;
    EXPECT_EQ(UiExecModal(&dlg), int(QDialog::Accepted));
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
