/*
 * Builds the form with the window and, once a station is bound, queries its state on request.
 */
#include "methods/kel/dlg_kel_status.h"

#include "ui_dlg_kel_status.h"

DlgKelStatus::DlgKelStatus(QWidget *parent) : QDialog(parent), ui(new Ui::DlgKelStatus)
{
    ui->setupUi(this);
}

DlgKelStatus::~DlgKelStatus()
{
    // The form is no QObject, so Qt's parent ownership never frees it.
    delete ui;
}

void DlgKelStatus::UpdateStatus()
{
    if (!m_dev)
        return;
    const bool online = m_dev->IsOnline();
    const bool idle = m_dev->IsTaskIdle();
    (void)online;
    (void)idle;
}

void DlgKelStatus::Clear()
{
}
