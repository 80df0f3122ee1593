#include "tools/dlg_download_file.h"

DlgDownloadFile::DlgDownloadFile(int mode, QWidget *parent) : QDialog(parent), m_mode(mode)
{
    (void)m_mode;
    setWindowTitle(tr("文件传输"));
}
