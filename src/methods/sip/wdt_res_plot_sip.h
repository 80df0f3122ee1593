// The two plots of the SIP results: against the M position, one curve per frequency
// (CWdtResPlotSpaceSip, the results page's space view), and against frequency, one curve per result
// channel (CWdtResPlotFreqSip). The owner binds the measurement (SetGeoMeas), calls UpdateSelModel
// when the result's shape may have changed and onUpdateResPlot when results arrive. GUI thread only.
#ifndef VEXA_METHODS_SIP_WDT_RES_PLOT_SIP_H
#define VEXA_METHODS_SIP_WDT_RES_PLOT_SIP_H

#include "views/wdt_res_plot.h"

class CGeoMeasSip;

class CWdtResPlotSpaceSip : public CWdtResPlot {
    Q_OBJECT
public:
    explicit CWdtResPlotSpaceSip(QWidget *parent = nullptr);

    // One row per frequency of the result, every row checked, colours afresh.
    void UpdateSelModel() override;
    void InitAxisX(CCustomPlot *plot) override;
    ModelPlotSel *CreateSelModel() override;
    void InitPlotTypes() override;
    void GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y,
                     std::vector<double> *err) override;
};

class CWdtResPlotFreqSip : public CWdtResPlot {
    Q_OBJECT
public:
    explicit CWdtResPlotFreqSip(QWidget *parent = nullptr);

    // One row per result channel.
    void UpdateSelModel() override;
    void InitAxisX(CCustomPlot *plot) override;
    ModelPlotSel *CreateSelModel() override;
    void InitPlotTypes() override;
    void GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y,
                     std::vector<double> *err) override;
};

#endif
