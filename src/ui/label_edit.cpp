/*
 * Builds a row of name label, line edit and unit label, and passes text and settings through to
 * them.
 */
#include "ui/label_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

LabelEdit::LabelEdit(const QString &name, const QString &text, const QString &unit, QWidget *parent)
    : QWidget(parent)
{
    // InitUi takes the unit before the text, the reverse of this constructor. Both are QString, so
    // a swap would compile unnoticed.
    InitUi(name, unit, text);
}

LabelEdit::LabelEdit(const QString &name, const QString &text, QWidget *parent) : QWidget(parent)
{
    InitUi(name, QString(), text);
}

LabelEdit::LabelEdit(const QString &name, QWidget *parent) : QWidget(parent)
{
    InitUi(name, QString(), QString());
}

LabelEdit::~LabelEdit() = default;

void LabelEdit::InitUi(const QString &name, const QString &unit, const QString &text)
{
    m_layout = new QHBoxLayout(this);
    m_name = new QLabel(name, this);
    m_name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_edit = new QLineEdit(text, this);
    m_unit = new QLabel(unit, this);
    m_layout->addWidget(m_name);
    m_layout->addWidget(m_edit);
    m_layout->addWidget(m_unit, 1);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The layout was created with this widget as its parent and is already installed; setting the
    // same one again changes nothing.
    setLayout(m_layout);
}

void LabelEdit::SetValidator(QValidator *validator)
{
    m_edit->setValidator(validator);
}

void LabelEdit::SetNameAlignRight()
{
    m_name->setAlignment(Qt::AlignRight);
}

void LabelEdit::SetNameWidth(int width)
{
    m_name->setFixedWidth(width);
}

void LabelEdit::SetText(const QString &text)
{
    // QLineEdit does not hold text set by code to the validator, which restricts typing.
    m_edit->setText(text);
}

QString LabelEdit::GetText() const
{
    return m_edit->text();
}
