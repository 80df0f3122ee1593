/*
 * Builds the form and sets its title; the window gains a maximize button and loses context help.
 */
#include "app/dlg_tem_main.h"

#include "ui_dlg_tem_main.h"

DlgTemMain::DlgTemMain(QWidget *parent) : QDialog(parent), ui(new Ui::DlgTemMain)
{
    ui->setupUi(this);
    setWindowTitle(tr("TEM测量"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
}

DlgTemMain::~DlgTemMain()
{
    delete ui;
}
