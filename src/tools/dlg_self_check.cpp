#include "tools/dlg_self_check.h"

DlgSelfCheck::DlgSelfCheck(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("仪器自检"));
}

void DlgSelfCheck::SetDevs(const std::vector<CDevPtr> &devs)
{
    m_devs = devs;
    m_curr = devs.empty() ? CDevPtr() : devs.front();
}
