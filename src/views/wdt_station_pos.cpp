/*
 * Shows a designed form as a widget and adds no behaviour.
 */
#include "views/wdt_station_pos.h"

#include "ui_wdt_station_pos.h"

WdtStationPos::WdtStationPos(QWidget *parent) : QWidget(parent), ui(new Ui::WdtStationPos)
{
    ui->setupUi(this);
}

WdtStationPos::~WdtStationPos()
{
    delete ui;
}
