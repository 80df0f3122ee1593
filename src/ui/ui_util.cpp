#include "ui/ui_util.h"

#include "core/text_forms.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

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
