/*
 * Builds an export row whose file name and folder are kept only as the text of two line edits, so
 * the setters, the getters, the chooser and the open button all work on what is shown. An export
 * click passes the job to the owner through signals and turns the answer into a message box. No
 * file is written here.
 */
#include "views/widget_export.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "ui/ui_modal.h"

WidgetExport::WidgetExport(QWidget *parent)
    : QWidget(parent),
      m_layout(new QHBoxLayout(this)),
      m_btn_export(new QPushButton(tr("导出数据"), this)),
      m_btn_open(new QPushButton(tr("打开所在目录"), this)),
      m_lb_file_name(new QLabel(tr("导出文件名:"), this)),
      m_edt_file_name(new QLineEdit(this)),
      m_btn_sel_dir(new QPushButton(tr("选择导出目录"), this)),
      m_edt_dir(new QLineEdit(this))
{
    m_btn_export->setObjectName(QStringLiteral("btnExport"));
    m_btn_open->setObjectName(QStringLiteral("btnOpen"));
    m_lb_file_name->setObjectName(QStringLiteral("lbFileName"));
    m_edt_file_name->setObjectName(QStringLiteral("edtFileName"));
    m_btn_sel_dir->setObjectName(QStringLiteral("btnSelDir"));
    m_edt_dir->setObjectName(QStringLiteral("edtDir"));
    // Until SetDirReadOnly(false) is called, the folder changes through SetDir or the chooser but
    // not by typing.
    m_edt_dir->setReadOnly(true);

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_btn_export);
    m_layout->addWidget(m_lb_file_name);
    m_layout->addWidget(m_edt_file_name, 1);
    m_layout->addWidget(m_btn_open);
    m_layout->addWidget(m_btn_sel_dir);
    m_layout->addWidget(m_edt_dir, 1);

    connect(m_btn_export, &QPushButton::clicked, this, &WidgetExport::onBtnExport);
    connect(m_btn_sel_dir, &QPushButton::clicked, this, &WidgetExport::onBtnSelDir);
    connect(m_btn_open, &QPushButton::clicked, this, &WidgetExport::onBtnOpen);
}

void WidgetExport::SetDir(const QString &dir)
{
    // An empty dir becomes the current folder, because QDir takes it as ".". No signalSelDir
    // follows.
    m_edt_dir->setText(QDir(dir).absolutePath());
}

void WidgetExport::SetFileName(const QString &name)
{
    m_edt_file_name->setText(name);
}

void WidgetExport::SetDirReadOnly(bool read_only)
{
    m_edt_dir->setReadOnly(read_only);
}

QString WidgetExport::GetFileName() const
{
    return m_edt_file_name->text();
}

QString WidgetExport::GetDir() const
{
    return m_edt_dir->text();
}

QString WidgetExport::GetPath() const
{
    // One separator between them, whether or not the folder's text ends in one ("/" alone included).
    const QString dir = GetDir();
    return dir.endsWith(QLatin1Char('/')) ? dir + GetFileName() : dir + QStringLiteral("/") + GetFileName();
}

void WidgetExport::onBtnExport()
{
    // The plain signal goes first, so a directly connected receiver can still prepare, for example
    // set the file name, before the export is requested.
    emit signalExport();
    // Nothing is exported unless a receiver says it did.
    bool ok = false;
    QString err;
    // Direct receivers have run by the time emit returns, so ok and err hold the answer; with
    // several, the last to write wins.
    emit signalExport(ok, err);
    if (!m_show_result)
        return;
    if (ok) {
        UiMessage(this, tr("恭喜：导出成功!"), QMessageBox::Information, tr("导出结果"), QMessageBox::Yes);
        return;
    }
    QString text = tr("Sorry：导出失败!");
    if (!err.isEmpty())
        text += tr("错误原因:") + err;
    UiMessage(this, text, QMessageBox::Warning, tr("导出结果"), QMessageBox::Yes);
}

void WidgetExport::onBtnSelDir()
{
    QFileDialog dlg(this, tr("请选择导出文件夹"), GetDir());
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (UiExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString dir = dlg.selectedFiles().first();
    if (dir.isEmpty())
        return;
    // The text is set before the signal, so a receiver that calls GetDir or GetPath already sees
    // the new folder.
    m_edt_dir->setText(dir);
    emit signalSelDir(dir);
}

void WidgetExport::onBtnOpen()
{
    // Typed text can be relative: with the current folder /work, "out" opens /work/out.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(GetDir()).absolutePath()));
}
