/*
 * Pairs each guard's push on Qt's override cursor stack with one pop, m_pushed telling whether a
 * push is outstanding.
 */
#include "ui/ui_cursor.h"

#include <QApplication>
#include <QCursor>

void CUiCursor::SetWaitCursor()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CUiCursor::RestoreCursor()
{
    QApplication::restoreOverrideCursor();
}

CUiCursorGuard::CUiCursorGuard()
{
    // m_pushed already starts true, matching this push.
    CUiCursor::SetWaitCursor();
}

CUiCursorGuard::~CUiCursorGuard()
{
    Restore();
}

void CUiCursorGuard::Restore()
{
    if (m_pushed) {
        m_pushed = false;
        CUiCursor::RestoreCursor();
    }
}

void CUiCursorGuard::Push()
{
    if (!m_pushed) {
        m_pushed = true;
        CUiCursor::SetWaitCursor();
    }
}
