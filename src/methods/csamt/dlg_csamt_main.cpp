#include "methods/csamt/dlg_csamt_main.h"

DlgCsamtMain::DlgCsamtMain(CGeoMeas *meas, QWidget *parent) : QDialog(parent), m_geo_meas(meas)
{
    setObjectName(QStringLiteral("DlgCsamtMain"));
    setWindowTitle(tr("CSAMT测量"));
}
