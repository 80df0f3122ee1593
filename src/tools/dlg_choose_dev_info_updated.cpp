/*
 * Builds a dialog by hand from four check boxes and a cancel/confirm pair. The button slots are
 * bound by object name and end the dialog with accept or reject; the caller then reads the ticks
 * through the getters, which ask the check boxes directly.
 */
#include "tools/dlg_choose_dev_info_updated.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The parent given here owns the box, so callers keep a plain pointer and never delete it.
QCheckBox *MakeCheck(const QString &name, const QString &text, bool checked, QWidget *parent)
{
    auto *chk = new QCheckBox(text, parent);
    chk->setObjectName(name);
    chk->setChecked(checked);
    return chk;
}

}  // namespace

DlgChooseDevInfoUpdated::DlgChooseDevInfoUpdated(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgChooseDevInfoUpdated"));
    auto *group = new QGroupBox(tr("更新内容"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    m_chk_base = MakeCheck(QStringLiteral("chkBaseInfo"), tr("基本信息"), true, group);
    m_chk_system = MakeCheck(QStringLiteral("chkSystemInfo"), tr("系统信息"), true, group);
    m_chk_gps = MakeCheck(QStringLiteral("chkGpsInfo"), tr("GPS信息"), true, group);
    m_chk_ver = MakeCheck(QStringLiteral("chkVerInfo"), tr("版本信息"), false, group);
    auto *checks = new QVBoxLayout(group);
    for (QCheckBox *chk : {m_chk_base, m_chk_system, m_chk_gps, m_chk_ver})
        checks->addWidget(chk);

    auto *cancel = new QPushButton(tr("取  消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *ok = new QPushButton(tr("确  认"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    // Made without a parent: addLayout below hands it to the dialog's layout.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // Matches slots named on_<object>_clicked to children by object name, so it must come after
    // the buttons exist and are named; renaming btnOk or btnCancel would leave its slot
    // unconnected.
    QMetaObject::connectSlotsByName(this);
    setWindowTitle(tr("更新设备信息"));
}

bool DlgChooseDevInfoUpdated::IsBaseInfoChecked() const
{
    return m_chk_base->isChecked();
}

bool DlgChooseDevInfoUpdated::IsSystemInfoChecked() const
{
    return m_chk_system->isChecked();
}

bool DlgChooseDevInfoUpdated::IsGpsInfoChecked() const
{
    return m_chk_gps->isChecked();
}

bool DlgChooseDevInfoUpdated::IsVerInfoChecked() const
{
    return m_chk_ver->isChecked();
}

void DlgChooseDevInfoUpdated::on_btnOk_clicked()
{
    accept();
}

// Nothing is rolled back: ticks changed before cancelling stay as the user left them.
void DlgChooseDevInfoUpdated::on_btnCancel_clicked()
{
    reject();
}
