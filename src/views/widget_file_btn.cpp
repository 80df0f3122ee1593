/*
 * Joins a path line to a chooser whose kind is fixed by the mode given at construction. The line
 * edit's text is the only copy of the path: SetPath and the user's typing change it, the chooser
 * starts from it, and GetPath and the signal return it unchecked.
 */
#include "views/widget_file_btn.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/ui_modal.h"

WidgetFileBtn::WidgetFileBtn(int mode, QWidget *parent)
    : QWidget(parent),
      m_mode(mode),
      m_layout(new QHBoxLayout(this)),
      m_label(new QLabel(tr("请选择文件"), this)),
      m_edt_path(new QLineEdit(this)),
      m_btn(new QPushButton(mode == MODE_DIR ? tr("选择目录") : tr("选择文件"), this))
{
    m_label->setObjectName(QStringLiteral("lbLabel"));
    m_edt_path->setObjectName(QStringLiteral("edtPath"));
    m_btn->setObjectName(QStringLiteral("btnSelFile"));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An explicit hide persists when the parent is shown, so SetLabel alone does not make the
    // label appear; SetLabelHidden(false) is needed too.
    m_label->setHidden(true);

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_label, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_edt_path, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_btn, 0, Qt::AlignVCenter);

    connect(m_btn, &QPushButton::clicked, this, &WidgetFileBtn::onBtnSelFile);
}

void WidgetFileBtn::SetPath(const QString &path)
{
    m_edt_path->setText(path);
}

QString WidgetFileBtn::GetPath() const
{
    return m_edt_path->text();
}

void WidgetFileBtn::SetLabel(const QString &text)
{
    m_label->setText(text);
}

void WidgetFileBtn::SetLabelHidden(bool hidden)
{
    m_label->setHidden(hidden);
}

void WidgetFileBtn::SetLabelWidth(int width)
{
    m_label->setFixedWidth(width);
}

void WidgetFileBtn::SetButtonText(const QString &text)
{
    m_btn->setText(text);
}

void WidgetFileBtn::SetButtonWidth(int width)
{
    m_btn->setFixedWidth(width);
}

void WidgetFileBtn::onBtnSelFile()
{
    const bool dir_mode = m_mode == MODE_DIR;
    // The filter applies to file mode only; a folder choice ignores whatever SetFilter stored.
    QFileDialog dlg(this, dir_mode ? tr("选择文件夹") : tr("选择文件"), GetPath(), dir_mode ? QString() : m_filter);
    if (dir_mode) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    // A cancelled or empty choice leaves the old path in the line.
    if (UiExecModal(&dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty() &&
        !dlg.selectedFiles().first().isEmpty())
        m_edt_path->setText(dlg.selectedFiles().first());
    // Cancelling with "/a/b.txt" in the line sends "/a/b.txt" again, so receivers must accept an
    // unchanged path.
    emit signalSelFile(GetPath());
}
