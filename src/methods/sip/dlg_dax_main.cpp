#include "methods/sip/dlg_dax_main.h"

DlgDaxMain::DlgDaxMain(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgDaxMain"));
    setWindowTitle(tr("单站SIP测量"));
}
