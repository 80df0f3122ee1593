// The instrument calibration form ("标定仪器"): the form alone. No window opens it and
// nothing reads its controls or connects its buttons.
#ifndef VEXA_TOOLS_DLG_CALIBRATE_DEV_H
#define VEXA_TOOLS_DLG_CALIBRATE_DEV_H

#include <QDialog>

namespace Ui {
class DlgCalibrateDev;
}

class DlgCalibrateDev : public QDialog {
    Q_OBJECT
public:
    explicit DlgCalibrateDev(QWidget *parent = nullptr);
    ~DlgCalibrateDev() override;

private:
    Ui::DlgCalibrateDev *ui;
};

#endif
