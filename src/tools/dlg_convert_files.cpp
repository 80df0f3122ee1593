#include "tools/dlg_convert_files.h"

DlgConvertFiles::DlgConvertFiles(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("文件转换"));
}
