#include "tools/dlg_cli_cmd.h"

DlgCliCmd::DlgCliCmd(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("CLI调试"));
}
