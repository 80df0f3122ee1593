// The device parameter page of the aviation survey: a KEL station's test acquisition set up on its
// test record (sample rate, mains notch, calibration-signal frequency, start time, the data file's
// name, which channels are saved, and the channel table). It edits the record only; its owner sends
// the record with the test start.
//
// Times are shown on the computer's clock, "yyyy/MM/dd HH:mm:ss", 8 hours ahead of the instrument
// seconds the record holds, as on the device test page. GUI thread only.
#ifndef VEXA_METHODS_KEL_WDT_DEV_SET_PARAM_H
#define VEXA_METHODS_KEL_WDT_DEV_SET_PARAM_H

#include <array>
#include <memory>

#include "views/wdt_geo.h"

class CModelChParam;
class QCheckBox;
struct AcqChPrm;

namespace Ui {
class CWdtDevSetParam;
}

class CWdtDevSetParam : public CWdtGeo {
    Q_OBJECT
public:
    // The saved-channel boxes: the record's flags of its first channels.
    enum { SAVE_CH_BOX_NUM = 6 };

    explicit CWdtDevSetParam(QWidget *parent = nullptr);
    ~CWdtDevSetParam() override;

    // Saving always writes the timed-start flag 0, the save flag 1 and the extended flag 1 (the start
    // time and the saved-channel flags travel with the start); a combo box with nothing chosen keeps
    // the record's value.
    void UpdateParam(bool save) override;
    void UpdateCtrlState() override;
    // The refusal of a start time that is no time, naming the field and the text; empty when the page
    // can be sent. A save keeps the record's start time while the field holds no time.
    QString CheckFields() const;

    // The bound object's test record, null when unbound; the caller holds the object's lock while it
    // uses it.
    AcqChPrm *GetChPrm() const;
    CModelChParam *Model() const { return m_model.get(); }

public slots:
    // The data per hour of the record's channels at that rate.
    void onCmbSamplerateChanged(const QString &strSamplerate);
    // The next whole minute after the station's GPS clock into the start time; the record takes it on
    // the next save.
    void on_btnTimeSync_clicked();

protected:
    void OnGeoAcqChanged() override;

private:
    Ui::CWdtDevSetParam *ui;
    std::unique_ptr<CModelChParam> m_model;
    std::array<QCheckBox *, SAVE_CH_BOX_NUM> m_save_ch{};
};

#endif
