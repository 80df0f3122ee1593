/*
 * Lays out a dialog as a content area above a Cancel and OK row, and times the subclass's value
 * transfer: UpdateParam(false) on each show, UpdateParam(true) on OK, no call on Cancel.
 * InitLayout must run before the first show, since the transfer works on controls that
 * CreateContent makes there.
 */
#include "views/dlg_ok_cancel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

CDlgOkCancel::CDlgOkCancel(QWidget *parent) : QDialog(parent) {}

CDlgOkCancel::~CDlgOkCancel() = default;

void CDlgOkCancel::InitLayout()
{
    m_btn_cancel = new QPushButton(GetCancelText(), this);
    m_btn_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_btn_ok = new QPushButton(GetOkText(), this);
    m_btn_ok->setObjectName(QStringLiteral("btnOk"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btn_cancel);
    buttons->addWidget(m_btn_ok);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("wdtContent"));
    CreateContent(content);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(content);
    layout->addLayout(buttons);

    // A close button, and no context-help button, in the title bar.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_btn_ok->setDefault(true);
    connect(m_btn_ok, &QPushButton::clicked, this, &CDlgOkCancel::onBtnOk);
    connect(m_btn_cancel, &QPushButton::clicked, this, &CDlgOkCancel::onBtnCancel);
}

QString CDlgOkCancel::GetOkText() const
{
    return tr("确  认");
}

QString CDlgOkCancel::GetCancelText() const
{
    return tr("取  消");
}

void CDlgOkCancel::onBtnOk()
{
    // The values are stored before accept() ends the dialog, so a caller resuming from exec()
    // reads the new ones.
    UpdateParam(true);
    accept();
    close();
}

void CDlgOkCancel::onBtnCancel()
{
    reject();
    close();
}

void CDlgOkCancel::showEvent(QShowEvent *event)
{
    UpdateParam(false);
    QDialog::showEvent(event);
}
