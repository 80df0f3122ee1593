#include "ui/ui_modal.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "test_util.h"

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

// The save dialog of one format: the extension added to a name typed without it (so the format's
// open dialogs list the file), kept when typed in any case, nothing when cancelled or when no name
// was typed; the caption and the format's own filter as given.
TEST_F(UiModal, ASaveDialogAddsTheFormatsExtension)
{
    test_util::TempDir dir("vexa_ui_save");
    const QString folder = QString::fromStdString(dir.dir());
    const struct {
        const char *typed;  // empty: accepted with no name
        bool accept;
        const char *want;   // in the folder; empty: nothing chosen
    } rows[] = {
        {"L101A", true, "L101A.SRS"},
        {"L101A.SRS", true, "L101A.SRS"},
        {"L101A.srs", true, "L101A.srs"},
        {"L1.5", true, "L1.5.SRS"},
        {"L101A.txt", true, "L101A.txt.SRS"},
        {"L101A", false, ""},
        {"", true, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.typed);
        QString caption;
        QStringList filters;
        UiSetModalHook([&](QDialog *dlg) {
            auto *fd = qobject_cast<QFileDialog *>(dlg);
            EXPECT_NE(fd, nullptr);
            if (!fd)
                return int(QDialog::Rejected);
            caption = fd->windowTitle();
            filters = fd->nameFilters();
            EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
            if (*r.typed)
                fd->selectFile(folder + QLatin1Char('/') + QString::fromUtf8(r.typed));
            return int(r.accept ? QDialog::Accepted : QDialog::Rejected);
        });
        const QString got = UiSaveFileName(nullptr, QString::fromUtf8("保存SRS文件"), folder,
                                           QString::fromUtf8("SRS文件 (*.SRS)"), QStringLiteral("SRS"));
        EXPECT_EQ(got, *r.want ? folder + QLatin1Char('/') + QString::fromUtf8(r.want) : QString()) << got.toStdString();
        EXPECT_EQ(caption, QString::fromUtf8("保存SRS文件"));
        EXPECT_EQ(filters, QStringList{QString::fromUtf8("SRS文件 (*.SRS)")});
    }
    // A name saved so is one the format's open filter takes.
    dir.write("L101A.SRS", "x");
    EXPECT_EQ(QDir(folder).entryList(QStringList{QStringLiteral("*.SRS")}, QDir::Files), QStringList{QStringLiteral("L101A.SRS")});
}

}  // namespace
