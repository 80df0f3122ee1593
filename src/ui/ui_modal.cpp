#include "ui/ui_modal.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>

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

QString UiWithExtension(const QString &path, const QString &ext)
{
    if (path.isEmpty() || ext.isEmpty())
        return path;
    const QString dotted = QLatin1Char('.') + ext;
    return path.endsWith(dotted, Qt::CaseInsensitive) ? path : path + dotted;
}

QString UiSaveFileName(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter,
                       const QString &ext)
{
    QFileDialog dlg(parent, caption, proposed, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The dialog's own suffix lets its overwrite question see the name that will be written.
    dlg.setDefaultSuffix(ext);
    if (UiExecModal(&dlg) != QDialog::Accepted)
        return QString();
    const QString chosen = dlg.selectedFiles().value(0);
    // Accepted with no name typed: the dialog names its folder, which is no file to write.
    if (chosen.isEmpty() || (QFileInfo(chosen).isDir() && !chosen.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive)))
        return QString();
    return UiWithExtension(chosen, ext);
}
