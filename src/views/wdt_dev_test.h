// The device test page: a station's test acquisition set up on its test record (sample rate, mains
// notch, free-running or GPS-synchronised with start and stop times, whether and under which name
// the instrument saves the data, the calibration-signal frequency, and the channel table). It edits
// the record only; its owner sends the record with the test start.
//
// Times are shown on the computer's clock, "yyyy/MM/dd HH:mm:ss", 8 hours ahead of the instrument
// seconds the record holds. GUI thread only.
#ifndef VEXA_VIEWS_WDT_DEV_TEST_H
#define VEXA_VIEWS_WDT_DEV_TEST_H

#include <memory>

#include "views/wdt_geo.h"

class CModelChParam;

namespace Ui {
class CWdtDevTest;
}

class CWdtDevTest : public CWdtGeo {
    Q_OBJECT
public:
    // The combo items: notch, acquisition kind, saving.
    enum AcqType : int { ACQ_FREE = 0, ACQ_GPS_SYNC = 1 };
    enum DataSave : int { DATA_NOT_SAVED = 0, DATA_SAVED = 1 };

    explicit CWdtDevTest(QWidget *parent = nullptr);
    ~CWdtDevTest() override;

    // A combo box with nothing chosen keeps the record's value; saving always clears the extended
    // flag (the channel save list is not sent from this page).
    void UpdateParam(bool save) override;
    // The stop time is marked unless it lies more than 4 s after the start time.
    void UpdateCtrlState() override;
    // The refusal of a start or stop time that is no time, naming the field and the text, or of a
    // stop the page marks red (not 4 s after the start), while the acquisition is synchronised on
    // them; empty when the page can be sent. A time that is no time is never stored: the record keeps
    // its own.
    QString CheckFields() const;

    CModelChParam *Model() const { return m_model.get(); }

public slots:
    // The data per hour of the record's channels at that rate.
    void onCmbSamplerateChanged(const QString &strSamplerate);
    void onCmbAcqTypeChanged(int sel);
    void onCmbDataSaveChanged(int sel);
    // The next whole minute after the station's GPS clock.
    void onBtnSyncTimeStart();
    void onBtnSyncTimeStop();

protected:
    void OnGeoAcqChanged() override;

private:
    Ui::CWdtDevTest *ui;
    std::unique_ptr<CModelChParam> m_model;
};

#endif
