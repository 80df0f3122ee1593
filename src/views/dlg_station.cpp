/*
 * Sets up the generated form on construction and deletes it on destruction.
 */
#include "views/dlg_station.h"

#include "ui_dlg_station.h"

DlgStation::DlgStation(QWidget *parent) : QDialog(parent), ui(new Ui::DlgStation)
{
    ui->setupUi(this);
}

DlgStation::~DlgStation()
{
    delete ui;
}
