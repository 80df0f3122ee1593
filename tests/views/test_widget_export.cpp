// The export row: the outcome its receivers report (success, failure with and without a reason, no
// receiver at all, not shown), the folder chooser, the joined path and the open-folder request.
// Boxes and the folder dialog are answered through the modal hook. Pictures in Chinese and English.
#include "views/widget_export.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QUrl>

#include "ui/qt_print.h"
#include "modal_answers.h"
#include "plot_fixture.h"
#include "test_util.h"
#include "widget_shot.h"

namespace {

using view_test::Dialogs;

// Presses the buttons of the export row, found by object name, and checks what the user and the
// receivers get to see. A Dialogs object stands ready before a click that opens a box or chooser:
// it gives the queued answers and records each dialog for the checks afterwards. The first test
// covers the export result, the second the folder, the joined path and the request to open the
// folder. The pictures build the row anew for each language.
QPushButton *Button(WidgetExport &w, const char *name)
{
    QPushButton *b = w.findChild<QPushButton *>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

TEST(WidgetExport, ReportsWhatTheReceiversSay)
{
    // One export per row. icon is both the expected icon and the switch for expecting a box at
    // all; with 0 the text is not compared.
    const struct {
        const char *what;
        int receivers;  // 0 none
        bool ok;
        const char *err;
        int show;
        int icon;       // 0: no box
        const char *text;
    } rows[] = {
        {"success", 1, true, "", 1, QMessageBox::Information, "恭喜：导出成功!"},
        {"failure with a reason", 1, false, "磁盘已满", 1, QMessageBox::Warning, "Sorry：导出失败!错误原因:磁盘已满"},
        {"failure without one", 1, false, "", 1, QMessageBox::Warning, "Sorry：导出失败!"},
        {"nobody exported", 0, false, "", 1, QMessageBox::Warning, "Sorry：导出失败!"},
        {"not shown", 1, true, "", 0, 0, ""},
        {"failure not shown", 1, false, "x", 0, 0, ""},
    };
    for (const auto &r : rows) {
        WidgetExport w;
        w.SetShowResult(r.show);
        // signalExport has two overloads, so each use must name the one it means. The plain one is
        // expected exactly once per click, even with no receiver for the other and with the result
        // not shown.
        QSignalSpy plain(&w, QOverload<>::of(&WidgetExport::signalExport));
        if (r.receivers) {
            // The receiver answers by writing to the reference arguments, which works because a
            // direct connection runs it before the emit returns. Without a receiver nothing is
            // written, and the outcome must count as a failure.
            QObject::connect(&w, QOverload<bool &, QString &>::of(&WidgetExport::signalExport), &w,
                    [&r](bool &ok, QString &err) {
                        ok = r.ok;
                        err = QString::fromUtf8(r.err);
                    });
        }
        Dialogs dialogs;
        // An answer is queued only when a box is due, so the rows that show nothing have none
        // prepared.
        if (r.icon)
            dialogs.answers = {Dialogs::Return(QMessageBox::Yes)};
        Button(w, "btnExport")->click();
        EXPECT_EQ(plain.count(), 1) << r.what;
        if (!r.icon) {
            EXPECT_TRUE(dialogs.seen.empty()) << r.what;
            continue;
        }
        // Fatal, because the checks below index the first entry.
        ASSERT_EQ(dialogs.seen.size(), 1u) << r.what;
        EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("导出结果")) << r.what;
        EXPECT_EQ(dialogs.seen[0].text, QString::fromUtf8(r.text)) << r.what;
        EXPECT_EQ(dialogs.seen[0].icon, r.icon) << r.what;
        EXPECT_EQ(dialogs.seen[0].buttons, int(QMessageBox::Yes)) << r.what;
    }
}

// Catches what the desktop would open: QDesktopServices hands "file" URLs to setSource.
class UrlCatcher : public QTextBrowser {
public:
    // QDesktopServices calls the slot by its name. QTextBrowser already declares it and the
    // virtual call lands here, so this class needs no Q_OBJECT. The base is not called, so nothing
    // is loaded.
    void setSource(const QUrl &url) override { got = url; }
    QUrl got;
};

TEST(WidgetExport, FolderChoicePathAndOpening)
{
    test_util::TempDir dir("vexa_export_dir");
    WidgetExport w;
    QLineEdit *edt_dir = w.findChild<QLineEdit *>(QStringLiteral("edtDir"));
    ASSERT_NE(edt_dir, nullptr);
    EXPECT_TRUE(edt_dir->isReadOnly());
    w.SetDirReadOnly(false);
    EXPECT_FALSE(edt_dir->isReadOnly());

    // A relative folder shows under the current one; the path joins with one "/" whatever the text
    // ends with, the root folder included.
    w.SetDir(QStringLiteral("out"));
    EXPECT_EQ(w.GetDir(), QDir::currentPath() + QStringLiteral("/out"));
    w.SetFileName(QStringLiteral("a.txt"));
    EXPECT_EQ(w.GetFileName(), QStringLiteral("a.txt"));
    EXPECT_EQ(w.GetPath(), QDir::currentPath() + QStringLiteral("/out/a.txt"));
    // Written straight into the line edit, so that the test controls exactly how the text ends:
    // "/data/" must not give "/data//a.txt", nor "/" give "//a.txt".
    edt_dir->setText(QStringLiteral("/data/"));
    EXPECT_EQ(w.GetPath(), QStringLiteral("/data/a.txt"));
    edt_dir->setText(QStringLiteral("/"));
    EXPECT_EQ(w.GetPath(), QStringLiteral("/a.txt"));

    w.SetDir(QString::fromStdString(dir.dir()));
    QSignalSpy sel(&w, &WidgetExport::signalSelDir);
    Dialogs dialogs;
    // First a cancelled chooser: it must open at the current folder, then leave the folder alone
    // and send no signal.
    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    Button(w, "btnSelDir")->click();
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("请选择导出文件夹"));
    EXPECT_EQ(dialogs.seen[0].file_mode, QFileDialog::Directory);
    EXPECT_TRUE(dialogs.seen[0].dirs_only);
    EXPECT_EQ(dialogs.seen[0].directory, QString::fromStdString(dir.dir()));
    EXPECT_EQ(sel.count(), 0) << "cancelled";
    EXPECT_EQ(w.GetDir(), QString::fromStdString(dir.dir()));

    const std::string sub = dir.path("sub");
    // The folder is made first, so the chooser is given one that exists, and it differs from the
    // starting folder, so that a changed path can be seen.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sub)));
    dialogs.answers = {Dialogs::Choose(sub)};
    Button(w, "btnSelDir")->click();
    EXPECT_EQ(w.GetDir(), QString::fromStdString(sub));
    // Still 1 in total, since the cancel sent nothing; entry 0 is therefore this choice.
    ASSERT_EQ(sel.count(), 1);
    EXPECT_EQ(sel.at(0).at(0).toString(), QString::fromStdString(sub));

    UrlCatcher catcher;
    // The handler applies to the whole process and points at a local object, so it is set just
    // before the click and removed right after it, before the catcher goes away.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "setSource");
    w.SetDir(QStringLiteral("rel"));
    Button(w, "btnOpen")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.got, QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/rel")));
    EXPECT_EQ(catcher.got.toString(), QStringLiteral("file://") + QDir::currentPath() + QStringLiteral("/rel"));
}

// Builds the row inside the call, so it takes the texts of the language in force at that moment.
void ShotOfTheRow(const char *file)
{
    WidgetExport w;
    w.SetFileName(QStringLiteral("result_20261215.srs"));
    w.SetDir(QStringLiteral("/home/operator/export"));
    // Only the width is chosen here; the height is the one the row asks for.
    w.resize(900, w.sizeHint().height());
    w.show();
    test_util::SaveWidgetShot(w, QString::fromLatin1(file));
}

TEST(WidgetExport, Pictures)
{
    ShotOfTheRow("widget_export_zh.png");
    // Installed after the Chinese picture is taken and in force until the test ends.
    views_test::English en;
    ShotOfTheRow("widget_export_en.png");
}

}  // namespace
