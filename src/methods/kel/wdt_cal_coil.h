// The coil calibration page of the KEL dialog: the coil type of the mode and the three probe numbers
// that travel in the coil calibration block, the cycles and the estimated duration. GUI thread only.
#ifndef VEXA_METHODS_KEL_WDT_CAL_COIL_H
#define VEXA_METHODS_KEL_WDT_CAL_COIL_H

#include <QVector>

#include "methods/kel/wdt_cal_page.h"

namespace Ui {
class CWdtCalCoil;
}

class CWdtCalCoil : public CWdtCalPage {
    Q_OBJECT
public:
    // The coil combo offers the coil types of the mode, each as its code and model.
    explicit CWdtCalCoil(bool isAmt, QWidget *parent = nullptr);
    ~CWdtCalCoil() override;

    // Then UpdateParam(false).
    void SetGeoAcq(const std::shared_ptr<CGeoAcqKel> &acq) override;
    // The cycles' refusal, then that of a probe number longer than its field's 8 bytes, by its label.
    QString CheckFields() const override;
    // Stored: the chosen coil type (the block's own id while no type is chosen), the probe numbers
    // (one that would not fit whole keeps the block's own), the cycles. Shown: the block's type (none when the mode
    // offers no such type), then its probe numbers, then the cycles.
    void UpdateParam(bool toObject) override;

private slots:
    // The probe numbers become the new type's code.
    void on_cmbCoilType_currentIndexChanged(int index);
    // A probe number longer than the block holds is warned about; the edit keeps it.
    void on_edtCoilHx_textChanged(const QString &text);
    void on_edtCoilHy_textChanged(const QString &text);
    void on_edtCoilHz_textChanged(const QString &text);

private:
    void CheckProbeLen(const QString &text);

    Ui::CWdtCalCoil *ui;
    QVector<int> m_coil_ids;  // per combo item
};

#endif
