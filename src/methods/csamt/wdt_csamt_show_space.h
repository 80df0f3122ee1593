// The space view of the CSAMT results: profile curves along the line, one row per harmonic of the
// applied frequency table that can be shown, against the channels' M positions on a linear axis
// from left to right. The results page places it, binds the measurement (constructor or
// SetGeoMeas), calls UpdateFreqSelList whenever it is shown and onUpdateResPlot when results arrive.
// While the applied block's entry or harmonic count differs from the one the rows were made from, a
// redraw keeps the old curves: the rows would name other frequencies. GUI thread only.
#ifndef VEXA_METHODS_CSAMT_WDT_CSAMT_SHOW_SPACE_H
#define VEXA_METHODS_CSAMT_WDT_CSAMT_SHOW_SPACE_H

#include "methods/csamt/wdt_csamt_show.h"

class ModelPlotSelFreq;

class CWdtCsamtShowSpace : public CWdtCsamtShow {
    Q_OBJECT
public:
    // meas is not owned; may be null until SetGeoMeas.
    explicit CWdtCsamtShowSpace(CGeoMeas *meas = nullptr, QWidget *parent = nullptr);

    // The rows from the applied block (every row checked, colours afresh), then a redraw.
    void UpdateFreqSelList();
    ModelPlotSelFreq *GetFreqModel() const;

    void UpdateSelModel() override;
    void InitAxisX(CCustomPlot *plot) override;
    ModelPlotSel *CreateSelModel() override;
    // The points of the row's frequency point along the line (CsamtCollectSpacePoints).
    void GetCurveData(int row, int type, int count_rule, std::vector<double> *x, std::vector<double> *y,
                      std::vector<double> *err) override;
    bool IsPlotCurrent() const override;
};

#endif
