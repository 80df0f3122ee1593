#include "methods/sip/dlg_sip_main.h"

DlgSipMain::DlgSipMain(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgSipMain"));
    setWindowTitle(tr("阵列SIP测量"));
}
