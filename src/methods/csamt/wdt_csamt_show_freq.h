// The frequency view of the CSAMT results: sounding curves over frequency, one row per result
// channel (measuring position) of the bound CSAMT measurement, on a logarithmic frequency axis with
// the high frequencies on the left. The results page places it, binds the measurement (constructor or
// SetGeoMeas), calls ResetPositions whenever it is shown and onUpdateResPlot when results arrive.
// GUI thread only.
#ifndef VEXA_METHODS_CSAMT_WDT_CSAMT_SHOW_FREQ_H
#define VEXA_METHODS_CSAMT_WDT_CSAMT_SHOW_FREQ_H

#include "methods/csamt/wdt_csamt_show.h"

class ModelPlotSelPos;

class CWdtCsamtShowFreq : public CWdtCsamtShow {
    Q_OBJECT
public:
    // meas is not owned; may be null until SetGeoMeas.
    explicit CWdtCsamtShowFreq(CGeoMeas *meas = nullptr, QWidget *parent = nullptr);

    // One row per channel of the result (every row checked, colours afresh), then a redraw. Rows
    // beyond the channels the result has at a later redraw draw nothing until the next reset.
    void ResetPositions();
    ModelPlotSelPos *GetPosModel() const;

    void UpdateSelModel() override;
    void InitAxisX(CCustomPlot *plot) override;
    ModelPlotSel *CreateSelModel() override;
    // The points of result channel `row` over the applied block's harmonics (CsamtCollectFreqPoints).
    void GetCurveData(int row, int type, int count_rule, std::vector<double> *x, std::vector<double> *y,
                      std::vector<double> *err) override;
};

#endif
