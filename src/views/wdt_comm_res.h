// The common results page of the SIP and DAX measurement dialogs: the dc and ac signals and the
// ground resistances that the stations of one measurement last reported, the channel calibration of
// one station (a self-potential start that overwrites the instrument's calibration file) and the
// saving of every station's results to a text file.
//
// GUI thread only. The results arrive on "Cmd_Recv"; the measurement re-emits commResUpdated in the
// GUI thread, and the table reads them again on each. The calibration blocks the GUI thread under the
// wait cursor until its command has ended (answered, refused or overtime).
#ifndef VEXA_VIEWS_WDT_COMM_RES_H
#define VEXA_VIEWS_WDT_COMM_RES_H

#include <QPointer>
#include <QWidget>

#include "ui/ui_press.h"

class CGeoAcq;
class CGeoMeas;
class CModelCommRes;
class QShowEvent;

namespace Ui {
class CWdtCommRes;
}

class CWdtCommRes : public QWidget {
    Q_OBJECT
public:
    explicit CWdtCommRes(QWidget *parent = nullptr);
    ~CWdtCommRes() override;

    // Binds the page to meas (not owned; null unbinds), lays the table out over its stations again,
    // refills the station choice and refreshes. Called again with the same measurement, it keeps one
    // connection to its commResUpdated.
    void SetGeoMeas(CGeoMeas *meas);
    CGeoMeas *GetGeoMeas() const;
    CModelCommRes *Model() const { return m_model; }

public slots:
    // Every cell is read again.
    void onUpdateShow();
    // Asks first (only Yes goes on), since the calibration overwrites the instrument's file.
    void onBtnCalibrateCh();
    void onBtnSaveToFile();
    // The calibrate button follows the chosen station: enabled when it is idle and online.
    void onCmbStationSel(int sel);

protected:
    // Each show rebinds the bound measurement: stations, rows and the choice follow what it holds now.
    void showEvent(QShowEvent *event) override;

private:
    void RefillStations();

    Ui::CWdtCommRes *ui;
    QPointer<CGeoMeas> m_geo_meas;
    CModelCommRes *m_model;
    // Held from a press of the calibration button until its start has ended.
    CUiPressLock m_press;
};

#endif
