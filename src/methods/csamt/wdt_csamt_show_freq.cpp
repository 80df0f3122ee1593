/*
 * Supplies the result plot with curves over frequency: a refill makes the selection rows from the
 * measurement's result, and GetCurveData collects the points of one row. The result and the
 * applied block are looked up afresh at each call rather than kept in a member here.
 */
#include "methods/csamt/wdt_csamt_show_freq.h"

#include <QTableView>

#include "processing/csamt_show.h"
#include "views/custom_plot.h"
#include "views/model_plot_sel.h"

CWdtCsamtShowFreq::CWdtCsamtShowFreq(CGeoMeas *meas, QWidget *parent) : CWdtCsamtShow(meas, parent)
{
    // Called here because virtual calls from a base constructor would not yet reach this class's
    // overrides.
    Init();
}

ModelPlotSelPos *CWdtCsamtShowFreq::GetPosModel() const
{
    return static_cast<ModelPlotSelPos *>(GetSelModel());
}

void CWdtCsamtShowFreq::ResetPositions()
{
    UpdateSelModel();
    GetTbFreqSel()->resizeColumnsToContents();
    onUpdateResPlot();
}

void CWdtCsamtShowFreq::UpdateSelModel()
{
    CResult *res = GetResult();
    ModelPlotSelPos *model = GetPosModel();
    model->Refill([&] { model->SetResult(res); });
}

void CWdtCsamtShowFreq::InitAxisX(CCustomPlot *plot)
{
    plot->xAxis->setLabel(tr("频率(Hz)"));
    plot->xAxis->setRangeReversed(true);
    plot->SetAxisXLog(true);
}

ModelPlotSel *CWdtCsamtShowFreq::CreateSelModel()
{
    auto *model = new ModelPlotSelPos(this);
    SetUpSelTable(model);
    return model;
}

void CWdtCsamtShowFreq::GetCurveData(int row, int type, int count_rule, std::vector<double> *x,
                                     std::vector<double> *y, std::vector<double> *err)
{
    CResult *res = GetResult();
    const CsamtPrmMeas *prm = GetPrmApplied();
    if (res == nullptr || prm == nullptr) {
        // Emptied so that the caller's vectors keep no points of an earlier curve.
        x->clear();
        y->clear();
        err->clear();
        return;
    }
    CsamtCollectFreqPoints(res, *prm, row, count_rule, type, x, y, err);
}
