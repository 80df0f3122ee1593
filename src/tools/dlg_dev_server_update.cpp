#include "tools/dlg_dev_server_update.h"

DlgDevServerUpdate::DlgDevServerUpdate(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("仪器服务升级"));
}
