// A bare dialog form with two tables and two buttons; it has no behaviour and nothing opens it yet.
#pragma once

#include <QDialog>

namespace Ui {
class DlgStation;
}

class DlgStation : public QDialog {
    Q_OBJECT
public:
    explicit DlgStation(QWidget *parent = nullptr);
    ~DlgStation() override;

private:
    Ui::DlgStation *ui;
};
