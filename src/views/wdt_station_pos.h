// A bare form for a position plot above a height plot; it has no behaviour and nothing creates it
// yet. The live position page is CWdtGpsPos.
#pragma once

#include <QWidget>

namespace Ui {
class WdtStationPos;
}

class WdtStationPos : public QWidget {
    Q_OBJECT
public:
    explicit WdtStationPos(QWidget *parent = nullptr);
    ~WdtStationPos() override;

private:
    Ui::WdtStationPos *ui;
};
