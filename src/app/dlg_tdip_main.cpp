/*
 * Builds the form and titles it, adding a maximize button and dropping the context-help one.
 */
#include "app/dlg_tdip_main.h"

#include "ui_dlg_tdip_main.h"

DlgTdipMain::DlgTdipMain(QWidget *parent) : QDialog(parent), ui(new Ui::DlgTdipMain)
{
    ui->setupUi(this);
    setWindowTitle(tr("TDIP测量"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
}

DlgTdipMain::~DlgTdipMain()
{
    delete ui;
}
