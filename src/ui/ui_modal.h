// The one way every message box and modal dialog of the centre opens. A test installs a hook that
// answers in the dialog's place, so nothing ever waits for a click that cannot come. GUI thread only.
#ifndef VEXA_UI_UI_MODAL_H
#define VEXA_UI_UI_MODAL_H

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Given the dialog as it would open (its texts and fields set), returns the result the dialog
// would have ended with: a QDialog::DialogCode, or for a message box the StandardButton clicked.
using UiModalHook = std::function<int(QDialog *dlg)>;

enum : int {
    kUiMessageLinesMax = 16,
    kUiMessageLineMax = 200,
};

// Replaces the hook; an empty one lets dialogs open again.
void UiSetModalHook(UiModalHook hook);

// Runs dlg modally (QDialog::exec), or hands it to the hook, whose answer becomes the dialog's result.
int UiExecModal(QDialog *dlg);

// A message box through UiExecModal; the StandardButton that closed it. The shell's boxes are
// warnings titled "提示". A text of more than kUiMessageLinesMax lines, or with a line longer than
// kUiMessageLineMax characters, shows the head of each in the box and the whole in its details.
int UiMessage(QWidget *parent, const QString &text, QMessageBox::Icon icon = QMessageBox::Warning,
              const QString &title = QString(), QMessageBox::StandardButtons buttons = QMessageBox::Ok,
              QMessageBox::StandardButton def = QMessageBox::NoButton);

// The save dialog of one file format, through UiExecModal: caption, proposed (a folder, or a path
// whose name is offered, with the extension), filter (the format's own label, "SRS文件 (*.SRS)") and
// ext ("SRS"). The path chosen, with "." + ext added when the name does not already end in it (in any
// case), dots in the name or not: the open dialogs list a format's files by that extension, so a file
// saved without it would be hidden from them. When a file of that final name exists, the operator is
// asked through UiMessage whether to replace it, about that name; "No" opens the dialog again. Empty
// when nothing was chosen; nothing is written here.
QString UiSaveFileName(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter,
                       const QString &ext);
// path with "." + ext added unless it already ends in it (in any case).
QString UiWithExtension(const QString &path, const QString &ext);

#endif
