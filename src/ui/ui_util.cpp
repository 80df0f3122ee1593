#include "ui/ui_util.h"

#include "core/text_forms.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace {

// The loaded text an edit shows when its editing ends, and whether the edit reports that end.
constexpr char kPendingText[] = "vexaPendingNumber";
constexpr char kFinishHooked[] = "vexaPendingNumberHooked";

bool ReadsAs(const QString &typed, const QString &loaded)
{
    return typed.toFloat() == loaded.toFloat();
}

void ShowPendingNumber(QLineEdit *edit)
{
    const QVariant pending = edit->property(kPendingText);
    edit->setProperty(kPendingText, QVariant());
    if (!pending.isValid() || !ReadsAs(edit->text(), pending.toString()))
        return;
    // The stored number is already this one: no change signal, so no save and reload.
    const QSignalBlocker quiet(edit);
    edit->setText(pending.toString());
}

} // namespace

void SetWarnStyle(QWidget *w, bool on)
{
    w->setStyleSheet(on ? QString::fromLatin1(UI_WARN_STYLE) : QString());
}

size_t LineEditToUtf8(const QLineEdit *edit, char *buf, size_t cap)
{
    return SprintfStr(buf, cap, edit->text());
}

void ComboRefill(QComboBox *cmb, const QStringList &items)
{
    const int sel = cmb->currentIndex();
    cmb->clear();
    cmb->addItems(items);
    cmb->setCurrentIndex(sel);
}

void ComboSelectIndex(QComboBox *cmb, int value)
{
    if (value >= 0 && value < cmb->count())
        cmb->setCurrentIndex(value);
}

void ComboSelectText(QComboBox *cmb, const QString &text)
{
    const int i = cmb->findText(text);
    if (i >= 0)
        cmb->setCurrentIndex(i);
}

void ShowLoadedNumber(QLineEdit *edit, const QString &text, const QLineEdit *typing)
{
    if (edit == typing && edit->text() != text && ReadsAs(edit->text(), text)) {
        edit->setProperty(kPendingText, text);
        if (!edit->property(kFinishHooked).toBool()) {
            edit->setProperty(kFinishHooked, true);
            QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] { ShowPendingNumber(edit); });
        }
        return;
    }
    edit->setProperty(kPendingText, QVariant());
    edit->setText(text);
}
