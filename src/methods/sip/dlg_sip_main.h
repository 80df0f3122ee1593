// The array SIP method's dialog. The main window keeps one for the whole run, made on the first
// entry into the method, binds it to the array SIP measurement before every run and runs it
// modally. Until its pages come, it is a titled window that holds the binding.
#ifndef VEXA_METHODS_SIP_DLG_SIP_MAIN_H
#define VEXA_METHODS_SIP_DLG_SIP_MAIN_H

#include <QDialog>
#include <QString>

class CGeoMeasSip;

class DlgSipMain : public QDialog {
    Q_OBJECT
public:
    explicit DlgSipMain(QWidget *parent = nullptr);

    // Binds the dialog to the measurement (not owned; the main window's).
    void SetGeoMeas(CGeoMeasSip *meas) { m_geo_meas = meas; }
    CGeoMeasSip *GetGeoMeas() const { return m_geo_meas; }

    // The file name of the last acquisition started here; the main window sets it to the
    // measurement's on the first entry.
    QString m_last_file_name;

private:
    CGeoMeasSip *m_geo_meas = nullptr;
};

#endif
