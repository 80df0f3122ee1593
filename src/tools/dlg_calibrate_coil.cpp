/*
 * Creates the generated form object, fills the dialog with its widgets, and frees it.
 */
#include "tools/dlg_calibrate_coil.h"

#include "ui_dlg_calibrate_coil.h"

DlgCalibrateCoil::DlgCalibrateCoil(QWidget *parent) : QDialog(parent), ui(new Ui::DlgCalibrateCoil)
{
    ui->setupUi(this);
}

DlgCalibrateCoil::~DlgCalibrateCoil()
{
    delete ui;
}
