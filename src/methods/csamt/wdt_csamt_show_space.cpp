/*
 * Supplies the result plot with profile curves along the line. The applied block gives the
 * selection rows, and GetCurveData turns a row back into its frequency entry and harmonic through
 * the same model, so the counts of the last refill decide what a row means.
 */
#include "methods/csamt/wdt_csamt_show_space.h"

#include <QTableView>

#include "processing/csamt_show.h"
#include "views/custom_plot.h"
#include "views/model_plot_sel.h"

CWdtCsamtShowSpace::CWdtCsamtShowSpace(CGeoMeas *meas, QWidget *parent) : CWdtCsamtShow(meas, parent)
{
    Init();
}

ModelPlotSelFreq *CWdtCsamtShowSpace::GetFreqModel() const
{
    return static_cast<ModelPlotSelFreq *>(GetSelModel());
}

void CWdtCsamtShowSpace::UpdateFreqSelList()
{
    UpdateSelModel();
    GetTbFreqSel()->resizeColumnsToContents();
    onUpdateResPlot();
}

void CWdtCsamtShowSpace::UpdateSelModel()
{
    const CsamtPrmMeas *prm = GetPrmApplied();
    std::vector<CsamtHarmEntry> harms;
    // Without an applied block the list stays empty and both counts go in as 0, so the refill
    // still runs.
    if (prm != nullptr)
        CsamtListValidHarms(*prm, &harms);
    ModelPlotSelFreq *model = GetFreqModel();
    model->Refill([&] {
        model->SetHarms(prm != nullptr ? prm->freq_table.freq_num : 0, prm != nullptr ? prm->harm_num : 0, harms);
    });
}

bool CWdtCsamtShowSpace::IsPlotCurrent() const
{
    const CsamtPrmMeas *prm = GetPrmApplied();
    // For rows made from 10 entries and 3 harmonics, a block of 12 and 3 gives false, as does a
    // missing block.
    return prm != nullptr && GetFreqModel()->IsSameCounts(prm->freq_table.freq_num, prm->harm_num);
}

void CWdtCsamtShowSpace::InitAxisX(CCustomPlot *plot)
{
    plot->xAxis->setLabel(tr("M位置(m)"));
    plot->xAxis->setRangeReversed(false);
    plot->SetAxisXLog(false);
}

ModelPlotSel *CWdtCsamtShowSpace::CreateSelModel()
{
    auto *model = new ModelPlotSelFreq(this);
    SetUpSelTable(model);
    return model;
}

void CWdtCsamtShowSpace::GetCurveData(int row, int type, int count_rule, std::vector<double> *x,
                                      std::vector<double> *y, std::vector<double> *err)
{
    CResult *res = GetResult();
    // The row is checked first, so SplitIndex gets only rows the model has.
    if (res == nullptr || row < 0 || row >= GetFreqModel()->rowCount()) {
        x->clear();
        y->clear();
        err->clear();
        return;
    }
    int idx_freq = 0, idx_harm = 0;
    GetFreqModel()->SplitIndex(row, &idx_freq, &idx_harm);
    CsamtCollectSpacePoints(res, idx_freq, idx_harm, count_rule, type, x, y, err);
}
