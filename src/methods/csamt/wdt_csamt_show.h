// What the two CSAMT result plots share: the choice of quantity ("视电阻率", "电场信号", "磁场信号",
// each an amplitude above and its phase below, with the y axes of the result plot base), three curves
// per selection row (a star on every measured point, a filled disc on every final one, and a line
// through the measured points while "连线" is checked), "连线" off at first, both axes set again at
// every redraw, and a header click that toggles every row from the check column only. The CSAMT
// measurement (its result and applied block) is bound through SetGeoMeas; without one nothing is
// drawn. GUI thread only.
#ifndef VEXA_METHODS_CSAMT_WDT_CSAMT_SHOW_H
#define VEXA_METHODS_CSAMT_WDT_CSAMT_SHOW_H

#include "views/wdt_res_plot.h"

class CGeoMeasCsamt;
class CResult;
struct CsamtPrmMeas;

class CWdtCsamtShow : public CWdtResPlot {
    Q_OBJECT
public:
    // The entries of cmbDataType, in order.
    enum DataType { DATA_APP = 0, DATA_E = 1, DATA_H = 2, DATA_TYPE_NUM = 3 };

    // The statistic (ResValueType, which is also the plot's ResPlotType) of each plot for an entry of
    // cmbDataType; an index outside the entries asserts.
    static void GetShowValueTypes(int data_type, int *amp_type, int *ph_type);
    // Labels, scales and fixed ranges of both plots' axes for the current entry.
    void UpdatePlotAxes() { onUpdateAxis(); }

    // The bound measurement as a CSAMT one; null when none is bound or it is of another method.
    CGeoMeasCsamt *GetMeasCsamt() const;

    void InitPlotTypes() override;
    // Every measured point of a row (the line's points).
    void GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y,
                     std::vector<double> *err) override;

protected:
    // meas is not owned; the subclass calls Init() once its own parts are set.
    CWdtCsamtShow(CGeoMeas *meas, QWidget *parent);
    // Puts the model on tbFreqSel with the colour editor on its colour column.
    void SetUpSelTable(ModelPlotSel *model);

    // The measurement's result and applied block; both null without a CSAMT measurement.
    CResult *GetResult() const;
    const CsamtPrmMeas *GetPrmApplied() const;
};

#endif
