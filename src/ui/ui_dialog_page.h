// A dialog shown as a page of another window (a tab, a scroll area): every dialog a window embeds
// is built through CUiDialogPage, so that nothing the dialog does as a dialog can hide the page.
// GUI thread only.
#ifndef VEXA_UI_UI_DIALOG_PAGE_H
#define VEXA_UI_UI_DIALOG_PAGE_H

#include <QDialog>

#include <type_traits>
#include <utility>

// Dialog built with args and laid into its parent as a widget. A dialog ends itself through done():
// Escape (reject), Enter on a default button, a close and any accept() or reject() of its own code.
// Each would hide the page, which then stays blank in its tab for as long as the window lives, as
// no one shows a page again. Here done() only records the result: the buttons keep whatever else
// they do, and the window around the page still closes as its own. The same class used as a
// window of its own is built plainly and keeps its behaviour.
template <class Dialog>
class CUiDialogPage final : public Dialog {
    static_assert(std::is_base_of<QDialog, Dialog>::value, "a dialog page is a QDialog");

public:
    template <class... Args>
    explicit CUiDialogPage(Args &&...args) : Dialog(std::forward<Args>(args)...)
    {
        this->setWindowFlags(Qt::Widget);
    }

    void done(int result) override
    {
        // A page taken out of its window (a parent gone, flags set again) is a window again.
        if (this->isWindow()) {
            Dialog::done(result);
            return;
        }
        this->setResult(result);
    }
};

#endif
