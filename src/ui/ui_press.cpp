#include "ui/ui_press.h"

#include <QCoreApplication>

CUiPress::CUiPress(CUiPressLock &lock, std::initializer_list<QWidget *> widgets) : m_lock(lock)
{
    ++m_lock.m_depth;
    for (QWidget *w : widgets) {
        if (!w)
            continue;
        m_held.append(Held{QPointer<QWidget>(w), w->isEnabled()});
        w->setEnabled(false);
    }
}

CUiPress::~CUiPress()
{
    // What the operator did during the wait, and clicks queued meanwhile, reach the disabled buttons
    // (or the handler, which sees the lock) now, not the buttons once they mean something else.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --m_lock.m_depth;
    for (const Held &h : m_held) {
        if (h.widget)
            h.widget->setEnabled(h.enabled);
    }
}
