// The file conversion dialog: the open dialog of each kind, files converted in the order chosen off
// the GUI thread inside the visible, cancellable wait, one box at the end that counts the files
// converted and failed and names each failure (a FIFO or folder as refused), and pictures in both
// languages.
#include "tools/dlg_convert_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>

#include <memory>
#include <string>
#include <vector>

#include "processing/format_crs.h"
#include "processing/format_srs.h"
#include "test_util.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"

namespace {

using view_test::Dialogs;

std::string seed(const char *name)
{
    return test_util::TempDir::read(std::string(FUZZ_SEEDS_DIR) + "/" + name);
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The open dialog accepted with these files chosen, in this order.
Dialogs::Answer choose(const std::vector<std::string> &paths)
{
    return [paths](QDialog *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        auto *edit = fd ? fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        EXPECT_NE(edit, nullptr);
        if (!edit)
            return int(QDialog::Rejected);
        QStringList quoted;
        for (const std::string &p : paths)
            quoted << "\"" + QString::fromStdString(p) + "\"";
        // Without the completion the dialog runs on each change, which takes time square in the
        // count of names; the names are read from the line as typed.
        const QSignalBlocker quiet(edit);
        edit->setText(quoted.join(QLatin1Char(' ')));
        return int(QDialog::Accepted);
    };
}

QPushButton *button(QWidget &dlg, const char *name)
{
    auto *b = dlg.findChild<QPushButton *>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

template <class F>
std::string export_of(const std::string &path)
{
    F fmt;
    EXPECT_TRUE(fmt.Open(path.c_str())) << path;
    std::string out = path + ".expected";
    EXPECT_TRUE(fmt.ExportToFile(out.c_str()));
    return test_util::TempDir::read(out);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(DlgConvertFiles, ConvertsTheChosenFiles)
{
    test_util::TempDir dir("vexa_convert_dlg");
    const std::string crs = seed("fuzz_data_files/crs_two_stations");
    const std::string a = dir.write("a.CRS", crs);
    const std::string b = dir.write("b.CRS", crs.substr(0, crs.size() / 2));
    const std::string c = dir.write("c.CRS", seed("fuzz_data_files/crs_no_station"));
    const std::string x = dir.write("x.srs", seed("fuzz_srs_file/srs_v5"));
    DlgConvertFiles dlg;
    EXPECT_EQ(dlg.windowTitle(), text("文件转换"));
    QPushButton *crs_btn = button(dlg, "btnConvertCRS2TXT");
    for (const char *name : {"btnConvertCRS2TXT", "btnConvertCMT2TXT", "btnConvertSRS2TXT", "btnConvertSMT2TXT"}) {
        EXPECT_EQ(button(dlg, name)->font().family(), text("仿宋")) << name;
        EXPECT_EQ(button(dlg, name)->font().pointSize(), 10) << name;
    }

    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
        crs_btn->click();
        ASSERT_EQ(dialogs.seen.size(), 1u) << "a cancel shows no box";
        EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("Open CRS"));
        EXPECT_EQ(dialogs.seen[0].filters, QStringList(QStringLiteral("CRS Files (*.CRS)")));
        EXPECT_EQ(dialogs.seen[0].file_mode, int(QFileDialog::ExistingFiles));
    }
    {
        // The second file is cut short: the others are converted, and the one box at the end counts
        // both and names the failure.
        Dialogs dialogs;
        dialogs.answers = {choose({a, b, c}), Dialogs::Return(QMessageBox::Ok)};
        crs_btn->click();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].title + "|" + dialogs.seen[1].text,
                  text("提示|文件转换完成：2个已转换，1个失败。\n文件") + QString::fromStdString(b) + text("读取失败！"));
        EXPECT_EQ(dialogs.seen[1].icon, int(QMessageBox::Warning));
        EXPECT_EQ(test_util::TempDir::read(dir.path("a_CRS.txt")), export_of<CFormatCRS>(a));
        EXPECT_EQ(test_util::TempDir::read(dir.path("c_CRS.txt")), export_of<CFormatCRS>(c));
        EXPECT_FALSE(exists(dir.path("b_CRS.txt")));
    }
    {
        // The kind's own upper case; a second run overwrites.
        dir.write("x_SRS.txt", "stale");
        Dialogs dialogs;
        dialogs.answers = {choose({x}), Dialogs::Return(QMessageBox::Ok)};
        button(dlg, "btnConvertSRS2TXT")->click();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("Open SRS"));
        EXPECT_EQ(dialogs.seen[1].text, text("文件转换完成：1个已转换，0个失败。"));
        EXPECT_EQ(dialogs.seen[1].icon, int(QMessageBox::Information));
        EXPECT_EQ(test_util::TempDir::read(dir.path("x_SRS.txt")), export_of<CFormatSRS>(x));
    }
    {
        // A folder stands where the text file would go.
        ASSERT_EQ(std::remove(dir.path("c_CRS.txt").c_str()), 0);
        ASSERT_EQ(mkdir(dir.path("c_CRS.txt").c_str(), 0700), 0);
        Dialogs dialogs;
        dialogs.answers = {choose({c}), Dialogs::Return(QMessageBox::Ok)};
        crs_btn->click();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].text, text("文件转换完成：0个已转换，1个失败。\n文件") +
                                            QString::fromStdString(dir.path("c_CRS.txt")) + text("写入失败！"));
    }
}

// A FIFO or a folder chosen among the files is refused at once and named; every file failed is no
// "finished" without a word. Pictures of that end box in both languages.
TEST(DlgConvertFiles, RefusedFilesAreNamedAndCounted)
{
    test_util::TempDir dir("vexa_convert_refused");
    const std::string crs = seed("fuzz_data_files/crs_two_stations");
    const std::string a = dir.write("a.CRS", crs);
    const std::string fifo = dir.path("p.CRS");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path("d.CRS");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgConvertFiles dlg;
        Dialogs dialogs;
        QString shown;
        dialogs.answers = {choose({fifo, a, folder}), [&](QDialog *d) {
                               shown = static_cast<QMessageBox *>(d)->text();
                               test_util::SaveWidgetShot(*d, english ? QStringLiteral("convert_files_end_en.png")
                                                                     : QStringLiteral("convert_files_end_zh.png"));
                               return int(QMessageBox::Ok);
                           }};
        button(dlg, "btnConvertCRS2TXT")->click();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].icon, int(QMessageBox::Warning));
        const QString f = QString::fromStdString(fifo), d = QString::fromStdString(folder);
        EXPECT_EQ(shown, english ? "File conversion finished: 1 converted, 2 failed.\nFile " + f +
                                       " is not a regular file: refused!\nFile " + d + " is not a regular file: refused!"
                                 : text("文件转换完成：1个已转换，2个失败。\n文件") + f + text("不是普通文件，已拒绝！\n文件") + d +
                                       text("不是普通文件，已拒绝！"));
        EXPECT_TRUE(exists(dir.path("a_CRS.txt")));
        EXPECT_FALSE(exists(dir.path("p_CRS.txt")));
    }
}

// Many files: the conversion runs off the GUI thread inside the progress window, which names the
// file under way and whose Cancel stops before the next file; the end box counts what was left.
TEST(DlgConvertFiles, RunsInsideTheVisibleCancellableWait)
{
    // Short names in the working folder, the open dialog's own, keep its line within its length.
    test_util::WorkDir work("vexa_convert_wait");
    const std::string crs = seed("fuzz_data_files/crs_two_stations");
    constexpr int kFiles = 2500;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(QFileInfo(QString::fromStdString(work.write(std::to_string(i) + ".CRS", crs))).fileName().toStdString());
    UiWaitWindowInstall();
    QString window_text;
    int ticks = 0;
    UiSetWaitHook([&](CUiWaitWindow *win, uint64_t) {
        window_text = win->Text();
        ++ticks;
        return true;
    });
    DlgConvertFiles dlg;
    Dialogs dialogs;
    dialogs.answers = {choose(files), Dialogs::Return(QMessageBox::Ok)};
    button(dlg, "btnConvertCRS2TXT")->click();
    UiSetWaitHook(nullptr);
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(ticks, 1) << "the cancel did not end the conversion";
    EXPECT_TRUE(window_text.contains(text("文件转换："))) << window_text.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression(text("^文件转换已取消：(\\d+)个已转换，0个失败，(\\d+)个未转换。$")).match(dialogs.seen[1].text);
    ASSERT_TRUE(m.hasMatch()) << dialogs.seen[1].text.toStdString();
    const int converted = m.captured(1).toInt();
    EXPECT_GT(converted, 0);
    EXPECT_GT(m.captured(2).toInt(), 0);
    EXPECT_EQ(converted + m.captured(2).toInt(), kFiles);
    EXPECT_TRUE(exists(work.path("0_CRS.txt")));
    EXPECT_FALSE(exists(work.path(std::to_string(kFiles - 1) + "_CRS.txt")));
    EXPECT_EQ(dialogs.seen[1].icon, int(QMessageBox::Warning));
}

TEST(DlgConvertFiles, Pictures)
{
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgConvertFiles dlg;
        EXPECT_EQ(button(dlg, "btnConvertSMT2TXT")->text(),
                  english ? QStringLiteral("Convert SMT files to TXT files") : text("SMT文件转换为TXT文件"));
        test_util::SaveWidgetShot(dlg, english ? QStringLiteral("convert_files_en.png") : QStringLiteral("convert_files_zh.png"));
    }
}

}  // namespace
