// The CSAMT method's dialog, made by the main window for one entry with the CSAMT measurement the
// stations were loaded into, run modally and destroyed. Until its pages come, it is a titled window
// that holds the measurement.
#ifndef VEXA_METHODS_CSAMT_DLG_CSAMT_MAIN_H
#define VEXA_METHODS_CSAMT_DLG_CSAMT_MAIN_H

#include <QDialog>

class CGeoMeas;

class DlgCsamtMain : public QDialog {
    Q_OBJECT
public:
    // meas is not owned (the main window's).
    explicit DlgCsamtMain(CGeoMeas *meas, QWidget *parent = nullptr);

    CGeoMeas *GetGeoMeas() const { return m_geo_meas; }

private:
    CGeoMeas *const m_geo_meas;
};

#endif
