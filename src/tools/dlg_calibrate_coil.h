// The coil calibration form ("标定磁棒"): the form alone. No window opens it and
// nothing reads its controls or connects its buttons.
#ifndef VEXA_TOOLS_DLG_CALIBRATE_COIL_H
#define VEXA_TOOLS_DLG_CALIBRATE_COIL_H

#include <QDialog>

namespace Ui {
class DlgCalibrateCoil;
}

class DlgCalibrateCoil : public QDialog {
    Q_OBJECT
public:
    explicit DlgCalibrateCoil(QWidget *parent = nullptr);
    ~DlgCalibrateCoil() override;

private:
    Ui::DlgCalibrateCoil *ui;
};

#endif
