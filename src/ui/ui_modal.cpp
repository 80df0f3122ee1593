#include "ui/ui_modal.h"

#include <QDialog>

namespace {

UiModalHook &hook()
{
    static UiModalHook h;
    return h;
}

}  // namespace

void UiSetModalHook(UiModalHook h)
{
    hook() = std::move(h);
}

int UiExecModal(QDialog *dlg)
{
    if (hook()) {
        const int r = hook()(dlg);
        dlg->setResult(r);
        return r;
    }
    return dlg->exec();
}

int UiMessage(QWidget *parent, const QString &text, QMessageBox::Icon icon, const QString &title,
              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)
{
    QMessageBox box(icon, title.isEmpty() ? QMessageBox::tr("提示") : title, text, buttons, parent);
    if (def != QMessageBox::NoButton)
        box.setDefaultButton(def);
    return UiExecModal(&box);
}
