// The wait cursor every blocking wait of the GUI thread shows. The override cursor is a stack: each
// push needs exactly one pop on every path, early returns included, so waits use CUiCursorGuard.
// GUI thread only.
#ifndef VEXA_UI_UI_CURSOR_H
#define VEXA_UI_UI_CURSOR_H

// A base of the dialogs that wait (file download, server update); it has no state of its own.
class CUiCursor {
public:
    CUiCursor() {}

    // Pushes Qt's wait cursor as the application's override cursor.
    static void SetWaitCursor();
    // Pops the override cursor pushed last.
    static void RestoreCursor();
};

// Shows the wait cursor from its construction until Restore or its end, whichever comes first: one
// pop for its one push, on every path.
class CUiCursorGuard {
public:
    CUiCursorGuard();
    ~CUiCursorGuard();
    CUiCursorGuard(const CUiCursorGuard &) = delete;
    CUiCursorGuard &operator=(const CUiCursorGuard &) = delete;

    // Pops now, before a message box, say; the end then pops nothing.
    void Restore();
    // Pushes again after a Restore (the wait goes on once a box is answered); nothing while pushed.
    void Push();

private:
    bool m_pushed = true;
};

#endif
