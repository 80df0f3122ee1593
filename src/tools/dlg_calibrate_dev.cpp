/*
 * Sets the generated form up on the dialog and deletes it at the end.
 */
#include "tools/dlg_calibrate_dev.h"

#include "ui_dlg_calibrate_dev.h"

DlgCalibrateDev::DlgCalibrateDev(QWidget *parent) : QDialog(parent), ui(new Ui::DlgCalibrateDev)
{
    ui->setupUi(this);
}

DlgCalibrateDev::~DlgCalibrateDev()
{
    delete ui;
}
