#include "ui/ui_modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>

#include "qt_print.h"
#include "test_util.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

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

// A report over a whole field fits the screen: the box shows the head of each line, its buttons on
// the screen, and the whole text in the details, which scroll.
TEST_F(UiModal, AReportTallerThanTheScreenFitsItWithTheWholeInItsDetails)
{
    QString names;
    for (int i = 0; i < 256; ++i)
        names += (i ? QStringLiteral("、") : QString()) + QStringLiteral("field-d%1").arg(i);
    QStringList per_station;
    for (int i = 0; i < 256; ++i)
        per_station << QStringLiteral("仪器field-d%1：无应答").arg(i);
    const struct {
        const char *what;
        QString text;
    } rows[] = {
        {"a line naming 256 stations", QStringLiteral("启动未成功：\n仪器%1（256台）：无应答").arg(names)},
        {"a line for each of 256 stations", QStringLiteral("没有仪器能进入测量模式：\n") + per_station.join('\n')},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        int height = 0;
        QString shown, details;
        UiSetModalHook([&](QDialog *dlg) {
            auto *box = qobject_cast<QMessageBox *>(dlg);
            if (box) {
                box->adjustSize();
                height = box->sizeHint().height();
                shown = box->text();
                details = box->detailedText();
            }
            return int(QMessageBox::Ok);
        });
        UiMessage(nullptr, r.text);
        EXPECT_GT(height, 0);
        EXPECT_LT(height, 600) << "a box taller than a small screen";
        EXPECT_EQ(details, r.text) << "the whole report is in the details";
        EXPECT_TRUE(shown.startsWith(r.text.left(40)));
    }
    // A short report is shown whole, without details.
    QString details = QStringLiteral("x");
    UiSetModalHook([&](QDialog *dlg) {
        details = qobject_cast<QMessageBox *>(dlg)->detailedText();
        return int(QMessageBox::Ok);
    });
    UiMessage(nullptr, QStringLiteral("启动未成功：\n仪器a：无应答"));
    EXPECT_TRUE(details.isEmpty());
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

// The save dialog as the operator uses it: the name typed into its field and its own Save pressed.
// A box the dialog would open on its own is answered "No" and noted, so none waits for a click.
struct TypedSave {
    explicit TypedSave(const char *name) : typed(QString::fromUtf8(name)) {}

    const QString typed;
    QStringList own_questions;  // boxes not asked through the hook
    int file_dialogs = 0;
    QString reopened_with;      // the field's text when the dialog opened again

    int Answer(QFileDialog *fd)
    {
        ++file_dialogs;
        auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(edit, nullptr) << "no field to type a name into";
        if (edit == nullptr)
            return int(QDialog::Rejected);
        if (file_dialogs > 1) {
            reopened_with = edit->text();
            return int(QDialog::Rejected);
        }
        // The whole name at once, as typing leaves the field: key by key into this field, which has
        // no focus while hidden, the dialog would keep selected a file a shorter prefix named.
        edit->setText(typed);
        QTimer answer_own;
        QObject::connect(&answer_own, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                own_questions << box->text();
                box->done(QMessageBox::No);
            }
        });
        answer_own.start(0);
        // Its own Save, QFileDialog::accept (protected there, public on QDialog).
        static_cast<QDialog *>(fd)->accept();
        return fd->result();
    }
};

// Typed into the real save dialog, with the file of the name that will be written already there:
// the question names that file, whatever dots the name holds and whatever case the extension was
// typed in; "No" keeps the file and opens the dialog again with the name typed (cancelled there:
// nothing chosen); "Yes" gives the name. A file under another name is no reason to ask.
TEST_F(UiModal, TheOverwriteQuestionNamesTheFileThatWillBeWritten)
{
    test_util::TempDir dir("vexa_ui_overwrite");
    const QString folder = QString::fromStdString(dir.dir());
    const QString caption = QString::fromUtf8("保存SRS文件");
    const struct {
        const char *typed;
        const char *present;
        const char *written;
    } rows[] = {
        {"L102", "L102.SRS", "L102.SRS"},
        {"L1.5", "L1.5.SRS", "L1.5.SRS"},
        {"2026.12.16_L3", "2026.12.16_L3.SRS", "2026.12.16_L3.SRS"},
        {"l1.srs", "l1.srs", "l1.srs"},
        // The same name in another case: the same file only where the file system ignores case.
        {"L7.srs", "L7.SRS", "L7.srs"},
        // The name as typed is not the one written.
        {"L9.5", "L9.5", "L9.5.SRS"},
        {"L8", "L8.txt", "L8.SRS"},
    };
    for (const auto &r : rows) {
        for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
            SCOPED_TRACE(std::string(r.typed) + (answer == QMessageBox::Yes ? " yes" : " no"));
            const std::string old_bytes = std::string("kept ") + r.present + std::string(1, '\0') + "\r\n";
            const std::string present = dir.write(r.present, old_bytes);
            const QString written = folder + QLatin1Char('/') + QString::fromUtf8(r.written);
            const bool asked = QFileInfo::exists(written);
            TypedSave save(r.typed);
            QStringList questions;
            QString title;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QMessageBox::StandardButtons buttons;
            bool def_is_no = false;
            UiSetModalHook([&](QDialog *dlg) {
                if (auto *fd = qobject_cast<QFileDialog *>(dlg))
                    return save.Answer(fd);
                auto *box = qobject_cast<QMessageBox *>(dlg);
                EXPECT_NE(box, nullptr);
                if (box == nullptr)
                    return int(QDialog::Rejected);
                questions << box->text();
                title = box->windowTitle();
                icon = box->icon();
                buttons = box->standardButtons();
                def_is_no = box->defaultButton() != nullptr && box->defaultButton() == box->button(QMessageBox::No);
                return answer;
            });
            const QString got = UiSaveFileName(nullptr, caption, folder, QString::fromUtf8("SRS文件 (*.SRS)"),
                                               QStringLiteral("SRS"));
            UiSetModalHook(nullptr);
            EXPECT_EQ(save.own_questions, QStringList()) << "the dialog asked about the name as typed";
            EXPECT_EQ(test_util::TempDir::read(present), old_bytes);
            if (!asked) {
                EXPECT_EQ(questions, QStringList());
                EXPECT_EQ(got, written);
                EXPECT_EQ(save.file_dialogs, 1);
            } else {
                EXPECT_EQ(questions, QStringList{QString::fromUtf8("%1 已存在。\n要替换它吗？").arg(QFileInfo(written).fileName())});
                EXPECT_EQ(title, caption);
                EXPECT_EQ(icon, QMessageBox::Warning);
                EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
                EXPECT_TRUE(def_is_no);
                if (answer == QMessageBox::Yes) {
                    EXPECT_EQ(got, written);
                    EXPECT_EQ(save.file_dialogs, 1);
                } else {
                    EXPECT_EQ(got, QString());
                    EXPECT_EQ(save.file_dialogs, 2);
                    EXPECT_EQ(save.reopened_with, save.typed);
                }
            }
            QFile::remove(QString::fromStdString(present));
        }
    }
}

// The question as the operator reads it, in Chinese with Qt's own buttons in Chinese, and in English.
TEST_F(UiModal, TheOverwriteQuestionInChineseAndEnglish)
{
    test_util::TempDir dir("vexa_ui_overwrite_shot");
    const QString folder = QString::fromStdString(dir.dir());
    dir.write("L1.5.SRS", "x");
    const struct {
        const char *lang;
        const char *text;
    } rows[] = {
        {"zh", "L1.5.SRS 已存在。\n要替换它吗？"},
        {"en", "L1.5.SRS already exists.\nDo you want to replace it?"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.lang);
        std::unique_ptr<views_test::English> en;
        QTranslator qt_zh;
        if (QLatin1String(r.lang) == QLatin1String("en"))
            en = std::make_unique<views_test::English>();
        else if (qt_zh.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(&qt_zh);
        QString text;
        int file_dialogs = 0;
        UiSetModalHook([&](QDialog *dlg) {
            if (auto *fd = qobject_cast<QFileDialog *>(dlg)) {
                // Cancelled when it opens again after the "No".
                if (++file_dialogs > 1)
                    return int(QDialog::Rejected);
                fd->selectFile(folder + QStringLiteral("/L1.5"));
                return int(QDialog::Accepted);
            }
            if (auto *box = qobject_cast<QMessageBox *>(dlg))
                text = box->text();
            dlg->show();
            test_util::SaveWidgetShot(*dlg, QStringLiteral("overwrite_question_%1.png").arg(QLatin1String(r.lang)));
            dlg->hide();
            return int(QMessageBox::No);
        });
        EXPECT_EQ(UiSaveFileName(nullptr, QString::fromUtf8("保存SRS文件"), folder, QString::fromUtf8("SRS文件 (*.SRS)"),
                                 QStringLiteral("SRS")),
                  QString());
        UiSetModalHook(nullptr);
        QApplication::removeTranslator(&qt_zh);
        EXPECT_EQ(text, QString::fromUtf8(r.text));
        EXPECT_EQ(file_dialogs, 2);
    }
}

}  // namespace
