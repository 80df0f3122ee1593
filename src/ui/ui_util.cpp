#include "ui/ui_util.h"

#include "core/text_forms.h"

#include <QLineEdit>
#include <QWidget>

void SetWarnStyle(QWidget *w, bool on)
{
    w->setStyleSheet(on ? QString::fromLatin1(UI_WARN_STYLE) : QString());
}

size_t LineEditToUtf8(const QLineEdit *edit, char *buf, size_t cap)
{
    return SprintfStr(buf, cap, edit->text());
}
