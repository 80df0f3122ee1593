/*
 * Each tick of a wait either pumps events quietly or shows and refreshes one window, and the
 * tick's return value is what ends the wait. The window itself only records a cancel, from its
 * button, from reject or from the test hook, and the watch reads that flag after pumping events.
 * OnWaitEnd takes the window down, so the next wait starts with no window and no old cancel.
 */
#include "ui/ui_wait_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

UiWaitHook &hook()
{
    static UiWaitHook h;
    return h;
}

class CUiWaitWatch : public CWaitWatch {
public:
    bool OnWaitTick(const WaitWhat &what, uint64_t elapsed_ms) override
    {
        // Once the window exists, later ticks use it even if elapsed_ms starts again below
        // UI_WAIT_SHOW_MS.
        if (elapsed_ms < uint64_t(UI_WAIT_SHOW_MS) && !m_win) {
            // Repaints and the program's own timers, not the operator's clicks: no other control
            // of the dialog may act while it waits, and no window covers it yet.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return false;
        }
        if (!m_win) {
            QWidget *parent = QApplication::activeModalWidget();
            if (!parent)
                parent = QApplication::activeWindow();
            m_win = new CUiWaitWindow(parent);
            m_win->setWindowModality(Qt::ApplicationModal);
            // The wait cursor of the waiting dialog would hide that Cancel can be pressed.
            QApplication::setOverrideCursor(Qt::ArrowCursor);
            m_win->SetWhat(what, elapsed_ms);
            m_win->show();
        }
        m_win->SetWhat(what, elapsed_ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The events just run may have destroyed the window along with its parent; the QPointer is
        // then null and the wait ends as cancelled.
        if (!m_win)
            return true;
        if (hook() && hook()(m_win, elapsed_ms))
            m_win->SetCancelled();
        return m_win->IsCancelled();
    }

    void OnWaitEnd() override
    {
        if (!m_win)
            return;
        // Undoes the setOverrideCursor of the tick that made the window; override cursors are
        // stacked, so the two calls must pair.
        QApplication::restoreOverrideCursor();
        m_win->hide();
        delete m_win.data();
    }

private:
    QPointer<CUiWaitWindow> m_win;
};

}  // namespace

CUiWaitWindow::CUiWaitWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CUiWaitWindow"));
    setWindowTitle(tr("请稍候"));
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lbWait"));
    m_label->setMinimumWidth(320);
    layout->addWidget(m_label);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_btn_cancel = new QPushButton(tr("取消"), this);
    m_btn_cancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(m_btn_cancel);
    layout->addLayout(row);
    connect(m_btn_cancel, &QPushButton::clicked, this, [this] { SetCancelled(); });
}

void CUiWaitWindow::SetWhat(const WaitWhat &what, uint64_t elapsed_ms)
{
    const QString stations = what.stations.isEmpty() ? tr("无") : what.stations.join(tr("，"));
    const QString step = what.step.isEmpty() ? tr("等待仪器应答") : what.step;
    // Whole seconds by integer division: 2999 ms shows as 2.
    m_label->setText(tr("仪器：%1").arg(stations) + QLatin1Char('\n') + tr("步骤：%1").arg(step) +
                     QLatin1Char('\n') + tr("已等待%1秒").arg(elapsed_ms / 1000));
}

QString CUiWaitWindow::Text() const
{
    return m_label->text();
}

void CUiWaitWindow::reject()
{
    // The base reject is not called, so the window stays on screen until OnWaitEnd removes it.
    SetCancelled();
}

void UiWaitWindowInstall()
{
    static CUiWaitWatch watch;
    wait_watch_set(&watch);
}

void UiSetWaitHook(UiWaitHook h)
{
    hook() = std::move(h);
}
