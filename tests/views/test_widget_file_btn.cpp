// The path line with its chooser: the two modes (texts, dialog kinds, filter, where the dialog
// starts), a choice replacing the path, a cancel keeping it, and the signal after both. The dialog
// is answered through the modal hook. Pictures in Chinese and English.
#include "views/widget_file_btn.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "ui/qt_print.h"
#include "modal_answers.h"
#include "plot_fixture.h"
#include "test_util.h"
#include "widget_shot.h"

namespace {

using view_test::Dialogs;

// Runs the path line through a cancelled and an accepted choice in each mode and compares the
// dialog, the path and the signal after both. The answers are queued before the first click and
// used in order. The pictures place one line of each mode in a plain box, once per language.
TEST(WidgetFileBtn, ChoosesAFileOrAFolder)
{
    test_util::TempDir dir("vexa_file_btn");
    const std::string file = dir.write("a.txt", "x");
    const QString folder = QString::fromStdString(dir.dir());
    // 7 is none of the named modes and must behave like MODE_FILE. chosen is what the dialog
    // returns on the second click.
    const struct {
        int mode;
        const char *button, *title;
        int file_mode;
        std::string chosen;
    } rows[] = {
        {WidgetFileBtn::MODE_FILE, "选择文件", "选择文件", QFileDialog::ExistingFile, file},
        {7, "选择文件", "选择文件", QFileDialog::ExistingFile, file},
        {WidgetFileBtn::MODE_DIR, "选择目录", "选择文件夹", QFileDialog::Directory, dir.dir()},
    };
    for (const auto &r : rows) {
        WidgetFileBtn w(r.mode);
        QPushButton *btn = w.findChild<QPushButton *>(QStringLiteral("btnSelFile"));
        QLabel *label = w.findChild<QLabel *>(QStringLiteral("lbLabel"));
        ASSERT_TRUE(btn && label);
        EXPECT_EQ(btn->text(), QString::fromUtf8(r.button)) << r.mode;
        // The widget is never shown here, so isVisible() would be false in any case; isHidden()
        // tells that the label itself was hidden.
        EXPECT_TRUE(label->isHidden());
        EXPECT_EQ(label->text(), QStringLiteral("请选择文件"));
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
        w.SetFilter(QStringLiteral("Text (*.txt)"));
        w.SetPath(folder);
        // Attached after SetPath, so that only the clicks are counted.
        QSignalSpy picked(&w, &WidgetFileBtn::signalSelFile);

        Dialogs dialogs;
        // The first click takes the cancel, the second the choice.
        dialogs.answers = {Dialogs::Return(QDialog::Rejected), Dialogs::Choose(r.chosen)};
        btn->click();
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8(r.title)) << r.mode;
        EXPECT_EQ(dialogs.seen[0].file_mode, r.file_mode) << r.mode;
        EXPECT_EQ(dialogs.seen[0].directory, folder) << "starts at the path";
        // The filter is set in both modes but checked only for files; a folder dialog must list
        // folders only.
        if (r.file_mode == QFileDialog::Directory)
            EXPECT_TRUE(dialogs.seen[0].dirs_only);
        else
            EXPECT_EQ(dialogs.seen[0].filters, QStringList(QStringLiteral("Text (*.txt)")));
        // The signal after a cancel carries the unchanged path, so a receiver cannot take it as
        // proof of a new choice.
        ASSERT_EQ(picked.count(), 1) << "also after a cancel";
        EXPECT_EQ(picked.at(0).at(0).toString(), folder);
        EXPECT_EQ(w.GetPath(), folder);

        btn->click();
        EXPECT_EQ(w.GetPath(), QString::fromStdString(r.chosen)) << r.mode;
        // One signal per click: entry 0 is the cancel, entry 1 the choice.
        ASSERT_EQ(picked.count(), 2);
        EXPECT_EQ(picked.at(1).at(0).toString(), QString::fromStdString(r.chosen));
    }
}

void ShotOfTheLines(const char *file)
{
    // The box owns both lines as their parent and deletes them when it goes out of scope.
    QWidget box;
    WidgetFileBtn *f = new WidgetFileBtn(WidgetFileBtn::MODE_FILE, &box);
    WidgetFileBtn *d = new WidgetFileBtn(WidgetFileBtn::MODE_DIR, &box);
    // The label is hidden by default, so the picture shows one line with it and one without.
    f->SetLabelHidden(false);
    f->SetPath(QStringLiteral("/home/operator/param.spm"));
    d->SetPath(QStringLiteral("/home/operator/data"));
    // There is no layout, so the places are set by hand: 8 + 520 + 8 gives the width 536, and 44 +
    // 32 + 8 the height 84.
    f->setGeometry(8, 8, 520, 32);
    d->setGeometry(8, 44, 520, 32);
    box.resize(536, 84);
    box.show();
    test_util::SaveWidgetShot(box, QString::fromLatin1(file));
}

TEST(WidgetFileBtn, Pictures)
{
    ShotOfTheLines("widget_file_btn_zh.png");
    // Must follow the Chinese picture, as it changes the texts of widgets built from here on.
    views_test::English en;
    ShotOfTheLines("widget_file_btn_en.png");
}

}  // namespace
