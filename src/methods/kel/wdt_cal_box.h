// The box calibration page of the KEL dialog: the cycles of the instrument's own calibration and
// its estimated duration. The cycles typed stay as typed across bindings; the dialog stores them
// into the object before every box calibration start. GUI thread only.
#ifndef VEXA_METHODS_KEL_WDT_CAL_BOX_H
#define VEXA_METHODS_KEL_WDT_CAL_BOX_H

#include "methods/kel/wdt_cal_page.h"

namespace Ui {
class CWdtCalBox;
}

class CWdtCalBox : public CWdtCalPage {
    Q_OBJECT
public:
    explicit CWdtCalBox(QWidget *parent = nullptr);
    ~CWdtCalBox() override;

    // Then UpdateCtrlState.
    void SetGeoAcq(const std::shared_ptr<CGeoAcqKel> &acq) override;
    void UpdateParam(bool toObject) override;

private:
    Ui::CWdtCalBox *ui;
};

#endif
