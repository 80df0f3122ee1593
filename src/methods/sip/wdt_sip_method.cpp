/*
 * Builds the form in the constructor and deletes it in the destructor.
 */
#include "methods/sip/wdt_sip_method.h"

#include "ui_wdt_sip_method.h"

WdtSipMethod::WdtSipMethod(QWidget *parent) : QWidget(parent), ui(new Ui::WdtSipMethod) { ui->setupUi(this); }

WdtSipMethod::~WdtSipMethod() { delete ui; }
