#include "tools/dlg_convert_files.h"

#include <QDir>
#include <QFileDialog>
#include <QFont>

#include "foundation/codepage.h"
#include "processing/format_cmt.h"
#include "processing/format_convert.h"
#include "processing/format_crs.h"
#include "processing/format_smt.h"
#include "processing/format_srs.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui_dlg_convert_files.h"

namespace {

const char kButtonFont[] = "仿宋";
// Where the Windows font is missing, a CJK serif of the same look stands in.
const char kButtonFontStandIn[] = "Noto Serif CJK SC";
constexpr int kButtonPointSize = 10;

}  // namespace

DlgConvertFiles::DlgConvertFiles(QWidget *parent) : QDialog(parent), ui(new Ui::DlgConvertFiles)
{
    ui->setupUi(this);
    setWindowTitle(tr("文件转换"));
    QFont font(QString::fromUtf8(kButtonFont), kButtonPointSize);
    font.setFamilies({QString::fromUtf8(kButtonFont), QString::fromLatin1(kButtonFontStandIn)});
    for (QPushButton *b : {ui->btnConvertCRS2TXT, ui->btnConvertCMT2TXT, ui->btnConvertSRS2TXT, ui->btnConvertSMT2TXT})
        b->setFont(font);
    connect(ui->btnConvertCRS2TXT, &QPushButton::clicked, this, &DlgConvertFiles::onBtnConvertCRS2TXT);
    connect(ui->btnConvertCMT2TXT, &QPushButton::clicked, this, &DlgConvertFiles::onBtnConvertCMT2TXT);
    connect(ui->btnConvertSRS2TXT, &QPushButton::clicked, this, &DlgConvertFiles::onBtnConvertSRS2TXT);
    connect(ui->btnConvertSMT2TXT, &QPushButton::clicked, this, &DlgConvertFiles::onBtnConvertSMT2TXT);
}

DlgConvertFiles::~DlgConvertFiles()
{
    delete ui;
}

void DlgConvertFiles::onBtnConvertCRS2TXT()
{
    CFormatCRS fmt;
    ConvertToTxt(fmt);
}

void DlgConvertFiles::onBtnConvertCMT2TXT()
{
    CFormatCMT fmt;
    ConvertToTxt(fmt);
}

void DlgConvertFiles::onBtnConvertSRS2TXT()
{
    CFormatSRS fmt;
    ConvertToTxt(fmt);
}

void DlgConvertFiles::onBtnConvertSMT2TXT()
{
    CFormatSmt fmt;
    ConvertToTxt(fmt);
}

void DlgConvertFiles::ConvertToTxt(CFormat &fmt)
{
    const QString ext = QString::fromStdString(fmt.GetExtension());
    QFileDialog dlg(this, tr("Open %1").arg(ext), QDir::currentPath(), tr("%1 Files (*.%1)").arg(ext));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    if (UiExecModal(&dlg) != QDialog::Accepted)
        return;
    QStringList files = dlg.selectedFiles();
    files.removeAll(QString());
    if (files.isEmpty())
        return;

    CUiCursorGuard cursor;
    for (const QString &file : files) {
        const std::string in = utf8_to_ansi(file.toUtf8().constData());
        std::string out;
        const FormatConvertResult r = FormatConvertToTxt(fmt, in, &out);
        if (r == FORMAT_CONVERT_OK)
            continue;
        cursor.Restore();
        if (r == FORMAT_CONVERT_READ_FAILED)
            UiMessage(this, tr("文件%1读取失败！").arg(file), QMessageBox::Warning, tr("提示"));
        else
            UiMessage(this, tr("文件%1写入失败！").arg(QString::fromStdString(ansi_to_utf8(out.c_str()))),
                      QMessageBox::Warning, tr("提示"));
        cursor.Push();
    }
    cursor.Restore();
    UiMessage(this, tr("文件转换完成！"), QMessageBox::Information, tr("提示"));
}
