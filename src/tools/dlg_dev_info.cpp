#include "tools/dlg_dev_info.h"

DlgDevInfo::DlgDevInfo(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("仪器信息"));
}
