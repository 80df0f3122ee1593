#include "ui/ui_cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

namespace {

int depth()
{
    // The override cursors form a stack; count it by popping into a copy and pushing back.
    QList<Qt::CursorShape> shapes;
    while (QApplication::overrideCursor()) {
        shapes.prepend(QApplication::overrideCursor()->shape());
        QApplication::restoreOverrideCursor();
    }
    for (Qt::CursorShape s : shapes)
        QApplication::setOverrideCursor(QCursor(s));
    return shapes.size();
}

// A wait with early returns, as the windows' slots have them.
int wait_with_returns(int path, int *depth_inside)
{
    CUiCursorGuard wait;
    *depth_inside = depth();
    if (path == 0)
        return 0;
    if (path == 1) {
        wait.Restore();  // before a message box
        return 1;
    }
    if (path == 2) {
        wait.Restore();  // a box answered, and the wait goes on
        wait.Push();
        wait.Push();
        *depth_inside = depth();
        return 2;
    }
    CUiCursorGuard nested;
    *depth_inside = depth();
    return 3;
}

TEST(UiCursor, EveryPathPopsWhatItPushed)
{
    ASSERT_EQ(depth(), 0);
    CUiCursor::SetWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    CUiCursor::RestoreCursor();
    EXPECT_EQ(depth(), 0);

    // Under an outer cursor of the caller's, which must survive every path.
    QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    for (int path = 0; path < 4; ++path) {
        int inside = 0;
        EXPECT_EQ(wait_with_returns(path, &inside), path);
        EXPECT_EQ(inside, path == 3 ? 3 : 2) << path;
        EXPECT_EQ(depth(), 1) << path;
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor) << path;
    }
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(depth(), 0);
}

}  // namespace
