#include "ui/ui_util.h"

#include "core/acq/page_check.h"
#include "core/text_forms.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char kStyle[] = "fusion";
constexpr char kStyleSheet[] = "QLineEdit{width:50;}";

// The loaded text an edit shows when its editing ends, and whether the edit reports that end.
constexpr char kPendingText[] = "vexaPendingNumber";
constexpr char kFinishHooked[] = "vexaPendingNumberHooked";

// A sign, a point or an exponent mark still waiting for its digits ("-", ".", "1e"), or nothing yet.
bool IsNumberHalfTyped(const QString &typed)
{
    static const QRegularExpression kPartial(QStringLiteral("^[+-]?[0-9]*\\.?[0-9]*([eE][+-]?)?$"));
    return kPartial.match(typed).hasMatch();
}

// Whether typed, as it stands or as a number still being typed, is the loaded number. Text that is
// neither ("12a", "1,5") is shown as the number stored for it at once, not kept on screen.
bool ReadsAs(const QString &typed, const QString &loaded)
{
    float v = 0.0f;
    if (TextToFloat(typed, &v))
        return v == TextFloatValue(loaded);
    // A number half typed is stored as 0 until its digits come, as any text that reads as no number
    // ("nan", "1e39").
    return IsNumberHalfTyped(typed) && TextFloatValue(loaded) == 0.0f;
}

void ShowPendingNumber(QLineEdit *edit)
{
    const QVariant pending = edit->property(kPendingText);
    edit->setProperty(kPendingText, QVariant());
    // Editing is over: a text still only half a number ("", "-", ".", "1e") never got its digits and
    // stays as typed, for the start to refuse by name. Showing the 0 stored for it would make the
    // start send a value nobody typed.
    float finished = 0.0f;
    if (!pending.isValid() || !TextToFloat(edit->text(), &finished) || !ReadsAs(edit->text(), pending.toString()))
        return;
    // The stored number is already this one: no change signal, so no save and reload.
    const QSignalBlocker quiet(edit);
    edit->setText(pending.toString());
}

} // namespace

void SetAppStyle(QApplication *app)
{
    app->setStyle(QStyleFactory::create(QString::fromLatin1(kStyle)));
    app->setStyleSheet(QString::fromLatin1(kStyleSheet));
}

void SetWarnStyle(QWidget *w, bool on)
{
    w->setStyleSheet(on ? QString::fromLatin1(UI_WARN_STYLE) : QString());
}

size_t LineEditToUtf8(const QLineEdit *edit, char *buf, size_t cap)
{
    return SprintfStr(buf, cap, edit->text());
}

size_t LineEditToField(const QLineEdit *edit, char *field, size_t cap)
{
    return StoreFieldText(field, cap, edit->text());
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
    cmb->setCurrentIndex(value >= 0 && value < cmb->count() ? value : -1);
}

void ComboSelectText(QComboBox *cmb, const QString &text)
{
    cmb->setCurrentIndex(cmb->findText(text));
}

void ShowLoadedNumber(QLineEdit *edit, const QString &text, const QLineEdit *typing)
{
    // Writing a field its own text again still moves the cursor to the end and drops the undo
    // history: the operator's next key would land after the number, and Ctrl+Z take nothing back.
    if (edit->text() == text) {
        edit->setProperty(kPendingText, QVariant());
        return;
    }
    if (edit == typing && ReadsAs(edit->text(), text)) {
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

void UiNoAutoDefault(QWidget *root)
{
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

void ShowLoadedNumberOrNoNumber(QLineEdit *edit, const QString &text, const QLineEdit *typing, bool above_zero)
{
    float v = 0.0f;
    if (typing && !PageNumberFits(edit->text(), above_zero, &v)) {
        edit->setProperty(kPendingText, QVariant());
        return;
    }
    ShowLoadedNumber(edit, text, typing);
}

void ShowLoadedName(QLineEdit *edit, const QString &text, const char *field, size_t cap, const QLineEdit *typing)
{
    if (typing && !FieldTakesText(field, cap, edit->text()))
        return;
    edit->setText(text);
}
