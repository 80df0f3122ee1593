/*
 * Turns station result files into text exports, one kind of format per button. A button slot
 * builds the matching format object on its stack and hands it to ConvertToTxt, which owns the
 * rest: file choice, conversion loop, counting and the closing message. The loop blocks in a
 * watched wait while a worker converts, so the format object and the locals the worker uses must
 * stay alive until that wait returns. Results come back as a code per file and are gathered into
 * two counts and a list of failure lines.
 */
#include "tools/dlg_convert_files.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>

#include <string>

#include "core/wait_run.h"
#include "core/wait_watch.h"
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
    // The family names are UTF-8 bytes in this source, so the first goes through fromUtf8. Qt
    // tries the families in list order, so the second is used where the first is not installed.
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
    // One arg call fills both places of the marker: an extension of "abc" gives the filter "abc
    // Files (*.abc)".
    const QString ext = QString::fromStdString(fmt.GetExtension());
    QFileDialog dlg(this, tr("Open %1").arg(ext), QDir::currentPath(), tr("%1 Files (*.%1)").arg(ext));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    if (UiExecModal(&dlg) != QDialog::Accepted)
        return;
    QStringList files = dlg.selectedFiles();
    // An empty name would otherwise go through the loop and be counted as a failed file.
    files.removeAll(QString());
    if (files.isEmpty())
        return;

    // done counts the files that were tried, whatever came of them, and converted the successes.
    // With 5 files chosen, one failure and a cancel during the third, done is 3 and converted 2,
    // so the message tells 2 converted, 1 failed and 5 - 3 = 2 not converted.
    int converted = 0;
    int done = 0;
    QStringList failures;
    bool cancelled = false;
    {
        CUiCursorGuard cursor;
        // The files convert on a worker thread while this one waits where the operator sees it: a
        // large file repaints the window, counts its seconds and can be cancelled between files.
        CWaitStep run(tr("文件转换"));
        for (const QString &file : files) {
            // The converter takes the path in the ANSI code page and gives the output path back in
            // it, so a write failure has to turn out into UTF-8 again for its message, while the
            // input is named from the untouched QString.
            const std::string in = utf8_to_ansi(file.toUtf8().constData());
            std::string out;
            CWaitStep step(tr("文件转换：%1").arg(QFileInfo(file).fileName()));
            FormatConvertResult r = FORMAT_CONVERT_OK;
            bool stop = false;
            // The lambda holds references to this round's locals, and r is read straight after the
            // call. The outcome travels through r, so the returned true says nothing about the
            // conversion.
            wait_watched_run([&fmt, &in, &out, &r] {
                r = FormatConvertToTxt(fmt, in, &out);
                return true;
            }, QStringList(), &stop);
            // A cancel stops before the next file: the one under way ends first, fmt being shared.
            ++done;
            if (r == FORMAT_CONVERT_OK)
                ++converted;
            else if (r == FORMAT_CONVERT_NOT_REGULAR)
                failures << tr("文件%1不是普通文件，已拒绝！").arg(file);
            else if (r == FORMAT_CONVERT_READ_FAILED)
                failures << tr("文件%1读取失败！").arg(file);
            else
                failures << tr("文件%1写入失败！").arg(QString::fromStdString(ansi_to_utf8(out.c_str())));
            // Small files each end within the wait's first slice, which then never shows itself.
            if (stop || wait_watch_tick()) {
                cancelled = true;
                break;
            }
        }
    }
    const int failed = int(failures.size());
    QString text = cancelled ? tr("文件转换已取消：%1个已转换，%2个失败，%3个未转换。")
                                   .arg(converted)
                                   .arg(failed)
                                   .arg(int(files.size()) - done)
                             : tr("文件转换完成：%1个已转换，%2个失败。").arg(converted).arg(failed);
    // The braces above have closed the wait and restored the cursor by now, so the box appears
    // without them; the failures follow the summary one per line.
    if (!failures.isEmpty())
        text += QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
    UiMessage(this, text, failed > 0 || cancelled ? QMessageBox::Warning : QMessageBox::Information, tr("提示"));
}
