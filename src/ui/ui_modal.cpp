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
    // A report over a whole field would be a box taller than the screen, its buttons off it: the
    // box shows the head of each line and of the text, the whole of it in the details, which scroll.
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool long_line = false;
    for (const QString &line : lines)
        long_line = long_line || line.size() > kUiMessageLineMax;
    if (lines.size() > kUiMessageLinesMax || long_line) {
        QStringList shown;
        for (int i = 0; i < lines.size() && i < kUiMessageLinesMax; ++i)
            shown << (lines[i].size() > kUiMessageLineMax ? lines[i].left(kUiMessageLineMax) + QStringLiteral("…")
                                                          : lines[i]);
        shown << QMessageBox::tr("（完整内容见详细信息）");
        box.setText(shown.join(QLatin1Char('\n')));
        box.setDetailedText(text);
    }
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
    // A proposed name is offered as it will be written; a folder is offered as it is.
    const QString offered = proposed.isEmpty() || QFileInfo(proposed).isDir() ? proposed : UiWithExtension(proposed, ext);
    QFileDialog dlg(parent, caption, offered, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The dialog's own question, Qt's or a native one, sees the name as typed, which the extension
    // added below can turn into another, existing file: the question is asked here instead, about
    // the name that will be written.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    for (;;) {
        if (UiExecModal(&dlg) != QDialog::Accepted)
            return QString();
        const QString chosen = dlg.selectedFiles().value(0);
        // Accepted with no name typed: the dialog names its folder, which is no file to write.
        if (chosen.isEmpty() || (QFileInfo(chosen).isDir() && !chosen.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive)))
            return QString();
        const QString name = UiWithExtension(chosen, ext);
        // A folder under the name is no file to replace: its writer refuses it.
        const QFileInfo info(name);
        if (!info.exists() || info.isDir())
            return name;
        if (UiMessage(parent, QFileDialog::tr("%1 已存在。\n要替换它吗？").arg(info.fileName()), QMessageBox::Warning,
                      caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
            return name;
        // Another name: the dialog again, with the name as it was typed.
        dlg.selectFile(chosen);
    }
}
