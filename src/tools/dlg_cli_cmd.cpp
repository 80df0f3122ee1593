/*
 * Runs command lines on a job and shows their output without stalling the event loop. A press
 * queues one typed line or a whole script through PressRunButton, and a timer polls the job to put
 * the buttons back once it has finished. Output takes its own path: OnCmdInfo emits a signal, the
 * queued slot stores the text in m_pending, and onDrainPending moves it into the pane slice by
 * slice. m_running decides whether a press starts a run or aborts one.
 */
#include "tools/dlg_cli_cmd.h"

#include <algorithm>
#include <memory>

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include "core/cli_script.h"
#include "core/global_jobs.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui_dlg_cli_cmd.h"

namespace {

constexpr int kShowMs = 50;
constexpr int kRuleWidth = 65;

QString banner()
{
    const QString rule(kRuleWidth, QLatin1Char('*'));
    return rule + QStringLiteral("\n**\tWelcome to VEXACenter CLI\n**\n") + rule +
           QStringLiteral("\nPress \"help [Command]\" for help.");
}

}  // namespace

DlgCliCmd::DlgCliCmd(QWidget *parent) : QDialog(parent), ui(new Ui::DlgCliCmd), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowTitle(tr("CLI调试"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
    ui->editInfoShow->setMaximumBlockCount(CLI_PANE_MAX_LINES);
    ui->editInfoShow->setPlainText(banner());
    // Read once, here. With a null job the console still opens, but run presses and timer ticks
    // return at once.
    m_job = g_job_cli;
    if (m_job != nullptr)
        m_job->SetItfCmdInfo(this);
    connect(m_timer, &QTimer::timeout, this, &DlgCliCmd::ontimerUpdateShow);
    m_timer->start(kShowMs);
    // Queued explicitly, so even an emit from the GUI thread is only posted: OnCmdInfo returns
    // without touching the pane, and m_pending is used on the GUI thread alone.
    connect(this, &DlgCliCmd::showInfoAdded, this, &DlgCliCmd::onShowInfoAdded, Qt::QueuedConnection);
}

DlgCliCmd::~DlgCliCmd()
{
    // The main window deletes the job first; a console made elsewhere must not stay the sink of a
    // job that outlives it.
    if (m_job != nullptr && m_job == g_job_cli)
        m_job->SetItfCmdInfo(nullptr);
    delete ui;
}

void DlgCliCmd::OnCmdInfo(const QString &text)
{
    emit showInfoAdded(text);
}

void DlgCliCmd::onShowInfoAdded(QString text)
{
    m_pending.push_back({cli_shown_text(text), true});
    // At most one drain is posted at a time: ten texts arriving before it runs share a single
    // call.
    if (!m_drain_posted) {
        m_drain_posted = true;
        QTimer::singleShot(0, this, &DlgCliCmd::onDrainPending);
    }
}

void DlgCliCmd::onDrainPending()
{
    // Cleared first, so that the end of this call, or a text arriving later, can post the next
    // drain.
    m_drain_posted = false;
    int budget = CLI_SHOW_SLICE_CHARS;
    QPlainTextEdit *pane = ui->editInfoShow;
    while (budget > 0 && !m_pending.empty()) {
        Pending &p = m_pending.front();
        // A cut must not fall between the two halves of a surrogate pair. If the budget ends just
        // after a high half, that half is left for the next slice; with a budget of 1 this makes n
        // 0.
        int n = std::min(budget, p.text.size());
        if (n < p.text.size() && n > 0 && p.text.at(n - 1).isHighSurrogate())
            --n;
        const QString slice = p.text.left(n);
        if (p.new_block) {
            pane->appendPlainText(slice);
        } else {
            // The rest of a split text goes in at the document's end, because appendPlainText
            // would start a new paragraph in the middle of it.
            QTextCursor end(pane->document());
            end.movePosition(QTextCursor::End);
            end.insertText(slice);
        }
        // An empty text, or a slice cut to 0, still costs 1, so the loop ends even when many empty
        // lines wait.
        budget -= std::max(n, 1);
        if (n >= p.text.size()) {
            m_pending.pop_front();
        } else {
            // The remainder stays at the front, ahead of later texts, and is marked as continuing
            // the paragraph already opened.
            p.text.remove(0, n);
            p.new_block = false;
        }
    }
    if (!m_pending.empty()) {
        m_drain_posted = true;
        QTimer::singleShot(0, this, &DlgCliCmd::onDrainPending);
    }
}

void DlgCliCmd::TakeActive(QPushButton *btn)
{
    // Must run before UpdateCtrlState puts the abort caption on the button; otherwise that caption
    // would be saved and later restored as the normal one.
    m_active = btn;
    m_active_caption = btn->text();
}

void DlgCliCmd::PressRunButton(QPushButton *btn, const std::function<bool()> &queue)
{
    if (m_job == nullptr)
        return;
    CUiCursorGuard cursor;
    if (m_running) {
        m_job->ClearCmds();
    } else {
        TakeActive(btn);
        if (!queue())
            return;
    }
    // Reached after an abort (true to false) or a successful start (false to true); a refused
    // start has already returned with the flag still false.
    m_running = !m_running;
    UpdateCtrlState();
}

void DlgCliCmd::on_btnSendCmd_clicked()
{
    PressRunButton(ui->btnSendCmd, [this] {
        m_job->AddCmd(std::make_shared<CCmdLocalCli>(ui->editCmd->text()), true);
        return true;
    });
}

void DlgCliCmd::on_btnOpenScriptFile_clicked()
{
    QFileDialog dlg(this, tr("Open batch file"), QString(), tr("txt Files (*.bat)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    QString path;
    if (UiExecModal(&dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        path = dlg.selectedFiles().first();
    ui->editScript->setText(path);
}

void DlgCliCmd::on_btnStartDoScript_clicked()
{
    PressRunButton(ui->btnStartDoScript, [this] { return QueueScript(ui->editScript->text()); });
}

bool DlgCliCmd::QueueScript(const QString &path)
{
    // Every failure returns before a line is queued, so a script is queued whole or not at all. An
    // empty script counts as a start, and the timer puts the buttons back once it finds the job
    // finished.
    QStringList lines;
    switch (cli_script_read(path, &lines)) {
    case CLI_SCRIPT_OK:
        break;
    case CLI_SCRIPT_OPEN_FAILED:
        OnCmdInfo(QStringLiteral("failed to open file %1 !").arg(path));
        return false;
    case CLI_SCRIPT_TOO_LARGE:
        OnCmdInfo(QStringLiteral("file %1 is larger than %2 bytes: nothing is run !").arg(path).arg(CLI_SCRIPT_MAX_BYTES));
        return false;
    case CLI_SCRIPT_TOO_MANY_LINES:
        OnCmdInfo(QStringLiteral("file %1 has more than %2 lines: nothing is run !").arg(path).arg(CLI_SCRIPT_MAX_LINES));
        return false;
    }
    // All at once, so that an abort drops every line that has not started.
    m_job->Lock();
    for (const QString &line : lines)
        m_job->AddCmdNoLock(std::make_shared<CCmdLocalCli>(line), true);
    m_job->Unlock();
    return true;
}

void DlgCliCmd::UpdateCtrlState()
{
    // Both buttons are disabled first and the active one is then enabled again, so during a run
    // only the button that started it can be pressed.
    if (m_running) {
        ui->btnSendCmd->setEnabled(false);
        ui->btnStartDoScript->setEnabled(false);
        if (m_active != nullptr) {
            m_active->setEnabled(true);
            m_active->setText(tr("中  止"));
        }
    } else {
        ui->btnSendCmd->setEnabled(true);
        ui->btnStartDoScript->setEnabled(true);
        if (m_active != nullptr)
            m_active->setText(m_active_caption);
    }
}

void DlgCliCmd::ontimerUpdateShow()
{
    // While the dialog is hidden the running state is left as it is; the first tick after it is
    // shown again catches up.
    if (isHidden() || m_job == nullptr || !m_job->IsFinished())
        return;
    m_running = false;
    UpdateCtrlState();
}
