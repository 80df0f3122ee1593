// The console dialog over the real "CLI" job and interpreter: what a line prints, lines that would
// be shell syntax elsewhere, a script aborted while its third line runs, scripts that cannot be run,
// a GB18030 script, the file dialog, and pictures in both languages. A "step" command of the test
// blocks until the test lets it finish, so the abort lands at a known line.
#include "tools/dlg_cli_cmd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCodec>

#include "core/cli_script.h"
#include "core/live_acq_station.h"
#include "foundation/cli.h"
#include "foundation/cstring.h"
#include "ui/qt_print.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"

namespace {

using view_test::Dialogs;

// Lets "step" calls finish one by one.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    int allowed = 0;
};
Gate g_gate;

int step_cmd(CliArgs *args, CString *out)
{
    std::unique_lock<std::mutex> lk(g_gate.m);
    const int n = ++g_gate.started;
    g_gate.cv.notify_all();
    g_gate.cv.wait_for(lk, std::chrono::seconds(20), [&] { return g_gate.allowed >= n; });
    cstring_appendf(out, "step %s done", cli_arg_str(args, 0, "?"));
    return 0;
}

class Env : public ::testing::Environment {
public:
    void SetUp() override { cli_cmd_add("step", step_cmd, "a step of the test", "step n<CR>"); }
};
const auto *g_jobs = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

class DlgCliCmdTest : public testing::Test {
protected:
    DlgCliCmdTest()
    {
        // Queued like the pane's own connection: the texts are emitted on the job's thread.
        QObject::connect(&dlg, &DlgCliCmd::showInfoAdded, &ctx, [this](const QString &t) { got << t; },
                         Qt::QueuedConnection);
        dlg.show();
    }
    ~DlgCliCmdTest() override { EXPECT_TRUE(idle()); }

    QPushButton *send() { return child<QPushButton>(dlg, "btnSendCmd"); }
    QPushButton *run() { return child<QPushButton>(dlg, "btnStartDoScript"); }
    QString pane() { return child<QPlainTextEdit>(dlg, "editInfoShow")->toPlainText(); }
    // The job done, its texts in the pane, and the dialog back to idle.
    bool idle()
    {
        return QTest::qWaitFor([&] { return g_job_cli->IsFinished() && !dlg.IsRunning(); }, 20000);
    }
    // The texts handed to the pane since the last call.
    QStringList texts()
    {
        QCoreApplication::processEvents();
        QStringList out;
        out.swap(got);
        return out;
    }
    QStringList send_line(const QString &line)
    {
        child<QLineEdit>(dlg, "editCmd")->setText(line);
        send()->click();
        EXPECT_TRUE(idle());
        return texts();
    }
    void expect_idle_buttons()
    {
        EXPECT_TRUE(send()->isEnabled());
        EXPECT_TRUE(run()->isEnabled());
        EXPECT_EQ(send()->text(), QString::fromUtf8("发送命令"));
        EXPECT_EQ(run()->text(), QString::fromUtf8("执行脚本"));
    }

    DlgCliCmd dlg;
    QObject ctx;
    QStringList got;
};

TEST_F(DlgCliCmdTest, LinesAndWhatTheyPrint)
{
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("CLI调试"));
    const QString rule(65, QLatin1Char('*'));
    EXPECT_TRUE(pane().startsWith(rule + "\n**\tWelcome to VEXACenter CLI\n**\n" + rule +
                                  "\nPress \"help [Command]\" for help."));

    EXPECT_EQ(send_line(QString()), (QStringList{"VEXA > \n", "\n"}));
    const QStringList help = send_line(QStringLiteral("  help"));
    ASSERT_EQ(help.size(), 2);
    EXPECT_EQ(help[0], QStringLiteral("VEXA > help\n"));
    EXPECT_TRUE(help[1].contains(QStringLiteral("step")) && help[1].contains(QStringLiteral("log"))) << help[1].toStdString();
    EXPECT_TRUE(pane().contains(QStringLiteral("VEXA > help")));
    EXPECT_EQ(child<QLineEdit>(dlg, "editCmd")->text(), QStringLiteral("  help")) << "the edit keeps the line";
    expect_idle_buttons();

    // Nothing here is a shell: these are unknown command words.
    test_util::WorkDir work("vexa_cli_dlg");
    for (const char *line : {"help; touch x", "$(touch x)", "`touch x`", "touch x"}) {
        const QStringList t = send_line(QString::fromUtf8(line));
        ASSERT_EQ(t.size(), 2) << line;
        EXPECT_EQ(t[1], QStringLiteral("No such command!\n\n")) << line;
    }
    struct stat st;
    EXPECT_NE(stat((work.dir() + "/x").c_str(), &st), 0) << "a file was made";
}

// A hostile console reply (65 KB of control characters and invalid UTF-8, no line end) reaches the
// pane cut to what it shows, a slice per turn of the event loop, so the window repaints between them.
TEST_F(DlgCliCmdTest, AHostileReplyIsShownBoundedInSlices)
{
    QByteArray hostile;
    for (int i = 0; i < 65536; ++i)
        hostile.append(char(i % 3 == 0 ? 0x1b : (i % 3 == 1 ? 0xff : 0x07)));
    QPlainTextEdit *edit = child<QPlainTextEdit>(dlg, "editInfoShow");
    const int before = edit->document()->characterCount();
    dlg.OnCmdInfo(QString::fromUtf8(hostile));

    int turns = 0;
    int last = before;
    const QString all = cli_shown_text(QString::fromUtf8(hostile));
    while (edit->document()->characterCount() - before < all.size() && turns < 100) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const int now = edit->document()->characterCount();
        EXPECT_LE(now - last, CLI_SHOW_SLICE_CHARS + 1) << "turn " << turns;
        last = now;
        ++turns;
    }
    EXPECT_GE(turns, all.size() / CLI_SHOW_SLICE_CHARS);
    EXPECT_TRUE(pane().endsWith(all)) << "the text arrives whole, as shown";
    EXPECT_TRUE(pane().endsWith(QStringLiteral("characters not shown]")));
    EXPECT_FALSE(pane().contains(QChar(0x1b)));
}

TEST_F(DlgCliCmdTest, AScriptAbortedWhileItsThirdLineRuns)
{
    test_util::TempDir tmp("vexa_cli_script");
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "step " + std::to_string(i) + "\n";
    child<QLineEdit>(dlg, "editScript")->setText(QString::fromStdString(tmp.write("steps.bat", text)));
    {
        std::lock_guard<std::mutex> lk(g_gate.m);
        g_gate.started = 0;
        g_gate.allowed = 2;
    }
    run()->click();
    EXPECT_TRUE(dlg.IsRunning());
    EXPECT_FALSE(send()->isEnabled());
    EXPECT_TRUE(run()->isEnabled());
    EXPECT_EQ(run()->text(), QString::fromUtf8("中  止"));
    {
        std::unique_lock<std::mutex> lk(g_gate.m);
        ASSERT_TRUE(g_gate.cv.wait_for(lk, std::chrono::seconds(20), [] { return g_gate.started == 3; }));
    }
    g_job_cli->Lock();
    EXPECT_GE(g_job_cli->GetCmdCnt(), 97) << "every line queued at once";
    g_job_cli->Unlock();

    run()->click();
    EXPECT_FALSE(dlg.IsRunning());
    expect_idle_buttons();
    {
        std::lock_guard<std::mutex> lk(g_gate.m);
        g_gate.allowed = 100;
    }
    g_gate.cv.notify_all();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().contains(QStringLiteral("step 3 done")); }, 20000));
    const QStringList t = texts();
    EXPECT_EQ(t, (QStringList{"VEXA > step 1\n", "step 1 done\n", "VEXA > step 2\n", "step 2 done\n",
                              "VEXA > step 3\n", "step 3 done\n"}));
    std::lock_guard<std::mutex> lk(g_gate.m);
    EXPECT_EQ(g_gate.started, 3);
}

// A console closed and destroyed while its line still runs (and more lines wait behind it): what the
// running line prints after that, and the lines after it, never reach the destroyed console.
TEST(DlgCliCmdLife, DestroyedWhileItsLineStillPrints)
{
    {
        std::lock_guard<std::mutex> lk(g_gate.m);
        g_gate.started = 0;
        g_gate.allowed = 0;
    }
    auto *console = new DlgCliCmd;
    g_job_cli->AddCmd(std::make_shared<CCmdLocalCli>(QStringLiteral("step 1")), true);
    g_job_cli->AddCmd(std::make_shared<CCmdLocalCli>(QStringLiteral("step 2")), true);
    {
        std::unique_lock<std::mutex> lk(g_gate.m);
        ASSERT_TRUE(g_gate.cv.wait_for(lk, std::chrono::seconds(20), [] { return g_gate.started == 1; }));
    }
    delete console;
    {
        std::lock_guard<std::mutex> lk(g_gate.m);
        g_gate.allowed = 2;
    }
    g_gate.cv.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([] { return g_job_cli->IsFinished(); }, 20000));
    QCoreApplication::processEvents();
    std::lock_guard<std::mutex> lk(g_gate.m);
    EXPECT_EQ(g_gate.started, 2) << "the lines ran on without a console";
}

TEST_F(DlgCliCmdTest, ScriptsThatCannotRunAndAChineseOne)
{
    test_util::TempDir tmp("vexa_cli_scripts");
    const std::string big = tmp.write("big.bat", std::string(CLI_SCRIPT_MAX_LINES + 1, '\n'));
    const QByteArray gb = QTextCodec::codecForName("GB18030")->fromUnicode(QString::fromUtf8("step 中文\r\n"));
    const std::string chinese = tmp.write("中文.bat", gb.toStdString());
    const std::string missing = tmp.path("missing.bat");
    struct Row {
        std::string path;
        QString text;
    } rows[] = {
        {missing, QString::fromStdString("failed to open file " + missing + " !")},
        {tmp.dir(), QString::fromStdString("failed to open file " + tmp.dir() + " !")},
        {big, QStringLiteral("file %1 has more than %2 lines: nothing is run !")
                  .arg(QString::fromStdString(big))
                  .arg(CLI_SCRIPT_MAX_LINES)},
    };
    for (const Row &r : rows) {
        child<QLineEdit>(dlg, "editScript")->setText(QString::fromStdString(r.path));
        run()->click();
        EXPECT_FALSE(dlg.IsRunning()) << r.path;
        expect_idle_buttons();
        EXPECT_EQ(texts(), QStringList{r.text});
        EXPECT_TRUE(g_job_cli->IsFinished());
    }

    {
        std::lock_guard<std::mutex> lk(g_gate.m);
        g_gate.started = 0;
        g_gate.allowed = 1;
    }
    child<QLineEdit>(dlg, "editScript")->setText(QString::fromStdString(chinese));
    run()->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(texts(), (QStringList{QString::fromUtf8("VEXA > step 中文\n"), QString::fromUtf8("step 中文 done\n")}));

    // The file dialog: a cancel empties the path.
    Dialogs dialogs;
    dialogs.answers = {Dialogs::Choose(chinese), Dialogs::Return(QDialog::Rejected)};
    child<QPushButton>(dlg, "btnOpenScriptFile")->click();
    EXPECT_EQ(child<QLineEdit>(dlg, "editScript")->text(), QString::fromStdString(chinese));
    child<QPushButton>(dlg, "btnOpenScriptFile")->click();
    EXPECT_TRUE(child<QLineEdit>(dlg, "editScript")->text().isEmpty());
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("Open batch file"));
    EXPECT_EQ(dialogs.seen[0].filters, QStringList(QStringLiteral("txt Files (*.bat)")));

    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgCliCmd shown;
        child<QLineEdit>(shown, "editCmd")->setText(QStringLiteral("help"));
        test_util::SaveWidgetShot(shown, english ? QStringLiteral("cli_cmd_en.png") : QStringLiteral("cli_cmd_zh.png"));
    }
    // The pictures' dialogs made themselves the job's sink; this one takes it back.
    g_job_cli->SetItfCmdInfo(&dlg);
}

}  // namespace
