#include "methods/kel/dlg_kel_main.h"

DlgKelMain::DlgKelMain(bool isAmt, QWidget *parent) : QDialog(parent), m_is_amt(isAmt)
{
    setObjectName(QStringLiteral("DlgKelMain"));
    setWindowTitle(isAmt ? tr("AMT测量") : tr("MT测量"));
}
