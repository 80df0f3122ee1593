#include "tools/dlg_config_dev.h"

DlgConfigDev::DlgConfigDev(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("配置仪器"));
}
