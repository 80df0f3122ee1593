// What the box and coil calibration pages of the KEL dialog share: the instrument's calibrated flag,
// the cycle count typed by the operator, marked outside the range the instrument accepts and refused
// at the start, and the estimated duration of the calibration it gives. GUI thread only.
#ifndef VEXA_METHODS_KEL_WDT_CAL_PAGE_H
#define VEXA_METHODS_KEL_WDT_CAL_PAGE_H

#include <cstdint>
#include <memory>

#include <QString>
#include <QWidget>

class CGeoAcqKel;
class QLabel;
class QLineEdit;

class CWdtCalPage : public QWidget {
    Q_OBJECT
public:
    // Binds acq (empty allowed; without an object the page changes nothing).
    virtual void SetGeoAcq(const std::shared_ptr<CGeoAcqKel> &acq) = 0;
    // toObject: the page into the bound object; else the object into the page.
    virtual void UpdateParam(bool toObject) = 0;

    // "仪器已标定", or "仪器未标定" marked with the warning colour.
    void ShowCalStatus(bool calibrated);
    // With an object: its calibrated flag, the cycle count's mark and the estimated duration.
    void UpdateCtrlState();
    // The refusal of a cycle count that is no whole number or lies outside the range the page
    // marks (and of what a subclass adds), naming the field and the text; empty when it can be sent.
    virtual QString CheckFields() const;
    const std::shared_ptr<CGeoAcqKel> &GetGeoAcq() const { return m_geo_acq; }

public slots:
    // The estimated duration of the typed cycles at the bound object's rates.
    void onUpdateCalTimeShow();

protected:
    struct Kind {
        int cycles_min;
        int cycles_max;
        uint32_t (*secs)(int cycles, bool amt_rate);
    };
    // The widgets belong to the subclass's form.
    CWdtCalPage(const Kind &kind, QWidget *parent);
    void SetWidgets(QLabel *status, QLabel *cycles_label, QLineEdit *cycles, QLabel *cal_time);
    // The typed count; 0 for a text that is no number.
    int CycleCount() const;
    // The typed count into *n when it is a whole number within the page's range.
    bool CyclesTyped(int *n) const;

    std::shared_ptr<CGeoAcqKel> m_geo_acq;

private:
    const Kind m_kind;
    QLabel *m_status = nullptr;
    QLabel *m_cycles_label = nullptr;
    QLineEdit *m_cycles = nullptr;
    QLabel *m_cal_time = nullptr;
};

#endif
